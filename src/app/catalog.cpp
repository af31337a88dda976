// The three constant preset tables and id lookup.
#include "app/catalog.h"

#include <array>
#include <vector>

#include "expr/numbers.h"
#include "expr/text.h"

namespace app {
namespace {

// Multiples of pi in the tables are written k * PI so each bound is the double nearest that product
// (2.6 * PI is 8.168140899333462, 12 * PI is 37.69911184307752).
using expr::PI;

// Equation lists, one array per 2D and 3D preset, in list order.
constexpr const char* EQS_WAVE_PACKET[] = {"y = 2.2 * sin(3.5*x - 2*t) * exp(-0.12*x^2)",
                                           "y = 2.2 * exp(-0.12*x^2)", "y = -2.2 * exp(-0.12*x^2)"};
// Each row text is one equation of the preset's list, in order. preset_card shows the first entry
// as the card's formula, so every one of these arrays needs at least one text.
constexpr const char* EQS_HEART_CIRCLE[] = {"(x^2 + y^2 - 1)^3 - x^2 * y^3 = 0", "x^2 + y^2 = 3.2"};
// A row of the form r = … in theta is a polar curve. This preset's last bound is 12 * PI instead
// of the usual 2 * PI, which matches the 12π its description names.
constexpr const char* EQS_BUTTERFLY[] = {"r = exp(sin(theta)) - 2*cos(4*theta) + sin((2*theta - pi)/24)^5"};
// The 0.4*t term reads the Model's time value t, so the rose turns as t changes while the cardioid
// below it stays fixed.
constexpr const char* EQS_POLAR_ROSE[] = {"r = 2.8 * cos(5*theta + 0.4*t)", "r = 1.35 * (1 - cos(theta))"};
// gamma(x) has poles at the non-positive integers. sin(pi * x) is zero at every integer, so its
// zeros line up with those poles.
constexpr const char* EQS_GAMMA_POLES[] = {"y = gamma(x)", "y = sin(pi * x)"};
// The partial sum keeps four odd harmonics (1, 3, 5, 7) with coefficients 4/pi divided by the
// harmonic number. The second row is drawn next to it for comparison.
constexpr const char* EQS_FOURIER_SQUARE[] = {"y = (4/pi)*(sin(x) + sin(3*x)/3 + sin(5*x)/5 + sin(7*x)/7)",
                                              "y = sq(x)"};
// The folium reads `a`, one of the Model's base values (see base_vars). Changing a therefore
// rescales this curve and leaves the lemniscate unchanged.
constexpr const char* EQS_LEMNISCATE_FOLIUM[] = {"(x^2 + y^2)^2 = 9 * (x^2 - y^2)",
                                                 "x^3 + y^3 = 3 * a * x * y"};
// The foci are at x = ±1.8, so c² = 3.24. Each left side is (d₁·d₂)², so the loci are d₁·d₂ =
// 1.72·1.8 = 3.096 (below c², two ovals), 2.15·1.8 = 3.87 (above c², one loop) and 3.24 (equal to
// c², the lemniscate case).
constexpr const char* EQS_CASSINI_OVALS[] = {"((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = (1.72)^2 * 3.24",
                                             "((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = (2.15)^2 * 3.24",
                                             "((x - 1.8)^2 + y^2) * ((x + 1.8)^2 + y^2) = 3.24^2"};
// A bracketed pair [x(u), y(u)] is a parametric row in u. The first pair also reads t, so its
// phase drifts with time.
constexpr const char* EQS_LISSAJOUS_SPIRO[] = {"[2.8 * sin(3*u + t), 2.8 * sin(4*u)]",
                                               "[2.0*cos(u) + 0.55*cos(4*u), 2.0*sin(u) - 0.55*sin(4*u)]"};
// j0 and erf are functions of the expression library. The inner factors 2*x and 0.8*x compress
// each curve horizontally.
constexpr const char* EQS_BESSEL_ERF[] = {"y = 2.4 * j0(2*x)", "y = 2.0 * erf(0.8*x)"};
// Inequality rows mix <=, >= and <, so both non-strict and strict comparisons are covered.
constexpr const char* EQS_INEQUALITIES[] = {"x^2 + y^2 <= 9", "y >= 0.45*x^2 - 2.0", "y < 0.6*x + 1.6"};
// This is a single implicit equation in x and y whose left side reads t.
constexpr const char* EQS_INTERFERENCE[] = {"sin(x*y + 0.6*t) = cos(1.4*x - 1.4*y)"};
// Braces hold condition: value branches, tried in order, and a last entry without a condition is
// the fallback. The branches meet at the edges: at |x| = 1 both the first and second give 0, and
// at |x| = 3 the second gives 0, the same as the fallback.
constexpr const char* EQS_PIECEWISE_BUMPS[] = {
    "y = {abs(x) < 1: 2*(1 - x^2), abs(x) < 3: (abs(x) - 1)*(abs(x) - 3)/2, 0}"};
// diff(expr, x) is the first derivative and diff(expr, x, 2) the second. The second row is zero at
// x = 0, and the third row is zero at x = ±1.
constexpr const char* EQS_GAUSSIAN_DERIVATIVES[] = {"y = 3*exp(-x^2/2)", "y = diff(3*exp(-x^2/2), x)",
                                                    "y = diff(3*exp(-x^2/2), x, 2)"};
// sum(term, k, 1, 30) adds the term for k = 1 through 30. A trailing {…} condition restricts a
// row, so y = x is drawn only where -pi < x < pi.
constexpr const char* EQS_FOURIER_SAWTOOTH[] = {"y = 2*sum((-1)^(k+1)*sin(k*x)/k, k, 1, 30)",
                                                "y = x {-pi < x < pi}"};
// int(expr, u, 0, x) integrates over the dummy variable u from 0 up to the plotted x. The curve
// therefore tends to ±√π/2 ≈ ±0.886.
constexpr const char* EQS_GAUSS_INTEGRAL[] = {"y = int(exp(-u^2), u, 0, x)", "y = exp(-x^2)"};
// The 3D presets read r and theta as well as x, y and z. This row is z as a function of r and t,
// so it is a ring wave moving outward.
constexpr const char* EQS_SINC_RIPPLE[] = {"z = 2.5 * sinc(2.3*r - 2*t)"};
// Mixing r with theta gives the surface two angular nodal lines through the origin, and it
// oscillates in time through t.
constexpr const char* EQS_BESSEL_DRUM[] = {"z = 2.2 * j0(1.6*r) * cos(2*theta + 1.5*t)"};
// The 1.35 factor on every coordinate shortens the period. Written as = 0, this is an implicit
// isosurface.
constexpr const char* EQS_GYROID[] = {
    "sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x) = 0"};
// The tube radius is √0.64 = 0.8 around a centre circle of radius 2.05. The second row is a plane
// z = 0.38·x that cuts through the torus.
constexpr const char* EQS_TORUS_PLANE[] = {"(sqrt(x^2 + y^2) - 2.05)^2 + z^2 = 0.64", "z = 0.38 * x"};
// The small 0.085 factor keeps the cubic's height moderate within the scene bounds.
constexpr const char* EQS_SADDLE_MONKEY[] = {"z = 0.085 * (x^3 - 3*x*y^2)"};
// This is an implicit surface whose two handles come from the quartic in x inside the first
// square.
constexpr const char* EQS_GENUS2_PRETZEL[] = {"(x^2 * (2.2 - x^2) - y^2)^2 + 0.65*z^2 = 0.16"};
// Each bracket is 4s⁴ - 4s² + 1 = (2s² - 1)² for s = x, y, z. That makes the left side
// non-negative, so the level 1.65 is a closed cage.
constexpr const char* EQS_CHMUTOV[] = {
    "(4*x^4 - 4*x^2 + 1) + (4*y^4 - 4*y^2 + 1) + (4*z^4 - 4*z^2 + 1) = 1.65"};
// A three-entry bracket in u and v is a parametric surface. The factor v/pi - 1 maps v = 0 … 2π to
// -1 … 1 across the width of the ribbon.
constexpr const char* EQS_MOBIUS[] = {"[(2.2 + 0.85*(v/pi - 1)*cos(u/2))*cos(u), "
                                      "(2.2 + 0.85*(v/pi - 1)*sin(0) + 0.85*(v/pi - 1)*cos(u/2))*sin(u), "
                                      "0.85*(v/pi - 1)*sin(u/2)]"};
// The exp(0.18*u) factor grows the shell along u. This is also the one 3D preset whose last bound
// is 2.6 * PI.
constexpr const char* EQS_SEASHELL[] = {
    "[0.32*exp(0.18*u)*(1 + cos(v))*cos(2*u), 0.32*exp(0.18*u)*(1 + cos(v))*sin(2*u), "
    "0.38*exp(0.18*u)*sin(v) + 0.28*exp(0.18*u) - 1.8]"};
// Only u appears in this bracket, so it is a space curve and not a surface.
constexpr const char* EQS_TREFOIL_KNOT[] = {
    "[(2.0 + 0.85*cos(3*u))*cos(2*u), (2.0 + 0.85*cos(3*u))*sin(2*u), -0.85*sin(3*u)]"};

// Table order is the preset index used by preset_card, preset_count and preset_ids. The id strings
// are all lowercase, which is what lets find_preset compare them against a lowercased key.
constexpr Preset2D PRESETS_2D[] = {
    {"wave-packet", "Wave Packet", "Physics & Waves",
     "Gaussian-modulated travelling carrier wave with ±envelope bounds", EQS_WAVE_PACKET, 72, 2 * PI},
    {"heart-circle", "Algebraic Heart", "Implicit Curves",
     "Sextic algebraic heart curve paired with harmonic sine wave", EQS_HEART_CIRCLE, 112, 2 * PI},
    {"butterfly", "Butterfly Curve", "Polar Curves", "Temple Fay's transcendental polar butterfly over 12π",
     EQS_BUTTERFLY, 78, 12 * PI},
    {"polar-rose", "Rhodonea & Cardioid", "Polar Curves",
     "5-petal Rhodonea polar rose and classic acoustic cardioid", EQS_POLAR_ROSE, 88, 2 * PI},
    {"gamma-poles", "Gamma & Trig", "Special Functions",
     "Euler Gamma Γ(x) with negative-integer poles alongside sin(πx)", EQS_GAMMA_POLES, 66, 2 * PI},
    {"fourier-square", "Fourier Harmonics", "Signal Processing",
     "Gibbs phenomenon: 4-term odd Fourier sum vs ideal square wave", EQS_FOURIER_SQUARE, 74, 2 * PI},
    {"lemniscate-folium", "Lemniscate & Folium", "Implicit Curves",
     "Bernoulli infinity lemniscate and Folium of Descartes", EQS_LEMNISCATE_FOLIUM, 86, 2 * PI},
    {"cassini-ovals", "Cassini Ovals", "Implicit Curves",
     "Bipolar product loci at critical, split, and merged radii (slide 'a')", EQS_CASSINI_OVALS, 88, 2 * PI},
    {"lissajous-spiro", "Lissajous & Spirograph", "Parametric 2D",
     "Phase-drifting 3:4 Lissajous harmonic and 5-cusp hypotrochoid", EQS_LISSAJOUS_SPIRO, 84, 2 * PI},
    {"bessel-erf", "Bessel J₀ & Error Fn", "Special Functions",
     "Cylindrical drumhead Bessel mode J₀(2x) and Gaussian error function erf(x)", EQS_BESSEL_ERF, 72,
     2 * PI},
    {"inequalities", "Feasibility Region", "Inequalities",
     "Intersection of nonlinear disk, parabolic lower bound, and half-plane", EQS_INEQUALITIES, 76, 2 * PI},
    {"interference", "Moire Contours", "Implicit Curves",
     "Hyperbolic-trigonometric phase interference nodal network", EQS_INTERFERENCE, 72, 2 * PI},
    {"piecewise-bumps", "Piecewise Bumps", "Piecewise Functions",
     "Parabolic cap and side troughs joined continuously by a three-branch piecewise definition",
     EQS_PIECEWISE_BUMPS, 84, 2 * PI},
    {"gaussian-derivatives", "Gaussian & Derivatives", "Calculus",
     "Gaussian bell with its exact first and second derivatives (diff), zeros at the inflections",
     EQS_GAUSSIAN_DERIVATIVES, 84, 2 * PI},
    {"fourier-sawtooth", "Fourier Sawtooth", "Signal Processing",
     "30-term Fourier partial sum (sum) of the sawtooth wave over one period of y = x; Gibbs overshoot at "
     "the jumps",
     EQS_FOURIER_SAWTOOTH, 66, 2 * PI},
    {"gauss-integral", "Gaussian Antiderivative", "Calculus",
     "Running integral of exp(-u²) from 0 to x (int), levelling off at ±√π/2", EQS_GAUSS_INTEGRAL, 96,
     2 * PI},
};

// The braces cut each surface to its region. At the ring's rims x² + y² = 1 and 4 the paraboloid
// sits at z = -3.7 and z = -2.2.
constexpr const char* EQS_RESTRICTED_SADDLE[] = {"z = x*y {x^2 + y^2 < 4}",
                                                  "z = 0.5*(x^2 + y^2) - 4.2 {1 < x^2 + y^2 < 4}"};

// Each 3D entry follows the 2D order: id, title, category, description, equations, then two
// numbers.
constexpr Preset3D PRESETS_3D[] = {
    {"sinc-ripple", "Sinc Ripple", "Explicit Surfaces",
     "Diffraction Airy/sinc wave radiating from origin: z = 2.5·sinc(2.3r - 2t)", EQS_SINC_RIPPLE, 4.8,
     2 * PI},
    {"bessel-drum", "Drumhead Standing Mode", "Physics & Waves",
     "Circular membrane eigenmode (m=2) using Bessel J₀ and azimuthal cos(2θ)", EQS_BESSEL_DRUM, 4.5, 2 * PI},
    {"gyroid", "Schoen Gyroid", "Minimal Isosurfaces",
     "Triply periodic minimal surface with zero mean curvature", EQS_GYROID, 3.2, 2 * PI},
    {"torus-plane", "Ring Torus & Villarceau", "Implicit Isosurfaces",
     "Implicit revolution torus cleanly sliced by a slanted Villarceau plane", EQS_TORUS_PLANE, 3.4, 2 * PI},
    {"saddle-monkey", "Monkey Saddle", "Differential Geometry",
     "Cubic surface z = c·(x³ - 3xy²) with three symmetric valleys and ridges", EQS_SADDLE_MONKEY, 3.6,
     2 * PI},
    {"genus2-pretzel", "Genus-2 Double Torus", "Algebraic Surfaces",
     "Smooth octic algebraic surface of genus 2 (two topological handles)", EQS_GENUS2_PRETZEL, 2.2, 2 * PI},
    {"chmutov", "Chmutov Cage", "Algebraic Surfaces", "Quartic Chebyshev nodal crystal surface in R³",
     EQS_CHMUTOV, 1.5, 2 * PI},
    {"mobius", "Möbius Strip", "Parametric 3D", "Non-orientable single-sided parametric ribbon twisted by π",
     EQS_MOBIUS, 3.4, 2 * PI},
    {"seashell", "Logarithmic Seashell", "Parametric 3D", "Helico-spiral parametric concho-spiral surface",
     EQS_SEASHELL, 3.6, 2.6 * PI},
    {"trefoil-knot", "Trefoil Torus Knot", "3D Space Curves", "Chiral (2,3)-torus knot curve embedded in R³",
     EQS_TREFOIL_KNOT, 3.4, 2 * PI},
    {"restricted-saddle", "Restricted Saddle & Ring", "Restricted Surfaces",
     "Saddle z = xy cut to the disc x² + y² < 4 over a paraboloid ring 1 < x² + y² < 4, rims cut cleanly",
     EQS_RESTRICTED_SADDLE, 2.6, 2 * PI},
};

// Designated initializers set only the fields that the entry's kind uses. Polytope sets polytope,
// radius and explode; Manifold sets u_max, v_max and four texts (one per slot of
// Caches::manifold_exprs); Complex sets extent and two texts (Caches::complex_exprs); Slice sets
// extent, w_range, w_start and slice_equation. The formula field is the card's display text, and
// for slices the equation itself is slice_equation.
constexpr Preset4D PRESETS_4D[] = {
    {.id = "tesseract",
     .title = "Tesseract (8-Cell)",
     .category = "Regular 4D Polytopes",
     .description = "4D Hypercube {4,3,3}: 8 cubic cells, 24 crystal faces, 32 struts, 16 vertices",
     .formula = "max(|x|, |y|, |z|, |w|) = a   ·   Schläfli {4, 3, 3}",
     .kind = Kind4D::Polytope,
     .polytope = 0,
     .radius = 1.3,
     .explode = 0},
    {.id = "tesseract-exploded",
     .title = "Exploded Tesseract",
     .category = "Regular 4D Polytopes",
     .description = "All 8 cubic 3D cells separated along their 4D hyperface normals",
     .formula = "8 Disjoint 3-Cubes  C_k ± Δn_4   ·   {4, 3, 3}",
     .kind = Kind4D::Polytope,
     .polytope = 0,
     .radius = 1.05,
     .explode = 0.32},
    {.id = "16-cell",
     .title = "16-Cell (Orthoplex)",
     .category = "Regular 4D Polytopes",
     .description = "Dual of the Tesseract: 16 tetrahedral cells, 8 axial vertices",
     .formula = "|x| + |y| + |z| + |w| = a   ·   Schläfli {3, 3, 4}",
     .kind = Kind4D::Polytope,
     .polytope = 1,
     .radius = 1.3,
     .explode = 0},
    {.id = "24-cell",
     .title = "24-Cell (Unique to 4D)",
     .category = "Regular 4D Polytopes",
     .description = "Self-dual regular 4-polytope with 24 octahedral cells & 96 edges",
     .formula = "max_{i<j}(|x_i| + |x_j|) = a   ·   Schläfli {3, 4, 3}",
     .kind = Kind4D::Polytope,
     .polytope = 2,
     .radius = 1.3,
     .explode = 0},
    {.id = "clifford-torus",
     .title = "Clifford Flat Torus",
     .category = "4D Parametric Manifolds",
     .description = "Conformal stereographic Dupin cyclide of flat torus S¹ × S¹ in S³ (R⁴)",
     .formula = "(cos u, sin u, cos v, sin v) · R   in   S³",
     .kind = Kind4D::Manifold,
     .u_max = 2 * PI,
     .v_max = 2 * PI,
     .manifold = {"1.25*cos(u)", "1.25*sin(u)", "1.25*cos(v)", "1.25*sin(v)"}},
    {.id = "klein-bottle-4d",
     .title = "4D Klein Bottle",
     .category = "4D Parametric Manifolds",
     .description = "True non-self-intersecting closed non-orientable surface in R⁴",
     .formula = "((R + r cos v)cos u, (R + r cos v)sin u, r sin v cos(u/2), r sin v sin(u/2))",
     .kind = Kind4D::Manifold,
     .u_max = 2 * PI,
     .v_max = 2 * PI,
     .manifold = {"(1.45 + 0.55*cos(v))*cos(u)", "(1.45 + 0.55*cos(v))*sin(u)", "0.55*sin(v)*cos(u/2)",
                  "0.55*sin(v)*sin(u/2)"}},
    {.id = "riemann-z2",
     .title = "Complex f(z) = z²",
     .category = "Complex Surfaces in C²",
     .description = "Riemann graph (x, y, Re(z²), Im(z²)) in C² = R⁴ colored by Im(z²)",
     .formula = "z_3 = 0.32·(x² - y²),   w_4 = 0.64·x·y",
     .kind = Kind4D::Complex,
     .extent = 2.4,
     .complex = {"0.32 * (x^2 - y^2)", "0.64 * x * y"}},
    {.id = "complex-wave",
     .title = "4D Quantum Wave ψ",
     .category = "Complex Surfaces in C²",
     .description = "Coupled real & imaginary wavefunction components (x, y, Re ψ, Im ψ)",
     .formula = "ψ(r, t) = A·exp(-0.14 r²)·exp(i(2.2 r - 2 t))",
     .kind = Kind4D::Complex,
     .extent = 3.2,
     .complex = {"1.45 * cos(2.2*r - 2*t) * exp(-0.14*r^2)", "1.45 * sin(2.2*r - 2*t) * exp(-0.14*r^2)"}},
    {.id = "tesseract-slice",
     .title = "Tesseract w-Slice",
     .category = "4D Hypersurface Slices",
     .description = "Diagonal hyperplane slice through a 4D Tesseract morphing from cube to octahedron",
     .formula = "max(|x+0.5w|, |y+0.5w|, |z+0.5w|, |0.6(x+y+z)-0.5w|) = 1.8",
     .kind = Kind4D::Slice,
     .extent = 3.2,
     .w_range = 2.6,
     .w_start = 0.4,
     .slice_equation = "max(abs(0.75*x + 0.5*w), abs(0.75*y + 0.5*w), abs(0.75*z + 0.5*w), "
                       "abs(0.5*(x + y + z) - 0.65*w)) = 1.75"},
    {.id = "hypersphere-slice",
     .title = "3-Sphere (S³) Slice",
     .category = "4D Hypersurface Slices",
     .description = "3D spherical cross-section expanding and vanishing as w sweeps [-2.5, +2.5]",
     .formula = "x² + y² + z² + w² = 6.25",
     .kind = Kind4D::Slice,
     .extent = 3,
     .w_range = 2.6,
     .w_start = 0.8,
     .slice_equation = "x^2 + y^2 + z^2 + w^2 = 6.25"},
    {.id = "hyperboloid-4d",
     .title = "4D Hyperboloid Slice",
     .category = "4D Hypersurface Slices",
     .description = "Topological surgery across w = ±1: 1-sheet hyperboloid ↔ cone ↔ 2-sheet",
     .formula = "x² + y² - z² - w² = 1",
     .kind = Kind4D::Slice,
     .extent = 3.2,
     .w_range = 2.2,
     .w_start = 0,
     .slice_equation = "x^2 + y^2 - z^2 - w^2 = 1"},
    {.id = "hyper-gyroid",
     .title = "4D Hyper-Gyroid",
     .category = "4D Hypersurface Slices",
     .description = "4-dimensional minimal labyrinth evolving continuously along w",
     .formula = "sin(x)cos(y) + sin(y)cos(z) + sin(z)cos(w) + sin(w)cos(x) = 0",
     .kind = Kind4D::Slice,
     .extent = 3,
     .w_range = PI,
     .w_start = 0.4,
     .slice_equation =
         "sin(1.3*x)*cos(1.3*y) + sin(1.3*y)*cos(1.3*z) + sin(1.3*z)*cos(1.3*w) + sin(1.3*w)*cos(1.3*x) = 0"},
};

} // namespace

// Each span views a constant array with static storage, so it stays valid for the whole program.
std::span<const Preset2D> presets_2d() { return PRESETS_2D; }
std::span<const Preset3D> presets_3d() { return PRESETS_3D; }
std::span<const Preset4D> presets_4d() { return PRESETS_4D; }

// The id is trimmed of Unicode space and ASCII-lowercased before comparison, so " Gyroid " finds
// "gyroid". Tables are searched 2D, then 3D, then 4D, and the first match wins. The result is
// nullopt when no id matches.
std::optional<std::pair<Dimension, int>> find_preset(std::string_view id) {
    const std::string key = expr::ascii_lower(expr::trim_unicode_space(id));
    for (Dimension d : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        for (int i = 0; i < preset_count(d); ++i) {
            // The card is built here only to read its id.
            if (key == preset_card(d, i).id) return std::pair{d, i};
        }
    }
    return std::nullopt;
}

// The index is not range-checked, so callers must keep 0 <= index < preset_count(d).
PresetCard preset_card(Dimension d, int index) {
    switch (d) {
    case Dimension::Plane2D: {
        const Preset2D& p = PRESETS_2D[index];
        // 2D and 3D cards show their first equation row as the formula.
        return {p.id, p.title, p.category, p.description, p.equations[0]};
    }
    case Dimension::Space3D: {
        const Preset3D& p = PRESETS_3D[index];
        return {p.id, p.title, p.category, p.description, p.equations[0]};
    }
    case Dimension::Hyper4D:
        // Leaving the switch sends Hyper4D, and any other value of d, to the 4D table below.
        break;
    }
    // 4D cards show the formula text, because a 4D preset has no equation rows.
    const Preset4D& p = PRESETS_4D[index];
    return {p.id, p.title, p.category, p.description, p.formula};
}

// With the tables as written this is 16 + 11 + 12 = 39.
int preset_total() {
    return preset_count(Dimension::Plane2D) + preset_count(Dimension::Space3D) + preset_count(Dimension::Hyper4D);
}

const doc::PresetIds& preset_ids() {
    // The lists are built on the first call only, through a static local. The string_views point
    // into string literals, so they never dangle.
    static const auto lists = [] {
        std::array<std::vector<std::string_view>, 3> ids;
        for (Dimension d : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D})
            for (int i = 0; i < preset_count(d); ++i) ids[index_of(d)].push_back(preset_card(d, i).id);
        return ids;
    }();
    static const doc::PresetIds spans{lists[0], lists[1], lists[2]};
    return spans;
}

// The counts come from the array sizes at compile time, so adding an entry to a table updates them
// with no further edit.
int preset_count(Dimension d) {
    static constexpr int COUNTS[3] = {static_cast<int>(std::size(PRESETS_2D)),
                                      static_cast<int>(std::size(PRESETS_3D)),
                                      static_cast<int>(std::size(PRESETS_4D))};
    return COUNTS[index_of(d)];
}

} // namespace app
