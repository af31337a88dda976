// The studio's questions: what to do with unsaved changes, and whether to restore the work a studio that
// did not exit normally left behind.
#pragma once

#include "app/studio.h"

namespace app {

// "Save / Discard / Cancel", while an action waits for the answer.
void unsaved_prompt(Studio& s);
// "Replace / Cancel", while a save waits to replace a file that exists or is read-only.
void replace_prompt(Studio& s);
// "Restore unsaved work from <time>", while offered.
void recovery_prompt(Studio& s);
// "An export is running", when the window is asked to close during one.
void export_close_prompt(Studio& s);

} // namespace app
