// Builds LoadedScripts in memory for the interpreter tests: commands with their argument records,
// expressions in the data area, a line table, and the dispatch pair with explicit handlers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/command_slots.h"
#include "script/loaded_script.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tests/script/expr_tokens.h"

struct TestArg {
    uint8_t id = 0;
    Expr expr;
    uint8_t kind = 1;
    uint8_t op = 0;
};

struct TestCommand {
    CommandHandler handler = nullptr;
    std::vector<TestArg> args = {};
    uint8_t slot = 0;
    uint32_t line = 0;  // 0: 10 x (index + 1)
};

inline std::unique_ptr<LoadedScript> BuildScript(const std::vector<TestCommand>& commands) {
    auto s = std::make_unique<LoadedScript>();
    s->loaded = true;
    s->commandCount = static_cast<uint32_t>(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        const TestCommand& c = commands[i];
        s->instructions.push_back({c.slot, static_cast<uint8_t>(c.args.size()), 0});
        s->firstArg.push_back(static_cast<uint32_t>(s->args.size()));
        for (const TestArg& a : c.args) {
            ArgumentRecord r;
            r.id = a.id;
            r.kind = a.kind;
            r.op = a.op;
            r.offset = static_cast<uint32_t>(s->data.size());
            r.length = static_cast<uint32_t>(a.expr.bytes().size());
            s->data.insert(s->data.end(), a.expr.bytes().begin(), a.expr.bytes().end());
            s->args.push_back(r);
        }
        s->lines.push_back(c.line ? c.line : static_cast<uint32_t>(10 * (i + 1)));
        s->dispatch[0].push_back(&InstructionGate);
        s->dispatch[1].push_back(c.handler);
    }
    return s;
}

// Puts a script into the script list under a number and a file name; returns it.
inline LoadedScript* InstallScript(int number, std::string name, std::unique_ptr<LoadedScript> script) {
    if (g_ScriptList.names.size() <= static_cast<size_t>(number)) {
        g_ScriptList.names.resize(number + 1);
        g_ScriptList.scripts.resize(number + 1);
    }
    g_ScriptList.names[number] = std::move(name);
    g_ScriptList.scripts[number] = std::move(script);
    return g_ScriptList.scripts[number].get();
}

inline void ClearScripts() { g_ScriptList = ScriptList(); }
