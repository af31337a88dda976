// Command-line parsing and the texts printed before (instead of) opening the window.
#include "app/cli.h"

#include <fmt/format.h>

#include <cmath>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "app/catalog.h"
#include "app/version.h"
#include "export/canvas.h"
#include "export/file_types.h"
#include "export/mesh_export.h"
#include "expr/text.h"
#include "fileio/printable_path.h"

namespace app {
namespace {

// Each action stands for one option whatever its spelling. The two switches in parse_arguments
// split them: the flags and print-and-exit actions are handled before any value is read, and every
// other action reads exactly one following argument.
enum class Action : uint8_t {
    Help, Version, ListPresets, Mode, Preset, Theme, Screenshot, ShowLibrary,
    Export, Size, Transparent, NoCaption, Vector3D, TRange, Fps, Duration, Resolution, Tube, Scale, Faithful
};

// One spelling of an option. Short and long forms are separate entries that share an action and a
// message, so "-m" and "--mode" both report "missing value for --mode".
struct OptionWord {
    std::string_view word;
    Action action;
    // Message when the option needs a value and is the last argument; null for flags.
    const char* missing_value;
};

// Matched exactly and case-sensitively: no "--mode=3d", no bundled "-hV".
constexpr OptionWord OPTION_WORDS[] = {
    {"-h", Action::Help, nullptr},
    {"--help", Action::Help, nullptr},
    {"-V", Action::Version, nullptr},
    {"--version", Action::Version, nullptr},
    {"--list-presets", Action::ListPresets, nullptr},
    {"-m", Action::Mode, "missing value for --mode"},
    {"--mode", Action::Mode, "missing value for --mode"},
    {"-p", Action::Preset, "missing value for --preset"},
    {"--preset", Action::Preset, "missing value for --preset"},
    {"-t", Action::Theme, "missing value for --theme"},
    {"--theme", Action::Theme, "missing value for --theme"},
    {"-s", Action::Screenshot, "missing path for --screenshot"},
    {"--screenshot", Action::Screenshot, "missing path for --screenshot"},
    {"--show-library", Action::ShowLibrary, nullptr},
    {"--faithful", Action::Faithful, nullptr},
    {"--export", Action::Export, "missing path for --export"},
    {"--size", Action::Size, "missing value for --size"},
    {"--transparent", Action::Transparent, nullptr},
    {"--no-caption", Action::NoCaption, nullptr},
    {"--vector-3d", Action::Vector3D, nullptr},
    {"--t", Action::TRange, "missing value for --t"},
    {"--fps", Action::Fps, "missing value for --fps"},
    {"--duration", Action::Duration, "missing value for --duration"},
    {"--resolution", Action::Resolution, "missing value for --resolution"},
    {"--tube", Action::Tube, "missing value for --tube"},
    {"--scale", Action::Scale, "missing value for --scale"},
};

// Linear scan over the table that returns the first exact match. It returns nullptr for anything
// else, including documents, "--mode=3d" and "-hV".
const OptionWord* find_option(std::string_view arg) {
    for (const OptionWord& option : OPTION_WORDS) {
        if (option.word == arg) return &option;
    }
    return nullptr;
}

// Status 2, nothing on standard output, and the message on standard error after "error: " and
// ended by a newline; for example "error: unknown option '--x' (try --help)\n".
CliExit usage_error(std::string_view message) { return CliExit{2, "", fmt::format("error: {}\n", message)}; }

// Arguments are raw bytes; messages quote them as typed but never pass malformed UTF-8 on to a terminal.
std::string quoted_value(std::string_view raw) { return expr::sanitize_utf8(raw); }

// A whole number or a finite decimal (a sign, digits with a point, an exponent), all of the text;
// nothing otherwise. from_chars reads a point under every locale, where strtod would want the locale's
// comma once anything calls setlocale.
std::optional<double> number_value(std::string_view text) {
    // Surrounding Unicode white space is dropped first, so " 2.5 " reads as 2.5.
    std::string_view s = expr::trim_unicode_space(text);
    // Only a single '+' is stripped. In "++1" and "+-1" the '+' is kept, so from_chars fails on it
    // and the text is refused.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
        s.remove_prefix(1); // from_chars takes no '+'
    double v = 0;
    const char* last = s.data() + s.size();
    // from_chars in its default general format accepts decimals and exponents, such as "1e3"
    // giving 1000, but not hexadecimal.
    const auto [end, error] = std::from_chars(s.data(), last, v);
    // end != last refuses trailing text such as "12px". An out-of-range text such as "1e400" fails
    // through the error code, and isfinite refuses "inf" and "nan".
    if (s.empty() || error != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A word counts as a document when it does not start with '-' and file_type_for classifies it as a
// Zorv file. A word that starts with '-' is always looked up as an option.
bool is_document_argument(std::string_view arg) {
    return !arg.empty() && arg[0] != '-' && exporter::file_type_for(std::string(arg)) == exporter::FileType::Zorv;
}

// Shared key for the mode and theme names: " 3D " becomes "3d". Only ASCII letters change case.
std::string folded(std::string_view text) { return expr::ascii_lower(expr::trim_unicode_space(text)); }

// ZV_VERSION is joined in by string-literal concatenation, so the text is fixed at compile time.
constexpr std::string_view HELP_TEXT =
    "Zorvane v" ZV_VERSION " — 2D, 3D & 4D Graphical Calculator Studio\n"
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

// Shared by the --scale and ZORVANE_SCALE messages, so both state the same accepted range.
constexpr const char* SCALE_EXPECTED = "expected a number from 0.5 to 4";

constexpr std::string_view VERSION_TEXT = "zorvane " ZV_VERSION "\n";

} // namespace

// Example: "  4D" folds to "4d" and gives Hyper4D; "4" gives the same. "4-d" gives nothing.
std::optional<Dimension> parse_dimension(std::string_view text) {
    const std::string key = folded(text);
    if (key == "2d" || key == "2") return Dimension::Plane2D;
    if (key == "3d" || key == "3") return Dimension::Space3D;
    if (key == "4d" || key == "4") return Dimension::Hyper4D;
    return std::nullopt;
}

// Several names lead to each theme, so "paper" and "solar" both select SolarPaper.
std::optional<Theme> parse_theme(std::string_view text) {
    const std::string key = folded(text);
    if (key == "dark" || key == "obsidian") return Theme::ObsidianDark;
    if (key == "blue" || key == "blueprint") return Theme::Blueprint;
    if (key == "light" || key == "paper" || key == "solar") return Theme::SolarPaper;
    return std::nullopt;
}

// Unlike number_value, this keeps a leading '+', so "+2" is refused here.
std::optional<float> parse_scale(std::string_view text) {
    const std::string_view trimmed = expr::trim_unicode_space(text);
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    double value = 0;
    // Plain decimal or exponent notation; from_chars refuses a leading '+'.
    const auto [end, error] = std::from_chars(first, last, value);
    // Checking end against last refuses partial reads: "1.5x" stops at 'x' and gives nothing.
    if (trimmed.empty() || error != std::errc() || end != last) return std::nullopt;
    // Also refuses inf and nan, which from_chars accepts.
    if (!(value >= MIN_SCALE && value <= MAX_SCALE)) return std::nullopt;
    // The cast to float happens only after the range check, so only values from 0.5 to 4 are
    // narrowed. For example, "1.25" gives 1.25f and "4.5" gives nothing.
    return static_cast<float>(value);
}

std::string help_text() { return std::string(HELP_TEXT); }

std::string preset_list_text() {
    // HEADERS is indexed by index_of(d), in the same order as the loop below.
    static constexpr const char* HEADERS[3] = {"2D Presets", "3D Presets", "4D Presets"};
    std::string text;
    for (Dimension d : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        // A blank line goes before every group except the first.
        if (d != Dimension::Plane2D) text += '\n';
        fmt::format_to(std::back_inserter(text), "{} ({}):\n", HEADERS[index_of(d)], preset_count(d));
        for (int i = 0; i < preset_count(d); ++i) {
            const PresetCard card = preset_card(d, i);
            // Ids are padded to 20 columns so that the categories line up; an id longer than that
            // pushes its own line's bracket to the right.
            fmt::format_to(std::back_inserter(text), "  {:<20} [{}]  {}\n", card.id, card.category,
                           card.title);
        }
    }
    return text;
}

// Single left-to-right pass that returns at the first error. Each valued case assigns its field,
// so a repeated option keeps its last value: "-m 2d -m 3d" opens 3D. Only the document is limited
// to one.
std::variant<StartupOptions, CliExit> parse_arguments(std::span<const std::string> args) {
    StartupOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionWord* option = find_option(args[i]);
        // A `.zorv` argument is the document to open; there is room for one. Any other word stays an unknown
        // option, as it always was.
        if (option == nullptr && is_document_argument(args[i])) {
            // A second document is an error rather than a replacement. The path is quoted through
            // printable_path.
            if (options.document_path)
                return usage_error(fmt::format("unexpected argument '{}' (one document at a time)",
                                               fileio::printable_path(args[i])));
            // Stored as typed; no check here that the file exists.
            options.document_path = args[i];
            continue;
        }
        // Reached by any other unmatched word, such as "notes.txt" or "--mode=3d".
        if (option == nullptr) {
            return usage_error(fmt::format("unknown option '{}' (try --help)", quoted_value(args[i])));
        }
        // Print-and-exit options stop here: later arguments are never examined.
        switch (option->action) {
        case Action::Help:
            return CliExit{0, help_text(), ""};
        case Action::Version:
            return CliExit{0, std::string(VERSION_TEXT), ""};
        case Action::ListPresets:
            return CliExit{0, preset_list_text(), ""};
        // Flags take no value: each sets its field, and `continue` skips the value-reading code
        // below so the next argument is read as an option again.
        case Action::ShowLibrary:
            options.show_library = true;
            continue;
        case Action::Transparent:
            options.export_request.transparent = true;
            continue;
        case Action::Faithful:
            options.faithful = true;
            continue;
        case Action::NoCaption:
            options.export_request.caption = false;
            continue;
        case Action::Vector3D:
            options.export_request.vector_3d = true;
            continue;
        // Every action not handled above takes a value.
        default:
            break;
        }
        // The value is the next argument whatever it looks like, so "--preset --help" names a preset.
        if (i + 1 == args.size()) return usage_error(option->missing_value);
        // The pre-increment consumes the value; the loop's own ++i then moves past it.
        const std::string& value = args[++i];
        switch (option->action) {
        case Action::Mode: {
            std::optional<Dimension> dimension = parse_dimension(value);
            if (!dimension) {
                return usage_error(
                    fmt::format("unknown mode '{}' (expected 2d, 3d, or 4d)", quoted_value(value)));
            }
            options.dimension = *dimension;
            // The _given flags record that the option appeared, apart from its value, which may
            // equal the default.
            options.dimension_given = true;
            break;
        }
        case Action::Theme: {
            std::optional<Theme> theme = parse_theme(value);
            if (!theme) return usage_error(fmt::format("unknown theme '{}'", quoted_value(value)));
            options.theme = *theme;
            options.theme_given = true;
            break;
        }
        // Kept raw: the studio trims and folds the id when it looks it up, and a path is bytes.
        case Action::Preset:
            options.preset_id = value;
            break;
        case Action::Screenshot:
            options.screenshot_exit_path = value;
            break;
        case Action::Export:
            options.export_path = value;
            break;
        case Action::Size: {
            // The text is split at the first 'x' or 'X'. "1600x1000" gives 1600 and 1000; "1600x"
            // leaves an empty height, which number_value refuses; and in "2x3x4" the height text
            // "3x4" fails.
            const size_t x = value.find_first_of("xX");
            const auto w = x == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(x + 1));
            // The bounds are tested on the doubles before any cast to int, and the floor
            // comparisons refuse fractions such as "16.5x10". Exponents pass, so "1e3x800" is 1000
            // by 800.
            if (!w || !h || *w < 1 || *h < 1 || *w > exporter::MAX_CANVAS_SIDE || *h > exporter::MAX_CANVAS_SIDE ||
                *w != std::floor(*w) || *h != std::floor(*h))
                return usage_error(fmt::format("invalid size '{}' (expected WxH, e.g. 1600x1000)", quoted_value(value)));
            // Refused before anything is allocated: a picture this large would not fit in memory.
            if (auto error = exporter::canvas_size_error(static_cast<int>(*w), static_cast<int>(*h)))
                return usage_error(fmt::format("invalid size '{}' ({})", quoted_value(value), *error));
            options.export_request.width = static_cast<int>(*w);
            options.export_request.height = static_cast<int>(*h);
            break;
        }
        case Action::TRange: {
            // A (t of a still, held in an animation) or A:B (an animation's range).
            const size_t colon = value.find(':');
            // Without a colon the single number sets t. With one, the text is split at the first
            // colon, so "1:2:3" fails on "2:3", while "-1:1" sets t_from -1 and t_to 1.
            if (colon == std::string::npos) {
                const auto a = number_value(value);
                if (!a) return usage_error(fmt::format("invalid value for --t '{}' (expected A or A:B)", quoted_value(value)));
                options.export_request.t = *a;
                break;
            }
            const auto a = number_value(std::string_view(value).substr(0, colon));
            const auto b = number_value(std::string_view(value).substr(colon + 1));
            if (!a || !b) return usage_error(fmt::format("invalid value for --t '{}' (expected A or A:B)", quoted_value(value)));
            options.export_request.t_from = *a;
            options.export_request.t_to = *b;
            break;
        }
        case Action::Fps: {
            const auto v = number_value(value);
            // Zero and negative rates are refused, but fractions such as 29.97 pass. NaN cannot
            // reach this test because number_value refuses non-finite values.
            if (!v || *v <= 0 || *v > EXPORT_FPS_MAX)
                return usage_error(fmt::format("invalid value for --fps '{}' (expected a number above 0, at most {})",
                                               quoted_value(value), EXPORT_FPS_MAX));
            options.export_request.fps = *v;
            break;
        }
        case Action::Duration: {
            const auto v = number_value(value);
            if (!v || *v <= 0 || *v > EXPORT_SECONDS_MAX)
                return usage_error(fmt::format("invalid value for --duration '{}' (expected seconds above 0, at most {})",
                                               quoted_value(value), EXPORT_SECONDS_MAX));
            options.export_request.duration = *v;
            break;
        }
        case Action::Resolution: {
            const auto v = number_value(value);
            // Both the range and the floor test apply, so "64.5" is refused even when 64 is in
            // range.
            if (!v || *v < EXPORT_RESOLUTION_MIN || *v > EXPORT_RESOLUTION_MAX || *v != std::floor(*v))
                return usage_error(fmt::format("invalid value for --resolution '{}' (expected a whole number from {} to {})",
                                               quoted_value(value), EXPORT_RESOLUTION_MIN, EXPORT_RESOLUTION_MAX));
            options.export_request.resolution = static_cast<int>(*v);
            break;
        }
        case Action::Tube: {
            const auto v = number_value(value);
            // !(*v > 0) refuses zero and negative radii.
            if (!v || !(*v > 0) || *v > exporter::MAX_TUBE_RADIUS)
                return usage_error(
                    fmt::format("invalid value for --tube '{}' (expected a radius above 0, at most {})",
                                quoted_value(value), exporter::MAX_TUBE_RADIUS));
            options.export_request.tube = *v;
            break;
        }
        case Action::Scale: {
            // This goes through parse_scale rather than number_value, so "+2" is refused here even
            // though --fps would accept it.
            std::optional<float> scale = parse_scale(value);
            if (!scale) return usage_error(fmt::format("invalid scale '{}' ({})", quoted_value(value), SCALE_EXPECTED));
            options.scale = *scale;
            break;
        }
        default:
            break;
        }
    }
    // Anything not given keeps the default of StartupOptions.
    return options;
}

int run(std::span<const std::string> args, const WindowOpener& open_window, const ExportRunner& run_export,
        std::ostream& out, std::ostream& err) {
    // Order matters: parse first, then an export returns before the environment is read, then
    // ZORVANE_SCALE is read, then the window opens or the texts are printed.
    std::variant<StartupOptions, CliExit> parsed = parse_arguments(args);
    // An export needs no window, no display and no interface scale.
    if (const auto* options = std::get_if<StartupOptions>(&parsed); options && options->export_path)
        return run_export(*options);
    if (auto* options = std::get_if<StartupOptions>(&parsed)) {
        // The environment is read only for a run that opens the window, and --scale wins over it. An
        // empty value counts as unset, as shells leave variables exported empty.
        // An export's scale is its own option: the same command gives the same file in any environment.
        const char* env = std::getenv("ZORVANE_SCALE");
        // Example: ZORVANE_SCALE="1.25" gives a scale of 1.25f; "5" or "+2" fails parse_scale.
        if (!options->scale && !options->export_path && env != nullptr && env[0] != '\0') {
            options->scale = parse_scale(env);
            // Replacing parsed with a CliExit means no window opens: the message is printed and
            // status 2 is returned.
            if (!options->scale)
                parsed = usage_error(fmt::format("invalid ZORVANE_SCALE '{}' ({})", quoted_value(env), SCALE_EXPECTED));
        }
    }
    if (const auto* options = std::get_if<StartupOptions>(&parsed)) return open_window(*options);
    const CliExit& exit = std::get<CliExit>(parsed);
    // Both streams are written and flushed even when one text is empty, so everything is out
    // before the status is returned.
    out << exit.out << std::flush;
    err << exit.err << std::flush;
    return exit.status;
}

} // namespace app
