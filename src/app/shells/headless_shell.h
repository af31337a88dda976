// A window-less shell that runs real ImGui frames, so tests can drive the studio's frame (run_frame) directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/studio.h"

struct ImGuiContext;
struct ImDrawData;

namespace app {

class HeadlessShell {
public:
    // Creates and owns an ImGui context with the fonts built and the display size set. The size is in
    // logical points; `scale` is the display's pixels per point, as the window shell gets it from the
    // monitor or --scale (fonts rasterised at that scale, the draw data's FramebufferScale set to it).
    explicit HeadlessShell(float width = 1400, float height = 860, float scale = 1);
    ~HeadlessShell();
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    std::unique_ptr<Studio> make_studio(const StartupOptions& options);

    // Runs one ImGui frame with the input queued since the last one and returns the studio's answer.
    // The clock advances by dt before the frame.
    FrameIO frame(Studio& studio, double dt = 1.0 / 60.0);

    // Input for the next frame. As in the window, a key press also reaches ImGui: Enter, Escape and Space
    // as keys, and the digit, letter and space keys as typed characters. Mouse buttons are states, so a
    // click needs a frame with the button down and a later one with it up.
    void press(Key key);                 // a key press (shortcut keys and Enter)
    void press_imgui_key(int imgui_key); // an editing key (ImGuiKey_Backspace, ImGuiKey_LeftArrow, ...)
    void mouse_move(float x, float y);
    void mouse_button(int button, bool down); // 0 primary, 1 secondary, 2 middle
    void wheel(float dy);
    void shift(bool down);
    void ctrl(bool down);
    void type_text(const std::string& utf8);
    void deliver_image(FrameImage image);

    double clock = 0;
    ImDrawData* draw_data() const; // the last frame's draw lists

private:
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_context_ = nullptr;
    std::vector<Key> keys_;
    std::vector<int> imgui_keys_; // ImGui key indices to hold down during the next frame
    std::vector<int> held_keys_;  // held during the last frame, released before the next
    std::string text_;
    float mouse_x_ = -1e6f, mouse_y_ = -1e6f; // off-window until the first move
    bool mouse_down_[3] = {false, false, false};
    float wheel_ = 0;
    bool shift_ = false, ctrl_ = false;
    std::optional<FrameImage> image_;
    uint64_t next_texture_id_ = 1;
};

} // namespace app
