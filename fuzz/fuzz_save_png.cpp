// Fuzzes the PNG writer with awkward paths and small, possibly inconsistent images.
//
// Input layout (missing bytes read as zero):
//   byte 0   where the file goes: plain, a missing sub-directory, an existing one, onto a directory,
//            an over-long name, an over-long path, a hidden name, a name with line breaks, a link to
//            /dev/full (every write fails), over an existing longer file
//   byte 1   extension: .png in three letter cases, none, other formats, double extensions, a bare
//            dot, or raw bytes from the input
//   byte 2   length of the raw name stem (0..31 bytes, taken from the input; '/' becomes '_')
//   byte 3-4 width and height (0..64, 255 means -1)
//   byte 5   pixel buffer size: exact for most values, else one short, one long, empty or a quarter
//   rest     the raw stem and extension bytes, then the pixels (repeated to fill the buffer)
//
// Everything is written inside this process's temporary directory, emptied after every call and
// removed by the next fuzz process once this one has ended; a stem holds no '/', so no path can leave
// it. After a successful save the file must decode to the image's size with every alpha kept and every
// opaque pixel unchanged.
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/platform/screenshot.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SCRATCH_PREFIX = "zv_fuzz_png_";

// Removes the scratch directories of fuzz processes that have ended: libFuzzer finishes most runs with
// _Exit, so no exit handler of ours gets to clean up after itself.
void sweep_stale_scratch(const fs::path& tmp) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(SCRATCH_PREFIX)) continue;
        const std::string pid = name.substr(SCRATCH_PREFIX.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!fs::exists("/proc/" + pid, ec)) fs::remove_all(entry.path(), ec);
    }
}

// The scratch directory of this process, with an existing sub-directory, a directory named like a PNG
// file and a link to the always-full device.
const fs::path& scratch() {
    static const fs::path dir = [] {
        const fs::path tmp = fs::temp_directory_path();
        sweep_stale_scratch(tmp);
        const fs::path own = tmp / (std::string(SCRATCH_PREFIX) + std::to_string(getpid()));
        std::error_code ec;
        fs::remove_all(own, ec);
        if (!fs::create_directory(own, ec)) fuzz::fail("cannot create the scratch directory");
        fs::create_directory(own / "sub", ec);
        fs::create_directory(own / "taken.png", ec);
        fs::create_symlink("/dev/full", own / "full.png", ec);
        return own;
    }();
    return dir;
}

// Removes whatever the last call left, keeping the fixtures.
void clean_scratch() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "sub" || name == "taken.png" || name == "full.png") continue;
        fs::remove_all(entry.path(), ec);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch() / "sub", ec))
        fs::remove_all(entry.path(), ec);
}

std::string sanitized_stem(std::string_view raw) {
    std::string stem(raw);
    for (char& ch : stem)
        if (ch == '/') ch = '_';
    return stem;
}

std::string extension(uint8_t selector, fuzz::ByteReader& in) {
    static const char* const FIXED[] = {".png",  ".PNG",        ".Png",     "",  ".jpg",
                                        ".bmp",  ".png.txt",    ".tar.png", ".", ".pn",
                                        ".pngx", ".p\xC3\xA9g", ".PNG\n"};
    constexpr size_t FIXED_COUNT = sizeof FIXED / sizeof FIXED[0];
    if (selector % 16 < FIXED_COUNT) return FIXED[selector % 16];
    return "." + sanitized_stem(in.text(in.byte() % 8));
}

std::string make_path(uint8_t where, const std::string& stem, const std::string& ext) {
    const std::string base = scratch().string() + "/";
    switch (where % 10) {
    case 1:
        return base + "no/such/dir/" + stem + ext;
    case 2:
        return base + "sub/" + stem + ext;
    case 3:
        return base + "taken.png";
    case 4:
        return base + std::string(300, 'n') + stem + ext; // beyond NAME_MAX
    case 5: {
        std::string deep = base;
        for (int i = 0; i < 2100; ++i) deep += "./"; // beyond PATH_MAX
        return deep + stem + ext;
    }
    case 6:
        return base + ext; // ".png" alone names a hidden file without an extension
    case 7:
        return base + "line\nbreak\r" + stem + ext;
    case 8:
        return base + "full.png";
    case 9: {
        // A longer file already there: the save must truncate it.
        const std::string path = base + "old" + stem + ext;
        if (FILE* old = std::fopen(path.c_str(), "wb")) {
            const std::string filler(70000, 'z');
            std::fwrite(filler.data(), 1, filler.size(), old);
            std::fclose(old);
        }
        return path;
    }
    default:
        return base + stem + ext;
    }
}

int dimension(uint8_t b) { return b == 255 ? -1 : b % 65; }

// Decodes the written file and compares it with what was saved; the file ends with the IEND chunk, so
// nothing of an older, longer file survives.
void check_written(const std::string& path, const app::FrameImage& image) {
    static const uint8_t IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    uint8_t tail[12] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    fuzz::check(file != nullptr, "written file cannot be opened", path);
    const bool has_tail = std::fseek(file, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, file) == 12;
    std::fclose(file);
    fuzz::check(has_tail && std::memcmp(tail, IEND, 12) == 0, "written file does not end with IEND", path);

    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    fuzz::check(png_image_begin_read_from_file(&decoded, path.c_str()) != 0, "written file does not decode",
                path);
    decoded.format = PNG_FORMAT_RGBA;
    fuzz::check(decoded.width == static_cast<png_uint_32>(image.width) &&
                    decoded.height == static_cast<png_uint_32>(image.height),
                "written file has the wrong size");
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
    fuzz::check(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr) != 0,
                "written file does not decode", decoded.message);
    fuzz::check(pixels.size() == image.pixels.size(), "decoded buffer size differs");
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t alpha = image.pixels[i + 3];
        fuzz::check(pixels[i + 3] == alpha, "alpha changed");
        if (alpha == 255)
            for (size_t k = 0; k < 3; ++k)
                fuzz::check(pixels[i + k] == image.pixels[i + k], "opaque pixel changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ByteReader in(data, size);
    const uint8_t where = in.byte();
    const uint8_t ext_selector = in.byte();
    const uint8_t stem_length = in.byte() % 32;
    app::FrameImage image;
    image.width = dimension(in.byte());
    image.height = dimension(in.byte());
    const uint8_t buffer_mode = in.byte();
    const std::string stem = sanitized_stem(in.text(stem_length));
    const std::string ext = extension(ext_selector, in);
    const std::string path = make_path(where, stem, ext);

    const size_t exact =
        image.width > 0 && image.height > 0 ? static_cast<size_t>(image.width) * image.height * 4 : 0;
    size_t buffer = exact;
    switch (buffer_mode % 16) {
    case 12:
        buffer = exact > 0 ? exact - 1 : 0;
        break;
    case 13:
        buffer = exact + 1;
        break;
    case 14:
        buffer = 0;
        break;
    case 15:
        buffer = exact / 4;
        break;
    default:
        break;
    }
    const std::string_view fill = in.rest();
    image.pixels.resize(buffer);
    for (size_t i = 0; i < buffer && !fill.empty(); ++i)
        image.pixels[i] = static_cast<uint8_t>(fill[i % fill.size()]);

    const std::optional<std::string> error = app::save_png(path, image);
    if (error) {
        fuzz::check(!error->empty(), "empty error description");
    } else {
        fuzz::check(image.width > 0 && image.height > 0 && buffer == exact, "inconsistent image was saved");
        check_written(path, image);
    }
    clean_scratch();
    return 0;
}
