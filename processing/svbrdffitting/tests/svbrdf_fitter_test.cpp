// The per-pixel SVBRDF fitter without its step tree: a test fitter appends steps that write
// known values into the fitting data, and the svbrdf's textures are checked after fitSvbrdf.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/tests/call_step.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::brdf::test::describe;
using KORVELT::utils::Texture;
using test::CallStep;
using test::GridInput;
using test::GridSample;
using test::slotImage;

// Sample counts per colour type, a response, and validity by sample class.
class SurveyInput : public GridInput {
public:
    using GridInput::GridInput;

    // The defaults describe an input with trichromatic samples alone, so a plain makeInput takes
    // analyzeInputSamples to data method 1 with three channels. The counts are free-standing
    // numbers: changing them adds no samples to the grid, and adding grid samples does not change
    // them.
    std::uint64_t luminance = 0;
    std::uint64_t trichromatic = 1;
    std::uint64_t spectral = 0;
    // Samples count for this class only.
    ColorType validColor = ColorType::Trichromatic;
    LightType validLight = LightType::DirectionalLight;
    bool sampleCountAnswer = false;

    // The light type and the flag are ignored, so the directional and any other light class get
    // the same count for a colour type. A colour type outside the three cases counts as zero,
    // which the fitter sees as absent.
    std::uint64_t getNumValidSamples(ColorType colorType, LightType, bool) const override {
        switch (colorType) {
            case ColorType::Luminance: return luminance;
            case ColorType::Trichromatic: return trichromatic;
            case ColorType::Spectral: return spectral;
            default: return 0;
        }
    }
    // Both the class match and the grid's own test have to hold. An index of another colour or
    // light class is rejected before the base class is asked, which is why the statistics test
    // finds samples in one count channel only.
    bool isValid(const SampleIndex& index, std::uint64_t flags) const override {
        return index.colorType == validColor && index.lightType == validLight && GridInput::isValid(index, flags);
    }
    // Zero(3, 1) gives the matrix its size before the single coefficients are written. The three
    // weights differ from each other and add up to 1, so swapped channels or a missing response
    // show up in the luminance weights that FactoriesFollowTheDataMethod reads back.
    void getSpectralResponse(ColorType, ResponseMatrix& response) const override {
        response = ResponseMatrix::Zero(3, 1);
        response(0) = 0.2;
        response(1) = 0.7;
        response(2) = 0.1;
    }
    // Answers with the fixed member whatever count and colour type are passed, so a test decides
    // the outcome and the grid's contents play no part in it.
    bool checkSampleCount(std::uint64_t, ColorType) const override { return sampleCountAnswer; }
};

// Makes the channel count and data method settable from a test, so a factory can be driven into a
// chosen mode without an input being analysed first. Everything around the steps, from setting up
// the maps to storing them, stays the code of the base class.
class TestFitter : public SvbrdfFitterL2 {
public:
    using SvbrdfFitterL2::SvbrdfFitterL2;
    using SvbrdfFitterL2::dataMethod;
    using SvbrdfFitterL2::numColorChannels;

    // Copied into steps when createFittingSteps runs, so entries have to be pushed before
    // fitSvbrdf is called. The lambdas often capture locals of the test by reference, and those
    // locals must outlive the fit.
    std::vector<std::function<void(FittingData&)>> calls;

protected:
    // Adds the calls in the order of the vector, so a later call sees what an earlier one wrote.
    // Input and model are ignored, and an empty vector adds no step.
    void createFittingSteps(InputData&, Model*) override {
        for (const auto& call : calls) rootStep->addStep(boost::make_shared<CallStep>(call), "test step", 1.0);
    }
};

// Each pixel gets exactly one grey sample, so no pixel is empty, and there is no mask until a test
// assigns one. Tests that need other sample counts per pixel build the SurveyInput themselves.
SurveyInput makeInput(std::uint64_t width, std::uint64_t height) {
    SurveyInput input(width, height, 1);
    for (auto& pixel : input.pixels) pixel.assign(1, GridSample{{0.5f, 0.5f, 0.5f}});
    return input;
}

// setModel has to come before the fit, because fitSvbrdf refuses an svbrdf without a model. The
// width of 10 comes back as physicalWidth of a stored texture, while a slot reduced to one value
// reports 0.
brdf::svbrdf makeOutput(const brdf::BrdfModelInfo& info) {
    brdf::svbrdf out;
    out.setModel(info, 0);
    out.physicalSize = {10.0, 10.0};
    return out;
}

// Writes each channel of each pixel of the first slice, using the map's own size. The map must be
// allocated already: an empty one makes the loops run zero times and nothing is written.
void setPixels(Texture<float>& map, const std::function<float(std::uint64_t x, std::uint64_t y, std::uint64_t c)>& f) {
    for (std::uint64_t y = 0; y < map.getHeight(); ++y)
        for (std::uint64_t x = 0; x < map.getWidth(); ++x)
            for (std::uint64_t c = 0; c < map.getChannels(); ++c) map.at(x, y, 0, c) = f(x, y, c);
}

// Copies the values in storage order with the channels of a pixel next to each other, so a 2 x 1
// normal map reads x, y, z, x, y, z. The expected lists in the tests rely on this layout.
std::vector<float> values(const Texture<float>& image) {
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

void fit(TestFitter& fitter, SurveyInput& input, brdf::svbrdf& out) {
    const KORVELT::utils::Progress progress;
    fitter.fitSvbrdf(input, out, progress);
}

TEST(SvbrdfFittingOptions, Defaults) {
    const SvbrdfFittingOptions o;
    EXPECT_EQ(o.debugFolder, L"fit_dbg");
    EXPECT_EQ(o.glossThreshold, 0.8375f);
    // The default is the float 1e-05f widened to double, which is not the same number as the
    // double 1e-05 expected of tolerance on the next line. Without the cast's float operand the
    // exact comparison would fail.
    EXPECT_EQ(o.normalInitTolerance, static_cast<double>(1e-05f));
    EXPECT_EQ(o.tolerance, 1e-05);
    // The quotient is formed in double and rounded to float once. Dividing in float could end in a
    // different last bit, and the comparison is exact.
    EXPECT_EQ(o.clearCoatSettings.defaultDiffuseLevel, static_cast<float>(0.1 / 3.14159265358979323846));
    EXPECT_EQ(o.clearCoatSettings.peakCeiling, 1e9f);
    EXPECT_EQ(o.clearCoatSettings.minIor, 1.3f);
    EXPECT_FALSE(o.clearCoatSettings.levelNormals);
    const auto& f = o.outputFlags;
    // Paired with expected by position alone, so a flag added, removed or moved here needs the
    // same change there. The loop runs over the size of flags, and a shorter expected would be
    // read past its end. The failing index is printed as the only hint to which flag differs.
    const bool flags[] = {f.addFinalErrorStep, f.fillMaskedPixels, f.unpremultiplyDiffuse, f.unpremultiplySpecular,
                          f.keepAlphaInFittingData, f.clampAlpha, f.initBoundsMap, f.integralCorrection,
                          f.fitSpecularOnlyAndEnforceNoDiffuse, f.uniformSheenSampleWeight, f.separateSheenSampling,
                          f.sheenOnly, f.useSheenReference, f.sheenRefineFresnel, f.fresnelStageWritesSheen,
                          f.uniformFit};
    const bool expected[] = {false, true, true, false, false, true, false, false,
                             false, true, false, false, true, false, false, false};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(o.fresnelClusterSampleCount, 1000);
    EXPECT_EQ(o.uniformSampleCount, 1000u);
    // A negative value stands for an F0 the user has not set. ModelQueriesDecideTheMaps passes the
    // same -1 and expects the Fresnel map to start at the model's own initial value.
    EXPECT_EQ(o.initialF0, -1.0f);
}

// The refusal has to come first: the appended step must not run, and the parameter slots must
// still be null afterwards, so a caller who catches the error holds an unchanged svbrdf.
TEST(SvbrdfFitter, OutputWithoutModelIsRefusedBeforeAnythingChanges) {
    TestFitter fitter({}, {});
    bool ran = false;
    fitter.calls.push_back([&](FittingData&) { ran = true; });
    SurveyInput input = makeInput(2, 2);
    brdf::svbrdf out;
    EXPECT_EQ(test::errorOf([&] { fit(fitter, input, out); }), "output svbrdf must be initialized beforehand");
    EXPECT_FALSE(ran);
    for (const auto& slot : out.parameterResources) EXPECT_FALSE(slot);
}

TEST(SvbrdfFitter, AssignModelInfoCopiesTheDescription) {
    const brdf::svbrdf out = makeOutput(describe(L"GGX", L"Schlick1994"));
    brdf::BrdfModelInfo info;
    out.assignModelInfo(info);
    EXPECT_EQ(info, describe(L"GGX", L"Schlick1994"));
}

// Each row gives the sample counts and the user's choice, then the mode and the printed text
// expected from them. The printed text is compared as a whole, so the indentation, the line ends
// and the order of the messages count too.
TEST(SvbrdfFitter, AnalyzeInputSamples) {
    struct Row {
        const char* name;
        std::uint64_t luminance, trichromatic, spectral;
        std::optional<std::vector<float>> wavelengths;
        std::int32_t choice;
        std::int32_t dataMethod, assumption;
        std::uint64_t channels;
        std::string lines;
    };
    const std::string tri = "  Found trichromatic samples: employing optimized input and metric\n";
    const std::string general = "  Found no trichromatic samples: employing general input and metric\n";
    // Trichromatic samples win over spectral ones, which are then only reported as ignored. Choice
    // 1 gives assumption 2, choice 2 gives assumption 1, and 0 and 3 both give 0. Wavelengths set
    // the channel count only when spectral samples are used: 31 of them give 31 channels there,
    // but luminance samples alone give one channel despite the same list. Spectral samples without
    // wavelengths fall back to one channel too.
    const Row rows[] = {
        {"10 T + 5 S", 0, 10, 5, std::nullopt, 1, 1, 3, 3,
         tri + "  WARNING: Ignoring 5 spectral samples\n  Enforcing dielectric fitting assumption\n"},
        {"luminance only", 7, 0, 0, std::vector<float>(31, 500.0f), 1, 0, 2, 1,
         general + "  Found no color samples at all: employ monochrome fitting\n"},
        {"31 wavelengths", 0, 0, 4, std::vector<float>(31, 500.0f), 2, 0, 1, 31,
         general + "  Enforcing conductor fitting assumption\n"},
        {"no wavelengths", 0, 0, 4, std::nullopt, 0, 0, 0, 1, general + "  Auto-detecting fitting assumption\n"},
        {"choice 3", 0, 2, 0, std::nullopt, 3, 1, 0, 3, tri + "  Auto-detecting fitting assumption\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SurveyInput input = makeInput(1, 1);
        input.luminance = row.luminance;
        input.trichromatic = row.trichromatic;
        input.spectral = row.spectral;
        input.wavelengths = row.wavelengths;
        SvbrdfFittingOptions options;
        options.fitAssumptionChoice = row.choice;
        // A fresh fitter for each row keeps the mode found for one row from leaking into the next.
        // It is built before the capture starts, so only the output of analyzeInputSamples is
        // compared.
        SvbrdfFitterL2 fitter({}, options);
        testing::internal::CaptureStdout();
        fitter.analyzeInputSamples(input);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.lines);
        EXPECT_EQ(fitter.getDataMethod(), row.dataMethod);
        EXPECT_EQ(fitter.getFitAssumption(), row.assumption);
        EXPECT_EQ(fitter.getNumColorChannels(), row.channels);
    }

    // With all three counts at zero there is nothing to choose a mode from. The call throws, and
    // the channel count reads zero afterwards, so no half-chosen mode is left behind.
    SurveyInput none = makeInput(1, 1);
    none.trichromatic = 0;
    SvbrdfFitterL2 fitter({}, {});
    EXPECT_EQ(test::errorOf([&] { fitter.analyzeInputSamples(none); }), "no usable input samples available");
    EXPECT_EQ(fitter.getNumColorChannels(), 0u);
}

TEST(SvbrdfFitter, SampleStatisticsPerPixel) {
    // Pixel (0, 0): weights 1, 2, 3; (1, 0): one sample; (2, 0): none.
    SurveyInput input(3, 1, 3);
    for (float w : {1.0f, 2.0f, 3.0f}) input.at(0, 0).push_back(GridSample{{1.0f}, w});
    input.at(1, 0).push_back(GridSample{{1.0f}, 4.0f});
    const SvbrdfFitterL2 fitter({}, {});

    const Texture<float> counts = fitter.writeSampleStatistics(input, L"");
    ASSERT_EQ(counts.getChannels(), 3u);
    // Three channels per pixel, with the trichromatic directional samples counted in the last one.
    // The other two stay zero because isValid rejects other classes. The triples 0 0 3, 0 0 1 and
    // 0 0 0 are the three pixels from left to right.
    EXPECT_EQ(values(counts), (std::vector<float>{0, 0, 3, 0, 0, 1, 0, 0, 0}));

    ov::test::TempFolder folder;
    const std::wstring wide = test::wideOf(folder.path());
    // Called for the files it writes to the folder; the returned counts were checked above and are
    // dropped here.
    fitter.writeSampleStatistics(input, wide);
    const auto statsPath = folder.path() / "weights-statistics.exr";
    Texture<float> stats;
    ASSERT_TRUE(KORVELT::utils::readTextureOpenEXR(test::wideOf(statsPath), stats, nullptr));
    // Each pixel holds mean, spread, minimum and maximum of its weights. For 1, 2, 3 the mean is 2
    // and the spread is (1 + 0 + 1) / (3 - 1) = 1, so the divisor is the count less one. A single
    // weight of 4 has spread 0 rather than a division by zero, and a pixel without samples is
    // marked by -1 for minimum and maximum.
    EXPECT_EQ(values(stats), (std::vector<float>{2, 1, 1, 3, 4, 0, 4, 4, 0, 0, -1, -1}));
    for (const char* name : {"num-valid-samples.exr", "weights-statistics.exr"}) {
        // The quotes keep a path with spaces in one piece, and redirecting stderr puts a message
        // such as a missing tool into the text shown on failure. The window is given by inclusive
        // corners, so a 3 x 1 image reads (0 0) - (2 0).
        const std::string header = ov::test::commandOutput("exrheader '" + (folder.path() / name).string() + "' 2>&1");
        EXPECT_NE(header.find("(0 0) - (2 0)"), std::string::npos) << header;
    }
}

TEST(SvbrdfFitter, ParameterMapsShareTheSvbrdfTextures) {
    SvbrdfFittingOptions options;
    options.initialF0 = 0.04f;
    options.pairList = {{1, 2}};
    TestFitter fitter(brdffitting::InputColorSpace(axf::resource::ColorSpec::sRgbE()), options);
    FittingData seen;
    // The maps are recorded before diffuse is overwritten, and no other step comes earlier, so the
    // checks on seen look at the starting state the fitter prepared. The null mask leaves no pixel
    // out.
    fitter.calls.push_back([&](FittingData& data) {
        data.copyMasked(seen, FittingData::allFields, nullptr, 0.0f);
        seen.extraData = data.extraData;
        // The formula gives a different number for each pixel and channel of the 3 x 2 map, so a
        // swapped axis or channel on the way into the svbrdf cannot go unnoticed.
        setPixels(*data.diffuse, [](std::uint64_t x, std::uint64_t y, std::uint64_t c) { return 0.1f * x + 0.01f * y + c; });
    });
    SurveyInput input = makeInput(3, 2);
    brdf::svbrdf out = makeOutput(describe(L"GGX", nullptr, L"Schlick1994Normalized"));
    fit(fitter, input, out);

    // 3 x 2 pixels with three channels make 18 values. Index 3 * i + 2 is the z component of pixel
    // i, so each normal starts out pointing straight up.
    ASSERT_EQ(seen.normal->getValueCount(), 18u);
    for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(seen.normal->data()[3 * i + 2], 1.0f);
    EXPECT_EQ(seen.diffuse->getChannels(), 3u);
    EXPECT_EQ(seen.specular->data()[0], 0.01f);
    // Maps that neither the model nor the options ask for stay null, and steps have to test for
    // that. The model here is isotropic, and initBoundsMap is off by default.
    EXPECT_FALSE(seen.anisorot);
    EXPECT_FALSE(seen.sheen);
    EXPECT_FALSE(seen.ccNormal);
    EXPECT_FALSE(seen.bounds);
    EXPECT_EQ(seen.error->data()[5], std::numeric_limits<float>::infinity());
    EXPECT_EQ(seen.stats->data()[5], 1.0f);
    EXPECT_EQ(seen.extraData, options.pairList);

    // The Fresnel start is the model's initial value for the user's F0.
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(describe(L"GGX", nullptr, L"Schlick1994Normalized").createModel());
    // A second model built from the same description computes the expected start, so the check
    // follows the model's own handling of the user value. It does not assume that the map simply
    // holds 0.04.
    model->setFresnelUpperBound(1.0f);
    model->setInitialUserFresnel(0.04f);
    float expected = 0.0f;
    model->getInitialFresnel(&expected, 1);
    ASSERT_TRUE(seen.fresnel);
    EXPECT_EQ(seen.fresnel->data()[0], expected);

    // What the step wrote sits in the svbrdf's texture, with the input's colour spec.
    const Texture<float> diffuse = slotImage(out, axf::DiffuseColor);
    ASSERT_EQ(diffuse.getWidth(), 3u);
    // Pixel (2, 1), channel 2 was written as 0.1 * 2 + 0.01 * 1 + 2 = 2.21. The float terms are
    // combined differently here, so the comparison allows for rounding in the last bits.
    EXPECT_FLOAT_EQ(diffuse.at(2, 1, 0, 2), 0.2f + 0.01f + 2.0f);
    EXPECT_EQ(out.parameterResources.at(axf::DiffuseColor)->getColorSpec(), axf::resource::ColorSpec::sRgbE());
    EXPECT_FALSE(out.parameterResources.at(axf::AnisoRotation));
}

// The maps depend on what the model reports: a Fresnel map exists only with a Fresnel term, even
// when the user passes an F0, and a rotation map only for an anisotropic model. The svbrdf must
// agree, with no level storage or slot for a map that was not made.
TEST(SvbrdfFitter, ModelQueriesDecideTheMaps) {
    struct Row {
        const char* name;
        brdf::BrdfModelInfo info;
        float initialF0;
        bool fresnel, anisorot;
    };
    const Row rows[] = {
        {"no Fresnel term", describe(L"Ward", L"Ward1992", nullptr), 0.04f, false, false},
        {"anisotropic", describe(L"Ward", L"Ward1992", nullptr, true), 0.04f, false, true},
        {"user F0 unset", describe(L"GGX", nullptr, L"Schlick1994Normalized"), -1.0f, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SvbrdfFittingOptions options;
        options.initialF0 = row.initialF0;
        options.outputFlags.fillMaskedPixels = false;
        TestFitter fitter({}, options);
        FittingData seen;
        fitter.calls.push_back([&](FittingData& data) { data.copyMasked(seen, FittingData::allFields, nullptr, 0.0f); });
        SurveyInput input = makeInput(1, 1);
        brdf::svbrdf out = makeOutput(row.info);
        fit(fitter, input, out);
        // A 1 x 1 input gets 1 x 1 maps.
        EXPECT_EQ(seen.normal->getValueCount(), 3u);
        ASSERT_EQ(seen.error->getValueCount(), 1u);
        EXPECT_EQ(seen.error->data()[0], std::numeric_limits<float>::infinity());
        EXPECT_EQ(seen.stats->data()[0], 1.0f);
        EXPECT_EQ(static_cast<bool>(seen.fresnel), row.fresnel);
        EXPECT_EQ(out.levelStorage.count("fresnel"), row.fresnel ? 1u : 0u);
        EXPECT_EQ(static_cast<bool>(seen.anisorot), row.anisorot);
        EXPECT_EQ(static_cast<bool>(out.parameterResources.at(axf::AnisoRotation)), row.anisorot);
        if (row.fresnel) {
            std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(row.info.createModel());
            float expected = 0.0f;
            // No user value is set on this model, in contrast to
            // ParameterMapsShareTheSvbrdfTextures, so this is the start the model picks for
            // itself.
            model->getInitialFresnel(&expected, 1);
            EXPECT_EQ(seen.fresnel->data()[0], expected);
            // Keeps the row meaningful: if the model's own start were 0.04, the check could not
            // tell an unset F0 from the 0.04 used in the other rows.
            EXPECT_NE(expected, 0.04f);
        }
    }
}

TEST(SvbrdfFitter, UniformFresnelCollapsesAndSpecularLosesTheNormalisation) {
    ov::test::TempFolder folder;
    SvbrdfFittingOptions options;
    options.debugLevel = 1;
    // Two levels that do not exist yet, so the fitter has to create the parent as well. The debug
    // level must be above zero for the folder to appear at all.
    options.debugFolder = test::wideOf(folder.path() / "debug" / "inner");
    TestFitter fitter({}, options);
    fitter.calls.push_back([](FittingData& data) {
        // The two columns differ by 4e-5, which still counts as uniform;
        // MaskedMeanAndUniformityWithoutValidPixels shows 6e-5 being too much. The map therefore
        // shrinks to one value, and that value is the 0.04 of the first pixel, not the mean.
        setPixels(*data.fresnel, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return x == 1 ? 0.04f + 4e-5f : 0.04f; });
        setPixels(*data.specular, [](std::uint64_t x, std::uint64_t y, std::uint64_t) { return 0.1f + 0.1f * x + 0.01f * y; });
    });
    SurveyInput input = makeInput(2, 2);
    brdf::svbrdf out = makeOutput(describe(L"GGX", L"Schlick1994"));
    testing::internal::CaptureStdout();
    fit(fitter, input, out);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("  Final uniform F0 = 0.0400\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  Converting representation to non-normalized Fresnel variant\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "debug" / "inner"));

    EXPECT_EQ(values(slotImage(out, axf::Fresnel)), (std::vector<float>{0.04f}));
    EXPECT_FALSE(out.parameterResources.at(axf::Fresnel)->isTexture);
    const Texture<float> specular = slotImage(out, axf::SpecularColor);
    ASSERT_EQ(specular.getWidth(), 2u);
    // Leaving the normalised form divides the specular colour by the uniform F0. Pixel (0, 0) goes
    // from 0.1 to 0.1 / 0.04 = 2.5 and pixel (1, 1) from 0.21 to 5.25, which keeps the product
    // with the Fresnel term the same.
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 2; ++x)
            EXPECT_FLOAT_EQ(specular.at(x, y, 0, 0), (0.1f + 0.1f * x + 0.01f * y) / 0.04f);
    // The svbrdf keeps its own description; the fit ran on the normalised one.
    EXPECT_TRUE(out.fresnelVariant == brdf::EFresnelVariantBase::Schlick1994);
}

TEST(SvbrdfFitter, UniformFitGivesOneValuePerTexture) {
    SvbrdfFittingOptions options;
    options.outputFlags.uniformFit = true;
    TestFitter fitter({}, options);
    fitter.calls.push_back([](FittingData& data) {
        // Neither the normals nor the rotation are constant here, so the expected (0, 0, 1) and 0
        // below can only come from a reset. A mean over the valid pixels would give the rotation
        // 0.08.
        setPixels(*data.normal, [](std::uint64_t x, std::uint64_t, std::uint64_t c) { return c == 0 ? 0.3f * x : 0.9f; });
        setPixels(*data.anisorot, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return 0.1f * x; });
        setPixels(*data.diffuse, [](std::uint64_t x, std::uint64_t y, std::uint64_t) { return 1.0f * x + 10.0f * y; });
    });
    SurveyInput input = makeInput(3, 2);
    input.mask = Texture<float>(3, 2, 1, 1);
    input.mask.fill(1.0f);
    // The masked pixel holds 2 + 10 = 12 in diffuse. Counting it would move the mean from 24 / 5 =
    // 4.8 to 36 / 6 = 6, so the check on diffuse notices a mask that is ignored.
    input.mask.at(2, 1, 0, 0) = 0.0f;
    brdf::svbrdf out = makeOutput(describe(L"Ward", L"Ward1992", nullptr, true));
    fit(fitter, input, out);

    EXPECT_EQ(values(slotImage(out, axf::DiffuseNormal)), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(values(slotImage(out, axf::AnisoRotation)), (std::vector<float>{0.0f}));
    // Mean over the five valid pixels: (0 + 1 + 2 + 10 + 11) / 5.
    const std::vector<float> diffuse = values(slotImage(out, axf::DiffuseColor));
    ASSERT_EQ(diffuse.size(), 3u);
    EXPECT_FLOAT_EQ(diffuse[0], 24.0f / 5.0f);
    for (const auto& slot : out.parameterResources)
        if (slot) {
            EXPECT_FALSE(slot->isTexture);
        }
}

TEST(SvbrdfFitter, MaskedMeanAndUniformityWithoutValidPixels) {
    Texture<float> map(2, 1, 1, 1);
    map.data()[0] = 1.0f;
    map.data()[1] = 3.0f;
    Texture<float> nothing(2, 1, 1, 1);
    nothing.fill(0.0f);
    // A mask without a valid pixel would leave a weight sum of zero to divide by. The mean then
    // covers the whole map instead: (1 + 3) / 2 = 2.
    EXPECT_EQ(SvbrdfFitterL2::maskWeightedMean(map, &nothing), (std::vector<float>{2.0f}));
    std::vector<float> value;
    EXPECT_FALSE(SvbrdfFitterL2::isUniformMap(map, &nothing, value));
    // The two uniformity checks around here bracket the tolerance: near 1, a difference of 6e-5 is
    // rejected and one of 4e-5 accepted. On success the value is the first pixel's exact 1, not
    // the mean of 1.00002.
    map.data()[1] = 1.0f + 6e-5f;
    EXPECT_FALSE(SvbrdfFitterL2::isUniformMap(map, nullptr, value));
    map.data()[1] = 1.0f + 4e-5f;
    EXPECT_TRUE(SvbrdfFitterL2::isUniformMap(map, nullptr, value));
    EXPECT_EQ(value, (std::vector<float>{1.0f}));
}

// The shorter side decides. The three results fit its base-two logarithm less one: 256 gives 8 - 1
// = 7, 8 gives 3 - 1 = 2, and 2 gives 0 however long the other side is.
TEST(SvbrdfFitter, FillLevelCount) {
    EXPECT_EQ(SvbrdfFitterL2::getFillLevelCount(512, 256), 7);
    EXPECT_EQ(SvbrdfFitterL2::getFillLevelCount(2, 9), 0);
    EXPECT_EQ(SvbrdfFitterL2::getFillLevelCount(8, 8), 2);
}

// Filling needs both a pixel that is really masked and a map wider than one pixel. When either is
// missing, the masked position keeps the 100 the step wrote. Debug dumps must not change the
// result, so the second row repeats the first with them switched on.
TEST(SvbrdfFitter, MaskedPixelsAreFilledAndValidOnesKept) {
    struct Row {
        const char* name;
        std::uint64_t width, height;
        float maskedValue;
        int debugLevel;
        bool filled;
    };
    const Row rows[] = {
        {"8 x 8, one masked pixel", 8, 8, 0.0f, 0, true},
        {"with fill dumps", 8, 8, 0.0f, 1, true},
        {"1 x n never fills", 1, 8, 0.0f, 0, false},
        {"all ones never fill", 8, 8, 1.0f, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ov::test::TempFolder folder;
        SvbrdfFittingOptions options;
        options.debugLevel = row.debugLevel;
        options.debugFolder = test::wideOf(folder.path() / "dbg");
        TestFitter fitter({}, options);
        fitter.calls.push_back([](FittingData& data) {
            setPixels(*data.diffuse, [](std::uint64_t x, std::uint64_t y, std::uint64_t) { return 0.5f + 0.01f * (x + y); });
            // The masked pixel carries a value no neighbour has.
            data.diffuse->at(0, 2, 0, 0) = 100.0f;
        });
        SurveyInput input = makeInput(row.width, row.height);
        input.mask = Texture<float>(row.width, row.height, 1, 1);
        input.mask.fill(1.0f);
        input.mask.at(0, 2, 0, 0) = row.maskedValue;
        brdf::svbrdf out = makeOutput(describe(L"Ward", L"Ward1992", nullptr));
        testing::internal::CaptureStderr();
        fit(fitter, input, out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const Texture<float> diffuse = slotImage(out, axf::DiffuseColor);
        ASSERT_EQ(diffuse.getHeight(), row.height);
        EXPECT_EQ(diffuse.at(0, 2, 0, 0) != 100.0f, row.filled);
        if (row.filled) {
            // Around (0, 2) the gradient would give 0.5 + 0.01 * 2 = 0.52. The fill interpolates
            // from neighbours, so it only has to come close, but any share of the 100 that leaked
            // in would push it far outside the limit.
            EXPECT_LT(std::fabs(diffuse.at(0, 2, 0, 0) - 0.52f), 0.05f);
        }
        // The direct neighbour of the masked pixel is compared exactly, since a fill may write
        // masked pixels only and has to leave valid ones bit for bit as they were fitted.
        EXPECT_EQ(diffuse.at(0, 3, 0, 0), 0.53f);
        EXPECT_EQ(diffuse.at(5, 2, 0, 1), 0.5f + 0.07f);
        EXPECT_EQ(std::filesystem::exists(folder.path() / "dbg"), row.debugLevel > 0);
        EXPECT_EQ(std::filesystem::exists(folder.path() / "dbg" / "fill-diffuse.prefill.exr"), row.debugLevel > 0);
        EXPECT_EQ(std::filesystem::exists(folder.path() / "dbg" / "fill-normal.postfill.exr"), row.debugLevel > 0);
    }
}

TEST(SvbrdfFitter, AlphaIsClampedAndDiffuseUnpremultiplied) {
    // Default options are enough, as clampAlpha and unpremultiplyDiffuse are both on by default.
    TestFitter fitter({}, {});
    fitter.calls.push_back([](FittingData& data) {
        setPixels(*data.diffuse, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return 0.2f + 0.1f * x; });
    });
    SurveyInput input = makeInput(2, 1);
    brdf::svbrdf out = makeOutput(describe(L"Ward", L"Ward1992", nullptr));
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    axf::ResourceType alphaType;
    alphaType.assign(axf::EResourceTypeBase::Alpha);
    // The alpha map has to be in its slot before the fit, which reads it from the svbrdf. The
    // reference is to the stored texture itself, so the assignment below fills the slot.
    Texture<float>& alpha = out.setParameterTexture(axf::TransparencyAlpha, alphaType, nullptr, 1, nullptr, origin, "alpha", true).at(0);
    alpha = Texture<float>(2, 1, 1, 1);
    alpha.data()[0] = 0.5f;
    alpha.data()[1] = 0.999f;
    Texture<float> clamped;
    // The expected alpha is taken before the fit, because the fit replaces the slot's values with
    // clamped ones. Diffuse is then divided by the clamped alpha, not the original, so the same
    // order is followed here.
    clampAlphaOpacity(alpha, clamped);
    Texture<float> expected(2, 1, 1, 3);
    setPixels(expected, [](std::uint64_t x, std::uint64_t, std::uint64_t) { return 0.2f + 0.1f * x; });
    ASSERT_TRUE(unpremultiplyAlpha(&expected, &clamped, &expected, nullptr, false));
    // Without a pixel that the clamp really changes, the checks after the fit would also pass if
    // no clamping took place.
    ASSERT_NE(clamped.data()[1], 0.999f);
    fit(fitter, input, out);
    EXPECT_EQ(values(slotImage(out, axf::TransparencyAlpha)), values(clamped));
    EXPECT_EQ(values(slotImage(out, axf::DiffuseColor)), values(expected));
}

// An index of 1 everywhere means no coat, and the slot stays empty. A uniform index is stored as
// one value without physical size, a varying one as a texture. clearCoatVariant chooses the
// transmission model on its own: false gives the refractive one with a transmission variant set,
// true the non-refractive one without.
TEST(SvbrdfFitter, ClearCoatIsStoredInEitherCoatingForm) {
    struct Row {
        const char* name;
        bool variant;
        float ior1, ior2;
        bool coat, uniform;
        brdf::ETransmissionModelBase::value_type model;
    };
    const Row rows[] = {
        {"uniform index, refractive", false, 1.5f, 1.5f, true, true, brdf::ETransmissionModelBase::RefractiveDirac},
        {"varying index, non-refractive", true, 1.5f, 1.4f, true, false,
         brdf::ETransmissionModelBase::NonRefractiveDirac},
        {"no coat found", false, 1.0f, 1.0f, false, true, brdf::ETransmissionModelBase::RefractiveDirac},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SvbrdfFittingOptions options;
        options.fitClearCoat = true;
        options.clearCoatVariant = row.variant;
        TestFitter fitter({}, options);
        fitter.calls.push_back([&](FittingData& data) {
            setPixels(*data.ccIor, [&](std::uint64_t x, std::uint64_t, std::uint64_t) { return x == 0 ? row.ior1 : row.ior2; });
            // The vector (0, 0.6, 0.8) has length 1, since 0.36 + 0.64 = 1, so normalising it
            // again does not disturb the exact comparison below. Though constant, the normals stay
            // a texture with one triple per pixel, unlike the index.
            setPixels(*data.ccNormal, [](std::uint64_t, std::uint64_t, std::uint64_t c) { return c == 1 ? 0.6f : (c == 2 ? 0.8f : 0.0f); });
        });
        SurveyInput input = makeInput(2, 1);
        brdf::svbrdf out = makeOutput(describe(L"Ward", L"Ward1992", nullptr));
        fit(fitter, input, out);
        const auto& ior = out.parameterResources.at(axf::ClearCoatIOR);
        ASSERT_EQ(static_cast<bool>(ior), row.coat);
        EXPECT_EQ(out.hasCoating, row.coat);
        // Without a coat the index slot is null, and the checks below would dereference it.
        if (!row.coat) continue;
        EXPECT_EQ(ior->isTexture, !row.uniform);
        EXPECT_EQ(ior->physicalWidth, row.uniform ? 0.0 : 10.0);
        const std::vector<float> expected = row.uniform ? std::vector<float>{1.5f} : std::vector<float>{1.5f, 1.4f};
        EXPECT_EQ(values(slotImage(out, axf::ClearCoatIOR)), expected);
        EXPECT_EQ(values(slotImage(out, axf::ClearCoatNormal)), (std::vector<float>{0, 0.6f, 0.8f, 0, 0.6f, 0.8f}));
        EXPECT_TRUE(out.coatingTransmissionModel == row.model);
        EXPECT_EQ(out.coatingTransmissionVariant.isSet(), !row.variant);
        EXPECT_TRUE(out.coatingFresnelVariant == brdf::EFresnelVariantBase::SimpleFresnel);
    }
}

TEST(SvbrdfFitter, ExchangedClearCoatNormalsAreFilledAndRenormalised) {
    SvbrdfFittingOptions options;
    options.fitClearCoat = true;
    TestFitter fitter({}, options);
    fitter.calls.push_back([](FittingData& data) {
        setPixels(*data.ccIor, [](std::uint64_t, std::uint64_t, std::uint64_t) { return 1.5f; });
        // Normals of length 2 show whether the result is normalised again: each z must come out as
        // 1. The loop below covers the masked pixel (1, 1) as well, so the filled value needs unit
        // length too.
        setPixels(*data.ccNormal, [](std::uint64_t, std::uint64_t, std::uint64_t c) { return c == 2 ? 2.0f : 0.0f; });
    });
    SurveyInput input = makeInput(4, 4);
    input.mask = Texture<float>(4, 4, 1, 1);
    input.mask.fill(1.0f);
    input.mask.at(1, 1, 0, 0) = 0.0f;
    brdf::svbrdf out = makeOutput(describe(L"Ward", L"Ward1992", nullptr));
    testing::internal::CaptureStderr();
    fit(fitter, input, out);
    // The one-value index is not filled, and nothing fails.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Texture<float> normal = slotImage(out, axf::ClearCoatNormal);
    ASSERT_EQ(normal.getValueCount(), 48u);
    for (std::uint64_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(normal.data()[3 * i + 2], 1.0f) << i;
    EXPECT_EQ(values(slotImage(out, axf::ClearCoatIOR)), (std::vector<float>{1.5f}));
}

TEST(SvbrdfFitter, FactoriesFollowTheDataMethod) {
    SvbrdfFittingOptions options;
    options.metricType = 1;
    TestFitter fitter(brdffitting::InputColorSpace(axf::resource::ColorSpec::sRgbE()), options);
    boost::shared_ptr<ColorConverter<float>> converter;
    boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
    boost::shared_ptr<brdffitting::metrics::FitMetric<float>> metric;

    // The mode is set by hand, so no input has been analysed up to here. Data method 2 must work
    // from the channel count alone, and the converter has to pass on exactly those 5 channels.
    fitter.numColorChannels = 5;
    fitter.dataMethod = 2;
    fitter.createInputSamplesAndMetric(samples, metric, converter);
    ASSERT_TRUE(boost::dynamic_pointer_cast<FillupColorConverter<float>>(converter));
    EXPECT_EQ(boost::dynamic_pointer_cast<FillupColorConverter<float>>(converter)->getChannelCount(), 5u);
    EXPECT_FALSE(boost::dynamic_pointer_cast<brdffitting::TrichromaticBrdfInputSamples>(samples));
    EXPECT_TRUE(boost::dynamic_pointer_cast<brdffitting::metrics::RelativeErrorMetric<float>>(metric));

    // Trichromatic input: the converter weighs the channels by the input's response.
    testing::internal::CaptureStdout();
    // The input is a temporary that is gone once this statement ends. The converter created
    // afterwards still needs its response, so the fitter has to keep the weights itself and not
    // refer back to the input. The captured text is discarded.
    fitter.analyzeInputSamples(makeInput(1, 1));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(fitter.dataMethod, 1);
    fitter.createInputSamplesAndMetric(samples, metric, converter);
    ASSERT_TRUE(boost::dynamic_pointer_cast<TrichromaticColorConverter<float>>(converter));
    EXPECT_TRUE(boost::dynamic_pointer_cast<brdffitting::TrichromaticBrdfInputSamples>(samples));
    const LuminanceWeights weights = converter->getLuminanceWeights(3);
    EXPECT_NEAR(weights(0), 0.2, 1e-6);
    EXPECT_NEAR(weights(1), 0.7, 1e-6);
    EXPECT_NEAR(weights(2), 0.1, 1e-6);

    // Data method 0 yields neither of the two specialised converters. The shared pointer still
    // holds the trichromatic one from above, so the checks also prove that it was replaced.
    fitter.dataMethod = 0;
    fitter.createColorConverter(converter);
    EXPECT_FALSE(boost::dynamic_pointer_cast<FillupColorConverter<float>>(converter));
    EXPECT_FALSE(boost::dynamic_pointer_cast<TrichromaticColorConverter<float>>(converter));

    // Any factory that switches on the data method has to refuse an unknown one with the same
    // message, rather than hand back the objects of an earlier call.
    fitter.dataMethod = 3;
    EXPECT_EQ(test::errorOf([&] { fitter.createColorConverter(converter); }), "Unsupported data method");
    EXPECT_EQ(test::errorOf([&] { fitter.createInputSamplesAndMetric(samples, metric, converter); }),
              "Unsupported data method");

    fitter.dataMethod = 0;
    fitter.numColorChannels = 3;
    // The pixel fitter gets the model as a raw pointer and reports that same pointer later.
    // Declaring the model first makes it outlive the pixel fitter, because locals are destroyed in
    // reverse order.
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(describe(L"Ward", L"Ward1992", nullptr).createModel());
    boost::shared_ptr<brdffitting::BrdfFitter> pixelFitter;
    fitter.createPixelFitter(model.get(), pixelFitter, samples, metric, converter);
    ASSERT_TRUE(pixelFitter);
    // A new pixel fitter carries a single named step, the error computation. The size is asserted
    // first because the next line dereferences begin(), which an empty container would not allow.
    ASSERT_EQ(pixelFitter->getNamedSteps().size(), 1u);
    const auto& [step, name] = *pixelFitter->getNamedSteps().begin();
    EXPECT_EQ(name, "compute BRDF fitting error");
    const auto error = boost::dynamic_pointer_cast<brdffitting::ComputeFittingErrorStep>(step);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getIntegralWeight(), 0.8);
    EXPECT_EQ(pixelFitter->getModel(), model.get());
    EXPECT_EQ(pixelFitter->getMetric(), metric.get());
}

TEST(SingleClusterSampleIndexProvider, MaskWithoutValidPixelGivesOneEmptyCluster) {
    GridInput input(2, 2, 1);
    input.mask = Texture<float>(2, 2, 1, 1);
    input.mask.fill(0.0f);
    SingleClusterSampleIndexProvider<float> provider(nullptr, 1000, 0);
    provider.initialize(input);
    ASSERT_EQ(provider.getNumWorkItems(), 1u);
    // The vector starts with one entry on purpose. A provider that merely adds nothing would leave
    // it there, so the check demands that getSpatialIndices clears what the caller passed in. The
    // cluster itself still counts as one work item, and callers must cope with it being empty.
    std::vector<SpatialIndex> pixels{SpatialIndex{}};
    provider.getSpatialIndices(0, pixels);
    EXPECT_TRUE(pixels.empty());
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
