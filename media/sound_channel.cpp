/*
 * Streams each sound node's file through a looping device buffer one second long, filled half at a
 * time, and drives the channels' states from request slots and per-frame walks. A load reads the
 * file (or a built-in silence for the root priority), opens it as Ogg Vorbis or WAV to learn
 * format and length, and creates the buffer with its half and carry scratch buffers. StartChannel
 * seeks, fills the first half and starts looping from volume 0; RefillStreamingHalves then refills
 * the half the write cursor has left, UpdateSoundNodes counts played bytes to handle pass ends and
 * loop limits, and UpdateFades steps the volume toward its target, releasing the data when a
 * fade-out ends. A pause frees the device buffers but keeps the data and the bytes played, so a
 * resume makes a new buffer and seeks there.
 */
#include "media/sound_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "media/sound_ring.h"
#include "media/sound_system.h"
#include "media/wav_codecs.h"
#include "media/wav_file.h"
#include "platform/clock/clock.h"
#include "platform/sound/ogg_vorbis_stream.h"

namespace {

// Shown when a channel cannot be allocated.
constexpr ErrorCode kErrorNoMemory = 100010;

// Results (nobody shows them; they tell a test or a debugger where a channel stopped).
constexpr int kErrDataPresent = -1010;
constexpr int kErrLoadFailed = -1020;
constexpr int kErrOggOpen = -1030;
constexpr int kErrOggNotSeekable = -1040;
constexpr int kErrOggStreams = -1045;
constexpr int kErrOggInfo = -1050;
constexpr int kErrCarryPresent = -1060;
constexpr int kErrCarryMemory = -1070;
constexpr int kErrHalfPresent = -1080;
constexpr int kErrHalfMemory = -1090;
constexpr int kErrBufferCreate = -1120;
constexpr int kErrUnknownSource = -1130;
constexpr int kErrPlayFromIdle = -110;
constexpr int kErrPlayFromLoaded = -120;
constexpr int kErrSeekOgg = -2020;
constexpr int kErrFillLock = -3030;
constexpr int kErrNoBuffer = -330;
constexpr int kErrResumeNoBuffer = -430;
constexpr int kErrResumePlay = -440;

// Holes in a row that a fill reads past before it gives the source up.
constexpr int kMaxHolesPerFill = 64;

constexpr int32_t kMaxLevel = kSoundLevelMax;

// Node and value of a request slot in the sound ring; callers pass slot indexes of that ring.
ObjectNode* SlotNode(int slot) { return g_SoundRing.slots[slot].node; }
int32_t SlotValue(int slot) { return g_SoundRing.slots[slot].value; }

// CreateChannelBuffer makes bufferSize a whole even number of blocks, so each half holds whole
// blocks.
uint32_t Half(const SoundChannel& ch) { return ch.bufferSize / 2; }

// 8-bit PCM is unsigned with silence at 0x80; wider samples are signed with silence at 0.
uint8_t SilenceByte(const SoundChannel& ch) { return ch.format.bitsPerSample == 8 ? 0x80 : 0x00; }

// Rounds down to a multiple of block, toward minus infinity for negatives: 10 with block 4 gives
// 8, -5 gives -8. A block of 0 or less leaves bytes as they are.
int64_t FloorToBlock(int64_t bytes, int64_t block) {
    if (block <= 0) return bytes;
    const int64_t r = bytes % block;
    return r < 0 ? bytes - r - block : bytes - r;
}

// Not block-aligned: 10 ms at 176400 bytes a second gives 1764; callers floor where they need
// whole blocks.
int64_t MsToBytes(const SoundChannel& ch, int64_t ms) { return ms * ch.bytesPerSecond / 1000; }

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The sound root has no parent, so walks up the tree stop below it and the root's own channel
// never counts.
bool HasChannelParent(const ObjectNode* node) { return node && node->parent; }

// A null node counts as full level.
int32_t ParentVolume(const ObjectNode* node) { return node ? EffectiveVolume(node->parent) : kMaxLevel; }

void SetBufferVolume(SoundChannel& ch, int64_t level) {
    if (ch.buffer) ch.buffer->SetVolume(SoundLevelToHundredthsDb(ClampToInt32(level)));
}

void ApplyChannelPan(SoundChannel& ch) {
    if (ch.buffer) ch.buffer->SetPan(SoundPanToDevicePan(ch.pan));
}

void ApplyChannelPitch(SoundChannel& ch) {
    if (ch.buffer) ch.buffer->SetFrequency(SoundPitchToFrequency(ch.pitch, ch.format.samplesPerSec));
}

// Turned down to a whisper of the parent's level and idle: what every walk does once the quit
// flag is set.
void TurnDown(ObjectNode* node, SoundChannel& ch) {
    // E.g. a parent at 256 gives (2 * 256) >> 8 = 2.
    SetBufferVolume(ch, (2 * static_cast<int64_t>(ParentVolume(node))) >> 8);
    ch.state = kSoundIdle;
}

bool PausedOnPath(const ObjectNode* node) {
    // The node and each ancestor below the root are checked; one nonzero paused value holds the
    // node.
    for (const ObjectNode* n = node; HasChannelParent(n); n = n->parent)
        if (const SoundChannel* c = ChannelOf(n); c && c->paused != 0) return true;
    return false;
}

bool EnabledOnPath(const ObjectNode* node) {
    // Every channel on the path must have enabled exactly 1.
    for (const ObjectNode* n = node; HasChannelParent(n); n = n->parent)
        if (const SoundChannel* c = ChannelOf(n); c && c->enabled != 1) return false;
    return true;
}

template <class Visit>
void WalkBelow(ObjectNode* node, Visit&& visit) {
    // Depth first, each child before its own children; the node passed in is not visited, and a
    // null node visits nothing.
    for (ObjectNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
        visit(c);
        WalkBelow(c, visit);
    }
}

template <class Visit>
void WalkSoundTree(Visit&& visit) {
    WalkBelow(g_SoundTree.root, visit);
}

// Every state from kSoundFadingIn to kSoundFadingOut in the enum's order counts as playing.
bool Playing(const SoundChannel& ch) { return ch.state >= kSoundFadingIn && ch.state <= kSoundFadingOut; }

// Bytes the play cursor moved since the last read, and the new cursor remembered.
bool AdvancePlayCursor(SoundChannel& ch, int64_t& delta) {
    uint32_t play = 0;
    if (!ch.buffer || ch.buffer->GetCurrentPosition(&play, nullptr) != DS_OK) return false;
    int64_t d = static_cast<int64_t>(play) - static_cast<int64_t>(ch.lastPlayCursor);
    // The buffer loops, so a cursor behind the last one has wrapped once: last 170000, now 1000,
    // size 176400 gives 7400.
    if (d < 0) d += ch.bufferSize;
    ch.lastPlayCursor = play;
    delta = d;
    return true;
}

// The shortest span in ms that holds one whole block at the channel's rate.
int32_t OneBlockMs(const SoundChannel& ch) {
    const uint32_t rate = ch.format.samplesPerSec;
    // Rounded up: 44100 Hz gives 1 ms, 800 Hz gives 2 ms; a rate of 0 gives 1.
    return rate == 0 ? 1 : static_cast<int32_t>((1000 + rate - 1) / rate);
}

// An end at or before the start would make every pass empty.
void KeepEndPastStart(SoundChannel& ch) {
    const int64_t least = static_cast<int64_t>(ch.startMs) + OneBlockMs(ch);
    // Start 3000 with end 2000 at 44100 Hz moves the end to 3001, but never past the length.
    if (ch.endMs < least) ch.endMs = ClampToInt32(std::min<int64_t>(least, ch.lengthMs));
}

int32_t FadeRate(int64_t difference, int32_t timeMs) {
    // Level change per ms times 1024: 256 over 1000 ms gives 262, so 500 ms in the level is 500 *
    // 262 / 1024 = 127. A time of 0 or less reaches the whole difference after one ms.
    const int64_t scaled = difference * 1024;
    return ClampToInt32(timeMs > 0 ? scaled / timeMs : scaled);
}

void ResetForNewSound(SoundChannel& ch) {
    ch.loopsLeft = 0;
    // nextHalf 1: the first half holds the newest data and the second half is filled next.
    ch.nextHalf = 1;
    ch.pan = kSoundPanCentre;
    ch.pitch = kSoundPitchNeutral;
    ch.startMs = ch.loopStartMs = ch.endMs = 0;
    ch.bytesPlayed = 0;
    ch.pendingLoopStartMs = ch.pendingEndMs = 0;
    ch.passes = 0;
    ch.carryCount = 0;
    ch.leadingSilence = 0;
    ch.lastPlayCursor = 0;
    ch.streamPosition = ch.sourcePosition = 0;
    ch.sourceEnded = false;
}

// ---- Sources ----

int OpenOggSource(SoundChannel& ch) {
    // Opened only to check the stream and read its format and length, then closed; each fill opens
    // it again.
    OggVorbisStream stream;
    if (stream.Open({ch.fileData.get(), ch.fileSize}) != kOggOk) return kErrOggOpen;
    if (!stream.Seekable()) return kErrOggNotSeekable;
    if (stream.Streams() != 1) return kErrOggStreams;
    OggStreamInfo info;
    if (!stream.Info(info) || info.channels <= 0 || info.rate <= 0) return kErrOggInfo;
    // The length from the sample count is exact where seconds x 1000 may fall just short.
    const int64_t samples = stream.PcmTotal();
    // E.g. 441000 samples at 44100 Hz give 10000 ms; without a sample count the total time in
    // seconds is used.
    ch.lengthMs = samples >= 0 ? samples * 1000 / info.rate
                               : static_cast<int64_t>(std::max(stream.TimeTotal(), 0.0) * 1000.0);
    ch.endMs = ClampToInt32(ch.lengthMs);
    ch.dataKind = kSoundDataOgg;
    stream.Close();

    // Decoded Ogg always plays as 16-bit PCM, so a block is channels x 2 bytes.
    SoundPcmFormat f;
    f.channels = static_cast<uint16_t>(std::min(info.channels, 0xFFFF));
    f.samplesPerSec = static_cast<uint32_t>(std::min<long>(info.rate, 0x7FFFFFFF));
    f.bitsPerSample = 16;
    f.blockAlign = static_cast<uint16_t>(f.channels * 2);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    return CreateChannelBuffer(ch, f);
}

int OpenWavSource(SoundChannel& ch) {
    WavImage wav;
    const int rc = OpenWavImage({ch.fileData.get(), ch.fileSize}, wav);
    if (rc != kWavOk) return rc;
    SoundPcmFormat f;
    // A format the device plays directly is read in place from the file image at the data offset.
    if (IsPlayablePcmFormat(wav.format)) {
        f.channels = wav.format.channels;
        f.samplesPerSec = wav.format.samplesPerSec;
        f.avgBytesPerSec = wav.format.avgBytesPerSec;
        f.blockAlign = wav.format.blockAlign;
        f.bitsPerSample = wav.format.bitsPerSample;
        ch.pcmOffset = static_cast<size_t>(wav.dataOffset);
        // Trimmed to whole blocks: 1001 data bytes at block 4 give 1000.
        ch.pcmSize = static_cast<size_t>(FloorToBlock(static_cast<int64_t>(wav.data.size()), f.blockAlign));
        ch.dataKind = kSoundDataWavPcm;
    } else {
        std::vector<uint8_t> pcm;
        WavFormat pf;
        // Any other encoding is decoded once, up front, into 16-bit PCM.
        const int crc = ConvertWavToPcm16(wav, pcm, pf);
        if (crc != kWavOk) return crc;
        // The converted PCM replaces the file: the channel keeps only what it plays.
        ch.fileData.reset();
        ch.fileSize = 0;
        ch.convertedPcm = std::move(pcm);
        f.channels = pf.channels;
        f.samplesPerSec = pf.samplesPerSec;
        f.avgBytesPerSec = pf.avgBytesPerSec;
        f.blockAlign = pf.blockAlign;
        f.bitsPerSample = pf.bitsPerSample;
        ch.pcmOffset = 0;
        ch.pcmSize = static_cast<size_t>(FloorToBlock(static_cast<int64_t>(ch.convertedPcm.size()), f.blockAlign));
        ch.dataKind = kSoundDataWavConverted;
    }
    const int64_t perSecond = static_cast<int64_t>(f.blockAlign) * f.samplesPerSec;
    // E.g. 176400 bytes at 44100 Hz stereo 16-bit give 1000 ms; a zero rate gives length 0.
    ch.lengthMs = perSecond > 0 ? static_cast<int64_t>(ch.pcmSize) * 1000 / perSecond : 0;
    ch.endMs = ClampToInt32(ch.lengthMs);
    return CreateChannelBuffer(ch, f);
}

// ---- Fills ----

struct FillState {
    // out is halfBuffer, which has kSoundCarryBytes of room past the half: reads may run past
    // half, and that excess becomes the next fill's carry.
    uint8_t* out;
    int64_t n;         // bytes in the half buffer
    int64_t produced;  // bytes since the last seek
    int64_t half;
};

void FillSilence(SoundChannel& ch, FillState& f, int64_t bytes) {
    // Callers pass at most half - n bytes.
    std::memset(f.out + f.n, SilenceByte(ch), static_cast<size_t>(bytes));
    f.n += bytes;
}

// Reads up to `step` bytes from the source into the half buffer: the bytes read, 0 at the end.
int64_t ReadSource(SoundChannel& ch, OggVorbisStream& stream, FillState& f, int64_t step, int& holes) {
    const int64_t block = ch.format.blockAlign;
    if (ch.dataKind == kSoundDataOgg) {
        // A step below one block means the pass end is reached and is answered like the stream's
        // end.
        if (step < block) return 0;
        for (;;) {
            // May return fewer bytes than step.
            const long got = stream.Read(f.out + f.n, static_cast<int>(step));
            if (got >= 0) return got;
            if (got == kOggHole && ++holes <= kMaxHolesPerFill) continue;  // a gap: read on
            ch.sourceEnded = true;  // the stream cannot go on: silence from here
            return 0;
        }
    }
    if (step <= 0 || ch.sourcePosition < 0) return 0;
    // Whole blocks left in the data; a position at or past the end leaves none.
    const int64_t left = FloorToBlock(static_cast<int64_t>(ch.pcmSize) - ch.sourcePosition, block);
    step = std::min(step, left);
    if (step <= 0) return 0;
    // Converted WAVs read from convertedPcm, the rest from the file image at pcmOffset.
    const uint8_t* pcm = ch.dataKind == kSoundDataWavConverted ? ch.convertedPcm.data() : ch.fileData.get();
    std::memcpy(f.out + f.n, pcm + ch.pcmOffset + ch.sourcePosition, static_cast<size_t>(step));
    ch.sourcePosition += step;
    return step;
}

}  // namespace

SoundChannel::~SoundChannel() = default;

// ---- Mappings ----

int32_t SoundLevelToHundredthsDb(int32_t level) {
    // Example: 128 gives trunc(-1204.1) = -1204 and 1 gives -9632; 0 or less is DSBVOLUME_MIN and
    // 256 or more DSBVOLUME_MAX.
    if (level <= 0) return DSBVOLUME_MIN;
    if (level >= kMaxLevel) return DSBVOLUME_MAX;
    const double db = std::trunc(4000.0 * std::log10(level / 256.0));
    return static_cast<int32_t>(std::clamp(db, static_cast<double>(DSBVOLUME_MIN), 0.0));
}

int32_t SoundPanToDevicePan(int32_t pan) {
    // Pan runs 0 to 512 with 256 at the centre, out of range counts as centre. The level of the
    // distance from the near edge gives the value, negative below 256: 128 gives -1204, 384 gives
    // +1204, 0 gives DSBVOLUME_MIN and 512 its negation.
    if (pan < 0 || pan > 512) pan = kSoundPanCentre;
    const int32_t p = pan <= 256 ? pan : 512 - pan;
    const int32_t v = SoundLevelToHundredthsDb(p);
    return pan > 256 ? -v : v;
}

uint32_t SoundPitchToFrequency(int32_t pitch, uint32_t rate) {
    // 256 keeps the rate and each 256 away moves it by half: at 44100 Hz, 512 gives 66150 and 0
    // gives 22050. Out of range counts as neutral.
    if (pitch < 0 || pitch > 512) pitch = kSoundPitchNeutral;
    const int64_t r = rate;
    return static_cast<uint32_t>(r + (static_cast<int64_t>(pitch - 256) * (r / 2)) / 256);
}

int32_t EffectiveVolume(const ObjectNode* node) {
    // A recursive product up to the root: a node at 128 under a group at 128 gives (128 * 128) >>
    // 8 = 64. A disabled channel gives 0 to itself and all below; a node with no channel passes
    // its parent's level on.
    if (!HasChannelParent(node)) return kMaxLevel;  // the sound root (or no node)
    const SoundChannel* ch = ChannelOf(node);
    const int64_t own = !ch ? kMaxLevel : (ch->enabled == 1 ? ch->volume : 0);
    return ClampToInt32((own * EffectiveVolume(node->parent)) >> 8);
}

// ---- Construction and release ----

SoundChannel* SoundChannelCtor(ObjectNode* node) {
    if (!node) return nullptr;
    // The node's payload takes ownership, replacing any earlier one; on failure the node is left
    // as it was.
    SoundChannel* raw = new (std::nothrow) SoundChannel();
    if (!raw) {
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    node->payload.reset(raw);
    return raw;
}

// A 44-byte WAV header and 4000 bytes of 8-bit silence at 8000 Hz mono, 500 ms; the RIFF size 4036
// is the whole 4044 less its own tag and size.
std::vector<uint8_t> BuiltInSilenceImage() {
    std::vector<uint8_t> v;
    v.reserve(4044);
    auto tag = [&](const char* t) { v.insert(v.end(), t, t + 4); };
    auto le = [&](uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    tag("RIFF");
    le(4036, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);     // PCM
    le(1, 2);     // mono
    le(8000, 4);  // samples per second
    le(8000, 4);  // bytes per second
    le(1, 2);     // block alignment
    le(8, 2);     // bits
    tag("data");
    le(4000, 4);
    v.insert(v.end(), 4000, 128);
    return v;
}

void ReleaseChannelBuffers(SoundChannel& ch) {
    if (ch.buffer) {
        // Stop is called only while a device exists.
        if (GetSoundDevice()) ch.buffer->Stop();
        ch.buffer.reset();
    }
    ch.halfBuffer.reset();
    ch.carryBuffer.reset();
    ch.carryCount = 0;
}

void ReleaseChannelData(SoundChannel& ch) {
    // Keeps the name, the state and the position and fade fields; callers set the state.
    ReleaseChannelBuffers(ch);
    ch.fileData.reset();
    ch.fileSize = 0;
    std::vector<uint8_t>().swap(ch.convertedPcm);
    ch.pcmOffset = ch.pcmSize = 0;
    ch.startMs = 0;
    ch.loopStartMs = 0;
    ch.held = false;
    ch.heldSince = 0;
    ch.sourceEnded = false;
}

void ReleaseAllChannels() {
    // Every channel in the tree drops its data and goes idle.
    WalkSoundTree([](ObjectNode* n) {
        if (SoundChannel* ch = ChannelOf(n)) {
            ReleaseChannelData(*ch);
            ch->state = kSoundIdle;
        }
    });
}

// ---- Loading ----

int LoadChannelFile(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return kErrLoadFailed;
    // Loading over data already held is refused; callers release first.
    if (ch->fileData || !ch->convertedPcm.empty()) return kErrDataPresent;
    // A node of the root priority gets the built-in silence image instead of a file.
    if (node->priority == kSoundRootPriority) {
        const std::vector<uint8_t> image = BuiltInSilenceImage();
        ch->fileData.reset(new (std::nothrow) uint8_t[image.size()]);
        if (!ch->fileData) return kErrLoadFailed;
        std::memcpy(ch->fileData.get(), image.data(), image.size());
        ch->fileSize = image.size();
    } else {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        if (LoadSoundFileBytes(ch->name, data, size) != 0 || !data) return kErrLoadFailed;
        ch->fileData = std::move(data);
        ch->fileSize = size;
    }
    return OpenChannelSource(node);
}

int OpenChannelSource(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return kErrUnknownSource;
    // Without a sound device this reports success with the file loaded but no buffer; StartChannel
    // then returns kErrNoBuffer.
    if (!GetSoundDevice()) return 0;
    switch (ch->sourceKind) {
        case kSoundSourceOgg: return OpenOggSource(*ch);
        case kSoundSourceWav: return OpenWavSource(*ch);
        default: return kErrUnknownSource;
    }
}

int CreateChannelBuffer(SoundChannel& ch, const SoundPcmFormat& format) {
    SoundDevice* device = GetSoundDevice();
    ch.format = format;
    ch.bytesPerSecond = static_cast<int64_t>(format.samplesPerSec) * format.blockAlign;
    // One second, rounded up to a whole even number of blocks so that both halves hold whole blocks.
    const int64_t pair = 2 * static_cast<int64_t>(std::max<uint16_t>(format.blockAlign, 1));
    // E.g. 44100 Hz stereo 16-bit (block 4) gives 176400 bytes; 11025 Hz mono 8-bit gives 11026.
    const int64_t size = (ch.bytesPerSecond + pair - 1) / pair * pair;
    if (size <= 0 || size > DSBSIZE_MAX) return kErrBufferCreate;
    ch.bufferSize = static_cast<uint32_t>(size);

    // Format, size and the scratch buffers are set even when no device follows, and the scratch
    // buffers must not exist yet, so a resume depends on the pause having released them.
    if (ch.carryBuffer) return kErrCarryPresent;
    ch.carryBuffer.reset(new (std::nothrow) uint8_t[kSoundCarryBytes]);
    if (!ch.carryBuffer) return kErrCarryMemory;
    if (ch.halfBuffer) return kErrHalfPresent;
    // Starts zeroed, with kSoundCarryBytes of spare room past the half for reads that overrun it.
    ch.halfBuffer.reset(new (std::nothrow) uint8_t[Half(ch) + kSoundCarryBytes]());
    if (!ch.halfBuffer) return kErrHalfMemory;

    if (!device) return kErrBufferCreate;
    SoundBufferDesc desc;
    desc.flags = kSoundBufferFlags;
    desc.bufferBytes = ch.bufferSize;
    desc.format = format;
    if (device->CreateSoundBuffer(desc, ch.buffer) != DS_OK) return kErrBufferCreate;
    return 0;
}

// ---- Positions and fills ----

int SeekChannel(SoundChannel& ch, int32_t ms, OggVorbisStream* openStream) {
    int64_t at = ms;
    // A time at or past the length seeks 10 ms before the end. A negative time adds block-aligned
    // silence and leaves streamPosition negative: -100 ms at 176400 bytes a second adds 17640
    // bytes and sets -17640, while the source starts at 0.
    if (at >= ch.lengthMs) at = ch.lengthMs - 10;
    if (at < 0) ch.leadingSilence += FloorToBlock(MsToBytes(ch, -at), ch.format.blockAlign);
    ch.streamPosition = MsToBytes(ch, at);
    const int64_t from = std::max<int64_t>(at, 0);
    if (ch.dataKind == kSoundDataOgg) {
        OggVorbisStream own;
        OggVorbisStream* s = openStream;
        // An open fill stream is reused; otherwise a stream is opened for this seek alone.
        if (!s || !s->IsOpen()) {
            if (own.Open({ch.fileData.get(), ch.fileSize}) != kOggOk) return kErrSeekOgg;
            s = &own;
        }
        if (s->TimeSeek(static_cast<double>(from) / 1000.0) != 0) return kErrSeekOgg;
        // For Ogg, sourcePosition counts samples, read back from the decoder; for WAV it counts
        // bytes.
        ch.sourcePosition = s->PcmTell();
        return 0;
    }
    int64_t pos = FloorToBlock(MsToBytes(ch, from), ch.format.blockAlign);
    // A WAV position past the data lands on the last block.
    if (pos >= static_cast<int64_t>(ch.pcmSize)) pos = static_cast<int64_t>(ch.pcmSize) - ch.format.blockAlign;
    ch.sourcePosition = std::max<int64_t>(pos, 0);
    return 0;
}

int FillNextHalf(SoundChannel& ch) {
    if (!ch.buffer || !ch.halfBuffer || !ch.carryBuffer) return kErrNoBuffer;
    FillState f{ch.halfBuffer.get(), 0, 0, Half(ch)};
    const int64_t block = std::max<int64_t>(ch.format.blockAlign, 1);

    OggVorbisStream stream;
    if (ch.dataKind == kSoundDataOgg && !ch.sourceEnded) {
        // No decoder state lives between fills: open on the image, seek to the saved sample.
        if (stream.Open({ch.fileData.get(), ch.fileSize}) != kOggOk || stream.PcmSeek(ch.sourcePosition) != 0) {
            // A failed open or seek turns the rest of the sound into silence.
            ch.sourceEnded = true;
        }
    }

    // Bytes that overran the last fill's half come first.
    std::memcpy(f.out, ch.carryBuffer.get(), static_cast<size_t>(ch.carryCount));
    f.n = ch.carryCount;
    ch.carryCount = 0;

    // Counted from the start of the sound, as streamPosition is.
    const int64_t endBytes = MsToBytes(ch, ch.endMs);
    bool wrappedEmpty = false;  // a wrap happened and nothing has been read since
    int holes = 0;
    while (f.n < f.half) {
        if (ch.sourceEnded) {
            FillSilence(ch, f, f.half - f.n);
            break;
        }
        // Silence from a negative start counts as produced, moving the position up toward 0.
        if (ch.leadingSilence > 0) {
            const int64_t k = std::min(ch.leadingSilence, f.half - f.n);
            FillSilence(ch, f, k);
            ch.leadingSilence -= k;
            f.produced += k;
            continue;
        }
        const int64_t pos = static_cast<int64_t>(ch.streamPosition) + f.produced;
        // Reads in kSoundReadStep pieces until the end is within a step, then only the whole
        // blocks left before endBytes, and 0 once the end is reached.
        const int64_t step = pos + kSoundReadStep < endBytes ? kSoundReadStep
                                                             : std::max<int64_t>(FloorToBlock(endBytes - pos, block), 0);
        const int64_t got = ReadSource(ch, stream, f, step, holes);
        if (got > 0) {
            f.n += got;
            f.produced += got;
            wrappedEmpty = false;
            continue;
        }
        if (ch.sourceEnded) continue;
        // The end of the pass.
        if (ch.loopsLeft == 1 || ch.loopsLeft < 0 || wrappedEmpty) {
            // A wrap that yields nothing would spin for ever: the sound ends there.
            if (wrappedEmpty) ch.sourceEnded = true;
            FillSilence(ch, f, f.half - f.n);
            break;
        }
        // loopsLeft counts passes: 3 gives three, 1 or a negative value one, and 0 never falls, so
        // the sound loops without end.
        ch.loopsLeft = std::max(ch.loopsLeft - 1, 0);
        // A loop start at or past the end loops from 0.
        if (ch.loopStartMs >= ch.endMs) ch.loopStartMs = 0;
        // The end and loop start of this wrap are kept for UpdateSoundNodes, which meets the wrap
        // only when the play cursor gets there.
        ch.pendingEndMs = ch.endMs;
        ch.pendingLoopStartMs = ch.loopStartMs;
        if (SeekChannel(ch, ch.loopStartMs, stream.IsOpen() ? &stream : nullptr) != 0) ch.sourceEnded = true;
        f.produced = 0;
        wrappedEmpty = true;
    }
    ch.streamPosition += f.produced;
    // The decoder's sample position is saved because the next fill opens a fresh stream.
    if (ch.dataKind == kSoundDataOgg && stream.IsOpen()) ch.sourcePosition = stream.PcmTell();
    stream.Close();

    if (f.n > f.half) {
        ch.carryCount = static_cast<int32_t>(f.n - f.half);
        std::memcpy(ch.carryBuffer.get(), f.out + f.half, static_cast<size_t>(ch.carryCount));
    }

    SoundLockSpans spans;
    // Writes one half at writeOffset; a second span is copied too if the lock returns two.
    if (ch.buffer->Lock(static_cast<uint32_t>(ch.writeOffset), static_cast<uint32_t>(f.half), spans) != DS_OK)
        return kErrFillLock;
    std::memcpy(spans.first.data(), f.out, spans.first.size());
    if (!spans.second.empty()) std::memcpy(spans.second.data(), f.out + spans.first.size(), spans.second.size());
    ch.buffer->Unlock(spans);
    return 0;
}

// ---- Volume ----

void ApplyTreeVolumes(ObjectNode* node) {
    if (!GetSoundDevice()) return;
    // Only non-group channels below the node get a volume; the node itself is not set.
    WalkBelow(node, [](ObjectNode* n) {
        SoundChannel* ch = ChannelOf(n);
        if (ch && !n->group) SetBufferVolume(*ch, EffectiveVolume(n));
    });
}

void ApplyChannelVolume(ObjectNode* node, int32_t level) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch || !GetSoundDevice()) return;
    // A group reapplies its subtree from the stored volumes and ignores level.
    if (node->group) {
        ApplyTreeVolumes(node);
        return;
    }
    const int64_t own = ch->enabled == 1 ? level : 0;
    // E.g. level 200 under a parent at 128 sets (200 * 128) >> 8 = 100; a disabled channel gets 0.
    SetBufferVolume(*ch, (own * ParentVolume(node)) >> 8);
}

void MuteChannel(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return;
    // A group is not muted: its subtree's volumes are reapplied.
    if (node->group)
        ApplyTreeVolumes(node);
    else
        SetBufferVolume(*ch, 0);
}

// ---- Playing, pausing, resuming ----

int StartChannel(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch || !ch->buffer) return kErrNoBuffer;
    if (ch->startMs >= ch->endMs) ch->startMs = 0;
    KeepEndPastStart(*ch);
    // A replay starts clean: nothing carried over, no silence left from an earlier negative start.
    ch->carryCount = 0;
    ch->leadingSilence = 0;
    ch->sourceEnded = false;
    const int rc = SeekChannel(*ch, ch->startMs);
    if (rc != 0) return rc;
    // bytesPlayed follows the stream position, which is negative while leading silence plays.
    ch->bytesPlayed = ch->streamPosition;
    ch->nextHalf = 1;
    ch->writeOffset = 0;
    uint32_t play = 0;
    ch->lastPlayCursor = ch->buffer->GetCurrentPosition(&play, nullptr) == DS_OK ? play : 0;
    // Only the first half is filled here; the second waits for RefillStreamingHalves.
    FillNextHalf(*ch);
    // Starts silent; UpdateFades raises it from fadeStartVolume 0 toward fadeTarget over
    // fadeTimeMs.
    SetBufferVolume(*ch, 0);
    ApplyChannelPan(*ch);
    ApplyChannelPitch(*ch);
    // Looping play: the buffer is a ring that the refills keep ahead of the cursor.
    if (ch->buffer->Play(DSBPLAY_LOOPING) != DS_OK) return -1;
    ch->fadeStartVolume = 0;
    ch->fadeRate = FadeRate(ch->fadeTarget, ch->fadeTimeMs);
    ch->state = kSoundFadingIn;
    // A channel started while a pause holds it (its own, a group's or the global one) waits with it.
    if (g_SoundPaused != 0 || PausedOnPath(node)) PauseChannel(node);
    return 0;
}

int PauseChannel(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    // Only a playing channel that is not yet held pauses, so a second pause does nothing.
    if (!ch || !Playing(*ch) || ch->held) return 0;
    // Once quit is set the channel is turned down instead of releasing its buffers.
    if (g_QuitFlag.load() != 0) {
        TurnDown(node, *ch);
        return 0;
    }
    int64_t delta = 0;
    // The last cursor movement is counted before the buffer goes, so bytesPlayed is where the
    // resume starts.
    if (AdvancePlayCursor(*ch, delta)) ch->bytesPlayed += delta;
    ReleaseChannelBuffers(*ch);
    ch->held = true;
    ch->heldSince = TimeMs();
    return 0;
}

int ResumeChannel(ObjectNode* node) {
    SoundChannel* ch = ChannelOf(node);
    if (!ch || !Playing(*ch) || !ch->held) return 0;
    // Stays held, returning 0, while any pause or disabled channel on its path or the global pause
    // remains.
    if (PausedOnPath(node) || !EnabledOnPath(node) || g_SoundPaused != 0) return 0;
    if (!GetSoundDevice() || ch->bytesPerSecond <= 0) return kErrResumeNoBuffer;
    // E.g. 352800 bytes played at 176400 bytes a second resumes at 2000 ms; at or past the end it
    // restarts from 0.
    int64_t startMs = ch->bytesPlayed * 1000 / ch->bytesPerSecond;
    // A new buffer of the kept format: the PCM of a converted WAV resumes like any other.
    if (CreateChannelBuffer(*ch, ch->format) != 0) {
        ReleaseChannelBuffers(*ch);
        return kErrResumeNoBuffer;
    }
    ch->bytesPlayed = 0;
    ch->lastPlayCursor = 0;
    ch->carryCount = 0;
    ch->leadingSilence = 0;
    ch->sourceEnded = false;
    if (startMs >= ch->endMs) startMs = 0;
    SeekChannel(*ch, ClampToInt32(startMs));
    ch->bytesPlayed = ch->streamPosition;
    ch->nextHalf = 1;
    ch->writeOffset = 0;
    FillNextHalf(*ch);
    // The volume goes straight to the fade target, without a fade.
    ApplyChannelVolume(node, ch->fadeTarget);
    ApplyChannelPan(*ch);
    ApplyChannelPitch(*ch);
    if (ch->buffer->Play(DSBPLAY_LOOPING) != DS_OK) {
        ReleaseChannelBuffers(*ch);
        return kErrResumePlay;
    }
    ch->fadeStartTime += TimeMs() - ch->heldSince;  // the hold since the last fade turn
    ch->held = false;
    ch->heldSince = 0;
    return 0;
}

void PauseAllChannels() {
    // Set before the walk, so a channel started later pauses itself in StartChannel.
    g_SoundPaused = 1;
    WalkSoundTree([](ObjectNode* n) { PauseChannel(n); });
}

void ResumeAllChannels() {
    // Cleared first, since ResumeChannel refuses while it is set.
    g_SoundPaused = 0;
    WalkSoundTree([](ObjectNode* n) { ResumeChannel(n); });
}

// ---- Walks ----

void UpdateFades() {
    const uint32_t now = TimeMs();
    WalkSoundTree([now](ObjectNode* node) {
        SoundChannel* ch = ChannelOf(node);
        if (!ch || (ch->state != kSoundFadingIn && ch->state != kSoundFadingOut)) return;
        if (ch->held || g_SoundPaused != 0) {
            // Paused time does not count: the fade's clock moves with it.
            if (ch->held) {
                // Each call shifts the start by the time since the last one and restarts
                // heldSince, so the shift in ResumeChannel adds only the last stretch.
                ch->fadeStartTime += now - ch->heldSince;
                ch->heldSince = now;
            }
            return;
        }
        const int32_t elapsed = static_cast<int32_t>(now - ch->fadeStartTime);
        // A fade-in whose start lies ahead holds at the whisper level: a parent at 256 gives 2.
        if (ch->state == kSoundFadingIn && elapsed < 0) {
            SetBufferVolume(*ch, (2 * static_cast<int64_t>(ParentVolume(node))) >> 8);
            return;
        }
        // E.g. start 0, rate 262 and 500 ms elapsed give 127.
        int64_t level = ch->fadeStartVolume + static_cast<int64_t>(elapsed) * ch->fadeRate / 1024;
        const bool reached = (ch->fadeRate < 0 ? level <= ch->fadeTarget : level >= ch->fadeTarget) ||
                             elapsed > ch->fadeTimeMs;  // the time is up, whatever the rate's rounding
        if (reached) level = ch->fadeTarget;
        ApplyChannelVolume(node, ClampToInt32(level));
        ch->volume = ClampToInt32(level);
        if (!reached) return;
        if (ch->state == kSoundFadingIn) {
            ch->state = kSoundAtTarget;
            return;
        }
        // A finished fade-out leaves the channel idle with volume and targets at full, ready for
        // the next play.
        ch->volume = ch->fadeTarget = ch->previousTarget = kMaxLevel;
        ch->fadeStartVolume = 0;
        ReleaseChannelData(*ch);
        ch->state = kSoundIdle;
    });
}

void UpdateSoundNodes() {
    const bool quit = g_QuitFlag.load() != 0;
    WalkSoundTree([quit](ObjectNode* node) {
        SoundChannel* ch = ChannelOf(node);
        if (!ch || !Playing(*ch) || ch->held || g_SoundPaused != 0) return;
        if (quit) {
            TurnDown(node, *ch);
            return;
        }
        int64_t delta = 0;
        if (!AdvancePlayCursor(*ch, delta) || ch->bytesPerSecond <= 0) return;  // skipped, not the end of the walk
        // bytes is a position in the sound, since bytesPlayed counts from its start.
        const int64_t bytes = ch->bytesPlayed + delta;
        const bool pending = ch->pendingEndMs != 0;
        // After a wrap the fill has written, that wrap's end and loop start apply until the cursor
        // passes it.
        const int64_t endMs = pending ? ch->pendingEndMs : ch->endMs;
        const int64_t loopStartMs = pending ? ch->pendingLoopStartMs : ch->loopStartMs;
        if (bytes * 1000 / ch->bytesPerSecond < endMs) {
            ch->bytesPlayed = bytes;
            return;
        }
        ch->pendingEndMs = ch->pendingLoopStartMs = 0;
        // A loopLimit of n stops the channel when the cursor ends its nth pass; 0 or less never
        // stops it.
        if (ch->loopLimit > 0 && ch->passes + 1 >= ch->loopLimit) {
            ch->loopLimit = 0;
            ch->passes = 0;
            ch->bytesPlayed = 0;
            ReleaseChannelData(*ch);
            ch->state = kSoundIdle;
            return;
        }
        ++ch->passes;
        // What the cursor moved past the end is already the next pass: keeping it stops the
        // position from falling behind by up to a turn on every wrap.
        const int64_t loopStartBytes = MsToBytes(*ch, loopStartMs);
        const int64_t passBytes = MsToBytes(*ch, endMs) - loopStartBytes;
        const int64_t overshoot = bytes - MsToBytes(*ch, endMs);
        // E.g. loop 1000 to 5000 ms at 176400 bytes a second: 890000 bytes against an end of
        // 882000 gives an overshoot of 8000 and bytesPlayed 176400 + 8000 = 184400, kept inside
        // one pass.
        ch->bytesPlayed = loopStartBytes + (passBytes > 0 ? std::clamp<int64_t>(overshoot, 0, passBytes - 1) : 0);
    });
}

void RefillStreamingHalves() {
    const bool quit = g_QuitFlag.load() != 0;
    WalkSoundTree([quit](ObjectNode* node) {
        SoundChannel* ch = ChannelOf(node);
        if (!ch || !Playing(*ch) || ch->held || g_SoundPaused != 0) return;
        if (quit) {
            TurnDown(node, *ch);
            return;
        }
        uint32_t play = 0, write = 0;
        if (!ch->buffer || ch->buffer->GetCurrentPosition(&play, &write) != DS_OK) return;
        const uint32_t half = Half(*ch);
        // While the write cursor is in the first half the second is free, so it is filled once and
        // the walk waits for the cursor to cross into the second half, then the same the other
        // way.
        if (ch->nextHalf == 1 && write < half) {
            ch->nextHalf = 2;
            ch->writeOffset = static_cast<int32_t>(half);
            FillNextHalf(*ch);
        } else if (ch->nextHalf == 2 && write > half) {
            ch->nextHalf = 1;
            ch->writeOffset = 0;
            FillNextHalf(*ch);
        }
    });
}

// ---- Request handlers ----

int SoundReqLoad(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    // A load on a channel that is not idle unloads it instead and returns 0.
    if (ch->state != kSoundIdle) {
        MuteChannel(node);
        ReleaseChannelData(*ch);
        ch->state = kSoundIdle;
        return 0;
    }
    const char* name = g_SoundRing.slots[slot].name.data();
    // Cut to the smaller of the request and channel name sizes less one byte, and at the first
    // zero byte.
    ch->name.assign(name, strnlen(name, std::min(kSoundRequestNameBytes, kSoundChannelNameBytes) - 1));
    ResetForNewSound(*ch);
    const int rc = LoadChannelFile(node);
    if (rc != 0) {
        // A load that failed midway keeps nothing, so that the next one can start afresh.
        ReleaseChannelData(*ch);
        return rc;
    }
    ch->state = kSoundLoaded;
    return 0;
}

int SoundReqPlay(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    // The request's value is the fade-in time in ms; a negative one counts as 0.
    ch->fadeTimeMs = std::max(SlotValue(slot), 0);
    switch (ch->state) {
        case kSoundIdle: {
            // Playing from idle needs a name from an earlier load and reloads the file from
            // scratch.
            if (ch->name.empty()) return 0;
            ReleaseChannelData(*ch);
            ch->startMs = 0;
            ch->bytesPlayed = 0;
            ch->nextHalf = 1;
            ch->passes = 0;
            ch->carryCount = 0;
            ch->leadingSilence = 0;
            ch->lastPlayCursor = 0;
            ch->streamPosition = ch->sourcePosition = 0;
            ch->fadeStartTime = TimeMs();
            int rc = LoadChannelFile(node);
            if (rc == 0) rc = StartChannel(node) == 0 ? 0 : kErrPlayFromIdle;
            if (rc != 0) {
                ReleaseChannelData(*ch);
                ch->state = kSoundIdle;
            }
            return rc;
        }
        case kSoundLoaded:
            ch->fadeStartTime = TimeMs();
            return StartChannel(node) == 0 ? 0 : kErrPlayFromLoaded;
        case kSoundFadingIn:
        case kSoundAtTarget: {
            // Restarts the fade toward fadeTarget from the current volume; the rate's start is the
            // previous target while fading in, else the volume.
            const int64_t from = ch->state == kSoundFadingIn ? ch->previousTarget : ch->volume;
            ch->fadeStartVolume = ch->volume;
            ch->fadeStartTime = TimeMs();
            ch->fadeRate = FadeRate(static_cast<int64_t>(ch->fadeTarget) - from, ch->fadeTimeMs);
            ch->state = kSoundFadingIn;
            return 0;
        }
        case kSoundFadingOut:
            // A play during a fade-out stops at once; the swap puts the volume held when the
            // fade-out began back into fadeTarget.
            std::swap(ch->fadeStartVolume, ch->fadeTarget);
            MuteChannel(node);
            ReleaseChannelData(*ch);
            ch->state = kSoundIdle;
            return 0;
        default: return -1;
    }
}

int SoundReqPause(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    const int32_t value = SlotValue(slot);
    ch->paused = static_cast<uint8_t>(value);
    // Every value is kept as the paused mark, but only 1 (pause) and 0 (resume) act now.
    if (value != 0 && value != 1) return 0;
    auto apply = [value](ObjectNode* n) { value == 1 ? PauseChannel(n) : ResumeChannel(n); };
    apply(node);
    // For a group the whole subtree follows.
    if (node->group) WalkBelow(node, apply);
    return 0;
}

int SoundReqFadeOut(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    if (ch->state == kSoundIdle || ch->state == kSoundLoaded) return 0;
    // The rate runs from the level it was heading for (while fading in) or is at, down to 0: 200
    // over 1000 ms gives -204, 99 less after 500 ms.
    const int64_t from = ch->state == kSoundFadingIn ? ch->previousTarget : ch->volume;
    ch->fadeTimeMs = std::max(SlotValue(slot), 0);
    ch->fadeStartTime = TimeMs();
    ch->fadeStartVolume = ch->volume;
    ch->fadeTarget = 0;
    ch->fadeRate = FadeRate(-from, ch->fadeTimeMs);
    ch->state = kSoundFadingOut;
    return 0;
}

int SoundReqSetVolume(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    // Sets the level at once, with no fade; both targets follow it.
    ch->volume = ch->previousTarget = ch->fadeTarget = SlotValue(slot);
    ApplyChannelVolume(node, ch->volume);
    return 0;
}

int SoundReqSetTarget(int slot) {
    SoundChannel* ch = ChannelOf(SlotNode(slot));
    if (!ch) return -1;
    // Only stored: the next play or fade uses it.
    ch->previousTarget = ch->fadeTarget;
    ch->fadeTarget = SlotValue(slot);
    return 0;
}

// Runs set with the request's value on the slot's channel unless it is idle; -1 when the slot's node
// has no channel.
template <class Set>
int SetOnLiveChannel(int slot, Set set) {
    SoundChannel* ch = ChannelOf(SlotNode(slot));
    if (!ch) return -1;
    if (ch->state != kSoundIdle) set(*ch, SlotValue(slot));
    return 0;
}

int SoundReqSetLoops(int slot) {
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) { ch.loopsLeft = v; });
}

int SoundReqSetEnd(int slot) {
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) {
        // An end past the length becomes the length, then is kept past the start.
        ch.endMs = v >= ch.lengthMs ? ClampToInt32(ch.lengthMs) : v;
        KeepEndPastStart(ch);
    });
}

int SoundReqSetStart(int slot) {
    // A start at or past the length becomes 0; a negative start stays and plays as leading
    // silence.
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) { ch.startMs = v < ch.lengthMs ? v : 0; });
}

int SoundReqSetLoopStart(int slot) {
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) { ch.loopStartMs = v < ch.lengthMs ? v : 0; });
}

int SoundReqSetPan(int slot) {
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) {
        ch.pan = v;
        // Applied to the buffer at once when one exists.
        ApplyChannelPan(ch);
    });
}

int SoundReqSetPitch(int slot) {
    return SetOnLiveChannel(slot, [](SoundChannel& ch, int32_t v) {
        ch.pitch = v;
        ApplyChannelPitch(ch);
    });
}

// Only reports whether the slot has a node.
int SoundReqNop(int slot) { return SlotNode(slot) != nullptr ? 1 : 0; }

int SoundReqStop(int slot) {
    ObjectNode* node = SlotNode(slot);
    SoundChannel* ch = ChannelOf(node);
    if (!ch) return -1;
    if (ch->state == kSoundIdle) return 0;
    // With the name cleared, a later play from idle does nothing until a new load.
    ch->name.clear();
    MuteChannel(node);
    ReleaseChannelData(*ch);
    ch->state = kSoundIdle;
    return 0;
}
