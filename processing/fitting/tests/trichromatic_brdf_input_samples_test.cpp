/*
 * Tests how measured samples and tuples become linked records of channel values and weights, and
 * how colours are converted on the way in. The first tests pin the 3x3 matrices of
 * InputColorSpace, which a later test uses to predict converted values. The sample set tests then
 * feed fake inputs through setSamples and read the records back from the single-channel and
 * multi-channel heads. The tuple tests do the same with setTuples, where saturation decides the
 * starting weights and fitAsValue or updateWeights change them afterwards. Failing fills are
 * expected to throw and leave an empty set.
 */
#include "processing/fitting/trichromatic_brdf_input_samples.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/fitting/tests/matrix_color_specs.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using axf::resource::ColorSpec;
using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using svbrdffitting::SampleIndex;
using testing::FakeSample;
using testing::FakeSvbrdfInput;
using testing::skewedSpec;

// Symmetric, so it can't tell the plain layout from the transposed one; the skewed spec below
// covers that.
const ColorMatrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Gives one sample two readings: the passed triple and a fixed luminance of 0.4. The ColorType
// handed to add picks which one becomes the record's channels; for a trichromatic record the
// luminance shows up as its companionValue.
FakeSample<float> trichromatic(std::vector<float> values, ColorSpecPtr spec) {
    FakeSample<float> s;
    s.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Trichromatic] = std::move(values);
    s.values[ColorType::Luminance] = {0.4f};
    s.colorSpec = std::move(spec);
    return s;
}

const BrdfSampleRecord* firstMulti(const BrdfInputSamples& s) { return s.getMultiChannelHead(); }

TEST(InputColorSpaceTest, DefaultIsXyzWithIdentityMatrices) {
    const InputColorSpace space;
    EXPECT_EQ(space.colorSpec->getName(), "XYZ,E");
    EXPECT_EQ(space.getToXyzMatrix(false), kIdentity);
    EXPECT_EQ(space.getToXyzMatrix(true), kIdentity);
    EXPECT_TRUE(space.fromXyzMatrix.has_value());
}

TEST(InputColorSpaceTest, MatricesFollowTheTransformsOrder) {
    // Needs a spec whose matrix isn't symmetric, otherwise swapped rows and columns would go
    // unnoticed.
    const ColorSpecPtr spec = skewedSpec();
    const InputColorSpace space(spec);
    ASSERT_TRUE(space.toXyzMatrix.has_value());
    ov::MatrixT<float, 3, 3> t;
    ASSERT_TRUE(space.toXyz->getTrichromaticMatrix(t));
    const ColorMatrix m = space.getToXyzMatrix(false);
    const ColorMatrix transposed = space.getToXyzMatrix(true);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Element (i, k) sits at i + 3k, so the matrix is stored column by column: row 1,
            // column 2 is m[7].
            EXPECT_EQ(m[static_cast<std::size_t>(i + 3 * k)], t(i, k));
            EXPECT_EQ(transposed[static_cast<std::size_t>(i + 3 * k)], m[static_cast<std::size_t>(3 * i + k)]);
        }
    }
    // getMatrixTo builds its matrix anew from the colour spec, while getToXyzMatrix returns the
    // one stored at construction; both must agree exactly.
    EXPECT_EQ(space.getMatrixTo(ColorSpec::xyzE(), false), m);
}

TEST(InputColorSpaceTest, FailuresOfTheColourSpace) {
    // Construction accepts a spec without a 3x3 matrix and leaves toXyzMatrix empty; the error
    // comes when the matrix is asked for.
    const InputColorSpace spectral(ColorSpec::createSpectral(std::vector<float>{400, 500, 600, 700}, "spectral"));
    EXPECT_FALSE(spectral.toXyzMatrix.has_value());
    try {
        (void)spectral.getToXyzMatrix(false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "not a trichromatic transform");
    }
    // A null target yields no transform at all and ends in the same exception type.
    EXPECT_THROW((void)InputColorSpace().getMatrixTo(ColorSpecPtr(), false), std::runtime_error);
    try {
        (void)requireColorSpec(ColorSpecPtr());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "encountered invalid color space");
    }
    EXPECT_EQ(requireColorSpec(ColorSpec::xyzE()), ColorSpec::xyzE());
}

TEST(TrichromaticBrdfInputSamplesTest, ThreeChannelValuesAreConvertedIntoTheSetsSpace) {
    FakeSvbrdfInput<float> input;
    const ColorSpecPtr spec = skewedSpec();
    std::vector<SampleIndex> indices = {
        input.add(trichromatic({1.0f, 0.0f, 0.0f}, spec), ColorType::Trichromatic, LightType::DirectionalLight),
        input.add(trichromatic({0.2f, 0.3f, 0.4f}, ColorSpec::xyzE()), ColorType::Trichromatic,
                  LightType::DirectionalLight, 1, 0),
        input.add(trichromatic({0.2f, 0.3f, 0.4f}, spec), ColorType::Luminance, LightType::DirectionalLight),
    };
    // The default space makes "XYZ,E" the target. Of the three indices, the two trichromatic ones
    // form the multi-channel list; the luminance one goes to the single-channel list and isn't
    // counted by getNumSamples.
    TrichromaticBrdfInputSamples set(0, 0, -1, InputColorSpace());
    set.setSamples(input, indices, false);
    ASSERT_EQ(set.getNumSamples(), 2u);
    const ColorMatrix m = InputColorSpace(spec).getMatrixTo(ColorSpec::xyzE(), false);
    const BrdfSampleRecord* r = firstMulti(set);
    // The input (1, 0, 0) cancels the second and third columns, so the converted values are m[0]
    // to m[2] themselves.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r->channels()[i].value, m[i]);
    // The first column of the matrix given to the colour spec.
    EXPECT_NEAR(m[0], 0.5f, 1e-5f);
    EXPECT_NEAR(m[1], 0.2f, 1e-5f);
    EXPECT_NEAR(m[2], 0.02f, 1e-5f);
    EXPECT_FLOAT_EQ(r->companionValue, 0.4f);
    // "XYZ,E" into "XYZ,E" keeps the values; single-channel records are never converted.
    EXPECT_FLOAT_EQ(r->next->channels()[1].value, 0.3f);
    EXPECT_FLOAT_EQ(set.getSingleChannelHead()->channels()[0].value, 0.4f);
    EXPECT_TRUE(set.hasInputColorSpec(ColorSpec::xyzE()));
    EXPECT_FALSE(set.hasInputColorSpec(spec));
    EXPECT_FALSE(set.hasInputColorSpec(ColorSpecPtr()));
}

TEST(TrichromaticBrdfInputSamplesTest, SpectralIndicesGetNoRecordsButNumberedPositions) {
    FakeSvbrdfInput<float> input;
    FakeSample<float> s;
    s.lights = testing::pointLight<float>({0.0f, 0.0f, 1.0f});
    s.values[ColorType::Spectral] = std::vector<float>(31, 0.5f);
    // Set on the input so that getInputFlag below can show that the fill carried it over to the
    // set.
    input.globalFlag = true;
    TrichromaticBrdfInputSamples set(0, 0, -1, InputColorSpace());
    set.setSamples(input,
                   {input.add(s, ColorType::Spectral, LightType::DirectionalLight, 3, 4),
                    input.add(s, ColorType::Spectral, LightType::DirectionalLight, 1, 2)},
                   false);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.getTotalBytes(), 0u);
    EXPECT_EQ(set.getPositions().size(), 2u);
    // {1, 2} is listed second and gets number 1, although neither index produced a record.
    EXPECT_EQ(set.getPositions().at({1, 2}), 1);
    EXPECT_EQ(set.getNumChannels(), 1u);
    EXPECT_EQ(set.getWeightState(), 2u);
    EXPECT_TRUE(set.getInputFlag());
    // An empty list is also a finished fill, unlike the base set's.
    set.setSamples(input, {}, false);
    EXPECT_EQ(set.getWeightState(), 2u);
    EXPECT_EQ(set.getNumChannels(), 1u);
}

TEST(TrichromaticBrdfInputSamplesTest, FailuresLeaveTheSetEmpty) {
    struct Row {
        const char* name;
        ColorSpecPtr spec;
        const char* message;
    };
    // The null spec is caught by the conversion's own check; the spectral one passes that check
    // and fails when no 3x3 matrix can be had, hence the two messages.
    const Row rows[] = {
        {"no colour spec", ColorSpecPtr(), "no proper input colorspace set!"},
        {"spectral colour spec", ColorSpec::createSpectral(std::vector<float>{400, 500, 600}, "three"),
         "not a trichromatic transform"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSvbrdfInput<float> input;
        TrichromaticBrdfInputSamples set(0, 0, -1, InputColorSpace());
        try {
            set.setSamples(input,
                           {input.add(trichromatic({1, 2, 3}, row.spec), ColorType::Trichromatic,
                                      LightType::DirectionalLight)},
                           false);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        // The throw comes while a record is being converted, so the fill has to drop what it had
        // already built.
        EXPECT_TRUE(set.isEmpty());
        EXPECT_EQ(set.getMultiChannelHead(), nullptr);
    }
}

using Tuples = BrdfInputTuples<float>;

// spectralCount must be at least 1, because back() needs an element. The last band differs from
// the rest so that a wrong channel offset shows up, and both directions have unit length: 0.36 +
// 0.64 = 1.
Tuples::Tuple tuple(float value, std::size_t spectralCount) {
    Tuples::Tuple t;
    t.value = value;
    t.spectrum.assign(spectralCount, 0.25f);
    t.spectrum.back() = 0.75f;
    t.viewDirection = {0.0f, 0.6f, 0.8f};
    t.lightDirection = {0.0f, -0.6f, 0.8f};
    return t;
}

TEST(BrdfInputTuplesTest, TupleLayout) {
    Tuples::Tuple t;
    const auto* base = reinterpret_cast<const unsigned char*>(&t);
    // Assumes 64-bit pointers: the float value is padded to 8 bytes, a 24-byte vector then ends at
    // 32, and the two directions start 16 bytes apart.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&t.spectrum) - base, 8);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&t.viewDirection) - base, 32);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&t.lightDirection) - base, 48);
}

TEST(BrdfInputTuplesTest, TwoRecordsPerTupleWithSaturationWeights) {
    Tuples set(0.8f);
    // The first value lies exactly on the threshold of 0.8, the second above it.
    set.setTuples({tuple(0.8f, 31), tuple(0.9f, 31)});
    EXPECT_EQ(set.getNumSamples(), 2u);
    EXPECT_EQ(set.getNumSingleChannelSamples(), 2u);
    EXPECT_EQ(set.getNumChannels(), 31u);
    EXPECT_EQ(set.getNumWeightedSamples(), 0u);
    EXPECT_EQ(set.getWeightState(), 0u);
    EXPECT_TRUE(set.getPositions().empty());
    // A one-channel record takes 96 bytes. With 31 channels there are 30 more value and weight
    // pairs of 8 bytes, 240 in all, which gives 336.
    EXPECT_EQ(set.getTotalBytes(), 2u * 96u + 2u * 336u);

    const BrdfSampleRecord* single = set.getSingleChannelHead();
    const BrdfSampleRecord* multi = set.getMultiChannelHead();
    // The single-channel records come first in the buffer, so the multi-channel group begins after
    // 2 * 96 = 192 bytes.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(multi) - reinterpret_cast<const unsigned char*>(single), 192);
    // The links run straight through the buffer: the last single-channel record points at the
    // first multi-channel one. Walks must be bounded by the sample count, as no null ends either
    // list here.
    EXPECT_EQ(single->next->next, multi);
    EXPECT_EQ(multi->next->channelCount, 31u);
    // The value at the threshold keeps weight 1, the one above it weighs 0 in both records.
    EXPECT_EQ(single->channels()[0].weight, 1.0f);
    EXPECT_EQ(single->next->channels()[0].weight, 0.0f);
    EXPECT_EQ(multi->channels()[30].weight, 1.0f);
    EXPECT_EQ(multi->next->channels()[0].weight, 0.0f);
    EXPECT_EQ(multi->channels()[30].value, 0.75f);
    EXPECT_EQ(multi->companionValue, 0.8f);
    EXPECT_EQ(single->lights()[0].direction[1], -0.6f);
    EXPECT_EQ(single->viewDirection[1], 0.6f);

    // Scheme weights replace the saturation weights.
    set.updateWeights();
    EXPECT_EQ(multi->next->channels()[0].weight, 1.0f);
    EXPECT_EQ(set.getNumWeightedSamples(), 2u);
}

// A saturated tuple is fitted as its value on request: both of its records, every channel, and
// only once; a tuple below the threshold or past the end is left alone.
TEST(BrdfInputTuplesTest, ASaturatedTupleIsFittedAsItsValueOnRequest) {
    Tuples set(0.8f);
    set.setTuples({tuple(0.9f, 3), tuple(0.5f, 3), tuple(1.2f, 3)});
    EXPECT_EQ(set.getNumSaturated(), 2u);
    EXPECT_FALSE(set.fitAsValue(1));
    EXPECT_FALSE(set.fitAsValue(3));
    EXPECT_TRUE(set.fitAsValue(2));
    EXPECT_FALSE(set.fitAsValue(2));
    const BrdfSampleRecord* single = set.getSingleChannelHead();
    const BrdfSampleRecord* multi = set.getMultiChannelHead();
    // Tuple 0 (0.9) stays at weight 0 since no call asked for it, tuple 1 (0.5) had weight 1 from
    // the start, and tuple 2 (1.2) was raised from 0 to 1.
    const float expected[3] = {0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 3; ++i, single = single->next, multi = multi->next) {
        EXPECT_EQ(single->channels()[0].weight, expected[i]) << i;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(multi->channels()[c].weight, expected[i]) << i << " " << c;
    }
    // Still saturated: a bound the fit takes as a value.
    EXPECT_EQ(set.getNumSaturated(), 2u);
}

TEST(BrdfInputTuplesTest, SpectraOfDifferentLengthsFail) {
    Tuples set(1.0f);
    // Fills the set first, so that the emptiness checked after the failure proves the old tuple
    // was dropped too.
    set.setTuples({tuple(0.1f, 31)});
    try {
        set.setTuples({tuple(0.1f, 31), tuple(0.1f, 30)});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "all tuples must have the same number of spectral samples");
    }
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.getTotalBytes(), 0u);
    set.setTuples({});
    EXPECT_TRUE(set.isEmpty());
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
