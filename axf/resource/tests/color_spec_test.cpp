// Colour specs: the shared defaults, equality levels, versions, adaptation and transforms.
#include "axf/resource/color_spec.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "libs/color/color_space.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace color_spec_test {

// Checks ColorSpec from identity and comparison, through the 3x3 matrices between trichromatic
// specs, to transforms between RGB and spectra. The shared sRGB,E spec is the reference
// throughout, so adapting it must yield a separate object and leave the shared one as it was.
// Matrices come from the primaries and white point of a space, while spectral specs have only
// wavelengths and need an adapted partner before a transform exists. This helper compares matrices
// entry by entry within an absolute tolerance and prints the index of an entry that differs.
void expectNear(const ov::MatrixT<float, 3, 3>& a, const ov::MatrixT<float, 3, 3>& b, float tolerance) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

TEST(ColorSpecTest, SharedDefaults) {
    // Compares pointers, not contents: repeated calls must hand out one shared object, and the
    // const accessor must return that same object.
    EXPECT_EQ(ColorSpec::xyzE(), ColorSpec::xyzE());
    EXPECT_EQ(ColorSpec::xyzE(), ColorSpec::xyzEConst());
    EXPECT_EQ(ColorSpec::xyzE()->getName(), "XYZ,E");
    EXPECT_EQ(ColorSpec::sRgbE()->getName(), "sRGB,E");
    EXPECT_EQ(ColorSpec::xyzE()->getNumChannels(), 3u);
    EXPECT_FALSE(ColorSpec::xyzE()->isSpectral());
    EXPECT_EQ(ColorSpec::sRgbE()->self(), ColorSpec::sRgbE());
    EXPECT_FALSE(ColorSpec::sRgbE()->isEquivalent(*ColorSpec::xyzE()));
    EXPECT_TRUE(ColorSpec::sRgbE()->isEquivalent(*ColorSpec::sRgbE()));
    const ColorSpecPtr rebuilt = ColorSpec::fromColorSpace(sRgbEqualEnergyColorSpace(), false, "mine");
    EXPECT_TRUE(rebuilt->isEquivalent(*ColorSpec::sRgbE()));
    EXPECT_EQ(rebuilt->getName(), "sRGB,E") << "the library's name of the space wins";
    EXPECT_TRUE(ColorSpec::sRgbE()->canProduceNegativeValues()) << "sRGB primaries lie inside the spectrum locus";
    EXPECT_FALSE(ColorSpec::xyzE()->canProduceNegativeValues());
    EXPECT_TRUE(ColorSpec::sRgbE()->hasSpectralDefinition());
    // The shared spec carries no basis, which is why the unadapted route to spectra in
    // AdaptationAndSpectralRoutes yields null.
    EXPECT_FALSE(ColorSpec::sRgbE()->hasReconstructionBasis(false));
}

TEST(ColorSpecTest, SpectralSpecsCompareByWavelengths) {
    const ColorSpecPtr a = ColorSpec::createSpectral(std::vector<float>{400, 410, 420}, "spectral");
    // Floats near 420 lie about 0.00003 apart, so 420.001f stays distinct from 420. The difference
    // of 0.001 passes isEquivalent but not the two stricter comparisons.
    const ColorSpecPtr b = ColorSpec::createSpectral(std::vector<float>{400, 410, 420.001f}, "other");
    EXPECT_TRUE(a->isEquivalent(*b));
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_FALSE(a->isIdentical(*b));
    // The names differ, "spectral" against "x", so even the strictest comparison leaves names out.
    EXPECT_TRUE(a->isIdentical(*ColorSpec::createSpectral(std::vector<float>{400, 410, 420}, "x")));
    EXPECT_FALSE(a->isEqual(*ColorSpec::sRgbE()));
    EXPECT_FALSE(ColorSpec::sRgbE()->isEqual(*a));
    EXPECT_TRUE(ColorSpec::createSpectral(std::vector<float>{}, "e")->isEquivalent(
        *ColorSpec::createSpectral(std::vector<float>{}, "f")));

    // The preset text shows whether the message was touched: a refusal replaces it, a success
    // leaves it alone.
    std::wstring message = L"kept";
    EXPECT_FALSE(a->isSupportedBy(AxFVersion(1, 6, 0), &message));
    EXPECT_EQ(message, L"AxF 1.6.0 does not support spectral color specs (requires version 1.6.1).");
    message = L"kept";
    EXPECT_TRUE(a->isSupportedBy(AxFVersion(1, 7, 0), &message));
    EXPECT_EQ(message, L"kept");
    AxFVersion required;
    EXPECT_TRUE(a->getRequiredVersion(required));
    EXPECT_EQ(required, AxFVersion(1, 6, 1));
    EXPECT_EQ(a->getMinimumVersion(), AxFVersion(1, 6, 1));
    EXPECT_EQ(AxFVersion::forSpectralColorSpecs(), AxFVersion(1, 6, 1));
    EXPECT_EQ(ColorSpec::sRgbE()->getMinimumVersion(), AxFVersion(1, 0, 0));
    // A spectral spec adapts to itself, so the same pointer comes back, unlike sRGB,E below.
    EXPECT_EQ(a->adapt(1), a);
}

TEST(ColorSpecTest, TrichromaticMatrices) {
    const RgbColorSpace& srgb = sRgbEqualEnergyColorSpace();
    // The first argument is the source and the second the target; swapping them gives the opposite
    // conversion.
    expectNear(ColorSpec::getTrichromaticMatrix(*ColorSpec::xyzE(), *ColorSpec::sRgbE()),
               ov::conversion_from_XYZ(srgb.space.primaries, srgb.space.whitePoint), 1e-5f);
    expectNear(ColorSpec::getTrichromaticMatrix(*ColorSpec::sRgbE(), *ColorSpec::xyzE()), srgb.toXYZ, 1e-5f);
    const ColorSpecPtr spectral = ColorSpec::createSpectral(std::vector<float>{400, 500, 600}, "spectral");
    try {
        ColorSpec::getTrichromaticMatrix(*ColorSpec::xyzE(), *spectral);
        FAIL() << "a spectral target has no 3x3 matrix";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only trichromatic color spaces supported");
    }
    // The cast gives the null its node type. A null source yields identity even with the spectral
    // target that threw above.
    EXPECT_EQ(ColorSpec::getTrichromaticMatrix(static_cast<AxFColorSpecNode*>(nullptr), *spectral),
              (ov::MatrixT<float, 3, 3>::identity()));
    // fromMatrix with chromaticities lands on the same space.
    const ColorSpecPtr viaMatrix = ColorSpec::fromMatrix(srgb.toXYZ, true, "custom");
    EXPECT_TRUE(viaMatrix->isEquivalent(*ColorSpec::sRgbE()));
    EXPECT_TRUE(ColorSpec::fromMatrix(srgb.toXYZ, false, "custom")->isEquivalent(*ColorSpec::sRgbE()))
        << "a matrix close enough to the chromaticity one";
}

TEST(ColorSpecTest, AdaptationAndSpectralRoutes) {
    const ColorSpecPtr adapted = ColorSpec::sRgbE()->adapt(1);
    ASSERT_NE(adapted, ColorSpec::sRgbE());
    EXPECT_TRUE(adapted->hasReconstructionBasis(false));
    EXPECT_FALSE(adapted->hasReconstructionBasis(true)) << "the derived default basis is implicit";
    // Adapting an adapted spec again returns the same object, so repeated calls do not pile up
    // copies.
    EXPECT_EQ(adapted->adapt(1), adapted);
    EXPECT_TRUE(adapted->isEquivalent(*ColorSpec::sRgbE()));
    EXPECT_TRUE(adapted->isEqual(*ColorSpec::sRgbE())) << "an implicit basis is not stored, so not compared";
    EXPECT_FALSE(adapted->isIdentical(*ColorSpec::sRgbE()) && adapted == ColorSpec::sRgbE());

    const Eigen::VectorXf grid = ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f});
    const ColorSpecPtr spectral = ColorSpec::createSpectral(grid, "spectral");
    EXPECT_EQ(ColorSpec::sRgbE()->getTransformTo(*spectral, 1, 0), nullptr) << "no basis, no adaptation";
    const ColorTransformPtr toSpectra = ColorSpec::sRgbE()->getTransformTo(*spectral, 1, 1);
    ASSERT_NE(toSpectra, nullptr);
    const ColorTransformPtr back = spectral->getTransformTo(*ColorSpec::sRgbE(), 1, 1);
    ASSERT_NE(back, nullptr);
    const float rgb[3] = {0.2f, 0.5f, 0.8f};
    Eigen::VectorXf spectrum(grid.size());
    // The input view takes start, count and one past the end. The output must be sized beforehand,
    // as the transform writes into the memory it is given.
    toSpectra->apply({rgb, 3, rgb + 3}, {spectrum.data(), static_cast<std::size_t>(grid.size())});
    float again[3] = {};
    back->apply({spectrum.data(), static_cast<std::size_t>(grid.size()), spectrum.data() + grid.size()}, {again, 3});
    // The way through a sampled spectrum and back is not exact, hence 0.02 here against 1e-5 for
    // the matrices.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(again[c], rgb[c], 0.02f) << c;

    ov::Spectrum flat(grid, Eigen::VectorXf::Ones(grid.size()));
    // Left empty on purpose: a successful call sizes the result itself. A spectrum of ones must
    // give Y, at index 1, close to 1.
    Eigen::VectorXf xyz;
    ASSERT_TRUE(spectrumToColor(flat, *ColorSpec::xyzE(), xyz, 1));
    EXPECT_NEAR(xyz[1], 1.0f, 1e-3f);
    // The value 7 marks the output, so the check can tell that a refused empty spectrum leaves it
    // unwritten.
    Eigen::VectorXf untouched = Eigen::VectorXf::Constant(2, 7.0f);
    EXPECT_FALSE(spectrumToColor(ov::Spectrum(), *ColorSpec::xyzE(), untouched, 1));
    EXPECT_EQ(untouched[0], 7.0f);
}

}  // namespace color_spec_test
}  // namespace axf::resource
