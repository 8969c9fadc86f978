// Assembled games run headless through the script machine, with a trace command to watch them.
//
// In the sources given to Start, a line "trace EXPR" records the integer value of EXPR, and
// "tracetext EXPR" the text of EXPR, together with the task's block, loop and call depth at that
// moment. Both are the text-style command (slot 26) underneath, whose handler is replaced by the
// recorder; its arguments are fetched through the real command table as any command's are.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/object_tree.h"
#include "platform/clock/clock.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/reserved_variables.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"

namespace script_test {

struct TraceEntry {
    int64_t value = 0;
    std::string text;
    int blockDepth = 0, loopDepth = 0, callDepth = 0;
    uint64_t pass = 0;
    std::string task;
};

inline std::vector<TraceEntry>& Trace() {
    static std::vector<TraceEntry> trace;
    return trace;
}

inline int RecordTrace() {
    constexpr int kSlot = 26;
    if (FetchCommandArgs(kSlot) != 0) return -1;
    const ScriptTask& t = *g_CurrentTask;
    Trace().push_back({g_CommandArgs.Value(0), std::string(g_CommandArgs.Text(2)), t.blockDepth, t.loopDepth,
                       t.callDepth, g_TaskPassCounter, g_CurrentTaskNode ? g_CurrentTaskNode->name : ""});
    return 0;
}

// "trace X" -> "textstyle slot=X", "tracetext X" -> "textstyle face=X".
inline std::string ExpandTrace(std::string_view source) {
    std::istringstream in{std::string(source)};
    std::string out, line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        const std::string_view body = start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
        if (body.rfind("tracetext ", 0) == 0)
            line = line.substr(0, start) + "textstyle face=" + std::string(body.substr(10));
        else if (body.rfind("trace ", 0) == 0)
            line = line.substr(0, start) + "textstyle slot=" + std::string(body.substr(6));
        out += line;
        out += '\n';
    }
    return out;
}

class ScriptRunTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        UseTestClock(true);
        SetTestClock(5000);
        Trace().clear();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        RegisterCommandHandler(26, RecordTrace);
    }
    void TearDown() override {
        InitInterpreter();
        SetReservedValueHost({});
        UseTestClock(false);
        ScriptStateTest::TearDown();
    }

    // Assembles the source (trace lines expanded), loads it and points "SYSTEM" at SYSTEM_START.
    void Start(std::string_view source) {
        game_.Assemble(ExpandTrace(source));
        ASSERT_EQ(LoadScriptData(), 0) << LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
    }

    static ScriptTask& System() { return *TaskOf(FindNode(g_TaskTree.root, "SYSTEM", kFindLeaf)); }

    static std::vector<int64_t> Values() {
        std::vector<int64_t> v;
        for (const TraceEntry& e : Trace()) v.push_back(e.value);
        return v;
    }
    static std::vector<std::string> Texts() {
        std::vector<std::string> v;
        for (const TraceEntry& e : Trace()) v.push_back(e.text);
        return v;
    }
    static std::vector<ErrorCode> Codes() {
        std::vector<ErrorCode> codes;
        for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }

    TempGame game_;
};

}  // namespace script_test
