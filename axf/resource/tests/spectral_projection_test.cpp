// Canonical projections and projection specs: fingerprints, derivation, the three equality
// levels and the version checks.
#include "axf/resource/spectral_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/color/cie.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace spectral_projection_test {

using detail::quantizeSigned;
using detail::quantizeUnsigned;

TEST(SpectralProjectionTest, QuantisationSaturatesAndKeepsNaNAtZero) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::int64_t signedQ;
        std::uint64_t unsignedQ;
    };
    // With a scale of 10, 0.5 becomes 5 + 0.5 = 5.5 and is cut to 5, while -0.5 becomes -5 + 0.5 =
    // -4.5 and is cut towards zero to -4. The unsigned form carries negative values over as the
    // signed bit pattern, but has its own, larger upper limit. NaN gives 0 in both.
    const Case cases[] = {
        {0.5f, 5, 5},
        {-0.5f, -4, static_cast<std::uint64_t>(std::int64_t(-4))},
        {std::nanf(""), 0, 0},
        {inf, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
        {-inf, std::numeric_limits<std::int64_t>::min(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min())},
        {1e30f, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantizeSigned(c.value, 10.0f), c.signedQ) << c.value;
        EXPECT_EQ(quantizeUnsigned(c.value, 10.0f), c.unsignedQ) << c.value;
    }
    // The mix written out: seed 0, q 0.
    std::uint64_t x = 0x9e3779b9u;
    // The start value fits into 32 bits, so this first shift yields zero and changes nothing; the
    // later ones do mix. Repeating the steps by hand pins the constants, the shifts and their
    // order, because a change to any of them would alter the fingerprints.
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 28;
    EXPECT_EQ(detail::hashCombine(0, 0), x);
}

ov::SpectrumArray response(float scale) {
    // 31 samples from 400 to 700 lie 10 apart. For row 1 and column 8 the value is scale * 2 * 2 =
    // 4 scale, so doubling the scale changes every entry.
    ov::SpectrumArray a(ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}), 3);
    for (Eigen::Index r = 0; r < 3; ++r)
        for (Eigen::Index c = 0; c < 31; ++c) a.values(r, c) = scale * static_cast<float>((r + 1) * (c % 7 + 1));
    return a;
}

TEST(SpectralProjectionTest, CanonicalDefaultsAndInitialisation) {
    const auto& def = defaultCanonicalProjection();
    // The pointers are compared: repeated calls hand out one shared object.
    EXPECT_EQ(def, defaultCanonicalProjection());
    EXPECT_EQ(def->getChannelCount(), 3u);
    EXPECT_TRUE(def->isPlainXYZ());
    EXPECT_GT(def->weightedResponse.getSpectrumCount(), 0u);
    EXPECT_NE(def->hash, 0u);

    CanonicalSpectralProjectionSpec bad(CIEObserver(L"CIE1931_2Degree"), {}, {}, TristimulusMethod(), Illuminant(),
                                        {}, Eigen::VectorXf::Ones(2));
    EXPECT_FALSE(bad.initialize()) << "a white normalisation of length 2 on three channels";
    // The method is named but its illuminant is unset, and that is enough for initialize to
    // refuse.
    CanonicalSpectralProjectionSpec noLight(CIEObserver(L"CIE1931_2Degree"), {}, {}, TristimulusMethod(L"Default"),
                                            Illuminant(), {}, {});
    EXPECT_FALSE(noLight.initialize());
    // An unknown observer is accepted by the constructor and shows only as zero channels, so the
    // result of initialize has to be checked before use.
    CanonicalSpectralProjectionSpec unknown(CIEObserver(L"Martian"), {}, {}, TristimulusMethod(), Illuminant(), {}, {});
    EXPECT_EQ(unknown.getChannelCount(), 0u);
    EXPECT_FALSE(unknown.initialize());

    // Values that differ as floats but quantise alike: same fingerprint, equivalent, not equal.
    ov::SpectrumArray a = response(1.0f), b = response(1.0f);
    a.values(0, 0) = 1e-3f;
    b.values(0, 0) = std::nextafter(1e-3f, 1.0f);  // 1e8 times the step is far below 0.5
    const auto first = CanonicalSpectralProjectionSpec::makeFromResponse(a, {}, {});
    const auto second = CanonicalSpectralProjectionSpec::makeFromResponse(b, {}, {});
    EXPECT_EQ(first->hash, second->hash);
    EXPECT_TRUE(first->isEquivalent(*second));
    EXPECT_FALSE(first->isEqual(*second));
    EXPECT_FALSE(first->isEquivalent(*CanonicalSpectralProjectionSpec::makeFromResponse(response(2.0f), {}, {})));
}

TEST(SpectralProjectionTest, DeriveChromaticitiesAndEquivalence) {
    const auto& srgb = sRgbEProjection();
    ASSERT_TRUE(srgb->isComplete());
    EXPECT_TRUE(srgb->hasChromaticities());
    const RgbColorSpace& space = sRgbEqualEnergyColorSpace();

    struct Case {
        float shift;
        bool equivalent;
    };
    // The tolerance for equivalence lies between these two shifts of one primary coordinate.
    // Equality allows no shift at all, so it fails for both.
    for (const Case c : {Case{4e-5f, true}, Case{6e-5f, false}}) {
        ov::Primaries p = space.space.primaries;
        p[0][0] += c.shift;
        const auto shifted =
            SpectralProjectionSpec::makeFromChromaticities(defaultCanonicalProjection(), p, space.space.whitePoint, nullptr);
        EXPECT_EQ(srgb->isEquivalent(*shifted), c.equivalent) << c.shift;
        EXPECT_FALSE(srgb->isEqual(*shifted));
    }

    // A given matrix equal to the chromaticity matrix stays; any other is replaced.
    const auto exact = ov::MatrixColorTransform::makeFromTransformMatrix(space.toXYZ);
    // The pointers are compared, so the given transform object itself must be kept and not rebuilt
    // with the same numbers.
    EXPECT_EQ(SpectralProjectionSpec::makeFromChromaticities(defaultCanonicalProjection(), space.space.primaries,
                                                             space.space.whitePoint, exact)
                  ->toCanonical,
              exact);
    ov::MatrixT<float, 3, 3> other = space.toXYZ;
    // One entry that is off by 0.01 is enough for the chromaticities to win; the matrix read back
    // must be exactly the one they define.
    other[0] += 0.01f;
    const auto replaced = SpectralProjectionSpec::makeFromChromaticities(
        defaultCanonicalProjection(), space.space.primaries, space.space.whitePoint,
        ov::MatrixColorTransform::makeFromTransformMatrix(other));
    ov::MatrixT<float, 3, 3> kept;
    ASSERT_TRUE(replaced->toCanonical->getTrichromaticMatrix(kept));
    EXPECT_EQ(kept, space.toXYZ);

    auto five = SpectralProjectionSpec::makeFromCanonical(defaultCanonicalProjection(), nullptr);
    SpectralProjectionSpec copy = *five;
    // Five chromaticities do not fit the three channels of the canonical projection, so derive has
    // to refuse.
    copy.chromaticities.assign(5, ov::MatrixT<float, 2, 1>(0.3f, 0.3f));
    EXPECT_FALSE(copy.derive());
}

TEST(SpectralProjectionTest, VersionChecks) {
    const AxFVersion v(1, 6, 1);
    // The old text shows that a check with nothing to report leaves the message untouched.
    std::wstring message = L"old";
    ov::MatrixT<float, 3, 3> m = ov::MatrixT<float, 3, 3>::identity();
    m(0, 1) = 0.2f;
    EXPECT_TRUE(SpectralProjectionSpec::makeFromMatrix(m)->isSupportedBy(v, &message));
    EXPECT_EQ(message, L"old");
    const auto tenDegree = CanonicalSpectralProjectionSpec::makeForObserver(1);
    // The same matrix was accepted above. Combined with the canonical projection for observer 1 it
    // is refused, and the message then gives the reason.
    const auto byMatrix =
        SpectralProjectionSpec::makeFromCanonical(tenDegree, ov::MatrixColorTransform::makeFromTransformMatrix(m));
    EXPECT_FALSE(byMatrix->isSupportedBy(v, &message));
    EXPECT_EQ(message, L"AxF 1.6 requires the given linear transform to be specified via chromaticities rather than via matrix.");

    CanonicalSpectralProjectionSpec params(CIEObserver(L"CIE2006"), {1.0f}, {}, TristimulusMethod(), Illuminant(), {}, {});
    EXPECT_FALSE(params.isSupportedBy(v, &message));
    EXPECT_EQ(message, L"AxF 1.6 does not support CIE-observer-specific parameters.");
    const auto white = CanonicalSpectralProjectionSpec::makeWithWhitePoint(
        CIEObserver(L"CIE1931_2Degree"), {}, TristimulusMethod(L"Default"), Illuminant(L"D65"),
        ov::MatrixT<float, 2, 1>(0.3127f, 0.3290f));
    // A true result can still come with a message: the projection is supported, but the text
    // mentions the illuminant normalization. A caller that wants such notes must read the message
    // after success as well.
    EXPECT_TRUE(white->isSupportedBy(v, &message));
    EXPECT_NE(message.find(L"illuminant normalization"), std::wstring::npos);
}

TEST(SpectralProjectionTest, SpectralTransformsProjectAFlatSpectrumOntoTheWhite) {
    const Eigen::VectorXf grid = ov::getRegularWavelengths(380.0f, 780.0f, ov::WavelengthInterval{5.0f});
    // A flat spectrum is equal-energy light, which is the white of this projection, so X and Y
    // should both come out as 1.
    const Eigen::VectorXf flat = Eigen::VectorXf::Ones(grid.size());
    // Each of the three modes must agree on the white, whatever way it sets up its weights.
    for (int mode : {0, 1, 2}) {
        const auto t = xyzEProjection()->makeSpectralTransform(grid, mode);
        ASSERT_NE(t, nullptr) << mode;
        float xyz[3] = {};
        t->apply({flat.data(), static_cast<std::size_t>(flat.size()), flat.data() + flat.size()}, {xyz, 3});
        EXPECT_NEAR(xyz[1], 1.0f, 1e-3f) << mode;
        // X is given a wider tolerance than Y, 0.02 against 0.001.
        EXPECT_NEAR(xyz[0], 1.0f, 2e-2f) << mode;
    }
}

}  // namespace spectral_projection_test
}  // namespace axf::resource
