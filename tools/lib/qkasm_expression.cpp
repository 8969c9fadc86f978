/*
 * Compiles one infix expression into postfix tokens in three passes over a node tree. Parser reads
 * tokens from a Lexer by precedence climbing and builds the tree. Typer gives each node a value
 * type and reports whether real arithmetic occurs outside subscripts. Emit writes operands before
 * their operator, so "a + b * c" becomes a, b, c, *, +. ParseAndCompile runs these passes in that
 * order, and FoldConstant reuses Parser with no symbol lookup to fold numeric literals. Every pass
 * recurses, so both parse recursion and tree height are capped at kMaxExpressionDepth.
 */
#include "tools/lib/qkasm_expression.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/lead_byte.h"
#include "script/script_data.h"

namespace qkasm {
namespace {

// Parsing, typing, emitting and freeing walk the tree recursively: deeper trees (thousands of "(" or
// unary "-", or very long operator chains) are refused before they can exhaust the stack.
constexpr int kMaxExpressionDepth = 1000;
// Only nodes with this prefix take their type from varType; a "`" or "#" prefix always types as an
// integer.
constexpr uint8_t kPlainPrefix = '$';

// One struct serves every kind, and k decides which fields matter: i for kInt, d for kReal, s for
// kStr, var and varType for kVar and kWhole, op for kUnary and kBinary. For kVar, kids holds the
// subscript expressions in source order.
struct Node {
    enum class K { kInt, kReal, kStr, kVar, kWhole, kUnary, kBinary, kCast } k = K::kInt;
    int64_t i = 0;
    double d = 0;
    std::string s;
    uint32_t var = 0;
    // Typer reads 2 as real, 3 as text and any other value as an integer.
    uint8_t varType = 1;
    uint8_t prefix = kPlainPrefix;
    bool element = false;        // kVar with subscripts
    std::string op;              // kUnary / kBinary: the source operator
    char castOp = 0;             // kCast: 's', 'i', or 0 for a type mark only
    ValueType castType = ValueType::kInt;
    std::vector<std::unique_ptr<Node>> kids;
    ValueType type = ValueType::kInt;
    int depth = 1;  // of the tree below and including this node
};
using NodePtr = std::unique_ptr<Node>;

// A higher precedence binds tighter, and opcode is the postfix token Emit writes for the operator.
struct BinaryOp {
    std::string_view text;
    int precedence;
    char opcode;
};

constexpr BinaryOp kBinaryOps[] = {
    {"||", 1, '|'}, {"&&", 2, '&'}, {"|", 3, 'O'},  {"^", 4, '^'},  {"&", 5, 'A'},  {"==", 6, '='},
    {"!=", 6, '!'}, {"<", 7, '<'},  {">", 7, '>'},  {"<=", 7, 'S'}, {">=", 7, 'Z'}, {"+", 8, '+'},
    {"-", 8, '-'},  {"*", 9, '*'},  {"/", 9, '/'},  {"%", 9, '%'},
};

// Only punctuation tokens can match. The lexer hands over "==", "<=" and similar as single tokens,
// and "+=" as an assign token, so an assignment ends the expression here.
const BinaryOp* FindBinary(const Token& t) {
    if (t.kind != TokenKind::kPunct) return nullptr;
    for (const BinaryOp& op : kBinaryOps)
        if (op.text == t.text) return &op;
    return nullptr;
}

class Parser {
public:
    Parser(Lexer& lexer, SymbolLookup lookup, const void* context) : lx_(lexer), lookup_(lookup), context_(context) {}

    // Precedence climbing. The right operand is parsed with precedence + 1, so operators of the
    // same level group to the left: for "a - b - c", the inner call takes only b and stops at the
    // second "-" (8 < 9), giving (a - b), and the loop then adds "- c".
    NodePtr expression(int minPrecedence = 1) {
        NestingGuard guard(*this);
        if (!guard.ok) return fail(kTooDeep);
        NodePtr left = unary();
        while (left) {
            const BinaryOp* op = FindBinary(lx_.peek());
            if (!op || op->precedence < minPrecedence) break;
            lx_.take();
            NodePtr right = expression(op->precedence + 1);
            if (!right) return nullptr;
            auto node = std::make_unique<Node>();
            node->k = Node::K::kBinary;
            node->op = op->text;
            node->kids.push_back(std::move(left));
            node->kids.push_back(std::move(right));
            // The loop builds long chains such as "a+b+c+..." without deeper recursion, but the
            // tree grows one level per operator, so only this height check stops them.
            if (!Deepen(*node)) return fail(kTooDeep);
            left = std::move(node);
        }
        return left;
    }

    // Holds the first failure only; later messages from unwinding calls are dropped.
    std::string error;

private:
    static constexpr const char* kTooDeep = "expression too deep";

    // Counts the parser's own recursion (each "(" and each unary operator takes a level).
    struct NestingGuard {
        // Counts active calls of expression() and unary(), not tree height. The destructor undoes
        // the count on every return path, including failures.
        Parser& p;
        bool ok;
        explicit NestingGuard(Parser& parser) : p(parser), ok(++parser.nesting_ <= kMaxExpressionDepth) {}
        ~NestingGuard() { --p.nesting_; }
    };
    int nesting_ = 0;

    // Sets the node's depth from its kids; false when the tree grew too deep.
    static bool Deepen(Node& node) {
        int deepest = 0;
        for (const NodePtr& kid : node.kids) deepest = std::max(deepest, kid->depth);
        node.depth = deepest + 1;
        return node.depth <= kMaxExpressionDepth;
    }

    // Returns null so a caller can write "return fail(...)"; the first message wins.
    NodePtr fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return nullptr;
    }

    // "-" and "!" make nodes, so "--5" is Unary(-, Unary(-, 5)). A unary "+" makes no node, but
    // each recursion still counts against the nesting limit.
    NodePtr unary() {
        NestingGuard guard(*this);
        if (!guard.ok) return fail(kTooDeep);
        if (lx_.isPunct("-") || lx_.isPunct("!")) {
            const std::string op = lx_.take().text;
            NodePtr operand = unary();
            if (!operand) return nullptr;
            auto node = std::make_unique<Node>();
            node->k = Node::K::kUnary;
            node->op = op;
            node->kids.push_back(std::move(operand));
            if (!Deepen(*node)) return fail(kTooDeep);
            return node;
        }
        if (lx_.acceptPunct("+")) return unary();
        return primary();
    }

    // The order of checks matters. Literals come first, then "(". The names str, num, int and real
    // are casts only when a "(" follows, so without one they are read as variables.
    NodePtr primary() {
        const Token& t = lx_.peek();
        auto node = std::make_unique<Node>();
        switch (t.kind) {
            case TokenKind::kInt:
                node->k = Node::K::kInt;
                node->i = lx_.take().intValue;
                return node;
            case TokenKind::kReal:
                node->k = Node::K::kReal;
                node->d = lx_.take().realValue;
                return node;
            case TokenKind::kString:
                node->k = Node::K::kStr;
                node->s = lx_.take().text;
                return node;
            // The lexer's own message, for example a malformed number, becomes the parse error.
            case TokenKind::kError: return fail(t.text);
            case TokenKind::kEnd: return fail("expression expected");
            default: break;
        }
        if (lx_.acceptPunct("(")) {
            NodePtr inner = expression();
            if (!inner) return nullptr;
            if (!lx_.acceptPunct(")")) return fail("\")\" expected");
            return inner;
        }
        if (t.kind == TokenKind::kIdent && lx_.peekSecond().kind == TokenKind::kPunct &&
            lx_.peekSecond().text == "(") {
            const std::string name = t.text;
            if (name == "str" || name == "num" || name == "int" || name == "real") {
                lx_.take();
                lx_.take();
                NodePtr inner = expression();
                if (!inner) return nullptr;
                if (!lx_.acceptPunct(")")) return fail("\")\" expected");
                node->k = Node::K::kCast;
                // int() and real() get no opcode: Emit writes nothing for them, and they only set
                // castType.
                node->castOp = name == "str" ? 's' : name == "num" ? 'i' : 0;
                node->castType = name == "str" ? ValueType::kString
                                 : name == "real" ? ValueType::kReal
                                                  : ValueType::kInt;
                node->kids.push_back(std::move(inner));
                if (!Deepen(*node)) return fail(kTooDeep);
                return node;
            }
        }
        // "@name" takes a whole variable without subscripts; variable() first sets kVar, and the
        // kind is then changed to kWhole.
        if (lx_.isPunct("@")) {
            lx_.take();
            if (!variable(*node)) return nullptr;
            node->k = Node::K::kWhole;
            return node;
        }
        if (lx_.isPunct("`") || lx_.isPunct("#")) {
            // The prefix character's byte is kept and later written as the first payload byte of
            // the variable token.
            node->prefix = static_cast<uint8_t>(lx_.take().text[0]);
            if (!variable(*node) || !subscripts(*node)) return nullptr;
            return node;
        }
        if (t.kind == TokenKind::kIdent || t.kind == TokenKind::kVarNumber) {
            if (!variable(*node) || !subscripts(*node)) return nullptr;
            return node;
        }
        return fail("unexpected \"" + t.text + "\" in expression");
    }

    // A symbol from the lookup takes precedence over the numeric form. With no lookup, as in
    // FoldConstant, only "$n" names are accepted, and anything else is an unknown variable.
    bool variable(Node& node) {
        const Token t = lx_.take();
        if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kVarNumber) {
            fail("variable name expected");
            return false;
        }
        const VariableSymbol* sym = lookup_ ? lookup_(context_, t.text) : nullptr;
        if (sym) {
            node.var = sym->number;
            node.varType = sym->type;
        } else if (t.kind == TokenKind::kVarNumber) {
            // Checked before it is narrowed: $4294968296 must not become $1000.
            if (t.intValue < 0 || t.intValue > kMaxVariableNumber) {
                fail("variable number out of range " + t.text.substr(1) + " (takes 0 to " +
                     std::to_string(kMaxVariableNumber) + ")");
                return false;
            }
            node.var = static_cast<uint32_t>(t.intValue);
            node.varType = 1;
        } else {
            fail("unknown variable \"" + t.text + "\"");
            return false;
        }
        // This also checks numbers that come from the symbol lookup, not just those written as
        // "$n".
        if (node.var > kMaxVariableNumber) {
            fail("variable number " + std::to_string(node.var) + " does not fit 16 bits");
            return false;
        }
        node.k = Node::K::kVar;
        return true;
    }

    // "[a][b]" or "[a, b]".
    bool subscripts(Node& node) {
        while (lx_.acceptPunct("[")) {
            do {
                NodePtr sub = expression();
                if (!sub) return false;
                node.kids.push_back(std::move(sub));
                if (!Deepen(node)) {
                    fail(kTooDeep);
                    return false;
                }
            } while (lx_.acceptPunct(","));
            if (!lx_.acceptPunct("]")) {
                fail("\"]\" expected");
                return false;
            }
            node.element = true;
        }
        return true;
    }

    Lexer& lx_;
    SymbolLookup lookup_;
    const void* context_;
};

// Walks the whole tree even after an error, keeping only the first message. After a failure,
// n.type keeps whatever it held.
struct Typer {
    std::string error;

    // Sets node types; returns whether real arithmetic is needed outside subscripts.
    bool type(Node& n) {
        switch (n.k) {
            case Node::K::kInt: n.type = ValueType::kInt; return false;
            case Node::K::kReal: n.type = ValueType::kReal; return true;
            case Node::K::kStr: n.type = ValueType::kString; return false;
            case Node::K::kWhole: n.type = ValueType::kInt; return false;
            case Node::K::kVar: {
                // The real flag of a subscript is dropped, which is why real arithmetic inside
                // subscripts does not make the whole expression real.
                for (NodePtr& sub : n.kids) {
                    type(*sub);
                    if (sub->type == ValueType::kString) fail("a subscript must be a number");
                }
                if (n.prefix != kPlainPrefix) {
                    n.type = ValueType::kInt;
                    return false;
                }
                n.type = n.varType == 2 ? ValueType::kReal : n.varType == 3 ? ValueType::kString : ValueType::kInt;
                return n.type == ValueType::kReal;
            }
            case Node::K::kCast: {
                // The result counts as real if the operand used real arithmetic or the cast itself
                // is real().
                const bool real = type(*n.kids[0]);
                n.type = n.castType;
                return real || n.castType == ValueType::kReal;
            }
            case Node::K::kUnary: {
                const bool real = type(*n.kids[0]);
                if (n.kids[0]->type == ValueType::kString) fail("\"" + n.op + "\" needs a number");
                // "!" always gives an integer; "-" keeps its operand's type.
                n.type = n.op == "!" ? ValueType::kInt : n.kids[0]->type;
                return real;
            }
            case Node::K::kBinary: {
                const bool leftReal = type(*n.kids[0]);
                const bool rightReal = type(*n.kids[1]);
                const bool real = leftReal || rightReal;
                const ValueType l = n.kids[0]->type, r = n.kids[1]->type;
                const bool anyString = l == ValueType::kString || r == ValueType::kString;
                // "+" with a text on either side joins texts; Emit converts the non-text side with
                // "s". For example, "n=" + 5 emits M, B 5, s, then +.
                if (n.op == "+") {
                    n.type = anyString ? ValueType::kString
                             : (l == ValueType::kReal || r == ValueType::kReal) ? ValueType::kReal
                                                                                : ValueType::kInt;
                } else if (n.op == "==" || n.op == "!=") {
                    // Two texts may be compared, but a text may not be compared with a number. The
                    // result is an integer either way.
                    if (anyString && l != r) fail("a text compares only with a text");
                    n.type = ValueType::kInt;
                } else if (anyString) {
                    fail("\"" + n.op + "\" needs numbers");
                } else if (n.op == "-" || n.op == "*" || n.op == "/" || n.op == "%") {
                    n.type = (l == ValueType::kReal || r == ValueType::kReal) ? ValueType::kReal : ValueType::kInt;
                } else {
                    // Comparisons, logical and bitwise operators all give integers.
                    n.type = ValueType::kInt;
                }
                return real;
            }
        }
        return false;
    }

    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }
};

// The payload is the prefix byte followed by the variable number, low byte first. Only the low 16
// bits of number are written.
void AppendVarToken(std::vector<uint8_t>& out, uint8_t opcode, uint8_t prefix, uint32_t number) {
    const uint8_t payload[] = {prefix, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    AppendToken(out, opcode, payload);
}

// Writes the eight bytes of the double's bit pattern, least significant first. memcpy reads the
// bits without breaking type-aliasing rules.
void AppendReal(std::vector<uint8_t>& out, double v) {
    uint8_t payload[8];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(bits >> (8 * i));
    AppendToken(out, 'F', payload);
}

// Postfix output: each child is emitted before its own operator. Returns false only when a string
// literal cannot be encoded.
bool Emit(const Node& n, std::vector<uint8_t>& out, std::string& error) {
    switch (n.k) {
        case Node::K::kInt: AppendIntConstant(out, n.i); return true;
        case Node::K::kReal: AppendReal(out, n.d); return true;
        case Node::K::kStr: return AppendStringLiteral(out, n.s, error);
        case Node::K::kWhole: AppendVarToken(out, 'v', kPlainPrefix, n.var); return true;
        // A plain variable is one H token. An element is a V token, its subscript expressions,
        // then an empty ")" token that closes the list.
        case Node::K::kVar:
            if (!n.element) {
                AppendVarToken(out, 'H', n.prefix, n.var);
                return true;
            }
            AppendVarToken(out, 'V', n.prefix, n.var);
            for (const NodePtr& sub : n.kids)
                if (!Emit(*sub, out, error)) return false;
            AppendToken(out, ')', {});
            return true;
        case Node::K::kCast:
            if (!Emit(*n.kids[0], out, error)) return false;
            // str() of a text and num() of a number change nothing.
            if (n.castOp == 's' && n.kids[0]->type == ValueType::kString) return true;
            if (n.castOp == 'i' && n.kids[0]->type != ValueType::kString) return true;
            if (n.castOp) AppendToken(out, static_cast<uint8_t>(n.castOp), {});
            return true;
        case Node::K::kUnary: {
            const Node& operand = *n.kids[0];
            // Negative literals are folded: "-5" becomes B FB instead of B 05 followed by R. The
            // negation is done in unsigned arithmetic so it never overflows.
            if (n.op == "-" && operand.k == Node::K::kInt) {
                AppendIntConstant(out, static_cast<int64_t>(0 - static_cast<uint64_t>(operand.i)));
                return true;
            }
            if (n.op == "-" && operand.k == Node::K::kReal) {
                AppendReal(out, -operand.d);
                return true;
            }
            if (!Emit(operand, out, error)) return false;
            if (n.op == "-") {
                AppendToken(out, 'R', {});
            } else {  // "!x" is "x == 0"
                AppendIntConstant(out, 0);
                AppendToken(out, '=', {});
            }
            return true;
        }
        case Node::K::kBinary: {
            // Only a "+" typed as text joins texts; each non-text operand is converted with "s"
            // right after it is emitted.
            const bool textJoin = n.op == "+" && n.type == ValueType::kString;
            for (const NodePtr& kid : n.kids) {
                if (!Emit(*kid, out, error)) return false;
                if (textJoin && kid->type != ValueType::kString) AppendToken(out, 's', {});
            }
            // Each operator text appears once in kBinaryOps, so exactly one opcode follows the
            // operands.
            for (const BinaryOp& op : kBinaryOps)
                if (op.text == n.op) AppendToken(out, static_cast<uint8_t>(op.opcode), {});
            return true;
        }
    }
    return false;
}

// Folds only integer and real literals, unary minus, and + - * /. Any other node, including "%",
// variables and casts, makes it return false. Integer results wrap modulo 2^64. Real division
// follows floating-point rules, while integer division by zero or INT64_MIN / -1 is refused. For
// example, 7/2 gives 3 and 7/2.0 gives 3.5.
bool FoldNode(const Node& n, bool& isReal, int64_t& i, double& d) {
    switch (n.k) {
        case Node::K::kInt: isReal = false; i = n.i; return true;
        case Node::K::kReal: isReal = true; d = n.d; return true;
        case Node::K::kUnary: {
            if (n.op != "-" || !FoldNode(*n.kids[0], isReal, i, d)) return false;
            // Both fields are negated; isReal decides which one the caller reads.
            i = static_cast<int64_t>(0 - static_cast<uint64_t>(i));
            d = -d;
            return true;
        }
        case Node::K::kBinary: {
            bool lr, rr;
            int64_t li, ri;
            double ld, rd;
            if (!FoldNode(*n.kids[0], lr, li, ld) || !FoldNode(*n.kids[1], rr, ri, rd)) return false;
            isReal = lr || rr;
            if (isReal) {
                // Once either side is real, both sides are computed as doubles.
                const double a = lr ? ld : static_cast<double>(li), b = rr ? rd : static_cast<double>(ri);
                if (n.op == "+") d = a + b;
                else if (n.op == "-") d = a - b;
                else if (n.op == "*") d = a * b;
                else if (n.op == "/") d = a / b;
                else return false;
                return true;
            }
            const uint64_t a = static_cast<uint64_t>(li), b = static_cast<uint64_t>(ri);
            if (n.op == "+") i = static_cast<int64_t>(a + b);
            else if (n.op == "-") i = static_cast<int64_t>(a - b);
            else if (n.op == "*") i = static_cast<int64_t>(a * b);
            else if (n.op == "/" && ri != 0 && !(li == INT64_MIN && ri == -1)) i = li / ri;
            else return false;
            return true;
        }
        default: return false;
    }
}
}  // namespace

// The length is written as two bytes, low byte first, before the payload.
void AppendToken(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> payload) {
    out.push_back(opcode);
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

void AppendIntConstant(std::vector<uint8_t>& out, int64_t v) {
    uint8_t payload[8];
    size_t size = 8;
    uint8_t opcode = 'L';
    if (v >= INT8_MIN && v <= INT8_MAX) size = 1, opcode = 'B';
    else if (v >= INT16_MIN && v <= INT16_MAX) size = 2, opcode = 'W';
    else if (v >= INT32_MIN && v <= INT32_MAX) size = 4, opcode = 'I';
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    AppendToken(out, opcode, std::span(payload, size));
}

// Frames the text between two copies of a delimiter. The delimiter is the first candidate that
// never occurs as a standalone byte. Trail bytes of two-byte characters do not count, so they may
// equal it. For example, text containing a double quote gets "'" as its delimiter. Backslash,
// newline and tab are written as escapes.
bool EncodeLiteralPayload(std::string_view text, std::vector<uint8_t>& payload) {
    // Which bytes stand alone (not inside a two-byte character); a delimiter must not be one of them.
    bool standalone[256] = {};
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(c)) {
            if (i + 1 >= text.size()) return false;  // the delimiter would become its trail byte
            ++i;
            continue;
        }
        standalone[c] = true;
    }
    uint8_t delimiter = 0;
    for (uint8_t candidate : std::string_view("\"'|~^`#@$%&*+,-./:;<=>?[]_{}()!")) {
        if (!standalone[candidate]) {
            delimiter = candidate;
            break;
        }
    }
    // If every candidate occurs in the text, no delimiter can be chosen and encoding fails.
    if (!delimiter) return false;
    payload.clear();
    payload.push_back(delimiter);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(c)) {
            payload.push_back(c);
            payload.push_back(static_cast<uint8_t>(text[++i]));
        } else if (c == '\\') {
            payload.push_back('\\');
            payload.push_back('\\');
        } else if (c == '\n') {
            payload.push_back('\\');
            payload.push_back('n');
        } else if (c == '\t') {
            payload.push_back('\\');
            payload.push_back('t');
        } else {
            payload.push_back(c);
        }
    }
    payload.push_back(delimiter);
    // The limit matches the two-byte length field that AppendToken writes.
    return payload.size() <= 0xFFFF;
}

bool AppendStringLiteral(std::vector<uint8_t>& out, std::string_view text, std::string& error) {
    std::vector<uint8_t> payload;
    if (!EncodeLiteralPayload(text, payload)) {
        error = "text cannot be written as a literal (no free delimiter, too long, or cut inside a character)";
        return false;
    }
    AppendToken(out, 'M', payload);
    return true;
}

// Tokens after the expression are not checked here; the caller decides whether they may follow.
// Kind is 1 for an integer, 2 for a real or for any real arithmetic in a number, 3 for a text and
// 4 for a text with real arithmetic inside.
bool ParseAndCompile(Lexer& lexer, SymbolLookup lookup, const void* context, CompiledExpression& out,
                     std::string& error) {
    Parser parser(lexer, lookup, context);
    NodePtr root = parser.expression();
    if (!root) {
        error = parser.error;
        return false;
    }
    Typer typer;
    const bool real = typer.type(*root);
    if (!typer.error.empty()) {
        error = typer.error;
        return false;
    }
    // out is reset so a partial emit never leaves bytes from a previous expression behind.
    out = {};
    if (!Emit(*root, out.bytes, error)) return false;
    out.type = root->type;
    if (root->type == ValueType::kString) out.kind = real ? 4 : 3;
    else out.kind = (real || root->type == ValueType::kReal) ? 2 : 1;
    return true;
}

bool CompileExpression(std::string_view text, SymbolLookup lookup, const void* context, CompiledExpression& out,
                       std::string& error) {
    Lexer lexer(text);
    if (!ParseAndCompile(lexer, lookup, context, out, error)) return false;
    // Unlike ParseAndCompile, this requires the text to hold exactly one expression.
    if (!lexer.atEnd()) {
        error = "unexpected \"" + lexer.peek().text + "\" after the expression";
        return false;
    }
    return true;
}

// Parses with no symbol lookup, so a name fails with "unknown variable", and "$n" parses but
// FoldNode refuses it. Tokens after the constant are left for the caller.
bool FoldConstant(Lexer& lexer, bool& isReal, int64_t& intValue, double& realValue, std::string& error) {
    Parser parser(lexer, nullptr, nullptr);
    NodePtr root = parser.expression();
    if (!root) {
        error = parser.error.empty() ? "constant expected" : parser.error;
        return false;
    }
    if (!FoldNode(*root, isReal, intValue, realValue)) {
        error = "a constant number is needed here";
        return false;
    }
    return true;
}

}  // namespace qkasm
