// Fuzzes the document reader: the whole input is a document's text.
//
// Checked besides the sanitizers: a refusal is one non-empty message of valid UTF-8, and every accepted
// document survives writing and reading back unchanged (the writer's output is always readable).
#include <cstdint>
#include <string_view>
#include <variant>

#include "doc/document.h"
#include "fuzz_support.h"

namespace {

// Model ids for each dimension, as a catalog would name them.
constexpr std::string_view IDS_2D[] = {"wave", "heart"}, IDS_3D[] = {"ripple"}, IDS_4D[] = {"tesseract", "torus"};
const doc::PresetIds IDS{IDS_2D, IDS_3D, IDS_4D};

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
    const doc::ReadResult again = doc::read_document(doc::write_document(d, IDS), base, IDS);
    fuzz::check(std::holds_alternative<doc::Document>(again), "a written document was refused",
                std::holds_alternative<std::string>(again) ? std::get<std::string>(again) : std::string_view{});
    fuzz::check(std::get<doc::Document>(again) == d, "a document changed on writing and reading back");
    return 0;
}
