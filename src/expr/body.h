// Internal to the definitions table and the parser: compiling the right side of a definition row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.h"

namespace expr {
class Definitions;
}

namespace expr::detail {

// In a function's body program, a read of the function's parameter k is a Var instruction with
// operand ARG_PLACEHOLDER + k; every call replaces it by the argument's program, so no evaluator ever
// meets one.
inline constexpr uint8_t ARG_PLACEHOLDER = 0xF0;

// k when `op` reads function parameter k, otherwise -1.
inline int placeholder_index(const Op& op) {
    return op.tag == OpTag::Var && op.arg >= ARG_PLACEHOLDER ? op.arg - ARG_PLACEHOLDER : -1;
}

// Parses a definition's right side as the parser program (not optimised) with `definitions` in scope
// and the lower-cased `params` read as placeholders. `used_definition` tells whether any definition
// was named (a parameter that names none and reads no variable is a slider). Each expansion takes the
// instructions it copies from `budget`, the table's; an expansion that passes it, or makes a program
// longer than any text may be, is refused with a message naming the row, `name`.
Result<Expr> parse_body(std::string_view text, const Definitions& definitions,
                        const std::vector<std::string>& params, bool& used_definition, size_t& budget,
                        std::string_view name);

} // namespace expr::detail
