// Fuzzes the document reader: the whole input is a document's text.
//
// Checked besides the sanitizers: a refusal is one non-empty message of valid UTF-8; every accepted
// document survives writing and reading back unchanged (the writer's output is always readable); no text
// read holds a control character the input did not have, raw or escaped (nothing the reader uses
// internally, such as a marker, reaches a value); and the written document escapes no control character
// the input did not have.
#include <bitset>
#include <cstdint>
#include <string_view>
#include <variant>

#include "doc/document.h"
#include "fuzz_support.h"

namespace {

// Model ids for each dimension, as a catalog would name them.
constexpr std::string_view IDS_2D[] = {"wave", "heart"}, IDS_3D[] = {"ripple"}, IDS_4D[] = {"tesseract", "torus"};
const doc::PresetIds IDS{IDS_2D, IDS_3D, IDS_4D};

// Control characters by code point: C0 (0-31), DEL (at 32) and C1 (128-159, at 33-64).
using Controls = std::bitset<65>;

int control_index(uint32_t cp) {
    if (cp < 0x20) return static_cast<int>(cp);
    if (cp == 0x7F) return 32;
    if (cp >= 0x80 && cp <= 0x9F) return static_cast<int>(cp - 0x80 + 33);
    return -1;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The control characters `text` holds as bytes (when `raw`; C1 as its two UTF-8 bytes) and as JSON
// escapes (\b \f \n \r \t and \uXXXX).
Controls controls_in(std::string_view text, bool raw) {
    Controls found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (raw) {
            if (control_index(b) >= 0 && b < 0x80) found.set(static_cast<size_t>(control_index(b)));
            if (b == 0xC2 && i + 1 < text.size()) {
                const int k = control_index(static_cast<unsigned char>(text[i + 1]));
                if (k >= 33) found.set(static_cast<size_t>(k));
            }
        }
        if (b != '\\' || i + 1 >= text.size()) continue;
        const char e = text[++i];
        if (e == 'b') found.set('\b');
        if (e == 'f') found.set('\f');
        if (e == 'n') found.set('\n');
        if (e == 'r') found.set('\r');
        if (e == 't') found.set('\t');
        if (e == 'u' && i + 4 < text.size()) {
            uint32_t cp = 0;
            bool ok = true;
            for (size_t k = 1; k <= 4; ++k) {
                const int h = hex(text[i + k]);
                ok = ok && h >= 0;
                cp = cp * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
            }
            if (ok && control_index(cp) >= 0) found.set(static_cast<size_t>(control_index(cp)));
        }
    }
    return found;
}

// The control characters of a UTF-8 text, by code point.
Controls controls_of_value(std::string_view s) {
    Controls found;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (control_index(b) >= 0) found.set(static_cast<size_t>(control_index(b)));
        } else if (b == 0xC2 && i + 1 < s.size()) {
            const int k = control_index(static_cast<unsigned char>(s[i + 1]));
            if (k >= 33) found.set(static_cast<size_t>(k));
        }
    }
    return found;
}

template <class F> void for_each_text(const doc::Document& d, F f) {
    const doc::Model& m = d.model;
    f(m.model_title), f(m.model_formula), f(m.model_description);
    for (const doc::DefinitionRow& row : m.definitions) f(row.text);
    f(m.calc_input);
    for (const doc::TapeEntry& e : m.calc_tape) f(e.expression);
    f(m.slice_text);
    for (const doc::Equation& row : m.eqs2d) f(row.text);
    for (const doc::Equation& row : m.eqs3d) f(row.text);
    for (const std::string& s : m.manifold_texts) f(s);
    for (const std::string& s : m.complex_texts) f(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const doc::Document base;
    const doc::ReadResult read = doc::read_document(text, base, IDS);
    if (const auto* error = std::get_if<std::string>(&read)) {
        fuzz::check(!error->empty(), "refusal without a message");
        fuzz::check(fuzz::is_valid_utf8(*error), "refusal message is not UTF-8", *error);
        return 0;
    }
    const doc::Document& d = std::get<doc::Document>(read);
    const Controls allowed = controls_in(text, true);
    for_each_text(d, [&](const std::string& value) {
        fuzz::check(fuzz::is_valid_utf8(value), "a text read is not UTF-8", value);
        fuzz::check((controls_of_value(value) & ~allowed).none(),
                    "a text read holds a control character the input did not have", value);
    });
    const std::string written = doc::write_document(d, IDS);
    fuzz::check((controls_in(written, false) & ~allowed).none(),
                "the written document escapes a control character the input did not have");
    const doc::ReadResult again = doc::read_document(written, base, IDS);
    fuzz::check(std::holds_alternative<doc::Document>(again), "a written document was refused",
                std::holds_alternative<std::string>(again) ? std::get<std::string>(again) : std::string_view{});
    fuzz::check(std::get<doc::Document>(again) == d, "a document changed on writing and reading back");
    return 0;
}
