// A recording stand-in for the E-mote runtime, for tests only: it answers with configurable handles
// and movement, draws a plain colour into the render target, and logs every call with its
// arguments ("214(512, 0.5)": the entry's number, then the arguments; texts in quotes, floats as
// %g). The same code serves in process (RecordingEmoteEntries) and as a runtime library file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/emote/emote_runtime_abi.h"

namespace emote_standin {

struct Config {
    QkEmoteHandle driver = 0x100;      // what entry 2 answers (0: no driver)
    QkEmoteHandle firstPlayer = 0x200; // handles of entry 119 count up from here
    bool failPlayers = false;          // entry 119 writes 0
    int32_t animating = 0;             // entry 255's answer for every player
    int32_t timelinePlaying = 0;       // entry 246's answer for every player
    std::map<QkEmoteHandle, int32_t> animatingOf;  // per player, over animating
    uint32_t drawColour = 0xFF20C040u; // entry 256 fills the render target with it
};

struct State {
    Config config;
    std::vector<std::string> calls;
    QkEmoteHandle nextPlayer = Config{}.firstPlayer;
    std::vector<QkEmoteHandle> livePlayers;
    std::vector<uint8_t> lastFile;        // the bytes entry 119 was given
    const QkEmoteDevice* device = nullptr;  // from entry 2
    float lastView[16] = {};              // the device's transforms when entry 256 drew
    float lastProjection[16] = {};
    float lastWorld[16] = {};
    int32_t lastTargetWidth = 0, lastTargetHeight = 0;
};

// The stand-in's state (one per binary): configure before the engine binds it, read after.
State& GetState();
// Clears the log and the players and installs config.
void Reset(const Config& config = {});
// The entry table the stand-in exports.
const QkEmoteEntries* RecordingEmoteEntries();
// Calls of one entry number ("214(" prefixes), in order.
std::vector<std::string> CallsOf(int entry);

}  // namespace emote_standin
