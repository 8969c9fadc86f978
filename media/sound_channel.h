// Sound channels: the payloads of the sound tree. A leaf plays one sound file (WAV, or Ogg Vorbis
// decoded from memory) through a one-second streaming buffer whose halves are refilled in turn; a
// group carries a volume, an enabled byte and a pause byte for everything below it. Everything here
// runs on the sound thread under the global lock, except SoundChannelCtor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "platform/sound/sound_device.h"

class OggVorbisStream;

constexpr size_t kSoundChannelNameBytes = 261;   // a channel's file name, NUL included
constexpr int32_t kSoundCarryBytes = 4096;       // a step's overshoot past a half, kept for the next
constexpr int32_t kSoundReadStep = 4096;         // bytes read from the source at a time
constexpr int64_t kSoundRootPriority = 999999999; // the ROOT channel: plays the built-in silence
constexpr uint32_t kSoundBufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                                       DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
constexpr int32_t kSoundLevelMax = 256;
constexpr int32_t kSoundPanCentre = 256;
constexpr int32_t kSoundPitchNeutral = 256;

enum SoundChannelState : int8_t {
    kSoundIdle = 0,
    kSoundLoaded = 1,
    kSoundFadingIn = 2,   // fading toward the target
    kSoundAtTarget = 3,
    kSoundFadingOut = 4,
};

enum SoundSourceKind : uint8_t { kSoundSourceNone = 0, kSoundSourceOgg = 1, kSoundSourceWav = 2 };
enum SoundDataKind : uint8_t { kSoundDataWavPcm = 0, kSoundDataOgg = 1, kSoundDataWavConverted = 2 };

struct SoundChannel : NodePayload {
    std::string name;               // the file, as given; empty: cannot be played
    uint8_t sourceKind = kSoundSourceNone;  // written by the script side when a file is located
    uint8_t enabled = 1;            // not 1: counts as volume 0 and blocks resuming
    uint8_t dataKind = kSoundDataWavPcm;
    int8_t state = kSoundIdle;
    uint8_t paused = 0;             // the pause request's byte
    int32_t loopLimit = 0;          // passes after which the tracker stops the channel (0 never)
    int32_t passes = 0;             // completed passes
    int32_t loopsLeft = 0;          // the decoder's wraps left (0 endless)
    int64_t bytesPlayed = 0;        // play progress in buffer bytes from the file start
    int64_t lengthMs = 0;
    int32_t startMs = 0, loopStartMs = 0, endMs = 0;
    bool held = false;              // paused: buffers released, position kept
    uint32_t heldSince = 0;         // when the hold began (or when fades last accounted for it)
    int32_t pendingLoopStartMs = 0, pendingEndMs = 0;  // loop points of a wrap not yet tracked
    int32_t pan = kSoundPanCentre, pitch = kSoundPitchNeutral;
    int32_t volume = kSoundLevelMax, fadeStartVolume = 0, fadeTarget = kSoundLevelMax,
            previousTarget = kSoundLevelMax;
    int32_t fadeTimeMs = 0;
    int32_t fadeRate = 0;           // level units x 1024 per ms
    uint32_t fadeStartTime = 0;

    // The file in memory (owned). A converted WAV frees it and keeps the converter's output instead,
    // taken over as it stands.
    std::unique_ptr<uint8_t[]> fileData;
    size_t fileSize = 0;
    std::vector<uint8_t> convertedPcm;
    size_t pcmOffset = 0, pcmSize = 0;  // WAV: the PCM inside fileData, or at the start of convertedPcm

    std::unique_ptr<uint8_t[]> halfBuffer;   // half the buffer + kSoundCarryBytes
    std::unique_ptr<uint8_t[]> carryBuffer;  // kSoundCarryBytes
    int32_t carryCount = 0;
    int32_t writeOffset = 0;        // 0 or half the buffer: where the next fill goes
    int8_t nextHalf = 1;            // 1 or 2
    uint32_t lastPlayCursor = 0;
    // 64-bit: PCM data may pass 2 GiB.
    int64_t streamPosition = 0;     // output byte position from the file start (negative in leading silence)
    int64_t sourcePosition = 0;     // WAV: byte offset in the PCM; Ogg: sample position
    int64_t leadingSilence = 0;     // silent bytes still to emit before the source
    int64_t bytesPerSecond = 0;
    bool sourceEnded = false;       // the source failed or yields nothing: fills give silence
    std::unique_ptr<SoundBuffer> buffer;
    uint32_t bufferSize = 0;
    SoundPcmFormat format;

    SoundChannel() = default;
    ~SoundChannel() override;
};

// Allocates a channel with its defaults and attaches it as the node's payload. Null for a null node;
// null after error 100010 (fatal) when memory runs out. Sound-tree nodes are made and given their
// channel under the global lock, so the sound thread never meets a node without one.
SoundChannel* SoundChannelCtor(ObjectNode* node);
inline SoundChannel* ChannelOf(const ObjectNode* node) {
    return node ? node->payloadAs<SoundChannel>() : nullptr;
}

// The request handlers (slot index of g_SoundRing; results are negative on failure and ignored).
int SoundReqLoad(int slot);
int SoundReqPlay(int slot);
int SoundReqPause(int slot);
int SoundReqFadeOut(int slot);
int SoundReqSetVolume(int slot);
int SoundReqSetTarget(int slot);
int SoundReqSetLoops(int slot);
int SoundReqSetEnd(int slot);
int SoundReqSetStart(int slot);
int SoundReqSetLoopStart(int slot);
int SoundReqSetPan(int slot);
int SoundReqSetPitch(int slot);
int SoundReqNop(int slot);
int SoundReqStop(int slot);

// The per-turn walks over the children of the sound root, depth first, in this order.
void UpdateFades();
void UpdateSoundNodes();
void RefillStreamingHalves();

// Global pause of every channel (the inactivity pause and the main window's activity).
void PauseAllChannels();
void ResumeAllChannels();
// Releases buffers and file data of every channel (the sound thread's end).
void ReleaseAllChannels();

// Channel operations.
int LoadChannelFile(ObjectNode* node);
int OpenChannelSource(ObjectNode* node);
int CreateChannelBuffer(SoundChannel& ch, const SoundPcmFormat& format);
int SeekChannel(SoundChannel& ch, int32_t ms, OggVorbisStream* openStream = nullptr);
int FillNextHalf(SoundChannel& ch);
int StartChannel(ObjectNode* node);
int PauseChannel(ObjectNode* node);
int ResumeChannel(ObjectNode* node);
void ApplyChannelVolume(ObjectNode* node, int32_t level);
void ApplyTreeVolumes(ObjectNode* node);
void MuteChannel(ObjectNode* node);
void ReleaseChannelBuffers(SoundChannel& ch);
void ReleaseChannelData(SoundChannel& ch);

// The node's effective volume: its own (0 unless enabled is 1) x its parent's >> 8; the sound root
// ends the chain at 256.
int32_t EffectiveVolume(const ObjectNode* node);

// The mappings onto the device: level 0..256 and pan 0..512 to hundredths of a decibel, pitch
// 0..512 to a frequency.
int32_t SoundLevelToHundredthsDb(int32_t level);
int32_t SoundPanToDevicePan(int32_t pan);
uint32_t SoundPitchToFrequency(int32_t pitch, uint32_t rate);

// The ROOT channel's built-in silence: 4000 bytes of 8-bit mono at 8000 Hz in a RIFF image.
std::vector<uint8_t> BuiltInSilenceImage();
