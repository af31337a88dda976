// Documents: every model round-trips to the same frame, hostile files are refused whole, saving is atomic,
// and the session's questions, title, recent list and recovery behave.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/shells/headless_shell.h"
#include "app/session.h"
#include "doc/document.h"
#include "drawn_text.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using app::Dimension;
using app::Studio;

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
public:
    // mkdtemp rewrites the trailing XXXXXX of the writable array in place and returns null on
    // failure. Then path_ stays empty, which tests check with ASSERT_FALSE(dir.path().empty())
    // before using the folder.
    TempDir() {
        char pattern[] = "/tmp/zorvane-doc-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    // Uses the error_code overload so a failed removal cannot throw out of a destructor. An empty
    // path is skipped, so a failed mkdtemp never leads to remove_all being called on an empty
    // path.
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Joins with a plain "/" and passes the name through untouched, so tests can build names
    // holding newlines, tabs or escape bytes.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    // Empty when mkdtemp failed; otherwise the absolute folder made under /tmp.
    std::string path_;
};

// Binary mode keeps every byte, NULs and "\r" included, so saved files compare exactly. A file
// that cannot be opened reads as an empty string rather than failing.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces build the end-of-stream iterator, so the string takes the whole file in one
    // pass.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates or creates the file. Binary mode with a std::string writes embedded NUL bytes too,
// which several hostile-file cases rely on.
void write_all(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The frame's draw lists as bytes: equal lists paint equal pixels.
std::string frame_bytes(const app::HeadlessShell& shell) {
    // Concatenates, list by list, the raw vertex and index buffers, then each command's clip
    // rectangle and element count. Two frames that give equal strings therefore draw the same
    // geometry in the same clipped batches. The result is compared with == inside EXPECT_TRUE so a
    // mismatch prints no binary dump.
    std::string bytes;
    // Only valid after the shell has rendered a frame; every caller frames the studio first.
    const ImDrawData* data = shell.draw_data();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        bytes.append(reinterpret_cast<const char*>(list->VtxBuffer.Data), list->VtxBuffer.size_in_bytes());
        bytes.append(reinterpret_cast<const char*>(list->IdxBuffer.Data), list->IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            bytes.append(reinterpret_cast<const char*>(&cmd.ClipRect), sizeof cmd.ClipRect);
            bytes.append(reinterpret_cast<const char*>(&cmd.ElemCount), sizeof cmd.ElemCount);
        }
    }
    return bytes;
}

// Covers each preset of each model dimension, shown in each of the three modes. Studio a starts
// from the preset and studio b from defaults. After a saves and b opens the file, b must hold the
// same document and draw the same frame.
TEST(DocumentRoundTrip, EveryModelInEveryModeGivesTheSameStateAndFrame) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // One shell each for the original and the reopened studio; both see the same frames and input.
    app::HeadlessShell shell_a, shell_b;
    for (Dimension model_dim : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
        for (int i = 0; i < app::preset_count(model_dim); ++i) {
            const char* id = app::preset_card(model_dim, i).id;
            for (Dimension mode : {Dimension::Plane2D, Dimension::Space3D, Dimension::Hyper4D}) {
                SCOPED_TRACE(std::string(id) + " in " + app::dimension_tag(mode));
                app::StartupOptions options;
                options.preset_id = id;
                // Only a is set to the mode; b must pick up mode and model from the file alone.
                auto a = shell_a.make_studio(options);
                auto b = shell_b.make_studio(app::StartupOptions{});
                app::set_dimension(*a, mode);
                // Three frames let both studios settle their layout before the save, so nothing
                // left over from start-up differs between them.
                for (int k = 0; k < 3; ++k) {
                    shell_a.frame(*a);
                    shell_b.frame(*b);
                }
                // One path serves every iteration; each save overwrites the previous model's file.
                const std::string path = dir.file("model.zorv");
                // save_document and open_document return std::nullopt on success and a message
                // otherwise, so ASSERT_EQ against nullopt prints the reason when they fail.
                ASSERT_EQ(app::save_document(*a, path), std::nullopt);
                ASSERT_EQ(app::open_document(*b, path), std::nullopt);
                // Document equality is checked before frames, so a mismatch shows up as a state
                // difference rather than only as unequal pixels.
                EXPECT_EQ(app::document_of(*b), app::document_of(*a));
                // The toolkit lays a window out from its size in the frame before, so the second frame
                // after opening is the one that must match.
                for (int k = 0; k < 2; ++k) {
                    shell_a.frame(*a);
                    shell_b.frame(*b);
                }
                // Both studios have now run the same number of frames since opening, the second
                // being the one laid out from the first's window sizes.
                EXPECT_TRUE(frame_bytes(shell_a) == frame_bytes(shell_b));
            }
        }
    }
}

// Whatever state edits reach, non-finite and extreme inputs included, the writer writes a file the reader
// takes back as the same document.
TEST(DocumentFormat, RandomEditedStatesRoundTrip) {
    // The pools mix ordinary values with overflow, underflow, infinities and NaN, and definitions
    // that divide by zero or reference each other, so edits can reach non-finite states.
    const double inf = std::numeric_limits<double>::infinity();
    const double numbers[] = {0, 1, -2.5, 0.1, 1e30, -1e300, 1e308, -1.7e308, 5e-324, inf, -inf, std::nan("")};
    const char* definitions[] = {"k = 1/0", "k = 5", "k = 5/0", "k = 1e300*1e10", "m = 2^1024", "k = 1e308",
                                 "k = -1e308 * 1.5", "n = k + 1", "g(x) = x k", "k = 0/0", "k = 1e30", "",
                                 "k = 1/0.5", "m = -1e-300", "k2 = 3"};
    const char* rows[] = {"y = k x", "y = 1/0", "x^2 + y^2 < 1e400", "z = g(x)", "y = m"};
    // A fixed seed makes the 40 runs of 30 edits the same on every execution, so a failure can be
    // replayed.
    std::mt19937 random(2026);
    // Works on any array through std::size; the modulo bias does not matter for picking test
    // inputs.
    auto pick = [&random](const auto& pool) { return pool[random() % std::size(pool)]; };
    for (int run = 0; run < 40; ++run) {
        Studio s{app::StartupOptions{}};
        for (int op = 0; op < 30; ++op) {
            // Rows 0 to 3 may name definitions that do not exist yet, so the edit calls are
            // exercised on absent rows as well as present ones.
            const size_t row = random() % 4;
            switch (random() % 7) {
            // Casts a random index below Setting::Count to a Setting, so every setting can receive
            // any of the numbers, NaN and infinities included.
            case 0: app::set_setting(s, static_cast<app::Setting>(random() % size_t(app::Setting::Count)), pick(numbers)); break;
            case 1: app::add_definition(s); break;
            case 2: app::set_definition_text(s, row, pick(definitions)); break;
            case 3: app::set_definition_value(s, row, pick(numbers)); break;
            case 4: app::set_definition_range(s, row, pick(numbers), pick(numbers), pick(numbers)); break;
            case 5: app::set_equation_text(s, random() % 2 ? app::List::Plane2D : app::List::Space3D, 0, pick(rows)); break;
            // Cases 0 to 5 edit; the default (6) seals the edit, interleaving undo boundaries with
            // edits.
            default: app::seal_edit(s); break;
            }
        }
        const doc::Document d = app::document_of(s);
        // The writer takes the preset ids so it can name presets; the reader checks names against
        // the same list.
        const std::string text = doc::write_document(d, app::preset_ids());
        // ReadResult holds either the Document read or the reason for refusal as a string;
        // fresh_document() supplies values for keys the text leaves out.
        const doc::ReadResult back = doc::read_document(text, app::fresh_document(), app::preset_ids());
        // On refusal, prints the reason and the whole text so the failing file can be rebuilt.
        ASSERT_TRUE(std::holds_alternative<doc::Document>(back)) << std::get<std::string>(back) << "\n" << text;
        EXPECT_EQ(std::get<doc::Document>(back), d) << text;
    }
}

// Writes a studio holding quotes, a backslash and multi-byte characters in an equation, plus a
// cycled colour. It checks the header keys in the text, then that reading gives the same document
// back.
TEST(DocumentFormat, WrittenFilesReadBackToTheSameDocument) {
    Studio s{app::StartupOptions{}};
    // Row 1 is written here, so the text needs quote, backslash and UTF-8 handling in both the
    // writer and the reader.
    app::set_equation_text(s, app::List::Plane2D, 1, "y = \"quoted\" \\ and ünïcode θ");
    app::cycle_equation_color(s, app::List::Plane2D, 0);
    const doc::Document d = app::document_of(s);
    const std::string text = doc::write_document(d, app::preset_ids());
    // The writer's layout is pinned here: a space after each colon, and version written as the
    // integer 1.
    EXPECT_NE(text.find("\"format\": \"zorvane-document\""), std::string::npos);
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
    // A default-constructed Document is the base here, not fresh_document(), so any field the
    // writer omitted would take that base's value and would have to match by chance.
    const doc::ReadResult back = doc::read_document(text, doc::Document{}, app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(back)) << std::get<std::string>(back);
    EXPECT_EQ(std::get<doc::Document>(back), d);

    // Absent keys keep the base's values; unknown keys are ignored; colours may carry alpha.
    const doc::ReadResult partial = doc::read_document(
        R"({"format": "zorvane-document", "version": 1, "future": [1, 2], "mode": "2d",
            "plane2d": {"equations": [{"text": "y = x", "color": "#11223380"}]}})",
        app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(partial)) << std::get<std::string>(partial);
    doc::Document expected = app::fresh_document();
    expected.model.dimension = Dimension::Plane2D;
    // The equation list is replaced whole by the one equation read, and the last two hex digits of
    // the colour become its alpha. The remaining members take what the reader gives an equation
    // that has no keys for them.
    expected.model.eqs2d = {{"y = x", draw::Rgba{0x11, 0x22, 0x33, 0x80}, true, std::nullopt, {}}};
    EXPECT_EQ(std::get<doc::Document>(partial), expected);
}

// Every case must be refused outright, and its reason must start with the expected text. A reason
// of the form "path: problem" names the key by its dotted path and array index.
TEST(DocumentRefusal, HostileFilesAreRefusedWholeWithTheKeyNamed) {
    const std::string head = R"({"format": "zorvane-document", "version": 1, )";
    std::string deep;
    // 65 opening brackets is one level beyond the 64 the reader allows.
    for (int i = 0; i < 65; ++i) deep += "[";
    std::string many = head + R"("plane2d": {"equations": [)";
    // 100000 equations against a limit of 1000. The case checks that the count is refused with the
    // key named rather than read.
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"text": "y = x"})";
    many += "]}}";
    // Each case pairs an input with the prefix its reason must start with; the rest of the reason
    // is free.
    struct Case {
        std::string text;
        std::string message; // the start of the reason
    };
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{\"format\": ", "not valid JSON"},
        {"[1, 2]", "document: expected a JSON object"},
        {R"({"version": 1})", "format: missing"},
        {R"({"format": "other", "version": 1})", "format: expected \"zorvane-document\""},
        {R"({"format": "zorvane-document", "version": 2})", "version: written by a newer zorvane"},
        {R"({"format": "zorvane-document", "version": 1.5})", "version: expected a whole number"},
        {head + R"("plane2d": {"equations": [{"text": "y"}, {"text": "y"}, {"text": 5}]}})",
         "plane2d.equations[2].text: expected a string"},
        {head + R"("plane2d": {"equations": [{"color": "#fff"}]}})", "plane2d.equations[0].text: missing"},
        {head + R"("plane2d": {"equations": [{"text": "y", "color": "#ggg000"}]}})",
         "plane2d.equations[0].color: expected a colour"},
        {head + R"("parameters": {"a": 1e999}})", "parameters.a: expected a finite number"},
        {head + R"("parameters": {"a": NaN}})", "not valid JSON"},
        {head + R"("parameters": {"a": "1"}})", "parameters.a: expected a number"},
        {head + R"("mode": "5d"})", "mode: expected \"2d\", \"3d\" or \"4d\""},
        {head + R"("hyper4d": {"manifold": ["u", "v"]}})", "hyper4d.manifold: expected 4 elements"},
        {head + R"("time": {"playing": 1}})", "time.playing: expected true or false"},
        {head + "\"caption\": {\"title\": \"\xff\xfe\"}}", "not valid JSON"},
        {deep, "JSON nested deeper than 64 levels"},
        {many, "plane2d.equations: more than 1000 equations"},
        {std::string(doc::MAX_FILE_BYTES + 1, ' '), "file is larger than 16 MiB"},
        // A number too large for a double is a number, never a text of any kind.
        {head + R"("plane2d": {"equations": [{"text": 1e999}]}})",
         "plane2d.equations[0].text: expected a string"},
        {head + R"("plane2d": {"preset": 1e999}})", "plane2d.preset: expected a string"},
        {head + R"("caption": {"title": -1E999}})", "caption.title: expected a string"},
        {head + R"("definitions": [{"text": 1e400}]})", "definitions[0].text: expected a string"},
        {head + R"("calculator": {"input": 1e999}})", "calculator.input: expected a string"},
        {head + R"("hyper4d": {"manifold": ["u", 1e999, "v", "w"]}})",
         "hyper4d.manifold[1]: expected a string"},
        {head + R"("hyper4d": {"slice": {"text": 1e999}}})", "hyper4d.slice.text: expected a string"},
        {head + R"("parameters": {"a": "\u0001non-finite"}})", "parameters.a: expected a number"},
        // Bytes after the document, and number-like text that is not a JSON number.
        {head + "\"mode\": \"2d\"}" + std::string(1, '\0') + "GARBAGE", "not valid JSON"},
        {head + std::string("\"mode\": \"2d\"}\n\0", 15), "not valid JSON"},
        {head + R"(1e999: 1})", "not valid JSON"},
        {head + R"("x": 1e999.5.5e+-})", "not valid JSON"},
        {head + R"("x": 0001e999})", "not valid JSON"},
        {head + R"("x": 01})", "not valid JSON"},
        {head + R"("x": -})", "not valid JSON"},
        {head + R"("x": 1.})", "not valid JSON"},
        {head + R"("x": .5})", "not valid JSON"},
        {head + R"("x": [1,]})", "not valid JSON"},
        {head + R"("x": "\ud800"})", "not valid JSON"},
        {head + "\"x\": \"tab\there\"}", "not valid JSON"},
        // format and version decide how the rest is read: once each.
        {R"({"format": "zorvane-document", "format": "zorvane-document", "version": 1})",
         "format: appears more than once"},
        {R"({"format": "zorvane-document", "version": 2, "version": 1})", "version: appears more than once"},
    };
    // rfind(message, 0) == 0 tests for a prefix. The first ASSERT stops at a case that was
    // accepted, since std::get of the reason would then throw.
    for (const Case& c : cases) {
        const doc::ReadResult r = doc::read_document(c.text, app::fresh_document(), app::preset_ids());
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.message;
        EXPECT_EQ(std::get<std::string>(r).rfind(c.message, 0), 0u) << std::get<std::string>(r);
    }
}

// Valid but unusual JSON must be accepted, and each case's check inspects the fields it touches.
TEST(DocumentReading, EdgesOfValidJsonAreReadAsWritten) {
    const std::string head = R"({"format": "zorvane-document", "version": 1, )";
    const doc::Document base = app::fresh_document();
    struct Case {
        std::string text;
        std::function<void(const doc::Document&)> check;
    };
    // Each check receives the document read from its text with fresh_document() as the base.
    const Case cases[] = {
        // A text that happens to spell a number's overflow is only a text; tiny numbers are zero.
        {head + R"("caption": {"title": "\u0001non-finite"}, "parameters": {"a": 1e-999, "b": -2.5E-1}})",
         [](const doc::Document& d) {
             EXPECT_EQ(d.model.model_title, "\x01non-finite");
             // 1e-999 underflows to 0 instead of being refused, while 1e999 is refused as
             // non-finite. The second number shows that an upper-case E and a negative exponent
             // are read: -2.5E-1 is -0.25.
             EXPECT_EQ(d.model.a, 0.0);
             EXPECT_EQ(d.model.b, -0.25);
         }},
        // Other keys given twice: the last wins, and an earlier value is not even read.
        {head + R"("mode": 5, "mode": "3d", "caption": {"title": "first"}, "caption": {"formula": "f"}})",
         [&](const doc::Document& d) {
             // The first "mode" is a number and would be refused, but the later "3d" replaces it
             // before it is checked.
             EXPECT_EQ(d.model.dimension, Dimension::Space3D);
             // The second caption object replaces the first whole, so the title falls back to the
             // base's rather than keeping "first".
             EXPECT_EQ(d.model.model_title, base.model.model_title);
             EXPECT_EQ(d.model.model_formula, "f");
         }},
        // A byte-order mark, escaped key names, and every escape in a text.
        {"\xEF\xBB\xBF{\"\\u0066ormat\": \"zorvane-document\", \"version\": 1.0, "
         "\"caption\": {\"title\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud834\\udd1e\"}}",
         [](const doc::Document& d) {
             // Each JSON escape decodes to its byte, and the surrogate pair joins into one
             // four-byte UTF-8 character instead of two separate halves.
             EXPECT_EQ(d.model.model_title, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9D\x84\x9E");
         }},
        // Unknown keys of any shape are passed over, nested up to the depth limit.
        {head +
             R"("future": {"a": [[[{"b": null, "c": [true, false, -0, 1e999]}]]], "d": "\u0000"}, "mode": "2d"})",
         [](const doc::Document& d) { EXPECT_EQ(d.model.dimension, Dimension::Plane2D); }},
    };
    for (const Case& c : cases) {
        const doc::ReadResult r = doc::read_document(c.text, base, app::preset_ids());
        ASSERT_TRUE(std::holds_alternative<doc::Document>(r)) << c.text << "\n" << std::get<std::string>(r);
        c.check(std::get<doc::Document>(r));
    }
}

// Syntax errors carry "not valid JSON: line L, column C:", with lines and columns counted from 1.
// For example, in {"a": 10000, "b": ]} the ']' is the 19th character.
TEST(DocumentReading, SyntaxErrorsNameTheLineAndColumnOfTheFile) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a": 10000, "b": ]})", "line 1, column 19:"},
        {R"({"a": 1e999, "b": ]})", "line 1, column 19:"}, // numbers of any size take their own width
        {"{\n  \"a\": 1e999,\n  \"b\": ]\n}", "line 3, column 8:"},
        {"{\"\xCE\xB8\": ]}", "line 1, column 7:"}, // a character of two bytes is one column
        {std::string("{\"a\": 1}\0GARBAGE", 16), "line 1, column 9:"},
        {R"({"a": 1e999.5})", "line 1, column 12:"},
        {"{\"a\": \"\xFF\"}", "line 1, column 8:"},
    };
    // Every case must be refused with the line and column right after the fixed prefix.
    for (const auto& [text, where] : cases) {
        const doc::ReadResult r = doc::read_document(text, app::fresh_document(), app::preset_ids());
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
        const std::string& message = std::get<std::string>(r);
        EXPECT_EQ(message.rfind("not valid JSON: " + where, 0), 0u) << message;
    }
}

// The reader keeps the newest 1000 of 1005 tape entries, dropping indexes 0 to 4. install then
// keeps only the newest CALC_TAPE_LIMIT. For example, a limit of 100 would leave values 905
// through 1004.
TEST(DocumentReading, ALongCalculatorTapeKeepsItsNewestEntries) {
    std::string text = R"({"format": "zorvane-document", "version": 1, "calculator": {"tape": [)";
    for (int i = 0; i < 1005; ++i)
        text += fmt::format(R"({}{{"expression": "{}", "value": {}}})", i ? "," : "", i, i);
    text += "]}}";
    const doc::ReadResult r = doc::read_document(text, app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(r)) << std::get<std::string>(r);
    const doc::Document& d = std::get<doc::Document>(r);
    ASSERT_EQ(d.model.calc_tape.size(), 1000u);
    // Entries 0 to 4 were dropped, so the oldest one kept has value 5.
    EXPECT_EQ(d.model.calc_tape.front().value, 5.0);
    EXPECT_EQ(d.model.calc_tape.back().expression, "1004");
    doc::Document loaded = d;
    // prepare_loaded runs on the document before install, as opening a file would do; the tape
    // limit holds after both steps.
    app::prepare_loaded(loaded);
    Studio s{app::StartupOptions{}};
    app::install(s, std::move(loaded));
    ASSERT_EQ(s.model.calc_tape.size(), app::CALC_TAPE_LIMIT);
    EXPECT_EQ(s.model.calc_tape.back().value, 1004.0);
    EXPECT_EQ(s.model.calc_tape.front().value, 1005.0 - static_cast<double>(app::CALC_TAPE_LIMIT));
}

// Opening a file the reader refuses must change neither the model, the modified state nor the
// document path.
TEST(DocumentRefusal, ARefusedFileLeavesTheWorkExactlyAsItWas) {
    TempDir dir;
    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 0, "y = x^3");
    const doc::Document before = app::document_of(s);
    // One file has a wrongly typed value and the other names a 3D preset that is not in the preset
    // list. Both are valid JSON, so refusal happens past parsing.
    const std::pair<std::string, std::string> files[] = {
        {"bad-type.zorv", R"({"format": "zorvane-document", "version": 1, "mode": "2d", "theme": 3})"},
        {"bad-model.zorv", R"({"format": "zorvane-document", "version": 1, "space3d": {"preset": "tesseract"}})"},
    };
    for (const auto& [name, text] : files) {
        write_all(dir.file(name), text);
        const auto error = app::open_document(s, dir.file(name));
        ASSERT_TRUE(error.has_value()) << name;
        // The studio's document stays what it was before the open, so nothing from the refused
        // file was installed partway.
        EXPECT_EQ(app::document_of(s), before) << *error;
        // The edit made before the attempts still counts as unsaved.
        EXPECT_TRUE(app::is_modified(s));
        EXPECT_FALSE(s.session.document_path.has_value());
    }
    // A name not in the preset list is refused with the key path and the name quoted.
    EXPECT_EQ(*app::open_document(s, dir.file("bad-model.zorv")), "space3d.preset: unknown model 'tesseract'");
    // A file that does not exist is also reported as an error rather than opening an empty
    // document.
    EXPECT_TRUE(app::open_document(s, dir.file("missing.zorv")).has_value());
}

// Values outside the range a slider allows are read as given and clamped before they reach the
// model. The expected results show each clamp: a of 99 becomes 5, a voxel grid of 1000 becomes 36,
// and bounds of -4 become an extent of 1.2.
TEST(DocumentRefusal, OutOfRangeNumbersAreClampedAsTheSlidersWould) {
    const doc::ReadResult r = doc::read_document(
        R"({"format": "zorvane-document", "version": 1,
            "parameters": {"a": 99}, "space3d": {"voxel_grid": 1000, "bounds": -4},
            "hyper4d": {"slice": {"w": 50, "range": 2}}, "optics": {"face_opacity": 0}})",
        app::fresh_document(), app::preset_ids());
    // The reader accepts all of these numbers; only prepare_loaded and install bring them into
    // range.
    ASSERT_TRUE(std::holds_alternative<doc::Document>(r));
    doc::Document d = std::get<doc::Document>(r);
    app::prepare_loaded(d);
    Studio s{app::StartupOptions{}};
    app::install(s, d);
    EXPECT_DOUBLE_EQ(s.model.a, 5.0);
    EXPECT_EQ(s.model.voxel_grid, 36);
    EXPECT_DOUBLE_EQ(s.model.extent3d, 1.2);
    EXPECT_DOUBLE_EQ(s.model.w_slice, 2.0);
    // Compared as float because face_opacity is a float; an opacity of 0 is raised to 0.12.
    EXPECT_FLOAT_EQ(s.model.face_opacity, 0.12f);
}

// Three saves that cannot succeed must leave the earlier file byte for byte, keep the studio
// modified and its path unchanged, and leave no temporary file behind.
TEST(DocumentSave, AFailedSaveKeepsTheOldFileAndTheStudioModified) {
    TempDir dir;
    Studio s{app::StartupOptions{}};
    const std::string path = dir.file("keep.zorv");
    // A first save sets the document path and clears the modified mark; later failures must not
    // disturb either.
    ASSERT_EQ(app::save_document(s, path), std::nullopt);
    const std::string saved = read_all(path);
    EXPECT_FALSE(app::is_modified(s));

    app::set_equation_text(s, app::List::Plane2D, 0, "y = 1");
    // The target's folder vanished; a file stands where a folder should be; the target is a folder.
    fs::create_directory(dir.file("gone"));
    fs::remove(dir.file("gone"));
    // "plain" is a regular file, so "plain/a.zorv" has a file where a folder is needed.
    write_all(dir.file("plain"), "x");
    // A folder named like a document, so the target itself cannot be replaced by a file.
    fs::create_directory(dir.file("folder.zorv"));
    for (const std::string& target : {dir.file("gone/a.zorv"), dir.file("plain/a.zorv"), dir.file("folder.zorv")}) {
        EXPECT_TRUE(app::save_document(s, target).has_value()) << target;
        EXPECT_TRUE(app::is_modified(s));
        // A failed save to another target keeps the path of the last successful save.
        EXPECT_EQ(s.session.document_path, path);
    }
    EXPECT_EQ(read_all(path), saved);
    // No temporary left beside the targets.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Points XDG_STATE_HOME at the temporary folder so the recent list lives there, and opts the
// studio in with uses_state_folder. The test then checks the New and Close questions, the title
// marks and the recent list.
TEST(DocumentSession, QuestionsTitleAndRecentFiles) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    // An untitled studio with no changes shows the bare program name.
    EXPECT_EQ(app::window_title(s), "zorvane");

    // New with nothing to lose goes at once; with unsaved changes it asks.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 7");
    // The bullet marks unsaved changes and "Untitled" stands in for a missing file name.
    EXPECT_EQ(app::window_title(s), "Untitled • — zorvane"); // untitled work shows its mark too
    // Unsaved changes exist, so New only records a pending question instead of clearing the sheet.
    app::request_new(s);
    EXPECT_EQ(s.session.pending, app::PendingAction::New);
    // Cancel clears the question and keeps the edit.
    app::answer_pending(s, app::Answer::Cancel);
    EXPECT_EQ(s.session.pending, app::PendingAction::None);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 7");

    const std::string path = dir.file("study.zorv");
    ASSERT_EQ(app::save_document(s, path), std::nullopt);
    // After saving, the title shows the file name without the bullet.
    EXPECT_EQ(app::window_title(s), "study.zorv — zorvane");
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 8");
    EXPECT_EQ(app::window_title(s), "study.zorv • — zorvane");

    // Save answers the question, then the new document follows.
    app::request_new(s);
    // The document has a path, so answering Save writes it first and then starts the new sheet.
    app::answer_pending(s, app::Answer::Save);
    // An empty sheet: one empty row per list, no definitions, nothing to save yet.
    ASSERT_EQ(s.model.eqs2d.size(), 1u);
    EXPECT_EQ(s.model.eqs2d[0].text, "");
    ASSERT_EQ(s.model.eqs3d.size(), 1u);
    EXPECT_EQ(s.model.eqs3d[0].text, "");
    EXPECT_TRUE(s.model.definitions.empty());
    EXPECT_FALSE(app::is_modified(s));
    EXPECT_EQ(app::window_title(s), "zorvane");
    EXPECT_FALSE(s.session.document_path.has_value());
    // The save that preceded New wrote the last edit, "y = 8", to the file.
    EXPECT_NE(read_all(path).find("y = 8"), std::string::npos);

    // Closing with unsaved changes asks; Discard lets the window close.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 9");
    // request_close records the question; close_confirmed stays false until it is answered.
    app::request_close(s);
    EXPECT_FALSE(app::close_confirmed(s));
    // Discard drops the edit "y = 9", which was never saved, and lets the close go ahead.
    app::answer_pending(s, app::Answer::Discard);
    EXPECT_TRUE(app::close_confirmed(s));

    // The saved path heads the recent list read back through the state folder.
    const std::vector<std::string> recent = app::recent_files(s);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), path);
    // Unset so later tests do not write into a folder that this test's TempDir is about to remove.
    unsetenv("XDG_STATE_HOME");
}

// An idle window sleeps until input or the time a frame names: the frame after an edit must name the
// time of the recovery write, and a frame at that time (no input) writes it.
TEST(DocumentSession, AnIdleStudioIsWokenForItsRecoveryWrite) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    // The recovery file's name carries this process's id, so a test can find the file that its own
    // studio wrote.
    const std::string own = dir.path() + "/zorvane/recovery/recovery-" + std::to_string(getpid()) + ".zorv";
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    // The studio must be opted in, otherwise it never writes a recovery file.
    s->session.uses_state_folder = true; // as in the window (test studios stay out of the folder)
    EXPECT_FALSE(shell.frame(*s).wake_at); // nothing to keep: sleep until input

    app::set_equation_text(*s, app::List::Plane2D, 0, "y = 42");
    const app::FrameIO after_edit = shell.frame(*s);
    ASSERT_TRUE(after_edit.wake_at);
    // The wake time lies after the current clock and no later than one autosave interval ahead.
    EXPECT_LE(*after_edit.wake_at, shell.clock + app::AUTOSAVE_SECONDS);
    EXPECT_GT(*after_edit.wake_at, shell.clock);
    // The frame that named the wake time has not yet written the recovery file.
    EXPECT_FALSE(fs::exists(own));
    // Advances the shell's clock by exactly the time until the wake-up, with no keys or mouse, as
    // a timer wake-up would.
    shell.frame(*s, *after_edit.wake_at - shell.clock); // the timed wake-up, no input
    ASSERT_TRUE(fs::exists(own));
    EXPECT_NE(read_all(own).find("y = 42"), std::string::npos);
    // Removes this process's recovery file, as a normal exit would, so it does not outlive the
    // test.
    app::remove_recovery(*s);
    unsetenv("XDG_STATE_HOME");
}

// autosave_recovery takes the current time in seconds. The tests show no file at 100 or 105 and a
// file at 110.5, which is 10.5 s after the first call. remove_recovery deletes the file, and
// check_recovery later offers a leftover file instead of installing it.
TEST(DocumentSession, RecoveryIsWrittenWhileModifiedAndOfferedAfterACrash) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    const std::string own = dir.path() + "/zorvane/recovery/recovery-" + std::to_string(getpid()) + ".zorv";
    {
        Studio s{app::StartupOptions{}};
        s.session.uses_state_folder = true;
        app::set_equation_text(s, app::List::Plane2D, 0, "y = 42");
        app::autosave_recovery(s, 100.0);
        app::autosave_recovery(s, 105.0);
        // Only 5 s have passed since the first call at 100.
        EXPECT_FALSE(fs::exists(own)); // not before 10 s
        app::autosave_recovery(s, 110.5);
        ASSERT_TRUE(fs::exists(own));
        EXPECT_NE(read_all(own).find("y = 42"), std::string::npos);
        app::remove_recovery(s); // a normal exit
        EXPECT_FALSE(fs::exists(own));
    }
    // A studio that died left its file: the next start offers it and never restores silently.
    Studio crashed{app::StartupOptions{}};
    app::set_equation_text(crashed, app::List::Plane2D, 0, "y = 43");
    // The name carries a number other than this process's id, standing for a file left by another
    // studio.
    const std::string orphan = dir.path() + "/zorvane/recovery/recovery-999999999.zorv";
    write_all(orphan, doc::write_document(app::document_of(crashed), app::preset_ids()));

    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    // check_recovery opens the offer and records the file; the model stays as started until the
    // offer is accepted.
    app::check_recovery(s);
    ASSERT_TRUE(s.session.recovery_offer_open);
    EXPECT_EQ(s.session.recovery_file, orphan);
    EXPECT_NE(s.model.eqs2d[0].text, "y = 43");
    // Restoring installs the leftover document as unsaved work and deletes the file it came from.
    app::restore_recovery(s);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 43");
    EXPECT_TRUE(app::is_modified(s));
    EXPECT_FALSE(fs::exists(orphan));

    // Screenshot runs and tests never touch the folder.
    write_all(orphan, doc::write_document(app::document_of(crashed), app::preset_ids()));
    app::StartupOptions shot;
    shot.screenshot_exit_path = dir.file("shot.png");
    // A studio with a screenshot exit path must open no offer, even though a leftover file exists
    // in the folder.
    Studio quiet{shot};
    app::check_recovery(quiet);
    EXPECT_FALSE(quiet.session.recovery_offer_open);
    unsetenv("XDG_STATE_HOME");
}

} // namespace

namespace {

// list_folder gives folders first and then documents whose extension matches in any case. Hidden
// entries and other extensions are left out. A missing folder lists as empty instead of failing.
TEST(DocumentSession, ChooserListsFoldersThenDocumentsAndChoosingSavesOrOpens) {
    TempDir dir;
    fs::create_directory(dir.file("b-folder"));
    fs::create_directory(dir.file(".hidden"));
    write_all(dir.file("a.zorv"), "{}");
    write_all(dir.file("c.ZORV"), "{}"); // the extension in any letter case, as the command line takes it
    write_all(dir.file("notes.txt"), "x");
    // Of five entries created, only three qualify: the hidden folder and notes.txt are excluded.
    const std::vector<app::FolderEntry> entries = app::list_folder(dir.path(), false);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "b-folder");
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[1].name, "a.zorv");
    EXPECT_EQ(entries[2].name, "c.ZORV");
    // The folder does not exist, so the result is an empty list with either flag.
    EXPECT_TRUE(app::list_folder(dir.file("missing"), true).empty());

    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 5");
    // A studio without a document path cannot save in place, so save opens the chooser in saving
    // mode.
    app::save(s); // no file yet: the chooser asks where
    ASSERT_TRUE(s.session.chooser.open);
    EXPECT_TRUE(s.session.chooser.saving);
    // A name without the extension gets ".zorv" appended, and the save completes and closes the
    // chooser.
    app::choose_file(s, dir.file("picked")); // the extension is added
    EXPECT_FALSE(s.session.chooser.open);
    EXPECT_EQ(s.session.document_path, dir.file("picked.zorv"));
    app::save_as(s);
    // An extension already present in upper case is kept as typed, and no second extension is
    // added.
    app::choose_file(s, dir.file("Upper.ZORV")); // and kept in any letter case
    EXPECT_EQ(s.session.document_path, dir.file("Upper.ZORV"));
    EXPECT_FALSE(app::is_modified(s));

    // Opening a refused file keeps the chooser open with the reason.
    app::request_open(s);
    ASSERT_TRUE(s.session.chooser.open);
    EXPECT_FALSE(s.session.chooser.saving);
    // a.zorv holds "{}", which lacks "format". The chooser stays open and shows "Open failed:"
    // followed by the reader's reason.
    app::choose_file(s, dir.file("a.zorv"));
    EXPECT_TRUE(s.session.chooser.open);
    EXPECT_EQ(s.session.chooser.error.rfind("Open failed: format: missing", 0), 0u) << s.session.chooser.error;
    // picked.zorv was saved with "y = 5", so opening it must show that equation again.
    app::choose_file(s, dir.file("picked.zorv"));
    EXPECT_FALSE(s.session.chooser.open);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 5");
}

// Save As over another file and Save over a read-only one ask first; Cancel leaves the file as it was.
TEST(DocumentSession, ReplacingAFileAsksFirst) {
    TempDir dir;
    const std::string other = dir.file("other.zorv"), locked = dir.file("locked.zorv");
    write_all(other, "keep me");
    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 5");
    app::save_as(s);
    app::choose_file(s, other);
    // The existing file leads to a question; nothing is written until the answer comes.
    ASSERT_TRUE(s.session.replace_path);
    EXPECT_EQ(app::replace_question(s), "other.zorv already exists. Replace it?");
    EXPECT_EQ(read_all(other), "keep me");
    app::answer_replace(s, false);
    EXPECT_FALSE(s.session.replace_path);
    // Declining keeps the chooser open so another name can be chosen.
    EXPECT_TRUE(s.session.chooser.open); // another name may be picked
    EXPECT_EQ(read_all(other), "keep me");
    EXPECT_TRUE(app::is_modified(s));
    app::choose_file(s, other);
    // The same file is chosen again and the replacement accepted, which writes it and clears the
    // modified mark.
    app::answer_replace(s, true);
    EXPECT_FALSE(s.session.chooser.open);
    EXPECT_NE(read_all(other).find("y = 5"), std::string::npos);
    EXPECT_FALSE(app::is_modified(s));
    // Save As onto the document's own (writable) file and Save are no replacement to ask about.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 6");
    app::save_as(s);
    // other.zorv is now the document's own file and writable, so Save As writes to it without
    // asking.
    app::choose_file(s, other);
    EXPECT_FALSE(s.session.replace_path);
    EXPECT_NE(read_all(other).find("y = 6"), std::string::npos);

    // A read-only document: Save asks, and a close waiting on "Save" waits for this answer too.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 7");
    app::save_as(s);
    // "old" makes locked.zorv an existing file, so choosing it asks, and the answer below accepts.
    write_all(locked, "old");
    app::choose_file(s, locked);
    app::answer_replace(s, true);
    // Read-only only after the document is saved there, so the next Save targets a read-only
    // document.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 8");
    // Save on a read-only document asks first instead of writing or failing.
    app::save(s);
    ASSERT_TRUE(s.session.replace_path);
    EXPECT_EQ(app::replace_question(s), "locked.zorv is read-only. Replace it?");
    EXPECT_EQ(read_all(locked).find("y = 8"), std::string::npos);
    // Declining leaves the locked file without the new edit and the studio modified.
    app::answer_replace(s, false);
    EXPECT_EQ(read_all(locked).find("y = 8"), std::string::npos);
    EXPECT_TRUE(app::is_modified(s));

    app::request_close(s);
    // Save from the close question reaches the read-only question, and the close stays pending
    // until that is answered.
    app::answer_pending(s, app::Answer::Save);
    ASSERT_TRUE(s.session.replace_path);
    EXPECT_FALSE(app::close_confirmed(s));
    app::answer_replace(s, true);
    EXPECT_NE(read_all(locked).find("y = 8"), std::string::npos);
    // The write succeeded, so the close that waited on it is now confirmed.
    EXPECT_TRUE(app::close_confirmed(s));
}

// A question holds the keyboard: shortcuts do nothing behind it and Escape cancels the front one.
TEST(DocumentSession, EscapeCancelsTheFrontQuestionAndShortcutsWaitBehindIt) {
    TempDir dir;
    write_all(dir.file("other.zorv"), "keep me");
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    app::set_equation_text(*s, app::List::Plane2D, 0, "y = 5");
    shell.frame(*s);
    app::request_new(*s);
    // A pending New question is in front when the keys below arrive.
    ASSERT_EQ(s->session.pending, app::PendingAction::New);
    const Dimension mode = s->model.dimension;
    shell.press(app::Key::CtrlShiftE);
    // Picks a number key for a mode other than the current one, so a mode change would show if the
    // shortcut went through.
    shell.press(mode == Dimension::Plane2D ? app::Key::Num3 : app::Key::Num1);
    shell.frame(*s);
    EXPECT_FALSE(s->ui.export_settings.open);
    EXPECT_EQ(s->model.dimension, mode);
    EXPECT_EQ(s->session.pending, app::PendingAction::New);
    shell.press(app::Key::Escape);
    shell.frame(*s);
    EXPECT_EQ(s->session.pending, app::PendingAction::None);
    // Escape answers Cancel, not Discard, so the edit remains.
    EXPECT_EQ(s->model.eqs2d[0].text, "y = 5"); // cancelled, not discarded

    // Replace question over the chooser: Escape answers Cancel, a second Escape closes the chooser.
    app::save_as(*s);
    app::choose_file(*s, dir.file("other.zorv"));
    ASSERT_TRUE(s->session.replace_path);
    // Only the replace question closes on the first Escape; the chooser behind it stays open.
    shell.press(app::Key::Escape);
    shell.frame(*s);
    EXPECT_FALSE(s->session.replace_path);
    EXPECT_TRUE(s->session.chooser.open);
    EXPECT_EQ(read_all(dir.file("other.zorv")), "keep me");
    shell.press(app::Key::Escape);
    shell.frame(*s);
    EXPECT_FALSE(s->session.chooser.open);
    // With every question closed, the same shortcut now opens the export settings.
    shell.press(app::Key::CtrlShiftE); // nothing open: the shortcut works again
    shell.frame(*s);
    EXPECT_TRUE(s->ui.export_settings.open);
}

// Ctrl+Z and Ctrl+Y undo and redo through the frame, except when a text field has the keyboard.
TEST(DocumentSession, UndoKeysWorkThroughTheFrameButNotInsideATextField) {
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    shell.frame(*s);
    app::set_equation_text(*s, app::List::Plane2D, 0, "y = 6");
    // Sealing ends the edit, so one undo takes back the whole text change.
    app::seal_edit(*s);
    const std::string before = s->model.eqs2d[0].text;

    // step_frame is driven directly to set text_focus, which the shell's press does not.
    app::FrameIO io;
    io.keys = {app::Key::CtrlZ};
    io.text_focus = true; // a field has the keyboard: Ctrl+Z belongs to it
    app::step_frame(*s, io);
    // With text_focus set, the undo key leaves the model untouched.
    EXPECT_EQ(s->model.eqs2d[0].text, before);

    // Through the shell there is no field focus, so Ctrl+Z undoes the sealed edit.
    shell.press(app::Key::CtrlZ);
    shell.frame(*s);
    EXPECT_NE(s->model.eqs2d[0].text, before);
    shell.press(app::Key::CtrlY);
    shell.frame(*s);
    // Ctrl+Y redoes it, bringing back the text from before the undo.
    EXPECT_EQ(s->model.eqs2d[0].text, before);
}

} // namespace

//-----------------------------------------------------------------------------
// Files from outside, folders that fail, and recovery
//-----------------------------------------------------------------------------

namespace {

// Directory reads of this thread pass through here (std::filesystem reads folders with readdir): a test
// can make one fail as a failing disk would and count the listings read to their end.
namespace dir_faults {
// Counts down on each call; at 0 that call fails and the counter resets to -1, so one failure
// follows each setting. Being thread_local, it affects only readdir calls made on this thread.
thread_local int fail_after = -1; // readdir calls left before one fails with EIO; -1: none fails
// Raised each time the real readdir returns null. Tests reset it and then count how many folder
// listings a number of frames performs.
thread_local int listings = 0;    // folders read to their end
} // namespace dir_faults

} // namespace

// Defining readdir in the test binary takes the place of the C library's for calls that resolve to
// it. dlsym with RTLD_NEXT finds the next definition, which is looked up once and cached in a
// static.
extern "C" struct dirent* readdir(DIR* folder) {
    using Readdir = struct dirent* (*)(DIR*);
    static const Readdir real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    // An injected failure returns null with errno EIO, as a read error would. A caller that tells
    // this apart from the end of the folder by errno sees a failed listing.
    if (dir_faults::fail_after == 0) {
        dir_faults::fail_after = -1;
        errno = EIO;
        return nullptr;
    }
    if (dir_faults::fail_after > 0) --dir_faults::fail_after;
    struct dirent* entry = real(folder);
    // A null from the real readdir marks the end of one listing and is counted.
    if (entry == nullptr) ++dir_faults::listings;
    return entry;
}

namespace {

using testing_support::ProgramRun;
using testing_support::run_program;

// A document of the format, the version and one more key.
std::string document_with(const std::string& key, const std::string& value) {
    return fmt::format(R"({{"format": "zorvane-document", "version": 1, "{}": {}}})", key, value);
}

// A document of MAX_FILE_BYTES at most whose bulk is an array of `item` under a key the reader does not
// know.
std::string document_with_huge_unknown_array(const std::string& item) {
    const std::string head = R"({"format": "zorvane-document", "version": 1, "from-a-later-version": [)";
    const size_t count = (doc::MAX_FILE_BYTES - head.size() - 2) / (item.size() + 1);
    std::string text = head;
    // Reserving up front keeps appending the many items from reallocating the string repeatedly.
    text.reserve(doc::MAX_FILE_BYTES);
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += item;
    }
    return text + "]}";
}

// Runs the program on each file with a 30 s limit. Each run must end with the expected status and
// error prefix, print no escape byte, and stay under 100 MiB of peak memory. Accepted files must
// export exactly the document saved from a default studio.
TEST(DocumentFiles, HostileFilesEndTheProgramPromptlyWithinAHundredMegabytes) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        Studio s{app::StartupOptions{}};
        fs::create_directory(dir.file("real"));
        // The real document comes from a default studio. Every accepted case, including the huge
        // unknown arrays read over a fresh document, must export this same text.
        ASSERT_EQ(app::save_document(s, dir.file("real/study.zorv")), std::nullopt);
    }
    // A relative link, followed to the regular file beside it; following it must leave the link
    // itself in place.
    fs::create_symlink("real/study.zorv", dir.file("link.zorv"));
    // A FIFO with no writer would block a plain open for reading; it must be refused as not a
    // regular file instead.
    ASSERT_EQ(mkfifo(dir.file("pipe.zorv").c_str(), 0644), 0);
    write_all(dir.file("overflow.zorv"), document_with("plane2d", R"({"equations": [{"text": 1e999}]})"));
    write_all(dir.file("garbage.zorv"), document_with("mode", "\"2d\"") + std::string(1, '\0') + "GARBAGE");
    // Near the size limit, the bulk is empty objects in one file and zeros in the other. Each is
    // skipped as an unknown key and must fit within the memory bound.
    write_all(dir.file("objects.zorv"), document_with_huge_unknown_array("{}"));
    write_all(dir.file("zeros.zorv"), document_with_huge_unknown_array("0"));
    // The name holds a newline and an escape sequence, so the error line shows whether printed
    // paths escape them.
    write_all(dir.file("line\nbreak\x1b[2J.zorv"), "{");
    const std::string out = dir.file("out.zorv");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // the start of what is printed
    };
    // Cases with status 0 have an empty err, which every output starts with, so only the status
    // and the export are checked for them.
    const Case cases[] = {
        {{dir.file("pipe.zorv"), "--export", out},
         1,
         "Error: " + dir.file("pipe.zorv") + ": not a regular file"},
        {{dir.file("link.zorv"), "--export", out}, 0, ""},
        {{dir.file("overflow.zorv"), "--export", out},
         1,
         "Error: " + dir.file("overflow.zorv") + ": plane2d.equations[0].text: expected a string"},
        {{dir.file("garbage.zorv"), "--export", out},
         1,
         "Error: " + dir.file("garbage.zorv") + ": not valid JSON"},
        {{dir.file("objects.zorv"), "--export", out}, 0, ""},
        {{dir.file("zeros.zorv"), "--export", out}, 0, ""},
        // Printed paths show control characters as escapes; export errors name the file.
        {{dir.file("line\nbreak\x1b[2J.zorv")},
         1,
         "Error: " + dir.file("line\\nbreak\\x1b[2J.zorv") + ": not valid JSON"},
        {{"--export", dir.file("missing/out.csv"), "-m", "2d"},
         1,
         "Error: " + dir.file("missing/out.csv") + ": " + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Removing the output first ensures that a successful case's export came from this run.
        fs::remove(out);
        const ProgramRun run = run_program(c.args, std::chrono::seconds(30));
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        // No raw escape byte reaches stderr, even from the name holding one.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        // peak_rss_kib is in KiB, so 100 * 1024 is 100 MiB.
        EXPECT_LE(run.peak_rss_kib, 100 * 1024);
        if (c.status == 0) {
            EXPECT_EQ(read_all(out), read_all(dir.file("real/study.zorv")));
        }
    }
    // Exporting from the link read through it without replacing or removing the link.
    EXPECT_TRUE(fs::is_symlink(dir.file("link.zorv")));
}

// Saving through a chain of two links must rewrite the final file, keep both links and the file's
// 0640 mode, and keep the path as the user named it.
TEST(DocumentSave, SavingThroughALinkReplacesItsTargetAndKeepsItsMode) {
    TempDir dir;
    fs::create_directory(dir.file("real"));
    Studio s{app::StartupOptions{}};
    ASSERT_EQ(app::save_document(s, dir.file("real/study.zorv")), std::nullopt);
    ASSERT_EQ(chmod(dir.file("real/study.zorv").c_str(), 0640), 0);
    fs::create_symlink("real/study.zorv", dir.file("link.zorv"));
    // An absolute link to a relative link, so the save has to resolve more than one level.
    fs::create_symlink(dir.file("link.zorv"), dir.file("chain.zorv"));

    ASSERT_EQ(app::open_document(s, dir.file("chain.zorv")), std::nullopt);
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 12");
    ASSERT_EQ(app::save_document(s, dir.file("chain.zorv")), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.file("chain.zorv")));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.zorv")));
    EXPECT_NE(read_all(dir.file("real/study.zorv")).find("y = 12"), std::string::npos);
    // owner_read, owner_write and group_read make 0640, so the replaced file kept its permissions.
    EXPECT_EQ(fs::status(dir.file("real/study.zorv")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The document path stays the name the user opened, not the resolved target.
    EXPECT_EQ(s.session.document_path, dir.file("chain.zorv"));
    // No temporary is left in the folder holding the links or in the target's folder.
    for (const std::string& folder : {dir.path(), dir.file("real")})
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Messages and the window title show control characters in paths as escapes, and a failed save's
// message ends with the system's reason for the failure.
TEST(DocumentSession, MessagesNameThePathWithControlCharactersEscaped) {
    TempDir dir;
    Studio s{app::StartupOptions{}};
    const std::string odd = dir.file("a\x1b[2Jb\tc.zorv");
    ASSERT_EQ(app::save_document(s, odd), std::nullopt);
    // Save writes in place and sets document_message with the escaped path.
    app::save(s);
    EXPECT_EQ(s.session.document_message, "Saved " + dir.file("a\\x1b[2Jb\\tc.zorv"));
    EXPECT_EQ(app::window_title(s), "a\\x1b[2Jb\\tc.zorv — zorvane");

    // The path is pointed into a folder that does not exist, so the next save fails with ENOENT.
    s.session.document_path = dir.file("gone/a.zorv");
    app::save(s);
    EXPECT_EQ(s.session.document_message, "Save failed: " + dir.file("gone/a.zorv") + ": " + std::strerror(ENOENT));
    // The failure flag lets the message be shown as an error.
    EXPECT_TRUE(s.session.document_message_failed);
}

// Lists folders, regular documents and links that lead to regular documents, leaving out the FIFO
// and the dangling link. The chooser reads the folder once when its folder changes, not once per
// frame.
TEST(DocumentSession, TheChooserListsFoldersAndRegularDocumentsOnlyWhenTheFolderChanges) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    write_all(dir.file("a.zorv"), "{}");
    ASSERT_EQ(mkfifo(dir.file("pipe.zorv").c_str(), 0644), 0);
    fs::create_symlink("a.zorv", dir.file("link.zorv"));
    fs::create_symlink("gone.zorv", dir.file("dangling.zorv"));
    std::vector<std::string> names;
    for (const app::FolderEntry& e : app::list_folder(dir.path(), false)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "a.zorv", "link.zorv"}));

    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    app::request_open(*s);
    ASSERT_TRUE(s->session.chooser.open);
    s->session.chooser.folder = dir.path();
    // Resets the readdir counter so only listings made by the frames below are counted.
    dir_faults::listings = 0;
    for (int i = 0; i < 4; ++i) shell.frame(*s);
    // Four frames in the same folder read it exactly once.
    EXPECT_EQ(dir_faults::listings, 1);
    s->session.chooser.folder = dir.file("sub");
    for (int i = 0; i < 4; ++i) shell.frame(*s);
    // Changing the folder causes exactly one more listing.
    EXPECT_EQ(dir_faults::listings, 2);
}

// In the chooser a click selects; a folder opens on a double-click or Enter, so a double-click's second
// click never lands on the next listing.
TEST(DocumentSession, ChooserFoldersOpenOnDoubleClickOrEnter) {
    TempDir dir;
    fs::create_directories(dir.file("sub/deeper"));
    write_all(dir.file("sub/inner.zorv"), "{}");
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    app::request_open(*s);
    ASSERT_TRUE(s->session.chooser.open);
    s->session.chooser.folder = dir.path();
    for (int i = 0; i < 3; ++i) shell.frame(*s);
    const char* window = "Open Document###file_chooser";
    auto entry = [&](std::string_view label) {
        const std::vector<testing_support::DrawnText> hits = testing_support::find_drawn_text_in(shell, window, label);
        EXPECT_EQ(hits.size(), 1u) << label;
        return hits.empty() ? ImVec2(-100, -100) : hits.front().center();
    };
    // A single click only selects the folder and records it in chooser.selected.
    testing_support::click_at(shell, *s, entry("sub/"));
    EXPECT_EQ(s->session.chooser.folder, dir.path()); // selected only
    EXPECT_EQ(s->session.chooser.selected, dir.file("sub"));
    // The second click arrives soon enough to count as a double-click and opens the folder.
    testing_support::click_at(shell, *s, entry("sub/")); // the second click of a double-click
    EXPECT_EQ(s->session.chooser.folder, dir.file("sub"));
    // Two more frames show that the double-click did not also open an entry of the listing it
    // revealed.
    shell.frame(*s);
    shell.frame(*s);
    EXPECT_EQ(s->session.chooser.folder, dir.file("sub")); // nothing of the new listing was opened
    EXPECT_TRUE(s->session.chooser.open);

    // The pointer moves off the window and enough frames pass that the next click starts a new
    // click sequence.
    shell.mouse_move(-100, -100);
    for (int i = 0; i < 30; ++i) shell.frame(*s); // well past the double-click time
    testing_support::click_at(shell, *s, entry("deeper/"));
    EXPECT_EQ(s->session.chooser.folder, dir.file("sub"));
    // Enter opens the selected folder, which a single click alone did not.
    shell.press(app::Key::Enter);
    shell.frame(*s);
    EXPECT_EQ(s->session.chooser.folder, dir.file("sub/deeper"));
}

// Three readdir calls succeed and the fourth fails with EIO. Listing and recovery checking must
// not throw, and whatever was listed before the failure is kept.
TEST(DocumentSession, AFolderThatFailsWhileBeingReadEndsItsListing) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    for (const char* name : {"a.zorv", "b.zorv", "c.zorv", "d.zorv"}) write_all(dir.file(name), "{}");
    // The folder holds ".", ".." and four files. Whichever three entries come first, at most three
    // documents can be listed before the failure.
    dir_faults::fail_after = 3;
    std::vector<app::FolderEntry> listed;
    EXPECT_NO_THROW(listed = app::list_folder(dir.path(), false));
    EXPECT_LE(listed.size(), 3u);

    const std::string folder = dir.path() + "/zorvane/recovery";
    fs::create_directories(folder);
    // Four recovery-like files make check_recovery read enough entries to hit the injected
    // failure.
    for (int i = 0; i < 4; ++i) write_all(folder + "/recovery-99999999" + std::to_string(i) + ".zorv", "{}");
    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    dir_faults::fail_after = 3;
    EXPECT_NO_THROW(app::check_recovery(s));
    // Cleared here in case check_recovery made fewer than four calls, so a pending failure cannot
    // land in a later test.
    dir_faults::fail_after = -1;
    unsetenv("XDG_STATE_HOME");
}

// Only names of the form recovery-<digits>.zorv are offered. Restoring brings back the document's
// absolute path even when the studio that saved it used a relative name in another working folder.
TEST(DocumentSession, RecoveryOffersOnlyWholeNamesAndRestoresTheDocumentsPath) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    const std::string folder = dir.path() + "/zorvane/recovery";
    const std::string own = folder + "/recovery-" + std::to_string(getpid()) + ".zorv";
    const std::string orphan = folder + "/recovery-999999999.zorv";
    {
        // Unsaved changes to a document saved by a relative name, written by a studio that then died; the
        // next studio starts in another folder.
        const fs::path start = fs::current_path();
        // The save below uses a relative name from inside the temporary folder; the working folder
        // is restored before checks that could return early.
        fs::current_path(dir.path());
        Studio s{app::StartupOptions{}};
        s.session.uses_state_folder = true;
        ASSERT_EQ(app::save_document(s, "study.zorv"), std::nullopt);
        app::set_equation_text(s, app::List::Plane2D, 0, "y = 44");
        app::autosave_recovery(s, 100.0);
        // 11 s after the first call, so the recovery file exists.
        app::autosave_recovery(s, 111.0);
        fs::current_path(start);
        ASSERT_TRUE(fs::exists(own));
        // Renaming it to another process's number makes it look like a file left by a studio that
        // died.
        fs::rename(own, orphan);
    }
    // Newer files whose names only begin like a recovery file's: torn temporaries and look-alikes.
    fs::last_write_time(orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Each look-alike starts like a recovery name but has a suffix or a non-numeric or empty
    // number. They hold "{" so they could not be read even if picked.
    for (const char* name : {"recovery-999999998.zorv.tmp-Ab12Cd", "recovery-999999997.zorv~",
                             "recovery-+5.zorv", "recovery-.zorv", "recovery-12x.zorv"})
        write_all(folder + "/" + name, "{");

    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    app::check_recovery(s);
    ASSERT_TRUE(s.session.recovery_offer_open);
    EXPECT_EQ(s.session.recovery_file, orphan);
    // A document with a path is named by its file name in the question.
    EXPECT_EQ(app::recovery_question(s).rfind("Restore unsaved changes to study.zorv from ", 0), 0u)
        << app::recovery_question(s);
    app::restore_recovery(s);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 44");
    // The restored path is absolute, in the folder where the save happened, not in the current
    // working folder.
    EXPECT_EQ(s.session.document_path, dir.file("study.zorv"));
    EXPECT_EQ(app::window_title(s), "study.zorv • — zorvane");
    EXPECT_TRUE(app::is_modified(s));

    // Untitled work stays untitled.
    Studio untitled{app::StartupOptions{}};
    app::set_equation_text(untitled, app::List::Plane2D, 0, "y = 45");
    // The restore above deleted the leftover, so the same name is written again with untitled
    // work.
    write_all(orphan, doc::write_document(app::document_of(untitled), app::preset_ids()));
    Studio t{app::StartupOptions{}};
    t.session.uses_state_folder = true;
    app::check_recovery(t);
    ASSERT_TRUE(t.session.recovery_offer_open);
    // Untitled work is worded without a file name.
    EXPECT_EQ(app::recovery_question(t).rfind("Restore unsaved work from ", 0), 0u)
        << app::recovery_question(t);
    app::restore_recovery(t);
    EXPECT_EQ(t.model.eqs2d[0].text, "y = 45");
    // The recovered untitled document stays without a path, so saving it asks where.
    EXPECT_FALSE(t.session.document_path.has_value());
    unsetenv("XDG_STATE_HOME");
}

} // namespace
