// Resume texts come back from save data. The input is the text given to RestoreTaskState for a task
// of a two-script game (main.txt of 12 commands, sub.txt of 3, both in memory). A text that is
// accepted must give depths the stacks hold and be written back the same (but for the name's case).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "script/script_data.h"
#include "script/script_task.h"
#include "script/tasks/resume_text.h"

namespace {
void MakeScripts() {
    g_ScriptList.names = {"main.txt", "sub.txt"};
    for (uint32_t count : {12u, 3u}) {
        auto s = std::make_unique<LoadedScript>();
        s->loaded = true;
        s->commandCount = count;
        s->lines.assign(count, 1);
        g_ScriptList.scripts.push_back(std::move(s));
    }
}

bool SameIgnoringNameCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i], y = b[i];
        if (x == y) continue;
        const char lx = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
        const char ly = (y >= 'A' && y <= 'Z') ? static_cast<char>(y + 32) : y;
        if (lx != ly) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool ready = (MakeScripts(), true);
    (void)ready;
    static ScriptTask task;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int consumed = RestoreTaskState(text, &task);
    if (task.blockDepth > kMaxOpenLevels || task.callDepth > kMaxOpenLevels || task.loopDepth > kMaxOpenLevels)
        __builtin_trap();
    if (consumed > 0 && !SameIgnoringNameCase(TaskResumeText(task), text)) __builtin_trap();
    return 0;
}
