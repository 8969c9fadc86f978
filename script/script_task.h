// Script tasks: the payload of every node of the task tree (groups included). A task runs one
// script from its program counter and keeps its open blocks, calls and loops, its waits, its message
// position and its registers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/object_tree.h"
#include "script/loaded_script.h"

constexpr int kTaskStackEntries = 64;             // entries per stack, indexed 0 to 63
constexpr int kMaxOpenLevels = kTaskStackEntries - 1;  // open blocks, loops or nested calls
constexpr int kTaskRegisters = 16;
constexpr int kFrameValues = 16;                  // values of one kind a call passes or a return gives

// An open conditional block.
struct BlockEntry {
    uint8_t loopDepth = 0;    // loop depth when the block was opened
    uint32_t beginIndex = 0;  // the block-begin command
    uint32_t endIndex = 0;    // the block-end command
};

// An open counted loop.
struct LoopEntry {
    uint8_t blockDepth = 0;  // block depth when the loop was opened
    uint32_t bodyStart = 0;  // the command after the loop-begin command
    uint32_t endIndex = 0;   // the loop-end command
    int64_t counter = 0;     // starts at 1
    int64_t count = 0;       // -1: endless
};

// Numbered values passed by a call or given back by a return (numbered 1 to 16, stored 0 to 15).
struct FrameValues {
    std::array<int64_t, kFrameValues> ints{};
    std::array<double, kFrameValues> reals{};
    std::array<std::string, kFrameValues> strings;
    uint8_t intCount = 0, realCount = 0, stringCount = 0;
    std::array<uint8_t, kFrameValues> intGiven{}, realGiven{}, stringGiven{};
};

// Call level k: what the call that entered level k passed, where level k returns to when it calls
// deeper, and what the deeper level gave back.
struct CallFrame {
    uint8_t blockDepth = 0;  // block and loop depth when level k made its call: the base of label
    uint8_t loopDepth = 0;   // depths inside the called level
    uint32_t returnPc = 0;
    uint16_t scriptNumber = 0;
    uint32_t callLine = 0;
    FrameValues received;
    FrameValues results;
};

struct ScriptTask : NodePayload {
    uint64_t passNumber = 0;  // the scheduler pass of the task's last run
    uint8_t isSystem = 0;     // 1 only for the task "SYSTEM"
    uint8_t messageFlag = 0;  // set by the end-of-message command; the next run clears the message
    std::array<uint32_t, 2> messagePosition{};
    // The task and, for a group, its whole subtree run only while both are non-zero.
    uint8_t runFlag = 0;
    uint8_t runFlag2 = 0;
    uint32_t frameWait = 0;    // passes still to wait
    uint32_t wakeTime = 0;     // TimeMs value to wait for, while timeWaiting is set
    bool timeWaiting = false;
    uint32_t programCounter = 0;  // the next command
    // The running script: its commands, dispatch pair, argument records, data area and line table.
    const LoadedScript* script = nullptr;
    uint16_t scriptNumber = 0;
    uint8_t blockDepth = 0;
    std::array<BlockEntry, kTaskStackEntries> blocks{};
    uint8_t callDepth = 0;
    std::array<std::unique_ptr<CallFrame>, kTaskStackEntries> frames;  // made on first use, kept
    uint8_t loopDepth = 0;
    std::array<LoopEntry, kTaskStackEntries> loops{};
    std::array<int64_t, kTaskRegisters> intRegisters{};  // registers 1 to 16
    std::array<double, kTaskRegisters> realRegisters{};
    std::array<std::string, kTaskRegisters> stringRegisters;
};

// Creates the payload of a new task node: both run flags 1, call frame 0 made. A null node gives null;
// running out of memory reports 100010 (fatal) and gives null.
ScriptTask* ScriptTaskCtor(ObjectNode* node);
// The task of a node, or null.
inline ScriptTask* TaskOf(const ObjectNode* node) { return node ? node->payloadAs<ScriptTask>() : nullptr; }

// Points a task at a script (loading it on first use): its number and per-script fields. Returns
// LoadScript's result; on 0 the task is left without a script, and running it reports.
int SwitchTaskScript(ScriptTask& task, int scriptNumber);

// Opening levels. Each refuses the 64th open level with 101600 (fatal; the command names of the block,
// loop or call slot twice and 64) and returns null; otherwise it returns the entry to fill.
// Blocks and loops: the entry at the current depth, the depth raised by one.
BlockEntry* OpenBlockLevel(ScriptTask& task);
LoopEntry* OpenLoopLevel(ScriptTask& task);
// Calls: the frame of call depth + 1, made when missing (100010 when memory runs out); the caller
// fills it and its own frame and then raises the call depth.
CallFrame* PrepareCallFrame(ScriptTask& task);
// Frame k (0 to 63), made when missing; null after reporting 100010.
CallFrame* TaskFrame(ScriptTask& task, int k);
