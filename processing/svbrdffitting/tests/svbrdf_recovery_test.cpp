// Recovery check of the SVBRDF fits: small images rendered with our own models from known per-pixel
// parameters at the image geometries of the system's own instruments (each family's bidirectional
// images as its measurements carry them, images at the ZRK12 spot directions and a dense hemisphere
// set) go through the multi-angle input and the fitters: the per-pixel fitter, the clustered one
// and the measurement driver's SVBRDF branches. The surfaces are drawn per model family with a
// fixed seed over the family's range (metals and dielectrics, sharp to rough, coloured, anisotropic
// with rotated axes; normals flat and tilted by up to 30 degrees; two materials in an image, one
// with a textured colour). Noise-free, every pixel's fitted svbrdf must give its readings back
// within 1e-3 relative RMS, and the parameters the readings determine must come back by the shared
// rule of the recovery checks (determined_parameters.h: a parameter whose 1 % step changes the
// rendering by c beyond what the others can undo is held within 1 % x max(1, 1e-3 / c)); a tilt
// they determine (a 0.01 radian step, the same measure) comes back within 1 degree, across one
// plane of incidence up to its sign. With 1 % noise (the shared draw) every pixel must end at its
// minimum (its CIELAB cost on the readings as the fits' metric takes it channel by channel, at
// most 1.01 x the lowest of that cost at the true parameters and at the ends of the check's own
// minimiser, reference_minimizer.h, started from them and from the fit's end, under the check's
// copies of the tilt and energy tests; none above 2 x it) and its maps must render the
// noise-free readings within 1.5 % (the table adds the maps rendered with the true normal). The
// share's seeds come from OV_SVBRDF_NOISE_SEED and OV_SVBRDF_DRAW_SEED. The check runs a fixed share of the draw, every
// pixel of every run judged: within these bounds, or a known limit (a noisy pixel at its minimum
// whose maps the noise moved beyond 1.5 %; a noisy pixel that renders its readings to float
// resolution, where the cost cannot order its end from the lowest; a noise-free pixel on another
// material that renders the readings as the truth does), judged on the pixel itself; any other
// miss fails it, on any
// seed. It names no run, and prints its counts. Every drawn value lies 1 % from the values the
// chains start from or sample.
// The whole draw, with the noise's spread of the normal, is a disabled test, whose tables are the
// README's. Surfaces of several regions (several clusters, larger tilts, metals
// beside dielectrics, an anisotropic region beside an isotropic one) are judged alike on the
// multi-angle instrument's 25 readings in five planes; scenes of 32 x 32 pixels, two to four GGX
// materials over the model's range in irregular regions with a textured diffuse and a tilted
// normal field, at the ZRK images and spot directions, by the share of their pixels.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/fitting/brdffitting/tests/fitter_values.h"
#include "processing/fitting/brdffitting/tests/reference_minimizer.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

namespace m = ov::measurement;
using KORVELT::utils::Texture;
using test::slotImage;
using test::SyntheticMeasurement;
using Model = brdf::LambertBasedBrdfModel<float>;
using Pixel = SyntheticMeasurement::Pixel;

constexpr double kRenderBound = 1e-3;  // noise-free, relative RMS
constexpr float kNoise = static_cast<float>(brdffitting::test::kNoise);
constexpr double kNoisyBound = 1.5 * kNoise;
// A tilt whose step changes the rendering by the render bound or more, beyond what the other
// parameters undo, is determined by the readings.
constexpr double kDeterminedTilt = kRenderBound;
constexpr double kNormalDegrees = 1.0;
constexpr float kTiltStep = 0.01f;  // radians: the step of a normal's tilt

// ---- the readings

struct ReadingSet {
    std::string name;
    std::shared_ptr<const m::DeviceDescription> instrument;
    std::vector<SyntheticMeasurement::Geometry> geometries;
    // The measurement driver takes the set (it sends a single-angle instrument elsewhere).
    bool driver = true;
};

template <typename Description>
ReadingSet imagesOf(const std::string& name, std::shared_ptr<const Description> instrument) {
    return {name + " images (" + std::to_string(brdffitting::test::instrumentImageGeometries(*instrument).size()) + ")",
            instrument, SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentImageGeometries(*instrument))};
}

const std::vector<ReadingSet>& readingSets() {
    static const std::vector<ReadingSet> sets = [] {
        std::vector<ReadingSet> out;
        // Jadusco and ZRK12 carry the images of Zenoflux XI and ZRK6.
        out.push_back(imagesOf("ZRK6, ZRK12", std::make_shared<const m::ZRK6DeviceDescription>(L"1")));
        out.push_back(imagesOf("Zenoflux XI, Jadusco", std::make_shared<const m::ZenofluxXIDeviceDescription>(L"1")));
        out.push_back(imagesOf("Jyxol2 Alpha", std::make_shared<const m::Jyxol2AlphaDeviceDescription>(L"1")));
        out.push_back(imagesOf("Jyxol2 Beta", std::make_shared<const m::Jyxol2BetaDeviceDescription>(L"1", false)));
        out.push_back(imagesOf("ZR5F Nebulosk", std::make_shared<const m::QZMNebuloskDeviceDescription>(L"1")));
        out.push_back(imagesOf("ZR-5F", std::make_shared<const m::ZR5FGenericDeviceDescription>(L"1")));
        ReadingSet brumali = imagesOf("Brumali normal", std::make_shared<const m::BrumaliDeviceDescription>(
                                                            m::BrumaliDeviceDescription::InstrumentType(), L"1"));
        brumali.driver = false;
        out.push_back(brumali);
        const auto zrk12 = std::make_shared<const m::ZRK12DeviceDescription>(L"1");
        out.push_back({"ZRK12 spot directions (12)", zrk12,
                       SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentSpotGeometries(*zrk12))});
        out.push_back({"dense hemisphere (120)", zrk12,
                       SyntheticMeasurement::geometriesOf(brdffitting::test::denseHemisphereGeometries(120))});
        return out;
    }();
    return sets;
}

// The direction across the plane of incidence when every light and view lies in one plane
// through the normal, else none: the smallest eigenvector of their scatter.
std::optional<Eigen::Vector3d> acrossThePlane(const std::vector<SyntheticMeasurement::Geometry>& geometries,
                                              double share = 1e-6) {
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& [light, view] : geometries) {
        const Eigen::Vector3d l(light[0], light[1], light[2]), v(view[0], view[1], view[2]);
        scatter += l * l.transpose() + v * v.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.eigenvalues()[0] > share * solver.eigenvalues()[2]) return std::nullopt;
    return Eigen::Vector3d(solver.eigenvectors().col(0));
}

// ---- the materials


std::unique_ptr<Model> createModel(const brdf::BrdfModelInfo& info) { return std::unique_ptr<Model>(info.createModel()); }

struct Material {
    std::string name;
    std::array<float, 3> diffuse, specular;
    float lobe, lobeAcross;  // model parameters; lobeAcross < 0: isotropic
    float f0;
    float rotation = 0.0f;
};

std::array<float, 3> grey(float v) { return {v, v, v}; }

// The lobe of width 0.07 in the model's own mapping. The Phong family maps a width to an
// exponent (pi / 2 over the width, 22.4), which a model that keeps the log2 of its exponent reads
// as an exponent of 5.7 million: far past its gloss scale's top of 14, where its fits stop, and no
// lobe of width 0.07. Such a model takes the exponent of the GGX lobe of that width instead,
// 2 / a^2 - 2 for GGX's roughness a (814, log2 9.7).
float sharpLobeOf(const Model& model) {
    const float own = model.lobeParameterFromWidth(0.07f);
    const float gloss = model.glossFromLobeParameter(own, 0);
    if (gloss > 0.0f && gloss < 1.0f) return own;
    const auto ggx = createModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(45)));
    const float a = ggx->lobeParameterFromWidth(0.07f);
    return std::log2(2.0f / (a * a) - 2.0f);
}

// Dielectric F0s other than the fit's start of 0.04; a bright sharp metal of F0 0.9 and lobe
// width 0.07; on an anisotropic model a brushed material turned by 30 degrees. Diffuse and
// specular amounts add up to less than 1 in every channel, within every model's energy limit.
std::vector<Material> materialsOf(const Model& model) {
    const auto gloss = [&](float g) { return model.lobeParameterFromGloss(g, 0); };
    std::vector<Material> out = {
        {"plastic", {0.3f, 0.2f, 0.1f}, grey(0.6f), gloss(0.7f), -1.0f, 0.05f},
        {"dark", grey(0.03f), grey(0.6f), gloss(0.6f), -1.0f, 0.06f},
        {"white", {0.85f, 0.8f, 0.75f}, grey(0.12f), gloss(0.4f), -1.0f, 0.045f},
        {"rough", {0.15f, 0.12f, 0.1f}, grey(0.8f), gloss(0.35f), -1.0f, 0.05f},
        {"metallic", grey(0.02f), {0.9f, 0.7f, 0.5f}, gloss(0.6f), -1.0f, 0.6f},
        {"bright sharp metal", grey(0.004f), grey(0.95f), sharpLobeOf(model), -1.0f, 0.9f},
    };
    if (model.isAnisotropic()) {
        for (Material& mat : out) mat.lobeAcross = mat.lobe;
        out.push_back({"brushed", {0.2f, 0.2f, 0.25f}, grey(0.7f), gloss(0.45f), gloss(0.6f), 0.05f,
                       30.0f * std::numbers::pi_v<float> / 180.0f});
    }
    return out;
}

// A normal tilted by `degrees` within the plane of incidence of a one-plane set, else by 3 and 2
// degrees about both axes.
std::array<float, 3> tiltedNormal(const ReadingSet& set, float degrees) {
    const std::optional<Eigen::Vector3d> across = acrossThePlane(set.geometries);
    const double t = degrees * std::numbers::pi / 180.0;
    Eigen::Vector3d n;
    if (across) {
        const Eigen::Vector3d within = Eigen::Vector3d::UnitZ().cross(*across).normalized();
        n = std::cos(t) * Eigen::Vector3d::UnitZ() + std::sin(t) * within;
    } else {
        n = Eigen::Vector3d(std::sin(t), std::sin(2.0 / 3.0 * t), 1.0).normalized();
    }
    return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

Pixel pixelOf(const Material& mat, const std::array<float, 3>& normal) {
    Pixel p;
    p.normal = normal;
    p.diffuse = mat.diffuse;
    p.specular = mat.specular;
    p.lobe = mat.lobe;
    p.lobeAcross = mat.lobeAcross;
    p.f0 = mat.f0;
    p.rotation = mat.rotation;
    return p;
}

// A 2 x 2 image of one material, flat in the left column and tilted in the right one (the
// clustered fit keeps one F0 for a surface, as the driver asks for it).
SyntheticMeasurement surfaceOf(
    const brdf::BrdfModelInfo& info, const ReadingSet& set, float noise, const Material& material,
    std::function<void(std::size_t, std::uint64_t, std::uint64_t, float*)> alter = nullptr, unsigned seed = 7) {
    SyntheticMeasurement s = SyntheticMeasurement::empty(2, 2, info);
    s.alter = std::move(alter);
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    s.noise = noise;
    s.noiseSeed = seed;
    for (int y = 0; y < 2; ++y) {
        s.pixels.push_back(pixelOf(material, {0.0f, 0.0f, 1.0f}));
        s.pixels.push_back(pixelOf(material, tiltedNormal(set, 3.0f)));
    }
    s.render();
    return s;
}

// ---- the fitters

enum class Fitter { PerPixel, KMeans, MeanShift, Image, Driver, ClusteredDriver };

const char* nameOf(Fitter f) {
    switch (f) {
        case Fitter::PerPixel: return "per pixel";
        case Fitter::KMeans: return "clustered, k-means";
        case Fitter::MeanShift: return "clustered, mean shift";
        case Fitter::Image: return "clustered, image";
        case Fitter::Driver: return "fitMeasurement, spatialFitter 1";
        case Fitter::ClusteredDriver: return "fitMeasurement, spatialFitter 2";
    }
    return "";
}

struct Fitted {
    brdf::svbrdf out;
    Texture<float> normal, diffuse, specular, lobe, fresnel, rotation;
};

// The driver's options and, for a clustered fit, its clustering options with the algorithm of
// `f` (and one F0 per cluster where asked); image clustering takes `labels`, one value per pixel.
// With `defaults` the fitters' own default options instead of the driver's (the driver has none).
Fitted fit(const SyntheticMeasurement& truth, const std::vector<int>& labels, Fitter f, int threads,
           bool fresnelPerCluster = false, bool defaults = false) {
    Fitted r;
    ::testing::internal::CaptureStdout();
    if (f == Fitter::Driver || f == Fitter::ClusteredDriver) {
        MeasurementFittingOptions options;
        options.spatialFit = true;
        options.spatialFitter = f == Fitter::Driver ? 1 : 2;
        const int previous = omp_get_max_threads();
        EXPECT_TRUE(fitMeasurement(truth.measurement, nullptr, r.out, axf::resource::ColorSpec::xyzE(), options,
                                   KORVELT::utils::Progress()));
        omp_set_num_threads(previous);
    } else {
        ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
        r.out.setModel(truth.modelInfo, 0);
        r.out.physicalSize = {10.0, 10.0};
        SvbrdfFittingOptions options = defaults ? SvbrdfFittingOptions() : driverSvbrdfFittingOptions(false);
        options.numThreads = threads;
        std::unique_ptr<SvbrdfFitterL2> fitter;
        if (f == Fitter::PerPixel) {
            fitter = std::make_unique<SvbrdfFitterL2>(brdffitting::InputColorSpace(), options);
        } else {
            ClusterFittingOptions cluster = defaults ? ClusterFittingOptions() : driverClusterFittingOptions();
            if (!defaults) cluster.fresnelPerCluster = fresnelPerCluster;
            if (f == Fitter::MeanShift) cluster.integralClustering.algorithm = 1;
            if (f == Fitter::Image) {
                cluster.integralClustering.algorithm = 2;
                cluster.integralClustering.clusterImage =
                    boost::make_shared<Texture<float>>(truth.width, truth.height, 1, 1);
                for (std::uint64_t y = 0; y < truth.height; ++y)
                    for (std::uint64_t x = 0; x < truth.width; ++x)
                        cluster.integralClustering.clusterImage->at(x, y, 0, 0) =
                            static_cast<float>(labels[y * truth.width + x]);
            }
            fitter = std::make_unique<ClusterSvbrdfFitterL2>(brdffitting::InputColorSpace(), options, cluster);
        }
        const int previous = omp_get_max_threads();
        omp_set_num_threads(std::max(1, threads));
        fitter->fitSvbrdf(input, r.out, KORVELT::utils::Progress());
        omp_set_num_threads(previous);
    }
    ::testing::internal::GetCapturedStdout();
    r.normal = slotImage(r.out, axf::DiffuseNormal);
    r.diffuse = slotImage(r.out, axf::DiffuseColor);
    r.specular = slotImage(r.out, axf::SpecularColor);
    r.lobe = slotImage(r.out, axf::SpecularLobes);
    r.fresnel = slotImage(r.out, axf::Fresnel);
    r.rotation = slotImage(r.out, axf::AnisoRotation);
    return r;
}

// A uniform result is stored as one value: the value of every pixel.
float pixel(const Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    if (map.isEmpty()) return std::nanf("");
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}

// The fitted parameters of a pixel in the truth's form.
Pixel fittedPixel(const Fitted& r, const SyntheticMeasurement& truth, std::uint64_t x, std::uint64_t y) {
    Pixel p;
    for (int c = 0; c < 3; ++c) {
        p.normal[c] = pixel(r.normal, x, y, static_cast<std::uint64_t>(c));
        p.diffuse[c] = pixel(r.diffuse, x, y, static_cast<std::uint64_t>(c));
        p.specular[c] = pixel(r.specular, x, y, static_cast<std::uint64_t>(c));
    }
    p.lobe = pixel(r.lobe, x, y, 0);
    p.lobeAcross = truth.modelInfo.anisotropic ? pixel(r.lobe, x, y, 1) : -1.0f;
    p.f0 = r.fresnel.isEmpty() ? 1.0f : pixel(r.fresnel, x, y, 0);
    p.rotation = r.rotation.isEmpty() ? 0.0f : pixel(r.rotation, x, y, 0);
    return p;
}

// ---- the measures

// The relative RMS of the fitted svbrdf's evaluation at a pixel's readings, against the readings
// with the noise and without it.
std::pair<double, double> residualOf(const SyntheticMeasurement& truth, const brdf::svbrdf& out, std::uint64_t x,
                                     std::uint64_t y) {
    brdffitting::test::RelativeRms toClean, toNoisy;
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    const double position[2] = {(x + 0.5) * 10.0 / truth.width, (y + 0.5) * 10.0 / truth.height};
    for (std::size_t g = 0; g < truth.geometries.size(); ++g) {
        const auto& [light, view] = truth.geometries[g];
        const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
        const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])};
        float got[3], alpha = 0.0f;
        out.evaluate(got, 3, position, origin, false, false, nullptr, &alpha, l, v, false);
        for (int c = 0; c < 3; ++c) {
            toClean.add(got[c], truth.reading(g, x, y, c, false));
            toNoisy.add(got[c], truth.reading(g, x, y, c, true));
        }
    }
    return {toClean.value(), toNoisy.value()};
}

// ---- a noisy fit's minimum

// CIELAB of an XYZ value against the white (1, 1, 1): the per-pixel fits' metric for colours as
// their residuals take it channel by channel (the lightness of each channel's value), a plain
// formula here.
std::array<double, 3> labOf(const float* xyz) {
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
    };
    const double fx = f(xyz[0]), fy = f(xyz[1]), fz = f(xyz[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// The residuals of a pixel's parameters on its noisy readings in the fits' metric: the CIELAB
// differences of their rendering against them, three a reading.
Eigen::VectorXd residualsOf(const Model& model, const SyntheticMeasurement& truth, const Pixel& p, std::uint64_t x,
                            std::uint64_t y) {
    const std::vector<std::vector<float>> rendered = truth.renderPixel(model, p);
    Eigen::VectorXd r(static_cast<Eigen::Index>(rendered.size() * 3));
    for (std::size_t g = 0; g < rendered.size(); ++g) {
        float reading[3];
        for (int c = 0; c < 3; ++c) reading[c] = truth.reading(g, x, y, c, true);
        const std::array<double, 3> want = labOf(reading), got = labOf(rendered[g].data());
        for (std::size_t c = 0; c < 3; ++c) r[static_cast<Eigen::Index>(g * 3 + c)] = got[c] - want[c];
    }
    return r;
}

// The cost of a pixel's parameters on its noisy readings: the sum of the squared residuals.
double costOf(const Model& model, const SyntheticMeasurement& truth, const Pixel& p, std::uint64_t x, std::uint64_t y) {
    const double cost = residualsOf(model, truth, p, x, y).squaredNorm();
    return std::isfinite(cost) ? cost : std::numeric_limits<double>::infinity();
}

// The fitters' own bounds of the lobe parameters and F0, once per model.
const brdffitting::test::FitterBounds& boundsOf(const Model& model) {
    static thread_local std::map<std::string, brdffitting::test::FitterBounds> known;
    const std::string kind = typeid(model).name();
    if (known.find(kind) == known.end()) known[kind] = brdffitting::test::fitterBoundsOf(model);
    return known[kind];
}

// One run of the check's own minimiser (reference_minimizer.h) over every parameter of the pixel
// (colours, lobe, F0, rotation, the normal's x and y), started from `start`, inside the fitters'
// own bounds: colours non-negative, lobes and F0 within the range the fitters' bounded form
// reaches, and with `withinTheLimit` the colours within the energy limit. With `plane` (the
// direction across a plane of incidence) the normal moves within that plane only. Its cost on the
// readings in `cost`.
Pixel referenceRun(const Model& model, const SyntheticMeasurement& truth, const Pixel& start, std::uint64_t x,
                   std::uint64_t y, const std::optional<Eigen::Vector3d>& plane, double& cost,
                   bool withinTheLimit = false) {
    const bool anisotropic = model.isAnisotropic();
    const bool fresnel = model.hasFresnel() && model.getNumFresnelParameters() > 0;
    const brdffitting::test::EnergyLimit limit = brdffitting::test::energyLimitOf(model);
    // Held on the plane, the normal's x slot carries its tilt along the plane, `along`.
    Eigen::Vector2d along(0.0, 0.0);
    if (plane) along = Eigen::Vector2d(-(*plane)[1], (*plane)[0]).normalized();
    const auto slots = [&](Pixel& p) {
        std::vector<float*> v;
        for (float& c : p.diffuse) v.push_back(&c);
        for (float& c : p.specular) v.push_back(&c);
        v.push_back(&p.lobe);
        if (anisotropic) {
            v.push_back(&p.lobeAcross);
            v.push_back(&p.rotation);
        }
        if (fresnel) v.push_back(&p.f0);
        v.push_back(&p.normal[0]);
        if (!plane) v.push_back(&p.normal[1]);
        return v;
    };
    const std::size_t normalSlots = plane ? 1 : 2;
    const brdffitting::test::FitterBounds& bounds = boundsOf(model);
    Pixel base = start;
    if (plane) base.normal[0] = static_cast<float>(start.normal[0] * along[0] + start.normal[1] * along[1]);
    const std::size_t n = slots(base).size();
    const auto decode = [&](const Eigen::VectorXd& v) {
        Pixel p = base;
        const std::vector<float*> s = slots(p);
        for (std::size_t i = 0; i < n; ++i) *s[i] = static_cast<float>(v[static_cast<Eigen::Index>(i)]);
        for (float& c : p.diffuse) c = std::max(c, 0.0f);
        for (float& c : p.specular) c = std::max(c, 0.0f);
        p.lobe = std::clamp(p.lobe, bounds.low[0], bounds.high[0]);
        if (anisotropic) p.lobeAcross = std::clamp(p.lobeAcross, bounds.low[1], bounds.high[1]);
        // The rotation renders alike a half turn on: it stays within one.
        if (anisotropic) p.rotation = static_cast<float>(std::remainder(static_cast<double>(p.rotation), std::numbers::pi));
        const auto f0Slot = static_cast<std::size_t>(model.getNumSpecularLobeParameters());
        if (fresnel) p.f0 = std::clamp(p.f0, bounds.low[f0Slot], bounds.high[f0Slot]);
        if (withinTheLimit) limit.hold(p.diffuse.data(), p.specular.data(), fresnel ? p.f0 : 1.0f, 3);
        if (plane) {
            const float t = p.normal[0];
            p.normal[0] = static_cast<float>(t * along[0]);
            p.normal[1] = static_cast<float>(t * along[1]);
        }
        p.normal[2] = std::sqrt(std::max(0.0f, 1.0f - p.normal[0] * p.normal[0] - p.normal[1] * p.normal[1]));
        return p;
    };
    brdffitting::test::ReferenceProblem problem;
    problem.residuals = [&](const Eigen::VectorXd& v) { return residualsOf(model, truth, decode(v), x, y); };
    // Every value but the normal's is held where decode puts it.
    problem.project = [&](Eigen::VectorXd& v) {
        Pixel p = decode(v);
        const std::vector<float*> s = slots(p);
        for (std::size_t i = 0; i + normalSlots < n; ++i) v[static_cast<Eigen::Index>(i)] = *s[i];
    };
    problem.valid = [&](const Eigen::VectorXd& v) {
        const Pixel p = decode(v);
        return p.lobe > 0.0f && (!anisotropic || p.lobeAcross > 0.0f) && (!fresnel || (p.f0 > 0.0f && p.f0 < 1.0f)) &&
               p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] < 0.9f;
    };
    Eigen::VectorXd v(static_cast<Eigen::Index>(n));
    {
        const std::vector<float*> s = slots(base);
        for (std::size_t i = 0; i < n; ++i) v[static_cast<Eigen::Index>(i)] = *s[i];
    }
    cost = brdffitting::test::minimizeInDouble(problem, v);
    return decode(v);
}

// The share of the directions' scatter below which the readings count as in one plane for the
// tilt across it: directions within about 2 degrees of one plane tell it little more than those
// in it.
constexpr double kNearlyInPlane = 1e-3;

// The residuals of a pixel's readings less every value a fit takes (colours, lobes, F0, rotation,
// the normal's two tilts): the likelihood-ratio tests' nu.
double freedomOf(const Model& model, const SyntheticMeasurement& truth) {
    const double parameters = 6.0 + (model.isAnisotropic() ? 3.0 : 1.0) +
                              (model.hasFresnel() && model.getNumFresnelParameters() > 0 ? 1.0 : 0.0) + 2.0;
    return 3.0 * static_cast<double>(truth.geometries.size()) - parameters;
}

// The halves and channels of the energy limit a pixel's colours exceed.
int limitExcesses(const Model& model, const Pixel& p) {
    const bool fresnel = model.hasFresnel() && model.getNumFresnelParameters() > 0;
    return brdffitting::test::energyLimitOf(model).excesses(p.diffuse.data(), p.specular.data(),
                                                             fresnel ? p.f0 : 1.0f, 3);
}

// The reference fits of one pixel from `start` (referenceRun): the free one and, where every
// direction lies (nearly) in one plane, the one held on it (`plane` empty elsewhere).
struct Reference {
    Pixel free;
    double freeCost = 0.0;
    std::optional<Pixel> plane;
    double planeCost = 0.0;
    double freedom = 1.0;  // residuals less the free fit's parameters

    // Whether a fit tilted across the plane at `tilted` lowers the cost on it by more than noise
    // (the check's copy of the tilt test).
    bool acrossShown(double tilted) const { return brdffitting::test::readingsAskFor(planeCost, tilted, 1.0, freedom); }
    // The reference: the fit held on the plane unless the free one's tilt is shown.
    const Pixel& chosen() const { return plane && !acrossShown(freeCost) ? *plane : free; }
};

Reference referenceOf(const Model& model, const SyntheticMeasurement& truth, Pixel start, std::uint64_t x,
                      std::uint64_t y) {
    if (start.f0 < 0.0f) start.f0 = truth.f0;
    if (model.isAnisotropic()) start.lobeAcross = start.lobes()[1];
    Reference r;
    r.free = referenceRun(model, truth, start, x, y, std::nullopt, r.freeCost);
    const std::optional<Eigen::Vector3d> across = acrossThePlane(truth.geometries, kNearlyInPlane);
    if (!across) return r;
    // A free fit that stays on the plane is the one held there.
    const Eigen::Vector3d n(r.free.normal[0], r.free.normal[1], r.free.normal[2]);
    if (std::abs(n.dot(*across)) < 1e-4) {
        r.plane = r.free;
        r.planeCost = r.freeCost;
    } else {
        r.plane = referenceRun(model, truth, start, x, y, across, r.planeCost);
    }
    r.freedom = freedomOf(model, truth);
    return r;
}

// The reference fit of one pixel, started from `start`. It stands apart from the fitters' chains
// and only looks for the minimum near its start. Where every direction lies in one plane, the
// tilt across it renders alike with either sign and noise alone lowers the cost with it: the fit
// held on the plane is the reference unless the free one lowers its cost beyond the noise.
Pixel referenceFit(const Model& model, const SyntheticMeasurement& truth, Pixel start, std::uint64_t x,
                   std::uint64_t y) {
    return referenceOf(model, truth, start, x, y).chosen();
}

// The angle between two normals, in degrees.
double degreesBetween(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const Eigen::Vector3d u(a[0], a[1], a[2]), w(b[0], b[1], b[2]);
    return std::atan2(u.cross(w).norm(), u.dot(w)) * 180.0 / std::numbers::pi;
}

// A pixel's parameters as the sensitivity sees them: the scalars the fit returns, then the
// normal's tilts about x and y, stepped by rotating it.
struct Parameter {
    std::string name;
    int channel;  // -1: all
    bool tilt;
};

std::vector<Parameter> parametersOf(const Model& model, const Pixel& p) {
    std::vector<Parameter> out;
    for (int c = 0; c < 3; ++c) out.push_back({"diffuse[" + std::to_string(c) + "]", c, false});
    for (int c = 0; c < 3; ++c) out.push_back({"specular[" + std::to_string(c) + "]", c, false});
    out.push_back({"lobe", -1, false});
    if (model.isAnisotropic()) out.push_back({"lobe across", -1, false});
    if (model.hasFresnel() && model.getNumFresnelParameters() > 0) out.push_back({"F0", -1, false});
    if (model.isAnisotropic() && p.lobe != p.lobeAcross) out.push_back({"rotation", -1, false});
    out.push_back({"tilt about x", -1, true});
    out.push_back({"tilt about y", -1, true});
    return out;
}

float& scalarOf(Pixel& p, const std::string& name) {
    if (name == "lobe") return p.lobe;
    if (name == "lobe across") return p.lobeAcross;
    if (name == "F0") return p.f0;
    if (name == "rotation") return p.rotation;
    const int c = name[name.size() - 2] - '0';
    return name[0] == 'd' ? p.diffuse[static_cast<std::size_t>(c)] : p.specular[static_cast<std::size_t>(c)];
}

// The normal turned by `angle` about the x (axis 0) or the y axis.
std::array<float, 3> turned(const std::array<float, 3>& n, int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    if (axis == 0) return {n[0], c * n[1] - s * n[2], s * n[1] + c * n[2]};
    return {c * n[0] + s * n[2], n[1], -s * n[0] + c * n[2]};
}

// The canonical form of an anisotropic lobe (the narrower width first), which renders alike.
Pixel canonical(const Model& model, Pixel p) {
    if (!model.isAnisotropic()) return p;
    std::array<float, 2> lobes = p.lobes();
    model.canonicalizeAnisotropy(lobes.data(), &p.rotation);
    p.lobe = lobes[0];
    p.lobeAcross = lobes[1];
    return p;
}

// The fit in the truth's canonical axes: a fit turned by a quarter against it compares with its
// widths swapped back.
Pixel inAxesOf(const Model& model, const Pixel& want, Pixel got) {
    got = canonical(model, got);
    if (!model.isAnisotropic()) return got;
    const double turn = std::remainder(static_cast<double>(got.rotation) - want.rotation, std::numbers::pi);
    if (std::abs(std::abs(turn) - std::numbers::pi / 2.0) < 1e-3) {
        std::swap(got.lobe, got.lobeAcross);
        got.rotation = want.rotation;
    }
    return got;
}

// The first bound a noise-free pixel misses, or an empty text.
std::string judgeParameters(const Model& model, const SyntheticMeasurement& truth, const Pixel& want,
                            const Pixel& fitted, const std::optional<Eigen::Vector3d>& across) {
    Pixel base = want;
    if (base.f0 < 0.0f) base.f0 = truth.f0;
    base.lobeAcross = base.lobes()[1];
    base = canonical(model, base);
    const Pixel got = inAxesOf(model, base, fitted);
    const std::vector<Parameter> parameters = parametersOf(model, base);
    std::vector<int> channels;
    for (const Parameter& q : parameters) channels.push_back(q.channel);
    const auto render = [&](const Pixel& p) { return truth.renderPixel(model, p); };
    const auto rendered = render(base);
    // The tilts take part as the parameters that compensate the others.
    const auto step = [&](Pixel& p, std::size_t j) {
        const Parameter& q = parameters[j];
        if (q.tilt)
            p.normal = turned(p.normal, q.name == "tilt about x" ? 0 : 1, kTiltStep);
        else
            scalarOf(p, q.name) *= 1.01f;
    };
    const brdffitting::test::Sensitivity s =
        brdffitting::test::sensitivityOf(base, parameters.size(), step, render, rendered, channels);
    std::ostringstream failure;
    const auto degrees = [](double radians) { return radians * 180.0 / std::numbers::pi; };
    const Eigen::Vector3d n(got.normal[0], got.normal[1], got.normal[2]), w(base.normal[0], base.normal[1], base.normal[2]);
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        const Parameter& q = parameters[j];
        const double c = brdffitting::test::unexplainedChange(s, j, rendered);
        if (q.tilt) {
            // A tilt the readings determine comes back; across one plane of incidence, whose
            // readings are symmetric about the plane, it comes back up to its sign.
            const Eigen::Vector3d axis = q.name == "tilt about x" ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
            const Eigen::Vector3d slope = Eigen::Vector3d::UnitZ().cross(axis);
            const double fitted = degrees(std::atan2(n.dot(slope), n.z())), want = degrees(std::atan2(w.dot(slope), w.z()));
            const bool acrossPlane = across && std::abs(slope.dot(*across)) > 0.999;
            const double off = acrossPlane ? std::abs(std::abs(fitted) - std::abs(want)) : std::abs(fitted - want);
            if (c > kDeterminedTilt && !(off <= kNormalDegrees))
                failure << (acrossPlane ? "tilt across the plane " : q.name + " ") << fitted << " deg for " << want << "; ";
            continue;
        }
        const double tolerance = brdffitting::test::allowedDeviation(c);
        if (!std::isfinite(tolerance)) continue;
        Pixel copy = got;
        const float expected = scalarOf(base, q.name), value = scalarOf(copy, q.name);
        const bool ok = q.name == "rotation" ? std::abs(std::remainder(value - expected, std::numbers::pi)) <= tolerance
                                             : std::abs(value - expected) <= tolerance * std::abs(expected);
        if (!ok) failure << q.name << " " << value << " for " << expected << " (tolerance " << tolerance << "); ";
    }
    return failure.str();
}

// The bounds a noise-free pixel misses, or an empty text. A pixel that renders its readings
// within kIndistinguishable with a parameter beyond the rule ends on another material the readings
// cannot tell from the truth, which renders them exactly: it keeps the bounds, and `alike` says so.
std::string cleanMiss(const Model& model, const SyntheticMeasurement& truth, const Fitted& r,
                      const std::optional<Eigen::Vector3d>& across, std::uint64_t x, std::uint64_t y, double residual,
                      bool* alike = nullptr) {
    std::string miss = residual <= kRenderBound ? "" : "relative RMS " + std::to_string(residual) + "; ";
    const std::string parameters = judgeParameters(model, truth, truth.at(x, y), fittedPixel(r, truth, x, y), across);
    if (!parameters.empty() && residual <= brdffitting::test::kIndistinguishable) {
        if (alike != nullptr) *alike = true;
        return "";
    }
    return miss + parameters;
}

// One run judged: noise-free every pixel by the rendering and the parameters, with noise the run
// as a whole by the rendering.
struct Judgement {
    std::string failure;
    double residual = 0.0;  // the worst pixel's without noise, the run's against the noisy readings
};

Judgement judge(const Model& model, const SyntheticMeasurement& truth, const Fitted& r,
                const std::optional<Eigen::Vector3d>& across) {
    Judgement out;
    const bool noisy = truth.noise > 0.0f;
    double noisySquares = 0.0;
    std::string failure;
    for (std::uint64_t y = 0; y < truth.height; ++y)
        for (std::uint64_t x = 0; x < truth.width; ++x) {
            const auto [toClean, toNoisy] = residualOf(truth, r.out, x, y);
            noisySquares += toNoisy * toNoisy;
            if (noisy) continue;
            out.residual = std::max(out.residual, std::isnan(toClean) ? 1e30 : toClean);
            const std::string miss = cleanMiss(model, truth, r, across, x, y, toClean);
            const std::string where = truth.width == 2 ? (x == 1 ? "tilted" : "flat")
                                                       : "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (!miss.empty() && failure.empty()) failure = where + ": " + miss;
        }
    if (noisy) {
        out.residual = std::sqrt(noisySquares / static_cast<double>(truth.width * truth.height));
        if (!(out.residual <= kNoisyBound)) failure = "relative RMS to the readings " + std::to_string(out.residual);
    }
    out.failure = failure;
    return out;
}

// ---- the materials drawn over each family's range

constexpr std::uint32_t kDrawSeed = 171;
constexpr unsigned kNoiseSeed = 7;

// A seed of the drawn check from the environment variable `name`, `fallback` where it is unset or
// empty; none where it holds anything but a number below 2^32.
std::optional<std::uint32_t> seedFromTheEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* rest = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &rest, 10);
    if (errno != 0 || *rest != '\0' || *text == '-' || value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}
// The draws of their own, noise-free, of the three-image instruments and the anisotropic lobes:
// surfaces of two materials each.
constexpr std::uint32_t kOwnDrawSeed = kDrawSeed + 100;
constexpr std::uint64_t kOwnDrawSurfaces = 16;
constexpr int kDrawnMaterials = 16;  // per family
constexpr float kLargestTilt = 30.0f;  // degrees

// The values the chains start from or sample: the BRDF fits' and the SVBRDF fits' own starts
// (the driver's F0 0.04 and the clustered fit's, the bright metal's 0.9).
brdffitting::test::FitterValues chainValues(const Model& model) {
    brdffitting::test::FitterValues v = brdffitting::test::fitterValuesOf(model);
    std::vector<float> f(static_cast<std::size_t>(std::max(1, model.getNumFresnelParameters())));
    model.getInitialFresnel(f.data(), 2);
    v.f0.insert(v.f0.end(), {SyntheticMeasurement::kF0, 0.9, f[0]});
    return v;
}

// Draw point i of a family: metals (a third) and dielectrics, gloss 0.2 to 0.85 (sharp to rough),
// coloured diffuse and specular amounts whose sum lies below 0.95 in each channel, F0 away from the
// fits' starts, on an anisotropic model a second gloss and a rotation of the axes. That keeps them
// within the energy limit except where the Fresnel term is normalised by F0: there a dielectric's
// specular amount lies above its F0, and the truth counts only where the readings ask for it.
Material drawnMaterial(const Model& model, const brdffitting::test::RangeDraw& draw, std::uint64_t i) {
    using D = brdffitting::test::RangeDraw;
    const auto u = [&](std::size_t d) { return draw.at(i, d); };
    const brdffitting::test::FitterValues values = chainValues(model);
    const auto away = [](double v, const std::vector<double>& from, double high) {
        return static_cast<float>(brdffitting::test::awayValue(v, from, high));
    };
    const bool metal = u(0) < 1.0 / 3.0;
    Material m;
    m.name = (metal ? "metal " : "dielectric ") + std::to_string(i);
    const auto lobeAt = [&](double v) {
        return away(model.lobeParameterFromGloss(static_cast<float>(D::linear(v, 0.2, 0.85)), 0), values.lobe, 1e9);
    };
    m.lobe = lobeAt(u(1));
    m.lobeAcross = -1.0f;
    if (model.isAnisotropic()) {
        m.lobeAcross = lobeAt(u(2));
        // The rotation sampling's angles lie on [0, pi): a drawn angle below 0 is compared a
        // half turn on, where it renders alike.
        const double r = D::linear(u(3), -0.5 * std::numbers::pi, 0.5 * std::numbers::pi);
        const double half = r < 0.0 ? std::numbers::pi : 0.0;
        m.rotation = static_cast<float>(brdffitting::test::awayValue(r + half, values.rotation, std::numbers::pi) - half);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        m.specular[c] = away(metal ? D::linear(u(7 + c), 0.4, 0.93)
                                   : D::linear(u(7), 0.05, 0.8) * D::linear(u(8 + c % 2), 0.9, 1.0),
                             values.amount, 0.93);
        const double room = 0.95 - m.specular[c];
        m.diffuse[c] = away(metal ? D::logarithmic(u(4 + c), 0.002, 0.03) : std::min(room, D::linear(u(4 + c), 0.01, 0.85)),
                            values.amount, room);
    }
    m.f0 = away(metal ? D::linear(u(10), 0.5, 0.98) : D::linear(u(10), 0.02, 0.1), values.f0, 0.98);
    return m;
}

// A normal tilted by up to 30 degrees towards a drawn azimuth; on a set of one plane of
// incidence within the plane, where the readings see the tilt.
std::array<float, 3> drawnNormal(const ReadingSet& set, const brdffitting::test::RangeDraw& draw, std::uint64_t i) {
    const double t = brdffitting::test::RangeDraw::linear(draw.at(i, 11), 0.0, kLargestTilt) * std::numbers::pi / 180.0;
    const double azimuth = brdffitting::test::RangeDraw::linear(draw.at(i, 12), 0.0, 2.0 * std::numbers::pi);
    Eigen::Vector3d n;
    if (const std::optional<Eigen::Vector3d> across = acrossThePlane(set.geometries)) {
        const Eigen::Vector3d within = Eigen::Vector3d::UnitZ().cross(*across).normalized();
        n = std::cos(t) * Eigen::Vector3d::UnitZ() + (azimuth < std::numbers::pi ? 1.0 : -1.0) * std::sin(t) * within;
    } else {
        n = Eigen::Vector3d(std::sin(t) * std::cos(azimuth), std::sin(t) * std::sin(azimuth), std::cos(t));
    }
    return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

// A 2 x 2 image of two drawn materials, draw points i and i + 1: each flat in the left column
// and tilted in the right one; the second's tilted pixel with a textured diffuse colour (its
// channels turned by a drawn factor). One F0 per material, as the clustered fit keeps per
// cluster where asked.
SyntheticMeasurement drawnSurface(const brdf::BrdfModelInfo& info, const Model& model, const ReadingSet& set,
                                  const brdffitting::test::RangeDraw& draw, std::uint64_t i, float noise,
                                  unsigned seed = kNoiseSeed) {
    SyntheticMeasurement s = SyntheticMeasurement::empty(2, 2, info);
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    s.noise = noise;
    s.noiseSeed = seed;
    for (std::uint64_t row = 0; row < 2; ++row) {
        const Material m = drawnMaterial(model, draw, i + row);
        Pixel tilted = pixelOf(m, drawnNormal(set, draw, i + row));
        if (row == 1) {
            const double t = brdffitting::test::RangeDraw::linear(draw.at(i, 13), 0.6, 1.0);
            tilted.diffuse = {static_cast<float>(m.diffuse[1] * t), m.diffuse[2], static_cast<float>(m.diffuse[0] * t)};
        }
        s.pixels.push_back(pixelOf(m, {0.0f, 0.0f, 1.0f}));
        s.pixels.push_back(tilted);
    }
    s.render();
    return s;
}

// ---- one noisy pixel judged

// The lowest cost a fit of pixel (x, y) is held to: the lowest of the truth's and those of the
// check's own minimiser from the truth and from the fit's own end `end`, each under the check's
// copies of the fits' two tests. An end above the energy limit, the truth's too, stands only where
// the readings ask for it over the lowest end within the limit the runs reached; on in-plane
// readings the runs go free and held on the plane, and an end tilted across the plane stands only
// where the readings ask for the tilt over the lowest end on it.
struct Lowest {
    double cost = 0.0;
    Pixel at;  // the point of that cost
    Pixel reference;  // the lowest end from the truth that the tests keep
    bool dropped = false;  // the energy test dropped an end above the limit
    bool endAboveUnasked = false;  // the fit's end lies above the limit where the readings do not ask for it
};

Lowest lowestOf(const Model& model, const SyntheticMeasurement& truth, std::uint64_t x, std::uint64_t y,
                const Pixel& end) {
    Pixel want = truth.at(x, y);
    if (want.f0 < 0.0f) want.f0 = truth.f0;
    if (model.isAnisotropic()) want.lobeAcross = want.lobes()[1];
    Pixel from = end;
    if (!(from.f0 >= 0.0f)) from.f0 = truth.f0;
    if (model.isAnisotropic() && !(from.lobeAcross > 0.0f)) from.lobeAcross = from.lobe;
    const std::optional<Eigen::Vector3d> across = acrossThePlane(truth.geometries, kNearlyInPlane);
    const double freedom = freedomOf(model, truth);
    // Tilted across at all, beyond the float rounding of a normal held on the plane: a free run's
    // end a hair across it (a needle lobe's cost changes fast with that tilt) is judged by the tilt
    // test, never counted as on the plane.
    const auto tilted = [&](const Pixel& p) {
        constexpr double kOnThePlane = 1e-6;
        return across && std::abs(p.normal[0] * (*across)[0] + p.normal[1] * (*across)[1] +
                                  p.normal[2] * (*across)[2]) > kOnThePlane;
    };
    struct End {
        Pixel p;
        double cost;
        bool fromTruth;
    };
    std::vector<End> ends, above;
    Lowest out;
    for (const Pixel* start : {&want, &from}) {
        std::vector<std::optional<Eigen::Vector3d>> planes = {std::nullopt};
        if (across) planes.push_back(across);
        for (const auto& plane : planes) {
            double c = 0.0;
            const Pixel p = referenceRun(model, truth, *start, x, y, plane, c);
            if (limitExcesses(model, p) == 0) {
                ends.push_back({p, c, start == &want});
                continue;
            }
            above.push_back({p, c, start == &want});
            double within = 0.0;
            const Pixel held = referenceRun(model, truth, *start, x, y, plane, within, true);
            ends.push_back({held, within, start == &want});
        }
    }
    // The lowest end within the limit that any run reached, with the tilt of `like` unless `anyTilt`
    // (a run within the limit from one start may stop above another's); none where no run did.
    const auto lowestWithin = [&](const Pixel& like, bool anyTilt) {
        const End* lowest = nullptr;
        for (const End& w : ends)
            if (limitExcesses(model, w.p) == 0 && (anyTilt || tilted(w.p) == tilted(like)) &&
                (lowest == nullptr || w.cost < lowest->cost))
                lowest = &w;
        return lowest;
    };
    // An end above the limit stands only where the readings ask for it over the lowest end within it
    // (of the tilt of `like` unless `anyTilt`): the test of the halves and channels it frees, those
    // that end holds on their bound, and no fewer than the channels the end above exceeds.
    const auto stands = [&](const Pixel& p, double cost, bool anyTilt) {
        const End* within = lowestWithin(p, anyTilt);
        if (within == nullptr) return true;
        const bool fresnel = model.hasFresnel() && model.getNumFresnelParameters() > 0;
        const int k = brdffitting::test::energyLimitOf(model).freed(
            within->p.diffuse.data(), within->p.specular.data(), fresnel ? within->p.f0 : 1.0f, p.diffuse.data(),
            p.specular.data(), fresnel ? p.f0 : 1.0f, 3);
        return brdffitting::test::readingsAskFor(within->cost, cost, k, freedom);
    };
    for (const End& e : above) {
        if (stands(e.p, e.cost, false))
            ends.push_back(e);
        else
            out.dropped = true;
    }
    const double truthCost = costOf(model, truth, want, x, y);
    if (limitExcesses(model, want) > 0 && !stands(want, truthCost, false))
        out.dropped = true;
    else
        ends.push_back({want, truthCost, false});
    // The fit's own end above the limit, judged by the same test against the lowest end within it.
    if (limitExcesses(model, from) > 0)
        out.endAboveUnasked = !stands(from, costOf(model, truth, from, x, y), true);
    double onPlane = std::numeric_limits<double>::infinity(), offPlane = onPlane;
    for (const End& e : ends) (tilted(e.p) ? offPlane : onPlane) = std::min(tilted(e.p) ? offPlane : onPlane, e.cost);
    const bool tiltShown = !std::isfinite(onPlane) || brdffitting::test::readingsAskFor(onPlane, offPlane, 1.0, freedom);
    out.cost = tiltShown ? std::min(onPlane, offPlane) : onPlane;
    for (const End& e : ends)
        if (e.cost == out.cost) {
            out.at = e.p;
            break;
        }
    double best = std::numeric_limits<double>::infinity();
    for (const End& e : ends)
        if (e.fromTruth && (tiltShown || !tilted(e.p)) && e.cost < best) {
            best = e.cost;
            out.reference = e.p;
        }
    return out;
}

double lowestCost(const Model& model, const SyntheticMeasurement& truth, std::uint64_t x, std::uint64_t y,
                  const Pixel& end) {
    return lowestOf(model, truth, x, y, end).cost;
}

struct NoisyPixel {
    bool minimum = false;    // its cost at the end at most 1.01 x the lowest cost
    bool rendering = false;  // the fitted maps within 1.5 % of the noise-free readings
    double costRatio = 0.0;  // at the end over the lowest
    double fittedRms = 0.0;
    double referenceRms = 0.0;  // the reference fit's maps from the truth, to the noise-free readings
    double trueNormalRms = 0.0;  // the fitted maps with the true normal
    double normalDegrees = 0.0;
    bool dropped = false;  // the energy test dropped an end above the limit from the lowest
    bool endAboveUnasked = false;  // the fit ends above the limit where the readings do not ask for it
    bool alikeToFloat = false;  // at its minimum to float resolution only (alikeToFloatResolution)
};

// A pixel's readings, noisy or noise-free, per geometry.
std::vector<std::vector<float>> readingsAt(const SyntheticMeasurement& truth, std::uint64_t x, std::uint64_t y,
                                           bool noisy) {
    std::vector<std::vector<float>> out(truth.geometries.size(), std::vector<float>(3));
    for (std::size_t g = 0; g < out.size(); ++g)
        for (int c = 0; c < 3; ++c) out[g][static_cast<std::size_t>(c)] = truth.reading(g, x, y, c, noisy);
    return out;
}

// The values of a pixel the check's float steps move: its colours, lobes, F0, rotation and the
// normal's x and y.
std::vector<float*> valuesOf(Pixel& p) {
    std::vector<float*> out;
    for (float& c : p.diffuse) out.push_back(&c);
    for (float& c : p.specular) out.push_back(&c);
    for (float* v : {&p.lobe, &p.lobeAcross, &p.rotation, &p.f0, &p.normal[0], &p.normal[1]}) out.push_back(v);
    return out;
}

// Whether a noisy pixel above 1.01 x its lowest cost is the known limit where the cost cannot
// order its end from the lowest, judged in every pixel: the fit renders its noisy readings to
// float resolution (relative RMS within 1e-4, far below their noise), and the end lies above the
// lowest cost by no more than the cost spreads within a few float steps of each value of the end
// or of the point of the lowest cost.
bool alikeToFloatResolution(const Model& model, const SyntheticMeasurement& truth, const Pixel& got, const Lowest& low,
                            double end, std::uint64_t x, std::uint64_t y) {
    if (brdffitting::test::relativeRms(truth.renderPixel(model, got), readingsAt(truth, x, y, true)) >
        brdffitting::test::kIndistinguishable)
        return false;
    const auto cost = [&](const Pixel& p) { return costOf(model, truth, p, x, y); };
    return brdffitting::test::withinTheCostsResolution(
        end, low.cost, brdffitting::test::costSpreadWithinFloatSteps(got, valuesOf, cost),
        brdffitting::test::costSpreadWithinFloatSteps(low.at, valuesOf, cost));
}

NoisyPixel judgeNoisy(const Model& model, const SyntheticMeasurement& truth, const Fitted& r, std::uint64_t x,
                      std::uint64_t y) {
    NoisyPixel out;
    Pixel want = truth.at(x, y);
    if (want.f0 < 0.0f) want.f0 = truth.f0;
    Pixel got = fittedPixel(r, truth, x, y);
    const Lowest low = lowestOf(model, truth, x, y, got);
    const double end = costOf(model, truth, got, x, y), lowest = low.cost;
    out.costRatio = end / lowest;
    out.dropped = low.dropped;
    out.endAboveUnasked = low.endAboveUnasked;
    out.minimum = brdffitting::test::reachedMinimum(end, lowest);
    if (!out.minimum) out.minimum = out.alikeToFloat = alikeToFloatResolution(model, truth, got, low, end, x, y);
    out.normalDegrees = degreesBetween(got.normal, want.normal);
    const std::vector<std::vector<float>> clean = readingsAt(truth, x, y, false);
    out.fittedRms = brdffitting::test::relativeRms(truth.renderPixel(model, got), clean);
    out.rendering = out.fittedRms <= kNoisyBound;
    out.referenceRms = brdffitting::test::relativeRms(truth.renderPixel(model, low.reference), clean);
    got.normal = want.normal;
    out.trueNormalRms = brdffitting::test::relativeRms(truth.renderPixel(model, got), clean);
    return out;
}


// The spread of the normal that the noise leaves: the largest angle from the truth of the
// reference fit started from the truth, over eight noise seeds.
double normalSpread(const brdf::BrdfModelInfo& info, const Model& model, const ReadingSet& set,
                    const brdffitting::test::RangeDraw& draw, std::uint64_t i, std::uint64_t x, std::uint64_t y) {
    double spread = 0.0;
    for (unsigned seed = 101; seed <= 108; ++seed) {
        const SyntheticMeasurement other = drawnSurface(info, model, set, draw, i, kNoise, seed);
        Pixel want = other.at(x, y);
        spread = std::max(spread, degreesBetween(referenceFit(model, other, want, x, y).normal, want.normal));
    }
    return spread;
}

// ---- the table

struct Tally {
    int clean = 0, cleanRuns = 0;
    int noisyPixels = 0, minimum = 0, rendering = 0, trueNormal = 0, normalMisses = 0, spreadJudged = 0;
    double worstClean = 0.0, worstCost = 0.0, worstFitted = 0.0, worstTrueNormal = 0.0;
};

class RecoveryTable {
public:
    Tally& at(const std::string& set, const std::string& fitter, const std::string& family) {
        const Key key{set, fitter, family};
        if (rows.find(key) == rows.end()) order.push_back(key);
        return rows[key];
    }
    // Every row, then the rows summed over the families and over the reading sets.
    void print() const {
        printBy([](const Key& k) { return k; });
        printBy([](const Key& k) { return Key{std::get<0>(k), std::get<1>(k), "every family"}; });
        printBy([](const Key& k) { return Key{"every set", std::get<1>(k), std::get<2>(k)}; });
        printBy([](const Key& k) { return Key{"every set", std::get<1>(k), "every family"}; });
    }

private:
    using Key = std::tuple<std::string, std::string, std::string>;

    template <typename Group>
    void printBy(Group group) const {
        std::map<Key, Tally> merged;
        std::vector<Key> keys;
        for (const Key& key : order) {
            const Key g = group(key);
            if (merged.find(g) == merged.end()) keys.push_back(g);
            Tally& m = merged[g];
            const Tally& t = rows.at(key);
            m.clean += t.clean;
            m.cleanRuns += t.cleanRuns;
            m.noisyPixels += t.noisyPixels;
            m.minimum += t.minimum;
            m.rendering += t.rendering;
            m.trueNormal += t.trueNormal;
            m.normalMisses += t.normalMisses;
            m.spreadJudged += t.spreadJudged;
            m.worstClean = std::max(m.worstClean, t.worstClean);
            m.worstCost = std::max(m.worstCost, t.worstCost);
            m.worstFitted = std::max(m.worstFitted, t.worstFitted);
            m.worstTrueNormal = std::max(m.worstTrueNormal, t.worstTrueNormal);
        }
        std::printf("\n| readings | fitter | model | noise-free runs within bounds | worst relative RMS |"
                    " 1 %% noise pixels at their minimum | worst cost over the lowest | maps within 1.5 %% |"
                    " worst | with the true normal within 1.5 %% | worst | normal beyond the noise's spread |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        const auto count = [](int n, int of) { return of == 0 ? std::string("-") : std::to_string(n) + " of " + std::to_string(of); };
        const auto worst = [](double v, int of, const char* format) {
            char text[32] = "-";
            if (of > 0) std::snprintf(text, sizeof text, format, v);
            return std::string(text);
        };
        for (const Key& key : keys) {
            const Tally& t = merged.at(key);
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", std::get<0>(key).c_str(),
                        std::get<1>(key).c_str(), std::get<2>(key).c_str(), count(t.clean, t.cleanRuns).c_str(),
                        worst(t.worstClean, t.cleanRuns, "%.2g").c_str(), count(t.minimum, t.noisyPixels).c_str(),
                        worst(t.worstCost, t.noisyPixels, "%.3g").c_str(), count(t.rendering, t.noisyPixels).c_str(),
                        worst(t.worstFitted, t.noisyPixels, "%.3f").c_str(), count(t.trueNormal, t.noisyPixels).c_str(),
                        worst(t.worstTrueNormal, t.noisyPixels, "%.3f").c_str(),
                        count(t.normalMisses, t.spreadJudged).c_str());
        }
    }

    std::map<Key, Tally> rows;
    std::vector<Key> order;
};

// The check's share of the draw, kept under two minutes on one core, or the whole draw.
enum class Sweep { Check, Full };

// The whole draw: every family's 16 materials (eight surfaces of two) at every reading set per
// pixel without and with noise, the clustered fit (k-means) without noise, and GGX, the driver's
// model, through its per-pixel branch where it takes the set and its clustered branch without
// noise. The check: per family and set two of the eight surfaces per pixel without and two with
// noise (their indices turning with the set), the noise-free ones also through the clustered fit,
// and for GGX through the driver's per-pixel branch and, at every third set, its clustered one.
bool inDraw(const brdffitting::test::ModelFamily& family, std::size_t setIndex, const ReadingSet& set,
            std::uint64_t surface, Fitter f, bool noisy, Sweep sweep) {
    const bool ggx = family.code == 45;
    if (sweep == Sweep::Full) {
        switch (f) {
            case Fitter::PerPixel: return true;
            // The driver fits its own model, GGX.
            case Fitter::Driver: return ggx && set.driver;
            case Fitter::KMeans: return !noisy;
            case Fitter::ClusteredDriver: return ggx && !noisy && set.driver;
            default: return false;
        }
    }
    if (surface % 4 != (setIndex + (noisy ? 2 : 0)) % 4) return false;
    switch (f) {
        case Fitter::PerPixel: return true;
        case Fitter::KMeans: return !noisy;
        case Fitter::Driver: return ggx && !noisy && set.driver;
        case Fitter::ClusteredDriver: return ggx && !noisy && set.driver && setIndex % 3 == 0;
        default: return false;
    }
}

constexpr Fitter kDrawFitters[] = {Fitter::PerPixel, Fitter::KMeans, Fitter::Driver, Fitter::ClusteredDriver};

// ---- the check's known limits

// Whether a noisy pixel that misses its bounds is the known limit where the noise moves the
// minimum, judged in every pixel: the fit ends at its minimum, its cost at most 1.01 x the lowest
// of the truth's and the reference's ends from the truth and from the fit's end, and its maps
// render the noise-free readings beyond 1.5 %. The noisy readings then rate the fit's end as
// highly as any end nearer the truth, which the reference from the truth may reach in a basin of
// its own: they cannot ask for the truth's maps over the fit's. The check prints the worst of
// those maps' misses over the reference's.
bool noiseMovesTheMinimum(const NoisyPixel& p) { return p.minimum && !p.rendering; }

// The check's counts, printed one a line for the accuracy document.
struct ShareCounts {
    int runs = 0;
    int openRuns = 0;  // runs with a pixel that misses for no limit of the readings
    int noiseMovesPixels = 0;  // noisy pixels judged the known limit NoiseMovesTheMinimum
    double worstNoiseMoves = 0.0;  // of those, the fit's maps' miss over the reference's
    int alike = 0;  // noise-free pixels on another material that renders the readings as the truth does
    int alikeToFloat = 0;  // noisy pixels judged the known limit alikeToFloatResolution
    int noisyPixels = 0;
    int dropped = 0;  // noisy pixels whose lowest cost the energy test took within the limit
    int aboveUnasked = 0;  // noisy pixels whose fit ends above the limit where the readings do not ask for it
    double worstCost = 0.0;  // the worst noisy pixel's cost over the lowest
    int capped = 0;  // the pixels' refinements with a run that reached its iteration cap

    void print() const {
        std::printf("Runs of the share: %d\n", runs);
        std::printf("Noisy pixels: %d, the worst at %.4g x the lowest cost; in %d of them the energy test dropped an "
                    "end above the limit\n",
                    noisyPixels, worstCost, dropped);
        // Counted, not judged: the fitters' own energy rule decides their end.
        std::printf("Noisy pixels ending above the energy limit where the energy test does not ask for it: %d\n",
                    aboveUnasked);
        std::printf("Refinements with a run that reached its iteration cap before the first-order test held: %d\n",
                    capped);
        std::printf("Open misses: %d runs of the share, each a failure of the check (%.1f %% of the runs)\n",
                    openRuns, runs == 0 ? 0.0 : 100.0 * openRuns / runs);
        std::printf("Known limits: %d noise-free pixels on another material that renders the readings within 1e-4, "
                    "and %d noisy pixels where the noise moves the minimum (their maps at most %.2f x the "
                    "reference's miss), and %d noisy pixels whose end the cost cannot order from the lowest to "
                    "float resolution\n",
                    alike, noiseMovesPixels, worstNoiseMoves, alikeToFloat);
    }
};

// The drawn check's seeds come from the environment: OV_SVBRDF_NOISE_SEED the noise draw's (7
// where unset), OV_SVBRDF_DRAW_SEED the materials' draw's (171 where unset; each family's draw
// takes it plus the family's index).
void runDraw(Sweep sweep) {
    const std::optional<std::uint32_t> noiseSeed = seedFromTheEnvironment("OV_SVBRDF_NOISE_SEED", kNoiseSeed);
    const std::optional<std::uint32_t> drawSeed = seedFromTheEnvironment("OV_SVBRDF_DRAW_SEED", kDrawSeed);
    ASSERT_TRUE(noiseSeed && drawSeed) << "OV_SVBRDF_NOISE_SEED and OV_SVBRDF_DRAW_SEED take a number below 2^32";
    std::printf("Noise seed: %u; draw seed: %u\n", static_cast<unsigned>(*noiseSeed), static_cast<unsigned>(*drawSeed));
    RecoveryTable table;
    std::vector<std::string> misses;
    ShareCounts counts;
    // The fits' debug log counts the refinement's runs that reached their iteration cap.
    (void)KORVELT::utils::globalLogger();
    const KORVELT::utils::test::LogCapture log(L"");
    const auto& families = brdffitting::test::fitterFamilies();
    for (std::size_t si = 0; si < readingSets().size(); ++si) {
        const ReadingSet& set = readingSets()[si];
        const std::optional<Eigen::Vector3d> across = acrossThePlane(set.geometries);
        for (std::size_t fi = 0; fi < families.size(); ++fi) {
            const brdffitting::test::ModelFamily& family = families[fi];
            const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(family.code));
            const auto model = createModel(info);
            const brdffitting::test::RangeDraw draw(*drawSeed + static_cast<std::uint32_t>(fi));
            for (std::uint64_t surface = 0; surface < kDrawnMaterials / 2; ++surface)
                for (const float noise : {0.0f, kNoise}) {
                    const bool noisy = noise > 0.0f;
                    const auto runName = [&](Fitter f) {
                        return set.name + " / " + nameOf(f) + " / " + family.name + " / surface " +
                               std::to_string(surface) + (noisy ? " / noisy" : "");
                    };
                    std::vector<Fitter> fitters;
                    for (const Fitter f : kDrawFitters) {
                        if (inDraw(family, si, set, surface, f, noisy, sweep)) fitters.push_back(f);
                    }
                    if (fitters.empty()) continue;
                    const SyntheticMeasurement truth = drawnSurface(info, *model, set, draw, 2 * surface, noise, *noiseSeed);
                    std::vector<int> labels = {0, 0, 1, 1};
                    for (const Fitter f : fitters) {
                        const Fitted r = fit(truth, labels, f, 2, true);
                        Tally& t = table.at(set.name, nameOf(f), family.name);
                        const std::string what = runName(f);
                        ++counts.runs;
                        // Every pixel is judged. Noise-free, another material that renders the
                        // readings as the truth does is the known limit; with noise, a pixel at
                        // its minimum whose maps the noise moved. Any other miss makes the run
                        // open, a failure.
                        const bool check = sweep == Sweep::Check;
                        bool open = false;
                        if (!noisy) {
                            const Judgement j = judge(*model, truth, r, across);
                            ++t.cleanRuns;
                            t.clean += j.failure.empty() ? 1 : 0;
                            t.worstClean = std::max(t.worstClean, j.residual);
                            if (!j.failure.empty()) misses.push_back(what + ": " + j.failure);
                            if (check)
                                for (std::uint64_t y = 0; y < 2; ++y)
                                    for (std::uint64_t x = 0; x < 2; ++x) {
                                        const double residual = residualOf(truth, r.out, x, y).first;
                                        bool alike = false;
                                        const std::string miss =
                                            cleanMiss(*model, truth, r, across, x, y, residual, &alike);
                                        counts.alike += alike ? 1 : 0;
                                        if (miss.empty()) continue;
                                        open = true;
                                        ADD_FAILURE() << what << " (" << x << ", " << y << "): " << miss;
                                    }
                        }
                        for (std::uint64_t y = 0; y < 2 && noisy; ++y)
                            for (std::uint64_t x = 0; x < 2; ++x) {
                                const NoisyPixel p = judgeNoisy(*model, truth, r, x, y);
                                ++counts.noisyPixels;
                                counts.dropped += p.dropped ? 1 : 0;
                                counts.aboveUnasked += p.endAboveUnasked ? 1 : 0;
                                counts.worstCost = std::max(counts.worstCost, p.costRatio);
                                counts.alikeToFloat += p.alikeToFloat ? 1 : 0;
                                // No pixel ends far above its minimum.
                                if (check && !p.alikeToFloat) {
                                    EXPECT_LE(p.costRatio, brdffitting::test::kLargestCostRatio)
                                        << what << " (" << x << ", " << y << "): cost " << p.costRatio
                                        << " x the lowest";
                                }
                                ++t.noisyPixels;
                                t.minimum += p.minimum ? 1 : 0;
                                t.rendering += p.rendering ? 1 : 0;
                                t.worstCost = std::max(t.worstCost, p.costRatio);
                                t.worstFitted = std::max(t.worstFitted, p.fittedRms);
                                t.trueNormal += p.trueNormalRms <= kNoisyBound ? 1 : 0;
                                t.worstTrueNormal = std::max(t.worstTrueNormal, p.trueNormalRms);
                                if (sweep == Sweep::Full && p.normalDegrees > kNormalDegrees) {
                                    const double spread = normalSpread(info, *model, set, draw, 2 * surface, x, y);
                                    ++t.spreadJudged;
                                    t.normalMisses += p.normalDegrees > spread ? 1 : 0;
                                }
                                if (p.minimum && p.rendering) continue;
                                if (noiseMovesTheMinimum(p)) {
                                    ++counts.noiseMovesPixels;
                                    counts.worstNoiseMoves = std::max(counts.worstNoiseMoves, p.fittedRms / p.referenceRms);
                                    continue;
                                }
                                std::ostringstream line;
                                line << "cost " << p.costRatio << " x the lowest, maps " << p.fittedRms
                                     << " (the reference's " << p.referenceRms << "), with the true normal "
                                     << p.trueNormalRms << ", normal " << p.normalDegrees << " deg off";
                                misses.push_back(what + " (" + std::to_string(x) + ", " + std::to_string(y) +
                                                 "): " + line.str());
                                if (check) {
                                    open = true;
                                    ADD_FAILURE() << what << " (" << x << ", " << y << "): " << line.str();
                                }
                            }
                        if (open) ++counts.openRuns;
                    }
                }
        }
    }
    table.print();
    for (const std::string& miss : misses) std::printf("miss: %s\n", miss.c_str());
    counts.capped = log.countContaining(L"reached the iteration cap");
    counts.print();
}

TEST(SvbrdfRecovery, FittersRecoverWhatTheReadingsDetermine) { runDraw(Sweep::Check); }

// The whole draw, with the noise's spread of the normal where a noisy fit's normal lies more than
// a degree off (run with --gtest_also_run_disabled_tests).
TEST(SvbrdfRecovery, DISABLED_EveryRun) { runDraw(Sweep::Full); }

// The issue's materials with flat normals, GGX: a plastic of F0 0.04 and a chrome, at the six
// ZRKx images, the twelve ZRK12 directions and 480 pairs over the hemisphere, per pixel and
// through the driver; the rows as the check prints them.
TEST(SvbrdfRecovery, PlasticAndChromeAtTheImageInstrumentsReadings) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const Material plastic{"plastic", {0.3f, 0.2f, 0.1f}, grey(1.0f), 0.15f, -1.0f, 0.04f};
    const Material chrome{"chrome", grey(0.004f), grey(0.95f), 0.07f, -1.0f, 0.9f};
    const auto zrk12 = std::make_shared<const m::ZRK12DeviceDescription>(L"1");
    const std::vector<ReadingSet> sets = {
        readingSets().front(),
        {"ZRK12 directions (12)", zrk12,
         SyntheticMeasurement::geometriesOf(brdffitting::test::instrumentSpotGeometries(*zrk12))},
        {"hemisphere (480)", zrk12, SyntheticMeasurement::geometriesOf(brdffitting::test::denseHemisphereGeometries(480))},
    };
    std::printf("| material | readings | fitter | relative RMS of the fitted rendering | normal | determined parameters |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const ReadingSet& set : sets) {
        const std::optional<Eigen::Vector3d> across = acrossThePlane(set.geometries);
        for (const Material* material : {&plastic, &chrome}) {
            SyntheticMeasurement truth = SyntheticMeasurement::empty(2, 2, info);
            truth.useInstrument(set.instrument);
            truth.geometries = set.geometries;
            truth.pixels.assign(4, pixelOf(*material, {0.0f, 0.0f, 1.0f}));
            truth.render();
            for (const Fitter f : {Fitter::PerPixel, Fitter::Driver}) {
                SCOPED_TRACE(set.name + " / " + material->name + " / " + nameOf(f));
                const Fitted r = fit(truth, std::vector<int>(4, 0), f, 1);
                const double rms = residualOf(truth, r.out, 0, 0).first;
                const Pixel got = fittedPixel(r, truth, 0, 0);
                const double degrees =
                    std::acos(std::clamp(static_cast<double>(got.normal[2]), -1.0, 1.0)) * 180.0 / std::numbers::pi;
                const std::string parameters = judgeParameters(*model, truth, truth.at(0, 0), got, across);
                std::printf("| %s | %s | %s | %.2g | %.3f deg from the zenith | %s |\n", material->name.c_str(),
                            set.name.c_str(), nameOf(f), rms, degrees, parameters.empty() ? "within" : parameters.c_str());
                EXPECT_LE(rms, kRenderBound);
                EXPECT_LE(degrees, kNormalDegrees);
                EXPECT_TRUE(parameters.empty()) << parameters;
            }
        }
    }
}

// The colour fit keeps the views closer to the normal than its threshold: with the fitter's default
// options (60 degrees) a red plastic on the ZRKx images, all viewed at 15 degrees, keeps its red.
TEST(SvbrdfRecovery, TheColourFitKeepsTheViewsBelowItsThreshold) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const Material red{"red plastic", {0.5f, 0.06f, 0.05f}, grey(0.4f), 0.2f, -1.0f, SyntheticMeasurement::kF0};
    SyntheticMeasurement truth = SyntheticMeasurement::empty(2, 2, info);
    truth.useInstrument(readingSets().front().instrument);
    truth.geometries = readingSets().front().geometries;
    truth.pixels.assign(4, pixelOf(red, {0.0f, 0.0f, 1.0f}));
    truth.render();
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    brdf::svbrdf out;
    out.setModel(info, 0);
    out.physicalSize = {10.0, 10.0};
    SvbrdfFittingOptions options;
    ASSERT_EQ(options.colorViewAngleThreshold, 60.0f);
    options.numThreads = 1;
    SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), options);
    ::testing::internal::CaptureStdout();
    fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
    ::testing::internal::GetCapturedStdout();
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 2; ++x) EXPECT_LE(residualOf(truth, out, x, y).first, kRenderBound) << x << ", " << y;
    EXPECT_EQ(fitter.getFarFits().count, 0u);
}

// A fit with 0 or -1 threads (every core) gives the maps of a fit on one thread.
TEST(SvbrdfRecovery, ThreadCountsBelowOneFitOnOneThread) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const SyntheticMeasurement truth = surfaceOf(info, readingSets().front(), 0.0f, materialsOf(*model).front());
    const std::vector<int> labels(truth.width * truth.height, 0);
    for (const Fitter f : {Fitter::PerPixel, Fitter::KMeans}) {
        const Fitted one = fit(truth, labels, f, 1);
        for (const int threads : {0, -1}) {
            SCOPED_TRACE(std::string(nameOf(f)) + ", " + std::to_string(threads) + " threads");
            const Fitted r = fit(truth, labels, f, threads);
            for (const auto& [a, b] : {std::pair{&r.diffuse, &one.diffuse}, std::pair{&r.specular, &one.specular},
                                       std::pair{&r.lobe, &one.lobe}, std::pair{&r.normal, &one.normal}}) {
                ASSERT_EQ(a->getValueCount(), b->getValueCount());
                EXPECT_TRUE(std::equal(a->data(), a->data() + a->getValueCount(), b->data()));
            }
        }
    }
}

// A pixel whose readings come from no material of the model (the plastic's readings scaled image
// by image by factors no BRDF renders) stays far from them: the fit warns once with that one
// pixel, and the driver passes the warning on to its log. The plain plastic warns nowhere.
TEST(SvbrdfRecovery, AFitFarFromItsSamplesWarnsOnce) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const ReadingSet& set = readingSets().front();
    const auto model = createModel(info);
    const Material plastic = materialsOf(*model).front();
    const float factors[] = {0.3f, 3.0f, 0.5f, 2.0f, 1.0f, 4.0f};
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "one foreign pixel" : "the plastic");
        const std::function<void(std::size_t, std::uint64_t, std::uint64_t, float*)> scale =
            [&](std::size_t g, std::uint64_t x, std::uint64_t y, float* value) {
                if (x != 1 || y != 1) return;
                for (int c = 0; c < 3; ++c) value[c] *= factors[g % 6];
            };
        const SyntheticMeasurement truth = surfaceOf(info, set, 0.0f, plastic, foreign ? scale : nullptr);
        ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
        brdf::svbrdf out;
        out.setModel(info, 0);
        out.physicalSize = {10.0, 10.0};
        SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), driverSvbrdfFittingOptions(false));
        ::testing::internal::CaptureStdout();
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        const std::string console = ::testing::internal::GetCapturedStdout();
        const std::size_t warnings = console.find("WARNING: 1 pixels fitted") != std::string::npos ? 1 : 0;
        EXPECT_EQ(fitter.getFarFits().count, foreign ? 1u : 0u);
        EXPECT_EQ(warnings, foreign ? 1u : 0u) << console;
        EXPECT_EQ(console.find("relative RMS above") != std::string::npos, foreign);
        if (foreign) {
            EXPECT_GT(fitter.getFarFits().worst, 0.05);
        } else {
            EXPECT_LT(fitter.getFarFits().worst, 1e-3);
        }
        (void)KORVELT::utils::globalLogger();
        const KORVELT::utils::test::LogCapture log(L"");
        brdf::svbrdf viaDriver;
        MeasurementFittingOptions options;
        options.spatialFit = true;
        options.spatialFitter = 1;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(fitMeasurement(truth.measurement, nullptr, viaDriver, axf::resource::ColorSpec::xyzE(), options,
                                   KORVELT::utils::Progress()));
        ::testing::internal::GetCapturedStdout();
        int logged = 0;
        for (const auto& line : log.lines())
            logged += line.severity == L"warning" && line.text.rfind(L"WARNING: 1 pixels fitted with a relative RMS above", 0) == 0;
        EXPECT_EQ(logged, foreign ? 1 : 0) << log.dump();
    }
}

// ---- surfaces of several regions, on the multi-angle instrument's 25 readings in five planes

struct Region {
    std::array<float, 3> diffuse, specular;
    float lobe;
    float f0 = -1.0f;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    float lobeAcross = -1.0f;  // set in any region: an anisotropic model for the surface
    float rotation = 0.0f;
};

// A fit of the surface with the driver's options on one thread, as `change` alters them: per pixel
// or clustered with the driver's clustering options; its console text and its far fits.
struct OneThreadFit {
    brdf::svbrdf out;
    std::string console;
    FarFits far;
};
OneThreadFit fitOnOneThread(const SyntheticMeasurement& truth, Fitter f,
                            const std::function<void(SvbrdfFittingOptions&)>& change) {
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    OneThreadFit r;
    r.out.setModel(truth.modelInfo, 0);
    r.out.physicalSize = {10.0, 10.0};
    SvbrdfFittingOptions options = driverSvbrdfFittingOptions(false);
    options.numThreads = 1;
    change(options);
    std::unique_ptr<SvbrdfFitterL2> fitter;
    if (f == Fitter::PerPixel)
        fitter = std::make_unique<SvbrdfFitterL2>(brdffitting::InputColorSpace(), options);
    else
        fitter = std::make_unique<ClusterSvbrdfFitterL2>(brdffitting::InputColorSpace(), options,
                                                         driverClusterFittingOptions());
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    ::testing::internal::CaptureStdout();
    fitter->fitSvbrdf(input, r.out, KORVELT::utils::Progress());
    r.console = ::testing::internal::GetCapturedStdout();
    omp_set_num_threads(previous);
    r.far = fitter->getFarFits();
    return r;
}

void expectNoNaN(const brdf::svbrdf& out, const std::string& what) {
    for (const int slot : {axf::DiffuseColor, axf::SpecularColor, axf::SpecularLobes, axf::Fresnel, axf::DiffuseNormal}) {
        const Texture<float> map = slotImage(out, slot);
        EXPECT_TRUE(std::all_of(map.data(), map.data() + map.getValueCount(), [](float v) { return std::isfinite(v); }))
            << what << ", slot " << slot;
    }
}

// Every metric the options accept fits, per pixel and clustered, with the nonlinear colour fit
// (the clustered fit of a sheen model sets it itself): no pixel fails, no map holds a NaN, and
// wherever the plain metric renders every pixel's readings within 1e-3 (the far-fit count at that
// bound), so does every other metric, on the same readings.
TEST(SvbrdfRecovery, EveryMetricFitsPerPixelAndClustered) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const SyntheticMeasurement truth = surfaceOf(info, readingSets().front(), 0.0f, materialsOf(*model).front());
    std::printf("| fitter | metric | pixels beyond 1e-3 | failed |\n|---|---|---|---|\n");
    for (const Fitter f : {Fitter::PerPixel, Fitter::KMeans}) {
        std::uint64_t plainFar = 0;
        for (int type = 0; type < 8; ++type) {
            const std::string what = std::string(nameOf(f)) + ", metric " + std::to_string(type);
            const OneThreadFit r = fitOnOneThread(truth, f, [type](SvbrdfFittingOptions& o) {
                o.metricType = type;
                o.nonlinearColorFit = true;
                o.farFitBound = 1e-3f;
            });
            std::printf("| %s | %d | %llu | %llu |\n", nameOf(f), type, static_cast<unsigned long long>(r.far.count),
                        static_cast<unsigned long long>(r.far.failed));
            EXPECT_EQ(r.console.find("failed to fit BRDF"), std::string::npos) << what << "\n" << r.console;
            EXPECT_EQ(r.far.failed, 0u) << what;
            expectNoNaN(r.out, what);
            if (type == 0) plainFar = r.far.count;
            if (plainFar == 0) {
                EXPECT_EQ(r.far.count, 0u) << what << ", worst " << r.far.worst;
            }
        }
    }
}

// A pixel whose fit fails (readings of NaN, which no fit renders) holds what a failed work item
// holds, zeros, and no map a NaN: F0 0 does not divide its specular 0 into NaN.
TEST(SvbrdfRecovery, APixelWhoseFitFailsHoldsNoNaN) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const std::function<void(std::size_t, std::uint64_t, std::uint64_t, float*)> broken =
        [](std::size_t, std::uint64_t x, std::uint64_t y, float* value) {
            if (x == 1 && y == 1) std::fill_n(value, 3, std::nanf(""));
        };
    const SyntheticMeasurement truth =
        surfaceOf(info, readingSets().front(), 0.0f, materialsOf(*model).front(), broken);
    const OneThreadFit r = fitOnOneThread(truth, Fitter::PerPixel, [](SvbrdfFittingOptions&) {});
    EXPECT_NE(r.console.find("failed to fit BRDF to sample 3"), std::string::npos) << r.console;
    expectNoNaN(r.out, "per pixel");
}

// Vertical stripes of the regions on a square of `size` pixels; labels[y * size + x] is the
// region of a pixel.
SyntheticMeasurement stripes(std::uint64_t size, const std::vector<Region>& regions, float noise,
                             std::vector<int>& labels) {
    const bool anisotropic =
        std::any_of(regions.begin(), regions.end(), [](const Region& r) { return r.lobeAcross >= 0.0f; });
    SyntheticMeasurement s = SyntheticMeasurement::empty(size, size, anisotropic);
    s.noise = noise;
    s.pixels.resize(size * size);
    labels.resize(size * size);
    for (std::uint64_t y = 0; y < size; ++y)
        for (std::uint64_t x = 0; x < size; ++x) {
            const auto r = std::min<std::size_t>(x * regions.size() / size, regions.size() - 1);
            const Region& g = regions[r];
            s.pixels[y * size + x] = {g.normal, g.diffuse, g.specular, g.lobe, g.f0, g.lobeAcross, g.rotation};
            labels[y * size + x] = static_cast<int>(r);
        }
    s.render();
    return s;
}

// The three regions of the clustered fit's end-to-end test, with GGX lobes and F0 0.04.
const std::vector<Region>& threeRegions() {
    static const std::vector<Region> regions = {{{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f},
                                                {{0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f},
                                                {{0.20f, 0.25f, 0.20f}, {0.60f, 0.60f, 0.65f}, 0.361f}};
    return regions;
}

// A fit on two threads judged as the check judges its runs (noise-free every pixel's rendering
// and its determined parameters and tilts; with noise the rendering within 1.5 times the noise);
// the worst residual printed.
Fitted fitAndJudge(const SyntheticMeasurement& truth, const std::vector<int>& labels, Fitter f, const std::string& what,
                   bool fresnelPerCluster = false) {
    const auto model = createModel(truth.modelInfo);
    Fitted r = fit(truth, labels, f, 2, fresnelPerCluster);
    const Judgement j = judge(*model, truth, r, acrossThePlane(truth.geometries));
    // One table for the tests that fit these surfaces: its header once per run.
    static const bool headed = std::printf("| fitter | surface | worst relative RMS |\n|---|---|---|\n") > 0;
    (void)headed;
    std::printf("| %s | %s, %llu x %llu, noise %.2f | %.3g |\n", nameOf(f), what.c_str(),
                static_cast<unsigned long long>(truth.width), static_cast<unsigned long long>(truth.height),
                truth.noise, j.residual);
    EXPECT_TRUE(j.failure.empty()) << j.failure;
    return r;
}

// The fitters on the three regions, without noise and with 1 % noise: several clusters of one
// image, which the check's surfaces of one material do not give.
TEST(SvbrdfRecovery, ThreeGgxRegionsWithEveryFitter) {
    const struct {
        Fitter fitter;
        std::uint64_t size;
        float noise;
    } cases[] = {
        {Fitter::PerPixel, 8, 0.0f},
        {Fitter::PerPixel, 8, kNoise},
        {Fitter::KMeans, 12, 0.0f},
        {Fitter::KMeans, 12, kNoise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.fitter)) + ", noise " + std::to_string(c.noise));
        std::vector<int> labels;
        const SyntheticMeasurement truth = stripes(c.size, threeRegions(), c.noise, labels);
        fitAndJudge(truth, labels, c.fitter, "3 GGX regions");
    }
}

// Regions the three-region surface does not have: normals tilted by 10 and 6 degrees, and a
// metal beside a dielectric, whose F0s the clustered fit tells apart only cluster by cluster.
const std::vector<Region>& tiltedRegions() {
    static const std::vector<Region> regions = [] {
        std::vector<Region> r = threeRegions();
        const float a = 10.0f * std::numbers::pi_v<float> / 180.0f, b = 6.0f * std::numbers::pi_v<float> / 180.0f;
        r[1].normal = {std::sin(a), 0.0f, std::cos(a)};
        r[2].normal = {0.0f, std::sin(b), std::cos(b)};
        return r;
    }();
    return regions;
}

const std::vector<Region>& metalAndDielectric() {
    static const std::vector<Region> regions = {{{0.02f, 0.02f, 0.02f}, {0.90f, 0.75f, 0.50f}, 0.20f, 0.9f},
                                                {{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f, 0.04f}};
    return regions;
}

const std::vector<Region>& metals() {
    static const std::vector<Region> regions = {{{0.02f, 0.02f, 0.02f}, {0.90f, 0.75f, 0.50f}, 0.20f, 0.9f},
                                                {{0.03f, 0.03f, 0.03f}, {0.95f, 0.93f, 0.88f}, 0.30f, 0.9f}};
    return regions;
}

// Noise-free, the per-pixel and the clustered fit.
TEST(SvbrdfRecovery, TiltedNormalsAndAMetal) {
    const struct {
        const char* surface;
        const std::vector<Region>& regions;
        Fitter fitter;
        bool fresnelPerCluster;
        std::uint64_t size;
    } cases[] = {
        {"tilted normals", tiltedRegions(), Fitter::PerPixel, false, 6},
        {"tilted normals", tiltedRegions(), Fitter::KMeans, false, 8},
        {"metal and dielectric", metalAndDielectric(), Fitter::PerPixel, false, 6},
        {"metal and dielectric, F0 per cluster", metalAndDielectric(), Fitter::KMeans, true, 8},
        {"metals", metals(), Fitter::KMeans, false, 12},
        // The wider metal's highlight, seen from the photometric albedo, once pulled the
        // per-pixel diffuse amount to the energy limit.
        {"metals", metals(), Fitter::PerPixel, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.surface) + ", " + nameOf(c.fitter));
        std::vector<int> labels;
        const SyntheticMeasurement truth = stripes(c.size, c.regions, 0.0f, labels);
        fitAndJudge(truth, labels, c.fitter, c.surface, c.fresnelPerCluster);
    }
}

// An anisotropic GGX region (widths 0.2 and 0.4, axes turned by 30 degrees) beside an isotropic
// one, fitted with the anisotropic model: per pixel without and with 1 % noise, and clustered.
TEST(SvbrdfRecovery, AnisotropicRegion) {
    const float turn = 30.0f * std::numbers::pi_v<float> / 180.0f;
    const std::vector<Region> regions = {
        {{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.20f, -1.0f, {0.0f, 0.0f, 1.0f}, 0.40f, turn},
        {{0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f}};
    for (const auto& [f, noise] : {std::pair{Fitter::PerPixel, 0.0f}, std::pair{Fitter::PerPixel, kNoise},
                                   std::pair{Fitter::KMeans, 0.0f}}) {
        SCOPED_TRACE(std::string(nameOf(f)) + ", noise " + std::to_string(noise));
        std::vector<int> labels;
        const SyntheticMeasurement truth = stripes(6, regions, noise, labels);
        fitAndJudge(truth, labels, f, "anisotropic and isotropic GGX");
    }
}

// On the six ZRKx images, one plane of incidence, the tilt across the plane is barely seen: a
// flat sample's normal stays at the zenith without noise (with 1 % noise at the readings'
// minimum), instead of running to
// the horizon or to the light (a grey GGX of lobe 0.08: the per-pixel lobe fit once started from
// F0 on its bound and stopped 4 % off; the clustered lobe fit once saw only the one grazing
// reading a Fresnel weight keeps, and stayed 3 % off).
TEST(SvbrdfRecovery, InPlaneReadingsKeepAFlatNormal) {
    const ReadingSet& set = readingSets().front();
    const Eigen::Vector3d across = *acrossThePlane(set.geometries);
    const Material grey08{"grey", grey(0.2f), grey(0.9f), 0.08f, -1.0f, SyntheticMeasurement::kF0};
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    for (const auto& [f, noise] : {std::pair{Fitter::PerPixel, 0.0f}, std::pair{Fitter::PerPixel, kNoise},
                                   std::pair{Fitter::KMeans, 0.0f}}) {
        SCOPED_TRACE(std::string(nameOf(f)) + ", noise " + std::to_string(noise));
        SyntheticMeasurement truth = SyntheticMeasurement::empty(2, 2, info);
        truth.useInstrument(set.instrument);
        truth.geometries = set.geometries;
        truth.noise = noise;
        truth.pixels.assign(4, pixelOf(grey08, {0.0f, 0.0f, 1.0f}));
        truth.render();
        const Fitted r = fitAndJudge(truth, std::vector<int>(4, 0), f, "flat grey GGX on the ZRKx images");
        for (std::uint64_t y = 0; y < 2; ++y)
            for (std::uint64_t x = 0; x < 2; ++x) {
                // With noise the readings hardly see that tilt: a fit at their minimum may lie
                // degrees across the plane, as the minimum does.
                if (noise > 0.0f) {
                    EXPECT_TRUE(judgeNoisy(*createModel(info), truth, r, x, y).minimum) << x << ", " << y;
                    continue;
                }
                const Pixel p = fittedPixel(r, truth, x, y);
                const double sine = std::clamp(across.dot(Eigen::Vector3d(p.normal[0], p.normal[1], p.normal[2])), -1.0, 1.0);
                EXPECT_LE(std::abs(std::asin(sine)) * 180.0 / std::numbers::pi, kNormalDegrees) << x << ", " << y;
            }
    }
}

// The clustered fit with the driver's options, once per clustering branch, end to end on the
// three regions, with one F0 for the surface.
TEST(SvbrdfRecovery, ClusteredBranchesRunEndToEnd) {
    std::vector<int> labels;
    const SyntheticMeasurement truth = stripes(6, threeRegions(), 0.0f, labels);
    for (const Fitter f : {Fitter::KMeans, Fitter::MeanShift, Fitter::Image}) {
        SCOPED_TRACE(nameOf(f));
        const Fitted r = fitAndJudge(truth, labels, f, "3 GGX regions");
        ASSERT_FALSE(r.fresnel.isEmpty());
        EXPECT_EQ(r.fresnel.getWidth() * r.fresnel.getHeight(), 1u);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting

namespace KORVELT::fitting::svbrdffitting {
namespace {

// Two noisy rows beside the draw, twelve noise seeds each, their flat pixel: a matte Cook-Torrance
// on the six in-plane ZRKx images and a sharp anisotropic GGX (widths 0.03 and 0.3) on the six
// Jyxol2 Alpha images. Each row's cost at the end over the truth's, and its normal's angle from
// the zenith beside the spread the noise leaves (the largest angle of the reference fit started
// from the truth over the twelve seeds); run by hand, it prints its rows.
TEST(SvbrdfRecovery, DISABLED_NoisyFlatSurfacesOfTheIssue) {
    const brdf::BrdfModelInfo ct(static_cast<brdf::BRDFModel>(19)), aniso(static_cast<brdf::BRDFModel>(46));
    const auto ctModel = createModel(ct), anisoModel = createModel(aniso);
    const Material matte{"matte Cook-Torrance", {0.2f, 0.1f, 0.3f}, grey(0.3f), ctModel->lobeParameterFromGloss(0.3f, 0),
                         -1.0f, 0.04f};
    const Material sharp{"sharp anisotropic GGX", grey(0.1f), grey(0.5f), anisoModel->lobeParameterFromWidth(0.03f),
                         anisoModel->lobeParameterFromWidth(0.3f), 0.04f, 0.4f};
    const struct {
        const brdf::BrdfModelInfo& info;
        const Model& model;
        const Material& material;
        const ReadingSet& set;
    } rows[] = {{ct, *ctModel, matte, readingSets()[0]}, {aniso, *anisoModel, sharp, readingSets()[2]}};
    std::printf("| material | readings | seeds at their minimum | worst cost over the truth's | normals within the spread | worst normal | spread |\n|---|---|---|---|---|---|---|\n");
    for (const auto& row : rows) {
        std::vector<double> normals, references, ratios;
        for (unsigned seed = 1; seed <= 12; ++seed) {
            const SyntheticMeasurement truth = surfaceOf(row.info, row.set, kNoise, row.material, nullptr, seed);
            const Fitted r = fit(truth, std::vector<int>(4, 0), Fitter::PerPixel, 1);
            Pixel want = truth.at(0, 0);
            if (want.f0 < 0.0f) want.f0 = truth.f0;
            const Pixel got = fittedPixel(r, truth, 0, 0);
            ratios.push_back(costOf(row.model, truth, got, 0, 0) / costOf(row.model, truth, want, 0, 0));
            normals.push_back(degreesBetween(got.normal, want.normal));
            references.push_back(degreesBetween(referenceFit(row.model, truth, want, 0, 0).normal, want.normal));
        }
        const double spread = *std::max_element(references.begin(), references.end());
        const auto atMinimum = std::count_if(ratios.begin(), ratios.end(), [](double q) { return q <= brdffitting::test::kMinimumSlack; });
        const auto within = std::count_if(normals.begin(), normals.end(), [&](double d) { return d <= spread; });
        std::printf("| %s | %s | %d of 12 | %.3f | %d of 12 | %.2f deg | %.2f deg |\n", row.material.name.c_str(),
                    row.set.name.c_str(), static_cast<int>(atMinimum), *std::max_element(ratios.begin(), ratios.end()),
                    static_cast<int>(within), *std::max_element(normals.begin(), normals.end()), spread);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
namespace KORVELT::fitting::svbrdffitting {
namespace {

// Two metals of the GGX draw whose starts missed their highlight, and a colour the luminance
// hides. Tilted by 20.6 degrees within
// the plane of the five Zenoflux images, with 1 % noise (surface 4, its tilted pixel): started
// from its photometric normal 30 degrees off, the fit ended at 23.8 degrees and 13 times the
// truth's cost while its tries reached 6 degrees from its starts; it must end at its minimum.
// Tilted by 24 degrees on the 120 readings over the hemisphere, noise-free (surface 6, its second
// material's tilted pixel): started 11 degrees off, the lobe fit missed the highlight, F0 ran to
// its bound and the fit ended 49 % off; it must render its readings. A magenta diffuse of
// luminance 0.018 beside a rough grey specular of 0.74, balanced Ward on the five Nebulosk images
// with 1 % noise (surface 2 of that family's draw, its second material's flat pixel): the
// luminance fits left no diffuse part and the colour fit, started on its bound, put the colour in
// the specular part, 152 times the truth's cost; it must end at its minimum.
TEST(SvbrdfRecovery, StartsThatMissTheHighlightOrTheColourComeBack) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    ASSERT_EQ(brdffitting::test::fitterFamilies().front().code, 45);
    const auto model = createModel(info);
    const brdffitting::test::RangeDraw draw(kDrawSeed);
    const ReadingSet& zenoflux = readingSets()[1];
    ASSERT_TRUE(acrossThePlane(zenoflux.geometries).has_value());
    {
        const SyntheticMeasurement truth = drawnSurface(info, *model, zenoflux, draw, 8, kNoise);
        ASSERT_NEAR(degreesBetween(truth.at(1, 0).normal, {0.0f, 0.0f, 1.0f}), 20.6, 0.1);
        const Fitted r = fit(truth, {0, 0, 1, 1}, Fitter::PerPixel, 1);
        const NoisyPixel p = judgeNoisy(*model, truth, r, 1, 0);
        EXPECT_TRUE(p.minimum) << p.costRatio;
        EXPECT_TRUE(p.rendering) << p.fittedRms;
        EXPECT_LE(p.normalDegrees, kNormalDegrees);
    }
    {
        ASSERT_EQ(brdffitting::test::fitterFamilies()[6].code, 8);
        const brdf::BrdfModelInfo ward(static_cast<brdf::BRDFModel>(8));
        const auto wardModel = createModel(ward);
        const ReadingSet& nebulosk = readingSets()[4];
        ASSERT_EQ(nebulosk.geometries.size(), 5u);
        const SyntheticMeasurement truth =
            drawnSurface(ward, *wardModel, nebulosk, brdffitting::test::RangeDraw(kDrawSeed + 6), 4, kNoise);
        ASSERT_LT(truth.at(0, 1).diffuse[1], 0.1f * truth.at(0, 1).diffuse[0]);
        const Fitted r = fit(truth, {0, 0, 1, 1}, Fitter::PerPixel, 1);
        const NoisyPixel p = judgeNoisy(*wardModel, truth, r, 0, 1);
        EXPECT_TRUE(p.minimum) << p.costRatio;
        EXPECT_TRUE(p.rendering) << p.fittedRms;
    }
    const ReadingSet& hemisphere = readingSets().back();
    ASSERT_FALSE(acrossThePlane(hemisphere.geometries).has_value());
    const SyntheticMeasurement truth = drawnSurface(info, *model, hemisphere, draw, 12, 0.0f);
    ASSERT_NEAR(degreesBetween(truth.at(1, 1).normal, {0.0f, 0.0f, 1.0f}), 24.6, 0.2);
    const Fitted r = fit(truth, {0, 0, 1, 1}, Fitter::PerPixel, 1);
    EXPECT_LE(residualOf(truth, r.out, 1, 1).first, kRenderBound);
    EXPECT_LE(degreesBetween(fittedPixel(r, truth, 1, 1).normal, truth.at(1, 1).normal), kNormalDegrees);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
namespace KORVELT::fitting::svbrdffitting {
namespace {

// ---- surfaces of the size the image instruments scan

// Scenes of 32 x 32 pixels: two to four GGX materials drawn over the model's range (metals and
// dielectrics, diffuse 0 to 0.9 a channel, F0 0.02 to 0.99, lobe widths 0.03 to 0.6) in irregular
// regions, the diffuse colour darkened by a smooth texture by up to 10 to 50 %, the normals a
// smooth field tilted by up to 5 to 25 degrees in any direction.
constexpr std::uint64_t kSceneSize = 32;
constexpr std::uint32_t kSceneSeed = 176;
constexpr int kScenes = 12;

struct SceneRange {
    double low, high;
};
constexpr SceneRange kSceneWidths{0.03, 0.6}, kSceneDielectricF0{0.02, 0.5}, kSceneMetalF0{0.5, 0.99},
    kSceneDiffuse{0.0, 0.9}, kSceneMetalDiffuse{0.002, 0.05}, kSceneMetalSpecular{0.05, 0.93},
    kSceneDielectricSpecular{0.05, 0.8}, kSceneDarkening{0.1, 0.5}, kSceneTilt{5.0, 25.0};

struct SceneMaterial {
    Material material;
    bool metal = false;
    double width = 0.0;  // the drawn lobe width
};

// Material i of the scenes' draw; every value moved 1 % away from the chains' values.
SceneMaterial sceneMaterial(const Model& model, const brdffitting::test::FitterValues& values, std::uint64_t i) {
    using D = brdffitting::test::RangeDraw;
    static const D draw(kSceneSeed);
    const auto u = [&](std::size_t d) { return draw.at(i, d); };
    const auto away = [](double v, const std::vector<double>& from, double high) {
        return static_cast<float>(brdffitting::test::awayValue(v, from, high));
    };
    SceneMaterial out;
    out.metal = u(0) < 1.0 / 3.0;
    Material& m = out.material;
    m.name = (out.metal ? "metal " : "dielectric ") + std::to_string(i);
    out.width = D::logarithmic(u(1), kSceneWidths.low, kSceneWidths.high);
    m.lobe = away(model.lobeParameterFromWidth(static_cast<float>(out.width)), values.lobe, 1e9);
    m.lobeAcross = -1.0f;
    const SceneRange f0 = out.metal ? kSceneMetalF0 : kSceneDielectricF0;
    m.f0 = away(out.metal ? D::linear(u(2), f0.low, f0.high) : D::logarithmic(u(2), f0.low, f0.high), values.f0,
                kSceneMetalF0.high);
    for (std::size_t c = 0; c < 3; ++c) {
        const double specular = out.metal ? D::linear(u(6 + c), kSceneMetalSpecular.low, kSceneMetalSpecular.high)
                                          : D::linear(u(6), kSceneDielectricSpecular.low, kSceneDielectricSpecular.high) *
                                                D::linear(u(7 + c % 2), 0.9, 1.0);
        m.specular[c] = away(specular, values.amount, 1.0);
        // Diffuse and specular amounts add up to less than 0.95 in every channel.
        const double diffuse = out.metal ? D::logarithmic(u(3 + c), kSceneMetalDiffuse.low, kSceneMetalDiffuse.high)
                                         : D::linear(u(3 + c), kSceneDiffuse.low, kSceneDiffuse.high);
        m.diffuse[c] = away(std::min(diffuse, 0.95 - m.specular[c]), values.amount, 1.0);
    }
    return out;
}

struct Scene {
    SyntheticMeasurement truth;
    std::vector<int> labels;  // the material of every pixel
    std::vector<SceneMaterial> materials;
    double darkening = 0.0, largestTilt = 0.0;  // share, degrees
};

// Scene s of the draw at a reading set: its materials follow those of the scenes before it.
Scene sceneOf(int s, const ReadingSet& set, float noise, unsigned seed = 7) {
    using D = brdffitting::test::RangeDraw;
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const brdffitting::test::FitterValues values = chainValues(*model);
    static const D draw(kSceneSeed + 1);
    const auto u = [&](std::size_t d) { return draw.at(static_cast<std::uint64_t>(s), d); };
    std::uint64_t first = 0;
    const auto countOf = [&](int scene) { return 2 + std::min(2, static_cast<int>(draw.at(static_cast<std::uint64_t>(scene), 0) * 3.0)); };
    for (int k = 0; k < s; ++k) first += static_cast<std::uint64_t>(countOf(k));
    Scene out{SyntheticMeasurement::empty(kSceneSize, kSceneSize, info), {}, {}};
    for (int k = 0; k < countOf(s); ++k) out.materials.push_back(sceneMaterial(*model, values, first + static_cast<std::uint64_t>(k)));
    out.darkening = D::linear(u(1), kSceneDarkening.low, kSceneDarkening.high);
    out.largestTilt = D::linear(u(2), kSceneTilt.low, kSceneTilt.high);

    // Irregular regions: the cells around drawn centres, their borders bent by a wave.
    std::mt19937 random(kSceneSeed + static_cast<unsigned>(s));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double n = static_cast<double>(kSceneSize), pi2 = 2.0 * std::numbers::pi;
    std::vector<std::array<double, 2>> centres;
    for (std::size_t k = 0; k < out.materials.size(); ++k) centres.push_back({unit(random) * n, unit(random) * n});
    const double bend = 3.0 + 3.0 * unit(random), bendPhase = pi2 * unit(random);
    const double texture[4] = {1.0 + 2.0 * unit(random), 1.0 + 2.0 * unit(random), pi2 * unit(random), pi2 * unit(random)};
    const double height[6] = {0.5 + 1.5 * unit(random), 0.5 + 1.5 * unit(random), pi2 * unit(random),
                              pi2 * unit(random),       pi2 * unit(random),       0.5 + unit(random)};
    // The height field's slope, scaled so that its steepest pixel tilts by the largest tilt.
    const auto slope = [&](double x, double y) {
        const double a = pi2 * height[0] / n, b = pi2 * height[1] / n, c = pi2 * height[5] / n;
        const double sx = a * std::cos(a * x + height[2]) * std::sin(b * y + height[3]) +
                          0.5 * c * std::cos(c * (x + y) + height[4]);
        const double sy = b * std::sin(a * x + height[2]) * std::cos(b * y + height[3]) +
                          0.5 * c * std::cos(c * (x + y) + height[4]);
        return std::array<double, 2>{sx, sy};
    };
    double steepest = 0.0;
    for (std::uint64_t y = 0; y < kSceneSize; ++y)
        for (std::uint64_t x = 0; x < kSceneSize; ++x) {
            const auto g = slope(static_cast<double>(x), static_cast<double>(y));
            steepest = std::max(steepest, std::hypot(g[0], g[1]));
        }
    const double scale = std::tan(out.largestTilt * std::numbers::pi / 180.0) / steepest;

    out.truth.useInstrument(set.instrument);
    out.truth.geometries = set.geometries;
    out.truth.noise = noise;
    out.truth.noiseSeed = seed;
    out.truth.pixels.resize(kSceneSize * kSceneSize);
    out.labels.resize(kSceneSize * kSceneSize);
    for (std::uint64_t y = 0; y < kSceneSize; ++y)
        for (std::uint64_t x = 0; x < kSceneSize; ++x) {
            const double px = static_cast<double>(x) + bend * std::sin(pi2 * static_cast<double>(y) / n * 1.5 + bendPhase);
            const double py = static_cast<double>(y) + bend * std::cos(pi2 * static_cast<double>(x) / n * 1.3 + bendPhase);
            std::size_t region = 0;
            for (std::size_t k = 1; k < centres.size(); ++k)
                if (std::hypot(px - centres[k][0], py - centres[k][1]) <
                    std::hypot(px - centres[region][0], py - centres[region][1]))
                    region = k;
            const auto g = slope(static_cast<double>(x), static_cast<double>(y));
            const Eigen::Vector3d normal = Eigen::Vector3d(-scale * g[0], -scale * g[1], 1.0).normalized();
            Pixel p = pixelOf(out.materials[region].material,
                              {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])});
            const double t = 1.0 - out.darkening * (0.5 + 0.5 * std::sin(pi2 * texture[0] * static_cast<double>(x) / n + texture[2]) *
                                                             std::sin(pi2 * texture[1] * static_cast<double>(y) / n + texture[3]));
            for (float& d : p.diffuse) d = static_cast<float>(d * t);
            out.truth.pixels[y * kSceneSize + x] = p;
            out.labels[y * kSceneSize + x] = static_cast<int>(region);
        }
    out.truth.render();
    return out;
}

// The image and the spot reading sets of the ZRK instruments.
const std::vector<const ReadingSet*>& sceneReadingSets() {
    static const std::vector<const ReadingSet*> sets = {&readingSets()[0], &readingSets()[7]};
    return sets;
}

// A scene's fit judged pixel by pixel.
struct SceneJudgement {
    int pixels = 0, within = 0, black = 0;
    int noisyPixels = 0, minimum = 0, aboveTwice = 0;
    double worst = 0.0, worstCost = 0.0;
    std::string firstBlack;
};

// Noise-free: every pixel's rendering within 1e-3 of its readings, and none black (diffuse and
// specular 0) where its readings are not. With noise: every pixel's cost at its end at most
// 1.01 x the lower of the truth's and that of the reference fit started from the truth.
SceneJudgement judgeScene(const Scene& scene, const Fitted& r) {
    const SyntheticMeasurement& truth = scene.truth;
    const auto model = createModel(truth.modelInfo);
    SceneJudgement j;
    const bool noisy = truth.noise > 0.0f;
    for (std::uint64_t y = 0; y < truth.height; ++y)
        for (std::uint64_t x = 0; x < truth.width; ++x) {
            const Pixel got = fittedPixel(r, truth, x, y);
            double readings = 0.0, colours = 0.0;
            for (std::size_t g = 0; g < truth.geometries.size(); ++g)
                for (int c = 0; c < 3; ++c) readings += truth.reading(g, x, y, c, false);
            for (int c = 0; c < 3; ++c) colours += std::abs(got.diffuse[c]) + std::abs(got.specular[c]);
            if (readings > 0.0 && colours == 0.0) {
                if (j.black == 0) j.firstBlack = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                ++j.black;
            }
            if (!noisy) {
                const double residual = residualOf(truth, r.out, x, y).first;
                ++j.pixels;
                j.within += residual <= kRenderBound ? 1 : 0;
                j.worst = std::max(j.worst, std::isfinite(residual) ? residual : 1e30);
                continue;
            }
            const double end = costOf(*model, truth, got, x, y), lowest = lowestCost(*model, truth, x, y, got);
            ++j.noisyPixels;
            j.minimum += brdffitting::test::reachedMinimum(end, lowest) ? 1 : 0;
            j.aboveTwice += end > 2.0 * lowest ? 1 : 0;
            j.worstCost = std::max(j.worstCost, end / lowest);
        }
    return j;
}

void expectAwayFromTheChains(const Model& model, const brdffitting::test::FitterValues& values, const Material& m) {
    using brdffitting::test::awayFrom;
    if (model.hasFresnel() && model.getNumFresnelParameters() > 0) {
        EXPECT_TRUE(awayFrom(m.f0, values.f0)) << m.name << ": F0 " << m.f0;
    }
    EXPECT_TRUE(awayFrom(m.lobe, values.lobe)) << m.name << ": lobe " << m.lobe;
    if (m.lobeAcross >= 0.0f) {
        EXPECT_TRUE(awayFrom(m.lobeAcross, values.lobe)) << m.name << ": lobe across " << m.lobeAcross;
        const double r = m.rotation < 0.0f ? m.rotation + std::numbers::pi : m.rotation;
        EXPECT_TRUE(awayFrom(r, values.rotation)) << m.name << ": rotation " << m.rotation;
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(awayFrom(m.diffuse[c], values.amount)) << m.name << ": diffuse " << m.diffuse[c];
        EXPECT_TRUE(awayFrom(m.specular[c], values.amount)) << m.name << ": specular " << m.specular[c];
    }
}

// The draw covers its whole range: each class of material spans at least 80 % of every range it
// is drawn over, every count of materials occurs, and the scenes' darkening and tilt span 80 %
// of theirs. No drawn value of the scenes or of the 2 x 2 surfaces lies within 1 % of a value a
// chain starts from or samples.
TEST(SvbrdfRecovery, DrawsCoverTheRangeAwayFromTheChainsValues) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const brdffitting::test::FitterValues values = chainValues(*model);
    struct Span {
        double low = 1e30, high = -1e30;
        void add(double v) { low = std::min(low, v), high = std::max(high, v); }
        bool covers(const SceneRange& r, bool logarithmic = false) const {
            const auto at = [&](double v) { return logarithmic ? std::log(v) : v; };
            return (at(high) - at(low)) >= 0.8 * (at(r.high) - at(r.low));
        }
    };
    Span metalF0, dielectricF0, metalWidth, dielectricWidth, metalSpecular, dielectricSpecular, diffuse, metalDiffuse,
        darkening, tilt;
    std::set<std::size_t> counts;
    int metals = 0, drawn = 0;
    for (int s = 0; s < kScenes; ++s) {
        const Scene scene = sceneOf(s, *sceneReadingSets().front(), 0.0f);
        counts.insert(scene.materials.size());
        darkening.add(scene.darkening);
        tilt.add(scene.largestTilt);
        for (const SceneMaterial& sm : scene.materials) {
            const Material& m = sm.material;
            ++drawn;
            metals += sm.metal ? 1 : 0;
            (sm.metal ? metalF0 : dielectricF0).add(m.f0);
            (sm.metal ? metalWidth : dielectricWidth).add(sm.width);
            for (int c = 0; c < 3; ++c) {
                (sm.metal ? metalSpecular : dielectricSpecular).add(m.specular[c]);
                (sm.metal ? metalDiffuse : diffuse).add(m.diffuse[c]);
            }
            expectAwayFromTheChains(*model, values, m);
        }
    }
    // And the 2 x 2 surfaces' draw, every family's.
    const auto& families = brdffitting::test::fitterFamilies();
    for (std::size_t fi = 0; fi < families.size(); ++fi) {
        const auto familyModel = createModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(families[fi].code)));
        const brdffitting::test::FitterValues familyValues = chainValues(*familyModel);
        for (const std::uint32_t seed : {kDrawSeed, kOwnDrawSeed}) {
            const brdffitting::test::RangeDraw draw(seed + static_cast<std::uint32_t>(fi));
            const std::uint64_t materials = seed == kDrawSeed ? kDrawnMaterials : 2 * kOwnDrawSurfaces;
            for (std::uint64_t i = 0; i < materials; ++i) {
                SCOPED_TRACE(families[fi].name);
                expectAwayFromTheChains(*familyModel, familyValues, drawnMaterial(*familyModel, draw, i));
            }
        }
    }
    EXPECT_EQ(counts, (std::set<std::size_t>{2, 3, 4}));
    EXPECT_GT(metals, drawn / 5);
    EXPECT_GT(drawn - metals, drawn / 2);
    EXPECT_TRUE(metalF0.covers(kSceneMetalF0)) << metalF0.low << " to " << metalF0.high;
    EXPECT_TRUE(dielectricF0.covers(kSceneDielectricF0, true)) << dielectricF0.low << " to " << dielectricF0.high;
    EXPECT_TRUE(metalWidth.covers(kSceneWidths, true)) << metalWidth.low << " to " << metalWidth.high;
    EXPECT_TRUE(dielectricWidth.covers(kSceneWidths, true)) << dielectricWidth.low << " to " << dielectricWidth.high;
    EXPECT_TRUE(metalSpecular.covers(kSceneMetalSpecular)) << metalSpecular.low << " to " << metalSpecular.high;
    EXPECT_TRUE(metalDiffuse.covers(kSceneMetalDiffuse, true)) << metalDiffuse.low << " to " << metalDiffuse.high;
    EXPECT_TRUE(diffuse.covers(kSceneDiffuse)) << diffuse.low << " to " << diffuse.high;
    EXPECT_TRUE(darkening.covers(kSceneDarkening)) << darkening.low << " to " << darkening.high;
    EXPECT_TRUE(tilt.covers(kSceneTilt)) << tilt.low << " to " << tilt.high;
    // The normals' tilt reaches its drawn largest value in any direction.
    const Scene scene = sceneOf(0, *sceneReadingSets().front(), 0.0f);
    double largest = 0.0;
    std::set<int> quadrants;
    for (const Pixel& p : scene.truth.pixels) {
        largest = std::max(largest, degreesBetween(p.normal, {0.0f, 0.0f, 1.0f}));
        quadrants.insert((p.normal[0] > 0.0f ? 1 : 0) + (p.normal[1] > 0.0f ? 2 : 0));
    }
    EXPECT_NEAR(largest, scene.largestTilt, 0.01);
    EXPECT_EQ(quadrants.size(), 4u);
}

// The scenes' fitters: per pixel and clustered with their own defaults, and through the driver.
struct SceneFitter {
    Fitter fitter;
    bool defaults;
    const char* name;
};
constexpr SceneFitter kSceneFitters[] = {{Fitter::PerPixel, true, "per pixel, default"},
                                         {Fitter::KMeans, true, "clustered, default"},
                                         {Fitter::Driver, false, "per pixel, driver"},
                                         {Fitter::ClusteredDriver, false, "clustered, driver"}};

// What a scene's fit must hold: noise-free, the share of its pixels within 1e-3 (99 % per
// pixel, 97 % clustered) and no black pixel; with noise, 99.5 % of its pixels at their minimum
// and none above twice its lowest cost.
constexpr double kPixelShare = 0.99, kClusteredShare = 0.97, kNoisyShare = 0.995;

double targetShare(const SceneFitter& f, bool noisy) {
    if (noisy) return kNoisyShare;
    return f.fitter == Fitter::PerPixel || f.fitter == Fitter::Driver ? kPixelShare : kClusteredShare;
}

struct SceneRow {
    SceneJudgement j;
    double share = 0.0;  // within, or at the minimum with noise
};

SceneRow fitScene(const Scene& scene, const SceneFitter& f, int threads) {
    const Fitted r = fit(scene.truth, scene.labels, f.fitter, threads, false, f.defaults);
    SceneRow row{judgeScene(scene, r)};
    row.share = scene.truth.noise > 0.0f ? static_cast<double>(row.j.minimum) / row.j.noisyPixels
                                         : static_cast<double>(row.j.within) / row.j.pixels;
    return row;
}

void printSceneHeader() {
    std::printf("| readings | scene | fitter | noise | pixels within 1e-3 or at their minimum | above twice their lowest "
                "cost | worst | black pixels |\n|---|---|---|---|---|---|---|---|\n");
}

void printSceneRow(const ReadingSet& set, int s, const SceneFitter& f, bool noisy, const SceneRow& row) {
    if (noisy)
        std::printf("| %s | scene %d | %s | noisy | %d of %d at their minimum | %d | cost %.3g | %d |\n",
                    set.name.c_str(), s, f.name, row.j.minimum, row.j.noisyPixels, row.j.aboveTwice, row.j.worstCost,
                    row.j.black);
    else
        std::printf("| %s | scene %d | %s | noise-free | %d of %d within | – | %.3g | %d%s%s |\n", set.name.c_str(), s,
                    f.name, row.j.within, row.j.pixels, row.j.worst, row.j.black, row.j.firstBlack.empty() ? "" : " ",
                    row.j.firstBlack.c_str());
    std::fflush(stdout);
}

// Scenes of the draw at both reading sets by every fitter, noise-free and with 1 % noise; a row a
// scene, fitter and noise, then the pixels summed per fitter, set and noise.
void runScenes(const std::vector<int>& scenes, const std::vector<SceneFitter>& fitters, bool withNoise) {
    std::map<std::string, std::array<int, 4>> sums;  // pixels, within or at the minimum, scenes at the target, black
    printSceneHeader();
    for (const ReadingSet* set : sceneReadingSets())
        for (const bool noisy : {false, true}) {
            if (noisy && !withNoise) continue;
            for (const int s : scenes) {
                const Scene scene = sceneOf(s, *set, noisy ? kNoise : 0.0f);
                for (const SceneFitter& f : fitters) {
                    // The minimum is judged in the driver's metric, CIELAB: noisy fits are the
                    // driver's.
                    if (noisy && f.defaults) continue;
                    const SceneRow row = fitScene(scene, f, 4);
                    printSceneRow(*set, s, f, noisy, row);
                    std::array<int, 4>& sum = sums[set->name + " | " + f.name + (noisy ? " | noisy" : " | noise-free")];
                    sum[0] += noisy ? row.j.noisyPixels : row.j.pixels;
                    sum[1] += noisy ? row.j.minimum : row.j.within;
                    sum[2] += row.share >= targetShare(f, noisy) ? 1 : 0;
                    sum[3] += row.j.black;
                }
            }
        }
    std::printf("\n| readings | fitter | noise | pixels within 1e-3 or at their minimum | scenes at the target | black pixels |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, sum] : sums)
        std::printf("| %s | %d of %d (%.1f %%) | %d of %zu | %d |\n", key.c_str(), sum[1], sum[0], 100.0 * sum[1] / sum[0],
                    sum[2], scenes.size(), sum[3]);
}

TEST(SvbrdfRecovery, DISABLED_Scenes) {
    runScenes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {std::begin(kSceneFitters), std::end(kSceneFitters)}, true);
}

// The check's share of the scenes: each row one scene at one reading set through one fitter (with
// noise the driver's, whose metric the minimum is judged in); the rows cover both reading sets,
// both noises, the per-pixel and the clustered fit, their defaults and the driver. A
// row at its target holds it; an open row below it carries its figure (the share it holds) and
// fails once it reaches the target, as a stale entry. Each row is a case of its own (a scene
// takes up to a minute of one core), named by its scene.
struct SceneCase {
    int scene;
    std::size_t set;  // of the scenes' reading sets
    SceneFitter fitter;
    bool noisy;
    double openFigure;  // 0: held to the target
    int openAboveTwice = 0;  // noisy: the pixels above twice their lowest cost it may keep
};

constexpr SceneCase kSceneCases[] = {
    {3, 0, kSceneFitters[2], false, 0.0},
    {4, 1, kSceneFitters[1], false, 0.0},
    {5, 0, kSceneFitters[3], true, 0.0},
    {6, 1, kSceneFitters[2], true, 0.0},
};

void checkSceneCase(int scene) {
    const auto row = std::find_if(std::begin(kSceneCases), std::end(kSceneCases),
                                  [&](const SceneCase& c) { return c.scene == scene; });
    ASSERT_NE(row, std::end(kSceneCases)) << "scene " << scene;
    printSceneHeader();
    const ReadingSet& set = *sceneReadingSets()[row->set];
    SCOPED_TRACE(set.name + " / scene " + std::to_string(row->scene) + " / " + row->fitter.name +
                 (row->noisy ? " / noisy" : ""));
    const Scene s = sceneOf(row->scene, set, row->noisy ? kNoise : 0.0f);
    const SceneRow got = fitScene(s, row->fitter, 2);
    printSceneRow(set, row->scene, row->fitter, row->noisy, got);
    const double target = targetShare(row->fitter, row->noisy);
    EXPECT_EQ(got.j.black, 0) << got.j.firstBlack;
    if (row->noisy) {
        EXPECT_LE(got.j.aboveTwice, row->openAboveTwice) << "worst " << got.j.worstCost << " x the lowest cost";
    }
    if (row->openFigure > 0.0) {
        EXPECT_GE(got.share, row->openFigure) << "worse than its figure";
        EXPECT_LT(got.share, target) << "at its target now: the open row is stale";
    } else {
        EXPECT_GE(got.share, target);
    }
}

TEST(SvbrdfRecovery, SceneOfTheSizeUsersScan3) { checkSceneCase(3); }
TEST(SvbrdfRecovery, SceneOfTheSizeUsersScan4) { checkSceneCase(4); }
TEST(SvbrdfRecovery, SceneOfTheSizeUsersScan5WithNoise) { checkSceneCase(5); }
TEST(SvbrdfRecovery, SceneOfTheSizeUsersScan6WithNoise) { checkSceneCase(6); }

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
namespace KORVELT::fitting::svbrdffitting {
namespace {
// A dark sharp metal (diffuse about 0.01, specular 0.1, lobe width 0.03) on a tilted field, beside
// the draw, at the six ZRKx images, clustered with the defaults: the normal iteration laid pixels
// whose highlight the cluster's lobe misplaced into the surface plane, where they rendered
// nothing (the per-pixel refinement found nothing to start from there). Every pixel renders.
TEST(SvbrdfRecovery, ADarkMetalRendersEveryPixel) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(45));
    const auto model = createModel(info);
    const ReadingSet& set = *sceneReadingSets().front();
    Scene scene = sceneOf(1, set, 0.0f);
    for (Pixel& p : scene.truth.pixels) {
        p.diffuse = {0.012f, 0.01f, 0.008f};
        p.specular = {0.1f, 0.08f, 0.06f};
        p.lobe = model->lobeParameterFromWidth(0.03f);
        p.f0 = 0.7f;
        p.normal = turned(p.normal, 0, 0.3f);
    }
    scene.truth.useInstrument(set.instrument);
    scene.truth.render();
    const Fitted r = fit(scene.truth, scene.labels, Fitter::KMeans, 2, false, true);
    const SceneJudgement j = judgeScene(scene, r);
    std::printf("| readings | surface | fitter | pixels within 1e-3 | worst | black pixels |\n|---|---|---|---|---|---|\n");
    std::printf("| %s | dark metal | clustered, default | %d of %d | %.3g | %d |\n", set.name.c_str(), j.within,
                j.pixels, j.worst, j.black);
    EXPECT_EQ(j.black, 0) << j.firstBlack;
    // A pixel that renders nothing is 1 off.
    EXPECT_LT(j.worst, 0.99);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
namespace KORVELT::fitting::svbrdffitting {
namespace {
// The two dark metals below on a w x h image (10 x 5 holds every tilt of each), the sharp one in
// the first half of the pixels; `labels` gets each pixel's metal.
SyntheticMeasurement tiltedDarkMetals(const brdf::BrdfModelInfo& info, const ReadingSet& set, std::vector<int>& labels,
                                      std::uint64_t w = 10, std::uint64_t h = 5) {
    const Material sharp{"dark sharp metal", {0.0015f, 0.0014f, 0.0012f}, grey(0.25f), 0.0365f, -1.0f, 0.80f};
    const Material dark{"dark metal", {0.0015f, 0.0014f, 0.0012f}, grey(10.55f), 0.046f, -1.0f, 0.064f};
    SyntheticMeasurement s = SyntheticMeasurement::empty(w, h, info);
    s.useInstrument(set.instrument);
    s.geometries = set.geometries;
    labels.clear();
    for (std::uint64_t k = 0; k < w * h; ++k) {
        const int i = static_cast<int>(k % 25);
        const float tilt = i == 0 ? 0.0f : std::array<float, 3>{6.0f, 12.0f, 17.0f}[static_cast<std::size_t>((i - 1) / 8)];
        const float t = tilt * std::numbers::pi_v<float> / 180.0f;
        const float a = static_cast<float>((i - 1) % 8) * std::numbers::pi_v<float> / 4.0f;
        const bool first = 2 * k < w * h;
        s.pixels.push_back(pixelOf(first ? sharp : dark, {std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)}));
        labels.push_back(first ? 0 : 1);
    }
    s.render();
    return s;
}

// Two dark metals beside the draw (Cook-Torrance; diffuse about 0.0014; specular 0.25, lobe 0.0365,
// F0 0.8, and specular 10.55, lobe 0.046, F0 0.064), noise-free, their normals flat and tilted by 6,
// 12 and 17 degrees every 45 degrees of azimuth, at the Jyxol2 Beta images and the ZRK12 spot
// directions, both in one plane. Tilted across that plane, a sharp highlight leaves the readings
// its tail only, which a rough lobe far tilted within the plane renders as well as a start can
// tell: the stages ended there (normal 39 degrees within the plane, lobe on its rough bound 0.7,
// 67 % off the readings; at the ZRK12 a flat pixel 14 % off and tilted ones of the wrong sign
// 74-87 % off), and the last refinement, started from that end, stayed. Where the end renders
// the readings far worse than noise would, the refinement starts again from the zenith and the
// stages' normal with lobes spread from sharp to rough. Tilted across by 8.5 to 12 degrees, the
// stages render the tail with a broad lobe and little specular, a basin that their lobe tilted
// across stays in; the starts across take a sharp lobe too. Tilted across the ZRK12 plane by 8.5
// degrees, the readings see the far tail of the sharp lobe only, which a normal on the plane with
// the same lobe and a tiny amount renders as well; started from a cluster holding both metals (lobe
// on its rough bound, F0 1, specular 0), the clustered refinement stopped on the plane 0.27-0.4 %
// off with the lobe at 0.02, and a neighbour's end, of the other metal or tilted otherwise, reaches
// the readings from among the neighbours' starts. Every pixel renders
// its readings within 1e-3 with an in-plane tilt of the right sign where the tilt is 3 degrees or
// more.
TEST(SvbrdfRecovery, DarkSharpMetalsTiltedAcrossThePlaneComeBack) {
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(19));
    constexpr std::uint64_t w = 10, h = 5;
    const struct {
        std::size_t set;
        Fitter fitter;
    } rows[] = {{3, Fitter::PerPixel}, {3, Fitter::KMeans}, {7, Fitter::PerPixel}, {7, Fitter::KMeans}};
    std::printf("| readings | fitter | pixels within 1e-3 | worst |\n|---|---|---|---|\n");
    for (const auto& row : rows) {
        const ReadingSet& set = readingSets()[row.set];
        SCOPED_TRACE(set.name + " / " + nameOf(row.fitter));
        const std::optional<Eigen::Vector3d> across = acrossThePlane(set.geometries);
        ASSERT_TRUE(across.has_value());
        const Eigen::Vector3d within = Eigen::Vector3d::UnitZ().cross(*across).normalized();
        std::vector<int> labels;
        const SyntheticMeasurement s = tiltedDarkMetals(info, set, labels);
        const Fitted r = fit(s, labels, row.fitter, 2, false, true);
        int inside = 0;
        double worst = 0.0;
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x) {
                const double res = residualOf(s, r.out, x, y).first;
                inside += res <= kRenderBound ? 1 : 0;
                worst = std::max(worst, res);
                const Pixel got = fittedPixel(r, s, x, y), want = s.at(x, y);
                const auto along = [&](const Pixel& p) { return p.normal[0] * within[0] + p.normal[1] * within[1]; };
                if (res > kRenderBound)
                    std::printf("  (%d, %d): %.3g; normal (%.4f, %.4f) for (%.4f, %.4f), lobe %.4f for %.4f, F0 %.3f for %.3f\n",
                                static_cast<int>(x), static_cast<int>(y), res, got.normal[0], got.normal[1], want.normal[0],
                                want.normal[1], got.lobe, want.lobe, got.f0, want.f0);
                EXPECT_LE(res, kRenderBound) << "(" << x << ", " << y << ")";
                if (std::abs(along(want)) >= std::sin(3.0 * std::numbers::pi / 180.0)) {
                    EXPECT_GT(along(got) * along(want), 0.0) << "(" << x << ", " << y << "): in-plane tilt " << along(got)
                                                             << " for " << along(want);
                }
            }
        std::printf("| %s | %s | %d of %d | %.3g |\n", set.name.c_str(), nameOf(row.fitter), inside, static_cast<int>(w * h), worst);
    }
}

// Values of two maps that differ in their bits (a differing size counts every value).
int differingValues(const Texture<float>& a, const Texture<float>& b) {
    if (a.getValueCount() != b.getValueCount()) return static_cast<int>(std::max(a.getValueCount(), b.getValueCount()));
    int differing = 0;
    for (std::uint64_t i = 0; i < a.getValueCount(); ++i)
        differing += std::memcmp(&a.data()[i], &b.data()[i], sizeof(float)) != 0 ? 1 : 0;
    return differing;
}

// The thread count leaves the fit alone: the dark metals above on 5 x 2 pixels (flat and 6 degrees
// tilted) at the ZRK12 spot directions, clustered and per pixel, give the same maps, bit for bit,
// on 1, 2, 3 and 8 threads.
TEST(SvbrdfRecovery, TheThreadCountLeavesTheMapsAlone) {
    std::vector<int> labels;
    const SyntheticMeasurement s =
        tiltedDarkMetals(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(19)), readingSets()[7], labels, 5, 2);
    for (const Fitter fitter : {Fitter::KMeans, Fitter::PerPixel}) {
        SCOPED_TRACE(nameOf(fitter));
        const Fitted one = fit(s, labels, fitter, 1, false, true);
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Fitted r = fit(s, labels, fitter, threads, false, true);
            EXPECT_EQ(differingValues(r.normal, one.normal), 0) << "normals";
            EXPECT_EQ(differingValues(r.diffuse, one.diffuse), 0) << "diffuse colours";
            EXPECT_EQ(differingValues(r.specular, one.specular), 0) << "specular colours";
            EXPECT_EQ(differingValues(r.lobe, one.lobe), 0) << "lobes";
            EXPECT_EQ(differingValues(r.fresnel, one.fresnel), 0) << "F0";
        }
    }
}
}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
namespace KORVELT::fitting::svbrdffitting {
namespace {
// Noise-free surfaces of a draw of their own (16 a family by default, flat and tilted) at one reading set,
// per pixel and clustered with the defaults: prints every pixel beyond 1e-3 beside its truth and
// a row of the pixels within 1e-3 per family.
void printOwnDrawHeader() { std::printf("| readings | family | per pixel | clustered |\n|---|---|---|---|\n"); }

struct OwnDrawCounts {
    int pixels = 0, perPixel = 0, clustered = 0;  // pixels, and those within 1e-3 per fitter
};

OwnDrawCounts printOwnDraw(const ReadingSet& set, const std::vector<std::size_t>& familyIndices,
                           std::uint64_t surfaces = kOwnDrawSurfaces) {
    OwnDrawCounts total;
    const auto& families = brdffitting::test::fitterFamilies();
    for (const std::size_t fi : familyIndices) {
        const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(families[fi].code));
        const auto model = createModel(info);
        const brdffitting::test::RangeDraw draw(kOwnDrawSeed + static_cast<std::uint32_t>(fi));
        int within[2] = {0, 0}, pixels = 0;
        for (std::uint64_t k = 0; k < surfaces; ++k) {
            const SyntheticMeasurement truth = drawnSurface(info, *model, set, draw, 2 * k, 0.0f);
            for (const int f : {0, 1}) {
                const Fitter fitter = f == 0 ? Fitter::PerPixel : Fitter::KMeans;
                const Fitted r = fit(truth, {0, 0, 1, 1}, fitter, 1, false, true);
                for (std::uint64_t y = 0; y < 2; ++y)
                    for (std::uint64_t x = 0; x < 2; ++x) {
                        const double res = residualOf(truth, r.out, x, y).first;
                        within[f] += res <= kRenderBound ? 1 : 0;
                        pixels += f == 0 ? 1 : 0;
                        if (res <= kRenderBound) continue;
                        const Pixel g = fittedPixel(r, truth, x, y), t = truth.at(x, y);
                        std::printf("  %s surface %d, %s, (%d, %d): %.3g; normal (%.3f, %.3f) for (%.3f, %.3f), lobe %.4f "
                                    "for %.4f, specular %.3f for %.3f, F0 %.3f for %.3f\n",
                                    families[fi].name.c_str(), static_cast<int>(2 * k), nameOf(fitter), static_cast<int>(x),
                                    static_cast<int>(y), res, g.normal[0], g.normal[1], t.normal[0], t.normal[1], g.lobe,
                                    t.lobe, g.specular[1], t.specular[1], g.f0, t.f0 < 0.0f ? truth.f0 : t.f0);
                    }
            }
        }
        std::printf("| %s | %s | %d of %d | %d of %d |\n", set.name.c_str(), families[fi].name.c_str(), within[0], pixels,
                    within[1], pixels);
        std::fflush(stdout);
        total.pixels += pixels;
        total.perPixel += within[0];
        total.clustered += within[1];
    }
    return total;
}

// The three Brumali images (three readings a channel), every family, the first four surfaces of
// each: at least 99 % of the pixels render their readings within 1e-3, per pixel and clustered
// (efdc38b: 116 and 114 of 128). Where a fit ended short of readings it can render exactly, the
// last refinement starts again from the zenith, the stages' normal, the end's and halfway from
// each, with lobes spread from sharp to rough.
TEST(SvbrdfRecovery, ThreeImageInstrumentsRenderTheirReadings) {
    const ReadingSet& set = readingSets()[6];
    ASSERT_EQ(set.geometries.size(), 3u);
    printOwnDrawHeader();
    const OwnDrawCounts c = printOwnDraw(set, {0, 1, 2, 3, 4, 5, 6, 7}, 4);
    EXPECT_GE(c.perPixel, 0.99 * c.pixels);
    EXPECT_GE(c.clustered, 0.99 * c.pixels);
}

// The three Brumali images light the surface at 45 degrees from three azimuths and view it from
// the zenith: every reading has the same half-angle, 22.5 degrees from light and view, where the
// Schlick weight is 2.5e-6. F0 then changes the normalised-Fresnel GGX's readings by that weight
// times (1 - F0) / F0 at most (5e-5 at F0 0.05), and the plain one's no more while the specular
// amount times F0 stays: two materials that render alike, so the fits keep F0 where the stages
// leave it (0.191, the sampling's first value) whatever the truth's. The same pairs differ on the
// hemisphere's readings, which determine F0.
TEST(SvbrdfRecovery, ThreeImageInstrumentsLeaveF0Free) {
    const struct {
        int code;
        float f0, otherF0;
        bool keepAmount;  // the plain Fresnel: the specular scaled by f0 / otherF0
    } rows[] = {{47, 0.94f, 0.191f, false}, {47, 0.56f, 0.05f, false}, {51, 0.87f, 0.191f, true}, {51, 0.56f, 0.05f, true}};
    const ReadingSet& brumali = readingSets()[6];
    const ReadingSet& hemisphere = readingSets()[8];
    ASSERT_EQ(brumali.geometries.size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE("model " + std::to_string(row.code) + ", F0 " + std::to_string(row.f0) + " and " +
                     std::to_string(row.otherF0));
        const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(row.code));
        const auto model = createModel(info);
        Pixel one = pixelOf({"", {0.05f, 0.1f, 0.2f}, {0.6f, 0.5f, 0.4f}, model->lobeParameterFromWidth(0.15f), -1.0f, row.f0},
                            {0.2f, 0.1f, std::sqrt(0.95f)});
        Pixel other = one;
        other.f0 = row.otherF0;
        if (row.keepAmount)
            for (float& v : other.specular) v *= row.f0 / row.otherF0;
        const auto apart = [&](const ReadingSet& set) {
            SyntheticMeasurement s = SyntheticMeasurement::empty(1, 1, info);
            s.geometries = set.geometries;
            return brdffitting::test::relativeRms(s.renderPixel(*model, other), s.renderPixel(*model, one));
        };
        EXPECT_LT(apart(brumali), 1e-4);
        EXPECT_GT(apart(hemisphere), 1e-2);
    }
}

// An anisotropic GGX material within the energy limit (specular 0.83 at F0 0.5, lobes 0.2 and
// 0.35, diffuse 0.3) at the five Zenoflux images with noise, where the end along its F0 valley
// (F0 on its floor, specular above 16) renders the readings as well: per pixel and clustered, no
// pixel keeps an end above the limit that its readings do not ask for (the check's own test), and
// every pixel ends at its minimum. The noise seed from OV_SVBRDF_NOISE_SEED.
TEST(SvbrdfRecovery, AnEndAlongTheF0ValleyAboveTheLimitIsNotKept) {
    const std::optional<std::uint32_t> seed = seedFromTheEnvironment("OV_SVBRDF_NOISE_SEED", kNoiseSeed);
    ASSERT_TRUE(seed) << "OV_SVBRDF_NOISE_SEED takes a number below 2^32";
    const brdf::BrdfModelInfo info(static_cast<brdf::BRDFModel>(46));
    const auto model = createModel(info);
    const ReadingSet& set = readingSets()[1];
    const Material material{"anisotropic GGX", grey(0.3f), grey(0.83f), 0.2f, 0.35f, 0.5f};
    SyntheticMeasurement truth = SyntheticMeasurement::empty(2, 2, info);
    truth.useInstrument(set.instrument);
    truth.geometries = set.geometries;
    truth.noise = kNoise;
    truth.noiseSeed = *seed;
    truth.pixels.assign(4, pixelOf(material, {0.0f, 0.0f, 1.0f}));
    truth.render();
    for (const Fitter f : {Fitter::PerPixel, Fitter::KMeans}) {
        SCOPED_TRACE(nameOf(f));
        const Fitted r = fit(truth, {}, f, 2);
        for (std::uint64_t y = 0; y < 2; ++y)
            for (std::uint64_t x = 0; x < 2; ++x) {
                const Pixel got = fittedPixel(r, truth, x, y);
                const Lowest low = lowestOf(*model, truth, x, y, got);
                const double end = costOf(*model, truth, got, x, y);
                EXPECT_FALSE(low.endAboveUnasked) << "(" << x << ", " << y << "): specular " << got.specular[1]
                                                  << ", F0 " << got.f0;
                EXPECT_TRUE(brdffitting::test::reachedMinimum(end, low.cost))
                    << "(" << x << ", " << y << "): cost " << end / low.cost << " x the lowest";
            }
    }
}

// The whole draw of 16 surfaces a family; run by hand.
TEST(SvbrdfRecovery, DISABLED_ThreeImageInstruments) {
    const ReadingSet& set = readingSets()[6];
    ASSERT_EQ(set.geometries.size(), 3u);
    printOwnDrawHeader();
    printOwnDraw(set, {0, 1, 2, 3, 4, 5, 6, 7});
}

// Anisotropic GGX at every reading set; run by hand.
TEST(SvbrdfRecovery, DISABLED_AnisotropicLobesAtEveryReadingSet) {
    ASSERT_EQ(brdffitting::test::fitterFamilies()[1].code, 46);
    printOwnDrawHeader();
    for (const ReadingSet& set : readingSets()) printOwnDraw(set, {1});
}
}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
