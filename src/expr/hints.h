// Hints shown under a row's error: a second line that suggests what the user most likely meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "expr/definitions.h"

namespace expr {

// For "unknown identifier 'kx'" where the name splits into names that stand for values (variables,
// constants, parameters of `definitions`): "write k x or k*x for a product". The language reads `kx` as
// one name, so the message itself stays; none for any other message or a name that does not split.
std::optional<std::string> product_hint(std::string_view message, const Definitions* definitions);

} // namespace expr
