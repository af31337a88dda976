// Studio states for tests and benchmarks, built as values: a studio's document (its Model and Views) is
// taken out, changed, and installed back whole with app::install, so the caches follow as after a load.
// Tests set up what they need through this or through the edit layer, never by writing into a room of
// the studio field by field.
#pragma once

#include <utility>

#include "app/edits.h"

namespace testing_support {

// The studio's work and views changed by `change(app::Model&, app::Views&)` and installed back.
template <class Change>
void reshape(app::Studio& s, Change&& change) {
    doc::Document d = app::document_of(s);
    change(d.model, d.views);
    app::install(s, std::move(d));
}

} // namespace testing_support
