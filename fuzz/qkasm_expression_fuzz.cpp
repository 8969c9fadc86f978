// The assembler's infix expressions: parsed, typed and compiled; a compiled expression is then run by
// the engine's evaluator against variables of the names it knows, which must accept whatever the
// assembler writes. Constant folding (used for dimensions and initial values) runs on the same text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "script/expression_evaluator.h"
#include "script/variable_access.h"
#include "tools/lib/qkasm.h"
#include "tools/lib/qkasm_expression.h"
#include "tools/lib/qkasm_lexer.h"

namespace {
const qkasm::VariableSymbol* Lookup(const void*, std::string_view name) {
    static const qkasm::VariableSymbol kInt{1000, 1}, kReal{1001, 2}, kText{1002, 3}, kGrid{1003, 1};
    if (name == "n") return &kInt;
    if (name == "r") return &kReal;
    if (name == "s") return &kText;
    if (name == "g") return &kGrid;
    return nullptr;
}

bool Declare() {
    RegisterExprOpcodes(true);
    ResetVariableTable(1100);
    VarDeclare(1000, kVarInt, 1, {4});
    VarDeclare(1001, kVarReal, 0, {});
    VarDeclare(1002, kVarString, 1, {3});
    VarDeclare(1003, kVarInt, 2, {3, 3});
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool declared = Declare();
    (void)declared;
    if (size > 4096) return 0;  // deep nesting is refused well before this
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qkasm::CompiledExpression compiled;
    std::string error;
    if (qkasm::CompileExpression(text, Lookup, nullptr, compiled, error)) {
        static std::array<char, kExprStringBytes> out;
        switch (compiled.kind) {
        case 1: EvalIntExpr(compiled.bytes); break;
        case 2: EvalRealExpr(compiled.bytes); break;
        case 3: EvalStringExpr(compiled.bytes, out); break;
        default: EvalStringExprReal(compiled.bytes, out); break;
        }
    }
    qkasm::Lexer lexer(text);
    bool isReal = false;
    int64_t i = 0;
    double d = 0;
    (void)qkasm::FoldConstant(lexer, isReal, i, d, error);
    return 0;
}
