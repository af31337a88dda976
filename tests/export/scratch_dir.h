// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp creates the folder and overwrites the six X's in the buffer with a unique
        // suffix.
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-export-XXXXXX").string();
        // On failure path_ stays empty, and the destructor then removes nothing.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Copying is barred so that only one object ever removes the folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Every entry's file name, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        // Directory order is unspecified, hence the sort. This throws if the folder was never
        // made.
        for (const auto& e : std::filesystem::directory_iterator(path_)) result.push_back(e.path().filename());
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Binary mode keeps the bytes as written; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, and write errors are not reported.
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace testing_support
