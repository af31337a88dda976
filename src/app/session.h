// The document session: open, save, new, the questions about unsaved changes, recent files, recovery of
// unsaved work, and the window title.
//
// Files of the user's state folder ($XDG_STATE_HOME/zorvane/, default ~/.local/state/zorvane/): `recent`
// (the last ten documents, newest first) and `recovery/` (the unsaved document of a running studio,
// written every 10 s while modified and removed on a normal exit). Studios with `uses_state_folder` off
// (screenshot runs, tests) never read or write them.
//
// [SECTION] Files
// [SECTION] Commands
// [SECTION] Recent files and recovery
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/studio.h"

namespace app {

//-----------------------------------------------------------------------------
// [SECTION] Files
//-----------------------------------------------------------------------------

// Reads and checks a document file over the fresh-start document: the document or the reason it was
// refused (file errors, size, JSON, format, version, types, unknown names).
std::variant<doc::Document, std::string> read_document_file(const std::string& path);

// Reads the document named on the command line into `options.document`; empty on success, else the line
// to print ("Error: <path>: <reason>", the path escaped), and no window opens.
std::optional<std::string> load_startup_document(StartupOptions& options);

// Opens a document: on success it replaces the studio's work (undo history cleared) and becomes the
// current file; on failure nothing changes. Empty on success, else the reason.
std::optional<std::string> open_document(Studio& s, const std::string& path);
// Saves atomically (through a symbolic link, its target is replaced); on success the file becomes the
// current one and the document counts as saved. On failure the old file is intact, the studio stays
// modified, and the reason is returned. Messages of the commands below name the path: "Saved <path>",
// "Save failed: <path>: <reason>".
std::optional<std::string> save_document(Studio& s, const std::string& path);
// A fresh start's document (keeps mode and theme) as an empty sheet: one empty row in the 2D and 3D lists,
// no definitions; no current file, history cleared.
void new_document(Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Commands
//-----------------------------------------------------------------------------

// The answers to "Save / Discard / Cancel".
enum class Answer : uint8_t { Save, Discard, Cancel };

// Ctrl+S: saves to the current file, or asks for one with the chooser.
void save(Studio& s);
// Ctrl+Shift+S: asks for a file with the chooser.
void save_as(Studio& s);
// Ctrl+N, Ctrl+O (an empty path asks with the chooser) and closing the window: they ask first when the
// document has unsaved changes, and go on when the question is answered with Save or Discard.
void request_new(Studio& s);
void request_open(Studio& s, const std::string& path = "");
void request_close(Studio& s);
void answer_pending(Studio& s, Answer answer);
// The chooser picked `path` (opening or saving as the chooser was opened for). Saving over a file that
// exists (other than the document's own) asks first, as Save does over a read-only file.
void choose_file(Studio& s, const std::string& path);
// "<name> already exists. Replace it?" or "<name> is read-only. Replace it?", while a save waits.
std::string replace_question(const Studio& s);
// Replace saves and goes on with what waited for the save; Cancel saves nothing (the chooser, if open,
// stays for another name).
void answer_replace(Studio& s, bool replace);
void cancel_chooser(Studio& s);
// The sub-folders and `.zorv` documents of `folder` (regular files, or links to them; hidden ones left
// out), folders first, each group by name (or newest first when `by_date`); empty when the folder cannot
// be opened, and what was read so far when reading it fails.
std::vector<FolderEntry> list_folder(const std::string& folder, bool by_date);
// The chooser's listing of its folder: read when the folder changes or the chooser opens, sorted again
// when only the sorting changes.
const std::vector<FolderEntry>& chooser_entries(FileChooser& chooser);

// True once, when the window may close; a closing studio removes its recovery file.
bool close_confirmed(Studio& s);

// "name.zorv • — zorvane" (the dot while modified) once a document is opened or saved, else "zorvane", or
// "Untitled • — zorvane" while untitled work is modified.
// Control characters in the name are shown escaped, as in every path the studio prints.
std::string window_title(const Studio& s);

//-----------------------------------------------------------------------------
// [SECTION] Recent files and recovery
//-----------------------------------------------------------------------------

// $XDG_STATE_HOME/zorvane (an absolute XDG_STATE_HOME only), else $HOME/.local/state/zorvane; empty when
// neither is known.
std::string state_folder();
std::vector<std::string> recent_files(const Studio& s);
void add_recent_file(const Studio& s, const std::string& path);

inline constexpr double AUTOSAVE_SECONDS = 10.0;
// Writes the recovery file (`recovery-<pid>.zorv`, with the path of the document when there is one) when
// modified and AUTOSAVE_SECONDS passed since the last write; removes it when no longer modified.
// Returns the clock time of the next write while modified: an idle window must wake for it, since the
// write happens only inside a frame.
std::optional<double> autosave_recovery(Studio& s, double now);
// At start: finds recovery files of studios that are no longer running (whole names only, never a
// temporary being written) and offers the newest one that can be read.
void check_recovery(Studio& s);
// The offer: "Restore unsaved changes to <name> from <time>?", or "Restore unsaved work from <time>?" for
// untitled work.
std::string recovery_question(const Studio& s);
// Restore opens the work as unsaved changes to its document (the document's path and title, modified),
// or as untitled work; Decline keeps the file until this studio's next autosave.
void restore_recovery(Studio& s);
void decline_recovery(Studio& s);
// A normal exit: this studio's recovery file goes.
void remove_recovery(Studio& s);

} // namespace app
