/*
 * Keeps the numbered variables in g_Variables, indexed by number, and carries out declarations,
 * element reads and writes, and the assignment operators. User numbers reach their typed vector
 * directly through UserElement; reserved numbers go through the reserved readers and refuse
 * element writes. A declaration counts the elements, builds a fresh filled vector and sets type
 * and shape only after that succeeds, so a refusal leaves the variable as it was. The operator
 * tables dispatch by code through template instances, and InstallVariableStore hands the element
 * functions to the evaluator as one access table.
 */
#include "script/script_variable.h"

#include <new>
#include <string>
#include <type_traits>

#include "core/base/checked_math.h"
#include "core/errors/error_report.h"
#include "script/reserved_variables.h"
#include "script/script_data.h"
#include "script/variable_access.h"

namespace {
constexpr ErrorCode kErrNoMemory = 100010;
constexpr ErrorCode kErrTooManyElements = 101100;
constexpr ErrorCode kErrNoElements = 101110;
constexpr ErrorCode kErrWrongType = 101140;
constexpr ErrorCode kErrNoVariableRecord = 108010;
// Every string element owns a copy of the initial text: 4,000,000 elements of a 4 KB text would ask
// for 16 GB in small pieces before anything could refuse it. The copies are counted first.
constexpr uint64_t kMaxInitialTextBytes = uint64_t{256} << 20;

inline bool InRange(const ScriptVariable& v, int64_t element) {
    // The negative test comes first, so the cast to unsigned cannot turn -1 into a huge index that
    // might compare as in range.
    return element >= 0 && static_cast<uint64_t>(element) < v.elementCount;
}

// The element of a user variable of the given type, or null: a reserved number, no record, another
// type, or an index outside the element count (or the array, should the two ever disagree).
template <class T>
T* UserElement(uint32_t var, int64_t element, uint8_t type, std::vector<T> ScriptVariable::*array) {
    // Reserved numbers never give an element pointer, so neither the operator tables nor the
    // direct writes can reach their storage.
    if (var < kFirstUserVariable) return nullptr;
    ScriptVariable* v = FindVariable(var);
    if (!v || v->type != type || !InRange(*v, element)) return nullptr;
    std::vector<T>& values = v->*array;
    if (static_cast<uint64_t>(element) >= values.size()) return nullptr;
    return &values[static_cast<size_t>(element)];
}

// A reserved read's index test: its own element count, or for the reference-based numbers the
// reference itself (which their readers validate).
inline bool ReservedIndexOk(const ScriptVariable& v, uint32_t var, int64_t element) {
    return IsReferenceReserved(var) || InRange(v, element);
}

// Fills a fresh array of the variable's type; the other arrays stay. False after 100010.
template <class T>
bool Fill(std::vector<T>& array, uint64_t count, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        // An empty text skips the test and so avoids dividing by zero. A 4096-byte text allows
        // 268435456 / 4096 = 65536 elements, and 65537 is refused before any copy is made.
        if (!value.empty() && count > kMaxInitialTextBytes / value.size()) {
            ShowScriptError(kErrNoMemory, 1);
            return false;
        }
    }
    try {
        // The vector is built apart and swapped in, so a failed allocation leaves the old array
        // whole; the old contents are freed when fresh leaves scope.
        std::vector<T> fresh(static_cast<size_t>(count), value);
        array.swap(fresh);
    } catch (const std::bad_alloc&) {
        ShowScriptError(kErrNoMemory, 1);
        return false;
    }
    return true;
}

ScriptVariable* RecordOrReport(uint32_t var) {
    ScriptVariable* v = FindVariable(var);
    if (!v) ShowScriptError(kErrNoVariableRecord, 1);
    return v;
}

// Gives the variable a shape, a type and a filled array, or changes nothing.
template <class T>
int Declare(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
            std::vector<T> ScriptVariable::*array, const T& value) {
    ScriptVariable* v = RecordOrReport(var);
    if (!v) return -1;
    // The count is checked before anything is allocated; for example, dimCount 2 with sizes 3 and
    // 4 gives 12 elements.
    const int64_t count = CountVariableElements(dimCount, dims);
    if (count < 0) return -1;
    if (!Fill(v->*array, static_cast<uint64_t>(count), value)) return -1;
    // Reached only after Fill succeeded, so type, shape and count always change together with the
    // array.
    v->type = type;
    v->dimCount = dimCount;
    v->dims = dims;
    v->elementCount = static_cast<uint64_t>(count);
    return 0;
}

template <class T>
int Refill(uint32_t var, uint8_t type, std::vector<T> ScriptVariable::*array, const T& value) {
    ScriptVariable* v = RecordOrReport(var);
    if (!v) return -1;
    // The current dimensions are reused, so an allocator call recounts from whatever dims the
    // record already holds.
    return Declare(var, type, v->dimCount, v->dims, array, value);
}

int ReportWrongType() {
    ShowScriptError(kErrWrongType, 1);
    return -1;
}

// --- element operator tables ---

template <uint8_t Op>
void IntOp(uint32_t var, int64_t element, int64_t operand) {
    // A bad index or a variable of another type makes the operator do nothing, with no report.
    if (int64_t* p = UserElement(var, element, kVarInt, &ScriptVariable::ints)) *p = ApplyIntElementOp(Op, *p, operand);
}
template <uint8_t Op>
void RealOp(uint32_t var, int64_t element, double operand) {
    if (double* p = UserElement(var, element, kVarReal, &ScriptVariable::reals)) *p = ApplyRealElementOp(Op, *p, operand);
}

// --- the evaluator's access table ---

bool StoreShape(uint32_t var, VarShape& out) {
    const ScriptVariable* v = FindVariable(var);
    if (!v) return false;
    out.type = v->type;
    out.dimCount = v->dimCount;
    out.dims = v->dims;
    out.elementCount = v->elementCount;
    return true;
}

int StoreTypeOf(uint32_t var) {
    const ScriptVariable* v = FindVariable(var);
    // -1 marks a missing record, distinct from kVarUndefined (0) for a record that has no type
    // yet.
    return v ? v->type : -1;
}

std::string_view StoreGetString(uint32_t var, int64_t element) {
    const std::string* s = GetStringVarElement(var, element);
    // A failed read becomes an empty view, so the evaluator sees the same result as for an empty
    // text.
    return s ? std::string_view(*s) : std::string_view();
}

int StoreDeclare(uint32_t var, uint8_t type, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) {
    switch (type) {
    case kVarInt: return DeclareIntVariable(var, dimCount, dims, 0);
    case kVarReal: return DeclareRealVariable(var, dimCount, dims, 0.0);
    case kVarString: return DeclareStringVariable(var, dimCount, dims, {});
    // Any type other than integer, real or string is refused with 101140.
    default: return ReportWrongType();
    }
}
}  // namespace

// Entries sit in operator-code order, 0 to 8, because ApplyIntOpToElement and ApplyRealOpToElement
// index these arrays directly by code.
const VariableOps g_VariableOps = {
    {IntOp<kOpSet>, IntOp<kOpAdd>, IntOp<kOpSub>, IntOp<kOpMul>, IntOp<kOpDiv>, IntOp<kOpMod>, IntOp<kOpAnd>,
     IntOp<kOpOr>, IntOp<kOpXor>},
    {RealOp<kOpSet>, RealOp<kOpAdd>, RealOp<kOpSub>, RealOp<kOpMul>, RealOp<kOpDiv>, RealOp<kOpMod>, RealOp<kOpAnd>,
     RealOp<kOpOr>, RealOp<kOpXor>},
};

int64_t CountVariableElements(uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) {
    // A dimCount above 8 is clamped to 8; dimCount 0 runs neither loop and gives count 1, a single
    // element.
    const int n = dimCount < kMaxVariableDims ? dimCount : kMaxVariableDims;
    // Every size must be positive, even when two negative sizes would multiply to a positive count.
    for (int d = 0; d < n; ++d)
        if (static_cast<int32_t>(dims[d]) <= 0) {
            ShowScriptError(kErrNoElements, 1);
            return -1;
        }
    int64_t count = 1;
    for (int d = 0; d < n; ++d) {
        const int64_t size = static_cast<int32_t>(dims[d]);
        // Dividing the limit avoids overflow: count 2000000 with size 2 passes (2000000 is not
        // above 2000000) and gives 4000000, while size 3 fails because 2000000 > 1333333.
        if (count > kMaxVariableElements / size) {
            ShowScriptErrorF(kErrTooManyElements, 1, kMaxVariableElements);
            return -1;
        }
        count *= size;
    }
    return count;
}

// The number is the index into the table, so a number at or past its size has no record.
ScriptVariable* FindVariable(uint32_t var) { return var < g_Variables.size() ? &g_Variables[var] : nullptr; }

int RecountElements(uint32_t var) {
    ScriptVariable* v = RecordOrReport(var);
    if (!v) return -1;
    const int64_t count = CountVariableElements(v->dimCount, v->dims);
    if (count < 0) return -1;
    // Only the count changes; the arrays keep their size, which is why UserElement also tests the
    // array length.
    v->elementCount = static_cast<uint64_t>(count);
    return 0;
}

int AllocIntArray(uint32_t var, int64_t value) { return Refill(var, kVarInt, &ScriptVariable::ints, value); }
int AllocRealArray(uint32_t var, double value) { return Refill(var, kVarReal, &ScriptVariable::reals, value); }
int AllocStringArray(uint32_t var, std::string_view text) {
    return Refill(var, kVarString, &ScriptVariable::strings, std::string(text));
}

int DeclareIntVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                       int64_t value) {
    return Declare(var, kVarInt, dimCount, dims, &ScriptVariable::ints, value);
}
int DeclareRealVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                        double value) {
    return Declare(var, kVarReal, dimCount, dims, &ScriptVariable::reals, value);
}
int DeclareStringVariable(uint32_t var, uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims,
                          std::string_view text) {
    return Declare(var, kVarString, dimCount, dims, &ScriptVariable::strings, std::string(text));
}

int64_t GetIntVarElement(uint32_t var, int64_t element) {
    if (var >= kFirstUserVariable) {
        // The integer array is tried first and then the real one; a string or untyped variable
        // falls through to 0.
        if (const int64_t* p = UserElement(var, element, kVarInt, &ScriptVariable::ints)) return *p;
        if (const double* p = UserElement(var, element, kVarReal, &ScriptVariable::reals)) return DoubleToInt64(*p);
        return 0;
    }
    const ScriptVariable* v = FindVariable(var);
    // A reserved number is tested against its own record's count, unless it is reference-based,
    // whose reader validates the element itself.
    if (!v || !ReservedIndexOk(*v, var, element)) return 0;
    if (v->type == kVarInt) return ReadReservedInt(var, element);
    if (v->type == kVarReal) return DoubleToInt64(ReadReservedReal(var, element));
    return 0;
}

double GetRealVarElement(uint32_t var, int64_t element) {
    if (var >= kFirstUserVariable) {
        if (const double* p = UserElement(var, element, kVarReal, &ScriptVariable::reals)) return *p;
        if (const int64_t* p = UserElement(var, element, kVarInt, &ScriptVariable::ints)) return static_cast<double>(*p);
        return 0.0;
    }
    const ScriptVariable* v = FindVariable(var);
    if (!v || !ReservedIndexOk(*v, var, element)) return 0.0;
    if (v->type == kVarReal) return ReadReservedReal(var, element);
    if (v->type == kVarInt) return static_cast<double>(ReadReservedInt(var, element));
    return 0.0;
}

const std::string* GetStringVarElement(uint32_t var, int64_t element) {
    if (var >= kFirstUserVariable) return UserElement(var, element, kVarString, &ScriptVariable::strings);
    ScriptVariable* v = FindVariable(var);
    if (!v || v->type != kVarString || !ReservedIndexOk(*v, var, element)) return nullptr;
    // The reserved text lands in the variable's own element; a reference-based number's index is a
    // reference, not an element of its own, so its text goes to a scratch text.
    static std::string scratch;
    // The returned pointer aims at the static scratch text or at the element, so the next reserved
    // string read overwrites what it points to.
    std::string* out = &scratch;
    if (InRange(*v, element) && static_cast<uint64_t>(element) < v->strings.size())
        out = &v->strings[static_cast<size_t>(element)];
    *out = ReadReservedString(var, element);
    return out;
}

int SetNumberVarElement(uint32_t var, int64_t element, int64_t value) {
    ScriptVariable* v = FindVariable(var);
    // Reserved numbers, missing records and indexes out of range all give -1 here without a
    // report, before any type test.
    if (!v || var < kFirstUserVariable || !InRange(*v, element)) return -1;
    if (int64_t* p = UserElement(var, element, kVarInt, &ScriptVariable::ints)) {
        *p = value;
        return 0;
    }
    if (double* p = UserElement(var, element, kVarReal, &ScriptVariable::reals)) {
        *p = static_cast<double>(value);
        return 0;
    }
    if (v->type == kVarInt || v->type == kVarReal) return -1;  // the array is shorter than its count
    // Only a string or untyped variable reaches this point, and it reports 101140.
    return ReportWrongType();
}

int SetRealVarElement(uint32_t var, int64_t element, double value) {
    ScriptVariable* v = FindVariable(var);
    if (!v || var < kFirstUserVariable || !InRange(*v, element)) return -1;
    if (double* p = UserElement(var, element, kVarReal, &ScriptVariable::reals)) {
        *p = value;
        return 0;
    }
    if (int64_t* p = UserElement(var, element, kVarInt, &ScriptVariable::ints)) {
        *p = DoubleToInt64(value);
        return 0;
    }
    if (v->type == kVarInt || v->type == kVarReal) return -1;
    return ReportWrongType();
}

int SetStringVarElement(uint32_t var, int64_t element, std::string_view text) {
    ScriptVariable* v = FindVariable(var);
    if (!v || var < kFirstUserVariable || !InRange(*v, element)) return -1;
    if (v->type != kVarString) return ReportWrongType();
    // The element count has already passed; this guards a strings array shorter than that count.
    if (static_cast<uint64_t>(element) >= v->strings.size()) return -1;
    StoreStringVarElement(*v, static_cast<size_t>(element), text);
    return 0;
}

int StoreStringElement(uint32_t var, int64_t element, std::string_view text) {
    return SetStringVarElement(var, element, text);
}

void StoreStringVarElement(ScriptVariable& v, size_t element, std::string_view text) { v.strings[element].assign(text); }

int64_t ApplyIntElementOp(uint8_t op, int64_t current, int64_t operand) {
    switch (op) {
    case kOpSet: return operand;
    case kOpAdd: return WrapAdd(current, operand);
    case kOpSub: return WrapSub(current, operand);
    case kOpMul: return WrapMul(current, operand);
    // A divisor of 0 keeps the current value: 7 /= 0 leaves 7.
    case kOpDiv: return operand == 0 ? current : WrapDiv(current, operand);
    case kOpMod: return operand == 0 ? current : WrapMod(current, operand);
    case kOpAnd: return current & operand;
    case kOpOr: return current | operand;
    case kOpXor: return current ^ operand;
    default: return current;
    }
}

double ApplyRealElementOp(uint8_t op, double current, double operand) {
    switch (op) {
    case kOpSet: return operand;
    case kOpAdd: return current + operand;
    case kOpSub: return current - operand;
    case kOpMul: return current * operand;
    case kOpDiv: return operand == 0.0 ? current : current / operand;
    case kOpMod: {
        // Both sides are truncated: 7.9 %= 2.5 uses 7 and 2 and gives 1.0, while an operand such
        // as 0.6 truncates to 0 and keeps 7.9.
        const int64_t divisor = DoubleToInt64(operand);
        if (divisor == 0) return current;
        return static_cast<double>(WrapMod(DoubleToInt64(current), divisor));
    }
    // 6.7 &= 3.2 becomes 6 & 3 = 2, returned as 2.0.
    case kOpAnd: return static_cast<double>(DoubleToInt64(current) & DoubleToInt64(operand));
    case kOpOr: return static_cast<double>(DoubleToInt64(current) | DoubleToInt64(operand));
    case kOpXor: return static_cast<double>(DoubleToInt64(current) ^ DoubleToInt64(operand));
    default: return current;
    }
}

void ApplyIntOpToElement(uint8_t op, uint32_t var, int64_t element, int64_t operand) {
    // Codes of 9 and above are ignored rather than indexing past the end of the table.
    if (op < kElementOperatorCount) g_VariableOps.ints[op](var, element, operand);
}

void ApplyRealOpToElement(uint8_t op, uint32_t var, int64_t element, double operand) {
    if (op < kElementOperatorCount) g_VariableOps.reals[op](var, element, operand);
}

// Every member is set here; the writes go through the Set functions, so the evaluator's stores
// follow the same refusal of reserved numbers.
void InstallVariableStore() {
    VariableAccess access;
    access.shape = StoreShape;
    access.typeOf = StoreTypeOf;
    access.getInt = GetIntVarElement;
    access.getReal = GetRealVarElement;
    access.getString = StoreGetString;
    access.setNumber = SetNumberVarElement;
    access.setReal = SetRealVarElement;
    access.setString = SetStringVarElement;
    access.declare = StoreDeclare;
    SetVariableAccess(access);
}
