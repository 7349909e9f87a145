// Ward models: the lobe kernels and matrices, the edge cases of the four forms, the answers of
// the query operations, the agreement of every evaluation path (batch, caches) with the full
// evaluator over a grid, and the normalisation of the lobes by numerical integration.
#include "processing/brdf/ward_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KORVELT::brdf {
namespace ward_brdf_models_test {

using Model = LambertBasedBrdfModel<float>;
constexpr float pi = 3.14159265f;

// One model behind the common interface, together with its template arguments. The base class does
// not expose them as such, so the tests take their expected answers from these copies; form + 1 is
// also the length of the lobe block.
struct WardCase {
    std::string name;
    std::shared_ptr<Model> model;
    int form, fresnel, normalized;
};

// Builds the three Fresnel combinations of one variant and form. The trailing numbers of each
// entry must repeat the template arguments of the model next to them, because the expectations are
// derived from them. F=0 with N=0 is not in the list.
template <template <class, int, int, int> class M, int A>
void addForm(std::vector<WardCase>& out, const std::string& name) {
    const std::string prefix = name + " A=" + std::to_string(A);
    out.push_back({prefix + " F=0 N=1", std::make_shared<M<float, A, 0, 1>>(), A, 0, 1});
    out.push_back({prefix + " F=1 N=0", std::make_shared<M<float, A, 1, 0>>(), A, 1, 0});
    out.push_back({prefix + " F=1 N=1", std::make_shared<M<float, A, 1, 1>>(), A, 1, 1});
}

// Adds the nine models of one variant: three forms with three Fresnel combinations each.
template <template <class, int, int, int> class M>
void addVariant(std::vector<WardCase>& out, const std::string& name) {
    addForm<M, 0>(out, name);
    addForm<M, 1>(out, name);
    addForm<M, 2>(out, name);
}

// The list is built on the first call and then shared, 4 variants * 9 = 36 models. The returned
// reference stays valid for all tests, which use the models through const operations.
const std::vector<WardCase>& allWardModels() {
    static const std::vector<WardCase> cases = [] {
        std::vector<WardCase> c;
        addVariant<Ward92BrdfModel>(c, "Ward92");
        addVariant<WardBalanced10BrdfModel>(c, "Balanced10");
        addVariant<WardDuer06BrdfModel>(c, "Duer06");
        addVariant<WardVRayBrdfModel>(c, "VRay");
        return c;
    }();
    return cases;
}

// The lobe block of a form with roughness values (ax, ay) and off-diagonal element c.
std::vector<float> lobeOf(int form, float ax, float ay, float c = 0) {
    // The block length follows the form. The isotropic block drops ay and c, the two-roughness
    // block drops c, so tests can pass one parameter set to all forms.
    if (form == 0) return {ax};
    if (form == 1) return {ax, ay};
    return {ax, c, ay};
}

float dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A unit direction at polar angle theta and azimuth phi around the normal n.
void around(const float* n, float theta, float phi, float* out) {
    // n has to be a unit vector, since it serves as the third axis of the frame. Theta above pi/2
    // points below the surface. Equal thetas with azimuths 0 and pi give a mirrored pair whose
    // half vector lies along n, which several tests rely on.
    const ward_detail::TangentFrame f = ward_detail::wardTangentFrame(n);
    const float st = std::sin(theta), ct = std::cos(theta), cp = std::cos(phi), sp = std::sin(phi);
    for (int i = 0; i < 3; ++i) out[i] = st * cp * f.t[i] + st * sp * f.b[i] + ct * n[i];
}

// Relative comparison with a small absolute floor. The exponential makes many lobe values almost
// 0, where a purely relative limit would fail on rounding; a NaN on either side fails.
void expectClose(float a, float b, const std::string& what, float relative = 2e-5f) {
    EXPECT_NEAR(a, b, relative * std::max(std::fabs(a), std::fabs(b)) + 1e-7f) << what;
}

// With this normal the cosine of a direction is simply its z component.
const float up[3] = {0, 0, 1};

TEST(WardLobes, LobeMatricesClampAndAgree) {
    struct Case {
        float lobe[3], expected[3];
    };
    // The diagonal holds the squared clamped roughness values. The limit of c is the axis
    // difference times the smaller axis: in the last row |0.3 - 0.25| * 0.25 = 0.0125, so -0.01
    // passes unchanged. The factor 10 applies to the squares: 0.1 and 0.5 differ by 25 there,
    // though only by 5 as roughness values.
    const Case cases[] = {
        {{0.2f, 0.5f, 0.1f}, {0.04f, 0.01f, 0.01f}},    // c clamped to |0.2 - 0.1| 0.1
        {{0.1f, 0.05f, 0.5f}, {0.01f, 0.0f, 0.25f}},    // axes differ by more than 10: c = 0
        {{0.7f, -0.2f, 0.001f}, {0.36f, 0.0f, 9e-6f}},  // roughness clamped to [0.003, 0.6]
        {{0.3f, -0.01f, 0.25f}, {0.09f, -0.01f, 0.0625f}},
    };
    for (const Case& c : cases) {
        float s[3];
        clampWardLobeMatrix(c.lobe, s);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], c.expected[i], 1e-7f) << c.lobe[0] << " " << i;
    }
    // Without an off-diagonal element the covariance matrix is the two-roughness one of the
    // clamped values, with the rotation in the same sense.
    for (const float rotation : {0.0f, 0.4f, -1.2f}) {
        const float lobe[3] = {0.8f, 0.0f, 0.2f};
        float m2[3], m1[3];
        // The matrix function clamps 0.8 to 0.6 itself; the one that takes roughness values gets
        // the 0.6 ready-made in the next line.
        const float s2 = wardInverseMatrixFromMatrix(lobe, rotation, m2);
        const float s1 = wardInverseMatrixFromAlphas(0.6f, 0.2f, rotation, m1);
        expectClose(s2, s1, "scale");
        for (int i = 0; i < 3; ++i) expectClose(m2[i], m1[i], "matrix entry " + std::to_string(i));
    }
}

TEST(WardLobes, AnisotropicKernelsWithEqualAxesAreTheIsotropicOnes) {
    const float nRaw[3] = {0.3f, -0.2f, 0.93f};
    const float len = std::sqrt(dot(nRaw, nRaw));
    // The normal must be unit length: the dot products below are used as cosines. A tilted normal
    // also shows that the tangent frame has no influence when both axes are equal.
    const float n[3] = {nRaw[0] / len, nRaw[1] / len, nRaw[2] / len};
    for (const float alpha : {0.05f, 0.2f, 0.5f}) {
        // Inverse of the covariance matrix alpha^2 I: for alpha 0.2 both diagonal entries are 25.
        // The isotropic kernels take the same k directly.
        const float k = 1 / (alpha * alpha), m[3] = {k, 0, k};
        for (const float tl : {0.0f, 0.4f, 1.2f})
            for (const float tv : {0.1f, 0.7f, 1.5f, 1.7f})
                for (const float pv : {0.5f, 2.8f}) {
                    float l[3], v[3];
                    around(n, tl, 1.0f, l);
                    around(n, tv, pv, v);
                    // The kernels expect a light cosine that is already floored at 0. The view may
                    // lie below the surface (1.7 is more than pi/2), and both kernels of a pair
                    // must treat that alike.
                    const float cl = std::max(dot(n, l), 0.0f);
                    const std::string at = "alpha " + std::to_string(alpha) + " tl " + std::to_string(tl) + " tv " +
                                           std::to_string(tv) + " pv " + std::to_string(pv);
                    expectClose(ward92LobeAnisotropic(n, m, l, v, cl), ward92Lobe(n, k, l, v, cl), at, 1e-4f);
                    expectClose(wardBalanced10LobeAnisotropic(n, m, l, v, cl), wardBalanced10Lobe(n, k, l, v, cl), at,
                                1e-4f);
                    // The isotropic 2006 kernel takes no light cosine, since its factor depends on
                    // the view only; its anisotropic counterpart has the parameter all the same.
                    expectClose(wardDuer06LobeAnisotropic(n, m, l, v, cl), wardDuer06Lobe(n, k, l, v), at, 1e-4f);
                    expectClose(wardVRayLobeAnisotropic(n, m, l, v, cl), wardVRayLobe(n, k, l, v, cl), at, 1e-4f);
                }
    }
}

// The four variants give the same name and leave the variant unset, so these two answers cannot
// tell them apart; the other answers depend only on the template arguments.
TEST(WardModels, QueryAnswers) {
    for (const WardCase& c : allWardModels()) {
        const Model& m = *c.model;
        EXPECT_EQ(m.getModelName().value(), EBrdfModelTypeBase::Ward) << c.name;
        EXPECT_FALSE(m.getModelVariant().isSet()) << c.name;
        EXPECT_EQ(m.getNumSpecularLobeParameters(), c.form + 1) << c.name;
        EXPECT_EQ(m.getNumGaussianLobeParameters() + m.getNumSheenLobeParameters(), 0) << c.name;
        EXPECT_EQ(m.getNumLobes(), 1) << c.name;
        EXPECT_EQ(m.getNumFresnelParameters(), 1) << c.name;
        EXPECT_FALSE(m.isEnergyPreserving() || m.hasSheenLobe() || m.hasColoredFresnel()) << c.name;
        EXPECT_EQ(m.isAnisotropic(), c.form != 0) << c.name;
        EXPECT_EQ(m.hasFresnel(), c.fresnel == 1) << c.name;
        EXPECT_EQ(m.hasNormalizedFresnel(), c.normalized == 1) << c.name;
        EXPECT_EQ(m.getFresnelNormalization(0.04f), 1.0f) << c.name;
        // Sizes are in bytes: 4 or 8 floats for the geometry record, 6 or 10 for the terms record,
        // which is two floats longer in either case. Callers divide by 4 to size a float buffer.
        EXPECT_EQ(m.getGeometryCacheSize(), c.form == 0 ? 16 : 32) << c.name;
        EXPECT_EQ(m.getTermsCacheSize(), c.form == 0 ? 24 : 40) << c.name;
    }
}

// Light and view along the normal: h = (0, 0, 2), no slope, E = 1; every form's kernel is 0.25
// and the normalised lobe of alpha 0.1 is 0.25 / (pi 0.01).
TEST(WardModels, LobeSeenFromItsPeak) {
    for (const WardCase& c : allWardModels()) {
        const std::vector<float> lobe = lobeOf(c.form, 0.1f, 0.1f);
        EXPECT_FLOAT_EQ(c.model->evaluateSpecularLobe(up, 0, lobe.data(), up, up, 1), 0.25f) << c.name;
        EXPECT_NEAR(c.model->evaluateNormalizedSpecularLobe(up, 0, lobe.data(), up, up, 1), 7.957747f, 2e-5f)
            << c.name;
        // 1 / (pi 0.01) is the factor between the two values above: 31.830988 * 0.25 = 7.957747.
        // It must come out the same from one, two or three lobe parameters.
        EXPECT_NEAR(c.model->getSpecularNormalization(lobe.data()), 31.830988f, 1e-4f) << c.name;
    }
}

// A view below the surface: the 1992 and 2006 forms use 0.1 for its cosine, the VRay form 1e-6
// and then the larger of that and cosLight.
TEST(WardModels, CosineFloorsForAViewBelowTheSurface) {
    const Ward92BrdfModel<float, 0, 0, 1> w92;
    const WardDuer06BrdfModel<float, 0, 0, 1> duer;
    const WardVRayBrdfModel<float, 0, 0, 1> vray;
    const float alpha = 0.5f, k = 1 / (alpha * alpha);
    struct Case {
        float viewTheta, lightTheta;
    };
    // The view cosines are about 0.051, -0.049 and -0.178, so the first view is still above the
    // surface but already under the floor of 0.1. The light is high enough in each case to keep
    // the half vector above the surface.
    const Case cases[] = {{1.52f, 0.3f}, {1.62f, 0.2f}, {1.75f, 1.3f}};
    for (const Case& c : cases) {
        float l[3], v[3];
        around(up, c.lightTheta, 0, l);
        around(up, c.viewTheta, pi, v);
        const float cl = l[2], cv = v[2];
        // Both conditions must hold for the formulas below: a view cosine of 0.1 or more would not
        // be floored, and a half vector below the surface would give no lobe at all.
        ASSERT_LT(cv, 0.1f);
        const float h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
        ASSERT_GT(h[2], 0);
        // |h|^2 / h.z^2 is 1 / cos^2 of the half angle, so the exponent is -k tan^2. The ratio
        // does not depend on the length of h, which therefore need not be normalised.
        const float e = std::exp(k * (1 - dot(h, h) / (h[2] * h[2])));
        const std::string at = "view theta " + std::to_string(c.viewTheta);
        // The expected values contain the light cosine: 0.25 / sqrt(cl cv) times cl is 0.25
        // sqrt(cl / cv), with cv replaced by 0.1. In the 2006 form cl cancels completely and 0.25
        // / cv remains.
        expectClose(w92.evaluateSpecularLobe(up, 0, &alpha, l, v, cl), 0.25f * std::sqrt(cl / 0.1f) * e, at);
        expectClose(duer.evaluateSpecularLobe(up, 0, &alpha, l, v, cl), 0.25f / 0.1f * e, at);
        // The light cosine exceeds both the view cosine and 1e-6 in all three cases, so it is what
        // divides here.
        expectClose(vray.evaluateSpecularLobe(up, 0, &alpha, l, v, cl), 0.25f / std::max(std::max(cv, 1e-6f), cl) * e,
                    at);
    }
}

TEST(WardModels, HalfVectorBelowTheSurfaceLeavesTheDiffuseTerm) {
    float l[3], v[3];
    // The z components are 0.362 and -0.801, so their sum is negative although the light itself is
    // above the surface and still gives a diffuse value.
    around(up, 1.2f, 0, l);
    around(up, 2.5f, pi, v);  // n . (l + v) < 0
    ASSERT_LT(l[2] + v[2], 0);
    const float diffuse = 0.4f, specular = 0.9f, f0 = 0.3f;
    for (const WardCase& c : allWardModels()) {
        const std::vector<float> lobe = lobeOf(c.form, 0.3f, 0.2f, 0.01f);
        float value = -1;
        c.model->evaluateBatch(up, 0.3f, &diffuse, &specular, lobe.data(), &f0, l, v, &value, 1);
        EXPECT_FLOAT_EQ(value, diffuse * l[2] / pi) << c.name;
        // The record differs from the direct evaluation here: it becomes all zeros, so a cached
        // evaluation loses the diffuse term of such a pair too. The fill with -1 shows that every
        // element is really written.
        std::vector<float> record(c.model->getTermsCacheSize() / 4, -1);
        c.model->precomputeTerms(up, 0.3f, 1, l, v, record.data());
        for (float x : record) EXPECT_EQ(x, 0) << c.name;
    }
}

TEST(WardModels, FresnelFactor) {
    const Ward92BrdfModel<float, 0, 0, 1> plain;
    const Ward92BrdfModel<float, 0, 1, 1> normalized;
    const Ward92BrdfModel<float, 0, 1, 0> schlick;
    const float alpha = 0.3f, diffuse = 0, specular = 1;
    // Diffuse 0 and specular 1 leave the lobe times the Fresnel factor. The plain model has no
    // such factor, so its result is the reference and the f0 handed to it does not matter.
    const auto specularAt = [&](const Model& m, float f0, const float* l, const float* v) {
        float value = 0;
        m.evaluateBatch(up, 0, &diffuse, &specular, &alpha, &f0, l, v, &value, 1);
        return value;
    };
    // F0 = 1 with the normalised factor: 1 at every angle.
    for (const float theta : {0.0f, 0.6f, 1.3f}) {
        float l[3], v[3];
        // Only for theta 0.4 would the pair be mirrored. These thetas give changing half vectors
        // and view angles, yet (F0 + (1 - F0) x) / F0 must stay 1 for F0 = 1.
        around(up, theta, 0, l);
        around(up, 0.4f, pi, v);
        expectClose(specularAt(normalized, 1, l, v), specularAt(plain, 0.5f, l, v), "theta " + std::to_string(theta));
    }
    // F0 = 0.04 at normal incidence of the half vector.
    expectClose(specularAt(schlick, 0.04f, up, up), 0.04f * specularAt(plain, 0, up, up), "F0 0.04");
    // A normalised factor with F0 at or below 0 divides by the smallest admissible F0, 0.015.
    float l[3], v[3];
    around(up, 1.0f, 0, l);
    around(up, 1.0f, pi, v);  // h along the normal, view . h = cos(1)
    // Schlick's power term: 1 - cos(1) = 0.4597, to the fifth power about 0.0205.
    const float x = std::pow(1 - std::cos(1.0f), 5.0f);
    for (const float f0 : {0.0f, -0.5f}) {
        // Only the divisor is floored. F0 = 0 gives 0.0205 / 0.015 = 1.37, while F0 = -0.5 keeps
        // its negative numerator: (-0.5 + 1.5 * 0.0205) / 0.015 is about -31.3.
        const float expected = (f0 + (1 - f0) * x) / 0.015f * specularAt(plain, 0, l, v);
        expectClose(specularAt(normalized, f0, l, v), expected, "F0 " + std::to_string(f0), 1e-4f);
    }
}

// The covariance form with c = 0 is the two-roughness form of the clamped values.
TEST(WardModels, CovarianceWithoutOffDiagonalIsTheTwoRoughnessForm) {
    // Same variant and Fresnel switches in both, so the lobe form is the only difference.
    const WardDuer06BrdfModel<float, 1, 1, 0> two;
    const WardDuer06BrdfModel<float, 2, 1, 0> covariance;
    const float n[3] = {0.2f, 0.1f, 0.97f};
    const float diffuse = 0.2f, specular = 0.7f, f0 = 0.05f;
    struct Case {
        // The two-roughness form evaluates its values as given, whereas the covariance form clamps
        // to [0.003, 0.6]. The second array therefore holds the clamped numbers by hand: 0.8
        // becomes 0.6 and 0.001 becomes 0.003.
        float covarianceLobe[3], clamped[2];
    };
    const Case cases[] = {
        {{0.1f, 0, 0.3f}, {0.1f, 0.3f}}, {{0.8f, 0, 0.2f}, {0.6f, 0.2f}}, {{0.001f, 0, 0.01f}, {0.003f, 0.01f}}};
    for (const Case& c : cases)
        for (const float rotation : {0.0f, 0.9f})
            for (const float tl : {0.05f, 0.5f, 1.2f})
                for (const float tv : {0.0f, 0.3f, 1.0f}) {
                    float l[3], v[3];
                    around(n, tl, 0.3f, l);
                    around(n, tv, 3.0f, v);
                    float a = 0, b = 0;
                    two.evaluateBatch(n, rotation, &diffuse, &specular, c.clamped, &f0, l, v, &a, 1);
                    covariance.evaluateBatch(n, rotation, &diffuse, &specular, c.covarianceLobe, &f0, l, v, &b, 1);
                    expectClose(b, a, "lobe " + std::to_string(c.covarianceLobe[0]), 1e-4f);
                }
}

TEST(WardModels, GeometryTerms) {
    const Ward92BrdfModel<float, 0, 0, 1> w92;
    const WardBalanced10BrdfModel<float, 0, 0, 1> balanced;
    const WardDuer06BrdfModel<float, 0, 0, 1> duer;
    const WardVRayBrdfModel<float, 1, 1, 0> vray;
    const float lobe[2] = {0.2f, 0.3f};
    // Evaluates the factor in front of the exponential in the local frame, where z is the normal.
    // Light and view lie on opposite sides with cosines a and b, which makes the vectors unit
    // length by construction.
    const auto term = [&](const Model& m, float a, float b) {
        const float l[3] = {std::sqrt(1 - a * a), 0, a}, v[3] = {-std::sqrt(1 - b * b), 0, b};
        float h[3];
        detail::halfVector(l, v, h);
        return m.evaluateGeometryTerm(0.5f, lobe, l, v, h);
    };
    struct Case {
        const char* name;
        const Model& model;
        float a, b, expected;
    };
    // Unlike the lobe kernels, this term is divided by the light cosine. VRay with a = 0.5 and b =
    // 0.2: 0.25 / max(0.2, 0.5) / 0.5 = 1, and a view at -0.3 changes nothing because the light
    // cosine is still the larger. For the 2006 form the view 0.05 is floored to 0.1, so 0.25 / 0.1
    // = 2.5.
    const Case cases[] = {
        {"1992 on the normal", w92, 1, 1, 0.25f},
        {"1992 grazing view", w92, 0.64f, 0.05f, 0.25f * std::sqrt(0.64f / 0.1f) / 0.64f},
        {"balanced on the normal", balanced, 1, 1, 0.25f},
        {"2006, view floored", duer, 1, 0.05f, 2.5f},
        {"VRay, light above the view", vray, 0.5f, 0.2f, 1.0f},
        {"VRay, view below the surface", vray, 0.5f, -0.3f, 1.0f},
        // A light on or below the horizon: 0, not a division by its cosine.
        {"1992, light on the horizon", w92, 0, 0.5f, 0},
        {"2006, light below", duer, -0.2f, 0.5f, 0},
        {"VRay, light below", vray, -0.2f, 0.5f, 0},
        {"balanced, light below", balanced, -0.2f, 0.9f, 0},
    };
    // The tolerance is relative, so the cases with the light on or below the horizon require an
    // exact 0.
    for (const Case& c : cases) EXPECT_NEAR(term(c.model, c.a, c.b), c.expected, 1e-5f * c.expected) << c.name;
}

// A scale of zero or a non-finite one gives a lobe of 0 on every path instead of infinite or
// undefined values; the diffuse term stays.
TEST(WardModels, DegenerateScaleGivesNoSpecularPart) {
    const float inf = std::numeric_limits<float>::infinity();
    float l[3], v[3];
    // The mirrored pair puts the half vector on the normal, where the slope is about 0. That is
    // the hard case for a roughness of 0: an infinite k times a slope of 0 is undefined, and the
    // exponential does not remove it.
    around(up, 0.3f, 0, l);
    around(up, 0.3f, pi, v);
    const float diffuse = 0.5f, specular = 1, f0 = 0.5f, weight = 1;
    for (const WardCase& c : allWardModels()) {
        if (c.form == 2) continue;  // the covariance form clamps its roughness values in the evaluation
        // A roughness of 0 makes the scale infinite, and an infinite roughness makes it 0. Neither
        // may reach the result.
        for (const std::vector<float>& lobe : {lobeOf(c.form, 0, 0.2f), lobeOf(c.form, inf, 0.2f)}) {
            const std::string at = c.name + " alpha " + std::to_string(lobe[0]);
            float value = -1;
            c.model->evaluateBatch(up, 0.2f, &diffuse, &specular, lobe.data(), &f0, l, v, &value, 1);
            EXPECT_FLOAT_EQ(value, diffuse * l[2] / pi) << at;
            // The normalised lobe has to return 0 itself; its callers would otherwise multiply an
            // infinite or undefined value into the sum.
            EXPECT_EQ(c.model->evaluateNormalizedSpecularLobe(up, 0.2f, lobe.data(), l, v, l[2]), 0) << at;
        }
    }
    // The cached paths use the roughness values unclamped, the covariance form included.
    for (const WardCase& c : allWardModels())
        for (const std::vector<float>& lobe : {lobeOf(c.form, 0, 0.2f), lobeOf(c.form, inf, 0.2f),
                                               lobeOf(c.form, c.form == 0 ? 0 : -0.1f, 0.2f)}) {
            // Forms with more than one parameter also get a first roughness of -0.1, whose product
            // with 0.2 is negative; the lobe must be 0 for it as well.
            const std::string at = c.name + " alpha " + std::to_string(lobe[0]);
            std::vector<float> record(c.model->getTermsCacheSize() / 4);
            // The record is computed without the lobe, so a bad roughness can only be caught
            // later, when the record is evaluated. With weight 1 the cached diffuse value equals
            // the direct one.
            c.model->precomputeTerms(up, 0.2f, weight, l, v, record.data());
            float value = -1, terms[3];
            c.model->evaluateFromGeometryCache(&value, &diffuse, &specular, lobe.data(), &f0, record.data());
            EXPECT_FLOAT_EQ(value, diffuse * l[2] / pi) << at;
            // The terms are diffuse, specular and the Fresnel power, in that order; here the
            // specular one must be an exact 0.
            c.model->computeBrdfTermsFromCache(terms, lobe.data(), record.data());
            EXPECT_EQ(terms[1], 0) << at;
        }
}

// A light below the horizon adds nothing, also in the forms whose factor does not vanish with
// cosLight.
TEST(WardModels, LightBelowTheHorizonAddsNothing) {
    float l[3], v[3];
    // The light cosine is -0.178 and the view cosine 0.98, so the half vector stays above the
    // surface. The exit for a half vector below it does not apply, and the light has to be
    // rejected by a check of its own.
    around(up, 1.75f, 0, l);
    around(up, 0.2f, pi, v);
    ASSERT_GT(l[2] + v[2], 0);
    const float diffuse = 0.5f, specular = 1, f0 = 0.5f;
    for (const WardCase& c : allWardModels()) {
        const std::vector<float> lobe = lobeOf(c.form, 0.5f, 0.5f);
        // The caller passes the light cosine floored at 0. The 2006 and VRay factors stay positive
        // for it, so the kernel must test for the light explicitly instead of relying on a product
        // with the cosine.
        EXPECT_EQ(c.model->evaluateSpecularLobe(up, 0, lobe.data(), l, v, 0), 0) << c.name;
        float value = -1;
        c.model->evaluateBatch(up, 0, &diffuse, &specular, lobe.data(), &f0, l, v, &value, 1);
        EXPECT_EQ(value, 0) << c.name;
        std::vector<float> record(c.model->getTermsCacheSize() / 4);
        c.model->precomputeTerms(up, 0, 1, l, v, record.data());
        float terms[3];
        c.model->computeBrdfTermsFromCache(terms, lobe.data(), record.data());
        // Diffuse and specular term together, so the cached path agrees with the direct one, which
        // returns 0 for such a light.
        EXPECT_EQ(terms[0] + terms[1], 0) << c.name;
    }
}

TEST(WardModels, EvaluationPathsAgreeWithTheFullEvaluator) {
    const float nRaw[3] = {0.1f, -0.2f, 0.97f};
    const float len = std::sqrt(dot(nRaw, nRaw));
    const float normal[3] = {nRaw[0] / len, nRaw[1] / len, nRaw[2] / len};
    // Lights over the whole sphere, views above the surface (a record keeps nothing of a pair
    // whose half vector points below it).
    std::vector<float> lights, views;
    // With every view above the surface, a half vector can only fall below it when the light is
    // below as well. The full evaluation is then 0, just like the empty record, so the two can be
    // compared for all 6 * 3 * 5 * 2 = 180 pairs.
    for (const float tl : {0.0f, 0.5f, 1.0f, 1.48f, 1.75f, 2.6f})
        for (const float pl : {0.0f, 1.7f, 3.5f})
            for (const float tv : {0.0f, 0.5f, 1.1f, 1.5f, 1.566f})
                for (const float pv : {0.2f, 3.0f}) {
                    float l[3], v[3];
                    around(normal, tl, pl, l);
                    around(normal, tv, pv, v);
                    // Directions are stored as consecutive triples, the layout evaluateBatch
                    // reads; element 3 i starts pair i in both arrays.
                    lights.insert(lights.end(), l, l + 3);
                    views.insert(views.end(), v, v + 3);
                }
    const std::size_t count = lights.size() / 3;
    const float diffuse = 0.3f, specular = 0.8f, fresnel = 0.06f, weight = 0.7f;
    struct Parameters {
        float ax, ay, c;
    };
    // The last two off-diagonal elements are dropped (axes too different); the first one stays.
    const Parameters parameters[] = {
        {0.2f, 0.2f, 0}, {0.2f, 0.3f, 0.015f}, {0.08f, 0.35f, 0.01f}, {0.5f, 0.15f, -0.02f}};
    for (const WardCase& wc : allWardModels()) {
        const Model& m = *wc.model;
        for (const Parameters& p : parameters)
            for (const float rotation : {0.0f, 0.7f, -2.0f}) {
                const std::vector<float> lobe = lobeOf(wc.form, p.ax, p.ay, p.c);
                const std::string where = wc.name + " rotation " + std::to_string(rotation) + " lobe " +
                                          std::to_string(p.ax) + "," + std::to_string(p.ay);
                std::vector<float> batch(count);
                // One call covers all pairs, so the loop below also checks that the batch keeps
                // the pairs in order and apart from each other.
                m.evaluateBatch(normal, rotation, &diffuse, &specular, lobe.data(), &fresnel, lights.data(),
                                views.data(), batch.data(), count);
                std::vector<float> geometry(m.getGeometryCacheSize() / 4), terms(m.getTermsCacheSize() / 4);
                for (std::size_t i = 0; i < count; ++i) {
                    const float* l = &lights[3 * i];
                    const float* v = &views[3 * i];
                    const std::string at = where + " pair " + std::to_string(i);
                    float full = 0;
                    m.evaluateBrdf(&full, 1, normal, rotation, &diffuse, &specular, lobe.data(), &fresnel, l, v, 1,
                                   nullptr, nullptr);
                    expectClose(batch[i], full, at + ": batch");

                    m.precomputeTerms(normal, rotation, weight, l, v, terms.data());
                    float t[3], cached = 0;
                    m.computeBrdfTermsFromCache(t, lobe.data(), terms.data());
                    m.evaluateFromGeometryCache(&cached, &diffuse, &specular, lobe.data(), &fresnel, terms.data());
                    // Rebuilds the Fresnel factor from t[2], which holds the power term without
                    // F0. F0 is 0.06, above the smallest divisor 0.015, so dividing by F0 itself
                    // is correct here.
                    float fresnelFactor = 1;
                    if (wc.fresnel == 1)
                        fresnelFactor = (fresnel + (1 - fresnel) * t[2]) / (wc.normalized == 1 ? fresnel : 1.0f);
                    // The weight went into the record, so t[0] and t[1] already carry it and it
                    // must not be applied again.
                    expectClose(cached, diffuse * t[0] + specular * fresnelFactor * t[1], at + ": terms");

                    // The geometry record alone gives the same value; without an off-diagonal
                    // element or clamping it is the weighted full evaluation.
                    m.precomputeGeometry(normal, rotation, weight, l, v, geometry.data());
                    float fromGeometry = 0;
                    // The same function reads the shorter geometry record here and the terms
                    // record above; both have to lead to the same value.
                    m.evaluateFromGeometryCache(&fromGeometry, &diffuse, &specular, lobe.data(), &fresnel,
                                                geometry.data());
                    expectClose(fromGeometry, cached, at + ": geometry record");
                    // Cached evaluation does not clamp the lobe, whereas the direct covariance
                    // evaluation limits or drops c. For that form with c other than 0 only the
                    // cached paths are compared with each other.
                    if (wc.form != 2 || p.c == 0) expectClose(fromGeometry, weight * full, at + ": geometry cache");
                }
            }
    }
}

// Each form's normalised lobe, integrated over the light directions for a view along the
// normal, reflects all the light for a narrow lobe (the forms are approximately normalised;
// their errors are of order alpha^2, here well below 1 %): alpha 0.05, and an anisotropic pair
// of the same area turned by a rotation.
TEST(WardModels, NarrowLobesAreNormalised) {
    // Normalised Fresnel is set but the Fresnel factor itself is off, so nothing but the lobe
    // enters the integral.
    const Ward92BrdfModel<float, 1, 0, 1> w92;
    const WardBalanced10BrdfModel<float, 1, 0, 1> balanced;
    const WardDuer06BrdfModel<float, 1, 0, 1> duer;
    const WardVRayBrdfModel<float, 1, 0, 1> vray;
    const Ward92BrdfModel<float, 0, 0, 1> w92Isotropic;
    const WardBalanced10BrdfModel<float, 0, 0, 1> balancedIsotropic;
    const WardDuer06BrdfModel<float, 0, 0, 1> duerIsotropic;
    const WardVRayBrdfModel<float, 0, 0, 1> vrayIsotropic;
    const Model* anisotropic[] = {&w92, &balanced, &duer, &vray};
    const Model* isotropic[] = {&w92Isotropic, &balancedIsotropic, &duerIsotropic, &vrayIsotropic};
    // For a view along the normal the half angle is half the light angle, so alpha 0.05 spreads
    // over about 0.1 rad of theta. A step is pi/2 / 3000 = 0.00052, which leaves some 190 steps
    // across the lobe.
    const int thetaSteps = 3000, phiSteps = 180;
    const double dTheta = (pi / 2) / thetaSteps, dPhi = 2 * pi / phiSteps;
    // Midpoint rule over the upper hemisphere. The sine is the solid angle element; there is no
    // further cosine because the lobe already includes that of the light. The sum is kept in
    // double since it adds 540000 small floats.
    const auto integrate = [&](const Model& m, const float* lobe, float rotation) {
        double sum = 0;
        for (int i = 0; i < thetaSteps; ++i) {
            const double theta = (i + 0.5) * dTheta;
            for (int j = 0; j < phiSteps; ++j) {
                float l[3];
                around(up, float(theta), float((j + 0.5) * dPhi), l);
                sum += m.evaluateNormalizedSpecularLobe(up, rotation, lobe, l, up, l[2]) * std::sin(theta);
            }
        }
        return sum * dTheta * dPhi;
    };
    // 0.04 * 0.0625 = 0.0025 = 0.05^2, so both lobes have the same normalisation factor. The
    // integral runs over the full circle, so the rotation of 0.6 must not change the result.
    const float alpha = 0.05f, pair[2] = {0.04f, 0.0625f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(integrate(*isotropic[k], &alpha, 0), 1.0, 0.01) << "isotropic form " << k;
        EXPECT_NEAR(integrate(*anisotropic[k], pair, 0.6f), 1.0, 0.01) << "anisotropic form " << k;
    }
}

}  // namespace ward_brdf_models_test
}  // namespace KORVELT::brdf
