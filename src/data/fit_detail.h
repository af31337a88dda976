// What the linear and nonlinear fitters share (internal): double-double sums, the rank of a pivoted QR,
// messages, and the statistics of a fitted model.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "data/fit.h"

namespace data::detail {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using PivotedQR = Eigen::ColPivHouseholderQR<Matrix>;

// A double-double accumulator: the sum is hi + lo, kept to about 106 bits. Products are split with
// Dekker's method, so no fused multiply-add is needed and the loops vectorise.
struct Double2 {
    double hi = 0.0, lo = 0.0;

    void add(double v) {
        const double s = hi + v;
        const double b = s - hi;
        lo += (hi - (s - b)) + (v - b);
        hi = s;
    }
    void add_product(double a, double b) {
        constexpr double SPLIT = 134217729.0; // 2^27 + 1
        const double p = a * b;
        const double ca = SPLIT * a, cb = SPLIT * b;
        const double ah = ca - (ca - a), al = a - ah;
        const double bh = cb - (cb - b), bl = b - bh;
        const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
        add(p);
        lo += e;
    }
    double value() const { return hi + lo; }
};

// The power of two nearest above `norm` (1 for 0 or a non-finite norm): a column scale that divides
// exactly.
inline double power_of_two_near(double norm) {
    if (!(norm > 0.0) || !std::isfinite(norm)) return 1.0;
    int exponent = 0;
    std::frexp(norm, &exponent);
    return std::ldexp(1.0, exponent);
}

// "b2", or "parameter 3" for a parameter without a name.
std::string parameter_name(const std::vector<std::string>& names, size_t j);
// "b2", "b2 and b3", "b1, b2 and b3".
std::string parameter_list(const std::vector<std::string>& names, std::span<const size_t> which);

// The number of columns of a pivoted QR of a matrix with columns of about unit length whose diagonal entries stand out
// of rounding: |R_kk| above 10 sqrt(rows) u times the largest.
Eigen::Index numerical_rank(const PivotedQR& qr);

// Refuses a problem before fitting: sizes, limits, non-finite observations. Empty when it may be fitted.
std::string check_sizes(size_t observations, size_t parameters, size_t names);

// The message for parameters the data do not determine (`zeroed`: and that were left at 0).
std::string undetermined_message(const std::vector<std::string>& names, std::span<const size_t> which, bool zeroed);

// diag((RᵀR)⁻¹) for an upper triangular R: the squared norms of the rows of R⁻¹.
Vector inverse_diagonal(const Matrix& r);

// Fills rss, r2, residual_sd and standard_errors of `out` (whose residuals are set). `inverse` holds
// diag((AᵀA)⁻¹) of the scaled matrix's determined columns, which belong to the parameters `columns`;
// `scale` holds every column's scale. Parameters outside `columns` get NaN.
void fill_statistics(FitResult& out, std::span<const double> y, const Vector& inverse, std::span<const size_t> columns,
                     const Vector& scale);

} // namespace data::detail
