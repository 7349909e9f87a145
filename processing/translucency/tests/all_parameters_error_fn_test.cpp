// The global error function over simulated data sets, with a simulator whose values follow the
// material directly.
#include "processing/translucency/all_parameters_error_fn.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/uniform_color.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/region_values.h"

namespace KORVELT::translucency {
namespace {

// Every region of every list gets sigma_a + sigma_s of each channel, plus an offset.
class SumSimulator final : public ParameterDataSetSimulator {
public:
    // Both regions of the single curve carry the same measured spectrum, so averaging over regions
    // leaves the error of one region. The offset later shifts this simulator's values, which gives
    // two simulators different errors for one material.
    SumSimulator(std::vector<float> measured, float offset_) : dataSet(std::make_shared<FittingBase::DataSet>()), offset(offset_) {
        RegionValues curve;
        curve.assignRegions(std::vector<DataSetRegion>(2), measured.size());
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t c = 0; c < measured.size(); ++c) {
                curve.valuesOf(r)[c] = measured[c];
            }
        }
        dataSet->curves.push_back(curve);
    }
    void renderImage(utils::Texture<float>&, const HomogeneousTranslucentMaterial&, utils::ProgressListener*) override {}
    // Only the sum of the two coefficients reaches the result, so expected errors can be worked
    // out by hand: sigma_a 1 and sigma_s 2 give 3 plus the offset. The phase function and the
    // regions' geometry have no influence.
    void simulate(std::vector<RegionValues>& out, const HomogeneousTranslucentMaterial& material,
                  const std::vector<std::vector<DataSetRegion>>& regionLists) override {
        out.clear();
        for (const auto& regions : regionLists) {
            RegionValues values;
            // The channel count comes from the material, so it has to match that of the measured
            // curve for a comparison channel by channel.
            values.assignRegions(regions, static_cast<std::uint64_t>(material.sigmaA.count));
            for (std::size_t r = 0; r < regions.size(); ++r) {
                for (int c = 0; c < material.sigmaA.count; ++c) {
                    values.valuesOf(r)[c] = material.sigmaA.values[c] + material.sigmaS.values[c] + offset;
                }
            }
            out.push_back(std::move(values));
        }
    }
    std::shared_ptr<FittingBase::DataSet> getDataSet() const override { return dataSet; }

    std::shared_ptr<FittingBase::DataSet> dataSet;
    float offset;
};

SpectralConfig twoBands() {
    SpectralConfig config;
    config.channelCount = 2;
    config.firstWavelength = 500.0f;
    config.lastWavelength = 600.0f;
    return config;
}

// Each vector needs one value per channel of the configuration, whose color spec ties the values
// to their wavelengths.
TranslucentMaterial materialOf(const SpectralConfig& config, std::vector<float> a, std::vector<float> s, double g) {
    TranslucentMaterial m;
    m.sigmaA = axf::resource::UniformColor(a, config.getColorSpec());
    m.sigmaS = axf::resource::UniformColor(s, config.getColorSpec());
    m.phaseG = g;
    return m;
}

TEST(AllParametersErrorFnTest, ParametersThroughTheTransformation) {
    const SpectralConfig config = twoBands();
    const std::vector<std::shared_ptr<ParameterDataSetSimulator>> simulators = {
        std::make_shared<SumSimulator>(std::vector<float>{2.0f, 2.0f}, 0.0f)};
    AllParametersErrorFn fn(config, simulators, createMetricByName("l1"), createParameterTransformation("albedo"), 0,
                            materialOf(config, {1.0f, 3.0f}, {1.0f, 1.0f}, 0.3), false, {});
    // One g for all channels, then two parameters per channel: 1 + 2 * 2 = 5. Under the albedo
    // transformation the pair is albedo, then sigma_a, so the second channel gives 1 / (3 + 1) =
    // 0.25 and 3.
    ASSERT_EQ(fn.getNumParameters(), 5);
    std::vector<double> p(5);
    fn.getParameters(p.data());
    EXPECT_NEAR(p[0], 0.3, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-6);
    EXPECT_NEAR(p[2], 1.0, 1e-6);
    EXPECT_NEAR(p[3], 0.25, 1e-6);
    EXPECT_NEAR(p[4], 3.0, 1e-6);

    // g beyond 1 is used as 1; albedo 0.5 with sigma_a 0.1 gives sigma_s 0.1 as a float.
    const double set[5] = {1.7, 0.5, 0.1, 0.0, -2.0};
    fn.setParameters(set);
    // This pointer is read again after the next setParameters, so the test relies on the phase
    // function object being updated in place and not replaced.
    const auto* hg = dynamic_cast<const HenyeyGreenstein*>(fn.material.phaseFunction.get());
    ASSERT_NE(hg, nullptr);
    EXPECT_EQ(hg->getG(), 1.0);
    EXPECT_EQ(fn.material.sigmaA.values[0], 0.1f);
    // The expected value follows sigma_a * albedo / (1 - albedo) in double and is rounded to float
    // once, which is what makes an exact comparison possible.
    EXPECT_EQ(fn.material.sigmaS.values[0], static_cast<float>(0.1 * 0.5 / 0.5));
    // The negative sigma_a of -2 comes out as 2: the sign is dropped, not clamped to 0. Albedo 0
    // then leaves no scattering.
    EXPECT_EQ(fn.material.sigmaA.values[1], 2.0f);
    EXPECT_EQ(fn.material.sigmaS.values[1], 0.0f);
    const double negative[5] = {-3.0, 0.5, 0.1, 0.0, 2.0};
    fn.setParameters(negative);
    EXPECT_EQ(hg->getG(), -1.0);

    // A new start replaces the parameters set before. The first channel gives 6 / (2 + 6) = 0.75;
    // the second neither absorbs nor scatters, and its 0 / 0 is settled as albedo 1 with sigma_a
    // 0.
    fn.resetStart(materialOf(config, {2.0f, 0.0f}, {6.0f, 0.0f}, -0.2));
    fn.getParameters(p.data());
    EXPECT_NEAR(p[0], -0.2, 1e-12);
    EXPECT_NEAR(p[1], 0.75, 1e-6);
    EXPECT_NEAR(p[2], 2.0, 1e-6);
    EXPECT_EQ(p[3], 1.0);
    EXPECT_EQ(p[4], 0.0);
}

TEST(AllParametersErrorFnTest, ErrorIsThePlainMeanOverTheSimulators) {
    const SpectralConfig config = twoBands();
    const std::vector<std::shared_ptr<ParameterDataSetSimulator>> simulators = {
        std::make_shared<SumSimulator>(std::vector<float>{2.0f, 2.0f}, 0.0f),
        std::make_shared<SumSimulator>(std::vector<float>{2.0f, 2.0f}, 1.0f)};
    AllParametersErrorFn fn(config, simulators, createMetricByName("l1"), createParameterTransformation("identity"), 1,
                            materialOf(config, {1.0f, 1.0f}, {1.0f, 1.0f}, 0.0), false, {});
    ASSERT_EQ(fn.getNumParameters(), 5);
    // Channel sums 2 and 3 against 2: simulator errors 0.5 and 1.5 (mean over channels).
    const double p[5] = {0.0, 1.0, 1.0, -1.0, 2.0};
    // The identity pair is sigma_a, then sigma_s, and -1 counts as 1, so the second channel sums
    // to 1 + 2 = 3. The first simulator is off by 0 and 1, the second, with offset 1, by 1 and 2.
    fn.setParameters(p);
    EXPECT_DOUBLE_EQ(fn.computeError(), (0.5 + 1.5) / 2.0);

    // The runner finds parameters that reproduce the first data set.
    NonlinearOptimBase base;
    base.useDownhillSimplex = true;
    base.gradientStep = 0.1;
    base.functionTolerance = 1e-10;
    // The start sums to 0.5 + 0.5 = 1 in both channels against a measured 2, hence the initial
    // error of exactly 1.
    AllParametersErrorFn single(config, {simulators[0]}, createMetricByName("l1"),
                                createParameterTransformation("identity"), 0,
                                materialOf(config, {0.5f, 0.5f}, {0.5f, 0.5f}, 0.0), false, {});
    double result[5];
    const MinimizeResult r = base.runOptimization(single, result, 2000, nullptr, {});
    EXPECT_DOUBLE_EQ(r.initialError, 1.0);
    // Only the error is checked, not the parameters: sigma_a 0.5 with sigma_s 1.5 fits as well as
    // 1 with 1, and g does not matter to this simulator.
    EXPECT_LT(r.finalError, 1e-3);
}

TEST(AllParametersErrorFnTest, OneChannelHasThreeParameters) {
    const SpectralConfig config = twoBands().channel(0);
    // Counting and reading parameters needs no simulator, so the list stays empty. The material
    // has two bands while the configuration has one; equal values in both bands keep the expected
    // pair 1 and 2 independent of how the single channel is taken from them.
    AllParametersErrorFn fn(config, {}, createMetricByName("l1"), createParameterTransformation("identity"), 0,
                            materialOf(twoBands(), {1.0f, 1.0f}, {2.0f, 2.0f}, 0.0), false, {});
    EXPECT_EQ(fn.getNumParameters(), 3);
    double p[3];
    fn.getParameters(p);
    EXPECT_NEAR(p[1], 1.0, 1e-6);
    EXPECT_NEAR(p[2], 2.0, 1e-6);
}

}  // namespace
}  // namespace KORVELT::translucency
