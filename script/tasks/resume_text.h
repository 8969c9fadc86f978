// ResumeText: a task's position (open blocks, calls and loops, message position, program counter
// and script) as a printable string that scripts keep, for instance in saved data, and give back to
// the task command to put a task where it was.
//
// Layout: the raw bytes 01 02 ... 08; then lower-case letters, a nibble n written as 'a' + n, a byte
// as two letters and a 32-bit word as eight, high nibble first (a u16 is written as a word):
//   block depth (byte), per open block: loop depth (byte), begin index, end index;
//   call depth (byte), per call level: saved block depth (byte), saved loop depth (byte), return
//     program counter, script number;
//   loop depth (byte), per open loop: block depth (byte), body start, loop-end index, counter and
//     count (their low 32 bits);
//   the first message position word, the program counter, the length L of the script's file name;
// and the file name itself, L raw bytes. Length: 8 + 2 + 18 blocks + 2 + 20 calls + 2 + 34 loops +
// 24 + L. Not kept: the second message position word, call lines, passed values and results, the
// task registers, waits and run flags.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "script/script_task.h"

constexpr size_t kResumePrefixBytes = 8;
constexpr size_t kResumeBlockLetters = 18;
constexpr size_t kResumeCallLetters = 20;
constexpr size_t kResumeLoopLetters = 34;
constexpr size_t kResumeTailLetters = 24;
// The longest text a script string holds; longer texts are neither written nor read.
constexpr size_t kResumeTextMaxBytes = 4095;
constexpr size_t kResumeNameMaxBytes = 262;

// The length of the task's ResumeText.
size_t ResumeTextLength(const ScriptTask& task);

// Writes the task's ResumeText into the buffer (no terminator) and returns its length; -1 for a null
// task, or when the text does not fit the buffer or is longer than kResumeTextMaxBytes (the buffer's
// contents are then undefined). The file name comes from the script list.
int SaveTaskState(std::span<char> buffer, const ScriptTask* task);
// The same into a string; empty when the text would be too long.
std::string TaskResumeText(const ScriptTask& task);

// Sets the task from a ResumeText. The whole text is read and checked before the task changes: the
// prefix, the letters, the exact length, depths of at most 63, every script number (each script is
// loaded), the program counter and return counters against their scripts, block and loop indexes
// against the largest script named, and the file name against the script list (compared without
// regard to case; the first match by script number wins). On success the task takes the depths,
// entries, frames (with the call line of each return point), first message position word, program
// counter and script, and the consumed length (the text's length) is returned. A refused text
// reports (fatal) and gives 0, leaving the task as it was: 102130 (with the task command's name and
// the file name) when no script has the name, 100010 when memory runs out, 900000 for anything else.
// -1 for a null text or task.
int RestoreTaskState(std::string_view text, ScriptTask* task);
