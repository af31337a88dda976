// Documents: every model round-trips to the same frame, hostile files are refused whole, saving is atomic,
// and the session's questions, title, recent list and recovery behave.
#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/shells/headless_shell.h"
#include "app/session.h"
#include "doc/document.h"

namespace {

namespace fs = std::filesystem;
using app::Dimension;
using app::Studio;

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zorvane-doc-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The frame's draw lists as bytes: equal lists paint equal pixels.
std::string frame_bytes(const app::HeadlessShell& shell) {
    std::string bytes;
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
                auto a = shell_a.make_studio(options);
                auto b = shell_b.make_studio(app::StartupOptions{});
                app::set_dimension(*a, mode);
                for (int k = 0; k < 3; ++k) {
                    shell_a.frame(*a);
                    shell_b.frame(*b);
                }
                const std::string path = dir.file("model.zorv");
                ASSERT_EQ(app::save_document(*a, path), std::nullopt);
                ASSERT_EQ(app::open_document(*b, path), std::nullopt);
                EXPECT_EQ(app::document_of(*b), app::document_of(*a));
                // The toolkit lays a window out from its size in the frame before, so the second frame
                // after opening is the one that must match.
                for (int k = 0; k < 2; ++k) {
                    shell_a.frame(*a);
                    shell_b.frame(*b);
                }
                EXPECT_TRUE(frame_bytes(shell_a) == frame_bytes(shell_b));
            }
        }
    }
}

TEST(DocumentFormat, WrittenFilesReadBackToTheSameDocument) {
    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 1, "y = \"quoted\" \\ and ünïcode θ");
    app::cycle_equation_color(s, app::List::Plane2D, 0);
    const doc::Document d = app::document_of(s);
    const std::string text = doc::write_document(d, app::preset_ids());
    EXPECT_NE(text.find("\"format\": \"zorvane-document\""), std::string::npos);
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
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
    expected.model.eqs2d = {{"y = x", draw::Rgba{0x11, 0x22, 0x33, 0x80}, true}};
    EXPECT_EQ(std::get<doc::Document>(partial), expected);
}

TEST(DocumentRefusal, HostileFilesAreRefusedWholeWithTheKeyNamed) {
    const std::string head = R"({"format": "zorvane-document", "version": 1, )";
    std::string deep;
    for (int i = 0; i < 65; ++i) deep += "[";
    std::string many = head + R"("plane2d": {"equations": [)";
    for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + R"({"text": "y = x"})";
    many += "]}}";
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
    };
    for (const Case& c : cases) {
        const doc::ReadResult r = doc::read_document(c.text, app::fresh_document(), app::preset_ids());
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.message;
        EXPECT_EQ(std::get<std::string>(r).rfind(c.message, 0), 0u) << std::get<std::string>(r);
    }
}

TEST(DocumentRefusal, ARefusedFileLeavesTheWorkExactlyAsItWas) {
    TempDir dir;
    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 0, "y = x^3");
    const doc::Document before = app::document_of(s);
    const std::pair<std::string, std::string> files[] = {
        {"bad-type.zorv", R"({"format": "zorvane-document", "version": 1, "mode": "2d", "theme": 3})"},
        {"bad-model.zorv", R"({"format": "zorvane-document", "version": 1, "space3d": {"preset": "tesseract"}})"},
    };
    for (const auto& [name, text] : files) {
        write_all(dir.file(name), text);
        const auto error = app::open_document(s, dir.file(name));
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(app::document_of(s), before) << *error;
        EXPECT_TRUE(app::is_modified(s));
        EXPECT_FALSE(s.session.document_path.has_value());
    }
    EXPECT_EQ(*app::open_document(s, dir.file("bad-model.zorv")), "space3d.preset: unknown model 'tesseract'");
    EXPECT_TRUE(app::open_document(s, dir.file("missing.zorv")).has_value());
}

TEST(DocumentRefusal, OutOfRangeNumbersAreClampedAsTheSlidersWould) {
    const doc::ReadResult r = doc::read_document(
        R"({"format": "zorvane-document", "version": 1,
            "parameters": {"a": 99}, "space3d": {"voxel_grid": 1000, "bounds": -4},
            "hyper4d": {"slice": {"w": 50, "range": 2}}, "optics": {"face_opacity": 0}})",
        app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(r));
    doc::Document d = std::get<doc::Document>(r);
    app::prepare_loaded(d);
    Studio s{app::StartupOptions{}};
    app::install(s, d);
    EXPECT_DOUBLE_EQ(s.model.a, 5.0);
    EXPECT_EQ(s.model.voxel_grid, 36);
    EXPECT_DOUBLE_EQ(s.model.extent3d, 1.2);
    EXPECT_DOUBLE_EQ(s.model.w_slice, 2.0);
    EXPECT_FLOAT_EQ(s.model.face_opacity, 0.12f);
}

TEST(DocumentSave, AFailedSaveKeepsTheOldFileAndTheStudioModified) {
    TempDir dir;
    Studio s{app::StartupOptions{}};
    const std::string path = dir.file("keep.zorv");
    ASSERT_EQ(app::save_document(s, path), std::nullopt);
    const std::string saved = read_all(path);
    EXPECT_FALSE(app::is_modified(s));

    app::set_equation_text(s, app::List::Plane2D, 0, "y = 1");
    // The target's folder vanished; a file stands where a folder should be; the target is a folder.
    fs::create_directory(dir.file("gone"));
    fs::remove(dir.file("gone"));
    write_all(dir.file("plain"), "x");
    fs::create_directory(dir.file("folder.zorv"));
    for (const std::string& target : {dir.file("gone/a.zorv"), dir.file("plain/a.zorv"), dir.file("folder.zorv")}) {
        EXPECT_TRUE(app::save_document(s, target).has_value()) << target;
        EXPECT_TRUE(app::is_modified(s));
        EXPECT_EQ(s.session.document_path, path);
    }
    EXPECT_EQ(read_all(path), saved);
    // No temporary left beside the targets.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(DocumentSession, QuestionsTitleAndRecentFiles) {
    TempDir dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.path().c_str(), 1), 0);
    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    EXPECT_EQ(app::window_title(s), "zorvane");

    // New with nothing to lose goes at once; with unsaved changes it asks.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 7");
    app::request_new(s);
    EXPECT_EQ(s.session.pending, app::PendingAction::New);
    app::answer_pending(s, app::Answer::Cancel);
    EXPECT_EQ(s.session.pending, app::PendingAction::None);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 7");

    const std::string path = dir.file("study.zorv");
    ASSERT_EQ(app::save_document(s, path), std::nullopt);
    EXPECT_EQ(app::window_title(s), "study.zorv — zorvane");
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 8");
    EXPECT_EQ(app::window_title(s), "study.zorv • — zorvane");

    // Save answers the question, then the new document follows.
    app::request_new(s);
    app::answer_pending(s, app::Answer::Save);
    EXPECT_NE(s.model.eqs2d[0].text, "y = 8");
    EXPECT_FALSE(s.session.document_path.has_value());
    EXPECT_NE(read_all(path).find("y = 8"), std::string::npos);

    // Closing with unsaved changes asks; Discard lets the window close.
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 9");
    app::request_close(s);
    EXPECT_FALSE(app::close_confirmed(s));
    app::answer_pending(s, app::Answer::Discard);
    EXPECT_TRUE(app::close_confirmed(s));

    const std::vector<std::string> recent = app::recent_files(s);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), path);
    unsetenv("XDG_STATE_HOME");
}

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
    const std::string orphan = dir.path() + "/zorvane/recovery/recovery-999999999.zorv";
    write_all(orphan, doc::write_document(app::document_of(crashed), app::preset_ids()));

    Studio s{app::StartupOptions{}};
    s.session.uses_state_folder = true;
    app::check_recovery(s);
    ASSERT_TRUE(s.session.recovery_offer_open);
    EXPECT_EQ(s.session.recovery_file, orphan);
    EXPECT_NE(s.model.eqs2d[0].text, "y = 43");
    app::restore_recovery(s);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 43");
    EXPECT_TRUE(app::is_modified(s));
    EXPECT_FALSE(fs::exists(orphan));

    // Screenshot runs and tests never touch the folder.
    write_all(orphan, doc::write_document(app::document_of(crashed), app::preset_ids()));
    app::StartupOptions shot;
    shot.screenshot_exit_path = dir.file("shot.png");
    Studio quiet{shot};
    app::check_recovery(quiet);
    EXPECT_FALSE(quiet.session.recovery_offer_open);
    unsetenv("XDG_STATE_HOME");
}

} // namespace

namespace {

TEST(DocumentSession, ChooserListsFoldersThenDocumentsAndChoosingSavesOrOpens) {
    TempDir dir;
    fs::create_directory(dir.file("b-folder"));
    fs::create_directory(dir.file(".hidden"));
    write_all(dir.file("a.zorv"), "{}");
    write_all(dir.file("c.ZORV"), "{}"); // the extension in any letter case, as the command line takes it
    write_all(dir.file("notes.txt"), "x");
    const std::vector<app::FolderEntry> entries = app::list_folder(dir.path(), false);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "b-folder");
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[1].name, "a.zorv");
    EXPECT_EQ(entries[2].name, "c.ZORV");
    EXPECT_TRUE(app::list_folder(dir.file("missing"), true).empty());

    Studio s{app::StartupOptions{}};
    app::set_equation_text(s, app::List::Plane2D, 0, "y = 5");
    app::save(s); // no file yet: the chooser asks where
    ASSERT_TRUE(s.session.chooser.open);
    EXPECT_TRUE(s.session.chooser.saving);
    app::choose_file(s, dir.file("picked")); // the extension is added
    EXPECT_FALSE(s.session.chooser.open);
    EXPECT_EQ(s.session.document_path, dir.file("picked.zorv"));
    app::save_as(s);
    app::choose_file(s, dir.file("Upper.ZORV")); // and kept in any letter case
    EXPECT_EQ(s.session.document_path, dir.file("Upper.ZORV"));
    EXPECT_FALSE(app::is_modified(s));

    // Opening a refused file keeps the chooser open with the reason.
    app::request_open(s);
    ASSERT_TRUE(s.session.chooser.open);
    EXPECT_FALSE(s.session.chooser.saving);
    app::choose_file(s, dir.file("a.zorv"));
    EXPECT_TRUE(s.session.chooser.open);
    EXPECT_EQ(s.session.chooser.error.rfind("Open failed: format: missing", 0), 0u) << s.session.chooser.error;
    app::choose_file(s, dir.file("picked.zorv"));
    EXPECT_FALSE(s.session.chooser.open);
    EXPECT_EQ(s.model.eqs2d[0].text, "y = 5");
}

TEST(DocumentSession, UndoKeysWorkThroughTheFrameButNotInsideATextField) {
    app::HeadlessShell shell;
    auto s = shell.make_studio(app::StartupOptions{});
    shell.frame(*s);
    app::set_equation_text(*s, app::List::Plane2D, 0, "y = 6");
    app::seal_edit(*s);
    const std::string before = s->model.eqs2d[0].text;

    app::FrameIO io;
    io.keys = {app::Key::CtrlZ};
    io.text_focus = true; // a field has the keyboard: Ctrl+Z belongs to it
    app::step_frame(*s, io);
    EXPECT_EQ(s->model.eqs2d[0].text, before);

    shell.press(app::Key::CtrlZ);
    shell.frame(*s);
    EXPECT_NE(s->model.eqs2d[0].text, before);
    shell.press(app::Key::CtrlY);
    shell.frame(*s);
    EXPECT_EQ(s->model.eqs2d[0].text, before);
}

} // namespace
