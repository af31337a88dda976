// The strict JSON reader (see json_reader.h).
#include "doc/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "expr/text.h"

namespace doc {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence that starts `s` (at least one byte), or 0 when it is not valid UTF-8.
size_t utf8_sequence(std::string_view s) {
    // Callers pass a non-empty view, so reading s[0] is in range; an ASCII byte is a whole
    // sequence by itself.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    size_t length;
    uint32_t cp, lowest;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so this range starts at
    // 0xC2; the longer overlong forms are caught by `lowest` below.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, cp = b0 & 0x1Fu, lowest = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        length = 3, cp = b0 & 0x0Fu, lowest = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, cp = b0 & 0x07u, lowest = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid rather than read past the end.
    if (s.size() < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, and ED A0 80 decodes to 0xD800, a surrogate; both give
    // 0.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// For a number literal whose value from_chars found out of range: true when it is too large for a
// double, false when too small. Decided by the decimal exponent of its leading non-zero digit.
bool overflows(std::string_view literal) {
    // The literal has already passed number_body, so its grammar holds and every byte after 'e'
    // and an optional sign is a digit.
    size_t i = literal[0] == '-' ? 1 : 0;
    long long integer_digits = 0, lead = 0;
    bool found = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i, ++integer_digits) {
        if (!found && literal[i] != '0') lead = integer_digits, found = true;
    }
    // The power of ten of the first non-zero integer digit: for "12300", integer_digits is 5 and
    // lead is 0, giving 4.
    long long leading_exponent = found ? integer_digits - 1 - lead : 0;
    if (i < literal.size() && literal[i] == '.') {
        ++i;
        for (long long k = 1; i < literal.size() && is_digit(literal[i]); ++i, ++k) {
            // In "0.00012" the first non-zero digit is the fourth after the point, so
            // leading_exponent becomes -4.
            if (!found && literal[i] != '0') leading_exponent = -k, found = true;
        }
    }
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        const bool negative = literal[i] == '-';
        if (literal[i] == '+' || literal[i] == '-') ++i;
        for (; i < literal.size(); ++i)
            exponent = std::min(exponent * 10 + (literal[i] - '0'), 1'000'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // An out-of-range value whose leading digit stands at 10^1 or higher can only be too large:
    // "1e400" gives 0 + 400 > 0, while "1e-400" gives -400.
    return leading_exponent + exponent > 0;
}

} // namespace

JsonReader::JsonReader(std::string_view text, size_t offset, int max_depth)
    : text_(text), pos_(offset), max_depth_(max_depth) {
    // The byte-order mark is passed over only at the very start of the text, never when reading
    // from an inner offset.
    if (offset == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Only the four JSON whitespace bytes are passed over; any other byte, NUL included, is left for
// the caller to reject.
void JsonReader::whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
        ++pos_;
    }
}

// The offset thrown is pos_ as it stands, so the error points at the byte being looked at when the
// check failed.
void JsonReader::fail(const char* what) const { throw JsonError{pos_, what}; }

// Decides from one byte only: `t`, `f` and `n` are checked in full later by literal, so "tx"
// passes here and fails there.
JsonKind JsonReader::kind() {
    whitespace();
    if (pos_ >= text_.size()) fail("the text ends where a value should be");
    switch (text_[pos_]) {
    case '{':
        return JsonKind::Object;
    case '[':
        return JsonKind::Array;
    case '"':
        return JsonKind::String;
    case 't':
    case 'f':
        return JsonKind::Boolean;
    case 'n':
        return JsonKind::Null;
    default:
        // A number must start with '-' or a digit, so ".5" and "+1" fail here as "expected a
        // value".
        if (text_[pos_] == '-' || is_digit(text_[pos_])) return JsonKind::Number;
        fail("expected a value");
    }
}

// Whitespace is passed over first, so the offset is that of the value itself, not of the space
// before it.
size_t JsonReader::offset() {
    whitespace();
    return pos_;
}

void JsonReader::enter() {
    // The depth is checked before the bracket is consumed; with max_depth 64 the 65th nested
    // container throws, and JsonTooDeep carries no offset.
    if (++depth_ > max_depth_) throw JsonTooDeep{};
    ++pos_;
    // first_ lets the first member or element go without a comma.
    first_ = true;
}

void JsonReader::begin_object() {
    if (kind() != JsonKind::Object) fail("expected an object");
    enter();
}

void JsonReader::begin_array() {
    if (kind() != JsonKind::Array) fail("expected an array");
    enter();
}

bool JsonReader::next_member(std::string_view& key) {
    whitespace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        --depth_;
        // One flag serves every level: when a nested container closes, its parent has just read
        // that container as a value, so first_ must be false for the parent.
        first_ = false;
        return false;
    }
    if (!first_) {
        if (pos_ >= text_.size() || text_[pos_] != ',') fail("expected ',' or '}'");
        ++pos_;
        whitespace();
    }
    first_ = false;
    // After a comma a key must follow, so a trailing comma as in {"a":1,} fails here.
    if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a key in double quotes");
    key_.clear();
    string_body(&key_);
    // The key is decoded into key_, which the next call clears; that is why the view lives only
    // until then.
    key = key_;
    whitespace();
    if (pos_ >= text_.size() || text_[pos_] != ':') fail("expected ':'");
    ++pos_;
    return true;
}

bool JsonReader::next_element() {
    whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        --depth_;
        first_ = false;
        return false;
    }
    if (!first_) {
        if (pos_ >= text_.size() || text_[pos_] != ',') fail("expected ',' or ']'");
        // No whitespace is passed over after the comma here; the value's own kind() does it, and
        // for "[1,]" that is where ']' fails as "expected a value".
        ++pos_;
    }
    first_ = false;
    return true;
}

void JsonReader::read_string(std::string& out) {
    if (kind() != JsonKind::String) fail("expected a string");
    // out is cleared first, so whatever it held is replaced, never appended to.
    out.clear();
    string_body(&out);
}

double JsonReader::read_number() {
    if (kind() != JsonKind::Number) fail("expected a number");
    const size_t start = pos_;
    number_body();
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars leaves value unchanged when out of range, so the sign and the literal's own
    // digits decide between an infinity and a zero.
    if (error == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        if (overflows(std::string_view(first, static_cast<size_t>(last - first))))
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        // Too small keeps its sign: "-1e-400" reads as -0.0.
        return negative ? -0.0 : 0.0;
    }
    return value;
}

bool JsonReader::read_boolean() {
    if (kind() != JsonKind::Boolean) fail("expected true or false");
    // Only the first byte is known to be t or f; literal then checks the whole word.
    const bool value = text_[pos_] == 't';
    literal(value ? "true" : "false");
    return value;
}

void JsonReader::read_null() {
    if (kind() != JsonKind::Null) fail("expected null");
    literal("null");
}

void JsonReader::skip() {
    switch (kind()) {
    case JsonKind::Object: {
        enter();
        std::string_view key;
        while (next_member(key)) skip();
        return;
    }
    case JsonKind::Array:
        enter();
        while (next_element()) skip();
        return;
    case JsonKind::String:
        string_body(nullptr);
        return;
    case JsonKind::Number:
        number_body();
        return;
    case JsonKind::Boolean:
        literal(text_[pos_] == 't' ? "true" : "false");
        return;
    case JsonKind::Null:
        literal("null");
        return;
    }
}

void JsonReader::finish() {
    whitespace();
    // Anything left after the top-level value, a second value or a NUL byte included, is refused
    // here.
    if (pos_ < text_.size()) fail("expected nothing after the value");
}

void JsonReader::literal(std::string_view word) {
    for (char c : word) {
        // The error points at the first byte that differs, such as the 'x' of "trux".
        if (pos_ >= text_.size() || text_[pos_] != c) fail("expected a value");
        ++pos_;
    }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
void JsonReader::number_body() {
    // Past the end at() gives NUL, which is no digit, so the end of the text ends a number like
    // any other byte.
    auto at = [&] { return pos_ < text_.size() ? text_[pos_] : '\0'; };
    auto digits = [&] {
        if (!is_digit(at())) fail("expected a digit");
        while (is_digit(at())) ++pos_;
    };
    if (at() == '-') ++pos_;
    // A leading zero is taken alone, so in "012" the number ends after "0" and the "1" fails at
    // the caller's next check.
    if (at() == '0')
        ++pos_;
    else
        digits();
    if (at() == '.') {
        ++pos_;
        digits();
    }
    if (at() == 'e' || at() == 'E') {
        ++pos_;
        if (at() == '+' || at() == '-') ++pos_;
        digits();
    }
}

// From the opening quote to after the closing one; the decoded text goes to `out` when given.
void JsonReader::string_body(std::string* out) {
    ++pos_;
    size_t run = pos_; // bytes since `run` are copied as they are
    for (;;) {
        if (pos_ >= text_.size()) fail("the text ends inside a string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            if (out) out->append(text_.substr(run, pos_ - run));
            ++pos_;
            return;
        }
        if (c == '\\') {
            // The run before the backslash is flushed first and run restarts after the escape, so
            // verbatim and decoded bytes stay in order.
            if (out) out->append(text_.substr(run, pos_ - run));
            escape(out);
            run = pos_;
        } else if (c < 0x20) {
            // Bytes below 0x20, NUL included, must be escaped; DEL (0x7F) may appear raw, as JSON
            // allows.
            fail("a control character must be escaped in a string");
        } else if (c < 0x80) {
            ++pos_;
        } else {
            // Multibyte sequences are checked here but copied unchanged as part of the run.
            const size_t length = utf8_sequence(text_.substr(pos_));
            if (length == 0) fail("invalid UTF-8");
            pos_ += length;
        }
    }
}

// One escape, from its backslash.
void JsonReader::escape(std::string* out) {
    ++pos_;
    if (pos_ >= text_.size()) fail("the text ends inside a string");
    const char c = text_[pos_];
    char plain = 0;
    switch (c) {
    case '"':
        plain = '"';
        break;
    case '\\':
        plain = '\\';
        break;
    case '/':
        plain = '/';
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u':
        break;
    default:
        fail("invalid escape");
    }
    if (c != 'u') {
        ++pos_;
        if (out) *out += plain;
        return;
    }
    // \uXXXX, and a second one for the low half when the first is a high surrogate.
    auto code_unit = [&]() -> uint32_t {
        uint32_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
            // Digits are read at pos_+1 to pos_+4 while pos_ stays on the 'u', so a missing or bad
            // digit is reported at the 'u'.
            const int h = pos_ + static_cast<size_t>(k) < text_.size()
                              ? hex_value(text_[pos_ + static_cast<size_t>(k)])
                              : -1;
            if (h < 0) fail("expected four hex digits after \\u");
            unit = unit * 16 + static_cast<uint32_t>(h);
        }
        return unit;
    };
    uint32_t cp = code_unit();
    // A lone low surrogate is refused before pos_ moves, so the error points at its 'u'.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a low surrogate without a high one");
    pos_ += 5;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") fail("a high surrogate without a low one");
        // Steps past the backslash onto the second 'u', where code_unit expects pos_ to be.
        ++pos_;
        const uint32_t low = code_unit();
        if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without a low one");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        pos_ += 5;
    }
    if (out) expr::append_utf8(*out, static_cast<char32_t>(cp));
}

std::string json_position(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    // The byte-order mark is skipped as in the constructor, so column 1 is the first character
    // after it.
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < offset && i < text.size()) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
            ++i;
            continue;
        }
        // A carriage return is an ordinary column here; only a line feed starts a new line.
        ++column;
        i += std::max<size_t>(utf8_sequence(text.substr(i)), 1);
    }
    return fmt::format("line {}, column {}", line, column);
}

bool is_valid_utf8(std::string_view text) {
    // Empty text is valid; each step jumps a whole sequence, so continuation bytes are never taken
    // as starts.
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_sequence(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

} // namespace doc
