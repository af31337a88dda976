// Placeholder until the symbolic derivative lands.
#include "expr/program.h"

namespace expr::detail {

Result<Expr> derivative(const Expr&, uint8_t, int, int, size_t) { return std::string("derivatives are not ready"); }

} // namespace expr::detail
