/*
 * Checks two fits that turn readings at one view angle into a BRDF: fitReflectanceSample for a
 * single reading, and fitSpherePair for a sphere reading with the specular reflection included
 * plus one with it excluded. Small helpers build the geometry and a three-channel sample, a fit
 * writes its result into a fresh svbrdf, and mapValues reads the stored maps back for comparison.
 * The lobe list given to fitReflectanceSample is both input and output, so several tests look at
 * it again after the call. Expected values come from simple arithmetic on the readings or from the
 * same Fresnel and lobe functions that the fitting code offers, so a change of convention there
 * moves both sides.
 */
#include "processing/fitting/measurement/single_angle_fits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/lobe_fresnel.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace single_angle_fits_test {

using namespace KORVELT::fitting;
namespace m = ov::measurement;
using KORVELT::brdf::svbrdf;
using axf::resource::ColorSpec;

// Model code handed to fitReflectanceSample and used for the reference model below; fitSpherePair
// takes no code.
constexpr int kGgx = 45;
constexpr double kDegree = std::numbers::pi / 180.0;
const KORVELT::utils::Vector3f kUp{0.0f, 0.0f, 1.0f};

m::SpotGeometry::AperturePtr disc() {
    return std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(2.0, L""));
}

// A sphere reading at the view angle; the cone apex excludes the specular reflection when > 0.
std::shared_ptr<const m::SphereGeometry> sphere(double viewDegrees, bool specularIncluded) {
    return m::SphereGeometry::createForReflectance(viewDegrees, disc(), specularIncluded ? 0.0 : 10.0, {}).get();
}

std::shared_ptr<const m::Sample> xyzSample(const std::shared_ptr<const m::SpotGeometry>& geometry, float x, float y,
                                           float z) {
    return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(x, y, z),
                                                        ov::MatrixT<float, 3, 3>::identity(), geometry);
}

// Reads level 0 of the named map as a flat list of floats. Both at() calls throw when the map or
// level is absent, so a map that was not written fails the test instead of yielding an empty list.
std::vector<float> mapValues(const svbrdf& s, const std::string& name) {
    const auto& image = s.levelStorage.at(name)->at(0);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

class SingleAngleFits : public ::testing::Test {
protected:
    // The comma expression runs globalLogger() before the capture is constructed, so the logger
    // already exists when the capture starts; the value passed on is just the empty string.
    SingleAngleFits() : log(((void)KORVELT::utils::globalLogger(), L"")) {}

    void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float relative) {
        ASSERT_EQ(actual.size(), expected.size());
        // The absolute 1e-7 keeps the tolerance above zero when an expected channel is 0. The size
        // check before the loop guards the indexing, but as an ASSERT inside a helper it leaves
        // only this function, not the calling test.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], relative * std::abs(expected[i]) + 1e-7f) << "channel " << i;
    }

    KORVELT::utils::test::LogCapture log;
    KORVELT::utils::Progress progress;
};

TEST_F(SingleAngleFits, PlainReadingIsDividedByTheEmitterFlux) {
    // A point light at 30 degrees has flux cos(30)/pi; the sphere's diffuse light has 1.
    const auto spot = m::BidirectionalSpotGeometry::fromPolarCoordinates(0.0, 0.0, 30.0, 180.0, disc(), L"", {}).get();
    const float flux = static_cast<float>(std::cos(30.0 * kDegree) / std::numbers::pi);
    // Holding the geometry by its base type lets a point-light reading and a sphere reading go
    // through the same loop, with only the divisor differing.
    struct Case {
        std::shared_ptr<const m::SpotGeometry> geometry;
        float flux;
    };
    for (const Case& c : {Case{spot, flux}, Case{sphere(8.0, false), 1.0f}}) {
        svbrdf s;
        std::vector<float> lobe;
        // The flux at 30 degrees is 0.866 / 3.1416 = 0.2757, so the first channel must come out as
        // 0.2 / 0.2757 = 0.7255, while on the sphere it stays 0.2. The lobe list goes in empty and
        // the fit fills it with the default 0.5 that it also stores.
        EXPECT_TRUE(fitReflectanceSample(xyzSample(c.geometry, 0.2f, 0.3f, 0.4f), kGgx, s, ColorSpec::xyzE(), 0.0f,
                                         lobe, 1.0f, false, progress));
        expectNear(mapValues(s, "diffuse"), {0.2f / c.flux, 0.3f / c.flux, 0.4f / c.flux}, 1e-5f);
        EXPECT_EQ(mapValues(s, "specular"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(lobe, (std::vector<float>{0.5f}));
        EXPECT_EQ(mapValues(s, "lobe"), (std::vector<float>{0.5f}));
        EXPECT_EQ(s.levelStorage.count("fresnel"), 1u);
    }
}

TEST_F(SingleAngleFits, CoatedSphereLosesTheViewReflectionOnlyWithSpecularIncluded) {
    const float ior = 1.5f;
    for (const bool included : {true, false}) {
        const auto geometry = sphere(8.0, included);
        // At 8 degrees and an index of 1.5 the surface reflects about 0.04. With the reflection
        // included, that share comes off every channel before the division by t, so 0.2 becomes
        // about 0.16 / t; with it excluded the result is 0.2 / t.
        const float fv = dielectricFresnel(static_cast<float>(std::cos(8.0 * kDegree)), ior);
        const float t = clearCoatTransmittance(*geometry, kUp, ior);
        ASSERT_GT(t, 0.0f);
        svbrdf s;
        std::vector<float> lobe;
        EXPECT_TRUE(fitReflectanceSample(xyzSample(geometry, 0.2f, 0.3f, 0.4f), kGgx, s, ColorSpec::xyzE(), 0.0f, lobe,
                                         ior, false, progress));
        const float removed = included ? fv : 0.0f;
        expectNear(mapValues(s, "diffuse"), {(0.2f - removed) / t, (0.3f - removed) / t, (0.4f - removed) / t}, 1e-5f);
        EXPECT_TRUE(s.hasCoating);
    }
}

// With an index of 1.5 the two-entry list is accepted: it is cut to its first entry and the
// specular amount of 0.5 is dropped to 0. The same list and amount with an index of 1.0 throw, as
// the Errors test shows.
TEST_F(SingleAngleFits, CoatWinsOverALobeList) {
    svbrdf s;
    std::vector<float> lobe{0.3f, 0.2f};
    EXPECT_TRUE(fitReflectanceSample(xyzSample(sphere(8.0, false), 0.2f, 0.3f, 0.4f), kGgx, s, ColorSpec::xyzE(), 0.5f,
                                     lobe, 1.5f, false, progress));
    EXPECT_EQ(lobe, (std::vector<float>{0.3f}));
    EXPECT_EQ(mapValues(s, "specular"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(SingleAngleFits, Errors) {
    const auto onSphere = xyzSample(sphere(8.0, false), 0.2f, 0.3f, 0.4f);
    svbrdf s;
    std::vector<float> twoLobes{0.3f, 0.2f};
    try {
        fitReflectanceSample(onSphere, kGgx, s, ColorSpec::xyzE(), 0.5f, twoLobes, 1.0f, false, progress);
        // Reached only if the fit returns normally, so a missing exception cannot pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "number of specular lobe parameters does not match brdf model");
    }
    // The model is set before the throw, and nothing is written.
    EXPECT_TRUE(s.brdfModel != nullptr);
    EXPECT_EQ(s.levelStorage.count("diffuse"), 0u);
}

TEST_F(SingleAngleFits, LobeSubtractionOnASphereRemovesTheLobeShare) {
    const auto geometry = sphere(8.0, true);
    svbrdf reference;
    // Only the model object is needed here, to compute the lobe share outside the fit; no map of
    // this svbrdf is read.
    reference.setModel(KORVELT::brdf::BrdfModelInfo(KORVELT::brdf::BRDFModel(kGgx)), 0);
    const std::vector<float> lobe{0.6f};
    // The sphere's light directions are drawn at random, so the lobe share b varies from call to
    // call: the fit must land within the spread of many draws.
    float low = 1e30f, high = 0.0f;
    for (int draw = 0; draw < 50; ++draw) {
        const float b = averageSpecularLobeOverGeometry(*geometry, kUp, *reference.brdfModel, lobe, 100).second;
        low = std::min(low, b);
        high = std::max(high, b);
    }
    // A share of zero would make the subtraction invisible and the bounds below meaningless.
    ASSERT_GT(low, 0.0f);
    // Half the spread again on each side; still well short of no subtraction at all.
    const float margin = 0.25f * 0.5f * (high - low);
    // Keeps the upper bound below value - 0.125 * low, so a fit that skipped the subtraction and
    // returned the plain reading would fail.
    ASSERT_LT(margin, 0.25f * low / 2.0f);

    svbrdf s;
    std::vector<float> given = lobe;
    EXPECT_TRUE(fitReflectanceSample(xyzSample(geometry, 0.5f, 0.6f, 0.7f), kGgx, s, ColorSpec::xyzE(), 0.25f, given,
                                     1.0f, false, progress));
    const std::vector<float> diffuse = mapValues(s, "diffuse");
    const float values[3] = {0.5f, 0.6f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        // A larger lobe share leaves less diffuse, so the smallest draw sets the upper bound and
        // the largest draw the lower one. The sphere's flux is 1, so no further division enters.
        EXPECT_LE(diffuse.at(i), values[i] - 0.25f * low + margin) << "channel " << i;
        EXPECT_GE(diffuse.at(i), values[i] - 0.25f * high - margin) << "channel " << i;
    }
    EXPECT_EQ(mapValues(s, "specular"), (std::vector<float>{0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(given, lobe);
}

TEST_F(SingleAngleFits, EmitterBelowTheHorizonGivesZeroDiffuse) {
    // A target that keeps negative values, so only the flux guard can give 0.
    const auto target = ColorSpec::sRgbE();
    ASSERT_TRUE(target->canProduceNegativeValues());
    const auto below = m::BidirectionalSpotGeometry::fromPolarCoordinates(0.0, 0.0, 120.0, 180.0, disc(), L"", {}).get();
    // The cosine of 120 degrees is -0.5, which makes the flux about -0.159. Dividing by it would
    // turn 0.2 into about -1.26, a value this target would keep, so the zeros expected below can
    // be told apart from a plain division.
    ASSERT_LT(below->getEmitter()->getIdealLambertianRadiantFlux(), 0.0);
    svbrdf s;
    std::vector<float> lobe;
    EXPECT_TRUE(fitReflectanceSample(xyzSample(below, 0.2f, 0.3f, 0.4f), kGgx, s, target, 0.0f, lobe, 1.0f, false,
                                     progress));
    for (const float v : mapValues(s, "diffuse")) EXPECT_EQ(v, 0.0f);
}

// The specular reflectance a GGX lobe of parameter alpha sends towards a sphere's view: the
// lobe-weighted Fresnel mean from the fine kernel, not the fit's table.
float lobeShare(double viewDegrees, float f0, float alpha, bool normalized) {
    // Unit view vector in the x-z plane. The Fresnel variant is a template argument, so the
    // runtime flag has to pick between two instantiations.
    const LobeFresnelView v{std::sin(viewDegrees * kDegree), 0.0, std::cos(viewDegrees * kDegree)};
    return normalized ? integrateLobeFresnel<true>(0.25 * kDegree, v, f0, alpha)
                      : integrateLobeFresnel<false>(0.25 * kDegree, v, f0, alpha);
}

TEST_F(SingleAngleFits, SpherePairGivesBackDiffuseAndSpecular) {
    const std::vector<float> kd{0.3f, 0.25f, 0.2f};
    const std::vector<float> ks{0.8f, 0.9f, 1.0f};
    const float alpha = 0.3f;

    // The fitted record tells F0 and the Fresnel variant; the readings are built from them.
    svbrdf probe;
    std::vector<float> noLobe;
    // fitSpherePair must end up with the same F0 and Fresnel variant as this plain fit, because
    // the readings below are built from the probe's values.
    fitReflectanceSample(xyzSample(sphere(8.0, false), kd[0], kd[1], kd[2]), kGgx, probe, ColorSpec::xyzE(), 0.0f,
                         noLobe, 1.0f, false, progress);
    const float f0 = mapValues(probe, "fresnel").at(0);
    const float k = lobeShare(8.0, f0, alpha, probe.brdfModel->hasNormalizedFresnel());
    // The pair fit recovers the specular colour by dividing the difference of the two readings by
    // this share, so a tiny k would blow up rounding errors.
    ASSERT_GT(k, 1e-3f);

    std::vector<float> included(3);
    // The excluded reading is kd alone and the included one adds ks * k, so (included - excluded)
    // / k gives ks back. The comparison allows 2 % because k comes from the fine kernel while the
    // fit uses its table.
    for (int i = 0; i < 3; ++i) included[i] = kd[i] + ks[i] * k;
    svbrdf s;
    EXPECT_TRUE(fitSpherePair(xyzSample(sphere(8.0, true), included[0], included[1], included[2]),
                              xyzSample(sphere(8.0, false), kd[0], kd[1], kd[2]), s, ColorSpec::xyzE(), alpha, 1.0f,
                              false, progress));
    expectNear(mapValues(s, "diffuse"), kd, 0.02f);
    expectNear(mapValues(s, "specular"), ks, 0.02f);
    EXPECT_EQ(mapValues(s, "lobe"), (std::vector<float>{alpha}));
}

TEST_F(SingleAngleFits, SpherePairEdgeCases) {
    const auto excluded = xyzSample(sphere(8.0, false), 0.1f, 0.1f, 0.1f);
    {
        // A specular-included reading that is not a sphere reading.
        const auto spot =
            m::BidirectionalSpotGeometry::fromPolarCoordinates(0.0, 0.0, 30.0, 180.0, disc(), L"", {}).get();
        svbrdf s;
        // The pair is refused through the return value, not by an exception.
        EXPECT_FALSE(fitSpherePair(xyzSample(spot, 0.5f, 0.5f, 0.5f), excluded, s, ColorSpec::xyzE(), 0.3f, 1.0f,
                                   false, progress));
    }
    {
        // A coat so dense that almost nothing passes the view: the divisor falls below 1e-4.
        svbrdf s;
        // The readings differ by 4.9, so the zero specular comes from the small divisor and not
        // from equal readings. The fit still reports success.
        EXPECT_TRUE(fitSpherePair(xyzSample(sphere(8.0, true), 5.0f, 5.0f, 5.0f), excluded, s, ColorSpec::xyzE(),
                                  0.3f, 1000.0f, false, progress));
        EXPECT_EQ(mapValues(s, "specular"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    }
    {
        // A flat view near the horizon with a lobe of 0.1: no grazing share is taken off.
        const float alpha = 0.1f;
        svbrdf s;
        EXPECT_TRUE(fitSpherePair(xyzSample(sphere(80.0, true), 0.6f, 0.6f, 0.6f),
                                  xyzSample(sphere(80.0, false), 0.1f, 0.1f, 0.1f), s, ColorSpec::xyzE(), alpha, 1.0f,
                                  false, progress));
        // F0 is read from the fitted result, so this has to follow the fit.
        const float f0 = mapValues(s, "fresnel").at(0);
        const LobeFresnelView v{std::sin(80.0 * kDegree), 0.0, std::cos(80.0 * kDegree)};
        LobeFresnelTable table;
        if (s.brdfModel->hasNormalizedFresnel())
            LobeFresnelTable::build<true>(table, v, f0, {alpha, alpha}, true);
        else
            LobeFresnelTable::build<false>(table, v, f0, {alpha, alpha}, true);
        // Rebuilds the divisor from the table with a lobe range that collapses to the single value
        // alpha. The readings differ by 0.6 - 0.1 = 0.5, hence 0.5 / k; using the table instead of
        // the fine kernel is what permits the tight 1e-5 tolerance.
        const float k = LobeFresnelTable::evaluate(table.atMin, table.atMax, table.curvature, alpha, {alpha, alpha});
        expectNear(mapValues(s, "specular"), {0.5f / k, 0.5f / k, 0.5f / k}, 1e-5f);
    }
}

}  // namespace single_angle_fits_test
