// shade_batch: the two-light model of Shader::shade, four corners at a time. Each lane performs the
// reference's operations in the same precision and order (double dot products rounded to float, the
// palette segment chosen as Colormap::sample chooses it, the byte conversion of unit_to_byte), so the
// bytes are the same; tests/render3d/lighting_test.cpp holds the two against each other.
#include "render3d/lighting.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render3d {

#if defined(__SSE2__)
void shade_batch(const Shader& shader, ShadeBatch& b) {
    const size_t n = b.count;
    for (size_t i = n; i % 4 != 0; ++i) b.nx[i] = b.ny[i] = b.nz[i] = b.v[i] = 0.0; // padding lanes
    const ColorStop* stops = COLORMAP_STOPS[std::clamp(shader.colormap, 0, COLORMAP_COUNT - 1)];
    // The segment start and step of each palette segment, as Colormap::sample computes them.
    std::array<ColorStop, 4> start, step;
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) {
            start[i][c] = stops[i][c];
            step[i][c] = stops[i + 1][c] - stops[i][c];
        }
    }
    const __m128d vmin = _mm_set1_pd(shader.vmin), range = _mm_set1_pd(shader.range);
    const __m128d zero_d = _mm_setzero_pd(), one_d = _mm_set1_pd(1.0);
    auto dot_lanes = [&b](size_t j, Vec3 l) {
        const __m128d x = _mm_mul_pd(_mm_load_pd(&b.nx[j]), _mm_set1_pd(l.x));
        const __m128d y = _mm_mul_pd(_mm_load_pd(&b.ny[j]), _mm_set1_pd(l.y));
        const __m128d z = _mm_mul_pd(_mm_load_pd(&b.nz[j]), _mm_set1_pd(l.z));
        return _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(x, y), z));
    };
    auto dot4 = [&dot_lanes](size_t j, Vec3 l) {
        return _mm_movelh_ps(dot_lanes(j, l), dot_lanes(j + 2, l));
    };
    auto normalised = [&](size_t j) {
        // std::clamp(t, 0, 1) keeps NaN; max/min return their second operand on NaN.
        const __m128d t = _mm_div_pd(_mm_sub_pd(_mm_load_pd(&b.v[j]), vmin), range);
        return _mm_cvtpd_ps(_mm_min_pd(one_d, _mm_max_pd(zero_d, t)));
    };
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 zero = _mm_setzero_ps(), c255 = _mm_set1_ps(255.0f);
    // Component to byte exactly as unit_to_byte: NaN and <= 0 give 0, >= 255 gives 255, else truncation.
    auto to_byte = [&](__m128 c) {
        const __m128 x = _mm_mul_ps(c, c255);
        const __m128i trunc = _mm_cvttps_epi32(x);
        const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(x, zero));
        const __m128i full = _mm_castps_si128(_mm_cmpge_ps(x, c255));
        return _mm_or_si128(_mm_and_si128(full, _mm_set1_epi32(255)),
                            _mm_andnot_si128(full, _mm_and_si128(positive, trunc)));
    };
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(uint32_t{shader.alpha} << 24));
    for (size_t j = 0; j < n; j += 4) {
        const __m128 nl0 = dot4(j, KEY_LIGHT), nl1 = dot4(j, FILL_LIGHT), nh = dot4(j, shader.half);

        // Palette: s = 4t, segment i = clamp(trunc(s), 0, 3) (NaN -> 0), f = s - i.
        const __m128 s4 = _mm_mul_ps(_mm_set1_ps(4.0f), _mm_movelh_ps(normalised(j), normalised(j + 2)));
        const __m128i ge0 = _mm_castps_si128(_mm_cmpge_ps(s4, zero));
        const __m128i ge3 = _mm_castps_si128(_mm_cmpge_ps(s4, _mm_set1_ps(3.0f)));
        const __m128i seg = _mm_or_si128(_mm_and_si128(ge3, _mm_set1_epi32(3)),
                                         _mm_andnot_si128(ge3, _mm_and_si128(ge0, _mm_cvttps_epi32(s4))));
        const __m128 f = _mm_sub_ps(s4, _mm_cvtepi32_ps(seg));
        alignas(16) std::array<int32_t, 4> k;
        _mm_store_si128(reinterpret_cast<__m128i*>(k.data()), seg);
        auto channel = [&](int c) {
            const __m128 s0 = _mm_setr_ps(start[k[0]][c], start[k[1]][c], start[k[2]][c], start[k[3]][c]);
            const __m128 d = _mm_setr_ps(step[k[0]][c], step[k[1]][c], step[k[2]][c], step[k[3]][c]);
            return _mm_add_ps(s0, _mm_mul_ps(d, f));
        };

        const __m128 diffuse =
            _mm_min_ps(_mm_set1_ps(1.18f),
                       _mm_add_ps(_mm_add_ps(_mm_set1_ps(0.3f),
                                             _mm_mul_ps(_mm_set1_ps(0.58f), _mm_and_ps(nl0, abs_mask))),
                                  _mm_mul_ps(_mm_set1_ps(0.18f), _mm_and_ps(nl1, abs_mask))));
        const __m128 nh2 = _mm_mul_ps(nh, nh), nh4 = _mm_mul_ps(nh2, nh2), nh8 = _mm_mul_ps(nh4, nh4);
        const __m128 nh16 = _mm_mul_ps(nh8, nh8);
        const __m128 specular = _mm_mul_ps(_mm_set1_ps(0.24f), _mm_mul_ps(nh16, nh2));

        const __m128i r = to_byte(_mm_add_ps(_mm_mul_ps(channel(0), diffuse), specular));
        const __m128i g = to_byte(_mm_add_ps(_mm_mul_ps(channel(1), diffuse), specular));
        const __m128i bl = to_byte(_mm_add_ps(_mm_mul_ps(channel(2), diffuse), specular));
        // Rgba is r, g, b, a in memory: little-endian r | g << 8 | b << 16 | a << 24.
        const __m128i packed =
            _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(bl, 16), alpha));
        alignas(16) std::array<uint32_t, 4> words;
        _mm_store_si128(reinterpret_cast<__m128i*>(words.data()), packed);
        for (size_t lane = 0; lane < 4 && j + lane < n; ++lane) {
            const uint32_t w = words[lane];
            *b.out[j + lane] = draw::rgba(static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                         static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24));
        }
    }
    b.count = 0;
}
#else
void shade_batch(const Shader& shader, ShadeBatch& b) {
    for (size_t j = 0; j < b.count; ++j) *b.out[j] = shader.shade({b.nx[j], b.ny[j], b.nz[j]}, b.v[j]);
    b.count = 0;
}
#endif

} // namespace render3d
