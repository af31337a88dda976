// Internal to the expression module: what the parser, the classifier, the optimiser and the derivative
// share about programs with loop bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "expr/expr.h"

namespace expr::detail {

// Operands a parser instruction takes: 0 for Const and Var, 1, 2 (loops: their bounds) or 3.
int operand_count(OpTag tag);

// The value of a parser instruction (not a loop) over constant operands v, computed as eval_reference
// does; Const gives its value.
double fold(const Op& op, const double* v);

// vars_used and params_used of every body of `root` and of root itself, from the instructions: each
// program's own reads plus those of the bodies its loops run (locals are not listed).
void recount_reads(Expr& root);

// The deepest stack `ops` reaches, or -1 when it pops a value it does not have.
int max_depth(const Op* ops, size_t count);

// Whether ops[start, end) reads no variable, parameter or local and runs no loop: a constant the
// parser may evaluate at once.
bool is_constant(const std::vector<Op>& ops, size_t start, size_t end);

// The text with every byte inside braces (the braces included) replaced by a byte no pattern holds, so
// that the relation signs and '=' of restrictions and piecewise values are not taken for a row's own.
std::string outside_braces(std::string_view text);

// A whole-row condition (x^2 + y^2 < 1 and y > 0, 0 < x < y < 1): its field (see the conditions table in
// expr.h), whether any comparison is strict, and whether any is '=' or '!=' (no region).
struct ConditionRow {
    Expr field;
    bool any_strict = false;
    bool any_equality = false;
};
Result<ConditionRow> parse_condition_row(std::string_view text, ParseOptions options);

// The order-th derivative of `program` (a parser program; its loops name bodies in program.bodies) with
// respect to the variable that Var `var` reads, simplified, as a parser program with bodies of its own.
// Loops in the result have levels from `level` on; locals below `level` are free variables of the
// program. An error when the result would pass `max_ops` instructions or MAX_LOCALS nested loops.
Result<Expr> derivative(const Expr& program, uint8_t var, int order, int level, size_t max_ops);

} // namespace expr::detail
