// HeadlessShell: the window shell's frame sequence without a window or GPU.
//
// ImGui 1.86 reads keys from io.KeysDown through io.KeyMap, so the shell maps every ImGuiKey_ to its own
// index (except Space, see keyboard.h) and holds a pressed key down for exactly one frame. Nothing is
// rendered: the draw data of the last frame stays available for inspection.
#include "app/shells/headless_shell.h"

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "app/platform/fonts.h"
#include "app/platform/keyboard.h"
#include "app/platform/logo.h"
#include "app/ui/frame.h"

namespace app {

namespace {

// What a key press also sends to ImGui in the window: a named key or a typed character.
struct KeyEcho {
    int imgui_key; // -1 when none
    char typed;    // 0 when none
};

KeyEcho echo_of(Key key) {
    switch (key) {
    case Key::Num1:
        return {-1, '1'};
    case Key::Num2:
        return {-1, '2'};
    case Key::Num3:
        return {-1, '3'};
    case Key::Space:
        return {ImGuiKey_Space, ' '};
    case Key::R:
        return {-1, 'r'};
    case Key::E:
        return {-1, 'e'};
    case Key::T:
        return {-1, 't'};
    case Key::Escape:
        return {ImGuiKey_Escape, 0};
    case Key::Enter:
        return {ImGuiKey_Enter, 0};
    case Key::F1:
    case Key::F12:
    // Chords are held with Ctrl, which types nothing into a field.
    case Key::CtrlN:
    case Key::CtrlO:
    case Key::CtrlS:
    case Key::CtrlShiftS:
    case Key::CtrlZ:
    case Key::CtrlShiftZ:
    case Key::CtrlY:
    case Key::CtrlShiftE:
        return {-1, 0};
    }
    return {-1, 0};
}

// Baking the atlas takes a noticeable fraction of a second, and tests open many shells, so all shells of one
// scale share one atlas built on first use. It is never changed afterwards and is freed when the process ends.
ImFontAtlas* shared_font_atlas(float scale) {
    struct Free {
        void operator()(ImFontAtlas* a) const { IM_DELETE(a); }
    };
    static std::map<float, std::unique_ptr<ImFontAtlas, Free>> atlases;
    std::unique_ptr<ImFontAtlas, Free>& owned = atlases[scale];
    if (owned) return owned.get();
    owned.reset(IM_NEW(ImFontAtlas)());
    ImFontAtlas* atlas = owned.get();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* builder = ImGui::CreateContext(atlas);
    // CreateContext leaves an existing current context current; the fonts must go into the builder's atlas.
    ImGui::SetCurrentContext(builder);
    load_fonts(scale);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas->ClearTexData(); // glyph metrics stay; nothing is rendered, so the pixels can go
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::DestroyContext(builder);
    ImGui::SetCurrentContext(previous);
    return atlas;
}

} // namespace

HeadlessShell::HeadlessShell(float width, float height, float scale) {
    IM_ASSERT(std::isfinite(scale) && scale > 0 && "Need a positive finite interface scale!");
    previous_context_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(shared_font_atlas(scale));
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing persists between runs, nor between tests
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    // As in the window: the layout works in logical points, the draw data carries the scale to pixels.
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.FontGlobalScale = 1.0f / scale;
    // Meshes may pass 64k vertices per draw list, as with the OpenGL3 backend.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    enable_keyboard_navigation(io, ImGuiKey_Enter);
    io.FontDefault = font(FontStyle::Regular, 13.f);
}

HeadlessShell::~HeadlessShell() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_context_);
}

std::unique_ptr<Studio> HeadlessShell::make_studio(const StartupOptions& options) {
    ImGui::SetCurrentContext(context_);
    // No GPU: textures get distinct placeholder ids so the interface lays out as in the window.
    TextureUploader upload = [this](const char*, int w, int h, const uint8_t*) -> std::optional<Texture> {
        if (w <= 0 || h <= 0) return std::nullopt;
        return Texture{1000 + next_texture_id_++, w, h};
    };
    auto studio = std::make_unique<Studio>(options);
    studio->ui.logo = upload_logo(upload);
    // Tests never read or write the user's state folder.
    studio->session.uses_state_folder = false;
    return studio;
}

FrameIO HeadlessShell::frame(Studio& studio, double dt) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();

    for (int k : held_keys_) io.KeysDown[k] = false;
    held_keys_.clear();
    for (int k : imgui_keys_) {
        io.KeysDown[k] = true;
        held_keys_.push_back(k);
    }
    imgui_keys_.clear();
    if (!text_.empty()) io.AddInputCharactersUTF8(text_.c_str());
    text_.clear();
    io.MousePos = ImVec2(mouse_x_, mouse_y_);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = mouse_down_[b];
    io.MouseWheel = wheel_;
    wheel_ = 0;
    io.KeyShift = shift_;
    io.KeyCtrl = ctrl_;
    // ImGui fills the navigation inputs from the keys but never clears them; the GLFW backend does.
    std::memset(io.NavInputs, 0, sizeof io.NavInputs);

    // ImGui rejects a zero time step.
    io.DeltaTime = dt > 0 ? static_cast<float>(dt) : 1e-6f;
    clock += dt > 0 ? dt : 0;

    FrameIO frame_io;
    frame_io.now = clock;
    frame_io.keys = std::move(keys_);
    keys_.clear();
    frame_io.text_focus = io.WantTextInput; // as left by the previous frame
    frame_io.image = std::move(image_);
    image_.reset();

    ImGui::NewFrame();
    run_frame(studio, frame_io);
    ImGui::Render();
    return frame_io;
}

void HeadlessShell::press(Key key) {
    keys_.push_back(key);
    KeyEcho echo = echo_of(key);
    if (echo.imgui_key >= 0) imgui_keys_.push_back(echo.imgui_key);
    if (echo.typed) text_.push_back(echo.typed);
}

void HeadlessShell::press_imgui_key(int imgui_key) {
    if (imgui_key >= 0 && imgui_key < ImGuiKey_COUNT) imgui_keys_.push_back(imgui_key);
}

void HeadlessShell::mouse_move(float x, float y) {
    mouse_x_ = x;
    mouse_y_ = y;
}

void HeadlessShell::mouse_button(int button, bool down) {
    if (button >= 0 && button < 3) mouse_down_[button] = down;
}

void HeadlessShell::wheel(float dy) { wheel_ += dy; }
void HeadlessShell::shift(bool down) { shift_ = down; }
void HeadlessShell::ctrl(bool down) { ctrl_ = down; }
void HeadlessShell::type_text(const std::string& utf8) { text_ += utf8; }
void HeadlessShell::deliver_image(FrameImage image) { image_ = std::move(image); }

ImDrawData* HeadlessShell::draw_data() const {
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImDrawData* data = ImGui::GetDrawData();
    ImGui::SetCurrentContext(current);
    return data;
}

} // namespace app
