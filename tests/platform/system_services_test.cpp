// The emulated registry, the clipboard, helper programs' output and web addresses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/backend.h"
#include "platform/clipboard/clipboard.h"
#include "platform/env_override.h"
#include "platform/process/open_url.h"
#include "platform/process/program_output.h"
#include "platform/registry/registry_store.h"
#include "platform/temp_folder.h"

namespace {
// Runs each registry test twice, once on the headless store and once on the file-backed one,
// chosen by the bool parameter. SetUp and TearDown reset the headless store so that no test sees
// another's keys.
class RegistryStoreTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ForceHeadless(GetParam());
        ResetHeadlessRegistry();
    }
    void TearDown() override {
        ResetHeadlessRegistry();
        ForceHeadless(false);
    }
    // The real backend keeps its file in the config folder; every test gets its own.
    TempFolder config_;
    // Declared after config_ because members are built in declaration order, so the folder exists
    // before its path is put in XDG_CONFIG_HOME.
    EnvOverride xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_P(RegistryStoreTest, ReadWriteAndDeleteWithoutCase) {
    EXPECT_EQ(RegistryReadValue(RegistryRoot::CurrentUser, "Software\\Game", "Dir"), std::nullopt);
    // The data keeps its backslash and tab unchanged.
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, "Software\\Game", "Dir", "C:\\Games\t1"));
    // Key and value names match regardless of case, of '/' versus '\', and of a trailing
    // separator: "SOFTWARE/game\" finds what "Software\Game" wrote.
    EXPECT_EQ(RegistryReadValue(RegistryRoot::CurrentUser, "SOFTWARE/game\\", "dir"), std::optional<std::string>("C:\\Games\t1"));
    EXPECT_EQ(RegistryReadValue(RegistryRoot::LocalMachine, "Software\\Game", "Dir"), std::nullopt);  // another root
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software"));  // parents exist as keys

    EXPECT_FALSE(RegistryDeleteKey(RegistryRoot::CurrentUser, "Software"));  // it has a sub-key
    EXPECT_TRUE(RegistryDeleteValue(RegistryRoot::CurrentUser, "software\\game", "DIR"));
    EXPECT_FALSE(RegistryDeleteValue(RegistryRoot::CurrentUser, "software\\game", "DIR"));
    EXPECT_TRUE(RegistryDeleteKey(RegistryRoot::CurrentUser, "Software\\Game"));
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Game"));
    // Once Game is gone, Software has no sub-key left and can be deleted; an empty path names no
    // key.
    EXPECT_TRUE(RegistryDeleteKey(RegistryRoot::CurrentUser, "Software"));
    EXPECT_FALSE(RegistryDeleteKey(RegistryRoot::CurrentUser, ""));
}

TEST_P(RegistryStoreTest, TwoByteNamesCompareTheirSecondBytesExactly) {
    // "ア" is 0x83 0x41: its second byte is "A" and must not match "a".
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, "Soft\\\x83\x41", "v", "1"));
    EXPECT_TRUE(RegistryReadValue(RegistryRoot::CurrentUser, "soft\\\x83\x41", "V").has_value());
    // Case is folded only for single-byte characters, so the byte after lead byte 0x83 is compared
    // as it is.
    EXPECT_FALSE(RegistryReadValue(RegistryRoot::CurrentUser, "soft\\\x83" "a", "v").has_value());
}

// "ソフト表" is 83 5C 83 74 83 67 95 5C and "十" 8F 5C: the "\" bytes that end ソ, 表 and 十 neither
// cut the key into parents nor are stripped as a closing "\".
TEST_P(RegistryStoreTest, ASecondByteOfTheByteOfABackslashIsNoSeparator) {
    const std::string soft = "Software\\\x83\x5c\x83\x74\x83\x67\x95\x5c";
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, soft + "\\Game", "v", "1"));
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, soft));
    EXPECT_TRUE(RegistryReadValue(RegistryRoot::CurrentUser, soft + "\\game\\", "V").has_value());
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\\x83")) << "a parent cut inside ソ";
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\\x83\x5c")) << "ソ is not ソフト表";

    // 十 and a lone lead byte 8F are two keys.
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, "Software\\\x8f\x5c", "v", "ten"));
    EXPECT_EQ(RegistryReadValue(RegistryRoot::CurrentUser, "Software\\\x8f", "v"), std::nullopt);
    // Case folding and the trailing separator still apply around the two-byte name.
    EXPECT_EQ(RegistryReadValue(RegistryRoot::CurrentUser, "software\\\x8f\x5c\\", "v"), std::optional<std::string>("ten"));
    EXPECT_TRUE(RegistryDeleteKey(RegistryRoot::CurrentUser, "Software\\\x8f\x5c"));
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\\x8f\x5c"));
}

// Names the instances Headless and ConfigFile after the parameter, so a failure shows which
// backend broke.
INSTANTIATE_TEST_SUITE_P(Backends, RegistryStoreTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Headless" : "ConfigFile"; });

TEST(RegistryText, RoundTripKeepsBytesAndSkipsBrokenLines) {
    RegistryTree tree;
    // The tree is indexed by the folded form of the path, while the record keeps the path as
    // written.
    RegistryKeyRecord& key = tree[FoldRegistryName("1\\Soft\\Game")];
    key.path = "1\\Soft\\Game";
    // Built with an explicit length of 9 so that the NUL byte and the 'e' after it are kept. The
    // tab, newline and percent sign test the escaping.
    key.values["name"] = std::string("a\tb\nc%d\0e", 9);
    key.names["name"] = "Name";
    const std::string text = FormatRegistryText(tree);
    // Only the separators are tabs (one on the key line, two on the value line); the data's are escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 3);
    // Two newlines: one ends the key line and one ends the single value line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // Each appended line is malformed: a value line with too few fields, a line with no tag, a bad
    // percent escape, and a key line with an empty path. All are dropped, leaving the one key and
    // its values untouched.
    const RegistryTree back = ParseRegistryText(text + "V\tstray\n" + "junk line\nV\t%zz\tx\nK\t\n");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->second.values, key.values);
    EXPECT_EQ(back.begin()->second.path, "1\\Soft\\Game");
}

TEST(Clipboard, HeadlessRoundTripInShiftJis) {
    ForceHeadless(true);
    // Cleared at both ends so that the nullopt at the start does not depend on earlier tests.
    ClearHeadlessClipboard();
    EXPECT_EQ(GetClipboardTextSjis(), std::nullopt);
    EXPECT_TRUE(SetClipboardTextSjis("abc"));
    EXPECT_EQ(GetClipboardTextSjis(), std::optional<std::string>("abc"));
    EXPECT_TRUE(SetClipboardTextSjis("\x82\xa0\x95\x5c"));  // "あ表"
    EXPECT_EQ(GetClipboardTextSjis(), std::optional<std::string>("\x82\xa0\x95\x5c"));
    EXPECT_FALSE(SetClipboardTextSjis("\x82"));  // not Shift-JIS: the clipboard keeps its text
    EXPECT_EQ(GetClipboardTextSjis(), std::optional<std::string>("\x82\xa0\x95\x5c"));
    ClearHeadlessClipboard();
    ForceHeadless(false);
}

TEST(ProgramOutput, CapturesStandardOutputAndTellsHowTheRunEnded) {
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> environment;
        ProgramEnd end;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"sh", "-c", "printf 'a b\\n'"}, {}, ProgramEnd::Exited, 0, "a b\n"},
        {{"sh", "-c", "echo x; exit 1"}, {}, ProgramEnd::Exited, 1, "x\n"},
        {{"sh", "-c", "exit 255"}, {}, ProgramEnd::Exited, 255, ""},
        {{"sh", "-c", "kill -9 $$"}, {}, ProgramEnd::Signalled, -1, ""},
        {{"no-such-program-qokari"}, {}, ProgramEnd::NotStarted, -1, ""},
        // A given environment is the program's whole one.
        {{"sh", "-c", "printf '%s|%s' \"$QOKARI_ONE\" \"$HOME\""}, {"QOKARI_ONE=1", "PATH=/usr/bin:/bin"},
         ProgramEnd::Exited, 0, "1|"},
    };
    // Where there is no exit status, because the program was killed by a signal or never started,
    // exitCode is -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // A given environment replaces the caller's, so HOME is unset in the child and the last
        // case prints "1|" with nothing after it.
        const ProgramRun run = RunProgramForOutput(c.argv, {}, c.environment);
        EXPECT_EQ(run.end, c.end);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
    EXPECT_TRUE(ProgramInPath("sh"));
    EXPECT_FALSE(ProgramInPath("no-such-program-qokari"));
    // Only bare names are looked up in PATH; a path such as /bin/sh is refused.
    EXPECT_FALSE(ProgramInPath("/bin/sh"));
}

TEST(OpenUrl, OnlyHttpAddressesWithoutBlanks) {
    EXPECT_TRUE(IsOpenableUrl("http://example.org"));
    // The scheme is compared without regard to case.
    EXPECT_TRUE(IsOpenableUrl("HTTPS://example.org/x?y=1"));
    EXPECT_FALSE(IsOpenableUrl("ftp://example.org"));
    EXPECT_FALSE(IsOpenableUrl("javascript:alert(1)"));
    // A newline inside the address makes it unopenable.
    EXPECT_FALSE(IsOpenableUrl("http://a\nb"));
    // A scheme with nothing after it is refused.
    EXPECT_FALSE(IsOpenableUrl("https://"));
    EXPECT_FALSE(IsOpenableUrl(""));
}
}  // namespace
