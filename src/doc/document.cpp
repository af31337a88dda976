// Document reader over the strict JSON reader, and writer over nlohmann-json.
//
// [SECTION] Values and where they are
// [SECTION] Objects and arrays
// [SECTION] The document's keys
// [SECTION] Writer
#include "doc/document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "doc/json_reader.h"

namespace doc {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Values and where they are
//-----------------------------------------------------------------------------

// Thrown with the key path and reason; caught once at the top of read_document.
struct Refusal {
    std::string message;
};

// Where a value sits, as the chain of keys and indexes above it; spelled out only for a refusal.
struct Where {
    static constexpr size_t MEMBER = std::numeric_limits<size_t>::max();
    const Where* parent = nullptr; // none for the document itself
    std::string_view key;          // a member's key
    size_t index = MEMBER;         // an element's index
};

std::string path_of(const Where& w) {
    if (!w.parent) return "document";
    std::string path = w.parent->parent ? path_of(*w.parent) : std::string();
    if (w.index != Where::MEMBER) return fmt::format("{}[{}]", path, w.index);
    return path.empty() ? std::string(w.key) : fmt::format("{}.{}", path, w.key);
}

[[noreturn]] void refuse(const Where& where, std::string_view what) {
    throw Refusal{fmt::format("{}: {}", path_of(where), what)};
}

// One value of the text being read. The text has been checked as JSON before any Value is made.
struct Value {
    std::string_view text;
    size_t offset; // where the value starts
    const Where& where;

    JsonReader reader() const { return JsonReader(text, offset, MAX_DEPTH); }
    JsonKind kind() const { return reader().kind(); }
};

double number_of(const Value& v) {
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::Number) refuse(v.where, "expected a number");
    const double d = r.read_number();
    if (!std::isfinite(d)) refuse(v.where, "expected a finite number");
    return d;
}

std::string text_of(const Value& v) {
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::String) refuse(v.where, "expected a string");
    std::string out;
    r.read_string(out);
    return out;
}

bool boolean_of(const Value& v) {
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::Boolean) refuse(v.where, "expected true or false");
    return r.read_boolean();
}

template <size_t N> uint8_t name_of(const Value& v, const std::array<const char*, N>& names) {
    const std::string s = text_of(v);
    for (size_t i = 0; i < N; ++i)
        if (s == names[i]) return static_cast<uint8_t>(i);
    std::string expected;
    for (size_t i = 0; i < N; ++i)
        expected += fmt::format("{}\"{}\"", i == 0 ? "" : (i + 1 == N ? " or " : ", "), names[i]);
    refuse(v.where, fmt::format("expected {}", expected));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void read_color(const Value& v, draw::Rgba& out) {
    const std::string s = text_of(v);
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        refuse(v.where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 1; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) refuse(v.where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = draw::Rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
}

//-----------------------------------------------------------------------------
// [SECTION] Objects and arrays
//-----------------------------------------------------------------------------

// A key an object may have and what reading its value does.
struct Member {
    std::string_view key;
    void (*read)(const Value& value, void* target, const void* extra);
    void* target;
    const void* extra = nullptr;
    const char* missing = nullptr; // when set, an absent key is refused with this
    bool once = false;             // refused when the key is given more than once
};

Member number(std::string_view key, double& out) {
    return {key, [](const Value& v, void* t, const void*) { *static_cast<double*>(t) = number_of(v); }, &out};
}

// A grid size: rounded, and held within int first; the studio clamps it again into the slider's range.
Member integer(std::string_view key, int& out) {
    return {key,
            [](const Value& v, void* t, const void*) {
                *static_cast<int*>(t) = static_cast<int>(std::lround(std::clamp(number_of(v), -1e9, 1e9)));
            },
            &out};
}

Member optional_number(std::string_view key, std::optional<double>& out) {
    return {key, [](const Value& v, void* t, const void*) { *static_cast<std::optional<double>*>(t) = number_of(v); },
            &out};
}

Member boolean(std::string_view key, bool& out) {
    return {key, [](const Value& v, void* t, const void*) { *static_cast<bool*>(t) = boolean_of(v); }, &out};
}

Member text(std::string_view key, std::string& out) {
    return {key, [](const Value& v, void* t, const void*) { *static_cast<std::string*>(t) = text_of(v); },
            &out};
}

template <size_t N> Member name(std::string_view key, const std::array<const char*, N>& names, uint8_t& out) {
    return {key,
            [](const Value& v, void* t, const void* e) {
                *static_cast<uint8_t*>(t) = name_of(v, *static_cast<const std::array<const char*, N>*>(e));
            },
            &out, &names};
}

// A member read by `F(value, out)`: a nested object, an array, or a value with rules of its own.
template <auto F, class T> Member with(std::string_view key, T& out) {
    return {key, [](const Value& v, void* t, const void*) { F(v, *static_cast<T*>(t)); }, &out};
}

Member required(Member m, const char* missing) {
    m.missing = missing;
    return m;
}

Member once(Member m) {
    m.once = true;
    return m;
}

constexpr size_t MAX_MEMBERS = 32; // of one object's list

// Reads the members of the object at `v` that `members` lists, in the list's order, so that which
// refusal comes first never depends on the file's order. The last of a repeated key is the one read
// (earlier ones are not looked at) unless its member is `once`. Other keys are passed over unread.
void read_members(const Value& v, std::span<const Member> members) {
    constexpr size_t ABSENT = std::numeric_limits<size_t>::max();
    std::array<size_t, MAX_MEMBERS> offsets;
    std::array<uint32_t, MAX_MEMBERS> counts{};
    offsets.fill(ABSENT);
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::Object) refuse(v.where, "expected an object");
    r.begin_object();
    std::string_view key;
    while (r.next_member(key)) {
        size_t i = 0;
        while (i < members.size() && members[i].key != key) ++i;
        if (i < members.size()) {
            offsets[i] = r.offset();
            counts[i] = std::min(counts[i] + 1, 2u);
        }
        r.skip();
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const Where where{&v.where, m.key};
        if (m.once && counts[i] > 1) refuse(where, "appears more than once");
        if (offsets[i] != ABSENT)
            m.read(Value{v.text, offsets[i], where}, m.target, m.extra);
        else if (m.missing)
            refuse(where, m.missing);
    }
}

template <size_t N> void read_object(const Value& v, const Member (&members)[N]) {
    static_assert(N <= MAX_MEMBERS, "raise MAX_MEMBERS");
    read_members(v, members);
}

// The number of elements of the array at `v`; refused when it is not an array.
size_t array_length(const Value& v) {
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::Array) refuse(v.where, "expected an array");
    r.begin_array();
    size_t n = 0;
    for (; r.next_element(); ++n) r.skip();
    return n;
}

// Calls `each(element, index)` for the elements of the array at `v` from index `first` on.
template <class F> void for_each_element(const Value& v, size_t first, F each) {
    JsonReader r = v.reader();
    r.begin_array();
    for (size_t i = 0; r.next_element(); ++i) {
        if (i >= first) {
            const Where where{&v.where, {}, i};
            each(Value{v.text, r.offset(), where}, i);
        }
        r.skip();
    }
}

template <size_t N> void read_numbers(const Value& v, std::array<double, N>& out) {
    if (array_length(v) != N) refuse(v.where, fmt::format("expected {} elements", N));
    for_each_element(v, 0, [&](const Value& e, size_t i) { out[i] = number_of(e); });
}

template <size_t N> void read_texts(const Value& v, std::array<std::string, N>& out) {
    if (array_length(v) != N) refuse(v.where, fmt::format("expected {} elements", N));
    for_each_element(v, 0, [&](const Value& e, size_t i) { out[i] = text_of(e); });
}

//-----------------------------------------------------------------------------
// [SECTION] The document's keys
//-----------------------------------------------------------------------------

void read_equations(const Value& v, std::vector<EquationRow>& out) {
    const size_t n = array_length(v);
    if (n > MAX_EQUATIONS) refuse(v.where, fmt::format("more than {} equations", MAX_EQUATIONS));
    std::vector<EquationRow> rows;
    rows.reserve(n);
    for_each_element(v, 0, [&](const Value& item, size_t i) {
        EquationRow e;
        e.color = draw::CURVE_PALETTE[i % 8];
        std::optional<double> from, to;
        read_object(item, {required(text("text", e.text), "missing"), with<read_color>("color", e.color),
                           boolean("visible", e.visible), optional_number("from", from),
                           optional_number("to", to)});
        if (from.has_value() != to.has_value())
            refuse(Where{&item.where, from ? "to" : "from"}, "missing (a range needs both 'from' and 'to')");
        if (from) e.range = std::array<double, 2>{*from, *to};
        rows.push_back(std::move(e));
    });
    out = std::move(rows);
}

void read_definitions(const Value& v, std::vector<DefinitionRow>& out) {
    const size_t n = array_length(v);
    if (n > MAX_DEFINITIONS) refuse(v.where, fmt::format("more than {} definitions", MAX_DEFINITIONS));
    std::vector<DefinitionRow> rows;
    rows.reserve(n);
    for_each_element(v, 0, [&](const Value& item, size_t) {
        DefinitionRow d;
        read_object(item, {required(text("text", d.text), "missing"), number("min", d.min),
                           number("max", d.max), number("step", d.step)});
        rows.push_back(std::move(d));
    });
    out = std::move(rows);
}

// The newest MAX_TAPE_ENTRIES entries; older ones are passed over.
void read_tape(const Value& v, std::vector<TapeEntry>& out) {
    const size_t n = array_length(v);
    const size_t first = n > MAX_TAPE_ENTRIES ? n - MAX_TAPE_ENTRIES : 0;
    std::vector<TapeEntry> entries;
    entries.reserve(n - first);
    for_each_element(v, first, [&](const Value& item, size_t) {
        TapeEntry e;
        read_object(item, {text("expression", e.expression), number("value", e.value)});
        entries.push_back(std::move(e));
    });
    out = std::move(entries);
}

void read_camera(const Value& v, Camera& c) {
    read_object(v, {number("yaw", c.yaw), number("pitch", c.pitch), number("distance", c.distance),
                    with<read_numbers<3>>("target", c.target)});
}

void read_optional_text(const Value& v, std::optional<std::string>& out) { out = text_of(v); }

void read_format(const Value& v, std::string& out) {
    JsonReader r = v.reader();
    if (r.kind() == JsonKind::String) r.read_string(out);
    if (out != FORMAT) refuse(v.where, "expected \"zorvane-document\"");
}

void read_version(const Value& v, double& out) {
    out = number_of(v);
    if (out != std::floor(out) || out < 1) refuse(v.where, "expected a whole number from 1");
    if (out > VERSION)
        refuse(v.where,
               fmt::format("written by a newer zorvane (version {}; this one reads up to {})", out, VERSION));
}

void read_caption(const Value& v, Document::Caption& c) {
    read_object(v, {text("title", c.title), text("formula", c.formula), text("description", c.description)});
}

void read_parameters(const Value& v, Document::Parameters& p) {
    read_object(v, {number("a", p.a), number("b", p.b), number("c", p.c)});
}

void read_time(const Value& v, Document::Time& t) {
    read_object(v, {number("t", t.t), number("speed", t.speed), boolean("playing", t.playing)});
}

void read_calculator(const Value& v, Document::Calculator& c) {
    read_object(v, {text("input", c.input), number("ans", c.ans), with<read_tape>("tape", c.tape)});
}

void read_view(const Value& v, Document::Plane2D& p) {
    read_object(v, {with<read_numbers<2>>("center", p.center), number("scale", p.scale)});
}

void read_calculus(const Value& v, Document::Plane2D& p) {
    read_object(v, {boolean("roots_extrema", p.roots_extrema), boolean("intersections", p.intersections),
                    boolean("integral", p.integral), number("lower", p.integral_lower),
                    number("upper", p.integral_upper)});
}

void read_plane2d(const Value& v, Document::Plane2D& p) {
    read_object(v, {text("preset", p.preset), with<read_equations>("equations", p.equations),
                    with<read_view>("view", p), number("theta_max", p.theta_max), number("u_max", p.u_max),
                    with<read_calculus>("calculus", p), boolean("faithful", p.faithful)});
}

void read_space3d(const Value& v, Document::Space3D& s) {
    read_object(v, {text("preset", s.preset), with<read_equations>("equations", s.equations),
                    number("bounds", s.bounds), integer("surface_grid", s.surface_grid),
                    integer("voxel_grid", s.voxel_grid), number("u_max", s.u_max), number("v_max", s.v_max),
                    with<read_camera>("camera", s.camera)});
}

void read_slice(const Value& v, Document::Hyper4D::Slice& s) {
    read_object(v, {text("text", s.text), number("w", s.w), number("range", s.range),
                    number("direction", s.direction), boolean("auto_sweep", s.auto_sweep),
                    integer("voxel_grid", s.voxel_grid)});
}

void read_rotation(const Value& v, std::array<double, 7>& r) {
    read_object(v, {number("xw", r[0]), number("yw", r[1]), number("zw", r[2]), number("xy", r[3]),
                    number("xz", r[4]), number("yz", r[5]), number("distance", r[6])});
}

void read_hyper4d(const Value& v, Document::Hyper4D& h) {
    read_object(v, {text("preset", h.preset), name("representation", REPRESENTATION_NAMES, h.representation),
                    name("polytope", POLYTOPE_NAMES, h.polytope), number("radius", h.radius),
                    number("explode", h.explode), boolean("crystal_faces", h.crystal_faces),
                    boolean("vertex_spheres", h.vertex_spheres), with<read_texts<4>>("manifold", h.manifold),
                    number("u_max", h.u_max), number("v_max", h.v_max), integer("mesh_grid", h.mesh_grid),
                    with<read_texts<2>>("complex", h.complex), number("bounds", h.bounds),
                    with<read_slice>("slice", h.slice), with<read_camera>("camera", h.camera),
                    with<read_rotation>("rotation", h.rotation), boolean("auto_rotate", h.auto_rotate)});
}

void read_optics(const Value& v, Document::Optics& o) {
    read_object(v, {name("colormap", COLORMAP_NAMES, o.colormap), number("face_opacity", o.face_opacity),
                    boolean("wireframe", o.wireframe), boolean("axes", o.axes), boolean("box", o.box),
                    boolean("grid", o.grid), boolean("tesseract_cage", o.tesseract_cage)});
}

// The whole document; `document_path` is read too when given (recovery files).
void read_root(const Value& root, Document& d, std::optional<std::string>* document_path) {
    if (root.kind() != JsonKind::Object) refuse(root.where, "expected a JSON object");
    std::string format;
    double version = 0;
    read_object(root,
                {
                    once(required(with<read_format>("format", format), "missing (not a zorvane document)")),
                    once(required(with<read_version>("version", version), "missing")),
                    name("mode", MODE_NAMES, d.mode),
                    name("theme", THEME_NAMES, d.theme),
                    with<read_caption>("caption", d.caption),
                    with<read_parameters>("parameters", d.parameters),
                    with<read_definitions>("definitions", d.definitions),
                    with<read_time>("time", d.time),
                    with<read_calculator>("calculator", d.calculator),
                    with<read_plane2d>("plane2d", d.plane2d),
                    with<read_space3d>("space3d", d.space3d),
                    with<read_hyper4d>("hyper4d", d.hyper4d),
                    with<read_optics>("optics", d.optics),
                });
    if (document_path) {
        std::optional<std::string> path;
        read_object(root, {with<read_optional_text>(RECOVERY_PATH_KEY, path)});
        *document_path = std::move(path);
    }
}

// The document in `text`, or the reason it is refused.
ReadResult read_text(std::string_view text, const Document& base, std::optional<std::string>* document_path) {
    if (text.size() > MAX_FILE_BYTES) return fmt::format("file is larger than {} MiB", MAX_FILE_BYTES >> 20);
    // The whole text is checked as JSON first: a file that is not JSON is refused as such, whatever a
    // read of its values would have found.
    try {
        JsonReader r(text, 0, MAX_DEPTH);
        r.skip();
        r.finish();
    } catch (const JsonTooDeep&) {
        return fmt::format("JSON nested deeper than {} levels", MAX_DEPTH);
    } catch (const JsonError& e) {
        return fmt::format("not valid JSON: {}: {}", json_position(text, e.offset), e.what);
    }
    Document d = base;
    try {
        const Where root;
        read_root(Value{text, 0, root}, d, document_path);
    } catch (const Refusal& r) {
        return r.message;
    }
    return d;
}

//-----------------------------------------------------------------------------
// [SECTION] Writer
//-----------------------------------------------------------------------------

} // namespace

ReadResult read_document(std::string_view text, const Document& base) {
    return read_text(text, base, nullptr);
}

std::string color_text(draw::Rgba c) {
    if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

namespace {

nlohmann::ordered_json document_json(const Document& d) {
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
    return root;
}

std::string dump(const nlohmann::ordered_json& root) {
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

std::string write_document(const Document& document) { return dump(document_json(document)); }

std::string write_recovery(const Document& document, const std::optional<std::string>& document_path) {
    nlohmann::ordered_json root = document_json(document);
    if (document_path && is_valid_utf8(*document_path)) root[std::string(RECOVERY_PATH_KEY)] = *document_path;
    return dump(root);
}

std::variant<Recovered, std::string> read_recovery(std::string_view text, const Document& base) {
    Recovered recovered;
    ReadResult read_result = read_text(text, base, &recovered.document_path);
    if (auto* error = std::get_if<std::string>(&read_result)) return std::move(*error);
    recovered.document = std::get<Document>(std::move(read_result));
    return recovered;
}

} // namespace doc
