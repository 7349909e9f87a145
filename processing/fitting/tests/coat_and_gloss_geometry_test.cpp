/*
 * Checks the Fresnel loss of a clear coat, the conversion of gloss values to GGX lobes and the
 * averaging of a specular lobe over a spot geometry. Expected coat values come from
 * referenceFresnel, a separate double-precision computation. Small helpers build the geometries
 * from angles in degrees. The averaging tests pass in a FakeBrdfModel, whose recorded calls show
 * which light and view pairs were evaluated and let the expected mean be rebuilt.
 */
#include "processing/fitting/coat_and_gloss_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/fitting/tests/fake_brdf_model.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace {

using namespace KORVELT::fitting;
namespace m = ov::measurement;
using KORVELT::utils::Vector3f;

constexpr double kPi = std::numbers::pi;
const Vector3f kUp{0.0f, 0.0f, 1.0f};

m::SpotGeometry::AperturePtr disc() {
    return std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(2.0, L""));
}

// Takes the light angle first, whereas the factory is given the view angle first. The azimuths 0
// and 180 put view and light on opposite sides of the normal.
std::shared_ptr<const m::BidirectionalSpotGeometry> bidirectional(double lightTheta, double viewTheta) {
    return m::BidirectionalSpotGeometry::fromPolarCoordinates(viewTheta, 0.0, lightTheta, 180.0, disc(), L"", {}).get();
}

// A ring light with one view direction. Only viewDegrees of 0 keeps the geometry symmetric about
// its axis, which the coat computation demands.
std::shared_ptr<const m::AnnularSpotGeometry> annular(double ringDegrees, double viewDegrees) {
    return std::make_shared<const m::AnnularSpotGeometry>(std::make_shared<const m::geometry::IdealAnnularIllumination>(ringDegrees),
                                                          std::make_shared<const m::geometry::SingleDirection>(viewDegrees, 0.0),
                                                          disc(), L"", m::Illumination());
}

// Snell's law and the two polarisations in double, written from the refraction angle.
double referenceFresnel(double cosIncidence, double eta) {
    // The roots need sinT to be at most 1, so total reflection is outside this reference; the
    // tests call it with an index of 1.5 only.
    const double sinT = std::sqrt(1.0 - cosIncidence * cosIncidence) / eta;
    const double cosT = std::sqrt(1.0 - sinT * sinT);
    const double rs = (cosIncidence - eta * cosT) / (cosIncidence + eta * cosT);
    const double rp = (eta * cosIncidence - cosT) / (eta * cosIncidence + cosT);
    // Unpolarised light is the mean of both polarisations. For cosine 0.5 and index 1.5, cosT is
    // 0.8165, rs -0.420 and rp -0.042, which gives about 0.089.
    return 0.5 * (rs * rs + rp * rp);
}

TEST(DielectricFresnel, NormalGrazingAndTotalReflection) {
    // At normal incidence the formula reduces to ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
    EXPECT_NEAR(dielectricFresnel(1.0f, 1.5f), 0.04f, 1e-7f);
    EXPECT_NEAR(dielectricFresnel(0.5f, 1.5f), referenceFresnel(0.5, 1.5), 1e-6);
    // The Fresnel formula itself gives about 0.955 at this cosine; the exact 1 pins that such
    // grazing angles count as fully reflected.
    EXPECT_EQ(dielectricFresnel(0.0079f, 1.5f), 1.0f);
    EXPECT_NEAR(dielectricFresnel(0.3f, 1.0f), 0.0f, 1e-12f);
    // From inside a coat of 1.5 into air beyond the critical angle.
    EXPECT_EQ(dielectricFresnel(0.5f, 1.0f / 1.5f), 1.0f);
}

TEST(ClearCoatTransmittance, BidirectionalAnnularSphere) {
    // Light crosses the coat on its way in and again on its way out, so expectations are products
    // of two factors 1 - F. At 45 degrees F is about 0.0502, and with a view along the normal the
    // product is 0.9498 * 0.96, about 0.912.
    const float t45 = 1.0f - static_cast<float>(referenceFresnel(std::cos(kPi / 4.0), 1.5));
    const float t15 = 1.0f - static_cast<float>(referenceFresnel(std::cos(kPi / 12.0), 1.5));
    EXPECT_NEAR(clearCoatTransmittance(*bidirectional(45.0, 15.0), kUp, 1.5f), t45 * t15, 1e-6f);
    EXPECT_NEAR(clearCoatTransmittance(*annular(45.0, 0.0), kUp, 1.5f), t45 * 0.96f, 1e-6f);
    // A normal pointing down is still along the axis.
    EXPECT_NEAR(clearCoatTransmittance(*annular(45.0, 0.0), {0.0f, 0.0f, -1.0f}, 1.5f), t45 * 0.96f, 1e-6f);

    // The incoming part of the sphere: the cosine-weighted mean of F over 100 polar angles.
    double weighted = 0.0, cosines = 0.0;
    // The angles run from 0 to 89.1 degrees in steps of 0.9. Each weighs by its cosine alone,
    // without a sine for solid angle, so the tested mean has to weigh the same way to agree.
    for (int i = 0; i < 100; ++i) {
        const double c = std::cos(i / 100.0 * kPi / 2.0);
        weighted += referenceFresnel(c, 1.5) * c;
        cosines += c;
    }
    const auto sphere = m::SphereGeometry::createForReflectance(15.0, disc(), 0.0, {});
    // Only the incoming side is averaged; the outgoing side is the single direction at 15 degrees,
    // hence t15.
    EXPECT_NEAR(clearCoatTransmittance(*sphere, kUp, 1.5f), (1.0 - weighted / cosines) * t15, 1e-5);

    // Index 1: nothing is reflected, the sphere's horizon ring included.
    EXPECT_EQ(clearCoatTransmittance(*bidirectional(60.0, 10.0), kUp, 1.0f), 1.0f);
    EXPECT_EQ(clearCoatTransmittance(*annular(45.0, 0.0), kUp, 1.0f), 1.0f);
    EXPECT_EQ(clearCoatTransmittance(*sphere, kUp, 1.0f), 1.0f);

    // A light at grazing incidence never enters.
    EXPECT_EQ(clearCoatTransmittance(*bidirectional(89.9, 10.0), kUp, 1.5f), 0.0f);
}

TEST(ClearCoatTransmittance, AnnularNeedsAxisNormalAndSymmetry) {
    // Comparing the message makes a runtime_error from another cause fail too, and an exception of
    // another type escapes the lambda and fails the test.
    const auto expectRefused = [](const m::AnnularGeometry& g, const Vector3f& n) {
        try {
            clearCoatTransmittance(g, n, 1.5f);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "unsupported annular geometry for clear coat transmittance");
        }
    };
    expectRefused(*annular(45.0, 10.0), kUp);
    // This normal tilts by about 0.57 degrees and is refused at z 0.99995, while the next one
    // passes at z 0.99996, so unit length need not be exact.
    expectRefused(*annular(45.0, 0.0), {0.0f, 0.01f, 0.99995f});
    EXPECT_NO_THROW(clearCoatTransmittance(*annular(45.0, 0.0), {0.0f, 0.0f, 0.99996f}, 1.5f));
}

TEST(GgxLobeFromGloss, WorkedValues) {
    struct Row {
        float gloss;
        float alpha;
        float specular;
    };
    // The rows agree with alpha = 0.4 / sqrt(gloss) - 0.03, held within 0 and 1, and specular =
    // 0.05 - sqrt(gloss) / 300, not below 0. Gloss 0.16 gives 1 - 0.03 = 0.97; gloss 0.1 would
    // give 1.235 and ends at 1; gloss 250 falls below 0 in both.
    const Row rows[] = {{100.0f, 0.01f, 0.0166667f}, {1.0f, 0.37f, 0.0466667f}, {0.16f, 0.97f, 0.0486667f},
                        {0.1f, 1.0f, 0.0489459f},   {250.0f, 0.0f, 0.0f}};
    for (const Row& row : rows) {
        const auto lobe = ggxLobeFromGloss(row.gloss);
        ASSERT_TRUE(lobe) << row.gloss;
        EXPECT_NEAR(lobe->first, row.alpha, 1e-6f) << row.gloss;
        EXPECT_NEAR(lobe->second, row.specular, 1e-6f) << row.gloss;
    }
    // NaN fails every ordered comparison, so a check written as gloss <= 0 would let it through.
    for (const float gloss : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) EXPECT_FALSE(ggxLobeFromGloss(gloss));
}

TEST(GgxLobeFromGloss, OtherGlossAnglesConvertAfterAWarning) {
    (void)KORVELT::utils::globalLogger();
    // The 60 degree case has to come first, since the warning from the 20 degree case would leave
    // the log no longer empty.
    KORVELT::utils::test::LogCapture log(L"");
    const auto at60 = m::GlossSample::fromGlossValue(100.0f, m::GlossGeometry::fromGlossAngle(60, disc(), L"", {}), {});
    EXPECT_NEAR(ggxLobeFromGlossSample(*at60)->first, 0.01f, 1e-6f);
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    const auto at20 = m::GlossSample::fromGlossValue(100.0f, m::GlossGeometry::fromGlossAngle(20, disc(), L"", {}), {});
    const auto lobe = ggxLobeFromGlossSample(*at20);
    ASSERT_TRUE(lobe);
    // Gloss 100 at 20 degrees has to stay close to 100 when converted, giving nearly the alpha of
    // the 60 degree case; the tolerance is wider for that.
    EXPECT_NEAR(lobe->first, 0.01f, 1e-4f);
    EXPECT_TRUE(log.has(L"warning", L"Gloss sample geometry is 20\u00B0. Gloss to GGX lobe conversion assumes gloss to be "
                                    L"recorded for a 60 degree geometry ..."))
        << log.dump();
}

TEST(AverageSpecularLobe, EveryEmitterSampleMeetsTheSinglePickup) {
    test::FakeBrdfModel model;
    const auto geometry = annular(45.0, 0.0);
    const auto [illumination, mean] = averageSpecularLobeOverGeometry(*geometry, kUp, model, {0.25f}, 100);
    ASSERT_EQ(model.calls.size(), 100u);
    double sum = 0.0;
    for (const auto& call : model.calls) {
        EXPECT_EQ(call.view, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
        EXPECT_NEAR(call.light[2], std::cos(kPi / 4.0), 1e-6);
        // With the normal along z, the cosine is the light's z component, so the two match
        // exactly.
        EXPECT_EQ(call.cosLight, call.light[2]);
        EXPECT_EQ(call.lobe, 0.25f);
        EXPECT_EQ(call.rotation, 0.0f);
        // Rebuilds the mean from the recorded pairs with the model's own function, so no sampling
        // pattern around the ring is assumed.
        sum += test::FakeBrdfModel::lobeValue(call.light.data(), call.view.data());
    }
    // Equal weights: the plain mean (summed in float, so relative to its size); the ring's
    // cosine over pi.
    EXPECT_NEAR(mean, sum / 100.0, 1e-5 * std::abs(sum / 100.0));
    EXPECT_NEAR(illumination, std::cos(kPi / 4.0) / kPi, 1e-6);
}

TEST(AverageSpecularLobe, SpheresAndSourcesWithoutDirections) {
    // One model serves all three parts, so the count of 50 holds only because the transmission
    // part records nothing.
    test::FakeBrdfModel model;
    const auto transmission = m::SphereGeometry::createForTransmission(0.0, disc(), {});
    EXPECT_EQ(averageSpecularLobeOverGeometry(*transmission, kUp, model, {0.25f}, 100), std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(model.calls.empty());

    const auto reflection = m::SphereGeometry::createForReflectance(8.0, disc(), 0.0, {});
    const auto [illumination, mean] = averageSpecularLobeOverGeometry(*reflection, kUp, model, {0.25f}, 50);
    EXPECT_EQ(illumination, 1.0f);
    EXPECT_EQ(model.calls.size(), 50u);
    EXPECT_GT(mean, 0.0f);

    // No direction sample from the ring: no pairs, no weight, and no division by zero.
    model.calls.clear();
    // A 0 / 0 would give NaN, which compares unequal to 0, so this comparison would catch it.
    EXPECT_EQ(averageSpecularLobeOverGeometry(*annular(45.0, 0.0), kUp, model, {0.25f}, 0), std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(model.calls.empty());
}

}  // namespace
