// Command-line parsing and the texts printed before (instead of) opening the window.
#include "app/cli.h"

#include <fmt/format.h>

#include <cmath>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "app/catalog.h"
#include "app/version.h"
#include "export/mesh_export.h"
#include "expr/text.h"

namespace app {
namespace {

enum class Action : uint8_t {
    Help,
    Version,
    ListPresets,
    Mode,
    Preset,
    Theme,
    Screenshot,
    ShowLibrary,
    Export,
    Size,
    Transparent,
    TRange,
    Fps,
    Duration,
    Resolution,
    Tube,
    Scale
};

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
    {"--export", Action::Export, "missing path for --export"},
    {"--size", Action::Size, "missing value for --size"},
    {"--transparent", Action::Transparent, nullptr},
    {"--t", Action::TRange, "missing value for --t"},
    {"--fps", Action::Fps, "missing value for --fps"},
    {"--duration", Action::Duration, "missing value for --duration"},
    {"--resolution", Action::Resolution, "missing value for --resolution"},
    {"--tube", Action::Tube, "missing value for --tube"},
    {"--scale", Action::Scale, "missing value for --scale"},
};

const OptionWord* find_option(std::string_view arg) {
    for (const OptionWord& option : OPTION_WORDS) {
        if (option.word == arg) return &option;
    }
    return nullptr;
}

CliExit usage_error(std::string_view message) { return CliExit{2, "", fmt::format("error: {}\n", message)}; }

// Arguments are raw bytes; messages quote them as typed but never pass malformed UTF-8 on to a terminal.
std::string quoted_value(std::string_view raw) { return expr::sanitize_utf8(raw); }

// A whole number or a finite decimal, all of the text; nothing otherwise.
std::optional<double> number_value(std::string_view text) {
    const std::string s(expr::trim_unicode_space(text));
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool is_document_argument(std::string_view arg) {
    constexpr std::string_view EXT = ".zorv";
    return arg.size() > EXT.size() && arg[0] != '-' && expr::ascii_lower(arg.substr(arg.size() - EXT.size())) == EXT;
}

std::string folded(std::string_view text) { return expr::ascii_lower(expr::trim_unicode_space(text)); }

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
    "--scale <factor>             Interface scale, 0.5 to 4 (default: the monitor's)\n"
    "--list-presets           Print all built-in 2D/3D/4D presets\n"
    "--export <path>              Render headless to a file and exit (.svg .pdf .png .stl .obj .ply\n"
    "                             .csv .gif .mp4 .webm .zorv, or a folder/ for PNG frames); with\n"
    "                             --size WxH, --transparent, --t A:B, --fps N, --duration S, --resolution "
    "N,\n"
    "                             --tube R (radius of curves and struts in mesh files)\n"
    "-h, --help                   Show help\n"
    "-V, --version                Show version\n";

constexpr const char* SCALE_EXPECTED = "expected a number from 0.5 to 4";

constexpr std::string_view VERSION_TEXT = "zorvane " ZV_VERSION "\n";

} // namespace

std::optional<Dimension> parse_dimension(std::string_view text) {
    const std::string key = folded(text);
    if (key == "2d" || key == "2") return Dimension::Plane2D;
    if (key == "3d" || key == "3") return Dimension::Space3D;
    if (key == "4d" || key == "4") return Dimension::Hyper4D;
    return std::nullopt;
}

std::optional<Theme> parse_theme(std::string_view text) {
    const std::string key = folded(text);
    if (key == "dark" || key == "obsidian") return Theme::ObsidianDark;
    if (key == "blue" || key == "blueprint") return Theme::Blueprint;
    if (key == "light" || key == "paper" || key == "solar") return Theme::SolarPaper;
    return std::nullopt;
}

std::optional<float> parse_scale(std::string_view text) {
    const std::string_view trimmed = expr::trim_unicode_space(text);
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    double value = 0;
    // Plain decimal or exponent notation; from_chars refuses a leading '+'.
    const auto [end, error] = std::from_chars(first, last, value);
    if (trimmed.empty() || error != std::errc() || end != last) return std::nullopt;
    // Also refuses inf and nan, which from_chars accepts.
    if (!(value >= MIN_SCALE && value <= MAX_SCALE)) return std::nullopt;
    return static_cast<float>(value);
}

std::string help_text() { return std::string(HELP_TEXT); }

std::string preset_list_text() {
    static constexpr const char* HEADERS[3] = {"2D Presets", "3D Presets", "4D Presets"};
    std::string text;
    for (Dimension d : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        if (d != Dimension::Plane2D) text += '\n';
        fmt::format_to(std::back_inserter(text), "{} ({}):\n", HEADERS[index_of(d)], preset_count(d));
        for (int i = 0; i < preset_count(d); ++i) {
            const PresetCard card = preset_card(d, i);
            fmt::format_to(std::back_inserter(text), "  {:<20} [{}]  {}\n", card.id, card.category,
                           card.title);
        }
    }
    return text;
}

std::variant<StartupOptions, CliExit> parse_arguments(std::span<const std::string> args) {
    StartupOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionWord* option = find_option(args[i]);
        // A `.zorv` argument is the document to open; there is room for one. Any other word stays an unknown
        // option, as it always was.
        if (option == nullptr && is_document_argument(args[i])) {
            if (options.document_path)
                return usage_error(fmt::format("unexpected argument '{}' (one document at a time)", quoted_value(args[i])));
            options.document_path = args[i];
            continue;
        }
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
        case Action::ShowLibrary:
            options.show_library = true;
            continue;
        case Action::Transparent:
            options.export_transparent = true;
            continue;
        default:
            break;
        }
        // The value is the next argument whatever it looks like, so "--preset --help" names a preset.
        if (i + 1 == args.size()) return usage_error(option->missing_value);
        const std::string& value = args[++i];
        switch (option->action) {
        case Action::Mode: {
            std::optional<Dimension> dimension = parse_dimension(value);
            if (!dimension) {
                return usage_error(
                    fmt::format("unknown mode '{}' (expected 2d, 3d, or 4d)", quoted_value(value)));
            }
            options.dimension = *dimension;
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
            const size_t x = value.find_first_of("xX");
            const auto w = x == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(x + 1));
            if (!w || !h || *w < 1 || *h < 1 || *w > 32767 || *h > 32767 || *w != std::floor(*w) || *h != std::floor(*h))
                return usage_error(fmt::format("invalid size '{}' (expected WxH, e.g. 1600x1000)", quoted_value(value)));
            options.export_width = static_cast<int>(*w);
            options.export_height = static_cast<int>(*h);
            break;
        }
        case Action::TRange: {
            const size_t colon = value.find(':');
            const auto a = colon == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(0, colon));
            const auto b = colon == std::string::npos ? std::nullopt : number_value(std::string_view(value).substr(colon + 1));
            if (!a || !b) return usage_error(fmt::format("invalid range for --t '{}' (expected A:B)", quoted_value(value)));
            options.export_t_from = *a;
            options.export_t_to = *b;
            break;
        }
        case Action::Fps: {
            const auto v = number_value(value);
            if (!v || *v <= 0 || *v > 240)
                return usage_error(fmt::format("invalid value for --fps '{}' (expected a number above 0, at most 240)", quoted_value(value)));
            options.export_fps = *v;
            break;
        }
        case Action::Duration: {
            const auto v = number_value(value);
            if (!v || *v <= 0 || *v > 3600)
                return usage_error(fmt::format("invalid value for --duration '{}' (expected seconds above 0, at most 3600)", quoted_value(value)));
            options.export_duration = *v;
            break;
        }
        case Action::Resolution: {
            const auto v = number_value(value);
            if (!v || *v < 8 || *v > 400 || *v != std::floor(*v))
                return usage_error(fmt::format("invalid value for --resolution '{}' (expected a whole number from 8 to 400)", quoted_value(value)));
            options.export_resolution = static_cast<int>(*v);
            break;
        }
        case Action::Tube: {
            const auto v = number_value(value);
            if (!v || !(*v > 0) || *v > exporter::MAX_TUBE_RADIUS)
                return usage_error(
                    fmt::format("invalid value for --tube '{}' (expected a radius above 0, at most {})",
                                quoted_value(value), exporter::MAX_TUBE_RADIUS));
            options.export_tube = *v;
            break;
        }
        case Action::Scale: {
            std::optional<float> scale = parse_scale(value);
            if (!scale) return usage_error(fmt::format("invalid scale '{}' ({})", quoted_value(value), SCALE_EXPECTED));
            options.scale = *scale;
            break;
        }
        default:
            break;
        }
    }
    return options;
}

int run(std::span<const std::string> args, const WindowOpener& open_window, std::ostream& out,
        std::ostream& err) {
    std::variant<StartupOptions, CliExit> parsed = parse_arguments(args);
    if (auto* options = std::get_if<StartupOptions>(&parsed)) {
        // The environment is read only for a run that opens the window, and --scale wins over it. An
        // empty value counts as unset, as shells leave variables exported empty.
        const char* env = std::getenv("ZORVANE_SCALE");
        if (!options->scale && env != nullptr && env[0] != '\0') {
            options->scale = parse_scale(env);
            if (!options->scale)
                parsed = usage_error(fmt::format("invalid ZORVANE_SCALE '{}' ({})", quoted_value(env), SCALE_EXPECTED));
        }
    }
    if (const auto* options = std::get_if<StartupOptions>(&parsed)) return open_window(*options);
    const CliExit& exit = std::get<CliExit>(parsed);
    out << exit.out << std::flush;
    err << exit.err << std::flush;
    return exit.status;
}

} // namespace app
