// The text a key types under the input method, from its X keysym: every script's letters, not only
// the Latin-1 ones Xlib gives in the C locale the program keeps.
#include "platform/window/sdl_ibus_input.h"

#include <gtest/gtest.h>

namespace {
TEST(KeysymText, AKeyTypesItsKeysymsOwnCharacterAndControlKeysTypeNothing) {
    const struct {
        uint32_t keysym;
        const char* name;
        const char* text;  // UTF-8
    } cases[] = {
        {0x0061, "a", "a"},
        {0x00e9, "eacute", "\xc3\xa9"},              // é
        {0x01b9, "scaron", "\xc5\xa1"},              // š, Latin-2
        {0x06c1, "Cyrillic_a", "\xd0\xb0"},          // а
        {0x06d1, "Cyrillic_ya", "\xd1\x8f"},         // я
        {0x07e1, "Greek_alpha", "\xce\xb1"},         // α
        {0x04b1, "kana_A", "\xef\xbd\xb1"},          // ｱ, half-width as on a kana keyboard
        {0x04a1, "kana_fullstop", "\xef\xbd\xa1"},   // ｡
        {0x04df, "semivoicedsound", "\xef\xbe\x9f"}, // ﾟ
        {0x0100540d, "U540D", "\xe5\x90\x8d"},       // 名, a keysym that names its character
        {0xffb1, "KP_1", "1"},
        {0xff0d, "Return", ""},
        {0xff08, "BackSpace", ""},
        {0xff1b, "Escape", ""},
        {0xffff, "Delete", ""},
        {0xff09, "Tab", ""},
        {0xffe1, "Shift_L", ""},
        {0xff51, "Left", ""},
        {0, "NoSymbol", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeysymText(c.keysym), c.text);
    }
}
}  // namespace
