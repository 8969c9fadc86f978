// Writes expression byte code by hand for the tests: opcode, u16 payload length, payload.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Expr {
public:
    Expr& Op(char op, std::string_view payload = {}) {
        bytes_.push_back(static_cast<uint8_t>(op));
        bytes_.push_back(static_cast<uint8_t>(payload.size()));
        bytes_.push_back(static_cast<uint8_t>(payload.size() >> 8));
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }
    Expr& B(int8_t v) { return Raw('B', v); }
    Expr& W(int16_t v) { return Raw('W', v); }
    Expr& I(int32_t v) { return Raw('I', v); }
    Expr& L(int64_t v) { return Raw('L', v); }
    Expr& F(double v) { return Raw('F', v); }
    // A literal between delimiters; text is written as it stands (escapes included).
    Expr& M(std::string_view text, char delimiter = '"') {
        std::string p(1, delimiter);
        p.append(text);
        p.push_back(delimiter);
        return Op('M', p);
    }
    Expr& H(uint16_t var, char prefix = '$') { return Op('H', VarPayload(var, prefix)); }
    Expr& V(uint16_t var, char prefix = '$') { return Op('V', VarPayload(var, prefix)); }
    Expr& Close() { return Op(')'); }
    Expr& Whole(uint16_t var, char prefix = '$') { return Op('v', VarPayload(var, prefix)); }
    Expr& Append(const Expr& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    operator std::span<const uint8_t>() const { return bytes_; }

private:
    template <class T>
    Expr& Raw(char op, T v) {
        std::string p(sizeof v, '\0');
        std::memcpy(p.data(), &v, sizeof v);
        return Op(op, p);
    }
    static std::string VarPayload(uint16_t var, char prefix) {
        return std::string{prefix, static_cast<char>(var & 0xFF), static_cast<char>(var >> 8)};
    }

    std::vector<uint8_t> bytes_;
};
