// DodAzuze2 evaluation: both lobe models against the formulas in double precision, their edge
// cases, the colour table product, the clear coat, the flake lookup (tiling, offsets, angle
// wrap, missing slices) and the directions of an angle pair; no evaluation allocates.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <string>

#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/utils/numeric_routines.h"
#include "processing/carpaint/tests/allocation_counter.h"

namespace KORVELT::cpa2 {
namespace eval_test {

constexpr double kPi = std::numbers::pi;

Vec3 direction(double theta, double phi) {
    return {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))};
}

struct D3 {
    double x, y, z;
};
D3 toD(const Vec3& v) { return {v[0], v[1], v[2]}; }
double dotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 halfD(const D3& a, const D3& b) {
    D3 h{a.x + b.x, a.y + b.y, a.z + b.z};
    const double l = std::sqrt(dotD(h, h));
    return l > 0 ? D3{h.x / l, h.y / l, h.z / l} : h;
}
double fresnelD(double c, double f0, bool normalized, bool bounded) {
    double f = std::clamp(std::pow(1 - c, 5) * (1 - f0) + f0, 0.0, 1.0);
    if (normalized) f /= bounded ? std::max(f0, 1e-8) : f0;
    return f;
}

// The two lobe models in double precision, written from their formulas.
double cookTorranceD(const CarPaintData& data, const Vec3& va, const Vec3& vb) {
    const D3 a = toD(va), b = toD(vb), h = halfD(a, b);
    const double c = dotD(a, h);
    double value = data.diffuse / kPi * b.z;
    if (h.z <= 0 || c <= 0 || a.z <= 0) return value;
    const double g = std::clamp(2 * h.z * std::min(a.z, b.z) / c, 0.0, 1.0);
    for (int i = 0; i < data.numLobes; ++i) {
        const double w = data.lobes[i].amount, alpha2 = double(data.lobes[i].roughness) * data.lobes[i].roughness;
        const double f = fresnelD(c, data.lobes[i].f0, data.fresnelVariant == brdf::EFresnelVariantBase::Schlick1994Normalized, true);
        const double d = std::exp((h.z * h.z - 1) / (alpha2 * h.z * h.z)) / (alpha2 * std::pow(h.z, 4));
        value += w * f * d * g / (kPi * a.z);
    }
    return value;
}

double ggxD(const CarPaintData& data, const Vec3& va, const Vec3& vb) {
    const D3 a = toD(va), b = toD(vb), h = halfD(a, b);
    const double c = dotD(a, h);
    if (c < 0) return 0;
    double value = data.diffuse / kPi * b.z;
    for (int i = 0; i < data.numLobes; ++i) {
        const double k = double(data.lobes[i].roughness) * data.lobes[i].roughness;
        if (k <= 0) continue;
        const double f = fresnelD(c, data.lobes[i].f0, data.fresnelVariant == brdf::EFresnelVariantBase::Schlick1994Normalized, false);
        auto g1 = [k](double z) { return 2 * z / (std::sqrt((1 - k) * z * z + k) + z); };
        const double hz2 = h.z * h.z;
        const double d = hz2 < 1 ? std::pow(k / (hz2 * k + 1 - hz2), 2) : 1.0;
        value += data.lobes[i].amount * f * d * g1(a.z) * g1(b.z) / (4 * kPi * k * a.z);
    }
    return value;
}

void threeLobes(CarPaintData& data, int model, int variant) {
    data.model = model;
    data.numLobes = 3;
    data.diffuse = 0.3f;
    data.lobes[0] = {0.4f, 0.15f, 0.04f};
    data.lobes[1] = {0.2f, 0.35f, 0.5f};
    data.lobes[2] = {0.1f, 0.6f, 0.9f};
    data.fresnelVariant.assign(static_cast<brdf::EFresnelVariantBase::value_type>(variant));
}

TEST(CarPaintEval, LobeModelsMatchTheFormulas) {
    for (const int model : {0, 1}) {
        for (const int variant : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " variant " << variant);
            CarPaintData data;
            threeLobes(data, model, variant);
            int compared = 0;
            for (double ta = 0.05; ta < 1.5; ta += 0.2)
                for (double tb = 0.05; tb < 1.5; tb += 0.2)
                    for (double phi : {0.0, 1.0, 2.5, kPi}) {
                        const Vec3 a = direction(ta, 0.3), b = direction(tb, 0.3 + phi);
                        const double expected = model == 0 ? cookTorranceD(data, a, b) : ggxD(data, a, b);
                        const float got = model == 0 ? evalCookTorranceLobes(data, a, b) : evalGgxLobes(data, a, b);
                        EXPECT_EQ(evalLobes(data, a, b), got);
                        // Single precision against double: a few ulps of float, relative.
                        ASSERT_NEAR(got, expected, 2e-4 * std::max(1.0, std::fabs(expected)))
                            << ta << " " << tb << " " << phi;
                        ++compared;
                    }
            EXPECT_GT(compared, 100);
        }
    }
}

TEST(CarPaintEval, EdgeCases) {
    CarPaintData data;
    threeLobes(data, 1, 0);
    // Directions whose half vector makes a . h negative (not unit length, as callers may pass).
    const Vec3 a{0.1f, 0.0f, 0.1f}, b{-1.0f, 0.0f, 0.2f};
    EXPECT_EQ(evalGgxLobes(data, a, b), 0.0f);
    // Cook-Torrance has no such cut; its lobes, undefined there, add nothing.
    EXPECT_FLOAT_EQ(evalCookTorranceLobes(data, a, b), 0.3f / std::numbers::pi_v<float> * 0.2f);
    // Variant 3 with F0 = 0: Cook-Torrance divides by 1e-8, not by 0.
    threeLobes(data, 0, 3);
    data.lobes[0].f0 = 0.0f;
    const Vec3 l = direction(0.4, 0.0), v = direction(0.5, kPi);
    EXPECT_TRUE(std::isfinite(evalCookTorranceLobes(data, l, v)));
    EXPECT_NEAR(evalCookTorranceLobes(data, l, v), cookTorranceD(data, l, v), 1e-3 * cookTorranceD(data, l, v));
    // A lobe of roughness 0 adds nothing to GGX.
    threeLobes(data, 1, 0);
    data.numLobes = 1;
    data.lobes[0].roughness = 0.0f;
    EXPECT_FLOAT_EQ(evalGgxLobes(data, l, v), 0.3f / std::numbers::pi_v<float> * v[2]);

    // Model 2 is refused by every BRDF entry point.
    data.model = 2;
    CarPaintBRDF::ColorTable table(ov::ImageDimensions(2, 2, 1, 3));
    float out[3];
    for (int entry = 0; entry < 3; ++entry) {
        try {
            if (entry == 0) evalLobes(data, l, v);
            if (entry == 1) evalBrdfScalar(data, nullptr, 1.0f, nullptr, l, v);
            if (entry == 2) evalBrdf(out, 1.0f, data, nullptr, 1.0f, nullptr, table, l, v);
            ADD_FAILURE() << entry;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid model");
        }
    }
}

TEST(CarPaintEval, ColorTableProductAndCoating) {
    CarPaintData data;
    threeLobes(data, 1, 0);
    CarPaintBRDF::ColorTable table(ov::ImageDimensions(4, 4, 1, 3));
    for (std::uint64_t i = 0; i < table.getValueCount(); ++i) table.data()[i] = float(i % 3 + 1);
    const Vec3 l = direction(0.4, 0.0), v = direction(0.6, kPi);
    float out[3];
    evalBrdf(out, 2.0f, data, nullptr, 1.5f, nullptr, table, l, v);
    const float m = evalLobes(data, l, v);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], m * 2.0f * float(c + 1));

    // The coat: with n = 1 or without a model nothing changes; a refracting coat changes both
    // directions and gives a factor below 1.
    test::setCoat(data, 1.5f);
    const CoatingModelPtr coat = data.coating.createTransmissionModel();
    ASSERT_TRUE(coat);
    Vec3 a = l, b = v;
    EXPECT_EQ(coatingTransmission(coat, 1.0f, nullptr, a, b), 1.0f);
    EXPECT_EQ(coatingTransmission(nullptr, 1.5f, nullptr, a, b), 1.0f);
    EXPECT_EQ(a, l);
    EXPECT_EQ(b, v);
    const float t = coatingTransmission(coat, 1.5f, nullptr, a, b);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, 1.0f);
    EXPECT_NE(a, l);
    // The BRDF entry points take (view, light) and hand the coat the light first: T(l, v)
    // carries the light's cosine ratio, the lobes the refracted light's cosine.
    EXPECT_FLOAT_EQ(evalBrdfScalar(data, coat, 1.5f, nullptr, v, l), t * evalLobes(data, b, a));
    Vec3 viewFirst = v, lightSecond = l;
    EXPECT_NE(coatingTransmission(coat, 1.5f, nullptr, viewFirst, lightSecond), t);
    float coated[3];
    evalBrdf(coated, 1.0f, data, coat, 1.5f, nullptr, table, v, l);
    float thetaF = 0, thetaI = 0;
    thetaFI(b, a, thetaF, thetaI);
    float sample[3];
    table.sampleBilinearAt(thetaF / (kPi / 2) * 4 - 0.5, thetaI / (kPi / 2) * 4 - 0.5, sample, false, false);
    EXPECT_FLOAT_EQ(coated[1], t * evalLobes(data, b, a) * sample[1]);
}

// A flakes BTF whose pixel (x, y) of slice s in row r holds 100 r + 10 s + 4 y + x.
CarpaintBTF numberedFlakes(std::uint64_t numThetaF, std::uint64_t numThetaI, std::uint64_t rows,
                           std::uint64_t slices, std::uint64_t size) {
    CarpaintBTF btf;
    btf.initialize(size, size, 1.0f, numThetaF, numThetaI, slices, rows, axf::resource::ColorSpec::sRgbE());
    btf.numThetaI = numThetaI;
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t s = 0; s < slices; ++s) {
            ov::Image<Imath::half> slice(ov::ImageDimensions(size, size, 1, 3));
            for (std::uint64_t y = 0; y < size; ++y)
                for (std::uint64_t x = 0; x < size; ++x)
                    for (int c = 0; c < 3; ++c)
                        slice.data()[(y * size + x) * 3 + c] = Imath::half(float(100 * r + 10 * s + 4 * y + x + c));
            btf.patches.setSlice(s, r, slice);
        }
    return btf;
}

float numbered(std::uint64_t r, std::uint64_t s, std::uint64_t x, std::uint64_t y) {
    return float(100 * r + 10 * s + 4 * y + x);
}

TEST(CarPaintFlakes, TileVariation) {
    CarpaintBTF btf = numberedFlakes(4, 4, 1, 1, 1);
    axf::ImageOrigin bottom;
    bottom.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    struct Row {
        float u, v;
        bool flip;
        float u2, v2;
    };
    const Row rows[] = {
        {0.2f, -0.5f, false, 0.7f, -0.5f},   // even row: half a tile along u
        {0.2f, 0.5f, false, 0.2f, -0.5f},    // odd row, floor |u| = 0: v mirrored
        {3.5f, 0.5f, false, 3.5f, -0.5f},    // floor |u| = 3
        {1.2f, 0.5f, false, -1.2f, 0.5f},    // otherwise u mirrored
        {0.2f, -0.5f, true, 0.2f, 0.5f},     // flipped origin: the row of -v
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.u << " " << row.v << (row.flip ? " flipped" : ""));
        float u = row.u, v = row.v, out[3];
        CarpaintBTF::eval(btf, out, direction(0.3, 0), direction(0.3, kPi), u, v, row.flip ? &bottom : nullptr,
                          nullptr, 1.0f, nullptr);
        EXPECT_FLOAT_EQ(u, row.u2);
        EXPECT_FLOAT_EQ(v, row.v2);
    }
}

TEST(CarPaintFlakes, LookupAcrossAnglesAndOffsets) {
    const double step = kPi / 2 / 8;
    struct Row {
        const char* name;
        std::uint64_t numThetaI, rows;
        double pF, pI;  // angles in steps of θF
        std::uint64_t row0, row1, x0, y0, x1, y1;
    };
    // u = 0 becomes 0.5 (even tile row of v = -0.25); t = -0.25; 4 x 4 pixels.
    const Row rows[] = {
        {"no offsets", 8, 8, 3.25, 5.5, 5, 6, 2, 3, 2, 3},
        // numThetaI 4 < 8: rows 4 * 5 / 8 = 2 and 4 * 6 / 8 = 3 with offset pairs 5 and 6.
        {"offsets", 4, 4, 3.25, 5.5, 2, 3, 2, 0, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CarpaintBTF btf = numberedFlakes(8, row.numThetaI, row.rows, 5, 4);
        Vec3 light, view;
        ASSERT_FALSE(directionsFromThetaFI(float(row.pF * step), float(row.pI * step), 1.0f, light, view));
        float u = 0.0f, v = -0.25f, out[3];
        CarpaintBTF::eval(btf, out, light, view, u, v, nullptr, nullptr, 1.0f, nullptr);
        const double fF = 0.25, fI = 0.5;
        const double v0 = (1 - fF) * numbered(row.row0, 3, row.x0, row.y0) + fF * numbered(row.row0, 4, row.x0, row.y0);
        const double v1 = (1 - fF) * numbered(row.row1, 3, row.x1, row.y1) + fF * numbered(row.row1, 4, row.x1, row.y1);
        EXPECT_NEAR(out[0], (1 - fI) * v0 + fI * v1, 0.05);
        EXPECT_NEAR(out[2] - out[0], 2.0f, 1e-3);
    }

    // θF = π/2 wraps to slice 0 with its full weight; the slice after the last one is 0.
    CarpaintBTF btf = numberedFlakes(8, 8, 8, 8, 1);
    const Vec3 a{0.6f, 0.0f, 0.8f}, b{0.6f, 0.0f, -0.8f};
    float u = 0.0f, v = -0.25f, out[3];
    CarpaintBTF::eval(btf, out, a, b, u, v, nullptr, nullptr, 1.0f, nullptr);
    const double pI = std::acos(0.6) / step, fI = pI - std::floor(pI);
    const auto iI = static_cast<std::uint64_t>(pI);
    EXPECT_NEAR(out[0], (1 - fI) * numbered(iI, 0, 0, 0) + fI * numbered(iI + 1, 0, 0, 0), 0.05);
    CarpaintBTF shallow = numberedFlakes(8, 8, 8, 4, 1);
    Vec3 light, view;
    directionsFromThetaFI(float(3.5 * step), float(2.5 * step), 1.0f, light, view);
    CarpaintBTF::eval(shallow, out, light, view, u, v, nullptr, nullptr, 1.0f, nullptr);
    EXPECT_NEAR(out[0], 0.5 * (0.5 * numbered(2, 3, 0, 0) + 0.5 * numbered(3, 3, 0, 0)), 0.05);

    // No θF steps or no patch: zeros, never a modulo by 0.
    btf.numThetaF = 0;
    out[0] = out[1] = out[2] = 7.0f;
    CarpaintBTF::eval(btf, out, light, view, u, v, nullptr, nullptr, 1.0f, nullptr);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    CarpaintBTF empty;
    CarpaintBTF::eval(empty, out, light, view, u, v, nullptr, nullptr, 1.0f, nullptr);
}

TEST(CarPaintFlakes, DirectionsFromAnglePairs) {
    // n = 1: the directions of the half and difference vectors, unchanged.
    Vec3 light, view, h, d;
    EXPECT_FALSE(directionsFromThetaFI(0.3f, 0.7f, 1.0f, light, view));
    utils::toHalfDiff(light, view, h, d);
    EXPECT_NEAR(std::acos(h[2]), 0.3, 1e-5);
    EXPECT_NEAR(std::acos(d[2]), 0.7, 1e-5);
    // Inside a coat of 1.5 the directions come out into air by Snell's law.
    Vec3 inLight, inView;
    directionsFromThetaFI(0.3f, 0.4f, 1.0f, inLight, inView);
    ASSERT_FALSE(directionsFromThetaFI(0.3f, 0.4f, 1.5f, light, view));
    EXPECT_NEAR(std::hypot(light[0], light[1]), 1.5 * std::hypot(inLight[0], inLight[1]), 1e-5);
    EXPECT_NEAR(std::hypot(view[0], view[1]), 1.5 * std::hypot(inView[0], inView[1]), 1e-5);
    EXPECT_GT(light[2], 0.0f);
    EXPECT_GT(view[2], 0.0f);
    // Near grazing inside the coat no direction leaves it.
    EXPECT_TRUE(directionsFromThetaFI(0.2f, 1.5f, 1.5f, light, view));
}

TEST(CarPaintFlakes, EvaluationAllocatesNothing) {
    CarPaintData data;
    threeLobes(data, 1, 0);
    test::setCoat(data, 1.5f);
    const CoatingModelPtr coat = data.coating.createTransmissionModel();
    CarPaintBRDF::ColorTable table(ov::ImageDimensions(64, 64, 1, 3));
    table.fill(0.5f);
    CarpaintBTF btf = numberedFlakes(8, 4, 4, 5, 4);
    float out[3];
    float u = 0.3f, v = 0.7f;
    allocations = 0;
    countAllocations = true;
    {
        // The hook sees allocations at all.
        std::string probe(100, 'x');
        countAllocations = false;
        ASSERT_EQ(allocations.load(), 1) << probe;
    }
    allocations = 0;
    countAllocations = true;
    for (int i = 0; i < 100; ++i) {
        const Vec3 a = direction(0.01 * i, 0.1 * i), b = direction(0.013 * i, 2.0 + 0.07 * i);
        evalBrdf(out, 1.0f, data, coat, 1.5f, nullptr, table, a, b);
        CarpaintBTF::eval(btf, out, a, b, u, v, nullptr, coat, 1.5f, nullptr);
    }
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace eval_test
}  // namespace KORVELT::cpa2
