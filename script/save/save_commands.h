// The save and load commands: 86 builds data blocks and writes them into a save file or a memory
// slot (or packs the slots into block 1024), 54 reads one record back, 87 drops the built blocks.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/save/save_restore.h"
#include "script/variable_access.h"

struct ObjectNode;

constexpr int kSlotLoad = 54;
constexpr int kSlotSaveData = 86;
constexpr int kSlotFreeDataBlocks = 87;
constexpr size_t kMaxSaveFileNameBytes = 32;

int CmdSaveData();
int CmdLoad();
int CmdFreeDataBlocks();
// Registers the three handlers with the command slots.
void RegisterSaveCommands();

// The file name rules: ASCII letters lower-cased and "/" turned into "\" (double-byte characters
// kept), more than 32 bytes refused (102160), a "\" refused (102150), ".sd" appended unless the name
// ends in it. 0, or -1 after the fatal report.
int NormaliseSaveFileName(std::string_view name, std::string_view commandName, std::string& out);

// The host folder saves go to (the save folder of the settings).
std::string SaveFolderHostPath();
// Creates the save folder with every missing parent (the user-folder locations lie several folders
// deep). False when it is not a folder afterwards; errno tells why.
bool CreateSaveFolder();

// Writes every built block into the save file at hostPath: a new file, or the existing one with its
// intact records kept in their order and the built ones replacing or following them. The file is
// replaced whole through a temp file, so a failure or a crash leaves the old file as it was; an old
// file with damaged records is first kept whole beside it (NAME.sd.damaged), and the player told so.
// Temp files that killed saves left beside it go after a write. The blocks are freed whether the
// write succeeds or not. 0; -1 after the report.
int WriteBlocksToSaveFile(const std::string& hostPath, std::string_view fileName, std::string_view commandName);
// Writes the built blocks of DNO 1 to 1023 into a memory slot (a built slot pack is refused with
// 101000, the blocks kept for a file write). A write that fails frees the blocks as one that
// succeeds does. 0; -1 after the report.
int WriteBlocksToMemorySlot(int slot);

// What a load restores: a variable (whole or one element), or with a layer node the layer's picture.
struct LoadTarget {
    RestoreTarget variable{kNoVariable, false, 0};
    ObjectNode* layer = nullptr;
    std::string layerPath;
};
constexpr int kLoadedList = 1;
// Loads record DNO of a save image (a file's bytes or a memory slot) as the load command does once
// the file or slot is open: 0 restored, kLoadedList when a variable list was restored, -1 after the
// report. DNO 1024 of a file restores the memory slots. fileText names the file in messages.
int LoadFromSaveImage(std::span<const uint8_t> image, uint32_t dno, bool fromSlot, std::string_view fileName,
                      std::string_view fileText, const LoadTarget& target);
