// Fuzzes a sound channel over a file of outside bytes: the WAV and Ogg Vorbis sources, the memory
// callbacks, seeks to start and loop points, and the streaming fills through several wraps.
// Input: byte 0 picks the source (even WAV, odd Ogg), bytes 1..6 the start, loop start and end in
// 10 ms units (signed), byte 7 the loops; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/object_tree.h"
#include "core/threads/engine_locks.h"
#include "media/sound_channel.h"
#include "media/sound_commands.h"
#include "media/sound_ring.h"
#include "media/sound_system.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> g_File;

int ServeFile(std::string_view, std::unique_ptr<uint8_t[]>& data, size_t& size) {
    data.reset(new uint8_t[g_File.empty() ? 1 : g_File.size()]);
    if (!g_File.empty()) std::memcpy(data.get(), g_File.data(), g_File.size());
    size = g_File.size();
    return 0;
}

void RunTurn() { RunSoundTurn(); }

bool Start() {
    InitLocks();
    if (CreateObjectTrees() != 0) return false;
    SetSoundFileLoader(ServeFile);
    SoundSystemOptions o;
    SoundDeviceConfig device;
    device.backend = SoundBackendKind::Null;
    device.null.record = false;
    o.device = device;
    o.soundMode = 1;
    o.turns = SoundTurnMode::Manual;
    if (StartSoundSystem(o) != 0) return false;
    SetSoundWaitHook(RunTurn);
    return true;
}

constexpr int kRefills = 6;
constexpr uint64_t kPlayFrames = 480;

int16_t Point(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool started = Start();
    if (!started || size < 8) return 0;
    g_File.assign(data + 8, data + size);

    ObjectNode* node = nullptr;
    {
        EngineLockGuard lock(kGlobalLock);
        node = CreateChildNode(g_SoundTree.root, "S0/f", false, 1);
        if (!node) return 0;
        SoundChannelCtor(node)->sourceKind = (data[0] & 1) ? kSoundSourceOgg : kSoundSourceWav;
    }
    PostSoundLoad(node, "f");
    PostSoundRequest(node, kSoundReqSetStart, Point(data + 1) * 10);
    PostSoundRequest(node, kSoundReqSetLoopStart, Point(data + 3) * 10);
    PostSoundRequest(node, kSoundReqSetEnd, Point(data + 5) * 10);
    PostSoundRequest(node, kSoundReqSetLoops, data[7] % 4);
    PostSoundRequest(node, kSoundReqPlay, 0);
    // The first turn loads, seeks and makes the first fill; the refills that playing would ask for
    // every half second are then made directly (mixing seconds of output per input would spend the
    // run in the mixer), through the loop points and wraps; a short play tracks the position.
    RunSoundTurn();
    for (int i = 0; i < kRefills; ++i) {
        EngineLockGuard lock(kGlobalLock);
        if (SoundChannel* ch = ChannelOf(node); ch && ch->buffer) FillNextHalf(*ch);
    }
    SoundDevice* device = GetSoundDevice();
    if (device && device->nullOutput()) device->nullOutput()->Advance(kPlayFrames);
    RunSoundTurn();
    PostSoundRequest(node, kSoundReqPause, 1);
    PostSoundRequest(node, kSoundReqPause, 0);
    RunSoundTurn();
    DestroySoundNode(node);
    return 0;
}
