// A strict JSON reader (RFC 8259) that walks a text one value at a time and keeps only what its caller
// reads: values it is asked to pass over are checked and forgotten, so a file's size, not its shape,
// bounds the memory a read takes.
//
// The bytes are read as they are: a NUL, a byte after the value, a number with leading zeros, an unpaired
// surrogate, a raw control character in a string or invalid UTF-8 anywhere is an error at its own
// position. Numbers are decimal as in JSON under every locale; one too large for a double reads as an
// infinity (the caller decides), one too small as zero. A UTF-8 byte-order mark before the value is
// passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace doc {

enum class JsonKind : uint8_t { Object, Array, String, Number, Boolean, Null };

// Thrown for text that is not JSON: the byte offset where reading stopped and what was expected there.
struct JsonError {
    size_t offset;
    const char* what;
};

// Thrown when containers nest deeper than the reader's limit.
struct JsonTooDeep {};

class JsonReader {
public:
    // Reads the value at `offset` of `text` (whitespace before it is passed over); containers may nest
    // `max_depth` levels below it.
    JsonReader(std::string_view text, size_t offset, int max_depth);

    // The kind of the next value; throws when none starts there.
    JsonKind kind();
    // Where the next value starts.
    size_t offset();

    // An object: begin_object, then next_member until it returns false, reading or skipping one value
    // after each true. `key` is the member's name, decoded, valid until the next call.
    void begin_object();
    bool next_member(std::string_view& key);
    // An array: begin_array, then next_element until it returns false, one value after each true.
    void begin_array();
    bool next_element();

    // Scalars; each expects the kind it reads.
    void read_string(std::string& out);
    double read_number();
    bool read_boolean();
    void read_null();

    // Checks the next value, whatever its kind, and keeps none of it.
    void skip();
    // Checks that only whitespace is left.
    void finish();

private:
    void whitespace();
    [[noreturn]] void fail(const char* what) const;
    void enter();
    void string_body(std::string* out);
    void escape(std::string* out);
    void number_body();
    void literal(std::string_view word);

    std::string_view text_;
    size_t pos_;
    int depth_ = 0;
    int max_depth_;
    bool first_ = false; // no member or element of the container just begun has been read yet
    std::string key_;
};

// "line L, column C" of byte `offset` in `text`, both from 1: lines end at line feeds, and a column is a
// character (a UTF-8 sequence, or any other byte on its own).
std::string json_position(std::string_view text, size_t offset);

// True when `text` is UTF-8 that JSON may hold (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

} // namespace doc
