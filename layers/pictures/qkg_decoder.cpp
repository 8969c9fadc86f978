/*
 * Decodes QKG files into BGRA pictures and makes itself the picture-decode thread's QKG decoder.
 * DecodeQkg reads the header with ReadQkgHeader, then checks the picture size, the codec and the
 * part ranges, and allocates a pixel block that is not zeroed. It then unpacks the two parts
 * either as two worker jobs or inline through LayOutParts. The worker jobs are JobQkgPart, which
 * reads back the job-record words that UnpackOnWorkers fills in. Both routes end in UnpackQkgPart.
 * InstallQkgDecoder registers the job handlers that UnpackOnWorkers posts, under kJobQkgPartBase
 * plus the codec.
 */
#include "layers/pictures/qkg_decoder.h"

#include <cstring>

#include "core/base/byte_reader.h"
#include "core/threads/worker_pool.h"
#include "layers/pictures/picture_decode_thread.h"
#include "layers/pictures/picture_decoders.h"
#include "platform/compression/compression.h"
#include "platform/pictures/webp_codec.h"

namespace {

// The same message covers a header shorter than 56 bytes, a wrong magic and any part range that
// fails QkgPartsFit.
constexpr char kFileCheckMessage[] = "File Check Error.";
constexpr char kUncompressError1[] = "Uncompress Status Error 1.";
constexpr char kUncompressError2[] = "Uncompress Status Error 2.";
// The highest accepted codec: it bounds both the codec check in DecodeQkg and the handler loop in
// InstallQkgDecoder.
constexpr int32_t kMaxQkgCodec = kQkgCodecWebp;

// Where the QKG jobs keep their parameters in the job record (words 2 to 5 stay 0).
enum QkgJobWord : int {
    // UnpackOnWorkers writes these indices and JobQkgPart reads them back, so the two must stay in
    // step.
    kWordUnpacked1 = 6,
    kWordPacked1 = 7,
    kWordUnpacked2 = 8,
    kWordPacked2 = 9,
    kWordWidth = 12,
    kWordHeight = 13,
    kWordPixels = 14,
    // The file pointer is the start of the whole file, so a job adds kQkgHeaderBytes itself to
    // reach the part data.
    kWordFile = 15,
    // The job writes its result into status[workerIndex] of the caller's array.
    kWordStatus = 16,  // int[2]: each worker's result for its part
};

// One part, already checked against the file and the picture.
struct QkgPart {
    // Points into the file: part 1 at byte 56, part 2 right after part 1's packed bytes.
    const uint8_t* source = nullptr;
    size_t packed = 0;
    // Points into the pixel block: part 2 starts after part 1's unpacked bytes.
    uint8_t* destination = nullptr;
    size_t unpacked = 0;
    // Whole rows only: unpacked / (width x 4). QkgPartsFit guarantees the division leaves no
    // remainder.
    int32_t rows = 0;
};

// Unpacks one part to exactly its size: 0, or -1.
int UnpackQkgPart(int32_t codec, const QkgPart& part, int32_t width) {
    if (part.unpacked == 0) return 0;  // a part without rows holds nothing to unpack
    switch (codec) {
        case kQkgCodecRaw:
            std::memcpy(part.destination, part.source, part.unpacked);
            return 0;
        case kQkgCodecZlib: {
            // On input the length is the destination's capacity; on output it is what was
            // produced. Both the ok status and an exact length are required, so a short stream
            // fails.
            size_t length = part.unpacked;
            return ZlibUnpack(part.destination, &length, part.source, part.packed) == kZlibOk &&
                           length == part.unpacked
                       ? 0
                       : -1;
        }
        case kQkgCodecSnp: {
            size_t length = 0;
            // The stream's own length is checked before anything is written, so a part that would
            // overrun its destination is refused.
            if (SnpUncompressedLength(part.source, part.packed, &length) != 0 || length != part.unpacked) return -1;
            return SnpUncompress(part.source, part.packed, part.destination, &length) == 0 && length == part.unpacked
                       ? 0
                       : -1;
        }
        case kQkgCodecWebp: {
            // A WebP part must be a whole WebP picture exactly width wide and rows tall. It is
            // decoded as BGRA straight into the destination.
            int w = 0, h = 0;
            const std::span<const uint8_t> data(part.source, part.packed);
            if (!WebpReadInfo(data, w, h) || w != width || h != part.rows) return -1;
            return WebpDecodeBgraInto(data, part.destination, w, h) ? 0 : -1;
        }
        // DecodeQkg already rejects codecs outside 0..3, so this is reached only by a job code
        // outside that range.
        default: return -1;
    }
}

// The two parts of a checked header.
void LayOutParts(const QkgHeader& h, std::span<const uint8_t> file, uint8_t* pixels, QkgPart (&parts)[2]) {
    // Example: width 100, unpacked {12000, 12000}, packed {5000, 7000}. rowBytes is 400, so each
    // part has 30 rows. Sources start at 56 and 5056; destinations at pixels + 0 and pixels +
    // 12000.
    const size_t rowBytes = static_cast<size_t>(h.width) * 4;
    size_t source = kQkgHeaderBytes;
    size_t destination = 0;
    for (int i = 0; i < 2; ++i) {
        parts[i].source = file.data() + source;
        parts[i].packed = static_cast<size_t>(h.packed[i]);
        parts[i].destination = pixels + destination;
        parts[i].unpacked = static_cast<size_t>(h.unpacked[i]);
        parts[i].rows = static_cast<int32_t>(parts[i].unpacked / rowBytes);
        source += parts[i].packed;
        destination += parts[i].unpacked;
    }
}

// Every range inside the file, whole rows in each part and the parts covering the picture.
bool QkgPartsFit(const QkgHeader& h, size_t fileSize) {
    // Computed in 64 bits, so the picture size and the sum of the packed sizes cannot wrap.
    const int64_t rowBytes = static_cast<int64_t>(h.width) * 4;
    const int64_t pictureBytes = rowBytes * h.height;
    int64_t end = kQkgHeaderBytes;
    for (int i = 0; i < 2; ++i) {
        // Rejects negative sizes and any part that is not a whole number of rows.
        if (h.unpacked[i] < 0 || h.packed[i] < 0 || h.unpacked[i] % rowBytes != 0) return false;
        // Raw copies unpacked bytes from the source, so its packed range must be at least that
        // long.
        if (h.codec == kQkgCodecRaw && h.packed[i] < h.unpacked[i]) return false;
        end += h.packed[i];
    }
    // Example: width 100, height 60 gives 24000 bytes. {12000, 12000} passes; {12000, 11600}
    // fails, because some pixels would never be written.
    return end <= static_cast<int64_t>(fileSize) && h.unpacked[0] + h.unpacked[1] == pictureBytes;
}

// Workers other than 0 and 1 return at once. Each worker rebuilds its part the way LayOutParts
// does, and recovers the codec from its job code.
void JobQkgPart(const WorkerJob& job) {
    const int index = job.workerIndex();
    if (index != 0 && index != 1) return;
    const int32_t codec = job.code() - kJobQkgPartBase;
    const size_t packed1 = static_cast<size_t>(job.word[kWordPacked1]);
    const size_t unpacked1 = static_cast<size_t>(job.word[kWordUnpacked1]);
    QkgPart part;
    part.source = job.Ptr<const uint8_t>(kWordFile) + kQkgHeaderBytes + (index == 1 ? packed1 : 0);
    part.packed = static_cast<size_t>(job.word[index == 0 ? kWordPacked1 : kWordPacked2]);
    part.destination = job.Ptr<uint8_t>(kWordPixels) + (index == 1 ? unpacked1 : 0);
    part.unpacked = static_cast<size_t>(job.word[index == 0 ? kWordUnpacked1 : kWordUnpacked2]);
    const int32_t width = job.Int(kWordWidth);
    part.rows = static_cast<int32_t>(part.unpacked / (static_cast<size_t>(width) * 4));
    // The status index is the worker index, so DecodeQkg reads part 1's result at 0 and part 2's
    // at 1.
    job.Ptr<int>(kWordStatus)[index] = UnpackQkgPart(codec, part, width);
}

// Unpacks both parts on workers 0 and 1. False when the pool could not take the job.
bool UnpackOnWorkers(const QkgHeader& h, std::span<const uint8_t> file, uint8_t* pixels, int (&status)[2]) {
    // Starts at -1, so a part whose job never ran counts as a failure.
    status[0] = status[1] = -1;
    auto fill = [&](WorkerJob& job) {
        for (int w = 2; w <= 5; ++w) job.word[w] = 0;
        job.word[kWordUnpacked1] = static_cast<intptr_t>(h.unpacked[0]);
        job.word[kWordPacked1] = static_cast<intptr_t>(h.packed[0]);
        job.word[kWordUnpacked2] = static_cast<intptr_t>(h.unpacked[1]);
        job.word[kWordPacked2] = static_cast<intptr_t>(h.packed[1]);
        // Words 10 and 11 are also cleared; the jobs never read them.
        job.word[10] = job.word[11] = 0;
        job.SetInt(kWordWidth, h.width);
        job.SetInt(kWordHeight, h.height);
        job.SetPtr(kWordPixels, pixels);
        job.SetPtr(kWordFile, file.data());
        job.SetPtr(kWordStatus, status);
    };
    // Posts the job to two workers. A nonzero result makes DecodeQkg unpack inline instead.
    return PostWorkerJobEach(2, kJobQkgPartBase + h.codec, fill) == 0;
}

// Example: a zlib failure in part index 1 gives Error 2. Any Snp failure, and any failure of part
// index 0, gives Error 1.
const char* FailureMessage(int32_t codec, int part) {
    if (codec == kQkgCodecSnp || part == 0) return kUncompressError1;
    return kUncompressError2;
}

}  // namespace

// Reads the 56 bytes as 14 int32 words, the magic being word 0. Width is word 1, height 2, codec
// 4, part 1's sizes 8 and 9, part 2's sizes 12 and 13.
bool ReadQkgHeader(std::span<const uint8_t> file, QkgHeader& header) {
    // Reset first, so a short file leaves every field at zero.
    header = QkgHeader{};
    if (file.size() < kQkgHeaderBytes) return false;
    header.magicOk = std::memcmp(file.data(), "QKG\0", 4) == 0;
    ByteReader r(file);
    int32_t v[14];
    for (int32_t& x : v)
        if (!r.i32(x)) return false;
    header.width = v[1];
    header.height = v[2];
    header.codec = v[4];
    header.unpacked[0] = v[8];
    header.packed[0] = v[9];
    header.unpacked[1] = v[12];
    header.packed[1] = v[13];
    return true;
}

// The order of the checks decides which failure is reported. out is cleared at once and receives
// the picture only on full success.
int DecodeQkg(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    QkgHeader h;
    if (!ReadQkgHeader(file, h)) {
        report.message = kFileCheckMessage;
        return -1;
    }
    if (!h.magicOk) report.message = kFileCheckMessage;  // shown, and the header is trusted anyway
    if (!PictureSizeValid(h.width, h.height)) {
        SetScriptErrorReport(report, kErrPictureTooLarge, name);
        return -1;
    }
    // An unknown codec fails without any message.
    if (h.codec < 0 || h.codec > kMaxQkgCodec) return -1;
    if (!QkgPartsFit(h, file.size())) {
        report.message = kFileCheckMessage;
        return -1;
    }
    // Every pixel byte is written by the parts (checked above to cover the picture exactly), so the
    // block is not zeroed first and each worker touches the pages of its own part.
    DecodedPicture picture;
    picture.pixels = AllocPictureBlockForOverwrite(h.width, h.height);
    if (!picture.pixels) {
        SetErrorReport(report, kErrOutOfMemory);
        return -1;
    }
    picture.width = h.width;
    picture.height = h.height;
    picture.hasAlpha = true;
    uint8_t* pixels = picture.pixels.get();

    int status[2] = {-1, -1};
    // Runs inline when there are fewer than two workers or the post fails. Inline, part 2 is tried
    // only after part 1 succeeds; otherwise it is marked -1.
    if (GetWorkerCount() < 2 || !UnpackOnWorkers(h, file, pixels, status)) {
        QkgPart parts[2];
        LayOutParts(h, file, pixels, parts);
        status[0] = UnpackQkgPart(h.codec, parts[0], h.width);
        status[1] = status[0] == 0 ? UnpackQkgPart(h.codec, parts[1], h.width) : -1;
    }
    // The first failing part chooses the message.
    for (int part = 0; part < 2; ++part) {
        if (status[part] != 0) {
            report.message = FailureMessage(h.codec, part);
            return -1;
        }
    }
    out = std::move(picture);
    return 0;
}

// Updates the option set by read-modify-write, so other decoders already set stay in place.
void InstallQkgDecoder() {
    for (int32_t codec = 0; codec <= kMaxQkgCodec; ++codec) RegisterWorkerJob(kJobQkgPartBase + codec, JobQkgPart);
    DecodeOptions options = GetPictureDecodeOptions();
    options.decodeQkg = DecodeQkg;
    SetPictureDecodeOptions(options);
}
