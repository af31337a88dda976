/*
 * Turns an "unknown identifier" message into a product suggestion. The quoted name is lowercased
 * and split, by dynamic programming over its prefixes, into the fewest pieces that each stand for
 * a value. stands_for_a_value is the test each candidate piece must pass. A split into two or more
 * pieces is offered both space-separated and star-separated.
 */
#include "expr/hints.h"

#include <vector>

#include "expr/names.h"

namespace expr {

namespace {

constexpr std::string_view UNKNOWN = "unknown identifier '";

// A known name of any other kind (a function, for instance) is never a value. The definitions are
// consulted only for names the language does not know, matching the lookup rule of
// ParseOptions::definitions. Only a parameter whose definition is ok counts.
bool stands_for_a_value(std::string_view name, const Definitions* definitions) {
    const detail::NameInfo info = detail::lookup_name(name);
    if (info.kind == detail::NameInfo::Variable || info.kind == detail::NameInfo::Constant) return true;
    if (info.kind != detail::NameInfo::Unknown || definitions == nullptr) return false;
    const Definition* d = definitions->find(name);
    return d != nullptr && d->ok() && d->is_parameter();
}

} // namespace

std::optional<std::string> product_hint(std::string_view message, const Definitions* definitions) {
    // The prefix test comes first, so back() is never reached on an empty or shorter message.
    if (message.substr(0, UNKNOWN.size()) != UNKNOWN || message.back() != '\'') return std::nullopt;
    std::string name(message.substr(UNKNOWN.size(), message.size() - UNKNOWN.size() - 1));
    // Only ASCII capitals are folded.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const size_t n = name.size();
    // A single character cannot split into two parts, and the cap bounds the quadratic number of
    // lookups below.
    if (n < 2 || n > 64) return std::nullopt;
    // Fewest parts: parts[i] is the smallest count splitting name[0, i), cut[i] where its last part starts.
    constexpr size_t NONE = SIZE_MAX;
    std::vector<size_t> parts(n + 1, NONE), cut(n + 1, 0);
    parts[0] = 0;
    for (size_t end = 1; end <= n; ++end)
        for (size_t start = 0; start < end; ++start)
            if (parts[start] != NONE && parts[start] + 1 < parts[end] &&
                stands_for_a_value(std::string_view(name).substr(start, end - start), definitions)) {
                parts[end] = parts[start] + 1;
                cut[end] = start;
            }
    // One part means the whole name is already a value, so there is no hint.
    if (parts[n] == NONE || parts[n] < 2) return std::nullopt;
    std::vector<std::string> names;
    // The cuts are followed back from the end, and each part is prepended.
    for (size_t end = n; end > 0; end = cut[end]) names.insert(names.begin(), name.substr(cut[end], end - cut[end]));
    std::string spaced, starred;
    for (size_t i = 0; i < names.size(); ++i) {
        spaced += (i ? " " : "") + names[i];
        starred += (i ? "*" : "") + names[i];
    }
    // For "kx" with parameter k: parts[1] = 1 ("k"), then "x" gives parts[2] = 2 with cut[2] = 1,
    // so this yields "write k x or k*x for a product".
    return "write " + spaced + " or " + starred + " for a product";
}

} // namespace expr
