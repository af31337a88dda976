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

void read_equations(const Reader& r, std::vector<EquationRow>& out) {
    const json* list = r.array("equations");
    if (!list) return;
    if (list->size() > MAX_EQUATIONS)
        refuse(r.path("equations"), fmt::format("more than {} equations", MAX_EQUATIONS));
    std::vector<EquationRow> rows;
    rows.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string where = fmt::format("{}[{}]", r.path("equations"), i);
        const json& item = (*list)[i];
        if (!item.is_object()) refuse(where, "expected an object");
        const Reader row(item, where);
        EquationRow e;
        if (!row.find("text")) refuse(where + ".text", "missing");
        row.text("text", e.text);
        e.color = draw::CURVE_PALETTE[i % 8];
        if (const json* c = row.find("color")) e.color = color_value(*c, row.path("color"));
        row.boolean("visible", e.visible);
        const bool from = row.find("from") != nullptr, to = row.find("to") != nullptr;
        if (from != to) refuse(where + (from ? ".to" : ".from"), "missing (a range needs both 'from' and 'to')");
        if (from) {
            std::array<double, 2> range{};
            row.number("from", range[0]);
            row.number("to", range[1]);
            e.range = range;
        }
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

void read_camera(const Reader& parent, Camera& camera) {
    const std::optional<Reader> r = parent.object("camera");
    if (!r) return;
    r->number("yaw", camera.yaw);
    r->number("pitch", camera.pitch);
    r->number("distance", camera.distance);
    if (const json* t = r->array("target", 3))
        for (size_t i = 0; i < 3; ++i)
            camera.target[i] = Reader::number_value((*t)[i], fmt::format("{}[{}]", r->path("target"), i));
}

template <size_t N>
void read_texts(const Reader& r, std::string_view key, std::array<std::string, N>& out) {
    if (const json* list = r.array(key, N))
        for (size_t i = 0; i < N; ++i)
            out[i] = Reader::string_value((*list)[i], fmt::format("{}[{}]", r.path(key), i));
}

void read_body(const json& root, Document& d) {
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
    top.name("mode", MODE_NAMES, d.mode);
    top.name("theme", THEME_NAMES, d.theme);
    if (auto r = top.object("caption")) {
        r->text("title", d.caption.title);
        r->text("formula", d.caption.formula);
        r->text("description", d.caption.description);
    }
    if (auto r = top.object("parameters")) {
        r->number("a", d.parameters.a);
        r->number("b", d.parameters.b);
        r->number("c", d.parameters.c);
    }
    read_definitions(top, d.definitions);
    if (auto r = top.object("time")) {
        r->number("t", d.time.t);
        r->number("speed", d.time.speed);
        r->boolean("playing", d.time.playing);
    }
    if (auto r = top.object("calculator")) {
        r->text("input", d.calculator.input);
        r->number("ans", d.calculator.ans);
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
            d.calculator.tape = std::move(entries);
        }
    }
    if (auto r = top.object("plane2d")) {
        Document::Plane2D& p = d.plane2d;
        r->text("preset", p.preset);
        read_equations(*r, p.equations);
        if (auto view = r->object("view")) {
            if (const json* c = view->array("center", 2))
                for (size_t i = 0; i < 2; ++i)
                    p.center[i] = Reader::number_value((*c)[i], fmt::format("{}[{}]", view->path("center"), i));
            view->number("scale", p.scale);
        }
        r->number("theta_max", p.theta_max);
        r->number("u_max", p.u_max);
        r->boolean("faithful", p.faithful);
        if (auto calc = r->object("calculus")) {
            calc->boolean("roots_extrema", p.roots_extrema);
            calc->boolean("intersections", p.intersections);
            calc->boolean("integral", p.integral);
            calc->number("lower", p.integral_lower);
            calc->number("upper", p.integral_upper);
        }
    }
    if (auto r = top.object("space3d")) {
        Document::Space3D& s = d.space3d;
        r->text("preset", s.preset);
        read_equations(*r, s.equations);
        r->number("bounds", s.bounds);
        r->integer("surface_grid", s.surface_grid);
        r->integer("voxel_grid", s.voxel_grid);
        r->number("u_max", s.u_max);
        r->number("v_max", s.v_max);
        read_camera(*r, s.camera);
    }
    if (auto r = top.object("hyper4d")) {
        Document::Hyper4D& h = d.hyper4d;
        r->text("preset", h.preset);
        r->name("representation", REPRESENTATION_NAMES, h.representation);
        r->name("polytope", POLYTOPE_NAMES, h.polytope);
        r->number("radius", h.radius);
        r->number("explode", h.explode);
        r->boolean("crystal_faces", h.crystal_faces);
        r->boolean("vertex_spheres", h.vertex_spheres);
        read_texts(*r, "manifold", h.manifold);
        r->number("u_max", h.u_max);
        r->number("v_max", h.v_max);
        r->integer("mesh_grid", h.mesh_grid);
        read_texts(*r, "complex", h.complex);
        r->number("bounds", h.bounds);
        if (auto slice = r->object("slice")) {
            slice->text("text", h.slice.text);
            slice->number("w", h.slice.w);
            slice->number("range", h.slice.range);
            slice->number("direction", h.slice.direction);
            slice->boolean("auto_sweep", h.slice.auto_sweep);
            slice->integer("voxel_grid", h.slice.voxel_grid);
        }
        read_camera(*r, h.camera);
        if (auto rot = r->object("rotation")) {
            static constexpr const char* KEYS[7] = {"xw", "yw", "zw", "xy", "xz", "yz", "distance"};
            for (size_t i = 0; i < 7; ++i) rot->number(KEYS[i], h.rotation[i]);
        }
        r->boolean("auto_rotate", h.auto_rotate);
    }
    if (auto r = top.object("optics")) {
        Document::Optics& o = d.optics;
        r->name("colormap", COLORMAP_NAMES, o.colormap);
        r->number("face_opacity", o.face_opacity);
        r->boolean("wireframe", o.wireframe);
        r->boolean("axes", o.axes);
        r->boolean("box", o.box);
        r->boolean("grid", o.grid);
        r->boolean("tesseract_cage", o.tesseract_cage);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Writer
//-----------------------------------------------------------------------------

} // namespace

ReadResult read_document(std::string_view text, const Document& base) {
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
        read_body(root, d);
    } catch (const Refusal& r) {
        return r.message;
    }
    return d;
}

std::string color_text(draw::Rgba c) {
    if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

std::string write_document(const Document& d) {
    // An ordered object keeps the keys in the order written here, which reads best.
    using ordered = nlohmann::ordered_json;
    auto eqs = [](const std::vector<EquationRow>& rows) {
        ordered list = ordered::array();
        for (const EquationRow& e : rows) {
            ordered row;
            row["text"] = e.text;
            row["color"] = color_text(e.color);
            row["visible"] = e.visible;
            if (e.range) {
                row["from"] = (*e.range)[0];
                row["to"] = (*e.range)[1];
            }
            list.push_back(std::move(row));
        }
        return list;
    };
    auto camera = [](const Camera& c) {
        ordered o;
        o["yaw"] = c.yaw;
        o["pitch"] = c.pitch;
        o["distance"] = c.distance;
        o["target"] = c.target;
        return o;
    };
    ordered root;
    root["format"] = FORMAT;
    root["version"] = VERSION;
    root["mode"] = MODE_NAMES[d.mode % 3];
    root["theme"] = THEME_NAMES[d.theme % 3];
    root["caption"] = ordered{{"title", d.caption.title}, {"formula", d.caption.formula},
                              {"description", d.caption.description}};
    root["parameters"] = ordered{{"a", d.parameters.a}, {"b", d.parameters.b}, {"c", d.parameters.c}};
    {
        ordered list = ordered::array();
        for (const DefinitionRow& row : d.definitions)
            list.push_back(ordered{{"text", row.text}, {"min", row.min}, {"max", row.max}, {"step", row.step}});
        root["definitions"] = std::move(list);
    }
    root["time"] = ordered{{"t", d.time.t}, {"speed", d.time.speed}, {"playing", d.time.playing}};
    {
        ordered tape = ordered::array();
        for (const TapeEntry& e : d.calculator.tape) tape.push_back(ordered{{"expression", e.expression}, {"value", e.value}});
        root["calculator"] = ordered{{"input", d.calculator.input}, {"ans", d.calculator.ans}, {"tape", tape}};
    }
    {
        const Document::Plane2D& p = d.plane2d;
        ordered o;
        o["preset"] = p.preset;
        o["equations"] = eqs(p.equations);
        o["view"] = ordered{{"center", p.center}, {"scale", p.scale}};
        o["theta_max"] = p.theta_max;
        o["u_max"] = p.u_max;
        o["calculus"] = ordered{{"roots_extrema", p.roots_extrema}, {"intersections", p.intersections},
                                {"integral", p.integral}, {"lower", p.integral_lower}, {"upper", p.integral_upper}};
        if (p.faithful) o["faithful"] = true;
        root["plane2d"] = std::move(o);
    }
    {
        const Document::Space3D& s = d.space3d;
        ordered o;
        o["preset"] = s.preset;
        o["equations"] = eqs(s.equations);
        o["bounds"] = s.bounds;
        o["surface_grid"] = s.surface_grid;
        o["voxel_grid"] = s.voxel_grid;
        o["u_max"] = s.u_max;
        o["v_max"] = s.v_max;
        o["camera"] = camera(s.camera);
        root["space3d"] = std::move(o);
    }
    {
        const Document::Hyper4D& h = d.hyper4d;
        ordered o;
        o["preset"] = h.preset;
        o["representation"] = REPRESENTATION_NAMES[h.representation % 4];
        o["polytope"] = POLYTOPE_NAMES[h.polytope % 4];
        o["radius"] = h.radius;
        o["explode"] = h.explode;
        o["crystal_faces"] = h.crystal_faces;
        o["vertex_spheres"] = h.vertex_spheres;
        o["manifold"] = h.manifold;
        o["u_max"] = h.u_max;
        o["v_max"] = h.v_max;
        o["mesh_grid"] = h.mesh_grid;
        o["complex"] = h.complex;
        o["bounds"] = h.bounds;
        o["slice"] = ordered{{"text", h.slice.text},           {"w", h.slice.w},
                             {"range", h.slice.range},         {"direction", h.slice.direction},
                             {"auto_sweep", h.slice.auto_sweep}, {"voxel_grid", h.slice.voxel_grid}};
        o["camera"] = camera(h.camera);
        o["rotation"] = ordered{{"xw", h.rotation[0]}, {"yw", h.rotation[1]}, {"zw", h.rotation[2]},
                                {"xy", h.rotation[3]}, {"xz", h.rotation[4]}, {"yz", h.rotation[5]},
                                {"distance", h.rotation[6]}};
        o["auto_rotate"] = h.auto_rotate;
        root["hyper4d"] = std::move(o);
    }
    {
        const Document::Optics& o = d.optics;
        root["optics"] = ordered{{"colormap", COLORMAP_NAMES[o.colormap % 5]}, {"face_opacity", o.face_opacity},
                                 {"wireframe", o.wireframe}, {"axes", o.axes}, {"box", o.box}, {"grid", o.grid},
                                 {"tesseract_cage", o.tesseract_cage}};
    }
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace doc
