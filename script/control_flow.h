// The commands that move a task's program counter: jump, call and return with their values,
// conditional blocks (open, else-if/else, end of branch, break, repeat, close), counted loops (open,
// break, continue, end), the wait, the end of a message and the label test.
//
// Labels keep block and loop depths relative to their call level: a jump into call level d > 0 adds
// the depths that frame d - 1 saved when level d - 1 made its call. Every stack refuses its 64th open
// level with 101600 before anything is written. Every report is fatal and the handler returns -1,
// leaving the stacks as they were.
#pragma once
#include <cstdint>

#include "script/script_task.h"

// Slot 42: record 0 names the label (resolved at load time when constant). 108180 for a name that is
// no label.
int CmdJump();
// Slot 43: id 0 the label; ids 1-16 integers, 17-32 reals (evaluated here in real mode), 33-48 texts;
// the signature gives the three counts (at most 16 each). The called level receives them with their
// presence flags (cleared for every value not passed); the caller's frame keeps where to return to.
int CmdCall();
// Slot 79: ids 0-15 integers, 16-31 reals, 32-47 texts go back to the caller's frame as results; the
// caller's program counter, script and block and loop depths return. At call depth 0 a task other
// than "SYSTEM" ends (EndTaskNode); "SYSTEM" reports 101300.
int CmdReturn();

// Blocks: slot 44 opens (record 0 condition, record 1 the next alternative, record 2 the block end);
// 11 is else-if (record 0 condition, record 1 the next alternative) or else (no records); 45 ends a
// branch; 46 breaks out of n blocks; 47 repeats the n-th innermost block; 48 closes a block. Without
// an open block (or fewer than n) they report 101300.
int CmdBlockOpen();
int CmdElseBranch();
int CmdBranchEnd();
int CmdBreakBlocks();
int CmdRepeatBlock();
int CmdBlockClose();

// Loops: slot 55 opens (record 0 the count, -1 endless, 0 no iteration, another negative count one
// iteration; record 1 the loop end); 56 breaks out of n loops; 57 continues the n-th innermost loop;
// 58 ends an iteration (108120 without an open loop).
int CmdLoopOpen();
int CmdLoopBreak();
int CmdLoopContinue();
int CmdLoopEnd();

// Slot 104: id 0 frames or else id 1 milliseconds to wait; yields when either is non-zero.
int CmdWait();
// Slot 81: the message position words (record 0's first eight bytes; 0 and 0 without a record), the
// message closed with the width code 'E', the task's message flag set; yields.
int CmdMessageEnd();
// Slot 52: with id 2 given, stores into id 1's element whether id 0 names a label (1 or 0 into an
// integer element, 1.0 or 0.0 into a real one; 101140 for another type).
int CmdLabelExists();

// Registers the handlers for their slots.
void RegisterControlFlowCommands();

// The block and loop depth a label of the task's current call level is relative to.
void LabelDepthBase(const ScriptTask& task, int& blockBase, int& loopBase);
