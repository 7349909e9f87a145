// Pixel values between colour specs and the sRGB encoding, with the "sRGB,E" fallback.
#include "axf/resource/pixel_transforms.h"

#include <gtest/gtest.h>

#include "axf/tests/axf_test_support.h"
#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace pixel_transforms_test {

// One encoding serves every call in both directions. Its last argument is the white point as x and
// y chromaticities, here those of D65.
const ColorSpaceNonlinear_sRGB kEncoding(false, 0, ov::MatrixT<float, 2, 1>(0.3127f, 0.3290f));

// Encodes a single pixel to three bytes. The number of values in the vector is the channel count
// of the source, so a spectral source passes one value per wavelength. The success flag leaves
// through the optional pointer, which lets a caller look at the bytes even when the call returned
// false.
std::array<std::uint8_t, 3> encode8(const ColorSpec& spec, std::vector<float> in, const NonlinearTransformOptions& o,
                                    bool* result = nullptr) {
    std::array<std::uint8_t, 3> out{};
    const std::size_t n = in.size();
    // A source range is start, stride and end. With the stride equal to the size of the vector,
    // the range holds exactly one pixel.
    const bool ok = toColorSpaceNonlinear(kEncoding, {in.data(), n, in.data() + n}, {out.data(), 3}, spec, o, 1);
    if (result != nullptr) *result = ok;
    return out;
}

TEST(PixelTransformsTest, TrichromaticPathAndFallback) {
    const NonlinearTransformOptions defaults;
    bool ok = false;
    const auto grey = encode8(*ColorSpec::sRgbE(), {0.5f, 0.5f, 0.5f}, defaults, &ok);
    EXPECT_TRUE(ok);
    // 1.055 * 0.5^(1/2.4) - 0.055 is about 0.735, and times 255 that gives 187.5, so both 187 and
    // 188 must pass.
    EXPECT_NEAR(grey[0], 188, 1) << "linear 0.5 encodes near 188";

    // A colour spec with no transform (an unknown observer has no channels) reads as "sRGB,E".
    auto canonical = CanonicalSpectralProjectionSpec::makeForObserver(7);
    const ColorSpecPtr broken =
        ColorSpec::createNonSpectral("broken", SpectralProjectionSpec::makeFromCanonical(canonical, nullptr));
    test::LogCapture log;
    const auto fallback = encode8(*broken, {0.5f, 0.5f, 0.5f}, defaults, &ok);
    // False here means that the given spec was not used, not that nothing was written: the pixel
    // is still filled, through the fallback.
    EXPECT_FALSE(ok);
    EXPECT_EQ(fallback, grey);
    EXPECT_TRUE(log.has(L"warning", L"transform to ColorSpaceNonlinear: invalid/unsupported source color spec; "
                                    L"falling back to sRGB,E assumption (if applicable)"));

    // An exception in the coder: false and one error line.
    std::vector<float> in(3, 0.5f);
    // The array has room for all three channels. Only the stride of 2 passed below is too short
    // for them, and that is what raises the exception.
    std::uint8_t out[3];
    // A second capture starts empty, so the fallback warning from above does not count towards the
    // single line expected here.
    test::LogCapture errors;
    EXPECT_FALSE(toColorSpaceNonlinear(kEncoding, {in.data(), 3, in.data() + 3}, {out, 2}, *ColorSpec::sRgbE(), defaults, 1));
    ASSERT_EQ(errors.lines().size(), 1u);
    EXPECT_EQ(errors.lines()[0].severity, L"error");
    EXPECT_EQ(errors.lines()[0].text, L"transform to ColorSpaceNonlinear: Stride of given range is too small");

    // This call passes a default white point where the others pass options, and writes floats
    // instead of bytes. Only its success is checked.
    float encoded[3] = {};
    EXPECT_TRUE(toColorSpaceNonlinear(kEncoding, {in.data(), 3, in.data() + 3}, {encoded, 3}, *ColorSpec::xyzE(),
                                      WhitePoint(), 1));
}

TEST(PixelTransformsTest, SpectralSourcesAndDestinations) {
    // Index i stands for 380 + 10 * i nm, so the indices 10, 15 and 25 used further down are 480,
    // 530 and 630 nm.
    const Eigen::VectorXf grid = ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f});
    const ColorSpecPtr spectral = ColorSpec::createSpectral(grid, "spectral");
    std::vector<float> flat(static_cast<std::size_t>(grid.size()), 0.5f);
    // The two options differ only in the second argument, which picks the route: 1 goes through
    // spectra, 0 through RGB.
    const NonlinearTransformOptions d65(Illuminant(L"D65"), 1), never(Illuminant(L"D65"), 0);
    bool ok = false;
    const auto viaSpectra = encode8(*spectral, flat, d65, &ok);
    EXPECT_TRUE(ok);
    const auto viaRgb = encode8(*spectral, flat, never, &ok);
    EXPECT_TRUE(ok);
    // A flat reflectance under D65 is neutral either way.
    EXPECT_NEAR(viaSpectra[0], viaSpectra[2], 2);
    // Red is compared with blue inside one result. The two routes are not compared with each
    // other, as they need not agree.
    EXPECT_NEAR(viaRgb[0], viaRgb[2], 3);

    // Decoding into a spectral destination goes through the "lit" spec.
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    std::vector<float> spectrum(flat.size());
    EXPECT_TRUE(fromColorSpaceNonlinear(kEncoding, {rgb, 3, rgb + 3}, {spectrum.data(), spectrum.size()}, *spectral,
                                        d65, 1));
    // This lower bound gives the next check its meaning: an all-zero spectrum would also count as
    // flat. Encoded 0.5 is about 0.21 in linear terms, well above the bound.
    EXPECT_GT(spectrum[15], 0.05f);
    EXPECT_NEAR(spectrum[10], spectrum[25], 0.1f * spectrum[15] + 0.02f) << "grey decodes to a nearly flat spectrum";

    // Back from 8-bit sRGB into "sRGB,E" by the default options.
    float linear[3] = {};
    // The inverse of the first test: 188/255 is 0.737, which decodes to about 0.503 and so lies
    // within 0.01 of 0.5.
    const float encodedGrey[3] = {188.0f / 255.0f, 188.0f / 255.0f, 188.0f / 255.0f};
    EXPECT_TRUE(fromColorSpaceNonlinear(kEncoding, {encodedGrey, 3, encodedGrey + 3}, {linear, 3}, *ColorSpec::sRgbE(),
                                        NonlinearTransformOptions(), 1));
    EXPECT_NEAR(linear[1], 0.5f, 0.01f);
    // An unknown illuminant name already fails while the options are built, before a pixel is
    // touched.
    EXPECT_THROW(NonlinearTransformOptions(Illuminant(L"nope"), 1), std::runtime_error);
}

}  // namespace pixel_transforms_test
}  // namespace axf::resource
