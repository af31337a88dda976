// Where the studio keeps files between runs: the XDG base directory rules for its state folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/session.h"

namespace {

// Sets (or, for nullptr, unsets) an environment variable for the lifetime of the scope.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Variable() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(Paths, StateFolderFollowsXdgStateHomeThenHome) {
    struct Case {
        const char* xdg_state_home;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/xdg/state", "/home/u", "/xdg/state/zorvane"},
        {nullptr, "/home/u", "/home/u/.local/state/zorvane"},
        // Empty or relative values are invalid and ignored, as the XDG rules require.
        {"", "/home/u", "/home/u/.local/state/zorvane"},
        {"state", "/home/u", "/home/u/.local/state/zorvane"},
        {"/xdg/state", nullptr, "/xdg/state/zorvane"},
        // No usable place at all: nothing is kept (never the working or the program's folder).
        {nullptr, nullptr, ""},
        {"state", "home/u", ""},
    };
    for (const Case& c : cases) {
        Variable xdg("XDG_STATE_HOME", c.xdg_state_home);
        Variable home("HOME", c.home);
        EXPECT_EQ(app::state_folder(), c.folder)
            << (c.xdg_state_home ? c.xdg_state_home : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

} // namespace
