// The seam between the studio and the window shell: what a frame receives and what it asks back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Keys the studio reacts to; every other key is not reported. The Ctrl chords are reported instead of
// their plain letter, so Ctrl+E never toggles the library.
enum class Key : uint8_t {
    Num1, Num2, Num3, Space, R, E, T, F1, F12, Escape, Enter,
    CtrlN, CtrlO, CtrlS, CtrlShiftS, CtrlZ, CtrlShiftZ, CtrlY, CtrlShiftE
};

// An image of a finished frame: physical pixels, top row first, RGBA, colour premultiplied by alpha.
struct FrameImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// One frame's exchange with the shell.
struct FrameIO {
    // In
    double now = 0;                  // input clock, seconds
    std::vector<Key> keys;           // key presses of this frame in order, repeats included
    bool text_focus = false;         // a text field has keyboard focus
    std::optional<FrameImage> image; // the last frame image delivered during this frame
    bool close_requested = false;    // the user asked to close the window (the studio decides)
    // Out
    bool repaint = false;     // draw another frame soon even without input
    std::optional<double> wake_at; // draw a frame by this clock time even without input (autosave)
    bool want_image = false;  // deliver an image of this frame on a later frame
    bool close = false;       // close the window after this frame
    int exit_status = 0;      // process exit status once the window has closed
    std::string title = "zorvane"; // the window title this frame wants
};

} // namespace app
