// The fitting operations of the model family: start values from a gloss, default lobes, lobe
// widths, the bounded packing of lobe and Fresnel values, and, over every class the factory
// builds, the round trip through the packing and the cached evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/brdf/ggx_brdf_model.h"
#include "processing/brdf/phong_brdf_models.h"
#include "processing/brdf/ward_brdf_model.h"

namespace KORVELT::brdf {
namespace {

using Model = LambertBasedBrdfModel<float>;

// The models are const and shared by the tests, so a test must not rely on state kept in them. The
// lobe layouts used below are one alpha for ggx, ct and ward0, an x and a y value for ggxAniso,
// ctAniso and ward1, three values with the covariance term in the middle for ward2, and alphas
// followed by a weight for each lobe of the multi-lobe models.
const GGXBrdfModelSmithFSchlick<float, 1, 0> ggx;
const GGXBrdfModelSmithFSchlick<float, 0, 0> ggxAniso;
const GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 2> multi2;
const GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 3> multi3;
const GGXBrdfModelSmithFSchlickNormalizedMultiLobe<float, 0, 4> multi4Aniso;
const CharlieSheenGGXBrdfModelSmithFSchlick<float, 0, 0> sheenAniso;
const CookTorranceBrdfModelFSchlick<float, 1, 1> ct;
const CookTorranceBrdfModelClassic<float, 1, 0> ctAniso;
const CookTorranceBrdfModelFSchlick<double, 1, 1> ctDouble;
const Ward92BrdfModel<float, 0, 1, 1> ward0;
const WardDuer06BrdfModel<float, 1, 0, 1> ward1;
const WardVRayBrdfModel<float, 2, 1, 0> ward2;
const Phong75BrdfModel<float> phong;

// The block is sized by the model's own parameter count and filled with -1, a value no case below
// expects, so an entry that the start routine leaves unwritten shows up as a mismatch.
std::vector<float> lobeOf(const Model& m, float gloss, float aspect) {
    std::vector<float> lobe(m.getNumSpecularLobeParameters(), -1.0f);
    m.initSpecularLobeParameters(lobe.data(), gloss, aspect);
    return lobe;
}

std::vector<float> defaultLobeOf(const Model& m) {
    std::vector<float> lobe(m.getNumSpecularLobeParameters(), -1.0f);
    m.initDefaultSpecularLobeParameters(lobe.data());
    return lobe;
}

// ASSERT_EQ leaves just this helper, not the calling test: a size mismatch skips the loop, which
// would otherwise index past the shorter vector, and the remaining cases still run. The tolerance
// is absolute, so a large value such as the Phong exponent 128 has to match exactly, because
// neighbouring floats there lie further apart than 2e-7.
void expectValues(const std::vector<float>& got, const std::vector<float>& expected, const char* name) {
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 2e-7f) << name << " entry " << i;
}

TEST(FittingOperations, StartLobesFromGloss) {
    // The gloss mapping is linear between alpha 0.6 at gloss 0 and 0.003 at gloss 1: 0.5 * 0.6 +
    // 0.5 * 0.003 = 0.3015.
    const float c5 = 0.3015f;                        // alpha of gloss 0.5
    // Each further lobe of a multi-lobe start takes half the gloss of the one before it. A start
    // from gloss 1 therefore uses gloss 1, 0.5, 0.25 and 0.125, with alphas 0.003, 0.3015, 0.45075
    // and 0.525375.
    const float c25 = 0.75f * 0.6f + 0.25f * 0.003f;  // gloss 0.25
    const float c125 = 0.875f * 0.6f + 0.125f * 0.003f;
    struct Case {
        const char* name;
        std::vector<float> got, expected;
    };
    // An aspect a splits alpha into 2 * alpha / (1 + a) for x and a times that for y, which keeps
    // the mean: aspect 2 gives 2/3 and 4/3 of alpha. Isotropic models ignore the aspect. Lobe
    // weights halve from lobe to lobe and are then normalised, so three lobes get 4/7, 2/7 and
    // 1/7. The Cook-Torrance line is 0.65 - 0.6 * gloss, which gives 0.35 at 0.5 and runs on to
    // -0.25 at 1.5.
    const Case cases[] = {
        {"GGX", lobeOf(ggx, 0.5f, 3), {c5}},
        {"GGX anisotropic, aspect 2", lobeOf(ggxAniso, 0.5f, 2), {2 * c5 / 3, 4 * c5 / 3}},
        {"sheen anisotropic, aspect 1", lobeOf(sheenAniso, 0.5f, 1), {c5, c5}},
        {"two lobes", lobeOf(multi2, 0.5f, 1), {c5, 0.6666667f, c25, 0.33333334f}},
        {"three lobes, gloss 1", lobeOf(multi3, 1, 1),
         {0.003f, 0.5714286f, c5, 0.2857143f, c25, 0.14285715f}},
        {"four anisotropic lobes, aspect 1",
         lobeOf(multi4Aniso, 1, 1),
         {0.003f, 0.003f, 0.53333336f, c5, c5, 0.26666668f, c25, c25, 0.13333334f, c125, c125, 0.06666667f}},
        // Cook-Torrance takes a straight line in the gloss, not its bounded mapping.
        {"Cook-Torrance", lobeOf(ct, 0.5f, 2), {0.35f}},
        {"Cook-Torrance, gloss 1.5 unclamped", lobeOf(ct, 1.5f, 1), {-0.25f}},
        {"Cook-Torrance anisotropic, aspect 3", lobeOf(ctAniso, 0, 3), {0.325f, 0.975f}},
        {"Ward one alpha", lobeOf(ward0, 0.5f, 2), {c5}},
        {"Ward two alphas, aspect 0.5", lobeOf(ward1, 0.5f, 0.5f), {4 * c5 / 3, 2 * c5 / 3}},
        {"Ward covariance, aspect 0.5", lobeOf(ward2, 0.5f, 0.5f), {4 * c5 / 3, 0, 2 * c5 / 3}},
        {"Phong, root rule", lobeOf(phong, 0.5f, 2), {128}},
        {"default GGX", defaultLobeOf(ggx), {c5}},
        {"default two lobes", defaultLobeOf(multi2), {c5, 0.6666667f, c25, 0.33333334f}},
        {"default Cook-Torrance", defaultLobeOf(ctAniso), {0.35f, 0.35f}},
        {"default Ward one alpha", defaultLobeOf(ward0), {0.35f}},
        {"default Ward two alphas", defaultLobeOf(ward1), {0.35f, 0.35f}},
        {"default Ward covariance", defaultLobeOf(ward2), {0.35f, 0, 0.35f}},
    };
    for (const Case& c : cases) expectValues(c.got, c.expected, c.name);
    // The double model does not derive from the float base class, so it cannot go through
    // defaultLobeOf. EXPECT_DOUBLE_EQ allows a few units in the last place, so a default that had
    // passed through the float 0.35f would fail here.
    double m = 0;
    ctDouble.initDefaultSpecularLobeParameters(&m);
    EXPECT_DOUBLE_EQ(m, 0.35);
    // The weights of every multi-lobe start sum to 1.
    for (float gloss : {0.0f, 0.3f, 1.0f}) {
        // An anisotropic lobe takes three entries, x, y and weight, so the four weights sit at 2,
        // 5, 8 and 11.
        const std::vector<float> lobe = lobeOf(multi4Aniso, gloss, 2);
        EXPECT_NEAR(lobe[2] + lobe[5] + lobe[8] + lobe[11], 1.0f, 1e-6f);
    }
}

TEST(FittingOperations, LobeWidths) {
    // GGX and Ward widths are alpha times the square root of 2, with the mean of x and y as alpha
    // for anisotropic lobes. lobeParameterFromWidth is the inverse, a division by the same factor.
    const float s2 = 1.4142135f;
    const float ctLobe[2] = {0.2f, 0.4f}, ggxLobe[2] = {0.2f, 0.4f};
    // Two (alpha, weight) pairs; the trailing zeros are padding. The width uses the weighted mean
    // alpha: 0.2 * 0.75 + 0.4 * 0.25 = 0.25.
    const float multiLobe[6] = {0.2f, 0.75f, 0.4f, 0.25f};
    // Two (x, y, weight) triples. The weighted means are 0.1 * 0.5 + 0.2 * 0.5 = 0.15 for x and
    // 0.3 * 0.5 + 0.4 * 0.5 = 0.35 for y, and the single width takes the mean of both, 0.25.
    const float anisoLobes[12] = {0.1f, 0.3f, 0.5f, 0.2f, 0.4f, 0.5f};
    const GGXBrdfModelSmithFSchlickMultiLobe<float, 0, 2> multi2Aniso;
    // This array must stay non-const. getLobeWidth is overloaded on the constness of its pointer,
    // and for the Ward forms with more than one value the two overloads use different measures:
    // the covariance lobe gives 0.3 * s2 through const float* and ctWidth through float*. With a
    // const array the last Ward rows would pick the other overload.
    float wardLobe[3] = {0.2f, 0.05f, 0.4f};
    // Both values lie outside [0, 1], where acos(sqrt(1 - m)) has no real result. The expected
    // widths are those of the clamped values: m = 1 gives (pi / 2)^2 = 2.4674011 and m = 0 gives
    // 0.
    const float big = 1.5f, negative = -0.5f;
    // The Cook-Torrance measure is the squared angle acos(sqrt(1 - m)). Here m = 0.3, the mean of
    // 0.2 and 0.4, which gives about 0.336.
    const float ctWidth = [] {
        const float a = std::acos(std::sqrt(1.0f - 0.3f));
        return a * a;
    }();
    struct Case {
        const char* name;
        float got, expected;
    };
    const Case cases[] = {
        {"GGX", ggx.getLobeWidth(ggxLobe), 0.2f * s2},
        {"GGX anisotropic", ggxAniso.getLobeWidth(ggxLobe), 0.3f * s2},
        {"GGX scaled is alpha", ggx.getLobeWidthScaled(ggxLobe), 0.2f},
        {"two lobes", multi2.getLobeWidth(multiLobe), (0.15f + 0.1f) * s2},
        {"two anisotropic lobes", multi2Aniso.getLobeWidth(anisoLobes), (0.15f + 0.35f) / 2 * s2},
        {"two anisotropic lobes, x", multi2Aniso.getLobeWidths(anisoLobes).first, 0.15f * s2},
        {"two anisotropic lobes, y", multi2Aniso.getLobeWidths(anisoLobes).second, 0.35f * s2},
        {"GGX anisotropic, y", ggxAniso.getLobeWidths(ggxLobe).second, 0.4f * s2},
        {"GGX isotropic, y", ggx.getLobeWidths(ggxLobe).second, 0.2f * s2},
        {"Cook-Torrance anisotropic", ctAniso.getLobeWidth(ctLobe), ctWidth},
        {"Cook-Torrance anisotropic, x", ctAniso.getLobeWidths(ctLobe).first,
         std::pow(std::acos(std::sqrt(0.8f)), 2.0f)},
        {"Cook-Torrance above 1", ct.getLobeWidth(&big), 2.4674011f},
        {"Cook-Torrance below 0", ct.getLobeWidth(&negative), 0},
        {"Ward one alpha", ward0.getLobeWidth(static_cast<const float*>(wardLobe)), 0.2f * s2},
        {"Ward covariance", ward2.getLobeWidth(static_cast<const float*>(wardLobe)), 0.3f * s2},
        {"Ward covariance, y", ward2.getLobeWidths(wardLobe).second, 0.4f * s2},
        {"Ward two alphas, x", ward1.getLobeWidths(wardLobe).first, 0.2f * s2},
        // The second width entry of the anisotropic forms: the Cook-Torrance measure of the
        // mean of the first and last value.
        {"Ward covariance, second entry", ward2.getLobeWidth(wardLobe), ctWidth},
        {"Ward two alphas, second entry", ward1.getLobeWidth(wardLobe),
         std::pow(std::acos(std::sqrt(1.0f - 0.125f)), 2.0f)},
        {"Ward one alpha, second entry", ward0.getLobeWidth(wardLobe), 0.2f * s2},
        {"Ward from width", ward1.lobeParameterFromWidth(0.5f), 0.5f * 0.70710677f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 2e-6f) << c.name;
    // The temporary vector lives until the end of the full expression, so its pointer is valid
    // during the call. The expected value was computed in float, hence a tolerance far wider than
    // double precision.
    EXPECT_NEAR(ctDouble.getLobeWidth(std::vector<double>{0.3}.data()), double(ctWidth), 1e-6);
}

// Packs and restores one value of a lobe block through the optimiser.
float roundTrip(const Model& m, std::vector<float> lobe, std::size_t index, int boundsIndex) {
    // The extra packed slot is room for a Fresnel value, which the packing places after the lobe
    // block. None is passed here, so the restore needs just the block itself.
    std::vector<float> packed(lobe.size() + 1), restored(lobe.size());
    m.prepareSpecularParametersForBoundedOptimization(lobe.data(), nullptr, packed.data(), boundsIndex);
    m.restoreSpecularParametersFromBoundedOptimization(packed.data(), restored.data(), boundsIndex);
    return restored[index];
}

TEST(FittingOperations, PackedLobesComeBackWithinTheirBounds) {
    struct Case {
        const char* name;
        // A reference, since the base class is used polymorphically. It binds to the
        // namespace-scope models, which outlive the table.
        const Model& model;
        std::vector<float> lobe;
        std::size_t index;
        int boundsIndex;
        float expected;
    };
    // A value inside the bounds comes back unchanged, and one outside comes back as the nearest
    // bound. For GGX and Ward, bounds index 0 means [0.003, 0.6] and index 1 means [0.095, 0.35],
    // so 0.05 returns as 0.095 and 0.5 as 0.35. The middle covariance term does not survive the
    // packing: 0.1 returns as 0.
    const Case cases[] = {
        {"GGX 0.25", ggx, {0.25f}, 0, 0, 0.25f},
        {"GGX 0.9", ggx, {0.9f}, 0, 0, 0.6f},
        {"GGX 0.001", ggx, {0.001f}, 0, 0, 0.003f},
        {"GGX 0.05, bounds 1", ggx, {0.05f}, 0, 1, 0.095f},
        {"GGX 0.5, bounds 1", ggxAniso, {0.2f, 0.5f}, 1, 1, 0.35f},
        {"Ward 0.05, bounds 1", ward1, {0.3f, 0.05f}, 1, 1, 0.095f},
        {"Ward covariance 0.9, bounds 2", ward2, {0.9f, 0.1f, 0.2f}, 0, 2, 0.6f},
        {"Ward covariance middle", ward2, {0.3f, 0.1f, 0.2f}, 1, 0, 0},
        {"Cook-Torrance 0.9", ct, {0.9f}, 0, 2, 0.7f},
        {"Cook-Torrance 0.0001", ct, {0.0001f}, 0, 0, 0.001f},
    };
    // The tolerance is relative to the expected value, so the case that expects 0 has to return
    // exactly 0.
    for (const Case& c : cases)
        EXPECT_NEAR(roundTrip(c.model, c.lobe, c.index, c.boundsIndex), c.expected, 2e-6f * c.expected) << c.name;
}

TEST(FittingOperations, RestoredLobeWeightsSumToOne) {
    // Weights are packed as themselves within [0, 1]; what the minimiser proposes is divided
    // by the sum after restoring.
    struct Case {
        const char* name;
        std::vector<float> weights, expected;
    };
    // Weights are clamped to [0, 1] before the division by their sum. (0.5, 2, 0.5) becomes (0.5,
    // 1, 0.5) and then (0.25, 0.5, 0.25); without the clamp the middle weight would be 2/3. When
    // the clamped weights sum to 0 there is nothing to divide by, and the lobes share the weight
    // equally.
    const Case cases[] = {
        {"(0.5, 0.5, 1)", {0.5f, 0.5f, 1}, {0.25f, 0.25f, 0.5f}},
        {"one above 1", {0.5f, 2, 0.5f}, {0.25f, 0.5f, 0.25f}},
        {"all clamped to 0", {-1, 0, -3}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
    };
    for (const Case& c : cases) {
        // Entries alternate between alpha and weight. Six packed slots are enough because no
        // Fresnel value is passed to the packing below.
        float lobe[6] = {0.2f, c.weights[0], 0.3f, c.weights[1], 0.4f, c.weights[2]}, packed[6], restored[6];
        // Pack in-range weights so that the packing's own value is not what is tested; then
        // put the proposed weights into the packed vector as the minimiser would.
        const float inRange[6] = {0.2f, 0.5f, 0.3f, 0.5f, 0.4f, 0.5f};
        multi3.prepareSpecularParametersForBoundedOptimization(inRange, nullptr, packed, 0);
        // Overwrites just the odd entries, the weights. The alphas keep their packed form, which
        // is not the alpha itself.
        for (int k = 0; k < 3; ++k) packed[2 * k + 1] = lobe[2 * k + 1];
        multi3.restoreSpecularParametersFromBoundedOptimization(packed, restored, 0);
        expectValues({restored[1], restored[3], restored[5]}, c.expected, c.name);
        // Normalising the weights must leave the alphas alone; the second lobe's alpha stands for
        // them.
        EXPECT_NEAR(restored[2], 0.3f, 1e-6f) << c.name;
    }
}

TEST(FittingOperations, FresnelPacking) {
    // The 7s mark slots that the packing must not touch.
    float out[4] = {7, 7, 7, 7};
    const float f0 = 1.0f, lowest = 0.015f;
    // Without a lobe block the Fresnel value comes first, and nothing else is written.
    ward2.prepareSpecularParametersForBoundedOptimization(nullptr, &f0, out, 0);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    // ward2 has three lobe values, so this also shows that a null lobe block leaves no gap in
    // front of the Fresnel value.
    EXPECT_EQ(std::vector<float>(out + 1, out + 4), (std::vector<float>{7, 7, 7}));
    ggx.prepareSpecularParametersForBoundedOptimization(nullptr, &lowest, out, 0);
    EXPECT_NEAR(out[0], 57.697979f, 2e-4f);
    // With a lobe block it follows the block.
    const float lobe[3] = {0.2f, 0.0f, 0.3f};
    // Three lobe values plus the Fresnel value fill all four slots of out; a model with a longer
    // block would need a larger array.
    ward2.prepareSpecularParametersForBoundedOptimization(lobe, &lowest, out, 0);
    EXPECT_NEAR(out[3], 57.697979f, 2e-4f);
    float restoredLobe[3], restoredF0 = 0;
    // Unlike the lobe-only restore used in roundTrip, this call reads both parts from one packed
    // vector and finds the Fresnel value behind the block.
    ward2.restoreParametersFromBoundedOptimization(out, restoredLobe, &restoredF0, 0);
    EXPECT_NEAR(restoredF0, lowest, 1e-6f);
    // A Phong model never writes a Fresnel value.
    float phongOut[2] = {7, 7};
    const float exponent = 40;
    phong.prepareSpecularParametersForBoundedOptimization(&exponent, &f0, phongOut, 0);
    // The exponent is packed as itself, hence the exact comparison. The second slot keeps its 7
    // although a Fresnel pointer was passed.
    EXPECT_EQ(phongOut[0], 40.0f);
    EXPECT_EQ(phongOut[1], 7.0f);
    // The double Cook-Torrance packs with its double constants: t(1) is 0 exactly.
    const double one = 1.0;
    // Starts at -1 so that the 0 expected below has to be written by the call.
    double packed = -1;
    ctDouble.prepareFresnelParametersForBoundedOptimization(&one, &packed);
    EXPECT_EQ(packed, 0.0);
}

TEST(FittingOperations, GgxAlbedoComplementAtGrazingCosineZero) {
    // The numerator carries mu^0.75, so mu = 0 gives 0 whatever the roughness.
    for (float r : {0.01f, 0.3f, 1.0f}) EXPECT_EQ(ggxAlbedoComplement(0.0f, r), 0.0f) << r;
    // Guards against a complement that is 0 everywhere, which would pass the loop above.
    EXPECT_GT(ggxAlbedoComplement(0.5f, 0.5f), 0.0f);
}

// Every class the factory builds from the model codes and their lobe-count, sheen,
// compensation and covariance variants.
std::vector<std::unique_ptr<Model>> everyFactoryModel() {
    std::vector<BrdfModelInfo> infos;
    for (int code = 0; code <= 70; ++code) {
        if (code >= 55 && code <= 58) continue;
        const BrdfModelInfo info(static_cast<BRDFModel>(code));
        infos.push_back(info);
        if (info.model == EBrdfModelTypeBase::GGX) {
            for (int lobes : {2, 3, 4}) {
                BrdfModelInfo m = info;
                m.numLobes = lobes;
                infos.push_back(m);
            }
            for (bool sheen : {false, true})
                for (auto variant : {EEnergyCompensationVariantBase::KullaConty2017,
                                     EEnergyCompensationVariantBase::Dassault2019,
                                     EEnergyCompensationVariantBase::TabulatedAlbedos}) {
                    BrdfModelInfo m = info;
                    m.hasSheen = sheen;
                    m.sheenModel.assign(ESheenModelBase::Charlie);
                    m.sheenVariant.assign(ESheenVariantBase::Estevez2017);
                    m.energyCompensation = true;
                    m.specularCompensationVariant.assign(variant);
                    infos.push_back(m);
                    // push_back stored a copy, so the same settings can be queued again with
                    // compensation switched off without changing the first entry.
                    m.energyCompensation = false;
                    infos.push_back(m);
                }
        }
        if (info.model == EBrdfModelTypeBase::Ward && info.anisotropic) {
            BrdfModelInfo m = info;
            m.anisotropyVariant.assign(EAnisotropyVariantBase::Covariance);
            infos.push_back(m);
        }
    }
    std::vector<std::unique_ptr<Model>> models;
    // Different infos can lead to the same class. Keying on the dynamic type name keeps the first
    // instance of each and drops the repeats.
    std::set<std::string> seen;
    for (const BrdfModelInfo& info : infos) {
        std::unique_ptr<Model> m;
        // Combinations that the factory refuses with a runtime_error are left out silently. The
        // class counts checked in the round-trip test are what reveals a refusal of something that
        // should build; other exception types pass through and fail the test.
        try {
            m.reset(info.createModel());
        } catch (const std::runtime_error&) {
            continue;
        }
        // The Gaussian tables have their own packing and lobe start.
        const EBrdfModelTypeBase::value_type kind = m->getModelName().value();
        if (kind == EBrdfModelTypeBase::Gaussian || kind == EBrdfModelTypeBase::Gaussian2) continue;
        // insert reports true just for a name not seen before. The model is polymorphic, so typeid
        // on the dereferenced pointer gives the concrete class rather than the base.
        if (seen.insert(typeid(*m).name()).second) models.push_back(std::move(m));
    }
    return models;
}

// Unit vector at angle theta from the z axis and azimuth phi; theta = 0 gives (0, 0, 1).
void direction(float theta, float phi, float* d) {
    d[0] = std::sin(theta) * std::cos(phi);
    d[1] = std::sin(theta) * std::sin(phi);
    d[2] = std::cos(theta);
}

TEST(FittingOperations, EveryClassRoundTripsItsParametersAndCachesItsEvaluation) {
    const auto models = everyFactoryModel();
    // 2 Phong, 5 Blinn-Phong, 36 Ward, 6 Cook-Torrance and at least 40 GGX and sheen classes.
    EXPECT_GE(models.size(), 85u);
    int wardClasses = 0;
    // The second normal is tilted in the x-z plane and still has unit length, as 0.28^2 + 0.96^2 =
    // 1. All light and view directions below stay above the horizon for both normals; the lowest
    // cosine is about 0.20, so no comparison is trivial for lack of light.
    const float normals[2][3] = {{0, 0, 1}, {0.28f, 0, 0.96f}};
    const float diffuse = 0.3f, specular = 0.6f, weight = 0.7f, rotation = 0.4f;
    for (const auto& m : models) {
        const std::string name = typeid(*m).name();
        wardClasses += m->getModelName() == EBrdfModelTypeBase::Ward;

        // Record sizes by kind: the GGX terms records (also the geometry records of the two
        // normalised Smith classes), the Ward records, else the generic ones.
        const bool iso = !m->isAnisotropic();
        int geometryBytes = 44, termsBytes = 56;
        if (m->getModelName() == EBrdfModelTypeBase::Ward) {
            geometryBytes = iso ? 16 : 32;
            termsBytes = iso ? 24 : 40;
        } else if (m->getModelName() == EBrdfModelTypeBase::GGX) {
            termsBytes = iso ? 24 : 48;
            // For these two classes the geometry record is as large as the terms record, 24 bytes
            // isotropic and 48 anisotropic, instead of the generic 44.
            if (dynamic_cast<const GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>*>(m.get()) ||
                dynamic_cast<const GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>*>(m.get()))
                geometryBytes = termsBytes;
        }
        EXPECT_EQ(m->getGeometryCacheSize(), geometryBytes) << name;
        EXPECT_EQ(m->getTermsCacheSize(), termsBytes) << name;
        // Starts whose every roughness lies within the bounds: the smaller lobes of a
        // multi-lobe start are rougher.
        for (const float gloss : {0.3f, 0.85f, 0.95f})
            for (const float aspect : {1.0f, 0.8f}) {
                // Halving the gloss can push later lobes over the upper bound. From gloss 0.3 the
                // fourth lobe has gloss 0.0375 and alpha 0.578; aspect 0.8 raises its x value to
                // about 0.642, above 0.6, and the restore would return the bound. From gloss 0.85
                // the same entry is about 0.596 and still fits.
                if (gloss < 0.5f && m->getNumLobes() > 1) continue;
                const std::vector<float> lobe = lobeOf(*m, gloss, aspect);
                float fresnel = 0;
                m->getInitialFresnel(&fresnel, 0);
                // With F0 = 1 Schlick's Fresnel term is 1 at all angles, so a wrong angle in it
                // would go unnoticed in the cache comparison. 0.4 makes the term vary with the
                // angle.
                if (m->hasFresnel() && fresnel >= 0.9f && fresnel <= 1.0f) fresnel = 0.4f;
                const std::string where = name + " gloss " + std::to_string(gloss) + " aspect " + std::to_string(aspect);

                // Within the bounds, prepare then restore gives the values back.
                std::vector<float> packed(lobe.size() + 1), restored(lobe.size(), -1.0f);
                float restoredFresnel = -1;
                m->prepareSpecularParametersForBoundedOptimization(lobe.data(), &fresnel, packed.data(), 0);
                m->restoreParametersFromBoundedOptimization(packed.data(), restored.data(), &restoredFresnel, 0);
                // The absolute part of the tolerance covers entries that are 0. The covariance
                // start has 0 in the middle, which is why it survives a packing that does not keep
                // that term.
                for (std::size_t i = 0; i < lobe.size(); ++i)
                    EXPECT_NEAR(restored[i], lobe[i], 2e-5f * std::fabs(lobe[i]) + 1e-7f) << where << " entry " << i;
                // Without Fresnel parameters the restore has no value to give back, so the -1
                // marker is not compared.
                if (m->getNumFresnelParameters() > 0) {
                    EXPECT_NEAR(restoredFresnel, fresnel, 2e-5f * fresnel) << where;
                }

                // The geometry record replays the full evaluation times the light's weight (the
                // anisotropic Cook-Torrance lobe has no evaluation).
                if (m->getModelName() == EBrdfModelTypeBase::CookTorrance && m->isAnisotropic()) continue;
                // The record is raw bytes whose layout belongs to the model, so its size has to
                // come from the same model that fills and reads it.
                std::vector<unsigned char> record(m->getGeometryCacheSize());
                for (const auto& normal : normals)
                    for (float thetaL : {0.2f, 0.7f, 1.2f})
                        for (float thetaV : {0.1f, 0.6f, 1.1f})
                            for (float phi : {0.0f, 1.3f, 3.0f}) {
                                float light[3], view[3];
                                direction(thetaL, 0.5f, light);
                                // phi is the azimuth between light and view: 0 puts both on the
                                // same side, 3.0 nearly opposite each other, close to the mirror
                                // configuration for equal angles.
                                direction(thetaV, 0.5f + phi, view);
                                float full = 0, cached = 0;
                                m->evaluateBrdf(&full, 1, normal, rotation, &diffuse, &specular, lobe.data(),
                                                &fresnel, light, view, 1, nullptr, nullptr);
                                // The record takes in the frame, rotation, directions and light
                                // weight, but neither colours nor lobe values. Those arrive with
                                // the evaluation, so one record can be replayed for changing
                                // parameters. It must be filled before evaluateFromGeometryCache
                                // reads it.
                                m->precomputeGeometry(normal, rotation, weight, light, view, record.data());
                                m->evaluateFromGeometryCache(&cached, &diffuse, &specular, lobe.data(), &fresnel,
                                                             record.data());
                                // The weight is already part of the record, so the cached result
                                // is compared with 0.7 times the full one. The small absolute term
                                // covers results near 0.
                                EXPECT_NEAR(cached, weight * full, 5e-5f * std::fabs(full) + 1e-7f)
                                    << where << " light " << thetaL << " view " << thetaV << " phi " << phi;
                            }
            }
    }
    // An exact count, because the lower limit on the total could still hold after a single Ward
    // class dropped out of the factory list.
    EXPECT_EQ(wardClasses, 36);
}

}  // namespace
}  // namespace KORVELT::brdf
