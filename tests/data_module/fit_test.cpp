// Fits checked against references computed apart from the fitter (tests/data/fits/make_references.py:
// exact rational arithmetic for the linear models, Gauss-Newton in mpmath at 60 digits for the others),
// then the fitter's refusals, rank deficiency, cancellation and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "data/fit.h"
#include "fixtures.h"

using data::FitResult;
using data::FitStatus;
using data_testing::column;
using data_testing::digits;
using data_testing::fixture;

namespace {

// One parameter's name, its reference estimate and its reference standard error.
struct Reference {
    const char* name;
    double value, standard_error;
};

// Field order matters: the cases below fill it by aggregate initialization as RSS, R², then
// residual standard deviation.
struct Summary {
    double rss, r2, residual_sd;
};

// The fewest significant digits the fit shares with a reference: over the values, and over the standard
// errors, RSS, R² and residual standard deviation.
struct Agreement {
    // Both start at 17, and each comparison can only lower them by std::min; with no parameters,
    // `values` is left at 17.
    double values = 17, statistics = 17;
};

// A size mismatch returns {0, 0}, so the caller's EXPECT_GE checks fail instead of indexing past
// the shorter vector. Only the values' size is reported through EXPECT_EQ.
Agreement agreement(const FitResult& fit, std::span<const Reference> ref, const Summary& summary) {
    Agreement a;
    EXPECT_EQ(fit.values.size(), ref.size());
    if (fit.values.size() != ref.size() || fit.standard_errors.size() != ref.size()) return {0, 0};
    for (size_t k = 0; k < ref.size(); ++k) {
        a.values = std::min(a.values, digits(fit.values[k], ref[k].value));
        a.statistics = std::min(a.statistics, digits(fit.standard_errors[k], ref[k].standard_error));
    }
    // The initializer-list overload of std::min folds the standard errors' minimum together with
    // the digits of RSS, R² and residual standard deviation.
    a.statistics = std::min({a.statistics, digits(fit.rss, summary.rss), digits(fit.r2, summary.r2),
                             digits(fit.residual_sd, summary.residual_sd)});
    return a;
}

// The fitter receives names in reference order, so fit.values[k] lines up with ref[k] in
// agreement().
std::vector<std::string> names_of(std::span<const Reference> ref) {
    std::vector<std::string> names;
    for (const Reference& r : ref) names.emplace_back(r.name);
    return names;
}

// Column-major design of the polynomial b0 + b1 x + ... + b_d x^d, powers by repeated multiplication.
std::vector<double> powers(std::span<const double> x, int degree) {
    std::vector<double> design;
    // Column k holds x^k for every row, so design[k * n + i] = x_i^k; for x = {2, 3} and degree 2
    // the vector is 1, 1, 2, 3, 4, 9.
    for (int k = 0; k <= degree; ++k) {
        for (double xi : x) {
            double v = 1.0;
            // The binary64 references describe the design as built here, so replacing this loop
            // with std::pow could change bits those references assume.
            for (int m = 0; m < k; ++m) v *= xi;
            design.push_back(v);
        }
    }
    return design;
}

// A nonlinear model y ≈ f(b, x) over a column x, with its exact derivatives.
struct Curve {
    double (*f)(const double* b, double x);
    void (*gradient)(const double* b, double x, double* out);
};

// The lambdas capture x as a span, and problem.y is a span too, so the table they view must
// outlive the returned problem. Without exact_jacobian the jacobian is left unset, and the tests
// label that run "differenced".
data::NonlinearProblem problem_for(const Curve& curve, std::span<const double> x, std::span<const double> y,
                                   std::vector<std::string> names, std::vector<double> start, bool exact_jacobian) {
    data::NonlinearProblem problem;
    problem.y = y;
    problem.names = std::move(names);
    problem.start = std::move(start);
    problem.model = [curve, x](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < x.size(); ++i) out[i] = curve.f(b.data(), x[i]);
        return true;
    };
    if (exact_jacobian) {
        problem.jacobian = [curve, x](std::span<const double> b, std::span<double> out) {
            // g is sized to the parameter count and refilled for each row.
            std::vector<double> g(b.size());
            for (size_t i = 0; i < x.size(); ++i) {
                curve.gradient(b.data(), x[i], g.data());
                // Column-major like the linear designs: out[j * n + i] holds df(x_i)/db_j.
                for (size_t j = 0; j < b.size(); ++j) out[j * x.size() + i] = g[j];
            }
            return true;
        };
    }
    return problem;
}

// b0 (1 - exp(-b1 x)); the derivative is 1 - e for b0 and b0 x e for b1, where e = exp(-b1 x).
const Curve EXPONENTIAL{[](const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); },
                        [](const double* b, double x, double* g) {
                            g[0] = 1.0 - std::exp(-b[1] * x);
                            g[1] = b[0] * x * std::exp(-b[1] * x);
                        }};

// Quotient of two quadratics. The numerator's parameters have derivatives x^k / d; the
// denominator's have -x^k f / d.
const Curve RATIONAL{[](const double* b, double x) {
                         return (b[0] + b[1] * x + b[2] * x * x) / (1.0 + b[3] * x + b[4] * x * x);
                     },
                     [](const double* b, double x, double* g) {
                         // f is computed once here from d and reused by both denominator
                         // derivatives.
                         const double d = 1.0 + b[3] * x + b[4] * x * x;
                         const double f = (b[0] + b[1] * x + b[2] * x * x) / d;
                         g[0] = 1.0 / d, g[1] = x / d, g[2] = x * x / d;
                         g[3] = -x * f / d, g[4] = -x * x * f / d;
                     }};

// A decay b0 exp(-b1 x) plus two Gaussians with centres b3 and b6 and widths b4 and b7. Each width
// derivative carries the cube of the width, from d/dw of -(x - c)² / w² = 2 (x - c)² / w³.
const Curve GAUSSIANS{[](const double* b, double x) {
                          return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) +
                                 b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
                      },
                      [](const double* b, double x, double* g) {
                          const double e0 = std::exp(-b[1] * x);
                          const double e1 = std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4]));
                          const double e2 = std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
                          g[0] = e0, g[1] = -b[0] * x * e0;
                          g[2] = e1, g[3] = b[2] * e1 * 2 * (x - b[3]) / (b[4] * b[4]);
                          g[4] = b[2] * e1 * 2 * (x - b[3]) * (x - b[3]) / (b[4] * b[4] * b[4]);
                          g[5] = e2, g[6] = b[5] * e2 * 2 * (x - b[6]) / (b[7] * b[7]);
                          g[7] = b[5] * e2 * 2 * (x - b[6]) * (x - b[6]) / (b[7] * b[7] * b[7]);
                      }};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Linear models against exact rational arithmetic
//-----------------------------------------------------------------------------

// 82 points, x clustered in [-8.8, -3.1], degree 10: the design's condition number is 1.5e15 (4.6e9 with
// its columns scaled), where the normal equations keep no digit. Two references: the exact solution for
// the binary64 design the test builds (the solver's own error) and for the decimal data as written (what
// a user gets; rounding x to doubles alone moves the exact solution by 6e-9, so 8.2 digits is the most
// any double-precision solver can reach on it).
TEST(FitCertified, IllConditionedPolynomialOfDegreeTen) {
    // Exact solution for x and y as written in decimal in the file.
    static constexpr Reference decimal[] = {
        {"b0", 642.41983419831664519, 50.364925999016229454},
        {"b1", 1306.7463707059468931, 95.069584360891975326},
        {"b2", 1175.8444610102889858, 79.613637336761332441},
        {"b3", 614.73420833822415546, 38.956505092329334411},
        {"b4", 206.57037816213313889, 12.337566113399284775},
        {"b5", 46.591803114974540254, 2.6432035520694940862},
        {"b6", 7.1427698519372746632, 0.38807727999620743256},
        {"b7", 0.73518155489413147803, 0.038570434050455822426},
        {"b8", 0.048652854009940758315, 2.4844731320986085628e-3},
        {"b9", 1.8710045436512121159e-3, 9.3696132330195257738e-5},
        {"b10", 3.1782186889144131283e-5, 1.5716486340215332000e-6},
    };
    static constexpr Summary decimal_summary{2.7676462670069680003e-5, 0.99989808263954115632,
                                             6.2434712570913874484e-4};
    // Exact solution for the design after x is rounded to binary64 and powered as powers() does.
    // It departs from the decimal one near the eighth digit: b0 is 642.4198305 here against
    // 642.4198342 there.
    static constexpr Reference binary[] = {
        {"b0", 642.41983052433763739, 50.364925831767086253},
        {"b1", 1306.7463635623238954, 95.069584032520626149},
        {"b2", 1175.8444548466365183, 79.613637050966031128},
        {"b3", 614.73420523033226442, 38.956504947118170454},
        {"b4", 206.57037714782573984, 12.337566065693399590},
        {"b5", 46.591802891048837350, 2.6432035414784940856},
        {"b6", 7.1427698180631856220, 0.38807727838663331047},
        {"b7", 0.73518155142603675402, 0.038570433885051736599},
        {"b8", 0.048652853779880633804, 2.4844731210949954140e-3},
        {"b9", 1.8710045347189818245e-3, 9.3696131902094081762e-5},
        {"b10", 3.1782186734950584606e-5, 1.5716486266216130802e-6},
    };
    static constexpr Summary binary_summary{2.7676462700785104687e-5, 0.99989808263942804809,
                                            6.2434712605558993948e-4};

    // column() returns spans into `table`, which must stay alive until the fit has returned.
    const data::Table table = fixture("poly10.csv");
    const std::vector<double> design = powers(column(table, "xdata"), 10);
    // The LinearProblem fields are design, y, offset (empty here) and names. The names also fix
    // the parameter count: 11 for degree 10.
    const FitResult fit = data::fit_linear({design, column(table, "ydata"), {}, names_of(binary)});
    ASSERT_EQ(fit.status, FitStatus::Converged) << fit.message;

    // The solver is held to 14 and 12 digits against the binary reference. The user-facing answer
    // is held to 8 against the decimal one, the ceiling the opening comment gives.
    const Agreement solver = agreement(fit, binary, binary_summary);
    const Agreement data = agreement(fit, decimal, decimal_summary);
    // Printing the measured digits shows the margin over each bound in the test log, not only a
    // pass or a fail.
    std::printf("degree 10: values %.1f digits (binary64 design), %.1f (decimal data); statistics %.1f, %.1f\n",
                solver.values, data.values, solver.statistics, data.statistics);
    EXPECT_GE(solver.values, 14.0);
    EXPECT_GE(solver.statistics, 12.0);
    EXPECT_GE(data.values, 8.0);
    EXPECT_GE(data.statistics, 8.0);
}

// 24 rows, an intercept and four predictors: z2 follows z1 to a correlation of 1 - 1e-7, z3 is z1 + z2 to
// 0.01, and z4 runs with the intercept (years). Exact references as above.
TEST(FitCertified, StronglyCorrelatedPredictors) {
    static constexpr Reference decimal[] = {
        {"b0", 80.185835553181567022, 1118.4118242731471809},
        {"b1", 14.141263526796135316, 18.714597260315330559},
        {"b2", 9.5216956445155403248, 16.417247963962956644},
        {"b3", -6.1886274308923709321, 13.761852878669083784},
        {"b4", 30.501375416756348841, 0.45043653648791422583},
    };
    static constexpr Summary decimal_summary{11.205315760647313015, 0.99999499848712208191,
                                             0.76795407485519645818};
    static constexpr Reference binary[] = {
        {"b0", 80.185835547865750435, 1118.4118242744897256},
        {"b1", 14.141263526701004894, 18.714597260336048807},
        {"b2", 9.5216956445129214601, 16.417247963984418803},
        {"b3", -6.1886274308603702563, 13.761852878688809336},
        {"b4", 30.501375416757630944, 0.45043653648848928838},
    };
    static constexpr Summary binary_summary{11.205315760671262729, 0.99999499848712207123,
                                            0.76795407485601715263};

    const data::Table table = fixture("correlated.csv");
    // The first column is all ones, one per row of `total`, for the intercept b0. z1 to z4 are
    // appended after it, column-major, for b1 to b4.
    std::vector<double> design(column(table, "total").size(), 1.0);
    for (const char* z : {"z1", "z2", "z3", "z4"}) {
        const std::span<const double> values = column(table, z);
        design.insert(design.end(), values.begin(), values.end());
    }
    const FitResult fit = data::fit_linear({design, column(table, "total"), {}, names_of(binary)});
    ASSERT_EQ(fit.status, FitStatus::Converged) << fit.message;
    const Agreement solver = agreement(fit, binary, binary_summary);
    const Agreement data = agreement(fit, decimal, decimal_summary);
    std::printf("correlated: values %.1f digits (binary64 data), %.1f (decimal data); statistics %.1f, %.1f\n",
                solver.values, data.values, solver.statistics, data.statistics);
    EXPECT_GE(solver.values, 14.0);
    EXPECT_GE(solver.statistics, 12.0);
    EXPECT_GE(data.values, 9.0);
    EXPECT_GE(data.statistics, 9.0);
}

//-----------------------------------------------------------------------------
// [SECTION] Nonlinear models against mpmath at 60 digits, from two starts each
//-----------------------------------------------------------------------------

struct NonlinearCase {
    const char* file;
    const Curve* curve;
    std::vector<Reference> reference;
    Summary summary;
    std::vector<double> far_start, near_start;
};

// Lets gtest print a failing parameter as its file name instead of a byte dump of the struct.
void PrintTo(const NonlinearCase& c, std::ostream* out) { *out << c.file; }

class FitNonlinearCertified : public testing::TestWithParam<NonlinearCase> {};

// Each case runs four fits, both starts each with exact and with differenced derivatives.
// Differenced runs get looser bounds: 10.5 and 9.5 digits against 13 and 12.5.
TEST_P(FitNonlinearCertified, ReachesTheMinimumFromEitherStart) {
    const NonlinearCase& c = GetParam();
    const data::Table table = fixture(c.file);
    // The loop walks pointers to the two starts, so the printf can tell far from near by comparing
    // addresses.
    for (const std::vector<double>* start : {&c.far_start, &c.near_start}) {
        for (bool exact : {true, false}) {
            const data::NonlinearProblem problem =
                problem_for(*c.curve, column(table, "xdata"), column(table, "ydata"), names_of(c.reference), *start, exact);
            const FitResult fit = data::fit_nonlinear(problem);
            ASSERT_EQ(fit.status, FitStatus::Converged) << fit.message;
            const Agreement a = agreement(fit, c.reference, c.summary);
            std::printf("%s from the %s start, %s derivatives: values %.1f digits, statistics %.1f (%zu steps, %zu "
                        "evaluations)\n",
                        c.file, start == &c.far_start ? "far" : "near", exact ? "exact" : "differenced", a.values,
                        a.statistics, fit.iterations, fit.evaluations);
            EXPECT_GE(a.values, exact ? 13.0 : 10.5);
            EXPECT_GE(a.statistics, exact ? 12.5 : 9.5);
        }
    }
}

// The name generator cuts the file name at its first '.': "exponential.csv" names its instance
// "exponential". The names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Models, FitNonlinearCertified,
    testing::Values(
        // b1 (1 - exp(-b2 x)), 14 points
        NonlinearCase{"exponential.csv",
                      &EXPONENTIAL,
                      {{"b1", 241.05899029009787472, 2.3052043724488340490},
                       {"b2", 5.4707762522877561162e-4, 6.1924828274072239634e-6}},
                      {0.10926584187717011931, 0.99998567147523610227, 0.095422674575268062659},
                      {500.0, 1e-4},
                      {250.0, 5e-4}},
        // (b1 + b2 x + b3 x²) / (1 + b4 x + b5 x²), 40 points
        NonlinearCase{"rational.csv",
                      &RATIONAL,
                      {{"b1", 1.6835453579724989549, 0.013788202922423196538},
                       {"b2", -0.13859223555226112878, 1.2044837349396907569e-3},
                       {"b3", 2.5754690518795760145e-3, 2.3141746727231709147e-5},
                       {"b4", -1.9228649197280854583e-3, 2.7699245491059285368e-4},
                       {"b5", 2.3555748493762326404e-5, 2.1102094986312566945e-6}},
                      {8.7321076131611419118e-4, 0.99999549540710314367, 4.9948852734318252556e-3},
                      {2.0, -0.1, 0.003, -0.001, 1e-5},
                      {1.5, -0.15, 0.0025, -0.0015, 2e-5}},
        // An exponential and two overlapping Gaussians, 250 points, 8 parameters
        NonlinearCase{"gaussians.csv",
                      &GAUSSIANS,
                      {{"b1", 98.118168914967799090, 0.59636112938937208169},
                       {"b2", 0.011061608265032538188, 1.4968733864355227621e-4},
                       {"b3", 101.52202161688281654, 0.65446188836639315402},
                       {"b4", 107.21921710971844243, 0.17102185369850170295},
                       {"b5", 23.573097665497246761, 0.25629401861720918684},
                       {"b6", 73.048404569873198970, 0.68638803278746611403},
                       {"b7", 152.88896370275947631, 0.21706804052339110611},
                       {"b8", 19.430210063272708762, 0.29077743302985539599}},
                      {1528.2252796545908292, 0.99570809069889102068, 2.5129624936398191242},
                      {96.0, 0.009, 103.0, 106.0, 18.0, 72.0, 151.0, 18.0},
                      {98.0, 0.0105, 103.0, 105.0, 20.0, 73.0, 150.0, 20.0}}),
    [](const testing::TestParamInfo<NonlinearCase>& param) {
        const std::string file = param.param.file;
        return file.substr(0, file.find('.'));
    });

//-----------------------------------------------------------------------------
// [SECTION] Published certified problems (NIST StRD), against the certified values
//-----------------------------------------------------------------------------

// Data and certified values typed from the published tables; tests/data/fits/make_published.py recomputes
// every certified value from the CSV files (exactly, or in mpmath at 60 digits) and fails on any typing
// slip. The linear values are certified to 15 digits, the nonlinear to 11, which caps the agreement.

namespace {

struct PublishedLinear {
    const char* file;
    int degree; // a polynomial in xdata of this degree, or 0: an intercept and every other column
    std::vector<Reference> reference;
    Summary summary; // R² and the residual sd are certified; the RSS is their consequence
    double least;    // digits of agreement asserted, values and statistics alike
};

void PrintTo(const PublishedLinear& c, std::ostream* out) { *out << c.file; }

// For degree 0, the design is a column of ones followed by every column except ydata, in table
// order. That makes b1, b2, ... follow the file's column order.
std::vector<double> design_of(const data::Table& table, const PublishedLinear& c) {
    if (c.degree > 0) return powers(column(table, "xdata"), c.degree);
    std::vector<double> design(table.rows(), 1.0);
    for (size_t j = 0; j < table.columns(); ++j) {
        if (table.column(j).name == "ydata") continue;
        design.insert(design.end(), table.column(j).values.begin(), table.column(j).values.end());
    }
    return design;
}

// Builds references whose values are all 1, named b0 upward. `names` has six entries, so at most
// six standard errors may be given.
std::vector<Reference> ones_with(std::initializer_list<double> standard_errors) {
    std::vector<Reference> out;
    const char* names[] = {"b0", "b1", "b2", "b3", "b4", "b5"};
    size_t k = 0;
    for (double se : standard_errors) out.push_back({names[k++], 1.0, se});
    return out;
}

} // namespace

class FitPublishedLinear : public testing::TestWithParam<PublishedLinear> {};

// `least` bounds the values and the statistics alike, one threshold per published problem.
TEST_P(FitPublishedLinear, AgreesWithTheCertifiedValues) {
    const PublishedLinear& c = GetParam();
    const data::Table table = fixture(c.file);
    const FitResult fit = data::fit_linear({design_of(table, c), column(table, "ydata"), {}, names_of(c.reference)});
    ASSERT_EQ(fit.status, FitStatus::Converged) << fit.message;
    const Agreement a = agreement(fit, c.reference, c.summary);
    std::printf("%s: values %.1f digits, statistics %.1f\n", c.file, a.values, a.statistics);
    EXPECT_GE(a.values, c.least);
    EXPECT_GE(a.statistics, c.least);
}

// Longley's seven references are the intercept b0 and one coefficient per predictor column. Across
// Wampler 3 to 5 the noise scale grows 100-fold each time, and so do the standard errors: 2152.3,
// then 215232.6, then 21523262.5.
INSTANTIATE_TEST_SUITE_P(
    Certified, FitPublishedLinear,
    testing::Values(
        // Employment against six macroeconomic series, 16 years: predictors correlated to 0.99
        PublishedLinear{"longley.csv",
                        0,
                        {{"b0", -3482258.63459582, 890420.383607373},
                         {"b1", 15.0618722713733, 84.9149257747669},
                         {"b2", -0.358191792925910e-01, 0.334910077722432e-01},
                         {"b3", -2.02022980381683, 0.488399681651699},
                         {"b4", -1.03322686717359, 0.214274163161675},
                         {"b5", -0.511041056535807e-01, 0.226073200069370},
                         {"b6", 1829.15146461355, 455.478499142212}},
                        {836424.055505915, 0.995479004577296, 304.854073561965},
                        12.0},
        // Degree 5 in x = 0..20 plus noise scaled by 1, 100, 10^4: the fit is exactly 1, 1, ..., 1
        PublishedLinear{"wampler3.csv",
                        5,
                        ones_with({2152.32624678170, 2363.55173469681, 779.343524331583, 101.475507550350,
                                   5.64566512170752, 0.112324854679312}),
                        {83554268.0000000, 0.999995559025820, 2360.14502379268},
                        13.0},
        PublishedLinear{"wampler4.csv",
                        5,
                        ones_with({215232.624678170, 236355.173469681, 77934.3524331583, 10147.5507550350,
                                   564.566512170752, 11.2324854679312}),
                        {835542680000.000, 0.957478440825662, 236014.502379268},
                        13.0},
        PublishedLinear{"wampler5.csv",
                        5,
                        ones_with({21523262.4678170, 23635517.3469681, 7793435.24331583, 1014755.07550350,
                                   56456.6512170752, 1123.24854679312}),
                        {0.835542680000000e16, 0.224668921574940e-02, 23601450.2379268},
                        13.0}),
    [](const testing::TestParamInfo<PublishedLinear>& param) {
        const std::string file = param.param.file;
        return file.substr(0, file.find('.'));
    });

// Wampler 1 and 2: degree 5 through exact data (integers; five decimals), certified 1, 1, ..., 1 and
// 1, 0.1, ..., 1e-5 with no residual. Rounding the decimals to doubles is all the fit may lose.
TEST(FitPublishedLinear, ExactPolynomialsAreRecovered) {
    // ratio gives the expected b_k = ratio^k. For wampler2 that is 1, 0.1, 0.01, ..., 1e-5.
    const struct {
        const char* file;
        double ratio; // b_k = ratio^k
        double least;
    } cases[] = {{"wampler1.csv", 1.0, 14.0}, {"wampler2.csv", 0.1, 13.0}};
    for (const auto& c : cases) {
        const data::Table table = fixture(c.file);
        const std::span<const double> y = column(table, "ydata");
        const FitResult fit =
            data::fit_linear({powers(column(table, "xdata"), 5), y, {}, {"b0", "b1", "b2", "b3", "b4", "b5"}});
        ASSERT_EQ(fit.status, FitStatus::Converged) << c.file << ": " << fit.message;
        // b steps through ratio^k as the values are scanned in order, and least keeps the worst
        // agreement.
        double least = 17, b = 1;
        for (double v : fit.values) least = std::min(least, digits(v, b)), b *= c.ratio;
        std::printf("%s: values %.1f digits, residual sd %.3g\n", c.file, least, fit.residual_sd);
        EXPECT_GE(least, c.least) << c.file;
        // The residual bound is relative to the last y value, so it scales with the data.
        EXPECT_LE(fit.residual_sd, 1e-14 * y.back()) << c.file;
        EXPECT_GE(fit.r2, 1.0 - 1e-15) << c.file;
    }
}

// Misra1a (the exponential b1 (1 - exp(-b2 x))) and MGH09 (Kowalik and Osborne's rational
// b1 (x² + b2 x) / (x² + b3 x + b4)), from both published starts; the first MGH09 start is about 100 times
// the answer, a classic failure. R² is not certified for these: it is make_published.py's mpmath value.
TEST(FitPublishedNonlinear, ReachesTheCertifiedMinimumFromBothStarts) {
    // b0 (x² + b1 x) / (x² + b2 x + b3). By the quotient rule, the numerator parameter b1 gives b0
    // x / d; the denominator's b2 and b3 give -x f / d and -f / d.
    const Curve mgh09{[](const double* b, double x) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); },
                      [](const double* b, double x, double* g) {
                          const double d = x * x + x * b[2] + b[3];
                          const double f = b[0] * (x * x + x * b[1]) / d;
                          g[0] = (x * x + x * b[1]) / d, g[1] = b[0] * x / d;
                          g[2] = -x * f / d, g[3] = -f / d;
                      }};
    // Each start is run with exact and with differenced derivatives. The two mgh09 starts differ
    // by exactly a factor of 100: 25, 39, 41.5, 39 against 0.25, 0.39, 0.415, 0.39.
    const struct {
        const char* file;
        const Curve* curve;
        std::vector<Reference> reference;
        Summary summary;
        std::vector<std::vector<double>> starts;
    } cases[] = {
        {"misra1a.csv",
         &EXPONENTIAL,
         {{"b1", 2.3894212918e+02, 2.7070075241e+00}, {"b2", 5.5015643181e-04, 7.2668688436e-06}},
         {1.2455138894e-01, 0.99998158011003628550, 1.0187876330e-01},
         {{500, 1e-4}, {250, 5e-4}}},
        {"mgh09.csv",
         &mgh09,
         {{"b1", 1.9280693458e-01, 1.1435312227e-02},
          {"b2", 1.9128232873e-01, 1.9633220911e-01},
          {"b3", 1.2305650693e-01, 8.0842031232e-02},
          {"b4", 1.3606233068e-01, 9.0025542308e-02}},
         {3.0750560385e-04, 0.99405704360702643055, 6.6279236551e-03},
         {{25, 39, 41.5, 39}, {0.25, 0.39, 0.415, 0.39}}},
    };
    for (const auto& c : cases) {
        const data::Table table = fixture(c.file);
        for (size_t s = 0; s < c.starts.size(); ++s) {
            for (bool exact : {true, false}) {
                const FitResult fit = data::fit_nonlinear(problem_for(*c.curve, column(table, "xdata"),
                                                                      column(table, "ydata"), names_of(c.reference),
                                                                      c.starts[s], exact));
                ASSERT_EQ(fit.status, FitStatus::Converged) << c.file << " start " << s + 1 << ": " << fit.message;
                const Agreement a = agreement(fit, c.reference, c.summary);
                std::printf("%s from start %zu, %s derivatives: values %.1f digits, statistics %.1f (%zu steps)\n",
                            c.file, s + 1, exact ? "exact" : "differenced", a.values, a.statistics, fit.iterations);
                // 9.5 digits leaves some room below the 11 certified digits that cap agreement
                // here.
                EXPECT_GE(a.values, 9.5) << c.file << " start " << s + 1;
                EXPECT_GE(a.statistics, 9.5) << c.file << " start " << s + 1;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Linear fits: rank, refusals, exact fits, offsets
//-----------------------------------------------------------------------------

namespace {

// A six-row line, y near 2x, shared by the linear and nonlinear tests below.
const std::vector<double> X6 = {1, 2, 3, 4, 5, 6};
const std::vector<double> Y6 = {2.1, 3.9, 6.2, 7.8, 10.1, 12.2};

// Columns side by side, column-major.
std::vector<double> columns(std::initializer_list<std::vector<double>> cs) {
    std::vector<double> out;
    for (const std::vector<double>& c : cs) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Scales each element by k: times(X6, 3.0) is 3, 6, ..., 18.
std::vector<double> times(const std::vector<double>& v, double k) {
    std::vector<double> out;
    for (double x : v) out.push_back(k * x);
    return out;
}

} // namespace

// A column that is a multiple of another, or all zeros: the fit drops it (value 0, no standard error),
// says which, and fits the others exactly as without it.
TEST(FitLinear, RankDeficientDesignNamesWhatItCannotDetermine) {
    // The intercept-plus-slope fit is the baseline each rank-deficient fit must reproduce.
    const std::vector<double> ones(6, 1.0), zeros(6, 0.0);
    const FitResult reduced = data::fit_linear({columns({ones, X6}), Y6, {}, {"a0", "a1"}});
    ASSERT_EQ(reduced.status, FitStatus::Converged);
    struct Case {
        std::vector<double> third;
        std::vector<std::string> droppable; // the parameters either of which may be the one dropped
    };
    // 3x and 0.1x are each proportional to x, so either a1 or a2 may be dropped. An all-zero
    // column can only be a2.
    for (const Case& c : {Case{times(X6, 3.0), {"a1", "a2"}}, Case{times(X6, 0.1), {"a1", "a2"}},
                          Case{zeros, {"a2"}}}) {
        const FitResult fit = data::fit_linear({columns({ones, X6, c.third}), Y6, {}, {"a0", "a1", "a2"}});
        ASSERT_EQ(fit.status, FitStatus::RankDeficient);
        // 3 means none was found; the loop records the parameter set to 0 with a NaN standard
        // error.
        size_t dropped = 3;
        for (size_t j = 1; j < 3; ++j)
            if (fit.values[j] == 0.0 && std::isnan(fit.standard_errors[j])) dropped = j;
        ASSERT_LT(dropped, 3u) << fit.message;
        const std::string name = "a" + std::to_string(dropped);
        EXPECT_NE(std::find(c.droppable.begin(), c.droppable.end(), name), c.droppable.end());
        EXPECT_EQ(fit.message, "the data cannot tell " + name + " apart from the other parameters; it was set to 0");
        // Dropping the redundant column must leave the fitted curve unchanged, so the residuals
        // match the baseline's to 1e-13.
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(fit.residuals[i], reduced.residuals[i], 1e-13);
        EXPECT_NEAR(fit.residual_sd, reduced.residual_sd, 1e-14); // four degrees of freedom, not three
    }
}

TEST(FitLinear, RefusesWhatItCannotFit) {
    // nan_y has NaN at row 3 and inf_x has infinity at row 4, matching the row numbers in the
    // messages.
    const std::vector<double> ones(6, 1.0), nan_y = {1, 2, NAN, 4, 5, 6}, inf_x = {1, 2, 3, INFINITY, 5, 6};
    // 33 columns of 6 ones each, one past the 32-parameter limit the message states.
    const std::vector<double> many(33 * 6, 1.0);
    std::vector<std::string> names33;
    for (int k = 0; k < 33; ++k) names33.push_back("b" + std::to_string(k));
    // Named: a problem only views its design, which must outlive the table of cases.
    const std::vector<double> line = columns({ones, X6}), line_inf = columns({ones, inf_x});
    struct Case {
        data::LinearProblem problem;
        const char* message;
    };
    // Worked cases: two parameters with one y row; NaN in the offset reported as the model being
    // undefined; `ones` giving 6 design values where two parameters need 12; no parameters at all.
    const Case cases[] = {
        {{line, std::span(Y6).first(1), {}, {"a0", "a1"}}, "2 parameters need at least 2 rows with data; there is 1"},
        {{line, nan_y, {}, {"a0", "a1"}}, "row 3 has no number to fit"},
        {{line_inf, Y6, {}, {"a0", "a1"}}, "the model is not defined at row 4"},
        {{line, Y6, nan_y, {"a0", "a1"}}, "the model is not defined at row 3"},
        {{ones, Y6, {}, {"a0", "a1"}}, "the model's values do not match the rows"},
        {{{}, Y6, {}, {}}, "the model has no parameters to fit"},
        {{many, Y6, {}, names33}, "a fit has at most 32 parameters; this model has 33"},
    };
    for (const Case& c : cases) {
        const FitResult fit = data::fit_linear(c.problem);
        EXPECT_EQ(fit.status, FitStatus::Failed);
        EXPECT_EQ(fit.message, c.message);
        // A failed fit returns no values at all, not zeros.
        EXPECT_TRUE(fit.values.empty());
    }
}

// As many observations as parameters: the fit is exact and there is no estimate of the noise.
TEST(FitLinear, ExactFitHasNoErrorEstimate) {
    // Two points (1, 5) and (3, 11): the slope is 6 / 2 = 3 and the intercept 5 - 3 = 2. That
    // leaves zero degrees of freedom, hence the NaN standard deviation and standard errors.
    const std::vector<double> ones(2, 1.0), x = {1, 3}, y = {5, 11};
    const FitResult fit = data::fit_linear({columns({ones, x}), y, {}, {"a0", "a1"}});
    ASSERT_EQ(fit.status, FitStatus::Converged);
    EXPECT_DOUBLE_EQ(fit.values[0], 2.0);
    EXPECT_DOUBLE_EQ(fit.values[1], 3.0);
    EXPECT_EQ(fit.rss, 0.0);
    EXPECT_EQ(fit.r2, 1.0);
    EXPECT_TRUE(std::isnan(fit.residual_sd));
    EXPECT_TRUE(std::isnan(fit.standard_errors[0]) && std::isnan(fit.standard_errors[1]));
}

// y ~ sin(x) + b x: the fit is that of y - sin(x) on x, while R² measures the model against y itself.
TEST(FitLinear, OffsetIsPartOfTheModelNotOfTheData) {
    std::vector<double> offset;
    for (double x : X6) offset.push_back(std::sin(x));
    const FitResult fit = data::fit_linear({X6, Y6, offset, {"b"}});
    ASSERT_EQ(fit.status, FitStatus::Converged);
    double sxy = 0, sxx = 0;
    // A slope with no intercept: b = Σ x (y - offset) / Σ x².
    for (size_t i = 0; i < 6; ++i) sxy += X6[i] * (Y6[i] - offset[i]), sxx += X6[i] * X6[i];
    EXPECT_NEAR(fit.values[0], sxy / sxx, 1e-15);
    double mean = 0, tss = 0, rss = 0;
    // The mean is of y itself, not of y - offset, so tss measures the data and R² credits the
    // offset to the model.
    for (double y : Y6) mean += y / 6;
    for (size_t i = 0; i < 6; ++i) {
        tss += (Y6[i] - mean) * (Y6[i] - mean);
        const double r = Y6[i] - offset[i] - fit.values[0] * X6[i];
        rss += r * r;
        EXPECT_NEAR(fit.residuals[i], r, 1e-14);
    }
    EXPECT_NEAR(fit.r2, 1.0 - rss / tss, 1e-14);
}

//-----------------------------------------------------------------------------
// [SECTION] Nonlinear fits: linear models through callbacks, domains, refusals
//-----------------------------------------------------------------------------

// A model flagged linear is solved directly, its design read from the callbacks: f(e_k) - f(0) without
// a Jacobian, the Jacobian with one; both give fit_linear's answer.
TEST(FitNonlinear, LinearModelThroughCallbacksIsSolvedDirectly) {
    const data::Table table = fixture("correlated.csv");
    std::vector<std::span<const double>> z;
    for (const char* name : {"z1", "z2", "z3", "z4"}) z.push_back(column(table, name));
    const std::span<const double> y = column(table, "total");
    std::vector<double> design(y.size(), 1.0);
    for (const auto& c : z) design.insert(design.end(), c.begin(), c.end());
    const std::vector<std::string> names = {"b0", "b1", "b2", "b3", "b4"};
    const FitResult direct = data::fit_linear({design, y, {}, names});

    data::NonlinearProblem problem;
    problem.y = y;
    problem.names = names;
    problem.start.assign(5, 1.0);
    // The model reads z and y by reference; both view `table`, which lives until the end of the
    // test.
    problem.model = [&](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < y.size(); ++i) out[i] = b[0] + b[1] * z[0][i] + b[2] * z[1][i] + b[3] * z[2][i] + b[4] * z[3][i];
        return true;
    };
    data::FitOptions linear;
    linear.linear = true;
    const FitResult differenced = data::fit_nonlinear(problem, linear);
    // b is ignored because a linear model's Jacobian is the constant design; it is copied as-is,
    // already column-major.
    problem.jacobian = [&](std::span<const double>, std::span<double> out) {
        std::copy(design.begin(), design.end(), out.begin());
        return true;
    };
    const FitResult exact = data::fit_nonlinear(problem, linear);
    for (const FitResult* fit : {&differenced, &exact}) {
        ASSERT_EQ(fit->status, FitStatus::Converged);
        // Compared with EXPECT_EQ, not EXPECT_NEAR: the callback route must give exactly
        // fit_linear's bits.
        EXPECT_EQ(fit->values, direct.values);
        EXPECT_EQ(fit->standard_errors, direct.standard_errors);
    }
    EXPECT_EQ(differenced.evaluations, 6u); // f(0) and f(e_k): no iterations
}

// f = sqrt(b) x: the first Gauss-Newton step from b = 1 lands at b < 0, where the model is undefined; such
// steps are refused like steps that do not reduce the sum, and the fit still reaches b = 1e-4.
TEST(FitNonlinear, StepsWhereTheModelIsUndefinedAreRefused) {
    // y = 0.01 x, so sqrt(b) = 0.01 and the minimum is b = 1e-4.
    std::vector<double> y;
    for (double x : X6) y.push_back(0.01 * x);
    // went_negative proves the fitter did try a negative b, so the refusal path actually ran.
    bool went_negative = false;
    data::NonlinearProblem problem;
    problem.y = y;
    problem.names = {"b"};
    problem.start = {1.0};
    problem.model = [&](std::span<const double> b, std::span<double> out) {
        went_negative = went_negative || b[0] < 0;
        // For b < 0, sqrt yields NaN while the callback still returns true, so the fitter must
        // notice the NaN values themselves.
        for (size_t i = 0; i < X6.size(); ++i) out[i] = std::sqrt(b[0]) * X6[i];
        return true;
    };
    const FitResult fit = data::fit_nonlinear(problem);
    EXPECT_TRUE(went_negative);
    ASSERT_EQ(fit.status, FitStatus::Converged) << fit.message;
    EXPECT_NEAR(fit.values[0], 1e-4, 1e-16);
}

// The same model for y = -x: the least squares would want sqrt(b) < 0, so the fit ends at the edge of
// the domain (b near 0) and says it stopped short of a minimum instead of claiming one.
TEST(FitNonlinear, EdgeOfTheDomainIsNotCalledAMinimum) {
    // y = -x needs sqrt(b) = -1, which sqrt never returns.
    const std::vector<double> y = times(X6, -1.0);
    data::NonlinearProblem problem;
    problem.y = y;
    problem.names = {"b"};
    problem.start = {1.0};
    problem.model = [](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < X6.size(); ++i) out[i] = std::sqrt(b[0]) * X6[i];
        return true;
    };
    const FitResult fit = data::fit_nonlinear(problem);
    EXPECT_EQ(fit.status, FitStatus::NotConverged);
    EXPECT_FALSE(fit.message.empty());
    ASSERT_EQ(fit.values.size(), 1u);
    EXPECT_GE(fit.values[0], 0.0);
    EXPECT_LT(fit.values[0], 1e-6);
}

TEST(FitNonlinear, StepLimitReportsTheBestPointFound) {
    const data::Table table = fixture("gaussians.csv");
    const data::NonlinearProblem problem =
        problem_for(GAUSSIANS, column(table, "xdata"), column(table, "ydata"),
                    {"b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}, {96, 0.009, 103, 106, 18, 72, 151, 18}, true);
    // The sum of squares at the start, for comparing against the point the fitter reports.
    std::vector<double> start_values(250);
    problem.model(problem.start, start_values);
    double start_ss = 0;
    for (size_t i = 0; i < 250; ++i) start_ss += (problem.y[i] - start_values[i]) * (problem.y[i] - start_values[i]);
    data::FitOptions options;
    options.max_steps = 2;
    const FitResult fit = data::fit_nonlinear(problem, options);
    EXPECT_EQ(fit.status, FitStatus::NotConverged);
    EXPECT_NE(fit.message.find("did not converge in 8 steps"), std::string::npos) << fit.message;
    // An rss below the starting one shows that the best point reached is reported, not the start.
    EXPECT_LT(fit.rss, start_ss);
    EXPECT_EQ(fit.residuals.size(), 250u);
}

// f = a b x: only the product is determined.
TEST(FitNonlinear, ParametersSeenOnlyTogetherAreNamed) {
    data::NonlinearProblem problem;
    problem.y = Y6;
    problem.names = {"a", "b"};
    problem.start = {1.0, 1.0};
    // Only b0 * b1 appears in the model. The derivatives b1 x and b0 x are proportional, and equal
    // at the start of 1, 1.
    problem.model = [](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < X6.size(); ++i) out[i] = b[0] * b[1] * X6[i];
        return true;
    };
    const FitResult fit = data::fit_nonlinear(problem);
    ASSERT_EQ(fit.status, FitStatus::RankDeficient);
    EXPECT_TRUE(fit.message == "the data cannot tell a apart from the other parameters" ||
                fit.message == "the data cannot tell b apart from the other parameters")
        << fit.message;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < 6; ++i) sxy += X6[i] * Y6[i], sxx += X6[i] * X6[i];
    // The product must equal the no-intercept least-squares slope Σ x y / Σ x².
    EXPECT_NEAR(fit.values[0] * fit.values[1], sxy / sxx, 1e-12);
}

TEST(FitNonlinear, RefusesWhatItCannotFit) {
    // At x = 1, b = 1 gives log(1 - 2.5) of a negative number, so row 1 is undefined.
    const auto log_model = [](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < X6.size(); ++i) out[i] = std::log(b[0] * (X6[i] - 2.5));
        return true;
    };
    const auto refusing = [](std::span<const double>, std::span<double>) { return false; };
    const std::vector<double> nan_y = {1, 2, 3, 4, NAN, 6};
    const auto root_model = [](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < X6.size(); ++i) out[i] = std::sqrt(b[0]) * X6[i];
        return true;
    };
    // At b = 0 this divides by 2 sqrt(0) = 0, so the derivative is undefined at row 1 while the
    // model value is 0.
    const auto root_derivative = [](std::span<const double> b, std::span<double> out) {
        for (size_t i = 0; i < X6.size(); ++i) out[i] = X6[i] / (2 * std::sqrt(b[0]));
        return true;
    };
    struct Case {
        data::ModelFunction model;
        std::span<const double> y;
        double start;
        const char* message;
        data::JacobianFunction jacobian = nullptr;
    };
    // One input is wrong in each case: the start, the y values, or the callbacks. An empty y gives
    // zero rows for one parameter, and a null model cannot be called at all.
    const Case cases[] = {
        {root_model, Y6, 0.0, "the model's derivatives are not defined at row 1 with the starting values",
         root_derivative},
        {log_model, Y6, 1.0, "the model is not defined at row 1 with the starting values"},
        {refusing, Y6, 1.0, "the model cannot be evaluated at the starting values"},
        {log_model, Y6, NAN, "the starting value of b is not a number"},
        {log_model, nan_y, 1.0, "row 5 has no number to fit"},
        {nullptr, Y6, 1.0, "the model cannot be evaluated"},
        {log_model, {}, 1.0, "1 parameter needs at least 1 row with data; there are 0"},
    };
    for (const Case& c : cases) {
        data::NonlinearProblem problem;
        problem.y = c.y;
        problem.names = {"b"};
        problem.start = {c.start};
        problem.model = c.model;
        problem.jacobian = c.jacobian;
        const FitResult fit = data::fit_nonlinear(problem);
        EXPECT_EQ(fit.status, FitStatus::Failed);
        EXPECT_EQ(fit.message, c.message);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Cancellation and threads
//-----------------------------------------------------------------------------

TEST(FitCancel, StopsAtTheNextStep) {
    const data::Table table = fixture("gaussians.csv");
    data::NonlinearProblem problem =
        problem_for(GAUSSIANS, column(table, "xdata"), column(table, "ydata"),
                    {"b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}, {96, 0.009, 103, 106, 18, 72, 151, 18}, false);
    std::stop_source stop;
    size_t calls = 0;
    const data::ModelFunction model = problem.model;
    // The wrapper counts every model call, differenced derivatives included, since this problem
    // has no exact Jacobian. The stop is requested inside the 40th call.
    problem.model = [&](std::span<const double> b, std::span<double> out) {
        if (++calls == 40) stop.request_stop();
        return model(b, out);
    };
    data::FitOptions options;
    options.cancel = stop.get_token();
    const FitResult fit = data::fit_nonlinear(problem, options);
    EXPECT_EQ(fit.status, FitStatus::Cancelled);
    EXPECT_EQ(fit.message, "the fit was cancelled");
    EXPECT_LE(calls, 41u); // the difference quotients stop too

    // Stopped before the call: fit_linear takes the token as a second argument and must report
    // Cancelled.
    std::stop_source stopped;
    stopped.request_stop();
    const std::vector<double> ones(6, 1.0);
    EXPECT_EQ(data::fit_linear({columns({ones, X6}), Y6, {}, {"a0", "a1"}}, stopped.get_token()).status,
              FitStatus::Cancelled);
}

// Fits keep no state: four at once on four threads give the bits of one alone.
TEST(FitThreads, ConcurrentFitsGiveTheSameBits) {
    const data::Table table = fixture("gaussians.csv");
    const data::NonlinearProblem problem =
        problem_for(GAUSSIANS, column(table, "xdata"), column(table, "ydata"),
                    {"b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}, {96, 0.009, 103, 106, 18, 72, 151, 18}, false);
    // The serial result comes first. Then four threads fit the same const problem, each writing
    // only its own element of `results`.
    const FitResult alone = data::fit_nonlinear(problem);
    std::vector<FitResult> results(4);
    std::vector<std::thread> threads;
    for (FitResult& r : results) threads.emplace_back([&] { r = data::fit_nonlinear(problem); });
    for (std::thread& t : threads) t.join();
    for (const FitResult& r : results) {
        EXPECT_EQ(r.values, alone.values);
        EXPECT_EQ(r.standard_errors, alone.standard_errors);
        EXPECT_EQ(r.residuals, alone.residuals);
    }
}
