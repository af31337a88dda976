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
#include "expr/text.h"

namespace doc {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Values and where they are
//-----------------------------------------------------------------------------

// Thrown with the key path and reason; caught once at the top of read_document.
struct Refusal {
    // The full text, "path: reason", as read_text returns it.
    std::string message;
};

// Where a value sits, as the chain of keys and indexes above it; spelled out only for a refusal.
struct Where {
    // An index of MEMBER marks a Where that names an object key rather than an array element.
    static constexpr size_t MEMBER = std::numeric_limits<size_t>::max();
    const Where* parent = nullptr; // none for the document itself
    std::string_view key;          // a member's key
    size_t index = MEMBER;         // an element's index
};

// Children of the root drop the "document" prefix. For "color" in element 2 of plane2d's equations
// the chain gives "plane2d", then "plane2d.equations", then "plane2d.equations[2]", then
// "plane2d.equations[2].color".
std::string path_of(const Where& w) {
    if (!w.parent) return "document";
    std::string path = w.parent->parent ? path_of(*w.parent) : std::string();
    if (w.index != Where::MEMBER) return fmt::format("{}[{}]", path, w.index);
    return path.empty() ? std::string(w.key) : fmt::format("{}.{}", path, w.key);
}

// [[noreturn]] lets callers such as name_of end right after a refusal without returning a value.
[[noreturn]] void refuse(const Where& where, std::string_view what) {
    throw Refusal{fmt::format("{}: {}", path_of(where), what)};
}

// One value of the text being read. The text has been checked as JSON before any Value is made.
struct Value {
    std::string_view text;
    size_t offset; // where the value starts
    const Where& where;

    // Each call builds a fresh reader at `offset`, so kind() parses from the start again. The
    // readers below take one reader and use it for both the kind check and the read.
    JsonReader reader() const { return JsonReader(text, offset, MAX_DEPTH); }
    JsonKind kind() const { return reader().kind(); }
};

double number_of(const Value& v) {
    JsonReader r = v.reader();
    if (r.kind() != JsonKind::Number) refuse(v.where, "expected a number");
    const double d = r.read_number();
    // A number that the reader returns as infinite or NaN is refused, so only finite numbers reach
    // the Model.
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

// Names are matched exactly, case included. For names "a", "b", "c" the message lists them as "a",
// "b" or "c": no prefix for the first, ", " in the middle, " or " before the last.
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

// Only lengths 7 and 9 pass, so s[i + 1] below always exists. Alpha stays 255 for "#rrggbb";
// "#ff000080" gives red 255, green 0, blue 0, alpha 128.
void read_color(const Value& v, draw::Rgba& out) {
    const std::string s = text_of(v);
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        refuse(v.where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 1; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) refuse(v.where, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        // i = 1, 3, 5, 7 fill bytes 0, 1, 2, 3 through i / 2.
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
    // The function is a lambda without captures, so it converts to a plain pointer; the member's
    // C++ type lives only inside it, with `target` and `extra` passed back untyped.
    void (*read)(const Value& value, void* target, const void* extra);
    void* target;
    const void* extra = nullptr;
    const char* missing = nullptr; // when set, an absent key is refused with this
    bool once = false;             // refused when the key is given more than once
};

Member number(std::string_view key, double& out) {
    // A present key overwrites the field; an absent one leaves it as it was.
    return {key, [](const Value& v, void* t, const void*) { *static_cast<double*>(t) = number_of(v); }, &out};
}

// A grid size: rounded, and held within int first; the studio clamps it again into the slider's range.
Member integer(std::string_view key, int& out) {
    // std::lround rounds halves away from zero, so 7.5 gives 8, and -1e20 is first held to -1e9.
    return {key,
            [](const Value& v, void* t, const void*) {
                *static_cast<int*>(t) = static_cast<int>(std::lround(std::clamp(number_of(v), -1e9, 1e9)));
            },
            &out};
}

Member optional_number(std::string_view key, std::optional<double>& out) {
    // A present key always gives a value, so the optional is engaged exactly when the key was in
    // the file.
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

// One of `names`, stored as its index (an enumeration of those values, or a plain index).
template <class T, size_t N> Member name(std::string_view key, const std::array<const char*, N>& names, T& out) {
    // `extra` carries the address of `names`, so that array must still exist when read_members
    // calls `read`.
    return {key,
            [](const Value& v, void* t, const void* e) {
                *static_cast<T*>(t) = static_cast<T>(name_of(v, *static_cast<const std::array<const char*, N>*>(e)));
            },
            &out, &names};
}

// A member read by `F(value, out)`: a nested object, an array, or a value with rules of its own.
template <auto F, class T> Member with(std::string_view key, T& out) {
    // F is a template argument, so the lambda needs no capture and still converts to a function
    // pointer.
    return {key, [](const Value& v, void* t, const void*) { F(v, *static_cast<T*>(t)); }, &out};
}

// required and once return changed copies, so they compose, as once(required(...)) in read_root
// shows.
Member required(Member m, const char* missing) {
    m.missing = missing;
    return m;
}

Member once(Member m) {
    m.once = true;
    return m;
}

// Sizes the fixed arrays in read_members; read_object's static_assert keeps every list of members
// within it at compile time.
constexpr size_t MAX_MEMBERS = 32; // of one object's list

// Reads the members of the object at `v` that `members` lists, in the list's order, so that which
// refusal comes first never depends on the file's order. The last of a repeated key is the one read
// (earlier ones are not looked at) unless its member is `once`. Other keys are passed over unread.
void read_members(const Value& v, std::span<const Member> members) {
    constexpr size_t ABSENT = std::numeric_limits<size_t>::max();
    std::array<size_t, MAX_MEMBERS> offsets;
    // Counts are held at 2, since only "more than once" matters for `once` members.
    std::array<uint32_t, MAX_MEMBERS> counts{};
    offsets.fill(ABSENT);
    JsonReader r = v.reader();
    // A non-object is refused here, before begin_object is asked to open it.
    if (r.kind() != JsonKind::Object) refuse(v.where, "expected an object");
    r.begin_object();
    std::string_view key;
    while (r.next_member(key)) {
        size_t i = 0;
        while (i < members.size() && members[i].key != key) ++i;
        if (i < members.size()) {
            // Each repeat overwrites the offset, which is how the last of a repeated key becomes
            // the one read.
            offsets[i] = r.offset();
            counts[i] = std::min(counts[i] + 1, 2u);
        }
        // Every value is skipped whether listed or not, so the reader always moves on to the next
        // key.
        r.skip();
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const Where where{&v.where, m.key};
        // A `once` key is refused before its value is read, even when that value is valid.
        if (m.once && counts[i] > 1) refuse(where, "appears more than once");
        // An absent key that is not required leaves its target untouched, so the value copied from
        // `base` in read_text stays.
        if (offsets[i] != ABSENT)
            m.read(Value{v.text, offsets[i], where}, m.target, m.extra);
        else if (m.missing)
            refuse(where, m.missing);
    }
}

// The array reference keeps N known, so a braced list of members can be checked against
// MAX_MEMBERS at compile time.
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
    // A full pass that skips every element. Callers count first and then walk the array again in
    // for_each_element.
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
    // The length is checked first, so out[i] stays within the array.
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

void read_equations(const Value& v, std::vector<Equation>& out) {
    const size_t n = array_length(v);
    // The count is checked before reserve, so an oversized array is refused before any memory is
    // set aside for it.
    if (n > MAX_EQUATIONS) refuse(v.where, fmt::format("more than {} equations", MAX_EQUATIONS));
    std::vector<Equation> rows;
    rows.reserve(n);
    for_each_element(v, 0, [&](const Value& item, size_t i) {
        Equation e;
        // Default colours cycle through eight palette entries by position, so the ninth equation
        // (i = 8) gets entry 0 again.
        e.color = draw::CURVE_PALETTE[i % 8];
        std::optional<double> from, to;
        // Seeded with the default, so an absent "marker_size" still passes through the clamp
        // below.
        double marker_size = e.point.size;
        read_object(item, {required(text("text", e.text), "missing"), with<read_color>("color", e.color),
                           boolean("visible", e.visible), optional_number("from", from),
                           optional_number("to", to), name("marker", MARKER_NAMES, e.point.marker),
                           number("marker_size", marker_size), boolean("label", e.point.label)});
        e.point.size = static_cast<float>(
            std::clamp(marker_size, double(plot2d::MIN_MARKER_SIZE), double(plot2d::MAX_MARKER_SIZE)));
        // Exactly one bound given is refused at the absent key: "from" alone gives a refusal at
        // "to".
        if (from.has_value() != to.has_value())
            refuse(Where{&item.where, from ? "to" : "from"}, "missing (a range needs both 'from' and 'to')");
        if (from) e.range = plot2d::ParameterRange{*from, *to};
        rows.push_back(std::move(e));
    });
    // The equations replace the Model's list only after every element has been read.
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
    // When the tape holds MAX_TAPE_ENTRIES + 5 entries, `first` is 5 and entries 0 to 4 are
    // skipped unread.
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

void read_camera(const Value& v, render3d::Camera3D& c) {
    // Seeded from the camera, so an absent "target" keeps it; a present one must have exactly
    // three numbers.
    std::array<double, 3> target{c.target.x, c.target.y, c.target.z};
    read_object(v, {number("yaw", c.yaw), number("pitch", c.pitch), number("distance", c.distance),
                    with<read_numbers<3>>("target", target)});
    c.target = render3d::Vec3{target[0], target[1], target[2]};
}

// The models of one dimension a `preset` key names, and the index it sets.
struct PresetSlot {
    std::span<const std::string_view> ids;
    int& index;
};

// A model id: trimmed and folded, then looked up; an empty id is the first model.
void read_preset(const Value& v, PresetSlot& slot) {
    const std::string id = text_of(v);
    // The id is trimmed of Unicode spaces and folded to ASCII lower case, then compared exactly,
    // so " ABC " is looked up as "abc"; the refusal shows the id as written.
    const std::string key = expr::ascii_lower(expr::trim_unicode_space(id));
    if (key.empty()) {
        slot.index = 0;
        return;
    }
    for (size_t i = 0; i < slot.ids.size(); ++i) {
        if (slot.ids[i] == key) {
            slot.index = static_cast<int>(i);
            return;
        }
    }
    refuse(v.where, fmt::format("unknown model '{}'", id));
}

void read_optional_text(const Value& v, std::optional<std::string>& out) { out = text_of(v); }

void read_format(const Value& v, std::string& out) {
    JsonReader r = v.reader();
    // A non-string leaves `out` as it came in, empty from read_root, so it gets the same refusal
    // as a wrong string.
    if (r.kind() == JsonKind::String) r.read_string(out);
    if (out != FORMAT) refuse(v.where, "expected \"zorvane-document\"");
}

void read_version(const Value& v, double& out) {
    out = number_of(v);
    // 2.5 and 0 are refused here; a value above VERSION is refused with both numbers named.
    if (out != std::floor(out) || out < 1) refuse(v.where, "expected a whole number from 1");
    if (out > VERSION)
        refuse(v.where,
               fmt::format("written by a newer zorvane (version {}; this one reads up to {})", out, VERSION));
}

void read_caption(const Value& v, Model& m) {
    read_object(v, {text("title", m.model_title), text("formula", m.model_formula),
                    text("description", m.model_description)});
}

void read_parameters(const Value& v, Model& m) {
    read_object(v, {number("a", m.a), number("b", m.b), number("c", m.c)});
}

void read_time(const Value& v, Model& m) {
    read_object(v, {number("t", m.t), number("speed", m.speed), boolean("playing", m.playing)});
}

void read_calculator(const Value& v, Model& m) {
    read_object(v, {text("input", m.calc_input), number("ans", m.ans), with<read_tape>("tape", m.calc_tape)});
}

void read_view(const Value& v, plot2d::View2D& view) {
    // Seeded from the view, so an absent "center" keeps the current one.
    std::array<double, 2> center{view.cx, view.cy};
    read_object(v, {with<read_numbers<2>>("center", center), number("scale", view.scale)});
    view.cx = center[0];
    view.cy = center[1];
}

void read_calculus(const Value& v, Model& m) {
    read_object(v, {boolean("roots_extrema", m.show_roots_extrema), boolean("intersections", m.show_intersections),
                    boolean("integral", m.show_integral), number("lower", m.integral_a),
                    number("upper", m.integral_b)});
}

// What one dimension's object of the file fills: the Model, the Views and the catalog's ids.
struct Target {
    // Bundles three references, so one `with` member can hand them all to a dimension's reader.
    Model& m;
    Views& views;
    const PresetIds& ids;
};

void read_plane2d(const Value& v, Target& t) {
    Model& m = t.m;
    // The slot pairs this dimension's ids with the index the preset sets.
    PresetSlot preset{t.ids[static_cast<size_t>(Dimension::Plane2D)], m.active_preset_2d};
    read_object(v, {with<read_preset>("preset", preset), with<read_equations>("equations", m.eqs2d),
                    with<read_view>("view", t.views.view2d), number("theta_max", m.theta_max),
                    number("u_max", m.u_max_2d), with<read_calculus>("calculus", m),
                    boolean("faithful", m.faithful_2d)});
}

void read_space3d(const Value& v, Target& t) {
    Model& m = t.m;
    PresetSlot preset{t.ids[static_cast<size_t>(Dimension::Space3D)], m.active_preset_3d};
    read_object(v, {with<read_preset>("preset", preset), with<read_equations>("equations", m.eqs3d),
                    number("bounds", m.extent3d), integer("surface_grid", m.surface_grid),
                    integer("voxel_grid", m.voxel_grid), number("u_max", m.u_max_3d), number("v_max", m.v_max_3d),
                    with<read_camera>("camera", t.views.camera3d)});
}

void read_slice(const Value& v, Target& t) {
    Model& m = t.m;
    // One object fills both Model fields and the Views' sweep direction.
    read_object(v, {text("text", m.slice_text), number("w", m.w_slice), number("range", m.w_slice_range),
                    number("direction", t.views.sweep_dir), boolean("auto_sweep", m.auto_sweep),
                    integer("voxel_grid", m.voxel_grid4d)});
}

void read_rotation(const Value& v, poly4d::Rotation4D& q) {
    read_object(v, {number("xw", q.xw), number("yw", q.yw), number("zw", q.zw), number("xy", q.xy),
                    number("xz", q.xz), number("yz", q.yz), number("distance", q.distance)});
}

void read_hyper4d(const Value& v, Target& t) {
    Model& m = t.m;
    Views& views = t.views;
    PresetSlot preset{t.ids[static_cast<size_t>(Dimension::Hyper4D)], m.active_preset_4d};
    // Seventeen members, within MAX_MEMBERS. The "slice" reader gets the same Target, since it
    // writes to both the Model and the Views.
    read_object(v, {with<read_preset>("preset", preset), name("representation", REPRESENTATION_NAMES, m.rep4d),
                    name("polytope", POLYTOPE_NAMES, m.polytope), number("radius", m.radius_a),
                    number("explode", m.explode), boolean("crystal_faces", m.crystal_faces),
                    boolean("vertex_spheres", m.vertex_spheres), with<read_texts<4>>("manifold", m.manifold_texts),
                    number("u_max", m.u_max_4d), number("v_max", m.v_max_4d), integer("mesh_grid", m.mesh_grid4d),
                    with<read_texts<2>>("complex", m.complex_texts), number("bounds", m.extent4d),
                    with<read_slice>("slice", t), with<read_camera>("camera", views.camera4d),
                    with<read_rotation>("rotation", views.rotation4d), boolean("auto_rotate", views.auto_rotate)});
}

void read_optics(const Value& v, Model& m) {
    // Read as a double, so the clamp below sees any finite number before it is narrowed to float.
    double opacity = m.face_opacity;
    read_object(v, {name("colormap", COLORMAP_NAMES, m.colormap), number("face_opacity", opacity),
                    boolean("wireframe", m.wireframe), boolean("axes", m.show_axes), boolean("box", m.show_box),
                    boolean("grid", m.show_grid), boolean("tesseract_cage", m.tesseract_cage)});
    // Held to a float's range first: the Model keeps the opacity as a float.
    m.face_opacity = static_cast<float>(std::clamp(opacity, -1.0, 2.0));
}

// The whole document; `document_path` is read too when given (recovery files).
void read_root(const Value& root, Document& d, const PresetIds& ids, std::optional<std::string>* document_path) {
    // Checked here so a top level that is not an object gets its own message.
    if (root.kind() != JsonKind::Object) refuse(root.where, "expected a JSON object");
    std::string format;
    double version = 0;
    Model& m = d.model;
    Target target{m, d.views, ids};
    read_object(root,
                {
                    once(required(with<read_format>("format", format), "missing (not a zorvane document)")),
                    once(required(with<read_version>("version", version), "missing")),
                    name("mode", MODE_NAMES, m.dimension),
                    name("theme", THEME_NAMES, m.theme),
                    with<read_caption>("caption", m),
                    with<read_parameters>("parameters", m),
                    with<read_definitions>("definitions", m.definitions),
                    with<read_time>("time", m),
                    with<read_calculator>("calculator", m),
                    with<read_plane2d>("plane2d", target),
                    with<read_space3d>("space3d", target),
                    with<read_hyper4d>("hyper4d", target),
                    with<read_optics>("optics", m),
                });
    if (document_path) {
        std::optional<std::string> path;
        // A second pass that looks only at the recovery key, so it is read only when document_path
        // is given; an absent key leaves nullopt.
        read_object(root, {with<read_optional_text>(RECOVERY_PATH_KEY, path)});
        *document_path = std::move(path);
    }
}

// The document in `text`, or the reason it is refused.
ReadResult read_text(std::string_view text, const Document& base, const PresetIds& ids,
                     std::optional<std::string>* document_path) {
    // The size is checked before any parsing; >> 20 states MAX_FILE_BYTES in MiB.
    if (text.size() > MAX_FILE_BYTES) return fmt::format("file is larger than {} MiB", MAX_FILE_BYTES >> 20);
    // The whole text is checked as JSON first: a file that is not JSON is refused as such, whatever a
    // read of its values would have found.
    try {
        JsonReader r(text, 0, MAX_DEPTH);
        r.skip();
        r.finish();
    } catch (const JsonTooDeep&) {
        // Too deep a nesting gets its own message, with the limit named.
        return fmt::format("JSON nested deeper than {} levels", MAX_DEPTH);
    } catch (const JsonError& e) {
        return fmt::format("not valid JSON: {}: {}", json_position(text, e.offset), e.what);
    }
    // Keys absent from the file keep `base`'s values. On a refusal `d` is dropped and `base` is
    // untouched.
    Document d = base;
    try {
        // A default Where has no parent, so refusals at the top are placed at "document".
        const Where root;
        read_root(Value{text, 0, root}, d, ids, document_path);
    } catch (const Refusal& r) {
        return r.message;
    }
    return d;
}

} // namespace

ReadResult read_document(std::string_view text, const Document& base, const PresetIds& ids) {
    // nullptr means read_root never looks at the recovery key.
    return read_text(text, base, ids, nullptr);
}

std::variant<Recovered, std::string> read_recovery(std::string_view text, const Document& base,
                                                   const PresetIds& ids) {
    Recovered recovered;
    ReadResult read_result = read_text(text, base, ids, &recovered.document_path);
    // On a refusal the message is moved out as the result, and no Recovered is returned.
    if (auto* error = std::get_if<std::string>(&read_result)) return std::move(*error);
    recovered.document = std::get<Document>(std::move(read_result));
    return recovered;
}

//-----------------------------------------------------------------------------
// [SECTION] Writer
//-----------------------------------------------------------------------------

std::string color_text(draw::Rgba c) {
    // The alpha pair is left out when opaque, and read_color gives 255 for a seven-character
    // colour, so an opaque colour is read back as written.
    if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

namespace {

// The keys mirror those the readers above accept, so a written document reads back into the same
// Model and Views.
nlohmann::ordered_json document_json(const Document& d, const PresetIds& ids) {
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
            if (e.range) {
                row["from"] = e.range->from;
                row["to"] = e.range->to;
            }
            // The marker fields are written only when the style differs from a default PointStyle;
            // reading then leaves the default in place.
            if (e.point != plot2d::PointStyle{}) {
                // The index is taken modulo the list's size, so an out-of-range enumeration still
                // names an entry.
                row["marker"] = MARKER_NAMES[static_cast<size_t>(e.point.marker) % MARKER_NAMES.size()];
                row["marker_size"] = e.point.size;
                row["label"] = e.point.label;
            }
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
    // The index is clamped into the list: -3 gives entry 0, and 10 in a list of four gives entry
    // 3. An empty list writes "", which read_preset reads as index 0.
    auto preset = [&ids](Dimension dim, int index) {
        const std::span<const std::string_view> list = ids[static_cast<size_t>(dim)];
        if (list.empty()) return std::string();
        return std::string(list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))]);
    };
    // As for the markers, an index of 5 into four names gives entry 1.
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
        if (m.faithful_2d) o["faithful"] = true; // written only when on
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
    // The float is widened for JSON; read_optics holds it to -1 to 2 before narrowing again.
    root["optics"] = ordered{{"colormap", name(COLORMAP_NAMES, m.colormap)},
                             {"face_opacity", static_cast<double>(m.face_opacity)},
                             {"wireframe", m.wireframe},
                             {"axes", m.show_axes},
                             {"box", m.show_box},
                             {"grid", m.show_grid},
                             {"tesseract_cage", m.tesseract_cage}};
    return root;
}

std::string dump(const nlohmann::ordered_json& root) {
    // An indent of two spaces, non-ASCII text kept as UTF-8, and invalid UTF-8 in strings replaced
    // with U+FFFD instead of throwing.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

std::string write_document(const Document& document, const PresetIds& ids) {
    return dump(document_json(document, ids));
}

std::string write_recovery(const Document& document, const PresetIds& ids,
                           const std::optional<std::string>& document_path) {
    nlohmann::ordered_json root = document_json(document, ids);
    // A path that is not valid UTF-8 is left out rather than written altered; read_recovery then
    // gives no path. The key is added after all the others.
    if (document_path && is_valid_utf8(*document_path)) root[std::string(RECOVERY_PATH_KEY)] = *document_path;
    return dump(root);
}

} // namespace doc
