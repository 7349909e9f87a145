// Energy preservation of the GGX models and the Charlie sheen lobe: worked values of the
// analytic variants, their degenerate cases, the sheen scaling and distribution, and the
// sheen parameter handling. Tolerances: five significant digits as the worked values give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/detail/energy_fits.h"
#include "processing/brdf/ggx_brdf_model.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::brdf {
namespace {

using KullaConty = EPGGXBrdfModel<float, 1, GGXKullaConty>;
using Dassault = EPGGXBrdfModel<float, 1, GGXDassault>;

TEST(EnergyPreservation, WorkedValues) {
    // The first two checks are complements: 1 - 0.11356 = 0.88644. The quantity called a deficit
    // is thus what is missing from 1.
    EXPECT_NEAR(1 - energy_fits::dassaultAverageDeficit(0.25f), 0.88644f, 1e-5f);
    EXPECT_NEAR(energy_fits::dassaultAverageDeficit(0.25f), 0.11356f, 1e-5f);
    EXPECT_NEAR(energy_fits::dassaultLoss(0.25f, 0.5f), 0.066597f, 1e-6f);
    EXPECT_NEAR(energy_fits::kullaContyAverageDeficit(0.25f), 0.11707f, 1e-5f);
    // Traced through the line for d: -0.33263 * 0.25 - 0.072359 = -0.155517; times 0.96 * 0.04 =
    // 0.0384 this is -0.005972; adding 0.04 gives 0.034028, and 1 minus that is 0.96597.
    const float alpha = 0.25f, f0 = 0.04f;
    // d = 0.96597 enters as the divisor of e.
    const float d = 1 - ((-0.33263f * alpha - 0.072359f) * (1 - f0) * f0 + f0);
    EXPECT_NEAR(d, 0.96597f, 1e-5f);
    // Both variants expect the same diffuse factor, although their average deficits at this alpha
    // differ (0.11707 and 0.11356).
    EXPECT_NEAR(KullaConty().evaluateEnergyCompensation(0.5f, 0.5f, &alpha, &f0), 0.87244f, 1e-5f);
    EXPECT_NEAR(Dassault().evaluateEnergyCompensation(0.5f, 0.5f, &alpha, &f0), 0.87244f, 1e-5f);
}

TEST(EnergyPreservation, DegenerateCases) {
    const KullaConty kc;
    const Dassault ds;
    // Going through the base class runs the same checks on both variants by way of the virtual
    // functions.
    const LambertBasedBrdfModel<float>* models[] = {&kc, &ds};
    const float zero = 0, one = 1, f0 = 0.04f, alpha = 0.3f;
    for (const auto* m : models) {
        // alpha = 0: no multiple scattering; the diffuse factor comes from the Schlick factor.
        EXPECT_EQ(m->evaluateEnergyCompensationWithFresnel(0.7f, 0.6f, &zero, &f0, 1), 0.0f);
        // One minus the Schlick factor at a cosine. For mu = 0.7, 0.3^5 = 0.00243 gives F =
        // 0.04233 and a loss of 0.95767; for mu = 0.6 the loss is 0.95017.
        auto loss = [&](float mu) { return 1 - (f0 + (1 - f0) * std::pow(1 - mu, 5.0f)); };
        // The same divisor as in the worked values with the alpha term gone: 1 - (0.04 - 0.00278)
        // = 0.96278. The expected factor is then 0.95767 * 0.95017 / 0.96278, about 0.9451.
        const float d = 1 - (-0.072359f * (1 - f0) * f0 + f0);
        EXPECT_NEAR(m->evaluateEnergyCompensation(0.7f, 0.6f, &zero, &f0), loss(0.7f) * loss(0.6f) / d, 1e-6f);
        // F0 = 1 leaves nothing for the diffuse term; weight 0 gives no multiple scattering.
        EXPECT_EQ(m->evaluateEnergyCompensation(0.7f, 0.6f, &alpha, &one), 0.0f);
        EXPECT_EQ(m->evaluateEnergyCompensationWithFresnel(0.7f, 0.6f, &alpha, &f0, 0), 0.0f);
        // The same arguments with weight 1 give a positive value, which shows that the zero above
        // comes from the weight and not from the other inputs.
        EXPECT_GT(m->evaluateEnergyCompensationWithFresnel(0.7f, 0.6f, &alpha, &f0, 1), 0.0f);
    }
}

TEST(EnergyPreservation, AnisotropicLobesUseTheGeometricMean) {
    const EPGGXBrdfModel<float, 0, GGXKullaConty> kcAniso;
    const EPGGXBrdfModel<float, 0, GGXDassault> dsAniso;
    // sqrt(0.04 * 0.25) = 0.1, the alpha handed to the isotropic models. An arithmetic mean would
    // be 0.145 and fail the comparisons.
    const float pair[2] = {0.04f, 0.25f}, alpha = 0.1f, f0 = 0.2f;
    EXPECT_FLOAT_EQ(kcAniso.evaluateEnergyCompensation(0.6f, 0.8f, pair, &f0),
                    KullaConty().evaluateEnergyCompensation(0.6f, 0.8f, &alpha, &f0));
    EXPECT_FLOAT_EQ(kcAniso.evaluateEnergyCompensationWithFresnel(0.6f, 0.8f, pair, &f0, 0.9f),
                    KullaConty().evaluateEnergyCompensationWithFresnel(0.6f, 0.8f, &alpha, &f0, 0.9f));
    EXPECT_FLOAT_EQ(dsAniso.evaluateEnergyCompensationWithFresnel(0.6f, 0.8f, pair, &f0, 0.9f),
                    Dassault().evaluateEnergyCompensationWithFresnel(0.6f, 0.8f, &alpha, &f0, 0.9f));
}

TEST(EnergyPreservation, NonPreservingModelsAnswerTheNeutralValues) {
    const GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 3> multi;
    // Three lobes of two values each. The 0.9 expected below is 0.5 + 0.3 + 0.1, the sum of the
    // second value of each pair; the first values would give 0.7.
    const float lobe[6] = {0.1f, 0.5f, 0.2f, 0.3f, 0.4f, 0.1f}, f0 = 0.04f;
    EXPECT_FLOAT_EQ(multi.evaluateEnergyCompensation(0.5f, 0.5f, lobe, &f0), 0.9f);
    EXPECT_EQ(multi.evaluateEnergyCompensationWithFresnel(0.5f, 0.5f, lobe, &f0, 1), 0.0f);
    const GGXBrdfModelSmithFSchlick<float, 1, 0> single;
    // The single-lobe model answers exactly 1, whatever the lobe values are, so the diffuse term
    // is left unscaled.
    EXPECT_EQ(single.evaluateEnergyCompensation(0.5f, 0.5f, lobe, &f0), 1.0f);
}

// The tabulated variant takes its albedos from the tables, with r = sqrt(alpha).
TEST(EnergyPreservation, TabulatedAlbedosComeFromTheTables) {
    const EPGGXBrdfModel<float, 1, GGXTabulated> m;
    const float alpha = 0.3f, f0 = 0.04f, r = std::sqrt(alpha);
    // The same form as in the analytic variants: the losses at the two cosines multiplied, then
    // divided by the average loss.
    const float expected = (1 - lookupDspbrAlbedo(f0, r, 0.5f)) * (1 - lookupDspbrAlbedo(f0, r, 0.7f)) /
                           (1 - lookupDspbrAverageAlbedo(f0, r));
    EXPECT_NEAR(m.evaluateEnergyCompensation(0.5f, 0.7f, &alpha, &f0), expected, 1e-6f);
    const float lobe = m.evaluateEnergyCompensationWithFresnel(0.5f, 0.7f, &alpha, &f0, 1);
    // The multiple scattering term is checked by range alone: present, but small at this
    // roughness.
    EXPECT_GT(lobe, 0.0f);
    EXPECT_LT(lobe, 0.1f);
}

using Sheen = CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0>;

TEST(CharlieSheen, DistributionScalingAndParameters) {
    // With r = 0.5 and a cosine of 0.8 the sine is 0.6 and the exponent 1 / r is 2, so the value
    // is (2 + 2) * 0.36 / (2 * pi) = 0.22918.
    EXPECT_NEAR(Sheen::distribution(0.5f, 0.8f), 0.22918f, 1e-5f);
    const Sheen m;
    const float color[3] = {0.2f, 1.5f, 0.4f};
    // The largest colour channel, 1.5, is limited to 1 before use: 1 - 1 * 0.3 = 0.7. Without the
    // limit the result would be 0.55.
    EXPECT_NEAR(m.getSheenAlbedoScaling(color, 3, 0.3f), 0.7f, 1e-6f);
    // With no channels there is no sheen to make room for, so the factor is 1.
    EXPECT_EQ(m.getSheenAlbedoScaling(color, 0, 0.3f), 1.0f);
    EXPECT_EQ(m.getMinSheenRoughness(), 0.07f);
    EXPECT_EQ(m.getMaxSheenRoughness(), 1.0f);

    float r = 0;
    // Values outside the range are moved to its nearer end: 0.05 becomes 0.07 and 3 becomes 1.
    // Called without a value, the function sets 0.1.
    m.initSheenLobeParameters(&r, 0.05f);
    EXPECT_EQ(r, 0.07f);
    m.initSheenLobeParameters(&r, 3.0f);
    EXPECT_EQ(r, 1.0f);
    m.initSheenLobeParameters(&r);
    EXPECT_EQ(r, 0.1f);
    // The round trip includes both ends of the range, where a mapping to an unbounded parameter is
    // most likely to lose precision. The tolerance is relative to the value.
    for (float value : {0.3f, 0.07f, 1.0f}) {
        float packed = 0, restored = 0;
        m.prepareSheenLobeParametersForBoundedOptimization(&value, &packed);
        m.restoreSheenLobeParametersFromBoundedOptimization(&packed, &restored);
        EXPECT_NEAR(restored, value, 1e-6f * value);
    }
    const GGXBrdfModelSmithFSchlick<float, 1, 0> withoutSheen;
    // A model without a sheen lobe refuses the sheen parameters with an exception instead of
    // leaving r as it was.
    EXPECT_THROW(withoutSheen.initSheenLobeParameters(&r), std::runtime_error);
}

TEST(CharlieSheen, LambdaFit) {
    // Both branches meet at mu = 0.5; the fit falls with the cosine.
    for (float r : {0.1f, 0.5f, 1.0f}) {
        // 0.49999 lies just on the other side of the join, so a jump between the two branches of
        // more than 0.1 percent would be noticed.
        EXPECT_NEAR(charlieLambda(0.5f, r), charlieLambda(0.49999f, r), 1e-3f * charlieLambda(0.5f, r)) << r;
        EXPECT_GT(charlieLambda(0.2f, r), charlieLambda(0.8f, r)) << r;
    }
}

// The sheen lobe reports the larger of the table's albedos at its two cosines.
TEST(CharlieSheen, LobeReportsTheAlbedoOfTheTable) {
    const Sheen m;
    // All three are unit vectors, and with the normal along z the two cosines are simply the z
    // values, 0.8 and 0.28.
    const float n[3] = {0, 0, 1}, l[3] = {0.6f, 0, 0.8f}, v[3] = {-0.96f, 0, 0.28f}, r = 0.5f;
    // Starts at -1, which no albedo can be, so the final comparison also proves that the value was
    // written.
    float albedo = -1;
    EXPECT_GT(m.evaluateSheenLobe(&albedo, n, l, v, 0.8f, &r), 0.0f);
    EXPECT_EQ(albedo, std::max(lookupSheenAlbedo(r, 0.8f), lookupSheenAlbedo(r, 0.28f)));
}

}  // namespace
}  // namespace KORVELT::brdf
