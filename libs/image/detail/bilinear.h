// The steps of bilinear sampling shared by the image member (double weights) and the texture
// sampler of the processing library (float weights): choosing the two samples of an axis and
// blending four pixels. Pixel centres lie at integer coordinates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ov::detail {

// A position clamped to the 32-bit integer range, so that its floor converts without
// undefined behaviour; NaN stays NaN.
inline double clampToInt32Range(double v) {
    return std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
}

// floor(v) as a 32-bit integer without a library call (the baseline x86-64 target has no
// rounding instruction); v lies in the int32 range. NaN gives 0 and keeps a NaN fraction.
template <class S>
std::int32_t floorToInt32(S v) {
    if (std::isnan(v)) return 0;
    const auto i = static_cast<std::int32_t>(v);
    return static_cast<S>(i) > v ? i - 1 : i;
}

// On entry i0 is floor(position) and f the fraction; on exit i0 and i1 are the two samples of
// an axis of n > 0 pixels. Clamping past either edge reads the edge pixel alone (f = 0).
template <class S>
void bilinearAxis(std::int32_t& i0, std::int32_t& i1, S& f, std::int32_t n, bool wrap) {
    if (wrap) {
        // Positions inside the image, the common case, need no division.
        if (i0 < 0 || i0 >= n) {
            i0 %= n;
            if (i0 < 0) i0 += n;
        }
        i1 = i0 + 1 == n ? 0 : i0 + 1;
    } else if (i0 < 0) {
        i0 = i1 = 0;
        f = S(0);
    } else if (i0 < n) {
        i1 = std::min(i0 + 1, n - 1);
    } else {
        i0 = i1 = n - 1;
        f = S(0);
    }
}

// v00 = (x0, y0), v10 = (x1, y0), v01 = (x0, y1), v11 = (x1, y1); arithmetic in S.
template <class S>
void bilinearBlend(const float* v00, const float* v10, const float* v01, const float* v11, S fx, S fy, float* out,
                   std::size_t count) {
    for (std::size_t c = 0; c < count; ++c)
        out[c] = static_cast<float>((S(v01[c]) * (1 - fx) + S(v11[c]) * fx) * fy +
                                    (S(v00[c]) * (1 - fx) + S(v10[c]) * fx) * (1 - fy));
}

}  // namespace ov::detail
