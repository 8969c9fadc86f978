// The one report for compiled data that cannot be used as it stands.
#pragma once
#include <string_view>

#include "core/errors/error_report.h"

// Internal error: malformed data. Raised for a compiled table or script body whose counts, sizes,
// offsets or fields do not fit the file; always fatal.
constexpr ErrorCode kErrMalformedData = 900000;

inline void ReportMalformedData(std::string_view gamePath) { ShowErrorF(kErrMalformedData, 1, gamePath); }
