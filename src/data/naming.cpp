/*
 * Makes up column names in two ways, each offered in turn to the caller's is_free check until one
 * passes: numbered names (x1, y3, ...), and names built from header text from its letters, digits
 * and '_'.
 */
#include "data/naming.h"

#include <algorithm>

#include "expr/definitions.h"

namespace data::detail {

namespace {

constexpr size_t NAME_LENGTH = expr::MAX_NAME_LENGTH;
// Numbers tried after a stem before falling back to a numbered name.
constexpr size_t STEM_NUMBERS = 99;

} // namespace

std::string numbered_name(size_t index, const NameFree& is_free) {
    const char* stem = index == 0 ? "x" : "y";
    // Index 0 tries x1, x2, ... and index 3 tries y3, y4, ..., so each column starts from its own
    // number.
    for (size_t k = std::max<size_t>(index, 1);; ++k) {
        std::string name = stem + std::to_string(k);
        if (is_free(name)) return name;
    }
}

std::string name_from_text(std::string_view text, size_t index, const NameFree& is_free) {
    std::string kept;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') kept += c;
    if (kept.empty() || (kept.front() >= '0' && kept.front() <= '9')) return numbered_name(index, is_free);
    // Text that is already made only of name characters is not returned unchanged; it goes on to
    // the numbered forms below.
    if (kept.size() <= NAME_LENGTH && kept != text && is_free(kept)) return kept;
    if (kept.size() > NAME_LENGTH && is_free(kept.substr(0, NAME_LENGTH))) return kept.substr(0, NAME_LENGTH);
    for (size_t k = 1; k <= STEM_NUMBERS; ++k) {
        const std::string number = std::to_string(k);
        // The stem is cut so that stem and number fit in NAME_LENGTH: with "Temp" taken, "Temp1"
        // and then "Temp2" are tried.
        std::string name = kept.substr(0, NAME_LENGTH - number.size()) + number;
        if (is_free(name)) return name;
    }
    return numbered_name(index, is_free);
}

} // namespace data::detail
