// The sound commands: 89 creates and changes channels, 90 removes them, 91 reads a channel's
// properties. They run on the script thread and never touch the device: each change is a request
// posted to the sound ring, waited for only where the next step needs its result.
//
// CmdSound, CmdSoundDelete and CmdSoundInfo are the handlers of the command slots: they fetch their
// arguments and hand them to the functions below, which take them already fetched.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_buffer.h"

struct ObjectNode;
struct SoundChannel;

// Format codes the locator reports for sound files.
constexpr uint8_t kSoundFileFormatWav = kFormatWav;
constexpr uint8_t kSoundFileFormatOgg = kFormatOgg;

constexpr int kSlotSound = 89;
constexpr int kSlotSoundDelete = 90;
constexpr int kSlotSoundInfo = 91;

// The handlers (0 to go on, -1 after a failed fetch or an error).
int CmdSound();
int CmdSoundDelete();
int CmdSoundInfo();
// Registers the three handlers with the command slots.
void RegisterSoundCommands();

// Command 89's arguments by id; unset = not given.
struct SoundCommandArgs {
    std::string path;                      // 0: channel path; ending in "/" names a group
    std::optional<int64_t> enabled;        // 1
    std::optional<std::string> file;       // 2
    std::optional<int64_t> play;           // 3: 1 play, other values fade out
    std::optional<int64_t> pause;          // 4: 1 pause, other values resume
    std::optional<int64_t> fadeMs;         // 5
    std::optional<int64_t> startMs;        // 6
    std::optional<int64_t> loopStartMs;    // 7
    std::optional<int64_t> endMs;          // 8
    std::optional<int64_t> loops;          // 9: 0 endless
    std::optional<int64_t> volume;         // 10
    std::optional<int64_t> pan;            // 11
    std::optional<int64_t> pitch;          // 12
    std::optional<int64_t> request13;      // 13
};

// 0, or -1 (a bad path, a failed creation, a locator failure, a reported error).
int SoundCommand(const SoundCommandArgs& args);
// 0, or -1 when the path cannot be resolved.
int SoundDeleteCommand(std::string_view path);

// Command 91. `given[id]` for ids 1..22 tells which were given.
enum class SoundInfoOutputType : uint8_t { Integer, Real, String };
struct SoundInfoResult {
    enum Kind : uint8_t { Nothing, Clear, Number, Text } kind = Nothing;
    int64_t number = 0;
    std::string text;
};
int SoundInfoCommand(std::string_view path, const std::array<bool, 23>& given, SoundInfoOutputType output,
                     SoundInfoResult& result);

// Removes one node of the sound tree once its channel has stopped (request 14, then its slot).
void DestroySoundNode(ObjectNode* node);

// The magnitude of the sample under the play cursor: left (first) and right (second; the first in
// mono). -1 without a buffer or for a format other than 8 or 16 bits in 1 or 2 channels.
int32_t ChannelPeakLeft(SoundChannel& ch);
int32_t ChannelPeakRight(SoundChannel& ch);

// Posts and waits of the commands.
bool WaitSoundChannelIdle(ObjectNode* node);

// ---- What the commands take from the rest of the engine ----

// Finds a sound file: 0 found (foundName with its extension, format kSoundFileFormat*), 1 not found,
// -1 a source failed.
using SoundFileLocator = int (*)(std::string_view name, std::string& foundName, uint8_t& format);
void SetSoundFileLocator(SoundFileLocator locator);  // nullptr: LocateResourceFile, kind sound
