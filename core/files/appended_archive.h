// The archive appended to the program file: a game shipped as one executable.
//
// A 4-byte value O in the program's own "qk_res" section tells where the appended block starts (4:
// nothing appended; 0: refused). The block at O starts with "QKER", the offset X of its pack from
// O and the screen-saver flag (also the size of the preview picture that follows at O + 16). The
// pack is read at O + X like a pack file. tools/qkres patches O into a built program.
#pragma once
#include <cstdint>
#include <string>

inline constexpr uint32_t kNoAppendedArchive = 4;
inline constexpr char kAppendedArchiveMagic[4] = {'Q', 'K', 'E', 'R'};
inline constexpr size_t kAppendedArchiveHeaderSize = 16;
inline constexpr const char* kQkResSectionName = "qk_res";

struct AppendedArchive {
    bool appended = false;
    uint32_t resOffset = kNoAppendedArchive;  // O
    uint64_t packOffset = 0;                  // X, from O
    uint32_t screenSaverFlag = 0;             // nonzero: screen-saver build; preview picture size
    std::string programFile;                  // host path of the file holding the block
};

extern AppendedArchive g_AppendedArchive;

// 1 when a block is appended (sets the appended and release flags), 0 when not, -1 when the value
// is 0 (after the box "FS"; the program ends).
int CheckAppendedArchive();
// The same check for a given program file and value O.
int CheckAppendedArchiveIn(const std::string& programFile, uint32_t resOffset);
// The value O this program carries.
uint32_t ReadResOffset();
// Host path of the running program file.
std::string ProgramFilePath();
// Size of the program file (0 when it cannot be opened); with O not 0, reads the header at O into
// g_AppendedArchive: X and the screen-saver flag when the magic is "QKER", else X = 0.
uint64_t ReadExeTail(const std::string& programFile, uint32_t resOffset);
// Whether the 4 bytes at O of the program file are "QKER".
bool HasArchiveMarker(const std::string& programFile, uint32_t resOffset);
// Forgets the appended archive (a new run in the same process starts from nothing appended).
void ResetAppendedArchive();
