// Document reading, measured once each by the summariser (best of five): the slowest of the 34 models as
// the studio saves them, and a file of the largest size allowed (16 MiB) whose bulk is `[{},{},…]` under
// a key the reader does not know, which it must check and pass over without building.
#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "app/catalog.h"
#include "app/edits.h"
#include "doc/document.h"
#include "summary.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of five reads of `text`, in milliseconds; NaN when the text is refused.
double read_ms(const std::string& text) {
    double best = 1e300;
    for (int k = 0; k < 5; ++k) {
        const Clock::time_point start = Clock::now();
        const doc::ReadResult read = doc::read_document(text, app::fresh_document(), app::preset_ids());
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!std::holds_alternative<doc::Document>(read)) return 0.0 / 0.0;
    }
    return best;
}

void summarise_documents(const bench::Runs&, bench::Figures& out) {
    double worst = 0;
    std::string worst_id;
    for (app::Dimension d : {app::Dimension::Plane2D, app::Dimension::Space3D, app::Dimension::Hyper4D}) {
        for (int i = 0; i < app::preset_count(d); ++i) {
            app::StartupOptions options;
            options.preset_id = app::preset_card(d, i).id;
            const std::string text = doc::write_document(app::document_of(app::Studio(options)), app::preset_ids());
            const double ms = read_ms(text);
            if (!(ms <= worst)) worst = ms, worst_id = options.preset_id.value_or("");
        }
    }
    out.push_back(
        {"document_read_model_us", worst * 1000.0, "us", fmt::format("{}, the slowest of 34", worst_id)});

    const std::string head = R"({"format": "zorvane-document", "version": 1, "from-a-later-version": [)";
    std::string text = head;
    text.reserve(doc::MAX_FILE_BYTES);
    while (text.size() + 3 + 2 <= doc::MAX_FILE_BYTES) text += text.size() == head.size() ? "{}" : ",{}";
    text += "]}";
    out.push_back(
        {"document_read_16mib_unknown_ms", read_ms(text), "ms", "[{},{},...] under an unknown key"});
}

const bool summary_registered = bench::register_summariser(50, summarise_documents);

} // namespace
