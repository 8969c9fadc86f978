#include "script/script_variable.h"

#include "core/error_report.h"

namespace {
constexpr ErrorCode kErrTooManyElements = 101100;
constexpr ErrorCode kErrNoElements = 101110;
}  // namespace

int64_t CountVariableElements(uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims) {
    int64_t count = 1;
    for (uint8_t d = 0; d < dimCount && d < kMaxVariableDims; ++d) {
        const int64_t size = static_cast<int32_t>(dims[d]);
        // A size of 0 or below is no shape at all, even when two negative sizes would multiply to a
        // positive count.
        if (size <= 0) {
            ShowScriptError(kErrNoElements, 1);
            return -1;
        }
        // Stop before the product can overflow: past the limit the answer is known.
        if (count > kMaxVariableElements / size + 1) {
            count = kMaxVariableElements + 1;
            break;
        }
        count *= size;
    }
    if (count > kMaxVariableElements) {
        ShowScriptErrorF(kErrTooManyElements, 1, static_cast<int64_t>(kMaxVariableElements));
        return -1;
    }
    return count;
}
