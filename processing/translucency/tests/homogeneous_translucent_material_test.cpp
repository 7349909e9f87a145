/*
 * Tests a translucent material with constant coefficients: its boundary, the flights inside it,
 * and the connections that join an inside point to a point outside. The tests fill in coefficients
 * and lobes, call update to derive the extinction, the scatter probability and the boundary flags,
 * and then sample or evaluate. Expected values come from separate formulas in double precision,
 * such as Fresnel, Snell and the exponential law, or from statistics over seeded samples. The last
 * tests compare threaded with sequential use, and the eight-lane exponential with the four-lane
 * one.
 */
#include "processing/translucency/homogeneous_translucent_material.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>
#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/uniform_color.h"
#include "processing/translucency/detail/channel_exp.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {
namespace {

using axf::resource::ColorSpec;
using axf::resource::Resource;
using axf::resource::ResourcePtr;
using axf::resource::Texture;
using axf::resource::UniformColor;
using test_support::FixedSampler;
using test_support::kPi;
using test_support::RandomSampler;
using test_support::unit;

// A horizontal interface at height z whose normal points up, so a direction with negative z comes
// from outside and one with positive z from inside the material.
SurfaceHit flatHit(double z = 0.0, double u = 0.5, double v = 0.5) {
    SurfaceHit hit;
    hit.position = {0.0, 0.0, z};
    hit.normal = {0.0, 0.0, 1.0};
    hit.tangent = {1.0, 0.0, 0.0};
    hit.u = u;
    hit.v = v;
    return hit;
}

// Makes one channel per element of a, so s must be at least as long. update has to come after the
// coefficients are written, because the extinction and the scatter probability are derived from
// them there.
HomogeneousTranslucentMaterial withCoefficients(std::vector<float> a, std::vector<float> s, float ior = 1.5f) {
    HomogeneousTranslucentMaterial m(static_cast<int>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        m.sigmaA.values[i] = a[i];
        m.sigmaS.values[i] = s[i];
    }
    m.ior = ior;
    m.update();
    return m;
}

// The height follows from the number of values, which must be a multiple of width. Four values
// with width 4 make a single row.
ResourcePtr textureOf(int width, const std::vector<float>& values) {
    Texture t(width, values.size() / width, 1, 1);
    std::copy(values.begin(), values.end(), t.data());
    const double size[2] = {0.0, 0.0};
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    auto r = boost::make_shared<Resource>(1, axf::ResourceType(), size, origin);
    r->addImagePiece(t, {}, {});
    return r;
}

// Unpolarised Fresnel reflectance in the angle form, apart from the material's own.
double fresnelReflectance(double cosI, double from, double to) {
    const double thetaI = std::acos(cosI);
    const double sinT = from / to * std::sin(thetaI);
    // Beyond the critical angle there is no refracted ray, and asin of a value above 1 would be
    // NaN, so this return has to come first.
    if (sinT >= 1.0) return 1.0;
    const double thetaT = std::asin(sinT);
    // At normal incidence both quotients below are 0 / 0, so the limit is used: 1.0 into 1.5 gives
    // (0.5 / 2.5)² = 0.04.
    if (thetaI == 0.0) return std::pow((from - to) / (from + to), 2.0);
    const double rs = std::sin(thetaT - thetaI) / std::sin(thetaT + thetaI);
    const double rp = std::tan(thetaI - thetaT) / std::tan(thetaI + thetaT);
    return (rs * rs + rp * rp) / 2.0;
}

TEST(HomogeneousTranslucentMaterialTest, UpdateDerivesScatteringFromTheCoefficients) {
    struct Case {
        const char* name;
        std::vector<float> a, s;
        double scatterProbability;
        bool nonScattering;
    };
    // The scatter probability follows the largest albedo of the channels. In the third case the
    // albedos are 0.9 and 0.5 / 1.5 = 0.33, so it is 0.9. In the second both are 0.1, which is
    // raised to 0.25. Without scattering it stays 0, also when the extinction is 0 and an albedo
    // would be 0 / 0.
    const Case cases[] = {
        {"no scattering", {1.0f, 2.0f}, {0.0f, 0.0f}, 0.0, true},
        {"albedo 0.1 raised", {0.9f, 1.8f}, {0.1f, 0.2f}, 0.25, false},
        {"albedo 0.9", {0.1f, 1.0f}, {0.9f, 0.5f}, 0.9, false},
        {"no extinction", {0.0f}, {0.0f}, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomogeneousTranslucentMaterial m = withCoefficients(c.a, c.s);
        m.phaseFunction = createPhaseFunction("HenyeyGreenstein", 0.0);
        // The raw pointer does not follow phaseFunction by itself and has to be set again whenever
        // that is replaced.
        m.phaseFunctionPtr = m.phaseFunction.get();
        m.update();
        EXPECT_NEAR(m.scatterProbability, c.scatterProbability, 1e-6);
        EXPECT_EQ(m.isNonScattering(), c.nonScattering);
        EXPECT_FALSE(m.isOpaque());
        EXPECT_TRUE(m.isSpecular());
        EXPECT_EQ(m.sigmaT.count, static_cast<int>(c.a.size()));
        if (c.nonScattering) {
            RandomSampler sampler(3);
            for (int k = 0; k < 100; ++k) {
                // With nothing to scatter, each flight ends at the limit with certainty, hence pdf
                // 1, and the phase function below hands the direction through unchanged.
                const DistanceSample d = m.sampleDistance(5.0, sampler);
                EXPECT_FALSE(d.scattered);
                EXPECT_EQ(d.distance, 5.0);
                EXPECT_DOUBLE_EQ(d.pdf, 1.0);
            }
            const PhaseSample p = m.samplePhaseFunction({0.0, 0.0, 1.0}, sampler);
            EXPECT_EQ(p.value, 1.0);
            EXPECT_EQ(p.pdf, 1.0);
            EXPECT_EQ(p.direction, (Vector3d{0.0, 0.0, 1.0}));
        }
    }
}

TEST(HomogeneousTranslucentMaterialTest, LobesMustBeEqualUnlessTheSpecularOneIsZero) {
    HomogeneousTranslucentMaterial m = withCoefficients({1.0f}, {1.0f});
    // A smooth transmission lobe with a rough specular one is the combination that update must
    // refuse.
    m.transmissionLobe = axf::resource::makeUniformResource(0.0f);
    m.specularLobe = axf::resource::makeUniformResource(0.2f);
    try {
        m.update();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported surface layer for translucent material");
    }

    // Two zero lobes count as the same although they come from separate calls, and the boundary is
    // then smooth.
    m.specularLobe = axf::resource::makeUniformResource(0.0f);
    EXPECT_NO_THROW(m.update());
    EXPECT_TRUE(m.smoothBoundary);
    EXPECT_TRUE(m.noSpecularLobe);
    EXPECT_TRUE(m.sameLobes);

    // Sharing one nonzero resource satisfies the rule of equal lobes but makes the boundary rough,
    // so it is no longer specular.
    m.transmissionLobe = axf::resource::makeUniformResource(0.2f);
    m.specularLobe = m.transmissionLobe;
    EXPECT_NO_THROW(m.update());
    EXPECT_FALSE(m.smoothBoundary);
    EXPECT_TRUE(m.sameLobes);
    EXPECT_FALSE(m.isSpecular());
    EXPECT_EQ(m.getSampleDimension(), 3);
}

TEST(HomogeneousTranslucentMaterialTest, EqualIndicesTransmitUnchanged) {
    const HomogeneousTranslucentMaterial m = withCoefficients({1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, 1.3f);
    RandomSampler sampler(5);
    // One direction enters and one leaves. With 1.3 on both sides the reflectance is 0, so no
    // random number may cause a reflection, and the direction must come back bit for bit, without
    // rounding from a refraction.
    for (const Vector3d& d : {unit(0.3, 0.2, -1.0), unit(-0.5, 0.1, 0.7)}) {
        for (int k = 0; k < 50; ++k) {
            const ScatterSample s = m.sampleScattering(flatHit(), d, 1.3f, sampler);
            ASSERT_TRUE(s.transmitted);
            EXPECT_EQ(s.direction, d);
            EXPECT_EQ(s.probability, 1.0);
            ASSERT_EQ(s.weight.count, 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(s.weight.values[i], 1.0f);
        }
    }
}

TEST(HomogeneousTranslucentMaterialTest, SmoothBoundaryFollowsFresnelAndSnell) {
    const HomogeneousTranslucentMaterial m = withCoefficients({1.0f}, {1.0f}, 1.5f);
    struct Case {
        const char* name;
        Vector3d direction;
        double from, to;
    };
    // Into the material from above, out of it from below, and beyond the critical angle.
    const Case cases[] = {
        {"1.0 into 1.5", unit(std::sin(0.9), 0.0, -std::cos(0.9)), 1.0, 1.5},
        {"1.5 into 1.0", unit(std::sin(0.5), 0.0, std::cos(0.5)), 1.5, 1.0},
        {"1.5 total", unit(std::sin(0.8), 0.0, std::cos(0.8)), 1.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double cosI = std::abs(c.direction[2]);
        const double expected = fresnelReflectance(cosI, c.from, c.to);
        RandomSampler sampler(11);
        const int n = 100000;
        int reflected = 0;
        for (int k = 0; k < n; ++k) {
            const ScatterSample s = m.sampleScattering(flatHit(), c.direction, 1.0f, sampler);
            if (!s.transmitted) {
                ++reflected;
                EXPECT_NEAR(s.direction[2], -c.direction[2], 1e-12);
                continue;
            }
            const double sinT = std::hypot(s.direction[0], s.direction[1]);
            // Snell's law: the index times the sine is the same on both sides. The next check
            // makes sure that a transmitted ray goes on through the interface instead of turning
            // back.
            ASSERT_NEAR(c.from * std::sqrt(1.0 - cosI * cosI), c.to * sinT, 1e-9);
            ASSERT_GT(s.direction[2] * c.direction[2], 0.0);
            ASSERT_NEAR(s.probability, 1.0 - expected, 1e-9);
        }
        // Standard deviation of a binomial share, so the check allows four of them. Under total
        // reflection the expected share is 1 and the deviation 0, and the added 1e-12 leaves room
        // for rounding.
        const double sigma = std::sqrt(expected * (1.0 - expected) / n);
        EXPECT_NEAR(double(reflected) / n, expected, 4.0 * sigma + 1e-12);
    }
}

TEST(HomogeneousTranslucentMaterialTest, DistancesFollowTheExponentialAndPassAsPredicted) {
    const HomogeneousTranslucentMaterial m = withCoefficients({0.2f}, {1.8f});
    const double sigma = 2.0, s = 0.9, tMax = 1.0;
    ASSERT_NEAR(m.scatterProbability, s, 1e-6);
    RandomSampler sampler(17);
    const int n = 100000, bins = 10;
    std::vector<int> counts(bins, 0);
    int passed = 0;
    for (int k = 0; k < n; ++k) {
        const DistanceSample d = m.sampleDistance(tMax, sampler);
        if (!d.scattered) {
            ++passed;
            EXPECT_EQ(d.distance, tMax);
            continue;
        }
        ASSERT_LT(d.distance, tMax);
        EXPECT_NEAR(d.pdf, s * sigma * std::exp(-sigma * d.distance), 1e-6);
        // The weight holds the scattering coefficient 1.8 and the decay, and is not divided by the
        // pdf.
        EXPECT_NEAR(d.weight.values[0], 1.8 * std::exp(-sigma * d.distance), 1e-5);
        ++counts[std::min(bins - 1, static_cast<int>(d.distance / tMax * bins))];
    }
    double chi2 = 0.0;
    for (int b = 0; b < bins; ++b) {
        const double lo = tMax * b / bins, hi = tMax * (b + 1) / bins;
        // Expected count of a bin: the scatter probability times the exponential's mass between
        // its ends. The first bin gets 100000 * 0.9 * (1 - exp(-0.2)), about 16314 flights.
        const double expected = n * s * (std::exp(-sigma * lo) - std::exp(-sigma * hi));
        chi2 += std::pow(counts[b] - expected, 2.0) / expected;
    }
    EXPECT_LT(chi2, 30.0);  // 10 bins: far beyond the 0.1 % tail
    const double pass = m.passProbability(tMax);
    // A flight passes in two ways: its sampled distance exceeds the limit, or no scattering is
    // attempted at all. Here that is 0.9 * exp(-2) + 0.1, about 0.222.
    EXPECT_NEAR(pass, s * std::exp(-sigma * tMax) + (1.0 - s), 1e-6);
    EXPECT_NEAR(double(passed) / n, pass, 4.0 * std::sqrt(pass * (1.0 - pass) / n));

    const HomogeneousTranslucentMaterial three = withCoefficients({0.5f, 1.0f, 0.0f}, {0.5f, 2.0f, 0.0f});
    // The extinctions are 1, 3 and 0, so the exponents at 0.7 are -0.7, -2.1 and 0, and the last
    // channel must give exactly 1.
    const RenderSpectrumT<float> t = three.transmittance(0.7);
    ASSERT_EQ(t.count, 3);
    EXPECT_NEAR(t.values[0], std::exp(-0.7), 1e-6);
    EXPECT_NEAR(t.values[1], std::exp(-2.1), 1e-6);
    EXPECT_EQ(t.values[2], 1.0f);
    // The channel pick: u0 = 0.99 takes the last channel, of zero extinction.
    FixedSampler last({0.99, 0.5});
    EXPECT_FALSE(three.sampleDistance(1.0, last).scattered);
}

// A boundary at tMax that holds every flight shorter than `holds` and counts the exits asked.
struct CountingBound final : FlightBound {
    CountingBound(double tMax_, double holds_) : tMax(tMax_), held(holds_) {}
    // held may be smaller than tMax, as with a cautious quick test: a false result does not mean
    // that the flight leaves, just that the exit must be asked for.
    bool holds(double t) const override { return t < held; }
    bool exitDistance(double& t) const override {
        ++asked;
        t = tMax;
        return true;
    }
    double tMax, held;
    // Mutable because exitDistance is const in the interface and still has to count its calls.
    mutable int asked = 0;
};

TEST(HomogeneousTranslucentMaterialTest, FlightsOfManyChannelsTakeTheChannelsMeanAndAskForTheExitOnlyNearIt) {
    const std::vector<float> a{0.1f, 0.4f, 0.0f, 1.2f, 0.3f}, sc{2.0f, 0.5f, 3.0f, 0.8f, 0.0f};
    const HomogeneousTranslucentMaterial m = withCoefficients(a, sc);
    const double s = m.scatterProbability, tMax = 0.8;
    // The five values of u0 fall one into each fifth of the range, matching the five channels,
    // while u1 goes from very short flights to ones far beyond the limit.
    for (const double u0 : {0.05, 0.3, 0.5, 0.7, 0.95})
        for (const double u1 : {0.01, 0.2, 0.5, 0.8, 0.93, 0.999}) {
            SCOPED_TRACE(::testing::Message() << "u " << u0 << ", " << u1);
            FixedSampler numbers({u0, u1});
            const DistanceSample d = m.sampleDistance(tMax, numbers);
            // The channels' mean in double precision.
            double mean = 0.0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const double sigma = double(a[i]) + double(sc[i]);
                const double decay = std::exp(-sigma * d.distance);
                // Whichever channel drew the distance, the density averages over all five:
                // extinction times decay for a scattering, the decay alone for reaching the limit.
                mean += (d.scattered ? sigma * decay : decay) / double(a.size());
                EXPECT_NEAR(d.weight.values[i], (d.scattered ? sc[i] : 1.0) * decay, 1e-6 * (1.0 + decay)) << i;
            }
            EXPECT_NEAR(d.pdf, d.scattered ? s * mean : s * mean + (1.0 - s), 5e-7 * d.pdf);
            // The same flight against a lazy bound, which is asked for the exit only when the
            // flight does not end well inside.
            for (const double holds : {0.0, 0.3, tMax}) {
                // A fresh sampler with the same two numbers replays the flight, so the results can
                // be compared exactly and not within a tolerance.
                FixedSampler again({u0, u1});
                const CountingBound bound(tMax, holds);
                const DistanceSample f = m.sampleFlight(bound, again);
                EXPECT_EQ(f.scattered, d.scattered);
                EXPECT_EQ(f.distance, d.distance);
                EXPECT_EQ(f.pdf, d.pdf);
                for (int i = 0; i < f.weight.count; ++i) EXPECT_EQ(f.weight.values[i], d.weight.values[i]) << i;
                // With holds at 0 the exit is needed each time; with holds at tMax it is needed
                // just for flights that pass. It must not be asked for twice.
                EXPECT_EQ(bound.asked, d.scattered && d.distance < holds ? 0 : 1);
            }
        }
}

TEST(HomogeneousTranslucentMaterialTest, TransmittanceOfManyChannelsIsTheExponentialOfEach) {
    // Every channel count from 2 to 36 (the channels are taken four at a time), extinctions
    // from 0 to where the transmittance leaves the normal floats, lengths up to 60 mm.
    for (int n = 2; n <= RenderSpectrumT<float>::capacity; ++n) {
        HomogeneousTranslucentMaterial m(n);
        for (int i = 0; i < n; ++i) {
            // The square spreads the extinctions widely: with 36 channels the last has 61.25 + 1 =
            // 62.25, and over 60 mm its exponent is -3735, far below what a float can represent.
            m.sigmaA.values[i] = 0.05f * static_cast<float>(i * i);
            m.sigmaS.values[i] = 1.0f;
        }
        m.update();
        for (double distance : {0.0, 1e-6, 0.013, 0.7, 3.0, 60.0}) {
            const RenderSpectrumT<float> t = m.transmittance(distance);
            ASSERT_EQ(t.count, n);
            for (int i = 0; i < n; ++i) {
                // The reference starts from the material's own float extinction, so rounding in
                // the sum of the two coefficients does not count as an error of the exponential.
                const double exact = std::exp(-static_cast<double>(m.sigmaT.values[i]) * distance);
                const double x = static_cast<double>(m.sigmaT.values[i]) * distance;
                // Single precision: 2 ulp, and the rounding of the exponent to a float, x 2^-24.
                const double tolerance = exact < 1e-37 ? 1e-37 : exact * (2.4e-7 + x * 6e-8);
                EXPECT_NEAR(t.values[i], exact, tolerance) << n << " channels, channel " << i << ", " << distance;
            }
        }
    }
}

TEST(HomogeneousTranslucentMaterialTest, ConnectionsAtNormalIncidence) {
    const HomogeneousTranslucentMaterial m = withCoefficients({0.3f, 0.6f}, {0.7f, 0.4f}, 1.5f);
    // Fresnel reflectance at normal incidence, 0.04. The point above starts at depth 1 and both
    // channels have extinction 1, so the connection should carry exp(-1) * 0.96, about 0.353.
    const double r0 = std::pow(0.5 / 2.5, 2.0);
    SurfaceHit interface = flatHit();
    RenderSpectrumT<float> values;
    double pdf = 0.0;
    // The interface is both input and output: it gives the plane to cross and comes back with the
    // position of the crossing.
    m.connectThroughBoundary({0.0, 0.0, -1.0}, interface, {0.0, 0.0, 5.0}, 1.0f, values, pdf);
    const RenderSpectrumT<float> t1 = m.transmittance(1.0);
    ASSERT_EQ(values.count, 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(values.values[i], t1.values[i] * (1.0 - r0), 1e-6);
    EXPECT_NEAR(pdf, m.passProbability(1.0) * (1.0 - r0), 1e-6);
    // The light lies straight above the inside point, so the crossing is right above it.
    EXPECT_NEAR(interface.position[0], 0.0, 1e-12);
    EXPECT_NEAR(interface.position[1], 0.0, 1e-12);
    EXPECT_NEAR(interface.position[2], 0.0, 1e-12);
    // An oblique start moves the crossing along the refracted path, staying on the interface.
    interface.position = {0.2, 0.1, 0.0};
    m.connectThroughBoundary({0.0, 0.0, -1.0}, interface, {0.0, 0.0, 5.0}, 1.0f, values, pdf);
    EXPECT_NEAR(interface.position[2], 0.0, 1e-12);
    EXPECT_GT(pdf, 0.0);

    // A slab of thickness 1 entered from an index of 1.2, left into 1.0 below.
    const SurfaceHit entry = flatHit();
    SurfaceHit exit = flatHit(-1.0);
    exit.normal = {0.0, 0.0, -1.0};
    // This path crosses two boundaries, so the value and the pdf carry a transmission factor for
    // each: 1 - (0.3 / 2.7)² = 0.988 on entry from index 1.2 and 0.96 on exit. The exit's normal
    // points down because the slab is left there.
    m.connectEntryToExit(1.2f, entry, {0.0, 0.0, -1.0}, exit, {0.0, 0.0, -5.0}, 1.0f, values, pdf);
    const double rA = std::pow(0.3 / 2.7, 2.0);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(values.values[i], t1.values[i] * (1.0 - r0) * (1.0 - rA), 1e-6);
    EXPECT_NEAR(pdf, (1.0 - rA) * m.passProbability(1.0) * (1.0 - r0), 1e-6);
    EXPECT_NEAR(exit.position[0], 0.0, 1e-12);
    EXPECT_NEAR(exit.position[2], -1.0, 1e-12);
}

TEST(HomogeneousTranslucentMaterialTest, GrazingConnectionGivesNothing) {
    // Equal indices refract the grazing connection along the surface: no crossing point.
    const HomogeneousTranslucentMaterial m = withCoefficients({0.3f}, {0.7f}, 1.0f);
    SurfaceHit interface = flatHit();
    RenderSpectrumT<float> values;
    // Starts at 1 so that the check proves the call resets it. The target lies in the plane of the
    // interface, and on failure the position stays as it was while the spectrum keeps its channel,
    // set to 0.
    double pdf = 1.0;
    m.connectThroughBoundary({0.0, 0.0, -1.0}, interface, {5.0, 0.0, 0.0}, 1.0f, values, pdf);
    EXPECT_EQ(pdf, 0.0);
    ASSERT_EQ(values.count, 1);
    EXPECT_EQ(values.values[0], 0.0f);
    EXPECT_EQ(interface.position, (Vector3d{0.0, 0.0, 0.0}));
}

TEST(HomogeneousTranslucentMaterialTest, RoughEvaluationAndAZeroLobeTexel) {
    HomogeneousTranslucentMaterial m = withCoefficients({1.0f, 1.0f}, {1.0f, 1.0f});
    // One nonzero texel is enough to make the boundary rough. The hit at u = 0.875 is the centre
    // of the last texel, (3 + 0.5) / 4, and the one at 0.25 lies between two zero texels.
    m.transmissionLobe = textureOf(4, {0.0f, 0.0f, 0.0f, 0.3f});
    m.specularLobe = m.transmissionLobe;
    m.update();
    ASSERT_FALSE(m.smoothBoundary);

    const Vector3d a = unit(0.3, 0.0, 1.0), b = unit(-0.2, 0.1, 1.0);
    const SurfaceHit rough = flatHit(0.0, 0.875, 0.5), zero = flatHit(0.0, 0.25, 0.5);
    double pdf = -1.0;
    RenderSpectrumT<float> value = m.evaluate(rough, a, 1.0f, b, &pdf);
    ASSERT_EQ(value.count, 2);
    EXPECT_GT(value.values[0], 0.0f);
    EXPECT_TRUE(std::isfinite(value.values[0]));
    EXPECT_GT(pdf, 0.0);
    EXPECT_EQ(pdf, m.pdf(rough, a, b));

    value = m.evaluate(zero, a, 1.0f, b, &pdf);
    ASSERT_EQ(value.count, 2);
    EXPECT_EQ(value.values[0], 0.0f);
    EXPECT_EQ(value.values[1], 0.0f);
    EXPECT_EQ(pdf, 0.0);
    EXPECT_EQ(m.pdf(zero, a, b), 0.0);

    // Directions on opposite sides give an empty spectrum with no channels, unlike the zero texel
    // above, which gives zeros for both. A caller has to check count before reading values.
    EXPECT_EQ(m.evaluate(rough, a, 1.0f, unit(0.1, 0.0, -1.0), nullptr).count, 0);
    EXPECT_EQ(m.evaluate(rough, unit(0.1, 0.0, -1.0), 1.0f, b, nullptr).count, 0);

    // A smooth boundary evaluates to zeros.
    const HomogeneousTranslucentMaterial smooth = withCoefficients({1.0f}, {1.0f});
    value = smooth.evaluate(rough, a, 1.0f, b, &pdf);
    EXPECT_EQ(value.count, 1);
    EXPECT_EQ(value.values[0], 0.0f);
    EXPECT_EQ(pdf, 0.0);
}

TEST(HomogeneousTranslucentMaterialTest, ShadingFrameFromTheNormalTexture) {
    TranslucentMaterial description;
    description.ior = 1.5;
    description.sigmaA = UniformColor(0.1f, 0.2f, 0.3f, ColorSpec::xyzE());
    description.sigmaS = UniformColor(0.4f, 0.5f, 0.6f, ColorSpec::xyzE());
    const SpectralConfig config{true, 3, 0, 0};
    const HomogeneousTranslucentMaterial flat(description, config);
    ASSERT_TRUE(flat.normalMap);
    EXPECT_EQ(flat.ior, 1.5f);
    EXPECT_FALSE(flat.isNonScattering());
    EXPECT_NEAR(flat.sigmaT.values[2], 0.9f, 1e-6);

    const HomogeneousTranslucentMaterial frameless = withCoefficients({0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f});
    HomogeneousTranslucentMaterial tilted = frameless;
    tilted.normalMap = axf::resource::makeUniformResource(std::vector<float>{0.6f, 0.0f, 0.8f}, axf::ResourceType());

    const Vector3d d = unit(0.5, 0.0, -1.0);
    // The number 0 lies below any positive reflectance, so each of the three calls reflects, and
    // the directions can differ just through the normal.
    FixedSampler reflect({0.0});
    const ScatterSample a = flat.sampleScattering(flatHit(), d, 1.0f, reflect);
    const ScatterSample b = frameless.sampleScattering(flatHit(), d, 1.0f, reflect);
    const ScatterSample c = tilted.sampleScattering(flatHit(), d, 1.0f, reflect);
    ASSERT_FALSE(a.transmitted);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.direction[k], b.direction[k], 1e-6);
    EXPECT_NEAR(a.direction[2], -d[2], 1e-6);
    // Reflection about the tilted normal (0.6, 0, 0.8).
    const Vector3d n{0.6, 0.0, 0.8};
    // The y part of n is 0 and drops out. Here d is about (0.447, 0, -0.894) and dn is -0.447, so
    // the mirrored direction is about (0.984, 0, -0.179).
    const double dn = d[0] * n[0] + d[2] * n[2];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.direction[k], d[k] - 2.0 * dn * n[k], 1e-6);

    description.phaseFunction = "Rayleigh";
    try {
        // An unknown phase function has to fail in the constructor, not at the first sample.
        HomogeneousTranslucentMaterial unknown(description, config);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported phase function type: Rayleigh");
    }
}

TEST(HomogeneousTranslucentMaterialTest, TransmissionColourReadsPixelCoordinatesAndCopiesOwnIt) {
    HomogeneousTranslucentMaterial m = withCoefficients({1.0f, 1.0f}, {1.0f, 1.0f}, 1.0f);
    m.transmissionColor = ov::Image<float>(ov::ImageDimensions(4, 2, 1, 2));
    for (int k = 0; k < 16; ++k) m.transmissionColor.data()[k] = 0.05f * k;
    // The hit's u and v are scaled from this size to image pixels: 3.0 * 4 / 8 = 1.5 and 1.0 * 2 /
    // 4 = 0.5, the point read below. As the indices are equal, the weight is the colour alone.
    m.colorWidth = 8.0;
    m.colorHeight = 4.0;
    m.transmissionLobe = axf::resource::makeUniformResource(0.0f);

    float expected[2];
    m.transmissionColor.sampleBilinearAt(1.5, 0.5, expected, true, true, 2, 0);
    FixedSampler sampler({0.5});
    const ScatterSample s = m.sampleScattering(flatHit(0.0, 3.0, 1.0), unit(0.0, 0.0, -1.0), 1.0f, sampler);
    ASSERT_TRUE(s.transmitted);
    EXPECT_FLOAT_EQ(s.weight.values[0], expected[0]);
    EXPECT_FLOAT_EQ(s.weight.values[1], expected[1]);
    EXPECT_GT(expected[0], 0.0f);

    HomogeneousTranslucentMaterial copy = m;
    // A copy gets its own colour pixels but shares the lobe resource. Writing to the copy's pixels
    // must therefore leave the original alone.
    EXPECT_NE(copy.transmissionColor.data(), m.transmissionColor.data());
    EXPECT_EQ(copy.transmissionLobe, m.transmissionLobe);
    copy.transmissionColor.data()[0] = 9.0f;
    EXPECT_EQ(m.transmissionColor.data()[0], 0.0f);
    // Assignment has to replace the 9 written before with the original's value, again in separate
    // storage.
    copy = m;
    EXPECT_NE(copy.transmissionColor.data(), m.transmissionColor.data());
    EXPECT_EQ(copy.transmissionColor.data()[0], 0.0f);
}

TEST(HomogeneousTranslucentMaterialTest, ThreadsShareOneMaterial) {
    HomogeneousTranslucentMaterial m = withCoefficients({0.2f, 0.4f}, {0.8f, 0.6f}, 1.5f);
    m.transmissionLobe = textureOf(2, {0.1f, 0.4f});
    m.specularLobe = m.transmissionLobe;
    m.normalMap = axf::resource::makeUniformResource(std::vector<float>{0.1f, 0.0f, 1.0f}, axf::ResourceType());
    m.phaseFunction = createPhaseFunction("HenyeyGreenstein", 0.3);
    m.phaseFunctionPtr = m.phaseFunction.get();
    m.update();

    // The material is shared by reference and just read here, so update must have finished before
    // the threads start. Each run has its own sampler and output, and u goes up to 1.999, past the
    // edge of the texture.
    auto run = [&m](std::uint64_t seed, std::vector<double>& out) {
        RandomSampler sampler(seed);
        for (int k = 0; k < 2000; ++k) {
            const SurfaceHit hit = flatHit(0.0, 0.001 * k, 0.5);
            const ScatterSample s = m.sampleScattering(hit, unit(0.2, 0.1, -1.0), 1.0f, sampler);
            const DistanceSample d = m.sampleDistance(2.0, sampler);
            const PhaseSample p = m.samplePhaseFunction(s.direction, sampler);
            double pdf = 0.0;
            const RenderSpectrumT<float> e = m.evaluate(hit, unit(0.3, 0.0, 1.0), 1.0f, unit(0.0, 0.2, 1.0), &pdf);
            out.insert(out.end(), {s.direction[0], s.weight.values[1], d.distance, d.pdf, p.direction[2], pdf,
                                   double(e.values[0])});
        }
    };
    std::vector<std::vector<double>> single(8), threaded(8);
    // The sequential runs use the same seeds and serve as the reference for the threaded ones.
    for (int t = 0; t < 8; ++t) run(100 + t, single[t]);
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so without std::ref the results would not reach the
    // vectors compared below.
    for (int t = 0; t < 8; ++t) threads.emplace_back(run, 100 + t, std::ref(threaded[t]));
    for (std::thread& t : threads) t.join();
    // Exact comparison: state shared between calls would show up as a difference, and so would a
    // NaN, which is unequal to itself.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(single[t], threaded[t]) << "thread " << t;
}

TEST(HomogeneousTranslucentMaterialTest, ChannelDecayIsTheSameWithEightLanesAsWithFour) {
    // Every channel count, rates over the whole range of a chip (to 1000 per mm) and beyond
    // the exponential's underflow, factors and weights or none: the AVX2 form gives the bits of
    // the four-lane form, and both e^x within 2 ulp of the library's of the same exponent.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    for (int n = 1; n <= RenderSpectrumT<float>::capacity; ++n) {
        float rate[RenderSpectrumT<float>::capacity] = {}, factor[RenderSpectrumT<float>::capacity] = {};
        for (int i = 0; i < n; ++i) {
            // The exponent runs from -3 to just below 3, and the step of 7 mixes small and large
            // rates among neighbouring lanes. With 8 channels the first rate is 0.001 and the
            // second 10^2.25, about 178.
            rate[i] = static_cast<float>(std::pow(10.0, -3.0 + 6.0 * ((i * 7) % n) / n));
            factor[i] = 0.25f + 0.05f * static_cast<float>(i);
        }
        for (const float distance : {0.0f, 1e-3f, 0.37f, 2.0f, 150.0f}) {
            for (const bool withFactors : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << " channels, distance " << distance << ", factors " << withFactors);
                // A null pointer stands for a factor of 1 in each channel, which is how the exact
                // value below treats it.
                const float* f = withFactors ? factor : nullptr;
                float four[RenderSpectrumT<float>::capacity] = {}, eight[RenderSpectrumT<float>::capacity] = {};
                const detail::Float4 a = detail::decayProducts4(rate, -distance, n, f, 0.5f, 3.0f, f, four);
                const detail::Float4 b = detail::decayProductsAvx2(rate, -distance, n, f, 0.5f, 3.0f, f, eight);
                // Comparing bytes is stricter than comparing floats, as it tells 0 from -0. The
                // returned four-lane value is held to the same rule.
                EXPECT_EQ(std::memcmp(four, eight, sizeof(float) * static_cast<std::size_t>(n)), 0);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                for (int i = 0; i < n; ++i) {
                    // Of the exponent as single precision has it.
                    const float x = rate[i] * -distance;
                    const double exact = std::exp(static_cast<double>(x)) * (f ? f[i] : 1.0) * 1.5;
                    EXPECT_NEAR(four[i], exact, exact < 1e-37 ? 1e-37 : 3e-7 * exact) << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
