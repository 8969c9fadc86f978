/*
 * Tests how OpenWavImage parses RIFF/WAVE byte images. The files are built with the wavtest
 * builders (Bytes, Riff, Wav, FmtBody) and passed in as copy.span(). The first two tests check the
 * parsed format fields, the data offset and the codec bytes. They also check that wav.data points
 * into the buffer that was passed in. The last test runs a table of damaged or unusual files and
 * checks each result code. For each accepted file it also checks that the data range stays inside
 * the file. The local helpers change copies of a good file, so one valid image can seed many
 * cases.
 */
#include <gtest/gtest.h>

#include "media/wav_file.h"
#include "tests/media/wav_builder.h"

using namespace wavtest;

namespace {

// Counting bytes start, start+1 and so on, wrapping past 255 by the cast, so a comparison shows
// whether data was taken from the right offset.
std::vector<uint8_t> Seq(size_t n, uint8_t start = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
    return v;
}

// Writes size little-endian into bytes 4..7, the RIFF size field; 28 becomes 1C 00 00 00. The file
// must already hold at least 8 bytes.
std::vector<uint8_t> WithRiffSize(std::vector<uint8_t> file, uint32_t size) {
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return file;
}

// Only used to shorten; a keep larger than the file would pad with zero bytes.
std::vector<uint8_t> Truncated(std::vector<uint8_t> file, size_t keep) {
    file.resize(keep);
    return file;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An 8-byte chunk header with no body, so a case can declare a size that disagrees with the bytes
// that follow.
std::vector<uint8_t> ChunkHeader(const char* id, uint32_t size) {
    Bytes b;
    b.tag(id).u32(size);
    return b.v;
}

Fmt Pcm(uint16_t channels, uint16_t bits, uint32_t rate = 22050) {
    Fmt f;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    // Integer division: mono 16-bit gives 2, stereo 16-bit gives 4, but 4-bit mono gives 0, which
    // is why cases with other widths set blockAlign by hand.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    return f;
}

}  // namespace

TEST(WavFile, ReadsPcmFormatAndData) {
    const std::vector<uint8_t> data = Seq(40);
    Bytes chunks;
    // Unknown chunks sit both before and after fmt, so the parser must skip chunks it does not
    // know and still find fmt and data.
    chunks.chunk("LIST", Seq(3)).chunk("fmt ", FmtBody(Pcm(2, 16, 44100))).chunk("fact", Seq(4)).chunk("data", data);
    const std::vector<uint8_t> file = Riff(chunks.v);
    ExactCopy copy(file);
    WavImage wav;
    ASSERT_EQ(OpenWavImage(copy.span(), wav), kWavOk);
    EXPECT_EQ(wav.format.formatTag, kWaveFormatPcm);
    EXPECT_EQ(wav.format.channels, 2);
    EXPECT_EQ(wav.format.samplesPerSec, 44100u);
    // 176400 is 44100 samples per second times blockAlign 4.
    EXPECT_EQ(wav.format.avgBytesPerSec, 176400u);
    EXPECT_EQ(wav.format.blockAlign, 4);
    EXPECT_EQ(wav.format.bitsPerSample, 16);
    // The size from the data chunk's header, here equal to the 40 bytes present.
    EXPECT_EQ(wav.declaredDataBytes, 40u);
    // "LIST" of 3 bytes is padded to 4: the fmt chunk starts at 12 + 8 + 4.
    EXPECT_EQ(wav.dataOffset, 12u + 12u + 24u + 12u + 8u);
    ASSERT_EQ(wav.data.size(), 40u);
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), data.begin()));
    // Pointer equality shows that data is a view into the span passed in, not a copy, so that
    // buffer must outlive wav.data.
    EXPECT_EQ(wav.data.data(), copy.span().data() + wav.dataOffset);
}

TEST(WavFile, KeepsCodecBytesOfCompressedFormats) {
    Fmt f;
    f.tag = kWaveFormatImaAdpcm;
    f.bits = 4;
    f.blockAlign = 256;
    f.extra = {0xF9, 0x01};
    WavImage wav;
    const std::vector<uint8_t> file = Wav(f, Seq(256));
    ASSERT_EQ(OpenWavImage(file, wav), kWavOk);
    ASSERT_EQ(wav.format.extra.size(), 2u);
    EXPECT_EQ(wav.format.extra[0], 0xF9);

    // cbSize larger than the chunk: the extra bytes stop at the chunk's end.
    Bytes fmt;
    // Body fields: tag, 1 channel, rate 8000, 4000 bytes/s, align 64, 4 bits, cbSize 32, then only
    // 2 extra bytes; the chunk is 20 bytes, so 2 remain where 32 are claimed.
    fmt.u16(kWaveFormatMsAdpcm).u16(1).u32(8000).u32(4000).u16(64).u16(4).u16(32).u16(0x1234);
    Bytes chunks;
    chunks.chunk("fmt ", fmt.v).chunk("data", Seq(64));
    const std::vector<uint8_t> cut = Riff(chunks.v);
    ASSERT_EQ(OpenWavImage(cut, wav), kWavOk);
    EXPECT_EQ(wav.format.extra.size(), 2u);
}

TEST(WavFile, MalformedFilesFailWithoutReadingOutside) {
    const Fmt mono16 = Pcm(1, 16);
    const std::vector<uint8_t> good = Wav(mono16, Seq(100));
    // 12 bytes of RIFF header whose size field says 0xFFFFFFFF, with no chunks after it.
    const std::vector<uint8_t> header = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};  // bounded by the file
    // 8-byte header plus the 16-byte PCM body: 24 bytes, the size the "riff smaller than file"
    // case builds on.
    const std::vector<uint8_t> fmtChunk = Concat({ChunkHeader("fmt ", 16), FmtBody(mono16)});
    Fmt badAlign = Pcm(2, 16);
    badAlign.blockAlign = 2;
    Fmt zeroChannels = Pcm(1, 16);
    zeroChannels.channels = 0;
    Fmt threeChannels = Pcm(1, 16);
    threeChannels.channels = 3;
    threeChannels.blockAlign = 6;
    Fmt bits24 = Pcm(1, 24);
    Fmt bits20 = Pcm(1, 16);
    bits20.bits = 20;
    Fmt bits4 = Pcm(1, 16);
    bits4.bits = 4;
    bits4.blockAlign = 1;
    // fmt14 ends after blockAlign and fmt12 after avgBytesPerSec; both must be refused as bad
    // format, not read as zeros past the chunk.
    std::vector<uint8_t> fmt14 = FmtBody(mono16);
    fmt14.resize(14);  // no bits field: reads as 0
    std::vector<uint8_t> fmt12 = FmtBody(mono16);
    fmt12.resize(12);

    // want is the expected result; dataBytes is the expected data length, checked only when want
    // is kWavOk.
    struct Case { const char* name; std::vector<uint8_t> file; int want; size_t dataBytes; };
    // A header that ends inside a chunk header gives NoFormat. A fmt body cut at 10 of its 16
    // bytes (12 + 8 + 10) gives BadFormat. Chunk sizes near 2^32 run past the end of the file:
    // before fmt this gives NoFormat, and after it NoData. Data sizes beyond the file are clamped,
    // so 100 − 30 gives 70. A RIFF size of 28 (4 for WAVE + 24 for fmt) hides data, and an
    // oversized RIFF is bounded by the file. Rates 100 through 200000 pass, and 99 and 200001
    // fail.
    const Case cases[] = {
        {"empty", {}, kWavErrNotRiff, 0},
        {"short header", Truncated(good, 11), kWavErrNotRiff, 0},
        {"not RIFF", Concat({{'R', 'I', 'F', 'X'}, std::vector<uint8_t>(good.begin() + 4, good.end())}), kWavErrNotRiff, 0},
        {"not WAVE", Concat({std::vector<uint8_t>(good.begin(), good.begin() + 8), {'A', 'V', 'I', ' '},
                             std::vector<uint8_t>(good.begin() + 12, good.end())}), kWavErrNotWave, 0},
        {"no chunks", header, kWavErrNoFormat, 0},
        {"chunk header cut", Concat({header, {'f', 'm', 't', ' ', 16, 0}}), kWavErrNoFormat, 0},
        {"fmt body cut", Truncated(good, 12 + 8 + 10), kWavErrBadFormat, 0},
        {"fmt of 12 bytes", Riff(Bytes().chunk("fmt ", fmt12).chunk("data", Seq(4)).v), kWavErrBadFormat, 0},
        {"fmt without bits", Riff(Bytes().chunk("fmt ", fmt14).chunk("data", Seq(4)).v), kWavErrBadFormat, 0},
        {"no data", Riff(Bytes().chunk("fmt ", FmtBody(mono16)).v), kWavErrNoData, 0},
        {"data only before fmt", Riff(Bytes().chunk("data", Seq(8)).chunk("fmt ", FmtBody(mono16)).v), kWavErrNoData, 0},
        {"data header cut", Concat({header, fmtChunk, {'d', 'a', 't', 'a', 8}}), kWavErrNoData, 0},
        {"huge chunk before fmt", Concat({header, ChunkHeader("junk", 0xFFFFFFFFu), fmtChunk, ChunkHeader("data", 4), Seq(4)}), kWavErrNoFormat, 0},
        {"huge chunk between", Concat({header, fmtChunk, ChunkHeader("junk", 0xFFFFFFF7u), ChunkHeader("data", 4), Seq(4)}), kWavErrNoData, 0},
        {"huge fmt", Concat({header, ChunkHeader("fmt ", 0xFFFFFFF0u), FmtBody(mono16), ChunkHeader("data", 4), Seq(4)}), kWavErrNoData, 0},
        {"huge data", Concat({header, fmtChunk, ChunkHeader("data", 0xFFFFFFFFu), Seq(10)}), kWavOk, 10},
        {"data cut short", Truncated(good, good.size() - 30), kWavOk, 70},
        {"riff smaller than file", WithRiffSize(good, 4 + 24), kWavErrNoData, 0},
        {"riff larger than file", WithRiffSize(good, 0xFFFFFFFFu), kWavOk, 100},
        {"bad block align", Wav(badAlign, Seq(8)), kWavErrBadFormat, 0},
        {"0 channels", Wav(zeroChannels, Seq(8)), kWavErrBadFormat, 0},
        {"3 channels", Wav(threeChannels, Seq(12)), kWavErrBadFormat, 0},
        {"24 bits (converted later)", Wav(bits24, Seq(9)), kWavOk, 9},
        {"20 bits", Wav(bits20, Seq(9)), kWavErrBadFormat, 0},
        {"4-bit PCM", Wav(bits4, Seq(9)), kWavErrBadFormat, 0},
        {"rate 99", Wav(Pcm(1, 8, 99), Seq(9)), kWavErrBadFormat, 0},
        {"rate 200001", Wav(Pcm(1, 8, 200001), Seq(9)), kWavErrBadFormat, 0},
        {"rate 100", Wav(Pcm(1, 8, 100), Seq(9)), kWavOk, 9},
        {"8-bit stereo", Wav(Pcm(2, 8, 200000), Seq(9)), kWavOk, 9},
    };
    // Each case goes through ExactCopy, so data is read from the copy's span.
    for (const Case& c : cases) {
        ExactCopy copy(c.file);
        WavImage wav;
        EXPECT_EQ(OpenWavImage(copy.span(), wav), c.want) << c.name;
        if (c.want == kWavOk) {
            EXPECT_EQ(wav.data.size(), c.dataBytes) << c.name;
            // dataOffset + size ≤ file size is the rule that every accepted file, clamped or not,
            // must keep.
            EXPECT_LE(wav.dataOffset + wav.data.size(), c.file.size()) << c.name;
        }
    }
}
