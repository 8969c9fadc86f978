// A fuzzed script body run by the interpreter, not only parsed. The game around it is assembled once:
// variables of each type, labels in two scripts, the command table. Each input becomes the body of
// script 0 (where SYSTEM_START is) and the task "SYSTEM" runs it for a few passes, at most
// kCommandBudget of its commands per input, so that a loop without a wait ends too.
//
// Input: bytes 0..1 the command count (mod 64), 2..3 the argument-section bytes, 4..5 the data-area
// bytes, then the commands (4 bytes each: slot, record count, signature), the argument records and
// the data, all unscrambled (the harness scrambles them as the loader expects). The line table is
// made by the harness.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock/clock.h"
#include "script/loaded_script.h"
#include "script/script_data.h"
#include "script/script_key.h"
#include "script/script_task.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "script/variable_commands.h"
#include "tools/lib/qkasm.h"

namespace {
constexpr int kCommandBudget = 2000;
constexpr int kPasses = 4;
constexpr size_t kHeaderBytes = 32;

const char kGame[] =
    ".var int n = 3\n"
    ".var int grid[4][4] = 1\n"
    ".var real r = 1.5\n"
    ".var str names[3] = \"abc\"\n"
    ".script main.txt\n"
    "*SYSTEM_START\n"
    "  n += 1\n"
    "*again\n"
    "  wait frames=1\n"
    "  goto again\n"
    ".script sub.txt\n"
    ".var local int calls = 0\n"
    "*sub\n"
    "  calls += 1\n"
    "  return calls\n"
    "*loop\n"
    "  loop 3\n"
    "    n += 1\n"
    "  next\n"
    "  return\n";

LoadedScript* g_Body = nullptr;
std::vector<ScriptVariable> g_UserVariables;  // the game's own variables as start-up made them
std::vector<CommandHandler> g_Handlers;  // the body's own handlers, by command index
int g_Left = 0;

// Stands in for every command of the fuzzed body: counts, then runs the command's own handler.
int Budgeted() {
    if (--g_Left < 0) {
        g_QuitFlag.store(1);
        return -1;
    }
    const uint32_t index = g_CurrentCommand;
    return index < g_Handlers.size() ? g_Handlers[index]() : -1;
}

bool Start() {
    UseTestClock(true);
    SetTestClock(1000);
    InitLocks();
    std::string folder = "/dev/shm/qk-fuzz-run-XXXXXX";
    if (!mkdtemp(folder.data())) {
        folder = "/tmp/qk-fuzz-run-XXXXXX";
        if (!mkdtemp(folder.data())) return false;
    }
    qkasm::AssembledGame game;
    std::string error;
    if (!qkasm::AssembleText(kGame, game, &error) || !qkasm::WriteGameFolder(game, folder, &error)) return false;
    g_ProgramFolder = folder;
    if (CreateObjectTrees() != 0) return false;
    InitInterpreter();
    RegisterVariableCommands();
    if (AttachTaskTreePayloads() != 0) return false;
    if (LoadScriptData() != 0 || !g_SystemStart.valid || g_SystemStart.scriptNumber != 0 ||
        g_Variables.size() <= kFirstUserVariable)
        return false;
    g_UserVariables.assign(g_Variables.begin() + kFirstUserVariable, g_Variables.end());
    return true;
}

std::vector<uint8_t> BodyImage(const uint8_t* data, size_t size) {
    if (size < 6) return {};
    const uint32_t count = data[0] % 64;
    const uint32_t argBytes = data[2] | uint32_t(data[3]) << 8;
    const uint32_t dataBytes = data[4] | uint32_t(data[5]) << 8;
    const size_t have = size - 6;
    const size_t commandBytes = size_t(count) * 4;
    if (commandBytes + argBytes + dataBytes > have) return {};
    std::vector<uint8_t> image(kHeaderBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(8, count);
    put32(12, static_cast<uint32_t>(commandBytes));
    put32(16, argBytes);
    put32(20, dataBytes);
    put32(24, static_cast<uint32_t>(commandBytes));
    const auto key = ScriptKeyBytes(kScriptKey);
    size_t from = 6;
    for (size_t bytes : {commandBytes, size_t(argBytes), size_t(dataBytes)}) {
        std::vector<uint8_t> section(data + from, data + from + bytes);
        ScrambleSection(section, key);
        image.insert(image.end(), section.begin(), section.end());
        from += bytes;
    }
    std::vector<uint8_t> lines(commandBytes);
    for (size_t i = 0; i < count; ++i) lines[i * 4] = static_cast<uint8_t>(i + 1);
    ScrambleSection(lines, key);
    image.insert(image.end(), lines.begin(), lines.end());
    return image;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool started = Start();
    if (!started) return 0;
    const std::vector<uint8_t> image = BodyImage(data, size);
    if (image.empty() || InstallScriptBody(0, image) != 1) return 0;
    g_Body = g_ScriptList.scripts[0].get();
    if (!g_Body || g_Body->commandCount == 0) return 0;
    g_Handlers = g_Body->dispatch[1];
    for (auto& table : g_Body->dispatch)
        for (CommandHandler& h : table) h = Budgeted;

    ScriptTask* task = TaskOf(g_SystemStart.taskNode);
    if (!task) return 0;
    task->callDepth = 0;
    task->frameWait = 0;
    task->timeWaiting = false;
    task->runFlag = task->runFlag2 = 1;
    if (StartSystemTask() != 0) return 0;
    // The game's variables start as they did; the reserved block (large, and rebuilt by nothing a
    // script does) is left as it is.
    std::copy(g_UserVariables.begin(), g_UserVariables.end(), g_Variables.begin() + kFirstUserVariable);
    g_Left = kCommandBudget;
    for (int pass = 0; pass < kPasses && g_QuitFlag.load() == 0; ++pass) {
        RunTaskPasses();
        AdvanceTestClock(17);
    }
    return 0;
}
