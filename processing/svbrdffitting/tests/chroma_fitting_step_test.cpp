/*
 * Runs the chroma step on small images whose pixel clusters are written by hand. The cluster's
 * samples decide one chromaticity, which is put on its pixels in the diffuse and specular maps
 * while their Y stays as it was. A step needs init() for its sample set and converter and a sample
 * index provider for its clusters before exec() can work. Expected colours come from a separate
 * computation in double, and further tests cover clusters with nothing to average and errors that
 * must reach the caller.
 */
#include "processing/svbrdffitting/chroma_fitting_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using test::GridInput;
using test::GridSample;
using KORVELT::utils::Texture;

TexturePtr uniform(std::uint64_t w, std::uint64_t h, float value) {
    auto t = boost::make_shared<Texture<float>>(w, h, 1, 3);
    t->fill(value);
    return t;
}

void initialize(ChromaFittingStep<float>& step) {
    step.init([](boost::shared_ptr<brdffitting::BrdfInputSamples>& samples, auto&,
                 boost::shared_ptr<ColorConverter<float>>& converter) {
        samples = boost::make_shared<brdffitting::BrdfInputSamples>(0.0f, 0.0f, 0.0f);
        converter = boost::make_shared<ColorConverter<float>>();
    });
}

// The grid input gives directional samples only.
SamplingOptions trichromatic() {
    SamplingOptions options;
    options.colorType = ColorType::Trichromatic;
    options.lightType = LightType::DirectionalLight;
    return options;
}

// The clusters are assigned directly, so the test itself decides which pixels share a
// chromaticity.
boost::shared_ptr<ClusteredSampleIndexProvider<float>> providerOf(std::vector<std::vector<SpatialIndex>> clusters) {
    auto provider = boost::make_shared<ClusteredSampleIndexProvider<float>>(nullptr, nullptr, 0, 0, false, nullptr, L"");
    provider->clusters = std::move(clusters);
    return provider;
}

// The cluster chromaticity from the samples' XYZ and weights, in double: the 30 x 30 grid over
// the bounding box, each occupied cell once with its mean weight.
std::pair<double, double> clusterChromaticity(const std::vector<std::array<double, 4>>& xyzw) {
    std::vector<std::array<double, 3>> points;
    for (const auto& s : xyzw) {
        const double sum = s[0] + s[1] + s[2];
        // The weight is luminance times sample weight, with negative luminance counted as none.
        // The sum of the three values must not be 0, which holds for the samples passed in here.
        double x = s[0] / sum, y = s[1] / sum, w = std::max(s[1], 0.0) * s[3];
        // Such a sample moves to the neutral point and loses its weight but is not dropped: it can
        // still stretch the bounding box and it counts in its cell's mean. A sample (0.9, 0.05,
        // 0.05) has x = 0.9 and ends up here.
        if (x > 0.75 || y > 0.85) x = y = 1.0 / 3.0, w = 0.0;
        points.push_back({x, y, w});
    }
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : points) {
        minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
    }
    std::map<std::pair<int, int>, std::array<double, 4>> cells;
    for (const auto& p : points) {
        // With x from 0.2 to 0.5, a point at 0.355 falls in column floor(15.5) = 15. The largest x
        // gives 30, a column of its own after 0 to 29. A box without width would divide by zero,
        // so it uses column 0.
        const int col = maxX > minX ? static_cast<int>(std::floor(30 * (p[0] - minX) / (maxX - minX))) : 0;
        const int row = maxY > minY ? static_cast<int>(std::floor(30 * (p[1] - minY) / (maxY - minY))) : 0;
        // A new cell starts as four zeros: the sums of x, y and weight, and the count.
        auto& c = cells[{col, row}];
        c[0] += p[0], c[1] += p[1], c[2] += p[2], c[3] += 1;
    }
    double sx = 0, sy = 0, sw = 0;
    for (const auto& [key, c] : cells) {
        // Weights 0.2 and 0.4 in one cell count as 0.3, not 0.6, so many samples of nearly the
        // same colour do not outweigh a few elsewhere.
        const double w = c[2] / c[3];
        sx += c[0] / c[3] * w, sy += c[1] / c[3] * w, sw += w;
    }
    return {sx / sw, sy / sw};
}

TEST(ChromaFittingStep, EveryPixelOfAClusterGetsItsChromaticityAndKeepsItsLuminance) {
    // Two clusters of a 4 x 2 image: the left and the right half; a third without samples.
    GridInput input(4, 2, 4);
    // The expected values are computed from these same samples, so the test does not depend on the
    // exact numbers drawn.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(0.8f, 1.2f);
    std::vector<std::array<double, 4>> left, right;
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 4; ++x)
            for (int s = 0; s < 4; ++s) {
                GridSample sample;
                if (x < 2)
                    sample.values = {0.3f * spread(random), 0.25f * spread(random), 0.1f * spread(random)};
                else
                    sample.values = {0.1f * spread(random), 0.2f * spread(random), 0.4f * spread(random)};
                if (x == 3 && s == 0) sample.values = {0.9f, 0.05f, 0.05f};  // x above 0.75: no weight
                sample.weight = spread(random);
                (x < 2 ? left : right)
                    .push_back({sample.values[0], sample.values[1], sample.values[2], sample.weight});
                input.at(x, y).push_back(sample);
            }
    FittingData data;
    data.diffuse = uniform(4, 2, 0.2f);
    data.specular = uniform(4, 2, 0.05f);
    data.diffuse->at(0, 1, 0, 1) = 0.0f;  // Y = 0 stays black
    data.diffuse->at(0, 1, 0, 0) = 0.0f;
    data.diffuse->at(0, 1, 0, 2) = 0.0f;

    const auto provider = providerOf({{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
                                      {{3, 1, 1}, {2, 0, 1}, {3, 0, 1}, {2, 1, 1}}});
    // More contexts than clusters: only two workers run.
    ChromaFittingStep<float> step(4, "");
    initialize(step);
    step.setSampleIndexProvider(provider, trichromatic());
    test::ProgressRecorder recorder;
    step.exec(input, data, &recorder);

    for (const auto& [pixels, samples] : {std::pair{provider->clusters[0], left}, std::pair{provider->clusters[1], right}}) {
        const auto [x, y] = clusterChromaticity(samples);
        for (const SpatialIndex& p : pixels)
            for (const TexturePtr& map : {data.diffuse, data.specular}) {
                const float X = map->at(p.x, p.y, 0, 0), Y = map->at(p.x, p.y, 0, 1), Z = map->at(p.x, p.y, 0, 2);
                // The black pixel has no chromaticity (0 / 0), so only its sum is checked; the
                // specular map at the same place is checked as usual.
                if (map == data.diffuse && p.x == 0 && p.y == 1) {
                    EXPECT_EQ(X + Y + Z, 0.0f);
                    continue;
                }
                EXPECT_FLOAT_EQ(Y, map == data.diffuse ? 0.2f : 0.05f);
                EXPECT_NEAR(X / (X + Y + Z), x, 1e-5) << p.x << "," << p.y;
                EXPECT_NEAR(Y / (X + Y + Z), y, 1e-5) << p.x << "," << p.y;
            }
    }
    EXPECT_EQ(recorder.texts.front(), L"Estimating diffuse and specular chromaticity...");
    EXPECT_DOUBLE_EQ(recorder.values.back(), 1.0);
    EXPECT_EQ(step.getStatistics().executions, 2u);
}

TEST(ChromaFittingStep, ClustersWithoutSamplesOrWeightKeepTheirColours) {
    GridInput input(3, 1, 2);
    // The first sample sums to 0 and the second has x = 0.9, so this cluster has samples but
    // nothing to average, while pixel 0 has no samples.
    input.at(1, 0) = {GridSample{{0.0f, 0.0f, 0.0f}}, GridSample{{0.9f, 0.05f, 0.05f}}};  // no weight at all
    input.at(2, 0) = {GridSample{{0.1f, 0.3f, 0.1f}}};
    FittingData data;
    data.diffuse = uniform(3, 1, 0.2f);
    data.specular = uniform(3, 1, 0.1f);
    const auto provider = providerOf({{{0, 0, 1}}, {{1, 0, 1}}, {{2, 0, 1}}});
    ChromaFittingStep<float> step(2, "");
    initialize(step);
    step.setSampleIndexProvider(provider, trichromatic());
    step.exec(input, data, nullptr);
    // Compared exactly, since even a neutral colour that was recomputed could differ by rounding.
    for (const std::uint64_t x : {0u, 1u})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(data.diffuse->at(x, 0, 0, c), 0.2f) << x;
    // Here x = 0.1 / 0.5 = 0.2 and y = 0.6, so X = 0.2 / 0.6 * 0.2, about 0.067. The two clusters
    // without a result do not keep this one from being done.
    EXPECT_NEAR(data.diffuse->at(2, 0, 0, 0), 0.2f / 3.0f, 1e-6f);  // (0.2, 0.6, 0.2) of Y 0.2
}

TEST(ChromaFittingStep, AWorkersErrorFailsTheStep) {
    GridInput input(2, 1, 1);
    input.at(0, 0) = {GridSample{{0.1f, 0.2f, 0.3f}}};
    input.at(1, 0) = {GridSample{{0.1f, 0.2f, 0.3f}}};
    FittingData data;
    data.diffuse = uniform(2, 1, 0.2f);
    // One channel instead of three makes the worker fail when the colours are applied.
    data.specular = boost::make_shared<Texture<float>>(2, 1, 1, 1);
    ChromaFittingStep<float> step(1, "");
    initialize(step);
    step.setSampleIndexProvider(providerOf({{{0, 0, 1}}, {{1, 0, 1}}}), trichromatic());
    try {
        step.exec(input, data, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Compute Chroma: ChromaFittingStep<T>::applyChroma() can only be called on trichromatic color "
                     "textures!");
    }

    ChromaFittingStep<float> uninitialized(1, "");
    uninitialized.setSampleIndexProvider(providerOf({{{0, 0, 1}}}), trichromatic());
    // Three channels again, so that the missing init() is what fails and not the map.
    data.specular = uniform(2, 1, 0.1f);
    try {
        uninitialized.exec(input, data, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("make sure that it was set up correctly via init()!"), std::string::npos);
    }
    // A null callback becomes an empty std::function, whose call throws; the exception shows that
    // init() itself calls it, without waiting for exec().
    EXPECT_THROW(ChromaFittingStep<float>(1, "").init(nullptr), std::bad_function_call);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
