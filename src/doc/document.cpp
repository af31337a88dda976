// Document reader and writer over nlohmann-json.
//
// [SECTION] Limits before parsing
// [SECTION] Reader
// [SECTION] Writer
#include "doc/document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "expr/text.h"

namespace doc {

using nlohmann::json;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Limits before parsing
//-----------------------------------------------------------------------------

// The deepest bracket nesting of a JSON text (brackets inside strings do not count). Checked before the
// parser sees the text, so a hostile file cannot make it build a deep tree.
int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char ch : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') in_string = false;
            continue;
        }
        if (ch == '"') in_string = true;
        else if (ch == '[' || ch == '{') deepest = std::max(deepest, ++depth);
        else if (ch == ']' || ch == '}') --depth;
    }
    return deepest;
}

// JSON has no infinities, but a literal like 1e999 overflows when read. The parser would refuse it without
// saying where, so such literals become this marker string first and the reader names the key.
constexpr std::string_view NON_FINITE_MARK = "\\u0001non-finite";

// The text with every number literal that overflows a double replaced by the marker.
std::string mark_non_finite_numbers(std::string_view text) {
    std::string out;
    bool in_string = false, escaped = false;
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') in_string = false;
            continue;
        }
        if (ch == '"') {
            in_string = true;
            continue;
        }
        if (ch != '-' && (ch < '0' || ch > '9')) continue;
        size_t end = i + 1;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
            ++end;
        const std::string literal(text.substr(i, end - i));
        const double value = std::strtod(literal.c_str(), nullptr);
        if (!std::isfinite(value)) {
            out.append(text.substr(copied, i - copied));
            out += '"';
            out += NON_FINITE_MARK;
            out += '"';
            copied = end;
        }
        i = end - 1;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Reader
//-----------------------------------------------------------------------------

// Thrown with the key path and reason; caught once at the top of read_document.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(const std::string& where, std::string_view what) {
    throw Refusal{fmt::format("{}: {}", where, what)};
}

std::string key_path(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

// One JSON object being read: each getter leaves the target alone when the key is absent.
class Reader {
public:
    Reader(const json& object, std::string path) : object_(object), path_(std::move(path)) {}

    const json* find(std::string_view key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    std::string path(std::string_view key) const { return key_path(path_, key); }

    void number(std::string_view key, double& out) const {
        if (const json* v = find(key)) out = number_value(*v, path(key));
    }
    void integer(std::string_view key, int& out) const {
        if (const json* v = find(key)) {
            const double d = number_value(*v, path(key));
            // Clamped into int first; the studio clamps again into the slider's range.
            out = static_cast<int>(std::lround(std::clamp(d, -1e9, 1e9)));
        }
    }
    void boolean(std::string_view key, bool& out) const {
        if (const json* v = find(key)) {
            if (!v->is_boolean()) refuse(path(key), "expected true or false");
            out = v->get<bool>();
        }
    }
    void text(std::string_view key, std::string& out) const {
        if (const json* v = find(key)) out = string_value(*v, path(key));
    }
    template <size_t N>
    void name(std::string_view key, const std::array<const char*, N>& names, uint8_t& out) const {
        if (const json* v = find(key)) out = name_value(*v, path(key), names);
    }
    // An object member; null when absent.
    std::optional<Reader> object(std::string_view key) const {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_object()) refuse(path(key), "expected an object");
        return Reader(*v, path(key));
    }
    // An array member of exactly `size` elements; null when absent.
    const json* array(std::string_view key, std::optional<size_t> size = std::nullopt) const {
        const json* v = find(key);
        if (!v) return nullptr;
        if (!v->is_array()) refuse(path(key), "expected an array");
        if (size && v->size() != *size) refuse(path(key), fmt::format("expected {} elements", *size));
        return v;
    }

    static double number_value(const json& v, const std::string& where) {
        if (v.is_string() && v.get_ref<const std::string&>() == "\x01non-finite") refuse(where, "expected a finite number");
        if (!v.is_number()) refuse(where, "expected a number");
        const double d = v.get<double>();
        if (!std::isfinite(d)) refuse(where, "expected a finite number");
        return d;
    }
    static std::string string_value(const json& v, const std::string& where) {
        if (!v.is_string()) refuse(where, "expected a string");
        return v.get<std::string>();
    }
    template <size_t N>
    static uint8_t name_value(const json& v, const std::string& where, const std::array<const char*, N>& names) {
        const std::string s = string_value(v, where);
        for (size_t i = 0; i < N; ++i)
            if (s == names[i]) return static_cast<uint8_t>(i);
        std::string expected;
        for (size_t i = 0; i < N; ++i) expected += fmt::format("{}\"{}\"", i == 0 ? "" : (i + 1 == N ? " or " : ", "), names[i]);
        refuse(where, fmt::format("expected {}", expected));
    }

private:
    const json& object_;
    std::string path_;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

draw::Rgba color_value(const json& v, const std::string& where) {
    const std::string s = Reader::string_value(v, where);
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') refuse(where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 1; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) refuse(where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return draw::Rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
}

void read_equations(const Reader& r, std::vector<Equation>& out) {
    const json* list = r.array("equations");
    if (!list) return;
    if (list->size() > MAX_EQUATIONS)
        refuse(r.path("equations"), fmt::format("more than {} equations", MAX_EQUATIONS));
    std::vector<Equation> rows;
    rows.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = fmt::format("{}[{}]", r.path("equations"), i);
        const json& item = (*list)[i];
        if (!item.is_object()) refuse(where, "expected an object");
        const Reader row(item, where);
        Equation e;
        if (!row.find("text")) refuse(where + ".text", "missing");
        row.text("text", e.text);
        e.color = draw::CURVE_PALETTE[i % 8];
        if (const json* c = row.find("color")) e.color = color_value(*c, row.path("color"));
        row.boolean("visible", e.visible);
        rows.push_back(std::move(e));
    }
    out = std::move(rows);
}

void read_definitions(const Reader& r, std::vector<DefinitionRow>& out) {
    const json* list = r.array("definitions");
    if (!list) return;
    if (list->size() > MAX_DEFINITIONS)
        refuse(r.path("definitions"), fmt::format("more than {} definitions", MAX_DEFINITIONS));
    std::vector<DefinitionRow> rows;
    rows.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = fmt::format("{}[{}]", r.path("definitions"), i);
        const json& item = (*list)[i];
        if (!item.is_object()) refuse(where, "expected an object");
        const Reader row(item, where);
        DefinitionRow d;
        if (!row.find("text")) refuse(where + ".text", "missing");
        row.text("text", d.text);
        row.number("min", d.min);
        row.number("max", d.max);
        row.number("step", d.step);
        rows.push_back(std::move(d));
    }
    out = std::move(rows);
}

void read_camera(const Reader& parent, render3d::Camera3D& camera) {
    const std::optional<Reader> r = parent.object("camera");
    if (!r) return;
    r->number("yaw", camera.yaw);
    r->number("pitch", camera.pitch);
    r->number("distance", camera.distance);
    if (const json* t = r->array("target", 3)) {
        double xyz[3];
        for (size_t i = 0; i < 3; ++i)
            xyz[i] = Reader::number_value((*t)[i], fmt::format("{}[{}]", r->path("target"), i));
        camera.target = render3d::Vec3{xyz[0], xyz[1], xyz[2]};
    }
}

// A model id of dimension `d`: trimmed and folded, then looked up; an empty id is the first model.
void read_preset(const Reader& r, const PresetIds& ids, Dimension d, int& out) {
    const json* v = r.find("preset");
    if (!v) return;
    const std::string id = Reader::string_value(*v, r.path("preset"));
    const std::string key = expr::ascii_lower(expr::trim_unicode_space(id));
    if (key.empty()) {
        out = 0;
        return;
    }
    const std::span<const std::string_view> list = ids[static_cast<size_t>(d)];
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == key) {
            out = static_cast<int>(i);
            return;
        }
    }
    refuse(r.path("preset"), fmt::format("unknown model '{}'", id));
}

template <class Enum, size_t N>
void read_enum(const Reader& r, std::string_view key, const std::array<const char*, N>& names, Enum& out) {
    uint8_t index = static_cast<uint8_t>(out);
    r.name(key, names, index);
    out = static_cast<Enum>(index);
}

template <size_t N>
void read_texts(const Reader& r, std::string_view key, std::array<std::string, N>& out) {
    if (const json* list = r.array(key, N))
        for (size_t i = 0; i < N; ++i)
            out[i] = Reader::string_value((*list)[i], fmt::format("{}[{}]", r.path(key), i));
}

void read_body(const json& root, const PresetIds& ids, Document& d) {
    if (!root.is_object()) refuse("document", "expected a JSON object");
    const Reader top(root, "");
    {
        const json* format = top.find("format");
        if (!format) refuse("format", "missing (not a zorvane document)");
        if (!format->is_string() || format->get<std::string>() != FORMAT)
            refuse("format", "expected \"zorvane-document\"");
        const json* version = top.find("version");
        if (!version) refuse("version", "missing");
        const double v = Reader::number_value(*version, "version");
        if (v != std::floor(v) || v < 1) refuse("version", "expected a whole number from 1");
        if (v > VERSION)
            refuse("version", fmt::format("written by a newer zorvane (version {}; this one reads up to {})", v, VERSION));
    }
    Model& m = d.model;
    Views& views = d.views;
    read_enum(top, "mode", MODE_NAMES, m.dimension);
    read_enum(top, "theme", THEME_NAMES, m.theme);
    if (auto r = top.object("caption")) {
        r->text("title", m.model_title);
        r->text("formula", m.model_formula);
        r->text("description", m.model_description);
    }
    if (auto r = top.object("parameters")) {
        r->number("a", m.a);
        r->number("b", m.b);
        r->number("c", m.c);
    }
    read_definitions(top, m.definitions);
    if (auto r = top.object("time")) {
        r->number("t", m.t);
        r->number("speed", m.speed);
        r->boolean("playing", m.playing);
    }
    if (auto r = top.object("calculator")) {
        r->text("input", m.calc_input);
        r->number("ans", m.ans);
        if (const json* tape = r->array("tape")) {
            std::vector<TapeEntry> entries;
            for (size_t i = 0; i < tape->size() && i < 1000; ++i) {
                const std::string where = fmt::format("{}[{}]", r->path("tape"), i);
                if (!(*tape)[i].is_object()) refuse(where, "expected an object");
                const Reader e((*tape)[i], where);
                TapeEntry entry;
                e.text("expression", entry.expression);
                e.number("value", entry.value);
                entries.push_back(std::move(entry));
            }
            m.calc_tape = std::move(entries);
        }
    }
    if (auto r = top.object("plane2d")) {
        read_preset(*r, ids, Dimension::Plane2D, m.active_preset_2d);
        read_equations(*r, m.eqs2d);
        if (auto view = r->object("view")) {
            if (const json* c = view->array("center", 2)) {
                views.view2d.cx = Reader::number_value((*c)[0], fmt::format("{}[0]", view->path("center")));
                views.view2d.cy = Reader::number_value((*c)[1], fmt::format("{}[1]", view->path("center")));
            }
            view->number("scale", views.view2d.scale);
        }
        r->number("theta_max", m.theta_max);
        r->number("u_max", m.u_max_2d);
        if (auto calc = r->object("calculus")) {
            calc->boolean("roots_extrema", m.show_roots_extrema);
            calc->boolean("intersections", m.show_intersections);
            calc->boolean("integral", m.show_integral);
            calc->number("lower", m.integral_a);
            calc->number("upper", m.integral_b);
        }
    }
    if (auto r = top.object("space3d")) {
        read_preset(*r, ids, Dimension::Space3D, m.active_preset_3d);
        read_equations(*r, m.eqs3d);
        r->number("bounds", m.extent3d);
        r->integer("surface_grid", m.surface_grid);
        r->integer("voxel_grid", m.voxel_grid);
        r->number("u_max", m.u_max_3d);
        r->number("v_max", m.v_max_3d);
        read_camera(*r, views.camera3d);
    }
    if (auto r = top.object("hyper4d")) {
        read_preset(*r, ids, Dimension::Hyper4D, m.active_preset_4d);
        read_enum(*r, "representation", REPRESENTATION_NAMES, m.rep4d);
        r->name("polytope", POLYTOPE_NAMES, m.polytope);
        r->number("radius", m.radius_a);
        r->number("explode", m.explode);
        r->boolean("crystal_faces", m.crystal_faces);
        r->boolean("vertex_spheres", m.vertex_spheres);
        read_texts(*r, "manifold", m.manifold_texts);
        r->number("u_max", m.u_max_4d);
        r->number("v_max", m.v_max_4d);
        r->integer("mesh_grid", m.mesh_grid4d);
        read_texts(*r, "complex", m.complex_texts);
        r->number("bounds", m.extent4d);
        if (auto slice = r->object("slice")) {
            slice->text("text", m.slice_text);
            slice->number("w", m.w_slice);
            slice->number("range", m.w_slice_range);
            slice->number("direction", views.sweep_dir);
            slice->boolean("auto_sweep", m.auto_sweep);
            slice->integer("voxel_grid", m.voxel_grid4d);
        }
        read_camera(*r, views.camera4d);
        if (auto rot = r->object("rotation")) {
            poly4d::Rotation4D& q = views.rotation4d;
            rot->number("xw", q.xw);
            rot->number("yw", q.yw);
            rot->number("zw", q.zw);
            rot->number("xy", q.xy);
            rot->number("xz", q.xz);
            rot->number("yz", q.yz);
            rot->number("distance", q.distance);
        }
        r->boolean("auto_rotate", views.auto_rotate);
    }
    if (auto r = top.object("optics")) {
        r->name("colormap", COLORMAP_NAMES, m.colormap);
        double opacity = m.face_opacity;
        r->number("face_opacity", opacity);
        // Held to a float's range first: the studio keeps the opacity as a float.
        m.face_opacity = static_cast<float>(std::clamp(opacity, -1.0, 2.0));
        r->boolean("wireframe", m.wireframe);
        r->boolean("axes", m.show_axes);
        r->boolean("box", m.show_box);
        r->boolean("grid", m.show_grid);
        r->boolean("tesseract_cage", m.tesseract_cage);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Writer
//-----------------------------------------------------------------------------

} // namespace

ReadResult read_document(std::string_view text, const Document& base, const PresetIds& ids) {
    if (text.size() > MAX_FILE_BYTES) return fmt::format("file is larger than {} MiB", MAX_FILE_BYTES >> 20);
    if (nesting_depth(text) > MAX_DEPTH) return fmt::format("JSON nested deeper than {} levels", MAX_DEPTH);
    json root;
    try {
        const std::string marked = mark_non_finite_numbers(text);
        root = json::parse(marked.begin(), marked.end());
    } catch (const json::exception& e) {
        // nlohmann's message starts with "[json.exception.parse_error.101] parse error at ...".
        std::string what = e.what();
        if (const size_t cut = what.find("] "); cut != std::string::npos) what.erase(0, cut + 2);
        // The parser quotes the bytes it stopped at; they are the file's, maybe not even UTF-8, so they go.
        if (const size_t cut = what.find("; last read:"); cut != std::string::npos) what.erase(cut);
        return fmt::format("not valid JSON: {}", what);
    }
    Document d = base;
    try {
        read_body(root, ids, d);
    } catch (const Refusal& r) {
        return r.message;
    }
    return d;
}

std::string color_text(draw::Rgba c) {
    if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

std::string write_document(const Document& d, const PresetIds& ids) {
    // An ordered object keeps the keys in the order written here, which reads best.
    using ordered = nlohmann::ordered_json;
    const Model& m = d.model;
    const Views& views = d.views;
    auto eqs = [](const std::vector<Equation>& rows) {
        ordered list = ordered::array();
        for (const Equation& e : rows) {
            ordered row;
            row["text"] = e.text;
            row["color"] = color_text(e.color);
            row["visible"] = e.visible;
            list.push_back(std::move(row));
        }
        return list;
    };
    auto camera = [](const render3d::Camera3D& c) {
        ordered o;
        o["yaw"] = c.yaw;
        o["pitch"] = c.pitch;
        o["distance"] = c.distance;
        o["target"] = {c.target.x, c.target.y, c.target.z};
        return o;
    };
    auto preset = [&ids](Dimension dim, int index) {
        const std::span<const std::string_view> list = ids[static_cast<size_t>(dim)];
        if (list.empty()) return std::string();
        return std::string(list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))]);
    };
    auto name = [](const auto& names, auto value) { return names[static_cast<size_t>(value) % names.size()]; };
    ordered root;
    root["format"] = FORMAT;
    root["version"] = VERSION;
    root["mode"] = name(MODE_NAMES, m.dimension);
    root["theme"] = name(THEME_NAMES, m.theme);
    root["caption"] = ordered{{"title", m.model_title}, {"formula", m.model_formula},
                              {"description", m.model_description}};
    root["parameters"] = ordered{{"a", m.a}, {"b", m.b}, {"c", m.c}};
    {
        ordered list = ordered::array();
        for (const DefinitionRow& row : m.definitions)
            list.push_back(ordered{{"text", row.text}, {"min", row.min}, {"max", row.max}, {"step", row.step}});
        root["definitions"] = std::move(list);
    }
    root["time"] = ordered{{"t", m.t}, {"speed", m.speed}, {"playing", m.playing}};
    {
        ordered tape = ordered::array();
        for (const TapeEntry& e : m.calc_tape) tape.push_back(ordered{{"expression", e.expression}, {"value", e.value}});
        root["calculator"] = ordered{{"input", m.calc_input}, {"ans", m.ans}, {"tape", tape}};
    }
    {
        ordered o;
        o["preset"] = preset(Dimension::Plane2D, m.active_preset_2d);
        o["equations"] = eqs(m.eqs2d);
        o["view"] = ordered{{"center", {views.view2d.cx, views.view2d.cy}}, {"scale", views.view2d.scale}};
        o["theta_max"] = m.theta_max;
        o["u_max"] = m.u_max_2d;
        o["calculus"] = ordered{{"roots_extrema", m.show_roots_extrema}, {"intersections", m.show_intersections},
                                {"integral", m.show_integral}, {"lower", m.integral_a}, {"upper", m.integral_b}};
        root["plane2d"] = std::move(o);
    }
    {
        ordered o;
        o["preset"] = preset(Dimension::Space3D, m.active_preset_3d);
        o["equations"] = eqs(m.eqs3d);
        o["bounds"] = m.extent3d;
        o["surface_grid"] = m.surface_grid;
        o["voxel_grid"] = m.voxel_grid;
        o["u_max"] = m.u_max_3d;
        o["v_max"] = m.v_max_3d;
        o["camera"] = camera(views.camera3d);
        root["space3d"] = std::move(o);
    }
    {
        const poly4d::Rotation4D& q = views.rotation4d;
        ordered o;
        o["preset"] = preset(Dimension::Hyper4D, m.active_preset_4d);
        o["representation"] = name(REPRESENTATION_NAMES, m.rep4d);
        o["polytope"] = name(POLYTOPE_NAMES, m.polytope);
        o["radius"] = m.radius_a;
        o["explode"] = m.explode;
        o["crystal_faces"] = m.crystal_faces;
        o["vertex_spheres"] = m.vertex_spheres;
        o["manifold"] = m.manifold_texts;
        o["u_max"] = m.u_max_4d;
        o["v_max"] = m.v_max_4d;
        o["mesh_grid"] = m.mesh_grid4d;
        o["complex"] = m.complex_texts;
        o["bounds"] = m.extent4d;
        o["slice"] = ordered{{"text", m.slice_text},           {"w", m.w_slice},
                             {"range", m.w_slice_range},       {"direction", views.sweep_dir},
                             {"auto_sweep", m.auto_sweep},     {"voxel_grid", m.voxel_grid4d}};
        o["camera"] = camera(views.camera4d);
        o["rotation"] = ordered{{"xw", q.xw}, {"yw", q.yw}, {"zw", q.zw}, {"xy", q.xy},
                                {"xz", q.xz}, {"yz", q.yz}, {"distance", q.distance}};
        o["auto_rotate"] = views.auto_rotate;
        root["hyper4d"] = std::move(o);
    }
    root["optics"] = ordered{{"colormap", name(COLORMAP_NAMES, m.colormap)},
                             {"face_opacity", static_cast<double>(m.face_opacity)},
                             {"wireframe", m.wireframe},
                             {"axes", m.show_axes},
                             {"box", m.show_box},
                             {"grid", m.show_grid},
                             {"tesseract_cage", m.tesseract_cage}};
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace doc
