// Escaping of paths for messages (see printable_path.h).
#include "fileio/printable_path.h"

#include <cstdint>

namespace fileio {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
}

// The length of the valid UTF-8 sequence that starts `s`, or 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF are not).
size_t utf8_length(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    size_t length;
    uint32_t cp, lowest;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, cp = b0 & 0x1Fu, lowest = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        length = 3, cp = b0 & 0x0Fu, lowest = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, cp = b0 & 0x07u, lowest = 0x10000;
    else
        return 0;
    if (s.size() < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::string printable_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x80) {
            switch (byte) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    append_hex_byte(out, byte);
                else
                    out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const size_t length = utf8_length(path.substr(i));
        if (length == 0) {
            append_hex_byte(out, byte);
            ++i;
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(path[i + 1]) < 0xA0) {
            // U+0080 to U+009F: C1 controls, which terminals may obey (U+009B starts an escape sequence).
            const auto second = static_cast<unsigned char>(path[i + 1]);
            out += "\\u00";
            out += HEX[second >> 4];
            out += HEX[second & 15];
            i += 2;
        } else {
            out.append(path.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace fileio
