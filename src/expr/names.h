// The table of names the parser knows: variables, constants and functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace expr::detail {

struct NameInfo {
    enum Kind : uint8_t { Unknown, Variable, Constant, Function1, Function2, Function3 };
    Kind kind = Unknown;
    uint8_t id = 0;        // Var index or function id
    uint8_t arity = 0;     // functions: the exact argument count, or the minimum when variadic
    bool variadic = false; // min, max, hypot: left fold over two or more arguments
    double value = 0.0;    // constants
};

// Looks up a lower-cased name; Unknown when it is none of the tables' names.
NameInfo lookup_name(std::string_view name);

} // namespace expr::detail
