// Fuzzes the command line: the input split at NUL bytes is the argument list (program name excluded).
//
// The window opener opens nothing: it records the options and returns 0. Checked besides the
// sanitizers: the status is the opener's or 0 or 2; a run that opens the window prints nothing; a
// print-and-exit run writes one of the three fixed texts to standard output only; a usage error writes
// one "error: ..." line to standard error only; everything printed is valid UTF-8; the recorded
// options only hold values that were given.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "fuzz_support.h"

namespace {

bool was_given(const std::vector<std::string>& args, const std::string& value) {
    return std::find(args.begin(), args.end(), value) != args.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        size_t start = 0;
        while (true) {
            const size_t nul = input.find('\0', start);
            args.emplace_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
            if (nul == std::string_view::npos) break;
            start = nul + 1;
        }
    }

    std::optional<app::StartupOptions> opened;
    int opened_count = 0;
    const app::WindowOpener opener = [&](const app::StartupOptions& options) {
        ++opened_count;
        opened = options;
        return 0;
    };
    // An export is reported like an opened window: the fuzzer never writes files.
    const app::ExportRunner exporter = opener;
    std::ostringstream out, err;
    const int status = app::run(args, opener, exporter, out, err);
    const std::string out_text = out.str();
    const std::string err_text = err.str();

    fuzz::check(status == 0 || status == 2, "unexpected exit status");
    fuzz::check(opened_count <= 1, "window opened more than once");
    fuzz::check(fuzz::is_valid_utf8(out_text), "standard output is not valid UTF-8", out_text);
    fuzz::check(fuzz::is_valid_utf8(err_text), "standard error is not valid UTF-8", err_text);

    if (opened) {
        fuzz::check(status == 0, "status differs from the opener's");
        fuzz::check(out_text.empty() && err_text.empty(), "printed text before opening the window");
        if (opened->preset_id)
            fuzz::check(was_given(args, *opened->preset_id), "preset id was not an argument");
        if (opened->screenshot_exit_path)
            fuzz::check(was_given(args, *opened->screenshot_exit_path),
                        "screenshot path was not an argument");
        if (opened->show_library) fuzz::check(was_given(args, "--show-library"), "library shown unasked");
        return 0;
    }

    if (status == 0) {
        fuzz::check(err_text.empty(), "standard error written on success");
        fuzz::check(out_text == app::help_text() || out_text == "zorvane 1.0.0\n" ||
                        out_text == app::preset_list_text(),
                    "unexpected text on standard output", out_text);
    } else {
        fuzz::check(out_text.empty(), "standard output written on a usage error");
        fuzz::check(err_text.starts_with("error: ") && err_text.ends_with("\n") && err_text.size() > 8,
                    "usage error not written as one 'error: ' line", err_text);
    }
    return 0;
}
