/*
 * Checks how ZRKSvbrdfInputData presents a measurement to a fit: what it refuses, how pixels,
 * colour types, lights and responses are read, and what the colour correction does to the images.
 * The tests build synthetic images and spots with the small factories below, join them into a
 * measurement, construct the input from it and compare its answers with values worked out in the
 * test. Images and spots share the same directions, so a spot belongs to an image through the
 * geometry name alone. The correction tests run through one helper that returns the factors before
 * and after construction with the spot's reference.
 */
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>

#include <Eigen/Geometry>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/fitting/utils/measurement_spectra.h"
#include "processing/fitting/utils/spectralizer.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace zrk_svbrdf_input_data_test {

using namespace KORVELT::fitting::svbrdffitting;
using test::errorOf;
using test::measurementOf;
using test::polar;
namespace m = ov::measurement;
using Vector3 = test::Direction;
using Pixels = test::ImagePixels;

// Width and height differ, so swapping the axes cannot go unnoticed. The last valid pixel is (3,
// 2).
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 3;

// Light and view stay at their defaults, so geometries made here differ only in name, millimetres
// and pixel counts.
std::shared_ptr<const m::ImageGeometry> imageGeometry(const std::wstring& name, double mm = 10.0,
                                                      std::size_t width = kWidth, std::size_t height = kHeight) {
    return test::imageGeometry(name, mm, width, height);
}

// With the default identity matrix the three pixel values already are XYZ.
m::Measurement::SamplePointer image(const std::shared_ptr<const m::ImageGeometry>& geometry, const Pixels& pixels,
                                    const ov::MatrixT<float, 3, 3>& toXyz = ov::MatrixT<float, 3, 3>::identity()) {
    return test::imageSample(geometry, pixels, toXyz);
}

// The first channel follows the column, the second the row and the third their product, so a
// flipped or transposed read gives other numbers. Column 0, row 2 is (0.2, 0.5, 0.25); column 3,
// row 0 is (0.35, 0.3, 0.25).
Pixels gradient() {
    return [](std::size_t column, std::size_t row) {
        return std::array<float, 3>{0.2f + 0.05f * static_cast<float>(column), 0.3f + 0.1f * static_cast<float>(row),
                                    0.25f + 0.02f * static_cast<float>(column * row)};
    };
}

// Covers 400 to 700 nm in steps of 10 with both ends included, hence 31 entries. Index i stands
// for 400 + 10 * i, so index 15 is 550 nm.
Eigen::VectorXf grid() {
    Eigen::VectorXf wavelengths(31);
    for (int i = 0; i < 31; ++i) wavelengths[i] = 400.0f + 10.0f * static_cast<float>(i);
    return wavelengths;
}

// A smooth reflectance spectrum over the grid: a level plus a bump at `peak` nm.
Eigen::RowVectorXf spectrum(float level, float peak) {
    const Eigen::VectorXf wavelengths = grid();
    Eigen::RowVectorXf values(wavelengths.size());
    for (Eigen::Index i = 0; i < wavelengths.size(); ++i) {
        // At the peak the bump adds the full 0.4; 60 nm away it has dropped to 0.4 / e, about
        // 0.147. With a level of 0.2 the spectrum therefore peaks at 0.6.
        const float d = (wavelengths[i] - peak) / 60.0f;
        values[i] = level + 0.4f * std::exp(-d * d);
    }
    return values;
}

// `values` must have one entry per wavelength of grid(), 31 in all, because the colour
// specification is built from that grid.
m::Measurement::SamplePointer spot(const std::wstring& name, const Eigen::RowVectorXf& values) {
    const auto aperture =
        std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(6.0, L""));
    // These are the directions that imageGeometry uses by default. The name is what distinguishes
    // one spot from another here.
    const auto geometry =
        m::BidirectionalSpotGeometry::fromCartesianCoordinates(polar(45.0, 0.0), polar(30.0, 180.0), aperture, name, {});
    return std::make_shared<const m::ReflectanceSample>(values, m::ColorSpecification(grid()), geometry.get());
}


// Row by row.
ov::MatrixT<float, 3, 3> matrix(const std::array<float, 9>& rows) {
    // Entry (r, c) comes from rows[3 * r + c], so (1, 2) is rows[5]. Written this way the result
    // does not depend on how the matrix type orders its storage.
    ov::MatrixT<float, 3, 3> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = rows[static_cast<std::size_t>(3 * r + c)];
    return out;
}

// The rows yield X, Y and Z. The middle row, which sums to 1, holds the luminance weights that the
// tests below repeat as literals. Unlike the identity, this matrix makes Y differ from the second
// channel.
ov::MatrixT<float, 3, 3> linearSrgbToXyz() {
    return matrix({0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f});
}

// The literal 0 selects the first light. A test that needs another light sets the `light` member
// afterwards.
SampleIndex at(std::uint64_t x, std::uint64_t y, std::uint64_t sample, ColorType colorType,
               LightType lightType = LightType::DirectionalLight) {
    return {x, y, sample, 0, colorType, lightType};
}

// Each case breaks one requirement: no image at all, 12 mm against 10 mm, 5 columns against 4, or
// a spectral fit where neither a spot nor a spectral image supplies spectra.
TEST(ZRKSvbrdfInputConstruction, RefusesMeasurementsItCannotPresent) {
    const auto a = imageGeometry(L"r45as15");
    const struct {
        const char* name;
        m::Measurement::SampleList samples;
        bool spectral;
        std::string message;
    } cases[] = {
        {"only spot samples", {spot(L"r45as15", spectrum(0.2f, 500.0f))}, false,
         "unsupported measurement: no spatial samples"},
        {"other millimetres",
         {image(a, gradient()), image(imageGeometry(L"r45as-15", 12.0), gradient())},
         false,
         "unsupported measurement: spatial samples must have identical size (in pixel and mm)"},
        {"other pixels",
         {image(a, gradient()), image(imageGeometry(L"r45as-15", 10.0, 5, 3), gradient())},
         false,
         "unsupported measurement: spatial samples must have identical size (in pixel and mm)"},
        {"spectral fit without spectra",
         {image(a, gradient())},
         true,
         "unsupported measurement for spectralization / spectral fit: the measurement has no uniform spectral "
         "samples, and its image samples are not all spectral either"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The measurement is built outside the guarded call, so an exception raised while
        // assembling it cannot pass for a refusal by the input.
        const m::Measurement measurement = measurementOf(c.samples);
        // Construction alone must throw; a constructor that accepts the measurement gives "no
        // error", which matches none of the messages.
        EXPECT_EQ(errorOf([&] { ZRKSvbrdfInputData<float>(measurement, {c.spectral, ColorCorrectionMode::None}); }),
                  c.message);
    }
}

// Uses one image with a non-identity matrix and one spot, with a trichromatic target and the
// correction off, so the pixels read back can be compared exactly with the generated ones.
TEST(ZRKSvbrdfInputReading, PixelsCountFromTheBottomAndSlotsAnswerAsSpecified) {
    const ov::MatrixT<float, 3, 3> rgbToXyz = linearSrgbToXyz();
    const m::Measurement measurement =
        measurementOf({image(imageGeometry(L"r45as15"), gradient(), rgbToXyz), spot(L"r45as15", spectrum(0.2f, 500.0f))});
    const ZRKSvbrdfInputData<float> input(measurement, {false, ColorCorrectionMode::None});
    EXPECT_EQ(input.getWidth(), kWidth);
    EXPECT_EQ(input.getHeight(), kHeight);
    EXPECT_EQ(input.getWidthMM(), 10.0f);
    // The spot is not counted as a sample, so the image alone makes up the total. The image's
    // light is directional, which leaves nothing under the secondary light.
    EXPECT_EQ(input.getNumSamples(LightType::AllLights), 1u);
    EXPECT_EQ(input.getNumSamples(LightType::SecondaryLight), 0u);
    EXPECT_EQ(errorOf([&] { input.getNumSamples(static_cast<LightType>(7)); }), "invalid light type");
    EXPECT_EQ(input.getNumValidSamples(ColorType::Trichromatic, LightType::AllLights, false), 1u);
    // The spot's spectrum does not make a Spectral sample: with a trichromatic target that slot
    // stays empty.
    EXPECT_EQ(input.getNumValidSamples(ColorType::Spectral, LightType::DirectionalLight, false), 0u);
    EXPECT_EQ(input.getNumValidSamples(ColorType::Luminance, LightType::SecondaryLight, false), 0u);
    EXPECT_FALSE(input.getWavelengths());
    EXPECT_FALSE(input.getPixelOffset());
    EXPECT_EQ(input.getMask(), nullptr);

    // Pixel (0, 0) is the bottom-left pixel: image row H - 1.
    std::vector<float> values{9.0f};
    // The vector arrives with a stale element, so the read has to replace the contents rather than
    // append. The result is the stored triple (0.2, 0.5, 0.25), without the XYZ matrix applied.
    input.getRadiance(at(0, 0, 0, ColorType::Trichromatic), values);
    const auto bottomLeft = gradient()(0, kHeight - 1);
    EXPECT_EQ(values, std::vector<float>(bottomLeft.begin(), bottomLeft.end()));
    // y = 2 maps to image row 3 - 1 - 2 = 0, the top row.
    input.getRadiance(at(3, 2, 0, ColorType::Trichromatic), values);
    const auto topRight = gradient()(3, 0);
    EXPECT_EQ(values, std::vector<float>(topRight.begin(), topRight.end()));

    // The luminance of a trichromatic sample is its Y.
    input.getRadiance(at(3, 2, 0, ColorType::Luminance), values);
    // The vector still held three values from the previous read, so it must shrink to one. The
    // assertion stops the test before values[0] is used on a wrong size.
    ASSERT_EQ(values.size(), 1u);
    // Here the colour matrix does count: 0.2126 * 0.35 + 0.7152 * 0.3 + 0.0722 * 0.25 is about
    // 0.307, whereas the bare second channel would be 0.3.
    EXPECT_NEAR(values[0], 0.2126f * topRight[0] + 0.7152f * topRight[1] + 0.0722f * topRight[2], 1e-4f);

    const auto view = input.getViewDirection(at(1, 1, 0, ColorType::Luminance), true);
    const Vector3 expectedView = polar(30.0, 180.0);
    LightList<float> lights;
    input.getLights(at(1, 1, 0, ColorType::Luminance), lights, false);
    // The single light has intensity 1, and its direction is the geometry's, pointing from the
    // surface to the light like `polar`.
    ASSERT_EQ(lights.directions.size(), 1u);
    EXPECT_EQ(lights.intensities, std::vector<float>{1.0f});
    const Vector3 expectedLight = polar(45.0, 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(view[i], expectedView[i], 1e-6);
        EXPECT_NEAR(lights.directions[0][i], expectedLight[i], 1e-6);
    }

    SvbrdfInputData<float>::ResponseMatrix response;
    input.getSpectralResponse(ColorType::Trichromatic, response);
    // The response has one row per channel and one column. The single 1 in the second row picks Y
    // out of XYZ; for Luminance it reduces to a 1 by 1 matrix holding 1.
    EXPECT_EQ(response, Eigen::MatrixXd(Eigen::Vector3d(0.0, 1.0, 0.0)));
    input.getSpectralResponse(ColorType::Luminance, response);
    EXPECT_EQ(response, Eigen::MatrixXd::Constant(1, 1, 1.0));
    // Three refusals are kept apart by their messages: a known type without spectral data, the
    // Unspecific type, and a number outside the enumeration.
    EXPECT_EQ(errorOf([&] { input.getSpectralResponse(ColorType::Spectral, response); }),
              "cannot obtain spectral response for the given color type");
    EXPECT_EQ(errorOf([&] { input.getSpectralResponse(ColorType::Unspecific, response); }),
              "cannot obtain spectral response for unspecific color type");
    EXPECT_EQ(errorOf([&] { input.getSpectralResponse(static_cast<ColorType>(9), response); }), "invalid color type");

    // Validity and weight are separate answers. A pixel outside the image is invalid yet weighs 1,
    // while a missing sample or an empty colour slot weighs 0. Flags of 0 set no condition;
    // otherwise bit 0 must be set, so 1 passes and 2 (binary 10) fails.
    const struct {
        const char* name;
        SampleIndex index;
        std::uint64_t flags;
        bool valid;
        float weight;
    } validity[] = {
        {"inside", at(3, 2, 0, ColorType::Trichromatic), 1, true, 1.0f},
        {"flags 0", at(3, 2, 0, ColorType::Trichromatic), 0, true, 1.0f},
        {"flags without bit 0", at(3, 2, 0, ColorType::Trichromatic), 2, false, 1.0f},
        {"x outside", at(4, 0, 0, ColorType::Trichromatic), 1, false, 1.0f},
        {"y outside", at(0, 3, 0, ColorType::Trichromatic), 1, false, 1.0f},
        {"sample outside", at(0, 0, 1, ColorType::Trichromatic), 1, false, 0.0f},
        {"secondary light", at(0, 0, 0, ColorType::Trichromatic, LightType::SecondaryLight), 1, false, 1.0f},
        {"spectral without spectralizer", at(0, 0, 0, ColorType::Spectral), 1, false, 0.0f},
        {"unspecific", at(0, 0, 0, ColorType::Unspecific), 1, true, 1.0f},
        {"luminance", at(0, 0, 0, ColorType::Luminance), 1, true, 1.0f},
    };
    for (const auto& v : validity) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(input.isValid(v.index, v.flags), v.valid);
        EXPECT_EQ(input.getWeight(v.index), v.weight);
    }
    // The image has a single light, so light index 1 is out of range even though the pixel and the
    // sample exist.
    SampleIndex secondLight = at(0, 0, 0, ColorType::Trichromatic);
    secondLight.light = 1;
    EXPECT_FALSE(input.isValid(secondLight, 1));
    // A colour type outside the enumeration throws, unlike an index out of range, which merely
    // yields false.
    EXPECT_EQ(errorOf([&] { input.isValid(at(0, 0, 0, static_cast<ColorType>(5)), 1); }), "invalid color type");

    // The lambdas capture `input` and `values` by reference and run only in the loop below, while
    // both are still in scope. Reading a radiance and asking for its channel count must fail with
    // the same text for the same index.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
    } failures[] = {
        {"radiance, unspecific", [&] { input.getRadiance(at(0, 0, 0, ColorType::Unspecific), values); },
         "cannot obtain radiance for unspecific color type"},
        {"channels, unspecific", [&] { input.getNumChannels(at(0, 0, 0, ColorType::Unspecific)); },
         "cannot obtain radiance for unspecific color type"},
        {"radiance, spectral", [&] { input.getRadiance(at(0, 0, 0, ColorType::Spectral), values); },
         "there is no sample for the given color index!"},
        {"channels, spectral", [&] { input.getNumChannels(at(0, 0, 0, ColorType::Spectral)); },
         "there is no sample for the given color index!"},
        {"radiance, colour type 6", [&] { input.getRadiance(at(0, 0, 0, static_cast<ColorType>(6)), values); },
         "the given sample index does not have a valid color type"},
        {"channels, colour type 6", [&] { input.getNumChannels(at(0, 0, 0, static_cast<ColorType>(6))); },
         "the given sample index does not have a valid color type"},
        {"coating", [&] {
             std::vector<float> scratch;
             const_cast<ZRKSvbrdfInputData<float>&>(input).setCoating(0, 0, {0.0f, 0.0f, 1.0f}, 1.5f, scratch);
         },
         "coating not supported"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(errorOf(f.call), f.message);
    }
    EXPECT_EQ(input.getNumChannels(at(0, 0, 0, ColorType::Trichromatic)), 3u);
    EXPECT_EQ(input.getNumChannels(at(0, 0, 0, ColorType::Luminance)), 1u);
    // Only the Trichromatic slot has a colour specification here. Luminance is a derived scalar
    // and Spectral is empty, so both return nothing; the assertion two lines down guards the
    // dereference that follows it.
    EXPECT_FALSE(input.getColorSpec(at(0, 0, 0, ColorType::Luminance)));
    EXPECT_FALSE(input.getColorSpec(at(0, 0, 0, ColorType::Spectral)));
    ASSERT_TRUE(input.getColorSpec(at(0, 0, 0, ColorType::Trichromatic)));
    EXPECT_FALSE(input.getColorSpec(at(0, 0, 0, ColorType::Trichromatic))->isSpectral());

    // One pixel, colour type and light type 1: the geometries that Spectral accepts (none),
    // those that Trichromatic accepts, then every geometry with Luminance.
    std::vector<SampleIndex> indices;
    // Unspecific with AllLights leaves the colour type open, so the one image gives no Spectral,
    // one Trichromatic and one Luminance entry, in that order. The pixel coordinates must be
    // carried into the entries.
    input.collectPixelSampleIndices(2, 1, indices, false, ColorType::Unspecific, LightType::AllLights);
    ASSERT_EQ(indices.size(), 2u);
    EXPECT_EQ(indices[0].colorType, ColorType::Trichromatic);
    EXPECT_EQ(indices[1].colorType, ColorType::Luminance);
    EXPECT_EQ(indices[1].x, 2u);
    EXPECT_EQ(indices[1].y, 1u);
}

// With a spectral target the same kind of image moves from the Trichromatic slot to the Spectral
// one, its spectra rebuilt from those of the spots. The three spots peak at 450, 550 and 650 nm,
// so they span different hues.
TEST(ZRKSvbrdfInputReading, SpectralTargetReconstructsTrichromaticImages) {
    const m::Measurement measurement = measurementOf({image(imageGeometry(L"r45as15"), gradient()),
                                                      spot(L"r45as15", spectrum(0.2f, 450.0f)),
                                                      spot(L"r45as45", spectrum(0.1f, 550.0f)),
                                                      spot(L"r45as75", spectrum(0.3f, 650.0f))});
    const ZRKSvbrdfInputData<float> input(measurement, {true, ColorCorrectionMode::None});
    EXPECT_EQ(input.getNumValidSamples(ColorType::Trichromatic, LightType::AllLights, false), 0u);
    EXPECT_EQ(input.getNumValidSamples(ColorType::Spectral, LightType::AllLights, false), 1u);
    // The image stores three channels, but once the target is spectral it can no longer be
    // addressed as Trichromatic.
    EXPECT_FALSE(input.isValid(at(0, 0, 0, ColorType::Trichromatic), 1));
    EXPECT_EQ(errorOf([&] { input.getNumChannels(at(0, 0, 0, ColorType::Trichromatic)); }),
              "there is no sample for the given color index!");
    // The assertion has to come first, since the next line dereferences the optional wavelengths.
    ASSERT_TRUE(input.getWavelengths());
    EXPECT_EQ(input.getWavelengths()->size(), 31u);
    EXPECT_EQ(input.getNumChannels(at(0, 0, 0, ColorType::Spectral)), 31u);
    const auto spec = input.getColorSpec(at(0, 0, 0, ColorType::Spectral));
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->isSpectral());

    // Through the measurement's own spectra, from the pixel's XYZ (the image is in XYZ).
    const KORVELT::fitting::utils::LookupSpectralizer spectralizer(
        *KORVELT::fitting::utils::resampleMeasurementSpectra(measurement));
    std::vector<float> values;
    input.getRadiance(at(1, 0, 0, ColorType::Spectral), values);
    // Pixel (1, 0) is column 1 of image row 2, that is (0.25, 0.5, 0.29). Exact equality is
    // expected because the reference value goes through the same spectralizer computation on the
    // same input.
    EXPECT_EQ(values, spectralizer.spectralize(gradient()(1, kHeight - 1)));

    // The Spectral response is y-bar of the CIE 1931 observer on the input's wavelengths,
    // resampled (band-averaged) as every spectrum of the library is.
    SvbrdfInputData<float>::ResponseMatrix response;
    input.getSpectralResponse(ColorType::Spectral, response);
    // Row 1 of the resampled table is y-bar, and its columns follow the grid, so column i lines up
    // with response row i.
    const ov::SpectrumArray cie = ov::resampled(ov::getCIEXYZ_1931(), grid());
    ASSERT_EQ(response.rows(), 31);
    ASSERT_EQ(response.cols(), 1);
    for (int i = 0; i < 31; ++i) EXPECT_NEAR(response(i, 0), cie.values(1, i), 1e-7) << i;
    // At 550 nm, y-bar is near its peak, far above x-bar and z-bar.
    EXPECT_NEAR(response(15, 0), 0.995, 0.01);
    // Asking through a sample index must give a response with as many rows as the sample has
    // channels.
    input.getSampleSpectralResponse(at(0, 0, 0, ColorType::Spectral), response);
    EXPECT_EQ(response.rows(), 31);
}

// The image's reflectance factors, three per pixel.
std::vector<float> factorsOf(const m::Sample& sample) {
    // The cast to a reference throws std::bad_cast for a sample of another kind. The factors are
    // copied out because the converted image is a local that ends with this function.
    const ov::Image<float> f = dynamic_cast<const m::ReflectanceSample&>(sample).getValueAsReflectanceFactor();
    return std::vector<float>(f.data(), f.data() + f.getValueCount());
}

// The values are interleaved, so i % 3 is the channel and size / 3 the number of pixels: 36
// factors are 12 pixels. The list must not be empty, as the division would then be by zero.
Eigen::Vector3d meanOf(const std::vector<float>& factors) {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < factors.size(); ++i) sum[static_cast<int>(i % 3)] += factors[i];
    return sum / static_cast<double>(factors.size() / 3);
}

// The spot's reflectance factors in "XYZ,E".
Eigen::Vector3d spotXyz(const m::Sample& reference) {
    // A spot carries a single spectrum, read at position (0, 0). It is converted from its own
    // spectral specification to XYZ so that it can be compared with the mean of an image in XYZ.
    const Eigen::RowVectorXf f = dynamic_cast<const m::ReflectanceSample&>(reference).getValueAsReflectanceFactor(0, 0);
    const auto transform = axf::resource::colorSpecFromVariant(reference.getColorSpecification())
                               ->getTransformTo(*axf::resource::ColorSpec::xyzE(), 1, 1);
    std::array<float, 3> xyz{};
    transform->apply(ov::StridedRange<const float*>{f.data(), static_cast<std::size_t>(f.size()), f.data() + f.size()},
                     ov::StridedOpenRange<float*>{xyz.data(), 3});
    return Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
}

// `before` and `after` are the image's reflectance factors outside and inside the input, `s` is
// the spot in XYZ. `replaced` compares addresses: it is true when the input holds another sample
// object than the one handed in, whatever the values.
struct Correction {
    std::vector<float> before;
    std::vector<float> after;
    Eigen::Vector3d s;
    bool replaced = false;
};

// Image and spot share the name r45as15, which makes the spot the image's reference. The target is
// trichromatic, so any difference between `before` and `after` comes from the correction mode.
Correction correct(ColorCorrectionMode mode, const Pixels& pixels, const Eigen::RowVectorXf& reference, bool zrk = true) {
    const auto geometry = imageGeometry(L"r45as15");
    const auto imageSample = image(geometry, pixels);
    const auto spotSample = spot(L"r45as15", reference);
    const m::Measurement measurement = measurementOf({imageSample, spotSample}, zrk);
    const ZRKSvbrdfInputData<float> input(measurement, {false, mode});
    Correction c;
    c.before = factorsOf(*imageSample);
    // The factors are copied while `input` is alive, so the result does not refer to samples the
    // input may own.
    c.after = factorsOf(*input.getSamples().at(0));
    c.s = spotXyz(*spotSample);
    c.replaced = input.getSamples().at(0) != imageSample.get();
    return c;
}

// The tolerance is absolute near zero and relative for large values. Checking for finite values
// separately makes a division by zero show up as such. A failed size assertion leaves this
// function only, not the calling test.
void expectUnchanged(const Correction& c, float tolerance = 1e-6f) {
    ASSERT_EQ(c.after.size(), c.before.size());
    for (std::size_t i = 0; i < c.before.size(); ++i) {
        EXPECT_TRUE(std::isfinite(c.after[i])) << i;
        EXPECT_NEAR(c.after[i], c.before[i], tolerance * (1.0f + std::abs(c.before[i]))) << i;
    }
}

TEST(ZRKSvbrdfInputCorrection, ModesMoveTheImageMeanTowardsTheSpotReference) {
    const Eigen::RowVectorXf reference = spectrum(0.15f, 600.0f);

    const Correction offset = correct(ColorCorrectionMode::Offset, gradient(), reference);
    EXPECT_TRUE(offset.replaced);
    // Offset must bring the image mean onto the reference itself, in all three channels, up to
    // rounding.
    EXPECT_LT((meanOf(offset.after) - offset.s).norm(), 1e-5 * offset.s.norm());

    const Correction gain = correct(ColorCorrectionMode::ChromaticGain, gradient(), reference);
    const Eigen::Vector3d gained = meanOf(gain.after);
    const Eigen::Vector3d m = meanOf(gain.before);
    // Dividing by the channel sum removes brightness, so this compares chromaticities only. The
    // gain has to reach the reference's chromaticity while the sum X + Y + Z of the mean stays
    // that of the measured image.
    EXPECT_LT((gained / gained.sum() - gain.s / gain.s.sum()).norm(), 1e-5);
    EXPECT_NEAR(gained.sum(), m.sum(), 1e-5 * m.sum());  // brightness kept

    const Correction damped = correct(ColorCorrectionMode::DampedRotationScale, gradient(), reference);
    const Eigen::Vector3d md = meanOf(damped.before);
    const double angle = std::acos(md.normalized().dot(damped.s.normalized()));
    // The rotation axis is the normalised cross product of mean and reference. For nearly parallel
    // vectors that product vanishes and the axis means nothing, so a clear angle is required
    // first.
    ASSERT_GT(angle, 1e-3);
    const Eigen::Matrix3d rotation = Eigen::AngleAxisd(angle, md.cross(damped.s).normalized()).toRotationMatrix();
    // The brightness ratio is damped as well: equal norms give k = 1, and a reference half as
    // bright as the mean gives 0.4 + 0.6 * 0.5 = 0.7 rather than 0.5.
    const double k = 0.4 + 0.6 * damped.s.norm() / md.norm();
    for (std::size_t p = 0; p < damped.before.size() / 3; ++p) {
        const Eigen::Vector3d v(damped.before[3 * p], damped.before[3 * p + 1], damped.before[3 * p + 2]);
        // Each pixel is blended from a tenth of itself and nine tenths of its rotated value, then
        // scaled by k. Rotation and k depend on the image mean alone, so the same map must hold
        // pixel by pixel, not just on average.
        const Eigen::Vector3d expected = k * (0.1 * v + 0.9 * (rotation * v));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(damped.after[3 * p + c], expected[c], 1e-5) << p;
    }
}

// Collects the situations in which the pixels must come out as they went in: modes that change
// nothing, an instrument that is not corrected, and inputs for which the formula is undefined or
// has nothing to do.
TEST(ZRKSvbrdfInputCorrection, ImagesLeftAsMeasured) {
    const Eigen::RowVectorXf reference = spectrum(0.15f, 600.0f);
    // An image whose mean is the reference itself.
    // An image whose reflectance factors are the reference's: radiance times the emitter's
    // factor, read off the probe.
    const Correction probe = correct(ColorCorrectionMode::None, gradient(), reference);
    // before[0] is the first channel of column 0, row 0, where the gradient is 0.2, so the
    // quotient is the factor between stored values and reflectance factors. Dividing the reference
    // by it gives pixels that convert back to the reference.
    const double factor = probe.before[0] / gradient()(0, 0)[0];
    const std::array<float, 3> s{static_cast<float>(probe.s[0] / factor), static_cast<float>(probe.s[1] / factor),
                                 static_cast<float>(probe.s[2] / factor)};
    // The lambda refers to `s`, which has to outlive the table and the loop below that call it.
    const Pixels atReference = [&](std::size_t, std::size_t) { return s; };
    const Pixels zero = [](std::size_t, std::size_t) { return std::array<float, 3>{0.0f, 0.0f, 0.0f}; };
    // X is zero in every pixel while Y and Z are not, so exactly one channel mean is zero and a
    // gain for it would divide by zero.
    const Pixels noX = [](std::size_t column, std::size_t) {
        return std::array<float, 3>{0.0f, 0.3f + 0.01f * static_cast<float>(column), 0.2f};
    };
    const struct {
        const char* name;
        ColorCorrectionMode mode;
        Pixels pixels;
        Eigen::RowVectorXf reference;
        bool zrk;
    } cases[] = {
        {"no correction", ColorCorrectionMode::None, gradient(), reference, true},
        {"identity", ColorCorrectionMode::Identity, gradient(), reference, true},
        {"unknown mode acts as identity", static_cast<ColorCorrectionMode>(9), gradient(), reference, true},
        {"damped rotation with s = m", ColorCorrectionMode::DampedRotationScale, atReference, reference, true},
        {"another instrument", ColorCorrectionMode::Offset, gradient(), reference, false},
        // Where the correction would divide by zero the image stays as measured.
        {"gain with a zero mean channel", ColorCorrectionMode::ChromaticGain, noX, reference, true},
        {"gain with a black reference", ColorCorrectionMode::ChromaticGain, gradient(),
         Eigen::RowVectorXf::Zero(31), true},
        {"damped rotation of a black image", ColorCorrectionMode::DampedRotationScale, zero, reference, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is ten times the default, leaving room for rounding in the case whose
        // pixels were divided by the factor and converted back.
        expectUnchanged(correct(c.mode, c.pixels, c.reference, c.zrk), 1e-5f);
    }
}

// Two images, but only r45as15 has a spot of its name. The different colour matrices also make it
// possible to tell which image a sample index reaches.
TEST(ZRKSvbrdfInputCorrection, ImageWithoutSpotReferenceStaysAlignedAndUncorrected) {
    const m::Measurement::SamplePointer first = image(imageGeometry(L"r45as15"), gradient());
    const m::Measurement::SamplePointer second = image(imageGeometry(L"r45as-15"), gradient(), linearSrgbToXyz());
    const m::Measurement measurement = measurementOf({first, second, spot(L"r45as15", spectrum(0.15f, 600.0f))});
    const ZRKSvbrdfInputData<float> input(measurement, {false, ColorCorrectionMode::Offset});
    ASSERT_EQ(input.getNumSamples(LightType::DirectionalLight), 2u);
    // The corrected image is a new object in the same position; the one without a reference
    // remains the very object that was passed in. Sample indices therefore still follow the
    // measurement's images.
    EXPECT_NE(input.getSamples()[0], first.get());
    EXPECT_EQ(input.getSamples()[1], second.get());
    // The second sample keeps its own colour spec and values.
    std::vector<float> values;
    input.getRadiance(at(0, 0, 1, ColorType::Trichromatic), values);
    const auto v = gradient()(0, kHeight - 1);
    EXPECT_EQ(values, std::vector<float>(v.begin(), v.end()));
    input.getRadiance(at(0, 0, 1, ColorType::Luminance), values);
    // The weights are those of the second image's matrix: 0.2126 * 0.2 + 0.7152 * 0.5 + 0.0722 *
    // 0.25 is about 0.418. Reading with the first image's identity matrix would give 0.5.
    EXPECT_NEAR(values[0], 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2], 1e-4f);
    SvbrdfInputData<float>::ColorSpaceSet specs;
    input.getColorSpecs(specs);
    // The two images have different matrices, so the set must keep both specifications instead of
    // merging them.
    EXPECT_EQ(specs.size(), 2u);
}

}  // namespace zrk_svbrdf_input_data_test
