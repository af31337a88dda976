// Least-squares fits of a model to observations: models linear in their parameters solved directly,
// others by Levenberg–Marquardt.
//
// Linear models (fit_linear): the design matrix is scaled to unit columns and factored by Householder
// QR with column pivoting (never the normal equations); the solution and residuals are then refined on
// the augmented system with residuals computed in double-double arithmetic, so the values are those of
// the exact least-squares solution for the matrix given to nearly the last digit, however ill-conditioned
// (to a condition number of about 1e13 after scaling).
//
// Nonlinear models (fit_nonlinear): Levenberg–Marquardt with the parameters scaled by the Jacobian's
// column norms (as MINPACK does), each step the solution of a damped linear problem through the QR of
// the Jacobian; a step where the model cannot be evaluated (NaN, infinity, or the callback says so) is
// refused like one that does not reduce the sum of squares. The Jacobian comes from the caller
// (exact derivatives) or from central differences. A converged run is restarted from its result with
// fresh scaling and damping, then polished by Gauss–Newton steps for as long as they contract; a run
// that does not converge is retried from its best point and from the start halved and doubled.
//
// Results: standard errors are s sqrt(diag((JᵀJ)⁻¹)) with s² = RSS / (n - p), from the triangular
// factor; R² is 1 - RSS / TSS with the total sum of squares about the mean of the observations (NaN
// when the observations are all equal). Parameters the data cannot tell apart from the others (a
// rank-deficient design or Jacobian, decided on the scaled matrix) are named in the message.
//
// Threads: a fit reads only its arguments and keeps no state; any number run at once on any threads.
// The callbacks run on the calling thread. A stop requested through `cancel` ends the fit at its next
// step with FitStatus::Cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace data {

enum class FitStatus : uint8_t {
    Converged,     // the values minimise the residual sum of squares (locally, for a nonlinear model)
    RankDeficient, // fitted, but the message names parameters the data do not determine
    NotConverged,  // the message says why; the values are the best found
    Failed,        // nothing fitted: the message says why (too few observations, a model undefined at the start)
    Cancelled,
};

struct FitResult {
    FitStatus status = FitStatus::Failed;
    std::string message;                 // empty when Converged
    std::vector<double> values;          // per parameter
    std::vector<double> standard_errors; // per parameter; NaN when not determined or n == p
    std::vector<double> residuals;       // per observation: observed minus fitted
    double rss = std::numeric_limits<double>::quiet_NaN();         // residual sum of squares
    double r2 = std::numeric_limits<double>::quiet_NaN();          // 1 - RSS / TSS
    double residual_sd = std::numeric_limits<double>::quiet_NaN(); // sqrt(RSS / (n - p)); NaN when n == p
    size_t iterations = 0;  // steps tried, over all runs
    size_t evaluations = 0; // model evaluations, difference quotients included

    bool fitted() const { return status == FitStatus::Converged || status == FitStatus::RankDeficient; }
};

// f(b) = offset + design b.
struct LinearProblem {
    std::span<const double> design; // n × p, column-major: column j is ∂f/∂b_j at every observation
    std::span<const double> y;      // the n observations
    std::span<const double> offset; // empty, or the n values of the part of the model without parameters
    std::vector<std::string> names; // the p parameters' names, for messages
};

FitResult fit_linear(const LinearProblem& problem, std::stop_token cancel = {});

// The model's n values at `parameters`; false (or a non-finite value) when it cannot be evaluated there.
using ModelFunction = std::function<bool(std::span<const double> parameters, std::span<double> values)>;
// ∂f_i/∂b_j at `parameters`, column-major (jacobian[j n + i]); false when it cannot be evaluated.
using JacobianFunction = std::function<bool(std::span<const double> parameters, std::span<double> jacobian)>;

struct NonlinearProblem {
    std::span<const double> y;      // the n observations
    std::vector<std::string> names; // the p parameters' names
    std::vector<double> start;      // p starting values
    ModelFunction model;
    JacobianFunction jacobian; // empty: central differences
};

struct FitOptions {
    std::stop_token cancel;
    // Steps per run; 0 means 100 (p + 1).
    size_t max_steps = 0;
    // The model is linear in its parameters: solved as fit_linear with the design read from the
    // Jacobian (or from f(e_j) - f(0) without one) and the offset f(0); `start` is not used.
    bool linear = false;
};

FitResult fit_nonlinear(const NonlinearProblem& problem, const FitOptions& options = {});

} // namespace data
