// Clear-coat models: the worked values at normal incidence, the cases without coat, refraction
// of the caller's directions, the factories, and a grid of directions, roughness and index
// checked against Fresnel's equations and the microfacet formula evaluated in double.
#include "processing/brdf/clear_coat_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "processing/brdf/tests/coat_test_support.h"

namespace KORVELT::brdf {
namespace {

using test::key;

const float kNormal[3] = {0.0f, 0.0f, 1.0f};

// A null variant gives an unset key, which selects the model's default variant.
std::shared_ptr<ClearCoatTransmissionModel> transmission(const wchar_t* model, const wchar_t* variant) {
    return createClearCoatTransmissionModel(key<TransmissionModelEntry>(model), key<TransmissionVariantEntry>(variant));
}

// One row per concrete class. The first three square the one-way value for the round trip, the
// second also divides by the squared index: 0.9216 / 2.25 = 0.4096. The fourth gives 0.96 for both
// calls.
struct TransmissionCase {
    const wchar_t* model;
    const wchar_t* variant;
    const char* className;
    float oneWay;  // ior 1.5, along the normal
    float twoWay;
};

// 1 - 0.04 = 0.96 one way; 0.96^2 both ways; the compressed model divides by 1.5^2.
const TransmissionCase kTransmissionCases[] = {
    {L"RefractiveDirac", L"NoSolidAngleCompression", "RefractiveCCTModel", 0.96f, 0.9216f},
    {L"RefractiveDirac", nullptr, "RefractiveCCTModelAxF18", 0.96f, 0.4096f},
    {L"NonRefractiveDirac", nullptr, "NonRefractiveCCTModel", 0.96f, 0.9216f},
    {L"NonRefractiveDirac", L"DSPBR2020x", "SimpleNonRefractiveCCTModel", 0.96f, 0.96f},
};

TEST(ClearCoatTransmissionTest, WorkedValuesAlongTheNormal) {
    for (const TransmissionCase& c : kTransmissionCases) {
        SCOPED_TRACE(c.className);
        const auto model = transmission(c.model, c.variant);
        // type_info::name() is implementation-defined and usually mangled, so the class name is
        // searched for within it.
        EXPECT_NE(std::string(typeid(*model).name()).find(c.className), std::string::npos);
        // The two-way call may overwrite its directions, so each model starts from fresh, mutable
        // arrays.
        float a[3] = {0, 0, 1}, b[3] = {0, 0, 1};
        EXPECT_NEAR(model->transmittance(kNormal, 1.5f, a), c.oneWay, 1e-6f);
        EXPECT_NEAR(model->transmittanceTwoWay(kNormal, 1.5f, a, b), c.twoWay, 1e-6f);
    }
}

// An index of 1 means no optical boundary. Results are compared exactly, because a coat that is
// absent must not alter the layer below even by rounding.
TEST(ClearCoatTransmissionTest, WithoutCoatEverythingPassesAndDirectionsStay) {
    const float dir[3] = {0.6f, 0.0f, 0.8f};
    for (const TransmissionCase& c : kTransmissionCases) {
        SCOPED_TRACE(c.className);
        const auto model = transmission(c.model, c.variant);
        float a[3] = {0.6f, 0.0f, 0.8f}, b[3] = {0.0f, -0.6f, 0.8f};
        EXPECT_EQ(model->transmittance(kNormal, 1.0f, dir), 1.0f);
        EXPECT_EQ(model->transmittanceTwoWay(kNormal, 1.0f, a, b), 1.0f);
        // Even the refracting models have to leave the caller's arrays bit for bit as they were.
        EXPECT_EQ(a[0], 0.6f);
        EXPECT_EQ(b[1], -0.6f);
    }
    const RoughClearCoatReflectionAxF18 rough;
    EXPECT_EQ(rough.evaluate(kNormal, 1.0f, 0.2f, dir, dir), 0.0f);
}

// Fresnel's equations would still pass about 0.029 at this cosine for index 1.5, so the exact 0
// comes from a cutoff near the horizon. The loop covers the first three rows of the table; the
// fourth model is not held to this.
TEST(ClearCoatTransmissionTest, GrazingDirectionPassesNothing) {
    const float c = 0.005f;
    const float dir[3] = {std::sqrt(1.0f - c * c), 0.0f, c};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kTransmissionCases[i].className);
        EXPECT_EQ(
            transmission(kTransmissionCases[i].model, kTransmissionCases[i].variant)->transmittance(kNormal, 1.5f, dir),
            0.0f);
    }
}

// The same result for 1.2 and 2.0 has to hold at cosines 1, 0.8 and 0.28, one way and both ways.
// The direction a also survives both two-way calls, as this model does not refract.
TEST(ClearCoatTransmissionTest, SimpleModelIgnoresTheIndex) {
    const SimpleNonRefractiveCCTModel model;
    const float dirs[][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0.96f, 0, 0.28f}};
    for (const auto& d : dirs) {
        float a[3] = {d[0], d[1], d[2]}, b[3] = {0, 0, 1};
        EXPECT_EQ(model.transmittance(kNormal, 1.2f, d), model.transmittance(kNormal, 2.0f, d));
        const float t12 = model.transmittanceTwoWay(kNormal, 1.2f, a, b);
        EXPECT_EQ(t12, model.transmittanceTwoWay(kNormal, 2.0f, a, b));
        EXPECT_EQ(a[0], d[0]);
    }
}

TEST(ClearCoatTransmissionTest, RefractionReplacesTheCallersDirections) {
    const RefractiveCCTModel model;
    const float ior = 1.5f;
    float a[3] = {0.6f, 0.0f, 0.8f}, b[3] = {0.0f, 0.6f, 0.8f};
    // Both arrays are inputs and outputs: after the call they hold the directions inside the coat,
    // 0.6 / 1.5 = 0.4 along the surface. A caller that still needs the outer directions must keep
    // its own copy.
    const float t = model.transmittanceTwoWay(kNormal, ior, a, b);
    // Tangential parts scaled by 1/ior, normal parts the refracted cosine.
    EXPECT_NEAR(a[0], 0.4f, 1e-6f);
    EXPECT_NEAR(a[2], std::sqrt(1.0f - 0.16f), 1e-6f);
    EXPECT_NEAR(b[1], 0.4f, 1e-6f);
    EXPECT_GT(t, 0.0f);

    // The second direction lies below the horizon: 0, the first already replaced.
    float c[3] = {0.6f, 0.0f, 0.8f}, d[3] = {0.0f, 0.6f, -0.8f};
    // The directions are handled in order, so a result of 0 does not mean that both arrays are
    // untouched.
    EXPECT_EQ(model.transmittanceTwoWay(kNormal, ior, c, d), 0.0f);
    EXPECT_NEAR(c[0], 0.4f, 1e-6f);
    EXPECT_EQ(d[1], 0.6f);
    EXPECT_EQ(d[2], -0.8f);

    // An index below 1 reflects totally beyond the critical angle: the direction stays.
    float e[3] = {0.8f, 0.0f, 0.6f}, f[3] = {0, 0, 1};
    // Snell's law would ask for a sine of 0.8 / 0.5 = 1.6, so no refracted direction exists to
    // write back.
    EXPECT_EQ(model.transmittanceTwoWay(kNormal, 0.5f, e, f), 0.0f);
    EXPECT_EQ(e[0], 0.8f);
}

// Each direction is put below the horizon in turn, then alpha is set to 0, where the microfacet
// distribution has no finite peak. The smooth coat returns 0 even for valid input, since it has no
// lobe.
TEST(ClearCoatReflectionTest, NothingBelowTheHorizonOrWithoutRoughness) {
    const RoughClearCoatReflectionAxF18 model;
    const float up[3] = {0, 0, 1}, below[3] = {0.6f, 0.0f, -0.8f};
    EXPECT_EQ(model.evaluate(kNormal, 1.5f, 0.3f, up, below), 0.0f);
    EXPECT_EQ(model.evaluate(kNormal, 1.5f, 0.3f, below, up), 0.0f);
    EXPECT_EQ(model.evaluate(kNormal, 1.5f, 0.0f, up, up), 0.0f);
    EXPECT_EQ(SmoothClearCoat().evaluate(kNormal, 1.5f, 0.3f, up, up), 0.0f);
}

// Independent references in double precision.
double fresnelReference(double ior, double ci) {
    // Snell's law for the squared sine inside the coat; ci is the cosine outside. A value of 1 or
    // more means total reflection, which must return before the square root.
    const double st2 = (1 - ci * ci) / (ior * ior);
    if (st2 >= 1) return 1;
    const double ct = std::sqrt(1 - st2);
    const double rs = (ci - ior * ct) / (ci + ior * ct);
    const double rp = (ior * ci - ct) / (ior * ci + ct);
    // Unpolarised light is the mean of both polarisations. At ci = 1 and index 1.5 the amplitudes
    // are -0.2 and 0.2, giving 0.04.
    return 0.5 * (rs * rs + rp * rp);
}

// GGX lobe with Schlick's Fresnel and height-correlated Smith shadowing; a is the light, b the
// view. The roughness enters as alpha directly, without squaring it first.
double roughReference(const double n[3], double ior, double alpha, const double a[3], const double b[3]) {
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double cA = dot(n, a), cB = dot(n, b);
    double h[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const double len = std::sqrt(dot(h, h));
    for (double& x : h) x /= len;
    const double f0 = std::pow((ior - 1) / (ior + 1), 2);
    // The angle to the half vector is the same from either direction, so h.b serves for both.
    const double fresnel = f0 + (1 - f0) * std::pow(1 - dot(h, b), 5);
    const double a2 = alpha * alpha;
    // 1 / c^2 - 1 is the squared tangent, so each term is 1 along the normal and g becomes 2 / (1
    // + 1) = 1.
    auto lambda = [a2](double c) { return std::sqrt(1 + a2 * (1 / (c * c) - 1)); };
    const double g = 2 / (lambda(cA) + lambda(cB));
    const double ch = dot(h, n);
    const double d = a2 / (M_PI * std::pow(ch * ch * (a2 - 1) + 1, 2));
    // Dividing by the view cosine alone leaves the light's cosine included in the value. Along the
    // normal with index 1.5 and alpha 0.2: d = 1 / (0.04 pi) = 7.96, and the result is 0.04 * 7.96
    // / 4 = 0.0796.
    return fresnel * g * d / (4 * cB);
}

// A light tilted from the normal by less than float rounding of its cosine (which rounds to 1
// below about 2.4e-4 rad) and one just beyond it render alike, as the formula in double does.
TEST(ClearCoatReflectionTest, ContinuousWhereTheLightNearsTheNormal) {
    const RoughClearCoatReflectionAxF18 model;
    const double normal[3] = {0, 0, 1};
    struct Case {
        double viewDegrees, roughness;
    };
    for (const Case c : {Case{37, 0.3}, Case{80, 0.6}}) {
        const double tv = c.viewDegrees * M_PI / 180;
        // The view leans to the side opposite the light's tilt, so the half vector lies between
        // them.
        const double view[3] = {-std::sin(tv), 0, std::cos(tv)};
        const float vf[3] = {float(view[0]), float(view[1]), float(view[2])};
        // At 1e-4 the cosine is 1 - 5e-9 and rounds to 1 in float; at 3e-4 it is 1 - 4.5e-8 and
        // rounds to the next float below 1. The sine survives in the x component both times.
        for (const double tilt : {0.0, 1e-4, 3e-4}) {
            const double light[3] = {std::sin(tilt), 0, std::cos(tilt)};
            const float lf[3] = {float(light[0]), float(light[1]), float(light[2])};
            const double expected = roughReference(normal, 1.5, c.roughness, light, view);
            const float got = model.evaluate(kNormal, 1.5f, float(c.roughness), lf, vf);
            std::printf("view %g deg, roughness %g, light tilt %g rad: %.7g (in double %.7g)\n", c.viewDegrees,
                        c.roughness, tilt, double(got), expected);
            // The tolerance is relative, so it is equally strict for both views, whatever the size
            // of the lobe.
            EXPECT_NEAR(got, expected, 2e-5 * expected)
                << "view " << c.viewDegrees << " roughness " << c.roughness << " tilt " << tilt;
        }
    }
}

TEST(ClearCoatModelsTest, GridAgainstReferences) {
    const NonRefractiveCCTModel dielectric;
    const RoughClearCoatReflectionAxF18 rough;
    const double normal[3] = {0, 0, 1};
    int checked = 0;
    for (const double ior : {1.2, 1.5, 2.0}) {
        // Angles run from 0.17 to 1.36 rad, whose cosine of 0.21 stays well clear of the grazing
        // cutoff.
        for (int ta = 1; ta < 9; ++ta) {
            const double thetaA = ta * 0.17;
            const double a[3] = {std::sin(thetaA), 0.0, std::cos(thetaA)};
            const float af[3] = {float(a[0]), float(a[1]), float(a[2])};
            const double t = 1 - fresnelReference(ior, a[2]);
            EXPECT_NEAR(dielectric.transmittance(kNormal, float(ior), af), t, 2e-6) << ior << " " << thetaA;
            for (int tb = 1; tb < 9; ++tb) {
                // 3.0 rad is almost opposite the first direction, so equal polar angles come close
                // to mirror reflection, where the lobe peaks; the others sample its flanks.
                for (const double phi : {0.4, 1.9, 3.0}) {
                    const double thetaB = tb * 0.17;
                    const double b[3] = {std::sin(thetaB) * std::cos(phi), std::sin(thetaB) * std::sin(phi),
                                         std::cos(thetaB)};
                    const float bf[3] = {float(b[0]), float(b[1]), float(b[2])};
                    for (const double alpha : {0.05, 0.2, 0.6}) {
                        const double expected = roughReference(normal, ior, alpha, a, b);
                        const double got = rough.evaluate(kNormal, float(ior), float(alpha), af, bf);
                        // The relative part governs bright values; the small absolute part keeps
                        // float noise from failing the test where the lobe has nearly vanished.
                        EXPECT_NEAR(got, expected, 2e-4 * expected + 1e-7)
                            << "ior " << ior << " alpha " << alpha << " thetaA " << thetaA << " thetaB " << thetaB;
                        ++checked;
                    }
                }
            }
        }
    }
    // 1728 combinations; the count would expose a loop that silently ran short.
    EXPECT_EQ(checked, 3 * 8 * 8 * 3 * 3);
}

TEST(ClearCoatFactoryTest, ReflectionModels) {
    // Without model and variant the factory returns the coat without lobe, whether or not the
    // Fresnel variant is given.
    EXPECT_FALSE(createClearCoatReflectionModel({}, {}, {})->hasLobe());
    EXPECT_FALSE(createClearCoatReflectionModel({}, {}, key<FresnelVariantEntry>(L"SimpleFresnel"))->hasLobe());
    const auto rough = createClearCoatReflectionModel(key<BrdfModelEntry>(L"GGX"), key<BrdfVariantEntry>(L"Ross2005"),
                                                      key<FresnelVariantEntry>(L"SimpleFresnel"));
    EXPECT_TRUE(rough->hasLobe());
    EXPECT_EQ(rough->getModel().wstring(), L"GGX");
    EXPECT_EQ(rough->getVariant().wstring(), L"Ross2005");

    // A lobe needs all three keys, each a supported one; a lone variant, or a foreign Fresnel
    // variant on a smooth coat, is refused as well.
    struct Refused {
        const wchar_t *model, *variant, *fresnel;
    };
    const Refused refused[] = {
        {L"GGX", L"Ross2005", nullptr},  {L"GGX", nullptr, L"SimpleFresnel"}, {L"Ward", L"Ross2005", L"SimpleFresnel"},
        {nullptr, L"Ross2005", nullptr}, {nullptr, nullptr, L"Schlick1994"},  {L"GGX", L"Ross2005", L"Schlick1994"},
    };
    for (const Refused& r : refused) {
        try {
            createClearCoatReflectionModel(key<BrdfModelEntry>(r.model), key<BrdfVariantEntry>(r.variant),
                                           key<FresnelVariantEntry>(r.fresnel));
            // ADD_FAILURE records the failure without throwing, so the remaining combinations
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid reflection model specification for coating layer");
        }
    }
}

TEST(ClearCoatFactoryTest, TransmissionModels) {
    // This variant selects the same class as no variant does. The temporary shared_ptr lives until
    // the end of the full expression, so the raw pointer is valid for the cast.
    EXPECT_NE(dynamic_cast<RefractiveCCTModelAxF18*>(transmission(L"RefractiveDirac", L"DSPBR2020x").get()), nullptr);
    // The model keeps the variant as it was requested: unset stays unset and is not replaced by a
    // default name.
    EXPECT_EQ(transmission(L"RefractiveDirac", nullptr)->getTransmissionVariant().isSet(), false);
    EXPECT_NE(
        dynamic_cast<NonRefractiveCCTModel*>(transmission(L"NonRefractiveDirac", L"NoSolidAngleCompression").get()),
        nullptr);
    EXPECT_FALSE(transmission(L"NonRefractiveDirac", L"DSPBR2020x")->usesTransmissionColor());
    auto message = [](const wchar_t* model) {
        try {
            transmission(model, nullptr);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        // Reached only if nothing was thrown; the text then differs from every expected message.
        return std::string("accepted");
    };
    // GGX gets a message of its own, while an absent and an unknown model share the general one.
    EXPECT_EQ(message(L"GGX"), "GGX transmission not supported");
    EXPECT_EQ(message(nullptr), "Invalid transmission model specification for coating layer");
    EXPECT_EQ(message(L"Unknown"), "Invalid transmission model specification for coating layer");
}

}  // namespace
}  // namespace KORVELT::brdf
