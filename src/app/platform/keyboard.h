// Keyboard navigation set-up shared by the window and the headless shells.
#pragma once

struct ImGuiIO;

namespace app {

// Turns on ImGui's keyboard navigation (Tab / Shift+Tab through the fields, arrows through the controls)
// after the shell has filled io.KeyMap. Space is the studio's Play shortcut, so ImGui's own Space, the key
// that presses the focused control, becomes `enter_key` (the shell's code for Enter): one key press never
// both toggles play and presses a control, and Enter presses a control or commits a field.
void enable_keyboard_navigation(ImGuiIO& io, int enter_key);

} // namespace app
