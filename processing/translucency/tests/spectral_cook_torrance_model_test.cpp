/*
 * Tests a reflectance model with a Lambertian part and a specular lobe, held per channel, against
 * closed forms and a finer numerical integral. Evaluation returns the BRDF already multiplied by
 * the light's cosine; sampling, the albedo and the reciprocity check all depend on that
 * convention. The normal is +z throughout, so the z component of a unit direction is its cosine.
 * The remaining tests cover the Fresnel factor, conversion from a source model with full spectra,
 * and what assignment leaves alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "libs/color/spectrum.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectral_cook_torrance_model.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::kPi;
using test_support::channels;
using test_support::unit;

SpectralCookTorranceModel makeModel(RenderSpectrumT<float> diffuse, RenderSpectrumT<float> specular, double lobe,
                                    double fresnel) {
    // Sets just the per-channel values and the lobe and fresnel numbers that evaluation reads
    // here; the inherited source spectra, spread and F0 keep their defaults.
    SpectralCookTorranceModel m;
    m.diffuse = diffuse;
    m.specular = specular;
    m.lobe = lobe;
    m.fresnel = fresnel;
    return m;
}

const Vector3d up{0.0, 0.0, 1.0};

TEST(SpectralCookTorranceModel, WithoutSpecularItIsLambertian) {
    const SpectralCookTorranceModel m =
        makeModel(channels({0.2f, 0.5f, 0.9f}), channels({0.0f, 0.0f, 0.0f}), 0.3, 0.04);
    const Vector3d view = unit(0.3, -0.2, 1.0);
    // For the light (1, 1, 1) the cosine is 0.577, so the channel with diffuse 0.5 must give 0.5 *
    // 0.577 / pi = 0.0919.
    for (const Vector3d& light : {unit(0, 0, 1), unit(1, 1, 1), unit(-3, 0.5, 1)}) {
        const RenderSpectrumT<float> value = m.evaluate(up, light, view);
        ASSERT_EQ(value.count, 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(value.values[k], m.diffuse.values[k] * light[2] / kPi, 1e-7);
    }

    test_support::RandomSampler sampler(7);
    SurfaceHit hit;
    hit.normal = up;
    hit.tangent = {1.0, 0.0, 0.0};
    // Directions are drawn with density cos / pi. Dividing diffuse * cos / pi by that density
    // leaves exactly the diffuse value, which is why the weights are compared for equality and do
    // not vary with the direction.
    for (int i = 0; i < 20; ++i) {
        const ScatterSample s = m.sample(hit, view, sampler);
        EXPECT_FALSE(s.transmitted);
        EXPECT_NEAR(s.probability, s.direction[2] / kPi, 1e-15);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.weight.values[k], m.diffuse.values[k]);
    }

    // The 1° midpoint grid overestimates the cosine integral by about (pi/180)² / 6.
    const RenderSpectrumT<float> albedo = m.albedo(view);
    ASSERT_EQ(albedo.count, 3);
    // Comparing the ratio lets one tolerance serve all three channels. With a step of 0.01745 rad
    // the excess is 0.01745² / 6 = 5.1e-5, hence 1.00005.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(albedo.values[k] / m.diffuse.values[k], 1.00005, 2e-6);
}

TEST(SpectralCookTorranceModel, LightBelowTheSurfaceGivesNoDiffusePart) {
    const SpectralCookTorranceModel m = makeModel(channels({0.7f}), channels({0.0f}), 0.3, 0.5);
    // The cosines are about -0.01, -1 and exactly 0. Without a cut at the horizon the second would
    // give 0.7 * -1 / pi = -0.22, a negative radiance.
    for (const Vector3d& light : {unit(1, 0, -0.01), unit(0, 0, -1), unit(1, 0, 0)})
        EXPECT_EQ(m.evaluate(up, light, unit(0, 0.2, 1)).values[0], 0.0f);
}

TEST(SpectralCookTorranceModel, FresnelFactorOnlyBelowOne) {
    const SpectralCookTorranceModel m = makeModel(channels({0.0f}), channels({1.0f}), 0.25, 1.0);
    const Vector3d l = unit(0.4, 0.1, 1.0);
    const Vector3d v = unit(-0.5, 0.0, 1.0);
    const double lobeValue = m.evaluateNormalizedSpecularLobe(up.data(), 0.0, &m.lobe, l.data(), v.data(), l[2]);
    // The tolerance below scales with the lobe value, so a lobe of zero would let every row pass
    // without testing the factor.
    ASSERT_GT(lobeValue, 0.0);
    const Vector3d h = unit(l[0] + v[0], l[1] + v[1], l[2] + v[2]);
    // The cosine between the half vector and the view, about 0.911 here. (1 - c)^5 is then about
    // 5.4e-6, so an F0 of 0.04 gives a factor of about 0.040005; the relative tolerance of 1e-12
    // still resolves that small term.
    const double c = h[0] * v[0] + h[1] * v[1] + h[2] * v[2];
    struct Case {
        double f0;
        double factor;
    } cases[] = {
        {1.0, 1.0},
        {1.5, 1.0},  // no clamp of the factor: none at all
        {0.04, 0.04 + 0.96 * std::pow(1.0 - c, 5.0)},
        {0.0, std::pow(1.0 - c, 5.0)},
    };
    for (const Case& row : cases)
        EXPECT_NEAR(m.specularValue(up, m.lobe, row.f0, l, v, l[2]), lobeValue * row.factor, 1e-12 * lobeValue)
            << row.f0;
}

// Changes nothing but the flag, to reach the branch of evaluate that refuses a Fresnel term per
// channel.
class ColoredFresnelModel : public SpectralCookTorranceModel {
public:
    bool hasColoredFresnel() const override { return true; }
};

TEST(SpectralCookTorranceModel, ColoredFresnelIsRefused) {
    ColoredFresnelModel m;
    m.diffuse = channels({0.5f});
    m.specular = channels({0.5f});
    m.lobe = 0.3;
    // Caught by hand because the message is checked as well as the type.
    try {
        m.evaluate(up, unit(0, 0, 1), unit(0, 0, 1));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Colored Fresnel not supported yet!");
    }
}

TEST(SpectralCookTorranceModel, FromModelConvertsTheSpectraAndAssignmentKeepsTheModelPart) {
    SpectralCookTorranceModel::Model source;
    Eigen::VectorXf wavelengths(3), diffuse(3), specular(3);
    // Constant spectra stay constant under interpolation, so resampling three wavelengths to the
    // four bands at 420, 500, 580 and 660 nm must return 0.25 and 0.5 whatever the interpolation
    // scheme.
    wavelengths << 400.0f, 550.0f, 700.0f;
    diffuse << 0.25f, 0.25f, 0.25f;
    specular << 0.5f, 0.5f, 0.5f;
    source.diffuseSpectrum = ov::Spectrum(wavelengths, diffuse);
    source.specularSpectrum = ov::Spectrum(wavelengths, specular);
    source.spread = 0.2;
    source.F0 = 0.05;
    const SpectralConfig config{false, 4, 420.0f, 660.0f};

    const SpectralCookTorranceModel m = SpectralCookTorranceModel::fromModel(source, config);
    ASSERT_EQ(m.diffuse.count, 4);
    ASSERT_EQ(m.specular.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(m.diffuse.values[k], 0.25f, 1e-6);
        EXPECT_NEAR(m.specular.values[k], 0.5f, 1e-6);
    }
    EXPECT_EQ(m.lobe, 0.2);
    EXPECT_EQ(m.fresnel, 0.05);
    // The conversion fills the per-channel values but does not carry the source spectra along.
    EXPECT_TRUE(m.diffuseSpectrum.isEmpty());

    // The target gets a spectrum and a spread of its own before the assignment. Afterwards the
    // per-channel values, lobe and fresnel come from m, while the spectrum and the 0.7 must
    // survive; a plain memberwise copy would overwrite both.
    SpectralCookTorranceModel target;
    target.diffuseSpectrum = source.diffuseSpectrum;
    target.spread = 0.7;
    target = m;
    EXPECT_EQ(target.diffuse.count, 4);
    EXPECT_EQ(target.specular.values[3], m.specular.values[3]);
    EXPECT_EQ(target.lobe, 0.2);
    EXPECT_EQ(target.fresnel, 0.05);
    EXPECT_FALSE(target.diffuseSpectrum.isEmpty());
    EXPECT_EQ(target.spread, 0.7);

    // 37 bands, 10 nm apart, must be refused with an exception rather than cut short.
    const SpectralConfig tooMany{false, 37, 380.0f, 740.0f};
    EXPECT_THROW(SpectralCookTorranceModel::fromModel(source, tooMany), std::runtime_error);
}

// The reflectance against a midpoint quadrature ten times finer than the model's grid, whose
// own error (about 5e-7 of the value) is far below the 1° grid's 5e-5.
TEST(SpectralCookTorranceModel, AlbedoMatchesAFinerQuadrature) {
    const SpectralCookTorranceModel m = makeModel(channels({0.3f, 0.6f}), channels({0.8f, 0.2f}), 0.35, 0.1);
    for (const Vector3d& view : {unit(0, 0, 1), unit(0.5, 0.2, 1.0)}) {
        double fine[2] = {0.0, 0.0};
        // A step of 0.1° makes 900 rows cover the polar angle up to 90° and 3600 columns the full
        // circle, about 3.2 million evaluations per view.
        const double step = 0.1 * kPi / 180.0;
        for (int b = 0; b < 900; ++b) {
            const double theta = (b + 0.5) * step;
            for (int j = 0; j < 3600; j += 1) {
                const double phi = (j + 0.5) * step;
                const Vector3d d{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
                const RenderSpectrumT<float> value = m.evaluate(up, d, view);
                // sin(theta) * step * step is the solid angle of the cell. No cosine is multiplied
                // in, as evaluate already contains it; adding one would count it twice.
                for (int k = 0; k < 2; ++k) fine[k] += value.values[k] * std::sin(theta) * step * step;
            }
        }
        const RenderSpectrumT<float> albedo = m.albedo(view);
        ASSERT_EQ(albedo.count, 2);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(albedo.values[k], fine[k], 2e-3 * fine[k]) << view[0] << " " << k;
    }
}

TEST(SpectralCookTorranceModel, TheBrdfIsReciprocal) {
    const SpectralCookTorranceModel m = makeModel(channels({0.3f, 0.1f}), channels({0.9f, 0.4f}), 0.3, 0.2);
    // The pairs include oblique directions, such as (3, 1, 1) with a cosine of 0.30, where leaving
    // out a cosine would show clearly.
    const struct {
        Vector3d a;
        Vector3d b;
    } pairs[] = {
        {unit(0.3, 0.0, 1.0), unit(-0.4, 0.1, 1.0)},
        {unit(1.0, 2.0, 1.0), unit(-0.2, -0.5, 1.0)},
        {unit(0.0, 0.0, 1.0), unit(2.0, 0.0, 1.0)},
        {unit(3.0, 1.0, 1.0), unit(-3.0, 0.0, 1.0)},
    };
    for (const auto& p : pairs) {
        const RenderSpectrumT<float> ab = m.evaluate(up, p.a, p.b);
        const RenderSpectrumT<float> ba = m.evaluate(up, p.b, p.a);
        for (int k = 0; k < 2; ++k) {
            // Swapping light and view also swaps the cosine inside the value, so the two results
            // differ by themselves. Dividing each by the cosine of its own light direction, the
            // first argument after the normal, leaves the symmetric BRDF.
            const double forward = ab.values[k] / p.a[2];
            const double backward = ba.values[k] / p.b[2];
            EXPECT_NEAR(forward, backward, 1e-6 * forward) << p.a[0] << " " << k;
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
