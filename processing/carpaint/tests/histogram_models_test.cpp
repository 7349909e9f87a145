// Gaussian value models of flake texture channels: the fit, blends, tabulation, the text dump and
// the remapping of values between models.
#include "processing/carpaint/histogram_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "libs/image/image.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/tests/test_folder.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

const NormalDistribHistogramModel& normal(const HistogramModelPtr& model) {
    return dynamic_cast<const NormalDistribHistogramModel&>(*model);
}

std::shared_ptr<NormalDistribHistogramModel> model(float mean, float sigma, double amplitude = 1.0, float min = 0.0f,
                                                   float max = 1.0f) {
    auto m = std::make_shared<NormalDistribHistogramModel>();
    m->min = min;
    m->max = max;
    m->mean = mean;
    m->sigma = sigma;
    m->invSigma = 1.0f / sigma;
    m->amplitude = amplitude;
    return m;
}

class OtherModel : public HistogramModel {
public:
    void save(const std::wstring&) const override {}
    utils::Histogram1D& toHistogram(utils::Histogram1D& out, std::size_t) const override { return out; }
};

TEST(GaussFitErrorFn, SigmaMirrorAndMeanBounds) {
    const double x[3] = {0.25, 0.5, 0.75};
    const double y[3] = {0.0, 2.0, 0.0};
    GaussFitErrorFn cost(x, y, 3, 0.0, 1.0);
    struct Row {
        const char* name;
        double sigma;  // exp of the first parameter
        double mean;
        double amplitude;
        double expectedSigma;
        double expectedCost;
    };
    const double inside = 2.0 * std::exp(-0.5) * 2.0;  // both side bins at one sigma, centre matched
    const Row rows[] = {
        {"plain", 0.25, 0.5, 2.0, 0.25, inside},
        {"negative amplitude counts by its size", 0.25, 0.5, -2.0, 0.25, inside},
        {"below 2e-6 mirrored", 1e-6, 0.5, 2.0, 3e-6, 0.0},
        {"at 2e-6 kept", 2e-6, 0.5, 2.0, 2e-6, 0.0},
        {"mean on the lower bound", 1e-6, 0.0, 0.0, 3e-6, 2.0},
        {"mean below the range costs 1000", 1e-6, -0.01, 0.0, 3e-6, 1002.0},
        {"mean above the range", 1e-6, 1.5, 0.0, 3e-6, 1002.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double p[3] = {std::log(row.sigma), row.mean, row.amplitude};
        cost.setParameters(p);
        EXPECT_NEAR(cost.sigma, row.expectedSigma, 1e-12);
        double out = 0.0;
        cost.getResidual(&out);
        EXPECT_NEAR(out, row.expectedCost, 1e-9);
    }
}

TEST(NormalDistribAdjustmentMethod, FitsSeededNormalValues) {
    std::mt19937 rng(1234);
    std::normal_distribution<float> draw(0.5f, 0.1f);
    std::vector<float> values(100000);
    for (float& v : values) v = draw(rng);
    utils::Histogram1D histogram;
    histogram.setRange(100, 0.0f, 1.0f);
    histogram.add(values.data(), values.size(), 1);
    const NormalDistribAdjustmentMethod method(4.0f);
    const HistogramModelPtr fitted = method.fitModel(histogram);
    const auto& m = normal(fitted);
    EXPECT_NEAR(m.sigma, 0.1f, 0.002f);
    EXPECT_NEAR(m.mean, 0.5f, 0.01f);
    EXPECT_EQ(m.invSigma, 1.0f / m.sigma);
    EXPECT_EQ(m.min, 0.0f);
    EXPECT_EQ(m.max, 1.0f);
    // The peak of 10^5 values with bins of 0.01 and sigma 0.1 is about 10^5 * 0.01 / (0.1 sqrt(2 pi)).
    EXPECT_NEAR(m.amplitude, 3989.4, 150.0);
}

TEST(NormalDistribAdjustmentMethod, DegenerateHistograms) {
    const NormalDistribAdjustmentMethod method(4.0f);
    struct Row {
        const char* name;
        std::size_t bins;
        std::size_t filledBin;  // bins when none is filled
        float sigma, mean;
        double amplitude;
    };
    const Row rows[] = {
        // No counts: centred on the range, the smallest sigma, no height.
        {"all zero", 10, 10, 1e-4f, 0.5f, 0.0},
        {"no bins", 0, 0, 1e-4f, 0.5f, 0.0},
        // One bin: every start fits exactly, so the first and narrowest (1e-5) is kept and then
        // raised to the 1e-4 floor; a later start would have kept 0.5.
        {"single bin", 1, 0, 1e-4f, 0.5f, 7.0},
        // A spike between empty bins: any narrow sigma fits, floored to 1e-4.
        {"spike", 20, 7, 1e-4f, 0.375f, 7.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        utils::Histogram1D histogram;
        histogram.setRange(row.bins, 0.0f, 1.0f);
        if (row.filledBin < row.bins) histogram.setCount(row.filledBin, 7);
        const HistogramModelPtr fitted = method.fitModel(histogram);
        const auto& m = normal(fitted);
        EXPECT_EQ(m.sigma, row.sigma);
        EXPECT_NEAR(m.mean, row.mean, 1e-4f);
        EXPECT_NEAR(m.amplitude, row.amplitude, 1e-6);
        EXPECT_TRUE(std::isfinite(m.invSigma));
    }
}

// Equal values (black or flat flake images) give a histogram over [v, v]: the model is that
// point, found at once; no difference step of width (max - min) x 1e-6 = 0 is ever taken.
TEST(NormalDistribAdjustmentMethod, HistogramOfNoWidthIsItsPoint) {
    const NormalDistribAdjustmentMethod method(4.0f);
    for (const float v : {0.0f, 0.3f, -2.5f}) {
        SCOPED_TRACE(v);
        const std::vector<float> values(4320, v);
        utils::Histogram1D histogram;
        histogram.setRange(1000, v, v);
        histogram.add(values.data(), values.size(), 1);
        const HistogramModelPtr fitted = method.fitModel(histogram);
        const auto& m = normal(fitted);
        EXPECT_EQ(m.mean, v);
        EXPECT_EQ(m.sigma, 1e-4f);
        EXPECT_EQ(m.invSigma, 1.0f / 1e-4f);
        EXPECT_EQ(m.amplitude, 4320.0);
        EXPECT_EQ(m.min, v);
        EXPECT_EQ(m.max, v);
    }
}

TEST(NormalDistribAdjustmentMethod, InterpolatesParameters) {
    const NormalDistribAdjustmentMethod method(4.0f);
    const auto blended =
        normal(method.interpolateModels({{model(0.0f, 0.1f, 10.0, -1.0f, 1.0f), 0.25f},
                                         {std::make_shared<OtherModel>(), 5.0f},
                                         {model(1.0f, 0.3f, 20.0, 0.0f, 2.0f), 0.75f}}));
    EXPECT_FLOAT_EQ(blended.mean, 0.75f);
    EXPECT_FLOAT_EQ(blended.sigma, 0.25f);
    EXPECT_DOUBLE_EQ(blended.amplitude, 17.5);
    EXPECT_EQ(blended.min, -1.0f);
    EXPECT_EQ(blended.max, 2.0f);
    EXPECT_EQ(blended.invSigma, 1.0f / blended.sigma);

    const auto zero = normal(method.interpolateModels({{model(0.3f, 0.1f), 0.0f}}));
    EXPECT_EQ(zero.mean, 0.0f);
    EXPECT_EQ(zero.sigma, 0.0f);
    EXPECT_EQ(zero.amplitude, 0.0);
    const auto none = normal(method.interpolateModels({}));
    EXPECT_EQ(none.min, std::numeric_limits<float>::infinity());
    EXPECT_EQ(none.max, -std::numeric_limits<float>::infinity());
}

TEST(NormalDistribAdjustmentMethod, RemapsValuesNearTheSourceMean) {
    const NormalDistribAdjustmentMethod method(4.0f);
    const auto source = model(0.5f, 0.1f);
    const auto target = model(0.2f, 0.05f);
    // Stride 2: only the even entries are touched.
    float values[8] = {0.5f, -7.0f, 0.95f, -7.0f, 0.0f, -7.0f, 0.6f, -7.0f};
    method.adjustValues(*source, *target, values, 4, 2);
    EXPECT_FLOAT_EQ(values[0], 0.2f);  // the source mean lands on the target mean
    EXPECT_EQ(values[2], 0.95f);       // beyond 4 sigmas: unchanged
    EXPECT_EQ(values[4], 0.0f);
    // One sigma above: weight 1 - 1/16 towards the target's one sigma above (0.25).
    EXPECT_NEAR(values[6], 0.25f * (15.0f / 16.0f) + 0.6f / 16.0f, 1e-6f);
    for (int i = 1; i < 8; i += 2) EXPECT_EQ(values[i], -7.0f);

    const OtherModel other;
    EXPECT_THROW(
        {
            try {
                method.adjustValues(other, *target, values, 4, 2);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported models");
                throw;
            }
        },
        std::runtime_error);
}

TEST(NormalDistribAdjustmentMethod, AdjustsImageChannels) {
    const NormalDistribAdjustmentMethod method(4.0f);
    ov::Image<float> image(ov::ImageDimensions(2, 1, 1, 2));
    const float before[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    std::copy(before, before + 4, image.data());
    const std::vector<HistogramModelPtr> source = {model(0.5f, 0.1f), model(0.5f, 0.1f)};
    const std::vector<HistogramModelPtr> target = {model(0.3f, 0.1f), model(0.7f, 0.1f)};
    method.adjustImage(source, target, image);
    EXPECT_FLOAT_EQ(image.data()[0], 0.3f);
    EXPECT_FLOAT_EQ(image.data()[1], 0.7f);
    EXPECT_FLOAT_EQ(image.data()[2], 0.3f);

    std::copy(before, before + 4, image.data());
    for (const auto& [s, t] : {std::pair{std::vector<HistogramModelPtr>{source[0]}, target},
                               std::pair{source, std::vector<HistogramModelPtr>{target[0], target[1], target[0]}}}) {
        try {
            method.adjustImage(s, t, image);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Image channel count does not match models");
        }
        EXPECT_EQ(image.data()[0], 0.5f);
    }
}

TEST(NormalDistribHistogramModel, TabulatesAndSaves) {
    const NormalDistribAdjustmentMethod method(4.0f);
    EXPECT_EQ(method.getModelSampleCount(), 1000);
    const auto m = model(0.5f, 0.1f, 100.0);
    utils::Histogram1D histogram;
    m->toHistogram(histogram, 10);
    ASSERT_EQ(histogram.getCounts().size(), 10u);
    // Centres 0.05 ... 0.95: bin 4 (0.45) lies half a sigma below, counts truncate.
    EXPECT_EQ(histogram.getCounts()[4], static_cast<std::uint64_t>(100.0 * std::exp(-0.5f * 0.25f)));
    EXPECT_EQ(histogram.getCounts()[4], 88u);
    EXPECT_EQ(histogram.getCounts()[0], 0u);
    m->toHistogram(histogram, 1000);
    EXPECT_EQ(histogram.getCounts().size(), 1000u);

    const utils::testing::TestFolder folder;
    m->amplitude = 1234.5;
    m->save(folder.wide("model params.txt"));
    std::ifstream in((folder / "model params.txt").native());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "0.1 0.5 1234.5\n");
    // A folder that does not exist: nothing is written and nothing is reported.
    m->save(folder.wide("missing/x.txt"));
}

}  // namespace
}  // namespace KORVELT::fitting::carpaint::texsynth
