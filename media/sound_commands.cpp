/*
 * Turns the script's sound, sounddelete and soundinfo commands into work on the sound tree:
 * arguments are read into a struct, the path is resolved against the tree's current path, the node
 * is found or created, and requests are posted to the sound thread through the ring. Node lookups
 * and direct channel writes happen under the global lock, which is always dropped before waiting
 * on a request so the sound thread can run. One sound command posts its requests in a fixed order
 * (stop and load, then settings, then play or fade-out, then pause), waiting only on load, play
 * and pause. Deletion stops each node and waits before freeing it, children first.
 */
#include "media/sound_commands.h"

#include <algorithm>
#include <limits>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "media/sound_channel.h"
#include "media/sound_ring.h"
#include "media/sound_system.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

namespace {

constexpr ErrorCode kErrorBadFormat = 100030;
constexpr ErrorCode kErrorPositionTarget = 101140;
constexpr ErrorCode kErrorGroupFile = 101292;
constexpr char kSoundCommandName[] = "sound";
constexpr char kSoundInfoCommandName[] = "soundinfo";
// Priority given to every node this file creates, far below the ROOT channel's.
constexpr int64_t kNewChannelPriority = 1;

// Null selects the engine locator; atomic because it may be replaced from another thread while a
// command runs.
std::atomic<SoundFileLocator> g_Locator{nullptr};

// Clamps script values to the 32-bit request range instead of wrapping, e.g. 5000000000 becomes
// 2147483647.
int32_t RequestValue(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The engine's locator: the configured sound extensions over every source.
int LocateWithEngine(std::string_view name, std::string& foundName, uint8_t& format) {
    FileBuffer buffer;
    const int rc = LocateResourceFile(buffer, foundName, name, kResourceSound);
    // The format is copied whatever the result code; callers only look at it when the result is
    // neither negative nor 1.
    format = buffer.format;
    return rc;
}

int LocateSoundFile(std::string_view name, std::string& foundName, uint8_t& format) {
    // Loaded once so a concurrent replacement cannot mix two locators within one call.
    const SoundFileLocator locator = g_Locator.load();
    return locator ? locator(name, foundName, format) : LocateWithEngine(name, foundName, format);
}


// Callers treat a negative result as failure and 1 as a group path; anything else is a leaf.
int ResolveSoundPath(std::string_view path, std::string& full) {
    return ResolveNodePath(path, full, g_SoundTree.currentPath, false);
}

ObjectNode* FindSoundNode(const std::string& full, bool group) {
    EngineLockGuard lock(kGlobalLock);
    return FindNode(g_SoundTree.root, full, group ? kFindGroup : kFindLeaf);
}

ObjectNode* CreateSoundNode(const std::string& full, bool group) {
    EngineLockGuard lock(kGlobalLock);
    // Creation and attaching the channel share one lock hold, so the sound thread never meets the
    // node without a payload; a failed constructor frees the node again.
    ObjectNode* node = CreateChildNode(g_SoundTree.root, full, group, kNewChannelPriority);
    if (!node) return nullptr;
    if (!SoundChannelCtor(node)) {
        FreeNodeTree(node);
        return nullptr;
    }
    return node;
}

int8_t StateOf(ObjectNode* node) {
    EngineLockGuard lock(kGlobalLock);
    const SoundChannel* ch = ChannelOf(node);
    // A node without a channel reads as idle.
    return ch ? ch->state : static_cast<int8_t>(kSoundIdle);
}

void DestroySubtree(ObjectNode* node) {
    // Children first (a child group's subtree before the child group), then the node.
    for (;;) {
        ObjectNode* child = nullptr;
        {
            EngineLockGuard lock(kGlobalLock);
            // Re-read under the lock on each pass, because each DestroySoundNode unlinks the child
            // and exposes the next one; the loop ends when none remain.
            child = node->firstChild;
        }
        if (!child) break;
        DestroySubtree(child);
    }
    DestroySoundNode(node);
}

// Absolute value of the one sample at the play cursor, or -1 when there is no buffer, the format
// is not 8/16-bit mono/stereo, a device call fails, or the first locked span is shorter than a
// frame.
int32_t Peak(SoundChannel& ch, bool right) {
    if (!ch.buffer) return -1;
    const SoundPcmFormat& f = ch.format;
    if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16)) return -1;
    uint32_t play = 0;
    if (ch.buffer->GetCurrentPosition(&play, nullptr) != DS_OK) return -1;
    // E.g. 16-bit stereo gives 16/8*2 = 4 bytes; the right sample starts at byte 2.
    const uint32_t frame = f.bitsPerSample / 8u * f.channels;
    SoundLockSpans spans;
    if (ch.buffer->Lock(play, frame, spans) != DS_OK) return -1;
    int32_t value = -1;
    if (spans.first.size() >= frame) {
        const uint8_t* p = spans.first.data();
        const bool second = right && f.channels == 2;
        if (f.bitsPerSample == 16) {
            const uint8_t* s = p + (second ? 2 : 0);
            const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
            value = v < 0 ? -static_cast<int32_t>(v) : v;
        } else {
            // 8-bit PCM is unsigned around 128, so a byte of 20 yields |20-128| = 108; 16-bit
            // -32768 yields 32768.
            const int32_t v = static_cast<int32_t>(p[second ? 1 : 0]) - 128;
            value = v < 0 ? -v : v;
        }
    }
    ch.buffer->Unlock({});  // nothing written
    return value;
}

}  // namespace

void SetSoundFileLocator(SoundFileLocator locator) { g_Locator.store(locator); }

int32_t ChannelPeakLeft(SoundChannel& ch) {
    // Peak takes no lock itself; SoundInfoCommand calls it directly under the lock it already
    // holds.
    EngineLockGuard lock(kGlobalLock);
    return Peak(ch, false);
}

int32_t ChannelPeakRight(SoundChannel& ch) {
    EngineLockGuard lock(kGlobalLock);
    return Peak(ch, true);
}

bool WaitSoundChannelIdle(ObjectNode* node) {
    for (;;) {
        {
            EngineLockGuard lock(kGlobalLock);
            const SoundChannel* ch = ChannelOf(node);
            if (!ch || ch->state == kSoundIdle) return true;
            // False means the wait gave up without seeing idle; the lock is released before
            // sleeping so the sound thread can advance the state.
            if (g_QuitFlag.load() != 0 || !SoundSystemRunning()) return false;
        }
        SoundWaitPause();
    }
}

void DestroySoundNode(ObjectNode* node) {
    if (!node) return;
    // The node stays valid until the sound thread has passed its stop request, and with it every
    // request queued before for this node.
    WaitSoundRequest(PostSoundRequest(node, kSoundReqStop, 0));
    EngineLockGuard lock(kGlobalLock);
    // A wait cut short (quit, no sound thread) leaves slots that name it: they are only acknowledged.
    ForgetSoundNodeRequests(node);
    // Channel data is released before the node is unlinked and freed.
    if (SoundChannel* ch = ChannelOf(node)) ReleaseChannelData(*ch);
    UnlinkNode(node);
    FreeNodeTree(node);
}

int SoundCommand(const SoundCommandArgs& a) {
    // With sound mode 0 the command does nothing and succeeds.
    if (g_SoundMode.load() == 0) return 0;
    std::string full;
    const int kind = ResolveSoundPath(a.path, full);
    if (kind < 0) return -1;
    const bool group = kind == 1;
    if (group && a.file) {
        // A group has no buffer of its own: a file for one is the author's mistake.
        ShowScriptErrorF(kErrorGroupFile, 1, kSoundCommandName);
        return -1;
    }
    ObjectNode* node = FindSoundNode(full, group);
    if (!node) {
        // A leaf that does not exist and gets no file has nothing to act on, so this is not an
        // error.
        if (!group && !a.file) return 0;
        node = CreateSoundNode(full, group);
        if (!node) return -1;
    }

    if (a.file) {
        // A new file is loaded only into an idle channel: stop, then wait; the wait's result is
        // not checked.
        if (StateOf(node) != kSoundIdle) {
            PostSoundRequest(node, kSoundReqStop, 0);
            WaitSoundChannelIdle(node);
        }
        std::string found;
        uint8_t format = 0;
        const int located = LocateSoundFile(*a.file, found, format);
        if (located < 0) return -1;
        // A locator result of 1 ends the command without error and without loading or applying any
        // other argument.
        if (located == 1) return 0;
        {
            EngineLockGuard lock(kGlobalLock);
            SoundChannel* ch = ChannelOf(node);
            // sourceKind is set before the load request is posted, so the load sees it; any other
            // format is rejected.
            if (format == kSoundFileFormatWav) {
                if (ch) ch->sourceKind = kSoundSourceWav;
            } else if (format == kSoundFileFormatOgg) {
                if (ch) ch->sourceKind = kSoundSourceOgg;
            } else {
                ShowScriptErrorF(kErrorBadFormat, 1, kSoundCommandName, found);
                return -1;
            }
        }
        // Waited for so that the settings posted next act on the newly loaded file.
        WaitSoundRequest(PostSoundLoad(node, found));
    }

    if (a.enabled) {
        int32_t volume = 0;
        {
            EngineLockGuard lock(kGlobalLock);
            SoundChannel* ch = ChannelOf(node);
            if (ch) {
                // enabled is written directly, then the current volume is reposted so the sound
                // thread reapplies it; enabled other than 1 counts as volume 0.
                ch->enabled = static_cast<uint8_t>(*a.enabled);
                volume = ch->volume;
            }
        }
        PostSoundRequest(node, kSoundReqSetVolume, volume);
    }
    if (a.startMs) PostSoundRequest(node, kSoundReqSetStart, RequestValue(*a.startMs));
    if (a.loopStartMs) PostSoundRequest(node, kSoundReqSetLoopStart, RequestValue(*a.loopStartMs));
    if (a.endMs) PostSoundRequest(node, kSoundReqSetEnd, RequestValue(*a.endMs));
    if (a.loops) {
        {
            EngineLockGuard lock(kGlobalLock);
            // loopLimit is written here for the tracker, and the loops request is posted too for
            // the decoder.
            if (SoundChannel* ch = ChannelOf(node)) ch->loopLimit = RequestValue(*a.loops);
        }
        PostSoundRequest(node, kSoundReqSetLoops, RequestValue(*a.loops));
    }
    if (a.pan) PostSoundRequest(node, kSoundReqSetPan, RequestValue(*a.pan));
    if (a.pitch) PostSoundRequest(node, kSoundReqSetPitch, RequestValue(*a.pitch));
    if (a.request13) PostSoundRequest(node, kSoundReqNop, RequestValue(*a.request13));
    // Alongside play, volume becomes the fade target rather than an immediate level.
    if (a.volume) PostSoundRequest(node, a.play ? kSoundReqSetTarget : kSoundReqSetVolume, RequestValue(*a.volume));

    const int32_t fade = a.fadeMs ? RequestValue(*a.fadeMs) : 0;
    if (a.play) {
        // Only play 1 starts and is waited for; any other value fades out without waiting.
        if (*a.play == 1)
            WaitSoundRequest(PostSoundRequest(node, kSoundReqPlay, fade));
        else
            PostSoundRequest(node, kSoundReqFadeOut, fade);
    }
    // Pause 1 pauses; any other value sends 0.
    if (a.pause) WaitSoundRequest(PostSoundRequest(node, kSoundReqPause, *a.pause == 1 ? 1 : 0));
    return 0;
}

int SoundDeleteCommand(std::string_view path) {
    std::string full;
    const int kind = ResolveSoundPath(path, full);
    if (kind < 0) return -1;
    ObjectNode* node = FindSoundNode(full, kind == 1);
    // Deleting a path that has no node succeeds.
    if (!node) return 0;
    DestroySubtree(node);
    return 0;
}

int SoundInfoCommand(std::string_view path, const std::array<bool, 23>& given, SoundInfoOutputType output,
                     SoundInfoResult& result) {
    result = SoundInfoResult{};
    std::string full;
    const int kind = ResolveSoundPath(path, full);
    if (kind < 0) return -1;
    // The whole query runs under one lock hold, so every value read comes from one consistent
    // state.
    EngineLockGuard lock(kGlobalLock);
    ObjectNode* node = FindNode(g_SoundTree.root, full, kind == 1 ? kFindGroup : kFindLeaf);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) {
        // No such node: the target variable is to be cleared.
        result.kind = SoundInfoResult::Clear;
        return 0;
    }
    auto number = [&](int64_t v) {
        result.kind = SoundInfoResult::Number;
        result.number = v;
    };
    // The first of ids 1..7 given decides alone.
    const int64_t firstValues[8] = {0,
                                    ch->sourceKind > 0 ? 1 : 0,
                                    ch->enabled,
                                    ch->state >= kSoundFadingIn && ch->state <= kSoundFadingOut ? 1 : 0,
                                    ch->paused,
                                    ch->volume,
                                    ch->pan,
                                    ch->pitch};
    // Index 0 is unused; for id 3, fading in, at target and fading out all read as 1.
    for (int id = 1; id <= 7; ++id) {
        if (given[id]) {
            number(firstValues[id]);
            return 0;
        }
    }
    // Otherwise every given one in this order, each into the same output.
    static constexpr int kOrder[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    // Each later given id overwrites the result, so the last in this order wins; e.g. with ids 9
    // and 8 both given, the name is returned.
    for (int id : kOrder) {
        if (!given[id]) continue;
        switch (id) {
            case 8:
                result.kind = SoundInfoResult::Text;
                result.text = ch->name;
                break;
            case 9: number(ch->sourceKind); break;
            case 10: number(ch->startMs); break;
            case 11: number(ch->loopStartMs); break;
            case 12: number(ch->endMs); break;
            case 13: number(ch->loopLimit); break;
            case 14: number(ch->passes); break;
            case 15:
                // Without a known byte rate the position is an error for a string target and 0 for
                // a numeric one.
                if (ch->bytesPerSecond == 0) {
                    if (output == SoundInfoOutputType::String) {
                        ShowScriptErrorF(kErrorPositionTarget, 1, kSoundInfoCommandName);
                        return -1;
                    }
                    number(0);
                } else {
                    // Milliseconds from bytes, e.g. 88200 bytes at 44100 bytes per second gives
                    // 2000.
                    number(ch->bytesPlayed * 1000 / ch->bytesPerSecond);
                }
                break;
            case 16: number(ch->lengthMs); break;
            case 17: number(ch->format.channels); break;
            case 18: number(ch->format.bitsPerSample); break;
            case 19: number(ch->format.samplesPerSec); break;
            case 20: number(Peak(*ch, false)); break;
            case 21: number(Peak(*ch, true)); break;
            case 22: number(ch->dataKind); break;
        }
    }
    return 0;
}

// ---- The command handlers ----

namespace {

// Present ids become a value, absent ones stay empty, so SoundCommand can tell "not given" from 0.
std::optional<int64_t> Given(const CommandArgSlots& a, int id) {
    return a.Present(id) ? std::optional<int64_t>(a.Value(id)) : std::nullopt;
}

// Argument id of the variable that receives the soundinfo result.
constexpr int kInfoTarget = 23;

}  // namespace

int CmdSound() {
    if (FetchCommandArgs(kSlotSound) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    SoundCommandArgs args;
    args.path = std::string(a.Text(0));
    args.enabled = Given(a, 1);
    // The file is taken only when given, so an absent file leaves no load to do.
    if (a.Present(2)) args.file = std::string(a.Text(2));
    args.play = Given(a, 3);
    args.pause = Given(a, 4);
    args.fadeMs = Given(a, 5);
    args.startMs = Given(a, 6);
    args.loopStartMs = Given(a, 7);
    args.endMs = Given(a, 8);
    args.loops = Given(a, 9);
    args.volume = Given(a, 10);
    args.pan = Given(a, 11);
    args.pitch = Given(a, 12);
    args.request13 = Given(a, 13);
    return SoundCommand(args);
}

int CmdSoundDelete() {
    if (FetchCommandArgs(kSlotSoundDelete) != 0) return -1;
    return SoundDeleteCommand(std::string(g_CommandArgs.Text(0)));
}

int CmdSoundInfo() {
    if (FetchCommandArgs(kSlotSoundInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const ArgPosition* target = a.Find(kInfoTarget);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    const int type = VarTypeOf(var);
    // Anything not integer or real, including no target variable, is handled as a string target.
    const SoundInfoOutputType output = type == kVarInt    ? SoundInfoOutputType::Integer
                                       : type == kVarReal ? SoundInfoOutputType::Real
                                                          : SoundInfoOutputType::String;
    std::array<bool, 23> given{};
    // Ids 1..22 map to the slots of the same number; index 0 stays false.
    for (int id = 1; id <= 22; ++id) given[id] = a.Present(id);
    SoundInfoResult result;
    const std::string path(a.Text(0));
    if (SoundInfoCommand(path, given, output, result) != 0) return -1;
    switch (result.kind) {
        // Nothing leaves the variable untouched.
        case SoundInfoResult::Nothing: break;
        case SoundInfoResult::Clear:
            // Writes outside the variable are ignored by the store.
            if (type == kVarInt) VarSetNumber(var, element, 0);
            if (type == kVarReal) VarSetReal(var, element, 0.0);
            if (type == kVarString) VarSetString(var, element, "");
            break;
        case SoundInfoResult::Number: VarSetNumber(var, element, result.number); break;
        case SoundInfoResult::Text: VarSetString(var, element, result.text); break;
    }
    return 0;
}

// Binds the three command slots to their handlers.
void RegisterSoundCommands() {
    RegisterCommandHandler(kSlotSound, CmdSound);
    RegisterCommandHandler(kSlotSoundDelete, CmdSoundDelete);
    RegisterCommandHandler(kSlotSoundInfo, CmdSoundInfo);
}
