/*
 * Exercises the command-line front end. parse_arguments turns a word list into either
 * StartupOptions for the window or a CliExit that carries a status and the exact standard output
 * and standard error text. run then prints that text, or hands the options to an injected opener
 * or exporter callback and returns that callback's status. The opened and exited helpers fail the
 * test when parsing takes the other branch, and the expected help and preset-list texts are held
 * here byte for byte. The ZORVANE_SCALE environment variable is set and restored around the tests
 * that read it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace {

using app::CliExit;
using app::Dimension;
using app::StartupOptions;
using app::Theme;

// Takes the vector by value so callers can pass braced lists, then hands it to parse_arguments as
// an lvalue.
std::variant<StartupOptions, CliExit> parse(std::vector<std::string> args) {
    return app::parse_arguments(args);
}

// The options the window would open with; fails the test when the arguments end the run instead.
StartupOptions opened(std::vector<std::string> args) {
    // On the wrong branch the helper records a non-fatal failure and returns default options, so
    // the calling test keeps running and reports its own mismatches as well.
    auto result = parse(std::move(args));
    if (auto* exit = std::get_if<CliExit>(&result)) {
        ADD_FAILURE() << "run ended with status " << exit->status << ": " << exit->err;
        return {};
    }
    return std::get<StartupOptions>(result);
}

CliExit exited(std::vector<std::string> args) {
    auto result = parse(std::move(args));
    if (!std::holds_alternative<CliExit>(result)) {
        ADD_FAILURE() << "expected the run to end before the window";
        // A status of -1 differs from the 0 and 2 the tests expect, so a misrouted case also fails
        // its status check.
        return {-1, "", ""};
    }
    return std::get<CliExit>(result);
}

// Compared byte for byte with printed help and with help_text(), so the indentation and line
// breaks of every option line are part of the expectation.
const std::string HELP =
    "Zorvane v1.0.0 — 2D, 3D & 4D Graphical Calculator Studio\n"
    "\n"
    "USAGE:\n"
    "  zorvane [OPTIONS]\n"
    "  zorvane [OPTIONS] DOCUMENT.zorv   Open a saved document (-m, -t, -p override it)\n"
                         "\n"
                         "OPTIONS:\n"
                         "-m, --mode <2d|3d|4d>        Initial dimension tab (default: 4d)\n"
                         "-p, --preset <id>            Load preset by ID (see --list-presets)\n"
                         "-t, --theme <dark|blueprint|light>\n"
                         "-s, --screenshot <path.png>  Render studio screenshot to PNG and exit\n"
                         "--show-library           Open equation library modal on launch\n"
                         "--faithful               Plot 2D relations pixel by pixel with interval arithmetic\n"
                         "--scale <factor>             Interface scale, 0.5 to 4 (default: the monitor's)\n"
                         "--list-presets           Print all built-in 2D/3D/4D presets\n"
                         "--export <path>              Render headless to a file and exit (.svg .pdf .png .stl .obj .ply\n"
    "                             .csv .gif .mp4 .webm .zorv, or a folder/ for PNG frames); with\n"
    "                             --size WxH, --scale K, --transparent, --no-caption, --vector-3d,\n"
    "                             --t A or A:B, --fps N, --duration S, --resolution N,\n"
    "                             --tube R (radius of curves and struts in mesh files)\n"
    "-h, --help                   Show help\n"
    "-V, --version                Show version\n";

// Each row pads the id to 20 columns and adds one space. For example, wave-packet (11 characters)
// is followed by 10 spaces and gaussian-derivatives (20) by one. The category follows in brackets,
// then two spaces and the title. Section headers carry the same counts the catalog tests assert,
// with a blank line between sections.
const std::string PRESET_LIST = "2D Presets (16):\n"
                                "  wave-packet          [Physics & Waves]  Wave Packet\n"
                                "  heart-circle         [Implicit Curves]  Algebraic Heart\n"
                                "  butterfly            [Polar Curves]  Butterfly Curve\n"
                                "  polar-rose           [Polar Curves]  Rhodonea & Cardioid\n"
                                "  gamma-poles          [Special Functions]  Gamma & Trig\n"
                                "  fourier-square       [Signal Processing]  Fourier Harmonics\n"
                                "  lemniscate-folium    [Implicit Curves]  Lemniscate & Folium\n"
                                "  cassini-ovals        [Implicit Curves]  Cassini Ovals\n"
                                "  lissajous-spiro      [Parametric 2D]  Lissajous & Spirograph\n"
                                "  bessel-erf           [Special Functions]  Bessel J₀ & Error Fn\n"
                                "  inequalities         [Inequalities]  Feasibility Region\n"
                                "  interference         [Implicit Curves]  Moire Contours\n"
                                "  piecewise-bumps      [Piecewise Functions]  Piecewise Bumps\n"
                                "  gaussian-derivatives [Calculus]  Gaussian & Derivatives\n"
                                "  fourier-sawtooth     [Signal Processing]  Fourier Sawtooth\n"
                                "  gauss-integral       [Calculus]  Gaussian Antiderivative\n"
                                "\n"
                                "3D Presets (11):\n"
                                "  sinc-ripple          [Explicit Surfaces]  Sinc Ripple\n"
                                "  bessel-drum          [Physics & Waves]  Drumhead Standing Mode\n"
                                "  gyroid               [Minimal Isosurfaces]  Schoen Gyroid\n"
                                "  torus-plane          [Implicit Isosurfaces]  Ring Torus & Villarceau\n"
                                "  saddle-monkey        [Differential Geometry]  Monkey Saddle\n"
                                "  genus2-pretzel       [Algebraic Surfaces]  Genus-2 Double Torus\n"
                                "  chmutov              [Algebraic Surfaces]  Chmutov Cage\n"
                                "  mobius               [Parametric 3D]  Möbius Strip\n"
                                "  seashell             [Parametric 3D]  Logarithmic Seashell\n"
                                "  trefoil-knot         [3D Space Curves]  Trefoil Torus Knot\n"
                                "  restricted-saddle    [Restricted Surfaces]  Restricted Saddle & Ring\n"
                                "\n"
                                "4D Presets (12):\n"
                                "  tesseract            [Regular 4D Polytopes]  Tesseract (8-Cell)\n"
                                "  tesseract-exploded   [Regular 4D Polytopes]  Exploded Tesseract\n"
                                "  16-cell              [Regular 4D Polytopes]  16-Cell (Orthoplex)\n"
                                "  24-cell              [Regular 4D Polytopes]  24-Cell (Unique to 4D)\n"
                                "  clifford-torus       [4D Parametric Manifolds]  Clifford Flat Torus\n"
                                "  klein-bottle-4d      [4D Parametric Manifolds]  4D Klein Bottle\n"
                                "  riemann-z2           [Complex Surfaces in C²]  Complex f(z) = z²\n"
                                "  complex-wave         [Complex Surfaces in C²]  4D Quantum Wave ψ\n"
                                "  tesseract-slice      [4D Hypersurface Slices]  Tesseract w-Slice\n"
                                "  hypersphere-slice    [4D Hypersurface Slices]  3-Sphere (S³) Slice\n"
                                "  hyperboloid-4d       [4D Hypersurface Slices]  4D Hyperboloid Slice\n"
                                "  hyper-gyroid         [4D Hypersurface Slices]  4D Hyper-Gyroid\n";

// The bytes error messages put in place of malformed input, one copy per offending byte as the
// cases below show.
const std::string FFFD = "\xEF\xBF\xBD";

TEST(CliPrint, HelpVersionAndListAreExactAndStopTheLoop) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Every case must end with status 0, the text on standard output and nothing on standard
    // error. The first print-and-exit option reached decides which text appears, and earlier valid
    // options such as -m 2d do not prevent it.
    const Case cases[] = {
        {{"-h"}, HELP},
        {{"--help"}, HELP},
        {{"-V"}, "zorvane 1.0.0\n"},
        {{"--version"}, "zorvane 1.0.0\n"},
        {{"--list-presets"}, PRESET_LIST},
        // Arguments after a print-and-exit option are never examined, bad or not.
        {{"--help", "--mode", "x"}, HELP},
        {{"-m", "2d", "--version", "--bogus"}, "zorvane 1.0.0\n"},
        {{"--list-presets", "--help"}, PRESET_LIST},
        {{"--version", "-p"}, "zorvane 1.0.0\n"},
    };
    for (const Case& c : cases) {
        // Traces only the first word; cases sharing a first word are told apart by their expected
        // output.
        SCOPED_TRACE(c.args[0]);
        CliExit exit = exited(c.args);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.out, c.out);
        EXPECT_EQ(exit.err, "");
    }
    // The accessor functions must give the same texts that parsing puts in CliExit::out.
    EXPECT_EQ(app::help_text(), HELP);
    EXPECT_EQ(app::preset_list_text(), PRESET_LIST);
}

// Every usage error ends the run with status 2, an empty standard output and one line on standard
// error.
TEST(CliUsage, ErrorsGoToStandardErrorWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Short and long spellings report the long option name, and values are quoted exactly as
    // typed. Options must match whole and in their exact case, so "--mode=3d", bundled "-hV", a
    // bare "--" and "--HELP" are all unknown, as is a bare word. Parsing stops at the first error.
    // For --scale, anything below 0.5 or above 4, non-finite text, trailing characters, a comma
    // decimal or empty text is refused. "--help" after --scale is taken as its value and then
    // refused as a number.
    const Case cases[] = {
        {{"-m"}, "error: missing value for --mode\n"},
        {{"--mode"}, "error: missing value for --mode\n"},
        {{"-p"}, "error: missing value for --preset\n"},
        {{"--preset"}, "error: missing value for --preset\n"},
        {{"-t"}, "error: missing value for --theme\n"},
        {{"--theme"}, "error: missing value for --theme\n"},
        {{"-m", "2d", "-s"}, "error: missing path for --screenshot\n"},
        {{"--screenshot"}, "error: missing path for --screenshot\n"},
        {{"-m", "5d"}, "error: unknown mode '5d' (expected 2d, 3d, or 4d)\n"},
        {{"-m", ""}, "error: unknown mode '' (expected 2d, 3d, or 4d)\n"},
        {{"-m", "   "}, "error: unknown mode '   ' (expected 2d, 3d, or 4d)\n"},
        // Quoted exactly as typed: neither trimmed nor folded.
        {{"--mode", " 3X "}, "error: unknown mode ' 3X ' (expected 2d, 3d, or 4d)\n"},
        {{"-t", " Neon"}, "error: unknown theme ' Neon'\n"},
        {{"--theme", ""}, "error: unknown theme ''\n"},
        {{"--mode=3d"}, "error: unknown option '--mode=3d' (try --help)\n"},
        {{"-hV"}, "error: unknown option '-hV' (try --help)\n"},
        {{"--"}, "error: unknown option '--' (try --help)\n"},
        {{"-H"}, "error: unknown option '-H' (try --help)\n"},
        {{"--HELP"}, "error: unknown option '--HELP' (try --help)\n"},
        {{"3d"}, "error: unknown option '3d' (try --help)\n"},
        {{""}, "error: unknown option '' (try --help)\n"},
        // An earlier error ends the run before a later --help is reached.
        {{"--mode", "x", "--help"}, "error: unknown mode 'x' (expected 2d, 3d, or 4d)\n"},
        {{"--bogus", "--version"}, "error: unknown option '--bogus' (try --help)\n"},
        {{"--scale"}, "error: missing value for --scale\n"},
        {{"--scale", "0.49"}, "error: invalid scale '0.49' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "4.01"}, "error: invalid scale '4.01' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "0"}, "error: invalid scale '0' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "-2"}, "error: invalid scale '-2' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "inf"}, "error: invalid scale 'inf' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "nan"}, "error: invalid scale 'nan' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "2x"}, "error: invalid scale '2x' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "2,5"}, "error: invalid scale '2,5' (expected a number from 0.5 to 4)\n"},
        {{"--scale", ""}, "error: invalid scale '' (expected a number from 0.5 to 4)\n"},
        {{"--scale", "--help"}, "error: invalid scale '--help' (expected a number from 0.5 to 4)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CliExit exit = exited(c.args);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.out, "");
        EXPECT_EQ(exit.err, c.err);
    }
}

TEST(CliUsage, MalformedUtf8IsReportedWithReplacementCharacters) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each bad byte gets its own replacement, so the counts follow the byte counts. The truncated
    // two-byte tail gives two, the lone continuation byte gives one, and the three-byte surrogate
    // gives three.
    const Case cases[] = {
        {{"\xff\xfe"}, "error: unknown option '" + FFFD + FFFD + "' (try --help)\n"},
        {{"--mode\xc0\xaf"}, "error: unknown option '--mode" + FFFD + FFFD + "' (try --help)\n"},
        // A truncated sequence, a lone continuation byte and an encoded surrogate.
        {{"-m", "3d\xe2\x80"}, "error: unknown mode '3d" + FFFD + FFFD + "' (expected 2d, 3d, or 4d)\n"},
        {{"-t", "\x80light"}, "error: unknown theme '" + FFFD + "light'\n"},
        {{"-t", "\xed\xa0\x80"}, "error: unknown theme '" + FFFD + FFFD + FFFD + "'\n"},
        // Valid UTF-8 passes through untouched.
        {{"-t", "möbius"}, "error: unknown theme 'möbius'\n"},
    };
    // Only status and error text are checked here; standard output is not.
    for (const Case& c : cases) {
        CliExit exit = exited(c.args);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.err, c.err);
    }
}

TEST(CliValues, ModeAndThemeParsing) {
    // parse_dimension trims white space, including the wider spaces noted below, and ignores case.
    // It accepts a bare digit or the digit followed by d. Anything else gives nullopt: a leading
    // zero, an inner space, extra letters, a reversed order or invalid UTF-8. This differs from
    // the usage errors, which quote the value untrimmed.
    const std::pair<std::string, std::optional<Dimension>> modes[] = {
        {"2d", Dimension::Plane2D},
        {"2", Dimension::Plane2D},
        {"3D", Dimension::Space3D},
        {" 3D ", Dimension::Space3D},
        {"3", Dimension::Space3D},
        {"4d", Dimension::Hyper4D},
        {"\t4\n", Dimension::Hyper4D},
        // No-break space and ideographic space are white space too.
        {"\xc2\xa0"
         "2D\xe3\x80\x80",
         Dimension::Plane2D},
        {"5d", std::nullopt},
        {"", std::nullopt},
        {"3 d", std::nullopt},
        {"3dd", std::nullopt},
        {"d3", std::nullopt},
        {"03", std::nullopt},
        {"\xff"
         "3d",
         std::nullopt},
    };
    // The text is streamed so a failing case names its input.
    for (const auto& [text, expected] : modes) EXPECT_EQ(app::parse_dimension(text), expected) << text;

    // Each theme accepts several names, trimmed and case-insensitive, but only as single words. A
    // space or hyphen inside, or a near miss such as "lite", is refused.
    const std::pair<std::string, std::optional<Theme>> themes[] = {
        {"dark", Theme::ObsidianDark}, {"Obsidian", Theme::ObsidianDark},
        {"blue", Theme::Blueprint},    {" BluePrint ", Theme::Blueprint},
        {"Paper", Theme::SolarPaper},  {"SOLAR", Theme::SolarPaper},
        {"light", Theme::SolarPaper},  {"", std::nullopt},
        {"solar paper", std::nullopt}, {"obsidian-dark", std::nullopt},
        {"lite", std::nullopt},
    };
    for (const auto& [text, expected] : themes) EXPECT_EQ(app::parse_theme(text), expected) << text;
}

TEST(CliOptions, DefaultsAndEveryOption) {
    // With no arguments the window opens on the 4D tab with the dark theme, with no preset, no
    // screenshot and no library modal.
    StartupOptions none = opened({});
    EXPECT_EQ(none.preset_id, std::nullopt);
    EXPECT_EQ(none.screenshot_exit_path, std::nullopt);
    EXPECT_FALSE(none.show_library);
    EXPECT_EQ(none.dimension, Dimension::Hyper4D);
    EXPECT_EQ(none.theme, Theme::ObsidianDark);

    // Every value option in short form, with padded and mixed-case values, plus the library flag.
    StartupOptions all =
        opened({"-m", " 3D ", "-t", "Paper", "-p", " GYROID ", "-s", "out dir/shot.png", "--show-library"});
    EXPECT_EQ(all.dimension, Dimension::Space3D);
    EXPECT_EQ(all.theme, Theme::SolarPaper);
    // Ids and paths are kept raw: the studio does its own trimming and folding on lookup.
    EXPECT_EQ(all.preset_id, " GYROID ");
    EXPECT_EQ(all.screenshot_exit_path, "out dir/shot.png");
    EXPECT_TRUE(all.show_library);

    // The long spellings fill the same fields as the short ones.
    StartupOptions long_names =
        opened({"--mode", "2", "--theme", "blue", "--preset", "x", "--screenshot", "a.png"});
    EXPECT_EQ(long_names.dimension, Dimension::Plane2D);
    EXPECT_EQ(long_names.theme, Theme::Blueprint);
    EXPECT_EQ(long_names.preset_id, "x");
    EXPECT_EQ(long_names.screenshot_exit_path, "a.png");
}

TEST(CliOptions, ScaleAcceptsDecimalsFromHalfToFour) {
    // Decimal and exponent forms are accepted and surrounding white space is trimmed. Both bounds
    // are inclusive, and the parsed float is compared exactly.
    const std::pair<std::string, float> accepted[] = {
        {"0.5", 0.5f}, {"1", 1.f}, {"2", 2.f}, {" 1.25 ", 1.25f}, {"4", 4.f}, {"4.0", 4.f}, {"15e-1", 1.5f},
    };
    for (const auto& [text, value] : accepted) EXPECT_EQ(opened({"--scale", text}).scale, value) << text;
    EXPECT_EQ(opened({}).scale, std::nullopt) << "unset: the window follows the monitor";
    // A second --scale replaces the first rather than being refused as a duplicate.
    EXPECT_EQ(opened({"--scale", "3", "--scale", "1.5"}).scale, 1.5f);
}

TEST(CliOptions, ValuesAreTakenWhateverTheyLookLike) {
    // The word after a value option is its value, so nothing is printed here.
    EXPECT_EQ(opened({"--preset", "--help"}).preset_id, "--help");
    EXPECT_EQ(opened({"-s", "-V"}).screenshot_exit_path, "-V");
    // An empty preset id is kept as given rather than treated as missing.
    EXPECT_EQ(opened({"-p", ""}).preset_id, "");
    // Not valid UTF-8, still kept byte for byte: a path may be any bytes.
    EXPECT_EQ(opened({"-s", "shot\xff.png"}).screenshot_exit_path, "shot\xff.png");
}

TEST(CliOptions, LaterOccurrencesReplaceEarlierOnes) {
    // Each repeated option keeps its last value, and a flag given twice simply stays set.
    StartupOptions o =
        opened({"-m", "2d", "--mode", "3", "-t", "light", "--theme", "dark", "-p", "gyroid", "-p",
                "tesseract", "-s", "a.png", "--screenshot", "b.png", "--show-library", "--show-library"});
    EXPECT_EQ(o.dimension, Dimension::Space3D);
    EXPECT_EQ(o.theme, Theme::ObsidianDark);
    EXPECT_EQ(o.preset_id, "tesseract");
    EXPECT_EQ(o.screenshot_exit_path, "b.png");
    EXPECT_TRUE(o.show_library);
}

// Sets ZORVANE_SCALE (or unsets it for nullptr) for the lifetime of the scope.
class ScaleVariable {
public:
    // The old value is copied into saved_ before setenv, because the pointer getenv returned may
    // not survive a later change to the environment. A nullptr value unsets the variable.
    explicit ScaleVariable(const char* value) {
        if (const char* old = std::getenv("ZORVANE_SCALE")) saved_ = old;
        if (value) setenv("ZORVANE_SCALE", value, 1);
        else unsetenv("ZORVANE_SCALE");
    }
    // Restores the saved value, or unsets the variable if none existed, so later tests see the
    // environment as it was.
    ~ScaleVariable() {
        if (saved_) setenv("ZORVANE_SCALE", saved_->c_str(), 1);
        else unsetenv("ZORVANE_SCALE");
    }

private:
    // An empty optional means the variable was absent, which is distinct from set to an empty
    // string.
    std::optional<std::string> saved_;
};

TEST(CliRun, PrintsOrOpensTheWindowOrExports) {
    // Counts calls to each callback and keeps the options from the latest one, so the test can
    // tell which path run took.
    struct Recorder {
        int calls = 0, exports = 0;
        StartupOptions seen;
    } rec;
    auto opener = [&rec](const StartupOptions& o) {
        ++rec.calls;
        rec.seen = o;
        return 1; // the shell's status is passed through unchanged
    };
    auto exporter = [&rec](const StartupOptions& o) {
        ++rec.exports;
        rec.seen = o;
        return 3; // and so is the export's
    };
    // Collects both streams into the shared strings after each run, overwriting them, so every
    // step checks only its own output.
    auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
        std::ostringstream o, e;
        int status = app::run(args, opener, exporter, o, e);
        out = o.str();
        err = e.str();
        return status;
    };
    std::string out, err;

    // Here "--help" is the preset value, so the window opens, its status 1 comes back and nothing
    // is printed.
    EXPECT_EQ(run({"-m", "2d", "--preset", "--help"}, out, err), 1);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.seen.dimension, Dimension::Plane2D);
    EXPECT_EQ(rec.seen.preset_id, "--help");
    EXPECT_EQ(out + err, "");

    EXPECT_EQ(run({"-V"}, out, err), 0);
    EXPECT_EQ(out, "zorvane 1.0.0\n");
    EXPECT_EQ(err, "");

    // The usage error returns 2 before any callback runs; the opener count stays at 1 from the
    // first run.
    EXPECT_EQ(run({"\xff\xfe"}, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "error: unknown option '" + FFFD + FFFD + "' (try --help)\n");
    EXPECT_EQ(rec.calls, 1);

    // An export runs without a window, whatever the interface scale would be.
    {
        ScaleVariable bad_scale("huge");
        EXPECT_EQ(run({"-p", "gyroid", "--export", "out.png"}, out, err), 3);
    }
    // The opener count is unchanged, so the export ran only through the exporter.
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.exports, 1);
    EXPECT_EQ(rec.seen.export_path, "out.png");
    EXPECT_EQ(rec.seen.preset_id, "gyroid");
    EXPECT_EQ(out + err, "");
}

TEST(CliRun, ScaleVariableIsUsedWithoutTheOptionAndCheckedLikeIt) {
    constexpr int OPENED = 7; // what the stand-in window returns, so an opened window is told from a print
    struct Case {
        const char* variable;
        std::vector<std::string> args;
        int status;
        std::optional<float> scale; // as the window got it
        std::string err;
    };
    // Each case sets ZORVANE_SCALE (nullptr unsets it), runs with the given words and records the
    // scale the opener received. An empty variable counts as unset, and a set one is trimmed like
    // the option. A bad variable ends the run with status 2 before the opener, so seen stays
    // nullopt.
    const Case cases[] = {
        {nullptr, {}, OPENED, std::nullopt, ""},
        {"", {}, OPENED, std::nullopt, ""},
        {"2", {}, OPENED, 2.f, ""},
        {" 1.5\n", {"-m", "2d"}, OPENED, 1.5f, ""},
        {"2", {"--scale", "1"}, OPENED, 1.f, ""},
        // The option wins, so a bad variable is never examined when it is given.
        {"huge", {"--scale", "3"}, OPENED, 3.f, ""},
        {"huge", {}, 2, std::nullopt, "error: invalid ZORVANE_SCALE 'huge' (expected a number from 0.5 to 4)\n"},
        {"8", {"-m", "3d"}, 2, std::nullopt, "error: invalid ZORVANE_SCALE '8' (expected a number from 0.5 to 4)\n"},
        // Print-and-exit runs do not look at it.
        {"huge", {"--version"}, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        ScaleVariable variable(c.variable);
        // Stays empty when the opener never runs, which is what the failing and printing cases
        // expect.
        std::optional<float> seen;
        auto opener = [&](const StartupOptions& o) {
            seen = o.scale;
            return OPENED;
        };
        std::ostringstream out, err;
        // No case exports, so run must never reach the null exporter.
        EXPECT_EQ(app::run(c.args, opener, nullptr, out, err), c.status);
        EXPECT_EQ(seen, c.scale);
        EXPECT_EQ(err.str(), c.err);
    }
}

} // namespace

// A word ending in .zorv, matched regardless of case and at any position, becomes document_path.
// dimension_given and theme_given record whether -m or -t appeared, the options the help text says
// override a document.
TEST(CliDocument, OneDocumentArgumentAndItsOverrides) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> document;
        bool dimension_given, theme_given;
    };
    const Case cases[] = {
        {{"study.zorv"}, "study.zorv", false, false},
        {{"-m", "3d", "dir/Study.ZORV"}, "dir/Study.ZORV", true, false},
        {{"a.zorv", "-t", "light"}, "a.zorv", false, true},
        {{"-m", "2d"}, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        auto parsed = app::parse_arguments(c.args);
        const auto* options = std::get_if<app::StartupOptions>(&parsed);
        ASSERT_NE(options, nullptr) << c.args[0];
        EXPECT_EQ(options->document_path, c.document) << c.args[0];
        EXPECT_EQ(options->dimension_given, c.dimension_given) << c.args[0];
        EXPECT_EQ(options->theme_given, c.theme_given) << c.args[0];
    }
    // Only names ending in .zorv are documents: other words stay unknown options, and one document at a time.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"a.zorv", "b.zorv"}, "error: unexpected argument 'b.zorv' (one document at a time)\n"},
        {{"a.zorv", "b\x1b[2J\n.zorv"},
         "error: unexpected argument 'b\\x1b[2J\\n.zorv' (one document at a time)\n"},
        {{"notes.txt"}, "error: unknown option 'notes.txt' (try --help)\n"},
        {{".zorv"}, "error: unknown option '.zorv' (try --help)\n"},
    };
    // A second document is refused. Control characters in the quoted argument are printed as
    // backslash escapes (\x1b, \n) rather than raw bytes. A name that is only ".zorv" is not a
    // document, and other words remain unknown options.
    for (const auto& [args, err] : refused) {
        auto parsed = app::parse_arguments(args);
        const auto* exit = std::get_if<app::CliExit>(&parsed);
        ASSERT_NE(exit, nullptr) << args.back();
        EXPECT_EQ(exit->status, 2);
        EXPECT_EQ(exit->err, err);
    }
}

TEST(CliExport, SettingsAndTheirUsageErrors) {
    // All export settings in one run. --t with A:B fills t_from and t_to and leaves t unset, and a
    // negative start is accepted. The three boolean flags take no value.
    auto parsed = app::parse_arguments(std::vector<std::string>{
        "-p", "gyroid", "--export", "out.mp4", "--size", "1280x720", "--transparent", "--t", "-1.5:2",
        "--fps", "24", "--duration", "2.5", "--resolution", "128", "--tube", "0.05"});
    const auto* o = std::get_if<app::StartupOptions>(&parsed);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->export_path, "out.mp4");
    EXPECT_EQ(o->export_request.width, 1280);
    EXPECT_EQ(o->export_request.height, 720);
    EXPECT_TRUE(o->export_request.transparent);
    EXPECT_EQ(o->export_request.t_from, -1.5);
    EXPECT_EQ(o->export_request.t_to, 2.0);
    EXPECT_EQ(o->export_request.fps, 24.0);
    EXPECT_EQ(o->export_request.duration, 2.5);
    EXPECT_EQ(o->export_request.resolution, 128);
    EXPECT_EQ(o->export_request.tube, 0.05);
    EXPECT_EQ(o->export_request.t, std::nullopt);
    EXPECT_TRUE(o->export_request.caption);
    EXPECT_FALSE(o->export_request.vector_3d);

    // A single t is the time of a still; the flags switch the caption card and the 3D surface image off.
    auto still = app::parse_arguments(std::vector<std::string>{"--export", "a.svg", "--t", "2.5", "--no-caption",
                                                               "--vector-3d", "--size", "10000x10000"});
    const auto* so = std::get_if<app::StartupOptions>(&still);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->export_request.t, 2.5);
    EXPECT_EQ(so->export_request.t_from, 0.0) << "the animation range is left alone";
    EXPECT_FALSE(so->export_request.caption);
    EXPECT_TRUE(so->export_request.vector_3d);
    EXPECT_EQ(so->export_request.width, 10000) << "100 million pixels are allowed";

    // The export defaults that apply when no option changes them.
    app::StartupOptions defaults;
    EXPECT_EQ(defaults.export_request.width, 1600);
    EXPECT_EQ(defaults.export_request.height, 1000);
    EXPECT_EQ(defaults.export_request.t_to, 6.283185307179586);
    EXPECT_EQ(defaults.export_request.fps, 30.0);
    EXPECT_EQ(defaults.export_request.duration, 4.0);

    // fps must be above 0 and at most 240, duration above 0 and at most 3600 seconds, resolution a
    // whole number from 8 to 400, and tube above 0 and at most 10. --size needs two positive whole
    // numbers joined by x, and --t one finite number or two joined by a colon. 32767 × 32767 =
    // 1,073,676,289 pixels, reported as 1073.7 million, is over the limit that 10000 × 10000 meets
    // exactly.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--size", "1600"}, "error: invalid size '1600' (expected WxH, e.g. 1600x1000)\n"},
        {{"--size", "0x10"}, "error: invalid size '0x10' (expected WxH, e.g. 1600x1000)\n"},
        {{"--size", "10.5x10"}, "error: invalid size '10.5x10' (expected WxH, e.g. 1600x1000)\n"},
        {{"--t", "1-2"}, "error: invalid value for --t '1-2' (expected A or A:B)\n"},
        {{"--t", "nan:2"}, "error: invalid value for --t 'nan:2' (expected A or A:B)\n"},
        {{"--t", "inf"}, "error: invalid value for --t 'inf' (expected A or A:B)\n"},
        // Each side may be 32767, but not both: the pixel count is refused before anything is allocated.
        {{"--size", "32767x32767"},
         "error: invalid size '32767x32767' (32767x32767 is 1073.7 million pixels; an export may have at most 100 "
         "million)\n"},
        {{"--fps", "0"}, "error: invalid value for --fps '0' (expected a number above 0, at most 240)\n"},
        {{"--duration", "-1"},
         "error: invalid value for --duration '-1' (expected seconds above 0, at most 3600)\n"},
        {{"--resolution", "500"},
         "error: invalid value for --resolution '500' (expected a whole number from 8 to 400)\n"},
        {{"--tube", "0"}, "error: invalid value for --tube '0' (expected a radius above 0, at most 10)\n"},
        {{"--tube", "10.5"},
         "error: invalid value for --tube '10.5' (expected a radius above 0, at most 10)\n"},
        {{"--tube", "nan"},
         "error: invalid value for --tube 'nan' (expected a radius above 0, at most 10)\n"},
        {{"--export"}, "error: missing path for --export\n"},
    };
    // args[0] identifies the failing case, since every refused list starts with a different option
    // or value.
    for (const auto& [args, err] : refused) {
        auto r = app::parse_arguments(args);
        const auto* exit = std::get_if<app::CliExit>(&r);
        ASSERT_NE(exit, nullptr) << args[0];
        EXPECT_EQ(exit->status, 2);
        EXPECT_EQ(exit->err, err);
    }
}
