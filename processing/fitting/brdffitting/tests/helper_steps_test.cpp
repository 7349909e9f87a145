// The small steps of the fitters' chains: the lobe guess, the two steps that turn amounts into
// colours and the debug dumps with the line format of the steps file.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/guess_specularity_step.h"
#include "processing/fitting/brdffitting/integral_steps.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using test::ProbeBrdfModel;

// Without area-light records the width estimate is its default, 0.5 rad, which the probe
// model takes as its lobe parameter.
TEST(GuessSpecularityStepTest, FirstLobeGetsTheClampedWidthAndTheWholeWeight) {
    struct Row {
        const char* name;
        bool anisotropic;
        int parameters;
        float glossOffset;  // lobe parameter at gloss 0, the upper clamp
        std::vector<float> expected;
    };
    const float u = 7.0f;  // unchanged
    // A lobe is stored as its widths followed by its weight, and a single lobe has no weight. The
    // first lobe gets width 0.5 and weight 1, the others get weight 0 and keep the 7 in their
    // widths. An anisotropic lobe has two widths, and both get the same guess.
    const std::vector<Row> rows = {
        {"one isotropic lobe", false, 1, 0.6f, {0.5f}},
        {"two isotropic lobes", false, 4, 0.6f, {0.5f, 1.0f, u, 0.0f}},
        {"two anisotropic lobes", true, 6, 0.6f, {0.5f, 0.5f, 1.0f, u, u, 0.0f}},
        {"three isotropic lobes", false, 6, 0.6f, {0.5f, 1.0f, u, 0.0f, u, 0.0f}},
        {"clamped to the gloss range", false, 1, 0.3f, {0.3f}},
    };
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set(0, 0, -1);
    test::fillSamples(set, input, test::bidirectionalGeometries());
    for (const Row& row : rows) {
        ProbeBrdfModel model;
        model.anisotropic = row.anisotropic;
        model.lobeParameters = row.parameters;
        // An isotropic lobe takes two entries and an anisotropic one three: 4 / 2 = 2, 6 / 3 = 2
        // and 6 / 2 = 3 lobes. A lone parameter is one lobe without a weight.
        model.lobes = row.parameters == 1 ? 1 : row.parameters / (row.anisotropic ? 3 : 2);
        // With the limit at 0.6 the default width of 0.5 passes unchanged; at 0.3 it is cut to
        // 0.3.
        model.glossOffset = row.glossOffset;
        model.glossSlope = -0.2f;
        std::vector<float> lobe(static_cast<std::size_t>(row.parameters), u);
        data::FittingData record;
        record.specularLobeParameters = lobe.data();
        record.error = 0.25f;
        GuessSpecularityStep step(&model);
        // The step computes no error: it returns -1 and leaves the 0.25 in the record alone.
        EXPECT_EQ(step.exec(set, record), -1.0f) << row.name;
        EXPECT_EQ(record.error, 0.25f) << row.name;
        for (std::size_t i = 0; i < lobe.size(); ++i) EXPECT_FLOAT_EQ(lobe[i], row.expected[i]) << row.name << " " << i;
    }
}

// A set of `channels` trichromatic or luminance records.
class ColorStepsTest : public ::testing::Test {
protected:
    // The count may not exceed the number of geometries, which are indexed directly. Sample i gets
    // the luminance 0.1 * (i + 1), and with colour also one, two and three times that value in its
    // channels, so the channels differ.
    void fill(int count, bool trichromatic) {
        std::vector<svbrdffitting::SampleIndex> indices;
        const auto geometries = test::bidirectionalGeometries();
        for (int i = 0; i < count; ++i) {
            testing::FakeSample<float> sample;
            sample.view = geometries[i].view;
            sample.lights = testing::pointLight<float>(geometries[i].lights[0]);
            const float v = 0.1f * float(i + 1);
            if (trichromatic) {
                sample.values[svbrdffitting::ColorType::Trichromatic] = {v, 2 * v, 3 * v};
                sample.colorSpec = axf::resource::ColorSpec::xyzE();
            }
            sample.values[svbrdffitting::ColorType::Luminance] = {v};
            const auto index = input.add(sample, svbrdffitting::ColorType::Luminance,
                                         svbrdffitting::LightType::DirectionalLight);
            indices.push_back(index);
            if (trichromatic) {
                // The second index is a copy that differs in its colour type alone, so both refer
                // to the same sample. A trichromatic set therefore has single-channel and
                // multi-channel records for each sample.
                auto colour = index;
                colour.colorType = svbrdffitting::ColorType::Trichromatic;
                indices.push_back(colour);
            }
        }
        set.setSamples(input, indices, false);
    }

    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
};

TEST_F(ColorStepsTest, AdjustColorByIntegralScalesToTheAmountOrFillsADarkColour) {
    struct Row {
        const char* name;
        std::vector<double> weights;
        std::vector<float> color;
        float amount;
        std::vector<float> expected;
    };
    // The integral is the weighted sum of the channels: 0.5 * 0.2 + 0.5 * 0.4 = 0.3, and 0.6 / 0.3
    // = 2 doubles every channel, also the third one with weight 0. A black colour has no ratio to
    // scale by, so all channels take the amount. An integral of exactly 1e-6 still counts as dark,
    // even with 0.5 in the other channels.
    const std::vector<Row> rows = {
        {"scaled", {0.5, 0.5, 0.0}, {0.2f, 0.4f, 0.1f}, 0.6f, {0.4f, 0.8f, 0.2f}},
        {"black", {0.5, 0.5, 0.0}, {0.0f, 0.0f, 0.0f}, 0.6f, {0.6f, 0.6f, 0.6f}},
        {"integral at the threshold", {1.0, 0.0, 0.0}, {1e-6f, 0.5f, 0.5f}, 0.3f, {0.3f, 0.3f, 0.3f}},
    };
    fill(3, true);
    ASSERT_EQ(set.getNumChannels(), 3u);
    for (const Row& row : rows) {
        // The step changes the colours in place through the record's pointers, so each quantity
        // gets a fresh copy for every row.
        std::vector<float> diffuse = row.color, specular = row.color, sheen = row.color;
        data::FittingData record;
        record.diffuseColor = diffuse.data();
        record.specularColor = specular.data();
        record.sheenColor = sheen.data();
        record.diffuseAmount = row.amount;
        // The amounts differ by the factors 2 and 3, so an exchanged amount would show. The
        // results follow in proportion, both scaled and filled: the first row gives specular 1.2 /
        // 0.3 = 4 and 4 * 0.2 = 0.8, twice the diffuse 0.4.
        record.specularAmount = row.amount * 2;
        record.sheenAmount = row.amount * 3;
        AdjustColorByIntegralStep step(row.weights);
        step.exec(set, record);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(diffuse[i], row.expected[i]) << row.name;
            EXPECT_FLOAT_EQ(specular[i], 2 * row.expected[i]) << row.name;
            EXPECT_FLOAT_EQ(sheen[i], 3 * row.expected[i]) << row.name;
        }
    }
}

TEST_F(ColorStepsTest, OneChannelTakesTheAmountsAndAMissingSheenColourIsSkipped) {
    fill(3, false);
    ASSERT_EQ(set.getNumChannels(), 1u);
    // The second entries stand past the single channel and must keep their 0.9. The first ones are
    // replaced by the amounts themselves, whatever they held before.
    float diffuse[2] = {0.9f, 0.9f}, specular[2] = {0.9f, 0.9f};
    data::FittingData record;
    record.diffuseColor = diffuse;
    record.specularColor = specular;
    record.diffuseAmount = 0.2f;
    record.specularAmount = 0.3f;
    AdjustColorByIntegralStep({1.0}).exec(set, record);
    EXPECT_EQ(diffuse[0], 0.2f);
    EXPECT_EQ(specular[0], 0.3f);
    EXPECT_EQ(diffuse[1], 0.9f);
}

TEST_F(ColorStepsTest, IntegralCopyFillsTheSetsOrTheGivenChannelCount) {
    fill(3, true);
    // A count of 0 means the channel count of the set, which is 3 here; a positive count takes its
    // place.
    for (const int count : {0, 2}) {
        // Four entries leave at least one behind the last channel filled, which has to stay 0.
        float diffuse[4] = {}, specular[4] = {}, sheen[4] = {};
        data::FittingData record;
        record.diffuseColor = diffuse;
        record.specularColor = specular;
        record.sheenColor = sheen;
        record.diffuseAmount = 0.2f;
        record.specularAmount = 0.3f;
        record.sheenAmount = 0.4f;
        IntegralCopyStep(count).exec(set, record);
        const int filled = count > 0 ? count : 3;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(diffuse[i], i < filled ? 0.2f : 0.0f) << count;
            EXPECT_EQ(specular[i], i < filled ? 0.3f : 0.0f) << count;
            EXPECT_EQ(sheen[i], i < filled ? 0.4f : 0.0f) << count;
        }
    }
}

// Splits at tabs and keeps empty fields inside the line. A tab at the very end adds no field, so
// it would go unnoticed here.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

// Prints as a float with the stream's default of six significant digits, as the dump does:
// 0.0123456789 becomes 0.0123457.
std::string text(double v) {
    std::ostringstream out;
    out << static_cast<float>(v);
    return out.str();
}

class DumpStepsTest : public ColorStepsTest {
protected:
    // The record points into the arrays of this fixture. The amounts differ from the channel
    // values, so a dump that takes one for the other is noticed.
    DumpStepsTest() {
        model.lobeParameters = 2;
        model.fresnel = true;
        model.fresnelParameters = 1;
        record.normal[0] = 0.25f;
        record.normal[1] = -0.5f;
        record.normal[2] = 0.75f;
        record.rotation = 0.125f;
        record.diffuseColor = diffuse;
        record.specularColor = specular;
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.diffuseAmount = 0.3f;
        record.specularAmount = 0.6f;
        record.error = 0.0123456789f;
    }

    // Evaluates the model for one channel at a time, apart from the dump step, and multiplies by
    // the light's weight. It looks at the first light alone, which is enough because fill gives
    // each sample one point light.
    float predict(const BrdfSampleRecord& r, float d, float s) const {
        float v = 0.0f;
        model.evaluateBrdf(&v, 1, record.normal, record.rotation, &d, &s, lobe, fresnel, r.lights()[0].direction,
                           r.viewDirection, 1.0f, nullptr, nullptr);
        return v * r.lights()[0].weight;
    }

    ProbeBrdfModel model;
    data::FittingData record;
    float diffuse[3] = {0.1f, 0.2f, 0.3f};
    float specular[3] = {0.4f, 0.5f, 0.6f};
    float lobe[2] = {0.35f, 0.45f};
    float fresnel[1] = {0.04f};
};

TEST_F(DumpStepsTest, StreamDumpWritesTheRecordAndThePredictionOfEveryMultiChannelRecord) {
    fill(2, true);
    std::ostringstream out;
    record.debugStream = &out;
    StreamDumpStep step("lobe", &model);
    EXPECT_FLOAT_EQ(step.exec(set, record), record.error);
    const std::string line = out.str();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first newline is also the last character, so one call writes exactly one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const std::vector<std::string> f = fields(line.substr(0, line.size() - 1));
    // After the label and the error come the numbers of channels, lobe parameters and Fresnel
    // parameters, then the normal as one field with spaces, the rotation, the colours, lobe and
    // F0. The closing 2 is the number of records, and 2 * 3 predictions follow, which makes 17 + 6
    // = 23 fields.
    std::vector<std::string> expected = {"lobe", "0.0123457", "3", "2", "1", "0.25 -0.5 0.75", "0.125",
                                         "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.35", "0.45", "0.04", "2"};
    const BrdfSampleRecord* r = set.getMultiChannelHead();
    // Predictions are grouped by record, with the channels inside. The fixed bound matches the two
    // samples filled above and keeps r from being read past the end of the list.
    for (int k = 0; k < 2; ++k, r = r->next)
        for (int c = 0; c < 3; ++c) expected.push_back(text(predict(*r, diffuse[c], specular[c])));
    EXPECT_EQ(f, expected);
}

TEST_F(DumpStepsTest, IntegralDumpWritesTheAmountsAndTheSingleChannelPredictions) {
    // The samples have colour, yet the dump must use one channel with the plain amounts and the
    // three single-channel records.
    fill(3, true);
    model.fresnel = false;               // the evaluation needs no Fresnel values
    record.fresnelParameters = nullptr;  // so the line has no Fresnel field
    std::ostringstream out;
    record.debugStream = &out;
    makeStreamDumpIntegralStep("init", &model)->exec(set, record);
    const std::string line = out.str();
    ASSERT_FALSE(line.empty());
    const std::vector<std::string> f = fields(line.substr(0, line.size() - 1));
    // The amounts 0.3 and 0.6 stand where the colours would be. The Fresnel count is 0 although
    // the model's fresnelParameters is still 1. Twelve fields and three predictions make 15.
    std::vector<std::string> expected = {"init", "0.0123457", "1", "2", "0", "0.25 -0.5 0.75", "0.125",
                                         "0.3", "0.6", "0.35", "0.45", "3"};
    const BrdfSampleRecord* r = set.getSingleChannelHead();
    for (int k = 0; k < 3; ++k, r = r->next) {
        float v = 0.0f, d = 0.3f, s = 0.6f;
        // The model is called directly because predict passes the Fresnel array, while this record
        // has none.
        model.evaluateBrdf(&v, 1, record.normal, record.rotation, &d, &s, lobe, nullptr, r->lights()[0].direction,
                           r->viewDirection, 1.0f, nullptr, nullptr);
        expected.push_back(text(v * r->lights()[0].weight));
    }
    EXPECT_EQ(f, expected);
}

TEST_F(DumpStepsTest, WithoutAUsableStreamOnlyTheErrorIsTakenOver) {
    fill(2, true);
    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    // The casts give both entries one type, which the braced list needs for its deduction. A null
    // stream and one that has already failed must be treated alike: nothing is written and the
    // record's error is still returned.
    for (std::ostream* stream : {static_cast<std::ostream*>(nullptr), static_cast<std::ostream*>(&failed)}) {
        record.debugStream = stream;
        StreamDumpStep plain("x", &model);
        StreamDumpIntegralStep integral("y", &model);
        EXPECT_FLOAT_EQ(plain.exec(set, record), record.error);
        EXPECT_FLOAT_EQ(integral.exec(set, record), record.error);
    }
    // clear resets the state flags and keeps the contents, so text written by either step would
    // still be found.
    failed.clear();
    EXPECT_TRUE(failed.str().empty());
}

TEST_F(DumpStepsTest, DataDumpCopiesAnotherStepsWeightsAndReportsTheRecordsError) {
    fill(2, true);
    StreamDumpStep source("x", &model);
    // The weight is added before the second step is built from this one, so it must be among those
    // taken over. A null source is accepted and gives an empty scheme.
    source.getWeightingScheme().addWeight(boost::make_shared<BrdfSampleWeightPointLightCutOff>(10.0f, 20.0f));
    MatlabDataDumpStep copy(&source);
    MatlabDataDumpStep none(nullptr);
    EXPECT_EQ(copy.getWeightingScheme().getWeights().size(), 1u);
    EXPECT_TRUE(none.getWeightingScheme().isEmpty());
    EXPECT_FLOAT_EQ(none.exec(set, record), record.error);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
