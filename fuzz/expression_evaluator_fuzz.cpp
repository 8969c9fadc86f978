// Expression byte code comes from script bodies on disk or in packs. Byte 0 chooses the mode
// (low two bits + 1), declaration mode (bit 2) and constant-only mode (bit 3); the rest is the
// expression, run against a few variables of every shape.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "platform/dialogs/message_box.h"
#include "script/expression_evaluator.h"
#include "script/variable_access.h"
#include "fuzz/fuzz_support.h"

namespace {
void DeclareVariables() {
    ResetVariableTable(1100);
    VarDeclare(50, kVarInt, 1, {16});
    VarDeclare(1000, kVarInt, 2, {3, 4});
    VarDeclare(1001, kVarReal, 1, {5});
    VarDeclare(1002, kVarString, 1, {2});
    VarSetString(1002, 1, "text");
    VarDeclare(1003, kVarInt, 8, {2, 2, 2, 2, 2, 2, 2, 2});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static const bool ready = (DeclareVariables(), true);
    (void)ready;
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> expr(data + 1, size - 1);
    SetExprDeclarationMode((control & 4) != 0);
    RegisterExprOpcodes((control & 8) == 0);
    static std::array<char, kExprStringBytes> out;
    switch (control & 3) {
    case 0: EvalIntExpr(expr); break;
    case 1: EvalRealExpr(expr); break;
    case 2: EvalStringExpr(expr, out); break;
    case 3: EvalStringExprReal(expr, out); break;
    }
    RegisterExprOpcodes(true);
    SetExprDeclarationMode(false);
    return 0;
}
