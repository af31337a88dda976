// Lexer of the expression language (internal to the parser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace expr::detail {

enum class TokKind : uint8_t {
    Number,
    Ident,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Caret,
    LParen,
    RParen,
    Comma,
    // Restrictions, piecewise values and conditions.
    LBrace,
    RBrace,
    Colon,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equal,
    NotEqual,
    Prime, // after a function name: its derivative
    // A member of a list: L[2]. Lexed only where a list is defined (see lex).
    LBracket,
    RBracket
};

// Where comparisons may stand. In a value (an expression, or a side of an equation) only inside '{...}':
// elsewhere '<', '>', '=', ':' stay unexpected characters, as they always were. A whole-row condition
// (x^2 + y^2 < 1 and y > 0) has them at the top level too.
enum class LexMode : uint8_t { Value, Condition };

// Sixteen bytes: a megabyte of text can make a million tokens, and every page touched costs.
struct Token {
    TokKind kind = TokKind::Number;
    uint32_t name_length = 0;
    union {
        double number = 0.0;   // Number
        const char* name_data; // Ident, lower-cased: into the caller's lowered text or a literal
    };

    std::string_view name() const { return {name_data, name_length}; }
};

// Splits `text` into tokens; `lowered` must be ascii_lower(text) and outlive the tokens.
// Returns the error message, or an empty string on success.
// '[' and ']' are tokens only with `brackets` (a text that may name a list); elsewhere they stay the
// unexpected characters they always were.
std::string lex(std::string_view text, std::string_view lowered, std::vector<Token>& out,
                LexMode mode = LexMode::Value, bool brackets = false);

// Converts a run of digits, at most one '.', and an optional exponent; false when the run is not a
// decimal number (no mantissa digit). Correctly rounded; overflow gives +inf, underflow 0 or a
// subnormal.
bool convert_number(std::string_view run, double& value);

// The text a message shows for a token: "number", the identifier, or the character.
std::string_view display_text(const Token& tok);

} // namespace expr::detail
