// Linear least squares: scaled columns, Householder QR with column pivoting, and refinement of the
// solution and residuals on the augmented system [I A; Aᵀ 0] [r; x] = [b; 0] (Björck) with residuals
// in double-double arithmetic.
#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "data/fit.h"
#include "data/fit_detail.h"

namespace data {

namespace {

using detail::Double2;
using detail::Matrix;
using detail::PivotedQR;
using detail::Vector;

// Refinement steps at most; one or two reach the last digit unless the matrix is nearly singular.
constexpr int MAX_REFINEMENTS = 6;
// Standard errors are refined too when the scaled matrix's condition number (estimated from R) is above
// this: below it they are good to ten digits as they come from R.
constexpr double REFINE_ERRORS_ABOVE = 1e6;

struct Augmented {
    Vector x, r;
    bool cancelled = false;
};

// The solution of [I A; Aᵀ 0] [r; x] = [b; c] with b = y - offset (zero when y is empty), for `a` of
// full column rank factored as A P = Q R: steps from zero, each solving for the remainder (f, g) =
// (b - r - A x, c - Aᵀ r), computed in double-double, through h = R⁻ᵀ Pᵀ g, d = Qᵀ f,
// dx = P R⁻¹ (d1 - h), dr = Q [h; d2]; until a step no longer contracts or is below the last digit.
// With c = 0, x is the least-squares solution and r its residual; with b = 0, c = -e_k, x is column k
// of (AᵀA)⁻¹.
Augmented solve_augmented(const Matrix& a, const PivotedQR& qr, std::span<const double> y,
                          std::span<const double> offset, const Vector& c, const std::stop_token& cancel) {
    const Eigen::Index n = a.rows(), m = a.cols();
    const auto r_factor = qr.matrixQR().topLeftCorner(m, m).triangularView<Eigen::Upper>();
    const auto& perm = qr.colsPermutation();

    Augmented out;
    out.x = Vector::Zero(m);
    out.r = Vector::Zero(n);
    Vector f(n), g(m);
    std::vector<Double2> rows(static_cast<size_t>(n));
    double last_step = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= MAX_REFINEMENTS; ++k) {
        if (cancel.stop_requested()) {
            out.cancelled = true;
            return out;
        }
        for (Eigen::Index i = 0; i < n; ++i) {
            Double2& acc = rows[static_cast<size_t>(i)];
            acc = Double2{y.empty() ? 0.0 : y[static_cast<size_t>(i)], 0.0};
            if (!offset.empty()) acc.add(-offset[static_cast<size_t>(i)]);
            acc.add(-out.r(i));
        }
        for (Eigen::Index j = 0; j < m; ++j) {
            const double xj = -out.x(j);
            if (xj == 0.0) continue;
            const double* column = a.col(j).data();
            for (Eigen::Index i = 0; i < n; ++i) rows[static_cast<size_t>(i)].add_product(column[i], xj);
        }
        for (Eigen::Index i = 0; i < n; ++i) f(i) = rows[static_cast<size_t>(i)].value();
        for (Eigen::Index j = 0; j < m; ++j) {
            Double2 acc{c(j), 0.0};
            const double* column = a.col(j).data();
            for (Eigen::Index i = 0; i < n; ++i) acc.add_product(-column[i], out.r(i));
            g(j) = acc.value();
        }
        const Vector h = r_factor.transpose().solve(perm.transpose() * g);
        Vector d = qr.householderQ().adjoint() * f;
        const Vector dx = perm * Vector(r_factor.solve(d.head(m) - h));
        d.head(m) = h;
        out.r += qr.householderQ() * d;
        out.x += dx;
        // Done when the step is below the last digit, or would be next time at the rate the steps shrink,
        // or when the steps no longer shrink.
        const double step = dx.norm();
        const double last_digit = std::numeric_limits<double>::epsilon() * out.x.norm();
        if (!(step > last_digit) || !(step < 0.5 * last_step)) break;
        if (k > 0 && !(step * (step / last_step) > last_digit)) break;
        last_step = step;
    }
    return out;
}

} // namespace

FitResult fit_linear(const LinearProblem& problem, std::stop_token cancel) {
    FitResult out;
    const size_t n = problem.y.size();
    const size_t p = problem.names.size();
    if (std::string problem_text = detail::check_sizes(n, p, p); !problem_text.empty()) {
        out.message = std::move(problem_text);
        return out;
    }
    if (problem.design.size() != n * p || (!problem.offset.empty() && problem.offset.size() != n)) {
        out.message = "the model's values do not match the rows";
        return out;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(problem.y[i])) {
            out.message = fmt::format("row {} has no number to fit", i + 1);
            return out;
        }
        bool defined = problem.offset.empty() || std::isfinite(problem.offset[i]);
        for (size_t j = 0; j < p; ++j) defined = defined && std::isfinite(problem.design[j * n + i]);
        if (!defined) {
            out.message = fmt::format("the model is not defined at row {}", i + 1);
            return out;
        }
    }

    // Columns scaled to about unit length (by a power of two, so that the scaled matrix is the given one
    // exactly): pivoting and the rank decision then see the columns' directions, not their units.
    const auto rows = static_cast<Eigen::Index>(n);
    const auto cols = static_cast<Eigen::Index>(p);
    Matrix a = Eigen::Map<const Matrix>(problem.design.data(), rows, cols);
    Vector scale(cols);
    for (Eigen::Index j = 0; j < cols; ++j) {
        scale(j) = detail::power_of_two_near(a.col(j).stableNorm());
        a.col(j) /= scale(j);
    }
    PivotedQR qr(a);
    if (cancel.stop_requested()) {
        out.status = FitStatus::Cancelled;
        out.message = "the fit was cancelled";
        return out;
    }

    // The determined columns: the leading pivots. With fewer than p, the others are dropped and the
    // rest factored again (a smaller matrix may show another dependency, so until the rank holds).
    std::vector<size_t> columns(p);
    std::iota(columns.begin(), columns.end(), size_t{0});
    Matrix reduced;
    const Matrix* chosen = &a;
    for (;;) {
        const Eigen::Index rank = detail::numerical_rank(qr);
        if (rank == chosen->cols()) break;
        std::vector<size_t> kept;
        for (Eigen::Index k = 0; k < rank; ++k) kept.push_back(columns[static_cast<size_t>(qr.colsPermutation().indices()(k))]);
        columns = kept;
        if (columns.empty()) break;
        std::sort(columns.begin(), columns.end());
        reduced.resize(rows, static_cast<Eigen::Index>(columns.size()));
        for (size_t k = 0; k < columns.size(); ++k)
            reduced.col(static_cast<Eigen::Index>(k)) = a.col(static_cast<Eigen::Index>(columns[k]));
        chosen = &reduced;
        qr.compute(reduced);
    }

    out.values.assign(p, 0.0);
    if (!columns.empty()) {
        const Augmented solved = solve_augmented(*chosen, qr, problem.y, problem.offset,
                                                 Vector::Zero(static_cast<Eigen::Index>(columns.size())), cancel);
        if (solved.cancelled) {
            out.status = FitStatus::Cancelled;
            out.message = "the fit was cancelled";
            return out;
        }
        for (size_t k = 0; k < columns.size(); ++k)
            out.values[columns[k]] = solved.x(static_cast<Eigen::Index>(k)) / scale(static_cast<Eigen::Index>(columns[k]));
    }

    // Residuals of the values as reported, against the design as given.
    out.residuals.resize(n);
    std::vector<Double2> acc(n);
    for (size_t i = 0; i < n; ++i) {
        acc[i].hi = problem.y[i];
        if (!problem.offset.empty()) acc[i].add(-problem.offset[i]);
    }
    for (size_t j = 0; j < p; ++j) {
        const double bj = -out.values[j];
        if (bj == 0.0) continue;
        for (size_t i = 0; i < n; ++i) acc[i].add_product(problem.design[j * n + i], bj);
    }
    for (size_t i = 0; i < n; ++i) out.residuals[i] = acc[i].value();

    // diag((AᵀA)⁻¹) from R, in the pivoted order, or refined column by column (in the chosen order)
    // when R is too ill-conditioned to give it to ten digits.
    const auto rank = static_cast<Eigen::Index>(columns.size());
    std::vector<size_t> r_columns(columns.size());
    Vector inverse;
    if (rank > 0) {
        const Matrix r = qr.matrixQR().topLeftCorner(rank, rank).triangularView<Eigen::Upper>();
        inverse = detail::inverse_diagonal(r);
        for (Eigen::Index k = 0; k < rank; ++k)
            r_columns[static_cast<size_t>(k)] = columns[static_cast<size_t>(qr.colsPermutation().indices()(k))];
        if (std::fabs(r(0, 0)) > REFINE_ERRORS_ABOVE * std::fabs(r(rank - 1, rank - 1))) {
            r_columns = columns;
            for (Eigen::Index k = 0; k < rank; ++k) {
                const Augmented z = solve_augmented(*chosen, qr, {}, {}, -Vector::Unit(rank, k), cancel);
                if (z.cancelled) {
                    out.status = FitStatus::Cancelled;
                    out.message = "the fit was cancelled";
                    return out;
                }
                inverse(k) = z.x(k);
            }
        }
    }
    detail::fill_statistics(out, problem.y, inverse, r_columns, scale);

    if (columns.size() < p) {
        std::vector<size_t> missing;
        for (size_t j = 0; j < p; ++j)
            if (std::find(columns.begin(), columns.end(), j) == columns.end()) missing.push_back(j);
        out.status = FitStatus::RankDeficient;
        out.message = detail::undetermined_message(problem.names, missing, true);
    } else {
        out.status = FitStatus::Converged;
    }
    return out;
}

} // namespace data
