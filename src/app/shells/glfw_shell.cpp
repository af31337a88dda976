// Window shell: a GLFW window with an OpenGL 3.3 core context, Dear ImGui's GLFW and OpenGL3 backends, and
// the frame loop around run_frame.
//
// Scale: ImGui works in logical points (the layout of a 1400 x 860 window whatever the display) and
// draws at full resolution through io.DisplayFramebufferScale; fonts are rasterised at the scale. The
// scale is --scale / ZORVANE_SCALE when given, else the monitor's content scale, followed as the window
// moves between monitors. Screen coordinates are pixels on X11 but points on Wayland and macOS, so the
// window is sized from the measured pixels per coordinate rather than assuming either.
//
// Idle policy: the loop sleeps in glfwWaitEvents unless the studio asked for a repaint, a frame image is
// waiting to be handed over, or input arrived within the last few frames (ImGui needs a couple of frames
// after an event for hover states and layout to settle). An idle studio therefore costs no CPU; it wakes
// only at the time the studio names for its timed work (the recovery file of modified work).
#include <GLFW/glfw3.h> // also brings <GL/gl.h>: the GL 1.1 calls used here are exported by libGL itself

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/types.h"
#include "app/platform/fonts.h"
#include "app/platform/keyboard.h"
#include "app/platform/logo.h"
#include "app/session.h"
#include "expr/text.h"
#include "app/studio.h"
#include "app/shells/window.h"
#include "app/ui/frame.h"

namespace app {

namespace {

constexpr int WINDOW_WIDTH = 1400, WINDOW_HEIGHT = 860;
constexpr int MIN_WIDTH = 960, MIN_HEIGHT = 620;
constexpr const char* WINDOW_TITLE = "Zorvane — 2D / 3D / 4D Graphical Calculator Studio";
constexpr const char* WINDOW_CLASS = "zorvane";
// Frames drawn after any input even when the studio asks for none.
constexpr int SETTLE_FRAMES = 3;
// While a text field is active the caret blinks (0.8 s on, 0.4 s off); waking at this interval keeps it
// blinking without a continuous repaint.
constexpr double CARET_WAKE_SECONDS = 0.4;

// GLFW reports failures through a global callback only; the last description is what the user sees.
std::string g_glfw_error;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : ""; }

int fail(const char* fallback) {
    std::fprintf(stderr, "Error: %s\n", g_glfw_error.empty() ? fallback : g_glfw_error.c_str());
    return 1;
}

// Input gathered by the callbacks between two frames.
struct ShellInput {
    std::vector<Key> keys;
    bool activity = false;        // any input or window event
    bool close_requested = false; // the window manager's close button; the studio decides
    std::optional<float> content_scale; // the monitor's content scale changed to this
};

ShellInput& input_of(GLFWwindow* window) {
    return *static_cast<ShellInput*>(glfwGetWindowUserPointer(window));
}

// The Ctrl chords; with Ctrl held a letter never counts as its plain shortcut.
std::optional<Key> studio_chord(int glfw_key, bool shift) {
    switch (glfw_key) {
    case GLFW_KEY_N: return shift ? std::nullopt : std::optional<Key>(Key::CtrlN);
    case GLFW_KEY_O: return shift ? std::nullopt : std::optional<Key>(Key::CtrlO);
    case GLFW_KEY_S: return shift ? Key::CtrlShiftS : Key::CtrlS;
    case GLFW_KEY_Z: return shift ? Key::CtrlShiftZ : Key::CtrlZ;
    case GLFW_KEY_Y: return shift ? std::nullopt : std::optional<Key>(Key::CtrlY);
    case GLFW_KEY_E: return shift ? std::optional<Key>(Key::CtrlShiftE) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<Key> studio_key(int glfw_key) {
    switch (glfw_key) {
    case GLFW_KEY_1:
    case GLFW_KEY_KP_1:
        return Key::Num1;
    case GLFW_KEY_2:
    case GLFW_KEY_KP_2:
        return Key::Num2;
    case GLFW_KEY_3:
    case GLFW_KEY_KP_3:
        return Key::Num3;
    case GLFW_KEY_SPACE:
        return Key::Space;
    case GLFW_KEY_R:
        return Key::R;
    case GLFW_KEY_E:
        return Key::E;
    case GLFW_KEY_T:
        return Key::T;
    case GLFW_KEY_F1:
        return Key::F1;
    case GLFW_KEY_F12:
        return Key::F12;
    case GLFW_KEY_ESCAPE:
        return Key::Escape;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        return Key::Enter;
    default:
        return std::nullopt;
    }
}

// Installed before ImGui's backend, which then calls these from its own callbacks.
void on_key(GLFWwindow* window, int key, int, int action, int mods) {
    ShellInput& input = input_of(window);
    input.activity = true;
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
    const std::optional<Key> k = (mods & GLFW_MOD_CONTROL) ? studio_chord(key, (mods & GLFW_MOD_SHIFT) != 0)
                                                           : studio_key(key);
    if (k) input.keys.push_back(*k);
}
void on_close(GLFWwindow* window) {
    ShellInput& input = input_of(window);
    input.activity = true;
    input.close_requested = true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}
void on_char(GLFWwindow* window, unsigned int) { input_of(window).activity = true; }
void on_mouse_button(GLFWwindow* window, int, int, int) { input_of(window).activity = true; }
void on_scroll(GLFWwindow* window, double, double) { input_of(window).activity = true; }
void on_cursor_enter(GLFWwindow* window, int) { input_of(window).activity = true; }
void on_focus(GLFWwindow* window, int) { input_of(window).activity = true; }
// Not chained by ImGui 1.86 (it polls the cursor), so these stay ours alone.
void on_cursor_pos(GLFWwindow* window, double, double) { input_of(window).activity = true; }
void on_refresh(GLFWwindow* window) { input_of(window).activity = true; }
void on_framebuffer_size(GLFWwindow* window, int, int) { input_of(window).activity = true; }
void on_content_scale(GLFWwindow* window, float x_scale, float) {
    ShellInput& input = input_of(window);
    input.activity = true;
    input.content_scale = x_scale;
}

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
    glfwSetWindowContentScaleCallback(window, on_content_scale);
    glfwSetWindowCloseCallback(window, on_close);
}

// A monitor's content scale as the interface scale: within the range --scale accepts, 1 when unknown.
float usable_scale(float content_scale) {
    if (!std::isfinite(content_scale) || content_scale <= 0) return 1.0f;
    return std::clamp(content_scale, static_cast<float>(MIN_SCALE), static_cast<float>(MAX_SCALE));
}

int scaled(float points, float pixels_per_point) { return static_cast<int>(std::lround(points * pixels_per_point)); }

// Sizes the window (and its minimum) so that `logical` points show at `scale` pixels per point.
void fit_window(GLFWwindow* window, ImVec2 logical, float scale) {
    int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(window, &win_w, &win_h);
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    const float pixels_per_coord =
        win_w > 0 && fb_w > 0 ? static_cast<float>(fb_w) / static_cast<float>(win_w) : 1.0f;
    const float coords_per_point = scale / pixels_per_coord;
    glfwSetWindowSizeLimits(window, scaled(MIN_WIDTH, coords_per_point), scaled(MIN_HEIGHT, coords_per_point),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    const int w = scaled(logical.x, coords_per_point), h = scaled(logical.y, coords_per_point);
    if (w != win_w || h != win_h) glfwSetWindowSize(window, w, h);
}

// Loads the fonts for `scale` and, once the renderer has made its font texture, replaces that texture.
void load_fonts_for(float scale, bool replace_texture) {
    if (replace_texture) ImGui_ImplOpenGL3_DestroyFontsTexture();
    load_fonts(scale);
    if (replace_texture) ImGui_ImplOpenGL3_CreateFontsTexture();
}

// Puts this frame's ImGui input in logical points; the GLFW backend filled the display size and the
// pointer in window coordinates.
void use_logical_points(GLFWwindow* window, float scale, int fb_w, int fb_h) {
    ImGuiIO& io = ImGui::GetIO();
    int win_w = 0, win_h = 0;
    glfwGetWindowSize(window, &win_w, &win_h);
    const ImVec2 logical(static_cast<float>(fb_w) / scale, static_cast<float>(fb_h) / scale);
    if (ImGui::IsMousePosValid(&io.MousePos) && win_w > 0 && win_h > 0) {
        io.MousePos.x *= logical.x / static_cast<float>(win_w);
        io.MousePos.y *= logical.y / static_cast<float>(win_h);
    }
    io.DisplaySize = logical;
    // The renderer sizes its viewport as int(DisplaySize × FramebufferScale): a factor a hair above the
    // scale keeps that product from truncating to one pixel short of the framebuffer.
    ImVec2 factor(scale, scale);
    while (static_cast<int>(logical.x * factor.x) < fb_w) factor.x = std::nextafter(factor.x, 2 * factor.x);
    while (static_cast<int>(logical.y * factor.y) < fb_h) factor.y = std::nextafter(factor.y, 2 * factor.y);
    io.DisplayFramebufferScale = factor;
}

// The back buffer as the studio wants it: top row first, RGBA, opaque.
FrameImage read_back_buffer(int width, int height) {
    FrameImage image;
    image.width = width;
    image.height = height;
    const size_t stride = static_cast<size_t>(width) * 4;
    image.pixels.resize(stride * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    uint8_t* data = image.pixels.data();
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(data + stride * y, data + stride * (y + 1), data + stride * (height - 1 - y));
    // The window is opaque whatever the blending left in the alpha channel.
    for (size_t i = 3; i < image.pixels.size(); i += 4) data[i] = 255;
    return image;
}

// Copies of the square logo at common icon sizes, box-filtered with alpha weighting. The full 256 x 256
// image alone would not do: as _NET_WM_ICON it needs an X request larger than servers without the
// BIG-REQUESTS extension accept, and the window then has no icon at all.
std::vector<DecodedImage> icon_images(const DecodedImage& logo) {
    std::vector<DecodedImage> icons;
    if (logo.width != logo.height) return icons;
    for (int size : {16, 32, 64, 128}) {
        if (logo.width < size || logo.width % size != 0) continue;
        const int f = logo.width / size;
        DecodedImage icon{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint32_t sum[4] = {0, 0, 0, 0};
                for (int sy = 0; sy < f; ++sy)
                    for (int sx = 0; sx < f; ++sx) {
                        const uint8_t* p =
                            &logo.pixels[(static_cast<size_t>(y * f + sy) * logo.width + x * f + sx) * 4];
                        for (int k = 0; k < 3; ++k) sum[k] += p[k] * p[3];
                        sum[3] += p[3];
                    }
                uint8_t* out = &icon.pixels[(static_cast<size_t>(y) * size + x) * 4];
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<uint8_t>(sum[3] ? (sum[k] + sum[3] / 2) / sum[3] : 0);
                out[3] = static_cast<uint8_t>((sum[3] + f * f / 2) / (f * f));
            }
        icons.push_back(std::move(icon));
    }
    return icons;
}

// Textures made for the studio, deleted before the context goes away.
struct TextureStore {
    std::vector<GLuint> ids;

    std::optional<Texture> upload(int w, int h, const uint8_t* rgba) {
        if (w <= 0 || h <= 0 || !rgba) return std::nullopt;
        GLuint id = 0;
        glGenTextures(1, &id);
        if (id == 0) return std::nullopt;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        ids.push_back(id);
        return Texture{id, w, h};
    }

    ~TextureStore() {
        if (!ids.empty()) glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
    }
};

// Runs frames until the window closes; returns the exit status the studio asked for (0 when the user
// closed the window).
int run_frames(GLFWwindow* window, ShellInput& input, Studio& studio, float scale, bool scale_fixed) {
    int status = 0;
    bool repaint = true;
    int settle = SETTLE_FRAMES;
    std::optional<FrameImage> pending_image;
    std::string title = WINDOW_TITLE;
    std::optional<double> wake_at; // the studio's next timed work (the recovery file) needs a frame then
    while (!glfwWindowShouldClose(window)) {
        double wait = ImGui::GetIO().WantTextInput ? CARET_WAKE_SECONDS : -1;
        if (wake_at) {
            const double until = std::max(*wake_at - glfwGetTime(), 0.0);
            wait = wait < 0 ? until : std::min(wait, until);
        }
        if (repaint || settle > 0 || pending_image || wait == 0)
            glfwPollEvents();
        else if (wait > 0)
            glfwWaitEventsTimeout(wait);
        else
            glfwWaitEvents();
        if (input.activity) {
            settle = SETTLE_FRAMES;
            input.activity = false;
        }
        if (glfwWindowShouldClose(window)) break;

        int fb_width = 0, fb_height = 0;
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        if (fb_width <= 0 || fb_height <= 0) { // minimised: nothing to draw until restored
            glfwWaitEvents();
            continue;
        }
        if (input.content_scale) {
            const float monitor = usable_scale(*input.content_scale);
            input.content_scale.reset();
            if (!scale_fixed && monitor != scale) {
                // The window keeps its size in points, so the layout stays as it was on the old monitor.
                // The last frame's size is taken, as the framebuffer may already follow the new monitor.
                const ImVec2 last = ImGui::GetIO().DisplaySize;
                const ImVec2 logical =
                    last.x > 0 && last.y > 0
                        ? last
                        : ImVec2(static_cast<float>(fb_width) / scale, static_cast<float>(fb_height) / scale);
                scale = monitor;
                load_fonts_for(scale, true);
                fit_window(window, logical, scale);
                continue; // the next pass sees the new framebuffer size
            }
        }

        FrameIO io;
        io.now = glfwGetTime();
        io.keys = std::move(input.keys);
        input.keys.clear();
        io.text_focus = ImGui::GetIO().WantTextInput; // left by the previous frame
        io.image = std::move(pending_image);
        pending_image.reset();
        io.close_requested = input.close_requested;
        input.close_requested = false;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        use_logical_points(window, scale, fb_width, fb_height);
        ImGui::NewFrame();
        run_frame(studio, io);
        ImGui::Render();

        Rgba clear = PANEL_FILL[index_of(studio.model.theme)];
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (io.want_image) pending_image = read_back_buffer(fb_width, fb_height);
        glfwSwapBuffers(window);

        repaint = io.repaint;
        wake_at = io.wake_at;
        if (settle > 0) --settle;
        if (io.title != title) {
            title = io.title;
            glfwSetWindowTitle(window, title.c_str());
        }
        if (io.close) {
            status = io.exit_status;
            glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
    }
    return status;
}

} // namespace

int open_studio_window(const StartupOptions& startup) {
    // A document named on the command line is read and checked before any window opens.
    StartupOptions options = startup;
    if (std::optional<std::string> error = load_startup_document(options)) {
        std::fprintf(stderr, "%s\n", expr::sanitize_utf8(*error).c_str());
        return 1;
    }
    g_glfw_error.clear();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail("cannot initialise GLFW");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, WINDOW_CLASS);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, WINDOW_CLASS);
    // Sized for the primary monitor's scale first (and in pixels, as on X11); corrected below once the
    // window knows its own monitor and coordinates.
    const bool scale_fixed = options.scale.has_value();
    float scale = options.scale.value_or(1.0f);
    if (!scale_fixed) {
        float x_scale = 1, y_scale = 1;
        if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &x_scale, &y_scale);
        scale = usable_scale(x_scale);
    }
    GLFWwindow* window = glfwCreateWindow(scaled(WINDOW_WIDTH, scale), scaled(WINDOW_HEIGHT, scale), WINDOW_TITLE,
                                          nullptr, nullptr);
    if (!window) {
        int status = fail("cannot create the window");
        glfwTerminate();
        return status;
    }
    if (!scale_fixed) {
        float x_scale = 1, y_scale = 1;
        glfwGetWindowContentScale(window, &x_scale, &y_scale);
        scale = usable_scale(x_scale);
    }
    fit_window(window, ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT), scale);
    if (std::optional<DecodedImage> logo = decode_logo()) {
        std::vector<DecodedImage> icons = icon_images(*logo);
        std::vector<GLFWimage> images;
        for (DecodedImage& icon : icons) images.push_back({icon.width, icon.height, icon.pixels.data()});
        if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    ShellInput input;
    glfwSetWindowUserPointer(window, &input);
    install_callbacks(window);

    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing persists from one run to the next
    io.LogFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    enable_keyboard_navigation(io, GLFW_KEY_ENTER);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context);
        glfwDestroyWindow(window);
        glfwTerminate();
        std::fprintf(stderr, "Error: cannot initialise the OpenGL renderer\n");
        return 1;
    }
    load_fonts_for(scale, false);

    int status = 0;
    {
        TextureStore textures;
        TextureUploader upload = [&textures](const char*, int w, int h, const uint8_t* rgba) {
            return textures.upload(w, h, rgba);
        };
        auto studio = std::make_unique<Studio>(options);
        studio->ui.logo = upload_logo(upload);
        check_recovery(*studio);
        status = run_frames(window, input, *studio, scale, scale_fixed);
        // A normal exit leaves no recovery file behind.
        remove_recovery(*studio);
        studio.reset();
    } // textures deleted while the context is still current

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}

} // namespace app
