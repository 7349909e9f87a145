// The cosine-power models: names, encodings, lobe values at the worked directions, gloss and
// width conversions, packing, hemisphere integrals of the normalised Phong lobes and finite
// values for degenerate inputs.
#include "processing/brdf/phong_brdf_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KORVELT::brdf {
namespace {

using Model = LambertBasedBrdfModel<float>;

// One line of the table the tests below loop over. A model added to it is at once held to the
// shared checks on names, gloss, packing and finite values, so its fields must describe the
// encoding exactly.
struct ModelRow {
    const char* name;
    std::shared_ptr<Model> model;
    EBrdfModelTypeBase::value_type kind;
    int lobeCount;
    float defaultParameter;
    // True when the lobe parameter is the cosine power itself, false when it is the base 2
    // logarithm of it. A stored 2 therefore means power 2 in the first case and power 4 in the
    // second.
    bool storesExponent;
    // Operation 5 with light = view = normal and the stored parameter 2.
    float atNormalWithTwo;
};

const float pi = 3.14159265358979f;

// Each call builds new model objects, so no test can pass state to another through them. The rows
// hold shared_ptr because a vector filled from a braced list copies its elements, which a
// unique_ptr member would forbid.
std::vector<ModelRow> allModels() {
    const float n4 = 4.0f;  // exponent of the stored log2 value 2
    return {
        {"Phong75", std::make_shared<Phong75BrdfModel<float>>(), EBrdfModelTypeBase::Phong, 1, 4, true, 1 / pi},
        {"PhongNormalized", std::make_shared<PhongNormalizedBrdfModel<float>>(), EBrdfModelTypeBase::Phong, 1, 2,
         false, (n4 + 1) / (2 * pi)},
        {"PhongCosineLobe93", std::make_shared<PhongCosineLobe93BrdfModel<float>>(), EBrdfModelTypeBase::Phong, 1,
         2, false, (n4 + 2) / (2 * pi)},
        {"BlinnPhong77", std::make_shared<BlinnPhong77BrdfModel<float>>(), EBrdfModelTypeBase::BlinnPhong, 1, 16,
         true, 1 / pi},
        {"BlinnPhongNormalized", std::make_shared<BlinnPhongNormalizedBrdfModel<float>>(),
         EBrdfModelTypeBase::BlinnPhong, 1, 4, false, (n4 + 2) / (8 * pi)},
        {"BlinnPhongCosineLobeLike", std::make_shared<BlinnPhongCosineLobeLikeBrdfModel<float>>(),
         EBrdfModelTypeBase::BlinnPhong, 1, 4, false, (n4 + 6) / (8 * pi)},
        {"BlinnPhongNormalizedVRay", std::make_shared<BlinnPhongNormalizedVRayBrdfModel<float>>(),
         EBrdfModelTypeBase::BlinnPhong, 1, 4, false, (n4 + 1) / (8 * pi)},
        {"BlinnPhongNormalizedAS", std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 1>>(),
         EBrdfModelTypeBase::BlinnPhong, 1, 4, false, (n4 + 1) / (8 * pi)},
        {"BlinnPhongNormalizedAS anisotropic", std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(),
         EBrdfModelTypeBase::BlinnPhong, 2, 4, false, (n4 + 1) / (8 * pi)},
    };
}

const float up[3] = {0, 0, 1};

// Runs the same checks over both encodings and both lobe counts. Buffers are pre-filled with
// values a model would not produce, so a write beyond the model's lobe count shows up as a changed
// entry.
TEST(PhongBrdfModels, IdentityCountsAndDefaults) {
    for (const ModelRow& row : allModels()) {
        SCOPED_TRACE(row.name);
        const Model& m = *row.model;
        EXPECT_EQ(m.getModelName().value(), row.kind);
        EXPECT_FALSE(m.getModelVariant().isSet());
        EXPECT_EQ(m.getNumSpecularLobeParameters(), row.lobeCount);
        // Two lobe parameters and anisotropy go together in this table: the row with one exponent
        // per axis is the one that must report true.
        EXPECT_EQ(m.isAnisotropic(), row.lobeCount == 2);
        EXPECT_FALSE(m.hasFresnel() || m.hasSheenLobe() || m.isEnergyPreserving());
        EXPECT_TRUE(m.hasNormalizedFresnel());
        EXPECT_EQ(m.getNumLobes(), 1);
        EXPECT_EQ(m.getGlossUpperBound(0), 1.0f);
        EXPECT_EQ(m.getGlossLowerBound(0), 0.0f);
        float lobe[2] = {-1, -1};
        m.initDefaultSpecularLobeParameters(lobe);
        for (int i = 0; i < row.lobeCount; ++i) EXPECT_EQ(lobe[i], row.defaultParameter);

        // Gloss 1 is the sharpest lobe: exponent 16384 or log2 exponent 14; gloss 0 the widest.
        EXPECT_EQ(m.lobeParameterFromGloss(1.0f, 0), row.storesExponent ? 16384.0f : 14.0f);
        // A gloss above 1 is clamped before the conversion. Unclamped, a log2 encoding would give
        // 2 * 14 = 28, a power of 2^28.
        EXPECT_EQ(m.lobeParameterFromGloss(2.0f, 0), row.storesExponent ? 16384.0f : 14.0f);
        EXPECT_EQ(m.lobeParameterFromGloss(0.0f, 0), row.storesExponent ? 1.0f : 0.0f);
        // The round trip is compared with a float tolerance, since the encodings that store the
        // power itself must pass through a power and a logarithm. For a log2 encoding the stored
        // value in between is 0.3 * 14 = 4.2.
        EXPECT_FLOAT_EQ(m.glossFromLobeParameter(m.lobeParameterFromGloss(0.3f, 0), 0), 0.3f);
        // The same stored 0.5 lies on different sides of the range. As a power its logarithm is
        // -1, below the scale, so gloss stops at 0; as a logarithm it is a valid value and gives
        // 0.5 / 14, about 0.036.
        EXPECT_EQ(m.glossFromLobeParameter(0.5f, 0), row.storesExponent ? 0.0f : 0.5f / 14.0f);
        // A negative power has no logarithm, so this input has to be caught before or after the
        // conversion rather than come out as NaN.
        EXPECT_EQ(m.glossFromLobeParameter(-1.0f, 0), 0.0f);
        EXPECT_EQ(m.glossFromLobeParameter(1e9f, 0), 1.0f);

        // A zero lobe parameter from gloss (the log2 encodings at gloss 0) fills every entry.
        if (!row.storesExponent) {
            float zeros[2] = {7, 7};
            m.initSpecularLobeParameters(zeros, 0.0f, 1.0f);
            for (int i = 0; i < row.lobeCount; ++i) EXPECT_EQ(zeros[i], 0.0f);
        }

        // Doubling scales the stored value itself, also a log2 exponent.
        float scaled[2] = {3, 5};
        // For a log2 encoding this is a large step: a stored 3 becomes 6, so the power goes from 8
        // to 64. The second entry may change only for a model with two lobe parameters; otherwise
        // the 5 must survive.
        m.scaleSpecularLobeParameters(scaled, 2.0f, 0);
        EXPECT_EQ(scaled[0], 6.0f);
        EXPECT_EQ(scaled[1], row.lobeCount == 2 ? 10.0f : 5.0f);

        // Packing leaves values unchanged and restoring clamps at 0, and a log2 exponent at the
        // gloss scale's top of 14, far below its float overflow past 128; no Fresnel part.
        const float params[2] = {2.5f, 1.5f}, fresnel[1] = {0.5f};
        float packed[3] = {9, 9, 9};
        m.prepareSpecularParametersForBoundedOptimization(params, fresnel, packed, 0);
        EXPECT_EQ(packed[0], 2.5f);
        // The entry just after the lobe parameters must keep its 9. A model that packed a Fresnel
        // part would put the 0.5 here, at index 1 for one lobe parameter and index 2 for two.
        EXPECT_EQ(packed[row.lobeCount], 9.0f);
        const float optimizer[2] = {-1.0f, 3.0f};
        float restored[2] = {7, 7};
        // The null pointer stands where Fresnel values would be returned. Models without Fresnel
        // must not write through it.
        m.restoreParametersFromBoundedOptimization(optimizer, restored, nullptr);
        EXPECT_EQ(restored[0], 0.0f);
        EXPECT_EQ(restored[1], row.lobeCount == 2 ? 3.0f : 7.0f);
        const float far[2] = {150.0f, 1e30f};
        m.restoreParametersFromBoundedOptimization(far, restored, nullptr);
        EXPECT_EQ(restored[0], row.storesExponent ? 150.0f : 14.0f);
        // This branch can expect 14 without asking for the encoding, because the row with two lobe
        // parameters stores logarithms.
        if (row.lobeCount == 2) {
            EXPECT_EQ(restored[1], 14.0f);
        }
        // The two directions mirror each other about the normal, so the lobe is evaluated at its
        // peak with the values just restored. For the log2 rows that is a power of 2^14 = 16384,
        // where the normalisation factor is at its largest.
        const float light[3] = {0.6f, 0.0f, 0.8f}, view[3] = {-0.6f, 0.0f, 0.8f};
        EXPECT_TRUE(std::isfinite(m.evaluateNormalizedSpecularLobe(up, 0, restored, light, view, 0.8f)));
        // The specular-only restore is refused by each model in the table, although the combined
        // restore above accepted the same optimizer values.
        EXPECT_THROW(m.restoreSpecularParametersFromBoundedOptimization(optimizer, restored), std::runtime_error);
    }
}

TEST(PhongBrdfModels, LobeValuesAtTheNormal) {
    // Two entries are passed so that the anisotropic model can read one per axis; the others read
    // the first.
    const float two[2] = {2, 2};
    for (const ModelRow& row : allModels()) {
        SCOPED_TRACE(row.name);
        const Model& m = *row.model;
        EXPECT_NEAR(m.evaluateNormalizedSpecularLobe(up, 0, two, up, up, 1.0f), row.atNormalWithTwo, 1e-6f);
        // At the normal each cosine is 1, and 1 to any power stays 1. The normalised value checked
        // just before is therefore the normalisation factor alone, which is what the table column
        // lists.
        EXPECT_FLOAT_EQ(m.evaluateSpecularLobe(up, 0, two, up, up, 1.0f), 1.0f);
    }
    // A literal independent of the table's formulas: (4 + 1) / (2 * pi) = 0.7957747. It would
    // catch a mistake made in both the table and the model, such as using the stored 2 as the
    // power.
    EXPECT_NEAR(PhongNormalizedBrdfModel<float>().evaluateNormalizedSpecularLobe(up, 0, two, up, up, 1.0f),
                0.7957747f, 1e-7f);
}

TEST(PhongBrdfModels, ZeroCases) {
    const float p[2] = {2, 3};
    // The view 90 degrees or more from the mirrored light.
    const float light[3] = {0.6f, 0, 0.8f}, farView[3] = {0.28f, 0, -0.96f}, sideView[3] = {0, 1, 0};
    for (const ModelRow& row : allModels()) {
        if (row.kind != EBrdfModelTypeBase::Phong) continue;
        EXPECT_EQ(row.model->evaluateSpecularLobe(up, 0, p, light, sideView, 0.8f), 0.0f) << row.name;
        EXPECT_EQ(row.model->evaluateSpecularLobe(up, 0, p, light, farView, 0.8f), 0.0f) << row.name;
    }
    // light = -view: no half vector, no Blinn lobe.
    const float view[3] = {-0.6f, 0, -0.8f};
    for (const ModelRow& row : allModels()) {
        if (row.kind != EBrdfModelTypeBase::BlinnPhong) continue;
        EXPECT_EQ(row.model->evaluateNormalizedSpecularLobe(up, 0, p, light, view, 0.8f), 0.0f) << row.name;
    }
}

TEST(PhongBrdfModels, SecondNormalizedFormIgnoresItsParameterPointer) {
    const float p[2] = {2.5f, 1.5f};
    const float light[3] = {0.3f, 0.1f, 0.948683f}, view[3] = {-0.2f, 0.2f, 0.959166f};
    // The lambda is generic so that it sees the concrete class, on which the form with the extra
    // pointer is called. The reference to the base class then sends the second comparison through
    // the common interface.
    const auto check = [&](const auto& model) {
        // A null pointer in the extra place proves that it is not read; the lobe parameters come
        // from p in both calls.
        EXPECT_EQ(model.evaluateNormalizedSpecularLobe(up, 0.4f, p, nullptr, light, view, 0.948683f),
                  model.evaluateNormalizedSpecularLobe(up, 0.4f, p, light, view, 0.948683f));
        const Model& base = model;
        // Equality is exact, so the normalised value has to be this very float product of lobe and
        // factor, not a separately rounded formula.
        EXPECT_EQ(base.evaluateNormalizedSpecularLobe(up, 0.4f, p, light, view, 0.948683f),
                  base.evaluateSpecularLobe(up, 0.4f, p, light, view, 0.948683f) * base.getSpecularNormalization(p));
    };
    check(Phong75BrdfModel<float>());
    check(PhongCosineLobe93BrdfModel<float>());
    check(BlinnPhongNormalizedVRayBrdfModel<float>());
    check(BlinnPhongNormalizedASBrdfModel<float, 0>());
}

TEST(PhongBrdfModels, WidthConversions) {
    const float sixteen[1] = {16};
    // The width is pi / 2 divided by the stored value: 1.5707964 / 16 = 0.09817477.
    EXPECT_NEAR(BlinnPhong77BrdfModel<float>().getLobeWidth(sixteen), 0.09817477f, 1e-8f);
    // This model stores a logarithm, yet the inverse returns 16 and not 4. Width conversions work
    // on the stored number as it is, without going through the power.
    EXPECT_NEAR(PhongNormalizedBrdfModel<float>().lobeParameterFromWidth(0.09817477f), 16.0f, 1e-4f);
    const BlinnPhongNormalizedASBrdfModel<float, 0> anisotropic;
    const float p[2] = {2, 6};
    // The single width of an anisotropic lobe comes from the mean of the two parameters, (2 + 6) /
    // 2 = 4, giving about 0.393. Averaging the two widths instead would give about 0.524.
    EXPECT_FLOAT_EQ(anisotropic.getLobeWidth(p), 1.5707964f / 4);
    const auto widths = anisotropic.getLobeWidths(p);
    EXPECT_FLOAT_EQ(widths.first, 1.5707964f / 2);
    EXPECT_FLOAT_EQ(widths.second, 1.5707964f / 6);
    // An isotropic model reads the first entry only and reports it for both axes; the 6 in the
    // second place must have no effect.
    const auto same = BlinnPhongNormalizedBrdfModel<float>().getLobeWidths(p);
    EXPECT_EQ(same.first, same.second);
}

// With equal exponents the anisotropic Ashikhmin-Shirley lobe is the isotropic one.
TEST(PhongBrdfModels, AnisotropicAshikhminShirleyWithEqualExponents) {
    const BlinnPhongNormalizedASBrdfModel<float, 0> anisotropic;
    const BlinnPhongNormalizedASBrdfModel<float, 1> isotropic;
    const float both[2] = {3, 3};
    const float light[3] = {0.3f, 0.1f, 0.948683f}, view[3] = {-0.2f, 0.25f, 0.947365f};
    // With equal parameters the blend of the two powers is 2^3 = 8 for any azimuth, and the root
    // of (8 + 1) * (8 + 1) in the normalisation is 9, as in the isotropic form. What remains is
    // rounding, hence the tolerance.
    EXPECT_NEAR(anisotropic.evaluateNormalizedSpecularLobe(up, 0, both, light, view, 0.948683f),
                isotropic.evaluateNormalizedSpecularLobe(up, 0, both, light, view, 0.948683f), 1e-5f);
    // Unequal exponents: the lobe is narrower along the axis with the larger exponent.
    const float unequal[2] = {2, 6};
    // Both lights are tilted equally and the view is the normal, so the half vectors differ in
    // azimuth only. The power is 2^2 = 4 along x and 2^6 = 64 along y, which makes the cosine term
    // about 0.98 against 0.72.
    const float alongX[3] = {0.2f, 0, 0.979796f}, alongY[3] = {0, 0.2f, 0.979796f};
    EXPECT_GT(anisotropic.evaluateSpecularLobe(up, 0, unequal, alongX, up, 0.979796f),
              anisotropic.evaluateSpecularLobe(up, 0, unequal, alongY, up, 0.979796f));
    // A half vector straight down the third axis, seen from a normal it still faces: the
    // exponent blend would be 0 / 0; it counts as exponent 0 instead.
    const float tilted[3] = {0, 0.6f, -0.8f}, downLight[3] = {0.6f, 0, -0.8f}, downView[3] = {-0.6f, 0, -0.8f};
    // The half vector is (0, 0, -1). Power 0 turns the cosine term into 1 and leaves the
    // denominator: 0.64 is the cosine of light and view with the tilted normal, 0.8 that of the
    // half vector with the light.
    EXPECT_FLOAT_EQ(anisotropic.evaluateSpecularLobe(tilted, 0, unequal, downLight, downView, 0.64f),
                    1.0f / (0.64f * 0.8f));
}

// With the view along the normal the normalised Phong lobes of operation 5 integrate to 1 over
// the hemisphere of light directions (midpoint rule in theta and phi).
TEST(PhongBrdfModels, NormalizedPhongLobesIntegrateToOne) {
    const PhongNormalizedBrdfModel<float> normalized;
    const PhongCosineLobe93BrdfModel<float> cosineLobe;
    // With the view along the normal the lobe does not depend on phi, so a few phi steps are
    // enough and the accuracy rests on theta.
    const int thetaSteps = 2000, phiSteps = 16;
    for (const float p : {0.0f, 1.0f, 2.0f, 3.5f, 5.0f}) {
        const float lobe[1] = {p};
        // The sums are kept in double because 32000 small terms are added per model; in float the
        // rounding would build up.
        double sums[2] = {0, 0};
        for (int i = 0; i < thetaSteps; ++i) {
            const double theta = (i + 0.5) * (M_PI / 2) / thetaSteps;
            for (int j = 0; j < phiSteps; ++j) {
                const double phi = (j + 0.5) * 2 * M_PI / phiSteps;
                const float light[3] = {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                        float(std::cos(theta))};
                // The solid angle of one cell, sin(theta) * dTheta * dPhi. Without the sine the
                // cells near the pole would count too much.
                const double dOmega = std::sin(theta) * (M_PI / 2 / thetaSteps) * (2 * M_PI / phiSteps);
                sums[0] += normalized.evaluateNormalizedSpecularLobe(up, 0, lobe, light, up, light[2]) * dOmega;
                sums[1] += cosineLobe.evaluateNormalizedSpecularLobe(up, 0, lobe, light, up, light[2]) * dOmega;
            }
        }
        // Midpoint error for exponents up to 32 on this grid is far below 1e-3.
        EXPECT_NEAR(sums[0], 1.0, 1e-3) << "PhongNormalized, p = " << p;
        EXPECT_NEAR(sums[1], 1.0, 1e-3) << "PhongCosineLobe93, p = " << p;
    }
}

TEST(PhongBrdfModels, FiniteForDegenerateInputs) {
    const float zero[2] = {0, 0};
    // The lowest stored values, an ordinary pair and the top of the log2 scale, where the power is
    // 16384.
    const float lobes[3][2] = {{0, 0}, {2, 3}, {14, 14}};
    const float n[3] = {0, 0, 1};
    struct Pair {
        float light[3], view[3];
    };
    const Pair pairs[] = {
        {{0.6f, 0, 0.8f}, {-0.6f, 0, -0.8f}},  // light = -view
        {{0, 0, -1}, {0, 0, 1}},               // light below, opposite the view
        {{0.6f, 0, -0.8f}, {0, 0.6f, -0.8f}},  // both below
        {{1, 0, 0}, {-1, 0, 0}},               // grazing, opposite
        {{0, 0, 1}, {0, 0, 1}},
    };
    const float diffuse[3] = {0.5f, 0.5f, 0.5f}, specular[3] = {1, 1, 1};
    for (const ModelRow& row : allModels()) {
        for (const auto& lobe : lobes) {
            for (const Pair& pr : pairs) {
                // The light's cosine is cut at 0, as for a light below the surface. A lobe that
                // divides by it must cope with this 0.
                const float cosLight = std::max(pr.light[2], 0.0f);
                EXPECT_TRUE(std::isfinite(row.model->evaluateSpecularLobe(n, 0, lobe, pr.light, pr.view, cosLight)))
                    << row.name;
                float values[3];
                // The null pointers stand for the Fresnel and sheen parameters, which none of
                // these models has, so evaluateBrdf must not read them.
                row.model->evaluateBrdf(values, 3, n, 0, diffuse, specular, lobe, nullptr, pr.light, pr.view, 1,
                                        nullptr, nullptr);
                for (const float v : values) EXPECT_TRUE(std::isfinite(v)) << row.name << " p " << lobe[0];
            }
        }
        EXPECT_TRUE(std::isfinite(row.model->getSpecularNormalization(zero))) << row.name;
        // A stored power of 0 has the logarithm minus infinity; the clamp has to turn it into a
        // finite gloss.
        EXPECT_TRUE(std::isfinite(row.model->glossFromLobeParameter(0.0f, 0))) << row.name;
    }
}

}  // namespace
}  // namespace KORVELT::brdf
