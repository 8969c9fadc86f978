// The math command's integer calculator: evaluates an arithmetic text such as "(2+3)*4" at run time.
// It never reports an error: whatever it cannot read counts as 0 or ends the expression.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The calculator reads at most this many bytes of a text (the rest is ignored), and stops at a NUL.
constexpr size_t kCalculatorTextBytes = 1023;
// Parentheses open inside each other at most this deep; a deeper "(" reads as 0 and ends the input.
constexpr int kCalculatorMaxNesting = 256;

// Grammar: expression = ["+"|"-"] term {("+"|"-") term}; term = factor {("*"|"/"|"%") factor};
// factor = digits | "(" expression [")"]. Spaces and tabs are skipped; a newline or the end of the
// text ends the input; an operator with nothing after it is ignored; any other character reads as 0
// and ends the expression. Division and remainder by 0 keep the left value; all arithmetic wraps in
// 64 bits (INT64_MIN / -1 gives INT64_MIN) and a digit run beyond INT64_MAX reads as INT64_MAX.
int64_t EvalIntegerText(std::string_view text);
