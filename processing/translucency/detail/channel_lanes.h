// The channels of a spectrum in the baseline SSE2 registers, four floats or two doubles at a
// time. A path through a chip of 31 channels does the same few products over every channel at
// each vertex; one channel at a time they took more than the vertex's geometry. A spectrum's 36
// slots hold any channel count rounded up to a multiple of 4, so the loops run over whole
// registers; what they leave in the slots past the count nobody reads.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace KORVELT::translucency::detail {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

inline Double2 load2(const double* p) {
    Double2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, Double2 v) { std::memcpy(p, &v, sizeof v); }

// Lanes 0 and 1, or 2 and 3, in double (one conversion instruction; the compiler's generic
// conversion of a lane pair converts one lane at a time).
inline Double2 lowInDouble(Float4 v) { return _mm_cvtps_pd(v); }
inline Double2 highInDouble(Float4 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

// The sum of the four lanes, in double.
inline double laneSum(Float4 v) {
    const Double2 pair = lowInDouble(v) + highInDouble(v);
    return pair[0] + pair[1];
}

// Channels i ... i + 3 of v, 0 in those at or past the count n.
inline Float4 belowCount(Float4 v, int i, int n) {
    const Int4 lane = Int4{0, 1, 2, 3} + i;
    return lane < n ? v : Float4{};
}

// The n channels of p = value.
inline void fill(float* p, float value, int n) {
    for (int i = 0; i < n; i += 4) store4(p + i, Float4{value, value, value, value});
}

// out[i] = in[i] s for the n channels, two at a time.
inline void scaledInDouble(const float* in, double s, int n, double* out) {
    for (int i = 0; i < n; i += 4) {
        const Float4 v = load4(in + i);
        store2(out + i, lowInDouble(v) * s);
        store2(out + i + 2, highInDouble(v) * s);
    }
}

// a[i] *= b[i] for the n channels.
inline void multiplyInPlace(double* a, const double* b, int n) {
    for (int i = 0; i < n; i += 2) store2(a + i, load2(a + i) * load2(b + i));
}

// a[i] *= b[i] s for the n channels.
inline void multiplyInPlace(double* a, const double* b, double s, int n) {
    for (int i = 0; i < n; i += 2) store2(a + i, load2(a + i) * (load2(b + i) * s));
}

// a[i] *= b[i] for the n channels, b in single precision.
inline void multiplyInPlace(double* a, const float* b, int n) {
    for (int i = 0; i < n; i += 4) {
        const Float4 v = load4(b + i);
        store2(a + i, load2(a + i) * lowInDouble(v));
        store2(a + i + 2, load2(a + i + 2) * highInDouble(v));
    }
}

}  // namespace KORVELT::translucency::detail
