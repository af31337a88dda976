// Segments chained into polylines where they share an end point, so an implicit curve traced cell by cell
// (marching squares hands its segments over in cell order) becomes a few long lines instead of hundreds of
// two-point pieces. Works on any point type with `x` and `y` members (screen floats, world doubles).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

namespace plot2d {

// The polylines through `segments`. Ends join only where they are the very same point (neighbouring
// marching-squares cells compute a shared crossing from the same corner values, so their ends are equal
// bit for bit) and only where exactly two segments meet; at a junction of three or more the lines stop, so
// no branch is lost. A closed loop comes back to its first point. Every segment of non-zero length is used
// once; zero-length ones are dropped. Polylines come in the order of their first segment.
template <class P> std::vector<std::vector<P>> join_segments(std::span<const std::array<P, 2>> segments) {
    using Coord = decltype(P{}.x);
    struct Key {
        Coord x, y;
        bool operator==(const Key& o) const {
            return std::memcmp(this, &o, sizeof(Key)) == 0; // bitwise: -0 and 0 differ, like their sources
        }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            uint64_t bits[2] = {};
            std::memcpy(&bits[0], &k.x, sizeof(Coord));
            std::memcpy(&bits[1], &k.y, sizeof(Coord));
            return static_cast<size_t>((bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] + 0x632BE59BD9B4E019ull + (bits[0] >> 7)));
        }
    };
    auto key = [](const P& p) { return Key{p.x, p.y}; };
    auto same = [&](const P& a, const P& b) { return key(a) == key(b); };

    // Every end point and the segment ends that touch it (a segment's index times two, plus its end).
    std::unordered_map<Key, std::vector<uint32_t>, Hash> touching;
    touching.reserve(segments.size() * 2);
    for (size_t i = 0; i < segments.size(); ++i) {
        if (same(segments[i][0], segments[i][1])) continue;
        for (uint32_t end = 0; end < 2; ++end) touching[key(segments[i][end])].push_back(static_cast<uint32_t>(2 * i + end));
    }
    std::vector<bool> used(segments.size(), false);
    // From the end point `at`, the other unused segment end when exactly two meet there.
    auto next_end = [&](const P& at) -> int64_t {
        const auto it = touching.find(key(at));
        if (it == touching.end() || it->second.size() != 2) return -1;
        for (uint32_t e : it->second)
            if (!used[e / 2]) return e;
        return -1;
    };
    // Walks from `from` through unused segments, appending the points it reaches.
    auto walk = [&](P from, std::vector<P>& out) {
        for (int64_t e = next_end(from); e >= 0; e = next_end(from)) {
            const size_t s = static_cast<size_t>(e) / 2;
            used[s] = true;
            from = segments[s][1 - (e & 1)];
            out.push_back(from);
        }
    };

    std::vector<std::vector<P>> lines;
    std::vector<P> back;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (used[i] || same(segments[i][0], segments[i][1])) continue;
        used[i] = true;
        std::vector<P> line{segments[i][0], segments[i][1]};
        walk(segments[i][1], line);
        // An open line may also go on behind its first segment.
        if (!same(line.front(), line.back())) {
            back.clear();
            walk(segments[i][0], back);
            line.insert(line.begin(), back.rbegin(), back.rend());
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace plot2d
