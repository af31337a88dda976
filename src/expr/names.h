// The table of names the parser knows: variables, constants and functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace expr::detail {

// sum, prod, int and diff: calls whose arguments are not all values (a variable name, a local variable).
enum class Calculus : uint8_t { Sum, Prod, Int, Diff };

struct NameInfo {
    enum Kind : uint8_t { Unknown, Variable, Constant, Function1, Function2, Function3, CalculusCall };
    Kind kind = Unknown;
    uint8_t id = 0;        // Var index, function id or Calculus
    uint8_t arity = 0;     // functions: the exact argument count, or the minimum when variadic
    bool variadic = false; // min, max, hypot: left fold over two or more arguments
    double value = 0.0;    // constants
    // A name the language took on after user definitions existed (the special functions, sum, prod, int,
    // diff): a definition of the same name keeps it, so no document changes its meaning.
    bool yields = false;
};

// The longest name of the tables ("lowergamma", "uppergamma").
inline constexpr size_t MAX_BUILTIN_NAME = 10;

// Looks up a lower-cased name; Unknown when it is none of the tables' names.
NameInfo lookup_name(std::string_view name);

} // namespace expr::detail
