// The studio's own file chooser, drawn in its theme: folders and `.zorv` documents of one folder, a path
// field, and sorting by name or date. It needs no helper program.
#pragma once

#include "app/studio.h"

namespace app {

void file_chooser(Studio& s);

} // namespace app
