// Small enumerations and the parsed command line shared across the studio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

enum class Dimension : uint8_t { Plane2D = 0, Space3D = 1, Hyper4D = 2 };
enum class Theme : uint8_t { ObsidianDark = 0, Blueprint = 1, SolarPaper = 2 };

inline int index_of(Dimension d) { return static_cast<int>(d); }
inline int index_of(Theme t) { return static_cast<int>(t); }
// Lower-case tag used in option values and screenshot names: "2d", "3d", "4d".
inline const char* dimension_tag(Dimension d) {
    static const char* const TAGS[3] = {"2d", "3d", "4d"};
    return TAGS[index_of(d)];
}
inline Theme next_theme(Theme t) { return static_cast<Theme>((index_of(t) + 1) % 3); }

// The parsed command line, handed unchanged to the Studio constructor.
struct StartupOptions {
    std::optional<std::string> preset_id;
    std::optional<std::string> screenshot_exit_path;
    bool show_library = false;
    Dimension dimension = Dimension::Hyper4D;
    Theme theme = Theme::ObsidianDark;
};

} // namespace app
