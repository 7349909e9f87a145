// The Fresnel fitting step: its grid of start values, its console lines in every verbosity
// (also in a decimal-comma process locale), the choice among equal grid errors, the sample
// buffer, and, independently, F0 recovered from samples rendered here with GGX and Schlick.
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/tests/probe_brdf_model.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/utils/tests/console_capture.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using MinimizerPtr = FresnelFittingStep::MinimizerPtr;

// A final newline adds no empty entry and empty text gives an empty list, so the size of the
// result is the number of printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(FresnelGridTest, FiveCandidatesFromTheLargestF0Down) {
    const std::array<float, 5> f0 = fresnelGridCandidates();
    // The falling order matters beyond this test: when grid errors are equal the first candidate
    // wins, which is then the largest. The third value is the nearest to the 0.04 that the step
    // tests render with.
    const float expected[5] = {0.190662f, 0.071153f, 0.041919f, 0.028450f, 0.020635f};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(f0[k], expected[k], 2e-6f) << k;
}

// The GGX model with Schlick Fresnel over the 25 geometries, rendered at F0 0.04.
class FresnelStepTest : public ::testing::Test {
protected:
    // The record gets the same amounts and lobe that the samples are rendered with, which leaves
    // F0 as the one unknown. The step writes its result through the record into fresnel[0].
    FresnelStepTest() {
        test::fillSamples(set, input, test::renderedGgxGeometries(*model, kDiffuse, kSpecular, kLobe));
        record.specularLobeParameters = lobe;
        record.fresnelParameters = fresnel;
        record.diffuseAmount = kDiffuse;
        record.specularAmount = kSpecular;
    }

    // The minimizer gets the cost function as a raw pointer, so the shared pointer kept in the
    // fixture also keeps the cost function alive while a test runs the step. Without a model of
    // its own the call uses the fixture's.
    FresnelFittingStep makeStep(std::int32_t initialisation, std::int32_t verbosity,
                                const brdf::LambertBasedBrdfModel<float>* on = nullptr) {
        cost = boost::make_shared<FresnelFitCostFunction>(on != nullptr ? on : model.get(), &metric, 0u);
        minimizer.reset(minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
        return FresnelFittingStep(cost, minimizer, 1e-10f, 200, initialisation, verbosity);
    }

    static constexpr float kDiffuse = 0.2f;
    static constexpr float kSpecular = 0.6f;
    static constexpr float kLobe = 0.25f;
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    float lobe[1] = {kLobe};
    // A start well off the rendered 0.04. Tests that run the step more than once put it back,
    // since a run overwrites it.
    float fresnel[1] = {0.3f};
    data::FittingData record;
    boost::shared_ptr<FresnelFitCostFunction> cost;
    MinimizerPtr minimizer;
};

TEST_F(FresnelStepTest, EveryStartRecoversTheRenderedF0) {
    for (const std::int32_t initialisation : {0, 1, 2}) {
        // The previous run left about 0.04 here, and a run that starts from the record's value
        // would then begin at the solution.
        fresnel[0] = 0.3f;
        FresnelFittingStep step = makeStep(initialisation, 0);
        const float e = step.exec(set, record);
        EXPECT_NEAR(fresnel[0], 0.04f, 1e-3f) << initialisation;
        // The samples are rendered without noise by the same model, so the remaining error has to
        // be close to zero. The iteration count above zero shows that the minimizer really ran.
        EXPECT_LT(e, 1e-4f) << initialisation;
        EXPECT_GT(step.getIterations(), 0) << initialisation;
        EXPECT_EQ(step.getResidualBufferSize(), set.getNumSingleChannelSamples());
    }
}

TEST_F(FresnelStepTest, ConsoleLinesByVerbosityInOrder) {
    struct Row {
        std::int32_t initialisation;
        std::int32_t verbosity;
        std::vector<std::string> prefixes;
    };
    const std::string grid = "  Fit F0=";
    const std::string best = "  Fresnel init. best F0=";
    const std::string start = "  Initial F0=";
    const std::string result = "  Fresnel fit result F0=0.0400, diff=0.200, spec=0.600 with error ";
    // Verbosity 0 prints nothing, 1 prints the result, and 2 adds the start value and, with
    // initialisation 2, the five grid lines and the best one. Initialisation 0 starts from the
    // record's own 0.3. The grid picks 0.0419, which is 0.0019 from the rendered F0, while 0.0284
    // is 0.0116 away. The text 0.0284 also shows that the fourth candidate lies just under
    // 0.02845.
    const std::vector<Row> rows = {
        {2, 0, {}},
        {2, 1, {result}},
        {2, 2, {grid + "0.1907 error=", grid + "0.0712 error=", grid + "0.0419 error=", grid + "0.0284 error=",
                grid + "0.0206 error=", best + "0.0419, diff=0.200, spec=0.600 with error ", start + "0.0419",
                result}},
        {0, 2, {start + "0.3000", result}},
    };
    for (const Row& row : rows) {
        fresnel[0] = 0.3f;
        FresnelFittingStep step = makeStep(row.initialisation, row.verbosity);
        // The capture begins after the step is built, so it holds what exec prints.
        utils::test::StdoutCapture capture;
        step.exec(set, record);
        const std::vector<std::string> got = lines(capture.text());
        // This stops the test on a different number of lines, which keeps the index into the
        // prefixes valid below.
        ASSERT_EQ(got.size(), row.prefixes.size()) << row.verbosity;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Only the beginnings are compared, because the error values that follow are not
            // fixed. A line shorter than its prefix gives a mismatch and no exception.
            EXPECT_EQ(got[i].substr(0, row.prefixes[i].size()), row.prefixes[i]) << got[i];
        }
        if (!got.empty()) {
            EXPECT_NE(got.back().find(", itcount=" + std::to_string(step.getIterations())), std::string::npos);
        }
    }
}

TEST_F(FresnelStepTest, LinesAreTheSameInADecimalCommaLocale) {
    // F0 is reset so that both runs start alike; the whole text is compared, including errors and
    // iteration counts.
    const auto run = [&] {
        fresnel[0] = 0.3f;
        FresnelFittingStep step = makeStep(2, 2);
        utils::test::StdoutCapture capture;
        step.exec(set, record);
        return capture.text();
    };
    // The reference text has to be taken before the locale object below exists.
    const std::string classic = run();
    utils::test::DecimalCommaLocale german;
    if (!german.active()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    char buffer[16];
    // This proves that the C library now prints a decimal comma. Without it the comparison could
    // pass in a locale that changes nothing.
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    ASSERT_STREQ(buffer, "0,5");
    EXPECT_EQ(run(), classic);
}

// A Fresnel term that ignores F0 gives every candidate the same error.
TEST(FresnelStepGridTest, EqualErrorsKeepTheFirstAndLargestF0) {
    test::ProbeBrdfModel probe;
    probe.fresnel = true;
    probe.fresnelParameters = 1;
    // The term returns the specular value unchanged, so the predictions, and with them the grid
    // errors, are the same for all five candidates. A later candidate with an equal error must not
    // replace the first.
    probe.fresnelValue = [](float, float specularValue, const float*) { return specularValue; };
    metrics::FitMetric<float> metric;
    test::FakeSvbrdfInput<float> input;
    BrdfInputSamples set(0, 0, -1);
    std::vector<test::Measurement> list = test::bidirectionalGeometries();
    for (std::size_t i = 0; i < list.size(); ++i) list[i].value = 0.02f * float(i + 1);
    test::fillSamples(set, input, list);
    // The start of 0.5 is not among the candidates, so a printed 0.1907 can only come from the
    // grid.
    float lobe[1] = {0.3f}, fresnel[1] = {0.5f};
    data::FittingData record;
    record.specularLobeParameters = lobe;
    record.fresnelParameters = fresnel;
    record.diffuseAmount = 0.1f;
    record.specularAmount = 0.2f;
    const auto cost = boost::make_shared<FresnelFitCostFunction>(&probe, &metric, 0u);
    const MinimizerPtr minimizer(
        minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
    FresnelFittingStep step(cost, minimizer, 1e-10f, 0, 2, 2);
    utils::test::StdoutCapture capture;
    step.exec(set, record);
    const std::vector<std::string> got = lines(capture.text());
    // Five grid lines, the best line and the start line make seven. The result may follow, hence
    // at least.
    ASSERT_GE(got.size(), 7u);
    // Thirty characters reach exactly to the end of 0.1907. The start line below is compared
    // whole, so nothing may follow its F0.
    EXPECT_EQ(got[5].substr(0, 30), "  Fresnel init. best F0=0.1907");
    EXPECT_EQ(got[6], "  Initial F0=0.1907");
}

TEST_F(FresnelStepTest, AGivenSampleBufferStaysInPlaceAndIsTheOneUsed) {
    // The buffer describes a pixel with twice the specular amount, so F0 comes out lower.
    data::FittingData other = record;
    // Away from grazing angles, twice the amount needs about half the reflectance to match the
    // same samples, so F0 falls to around 0.02. Had the step used the record's 0.6, it would end
    // at 0.04, above the limit of 0.03 checked below.
    other.specularAmount = 2 * kSpecular;
    BrdfInputParameters<float> buffer;
    buffer.setFromFitRecord(other, 1, 1, 0);
    // A snapshot of the values, since the step works with the caller's buffer and not with one of
    // its own. Both the pointer and the contents must be the same afterwards.
    const std::vector<float> before(buffer.getParameters(0), buffer.getParameters(0) + buffer.getBlockSize());

    FresnelFittingStep step = makeStep(0, 0);
    EXPECT_TRUE(step.needsSampleBuffer());
    step.setSampleBuffer(&buffer);
    step.exec(set, record);
    EXPECT_EQ(step.getSampleBuffer(), &buffer);
    EXPECT_EQ(std::vector<float>(buffer.getParameters(0), buffer.getParameters(0) + buffer.getBlockSize()), before);
    EXPECT_LT(fresnel[0], 0.03f);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
