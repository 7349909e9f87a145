// Gaussian lobe tables: the frame around the mirrored view, wrapping of the mean direction,
// theta blending and clamping, the normalisation N(sigma) against a hemisphere integral, the
// guarded degenerate tables, and the Gaussian2 wrapper's table size and forwarding.
#include "processing/brdf/gaussian_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "processing/brdf/phong_brdf_models.h"

namespace KORVELT::brdf {
namespace gaussian_brdf_model_test {

const float up[3] = {0, 0, 1};

// N(sigma) as the models use it.
float normalization(float sigma) {
    const float p = 0.099737905f * std::pow(sigma, 4.0f) + 0.007946787f * std::pow(sigma, 3.0f) +
                    0.15842627f * sigma * sigma + 0.0000097003694f * sigma + 0.15915492f;
    return 6.2831855f - 1.0f / p;
}

// A view at angle theta from the normal, in the x-z plane, and its mirror direction.
void viewAt(float theta, float* view, float* mirror) {
    view[0] = std::sin(theta);
    view[1] = 0;
    view[2] = std::cos(theta);
    mirror[0] = -view[0];
    mirror[1] = 0;
    mirror[2] = view[2];
}

TEST(GaussianBrdfModel, SingleAngleTableIgnoresTheViewAngle) {
    const GaussianBrdfModel<float, 1> model(1, 4, {0.3f});
    const float table[4] = {0, 0, 0.2f, 0.8f};
    for (const float theta : {0.0f, 0.4f, 1.2f}) {
        float view[3], mirror[3];
        viewAt(theta, view, mirror);
        EXPECT_NEAR(model.evaluateSpecularLobe(up, 0, table, mirror, view, mirror[2]), 0.8f / normalization(0.2f),
                    1e-5f)
            << theta;
    }
    EXPECT_EQ(model.getSpecularNormalization(table), 1.0f);
}

// x outside [-1, 1] wraps into the lower hemisphere of the mirrored view.
TEST(GaussianBrdfModel, WrappedMeanDirections) {
    const GaussianBrdfModel<float, 1> model(1, 4, {0.0f});
    struct Case {
        float x;
        float meanX;  // x' of the wrapped mean, whose third component is negative
    };
    const Case cases[] = {{1.5f, -0.5f}, {-1.5f, 0.5f}};
    for (const Case& c : cases) {
        const float table[4] = {c.x, 0, 0.3f, 1};
        const float z = std::sqrt(1 - c.meanX * c.meanX);
        // With normal and view along z the frame is (x, y, z) itself.
        const float lower[3] = {c.meanX, 0, -z}, upper[3] = {c.meanX, 0, z};
        EXPECT_NEAR(model.evaluateSpecularLobe(up, 0, table, lower, up, 0), 1 / normalization(0.3f), 1e-5f) << c.x;
        EXPECT_LT(model.evaluateSpecularLobe(up, 0, table, upper, up, z), 0.5f / normalization(0.3f)) << c.x;
    }
}

TEST(GaussianBrdfModel, ThetaBlendingAndClamping) {
    // Two entries of one lobe each, at 0.2 and 0.6 rad, equal widths and different weights.
    const GaussianBrdfModel<float, 1> model(1, 4, {0.2f, 0.6f});
    const float table[8] = {0, 0, 0.25f, 1.0f, 0, 0, 0.25f, 3.0f};
    const float n = normalization(0.25f);
    struct Case {
        float theta;
        float weight;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.2f, 1.0f}, {0.4f, 2.0f}, {0.5f, 2.5f}, {0.6f, 3.0f}, {1.2f, 3.0f}};
    for (const Case& c : cases) {
        float view[3], mirror[3];
        viewAt(c.theta, view, mirror);
        EXPECT_NEAR(model.evaluateSpecularLobe(up, 0, table, mirror, view, mirror[2]), c.weight / n, 2e-5f)
            << c.theta;
    }
}

// Two equal neighbouring angles select entry i rather than dividing 0 by 0.
TEST(GaussianBrdfModel, EqualNeighbouringAnglesUseTheLaterEntry) {
    const GaussianBrdfModel<float, 1> model(1, 4, {0.3f, 0.3f});
    const float table[8] = {0, 0, 0.25f, 1.0f, 0, 0, 0.25f, 3.0f};
    float view[3], mirror[3];
    viewAt(0.3f, view, mirror);
    EXPECT_NEAR(model.evaluateSpecularLobe(up, 0, table, mirror, view, mirror[2]), 3.0f / normalization(0.25f),
                2e-5f);
}

TEST(GaussianBrdfModel, RotationTurnsTheMeanDirection) {
    const GaussianBrdfModel<float, 0> model(1, 4, {0.0f});
    const float table[4] = {0.6f, 0, 0.2f, 1};
    // R maps (0.6, 0, z) to (0.6 cos a, -0.6 sin a, z).
    const float a = 0.5f;
    const float light[3] = {0.6f * std::cos(a), -0.6f * std::sin(a), 0.8f};
    EXPECT_NEAR(model.evaluateSpecularLobe(up, a, table, light, up, 0.8f), 1 / normalization(0.2f), 1e-4f);
    EXPECT_LT(model.evaluateSpecularLobe(up, 0, table, light, up, 0.8f), 0.5f / normalization(0.2f));
}

// N(sigma) is the hemisphere integral of exp(-theta^2 / (2 sigma^2)): the lobe of weight 1 at
// normal incidence integrates to 1 within 1 %.
TEST(GaussianBrdfModel, NormalizationMatchesTheHemisphereIntegral) {
    const GaussianBrdfModel<float, 1> model(1, 4, {0.0f});
    const int thetaSteps = 4000, phiSteps = 8;
    for (const float sigma : {0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) {
        const float table[4] = {0, 0, sigma, 1};
        double integral = 0, gaussian = 0;
        for (int i = 0; i < thetaSteps; ++i) {
            const double theta = (i + 0.5) * (M_PI / 2) / thetaSteps;
            const double dTheta = (M_PI / 2) / thetaSteps;
            gaussian += std::exp(-theta * theta / (2.0 * sigma * sigma)) * std::sin(theta) * dTheta * 2 * M_PI;
            for (int j = 0; j < phiSteps; ++j) {
                const double phi = (j + 0.5) * 2 * M_PI / phiSteps;
                const float light[3] = {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                        float(std::cos(theta))};
                integral += model.evaluateSpecularLobe(up, 0, table, light, up, light[2]) * std::sin(theta) * dTheta *
                            (2 * M_PI / phiSteps);
            }
        }
        EXPECT_NEAR(normalization(sigma) / gaussian, 1.0, 0.01) << sigma;
        EXPECT_NEAR(integral, 1.0, 0.01) << sigma;
    }
}

TEST(GaussianBrdfModel, DegenerateLobesStayFinite) {
    const GaussianBrdfModel<float, 1> model(3, 4, {0.0f});
    // A lobe without width, one whose (x, y) leaves no room for a third component, and one
    // regular lobe; only the regular lobe contributes at the mirror direction.
    const float table[12] = {0, 0, 0, 5, 0.9f, 0.9f, 0.3f, 1, 0, 0, 0.2f, 1};
    const float value = model.evaluateSpecularLobe(up, 0, table, up, up, 1);
    ASSERT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, 1 / normalization(0.2f), 1e-4f);

    // Below the surface, light = -view and an empty table.
    const float below[3] = {0.6f, 0, -0.8f}, view[3] = {-0.6f, 0, 0.8f};
    const float opposite[3] = {0.6f, 0, -0.8f};
    EXPECT_TRUE(std::isfinite(model.evaluateSpecularLobe(up, 0, table, below, view, 0)));
    EXPECT_TRUE(std::isfinite(model.evaluateSpecularLobe(up, 0, table, opposite, view, 0)));
    const GaussianBrdfModel<float, 1> empty(2, 4, {});
    EXPECT_EQ(empty.evaluateSpecularLobe(up, 0, table, up, up, 1), 0.0f);
    EXPECT_EQ(empty.getNumGaussianLobeParameters(), 0);
}

// Fewer than four parameters per lobe: the last lobe's missing values read as 0 instead of
// past the caller's table (an exactly sized heap block, so a sanitizer sees any overrun).
TEST(GaussianBrdfModel, ShortLobesNeverReadPastTheTable) {
    const GaussianBrdfModel<float, 1> single(2, 3, {0.0f});
    const std::vector<float> table = {0, 0, 0.2f, 0.7f, 0, 0.3f};
    ASSERT_EQ(single.getNumGaussianLobeParameters(), 6);
    // Lobe 0 is (0, 0, 0.2) with the weight read from lobe 1's x; lobe 1 has no weight.
    EXPECT_NEAR(single.evaluateSpecularLobe(up, 0, table.data(), up, up, 1), 0.7f / normalization(0.2f), 1e-5f);

    const GaussianBrdfModel<float, 1> blended(2, 3, {0.0f, 1.0f});
    const std::vector<float> twoEntries = {0, 0, 0.2f, 0.7f, 0, 0.3f, 0, 0, 0.2f, 0.7f, 0, 0.3f};
    float view[3], mirror[3];
    viewAt(0.5f, view, mirror);
    EXPECT_NEAR(blended.evaluateSpecularLobe(up, 0, twoEntries.data(), mirror, view, mirror[2]),
                0.7f / normalization(0.2f), 1e-5f);
}

TEST(GaussianBrdfModel, TableOperations) {
    const GaussianBrdfModel<float, 0> model(2, 4, {0.1f, 0.5f, 0.9f});
    EXPECT_EQ(model.getModelName().value(), EBrdfModelTypeBase::Gaussian);
    EXPECT_TRUE(model.isAnisotropic());
    EXPECT_FALSE((GaussianBrdfModel<float, 1>(2, 4, {0.1f}).isAnisotropic()));
    EXPECT_EQ(model.getNumSpecularLobeParameters(), 0);
    EXPECT_EQ(model.getNumGaussianLobeParameters(), 24);
    EXPECT_EQ(model.getNumParameters(axf::SpecularGaussianLobes), 24);

    std::vector<float> table(24, 5.0f);
    table[2] = 0.3f;
    table[6] = 0.45f;
    table[10] = 0.9f;  // second entry: not looked at by the width
    EXPECT_EQ(model.getLobeWidth(table.data()), 0.45f);
    EXPECT_EQ(model.lobeParameterFromWidth(0.7f), 0.7f);
    EXPECT_EQ((GaussianBrdfModel<float, 1>(0, 4, {0.1f}).getLobeWidth(table.data())), 0.0f);

    std::vector<float> optimizer(24);
    for (int i = 0; i < 24; ++i) optimizer[i] = float(i);
    model.restoreParametersFromBoundedOptimization(optimizer.data(), table.data(), nullptr);
    EXPECT_EQ(table, optimizer);
    model.initDefaultSpecularLobeParameters(table.data());
    EXPECT_EQ(table, std::vector<float>(24, 0.0f));

    float lobe[1] = {};
    const std::function<void()> refused[] = {
        [&] { model.scaleSpecularLobeParameters(lobe, 2, 0); },
        [&] { model.lobeParameterFromGloss(0.5f, 0); },
        [&] { model.glossFromLobeParameter(0.5f, 0); },
        [&] { model.getGlossUpperBound(0); },
        [&] { model.getGlossLowerBound(0); },
        [&] { model.initSpecularLobeParameters(lobe, 0.5f, 1.0f); },
    };
    for (const auto& call : refused) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Not implemented");
        }
    }
}

TEST(Gaussian2BrdfModelWrapper, TableSizeAndForwarding) {
    const auto phong = std::make_shared<PhongNormalizedBrdfModel<float>>();
    const Gaussian2BrdfModelWrapper<float> wrapper(phong, 2, 3, 5);
    EXPECT_EQ(wrapper.getModelName().value(), EBrdfModelTypeBase::Gaussian2);
    EXPECT_EQ(wrapper.getNumParameters(axf::SpecularGaussianLobes), 22);
    EXPECT_EQ(wrapper.getNumParameters(axf::SpecularLobes), 1);
    EXPECT_EQ(wrapper.getNumParameters(axf::DiffuseColor), 3);
    EXPECT_FALSE(wrapper.isAnisotropic());
    const auto anisotropicPhong = std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>();
    const Gaussian2BrdfModelWrapper<float> anisotropic(anisotropicPhong, 2, 3, 5);
    EXPECT_TRUE(anisotropic.isAnisotropic());
    EXPECT_EQ(anisotropic.getNumParameters(axf::SpecularGaussianLobes), 44);
    EXPECT_EQ(anisotropic.getNumParameters(axf::SpecularLobes), 2);

    // Evaluation, caches and gloss go through the wrapped model.
    const float p[1] = {3}, light[3] = {0.3f, 0.1f, 0.948683f}, view[3] = {-0.2f, 0.2f, 0.959166f};
    const float diffuse[3] = {0.2f, 0.4f, 0.6f}, specular[3] = {0.5f, 0.5f, 0.5f};
    float a[3], b[3];
    wrapper.evaluateBrdf(a, 3, up, 0, diffuse, specular, p, nullptr, light, view, 1, nullptr, nullptr);
    phong->evaluateBrdf(b, 3, up, 0, diffuse, specular, p, nullptr, light, view, 1, nullptr, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]);
    EXPECT_EQ(wrapper.lobeParameterFromGloss(0.5f, 0), 7.0f);
    EXPECT_EQ(wrapper.getLobeWidth(p), phong->getLobeWidth(p));
    float lobe[1] = {};
    wrapper.initDefaultSpecularLobeParameters(lobe);
    EXPECT_EQ(lobe[0], 2.0f);
    wrapper.initSpecularLobeParameters(lobe, 0.5f, 1.0f);
    EXPECT_EQ(lobe[0], 7.0f);
    EXPECT_EQ(wrapper.getNumLobes(), 1);
    EXPECT_FALSE(wrapper.hasSheenLobe());
    EXPECT_FALSE(wrapper.hasFresnel());
}

}  // namespace gaussian_brdf_model_test
}  // namespace KORVELT::brdf
