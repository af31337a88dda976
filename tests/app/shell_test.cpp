// Platform layer: PNG screenshots, the embedded logo, font coverage, the ImGui painter and the headless
// shell.
#include <fstream>

#include <gtest/gtest.h>

#include <imgui.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/platform/assets.h"
#include "app/catalog.h"
#include "app/cli.h"
#include "app/platform/fonts.h"
#include "app/shells/headless_shell.h"
#include "app/platform/imgui_painter.h"
#include "app/platform/logo.h"
#include "app/platform/screenshot.h"

namespace {

namespace fs = std::filesystem;
using app::FrameImage;
using app::Rgba;
using app::Vec2f;

// A fresh directory per test, removed afterwards.
class TempDir {
public:
    // Makes a unique directory from the pattern; if mkdtemp fails, path_ stays empty.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zv_shell_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    // Gives the owner full rights back first, because one test leaves a folder with read and
    // execute only, and remove_all could not delete inside it otherwise. Errors are collected in
    // ec so the destructor never throws.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    // Lets a test write dir / "name" and get a string path for calls that take std::string.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The header fields as stored in the file; interlace starts at -1 so an unread header cannot pass
// for PNG_INTERLACE_NONE.
struct PngFile {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = -1;
    std::vector<uint8_t> pixels; // as stored (filled only for 8-bit RGBA)
};

// Reads a PNG with libpng's low-level API so the stored header is checked, not a converted one.
bool read_png(const std::string& path, PngFile& out) {
    // Returns false only when the file cannot be opened or libpng reports an error while reading.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng jumps back here on any read error; the structs and file are released and the read
    // counts as failed. rows is declared above so it exists when control returns here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    out.interlace = png_get_interlace_type(png, info);
    // Other formats return true with only the header filled, so a pixel comparison against them
    // sees an empty buffer.
    if (out.bit_depth == 8 && out.color_type == PNG_COLOR_TYPE_RGBA) {
        out.pixels.resize(size_t{out.width} * out.height * 4);
        // Each row pointer addresses its slice of pixels, so libpng decodes straight into the
        // buffer, top row first.
        for (png_uint_32 y = 0; y < out.height; ++y) rows.push_back(&out.pixels[size_t{y} * out.width * 4]);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Every pixel is opaque, so saving must keep the values exactly. Channels wrap through uint8_t: x
// 40, y 0 gives red 280, stored as 24.
FrameImage opaque_pattern(int w, int h) {
    FrameImage image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(x ^ y);
            p[3] = 255;
        }
    return image;
}

// ---------------------------------------------------------------------------------------------------------
// save_png
// ---------------------------------------------------------------------------------------------------------

TEST(SavePng, WindowSizedImageRoundTripsAsEightBitRgba) {
    TempDir dir;
    FrameImage image = opaque_pattern(1400, 860);
    const std::string path = dir / "shot.png";
    // save_png reports success as an empty optional and failure as a message.
    ASSERT_EQ(app::save_png(path, image), std::nullopt);

    PngFile file;
    ASSERT_TRUE(read_png(path, file));
    EXPECT_EQ(file.width, 1400u);
    EXPECT_EQ(file.height, 860u);
    EXPECT_EQ(file.bit_depth, 8);
    EXPECT_EQ(file.color_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(file.interlace, PNG_INTERLACE_NONE);
    // Byte-for-byte equality across all 1400 × 860 × 4 values checks both the channel order and
    // the row order.
    EXPECT_TRUE(file.pixels == image.pixels) << "opaque pixels must keep their exact values, top row first";
}

// Input is premultiplied and the file must hold straight alpha. Worked for the first case: 128
// decodes to about 0.216 linear, divided by alpha 128/255 gives about 0.430, which encodes to
// about 0.687, and 0.687 × 255 rounds to 175.
TEST(SavePng, TranslucentPixelsAreUnpremultipliedInLinearLight) {
    // Expected values worked out from the sRGB transfer pair: decode, divide by alpha, encode, round.
    struct Case {
        Rgba premultiplied, straight;
    } const CASES[] = {
        {{128, 0, 0, 128}, {175, 0, 0, 128}}, // half-covered mid red: brighter than the naive 255
        {{10, 10, 10, 20}, {55, 55, 55, 20}}, // linear segment of the decode (C <= 10)
        {{64, 128, 200, 200}, {72, 143, 223, 200}},
        {{1, 2, 3, 4}, {38, 55, 68, 4}},              // tiny alpha magnifies small values
        {{255, 255, 255, 128}, {255, 255, 255, 128}}, // brighter than alpha allows: saturates
        {{5, 0, 0, 1}, {167, 0, 0, 1}},
        {{37, 99, 235, 0}, {37, 99, 235, 0}},   // alpha 0: no division, colour kept
        {{12, 16, 26, 255}, {12, 16, 26, 255}}, // opaque: unchanged
    };
    const int n = static_cast<int>(std::size(CASES));
    // One row of n pixels built from the cases in order, so pixel i is checked against CASES[i].
    FrameImage image{n, 1, {}};
    for (const Case& c : CASES)
        image.pixels.insert(image.pixels.end(),
                            {c.premultiplied.r, c.premultiplied.g, c.premultiplied.b, c.premultiplied.a});
    TempDir dir;
    ASSERT_EQ(app::save_png(dir / "alpha.png", image), std::nullopt);
    PngFile file;
    ASSERT_TRUE(read_png(dir / "alpha.png", file));
    // Confirms the file came back as 8-bit RGBA of the right length before indexing into it.
    ASSERT_EQ(file.pixels.size(), size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = &file.pixels[size_t(i) * 4];
        Rgba got{p[0], p[1], p[2], p[3]};
        const Rgba& want = CASES[i].straight;
        EXPECT_EQ(got, want) << "pixel " << i << ": got (" << int(got.r) << "," << int(got.g) << ","
                             << int(got.b) << "," << int(got.a) << ")";
    }
}

// Only the text after the last dot of the final path component, compared without case, selects
// PNG.
TEST(SavePng, FormatIsChosenByTheLastExtensionIgnoringCase) {
    TempDir dir;
    FrameImage image = opaque_pattern(4, 3);
    for (const char* name : {"out.PNG", "out.Png", "multi.dots.png"}) {
        EXPECT_EQ(app::save_png(dir / name, image), std::nullopt) << name;
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    // A directory named folder.png, so folder.png/out has a final component with no extension even
    // though a parent looks like a PNG.
    fs::create_directory(dir / "folder.png");
    for (const char* name : {"out.jpg", "out", "out.png.jpg", "folder.png/out", ".png", "out.", "out.pngx"}) {
        std::optional<std::string> error = app::save_png(dir / name, image);
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_NE(error->find("unsupported image format"), std::string::npos) << *error;
        EXPECT_NE(error->find("png"), std::string::npos)
            << "the message names the supported format: " << *error;
        // Fails only if a regular file was created, so the pre-made folder.png directory does not
        // count against the check.
        EXPECT_FALSE(fs::exists(dir / name) && fs::is_regular_file(dir / name))
            << name << " must not be written";
    }
}

// The returned message must be exactly the strerror text of the failing call.
TEST(SavePng, FileCreationFailuresReportTheSystemDescription) {
    TempDir dir;
    FrameImage image = opaque_pattern(8, 8);
    EXPECT_EQ(app::save_png(dir / "missing/dir/shot.png", image), std::string(std::strerror(ENOENT)));
    // A NUL would make fopen create a shorter name than the one asked for.
    EXPECT_EQ(app::save_png(dir / std::string("cut\0off.png", 11), image),
              std::string(std::strerror(EINVAL)));
    EXPECT_FALSE(fs::exists(dir / "cut"));
    // Unwritable even for root: the parent is a regular file.
    { std::ofstream(dir / "plain.txt") << "x"; }
    EXPECT_EQ(app::save_png(dir / "plain.txt/shot.png", image), std::string(std::strerror(ENOTDIR)));

    // Skipped for root, which would be allowed to write into the locked folder.
    if (geteuid() != 0) { // root ignores directory permissions
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(app::save_png(dir / "locked/shot.png", image), std::string(std::strerror(EACCES)));
    }
}

// A line break, a space and non-ASCII characters are all legal in file names and must reach the
// file system unchanged.
TEST(SavePng, UnusualButValidFileNamesWork) {
    TempDir dir;
    FrameImage image = opaque_pattern(2, 2);
    for (const char* name : {"line\nbreak.png", "spaced name.png", "θ-π.png"}) {
        EXPECT_EQ(app::save_png(dir / name, image), std::nullopt) << name;
        PngFile file;
        EXPECT_TRUE(read_png(dir / name, file)) << name;
    }
}

TEST(SavePng, ScreenshotsReplaceTheTargetWholeOrNotAtAll) {
    TempDir dir;
    // A screenshot is written beside its target and renamed over it: a link is replaced, never written
    // through (the link here leads to a device that fails every write).
    fs::create_symlink("/dev/full", dir.path() / "full.png");
    // Succeeds even though the link's target fails every write, which shows the data went to a new
    // file beside it.
    ASSERT_EQ(app::save_png(dir / "full.png", opaque_pattern(64, 64)), std::nullopt);
    // symlink_status does not follow links, so this sees the entry itself: the link has been
    // replaced by a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "full.png")));
    // A folder that does not exist: the system's reason, and nothing written anywhere.
    std::optional<std::string> error = app::save_png((dir.path() / "gone" / "shot.png").string(), opaque_pattern(8, 8));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(std::strerror(ENOENT)), std::string::npos) << *error;
    // Exactly one entry, full.png, remains: no temporary file was left behind and no gone folder
    // was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(SavePng, PixelBufferMustMatchTheImageSize) {
    TempDir dir;
    FrameImage image = opaque_pattern(10, 10);
    FrameImage short_buffer = image;
    short_buffer.pixels.pop_back();
    FrameImage long_buffer = image;
    long_buffer.pixels.push_back(0);
    FrameImage empty{0, 0, {}};
    // The width's magnitude times 4 × 4 equals the 64-byte buffer, so the negative width itself
    // must be rejected, not only a size mismatch.
    FrameImage negative{-4, 4, std::vector<uint8_t>(64)};
    for (const FrameImage* bad : {&short_buffer, &long_buffer, &empty, &negative}) {
        std::optional<std::string> error = app::save_png(dir / "bad.png", *bad);
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->empty());
        // A rejected image must not leave even an empty file.
        EXPECT_FALSE(fs::exists(dir / "bad.png"));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Embedded logo
// ---------------------------------------------------------------------------------------------------------

TEST(Logo, EmbeddedImageDecodesToA256SquareRoundedTile) {
    std::optional<app::DecodedImage> logo = app::decode_logo();
    ASSERT_TRUE(logo.has_value());
    ASSERT_EQ(logo->width, 256);
    ASSERT_EQ(logo->height, 256);
    ASSERT_EQ(logo->pixels.size(), 256u * 256u * 4u);
    // Pixels are row-major RGBA, so alpha sits at byte (y × 256 + x) × 4 + 3; for (20, 128) that
    // is byte 131155.
    auto alpha = [&](int x, int y) { return logo->pixels[(size_t(y) * 256 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << "rounded corners are transparent";
    EXPECT_EQ(alpha(255, 255), 0);
    EXPECT_EQ(alpha(128, 128), 255) << "the tile itself is opaque";
    EXPECT_EQ(alpha(20, 128), 255);
}

TEST(Logo, DecoderRejectsDataThatIsNotACompletePng) {
    std::span<const uint8_t> png = app::embedded_logo_png();
    const uint8_t garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2, 3};
    // An empty span, a different format's header, a bare signature and a half-length copy of the
    // real logo must all fail rather than yield a partial image.
    EXPECT_FALSE(app::decode_png({}).has_value());
    EXPECT_FALSE(app::decode_png(garbage).has_value());
    EXPECT_FALSE(app::decode_png(png.first(8)).has_value()) << "signature only";
    EXPECT_FALSE(app::decode_png(png.first(png.size() / 2)).has_value()) << "truncated image data";
}

// ---------------------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------------------

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The ranges are inclusive pairs ending at a 0 entry; being 16-bit, they cannot cover code points
// above U+FFFF.
bool in_ranges(char32_t cp) {
    for (const uint16_t* r = app::glyph_ranges(); r[0] != 0; r += 2)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

// Every fixed text the program can show: the catalog, the command-line texts and the interface labels that
// hold characters beyond ASCII.
std::vector<std::string> program_texts() {
    std::vector<std::string> texts = {
        app::help_text(),
        app::preset_list_text(),
        "θ max",
        "Integral ∫ f(x)dx",
        "x₁ lower",
        "x₂ upper",
        "4D Depth d₄",
        "Sliders a · b · c · Speed",
        "3D Planes (XY · XZ · YZ)",
        "Bounds ±",
        "u ∈ [0, u_max]",
        "→",
        "↔",
        "…",
        "—",
        "Schläfli",
        "ψ",
        "Γ",
        "Δ",
        "R⁴",
        "S¹ × S¹ in S³",
        "max_{i<j}",
        "√(x²+y²)",
        "Zorvane — 2D / 3D / 4D Graphical Calculator Studio",
        "−",
        "π",
        "τ",
        "ϴ",
        "\xEF\xBF\xBD",
    };
    // Skips null pointers, so preset fields that are null add nothing.
    auto add = [&](const char* s) {
        if (s) texts.emplace_back(s);
    };
    for (const app::Preset2D& p : app::presets_2d()) {
        for (const char* s : {p.id, p.title, p.category, p.description}) add(s);
        for (const char* e : p.equations) add(e);
    }
    for (const app::Preset3D& p : app::presets_3d()) {
        for (const char* s : {p.id, p.title, p.category, p.description}) add(s);
        for (const char* e : p.equations) add(e);
    }
    for (const app::Preset4D& p : app::presets_4d()) {
        // 4D presets also carry a formula, a slice equation and lists for the manifold and complex
        // representations, all of which can be shown.
        for (const char* s : {p.id, p.title, p.category, p.description, p.formula, p.slice_equation}) add(s);
        for (const char* s : p.manifold) add(s);
        for (const char* s : p.complex) add(s);
    }
    return texts;
}

TEST(Fonts, GlyphRangesCoverEveryProgramText) {
    for (const std::string& text : program_texts())
        for (char32_t cp : code_points(text))
            if (cp >= 0x20) { // line feeds break lines, they are not drawn
                EXPECT_TRUE(in_ranges(cp)) << "U+" << std::hex << uint32_t(cp) << " of \"" << text << "\"";
            }
}

TEST(Fonts, EveryFaceHasAGlyphForEveryProgramCharacter) {
    // Constructing the shell builds the font atlas that app::font looks up.
    app::HeadlessShell shell; // a context with the atlas built
    std::vector<char32_t> needed;
    for (const std::string& text : program_texts())
        for (char32_t cp : code_points(text))
            if (cp >= 0x20) needed.push_back(cp);
    for (auto style : {app::FontStyle::Regular, app::FontStyle::Strong, app::FontStyle::Mono,
                       app::FontStyle::MonoStrong}) {
        ImFont* f = app::font(style, 13.f);
        ASSERT_NE(f, nullptr);
        // The glyph drawn for the code point is its own (U+FFFD lies past the trimmed index and is
        // reached as the fallback glyph, which is its own glyph too).
        for (char32_t cp : needed) {
            const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(cp));
            EXPECT_TRUE(g != nullptr && g->Codepoint == cp)
                << "style " << int(style) << " lacks U+" << std::hex << uint32_t(cp);
        }
    }
}

TEST(Fonts, LookupPicksTheNearestBakedSizePerStyle) {
    app::HeadlessShell shell;
    using app::FontStyle;
    struct Case {
        float asked, baked;
    } const CASES[] = {{9.5f, 9.5f}, {13.f, 13.f},  {16.5f, 16.5f}, {12.9f, 13.f}, {10.6f, 10.5f},
                       {1.f, 9.5f},  {40.f, 16.5f}, {14.5f, 13.5f}, {15.5f, 16.5f}};
    for (FontStyle style : {FontStyle::Regular, FontStyle::Strong, FontStyle::Mono, FontStyle::MonoStrong})
        for (const Case& c : CASES) {
            ImFont* f = app::font(style, c.asked);
            ASSERT_NE(f, nullptr);
            EXPECT_FLOAT_EQ(f->FontSize, c.baked) << "asked " << c.asked;
            // Asking for the baked size directly returns the same font object, not a second copy.
            EXPECT_EQ(f, app::font(style, c.baked));
        }
    EXPECT_NE(app::font(FontStyle::Regular, 13), app::font(FontStyle::Strong, 13));
    EXPECT_NE(app::font(FontStyle::Mono, 13), app::font(FontStyle::MonoStrong, 13));
    EXPECT_EQ(ImGui::GetIO().FontDefault, app::font(FontStyle::Regular, 13));
    // Monospace faces really are monospace, proportional ones are not.
    ImFont* mono = app::font(FontStyle::Mono, 12);
    // In a monospace face narrow and wide letters advance alike, so both four-letter strings
    // measure the same.
    EXPECT_FLOAT_EQ(mono->CalcTextSizeA(12, FLT_MAX, 0, "iiii").x,
                    mono->CalcTextSizeA(12, FLT_MAX, 0, "WWWW").x);
    ImFont* sans = app::font(FontStyle::Regular, 12);
    EXPECT_LT(sans->CalcTextSizeA(12, FLT_MAX, 0, "iiii").x, sans->CalcTextSizeA(12, FLT_MAX, 0, "WWWW").x);
}

TEST(Fonts, LoadFontsBuildsAFreshContextsAtlasWithRegular13AsDefault) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    // A fresh context has no atlas entries, so lookups return nullptr until load_fonts runs.
    EXPECT_EQ(app::font(app::FontStyle::Regular, 13), nullptr) << "no fonts before load_fonts()";
    app::load_fonts();
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_TRUE(io.Fonts->IsBuilt());
    ASSERT_NE(io.FontDefault, nullptr);
    EXPECT_FLOAT_EQ(io.FontDefault->FontSize, 13.f);
    EXPECT_EQ(io.FontDefault, app::font(app::FontStyle::Regular, 13));
    EXPECT_EQ(io.FontDefault->FallbackChar, 0xFFFD) << "unknown characters show the replacement glyph";
    // What stays in memory: no copy of the faces, and a glyph index that ends below U+FFFD, whose
    // glyph (and that of a character no range holds) is still found.
    for (const ImFontConfig& config : io.Fonts->ConfigData) EXPECT_EQ(config.FontData, nullptr);
    for (const ImFont* f : io.Fonts->Fonts) {
        // The lookup index ends at 0x2300 or earlier, so U+FFFD and the CJK code points lie past
        // it and resolve to the fallback glyph, while U+221A still has its own entry.
        EXPECT_LE(f->IndexLookup.Size, 0x2300);
        for (ImWchar c : {ImWchar{0xFFFD}, ImWchar{0x4E00}, ImWchar{0x2F00}}) EXPECT_EQ(f->FindGlyph(c)->Codepoint, 0xFFFD);
        EXPECT_EQ(f->FindGlyph(0x221A)->Codepoint, 0x221A); // √, near the index's end
        EXPECT_EQ(f->GetCharAdvance(0xFFFD), f->FallbackAdvanceX);
    }
    app::load_fonts(); // loading again replaces rather than appends
    EXPECT_EQ(io.Fonts->Fonts.Size, 40);
    ImGui::DestroyContext(context); // must not free the embedded font data
    // Restores whatever context was current before, so later tests find the one they expect.
    ImGui::SetCurrentContext(previous);
}

// ---------------------------------------------------------------------------------------------------------
// ImGuiPainter
// ---------------------------------------------------------------------------------------------------------

struct Tri {
    ImVec2 p[3];
    ImU32 c[3];
};

// The triangles a draw list holds, resolved through each command's vertex offset.
std::vector<Tri> triangles_of(const ImDrawList& list) {
    std::vector<Tri> out;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
            Tri t{};
            for (int k = 0; k < 3; ++k) {
                unsigned v = cmd.VtxOffset + list.IdxBuffer[int(i) + k];
                EXPECT_LT(v, unsigned(list.VtxBuffer.Size));
                if (v >= unsigned(list.VtxBuffer.Size)) return out;
                t.p[k] = list.VtxBuffer[int(v)].pos;
                t.c[k] = list.VtxBuffer[int(v)].col;
            }
            out.push_back(t);
        }
    }
    return out;
}

// One open ImGui frame of a headless context, with the foreground list to paint into.
class PainterTest : public ::testing::Test {
protected:
    // Relies on the shell member, built before SetUp, having made its context current.
    void SetUp() override {
        ImGui::NewFrame();
        list = ImGui::GetForegroundDrawList();
    }
    // Ends the frame without rendering, which is enough to close it for the next test.
    void TearDown() override { ImGui::EndFrame(); }

    app::HeadlessShell shell;
    ImDrawList* list = nullptr;
};

TEST_F(PainterTest, LargeMeshesSplitIntoChunksWithoutLosingOrRewiringTriangles) {
    // 300 x 250 grid: 75,000 vertices. Triangles are shuffled so consecutive ones reference vertices far
    // apart, and a few span the whole array.
    const int W = 300, H = 250;
    std::vector<app::MeshVertex> vertices;
    // Each vertex's colour holds its index in the red, green and blue bytes, unique for all 75,000
    // vertices, so a triangle wired to the wrong vertex shows up in the colour comparison.
    for (int i = 0; i < W * H; ++i)
        vertices.push_back(
            {{float(i % W), float(i / W)}, Rgba{uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 255}});
    std::vector<std::array<uint32_t, 3>> tris;
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            // Each grid cell is split into two triangles along the diagonal from a to d.
            uint32_t a = y * W + x, b = a + 1, c = a + W, d = c + 1;
            tris.push_back({a, b, d});
            tris.push_back({a, d, c});
        }
    tris.push_back({0, uint32_t(W * H / 2), uint32_t(W * H - 1)});
    tris.push_back({7, 7, 7}); // degenerate, repeated vertex
    // A fixed seed keeps the shuffled order the same on every run.
    std::shuffle(tris.begin(), tris.end(), std::mt19937(42));
    std::vector<uint32_t> indices;
    for (auto& t : tris) indices.insert(indices.end(), t.begin(), t.end());
    indices.insert(indices.end(), {1, 2, uint32_t(W * H)}); // out of range: dropped
    indices.insert(indices.end(), {3, 4});                  // incomplete: ignored

    app::ImGuiPainter painter(list);
    painter.mesh(vertices, indices);

    std::vector<Tri> drawn = triangles_of(*list);
    // The out-of-range and incomplete index groups add no triangle, while the degenerate one is
    // kept, so the count equals tris exactly.
    ASSERT_EQ(drawn.size(), tris.size());
    for (size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const app::MeshVertex& v = vertices[tris[i][k]];
            ASSERT_EQ(drawn[i].p[k].x, v.pos.x) << "triangle " << i;
            ASSERT_EQ(drawn[i].p[k].y, v.pos.y) << "triangle " << i;
            ASSERT_EQ(drawn[i].c[k], IM_COL32(v.color.r, v.color.g, v.color.b, v.color.a))
                << "triangle " << i;
        }
    // Copying vertices per use would need three per triangle, about 446,700, whereas this bound
    // allows 75,000 plus at most 196,605 repeats across chunks.
    EXPECT_LE(list->VtxBuffer.Size, W * H + 3 * 65535)
        << "vertices are shared within a chunk, not copied per use";
}

TEST_F(PainterTest, SmallMeshesFollowEarlierPrimitivesWithStraightColours) {
    app::ImGuiPainter painter(list);
    // Draws a rectangle first, so the mesh has to be appended after earlier geometry in the same
    // list.
    painter.rect_filled({0, 0, 10, 10}, 0, Rgba{1, 2, 3, 255});
    const size_t before = triangles_of(*list).size();
    const app::MeshVertex v[] = {
        {{100, 100}, {255, 0, 0, 128}}, {{200, 100}, {0, 255, 0, 64}}, {{150, 200}, {0, 0, 255, 0}}};
    // Reversed indices, so the drawn triangle's first vertex is v[2], at x 150.
    const uint32_t idx[] = {2, 1, 0};
    painter.mesh(v, idx);
    std::vector<Tri> drawn = triangles_of(*list);
    ASSERT_EQ(drawn.size(), before + 1);
    const Tri& t = drawn.back();
    EXPECT_EQ(t.p[0].x, 150);
    EXPECT_EQ(t.c[0], IM_COL32(0, 0, 255, 0));
    EXPECT_EQ(t.c[1], IM_COL32(0, 255, 0, 64));
    EXPECT_EQ(t.c[2], IM_COL32(255, 0, 0, 128)) << "alpha is passed through, colour not premultiplied";
    // An empty vertex or index list draws nothing.
    painter.mesh({}, idx);
    painter.mesh(v, {});
    EXPECT_EQ(triangles_of(*list).size(), before + 1);
}

TEST_F(PainterTest, LongPolylinesStayInsideTheSixteenBitIndexRange) {
    // A fractional width takes ImGui's geometric anti-aliasing path, 4 vertices per point: 40,000 points
    // would need 160k vertices in one reserve. Every triangle must still join neighbouring points.
    std::vector<Vec2f> points;
    // x runs from 10 to about 1009.98 in steps of 0.025, and y alternates by 0.5 so the line is
    // not perfectly straight.
    for (int i = 0; i < 40000; ++i)
        points.push_back({10.f + static_cast<float>(i) * 0.025f, 300.f + static_cast<float>(i % 2) * 0.5f});
    app::ImGuiPainter painter(list);
    painter.polyline(points, 2.5f, Rgba{56, 189, 248, 255});
    std::vector<Tri> drawn = triangles_of(*list);
    ASSERT_FALSE(drawn.empty());
    float max_span = 0, min_x = 1e9f, max_x = -1e9f;
    for (const Tri& t : drawn)
        for (int k = 0; k < 3; ++k) {
            max_span = std::max(max_span, std::abs(t.p[k].x - t.p[(k + 1) % 3].x));
            min_x = std::min(min_x, t.p[k].x);
            max_x = std::max(max_x, t.p[k].x);
        }
    // Neighbouring points lie 0.025 apart, so any edge longer than 5 can only come from an index
    // that wrapped past 65535 onto a distant vertex.
    EXPECT_LT(max_span, 5.f) << "a triangle joins vertices from far apart: indices wrapped";
    // Together with the next check, shows the line reaches both its first and its last points, so
    // none of it was dropped.
    EXPECT_LT(min_x, 11.f);
    EXPECT_GT(max_x, 1009.f);
}

TEST_F(PainterTest, TextAnchorsShiftByTheMeasuredSize) {
    app::ImGuiPainter painter(list);
    const Vec2f pos{400, 300};
    const std::string_view text = "Zorvane θ≈π";
    Vec2f size = painter.measure_text(app::Font::Proportional, 13, text);
    EXPECT_GT(size.x, 40);
    EXPECT_GT(size.y, 10);
    Vec2f mono = painter.measure_text(app::Font::Monospace, 13, "0123456789");
    EXPECT_FLOAT_EQ(painter.measure_text(app::Font::Monospace, 13, "iiiiiiiiii").x, mono.x);

    // The top-left corner of the vertices added by one text draw, found by scanning only the
    // vertices appended after first.
    auto min_corner = [&](app::Anchor anchor) {
        int first = list->VtxBuffer.Size;
        painter.text(pos, anchor, app::Font::Proportional, 13, Rgba{255, 255, 255, 255}, text);
        Vec2f lo{1e9f, 1e9f};
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
            lo.x = std::min(lo.x, list->VtxBuffer[i].pos.x);
            lo.y = std::min(lo.y, list->VtxBuffer[i].pos.y);
        }
        return lo;
    };
    Vec2f ref = min_corner(app::Anchor::LeftTop);
    struct Case {
        app::Anchor anchor;
        // For example RightBottom moves the text by (-size.x, -size.y) relative to LeftTop.
        float fx, fy; // expected shift as a fraction of the text size
    } const CASES[] = {{app::Anchor::CenterTop, -0.5f, 0},  {app::Anchor::RightTop, -1, 0},
                       {app::Anchor::LeftCenter, 0, -0.5f}, {app::Anchor::CenterCenter, -0.5f, -0.5f},
                       {app::Anchor::RightBottom, -1, -1},  {app::Anchor::LeftBottom, 0, -1}};
    for (const Case& c : CASES) {
        Vec2f got = min_corner(c.anchor);
        // ImGui snaps text to whole pixels.
        EXPECT_NEAR(got.x - ref.x, c.fx * size.x, 1.0f) << int(c.anchor);
        EXPECT_NEAR(got.y - ref.y, c.fy * size.y, 1.0f) << int(c.anchor);
    }
}

TEST_F(PainterTest, ClipRectanglesIntersectAndRestore) {
    app::ImGuiPainter painter(list);
    app::Rect outer = painter.clip();
    {
        // Nested scopes intersect: {10, 20, 300, 200} and {100, 0, 500, 150} leave {100, 20, 300,
        // 150}.
        app::ClipScope a(painter, {10, 20, 300, 200});
        app::ClipScope b(painter, {100, 0, 500, 150});
        app::Rect r = painter.clip();
        EXPECT_EQ(r.min_x, 100);
        EXPECT_EQ(r.min_y, 20);
        EXPECT_EQ(r.max_x, 300);
        EXPECT_EQ(r.max_y, 150);
        ASSERT_FALSE(list->CmdBuffer.empty());
        EXPECT_EQ(list->CmdBuffer.back().ClipRect.z, 300) << "the clip reaches the draw command";
    }
    // Both scopes have ended, so the clip is back to the rectangle in force before them.
    app::Rect r = painter.clip();
    EXPECT_EQ(r.min_x, outer.min_x);
    EXPECT_EQ(r.max_y, outer.max_y);
}

// ---------------------------------------------------------------------------------------------------------
// HeadlessShell
// ---------------------------------------------------------------------------------------------------------

TEST(HeadlessShell, RestoresThePreviousContextAndStaysIndependentOfOtherShells) {
    // A context current before the shells exist, to check that each shell makes its own and then
    // puts this one back.
    ImGuiContext* outer = ImGui::CreateContext();
    ImGui::SetCurrentContext(outer);
    for (int round = 0; round < 2; ++round) {
        app::HeadlessShell shell(1000, 700);
        // The shell's own context is current while it lives.
        EXPECT_NE(ImGui::GetCurrentContext(), outer);
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 1000);
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "no imgui.ini is written";
        auto studio = shell.make_studio({});
        for (int i = 0; i < 3; ++i) shell.frame(*studio);
        ASSERT_NE(shell.draw_data(), nullptr);
        EXPECT_GT(shell.draw_data()->TotalVtxCount, 0);
        // The shell's clock moves 1/60 second per frame, so three frames give 0.05.
        EXPECT_NEAR(shell.clock, 3.0 / 60.0, 1e-12);
    }
    // Checked after two shells have been made and destroyed, so each restores the context it
    // found.
    EXPECT_EQ(ImGui::GetCurrentContext(), outer);
    ImGui::DestroyContext(outer);
}

TEST(HeadlessShell, ScreenshotAndExitWritesTheDeliveredImageThenCloses) {
    TempDir dir;
    app::HeadlessShell shell;
    app::StartupOptions options;
    options.screenshot_exit_path = dir / "exit.png";
    auto studio = shell.make_studio(options);
    std::optional<app::FrameIO> asked;
    // Up to ten frames for the studio to ask for an image; it must not close before it has
    // received one.
    for (int i = 0; i < 10 && !asked; ++i) {
        app::FrameIO io = shell.frame(*studio);
        EXPECT_FALSE(io.close);
        if (io.want_image) asked = io;
    }
    ASSERT_TRUE(asked.has_value()) << "the studio never asked for a frame image";
    // The delivered image, not anything the headless shell renders, is what the studio writes to
    // the screenshot path.
    shell.deliver_image(opaque_pattern(1400, 860));
    // The frame after delivery writes the file and asks to close with exit status 0.
    app::FrameIO io = shell.frame(*studio);
    EXPECT_TRUE(io.close);
    EXPECT_EQ(io.exit_status, 0);
    PngFile file;
    ASSERT_TRUE(read_png(dir / "exit.png", file));
    EXPECT_EQ(file.width, 1400u);
}

} // namespace
