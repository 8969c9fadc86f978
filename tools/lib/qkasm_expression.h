// Infix expressions of the text form, parsed from a lexer and compiled to postfix tokens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/qkasm.h"
#include "tools/lib/qkasm_lexer.h"

namespace qkasm {

// Parses one expression from the lexer's current token; stops before the first token that cannot
// continue it (an identifier, "=", ",", the end of the line...). False with a message on error.
bool ParseAndCompile(Lexer& lexer, SymbolLookup lookup, const void* context, CompiledExpression& out,
                     std::string& error);

// Appends one token: opcode, u16 payload length, payload.
void AppendToken(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> payload);
// The smallest of B, W, I, L that holds the value.
void AppendIntConstant(std::vector<uint8_t>& out, int64_t value);
// A string literal token (M).
bool AppendStringLiteral(std::vector<uint8_t>& out, std::string_view text, std::string& error);

// Folds a constant integer or real expression (literals, unary minus, + - * /); false when it is
// not constant.
bool FoldConstant(Lexer& lexer, bool& isReal, int64_t& intValue, double& realValue, std::string& error);

}  // namespace qkasm
