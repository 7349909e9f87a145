/*
 * Checks the colour converters by comparing conversions, luminances and weights with values
 * computed from the matrices. A converter takes a colour from its source to its target space with
 * convertInPlace. The trichromatic computeLuminance goes the other way: it expects a target
 * colour, turns it back into the source space in the caller's vector and weighs it there. Vectors
 * of the wrong length and spaces without three channels are refused with a std::runtime_error.
 */
#include "processing/svbrdffitting/color_converter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <boost/smart_ptr/make_shared.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/color_spec.h"
#include "processing/fitting/tests/matrix_color_specs.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using axf::resource::ColorSpec;
using brdffitting::InputColorSpace;
using Colour = std::vector<float>;

using testing::specFromRows;
const auto& kSkewed = testing::kSkewedRows;

// With the default space on the other side this gives M = d * I, whose determinant d^3 can be set
// as small as a test needs.
brdffitting::ColorSpecPtr diagonalSpec(float d) {
    const float rows[3][3] = {{d, 0, 0}, {0, d, 0}, {0, 0, d}};
    return specFromRows(rows, "scaled");
}

// Catches only std::runtime_error. Another exception type leaves the function and fails the test,
// so the type is checked along with the text.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ColorConverterTest, PlainAndFillUp) {
    const boost::shared_ptr<ColorConverter<float>> plain = boost::make_shared<ColorConverter<float>>();
    Colour v{0.2f, 0.4f, 0.6f};
    EXPECT_FLOAT_EQ(plain->computeLuminance(v), 0.4f);
    plain->convertInPlace(v);
    EXPECT_EQ(v, (Colour{0.2f, 0.4f, 0.6f}));
    // The plain converter is not tied to three channels: it spreads the weight evenly, here 1 / 4
    // for each, a value that double holds exactly.
    const LuminanceWeights w = plain->getLuminanceWeights(4);
    ASSERT_EQ(w.cols(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w(i), 0.25);

    // Held through a pointer to the base class, so the calls below also check that the padding
    // version is reached by virtual dispatch.
    const boost::shared_ptr<ColorConverter<float>> fillUp = boost::make_shared<FillupColorConverter<float>>(5);
    Colour two{1.0f, 2.0f};
    fillUp->convertInPlace(two);
    EXPECT_EQ(two, (Colour{1, 2, 0, 0, 0}));
    Colour five{1, 2, 3, 4, 5};
    fillUp->convertInPlace(five);
    EXPECT_EQ(five, (Colour{1, 2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(fillUp->computeLuminance(five), 3.0f);
    // The weights follow the number of channels asked for, 1 / 2 here, and not the five channels
    // the converter fills up to.
    EXPECT_EQ(fillUp->getLuminanceWeights(2)(1), 0.5);
    Colour six{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(messageOf([&] { fillUp->convertInPlace(six); }),
              "This FillupColorConverter expects input vectors with 5 channels");
    // The length is tested before the vector is resized, so a refused colour is not cut to five
    // channels.
    EXPECT_EQ(six.size(), 6u);
}

TEST(ColorConverterTest, IdentityMatrixWeighsTheSourceChannels) {
    const TrichromaticColorConverter<float> c(InputColorSpace(), InputColorSpace(), LuminanceResponse(0, 1, 0));
    Colour v{0.3f, 0.5f, 0.7f};
    EXPECT_FLOAT_EQ(c.computeLuminance(v), 0.5f);
    EXPECT_EQ(v, (Colour{0.3f, 0.5f, 0.7f}));
    c.convertInPlace(v);
    EXPECT_EQ(v, (Colour{0.3f, 0.5f, 0.7f}));
    const LuminanceWeights w = c.getLuminanceWeights(3);
    EXPECT_EQ(w(0), 0.0);
    EXPECT_EQ(w(1), 1.0);
    EXPECT_EQ(w(2), 0.0);
}

TEST(ColorConverterTest, XyzToSrgbKeepsTheLuminanceOfTheSource) {
    const boost::shared_ptr<ColorConverter<float>> c = boost::make_shared<TrichromaticColorConverter<float>>(
        InputColorSpace(), InputColorSpace(ColorSpec::sRgbE()), LuminanceResponse(0, 1, 0));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.01f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        const Colour xyz{value(rng), value(rng), value(rng)};
        Colour v = xyz;
        c->convertInPlace(v);
        // Makes sure the conversion really changed the colour. If it did nothing, the way back
        // would do nothing either and the checks below would pass for no reason.
        EXPECT_GT(std::abs(v[0] - xyz[0]) + std::abs(v[2] - xyz[2]), 1e-3f);
        const float luminance = c->computeLuminance(v);
        EXPECT_NEAR(luminance, xyz[1], 1e-5f);
        // computeLuminance has overwritten v with the source colour, so v is XYZ again here. A
        // caller that still needs the converted colour must pass a copy.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], xyz[static_cast<std::size_t>(i)], 1e-5f);
    }
}

TEST(ColorConverterTest, MatrixAndWeightsByRows) {
    // Into the skewed space: the skewed rows applied to the result give the XYZ colour back.
    const TrichromaticColorConverter<float> into(InputColorSpace(), InputColorSpace(specFromRows(kSkewed, "skewed")),
                                                 LuminanceResponse(0, 1, 0));
    const Colour xyz{0.4f, 0.5f, 0.3f};
    Colour v = xyz;
    into.convertInPlace(v);
    for (int i = 0; i < 3; ++i) {
        const float back = kSkewed[i][0] * v[0] + kSkewed[i][1] * v[1] + kSkewed[i][2] * v[2];
        EXPECT_NEAR(back, xyz[static_cast<std::size_t>(i)], 1e-5f) << i;
    }
    // Out of the skewed space: M is the skewed matrix itself, and w = B y with B the same rows.
    const TrichromaticColorConverter<float> from(InputColorSpace(specFromRows(kSkewed, "skewed")), InputColorSpace(),
                                                 LuminanceResponse(0.25, 0.5, 1.0));
    // The matrix is stored row by row: index 5, for example, is row 5 / 3 = 1 and column 5 % 3 =
    // 2.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(from.getMatrix()[i], kSkewed[i / 3][i % 3], 1e-6f) << i;
    const LuminanceWeights w = from.getLuminanceWeights(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(w(i), 0.25 * kSkewed[i][0] + 0.5 * kSkewed[i][1] + kSkewed[i][2], 1e-6) << i;
    }
}

TEST(ColorConverterTest, NearlySingularMatrixGivesZero) {
    struct Case {
        float scale;  // M = scale * I, det = scale^3
        bool singular;
    };
    // The determinants are 1e-9, 1.176e-7, 1.25e-7 and 1e-6, so the limit for a usable matrix has
    // to fall between the second and the third.
    for (const Case& k : {Case{1e-3f, true}, Case{4.9e-3f, true}, Case{5e-3f, false}, Case{1e-2f, false}}) {
        SCOPED_TRACE(k.scale);
        const TrichromaticColorConverter<float> c(InputColorSpace(diagonalSpec(k.scale)), InputColorSpace(),
                                                  LuminanceResponse(0, 1, 0));
        // The colour is given in the target space, where the source colour (0.2, 0.4, 0.6) is
        // multiplied by the scale.
        Colour v{0.2f * k.scale, 0.4f * k.scale, 0.6f * k.scale};
        const float luminance = c.computeLuminance(v);
        if (k.singular) {
            EXPECT_EQ(luminance, 0.0f);
            // Without a usable inverse the vector is set to zero together with the luminance, so
            // no huge values get out and no exception is thrown.
            EXPECT_EQ(v, (Colour{0, 0, 0}));
        } else {
            EXPECT_NEAR(v[1], 0.4f, 1e-4f);
            // The way back divides by the scale and gives 0.4, but the luminance weights contain
            // the scale once more, hence 0.4 * scale.
            EXPECT_NEAR(luminance, 0.4f * k.scale, 1e-6f);
        }
    }
}

TEST(ColorConverterTest, Failures) {
    const TrichromaticColorConverter<float> c(InputColorSpace(), InputColorSpace(), LuminanceResponse(0, 1, 0));
    Colour two{1, 2};
    Colour four{1, 2, 3, 4};
    const std::string vectors = "TrichromaticColorConverter expects input vectors with 3 channels";
    EXPECT_EQ(messageOf([&] { c.computeLuminance(two); }), vectors);
    EXPECT_EQ(messageOf([&] { c.convertInPlace(four); }), vectors);
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(messageOf([&] { c.getLuminanceWeights(4); }), "TrichromaticColorConverter expects only 3 channels");
    // Four wavelengths make a space without three channels. The constructor refuses it as target
    // and as source, so no converter with an unusable matrix comes into being.
    const InputColorSpace spectral(ColorSpec::createSpectral(std::vector<float>{400, 500, 600, 700}, "spectral"));
    EXPECT_EQ(messageOf([&] { TrichromaticColorConverter<float>(InputColorSpace(), spectral, LuminanceResponse(0, 1, 0)); }),
              "not a trichromatic transform");
    EXPECT_EQ(messageOf([&] { TrichromaticColorConverter<float>(spectral, InputColorSpace(), LuminanceResponse(0, 1, 0)); }),
              "not a trichromatic transform");
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
