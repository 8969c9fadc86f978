#include "script/save/save_commands.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/files/file_operations.h"
#include "platform/files/folders.h"
#include "platform/files/host_path.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/reserved_variables.h"
#include "script/save/save_blocks.h"
#include "script/save/save_data.h"
#include "script/save/save_file_image.h"
#include "script/save/save_restore.h"
#include "script/save/save_texts.h"

namespace {
constexpr ErrorCode kErrOutOfRange = 101000;
constexpr ErrorCode kErrNoLayer = 101250;
constexpr ErrorCode kErrCannotOpen = 102100;
constexpr ErrorCode kErrNoRecord = 102110;
constexpr ErrorCode kErrCannotCreate = 102140;
constexpr ErrorCode kErrSeparator = 102150;
constexpr ErrorCode kErrNameTooLong = 102160;
constexpr ErrorCode kErrBlockInUse = 102170;
constexpr ErrorCode kErrBadMagic = 108030;
constexpr ErrorCode kErrBadFormat = 108040;
constexpr ErrorCode kErrPictureIntoVariable = 108050;
constexpr ErrorCode kErrDataTooLarge = 108070;
constexpr ErrorCode kErrVariableIntoLayer = 108100;
constexpr ErrorCode kErrMalformed = 900000;

enum SaveArg : int {
    kArgFile = 0,
    kArgSlot = 1,
    kArgDno = 2,
    kArgVariable = 3,
    kArgLayer = 4,
    kArgLayerNumber = 5,
    kArgFirstList = 6,   // 6-9 integers, 10-13 reals, 14-17 strings, each of scope 1 to 4
    kArgLastList = 17,
};
constexpr int kListScopes = 4;
constexpr int kListTypes = 3;

std::string_view ArgName(int slot, int id) { return g_CommandTable.ArgumentName(slot, id); }

int ReportRange(int slot, int id, int64_t value, int64_t min, int64_t max) {
    ShowScriptErrorF(kErrOutOfRange, 1, g_CommandTable.CommandName(slot), ArgName(slot, id), value, min, max);
    return -1;
}

// The layer of arguments 4 and 5; it must exist.
int ResolveLayerArg(int slot, ObjectNode*& node, std::string& path) {
    const CommandArgSlots& a = g_CommandArgs;
    std::optional<int64_t> number;
    if (a.Present(kArgLayerNumber)) number = a.Value(kArgLayerNumber);
    const uint8_t flags = ResolveCgPath(path, CgNameWithNumber(a.Text(kArgLayer), number));
    if (flags & kCgPathError) return -1;
    node = FindCgNode(path, (flags & kCgPathGroup) != 0);
    if (!node || !NodeLayer(node)) {
        ShowScriptErrorF(kErrNoLayer, 1, g_CommandTable.CommandName(slot), path);
        return -1;
    }
    return 0;
}

int SlotNumber(int slot, int64_t value) {
    if (value < 0 || value >= kMemorySlotCount) return ReportRange(slot, kArgSlot, value, 0, kMemorySlotCount - 1);
    return static_cast<int>(value);
}

// The reason is the system's own text for the number: the command table's 37 texts are another
// C library's and stop at 36, so they would name the wrong reason for most numbers here.
int ReportCannotCreate(std::string_view command, std::string_view fileName, int number) {
    ShowScriptErrorF(kErrCannotCreate, 1, command, fileName, number, SystemErrorText(number));
    return -1;
}

// The message of a build that failed; -1.
int ReportBuildFailure(BuildResult result, std::string_view command) {
    switch (result) {
    case BuildResult::NoMemory: ShowMessage("", kSaveNoMemoryText); break;
    case BuildResult::CompressFailed: ShowMessage("", kPackErrorText); break;
    case BuildResult::TooLarge: ShowScriptErrorF(kErrDataTooLarge, 1, command); break;
    case BuildResult::BadNumber: ShowScriptErrorF(kErrMalformed, 1, command); break;
    case BuildResult::Ok:
    case BuildResult::NoSource: return 0;
    }
    return -1;
}

// The list type and scope of arguments 6-17: the last present scope and the last present type win.
bool ListSelection(uint8_t& type, uint8_t& scope) {
    const CommandArgSlots& a = g_CommandArgs;
    bool any = false;
    for (int s = 0; s < kListScopes; ++s)
        for (int t = 0; t < kListTypes; ++t)
            if (a.Present(kArgFirstList + t * kListScopes + s)) {
                scope = static_cast<uint8_t>(s + 1);
                any = true;
            }
    for (int t = 0; t < kListTypes; ++t)
        for (int s = 0; s < kListScopes; ++s)
            if (a.Present(kArgFirstList + t * kListScopes + s)) type = static_cast<uint8_t>(t + 1);
    return any;
}

// Builds block DNO from the list, layer or variable arguments. 0, or -1 after the report.
int BuildBlock(int64_t dno, const CgLayer* layer) {
    const std::string_view command = g_CommandTable.CommandName(kSlotSaveData);
    // 1024 holds only the slot pack, so a load of 1024 can never read other bytes as slot sizes.
    if (dno < 1 || dno > kLastSlotDno) return ReportRange(kSlotSaveData, kArgDno, dno, 1, kLastSlotDno);
    DataBlock& block = BlockOf(static_cast<uint32_t>(dno));
    if (!block.bytes.empty()) {
        ShowScriptErrorF(kErrBlockInUse, 1, command, ArgName(kSlotSaveData, kArgDno), dno);
        return -1;
    }
    uint8_t type = 0, scope = 0;
    BuildResult result = BuildResult::NoSource;
    if (ListSelection(type, scope)) {
        result = BuildListBlock(type, scope, block.bytes);
    } else if (layer) {
        result = BuildDataBlock(*layer, block.bytes);
    } else if (const ArgPosition* v = g_CommandArgs.Find(kArgVariable)) {
        result = BuildDataBlock({v->variable, v->wholeVariable, v->element}, block.bytes);
    }
    return ReportBuildFailure(result, command);
}

int PackSlotsIntoBlock() {
    std::vector<uint8_t> pack;
    const BuildResult result = PackMemorySlots(pack);
    if (result != BuildResult::Ok) {
        ShowMessage("", result == BuildResult::CompressFailed ? kPackErrorText : kSaveNoMemoryText);
        return -1;
    }
    BlockOf(kSlotPackDno).bytes = std::move(pack);
    return 0;
}

// The save file's path as scripts see it, for messages.
std::string SaveFileText(std::string_view fileName) {
    return ScriptFolderText(SaveFolderHostPath(), true) + std::string(fileName);
}

// Reports a refused image; -1.
int ReportImage(SaveReadResult result, const SaveDataFile& index, std::string_view command, std::string_view fileName,
                std::string_view fileText) {
    switch (result) {
    case SaveReadResult::BadMagic: ShowScriptErrorF(kErrBadMagic, 1, command, fileName); break;
    case SaveReadResult::BadFormat: ShowScriptErrorF(kErrBadFormat, 1, command, fileName); break;
    case SaveReadResult::DnoOutOfRange: ShowMessage("", kBadDnoText, index.badDno); break;
    case SaveReadResult::Damaged: ShowInvalidSaveFile(fileText); break;
    case SaveReadResult::Ok: return 0;
    }
    return -1;
}

// ---- Saving ----

constexpr char kDamagedSuffix[] = ".damaged";
constexpr int kMaxDamagedCopies = 99;

// Keeps the whole old file beside it before a rewrite drops its damaged records: NAME.sd.damaged, or
// NAME.sd.damaged2 and on when an earlier copy is there. The copy's host path and file name, or
// false with errno.
bool KeepDamagedCopy(const std::string& hostPath, std::string_view fileName, std::span<const uint8_t> bytes,
                     std::string& copyHost, std::string& copyName) {
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        const std::string suffix = kDamagedSuffix + (n == 1 ? std::string() : std::to_string(n));
        copyHost = hostPath + suffix;
        copyName = std::string(fileName) + suffix;
        if (access(copyHost.c_str(), F_OK) == 0) continue;
        return AtomicReplaceFile(copyHost, bytes);
    }
    errno = EEXIST;
    return false;
}

// Writes the built blocks into the save file: the old file's intact records in their order, each
// replaced by its DNO's new block, then the new blocks. 0, or -1 after the report.
int WriteSaveImage(const std::string& hostPath, std::string_view fileName, std::string_view commandName) {
    std::optional<std::vector<uint8_t>> oldBytes;
    SaveDataFile oldIndex;
    const bool exists = access(hostPath.c_str(), F_OK) == 0;
    if (exists) {
        oldBytes = ReadWholeFile(hostPath);
        if (!oldBytes) return ReportCannotCreate(commandName, fileName, errno);
        const SaveReadResult result = ReadSaveFileIndex(*oldBytes, oldIndex);
        if (result == SaveReadResult::Damaged) {
            // Ours, but its table cannot be read: no record of it can be found to keep.
            oldIndex = SaveDataFile{};
            oldIndex.damaged = true;
        } else if (result != SaveReadResult::Ok) {
            return ReportImage(result, oldIndex, commandName, fileName, SaveFileText(fileName));
        }
    }
    std::string copyHost, copyName;
    if (oldIndex.damaged && !KeepDamagedCopy(hostPath, fileName, *oldBytes, copyHost, copyName))
        return ReportCannotCreate(commandName, fileName, errno);
    std::vector<uint8_t> image;
    if (!ComposeSaveImage(exists ? &oldIndex : nullptr, kDataBlockCount, image)) {
        if (!copyHost.empty()) RemoveFile(copyHost);
        return ReportCannotCreate(commandName, fileName, EFBIG);
    }
    oldBytes.reset();
    if (!AtomicReplaceFile(hostPath, image)) {
        const int error = errno;
        if (!copyHost.empty()) RemoveFile(copyHost);  // the old file is still there, whole
        return ReportCannotCreate(commandName, fileName, error);
    }
    RemoveStaleReplaceTemps(hostPath);
    if (!copyHost.empty()) ShowMessage("", kDamagedSaveKeptText, SaveFileText(fileName), SaveFileText(copyName));
    return 0;
}

// ---- Loading ----

struct LoadSource {
    std::vector<uint8_t> fileBytes;
    std::span<const uint8_t> image;
    bool fromSlot = false;
    std::string fileName;
    std::string fileText;
};

// The host path of a save file. When the folder the save folder's lookup found does not hold it,
// the lookup is done again, and every folder on the way that exists in several cases is tried: a
// save made into "documents" is still read once the desktop has made its "Documents".
std::optional<std::string> FindSaveFile(const std::string& fileName) {
    if (std::optional<std::string> host = ResolveExistingPath(SaveFolderHostPath(), fileName)) return host;
    ForgetSaveFolderLookup();
    ResolveOptions options;
    options.allowAbsolute = true;
    const std::string folder = g_SaveFolder.empty() ? SaveFolderFor(g_SaveLocation) : g_SaveFolder;
    return ResolveExistingPath("/", GamePathOfHostPath(folder) + "\\" + fileName, options);
}

// Where a save writes its file: where its load finds it, in whichever case twin of the save folder
// holds it, so the old records are kept and no second copy is made; a new file goes into the save
// folder, made first. "" when that cannot be made (errno tells why).
std::string SaveFileHostPathForWrite(const std::string& fileName) {
    if (std::optional<std::string> existing = FindSaveFile(fileName)) return *existing;
    return CreateSaveFolder() ? MapPathForCreate(SaveFolderHostPath(), fileName) : std::string();
}

// The file or slot of arguments 0 and 1. 0, or -1 after the report.
int OpenLoadSource(LoadSource& source) {
    const CommandArgSlots& a = g_CommandArgs;
    const std::string_view command = g_CommandTable.CommandName(kSlotLoad);
    if (a.Present(kArgSlot)) {
        const int slot = SlotNumber(kSlotLoad, a.Value(kArgSlot));
        if (slot < 0) return -1;
        MemorySaveSlot& s = g_MemorySlots[slot];
        if (s.data.empty()) {
            ShowScriptErrorF(kErrNoRecord, 1, command, ArgName(kSlotLoad, kArgDno));
            return -1;
        }
        s.readPosition = 0;
        source.image = s.data;
        source.fromSlot = true;
        return 0;
    }
    if (a.Present(kArgFile) && NormaliseSaveFileName(a.Text(kArgFile), command, source.fileName) != 0) return -1;
    std::optional<std::vector<uint8_t>> bytes;
    if (a.Present(kArgFile))
        if (std::optional<std::string> host = FindSaveFile(source.fileName)) bytes = ReadWholeFile(*host);
    if (!bytes) {
        ShowScriptErrorF(kErrCannotOpen, 1, command, ArgName(kSlotLoad, kArgFile), source.fileName);
        return -1;
    }
    source.fileBytes = std::move(*bytes);
    source.image = source.fileBytes;
    source.fileText = SaveFileText(source.fileName);
    return 0;
}

// Room for an unpacked payload; false after the load's memory message.
bool AllocUnpacked(std::vector<uint8_t>& buffer, const LoadSource& source, uint32_t dno, uint32_t packed,
                   uint32_t unpacked) {
    try {
        buffer.resize(unpacked);
        return true;
    } catch (const std::bad_alloc&) {
        if (source.fromSlot)
            ShowMessage("", kLoadNoMemorySlotText, dno, packed, unpacked);
        else
            ShowMessage("", kLoadNoMemoryText);
        return false;
    }
}

// A variable list: every member unpacked and checked, then all restored. Ends the task's pass.
int LoadList(const SaveRecordView& record, const LoadSource& source, const RestoreContext& context) {
    std::vector<ListMemberView> members;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<VariablePayload> payloads;
    try {
        if (!ReadListMembers(record.packed, members)) return ShowInvalidSaveFile(context.fileText), -1;
        buffers.resize(members.size());
        payloads.resize(members.size());
    } catch (const std::bad_alloc&) {
        ShowMessage("", kLoadNoMemoryText);
        return -1;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const ListMemberView& m = members[i];
        if (!AllocUnpacked(buffers[i], source, record.dno, m.packedSize, m.unpackedSize)) return -1;
        if (DecompressRecord(kRecordVariable, m.packed, buffers[i]) != 0) return -1;
        if (CheckVariablePayload(buffers[i], {m.variable, true, 0}, context, payloads[i]) != 0) return -1;
    }
    for (size_t i = 0; i < members.size(); ++i) ApplyVariablePayload(payloads[i], {members[i].variable, true, 0});
    return kLoadedList;
}

int LoadRecord(const SaveRecordView& record, const LoadSource& source, const RestoreContext& context,
               const LoadTarget& target) {
    ObjectNode* layerNode = target.layer;
    if (layerNode && record.kind != kRecordPicture) {
        ShowScriptErrorF(kErrVariableIntoLayer, 1, context.commandName);
        return -1;
    }
    if (!layerNode && record.kind == kRecordPicture) {
        ShowScriptErrorF(kErrPictureIntoVariable, 1, context.commandName);
        return -1;
    }
    std::vector<uint8_t> payload;
    if (!AllocUnpacked(payload, source, record.dno, record.packedSize, record.unpackedSize)) return -1;
    if (DecompressRecord(record.kind, record.packed, payload) != 0) return -1;
    if (record.kind != kRecordPicture) return RestoreVariableData(payload, target.variable, context);
    if (RestoreCgRecord(layerNode, target.layerPath, payload, context) != 0) return -1;
    if (const auto reset = GetLayerRecordHooks().resetFrameClock) reset();
    return 0;
}
}  // namespace

std::string SaveFolderHostPath() { return SaveFolderOnDisk(); }

bool CreateSaveFolder() {
    // The remembered spelling may be gone (renamed to another case while the game runs): a folder
    // made in it would be a twin beside the save folder.
    ForgetSaveFolderLookup();
    const bool made = CreateFolderChain(SaveFolderHostPath());
    ForgetSaveFolderLookup();
    return made;
}

int NormaliseSaveFileName(std::string_view name, std::string_view commandName, std::string& out) {
    out.assign(name);
    for (size_t i = 0; i < out.size();) {
        const uint8_t c = static_cast<uint8_t>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size()) {
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
        if (c == '/') out[i] = '\\';
        ++i;
    }
    if (out.size() > kMaxSaveFileNameBytes) {
        ShowScriptErrorF(kErrNameTooLong, 1, commandName, out);
        return -1;
    }
    // A "\" that is a character's second byte is no separator.
    for (size_t i = 0; i < out.size();) {
        const uint8_t c = static_cast<uint8_t>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size()) {
            i += 2;
            continue;
        }
        if (c == '\\') {
            ShowScriptErrorF(kErrSeparator, 1, commandName, out);
            return -1;
        }
        ++i;
    }
    const bool hasSuffix = out.size() >= 3 && out.compare(out.size() - 3, 3, ".sd") == 0;
    if (!hasSuffix) out += ".sd";
    return 0;
}

int WriteBlocksToSaveFile(const std::string& hostPath, std::string_view fileName, std::string_view commandName) {
    const int result = WriteSaveImage(hostPath, fileName, commandName);
    // Written or not, the blocks go: a failed write must not leave them in the way of the next save.
    FreeDataBlocks(-1);
    return result;
}

int WriteBlocksToMemorySlot(int slot) {
    // A slot cannot hold the slot pack: the script's mistake, and the pack stays for a file write.
    if (!BlockOf(kSlotPackDno).bytes.empty()) return ReportRange(kSlotSaveData, kArgDno, kSlotPackDno, 1, kLastSlotDno);
    std::vector<uint8_t> image;
    if (!ComposeSaveImage(nullptr, kLastSlotDno, image)) {
        FreeDataBlocks(-1);
        ShowMessage("", kSaveNoMemoryText);
        return -1;
    }
    g_MemorySlots[slot].data = std::move(image);
    g_MemorySlots[slot].readPosition = 0;
    FreeDataBlocks(-1);
    return 0;
}

int CmdSaveData() {
    if (FetchCommandArgs(kSlotSaveData) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const std::string_view command = g_CommandTable.CommandName(kSlotSaveData);
    const CgLayer* layer = nullptr;
    if (a.Present(kArgLayer)) {
        ObjectNode* node = nullptr;
        std::string path;
        if (ResolveLayerArg(kSlotSaveData, node, path) != 0) return -1;
        layer = NodeLayer(node);
    }
    std::string fileName;
    if (a.Present(kArgFile) && NormaliseSaveFileName(a.Text(kArgFile), command, fileName) != 0) return -1;
    int slot = -1;
    if (a.Present(kArgSlot)) {
        if (a.Value(kArgSlot) == kPackAllSlots) return PackSlotsIntoBlock();
        slot = SlotNumber(kSlotSaveData, a.Value(kArgSlot));
        if (slot < 0) return -1;
    }
    if (a.Present(kArgDno) && BuildBlock(a.Value(kArgDno), layer) != 0) return -1;
    if (slot >= 0) return WriteBlocksToMemorySlot(slot);
    if (!a.Present(kArgFile)) return 0;

    errno = 0;
    const std::string host = SaveFileHostPathForWrite(fileName);
    if (host.empty()) {
        const int error = errno ? errno : ENOENT;
        ForgetSaveFolderLookup();
        FreeDataBlocks(-1);
        return ReportCannotCreate(command, fileName, error);
    }
    const int written = WriteBlocksToSaveFile(host, fileName, command);
    if (written != 0) ForgetSaveFolderLookup();
    return written;
}

int LoadFromSaveImage(std::span<const uint8_t> image, uint32_t dno, bool fromSlot, std::string_view fileName,
                      std::string_view fileText, const LoadTarget& target) {
    const std::string_view command = g_CommandTable.CommandName(kSlotLoad);
    LoadSource source;
    source.image = image;
    source.fromSlot = fromSlot;
    source.fileName = fileName;
    source.fileText = fileText;
    const RestoreContext context{command, source.fileText};
    // Only the header, the table and the record asked for: a damaged record elsewhere in the file
    // does not take this one with it.
    SaveDataFile index;
    SaveReadResult result = ReadSaveFileTable(image, index);
    if (result != SaveReadResult::Ok) return ReportImage(result, index, command, fileName, fileText);
    if (dno < 1 || dno > kDataBlockCount || index.offsets[dno] == 0) {
        ShowScriptErrorF(kErrNoRecord, 1, command, ArgName(kSlotLoad, kArgDno));
        return -1;
    }
    SaveRecordView found;
    result = ReadSaveRecord(image, dno, index.offsets[dno], found);
    if (result == SaveReadResult::DnoOutOfRange) index.badDno = found.dno;
    if (result != SaveReadResult::Ok) return ReportImage(result, index, command, fileName, fileText);
    const SaveRecordView* record = &found;
    if (record->dno == kSlotPackDno && !fromSlot) {
        SlotPackView slots;
        if (!ReadSlotPack(record->packed, slots)) return ShowInvalidSaveFile(fileText), -1;
        return LoadMemorySlots(slots);
    }
    if (record->kind == kRecordList) return LoadList(*record, source, context);
    return LoadRecord(*record, source, context, target);
}

int CmdLoad() {
    if (FetchCommandArgs(kSlotLoad) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    ObjectNode* layerNode = nullptr;
    std::string layerPath;
    if (a.Present(kArgLayer) && ResolveLayerArg(kSlotLoad, layerNode, layerPath) != 0) return -1;
    LoadSource source;
    if (OpenLoadSource(source) != 0) return -1;
    const int64_t dno = a.Value(kArgDno);
    if (dno < 1 || dno > kDataBlockCount) return ReportRange(kSlotLoad, kArgDno, dno, 1, kDataBlockCount);

    LoadTarget target;
    target.layer = layerNode;
    target.layerPath = layerPath;
    if (const ArgPosition* v = a.Find(kArgVariable)) target.variable = {v->variable, v->wholeVariable, v->element};
    const int result = LoadFromSaveImage(source.image, static_cast<uint32_t>(dno), source.fromSlot, source.fileName,
                                         source.fileText, target);
    return result == 0 ? 0 : -1;  // a list ends the task's pass
}

int CmdFreeDataBlocks() {
    if (FetchCommandArgs(kSlotFreeDataBlocks) != 0) return -1;
    return FreeDataBlocks(-1);
}

void RegisterSaveCommands() {
    RegisterCommandHandler(kSlotLoad, CmdLoad);
    RegisterCommandHandler(kSlotSaveData, CmdSaveData);
    RegisterCommandHandler(kSlotFreeDataBlocks, CmdFreeDataBlocks);
}
