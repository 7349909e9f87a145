// Cook-Torrance and GGX models: edge cases of the lobes, records and flags, and the
// consistency of every evaluation path (batch, caches, fast paths) with the full evaluator
// over a grid of directions, rotations and parameters.
#include "processing/brdf/ggx_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/brdf/cook_torrance_brdf_model.h"

namespace KORVELT::brdf {
namespace {

using Model = LambertBasedBrdfModel<float>;
using TR = MicrofacetTrowbridgeReitz<float>;

// Pairs a label for failure messages with a factory, so a test builds a fresh model for each case
// instead of sharing an instance. The fresnel value is handed to the evaluators by address as
// their single Fresnel parameter.
struct ModelCase {
    std::string name;
    std::function<std::unique_ptr<Model>()> make;
    float fresnel = 0.04f;
};

// The model type survives only inside the lambda, which captures nothing. Models of unrelated
// template classes can therefore sit in one vector and be used through the base interface.
template <class M>
ModelCase model(std::string name, float fresnel = 0.04f) {
    return {std::move(name), [] { return std::make_unique<M>(); }, fresnel};
}

// Every GGX class that evaluates without albedo tables, and the isotropic Cook-Torrance ones.
std::vector<ModelCase> evaluableModels() {
    // A model added here must work with both roughness sets and both rotations of the agreement
    // test, and with zero roughness and zero F0 in the degenerate test. The classic Cook-Torrance
    // entry replaces the default Fresnel parameter 0.04 with 1.5.
    return {
        model<GGXBrdfModelSmithFSchlick<float, 1, 0>>("SmithFSchlick iso"),
        model<GGXBrdfModelSmithFSchlick<float, 0, 0>>("SmithFSchlick aniso"),
        model<GGXBrdfModelSmithFSchlick<float, 1, 1>>("SmithFSchlick iso coloured"),
        model<GGXBrdfModelSmithFSchlick<float, 0, 1>>("SmithFSchlick aniso coloured"),
        model<GGXBrdfModelHeightCorrelatedSmithFSchlick<float, 1, 0>>("HeightCorrelated iso"),
        model<GGXBrdfModelHeightCorrelatedSmithFSchlick<float, 0, 1>>("HeightCorrelated aniso coloured"),
        model<GGXBrdfModelHeightCorrelatedSmithFSchlickNormalized<float, 1, 0>>("HeightCorrelated normalised iso"),
        model<GGXBrdfModelHeightCorrelatedSmithFSchlickNormalized<float, 0, 0>>("HeightCorrelated normalised aniso"),
        model<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>>("NormalizedIsotropic"),
        model<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>>("NormalizedAnisotropic"),
        model<GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 2>>("MultiLobe iso 2"),
        model<GGXBrdfModelSmithFSchlickMultiLobe<float, 0, 3>>("MultiLobe aniso 3"),
        model<GGXBrdfModelSmithFSchlickNormalizedMultiLobe<float, 1, 4>>("NormalizedMultiLobe iso 4"),
        model<GGXBrdfModelSmithFSchlickNormalizedMultiLobe<float, 0, 2>>("NormalizedMultiLobe aniso 2"),
        model<EPGGXBrdfModel<float, 1, GGXKullaConty>>("EPGGX iso KullaConty"),
        model<EPGGXBrdfModel<float, 0, GGXKullaConty>>("EPGGX aniso KullaConty"),
        model<EPGGXBrdfModel<float, 1, GGXDassault>>("EPGGX iso Dassault"),
        model<EPGGXBrdfModel<float, 0, GGXDassault>>("EPGGX aniso Dassault"),
        model<GGXBrdfModel<float, TR, GGXTermsSmith, 0, 1, 0, GGXKullaConty, 1>>("GGX Smith aniso normalised KC"),
        model<GGXBrdfModel<float, TR, GGXTermsHeightCorrelated, 1, 1, 1, GGXDassault, 1>>("GGX HC iso N C Dassault"),
        model<CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0>>("CharlieSheen iso"),
        model<CharlieSheenGGXBrdfModelSmithFSchlickNormalized<float, 0, 0>>("CharlieSheen normalised aniso"),
        model<CharlieSheenEPGGXBrdfModel<float, 0, 1, GGXKullaConty>>("CharlieSheenEPGGX aniso N KC"),
        model<CookTorranceBrdfModelClassic<float, 1, 1>>("CookTorrance classic", 1.5f),
        model<CookTorranceBrdfModelFSchlick<float, 1, 1>>("CookTorrance FSchlick"),
        model<CookTorranceBrdfModelFSchlickNormalized<float, 1, 1>>("CookTorrance FSchlickNormalized"),
    };
}

// A lobe block for the model: roughness values from the list, lobe weights in between.
std::vector<float> lobeBlock(const Model& m, const std::vector<float>& roughness) {
    // The block is laid out lobe after lobe. A model with 12 parameters in 4 lobes has stride 3:
    // two roughness values, then the weight at indices 2, 5, 8 and 11.
    const int n = m.getNumSpecularLobeParameters(), lobes = m.getNumLobes();
    const int stride = n / lobes;
    // A weight slot exists only with more than one lobe; a single-lobe model uses its whole block
    // for roughness.
    const int roughnessCount = lobes > 1 ? stride - 1 : stride;
    std::vector<float> lobe(n);
    // Four weights allow at most four lobes. They sum to 1 only when all four are used; two lobes
    // get 0.6 + 0.25 = 0.85.
    const float weights[] = {0.6f, 0.25f, 0.1f, 0.05f};
    for (int k = 0; k < lobes; ++k) {
        // Starting at k shifts the roughness from lobe to lobe, so the lobes differ. With the list
        // 0.2, 0.45, 0.1, anisotropic lobe 0 gets 0.2 and 0.45, lobe 1 gets 0.45 and 0.1, and lobe
        // 2 wraps to 0.1 and 0.2. The list must not be empty, as its size is the divisor.
        for (int j = 0; j < roughnessCount; ++j) lobe[k * stride + j] = roughness[(k + j) % roughness.size()];
        if (lobes > 1) lobe[k * stride + roughnessCount] = weights[k];
    }
    return lobe;
}

// Writes a unit vector from angles in radians: theta is measured from the z axis, phi from x
// towards y.
void direction(float theta, float phi, float* d) {
    d[0] = std::sin(theta) * std::cos(phi);
    d[1] = std::sin(theta) * std::sin(phi);
    d[2] = std::cos(theta);
}

// Entry i of both arrays starts at float 3 * i, the layout evaluateBatch reads, so the two vectors
// must grow together.
struct Grid {
    std::vector<float> lights, views;  // pairs, 3 floats each
};

// Direction pairs around a tilted normal: normal, oblique, near-grazing, beyond the cut-off
// and below the horizon.
Grid directionGrid() {
    // Yields 6 * 3 light directions times 6 * 2 view directions, 216 pairs. At theta 0 the azimuth
    // has no effect, so those directions repeat.
    Grid g;
    const float degrees = 3.14159265f / 180;
    // The angles count from the z axis, not from the tilted normal the tests use. A light at 85
    // degrees is above the normal (0.1, -0.2, 0.97) at azimuth 0 but below its horizon at azimuth
    // 95, so the azimuths decide which side of the horizon such a direction falls on.
    const float thetas[] = {0, 30, 60, 85, 89.7f, 100};
    const float phis[] = {0, 95, 200};
    for (float tl : thetas)
        for (float pl : phis)
            for (float tv : thetas)
                for (float pv : {10.0f, 170.0f}) {
                    float l[3], v[3];
                    direction(tl * degrees, pl * degrees, l);
                    direction(tv * degrees, pv * degrees, v);
                    g.lights.insert(g.lights.end(), l, l + 3);
                    g.views.insert(g.views.end(), v, v + 3);
                }
    return g;
}

// The relative part follows the larger magnitude, and the absolute part 1e-7 keeps comparisons
// with 0 possible. Two values near 1 may differ by about 2e-5. A NaN on either side fails.
void expectClose(float a, float b, const std::string& what) {
    EXPECT_NEAR(a, b, 2e-5f * std::max(std::fabs(a), std::fabs(b)) + 1e-7f) << what;
}

// evaluateBrdf, called with one channel, is the reference for the batch and the geometry cache,
// while the terms cache is held against evaluateNormalizedSpecularLobe. The weight differs from 1,
// so a path that drops it or applies it twice shows up.
TEST(GGXBrdfModels, EvaluationPathsAgreeWithTheFullEvaluator) {
    const Grid grid = directionGrid();
    const std::size_t count = grid.lights.size() / 3;
    const float nRaw[3] = {0.1f, -0.2f, 0.97f};
    // The raw normal has length of about 0.995, so it is scaled to unit length before the dot
    // products below use it as a cosine.
    const float len = std::sqrt(nRaw[0] * nRaw[0] + nRaw[1] * nRaw[1] + nRaw[2] * nRaw[2]);
    const float normal[3] = {nRaw[0] / len, nRaw[1] / len, nRaw[2] / len};
    const float diffuse = 0.3f, specular = 0.8f, weight = 0.7f;
    for (const ModelCase& mc : evaluableModels()) {
        const auto m = mc.make();
        const float fresnel = mc.fresnel;
        // The second set has only two entries, so lobeBlock wraps around earlier and reuses its
        // values in the multi-lobe models.
        for (const std::vector<float>& roughness : {std::vector<float>{0.2f, 0.45f, 0.1f}, {0.05f, 0.3f}})
            for (float rotation : {0.0f, 0.7f}) {
                const std::vector<float> lobe = lobeBlock(*m, roughness);
                const std::string where = mc.name + " rotation " + std::to_string(rotation) + " roughness " +
                                          std::to_string(roughness[0]);
                std::vector<float> batch(count);
                m->evaluateBatch(normal, rotation, &diffuse, &specular, lobe.data(), &fresnel, grid.lights.data(),
                                 grid.views.data(), batch.data(), count);
                // The record sizes differ between models, so the buffers take the size from the
                // model itself. Both are overwritten for each pair.
                std::vector<unsigned char> geometry(m->getGeometryCacheSize()), terms(m->getTermsCacheSize());
                for (std::size_t i = 0; i < count; ++i) {
                    const float* l = &grid.lights[3 * i];
                    const float* v = &grid.views[3 * i];
                    const std::string at = where + " pair " + std::to_string(i);
                    float full = 0;
                    m->evaluateBrdf(&full, 1, normal, rotation, &diffuse, &specular, lobe.data(), &fresnel, l, v, 1,
                                    nullptr, nullptr);
                    expectClose(batch[i], full, at + ": batch");
                    // The record takes the directions, rotation and weight but no material
                    // parameter. Diffuse, specular, lobe and F0 arrive only at evaluation, so one
                    // record can serve many parameter sets.
                    m->precomputeGeometry(normal, rotation, weight, l, v, geometry.data());
                    float cached = 0;
                    m->evaluateFromGeometryCache(&cached, &diffuse, &specular, lobe.data(), &fresnel, geometry.data());
                    // The weight is stored in the record and multiplies the whole result, diffuse
                    // and specular alike.
                    expectClose(cached, weight * full, at + ": geometry cache");
                    m->precomputeTerms(normal, rotation, weight, l, v, terms.data());
                    float t[3];
                    m->computeBrdfTermsFromCache(t, lobe.data(), terms.data());
                    // Clamped because some grid lights lie below the horizon, and the lobe takes
                    // this cosine from the caller.
                    const float cosLight = std::max(normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2], 0.0f);
                    const float lobeValue =
                        m->evaluateNormalizedSpecularLobe(normal, rotation, lobe.data(), l, v, cosLight);
                    // Entry 1 of the terms is the weighted specular lobe without the specular
                    // colour; neither precomputeTerms nor the evaluation receives a colour or F0.
                    expectClose(t[1], weight * lobeValue, at + ": terms cache");
                }
            }
    }
}

// Runs the overrides of the two normalised classes against the base-class code on the same object.
// The isotropic class takes part in the cache comparison, the anisotropic one in the batch, lobe
// and cache comparisons.
TEST(GGXBrdfModels, FastPathsEqualTheGeneralPath) {
    using Iso = GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>;
    using Aniso = GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>;
    const Iso iso;
    const Aniso aniso;
    const Grid grid = directionGrid();
    const std::size_t count = grid.lights.size() / 3;
    // Already of unit length: 0.28 * 0.28 + 0.96 * 0.96 = 1. The x component is 0, which is why
    // the cosine below sums only y and z.
    const float normal[3] = {0, 0.28f, 0.96f};
    const float diffuse = 0.2f, specular = 0.9f, fresnel = 0.05f, weight = 1.3f;
    const float isoLobe = 0.25f, anisoLobe[2] = {0.12f, 0.4f};
    std::vector<float> fast(count), general(count);
    aniso.evaluateBatch(normal, 0.4f, &diffuse, &specular, anisoLobe, &fresnel, grid.lights.data(),
                        grid.views.data(), fast.data(), count);
    // The qualified name switches off virtual dispatch for this one call, so the base
    // implementation runs even though aniso overrides it. Without the qualifier the test would
    // compare the fast path with itself.
    aniso.Model::evaluateBatch(normal, 0.4f, &diffuse, &specular, anisoLobe, &fresnel, grid.lights.data(),
                               grid.views.data(), general.data(), count);
    // The base class writes 44 bytes; the overrides write 24 (isotropic) or 48 (anisotropic). The
    // 48-byte buffer is shared by both overrides, so a larger record needs a larger array here.
    unsigned char rootRecord[44], record[48];
    for (std::size_t i = 0; i < count; ++i) {
        const float* l = &grid.lights[3 * i];
        const float* v = &grid.views[3 * i];
        const std::string at = "pair " + std::to_string(i);
        expectClose(fast[i], general[i], at + ": anisotropic batch");
        const float cosLight = std::max(normal[1] * l[1] + normal[2] * l[2], 0.0f);
        // For this class the two lobe functions are expected to return the same value, so the
        // plain lobe serves as reference for the normalised one.
        expectClose(aniso.evaluateNormalizedSpecularLobe(normal, 0.4f, anisoLobe, l, v, cosLight),
                    aniso.evaluateSpecularLobe(normal, 0.4f, anisoLobe, l, v, cosLight), at + ": anisotropic lobe");
        const float* lobes[] = {&isoLobe, anisoLobe};
        const Model* models[] = {&iso, &aniso};
        for (int k = 0; k < 2; ++k) {
            float a = 0, b = 0;
            models[k]->precomputeGeometry(normal, 0.4f, weight, l, v, record);
            models[k]->evaluateFromGeometryCache(&a, &diffuse, &specular, lobes[k], &fresnel, record);
            // Writing and reading are both qualified: a record has to be read by the
            // implementation that wrote it, as the two layouts differ in size.
            models[k]->Model::precomputeGeometry(normal, 0.4f, weight, l, v, rootRecord);
            models[k]->Model::evaluateFromGeometryCache(&b, &diffuse, &specular, lobes[k], &fresnel, rootRecord);
            expectClose(a, b, at + (k == 0 ? ": isotropic cache" : ": anisotropic cache"));
        }
    }
}

float lobeAt(const Model& m, const float* lobe, float viewDegrees, float rotation = 0) {
    const float n[3] = {0, 0, 1};
    float v[3], l[3];
    direction(viewDegrees * 3.14159265f / 180, 0.3f, v);
    direction(40 * 3.14159265f / 180, 2.9f, l);
    return m.evaluateSpecularLobe(n, rotation, lobe, l, v, l[2]);
}

// Pins single values that the grid comparison cannot judge, since there all paths could agree on
// the same wrong number.
TEST(GGXBrdfModels, EdgeCases) {
    const GGXBrdfModelSmithFSchlick<float, 1, 0> iso;
    const GGXBrdfModelSmithFSchlick<float, 0, 0> aniso;
    const GGXBrdfModelSmithFSchlickMultiLobe<float, 1, 2> multi;
    const float alpha = 0.3f, pair[2] = {0.3f, 0.3f};

    // Brackets the view cut-off: the cosine is about 0.0070 at 89.6 degrees, where the lobe must
    // be exactly 0, and about 0.0105 at 89.4 degrees, where it must still be positive.
    EXPECT_EQ(lobeAt(iso, &alpha, 89.6f), 0.0f);
    EXPECT_GT(lobeAt(iso, &alpha, 89.4f), 0.0f);

    // Layout for two isotropic lobes: roughness, weight, roughness, weight. With no weight at all
    // the result must be exactly 0, which also rules out a NaN.
    const float zeroWeights[4] = {0.3f, 0, 0.2f, 0};
    EXPECT_EQ(lobeAt(multi, zeroWeights, 30), 0.0f);
    const float oneLobe[4] = {0.3f, 1, 0, 0};  // a weightless lobe of roughness 0
    // The second lobe must drop out completely. If its zero roughness produced an infinite value,
    // multiplying by weight 0 would give NaN and fail here.
    EXPECT_FLOAT_EQ(lobeAt(multi, oneLobe, 30), lobeAt(iso, &alpha, 30));

    // With equal roughness along both axes the lobe is round, so turning it must not matter. The
    // small tolerance leaves room for the rounding of the rotated coordinates.
    for (float rotation : {0.0f, 0.8f, -2.0f})
        EXPECT_NEAR(lobeAt(aniso, pair, 50, rotation), lobeAt(iso, &alpha, 50), 2e-6f) << rotation;

    // Terms record of a multi-lobe model with all weights 0.
    const float n[3] = {0, 0, 1}, v[3] = {0.5f, 0, 0.866f}, l[3] = {-0.5f, 0.1f, 0.86f};
    // Large enough for the 24-byte isotropic records written below, and reused for the
    // height-correlated model further down.
    unsigned char record[48];
    float terms[3];
    multi.precomputeTerms(n, 0, 1, l, v, record);
    multi.computeBrdfTermsFromCache(terms, zeroWeights, record);
    EXPECT_EQ(terms[1], 0.0f);

    // Height-correlated terms with the view along the normal use tV = 0, and the lobe agrees: a
    // direction along the normal leaves the other's masking.
    const GGXBrdfModelHeightCorrelatedSmithFSchlick<float, 1, 0> hc;
    const float up[3] = {0, 0, 1}, light[3] = {0.6f, 0, 0.8f};
    hc.precomputeTerms(n, 0, 1, light, up, record);
    hc.computeBrdfTermsFromCache(terms, &alpha, record);
    // The unnormalised half vector, light plus view. Its squared length is 0.36 + 3.24 = 3.6, so
    // the squared cosine to the normal is 3.24 / 3.6 = 0.9.
    float h[3] = {0.6f, 0, 1.8f};
    const float hl = std::sqrt(h[0] * h[0] + h[2] * h[2]);
    const float c2 = (h[2] / hl) * (h[2] / hl), a = alpha * alpha;
    // The Trowbridge-Reitz distribution written as 1 / (pi * a * e * e), with a as the squared
    // roughness. Here a = 0.09 and e = 0.1 / 0.09 + 0.9, about 2.011.
    const float e = (1 - c2) / a + c2;
    // Squared tangent of the light angle: 1 / 0.64 - 1 = 0.5625.
    const float tL = 1 / (0.8f * 0.8f) - 1;
    // The view term sqrt(1 + a * tV) is 1 because tV is 0, and the light one is sqrt(1.050625) =
    // 1.025, which gives about 0.2159. The light cosine is part of the lobe and cancels the one in
    // the denominator 4 * cosL * cosV, so 0.8 does not appear.
    const float expected = 0.5f / 3.14159265f / (a * e * e) / (1 + std::sqrt(1 + a * tL));
    EXPECT_NEAR(terms[1], expected, 1e-5f * expected);
    EXPECT_NEAR(hc.evaluateSpecularLobe(n, 0, &alpha, light, up, 0.8f), expected, 1e-5f * expected);
    // ... and so it is continuous there: a normal tilted by less than float rounding of the
    // cosine (1 exactly) and one just beyond it render alike.
    for (const float tilt : {1e-4f, 3e-4f}) {
        // For 1e-4 the subtracted 1e-8 is lost in float and the cosine is exactly 1; for 3e-4 the
        // 9e-8 survives and the cosine falls just below 1. The pair thus covers both sides of an
        // "is exactly 1" decision.
        const float tilted[3] = {0, tilt, std::sqrt(1 - tilt * tilt)};
        // Light and view are swapped against the check above: the light now lies along z, so its
        // cosine with the tilted normal is tilted[2].
        EXPECT_NEAR(hc.evaluateSpecularLobe(tilted, 0, &alpha, up, light, tilted[2]),
                    hc.evaluateSpecularLobe(n, 0, &alpha, up, light, 1.0f), 1e-3f * expected)
            << tilt;
    }

    // Grazing factor: 0 along the normal, 1 at the horizon, exponent 2 for rough lobes.
    const float rough = 0.5f, along[3] = {0, 0, 1}, horizon[3] = {1, 0, 0}, mid[3] = {0.6f, 0, 0.8f};
    EXPECT_EQ(iso.evaluateGrazingFactor(0, &alpha, along), 0.0f);
    // At the horizon the angle is 90 degrees, and three quarters of it is 67.5 degrees. Its sine,
    // about 0.9239, times 1.0823922 gives 1, so the factor in the line below is what scales the
    // horizon to 1.
    EXPECT_NEAR(iso.evaluateGrazingFactor(0, &alpha, horizon), 1.0f, 1e-6f);
    const float base = std::sin(0.75f * std::acos(0.8f)) * 1.0823922f;
    // For a view cosine of 0.8 the base is about 0.502, and squaring it gives about 0.252.
    EXPECT_NEAR(iso.evaluateGrazingFactor(0, &rough, mid), base * base, 1e-6f);
    const float roughPair[2] = {0.5f, 0.45f};
    // The pair 0.5 and 0.45 also counts as rough, and the result matches the isotropic one
    // although the lobe is rotated.
    EXPECT_NEAR(aniso.evaluateGrazingFactor(0.3f, roughPair, mid), base * base, 1e-6f);
}

TEST(GGXBrdfModels, CountsFlagsAndVariants) {
    // The rows fill this struct by position, so a new or moved field has to be changed in every
    // row. The byte sizes hold for float models.
    struct Expected {
        ModelCase model;
        // The sheen entry serves two checks: it is the number of sheen parameters, and 1 also
        // means that hasSheenLobe must be true.
        int lobeParameters, lobes, sheen;
        bool anisotropic, normalized, colored, energy, ross2005;
        int termsBytes, geometryBytes;
    };
    // Nothing is evaluated here, so the tabulated EPGGX can be listed without albedo tables and
    // the anisotropic Cook-Torrance without throwing. Lobe counts include weights: 4 anisotropic
    // lobes need 4 * (2 + 1) = 12 parameters, 3 isotropic ones 3 * (1 + 1) = 6.
    const std::vector<Expected> cases = {
        {model<GGXBrdfModelSmithFSchlick<float, 1, 0>>("SmithFSchlick"), 1, 1, 0, false, false, false, false, false, 24, 44},
        {model<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>>("NormIso"), 1, 1, 0, false, true, false, false, false, 24, 24},
        {model<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>>("NormAniso"), 2, 1, 0, true, true, false, false, false, 48, 48},
        {model<GGXBrdfModelSmithFSchlickMultiLobe<float, 0, 4>>("Multi"), 12, 4, 0, true, false, false, false, false, 48, 44},
        {model<GGXBrdfModelSmithFSchlickNormalizedMultiLobe<float, 1, 3>>("NormMulti"), 6, 3, 0, false, true, false, false, false, 24, 44},
        {model<EPGGXBrdfModel<float, 1, GGXTabulated>>("EPGGX"), 1, 1, 0, false, false, true, true, true, 24, 44},
        {model<GGXBrdfModelHeightCorrelatedSmithFSchlickNormalized<float, 0, 0>>("HCNorm"), 2, 1, 0, true, true, false, false, true, 48, 44},
        {model<CharlieSheenEPGGXBrdfModel<float, 0, 1, GGXDassault>>("SheenEP"), 2, 1, 1, true, true, true, true, true, 48, 44},
        {model<CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0>>("Sheen"), 1, 1, 1, false, false, false, false, false, 24, 44},
        {model<CookTorranceBrdfModelFSchlickNormalized<float, 1, 0>>("CTaniso"), 2, 1, 0, true, true, false, false, false, 56, 44},
        {model<CookTorranceBrdfModelClassic<float, 1, 1>>("CTclassic"), 1, 1, 0, false, false, false, false, false, 56, 44},
    };
    for (const Expected& e : cases) {
        const auto m = e.model.make();
        const std::string& name = e.model.name;
        EXPECT_EQ(m->getNumSpecularLobeParameters(), e.lobeParameters) << name;
        EXPECT_EQ(m->getNumLobes(), e.lobes) << name;
        EXPECT_EQ(m->getNumFresnelParameters(), 1) << name;
        EXPECT_EQ(m->getNumSheenLobeParameters(), e.sheen) << name;
        EXPECT_EQ(m->hasSheenLobe(), e.sheen == 1) << name;
        EXPECT_TRUE(m->hasFresnel()) << name;
        EXPECT_EQ(m->isAnisotropic(), e.anisotropic) << name;
        EXPECT_EQ(m->hasNormalizedFresnel(), e.normalized) << name;
        EXPECT_EQ(m->hasColoredFresnel(), e.colored) << name;
        EXPECT_EQ(m->isEnergyPreserving(), e.energy) << name;
        EXPECT_EQ(m->getModelVariant().isSet(), e.ross2005) << name;
        // The variant is read only when it is expected to be set; the other models leave it unset.
        if (e.ross2005) {
            EXPECT_EQ(m->getModelVariant().value(), EBrdfModelVariantBase::Ross2005) << name;
        }
        // Searching from position 0 backwards can match only at the start, so this asks whether
        // the label begins with CT. The label therefore decides the expected type: a Cook-Torrance
        // row must carry that prefix and a GGX row must not.
        EXPECT_EQ(m->getModelName().value(),
                  name.rfind("CT", 0) == 0 ? EBrdfModelTypeBase::CookTorrance : EBrdfModelTypeBase::GGX)
            << name;
        // Other tests use fixed buffers of 44 and 48 bytes for these records; if a size grows,
        // they have to grow as well.
        EXPECT_EQ(m->getTermsCacheSize(), e.termsBytes) << name;
        EXPECT_EQ(m->getGeometryCacheSize(), e.geometryBytes) << name;
    }
}

TEST(GGXBrdfModels, AnisotropicCookTorranceThrowsBeforeComputing) {
    // Construction succeeds, and so do the queries of the counts test; only evaluation throws.
    const CookTorranceBrdfModelFSchlick<float, 1, 0> m;
    const float n[3] = {0, 0, 1}, lobe[2] = {0.2f, 0.3f}, f0 = 0.04f, one = 1;
    float value;
    // Turns the outcome of a call into text: the message of a runtime_error, or a fixed phrase
    // when nothing was thrown. An exception of another type passes through and fails the test.
    auto message = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // Null directions: nothing may be read before the refusal.
    EXPECT_EQ(message([&] { m.evaluateSpecularLobe(n, 0, lobe, nullptr, nullptr, 1); }),
              "Anisotropic CookTorrance not implemented yet!");
    EXPECT_EQ(message([&] { m.evaluateNormalizedSpecularLobe(n, 0, lobe, nullptr, nullptr, 1); }),
              "Anisotropic CookTorrance not implemented yet!");
    // Real directions are passed here, so this checks only the refusal. The value is never read.
    EXPECT_EQ(message([&] { m.evaluateBrdf(&value, 1, n, 0, &one, &one, lobe, &f0, n, n, 1, nullptr, nullptr); }),
              "Anisotropic CookTorrance not implemented yet!");
}

// The fast paths guard the roughness and F0 as the general path does: a zero roughness gives
// a specular part of 0 and F0 = 0 divides by the smallest admissible F0.
TEST(GGXBrdfModels, FastPathsGuardRoughnessAndF0) {
    const GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0> iso;
    const GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0> aniso;
    // Light and view mirror each other about z, so the half vector is the normal, and v.h and the
    // light cosine are both 0.8.
    const float n[3] = {0, 0, 1}, l[3] = {0.6f, 0, 0.8f}, v[3] = {-0.6f, 0, 0.8f};
    const float diffuse = 0.5f, specular = 1, f0 = 0.04f, zeroF0 = 0;
    const float zero = 0, zeroPair[2] = {0, 0.3f}, alpha = 0.3f, pair[2] = {0.3f, 0.3f};
    // The Lambert part alone: cosine over pi times the diffuse value, about 0.127. It is what
    // remains when the specular part is 0.
    const float diffuseOnly = 0.8f / 3.14159265f * diffuse;
    unsigned char record[48];
    float value = -1;
    // This one record serves the three evaluations that follow, which vary only the roughness and
    // F0.
    iso.precomputeGeometry(n, 0, 1, l, v, record);
    iso.evaluateFromGeometryCache(&value, &diffuse, &specular, &zero, &f0, record);
    EXPECT_NEAR(value, diffuseOnly, 1e-6f);
    // F0 = 0: the factor x = (1 - v.h)^5 over the smallest F0 0.015 instead of x / 0.
    const float minF0 = 0.015f, x = std::pow(1 - 0.8f, 5.0f);
    float withF0 = -1, withMin = -1;
    iso.evaluateFromGeometryCache(&withF0, &diffuse, &specular, &alpha, &zeroF0, record);
    iso.evaluateFromGeometryCache(&withMin, &diffuse, &specular, &alpha, &minF0, record);
    // Both results divide by 0.015, so only the Schlick numerators differ: x = 0.2^5 = 0.00032 for
    // F0 = 0 against 0.015 + 0.985 * 0.00032 = 0.0153152. The specular part for F0 = 0 is
    // therefore about 0.021 of the other one.
    EXPECT_NEAR(withF0 - diffuseOnly, (withMin - diffuseOnly) * x / (minF0 + (1 - minF0) * x), 1e-6f);
    aniso.precomputeGeometry(n, 0, 1, l, v, record);
    // A single zero in the pair is enough to switch off the specular part, even though the other
    // roughness is 0.3.
    aniso.evaluateFromGeometryCache(&value, &diffuse, &specular, zeroPair, &f0, record);
    EXPECT_NEAR(value, diffuseOnly, 1e-6f);
    EXPECT_EQ(aniso.evaluateNormalizedSpecularLobe(n, 0, zeroPair, l, v, 0.8f), 0.0f);
    // A batch of one reads the same arrays as single directions, which tests the guard of the
    // batch path separately from the cache path.
    aniso.evaluateBatch(n, 0, &diffuse, &specular, zeroPair, &f0, l, v, &value, 1);
    EXPECT_NEAR(value, diffuseOnly, 1e-6f);
    aniso.evaluateBatch(n, 0, &diffuse, &specular, pair, &zeroF0, l, v, &value, 1);
    EXPECT_TRUE(std::isfinite(value));
}

// Degenerate parameters and directions never give infinite or undefined values.
TEST(GGXBrdfModels, DegenerateInputsGiveFiniteResults) {
    const float n[3] = {0, 0, 1};
    const float s = std::sqrt(0.5f);
    struct Pair {
        const char* name;
        float light[3], view[3];
    };
    // Each row removes a different footing of the formulas. Opposite directions sum to the zero
    // vector, so no half vector can be normalised; the grazing view has cosine 0, a divisor in the
    // microfacet formula; the last view has a negative cosine.
    const Pair pairs[] = {
        {"oblique", {0.3f, 0.4f, std::sqrt(0.75f)}, {-0.6f, 0, 0.8f}},
        {"light = -view", {-s, 0, -s}, {s, 0, s}},
        {"grazing view", {0.6f, 0, 0.8f}, {-1, 0, 0}},
        {"sub-horizon view", {0.6f, 0, 0.8f}, {-0.8f, 0, -0.6f}},
    };
    for (const ModelCase& mc : evaluableModels()) {
        const auto m = mc.make();
        for (float r : {0.0f, 0.3f})
            for (float f0 : {0.0f, mc.fresnel}) {
                // Zero roughness lands beside 0.3: an anisotropic model gets the pair 0 and 0.3,
                // and in a multi-lobe model the next lobe starts with 0.3.
                std::vector<float> lobe = lobeBlock(*m, {r, 0.3f});
                const float d = 0.5f, sp = 0.5f;
                for (const Pair& p : pairs) {
                    const std::string at = mc.name + " " + p.name + " r " + std::to_string(r) + " F0 " +
                                           std::to_string(f0);
                    const float cosLight = std::max(p.light[2], 0.0f);
                    // Only the first of the three values is written and checked, because
                    // evaluateBrdf is asked for one channel.
                    float values[3], batch, cached, terms[3];
                    m->evaluateBrdf(values, 1, n, 0.3f, &d, &sp, lobe.data(), &f0, p.light, p.view, 0.8f, nullptr,
                                    nullptr);
                    m->evaluateBatch(n, 0.3f, &d, &sp, lobe.data(), &f0, p.light, p.view, &batch, 1);
                    std::vector<unsigned char> g(m->getGeometryCacheSize()), t(m->getTermsCacheSize());
                    m->precomputeGeometry(n, 0.3f, 1, p.light, p.view, g.data());
                    m->evaluateFromGeometryCache(&cached, &d, &sp, lobe.data(), &f0, g.data());
                    m->precomputeTerms(n, 0.3f, 1, p.light, p.view, t.data());
                    m->computeBrdfTermsFromCache(terms, lobe.data(), t.data());
                    // The single factors are tested by themselves, since a non-finite factor could
                    // be hidden in the full result by a guard or a cut-off.
                    const float more[] = {
                        m->evaluateSpecularLobe(n, 0.3f, lobe.data(), p.light, p.view, cosLight),
                        m->evaluateEnergyCompensation(cosLight, std::max(p.view[2], 0.0f), lobe.data(), &f0),
                        m->evaluateEnergyCompensationWithFresnel(cosLight, std::max(p.view[2], 0.0f), lobe.data(),
                                                                 &f0, 0.8f),
                        m->evaluateGrazingFactor(0.3f, lobe.data(), p.view),
                    };
                    for (float v : {values[0], batch, cached, terms[0], terms[1], terms[2]})
                        EXPECT_TRUE(std::isfinite(v)) << at;
                    for (float v : more) EXPECT_TRUE(std::isfinite(v)) << at;
                }
                // The geometry term is required to be finite for positive roughness only; zero
                // roughness is left out of this check. The call takes no normal, and the
                // directions are those of the oblique pair.
                if (r > 0) {
                    const float l[3] = {0.3f, 0.4f, std::sqrt(0.75f)}, v[3] = {-0.6f, 0, 0.8f};
                    EXPECT_TRUE(std::isfinite(m->evaluateGeometryTerm(0.3f, lobe.data(), l, v, nullptr))) << mc.name;
                }
            }
    }
}

}  // namespace
}  // namespace KORVELT::brdf
