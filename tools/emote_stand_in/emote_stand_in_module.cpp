// The recording stand-in built as a runtime library file: what the engine's loader finds beside
// the program. QkEmoteStandInJournal gives the calls it logged, one per line.
#include <string>

#include "tools/lib/emote_recording_runtime.h"

extern "C" {

__attribute__((visibility("default"))) const QkEmoteEntries* QkEmoteGetEntries(uint32_t interfaceVersion) {
    if (interfaceVersion != QK_EMOTE_INTERFACE_VERSION) return nullptr;
    return emote_standin::RecordingEmoteEntries();
}

__attribute__((visibility("default"))) const char* QkEmoteStandInJournal() {
    static std::string journal;
    journal.clear();
    for (const std::string& call : emote_standin::GetState().calls) journal += call + "\n";
    return journal.c_str();
}
}
