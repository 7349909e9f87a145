/*
 * Evaluates the car-paint reflectance as a diffuse term plus specular lobes, coloured by a table
 * over two half-vector angles, and looks up the flakes in a stack of texture patches. The full
 * evaluators first pass writable copies of the directions to the coating model, then compute the
 * lobes and angles from whatever it leaves there, and finally multiply by its transmission. The
 * plain lobe functions apply no coat, so their directions must already be the ones the lobes
 * should see. Colour table and flake patches are both addressed through thetaFI. Nothing is kept
 * between calls.
 */
#include "processing/carpaint/carpaint_eval.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <type_traits>

#include "processing/brdf/clear_coat_models.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::cpa2 {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfPi = kPi / 2.0f;
constexpr float kInvFourPi = 0.0795775f;
constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};

// Flake tile offsets, pair i for θI index i mod 45.
constexpr float kTileOffsets[45][2] = {
    {0.233727f, 0.882339f}, {0.484533f, 0.079377f}, {0.674374f, 0.081518f}, {0.510321f, 0.749374f},
    {0.676502f, 0.585852f}, {0.037327f, 0.41885f},  {0.785463f, 0.94889f},  {0.144823f, 0.982812f},
    {0.004793f, 0.07811f},  {0.557555f, 0.760089f}, {0.836582f, 0.574357f}, {0.676352f, 0.953567f},
    {0.714428f, 0.78092f},  {0.331638f, 0.292166f}, {0.285888f, 0.690158f}, {0.805456f, 0.06022f},
    {0.09679f, 0.574446f},  {0.702914f, 0.361408f}, {0.610317f, 0.40132f},  {0.486923f, 0.34396f},
    {0.040076f, 0.756507f}, {0.25024f, 0.032681f},  {0.06976f, 0.24209f},   {0.101697f, 0.929197f},
    {0.717597f, 0.188572f}, {0.243395f, 0.756065f}, {0.337981f, 0.599758f}, {0.388764f, 0.065332f},
    {0.862175f, 0.656976f}, {0.622241f, 0.081512f}, {0.833436f, 0.266171f}, {0.537421f, 0.558991f},
    {0.228962f, 0.038415f}, {0.976726f, 0.328399f}, {0.38678f, 0.44303f},   {0.982447f, 0.514829f},
    {0.372228f, 0.141972f}, {0.708282f, 0.09113f},  {0.770383f, 0.912777f}, {0.174432f, 0.96083f},
    {0.332883f, 0.98787f},  {0.776757f, 0.566394f}, {0.138712f, 0.469612f}, {0.190668f, 0.661429f},
    {0.799699f, 0.955898f}};

template <typename T>
T dot(const std::array<T, 3>& a, const std::array<T, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Opposite inputs sum to zero; that vector is returned unnormalised instead of being divided by
// zero, so callers see a half vector with z = 0.
template <typename T>
std::array<T, 3> halfVector(const std::array<T, 3>& a, const std::array<T, 3>& b) {
    std::array<T, 3> h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const T length = std::sqrt(dot(h, h));
    if (length > T(0))
        for (T& x : h) x /= length;
    return h;
}

// With the normalised variant the Fresnel term is divided by f0, so it is 1 when the direction
// meets the half vector head-on and the lobe's amount alone sets its strength there.
bool isNormalized(const CarPaintBrdfParameters& data) {
    return data.fresnelVariant.isSet() && data.fresnelVariant == brdf::EFresnelVariantBase::Schlick1994Normalized;
}

// Runs from f0 at c = 1 up to 1 at c = 0. For f0 = 0.04 and c = 0.5, m^5 is 0.03125 and the result
// 0.03 + 0.04 = 0.07.
template <typename T>
T schlick(T c, T f0) {
    const T m = T(1) - c;
    const T m2 = m * m;
    return std::clamp(m2 * m2 * m * (T(1) - f0) + f0, T(0), T(1));
}

// The clamp keeps the loops inside the lobe array even when the stored count is out of range.
int lobeCount(const CarPaintBrdfParameters& data) { return std::clamp(data.numLobes, 0, kMaxLobes); }

// The result already contains the cosine b[2]: the diffuse term multiplies by it, and in the lobes
// it has cancelled against the usual denominator, leaving only a[2]. Swapping a and b therefore
// changes the value.
template <typename T>
T cookTorranceLobes(const CarPaintBrdfParameters& data, const std::array<T, 3>& a, const std::array<T, 3>& b) {
    constexpr T pi = std::numbers::pi_v<T>;
    const std::array<T, 3> h = halfVector(a, b);
    const T hz = h[2];
    const T c = dot(a, h);
    T value = T(data.diffuse) / pi * b[2];
    // Directions that make the lobe terms infinite or undefined contribute no lobe.
    if (hz <= T(0) || c <= T(0) || a[2] <= T(0)) return value;
    const T g = std::clamp(T(2) * hz * std::min(a[2], b[2]) / c, T(0), T(1));
    const T hz2 = hz * hz;
    // 1 - hz^2 from the half vector's other components: near the mirror direction the
    // difference keeps few digits, which the narrow lobes multiply.
    const T sin2 = h[0] * h[0] + h[1] * h[1];
    const bool normalized = isNormalized(data);
    for (int i = 0; i < lobeCount(data); ++i) {
        const CarPaintLobe& lobe = data.lobes[i];
        T f = schlick(c, T(lobe.f0));
        // The lower bound keeps a lobe with f0 = 0 from dividing by zero.
        if (normalized) f /= std::max(T(lobe.f0), T(1e-8f));
        const T alpha2 = T(lobe.roughness) * T(lobe.roughness);
        const T d = std::exp(-sin2 / (alpha2 * hz2)) / (alpha2 * hz2 * hz2);
        value += T(lobe.amount) * f * d * g / (pi * a[2]);
    }
    return value;
}

// Like the Cook-Torrance version, the result includes the cosine b[2] and the lobes divide by a[2]
// only. A half vector facing away from a gives zero here, diffuse term included, whereas the other
// model keeps its diffuse part.
template <typename T>
T ggxLobes(const CarPaintBrdfParameters& data, const std::array<T, 3>& a, const std::array<T, 3>& b) {
    constexpr T pi = std::numbers::pi_v<T>;
    // The decoders' constant is 1/(4 pi) to float precision; in double it is exact.
    constexpr T invFourPi = std::is_same_v<T, float> ? T(kInvFourPi) : T(1) / (T(4) * pi);
    const std::array<T, 3> h = halfVector(a, b);
    const T hz = h[2];
    const T c = dot(a, h);
    if (c < T(0)) return T(0);
    T value = T(data.diffuse) / pi * b[2];
    const T hz2 = hz * hz;
    const T sin2 = h[0] * h[0] + h[1] * h[1];  // 1 - hz^2 without the cancellation
    const bool normalized = isNormalized(data);
    for (int i = 0; i < lobeCount(data); ++i) {
        const CarPaintLobe& lobe = data.lobes[i];
        const T k = T(lobe.roughness) * T(lobe.roughness);
        // Written as a negated comparison so that a NaN roughness is skipped along with zero; k is
        // a divisor below.
        if (!(k > T(0))) continue;
        T f = schlick(c, T(lobe.f0));
        if (normalized) f /= T(lobe.f0);
        auto g1 = [k](T z) { return T(2) * z / (std::sqrt((T(1) - k) * z * z + k) + z); };
        const T g = g1(a[2]) * g1(b[2]);
        T d = T(1);
        // At hz2 = 1 the quotient would be k / k = 1, so d keeps its initial value, also when
        // rounding pushes hz2 slightly above 1.
        if (hz2 < T(1)) {
            const T q = k / (hz2 * k + sin2);
            d = q * q;
        }
        value += T(lobe.amount) * f * d * g * invFourPi / (k * a[2]);
    }
    return value;
}

// The stored model is 0 for Cook-Torrance and 1 for GGX. The encoder's specularModel setting is
// documented with 1 as Cook-Torrance, so the two numbers are not interchangeable.
template <typename T>
T evalModel(const CarPaintBrdfParameters& data, const std::array<T, 3>& a, const std::array<T, 3>& b) {
    if (data.model == 0) return cookTorranceLobes(data, a, b);
    if (data.model == 1) return ggxLobes(data, a, b);
    throw std::runtime_error("Invalid model");
}

// The C++ remainder takes the sign of the dividend: -3 % 5 is -3, which becomes 2 here. The
// modulus must be positive.
std::int64_t positiveModulo(std::int64_t value, std::int64_t modulus) {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Floor of a float as an integer, saturated so that huge coordinates cannot overflow.
std::int64_t floorIndex(double value) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(value > -9.0e15)) return static_cast<std::int64_t>(-9.0e15);
    if (value > 9.0e15) return static_cast<std::int64_t>(9.0e15);
    return static_cast<std::int64_t>(std::floor(value));
}

}  // namespace

// Angles in radians: thetaF between the half vector and the z axis, thetaI between b and the half
// vector. Only b's length is divided out. The clamps matter because rounding can push a cosine
// just past 1, where acos returns NaN.
void thetaFI(const Vec3& a, const Vec3& b, float& thetaF, float& thetaI) {
    const Vec3 h = halfVector(a, b);
    const float lengthB = std::sqrt(dot(b, b));
    const float cosI = lengthB > 0.0f ? dot(b, h) / lengthB : dot(b, h);
    thetaF = std::acos(std::clamp(h[2], -1.0f, 1.0f));
    thetaI = std::acos(std::clamp(cosI, -1.0f, 1.0f));
}

float evalCookTorranceLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b) {
    return cookTorranceLobes(data, a, b);
}

float evalGgxLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b) { return ggxLobes(data, a, b); }

float evalLobes(const CarPaintBrdfParameters& data, const Vec3& a, const Vec3& b) { return evalModel(data, a, b); }

double evalLobes(const CarPaintBrdfParameters& data, const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return evalModel(data, a, b);
}

CoatingModelPtr createCoatingModel(float ior, bool nonRefractive) {
    // Null stands for "no coat", which coatingTransmission turns into a factor of 1. The negated
    // test sends a NaN index the same way.
    if (!(ior > 1.0f)) return nullptr;
    brdf::TransmissionModelEntry model;
    brdf::TransmissionVariantEntry variant;
    if (nonRefractive) {
        model.assign(brdf::ETransmissionModelBase::NonRefractiveDirac);
    } else {
        model.assign(brdf::ETransmissionModelBase::RefractiveDirac);
        variant.assign(brdf::ETransmissionVariantBase::NoSolidAngleCompression);
    }
    return brdf::createClearCoatTransmissionModel(model, variant);
}

// Both directions are passed as writable, so callers must hand in copies if they still need the
// originals, and must call this before evaluating lobes or angles. Without a normal, the z axis is
// used.
float coatingTransmission(const CoatingModelPtr& coating, float n, const float* normal, Vec3& a, Vec3& b) {
    if (!coating || !(n > 1.0f)) return 1.0f;
    return coating->transmittanceTwoWay(normal != nullptr ? normal : kUp, n, a.data(), b.data());
}

float evalBrdfScalar(const CarPaintBrdfParameters& data, const CoatingModelPtr& coating, float n, const float* normal,
                     Vec3 a, Vec3 b) {
    const float t = coatingTransmission(coating, n, normal, b, a);
    return t * evalModel(data, a, b);
}

void evalBrdf(float* out, float scale, const CarPaintData& data, const CoatingModelPtr& coating, float n,
              const float* normal, const CarPaintBRDF::ColorTable& table, Vec3 a, Vec3 b) {
    const float t = coatingTransmission(coating, n, normal, b, a);
    const float m = evalModel(data, a, b);
    float thetaF = 0.0f, thetaI = 0.0f;
    thetaFI(a, b, thetaF, thetaI);
    // Texel centres lie at half-integer positions, hence the 0.5. With a width of 10, 4.5° gives
    // 0, the centre of the first column, and 45° gives 4.5, halfway between columns 4 and 5.
    const double x = thetaF / kHalfPi * static_cast<float>(table.getWidth()) - 0.5f;
    const double y = thetaI / kHalfPi * static_cast<float>(table.getHeight()) - 0.5f;
    const std::uint64_t channels = table.getChannels();
    // With no channels out is left untouched; otherwise it must have room for one float per table
    // channel.
    if (channels == 0) return;
    table.sampleBilinearAt(x, y, out, false, false, channels, 0);
    const float factor = m * t * scale;
    for (std::uint64_t i = 0; i < channels; ++i) out[i] = factor * out[i];
}

// u and v are changed in place, even when no flakes are found, so a caller that reuses them gets
// the varied coordinates. out must hold as many floats as the first patch has channels.
void CarpaintBTF::eval(const CarpaintBTF& btf, float* out, const Vec3& a, const Vec3& b, float& u, float& v,
                       const axf::ImageOrigin* origin, const CoatingModelPtr& coating, float n, const float* normal) {
    // The vertical flip needs both origins to be set; if either is unknown, v is used as it
    // stands.
    const bool flip = origin != nullptr && origin->isSet() && btf.textureOrigin.isSet() && *origin != btf.textureOrigin;
    const ov::Image<Imath::half>* first = btf.patches.empty() ? nullptr : &btf.patches.front();
    const std::uint64_t count = first != nullptr && !first->isEmpty() ? first->getChannels() : 0;
    std::fill_n(out, count, 0.0f);

    // Tile variation: every other row of tiles is shifted by half a tile, the rows between
    // mirrored, so that repeated patches do not line up.
    float t = flip ? -v : v;
    const std::int64_t row = floorIndex(-t);
    // Without a flip, u = 0.4, v = 0.3 gives row -1 and tile 0, so v becomes -0.3; with u = 1.2
    // the tile is 1 and u becomes -1.2.
    if (row % 2 == 0) {
        u += 0.5f;
    } else if (floorIndex(std::fabs(u)) % 3 == 0) {
        v = -v;
    } else {
        u = -u;
    }

    const std::uint64_t steps = btf.numThetaF;
    // Without θF steps or patches there is nothing to look up.
    if (count == 0 || steps == 0) return;
    Vec3 da = a, db = b;
    const float transmission = coatingTransmission(coating, n, normal, da, db);
    float thetaF = 0.0f, thetaI = 0.0f;
    thetaFI(da, db, thetaF, thetaI);
    const auto N = static_cast<std::int64_t>(steps);
    const float pF = thetaF / kHalfPi * static_cast<float>(steps);
    // thetaI is also divided into numThetaF steps, although fewer rows may be stored; the
    // reduction to numThetaI rows follows below.
    const float pI = thetaI / kHalfPi * static_cast<float>(steps);
    const std::int64_t iF = positiveModulo(floorIndex(pF), N);
    const std::int64_t iI = positiveModulo(floorIndex(pI), N);
    // The fraction within the step: at θ = π/2 the index wraps to 0 with weight 1.
    const float fF = pF - std::floor(pF);
    const float fI = pI - std::floor(pI);

    std::int64_t rows[2] = {iI, iI + 1};
    const float* offsets[2] = {nullptr, nullptr};
    static constexpr float kNoOffset[2] = {0.0f, 0.0f};
    offsets[0] = offsets[1] = kNoOffset;
    // Several steps then share a patch, and their different tile offsets keep them from showing
    // identical flakes. With 24 steps and 12 rows, step 12 blends row 6 with row 6 at offsets 12
    // and 13, while step 13 blends rows 6 and 7.
    if (btf.numThetaI < steps) {
        offsets[0] = kTileOffsets[iI % 45];
        offsets[1] = kTileOffsets[(iI + 1) % 45];
        const auto numI = static_cast<std::int64_t>(btf.numThetaI);
        rows[0] = numI * iI / N;
        rows[1] = numI * (iI + 1) / N;
    }

    const std::uint64_t width = first->getWidth();
    const std::uint64_t height = first->getHeight();
    // Taken again because the tile variation may have negated v.
    t = flip ? -v : v;
    // The four half-float samples (row k, slice iF + j), null where missing.
    const Imath::half* samples[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (int k = 0; k < 2; ++k) {
        if (rows[k] < 0 || static_cast<std::uint64_t>(rows[k]) >= btf.patches.size()) continue;
        const ov::Image<Imath::half>& patch = btf.patches[static_cast<std::size_t>(rows[k])];
        // Width, height and channel count of the first patch are used for the index arithmetic, so
        // a patch that differs from it is treated as missing.
        if (patch.isEmpty() || patch.getWidth() != width || patch.getHeight() != height || patch.getChannels() != count)
            continue;
        // Picks a single texel without spatial filtering, and wraps so the patch repeats: at width
        // 512, u = -0.25 without an offset gives -128, which becomes 384.
        const std::int64_t x = positiveModulo(floorIndex(static_cast<double>(width) * (offsets[k][0] + u)),
                                              static_cast<std::int64_t>(width));
        const std::int64_t y = positiveModulo(floorIndex(static_cast<double>(height) * (offsets[k][1] + t)),
                                              static_cast<std::int64_t>(height));
        for (int j = 0; j < 2; ++j) {
            const std::uint64_t slice = static_cast<std::uint64_t>(iF) + static_cast<std::uint64_t>(j);
            if (slice >= patch.getDepth()) continue;
            // A patch holds one thetaF slice per depth layer, stored row by row with the channels
            // of a texel adjacent.
            samples[k][j] = patch.data() + ((slice * height + static_cast<std::uint64_t>(y)) * width +
                                            static_cast<std::uint64_t>(x)) *
                                               count;
        }
    }
    // A missing sample counts as zero and its weight is not redistributed, so the result fades
    // where the next slice or row does not exist.
    auto value = [](const Imath::half* p, std::uint64_t c) { return p != nullptr ? static_cast<float>(p[c]) : 0.0f; };
    for (std::uint64_t c = 0; c < count; ++c) {
        const float v0 = (1.0f - fF) * value(samples[0][0], c) + fF * value(samples[0][1], c);
        const float v1 = (1.0f - fF) * value(samples[1][0], c) + fF * value(samples[1][1], c);
        out[c] = transmission * ((1.0f - fI) * v0 + fI * v1);
    }
}

// Builds a light and view pair with the given angles, half vector in the xz plane, and carries it
// through the interface from index n to 1. Returns true if either refraction reports failure;
// light and view then still hold the unrefracted directions, because they are replaced only after
// both succeed.
bool directionsFromThetaFI(float thetaF, float thetaI, float n, Vec3& light, Vec3& view) {
    const Vec3 h{std::sin(thetaF), 0.0f, std::cos(thetaF)};
    const Vec3 d{std::sin(thetaI), 0.0f, std::cos(thetaI)};
    utils::fromHalfDiff(h, d, light, view);
    if (n == 1.0f) return false;
    Vec3 outLight{}, outView{};
    // The directions point away from the surface, so they are negated to travel through the
    // interface and negated back afterwards.
    if (fitting::refractThroughInterface(Vec3{-light[0], -light[1], -light[2]}, n, 1.0f, outLight)) return true;
    if (fitting::refractThroughInterface(Vec3{-view[0], -view[1], -view[2]}, n, 1.0f, outView)) return true;
    light = {-outLight[0], -outLight[1], -outLight[2]};
    view = {-outView[0], -outView[1], -outView[2]};
    return false;
}

}  // namespace KORVELT::cpa2
