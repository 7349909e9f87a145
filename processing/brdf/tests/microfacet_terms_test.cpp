// Microfacet distributions, shadowing and Fresnel terms: their worked values, and independent
// checks by numerical integration (normalisation of the distributions, the albedo fits
// against the integrated height-correlated lobe). Tolerances are a few float ulps so that
// last-ulp differences of libm's exp, pow and sqrt do not matter.
#include "processing/brdf/microfacet_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/brdf/detail/energy_fits.h"
#include "processing/brdf/ggx_brdf_model.h"
#include "processing/utils/tangent_frame.h"

namespace KORVELT::brdf {
namespace {

constexpr double pi = 3.14159265358979323846;
using D = MicrofacetTrowbridgeReitz<float>;

// A GGX lobe with the normal along z, the light at the mirror direction of the view.
float mirrorLobe(const LambertBasedBrdfModel<float>& model, const float* lobe, float cosView) {
    // With light and view mirrored about z the half vector is the normal itself, so n.h = 1 and
    // the distribution is at its peak. Both cosines are equal, which is why cosView also serves as
    // the light cosine in the call.
    const float n[3] = {0, 0, 1};
    const float s = std::sqrt(1 - cosView * cosView);
    const float v[3] = {s, 0, cosView};
    const float l[3] = {-s, 0, cosView};
    return model.evaluateSpecularLobe(n, 0, lobe, l, v, cosView);
}

TEST(MicrofacetTerms, WorkedValues) {
    const GGXBrdfModelSmithFSchlick<float, 1, 0> ggx;
    const GGXBrdfModel<float, D, GeometrySmithGGX<float>, 1, 1, 1, EnergyPreservationGGXKullaConty<float, 1>, 1>
        coloredNormalized;
    const CookTorranceBrdfModelClassic<float, 1, 1> classic;
    const CookTorranceBrdfModelFSchlick<float, 1, 1> schlick;
    const CookTorranceBrdfModelFSchlickNormalized<float, 1, 1> normalized;
    // An eta of 1.5 matches F0 0.04, since ((1.5 - 1) / (1.5 + 1))^2 = 0.04. An eta of 0.7
    // reflects totally once the sine exceeds 0.7, as it does at cosine 0.1, where the squared sine
    // is 0.99 against 0.49.
    const float alpha = 0.3f, f0 = 0.04f, eta = 1.5f, etaBelow = 0.7f, zero = 0, s = 0.3f;
    const float h = std::sqrt(0.5f);

    struct Case {
        std::string name;
        float value, expected;
    };
    // The distributions return pi times D. The GGX one takes the squared roughness and peaks at 1
    // / 0.09 = 11.1, whereas Beckmann takes the roughness itself: 0.5 gives 1 / 0.25 = 4. The
    // anisotropic form carries an extra factor ax * ay, which callers must divide out. Normalised
    // Fresnel divides by F0 but by no less than 0.015, so F0 = 0 stays finite.
    const std::vector<Case> cases = {
        {"cosView below cos 89.5 degrees", mirrorLobe(ggx, &alpha, 0.0087f), 0},
        {"zero roughness", D::evaluate(0, 0.9f), 0},
        {"zero roughness lobe", mirrorLobe(ggx, &zero, 0.5f), 0},
        {"pi D at n.h = 1", D::evaluate(alpha * alpha, 1), 1 / (alpha * alpha)},
        {"anisotropic with equal roughness", D::evaluateAnisotropic(alpha, alpha, 0.3f, 0.4f, std::sqrt(0.75f)) /
                                                 (alpha * alpha),
         D::evaluate(alpha * alpha, std::sqrt(0.75f))},
        {"height-correlated, view along the normal: the light still masked",
         GeometrySmithGGXHeightCorrelated<float>::evaluate(1, h, 0.2f, 0.2f), 2 / (1 + std::sqrt(1.2f))},
        {"height-correlated, both along the normal", GeometrySmithGGXHeightCorrelated<float>::evaluate(1, 1, 0.2f, 0.2f), 1},
        {"separable Smith at normal incidence", GeometrySmithGGX<float>::evaluate(1, 1, 0.2f, 0.2f), 1},
        {"full Fresnel at normal incidence", classic.evaluateFresnel(1, 1, &eta), 0.04f},
        {"full Fresnel below c = 0.008", classic.evaluateFresnel(0.0079f, 1, &eta), 1},
        {"full Fresnel, total internal reflection", classic.evaluateFresnel(0.1f, 1, &etaBelow), 1},
        {"Schlick at c = 0", schlick.evaluateFresnel(0, 1, &f0), 1},
        {"normalised Schlick at c = 0", normalized.evaluateFresnel(0, 1, &f0), 25},
        {"normalised Schlick, F0 = 0 uses the smallest F0", normalized.evaluateFresnel(1, 1, &zero), 0},
        {"normalised Schlick, F0 = 0 at c = 0", normalized.evaluateFresnel(0, 1, &zero), 1 / 0.015f},
        {"coloured normalised GGX Fresnel ignores F0", coloredNormalized.evaluateFresnel(1, s, &f0), s},
        {"normalised GGX Fresnel, F0 = 0", GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>().evaluateFresnel(
                                               0, 1, &zero),
         1 / 0.015f},
        {"Beckmann at n.h = 1", MicrofacetBeckmann<float>::evaluate(0.5f, 1), 4},
        {"V-cavity clamps at 1", GeometryCookTorrance<float>::evaluate(1, 1, 1, 0.5f), 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 4e-6f * std::max(1.0f, std::fabs(c.expected))) << c.name;
    // Cos 89.5 degrees is 0.008727, so 0.0087 in the table and 0.0088 here bracket the cutoff from
    // both sides.
    EXPECT_GT(mirrorLobe(ggx, &alpha, 0.0088f), 0.0f);
}

TEST(MicrofacetTerms, TangentFrameIsOrthonormalAndTurned) {
    // The normal has unit length (0.1296 + 0.2304 + 0.64 = 1), which the orthonormality checks
    // below rely on.
    const float n[3] = {0.36f, 0.48f, 0.8f};
    float X[3], Y[3], X0[3], Y0[3];
    utils::buildTangentFrame(n, 0.0f, X0, Y0);
    utils::buildTangentFrame(n, 0.5f, X, Y);
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (const float* v : {X, Y, X0, Y0}) {
        EXPECT_NEAR(dot(v, v), 1, 1e-6f);
        EXPECT_NEAR(dot(v, n), 0, 1e-6f);
    }
    EXPECT_NEAR(dot(X, Y), 0, 1e-6f);
    // Turning the frame by 0.5 radians about the normal leaves an angle of 0.5 between the old and
    // new first tangents. The cosine checks the size of the turn but not its direction.
    EXPECT_NEAR(dot(X, X0), std::cos(0.5f), 1e-6f);
    // A normal along y has no first tangent; the frame stays finite (zero).
    const float y[3] = {0, 1, 0};
    utils::buildTangentFrame(y, 0.3f, X, Y);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(X[i]) && std::isfinite(Y[i]));
}

// Integral of D (n.h) over the hemisphere of half vectors, midpoint rule in (theta, phi).
double projectedDistributionIntegral(const std::function<double(double, double, double)>& piD) {
    // The theta grid is fine because the lobe at roughness 0.1 is a narrow peak around the normal;
    // a step is about 0.0008 radians.
    const int nTheta = 2000, nPhi = 128;
    const double dTheta = pi / 2 / nTheta, dPhi = 2 * pi / nPhi;
    double sum = 0;
    for (int i = 0; i < nTheta; ++i) {
        const double theta = (i + 0.5) * dTheta;
        const double c = std::cos(theta), s = std::sin(theta);
        for (int j = 0; j < nPhi; ++j) {
            const double phi = (j + 0.5) * dPhi;
            // Dividing by pi undoes the factor in the returned value, c projects the facet onto
            // the surface and s is the solid angle factor of spherical coordinates. The integral
            // of a normalised distribution is then 1.
            sum += piD(s * std::cos(phi), s * std::sin(phi), c) / pi * c * s;
        }
    }
    return sum * dTheta * dPhi;
}

TEST(MicrofacetTerms, DistributionsAreNormalized) {
    for (float alpha : {0.1f, 0.3f, 0.6f, 1.0f}) {
        const double iso = projectedDistributionIntegral(
            [&](double, double, double c) { return D::evaluate(alpha * alpha, float(c)); });
        EXPECT_NEAR(iso, 1.0, 2e-3) << "isotropic alpha " << alpha;
        // The second roughness differs from the first in every case: it is larger for 0.1, giving
        // 0.15, and smaller for the others, for example 0.6 for 1.0.
        const float ax = alpha, ay = 0.5f * alpha + 0.1f;
        const double aniso = projectedDistributionIntegral([&](double x, double y, double c) {
            return D::evaluateAnisotropic(ax, ay, float(x), float(y), float(c)) / (ax * ay);
        });
        EXPECT_NEAR(aniso, 1.0, 2e-3) << "anisotropic " << ax << ", " << ay;
    }
}

// Directional albedo E(mu) of the height-correlated lobe, integrated over light directions.
double directionalAlbedo(const LambertBasedBrdfModel<float>& model, float alpha, double mu) {
    const int nTheta = 400, nPhi = 200;
    // The view lies in the xz plane, so phi and -phi contribute equally and half the circle is
    // enough. The factor 2 in the return value stands for the other half and has to change
    // together with this range.
    const double dTheta = pi / 2 / nTheta, dPhi = pi / nPhi;  // symmetric in phi
    const float n[3] = {0, 0, 1};
    const float v[3] = {float(std::sqrt(1 - mu * mu)), 0, float(mu)};
    double sum = 0;
    for (int i = 0; i < nTheta; ++i) {
        const double theta = (i + 0.5) * dTheta;
        const double c = std::cos(theta), s = std::sin(theta);
        for (int j = 0; j < nPhi; ++j) {
            const double phi = (j + 0.5) * dPhi;
            const float l[3] = {float(s * std::cos(phi)), float(s * std::sin(phi)), float(c)};
            // Only sin theta is multiplied in here, because the lobe value already includes the
            // cosine of the light; another factor c would count it twice.
            sum += model.evaluateSpecularLobe(n, 0, &alpha, l, v, float(c)) * s;
        }
    }
    return 2 * sum * dTheta * dPhi;
}

TEST(MicrofacetTerms, AlbedoFitsMatchTheIntegratedLobe) {
    // No Fresnel value enters the lobe, so it behaves like a perfect reflector and 1 - E is the
    // energy that single scattering loses. That is the quantity the fits approximate.
    const GGXBrdfModelHeightCorrelatedSmithFSchlick<float, 1, 0> model;
    for (float alpha : {0.1f, 0.25f, 0.5f, 0.8f}) {
        const int nMu = 20;
        double average = 0;
        for (int k = 0; k < nMu; ++k) {
            const double mu = (k + 0.5) / nMu;
            const double e = directionalAlbedo(model, alpha, mu);
            // The average albedo is the integral of 2 E(mu) mu over [0, 1] by the midpoint rule.
            // The weights 2 mu / nMu sum to exactly 1, so a lobe without loss would average to 1.
            average += 2 * e * mu / nMu;
            // The two most grazing samples, 0.025 and 0.075, are left out of the pointwise
            // comparison but still count in the average.
            if (mu >= 0.1) {
                EXPECT_NEAR(1 - e, ggxAlbedoComplement(float(mu), alpha), 0.01) << "alpha " << alpha << " mu " << mu;
            }
        }
        // Both average fits are held to the same integrated value, so together they may differ
        // from each other by at most 0.02.
        EXPECT_NEAR(1 - average, energy_fits::kullaContyAverageDeficit(alpha), 0.01) << "alpha " << alpha;
        EXPECT_NEAR(1 - average, energy_fits::dassaultAverageDeficit(alpha), 0.01) << "alpha " << alpha;
    }
}

}  // namespace
}  // namespace KORVELT::brdf
