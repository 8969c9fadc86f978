#include "script/variable_access.h"

#include <string>
#include <vector>

#include "core/error_report.h"

namespace {
constexpr ErrorCode kErrNoVariableRecord = 108010;
constexpr ErrorCode kErrTooManyElements = 101100;
constexpr ErrorCode kErrNoElements = 101110;
constexpr int64_t kMaxElements = 4000000;

struct BuiltinVariable {
    VarShape shape;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> strings;
};

std::vector<BuiltinVariable> g_Builtin;

BuiltinVariable* Find(uint32_t var) { return var < g_Builtin.size() ? &g_Builtin[var] : nullptr; }

BuiltinVariable* FindElement(uint32_t var, int64_t element, uint8_t type) {
    BuiltinVariable* v = Find(var);
    if (!v || var < kFirstUserVariableNumber || v->shape.type != type) return nullptr;
    if (element < 0 || static_cast<uint64_t>(element) >= v->shape.elementCount) return nullptr;
    return v;
}

bool BuiltinShape(uint32_t var, VarShape& out) {
    const BuiltinVariable* v = Find(var);
    if (!v) return false;
    out = v->shape;
    return true;
}

int BuiltinTypeOf(uint32_t var) {
    const BuiltinVariable* v = Find(var);
    return v ? v->shape.type : -1;
}

int64_t BuiltinGetInt(uint32_t var, int64_t element) {
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeInt)) return v->ints[static_cast<size_t>(element)];
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeReal))
        return static_cast<int64_t>(v->reals[static_cast<size_t>(element)]);
    return 0;
}

double BuiltinGetReal(uint32_t var, int64_t element) {
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeReal)) return v->reals[static_cast<size_t>(element)];
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeInt))
        return static_cast<double>(v->ints[static_cast<size_t>(element)]);
    return 0.0;
}

std::string_view BuiltinGetString(uint32_t var, int64_t element) {
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeString)) return v->strings[static_cast<size_t>(element)];
    return {};
}

int BuiltinSetNumber(uint32_t var, int64_t element, int64_t value) {
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeInt)) {
        v->ints[static_cast<size_t>(element)] = value;
        return 0;
    }
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeReal)) {
        v->reals[static_cast<size_t>(element)] = static_cast<double>(value);
        return 0;
    }
    return -1;
}

int BuiltinSetReal(uint32_t var, int64_t element, double value) {
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeReal)) {
        v->reals[static_cast<size_t>(element)] = value;
        return 0;
    }
    if (BuiltinVariable* v = FindElement(var, element, kVarTypeInt)) {
        v->ints[static_cast<size_t>(element)] = static_cast<int64_t>(value);
        return 0;
    }
    return -1;
}

int BuiltinSetString(uint32_t var, int64_t element, std::string_view text) {
    BuiltinVariable* v = FindElement(var, element, kVarTypeString);
    if (!v) return -1;
    v->strings[static_cast<size_t>(element)].assign(text);
    return 0;
}

int BuiltinDeclare(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVarDims>& dims) {
    BuiltinVariable* v = Find(var);
    if (!v) {
        ShowScriptError(kErrNoVariableRecord, 1);
        return -1;
    }
    int64_t count = 1;
    for (int d = 0; d < dimCount && d < kMaxVarDims; ++d) {
        const int64_t size = static_cast<int32_t>(dims[d]);
        if (size <= 0) {
            ShowScriptError(kErrNoElements, 1);
            return -1;
        }
        if (count > kMaxElements) break;
        count *= size;
    }
    if (count > kMaxElements) {
        ShowScriptErrorF(kErrTooManyElements, 1, kMaxElements);
        return -1;
    }
    v->shape.type = type;
    v->shape.dimCount = dimCount;
    v->shape.dims = dims;
    v->shape.elementCount = static_cast<uint64_t>(count);
    v->ints.clear();
    v->reals.clear();
    v->strings.clear();
    if (type == kVarTypeInt) v->ints.assign(static_cast<size_t>(count), 0);
    if (type == kVarTypeReal) v->reals.assign(static_cast<size_t>(count), 0.0);
    if (type == kVarTypeString) v->strings.assign(static_cast<size_t>(count), std::string());
    return 0;
}

constexpr VariableAccess kBuiltinAccess{BuiltinShape,     BuiltinTypeOf,   BuiltinGetInt,
                                        BuiltinGetReal,   BuiltinGetString, BuiltinSetNumber,
                                        BuiltinSetReal,   BuiltinSetString, BuiltinDeclare};


template <class F>
void Take(F& slot, F given, F fallback) {
    slot = given ? given : fallback;
}
}  // namespace

VariableAccess g_VariableAccess = kBuiltinAccess;

void SetVariableAccess(const VariableAccess& a) {
    Take(g_VariableAccess.shape, a.shape, kBuiltinAccess.shape);
    Take(g_VariableAccess.typeOf, a.typeOf, kBuiltinAccess.typeOf);
    Take(g_VariableAccess.getInt, a.getInt, kBuiltinAccess.getInt);
    Take(g_VariableAccess.getReal, a.getReal, kBuiltinAccess.getReal);
    Take(g_VariableAccess.getString, a.getString, kBuiltinAccess.getString);
    Take(g_VariableAccess.setNumber, a.setNumber, kBuiltinAccess.setNumber);
    Take(g_VariableAccess.setReal, a.setReal, kBuiltinAccess.setReal);
    Take(g_VariableAccess.setString, a.setString, kBuiltinAccess.setString);
    Take(g_VariableAccess.declare, a.declare, kBuiltinAccess.declare);
}

const VariableAccess& BuiltinVariableAccess() { return kBuiltinAccess; }

void ResetBuiltinVariables(int64_t highest) {
    g_Builtin.clear();
    g_Builtin.shrink_to_fit();
    if (highest >= 0) g_Builtin.resize(static_cast<size_t>(highest) + 1);
}
