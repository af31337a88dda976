// Process entry point: hands the arguments to the command line and returns its status.
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/shells/window.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return app::run(args, app::open_studio_window, app::run_command_line_export, std::cout, std::cerr);
}
