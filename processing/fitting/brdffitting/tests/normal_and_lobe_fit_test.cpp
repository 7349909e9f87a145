// The joint fit of the normal with the lobe: its parameter layout, and, on readings rendered with
// GGX at the six images of a ZRK6 (one plane of incidence) and over the hemisphere, the normal,
// the lobe and the amounts recovered together from starts where fitting them in turn stopped;
// the tilt across the plane of incidence stays at the start's. The same starts end short under
// the solver's default scaling and steps.
#include "processing/fitting/brdffitting/normal_and_lobe_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using Model = brdf::LambertBasedBrdfModel<float>;

// With the normalised Fresnel variant that the SVBRDF fit uses: the specular amount is the
// reflectance at normal incidence.
std::unique_ptr<Model> modelOf(int code) {
    brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(code));
    info.normalizeFresnelVariant();
    std::unique_ptr<Model> model(info.createModel());
    model->setFresnelUpperBound(1.0f);
    return model;
}

std::array<float, 3> tiltedAbout(float xDegrees, float yDegrees) {
    const float x = std::sin(xDegrees * 3.14159265f / 180.0f), y = std::sin(yDegrees * 3.14159265f / 180.0f);
    return {x, y, std::sqrt(1.0f - x * x - y * y)};
}

// Luminance records of the geometries, rendered with the parameters.
struct Readings {
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0.3f, 1.0f, 90.0f};
    std::vector<float> values;

    Readings(const Model& model, const std::vector<test::Geometry>& geometries, const test::RenderParameters& p) {
        std::vector<svbrdffitting::SampleIndex> indices;
        for (const test::Geometry& g : geometries) {
            std::vector<test::Measurement> one(1);
            one[0].view = g.view;
            one[0].lights = {g.light};
            test::render(model, p, one);
            values.push_back(one[0].value);
            testing::FakeSample<float> sample;
            sample.view = g.view;
            sample.lights = testing::pointLight(g.light);
            sample.values[svbrdffitting::ColorType::Luminance] = {one[0].value};
            indices.push_back(input.add(sample, svbrdffitting::ColorType::Luminance,
                                        svbrdffitting::LightType::DirectionalLight));
        }
        set.setSamples(input, indices, false);
    }
};

// A fit record of its own arrays.
struct Record {
    data::FittingData data;
    std::vector<float> lobe, fresnel;
    float color[1] = {0.0f};

    Record(std::array<float, 3> normal, float diffuse, float specular, std::vector<float> lobeValues, float f0,
           float rotation = 0.0f)
        : lobe(std::move(lobeValues)), fresnel{f0} {
        std::copy(normal.begin(), normal.end(), data.normal);
        data.diffuseAmount = diffuse;
        data.specularAmount = specular;
        data.specularLobeParameters = lobe.data();
        data.fresnelParameters = fresnel.data();
        data.diffuseColor = color;
        data.specularColor = color;
        data.rotation = rotation;
        data.diffuseFactor = 1.0f;
    }
};

TEST(NormalAndLobeFitTest, LayoutAddsTheNormalAfterTheLobesAndTheRotation) {
    metrics::FitMetric<float> metric;
    for (const int code : {45, 46}) {
        SCOPED_TRACE(code);
        const auto model = modelOf(code);
        const bool anisotropic = model->isAnisotropic();
        NormalAndLobeFitCostFunction cost(model.get(), &metric, true);
        const int lobeCount = model->getNumSpecularLobeParameters();
        ASSERT_EQ(cost.getNumParameters(), 2 + lobeCount + 1 + (anisotropic ? 1 : 0) + 2);
        test::RenderParameters some;
        some.diffuse = 0.2f;
        some.specular = 0.5f;
        some.lobe.assign(static_cast<std::size_t>(lobeCount), 0.2f);
        some.fresnel = {0.04f};
        Readings readings(*model, test::hemisphereGeometries(12), some);
        Record r(tiltedAbout(2.0f, -3.0f), 0.3f, 0.4f, std::vector<float>(static_cast<std::size_t>(lobeCount), 0.2f),
                 0.3f, 0.4f);
        r.lobe.back() = anisotropic ? 0.3f : 0.2f;
        cost.init(&readings.set, r.data, r.data.rotation, r.data.fresnelParameters, 1.0f, 0.0f, nullptr);
        std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()) + 1, 0.0f);
        cost.packParameters(r.data, p.data());
        EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(cost.getNumParameters()) - 2], r.data.normal[0] * 10.0f);
        EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(cost.getNumParameters()) - 1], r.data.normal[1] * 10.0f);

        Record back({0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, std::vector<float>(static_cast<std::size_t>(lobeCount), 0.0f), 0.0f);
        cost.unpackParameters(p.data(), back.data.diffuseAmount, back.data.specularAmount, back.lobe.data(),
                              back.fresnel.data(), back.data.rotation, 0);
        cost.unpackFurther(p.data(), back.data);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.data.normal[c], r.data.normal[c], 1e-6f);
        EXPECT_NEAR(back.data.diffuseAmount, 0.3f, 1e-6f);
        EXPECT_NEAR(back.data.specularAmount, 0.4f, 1e-6f);
        EXPECT_NEAR(back.fresnel[0], 0.3f, 1e-5f);
        // Fitted only by the anisotropic model, kept by the isotropic one.
        EXPECT_NEAR(back.data.rotation, 0.4f, 1e-6f);
        for (int k = 0; k < lobeCount; ++k) EXPECT_NEAR(back.lobe[static_cast<std::size_t>(k)], r.lobe[static_cast<std::size_t>(k)], 1e-5f);
    }
}

// Far beyond the unit disc, where the solver's first trials can reach, the normal keeps 80
// degrees from the zenith in the direction of its parameters (no normal in the surface plane).
TEST(NormalAndLobeFitTest, AFarNormalStaysEightyDegreesFromTheZenith) {
    metrics::FitMetric<float> metric;
    const auto model = modelOf(46);
    NormalAndLobeFitCostFunction cost(model.get(), &metric, true);
    test::RenderParameters some;
    some.diffuse = 0.2f;
    some.specular = 0.5f;
    some.lobe = {0.2f, 0.3f};
    some.fresnel = {0.04f};
    Readings readings(*model, test::hemisphereGeometries(12), some);
    Record r({0.0f, 0.0f, 1.0f}, 0.3f, 0.4f, {0.2f, 0.3f}, 0.3f);
    cost.init(&readings.set, r.data, r.data.rotation, r.data.fresnelParameters, 1.0f, 0.0f, nullptr);
    std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()) + 1, 0.0f);
    cost.packParameters(r.data, p.data());
    const std::size_t k = static_cast<std::size_t>(cost.getNumParameters()) - 2;
    for (const std::array<float, 2> far : {std::array<float, 2>{300.0f, -400.0f}, std::array<float, 2>{0.0f, 11.0f}}) {
        p[k] = far[0];
        p[k + 1] = far[1];
        cost.unpackFurther(p.data(), r.data);
        const float length = std::hypot(far[0], far[1]);
        EXPECT_NEAR(r.data.normal[2], std::cos(80.0f * 3.14159265f / 180.0f), 1e-5f);
        EXPECT_NEAR(r.data.normal[0], std::sin(80.0f * 3.14159265f / 180.0f) * far[0] / length, 1e-5f);
        EXPECT_NEAR(r.data.normal[1], std::sin(80.0f * 3.14159265f / 180.0f) * far[1] / length, 1e-5f);
        cost.setParameters(p.data());
        std::vector<float> residuals(static_cast<std::size_t>(cost.getNumBlocks()));
        cost.getAllResiduals(residuals.data(), 1);
        for (const float v : residuals) EXPECT_TRUE(std::isfinite(v));
    }
}

std::vector<test::Geometry> zrk6Images() {
    return test::instrumentImageGeometries(ov::measurement::ZRK6DeviceDescription(L"1"));
}

std::vector<test::Geometry> zrk12Spots() {
    return test::instrumentSpotGeometries(ov::measurement::ZRK12DeviceDescription(L"1"));
}

double relativeRms(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d += (a[i] - static_cast<double>(b[i])) * (a[i] - static_cast<double>(b[i]));
        s += static_cast<double>(b[i]) * b[i];
    }
    return std::sqrt(d / s);
}

// Noise-free readings of a plastic and a chrome with the normal tilted by 3 degrees within the
// plane of incidence (the y-z plane of the ZRK6 images and ZRK12 directions), from where the lobe
// and normal fits in turn left them: 1 degree short with a narrow lobe, short with the diffuse
// amount run to 0, or with F0 run down to its bound.
TEST(NormalAndLobeFitTest, RecoversNormalAndLobeTogether) {
    const auto model = modelOf(45);
    metrics::FitMetric<float> metric;
    struct Row {
        const char* what;
        std::vector<test::Geometry> geometries;
        float diffuse, specular, lobe, f0;
        std::array<float, 3> truth;
        std::array<float, 3> startNormal;
        float startLobe, startF0, startDiffuse, startSpecular;
    };
    const Row rows[] = {
        {"plastic, ZRK6, 1 degree short", zrk6Images(), 0.2f, 0.04f, 0.15f, 0.04f, tiltedAbout(0.0f, 3.0f),
         tiltedAbout(0.0f, 1.95f), 0.0887f, 0.04f, 0.207f, 0.04f},
        {"chrome, ZRK6, diffuse amount run to 0", zrk6Images(), 0.004f, 0.855f, 0.07f, 0.9f, tiltedAbout(0.0f, 3.0f),
         tiltedAbout(0.0f, 2.763f), 0.0701f, 0.387f, 8.6e-8f, 0.9647f},
        {"chrome, hemisphere, tilted both ways", test::denseHemisphereGeometries(120), 0.004f, 0.855f, 0.07f, 0.9f,
         tiltedAbout(2.0f, -3.0f), tiltedAbout(1.0f, -2.0f), 0.08f, 0.8f, 0.01f, 0.8f},
        // F0 on the lower bound of its range, where the stages before had run it: the fit starts
        // again from a metal's F0.
        {"chrome, ZRK12 spot directions, F0 on its bound", zrk12Spots(), 0.004f, 0.855f, 0.07f, 0.9f,
         tiltedAbout(0.0f, -3.0f), tiltedAbout(0.0f, -2.9f), 0.08f, 0.0150004f, 0.003f, 0.66f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::RenderParameters truth{.normal = row.truth, .diffuse = row.diffuse, .specular = row.specular,
                                     .lobe = {row.lobe}, .fresnel = {row.f0}};
        Readings readings(*model, row.geometries, truth);
        const auto rmsOf = [&](const Record& r) {
            test::RenderParameters fitted;
            fitted.normal = {r.data.normal[0], r.data.normal[1], r.data.normal[2]};
            fitted.diffuse = r.data.diffuseAmount;
            fitted.specular = r.data.specularAmount;
            fitted.lobe = r.lobe;
            fitted.fresnel = r.fresnel;
            return relativeRms(Readings(*model, row.geometries, fitted).values, readings.values);
        };
        // Without the joint step's settings the same start ends short: the plain solver.
        double plainRms = 0.0;
        if (row.geometries.size() == 6) {
            auto cost = boost::make_shared<NormalAndLobeFitCostFunction>(model.get(), &metric, true);
            boost::shared_ptr<minimizer::NonlinearMinimizer<float>> plain(
                minimizer::createNonlinearMinimizer(2, cost.get(), cost->getNumParameters(), 1, nullptr, 0));
            NonlinearSpecularLobeFitStep stalled(cost, plain, 1, 1, 0, 1e-5f, 200, false, false);
            Record r(row.startNormal, row.startDiffuse, row.startSpecular, {row.startLobe}, row.startF0);
            stalled.exec(readings.set, r.data);
            plainRms = rmsOf(r);
        }
        const auto step = makeNormalAndLobeFitStep(model.get(), &metric, true, 1e-5f, 200);
        Record r(row.startNormal, row.startDiffuse, row.startSpecular, {row.startLobe}, row.startF0);
        if (row.startF0 < 0.02f) {
            EXPECT_TRUE(fresnelOnBound(*model, r.fresnel.data()));
        }
        step->exec(readings.set, r.data);
        const double rms = rmsOf(r);
        EXPECT_LT(rms, 1e-4);
        if (plainRms > 0.0) {
            EXPECT_GT(plainRms, 10.0 * rms);
        }
        const double degrees = std::acos(std::min(1.0f, r.data.normal[0] * row.truth[0] + r.data.normal[1] * row.truth[1] +
                                                            r.data.normal[2] * row.truth[2])) * 180.0 / M_PI;
        EXPECT_LT(degrees, 0.05);
        EXPECT_NEAR(r.lobe[0], row.lobe, 0.01 * row.lobe);
    }
}

// On the six in-plane images the tilt across the plane (x) is not seen: it stays where it
// started while the tilt within the plane comes back.
TEST(NormalAndLobeFitTest, TheTiltAcrossOnePlaneStaysAtTheStart) {
    const auto model = modelOf(45);
    metrics::FitMetric<float> metric;
    test::RenderParameters truth;
    truth.normal = tiltedAbout(0.0f, 3.0f);
    truth.diffuse = 0.2f;
    truth.specular = 0.04f;
    truth.lobe = {0.15f};
    truth.fresnel = {0.04f};
    Readings readings(*model, zrk6Images(), truth);
    const auto step = makeNormalAndLobeFitStep(model.get(), &metric, true, 1e-5f, 200);
    Record r(tiltedAbout(1.5f, 1.0f), 0.2f, 0.04f, {0.14f}, 0.04f);
    const float across = r.data.normal[0];
    step->exec(readings.set, r.data);
    EXPECT_NEAR(r.data.normal[0], across, 1e-6f);
    EXPECT_NEAR(std::asin(r.data.normal[1]) * 180.0 / M_PI, 3.0, 0.1);
}

// Where no sampled lobe held a tilted Cook-Torrance chrome's highlight on the six ZRK6 images,
// the sampling left no specular part and the diffuse amount clamped at 1, on its reflection's
// kink. Under the delta-E metric of the driver's colour targets the cost rose from there along
// every direction the difference quotients see, and the fit stayed 98 % off the readings; the
// amount starts inside, as the specular one does, and the fit reaches the readings.
TEST(NormalAndLobeFitTest, ADiffuseAmountOnItsBoundStartsInside) {
    const auto model = modelOf(19);
    const auto metric = metrics::createMetric(4);
    test::RenderParameters truth;
    truth.normal = tiltedAbout(0.0f, 3.0f);
    truth.diffuse = 0.004f;
    truth.specular = 0.855f;
    truth.lobe = {model->lobeParameterFromWidth(0.07f)};
    truth.fresnel = {0.9f};
    Readings readings(*model, zrk6Images(), truth);
    // The roughest lobe of the sampling and the top of its F0 grid.
    Record r(truth.normal, 1.0f, 0.0f, {0.52525f}, 0.190662f);

    NormalAndLobeFitCostFunction cost(model.get(), metric.get(), true);
    cost.init(&readings.set, r.data, r.data.rotation, r.data.fresnelParameters, 1.0f, 0.0f, nullptr);
    std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()) + 1, 0.0f);
    cost.packParameters(r.data, p.data());
    float diffuse = 0.0f, specular = 0.0f, rotation = 0.0f;
    std::vector<float> lobe(1), fresnel(1);
    cost.unpackParameters(p.data(), diffuse, specular, lobe.data(), fresnel.data(), rotation, 0);
    EXPECT_FLOAT_EQ(diffuse, 0.98f);

    const auto step = makeNormalAndLobeFitStep(model.get(), metric.get(), true, 1e-5f, 200);
    step->exec(readings.set, r.data);
    test::RenderParameters fitted = truth;
    fitted.normal = {r.data.normal[0], r.data.normal[1], r.data.normal[2]};
    fitted.diffuse = r.data.diffuseAmount;
    fitted.specular = r.data.specularAmount;
    fitted.lobe = r.lobe;
    fitted.fresnel = r.fresnel;
    EXPECT_LT(relativeRms(Readings(*model, zrk6Images(), fitted).values, readings.values), 1e-4);
    EXPECT_NEAR(std::asin(r.data.normal[1]) * 180.0 / M_PI, 3.0, 0.05);
    EXPECT_NEAR(r.lobe[0], truth.lobe[0], 0.01 * truth.lobe[0]);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
