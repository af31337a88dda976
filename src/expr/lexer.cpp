// Lexer: scans code points, turning the few Unicode operators and Greek names into ASCII tokens.
#include "expr/lexer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "expr/text.h"

namespace expr::detail {

namespace {

// These tests are ASCII-only; every byte of a multi-byte UTF-8 sequence fails all three, so
// non-ASCII input never starts a number or identifier and falls through to the decode_utf8 path in
// lex.
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_ident_start(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool is_ident_char(char ch) { return is_ident_start(ch) || is_digit(ch); }

// Only the kind matters for punctuation; the union keeps its default number of 0.0.
Token simple(TokKind kind) {
    Token tok;
    tok.kind = kind;
    return tok;
}

// The kind stays at its default TokKind::Number, so only the value needs setting.
Token number(double value) {
    Token tok;
    tok.number = value;
    return tok;
}

// Identifiers longer than 4 GiB keep only their first 4 GiB in messages.
Token ident(std::string_view name) {
    Token tok;
    tok.kind = TokKind::Ident;
    tok.name_data = name.data();
    // The view's pointer is stored, not its characters, so the name must outlive the token: the
    // caller's lowered text, or a string literal as in the Greek cases below. Pointer plus 32-bit
    // length is what keeps Token at sixteen bytes.
    tok.name_length = static_cast<uint32_t>(std::min<size_t>(name.size(), UINT32_MAX));
    return tok;
}

// Decimal exponent of the leading non-zero digit of a run that from_chars found out of range, so
// that overflow and underflow can be told apart. Saturates instead of overflowing.
long long leading_exponent(std::string_view run) {
    // Once the exponent passes LIMIT its remaining digits are ignored, so even a thousand-digit
    // exponent stays far below the long long range.
    constexpr long long LIMIT = 1'000'000'000'000LL;
    // A run that from_chars judged out of range is well formed, so after the optional sign only
    // digits follow the 'e'.
    size_t e = run.find_first_of("eE");
    std::string_view mantissa = run.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        size_t i = e + 1;
        bool negative = false;
        if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
        for (; i < run.size(); ++i)
            if (exponent < LIMIT) exponent = exponent * 10 + (run[i] - '0');
        if (negative) exponent = -exponent;
    }
    size_t point = mantissa.find('.');
    // The count of digits before the point: 1 for "0.00012", 5 for "12345".
    long long int_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long position = 0; // digits seen so far, not counting the point
    for (char ch : mantissa) {
        if (ch == '.') continue;
        // For "0.00012e-400", int_digits is 1, the '1' comes after four zeros (position 4), and
        // the exponent is -400, giving (1 - 1 - 4) - 400 = -404. For "12e400" it is (2 - 1 - 0) +
        // 400 = 401.
        if (ch != '0') return (int_digits - 1 - position) + exponent;
        ++position;
    }
    // The sentinel is below zero, so a caller taking it would choose 0.0.
    return std::numeric_limits<long long>::min(); // all zeros (from_chars never fails on these)
}

// "unexpected character '…'" for the code point at text[start, end). Malformed bytes are quoted as
// U+FFFD so the message stays valid UTF-8.
std::string unexpected(std::string_view text, size_t start, size_t end, char32_t cp) {
    std::string quoted;
    // Any other character is copied from the text as written, multi-byte sequences included.
    if (cp == REPLACEMENT_CHAR)
        append_utf8(quoted, cp);
    else
        quoted = std::string(text.substr(start, end - start));
    return "unexpected character '" + quoted + "'";
}

} // namespace

bool convert_number(std::string_view run, double& value) {
    // Only the mantissa is checked for a digit, so runs the lexer can produce without one, such as
    // "." or ".e5", are rejected here even when the exponent has digits.
    bool has_digit = false;
    for (char ch : run) {
        if (ch == 'e' || ch == 'E') break;
        has_digit = has_digit || is_digit(ch);
    }
    if (!has_digit) return false;
    const char* first = run.data();
    const char* last = first + run.size();
    // chars_format::general accepts both fixed and scientific notation.
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched here; the true value is beyond DBL_MAX (rounds to
        // +inf) or below half the smallest subnormal (rounds to 0).
        value = leading_exponent(run) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return true;
    }
    // Success also requires from_chars to have consumed the whole run; stopping early makes the
    // run invalid.
    return ec == std::errc() && ptr == last;
}

std::string_view display_text(const Token& tok) {
    switch (tok.kind) {
    case TokKind::Number:
        return "number";
    case TokKind::Ident:
        // The name comes from the lowered text, so a message shows "SIN" as "sin".
        return tok.name();
    case TokKind::Plus:
        return "+";
    case TokKind::Minus:
        return "-";
    case TokKind::Star:
        return "*";
    case TokKind::Slash:
        return "/";
    case TokKind::Percent:
        return "%";
    case TokKind::Caret:
        return "^";
    case TokKind::LParen:
        return "(";
    case TokKind::RParen:
        return ")";
    case TokKind::Comma:
        return ",";
    case TokKind::LBrace:
        return "{";
    case TokKind::RBrace:
        return "}";
    case TokKind::Colon:
        return ":";
    case TokKind::Less:
        return "<";
    case TokKind::LessEqual:
        return "<=";
    case TokKind::Greater:
        return ">";
    case TokKind::GreaterEqual:
        return ">=";
    case TokKind::Equal:
        return "=";
    case TokKind::NotEqual:
        return "!=";
    case TokKind::LBracket:
        return "[";
    case TokKind::RBracket:
        return "]";
    case TokKind::Prime:
        return "'";
    }
    // Reached only for a kind value outside the enumerators; the switch names every one.
    return "?";
}

std::string lex(std::string_view text, std::string_view lowered, std::vector<Token>& out, LexMode mode,
                bool brackets) {
    size_t pos = 0;
    const size_t n = text.size();
    // Tracks nesting so that '}' and ':' are errors outside any '{', and so that comparisons in
    // Value mode are allowed only inside one.
    size_t braces = 0; // open '{'
    // A comparison where none may stand is reported as the character it always was.
    auto comparison = [&](TokKind kind) {
        // In Condition mode a comparison is taken anywhere. Returning false lets the caller report
        // the character at start.
        if (braces == 0 && mode == LexMode::Value) return false;
        out.push_back(simple(kind));
        return true;
    };
    // Every token takes at least one byte (a superscript: two bytes, two tokens), so this is the
    // most ever needed; reserving once avoids regrowing through fresh pages on huge texts.
    out.reserve(n);
    while (pos < n) {
        const char ch = text[pos];
        // A second '.' ends the run, so "1.2.3" lexes as 1.2 followed by .3.
        if (is_digit(ch) || ch == '.') {
            const size_t start = pos;
            bool seen_point = false;
            while (pos < n && (is_digit(text[pos]) || (text[pos] == '.' && !seen_point))) {
                seen_point = seen_point || text[pos] == '.';
                ++pos;
            }
            // The exponent is taken only with at least one digit: "2e" is 2 times e.
            if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
                size_t p = pos + 1;
                if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
                // For "2e+x" no digit follows the sign, so pos stays at the 'e' and the run is
                // "2"; the 'e' then lexes as an identifier, giving 2, e, +, x.
                if (p < n && is_digit(text[p])) {
                    while (p < n && is_digit(text[p])) ++p;
                    pos = p;
                }
            }
            std::string_view run = text.substr(start, pos - start);
            double value = 0.0;
            // On any error, `out` keeps the tokens pushed so far.
            if (!convert_number(run, value)) return "invalid number '" + std::string(run) + "'";
            out.push_back(number(value));
            continue;
        }
        if (is_ident_start(ch)) {
            const size_t start = pos;
            while (pos < n && is_ident_char(text[pos])) ++pos;
            // The slice is taken from `lowered` at the offsets found in `text`, which relies on
            // the two having the same byte positions.
            out.push_back(ident(lowered.substr(start, pos - start)));
            continue;
        }
        const size_t start = pos;
        // decode_utf8 advances pos past the code point, so text[start, pos) is its bytes for the
        // error message.
        const char32_t cp = decode_utf8(text, pos);
        switch (cp) {
        case U'+':
            out.push_back(simple(TokKind::Plus));
            break;
        case U'-':
        case U'\u2212':
            out.push_back(simple(TokKind::Minus));
            break;
        case U'*':
        case U'\u00B7':
        case U'\u00D7':
            out.push_back(simple(TokKind::Star));
            break;
        case U'/':
        case U'\u00F7':
            out.push_back(simple(TokKind::Slash));
            break;
        case U'%':
            out.push_back(simple(TokKind::Percent));
            break;
        case U'^':
            out.push_back(simple(TokKind::Caret));
            break;
        case U'(':
            out.push_back(simple(TokKind::LParen));
            break;
        case U')':
            out.push_back(simple(TokKind::RParen));
            break;
        case U',':
            out.push_back(simple(TokKind::Comma));
            break;
        // A superscript two or three becomes two tokens, '^' and the number, from a two-byte
        // character, which is why reserve(n) still covers the worst case.
        case U'\u00B2':
        case U'\u00B3':
            out.push_back(simple(TokKind::Caret));
            out.push_back(number(cp == U'\u00B2' ? 2.0 : 3.0));
            break;
        // The Greek letters and the root sign map to string-literal names, which live as long as
        // the program and so outlive any token.
        case U'\u03B8':
            out.push_back(ident("theta"));
            break;
        case U'\u03C0':
            out.push_back(ident("pi"));
            break;
        case U'\u03C4':
            out.push_back(ident("tau"));
            break;
        case U'\u221A':
            out.push_back(ident("sqrt"));
            break;
        case U'[':
        case U']':
            // Without `brackets`, square brackets are reported as unexpected characters.
            if (!brackets) return unexpected(text, start, pos, cp);
            out.push_back(simple(cp == U'[' ? TokKind::LBracket : TokKind::RBracket));
            break;
        case U'{':
            ++braces;
            out.push_back(simple(TokKind::LBrace));
            break;
        case U'}':
            if (braces == 0) return unexpected(text, start, pos, cp);
            --braces;
            out.push_back(simple(TokKind::RBrace));
            break;
        case U':':
            // A ':' is taken only inside braces, like '}'.
            if (braces == 0) return unexpected(text, start, pos, cp);
            out.push_back(simple(TokKind::Colon));
            break;
        case U'<':
        case U'>': {
            // "<=" and ">=" become single tokens. pos moves past the '=' only after comparison
            // succeeds, so an error quotes just '<' or '>'.
            const bool equal = pos < n && text[pos] == '=';
            const TokKind kind = cp == U'<' ? (equal ? TokKind::LessEqual : TokKind::Less)
                                            : (equal ? TokKind::GreaterEqual : TokKind::Greater);
            if (!comparison(kind)) return unexpected(text, start, pos, cp);
            pos += equal ? 1 : 0;
            break;
        }
        case U'\u2264':
            if (!comparison(TokKind::LessEqual)) return unexpected(text, start, pos, cp);
            break;
        case U'\u2265':
            if (!comparison(TokKind::GreaterEqual)) return unexpected(text, start, pos, cp);
            break;
        case U'=':
            if (!comparison(TokKind::Equal)) return unexpected(text, start, pos, cp);
            break;
        case U'\u2260':
            if (!comparison(TokKind::NotEqual)) return unexpected(text, start, pos, cp);
            break;
        case U'!':
            // '!' exists only as the first half of "!="; a lone '!', or "!=" where no comparison
            // may stand, is reported as '!'.
            if (pos >= n || text[pos] != '=' || !comparison(TokKind::NotEqual)) return unexpected(text, start, pos, cp);
            ++pos;
            break;
        case U'\'':
        case U'\u2032': // prime
            // A prime must follow an identifier or another prime, so "f''" gives Ident, Prime,
            // Prime, while "2'" or a leading prime is an error.
            if (out.empty() || (out.back().kind != TokKind::Ident && out.back().kind != TokKind::Prime))
                return unexpected(text, start, pos, cp);
            out.push_back(simple(TokKind::Prime));
            break;
        default:
            // Spaces produce no token; any other code point not listed above is an error.
            if (is_unicode_space(cp)) break;
            return unexpected(text, start, pos, cp);
        }
    }
    // An empty string means success, with every token in `out`.
    return {};
}

} // namespace expr::detail
