// The clustered SVBRDF fitter: its options, the Fresnel start of its maps, and the step tree it
// builds, read entry by entry without running it.
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/step_tree_walk.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::brdf::test::describe;
using KORVELT::utils::Texture;
using test::errorOf;
using test::GridInput;
using test::GridSample;

// Trichromatic or spectral samples, one per pixel.
class CountedInput : public GridInput {
public:
    CountedInput(std::uint64_t width, std::uint64_t height, bool trichromatic)
        : GridInput(width, height, 1), trichromatic(trichromatic) {
        for (auto& pixel : pixels) pixel.assign(1, GridSample{{0.5f, 0.5f, 0.5f}});
        if (!trichromatic) wavelengths = std::vector<float>{450.0f, 550.0f, 650.0f};
    }

    bool trichromatic;

    std::uint64_t getNumValidSamples(ColorType colorType, LightType, bool) const override {
        if (colorType == ColorType::Trichromatic) return trichromatic ? 1 : 0;
        if (colorType == ColorType::Spectral) return trichromatic ? 0 : 1;
        return 0;
    }
    void getSpectralResponse(ColorType, ResponseMatrix& response) const override {
        response = ResponseMatrix::Zero(3, 1);
        response(0) = 0.2;
        response(1) = 0.7;
        response(2) = 0.1;
    }
};

// A step that runs a callable on the fitting data.
class CallStep : public FittingStep<float> {
public:
    explicit CallStep(std::function<void(FittingData&)> call) : call(std::move(call)) {}
    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) override { call(data); }

    std::function<void(FittingData&)> call;
    StepStatistics statistics;
};

// Builds the clustered tree on its own, after the input survey, so that it can be read.
class TreeFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    using ClusterSvbrdfFitterL2::createFittingSteps;
    using ClusterSvbrdfFitterL2::options;
    using ClusterSvbrdfFitterL2::separateColorFitting;

    const MultiStep<float>& chain() const { return *rootStep; }
};

// Keeps the clustered map preparation but runs only a capturing step.
class MapFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    FittingData seen;

protected:
    void createFittingSteps(InputData&, Model*) override {
        rootStep->addStep(boost::make_shared<CallStep>([this](FittingData& data) {
                              data.copyMasked(seen, FittingData::allFields, nullptr, 0.0f);
                          }),
                          "capture", 1.0);
    }
};

brdf::svbrdf makeOutput(const brdf::BrdfModelInfo& info) {
    brdf::svbrdf out;
    out.setModel(info, 0);
    out.physicalSize = {10.0, 10.0};
    return out;
}

TEST(ClusterFittingOptions, Defaults) {
    const ClusterFittingOptions o;
    for (const ClusteringOptions* c : {&o.integralClustering, &o.colorClustering}) {
        EXPECT_EQ(c->colorType, 2);
        EXPECT_EQ(c->lightType, 2);
        EXPECT_EQ(c->algorithm, 0);
        EXPECT_EQ(c->pixelLimit, 200u);
        EXPECT_EQ(c->clusterCount, 16u);
        EXPECT_EQ(c->iterationLimit, 900u);
        EXPECT_EQ(c->tries, 20u);
        EXPECT_EQ(c->rebalanceInterval, 50u);
        EXPECT_EQ(c->unusedValue, 0.1);
        EXPECT_EQ(c->bandwidth, -1.0);
        EXPECT_FALSE(c->clusterImage);
    }
    const bool flags[] = {o.refineSpecularPerPixel, o.unusedFlag,          o.fitSheenPerCluster, o.fitColorPerCluster,
                          o.fitColorPerPixel,       o.fitFresnel,          o.fresnelPerCluster,  o.refineFresnelPerPixel,
                          o.fitChromaPerCluster,    o.scaleColorByIntegral, o.initialClustering};
    const bool expected[] = {true, false, false, true, true, true, false, false, false, true, true};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(o.outlierHandlingLevel, 0);
}

TEST(ClusterSvbrdfFitter, ConstructorCopiesTheOptions) {
    SvbrdfFittingOptions options;
    options.fitColorSeparately = true;
    ClusterFittingOptions clusterOptions;
    clusterOptions.outlierHandlingLevel = 3;
    const ClusterSvbrdfFitterL2 fitter({}, options, clusterOptions);
    EXPECT_TRUE(fitter.getSeparateColorFitting());
    EXPECT_EQ(fitter.getClusterOptions().outlierHandlingLevel, 3);
}

TEST(ClusterSvbrdfFitter, InitialClusteringFollowsThePixelCount) {
    struct Row {
        std::uint64_t pixels, clusters, pixelLimit;
    };
    const Row rows[] = {{100, 4, 10}, {300 * 300, 128, 70}, {1000 * 1000, 128, 100}, {3, 3, 10}, {1, 1, 10},
                        {500, 5, 10}, {12800, 128, 10},     {40000, 128, 31}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pixels);
        const ClusteringOptions o = ClusterSvbrdfFitterL2::initialClusteringOptions(row.pixels);
        EXPECT_EQ(o.clusterCount, row.clusters);
        EXPECT_EQ(o.pixelLimit, row.pixelLimit);
        EXPECT_EQ(o.algorithm, 0);
        EXPECT_EQ(o.iterationLimit, 50u);
        EXPECT_EQ(o.tries, 1u);
        EXPECT_EQ(o.rebalanceInterval, 50u);
        EXPECT_EQ(o.colorType, 2);
    }
    EXPECT_EQ(errorOf([] { ClusterSvbrdfFitterL2::initialClusteringOptions(0); }),
              "Clustered fitting needs an input with pixels");
}

TEST(ClusterSvbrdfFitter, FresnelStartsFromTheModelsSecondInitialValue) {
    const brdf::BrdfModelInfo withFresnel = describe(L"CookTorrance", nullptr, L"Schlick1994Normalized");
    const brdf::BrdfModelInfo withoutFresnel = describe(L"Ward", L"Ward1992", nullptr);
    for (const auto* info : {&withFresnel, &withoutFresnel}) {
        SvbrdfFittingOptions options;
        options.outputFlags.fillMaskedPixels = false;
        // The base's start would be the user's F0.
        options.initialF0 = 0.04f;
        MapFitter fitter({}, options, {});
        CountedInput input(3, 2, true);
        brdf::svbrdf out = makeOutput(*info);
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        if (!info->hasFresnel) {
            EXPECT_FALSE(fitter.seen.fresnel);
            continue;
        }
        std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(info->createModel());
        model->setInitialUserFresnel(0.04f);
        float first = 0.0f;
        float second = 0.0f;
        model->getInitialFresnel(&first, 1);
        model->getInitialFresnel(&second, 2);
        ASSERT_TRUE(fitter.seen.fresnel);
        ASSERT_EQ(fitter.seen.fresnel->getValueCount(), 6u);
        for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(fitter.seen.fresnel->data()[i], second) << i;
        EXPECT_NE(first, second);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
