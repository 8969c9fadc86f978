/*
 * Turns script variables, CG layers, variable lists and the memory slots into save blocks, and
 * unpacks stored payloads again on load. Every record is a 12-byte header (kind, the byte 1, a
 * 16-bit variable number, packed size, unpacked size) followed by a compressed payload: Snp for
 * variable records, zlib-style at level 9 for pictures and level 1 for each memory slot. The
 * serialisers write the raw payload into one static work buffer that persists across calls; the
 * builders then compress it into the block and patch the two sizes once they are known. Guarded
 * wraps every builder, so an allocation failure becomes NoMemory and any failure leaves the block
 * empty and unallocated.
 */
#include "script/save/save_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/byte_reader.h"
#include "layers/cg_layer.h"
#include "core/errors/error_report.h"
#include "platform/compression/compression.h"
#include "script/script_data.h"
#include "script/save/save_texts.h"
#include "script/script_variable.h"

namespace {
// Before each build the work buffer gets at least 1,048,576 bytes of capacity, and it keeps that
// capacity between builds.
constexpr size_t kWorkBufferMinBytes = 1 << 20;
constexpr int kPictureLevel = 9;
constexpr int kSlotLevel = 1;
// Size estimates, not exact sizes: a whole integer variable with 2 dimensions and 10 elements is
// estimated at 24 + 4·2 + 8·10 = 112 bytes.
constexpr uint64_t kSingleNumberEstimate = 32;
constexpr uint64_t kSingleStringEstimate = 28;
constexpr uint64_t kOtherEstimate = 20;
constexpr uint64_t kWholeEstimateBase = 24;
constexpr uint64_t kPictureEstimateBase = 1700;

// The raw payloads are serialised into one reused buffer.
std::vector<uint8_t>& WorkBuffer() {
    static std::vector<uint8_t> buffer;
    return buffer;
}

// Little-endian: Put32(0x01020304) appends 04 03 02 01; Put64 writes the low word first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// Clamps estimate totals to 4294967295 so they fit a 32-bit size field.
uint32_t Saturate32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }

// Record header after the DNO: kind, 1, variable number, packed and unpacked size.
void PutHeader(std::vector<uint8_t>& block, uint8_t kind, uint16_t variable, uint32_t packed, uint32_t unpacked) {
    // Offsets 0 kind, 1 the constant 1, 2-3 variable number, 4-7 packed size, 8-11 unpacked size;
    // PatchSizes rewrites offsets 4 and 8.
    block.push_back(kind);
    block.push_back(1);
    block.push_back(static_cast<uint8_t>(variable));
    block.push_back(static_cast<uint8_t>(variable >> 8));
    Put32(block, packed);
    Put32(block, unpacked);
}

void PatchSizes(std::vector<uint8_t>& block, size_t headerAt, uint32_t packed, uint32_t unpacked) {
    StoreLe32(block.data() + headerAt + 4, packed);
    StoreLe32(block.data() + headerAt + 8, unpacked);
}

// A negative side counts as 0, so size estimates and pixel counts never go negative.
int32_t VisibleSide(int32_t side) { return std::max<int32_t>(side, 0); }

// Appends a kind-0 record of the source (header and Snp payload) to block.
BuildResult AppendVariableRecord(const VariableSource& source, std::vector<uint8_t>& block) {
    std::vector<uint8_t>& raw = WorkBuffer();
    const BuildResult serialised = SerializeVariable(source, raw);
    if (serialised != BuildResult::Ok) return serialised;
    // headerAt lets records be appended after earlier ones, as BuildListBlock does for each
    // member.
    const size_t headerAt = block.size();
    // The block is first grown to Snp's worst-case compressed length, then cut to the length
    // actually produced.
    const size_t room = SnpCompressedLength(raw.size());
    PutHeader(block, kRecordVariable, static_cast<uint16_t>(source.var), 0, 0);
    block.resize(headerAt + kRecordHeaderBytes + room);
    size_t packed = room;
    // On failure the half-written record stays in the block; Guarded then empties it.
    if (SnpCompress(raw.data(), raw.size(), block.data() + headerAt + kRecordHeaderBytes, &packed) != 0)
        return BuildResult::CompressFailed;
    block.resize(headerAt + kRecordHeaderBytes + packed);
    PatchSizes(block, headerAt, static_cast<uint32_t>(packed), static_cast<uint32_t>(raw.size()));
    return BuildResult::Ok;
}

template <class F>
BuildResult Guarded(std::vector<uint8_t>& block, F build) {
    BuildResult result;
    try {
        std::vector<uint8_t>& raw = WorkBuffer();
        // Reserved inside the try, so a failed reservation is reported as NoMemory rather than
        // escaping.
        if (raw.capacity() < kWorkBufferMinBytes) raw.reserve(kWorkBufferMinBytes);
        result = build();
    } catch (const std::bad_alloc&) {
        result = BuildResult::NoMemory;
    } catch (const std::length_error&) {
        result = BuildResult::NoMemory;
    }
    // Swapping with an empty vector frees the capacity too; the save command treats a non-empty
    // block as a DNO in use, so a failed build leaves that DNO free.
    if (result != BuildResult::Ok) std::vector<uint8_t>().swap(block);
    return result;
}
}  // namespace

uint64_t MeasureDataBlock(const VariableSource& source) {
    const ScriptVariable* v = FindVariable(source.var);
    if (!v) return kOtherEstimate;
    // A single string element is estimated at 28 bytes plus its length, or 28 when the element
    // cannot be read.
    if (!source.whole) {
        if (v->type == kVarInt || v->type == kVarReal) return kSingleNumberEstimate;
        if (v->type == kVarString) {
            const std::string* s = GetStringVarElement(source.var, source.element);
            return kSingleStringEstimate + (s ? s->size() : 0);
        }
        return kOtherEstimate;
    }
    const uint64_t base = kWholeEstimateBase + 4ull * v->dimCount;
    if (v->type == kVarInt || v->type == kVarReal) return base + 8 * v->elementCount;
    // Each string costs its length plus a 4-byte length prefix: one dimension holding "ab" and ""
    // gives 24 + 4 + 6 + 4 = 38.
    if (v->type == kVarString) {
        uint64_t sum = 0;
        for (const std::string& s : v->strings) sum += s.size() + 4;
        return base + sum;
    }
    return kOtherEstimate;
}

uint64_t MeasureDataBlock(const CgLayer& layer) {
    // A 640 by 480 layer is estimated at 1700 + 4·640·480 = 1,230,500 bytes.
    return kPictureEstimateBase + 4ull * static_cast<uint64_t>(VisibleSide(layer.width)) * VisibleSide(layer.height);
}

BuildResult SerializeVariable(const VariableSource& source, std::vector<uint8_t>& out) {
    const ScriptVariable* v = FindVariable(source.var);
    // Only integer, real and string variables can be serialised; anything else is NoSource and
    // nothing is built.
    if (!v || v->type < kVarInt || v->type > kVarString) return BuildResult::NoSource;
    out.clear();
    // Payload layout: type, dimension count, each dimension, the data byte count, then the data; a
    // single element writes dimension count 0 and no dimensions.
    Put32(out, v->type);
    const uint64_t count = source.whole ? v->elementCount : 1;
    const int64_t first = source.whole ? 0 : source.element;
    if (source.whole) {
        Put32(out, v->dimCount);
        for (uint8_t d = 0; d < v->dimCount && d < kMaxVariableDims; ++d) Put32(out, v->dims[d]);
    } else {
        Put32(out, 0);
    }
    const size_t sizeAt = out.size();
    Put32(out, 0);
    // User variables are read straight from their arrays; reserved ones through the readers.
    const bool direct = source.var >= kFirstUserVariable && source.whole;
    if (v->type == kVarInt || v->type == kVarReal) {
        // Checked before any data is written: 5,000,001 numbers need 40,000,008 bytes and are
        // refused.
        if (count * 8 > kMaxVariableDataBytes) return BuildResult::TooLarge;
        const size_t have = v->type == kVarInt ? v->ints.size() : v->reals.size();
        // The bulk copy requires the array length to match the element count; otherwise the loop
        // below falls back to the getter for indices past the array.
        if (direct && have == count) {
            // Both arrays hold 8-byte values already in the stored (little-endian) order.
            const size_t at = out.size();
            out.resize(at + count * 8);
            if (count) std::memcpy(out.data() + at, v->type == kVarInt ? static_cast<const void*>(v->ints.data())
                                                                        : static_cast<const void*>(v->reals.data()),
                                   count * 8);
            StoreLe32(out.data() + sizeAt, static_cast<uint32_t>(count * 8));
            return BuildResult::Ok;
        }
        out.reserve(out.size() + count * 8);
        for (uint64_t i = 0; i < count; ++i) {
            const int64_t e = first + static_cast<int64_t>(i);
            if (v->type == kVarInt) {
                Put64(out, direct && i < v->ints.size() ? static_cast<uint64_t>(v->ints[i])
                                                       : static_cast<uint64_t>(GetIntVarElement(source.var, e)));
            } else {
                const double d = direct && i < v->reals.size() ? v->reals[i] : GetRealVarElement(source.var, e);
                uint64_t bits;
                // Stores the double's bit pattern, so the value is restored exactly.
                std::memcpy(&bits, &d, sizeof bits);
                Put64(out, bits);
            }
        }
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            const int64_t e = first + static_cast<int64_t>(i);
            const std::string* s = direct && i < v->strings.size() ? &v->strings[i] : GetStringVarElement(source.var, e);
            const size_t length = s ? s->size() : 0;
            // The loader refuses longer strings and larger data: such a save could never be loaded.
            if (length > kMaxStoredStringBytes || out.size() - sizeAt - 4 + 4 + length > kMaxVariableDataBytes)
                return BuildResult::TooLarge;
            Put32(out, static_cast<uint32_t>(length));
            if (length) out.insert(out.end(), s->begin(), s->end());
        }
    }
    // The size field counts every byte after itself.
    StoreLe32(out.data() + sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
    return BuildResult::Ok;
}

BuildResult SerializePicture(const CgLayer& layer, std::vector<uint8_t>& out) {
    const int32_t width = VisibleSide(layer.width), height = VisibleSide(layer.height);
    const uint64_t pixelBytes = 4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // 4·width·height must fit 32 bits: a 32768 by 32768 layer needs 4,294,967,296 bytes and is
    // refused.
    if (pixelBytes > std::numeric_limits<uint32_t>::max()) return BuildResult::TooLarge;
    out.clear();
    out.reserve(8 + kLayerRecordBytes + pixelBytes);
    // Layout: the layer record's size, the pixel byte count, the layer record, then 4 bytes per
    // pixel.
    Put32(out, kLayerRecordBytes);
    Put32(out, static_cast<uint32_t>(pixelBytes));
    // The layer record: only the size is ever read back, so the rest stays zero.
    const size_t recordAt = out.size();
    out.resize(recordAt + kLayerRecordBytes, 0);
    StoreLe32(out.data() + recordAt + kLayerRecordWidthAt, static_cast<uint32_t>(width));
    StoreLe32(out.data() + recordAt + kLayerRecordHeightAt, static_cast<uint32_t>(height));
    // Pixels are copied only when a pixel block exists and the visible area fits the allocated
    // area; otherwise zeros keep the payload at its recorded length.
    const bool hasPixels = layer.pixelBlock && int64_t(width) * height <= int64_t(layer.allocWidth) * layer.allocHeight;
    if (hasPixels)
        out.insert(out.end(), layer.pixelBytes(), layer.pixelBytes() + pixelBytes);
    else
        out.resize(out.size() + pixelBytes, 0);
    return BuildResult::Ok;
}

BuildResult BuildDataBlock(const VariableSource& source, std::vector<uint8_t>& block) {
    return Guarded(block, [&] {
        block.clear();
        return AppendVariableRecord(source, block);
    });
}

BuildResult BuildDataBlock(const CgLayer& layer, std::vector<uint8_t>& block) {
    return Guarded(block, [&] {
        std::vector<uint8_t>& raw = WorkBuffer();
        const BuildResult serialised = SerializePicture(layer, raw);
        if (serialised != BuildResult::Ok) return serialised;
        // Sized once from the payload and the compressor's bound.
        const size_t room = ZlibPackBound(raw.size());
        block.clear();
        PutHeader(block, kRecordPicture, 0, 0, 0);
        block.resize(kRecordHeaderBytes + room);
        size_t packed = room;
        if (ZlibPack(block.data() + kRecordHeaderBytes, &packed, raw.data(), raw.size(), kPictureLevel) != kZlibOk)
            return BuildResult::CompressFailed;
        block.resize(kRecordHeaderBytes + packed);
        PatchSizes(block, 0, static_cast<uint32_t>(packed), static_cast<uint32_t>(raw.size()));
        return BuildResult::Ok;
    });
}

BuildResult BuildListBlock(uint8_t type, uint8_t scope, std::vector<uint8_t>& block) {
    return Guarded(block, [&] {
        block.clear();
        PutHeader(block, kRecordList, 0, 0, 0);
        // The list header's unpacked field holds the summed estimates, not the real unpacked size.
        uint64_t estimates = 0;
        for (size_t number = 0; number < g_Variables.size(); ++number) {
            const ScriptVariable& v = g_Variables[number];
            if (v.type != type || v.scope != scope) continue;
            // The member header stores 16 bits, so variable 65536 would be recorded under another
            // number; such a list is refused instead.
            if (number > std::numeric_limits<uint16_t>::max()) return BuildResult::BadNumber;
            const VariableSource member{static_cast<uint32_t>(number), true, 0};
            const BuildResult result = AppendVariableRecord(member, block);
            if (result != BuildResult::Ok) return result;
            estimates += MeasureDataBlock(member);
        }
        // The packed size is every member record, each with its own 12-byte header.
        const uint64_t packed = block.size() - kRecordHeaderBytes;
        if (packed > std::numeric_limits<uint32_t>::max()) return BuildResult::TooLarge;
        PatchSizes(block, 0, static_cast<uint32_t>(packed), Saturate32(estimates));
        return BuildResult::Ok;
    });
}

BuildResult PackMemorySlots(std::vector<uint8_t>& block) {
    return Guarded(block, [&] {
        // An upper bound for the whole pack, reserved once, so the resizes below stay within it.
        uint64_t room = kRecordHeaderBytes, unpacked = 0;
        for (const MemorySaveSlot& s : g_MemorySlots) {
            room += 8 + (s.data.empty() ? 0 : ZlibPackBound(s.data.size()));
            unpacked += s.data.size() + 8;
        }
        if (room > std::numeric_limits<uint32_t>::max()) return BuildResult::TooLarge;
        block.clear();
        block.reserve(static_cast<size_t>(room));
        PutHeader(block, kRecordVariable, 0, 0, Saturate32(unpacked));
        // Each slot is its raw size, its packed size, then the packed bytes; an empty slot is just
        // the 8 bytes with packed size 0, so n empty slots give 12 + 8n bytes.
        for (const MemorySaveSlot& s : g_MemorySlots) {
            Put32(block, static_cast<uint32_t>(s.data.size()));
            const size_t sizeAt = block.size();
            Put32(block, 0);
            if (s.data.empty()) continue;
            const size_t bound = ZlibPackBound(s.data.size());
            block.resize(sizeAt + 4 + bound);
            size_t packed = bound;
            if (ZlibPack(block.data() + sizeAt + 4, &packed, s.data.data(), s.data.size(), kSlotLevel) != kZlibOk)
                return BuildResult::CompressFailed;
            block.resize(sizeAt + 4 + packed);
            StoreLe32(block.data() + sizeAt, static_cast<uint32_t>(packed));
        }
        PatchSizes(block, 0, static_cast<uint32_t>(block.size() - kRecordHeaderBytes), Saturate32(unpacked));
        return BuildResult::Ok;
    });
}

bool UnpackSnp(std::span<const uint8_t> packed, std::span<uint8_t> out) {
    size_t recorded = 0;
    // The length recorded in the stream must equal out.size() before anything is unpacked.
    if (SnpUncompressedLength(packed.data(), packed.size(), &recorded) != 0 || recorded != out.size()) return false;
    size_t length = out.size();
    return SnpUncompress(packed.data(), packed.size(), out.data(), &length) == 0 && length == out.size();
}

bool UnpackZlib(std::span<const uint8_t> packed, std::span<uint8_t> out) {
    size_t length = out.size();
    // zlib-style data carries no length up front, so only the unpacked result's length is
    // compared.
    return ZlibUnpack(out.data(), &length, packed.data(), packed.size()) == kZlibOk && length == out.size();
}

int DecompressRecord(uint8_t kind, std::span<const uint8_t> packed, std::span<uint8_t> out) {
    // List members are passed in as variable records, so only pictures use the zlib-style path
    // here.
    const bool picture = kind == kRecordPicture;
    if (picture ? UnpackZlib(packed, out) : UnpackSnp(packed, out)) return 0;
    ShowMessage("", picture ? kUnpackErrorText : kSnpUnpackErrorText);
    return -1;
}
