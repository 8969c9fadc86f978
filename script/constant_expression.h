// A constant folder over compiled expressions: what loading needs to turn a constant label name or an
// initial string value into text before the expression evaluator is plugged in. It knows literals
// (M), constants (B W I L F), negation (R), number-to-text (s), the four arithmetic operators, "+"
// on texts and the no-op ","; a variable opcode (H V v ")") aborts, anything else fails.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "script/loaded_script.h"

ExprTextResult EvalConstantExprText(std::span<const uint8_t> expr, int mode, bool constantOnly, std::string& out);
