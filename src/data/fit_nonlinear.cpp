// Nonlinear least squares: Levenberg–Marquardt runs with restarts, a Gauss–Newton polish, and the
// statistics at the result. Models linear in their parameters are handed to fit_linear.
#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "data/fit.h"
#include "data/fit_detail.h"

namespace data {

namespace {

using detail::Double2;
using detail::Matrix;
using detail::PivotedQR;
using detail::Vector;

constexpr double EPS = DBL_EPSILON;
// A run has converged when a step changes the scaled parameters by less than this, relatively, or
// when both the actual and the predicted reduction of the sum of squares are below FTOL of it.
constexpr double XTOL = 1e-13;
constexpr double FTOL = 1e-15;
// A step is taken when it achieves this share of the reduction its linear model predicts.
constexpr double ACCEPT = 1e-4;
// Damping relative to the scaled Jacobian's squared column norms: the start, and the most before a run
// counts as stuck (its steps are then far below any tolerance).
constexpr double LAMBDA_START = 1e-3;
constexpr double LAMBDA_MAX = 1e32;
// Gauss–Newton steps of the polish at most, and the contraction each must show over the last: on a
// problem with large residuals near a flat minimum they converge only linearly (MGH09: by about 0.6 a
// step), while the runs stop where the sum of squares no longer tells parameters apart.
constexpr int POLISH_STEPS = 60;
constexpr double POLISH_CONTRACTION = 0.9;
// A result whose gradient makes a larger cosine than this with the residuals is not a minimum.
constexpr double STATIONARY_COSINE = 1e-6;

const char* const CANCELLED = "the fit was cancelled";

// The model, counted and checked: every evaluation comes through here.
class Model {
public:
    Model(const NonlinearProblem& problem, const std::stop_token& cancel)
        : problem_(problem), cancel_(cancel), n_(problem.y.size()), p_(problem.start.size()) {}

    size_t evaluations = 0;
    size_t bad_row = 0;       // the first row of the last evaluation that failed, or n for the callback's refusal
    bool bad_derivatives = false; // that evaluation was of the derivatives

    bool cancelled() const { return cancel_.stop_requested(); }

    bool values(const Vector& b, Vector& f) {
        ++evaluations;
        bad_derivatives = false;
        f.resize(static_cast<Eigen::Index>(n_));
        if (!problem_.model({b.data(), p_}, {f.data(), n_})) {
            bad_row = n_;
            return false;
        }
        for (size_t i = 0; i < n_; ++i) {
            if (!std::isfinite(f(static_cast<Eigen::Index>(i)))) {
                bad_row = i;
                return false;
            }
        }
        return true;
    }

    // The Jacobian at b (where the model's values are f): the caller's, or difference quotients. The
    // quotients are central, with steps of cbrt(u) relative to the parameter, which balance truncation
    // against rounding (about 1e-10 relative); `fine` adds a second pair of steps half as wide and
    // extrapolates (Richardson), for about 1e-13 at twice the evaluations, which the polish and the
    // statistics use. A side where the model is undefined leaves a one-sided quotient.
    bool jacobian(const Vector& b, const Vector& f, Matrix& j, bool fine) {
        j.resize(static_cast<Eigen::Index>(n_), static_cast<Eigen::Index>(p_));
        if (problem_.jacobian) {
            ++evaluations;
            bad_derivatives = true;
            bad_row = n_;
            if (!problem_.jacobian({b.data(), p_}, {j.data(), n_ * p_})) return false;
            return finite_derivatives(j);
        }
        static const double COARSE = std::cbrt(EPS), FINE = std::pow(EPS, 0.2);
        Vector moved = b, wide;
        for (Eigen::Index k = 0; k < j.cols(); ++k) {
            if (cancelled()) return false;
            const double x = b(k);
            const double h = (fine ? FINE : COARSE) * (x != 0.0 ? std::fabs(x) : 1.0);
            if (!central(moved, k, h, f, j)) return failed_derivatives();
            if (!fine) continue;
            // With half-widths a (wide) and c (narrow), D = (a² D_c - c² D_a) / (a² - c²) cancels the h²
            // term of both quotients' errors.
            wide = j.col(k);
            const bool wide_one_sided = one_sided_;
            const double a = ((x + h) - (x - h)) / 2.0;
            if (!central(moved, k, h / 2.0, f, j)) return failed_derivatives();
            const double c = ((x + h / 2.0) - (x - h / 2.0)) / 2.0;
            if (one_sided_ || wide_one_sided) continue; // a side undefined: no extrapolation
            j.col(k) = (a * a * j.col(k) - c * c * wide) / (a * a - c * c);
        }
        return finite_derivatives(j);
    }

private:
    bool failed_derivatives() {
        bad_derivatives = true;
        return false;
    }

    // True when every derivative is finite; else notes the first row that is not.
    bool finite_derivatives(const Matrix& j) {
        for (Eigen::Index i = 0; i < j.rows(); ++i) {
            if (!j.row(i).allFinite()) {
                bad_row = static_cast<size_t>(i);
                return failed_derivatives();
            }
        }
        bad_derivatives = false;
        return true;
    }

    // Column k of j from the models at b_k ± h (one side when the other is undefined).
    bool central(Vector& moved, Eigen::Index k, double h, const Vector& f, Matrix& j) {
        const double x = moved(k);
        const double up = x + h, down = x - h;
        moved(k) = up;
        const bool has_plus = values(moved, plus_);
        moved(k) = down;
        const bool has_minus = values(moved, minus_);
        moved(k) = x;
        one_sided_ = !(has_plus && has_minus);
        if (has_plus && has_minus)
            j.col(k) = (plus_ - minus_) / (up - down);
        else if (has_plus)
            j.col(k) = (plus_ - f) / (up - x);
        else if (has_minus)
            j.col(k) = (f - minus_) / (x - down);
        else
            return false;
        return true;
    }

    const NonlinearProblem& problem_;
    const std::stop_token& cancel_;
    size_t n_, p_;
    Vector plus_, minus_;
    bool one_sided_ = false;
};

double sum_of_squares(const Vector& e) {
    Double2 s;
    for (Eigen::Index i = 0; i < e.size(); ++i) s.add_product(e(i), e(i));
    return s.value();
}

struct Run {
    enum End { Converged, StepLimit, Stuck, Cancelled, Undefined };
    End end = Undefined;
    Vector x, f, e; // parameters, model values, f - y
    double ss = std::numeric_limits<double>::infinity();
    Matrix j; // at x
    size_t steps = 0;
};

Vector observations(std::span<const double> y) { return Eigen::Map<const Vector>(y.data(), static_cast<Eigen::Index>(y.size())); }

// One Levenberg–Marquardt run from `start` (Nielsen's damping update, MINPACK's scaling).
Run levenberg_marquardt(Model& model, const Vector& y, const Vector& start, size_t max_steps) {
    Run run;
    run.x = start;
    if (!model.values(run.x, run.f)) return run;
    run.e = run.f - y;
    run.ss = sum_of_squares(run.e);
    if (!model.jacobian(run.x, run.f, run.j, false)) return run;

    const Eigen::Index p = run.x.size();
    Vector d = run.j.colwise().norm().transpose();
    for (Eigen::Index k = 0; k < p; ++k)
        if (!(d(k) > 0.0)) d(k) = 1.0;
    double lambda = LAMBDA_START, nu = 2.0;
    Matrix m(2 * p, p);
    Vector rhs(2 * p), trial_f;
    for (;;) {
        if (model.cancelled()) {
            run.end = Run::Cancelled;
            return run;
        }
        if (run.ss == 0.0) {
            run.end = Run::Converged;
            return run;
        }
        d = d.cwiseMax(run.j.colwise().norm().transpose());
        const PivotedQR qr(run.j);
        const auto& perm = qr.colsPermutation();
        const Vector qte = (qr.householderQ().adjoint() * run.e).head(p);
        for (;;) {
            if (run.steps >= max_steps) {
                run.end = Run::StepLimit;
                return run;
            }
            ++run.steps;
            // min |[J; √λ D] δ + [e; 0]| through J P = Q R: in z = Pᵀ δ, |R z + Qᵀe|² + λ |D_P z|².
            m.setZero();
            m.topRows(p) = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
            for (Eigen::Index k = 0; k < p; ++k) m(p + k, k) = std::sqrt(lambda) * d(perm.indices()(k));
            rhs.head(p) = -qte;
            rhs.tail(p).setZero();
            const Vector z = m.householderQr().solve(rhs);
            const Vector step = perm * z;
            const double scaled_step = d.cwiseProduct(step).norm();
            const double scaled_x = d.cwiseProduct(run.x).norm();
            const Vector trial = run.x + step;
            const bool defined = model.values(trial, trial_f);
            const double trial_ss = defined ? sum_of_squares(trial_f - y) : std::numeric_limits<double>::infinity();
            // Predicted reduction |J δ|² + 2λ |D δ|², never negative.
            const double jz = (qr.matrixQR().topRows(p).triangularView<Eigen::Upper>() * z).squaredNorm();
            const double predicted = jz + 2.0 * lambda * scaled_step * scaled_step;
            const double actual = run.ss - trial_ss;
            const double rho = defined && predicted > 0.0 ? actual / predicted : -1.0;
            if (rho > ACCEPT) {
                const double before = run.ss;
                run.x = trial;
                run.f = trial_f;
                run.e = trial_f - y;
                run.ss = trial_ss;
                lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3));
                nu = 2.0;
                Matrix j;
                if (!model.jacobian(run.x, run.f, j, false)) {
                    // Statistics still need a Jacobian: the last one stands for it.
                    run.end = model.cancelled() ? Run::Cancelled : Run::Stuck;
                    return run;
                }
                run.j = std::move(j);
                if (scaled_step <= XTOL * scaled_x || (actual <= FTOL * before && predicted <= FTOL * before)) {
                    run.end = Run::Converged;
                    return run;
                }
                break;
            }
            // Refused: more damping. A step below the tolerance that still cannot reduce the sum is the
            // end of what rounding allows.
            if (scaled_step <= XTOL * scaled_x) {
                run.end = Run::Converged;
                return run;
            }
            lambda *= nu;
            nu *= 2.0;
            if (lambda > LAMBDA_MAX) {
                run.end = Run::Stuck;
                return run;
            }
        }
    }
}

// Gauss–Newton steps from a converged run for as long as they contract, so the result is the stationary
// point to rounding rather than to the runs' tolerance on the sum of squares.
void polish(Model& model, const Vector& y, Run& run) {
    Matrix fine;
    if (!model.jacobian(run.x, run.f, fine, true)) return;
    run.j = std::move(fine);
    const Vector d = run.j.colwise().norm().transpose();
    double last = std::numeric_limits<double>::infinity();
    Vector trial_f;
    for (int k = 0; k < POLISH_STEPS; ++k) {
        if (model.cancelled()) return;
        const PivotedQR qr(run.j);
        if (detail::numerical_rank(qr) < run.j.cols()) return;
        const Vector step = qr.solve(-run.e);
        const double size = d.cwiseProduct(step).norm();
        if (!(size < POLISH_CONTRACTION * last) || !(size > 4.0 * EPS * d.cwiseProduct(run.x).norm())) return;
        const Vector trial = run.x + step;
        if (!model.values(trial, trial_f)) return;
        const double trial_ss = sum_of_squares(trial_f - y);
        // The sum may not grow by more than the rounding of the residuals.
        double noise = 0.0;
        for (Eigen::Index i = 0; i < y.size(); ++i)
            noise += std::fabs(run.e(i)) * (std::fabs(run.f(i)) + std::fabs(y(i)));
        if (!(trial_ss <= run.ss + 16.0 * EPS * noise)) return;
        Matrix j;
        if (!model.jacobian(trial, trial_f, j, true)) return;
        run.x = trial;
        run.f = trial_f;
        run.e = trial_f - y;
        run.ss = trial_ss;
        run.j = std::move(j);
        last = size;
    }
}

FitResult cancelled_result() {
    FitResult out;
    out.status = FitStatus::Cancelled;
    out.message = CANCELLED;
    return out;
}

// A linear model through the callbacks: the offset f(0) and the design from the Jacobian, or from
// f(e_k) - f(0).
FitResult fit_through_linear(const NonlinearProblem& problem, const FitOptions& options) {
    const size_t n = problem.y.size(), p = problem.start.size();
    Model model(problem, options.cancel);
    const Vector zero = Vector::Zero(static_cast<Eigen::Index>(p));
    Vector offset;
    FitResult failed;
    if (!model.values(zero, offset)) {
        failed.message = model.bad_row < n ? fmt::format("the model is not defined at row {}", model.bad_row + 1)
                                           : std::string("the model cannot be evaluated");
        return failed;
    }
    Matrix design(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(p));
    if (problem.jacobian) {
        if (!model.jacobian(zero, offset, design, false)) {
            failed.message = "the model's derivatives are not defined on every row";
            return failed;
        }
    } else {
        Vector unit = zero, f;
        for (Eigen::Index k = 0; k < design.cols(); ++k) {
            unit(k) = 1.0;
            if (!model.values(unit, f)) {
                failed.message = model.bad_row < n ? fmt::format("the model is not defined at row {}", model.bad_row + 1)
                                                   : std::string("the model cannot be evaluated");
                return failed;
            }
            design.col(k) = f - offset;
            unit(k) = 0.0;
        }
    }
    LinearProblem linear{{design.data(), n * p}, problem.y, {offset.data(), n}, problem.names};
    FitResult out = fit_linear(linear, options.cancel);
    out.evaluations = model.evaluations;
    return out;
}

} // namespace

FitResult fit_nonlinear(const NonlinearProblem& problem, const FitOptions& options) {
    const size_t n = problem.y.size(), p = problem.start.size();
    FitResult out;
    if (std::string problem_text = detail::check_sizes(n, p, problem.names.size()); !problem_text.empty()) {
        out.message = std::move(problem_text);
        return out;
    }
    if (!problem.model) {
        out.message = "the model cannot be evaluated";
        return out;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(problem.y[i])) {
            out.message = fmt::format("row {} has no number to fit", i + 1);
            return out;
        }
    }
    for (size_t k = 0; k < p; ++k) {
        if (!std::isfinite(problem.start[k])) {
            out.message = fmt::format("the starting value of {} is not a number", detail::parameter_name(problem.names, k));
            return out;
        }
    }
    if (options.linear) return fit_through_linear(problem, options);

    Model model(problem, options.cancel);
    const Vector y = observations(problem.y);
    const Vector x0 = Eigen::Map<const Vector>(problem.start.data(), static_cast<Eigen::Index>(p));
    const size_t max_steps = options.max_steps > 0 ? options.max_steps : 100 * (p + 1);
    size_t steps = 0;
    const auto run_from = [&](const Vector& start) {
        Run run = levenberg_marquardt(model, y, start, max_steps);
        steps += run.steps;
        return run;
    };

    Run best = run_from(x0);
    if (best.end == Run::Cancelled) return cancelled_result();
    if (best.end == Run::Undefined) {
        const char* what = model.bad_derivatives ? "the model's derivatives" : "the model";
        out.message = model.bad_row < n
                          ? fmt::format("{} {} not defined at row {} with the starting values", what,
                                        model.bad_derivatives ? "are" : "is", model.bad_row + 1)
                          : fmt::format("{} cannot be evaluated at the starting values", what);
        out.evaluations = model.evaluations;
        return out;
    }
    size_t tries = 1;
    if (best.end == Run::Converged) {
        // A restart from the result with fresh scaling and damping confirms it, or goes on where the first
        // run stopped too early.
        Run again = run_from(best.x);
        ++tries;
        if (again.end == Run::Cancelled) return cancelled_result();
        if (again.end == Run::Converged && again.ss <= best.ss) best = std::move(again);
    } else {
        // From the best point found, then from the start halved and doubled (a zero start as 1).
        Vector half = x0 / 2.0, twice = x0 * 2.0;
        for (Eigen::Index k = 0; k < x0.size(); ++k)
            if (x0(k) == 0.0) half(k) = twice(k) = 1.0;
        const Vector from_best = best.x;
        for (const Vector* start : std::initializer_list<const Vector*>{&from_best, &half, &twice}) {
            Run run = run_from(*start);
            ++tries;
            if (run.end == Run::Cancelled) return cancelled_result();
            if (run.end == Run::Undefined) continue;
            const bool better = (run.end == Run::Converged && best.end != Run::Converged) ||
                                ((run.end == Run::Converged) == (best.end == Run::Converged) && run.ss < best.ss);
            if (better) best = std::move(run);
            if (best.end == Run::Converged) break;
        }
    }
    if (best.end == Run::Converged) polish(model, y, best);
    if (model.cancelled()) return cancelled_result();

    out.values.assign(best.x.data(), best.x.data() + p);
    out.residuals.resize(n);
    for (size_t i = 0; i < n; ++i) out.residuals[i] = -best.e(static_cast<Eigen::Index>(i));
    out.iterations = steps;
    out.evaluations = model.evaluations;

    // Statistics from the Jacobian at the result, scaled to unit columns.
    Matrix j = best.j;
    Vector scale(j.cols());
    for (Eigen::Index k = 0; k < j.cols(); ++k) {
        scale(k) = detail::power_of_two_near(j.col(k).norm());
        j.col(k) /= scale(k);
    }
    const PivotedQR qr(j);
    const Eigen::Index rank = detail::numerical_rank(qr);
    std::vector<size_t> columns(static_cast<size_t>(rank));
    for (Eigen::Index k = 0; k < rank; ++k) columns[static_cast<size_t>(k)] = static_cast<size_t>(qr.colsPermutation().indices()(k));
    const Matrix r = qr.matrixQR().topLeftCorner(rank, rank).triangularView<Eigen::Upper>();
    detail::fill_statistics(out, problem.y, detail::inverse_diagonal(r), columns, scale);

    if (best.end != Run::Converged) {
        out.status = FitStatus::NotConverged;
        out.message = best.end == Run::StepLimit
                          ? fmt::format("the fit did not converge in {} steps ({} tries from the starting values, "
                                        "the best point found, and the starting values halved and doubled); the "
                                        "values are the best found: try other starting values",
                                        steps, tries)
                          : fmt::format("the fit stopped where it could not reduce the residuals further ({} tries); "
                                        "the values are the best found: try other starting values",
                                        tries);
        return out;
    }
    // A run that ended at the edge of where the model is defined may stop short of a minimum.
    const double e_norm = best.e.norm();
    if (e_norm > 1e-8 * best.f.norm()) {
        double cosine = 0.0;
        for (Eigen::Index k = 0; k < best.j.cols(); ++k) {
            const double column = best.j.col(k).norm();
            if (column > 0.0) cosine = std::max(cosine, std::fabs(best.j.col(k).dot(best.e)) / (column * e_norm));
        }
        if (!(cosine <= STATIONARY_COSINE)) {
            out.status = FitStatus::NotConverged;
            out.message = "the fit stopped short of a minimum, where the model is not defined a little further on; "
                          "the values are the best found: try other starting values";
            return out;
        }
    }
    if (rank < static_cast<Eigen::Index>(p)) {
        std::vector<size_t> missing;
        for (Eigen::Index k = rank; k < static_cast<Eigen::Index>(p); ++k)
            missing.push_back(static_cast<size_t>(qr.colsPermutation().indices()(k)));
        std::sort(missing.begin(), missing.end());
        out.status = FitStatus::RankDeficient;
        out.message = detail::undetermined_message(problem.names, missing, false);
        return out;
    }
    out.status = FitStatus::Converged;
    return out;
}

} // namespace data
