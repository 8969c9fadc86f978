/*
 * A recursive-descent evaluator with one token of lookahead in token_, which Next fills by
 * scanning text_ from pos_. Expression, Term and Factor follow the header's grammar, and depth
 * travels down to bound parenthesis nesting. EvalIntegerText trims the text and runs one
 * Expression; any text left unread is ignored.
 */
#include "script/math/integer_calculator.h"

#include <algorithm>
#include <limits>

#include "core/base/checked_math.h"

namespace {
enum class TokenKind { kEnd, kDigits, kChar };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;
    // text[0] is only read for kChar tokens, which always hold exactly one character.
    bool Is(char c) const { return kind == TokenKind::kChar && text[0] == c; }
};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Calculator {
public:
    explicit Calculator(std::string_view text) : text_(text) { Next(); }

    int64_t Expression(int depth) {
        bool negate = false;
        if (token_.Is('+') || token_.Is('-')) {
            negate = token_.Is('-');
            Next();
        }
        int64_t value = Term(depth);
        // The sign applies to the whole first term, so "-2*3" reads 6 and then negates it to -6.
        if (negate) value = WrapNeg(value);
        while (token_.Is('+') || token_.Is('-')) {
            const bool subtract = token_.Is('-');
            Next();
            // A trailing operator is dropped: "5+" gives 5.
            if (token_.kind == TokenKind::kEnd) break;
            const int64_t rhs = Term(depth);
            value = subtract ? WrapSub(value, rhs) : WrapAdd(value, rhs);
        }
        return value;
    }

private:
    int64_t Term(int depth) {
        int64_t value = Factor(depth);
        while (token_.Is('*') || token_.Is('/') || token_.Is('%')) {
            const char op = token_.text[0];
            Next();
            if (token_.kind == TokenKind::kEnd) break;
            const int64_t rhs = Factor(depth);
            if (op == '*')
                value = WrapMul(value, rhs);
            else if (rhs != 0)
                value = op == '/' ? WrapDiv(value, rhs) : WrapMod(value, rhs);
        }
        return value;
    }

    int64_t Factor(int depth) {
        if (token_.kind == TokenKind::kDigits) {
            const int64_t value = DigitsValue(token_.text);
            Next();
            return value;
        }
        // At the depth limit "(" stays unconsumed, and because no loop above accepts it, the whole
        // parse stops there with this factor read as 0.
        if (token_.Is('(') && depth < kCalculatorMaxNesting) {
            Next();
            const int64_t value = Expression(depth + 1);
            // A missing ")" is accepted: "(2+3" gives 5.
            if (token_.Is(')')) Next();
            return value;
        }
        // "2+x" gives 2: x reads as 0, stays the current token and stops every loop.
        return 0;  // not consumed: the expression ends here
    }

    static int64_t DigitsValue(std::string_view digits) {
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        int64_t value = 0;
        for (char c : digits) {
            const int d = c - '0';
            // value*10+d fits exactly when value <= (kMax-d)/10, so a longer run returns kMax at
            // once.
            if (value > (kMax - d) / 10) return kMax;
            value = value * 10 + d;
        }
        return value;
    }

    void Next() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        // Moving pos_ to the end makes every later Next return kEnd as well, even after a newline.
        if (pos_ >= text_.size() || text_[pos_] == '\n') {
            pos_ = text_.size();
            token_ = {};
            return;
        }
        const size_t start = pos_;
        if (IsDigit(text_[pos_])) {
            while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
            token_ = {TokenKind::kDigits, text_.substr(start, pos_ - start)};
            return;
        }
        ++pos_;
        token_ = {TokenKind::kChar, text_.substr(start, 1)};
    }

    std::string_view text_;
    size_t pos_ = 0;
    Token token_;
};
}  // namespace

int64_t EvalIntegerText(std::string_view text) {
    // find returns npos when there is no NUL, so min keeps at most kCalculatorTextBytes bytes.
    text = text.substr(0, std::min(text.find('\0'), kCalculatorTextBytes));
    return Calculator(text).Expression(0);
}
