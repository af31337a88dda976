// A window-less shell that runs real ImGui frames, so tests can drive Studio::frame directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/studio.h"

struct ImGuiContext;
struct ImDrawData;

namespace app {

class HeadlessShell {
public:
    // Creates and owns an ImGui context with the fonts built and the display size set.
    explicit HeadlessShell(float width = 1400, float height = 860);
    ~HeadlessShell();
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    std::unique_ptr<Studio> make_studio(const StartupOptions& options);

    // Runs one ImGui frame with the input queued since the last one and returns the studio's answer.
    // The clock advances by dt before the frame.
    FrameIO frame(Studio& studio, double dt = 1.0 / 60.0);

    // Input for the next frame.
    void press(Key key);                    // a key press (shortcut keys and Enter)
    void mouse_move(float x, float y);
    void mouse_button(int button, bool down); // 0 primary, 1 secondary, 2 middle
    void wheel(float dy);
    void shift(bool down);
    void type_text(const std::string& utf8);
    void deliver_image(FrameImage image);

    double clock = 0;
    ImDrawData* draw_data() const; // the last frame's draw lists

private:
    ImGuiContext* context_ = nullptr;
    std::vector<Key> keys_;
    std::optional<FrameImage> image_;
};

} // namespace app
