/*
 * Helpers the linear fitter uses, and the nonlinear one presumably too: naming parameters in
 * messages, refusing a problem's sizes before any fitting, reading the rank off a pivoted QR, and
 * turning residuals and a triangular factor into the fit's statistics. fill_statistics expects
 * `out.residuals` already filled and `inverse` in the same order as `columns`, as inverse_diagonal
 * gives it for the pivoted R.
 */
#include "data/fit_detail.h"

#include <fmt/format.h>

#include "data/limits.h"
#include "data/text.h"

namespace data::detail {

std::string parameter_name(const std::vector<std::string>& names, size_t j) {
    return j < names.size() && !names[j].empty() ? names[j] : fmt::format("parameter {}", j + 1);
}

std::string parameter_list(const std::vector<std::string>& names, std::span<const size_t> which) {
    std::string out;
    for (size_t k = 0; k < which.size(); ++k) {
        // Every name after the first is joined by ", ", except the last, which takes " and ":
        // indices {0,1,2} give "b1, b2 and b3".
        if (k > 0) out += k + 1 == which.size() ? " and " : ", ";
        out += parameter_name(names, which[k]);
    }
    return out;
}

Eigen::Index numerical_rank(const PivotedQR& qr) {
    const Matrix& qrm = qr.matrixQR();
    const Eigen::Index diagonal = std::min(qrm.rows(), qrm.cols());
    if (diagonal == 0) return 0;
    const double largest = std::fabs(qrm(0, 0));
    const double tolerance =
        10.0 * std::sqrt(static_cast<double>(qrm.rows())) * std::numeric_limits<double>::epsilon() * largest;
    Eigen::Index rank = 0;
    while (rank < diagonal && std::fabs(qrm(rank, rank)) > tolerance) ++rank;
    return largest > 0.0 ? rank : 0;
}

std::string check_sizes(size_t observations, size_t parameters, size_t names) {
    // Checks run in this order and the first that fails is returned: 3 parameters with 2 rows
    // gives "3 parameters need at least 3 rows with data; there are 2".
    if (parameters == 0) return "the model has no parameters to fit";
    if (names != parameters) return "each parameter needs a name";
    if (parameters > MAX_FIT_PARAMETERS)
        return fmt::format("a fit has at most {} parameters; this model has {}", MAX_FIT_PARAMETERS, parameters);
    if (observations > MAX_ROWS)
        return fmt::format("a fit reads at most {} rows; there are {}", count_text(MAX_ROWS), count_text(observations));
    if (observations < parameters)
        return fmt::format("{} {} at least {} {} with data; there {} {}", parameters,
                           parameters == 1 ? "parameter needs" : "parameters need", parameters,
                           parameters == 1 ? "row" : "rows", observations == 1 ? "is" : "are", observations);
    return {};
}

std::string undetermined_message(const std::vector<std::string>& names, std::span<const size_t> which, bool zeroed) {
    std::string out = fmt::format("the data cannot tell {} apart from the other parameters", parameter_list(names, which));
    if (zeroed) out += which.size() == 1 ? "; it was set to 0" : "; they were set to 0";
    return out;
}

Vector inverse_diagonal(const Matrix& r) {
    const Matrix inverse = r.triangularView<Eigen::Upper>().solve(Matrix::Identity(r.rows(), r.cols()));
    return inverse.rowwise().squaredNorm();
}

void fill_statistics(FitResult& out, std::span<const double> y, const Vector& inverse, std::span<const size_t> columns,
                     const Vector& scale) {
    const size_t n = y.size();
    const size_t p = static_cast<size_t>(scale.size());
    const size_t rank = columns.size();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    Double2 rss, sum;
    for (double e : out.residuals) rss.add_product(e, e);
    for (double v : y) sum.add(v);
    const double mean = sum.value() / static_cast<double>(n);
    Double2 tss;
    for (double v : y) {
        const double d = v - mean;
        tss.add_product(d, d);
    }
    out.rss = rss.value();
    out.r2 = tss.value() > 0.0 ? 1.0 - out.rss / tss.value() : NaN;
    // Degrees of freedom use the determined rank, not p.
    out.residual_sd = n > rank ? std::sqrt(out.rss / static_cast<double>(n - rank)) : NaN;

    // Var(b_j) = s² (AᵀA)⁻¹_jj, in the scaled variables.
    out.standard_errors.assign(p, NaN);
    // Errors stay NaN when nothing is determined or no degrees of freedom remain.
    if (rank == 0 || n <= rank) return;
    for (size_t k = 0; k < rank; ++k) {
        const size_t j = columns[k];
        // Dividing by the column's scale undoes the scaling: the value reported is the scaled
        // solution over scale(j), and so is its error.
        out.standard_errors[j] =
            out.residual_sd * std::sqrt(inverse(static_cast<Eigen::Index>(k))) / scale(static_cast<Eigen::Index>(j));
    }
}

} // namespace data::detail
