// The document session (see session.h).
#include "app/session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/studio_export.h"
#include "export/file_types.h"
#include "fileio/atomic_file.h"
#include "fileio/printable_path.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr size_t RECENT_LIMIT = 10;

// `path` made absolute (and lexically normal), so that it names the same file from any folder; as it is
// when the current folder is unknown.
std::string absolute_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// A path as messages show it: control characters escaped.
std::string shown(const std::string& path) { return fileio::printable_path(path); }

// A file time as seconds since the epoch (the file clock's epoch is its own; the two clocks are read
// together to convert).
std::time_t to_time_t(fs::file_time_type when) {
    const auto system = std::chrono::system_clock::now() +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(when - fs::file_time_type::clock::now());
    return std::chrono::system_clock::to_time_t(system);
}

std::optional<std::string> write_text(const std::string& path, const std::string& text) {
    return fileio::write_atomically(path, [&](std::FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
}

std::string recovery_folder() {
    const std::string base = state_folder();
    return base.empty() ? std::string() : base + "/recovery";
}

// This studio's own recovery file: one per running process, so two studios never overwrite each other.
std::string own_recovery_file() {
    const std::string folder = recovery_folder();
    return folder.empty() ? std::string() : fmt::format("{}/recovery-{}.zorv", folder, static_cast<long>(getpid()));
}

bool ensure_folder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    // Unsaved work is private.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

// A file the user cannot write, or one without any write permission: replacing it (the folder may allow
// it, and a privileged user may write anything) is asked first.
bool read_only_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

void report(Studio& s, std::string message, bool failed) {
    s.session.screenshot_message.reset();
    s.session.document_message = std::move(message);
    s.session.document_message_failed = failed;
}

void open_chooser(Studio& s, bool saving) {
    FileChooser& c = s.session.chooser;
    c.open = true;
    c.saving = saving;
    c.error.clear();
    c.listed_folder.reset(); // the folder may have changed since the chooser last listed it
    std::error_code ec;
    if (s.session.document_path) {
        const fs::path p(*s.session.document_path);
        c.folder = p.parent_path().empty() ? fs::current_path(ec).string() : p.parent_path().string();
        c.path_field = saving ? *s.session.document_path : "";
    } else {
        c.folder = fs::current_path(ec).string();
        c.path_field = saving ? (fs::path(c.folder) / "untitled.zorv").string() : "";
    }
}

// Runs what was waiting for the question (or for nothing, when the document had no unsaved changes).
void proceed(Studio& s, PendingAction action) {
    s.session.pending = PendingAction::None;
    switch (action) {
    case PendingAction::None: break;
    case PendingAction::Close: s.session.close_confirmed = true; break;
    case PendingAction::New:
        new_document(s);
        report(s, "New document", false);
        break;
    case PendingAction::Open:
        if (s.session.pending_path.empty()) {
            open_chooser(s, false);
        } else {
            const std::string path = s.session.pending_path;
            s.session.pending_path.clear();
            if (auto error = open_document(s, path)) report(s, fmt::format("Open failed: {}", *error), true);
            else
                report(s, fmt::format("Opened {}", shown(path)), false);
        }
        break;
    }
}

void ask_or_proceed(Studio& s, PendingAction action) {
    if (is_modified(s)) s.session.pending = action;
    else proceed(s, action);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Files
//-----------------------------------------------------------------------------

namespace {

// The file at `path` read by `read` (doc::read_document or doc::read_recovery) over the fresh-start
// document, or the reason it is refused.
template <class Result, class Read>
std::variant<Result, std::string> read_file_with(const std::string& path, Read read) {
    std::string text;
    if (auto error = fileio::read_file_limited(path, doc::MAX_FILE_BYTES, text)) return *error;
    auto result = read(text, fresh_document(), preset_ids());
    if (auto* error = std::get_if<std::string>(&result)) return std::move(*error);
    return std::get<Result>(std::move(result));
}

std::variant<doc::Recovered, std::string> read_recovery_file(const std::string& path) {
    auto read = read_file_with<doc::Recovered>(path, doc::read_recovery);
    if (auto* recovered = std::get_if<doc::Recovered>(&read)) prepare_loaded(recovered->document);
    return read;
}

} // namespace

std::variant<doc::Document, std::string> read_document_file(const std::string& path) {
    auto read = read_file_with<doc::Document>(path, doc::read_document);
    if (auto* d = std::get_if<doc::Document>(&read)) prepare_loaded(*d);
    return read;
}

std::optional<std::string> load_startup_document(StartupOptions& options) {
    if (!options.document_path) return std::nullopt;
    auto read = read_document_file(*options.document_path);
    if (const auto* error = std::get_if<std::string>(&read))
        return fmt::format("Error: {}: {}", shown(*options.document_path), *error);
    options.document = std::get<doc::Document>(std::move(read));
    return std::nullopt;
}

std::optional<std::string> open_document(Studio& s, const std::string& path) {
    auto read = read_document_file(path);
    if (auto* error = std::get_if<std::string>(&read)) return *error;
    install(s, std::get<doc::Document>(std::move(read)));
    s.session.history.undo.clear();
    s.session.history.redo.clear();
    s.session.document_path = path;
    mark_saved(s);
    add_recent_file(s, path);
    return std::nullopt;
}

std::optional<std::string> save_document(Studio& s, const std::string& path) {
    seal_edit(s);
    const std::string text = doc::write_document(document_of(s), preset_ids());
    if (auto error = write_text(path, text)) return *error;
    s.session.document_path = path;
    mark_saved(s);
    add_recent_file(s, path);
    return std::nullopt;
}

void new_document(Studio& s) {
    const Dimension d = s.model.dimension;
    const Theme th = s.model.theme;
    doc::Document fresh = fresh_document();
    fresh.model.dimension = d;
    fresh.model.theme = th;
    // An empty sheet: one empty row in each equation list, no definitions.
    fresh.model.eqs2d = {Equation{"", CURVE_PALETTE[0], true, std::nullopt, {}}};
    fresh.model.eqs3d = {Equation{"", CURVE_PALETTE[0], true, std::nullopt, {}}};
    fresh.model.definitions.clear();
    refresh_model_caption(fresh.model);
    install(s, std::move(fresh));
    s.session.history.undo.clear();
    s.session.history.redo.clear();
    s.session.document_path.reset();
    mark_saved(s);
}

//-----------------------------------------------------------------------------
// [SECTION] Commands
//-----------------------------------------------------------------------------

void save(Studio& s) {
    if (!s.session.document_path) {
        open_chooser(s, true);
        return;
    }
    if (read_only_file(*s.session.document_path)) {
        s.session.replace_path = *s.session.document_path;
        s.session.replace_read_only = true;
        return;
    }
    if (auto error = save_document(s, *s.session.document_path))
        report(s, fmt::format("Save failed: {}: {}", shown(*s.session.document_path), *error), true);
    else
        report(s, fmt::format("Saved {}", shown(*s.session.document_path)), false);
}

void save_as(Studio& s) { open_chooser(s, true); }

void request_new(Studio& s) { ask_or_proceed(s, PendingAction::New); }

void request_open(Studio& s, const std::string& path) {
    s.session.pending_path = path;
    ask_or_proceed(s, PendingAction::Open);
}

void request_close(Studio& s) {
    // A running export is asked about first; once it is told to stop, closing goes on.
    if (export_running(s)) {
        s.session.close_during_export = true;
        return;
    }
    ask_or_proceed(s, PendingAction::Close);
}

void answer_pending(Studio& s, Answer answer) {
    const PendingAction action = s.session.pending;
    if (action == PendingAction::None) return;
    switch (answer) {
    case Answer::Cancel:
        s.session.pending = PendingAction::None;
        s.session.pending_path.clear();
        return;
    case Answer::Discard:
        proceed(s, action);
        return;
    case Answer::Save:
        if (!s.session.document_path) {
            // The chooser saves first; the action waits and goes on after a successful save.
            open_chooser(s, true);
            return;
        }
        if (read_only_file(*s.session.document_path)) {
            // The action waits for the answer to the replace question, then for the save.
            s.session.replace_path = *s.session.document_path;
            s.session.replace_read_only = true;
            return;
        }
        if (auto error = save_document(s, *s.session.document_path)) {
            // Nothing is lost: the question closes and the work stays open and modified.
            s.session.pending = PendingAction::None;
            report(s, fmt::format("Save failed: {}: {}", shown(*s.session.document_path), *error), true);
            return;
        }
        proceed(s, action);
        return;
    }
}

namespace {

// Saves to `path` for the chooser or the replace question, and goes on with what waited for the save.
void save_and_proceed(Studio& s, const std::string& path) {
    FileChooser& c = s.session.chooser;
    if (auto error = save_document(s, path)) {
        const std::string message = fmt::format("Save failed: {}: {}", shown(path), *error);
        if (c.open) {
            c.error = message;
        } else {
            s.session.pending = PendingAction::None;
            report(s, message, true);
        }
        return;
    }
    c.open = false;
    report(s, fmt::format("Saved {}", shown(path)), false);
    // A question answered with Save goes on once the file is saved.
    if (s.session.pending != PendingAction::None) proceed(s, s.session.pending);
}

} // namespace

void choose_file(Studio& s, const std::string& chosen) {
    FileChooser& c = s.session.chooser;
    std::string path = chosen;
    if (c.saving) {
        if (exporter::file_type_for(path) != exporter::FileType::Zorv) path += exporter::extension_of(exporter::FileType::Zorv);
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        const bool own = s.session.document_path && same_file(path, *s.session.document_path);
        if (exists && (!own || read_only_file(path))) {
            s.session.replace_path = path;
            s.session.replace_read_only = read_only_file(path);
            return;
        }
        save_and_proceed(s, path);
        return;
    }
    if (auto error = open_document(s, path)) {
        c.error = fmt::format("Open failed: {}", *error);
        return;
    }
    c.open = false;
    report(s, fmt::format("Opened {}", shown(path)), false);
}

std::string replace_question(const Studio& s) {
    if (!s.session.replace_path) return {};
    const std::string name = shown(fs::path(*s.session.replace_path).filename().string());
    return s.session.replace_read_only ? fmt::format("{} is read-only. Replace it?", name)
                                       : fmt::format("{} already exists. Replace it?", name);
}

void answer_replace(Studio& s, bool replace) {
    if (!s.session.replace_path) return;
    const std::string path = std::move(*s.session.replace_path);
    s.session.replace_path.reset();
    s.session.replace_read_only = false;
    if (replace) {
        save_and_proceed(s, path);
    } else if (!s.session.chooser.open) {
        s.session.pending = PendingAction::None; // nothing saved: a waiting Close or Open does not go on
    }
}

void cancel_chooser(Studio& s) {
    s.session.chooser.open = false;
    s.session.pending = PendingAction::None;
}

namespace {

void sort_entries(std::vector<FolderEntry>& entries, bool by_date) {
    std::sort(entries.begin(), entries.end(), [by_date](const FolderEntry& a, const FolderEntry& b) {
        if (a.folder != b.folder) return a.folder;
        if (by_date && a.modified != b.modified) return a.modified > b.modified;
        return a.name < b.name;
    });
}

} // namespace

std::vector<FolderEntry> list_folder(const std::string& folder, bool by_date) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    // increment(ec) rather than ++, which throws when reading the folder fails midway.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Both follow links; a FIFO, socket or device named .zorv is not a document.
        std::error_code entry_ec;
        const bool dir = e.is_directory(entry_ec);
        if (!dir && (exporter::file_type_for(e.path()) != exporter::FileType::Zorv || !e.is_regular_file(entry_ec)))
            continue;
        FolderEntry entry{std::move(name), dir, 0};
        const fs::file_time_type when = e.last_write_time(entry_ec);
        if (!entry_ec) entry.modified = static_cast<int64_t>(to_time_t(when));
        entries.push_back(std::move(entry));
    }
    sort_entries(entries, by_date);
    return entries;
}

const std::vector<FolderEntry>& chooser_entries(FileChooser& c) {
    if (c.listed_folder != c.folder) {
        c.entries = list_folder(c.folder, c.sort_by_date);
        c.listed_folder = c.folder;
        c.listed_by_date = c.sort_by_date;
    } else if (c.listed_by_date != c.sort_by_date) {
        sort_entries(c.entries, c.sort_by_date);
        c.listed_by_date = c.sort_by_date;
    }
    return c.entries;
}

bool close_confirmed(Studio& s) {
    if (!s.session.close_confirmed) return false;
    s.session.close_confirmed = false;
    remove_recovery(s);
    return true;
}

std::string window_title(const Studio& s) {
    if (!s.session.document_path) return is_modified(s) ? "Untitled • — zorvane" : "zorvane";
    const std::string name = shown(fs::path(*s.session.document_path).filename().string());
    return is_modified(s) ? fmt::format("{} • — zorvane", name) : fmt::format("{} — zorvane", name);
}

//-----------------------------------------------------------------------------
// [SECTION] Recent files and recovery
//-----------------------------------------------------------------------------

std::string state_folder() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return fmt::format("{}/zorvane", xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fmt::format("{}/.local/state/zorvane", home);
    return "";
}

std::vector<std::string> recent_files(const Studio& s) {
    std::vector<std::string> list;
    const std::string base = state_folder();
    if (!s.session.uses_state_folder || base.empty()) return list;
    std::string text;
    if (fileio::read_file_limited(base + "/recent", 1 << 20, text)) return list;
    size_t start = 0;
    while (start < text.size() && list.size() < RECENT_LIMIT) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

void add_recent_file(const Studio& s, const std::string& path) {
    const std::string base = state_folder();
    if (!s.session.uses_state_folder || base.empty() || path.find('\n') != std::string::npos) return;
    const std::string entry = absolute_path(path);
    std::vector<std::string> list = recent_files(s);
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    list.insert(list.begin(), entry);
    if (list.size() > RECENT_LIMIT) list.resize(RECENT_LIMIT);
    std::string text;
    for (const std::string& p : list) text += p + "\n";
    if (!ensure_folder(base)) return;
    write_text(base + "/recent", text); // a recent list that cannot be written is not worth a message
}

std::optional<double> autosave_recovery(Studio& s, double now) {
    if (!s.session.uses_state_folder) return std::nullopt;
    const std::string own = own_recovery_file();
    if (own.empty()) return std::nullopt;
    if (!is_modified(s)) {
        if (s.session.last_autosave != 0) {
            std::error_code ec;
            fs::remove(own, ec);
            s.session.last_autosave = 0;
        }
        return std::nullopt;
    }
    if (s.session.last_autosave != 0 && now - s.session.last_autosave < AUTOSAVE_SECONDS)
        return s.session.last_autosave + AUTOSAVE_SECONDS;
    // The first modified frame starts the clock, so the first write comes AUTOSAVE_SECONDS later.
    if (s.session.last_autosave == 0) {
        s.session.last_autosave = now;
        return now + AUTOSAVE_SECONDS;
    }
    s.session.last_autosave = now;
    if (!ensure_folder(recovery_folder())) return now + AUTOSAVE_SECONDS;
    // The document's path as an absolute one: the studio that restores it may start in another folder.
    std::optional<std::string> document_path = s.session.document_path;
    if (document_path) document_path = absolute_path(*document_path);
    const std::string text = doc::write_recovery(document_of(s), preset_ids(), document_path);
    if (!write_text(own, text) && !s.session.recovery_file.empty() && !s.session.recovery_offer_open) {
        // A declined recovery file lasts until this studio's own recovery replaces it.
        std::error_code ec;
        fs::remove(s.session.recovery_file, ec);
        s.session.recovery_file.clear();
    }
    return now + AUTOSAVE_SECONDS;
}

namespace {

// The process id in a recovery file's name, which is `recovery-<pid>.zorv` exactly; none for any other
// name, such as the temporary `recovery-<pid>.zorv.tmp-XXXXXX` of a write in progress.
std::optional<long> recovery_pid(std::string_view name) {
    constexpr std::string_view PREFIX = "recovery-", SUFFIX = ".zorv";
    if (name.size() <= PREFIX.size() + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX))
        return std::nullopt;
    const std::string_view digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    long pid = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, pid);
    if (digits[0] < '0' || digits[0] > '9' || error != std::errc() || end != last || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace

void check_recovery(Studio& s) {
    if (!s.session.uses_state_folder) return;
    const std::string folder = recovery_folder();
    if (folder.empty()) return;
    struct Candidate {
        std::string path;
        fs::file_time_type when;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::optional<long> pid = recovery_pid(e.path().filename().string());
        if (!pid) continue;
        // A studio still running owns its file.
        if (*pid == static_cast<long>(getpid()) || kill(static_cast<pid_t>(*pid), 0) == 0) continue;
        std::error_code time_ec;
        const fs::file_time_type when = e.last_write_time(time_ec);
        if (!time_ec) candidates.push_back({e.path().string(), when});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.when > b.when; });
    // The newest that reads: an unreadable one is not worth a question that can only fail.
    for (const Candidate& c : candidates) {
        auto read = read_recovery_file(c.path);
        const auto* recovered = std::get_if<doc::Recovered>(&read);
        if (!recovered) continue;
        const std::time_t tt = to_time_t(c.when);
        std::tm local{};
        localtime_r(&tt, &local);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        s.session.recovery_file = c.path;
        s.session.recovery_time = text;
        s.session.recovery_document = recovered->document_path;
        s.session.recovery_offer_open = true;
        return;
    }
}

std::string recovery_question(const Studio& s) {
    if (!s.session.recovery_document) return fmt::format("Restore unsaved work from {}?", s.session.recovery_time);
    return fmt::format("Restore unsaved changes to {} from {}?",
                       shown(fs::path(*s.session.recovery_document).filename().string()), s.session.recovery_time);
}

void restore_recovery(Studio& s) {
    s.session.recovery_offer_open = false;
    auto read = read_recovery_file(s.session.recovery_file);
    if (auto* error = std::get_if<std::string>(&read)) {
        report(s, fmt::format("Restore failed: {}", *error), true);
        return;
    }
    doc::Recovered recovered = std::get<doc::Recovered>(std::move(read));
    install(s, std::move(recovered.document));
    s.session.history.undo.clear();
    s.session.history.redo.clear();
    // The work is what it was: unsaved changes to its document, which Save then replaces.
    s.session.document_path = recovered.document_path;
    mark_saved(s);
    s.session.history.version = s.session.history.next_version++;
    std::error_code ec;
    fs::remove(s.session.recovery_file, ec);
    s.session.recovery_file.clear();
    if (recovered.document_path)
        report(s, fmt::format("Restored unsaved changes to {}", shown(*recovered.document_path)), false);
    else
        report(s, "Restored unsaved work", false);
}

void decline_recovery(Studio& s) { s.session.recovery_offer_open = false; }

void remove_recovery(Studio& s) {
    if (!s.session.uses_state_folder) return;
    const std::string own = own_recovery_file();
    if (own.empty()) return;
    std::error_code ec;
    fs::remove(own, ec);
}

} // namespace app
