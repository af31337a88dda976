// Keyboard navigation set-up (see keyboard.h).
#include "app/platform/keyboard.h"

#include <imgui.h>

namespace app {

void enable_keyboard_navigation(ImGuiIO& io, int enter_key) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Space] = enter_key;
}

} // namespace app
