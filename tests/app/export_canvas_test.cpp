// The export's ties to the canvas on screen.
#include <gtest/gtest.h>

#include "app/shells/headless_shell.h"
#include "app/studio_export.h"
#include "app/ui/layout.h"
#include "drawn_text.h"

// What a command-line export shows is the canvas of the studio's default window: the constant must follow
// the layout.
TEST(ExportCanvas, ReferenceCanvasIsTheDefaultWindowsCanvas) {
    app::HeadlessShell shell; // the default window size
    app::StartupOptions options;
    options.dimension = app::Dimension::Plane2D;
    auto studio = shell.make_studio(options);
    for (int k = 0; k < 3; ++k) shell.frame(*studio);
    const ImRect canvas = testing_support::window_rect(app::CANVAS_WINDOW);
    EXPECT_EQ(canvas.GetWidth(), app::REFERENCE_CANVAS_WIDTH);
    EXPECT_EQ(canvas.GetHeight(), app::REFERENCE_CANVAS_HEIGHT);
}
