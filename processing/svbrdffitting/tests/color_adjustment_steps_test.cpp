/*
 * Runs the colour and parameter map steps on maps of a few pixels and compares the result with
 * values worked out by hand. A step test fills a FittingData, gives the step a ColorConverter
 * through giveConverter if it works on colours, calls exec with a GridInput and then reads the
 * same maps again, because the steps write in place. The input carries the mask and the measured
 * samples, and some steps also hold a second FittingData with integral or per-cluster colours.
 * Refused input is recognised by its exact message, and snapshots taken beforehand show whether a
 * map was touched. The thread tests compare floats for exact equality.
 */
#include "processing/svbrdffitting/color_adjustment_steps.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/color_space_access.h"
#include "processing/svbrdffitting/parameter_map_steps.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/utils/cie_lab.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using test::GridInput;
using test::GridSample;
using KORVELT::utils::Texture;
using Vec3 = std::array<float, 3>;

// The texture is returned through a shared pointer, so copying a FittingData that holds it shares
// the pixels. Tests that need independent maps therefore call this again instead of copying the
// record.
TexturePtr uniform(std::uint64_t w, std::uint64_t h, std::uint64_t c, float value) {
    auto t = boost::make_shared<Texture<float>>(w, h, 1, c);
    t->fill(value);
    return t;
}

void setPixel(const TexturePtr& t, std::uint64_t x, std::uint64_t y, const Vec3& v) {
    for (int c = 0; c < 3; ++c) t->at(x, y, 0, c) = v[c];
}

Vec3 pixel(const TexturePtr& t, std::uint64_t x, std::uint64_t y) {
    return {t->at(x, y, 0, 0), t->at(x, y, 0, 1), t->at(x, y, 0, 2)};
}

// Returns a copy of the values, which makes it usable as a snapshot: the steps overwrite the
// texture itself, so a pointer kept from before would show the new values.
std::vector<float> valuesOf(const Texture<float>& t) { return {t.data(), t.data() + t.getValueCount()}; }

// Diffuse 0.2, specular 0.1 and a one-channel Fresnel of 0.5 are the values that later checks
// expect in pixels a step must leave alone. Changing them here means changing those checks too.
FittingData colourMaps(std::uint64_t w, std::uint64_t h) {
    FittingData d;
    d.diffuse = uniform(w, h, 3, 0.2f);
    d.specular = uniform(w, h, 3, 0.1f);
    d.fresnel = uniform(w, h, 1, 0.5f);
    return d;
}

// The fit's colour space as the texture's: luminance is the channel mean.
template <class Step>
void giveConverter(Step& step) {
    // The lambda receives references to the step's own members and sets only the converter. Call
    // this before exec, since the colour steps checked below throw "Color converter not set!"
    // without it.
    step.initialize([](auto&, auto&, boost::shared_ptr<ColorConverter<float>>& converter) {
        converter = boost::make_shared<ColorConverter<float>>();
    });
}

// Gives the message of a std::exception and "no error" when the call returns normally, so a step
// that wrongly accepts its input fails the comparison with the expected text. Exceptions of other
// types pass through and fail the test.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Matches the luminance of the plain converter from giveConverter, which is why it can serve as
// the expected grey value.
float mean(const Vec3& v) { return (v[0] + v[1] + v[2]) / 3.0f; }

TEST(EnergyConservation, ScalesTheDiffuseFirstAndTheSpecularToTheRemainder) {
    struct Case {
        const char* what;
        Vec3 d, s;
        // Weight of the specular in the sum that is tested: with 0.4 the red channel counts 0.5 *
        // 0.4 = 0.2, which together with a diffuse of 0.8 just reaches 1 and changes nothing.
        float fresnel;
        bool normalized;
        // Weight of the diffuse in the same sum: at 0.5 the diffuse 0.8 counts 0.4, and 0.4 + 0.5
        // = 0.9 stays within the limit.
        float alpha;
        bool cap;
        Vec3 wantD, wantS;
        bool changed;
    };
    // In the worked example the red sum is 0.8 + 0.5 = 1.3, so the specular is multiplied by (1 -
    // 0.8) / 0.5 = 0.4 in all channels, which keeps its hue. A diffuse of 1.5 is first divided by
    // 1.5, leaving no remainder, so the specular becomes black. The normalised cap multiplies 2,
    // 1, 0.5 by 0.5 / 2 = 0.25. In the last row the cap is 1 instead of the Fresnel value 0.5, so
    // a maximum of 0.9 passes.
    const Case cases[] = {
        {"worked example", {0.8f, 0.8f, 0.8f}, {0.5f, 0.1f, 0.1f}, 1, false, 1, false,
         {0.8f, 0.8f, 0.8f}, {0.2f, 0.04f, 0.04f}, true},
        {"nothing violated", {0.4f, 0.4f, 0.4f}, {0.5f, 0.1f, 0.1f}, 1, false, 1, false,
         {0.4f, 0.4f, 0.4f}, {0.5f, 0.1f, 0.1f}, false},
        {"Fresnel scales the specular", {0.8f, 0.8f, 0.8f}, {0.5f, 0.1f, 0.1f}, 0.4f, false, 1, false,
         {0.8f, 0.8f, 0.8f}, {0.5f, 0.1f, 0.1f}, false},
        {"diffuse above 1 divided first", {1.5f, 0.3f, 0.3f}, {0.1f, 0.1f, 0.1f}, 1, false, 1, false,
         {1.0f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f}, true},
        {"alpha weighs the diffuse", {0.8f, 0.8f, 0.8f}, {0.5f, 0.1f, 0.1f}, 1, false, 0.5f, false,
         {0.8f, 0.8f, 0.8f}, {0.5f, 0.1f, 0.1f}, false},
        {"cap at the normalised Fresnel", {0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.5f}, 0.5f, true, 1, true,
         {0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.125f}, true},
        {"cap at 1, first maximum", {0.0f, 0.0f, 0.0f}, {0.5f, 0.9f, 0.9f}, 0.5f, false, 1, true,
         {0.0f, 0.0f, 0.0f}, {0.5f, 0.9f, 0.9f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function changes both colours in place, so it works on copies and the table stays
        // constant.
        Vec3 d = c.d, s = c.s;
        EXPECT_EQ(applyEnergyConservation(d, s, c.fresnel, c.normalized, c.alpha, c.cap), c.changed);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(d[k], c.wantD[k], 1e-6f) << k;
            EXPECT_NEAR(s[k], c.wantS[k], 1e-6f) << k;
        }
    }
}

// CIE 1976 L*a*b* and CIE94 in double, straight from their definitions.
std::array<double, 3> labInDouble(const Vec3& xyz) {
    // Below (6/29)^3, about 0.00886, the cube root is replaced by a straight line that meets it at
    // that point. The divisors 0.9505 and 1.089 are the X and Z of the white point, whose Y is 1.
    const auto f = [](double t) { return t > std::pow(6.0 / 29.0, 3) ? std::cbrt(t) : t / (3 * std::pow(6.0 / 29.0, 2)) + 4.0 / 29.0; };
    const double fx = f(xyz[0] / 0.9505), fy = f(xyz[1]), fz = f(xyz[2] / 1.089);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The weights use the chroma c1 of the first colour only, so swapping p and q can change the
// result. The test below runs over all ordered pairs and so covers both directions.
double cie94InDouble(const std::array<double, 3>& p, const std::array<double, 3>& q) {
    const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]);
    const double dL = q[0] - p[0], dC = c2 - c1;
    // The squared hue difference is what remains of the a, b distance after the chroma part is
    // taken off. For equal hues rounding can push it slightly below zero, and the square root
    // would then give NaN, hence the clamp.
    const double dH2 = std::max(0.0, std::pow(q[1] - p[1], 2) + std::pow(q[2] - p[2], 2) - dC * dC);
    return std::sqrt(dL * dL + std::pow(dC / (1 + 0.045 * c1), 2) + dH2 / std::pow(1 + 0.015 * c1, 2));
}

TEST(CieLab, LabAndCie94AgreeWithTheDefinitions) {
    // The first colour is the white point itself, with L = 100 and no chroma. The third lies below
    // 0.00886 in all three ratios (for example Y = 0.005) and so takes the linear branch.
    const Vec3 colours[] = {{0.9505f, 1.0f, 1.089f}, {0.2f, 0.1f, 0.05f}, {0.004f, 0.005f, 0.003f},
                            {0.41f, 0.21f, 0.02f}, {0.18f, 0.07f, 0.95f}};
    for (const Vec3& a : colours) {
        Vec3 lab;
        const float l = KORVELT::utils::xyzToLab(a, lab);
        const auto want = labInDouble(a);
        EXPECT_EQ(l, lab[0]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab[k], want[k], 2e-3) << k;
        for (const Vec3& b : colours) {
            Vec3 labB;
            KORVELT::utils::xyzToLab(b, labB);
            EXPECT_NEAR(KORVELT::utils::deltaE94(lab, labB), cie94InDouble(want, labInDouble(b)), 5e-3);
        }
    }
    // With equal colours every difference is exactly zero, so the comparison needs no tolerance.
    const Vec3 same{50.0f, 10.0f, -10.0f};
    EXPECT_EQ(KORVELT::utils::deltaE94(same, same), 0.0f);
}

TEST(FactorizeFresnelStep, UniformFactorFromTheMeanSpecularLuminance) {
    GridInput input(2, 2, 0);
    input.mask = Texture<float>(2, 2, 1, 1);
    input.mask.fill(1.0f);
    input.mask.at(1, 1, 0, 0) = 0.0f;
    FittingData data = colourMaps(2, 2);
    setPixel(data.specular, 0, 0, {0.1f, 0.2f, 0.3f});  // 0.2
    setPixel(data.specular, 1, 0, {0.4f, 0.4f, 0.4f});  // 0.4
    setPixel(data.specular, 0, 1, {0.3f, 0.3f, 0.3f});  // 0.3
    setPixel(data.specular, 1, 1, {9.0f, 9.0f, 9.0f});  // masked: not in the mean
    FactorizeFresnelStep<float> step;
    giveConverter(step);
    step.exec(input, data, nullptr);
    // The factor is (0.2 + 0.4 + 0.3) / 3 = 0.3. With the masked 9.0 it would be 2.475, so a mask
    // that is ignored shows at once.
    const float f = 0.3f;
    for (const float v : valuesOf(*data.fresnel)) EXPECT_NEAR(v, f, 1e-6f);
    EXPECT_NEAR(data.specular->at(0, 0, 0, 2), 0.3f / f, 1e-5f);
    // The mask only limits which pixels enter the mean. The division reaches the masked pixel as
    // well, 9 / 0.3 = 30, since the uniform Fresnel factor is written there too and the product
    // has to stay the same.
    EXPECT_NEAR(data.specular->at(1, 1, 0, 0), 9.0f / f, 1e-4f);
    EXPECT_EQ(step.getStatistics().executions, 1u);
    // The run is counted in what getStatistics returns, while the statistics member of the step
    // object keeps its zero.
    EXPECT_EQ(step.statistics.executions, 0u);

    // Brighter than 1 on average: the factor is exactly 1 and the colours stay.
    FittingData bright = colourMaps(2, 2);
    bright.specular->fill(1.5f);
    const std::vector<float> before = valuesOf(*bright.specular);
    step.exec(input, bright, nullptr);
    // The mean of 1.5 is limited to 1. Dividing by exactly 1 changes no bit, so both maps can be
    // compared for equality.
    for (const float v : valuesOf(*bright.fresnel)) EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(valuesOf(*bright.specular), before);
}

TEST(FactorizeFresnelStep, NoFactorLeavesTheMapsAndMissingPartsAreRefused) {
    struct Case {
        const char* what;
        float specular;
        float maskValue;
    };
    // Both cases leave no usable factor: the first has no pixel to average, the second has a mean
    // of 0 by which the colours cannot be divided. The Fresnel map then keeps its 0.5 and the
    // specular its value, and no error is raised.
    for (const Case c : {Case{"every pixel masked", 0.3f, 0.0f}, Case{"black specular", 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.what);
        GridInput input(2, 1, 0);
        input.mask = Texture<float>(2, 1, 1, 1);
        input.mask.fill(c.maskValue);
        FittingData data = colourMaps(2, 1);
        data.specular->fill(c.specular);
        FactorizeFresnelStep<float> step;
        giveConverter(step);
        step.exec(input, data, nullptr);
        for (const float v : valuesOf(*data.fresnel)) EXPECT_EQ(v, 0.5f);
        for (const float v : valuesOf(*data.specular)) EXPECT_EQ(v, c.specular);
    }
    GridInput input(2, 1, 0);
    FittingData data = colourMaps(2, 1);
    FactorizeFresnelStep<float> step;
    EXPECT_EQ(errorOf([&] { step.exec(input, data, nullptr); }), "Color converter not set!");
    giveConverter(step);
    data.fresnel.reset();
    EXPECT_EQ(errorOf([&] { step.exec(input, data, nullptr); }), "FactorizeFresnelStep: the Fresnel map is missing!");
}

// Adding floats in another order can change the last bits of a sum, so a mean summed per thread
// could vary with the number of threads. The exact comparison at the end rules this out for one
// and eight threads on 37 * 53 = 1961 pixels.
TEST(FactorizeFresnelStep, TheFactorDoesNotDependOnTheThreadCount) {
    GridInput input(37, 53, 0);
    FittingData data = colourMaps(37, 53);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 0.5f);
    for (std::uint64_t i = 0; i < data.specular->getValueCount(); ++i) data.specular->data()[i] = value(random);
    std::vector<float> results;
    // The OpenMP thread count outlives this test, so it is saved here and put back after the loop.
    // Otherwise later tests in the same process would run with eight threads.
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 8}) {
        // Fresh maps are needed for each run because exec divides the specular in place. The
        // second run would otherwise start from the result of the first.
        FittingData copy = colourMaps(37, 53);
        *copy.specular = *data.specular;
        omp_set_num_threads(threads);
        FactorizeFresnelStep<float> step;
        giveConverter(step);
        step.exec(input, copy, nullptr);
        results.push_back(copy.fresnel->at(0, 0, 0, 0));
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
}

// Each sample gives the ratio of its colour's luminance to its stored luminance, and the weighted
// mean of the ratios inside the band scales both colour maps. For pixel 0 that is (2 * 1.2 + 1 *
// 0.8) / 3 = 1.0667, so the diffuse 0.2 becomes 0.2133. The rejected ratio 0.5 has the largest
// weight, 5, and would pull the factor down clearly if it counted.
TEST(IntegralCorrectionStep, ScalesByTheWeightedRatiosWithinTheBand) {
    GridInput input(4, 1, 3);
    input.mask = Texture<float>(4, 1, 1, 1);
    input.mask.fill(1.0f);
    input.mask.at(3, 0, 0, 0) = 0.0f;
    const auto sample = [](float colour, float luminance, float weight) {
        GridSample s{{colour, colour, colour}, weight};
        s.luminance = luminance;
        return s;
    };
    // Ratios 1.2 (weight 2), 0.5 (not strictly inside) and 0.8 (weight 1): k = 3.2 / 3.
    input.at(0, 0) = {sample(0.3f, 0.25f, 2.0f), sample(0.5f, 1.0f, 5.0f), sample(0.2f, 0.25f, 1.0f)};
    input.at(1, 0) = {sample(0.3f, 0.1f, 1.0f), sample(0.3f, 0.6f, 1.0f)};  // 3 and 0.5: none counts
    input.at(2, 0) = {sample(0.3f, 0.25f, 5e-7f), sample(0.3f, 0.25f, 5e-7f)};  // weights sum to 1e-6
    input.at(3, 0) = {sample(0.3f, 0.25f, 1.0f)};  // masked
    FittingData data = colourMaps(4, 1);
    IntegralCorrectionStep<float> step(nullptr);
    giveConverter(step);
    step.exec(input, data, nullptr);
    const float k = 3.2f / 3.0f;
    EXPECT_NEAR(data.diffuse->at(0, 0, 0, 1), 0.2f * k, 1e-6f);
    EXPECT_NEAR(data.specular->at(0, 0, 0, 2), 0.1f * k, 1e-6f);
    // Pixels 1 to 3 have no ratio in the band, too little weight and a zero mask. They are
    // compared exactly, because they must be skipped and not scaled by a factor near 1.
    for (const std::uint64_t x : {1u, 2u, 3u}) {
        EXPECT_EQ(pixel(data.diffuse, x, 0), (Vec3{0.2f, 0.2f, 0.2f})) << x;
        EXPECT_EQ(pixel(data.specular, x, 0), (Vec3{0.1f, 0.1f, 0.1f})) << x;
    }

    data.diffuse = uniform(4, 1, 1, 0.2f);
    EXPECT_EQ(errorOf([&] { step.exec(input, data, nullptr); }), "Fitting step requires trichromatic data!");
    // The data still have the one-channel diffuse map, so two conditions fail here. The message
    // shows that the converter is tested before the number of channels.
    IntegralCorrectionStep<float> bare(nullptr);
    EXPECT_EQ(errorOf([&] { bare.exec(input, data, nullptr); }), "Color converter not set!");
}

TEST(ScaleColorByIntegralStep, TakesTheIntegralLuminanceAndBlendsFarLiftsTowardsGrey) {
    GridInput input(4, 1, 0);
    input.mask = Texture<float>(4, 1, 1, 1);
    input.mask.fill(1.0f);
    input.mask.at(3, 0, 0, 0) = 0.0f;
    FittingData data = colourMaps(4, 1);
    setPixel(data.diffuse, 0, 0, {0.1f, 0.2f, 0.3f});  // L 0.2, T 0.4: t = 2
    setPixel(data.diffuse, 1, 0, {0.0f, 0.0f, 0.0f});  // L = 0: t = 1
    setPixel(data.diffuse, 2, 0, {0.1f, 0.2f, 0.3f});  // L 0.2, T 0.9: t = 4.5, u = 0.5
    auto integral = boost::make_shared<FittingData>();
    integral->diffuse = uniform(4, 1, 1, 0.0f);
    integral->specular = uniform(4, 1, 1, 0.05f);
    integral->diffuse->at(0, 0, 0, 0) = 0.4f;
    integral->diffuse->at(1, 0, 0, 0) = 0.5f;
    integral->diffuse->at(2, 0, 0, 0) = 0.9f;
    integral->diffuse->at(3, 0, 0, 0) = 0.9f;
    ScaleColorByIntegralStep<float> step(integral);
    giveConverter(step);
    step.exec(input, data, nullptr);

    const float u = 0.5f / 6.0f;
    // Red becomes 0.2 * 11/12 + 0.4 / 12 = 0.2167 and blue 0.6 * 11/12 + 0.4 / 12 = 0.5833. With
    // green at 0.4 the mean is still 0.4, so mixing with grey lowers the saturation but keeps the
    // luminance.
    EXPECT_NEAR(data.diffuse->at(0, 0, 0, 0), 0.1f * 2 * (1 - u) + u * 0.4f, 1e-6f);
    EXPECT_NEAR(data.diffuse->at(0, 0, 0, 2), 0.3f * 2 * (1 - u) + u * 0.4f, 1e-6f);
    // A black pixel has no luminance to divide by. Its factor is set to 1, so it stays black
    // although the integral asks for 0.5.
    EXPECT_EQ(pixel(data.diffuse, 1, 0), (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(data.diffuse->at(2, 0, 0, 0), 0.1f * 4.5f * 0.5f + 0.5f * 0.9f, 1e-6f);
    // The blue value is 0.675 + 0.45 = 1.125, so the step does not limit channels to 1.
    EXPECT_NEAR(data.diffuse->at(2, 0, 0, 2), 0.3f * 4.5f * 0.5f + 0.5f * 0.9f, 1e-6f);
    EXPECT_EQ(pixel(data.diffuse, 3, 0), (Vec3{0.2f, 0.2f, 0.2f}));   // masked
    EXPECT_NEAR(data.specular->at(0, 0, 0, 1), 0.05f, 1e-6f);          // darker: plain scale
    EXPECT_EQ(pixel(data.specular, 3, 0), (Vec3{0.1f, 0.1f, 0.1f}));

    // A stored result of another size would be read out of range.
    const std::vector<float> before = valuesOf(*data.diffuse);
    // The step shares this record, so replacing the map here is seen by the next exec. Only the
    // specular is wrong, and the unchanged diffuse map shows that both sizes are tested before the
    // first write.
    integral->specular = uniform(3, 1, 1, 0.05f);
    EXPECT_EQ(errorOf([&] { step.exec(input, data, nullptr); }),
              "The integral result does not match the size of the color maps!");
    EXPECT_EQ(valuesOf(*data.diffuse), before);
}

// Input, data and cluster colours live as long as the fixture, while run makes a new step each
// time. A second run on the same fixture therefore starts from the maps the first one left.
struct OutlierFixture {
    GridInput input{3, 2, 0};
    FittingData data = colourMaps(3, 2);
    boost::shared_ptr<FittingData> cluster = boost::make_shared<FittingData>(colourMaps(3, 2));

    std::vector<float> run(const ColorOutlierOptions& options, int threads = 2) {
        // The first argument is the integral result, left empty here, and the second the
        // per-cluster one. Tests that need an integral construct the step themselves.
        ColorOutlierHandlingStep<float> step({}, cluster, threads, false, options);
        giveConverter(step);
        step.exec(input, data, nullptr);
        return valuesOf(*data.diffuse);
    }
};

TEST(ColorOutlierHandlingStep, ClusterColoursReplaceFailingPixels) {
    OutlierFixture f;
    setPixel(f.data.diffuse, 0, 0, {0.3f, 0.2f, 0.1f});
    setPixel(f.cluster->diffuse, 0, 0, {0.1f, 0.2f, 0.3f});
    setPixel(f.cluster->specular, 0, 0, {0.05f, 0.1f, 0.15f});
    ColorOutlierOptions options;
    options.checkClusterColor = true;
    // Both thresholds 0: no comparison.
    const std::vector<float> diffuse = valuesOf(*f.data.diffuse), specular = valuesOf(*f.data.specular);
    f.run(options);
    EXPECT_EQ(valuesOf(*f.data.diffuse), diffuse);
    EXPECT_EQ(valuesOf(*f.data.specular), specular);

    // The diffuse test fails at (0, 0) only; the specular colour follows untested.
    options.diffuseDeltaEThreshold = 5.0f;
    f.run(options);
    // Both luminances passed are 0.2, as the cluster colour and the fitted one have the same mean
    // and differ only in hue. The same holds for the specular with 0.1.
    const Vec3 wantD = rescaleTowards({0.1f, 0.2f, 0.3f}, 0.2f, 0.2f);
    const Vec3 wantS = rescaleTowards({0.05f, 0.1f, 0.15f}, 0.1f, 0.1f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.data.diffuse->at(0, 0, 0, k), wantD[k], 1e-6f);
        EXPECT_NEAR(f.data.specular->at(0, 0, 0, k), wantS[k], 1e-6f);
    }
    EXPECT_EQ(pixel(f.data.diffuse, 1, 0), (Vec3{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(pixel(f.data.specular, 1, 0), (Vec3{0.1f, 0.1f, 0.1f}));

    // A per-cluster result of another size is refused before any pixel changes.
    f.cluster->diffuse = uniform(2, 2, 3, 0.2f);
    const std::vector<float> before = valuesOf(*f.data.diffuse);
    EXPECT_EQ(errorOf([&] { f.run(options); }), "The per-cluster color result does not match the size of the color maps!");
    EXPECT_EQ(valuesOf(*f.data.diffuse), before);
}

// Three rules run in one pass, each with its own pixel: a very dark diffuse, opposite hues, and a
// sum above 1. The red diffuse and cyan specular add up to 0.65 at most, so energy conservation
// does not disturb that pixel.
TEST(ColorOutlierHandlingStep, DarkColoursHuesIntegralAndEnergy) {
    OutlierFixture f;
    setPixel(f.data.diffuse, 0, 0, {0.001f, 0.003f, 0.005f});  // luminance 0.003
    setPixel(f.data.diffuse, 1, 0, {0.6f, 0.05f, 0.05f});      // saturated red ...
    setPixel(f.data.specular, 1, 0, {0.05f, 0.3f, 0.3f});      // ... under a cyan specular
    setPixel(f.data.diffuse, 2, 0, {0.8f, 0.8f, 0.8f});
    setPixel(f.data.specular, 2, 0, {0.5f, 0.1f, 0.1f});
    // A Fresnel value of 1 lets the specular count in full, so pixel (2, 0) repeats the worked
    // example of the energy test: 0.8 leaves 0.2, and the specular is multiplied by 0.4.
    f.data.fresnel->fill(1.0f);
    ColorOutlierOptions options;
    options.desaturateDarkDiffuse = true;
    options.desaturateContraryHueSpecular = true;
    options.conserveEnergy = true;
    f.run(options);
    for (int k = 0; k < 3; ++k) {
        const float d[3] = {0.001f, 0.003f, 0.005f};
        // The dark colour goes half way to its own grey: 0.001 becomes 0.002 and 0.005 becomes
        // 0.004, with the luminance still 0.003.
        EXPECT_NEAR(f.data.diffuse->at(0, 0, 0, k), 0.5f * d[k] + 0.5f * 0.003f, 1e-7f);
        EXPECT_NEAR(f.data.specular->at(1, 0, 0, k), mean({0.05f, 0.3f, 0.3f}), 1e-6f);
    }
    EXPECT_NEAR(f.data.specular->at(2, 0, 0, 0), 0.2f, 1e-6f);
    EXPECT_NEAR(f.data.specular->at(2, 0, 0, 1), 0.04f, 1e-6f);

    // Specular far brighter than the integral one: every colour scaled down to its integral.
    OutlierFixture g;
    setPixel(g.data.specular, 0, 0, {0.64f, 0.64f, 0.64f});
    auto integral = boost::make_shared<FittingData>();
    integral->diffuse = uniform(3, 2, 1, 0.1f);
    integral->specular = uniform(3, 2, 1, 0.09f);
    ColorOutlierOptions check;
    check.checkIntegralLuminance = true;
    ColorOutlierHandlingStep<float> step(integral, {}, 1, false, check);
    giveConverter(step);
    step.exec(g.input, g.data, nullptr);
    EXPECT_NEAR(g.data.specular->at(0, 0, 0, 0), 0.09f, 1e-6f);
    // The diffuse alone would pass, as sqrt 0.2 - sqrt 0.1 is about 0.13. It is scaled because the
    // specular of the same pixel fails with 0.8 - 0.3 = 0.5.
    EXPECT_NEAR(g.data.diffuse->at(0, 0, 0, 0), 0.1f, 1e-6f);
    EXPECT_EQ(pixel(g.data.diffuse, 1, 0), (Vec3{0.2f, 0.2f, 0.2f}));  // sqrt 0.1 - sqrt 0.09 < 0.25
}

TEST(ColorOutlierHandlingStep, MapsDoNotDependOnTheThreadCount) {
    std::vector<std::vector<float>> results;
    for (const int threads : {1, 8, 0}) {
        OutlierFixture f;
        f.input = GridInput(41, 23, 0);
        f.data = colourMaps(41, 23);
        f.cluster = boost::make_shared<FittingData>(colourMaps(41, 23));
        // The generator is seeded anew in each round, so all thread counts get the same maps.
        // Seeding it once outside the loop would compare different inputs.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(0.0f, 0.9f);
        for (const TexturePtr& t : {f.data.diffuse, f.data.specular, f.cluster->diffuse, f.cluster->specular})
            for (std::uint64_t i = 0; i < t->getValueCount(); ++i) t->data()[i] = value(random) * value(random);
        // The options are set by position. Inserting or moving a member of ColorOutlierOptions
        // changes which rules this line turns on, without a compile error as long as the types
        // fit.
        ColorOutlierOptions options{true, true, true, true, true, false, true, false, 3.0f, 3.0f};
        f.run(options, threads);
        results.push_back(valuesOf(*f.data.specular));
        const std::vector<float> d = valuesOf(*f.data.diffuse);
        results.back().insert(results.back().end(), d.begin(), d.end());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(ParameterMapSteps, BoundsFollowTheSmallestLobeParameter) {
    GridInput input(3, 1, 0);
    FittingData data;
    data.lobe = uniform(3, 1, 2, 0.4f);
    for (std::uint64_t x = 0; x < 3; ++x) data.lobe->at(x, 0, 0, 1) = 0.2f;
    data.bounds = uniform(3, 1, 1, 0.0f);
    // The smaller lobe value is 0.2, and the bound is kept between half of it and itself: 0.05 is
    // raised to 0.1, 0.3 is lowered to 0.2 and 0.15 stays.
    const float bounds[3] = {0.05f, 0.3f, 0.15f}, want[3] = {0.1f, 0.2f, 0.15f};
    for (std::uint64_t x = 0; x < 3; ++x) data.bounds->at(x, 0, 0, 0) = bounds[x];
    SetBoundsFromParamsStep<float> step;
    step.exec(input, data, nullptr);
    for (std::uint64_t x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(data.bounds->at(x, 0, 0, 0), want[x]) << x;
    EXPECT_EQ(step.getStatistics().executions, 1u);

    // Without a one-channel bound map nothing happens.
    data.bounds = uniform(3, 1, 2, 0.05f);
    step.exec(input, data, nullptr);
    for (const float v : valuesOf(*data.bounds)) EXPECT_EQ(v, 0.05f);
}

TEST(ParameterMapSteps, MapsReadFromAnAxFFile) {
    ov::test::TempFolder folder;
    const std::filesystem::path path = folder / "integral.axf";
    const KORVELT::brdf::BrdfModelInfo model =
        KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    FittingData written;
    written.normal = uniform(4, 3, 3, 0.0f);
    written.diffuse = uniform(4, 3, 3, 0.25f);
    // One pixel off the diagonal with a single different channel shows a swap of x and y or of the
    // channels, which a uniform map would hide.
    written.diffuse->at(2, 1, 0, 1) = 0.75f;
    written.specular = uniform(4, 3, 3, 0.125f);
    written.lobe = uniform(4, 3, 1, 0.3f);
    written.fresnel = uniform(4, 3, 3, 0.04f);
    ASSERT_TRUE(writeFittingDataToAxF(written, path.string(), "fit", {10.0, 7.5}, &model, nullptr, nullptr, false));

    GridInput input(4, 3, 0);
    FittingData read;
    // The maps to read into must exist with the right size beforehand. They start at -1, a value
    // that was not written, so a map the step does not fill is noticed.
    for (TexturePtr FittingData::*m : {&FittingData::normal, &FittingData::diffuse, &FittingData::specular,
                                       &FittingData::fresnel})
        read.*m = uniform(4, 3, 3, -1.0f);
    read.lobe = uniform(4, 3, 1, -1.0f);
    ReadFittingDataFromAxFStep<float> step(test::wideOf(path), false);
    step.exec(input, read, nullptr);
    EXPECT_FLOAT_EQ(read.diffuse->at(2, 1, 0, 1), 0.75f);
    EXPECT_FLOAT_EQ(read.lobe->at(3, 2, 0, 0), 0.3f);
    EXPECT_EQ(step.getStatistics().executions, 1u);

    ReadFittingDataFromAxFStep<float> missing(test::wideOf(folder / "none.axf"), false);
    // The step turns a failed read into an exception, and it does so in exec: constructing it with
    // the path of a missing file succeeds.
    EXPECT_EQ(errorOf([&] { missing.exec(input, read, nullptr); }), "Reading FittingData from AxF file failed!");
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
