// The 39 built-in models: three constant tables (2D, 3D, 4D) and lookup by id.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "app/types.h"
#include "doc/document.h"

namespace app {

struct Preset2D {
    const char* id;
    const char* title;
    const char* category;
    const char* description;
    std::span<const char* const> equations; // 1 to 3 equation texts, in list order
    double view_scale;                      // initial View2D scale, pixels per unit
    double theta_max;                       // upper bound of theta for polar curves
};

struct Preset3D {
    const char* id;
    const char* title;
    const char* category;
    const char* description;
    std::span<const char* const> equations;
    double extent; // bounds half-width
    double u_max;  // upper bound of u for parametric forms
};

// 4D kinds (value of Studio::rep4d).
enum class Kind4D : uint8_t { Polytope = 0, Manifold = 1, Complex = 2, Slice = 3 };

struct Preset4D {
    const char* id;
    const char* title;
    const char* category;
    const char* description;
    const char* formula;
    Kind4D kind;
    // Polytope
    int polytope = 0;
    double radius = 0, explode = 0;
    // Manifold
    double u_max = 0, v_max = 0;
    const char* manifold[4] = {nullptr, nullptr, nullptr, nullptr};
    // Complex surface and slice
    double extent = 0;
    const char* complex[2] = {nullptr, nullptr};
    // Slice
    double w_range = 0, w_start = 0;
    const char* slice_equation = nullptr;
};

std::span<const Preset2D> presets_2d(); // 16, catalog order
std::span<const Preset3D> presets_3d(); // 11
std::span<const Preset4D> presets_4d(); // 12

// Id lookup across all three tables after trimming white space and folding ASCII case.
std::optional<std::pair<Dimension, int>> find_preset(std::string_view id);

// Title, category, description and first equation (the formula line for 4D) of preset `index`
// of dimension `d`, for lists that show every dimension alike.
struct PresetCard {
    const char* id;
    const char* title;
    const char* category;
    const char* description;
    const char* first_line;
};
PresetCard preset_card(Dimension d, int index);
int preset_count(Dimension d);
// All 39, as the library's title counts them.
int preset_total();
// The ids of each dimension's models in catalog order, as documents name them.
const doc::PresetIds& preset_ids();

} // namespace app
