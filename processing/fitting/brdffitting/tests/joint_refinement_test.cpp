// The joint last refinement against trichromatic readings rendered here from known parameters:
// materials of every fitter family drawn over the range with normals tilted up to 25 degrees in
// any direction, at the ZRK6 images and the ZRK12 directions (every direction in one plane) and
// over the hemisphere, started where a chain of separate stages leaves a fit (colours, lobe, F0
// and rotation off, the normal's tilt across the plane at 0). Noise-free it renders the readings
// within 1e-3; on noisy readings it ends no higher than the truth and than itself started from
// the truth. A start at the minimum comes back unchanged; a rotation goes on through the ends of
// its half turn. Within the energy limit, a minimum on its bound is reached. Noise alone keeps an
// end above the energy limit or a tilt across an in-plane instrument's plane at the rate of the
// tests' significance at most. Under CIELAB the colours of readings with a saturated one reach
// their lowest on either side of its value.
#include "processing/fitting/brdffitting/joint_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/poisson.hpp>

#include "axf/resource/color_spec.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/likelihood_ratio_test.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using Model = brdf::LambertBasedBrdfModel<float>;
using D = test::RangeDraw;

std::unique_ptr<Model> createModel(int code) {
    return std::unique_ptr<Model>(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
}

// The model with its Fresnel term normalised by F0, as the SVBRDF fitter takes it.
std::unique_ptr<Model> createNormalisedModel(brdf::BRDFModel code) {
    brdf::BrdfModelInfo info(code);
    info.normalizeFresnelVariant();
    return std::unique_ptr<Model>(info.createModel());
}

struct Truth {
    test::Material m;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
};

// A material as one of the other starts a refinement is given.
OtherStart otherStartOf(const Truth& t) {
    return {t.m.diffuse, t.m.specular, t.m.lobe, t.m.fresnel, t.m.rotation, {t.normal[0], t.normal[1], t.normal[2]}};
}

// The XYZ values of every geometry (Y doubles as the luminance reading).
std::vector<std::vector<float>> renderXyz(const Model& model, const Truth& t, const std::vector<test::Geometry>& g) {
    std::vector<std::vector<float>> out;
    for (const test::Geometry& geometry : g) {
        std::vector<float> xyz(3);
        model.evaluateBrdf(xyz.data(), 3, t.normal.data(), t.m.rotation, t.m.diffuse.data(), t.m.specular.data(),
                           t.m.lobe.data(), t.m.fresnel.empty() ? nullptr : t.m.fresnel.data(), geometry.light.data(),
                           geometry.view.data(), 1.0f, nullptr, nullptr);
        out.push_back(xyz);
    }
    return out;
}

// Trichromatic records (in "XYZ,E") with their luminance records, or spectral records alone.
struct Readings {
    testing::FakeSvbrdfInput<float> input;
    TrichromaticBrdfInputSamples trichromatic{0.0f, 0.0f, -1.0f, InputColorSpace()};
    BrdfInputSamples spectral{0.0f, 0.0f, -1.0f};
    BrdfInputSamples& set;

    Readings(const std::vector<test::Geometry>& geometries, const std::vector<std::vector<float>>& values,
             svbrdffitting::ColorType type = svbrdffitting::ColorType::Trichromatic)
        : set(type == svbrdffitting::ColorType::Trichromatic ? static_cast<BrdfInputSamples&>(trichromatic)
                                                              : spectral) {
        std::vector<svbrdffitting::SampleIndex> indices;
        for (std::size_t i = 0; i < geometries.size(); ++i) {
            testing::FakeSample<float> sample;
            sample.view = geometries[i].view;
            sample.lights = testing::pointLight(geometries[i].light);
            sample.values[type] = values[i];
            const bool trichromaticRecord = type == svbrdffitting::ColorType::Trichromatic;
            if (trichromaticRecord) {
                sample.values[svbrdffitting::ColorType::Luminance] = {values[i][1]};
                sample.colorSpec = axf::resource::ColorSpec::xyzE();
            }
            auto index = input.add(sample, type, svbrdffitting::LightType::DirectionalLight);
            indices.push_back(index);
            if (trichromaticRecord) {
                index.colorType = svbrdffitting::ColorType::Luminance;
                indices.push_back(index);
            }
        }
        set.setSamples(input, indices, false);
    }
};

// A fit record over arrays of its own.
struct Record {
    data::FittingData data;
    std::vector<float> diffuse, specular, lobe, fresnel;

    explicit Record(const Truth& t)
        : diffuse(t.m.diffuse), specular(t.m.specular), lobe(t.m.lobe), fresnel(t.m.fresnel) {
        std::copy(t.normal.begin(), t.normal.end(), data.normal);
        data.rotation = t.m.rotation;
        data.diffuseColor = diffuse.data();
        data.specularColor = specular.data();
        data.specularLobeParameters = lobe.data();
        data.fresnelParameters = fresnel.empty() ? nullptr : fresnel.data();
    }
    Record(const Record&) = delete;

    Truth truth() const {
        Truth t;
        t.m.diffuse = diffuse;
        t.m.specular = specular;
        t.m.lobe = lobe;
        t.m.fresnel = fresnel;
        t.m.rotation = data.rotation;
        std::copy_n(data.normal, 3, t.normal.begin());
        return t;
    }
};

LuminanceRow yRow() {
    LuminanceRow row(3);
    row << 0.0, 1.0, 0.0;
    return row;
}

std::array<float, 3> tilted(double degrees, double azimuthDegrees) {
    const double t = degrees * M_PI / 180.0, a = azimuthDegrees * M_PI / 180.0;
    return {static_cast<float>(std::sin(t) * std::cos(a)), static_cast<float>(std::sin(t) * std::sin(a)),
            static_cast<float>(std::cos(t))};
}

// count materials of a family: the class (metal or dielectric) from a coordinate of its own, F0
// over the class's range (metals 0.5 to 0.99, dielectrics 0.02 to 0.5, log-spaced), diffuse up to
// 0.9 (metals to 0.05), coloured, the specular from 10 % of the energy limit up to it, the gloss
// over the model's range less 5 % at either end (two widths and a rotation for an anisotropic
// model), the normal tilted by up to 25 degrees at any azimuth.
std::vector<Truth> drawn(const Model& model, std::uint32_t seed, int count) {
    const D draw(seed);
    const bool fresnel = model.hasFresnel() && model.getNumFresnelParameters() > 0;
    const float lo = model.getGlossLowerBound(0), hi = model.getGlossUpperBound(0), inset = 0.05f * (hi - lo);
    std::vector<Truth> out;
    for (int i = 0; i < count; ++i) {
        const auto u = [&](std::size_t d) { return draw.at(static_cast<std::uint64_t>(i), d); };
        Truth t;
        const bool metal = fresnel && u(12) < 0.5;
        double f0 = 1.0;
        if (fresnel) {
            f0 = metal ? D::linear(u(0), 0.5, 0.99) : D::logarithmic(u(0), 0.02, 0.5);
            t.m.fresnel = {static_cast<float>(f0)};
        }
        const double d = metal ? D::linear(u(4), 0.001, 0.05) : D::linear(u(4), 0.001, 0.9);
        for (std::size_t k = 0; k < 3; ++k)
            t.m.diffuse.push_back(static_cast<float>(k == 1 ? d : d * D::linear(u(4 + k), 0.3, 1.0)));
        const double reflected = fresnel && !model.hasNormalizedFresnel() ? f0 : 1.0;
        const double limit =
            std::min<double>((1.0 - d) / reflected, model.getFresnelNormalization(static_cast<float>(f0)));
        const double s = D::linear(u(7), 0.1, 1.0) * limit;
        for (std::size_t k = 0; k < 3; ++k)
            t.m.specular.push_back(static_cast<float>(k == 1 || !metal ? s : s * D::linear(u(7 + k), 0.4, 1.0)));
        const auto lobeAt = [&](double v) { return model.lobeParameterFromGloss(D::linear(v, lo + inset, hi - inset), 0); };
        t.m.lobe = {lobeAt(u(1))};
        if (model.isAnisotropic()) {
            t.m.lobe.push_back(lobeAt(u(2)));
            t.m.rotation = static_cast<float>(D::linear(u(3), 0.0, M_PI));
        }
        t.normal = tilted(D::linear(u(10), 0.0, 25.0), D::linear(u(11), 0.0, 360.0));
        out.push_back(t);
    }
    return out;
}

// Where separate stages leave a fit: colours 8 % off, the gloss and F0 moved, the rotation
// turned, the normal's in-plane tilt 2 degrees off and its tilt across the plane (x) at 0.
Truth startOf(const Model& model, const Truth& t, bool fitNormal) {
    Truth s = t;
    for (std::size_t k = 0; k < 3; ++k) {
        s.m.diffuse[k] *= k == 0 ? 1.03f : 0.97f;
        s.m.specular[k] *= k == 2 ? 1.03f : 0.97f;
    }
    const float lo = model.getGlossLowerBound(0), hi = model.getGlossUpperBound(0);
    for (std::size_t k = 0; k < s.m.lobe.size(); ++k) {
        const float g = model.glossFromLobeParameter(s.m.lobe[k], static_cast<int>(k));
        s.m.lobe[k] = model.lobeParameterFromGloss(std::clamp(g + 0.015f * (hi - lo), lo, hi), static_cast<int>(k));
    }
    if (!s.m.fresnel.empty()) s.m.fresnel[0] = s.m.fresnel[0] > 0.5f ? s.m.fresnel[0] * 0.97f : s.m.fresnel[0] * 1.05f;
    if (model.isAnisotropic()) s.m.rotation += 0.05f;
    if (fitNormal) {
        const float y = std::sin(std::asin(t.normal[1]) + static_cast<float>(M_PI) / 180.0f);
        s.normal = {0.0f, y, std::sqrt(1.0f - y * y)};
    }
    return s;
}

struct InstrumentSet {
    std::string name;
    std::vector<test::Geometry> geometries;
};

const std::vector<InstrumentSet>& instrumentSets() {
    static const std::vector<InstrumentSet> sets = {
        {"ZRK6 images", test::instrumentImageGeometries(ov::measurement::ZRK6DeviceDescription(L"1"))},
        {"ZRK12 directions", test::instrumentSpotGeometries(ov::measurement::ZRK12DeviceDescription(L"1"))},
        {"hemisphere", test::hemisphereGeometries(40)},
    };
    return sets;
}

double relativeRmsOf(const Model& model, const Record& r, const std::vector<test::Geometry>& g,
                     const std::vector<std::vector<float>>& values) {
    return test::relativeRms(renderXyz(model, r.truth(), g), values);
}

std::string describe(const Truth& t) {
    std::string out = "diffuse";
    for (float v : t.m.diffuse) out += " " + std::to_string(v);
    out += ", specular";
    for (float v : t.m.specular) out += " " + std::to_string(v);
    out += ", lobe";
    for (float v : t.m.lobe) out += " " + std::to_string(v);
    out += ", F0";
    for (float v : t.m.fresnel) out += " " + std::to_string(v);
    out += ", rotation " + std::to_string(t.m.rotation) + ", normal";
    for (float v : t.normal) out += " " + std::to_string(v);
    return out;
}

// Where every direction lies in one plane (across it: x), an end on the plane whose cost lies
// above the lowest, tilted across, by no more than the F(1, ν) quantile at 1 - 1e-4 times the
// noise's variance that cost shows per residual left free: a tilt the readings do not show beyond
// their noise, which the refinement leaves at 0.
bool tiltAcrossNotShown(const Model& model, const Truth& truth, const Truth& end, const InstrumentSet& instrument,
                        double endCost, double lowest) {
    if (instrument.name == "hemisphere" || std::abs(end.normal[0]) > 1e-3f || std::abs(truth.normal[0]) < 1e-3f)
        return false;
    const double parameters = 6.0 + static_cast<double>(truth.m.lobe.size() + truth.m.fresnel.size()) +
                              (model.isAnisotropic() ? 1.0 : 0.0) + 2.0;
    const double freedom = 3.0 * static_cast<double>(instrument.geometries.size()) - parameters;
    if (freedom < 1.0) return true;
    const boost::math::fisher_f_distribution<double> f(1.0, freedom);
    return endCost - lowest <= boost::math::quantile(boost::math::complement(f, 1e-4)) * lowest / freedom;
}

// Noise-free: the readings rendered within 1e-3. Noisy: the end's cost at most 1.01 x the lower
// of the truth's and the refinement's from the truth, or on in-plane readings a tilt across that
// they do not show.
TEST(JointRefinementTest, DrawnMaterialsReachTheirMinimum) {
    metrics::FitMetric<float> metric;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        const auto truths = drawn(*model, static_cast<std::uint32_t>(family.code) * 7919u, 4);
        for (const InstrumentSet& instrument : instrumentSets()) {
            // The instruments image a surface whose normal tilts; the hemisphere reads a flat one.
            const bool fitNormal = instrument.name != "hemisphere";
            for (std::size_t i = 0; i < truths.size(); ++i) {
                Truth truth = truths[i];
                if (!fitNormal) truth.normal = {0.0f, 0.0f, 1.0f};
                SCOPED_TRACE(family.name + ", " + instrument.name + ", draw " + std::to_string(i));
                const auto clean = renderXyz(*model, truth, instrument.geometries);
                JointRefinementOptions options;
                options.fitNormal = fitNormal;
                {
                    Readings readings(instrument.geometries, clean);
                    metric.initChannelOrder(readings.set);
                    Record r(startOf(*model, truth, fitNormal));
                    const JointRefinementResult result =
                        refineJointly(*model, metric, yRow(), readings.set, r.data, options);
                    EXPECT_TRUE(result.improved);
                    EXPECT_LT(relativeRmsOf(*model, r, instrument.geometries, clean), 1e-3)
                        << describe(truth) << "\n start " << describe(startOf(*model, truth, fitNormal)) << "\n end "
                        << describe(r.truth());
                }
                {
                    const auto noisy = test::withNoise(clean, 1000u + static_cast<std::uint32_t>(i));
                    Readings readings(instrument.geometries, noisy);
                    metric.initChannelOrder(readings.set);
                    Record fromTruth(truth);
                    const double truthCost = jointRefinementCost(*model, metric, readings.set, fromTruth.data);
                    const double truthEnd =
                        refineJointly(*model, metric, yRow(), readings.set, fromTruth.data, options).endCost;
                    Record r(startOf(*model, truth, fitNormal));
                    const double end = refineJointly(*model, metric, yRow(), readings.set, r.data, options).endCost;
                    EXPECT_LE(truthEnd, truthCost);
                    const double lowest = std::min(truthCost, truthEnd);
                    const std::string shown = std::to_string(end) + " for " + std::to_string(lowest) + "\n end " +
                                              describe(r.truth()) + "\n from the truth " +
                                              describe(fromTruth.truth());
                    EXPECT_TRUE(test::reachedMinimum(end, lowest) ||
                                tiltAcrossNotShown(*model, truth, r.truth(), instrument, end, lowest))
                        << shown;
                }
            }
        }
    }
}

// The rotation of an anisotropic lobe renders alike a half turn on, so the refinement holds it in
// [-pi/2, pi/2) wrapped, never bounded: from a start just inside one end of that range, 0.05 rad
// across the ends from a truth just inside the other, it goes on through them (a bound or a fold
// there would hold it 0.02 short). Noise-free over the hemisphere, which shows the rotation of
// widths a factor of about 3 apart: the readings rendered within 1e-3 and the rotation back within
// 0.01 of the truth's, a half turn aside.
TEST(JointRefinementTest, TheRotationCrossesTheEndsOfItsHalfTurn) {
    constexpr float kHalfTurn = static_cast<float>(M_PI);
    const auto wrapped = [&](float r) { return r - kHalfTurn * std::floor((r + 0.5f * kHalfTurn) / kHalfTurn); };
    metrics::FitMetric<float> metric;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        if (!model->isAnisotropic()) continue;
        const float lo = model->getGlossLowerBound(0), hi = model->getGlossUpperBound(0);
        Truth truth = drawn(*model, 4057u + static_cast<std::uint32_t>(family.code), 1).front();
        truth.m.lobe = {model->lobeParameterFromGloss(lo + 0.35f * (hi - lo), 0),
                        model->lobeParameterFromGloss(lo + 0.75f * (hi - lo), 1)};
        truth.normal = {0.0f, 0.0f, 1.0f};
        const InstrumentSet& instrument = instrumentSets()[2];
        for (const float side : {1.0f, -1.0f}) {
            truth.m.rotation = side * (0.5f * kHalfTurn - 0.02f);
            SCOPED_TRACE(family.name + ", rotation " + std::to_string(truth.m.rotation));
            const auto clean = renderXyz(*model, truth, instrument.geometries);
            Readings readings(instrument.geometries, clean);
            metric.initChannelOrder(readings.set);
            Truth start = startOf(*model, truth, false);
            start.m.rotation = wrapped(truth.m.rotation + side * 0.05f);
            ASSERT_LT(start.m.rotation * truth.m.rotation, 0.0f);
            Record r(start);
            refineJointly(*model, metric, yRow(), readings.set, r.data, JointRefinementOptions{});
            EXPECT_LT(relativeRmsOf(*model, r, instrument.geometries, clean), 1e-3) << describe(r.truth());
            // Against the truth in the canonical form the ends are written in (the smaller width first).
            std::vector<float> lobe = truth.m.lobe;
            float rotation = truth.m.rotation;
            model->canonicalizeAnisotropy(lobe.data(), &rotation);
            EXPECT_NEAR(wrapped(r.data.rotation - rotation), 0.0f, 0.01f) << describe(r.truth());
        }
    }
}

// The same with the options of the SVBRDF fits' pixels: on noisy readings at the ZRK6 images and
// the ZRK12 directions, drawn anisotropic materials started with the diffuse red at 0 end with
// their rotation in [-pi/2, pi/2), never turns away, and no higher than their start.
TEST(JointRefinementTest, ThePixelsRotationStaysWithinItsHalfTurn) {
    metrics::FitMetric<float> metric;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        if (!model->isAnisotropic()) continue;
        const auto truths = drawn(*model, 7177u + static_cast<std::uint32_t>(family.code), 24);
        for (const std::size_t set : {std::size_t{0}, std::size_t{1}}) {
            const InstrumentSet& instrument = instrumentSets()[set];
            for (std::size_t i = 0; i < truths.size(); ++i) {
                SCOPED_TRACE(family.name + ", " + instrument.name + ", draw " + std::to_string(i));
                const auto noisy = test::withNoise(renderXyz(*model, truths[i], instrument.geometries),
                                                   3000u + static_cast<std::uint32_t>(i));
                Readings readings(instrument.geometries, noisy);
                metric.initChannelOrder(readings.set);
                Truth start = startOf(*model, truths[i], false);
                start.m.diffuse[0] = 0.0f;
                start.m.lobe = {model->lobeParameterFromGloss(0.85f, 0), model->lobeParameterFromGloss(0.78f, 1)};
                Record r(start);
                JointRefinementOptions options;
                options.limitWhereFree = true;
                const JointRefinementResult result = refineJointly(*model, metric, yRow(), readings.set, r.data, options);
                EXPECT_GE(r.data.rotation, -0.5f * static_cast<float>(M_PI)) << describe(r.truth());
                EXPECT_LT(r.data.rotation, 0.5f * static_cast<float>(M_PI)) << describe(r.truth());
                EXPECT_LE(result.endCost, result.startCost);
            }
        }
    }
}

// Noisy readings whose directions lie in one plane, of surfaces tilted within it only: a tilt
// across renders alike with either sign and lowers the cost by what the noise gives, so the
// normal stays within 2 degrees of the plane, from a start on it and from one 5 degrees across.
TEST(JointRefinementTest, InPlaneNoiseLeavesTheTiltAcrossAtZero) {
    metrics::FitMetric<float> metric;
    const auto& families = test::fitterFamilies();
    for (std::size_t f = 0; f < families.size(); ++f) {
        const auto model = createModel(families[f].code);
        const auto truths = drawn(*model, 6011u + static_cast<std::uint32_t>(families[f].code), 2);
        for (const std::size_t set : {std::size_t{0}, std::size_t{1}}) {
            const InstrumentSet& instrument = instrumentSets()[set];
            for (std::size_t i = 0; i < truths.size(); ++i) {
                Truth truth = truths[i];
                const float y = std::hypot(truth.normal[0], truth.normal[1]) * (i % 2 == 0 ? 1.0f : -1.0f);
                truth.normal = {0.0f, y, std::sqrt(1.0f - y * y)};
                const auto noisy =
                    test::withNoise(renderXyz(*model, truth, instrument.geometries), 2000u + static_cast<std::uint32_t>(f * 8 + i));
                Readings readings(instrument.geometries, noisy);
                metric.initChannelOrder(readings.set);
                for (const float startAcross : {0.0f, 5.0f}) {
                    SCOPED_TRACE(families[f].name + ", " + instrument.name + ", draw " + std::to_string(i) +
                                 ", start " + std::to_string(startAcross) + " deg across");
                    Truth start = startOf(*model, truth, true);
                    const float x = std::sin(startAcross * static_cast<float>(M_PI) / 180.0f);
                    start.normal = {x, start.normal[1], std::sqrt(1.0f - x * x - start.normal[1] * start.normal[1])};
                    Record r(start);
                    JointRefinementOptions options;
                    options.fitNormal = true;
                    refineJointly(*model, metric, yRow(), readings.set, r.data, options);
                    EXPECT_LE(std::abs(std::asin(r.data.normal[0])) * 180.0 / M_PI, 2.0) << describe(r.truth());
                }
            }
        }
    }
}

// 31 bands at the hemisphere directions, where the colours are solved for each geometry (and
// with a model whose colours do not enter linearly, fitted with the rest): noise-free the
// readings rendered within 1e-3, noisy at the minimum.
TEST(JointRefinementTest, SpectralReadingsReachTheirMinimum) {
    constexpr std::size_t kBands = 31;
    metrics::FitMetric<float> metric;
    LuminanceRow luminance(static_cast<Eigen::Index>(kBands));
    for (std::size_t k = 0; k < kBands; ++k) {
        const double t = (static_cast<double>(k) - 15.0) / 6.0;
        luminance[static_cast<Eigen::Index>(k)] = std::exp(-0.5 * t * t);
    }
    luminance /= luminance.sum();
    const auto geometries = test::hemisphereGeometries(25);
    for (const int code : {45, 51, 19}) {
        const auto model = createModel(code);
        for (const Truth& drawnTruth : drawn(*model, 77u + static_cast<std::uint32_t>(code), 3)) {
            SCOPED_TRACE(std::to_string(code) + ": " + describe(drawnTruth));
            // The drawn colours spread over the bands as smooth spectra.
            Truth truth = drawnTruth;
            truth.normal = {0.0f, 0.0f, 1.0f};
            truth.m.diffuse.resize(kBands);
            truth.m.specular.resize(kBands);
            for (std::size_t k = 0; k < kBands; ++k) {
                const float w = 0.6f + 0.4f * std::sin(0.3f * static_cast<float>(k) + drawnTruth.m.diffuse[0]);
                truth.m.diffuse[k] = drawnTruth.m.diffuse[1] * w;
                truth.m.specular[k] = drawnTruth.m.specular[1] * (1.1f - 0.2f * w);
            }
            Truth start = startOf(*model, truth, false);
            for (std::size_t k = 0; k < kBands; ++k) {
                start.m.diffuse[k] = truth.m.diffuse[k] * (k % 2 == 0 ? 1.03f : 0.97f);
                start.m.specular[k] = truth.m.specular[k] * (k % 3 == 0 ? 1.03f : 0.97f);
            }
            for (const bool noisy : {false, true}) {
                std::vector<std::vector<float>> values;
                for (const test::Geometry& g : geometries) values.push_back(test::renderChannels(*model, truth.m, g));
                const auto clean = values;
                if (noisy) values = test::withNoise(values, 4242u);
                Readings readings(geometries, values, svbrdffitting::ColorType::Spectral);
                const BrdfInputSamples& set = readings.set;
                metric.initChannelOrder(set);
                Record r(start);
                const JointRefinementResult result = refineJointly(*model, metric, luminance, set, r.data, {});
                const double end = result.endCost;
                if (!noisy) {
                    EXPECT_TRUE(result.improved);
                    EXPECT_EQ(set.getNumChannels(), kBands);
                    std::vector<std::vector<float>> rendered;
                    for (const test::Geometry& g : geometries)
                        rendered.push_back(test::renderChannels(*model, r.truth().m, g));
                    EXPECT_LT(test::relativeRms(rendered, clean), 1e-3) << describe(r.truth());
                    continue;
                }
                Record fromTruth(truth);
                const double truthCost = jointRefinementCost(*model, metric, set, fromTruth.data);
                const double truthEnd = refineJointly(*model, metric, luminance, set, fromTruth.data, {}).endCost;
                EXPECT_TRUE(test::reachedMinimum(end, truthCost, truthEnd))
                    << end << " for " << std::min(truthCost, truthEnd) << "\n end " << describe(r.truth());
            }
        }
    }
}

// A flat GGX material of one lobe width and F0 and its noise-free readings at one set.
struct FlatGgx {
    std::unique_ptr<Model> model = createModel(45);
    Truth truth;
    const std::vector<test::Geometry>& geometries;
    std::vector<std::vector<float>> clean;
    Readings readings;

    FlatGgx(std::vector<float> diffuse, std::vector<float> specular, float lobe, float f0,
            const std::vector<test::Geometry>& at)
        : truth(truthOf(std::move(diffuse), std::move(specular), lobe, f0)), geometries(at),
          clean(renderXyz(*model, truth, at)), readings(at, clean) {}

    static Truth truthOf(std::vector<float> diffuse, std::vector<float> specular, float lobe, float f0) {
        Truth t;
        t.m.diffuse = std::move(diffuse);
        t.m.specular = std::move(specular);
        t.m.lobe = {lobe};
        t.m.fresnel = {f0};
        return t;
    }
};

// A material the ZRK12's readings determine, and a start where the stages can leave a pixel:
// the specular several times the colour fit's bound, F0 on its floor, a broad lobe.
struct BeyondTheBounds : FlatGgx {
    Truth start;

    BeyondTheBounds()
        : FlatGgx({0.2475f, 0.7061f, 0.0875f}, {0.2189f, 0.2189f, 0.2189f}, 0.0852f, 0.4772f,
                  instrumentSets()[1].geometries),
          start(truth) {
        start.m.specular = {4.70f, 5.17f, 4.47f};
        start.m.fresnel = {0.0156f};
        start.m.lobe = {0.6f};
    }
};

// From the start beyond the bounds the refinement walks the valley where F0 trades with the
// specular amount to the truth, under the plain and the CIELAB metric, the normal free.
TEST(JointRefinementTest, AStartBeyondTheBoundsReachesTheTruth) {
    const BeyondTheBounds beyond;
    const FlatGgx& flat = beyond;
    const auto& [model, truth, geometries, clean, readings] = flat;
    const Truth& start = beyond.start;
    for (const int type : {0, 4}) {
        SCOPED_TRACE("metric " + std::to_string(type));
        const auto metric = metrics::createMetric(type);
        metric->initChannelOrder(readings.set);
        Record r(start);
        JointRefinementOptions options;
        options.fitNormal = true;
        const JointRefinementResult result = refineJointly(*model, *metric, yRow(), readings.set, r.data, options);
        EXPECT_TRUE(result.improved);
        const double rms = relativeRmsOf(*model, r, geometries, clean);
        std::printf("metric %d: relative RMS %.3g, %s\n", type, rms, describe(r.truth()).c_str());
        EXPECT_LT(rms, 1e-3) << describe(r.truth());
        EXPECT_NEAR(r.fresnel[0], truth.m.fresnel[0], 0.01f) << describe(r.truth());
        EXPECT_NEAR(r.lobe[0], truth.m.lobe[0], 0.005f) << describe(r.truth());
    }
}

// A saturated reading bounds what the instrument saw from below, also where the fit takes it as
// a value after rendering it below: a material that renders it above costs nothing there. The
// hemisphere readings of a sharp GGX material as tuples, its highlight's reading clipped to 80 %
// of what the material renders and taken as a value: at the material the cost is zero and the
// refinement from it stays, under the plain and the CIELAB metric; a material that renders the
// highlight below the clipped value costs more than the other readings alone give it.
TEST(JointRefinementTest, ASaturatedReadingRenderedAboveItsValueCostsNothing) {
    const auto& geometries = instrumentSets()[2].geometries;
    FlatGgx flat({0.3f, 0.25f, 0.1f}, {3.0f, 2.8f, 2.6f}, 0.08f, 0.05f, geometries);
    const auto& [model, t, at, clean, unused] = flat;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < clean.size(); ++i)
        if (clean[i][1] > clean[peak][1]) peak = i;
    float next = 0.0f;
    for (std::size_t i = 0; i < clean.size(); ++i)
        if (i != peak) next = std::max(next, clean[i][1]);
    constexpr float kClipped = 0.8f;
    ASSERT_GT(kClipped * clean[peak][1], 1.2f * next) << "no highlight reading to clip";
    std::vector<BrdfInputTuples<float>::Tuple> tuples;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        BrdfInputTuples<float>::Tuple tuple;
        tuple.spectrum = clean[i];
        if (i == peak)
            for (float& v : tuple.spectrum) v *= kClipped;
        tuple.value = tuple.spectrum[1];
        tuple.viewDirection = at[i].view;
        tuple.lightDirection = at[i].light;
        tuples.push_back(tuple);
    }
    auto setOf = [&](bool clippedAsValue) {
        auto set = std::make_unique<BrdfInputTuples<float>>(0.5f * (kClipped * clean[peak][1] + next));
        set->setTuples(tuples);
        EXPECT_EQ(set->getNumSaturated(), 1u);
        if (clippedAsValue) {
            EXPECT_TRUE(set->fitAsValue(peak));
        }
        return set;
    };
    const auto bounded = setOf(true), without = setOf(false);
    Truth below = t;
    for (float& s : below.m.specular) s *= 0.5f;
    for (const int type : {0, 4}) {
        SCOPED_TRACE("metric " + std::to_string(type));
        const auto metric = metrics::createMetric(type);
        metric->initChannelOrder(*bounded);
        Record r(t);
        EXPECT_LT(jointRefinementCost(*model, *metric, *bounded, r.data), 1e-8);
        // (The CIELAB metric scales by the readings it weighs, so the sets' costs compare under the
        // plain one.)
        const Record half(below);
        if (type == 0) {
            EXPECT_GT(jointRefinementCost(*model, *metric, *bounded, half.data),
                      1.5 * jointRefinementCost(*model, *metric, *without, half.data));
        }
        JointRefinementOptions options;
        const JointRefinementResult result = refineJointly(*model, *metric, yRow(), *bounded, r.data, options);
        EXPECT_LE(result.endCost, 1e-8);
        EXPECT_LT(relativeRmsOf(*model, r, at, clean), 1e-4) << describe(r.truth());
    }
}

// At the minimum nothing moves, under every metric.
TEST(JointRefinementTest, AStartAtTheMinimumStays) {
    FlatGgx flat({0.3f, 0.25f, 0.1f}, {0.5f, 0.45f, 0.4f}, 0.2f, 0.04f, instrumentSets()[2].geometries);
    const auto& [model, t, geometries, clean, readings] = flat;
    for (const int type : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(type);
        const auto metric = metrics::createMetric(type);
        metric->initChannelOrder(readings.set);
        Record r(t);
        // Zero but for the rounding of the rendering in float (the CIELAB metrics' lightness
        // runs to 100).
        EXPECT_LT(jointRefinementCost(*model, *metric, readings.set, r.data), 1e-8);
        JointRefinementOptions options;
        options.fitNormal = true;
        const JointRefinementResult result = refineJointly(*model, *metric, yRow(), readings.set, r.data, options);
        EXPECT_LE(result.endCost, result.startCost);
        const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
            for (std::size_t k = 0; k < b.size(); ++k)
                if (!(std::abs(a[k] - b[k]) <= 1e-4f * std::max(1.0f, std::abs(b[k])))) return false;
            return true;
        };
        EXPECT_TRUE(near(r.diffuse, t.m.diffuse) && near(r.specular, t.m.specular) && near(r.lobe, t.m.lobe) &&
                    near(r.fresnel, t.m.fresnel))
            << describe(r.truth());
        EXPECT_GT(r.data.normal[2], 1.0f - 1e-6f);
    }
}

// A refinement that goes on from an earlier end runs from the other starts given and keeps the
// lowest end, and runs nothing where the end already renders the readings to float rounding: a
// run of one iteration from far off stops short, and the truth among the other starts is kept;
// from the truth, no start runs.
TEST(JointRefinementTest, AnEndGoesOnFromTheOtherStartsAlone) {
    const BeyondTheBounds beyond;
    const FlatGgx& flat = beyond;
    const auto& [model, truth, geometries, clean, readings] = flat;
    const Truth& far = beyond.start;
    const OtherStart fromTruth = otherStartOf(truth);
    const auto metric = metrics::createMetric(0);
    metric->initChannelOrder(readings.set);
    JointRefinementOptions options;
    options.fitNormal = true;
    options.recordIsAnEnd = true;
    options.maxIterations = 1;
    Record alone(far);
    const JointRefinementResult stopped = refineJointly(*model, *metric, yRow(), readings.set, alone.data, options);
    EXPECT_EQ(stopped.evaluations, 0) << "no other start, no run";
    Record shortRun(far);
    const OtherStart fromFar = otherStartOf(far);
    const OtherStart same[] = {fromFar};
    refineJointly(*model, *metric, yRow(), readings.set, shortRun.data, options, same);
    EXPECT_GT(relativeRmsOf(*model, shortRun, geometries, clean), 1e-2) << "one iteration reaches the truth";
    Record r(far);
    const OtherStart both[] = {fromFar, fromTruth};
    const JointRefinementResult result = refineJointly(*model, *metric, yRow(), readings.set, r.data, options, both);
    EXPECT_TRUE(result.improved);
    EXPECT_LT(relativeRmsOf(*model, r, geometries, clean), 1e-4) << describe(r.truth());
    Record atTruth(truth);
    const JointRefinementResult none = refineJointly(*model, *metric, yRow(), readings.set, atTruth.data, options, both);
    EXPECT_EQ(none.evaluations, 0);
    EXPECT_FALSE(none.improved);
}

// A seed or count from the environment, else the default.
std::uint32_t fromEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Whether a material lies above the energy limit beyond float rounding: the specular amount over 1
// (F0 where the Fresnel factor is normalised by it) or diffuse + F0 x specular (diffuse + specular)
// over 1 on some channel.
bool aboveTheLimit(const Model& model, const Truth& t) {
    const bool normalized = model.hasNormalizedFresnel();
    const float f0 = t.m.fresnel.empty() ? 1.0f : t.m.fresnel[0];
    for (std::size_t c = 0; c < t.m.diffuse.size(); ++c)
        if (t.m.specular[c] > (normalized ? f0 : 1.0f) * (1.0f + 1e-5f) ||
            t.m.diffuse[c] + (normalized ? 1.0f : f0) * t.m.specular[c] > 1.0f + 1e-5f)
            return true;
    return false;
}

// The lowest cost over the colours of r within the energy limit, its lobe, F0 and normal held: a
// search of the test's own (steepest descent on differences of the cost, projected onto the
// colours' floor at 0, halved until it lowers the cost within the limit), from r's colours.
double lowestOverTheColours(const Model& model, const metrics::FitMetric<float>& metric, const BrdfInputSamples& set,
                            const Truth& end) {
    Record r(end);
    const auto cost = [&] { return jointRefinementCost(model, metric, set, r.data); };
    const auto colours = [&] {
        std::vector<float*> v;
        for (float& x : r.diffuse) v.push_back(&x);
        for (float& x : r.specular) v.push_back(&x);
        return v;
    }();
    const auto within = [&] { return !aboveTheLimit(model, r.truth()); };
    double c = cost();
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::vector<double> gradient(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const float was = *colours[i], h = 1e-4f * std::max(std::abs(was), 1e-2f);
            *colours[i] = was + h;
            gradient[i] = (cost() - c) / h;
            *colours[i] = was;
            if (was <= 0.0f && gradient[i] > 0.0) gradient[i] = 0.0;
        }
        std::vector<float> from;
        for (float* x : colours) from.push_back(*x);
        bool lowered = false;
        for (double t = 1e-2; t > 1e-12 && !lowered; t *= 0.5) {
            for (std::size_t i = 0; i < colours.size(); ++i)
                *colours[i] = std::max(0.0f, static_cast<float>(from[i] - t * gradient[i]));
            const double next = cost();
            if (next < c && within()) {
                c = next;
                lowered = true;
            }
        }
        if (!lowered) {
            for (std::size_t i = 0; i < colours.size(); ++i) *colours[i] = from[i];
            break;
        }
    }
    return c;
}

// Within the energy limit the colours are the minimum over the colours the limit leaves: dark
// materials (where colours end on their floor at 0 and the solve must free one of them again),
// noisy, refined from their truth with the limit as a bound under the plain and the CIELAB
// metric; a search of the test's own over the colours, from the end, lowers its cost by no more
// than 1e-3 of it (float rounding and the solve's stop leave 1e-4 at most). Draw and noise seed
// from OV_JOINT_SEED.
TEST(JointRefinementTest, ColoursWithinTheLimitAreTheirMinimum) {
    const std::uint32_t seed = fromEnvironment("OV_JOINT_SEED", 1);
    const auto model = createModel(45);
    const InstrumentSet& instrument = instrumentSets()[0];
    std::vector<Truth> truths = drawn(*model, 9001u + seed, 96);
    for (Truth& t : truths)
        for (std::size_t c = 0; c < 3; ++c) t.m.diffuse[c] *= c == 1 ? 0.05f : 0.01f;
    for (const int type : {0, 4}) {
        const auto metric = metrics::createMetric(type);
        double worst = 0.0;
        for (std::size_t i = 0; i < truths.size(); ++i) {
            const auto noisy = test::withNoise(renderXyz(*model, truths[i], instrument.geometries),
                                               seed * 7919u + static_cast<std::uint32_t>(i));
            Readings readings(instrument.geometries, noisy);
            metric->initChannelOrder(readings.set);
            Record r(truths[i]);
            JointRefinementOptions options;
            options.conserveEnergy = true;
            const JointRefinementResult result = refineJointly(*model, *metric, yRow(), readings.set, r.data, options);
            EXPECT_FALSE(aboveTheLimit(*model, r.truth()))
                << "metric " << type << ", draw " << i << ": " << describe(r.truth());
            const double lowest = lowestOverTheColours(*model, *metric, readings.set, r.truth());
            worst = std::max(worst, (result.endCost - lowest) / result.endCost);
            EXPECT_LE(result.endCost - lowest, 1e-3 * result.endCost)
                << "metric " << type << ", draw " << i << ": " << describe(r.truth());
        }
        std::printf("metric %d: the colours' own search lowers the end's cost by at most %.3g of it\n", type, worst);
    }
}

// Under CIELAB, a saturated reading's colours solved from a point that renders it above its
// value: the model there has no slope on it, and a full step to the other readings' minimum
// lands where it is rendered below, in another basin of the colours. Noisy XYZ readings of a
// sharp Cook-Torrance metal (F0 0.98) at the ZR98's 19 directions, its highlight above the
// threshold of 10 and taken as a value, refined as the driver's last refinement is from where its
// stages leave the fit: the end costs no more than a point an independent minimiser found
// within the energy limit (the highlight rendered above its value in X and Y).
TEST(JointRefinementTest, ASaturatedReadingsColoursAreSolvedAcrossItsValue) {
    // The instrument's two lights, at 45 and 15 degrees from the normal.
    const std::array<std::array<float, 3>, 2> lights = {
            {{0.707106769f, 0, 0.707106769f}, {0.258819044f, 0, 0.965925813f}}};
    struct Reading {
        std::size_t light;
        std::array<float, 3> view, xyz;
    };
    const std::vector<Reading> readings = {
        {0, {-0.866025388f, 0, 0.5f}, {11.5093651f, 11.4585342f, 11.5121956f}},
        {0, {-0.5f, 0, 0.866025388f}, {6.64285326f, 6.62256241f, 6.48000431f}},
        {0, {-0.342020154f, 0, 0.939692616f}, {0.325982898f, 0.33580628f, 0.330641866f}},
        {0, {0, 0, 1}, {0.00109071378f, 0.0010850851f, 0.00106586295f}},
        {0, {0.5f, 0, 0.866025388f}, {0.00108598161f, 0.00109385827f, 0.00108445808f}},
        {0, {0.906307817f, 0, 0.42261827f}, {0.00107333472f, 0.00105746568f, 0.0010920366f}},
        {0, {-0.640856385f, -0.42261827f, 0.640856385f}, {0.00523679238f, 0.00526032085f, 0.00526612299f}},
        {0, {-0.640856385f, 0.42261827f, 0.640856385f}, {0.00529208733f, 0.00537992921f, 0.00528867869f}},
        {0, {0.000310690346f, -0.706795871f, 0.707417488f}, {0.00107517128f, 0.00108303409f, 0.00108071219f}},
        {0, {0.000310690346f, 0.706795871f, 0.707417488f}, {0.00108254317f, 0.00107566058f, 0.00107316428f}},
        {1, {-0.5f, 0, 0.866025388f}, {6.59946918f, 6.50559855f, 6.51555014f}},
        {1, {0, 0, 1}, {5.78730726f, 5.75720119f, 5.70637226f}},
        {1, {-0.866025388f, 0, 0.5f}, {0.00148806698f, 0.00149544561f, 0.00146180822f}},
        {1, {0.5f, 0, 0.866025388f}, {0.00147576968f, 0.00149831804f, 0.00146508624f}},
        {1, {0.906307817f, 0, 0.42261827f}, {0.00148435286f, 0.00149621896f, 0.00147203333f}},
        {1, {-0.6409477f, -0.422688276f, 0.640718877f}, {0.00193095114f, 0.00190140959f, 0.00192113651f}},
        {1, {-0.6409477f, 0.422688276f, 0.640718877f}, {0.00192853739f, 0.00187486771f, 0.001857889f}},
        {1, {-0.000255605293f, -0.706904888f, 0.70730859f}, {0.00148246461f, 0.00146689126f, 0.00147765316f}},
        {1, {-0.000255605293f, 0.706904888f, 0.70730859f}, {0.00146869605f, 0.00147766643f, 0.00147343206f}},
    };
    std::vector<BrdfInputTuples<float>::Tuple> tuples;
    for (const Reading& r : readings) {
        BrdfInputTuples<float>::Tuple tuple;
        tuple.spectrum.assign(r.xyz.begin(), r.xyz.end());
        tuple.value = (r.xyz[0] + r.xyz[1] + r.xyz[2]) / 3.0f;
        tuple.viewDirection = r.view;
        tuple.lightDirection = lights[r.light];
        tuples.push_back(tuple);
    }
    BrdfInputTuples<float> set(10.0f);
    set.setTuples(tuples);
    ASSERT_EQ(set.getNumSaturated(), 1u);
    ASSERT_TRUE(set.fitAsValue(0));
    const auto model = createModel(19);
    const auto metric = metrics::createMetric(4);
    metric->initChannelOrder(set);

    Truth stages;
    stages.m.diffuse = {0.00478481734f, 0.0047908728f, 0.00476049399f};
    stages.m.specular = {1.72819901f, 1.71887088f, 1.70984471f};
    stages.m.lobe = {0.103399836f};
    stages.m.fresnel = {0.544574201f};
    Truth lower;
    lower.m.diffuse = {0.00470504f, 0.00474435f, 0.00471127f};
    lower.m.specular = {0.999783f, 0.99391f, 0.986924f};
    lower.m.lobe = {0.103457f};
    lower.m.fresnel = {0.950479f};
    ASSERT_FALSE(aboveTheLimit(*model, lower));
    const Record reference(lower);
    const double lowest = jointRefinementCost(*model, *metric, set, reference.data);

    Record r(stages);
    JointRefinementOptions options;
    options.limitWhereFree = true;
    options.sampledStarts = 6;
    const JointRefinementResult result = refineJointly(*model, *metric, yRow(), set, r.data, options);
    EXPECT_FALSE(aboveTheLimit(*model, r.truth())) << describe(r.truth());
    EXPECT_LE(result.endCost, 1.01 * lowest) << describe(r.truth());
}

// Materials of every family on the energy limit (the drawn specular raised to the limit's bound in
// the channel that bounds it), noisy, refined within the limit from where separate stages leave a
// fit under the plain, the linearised delta-E and the CIELAB metric (whose colours are solved by
// steps): where the noise puts the minimum beyond the limit, the end lies on its bound, and a
// solver whose model does not see a colour meet its bound along a step crawls along it, short of
// the minimum. Every end costs no more than the truth, which lies within the limit. Draw and noise
// seed from OV_JOINT_SEED.
TEST(JointRefinementTest, AMinimumOnTheLimitsBoundIsReached) {
    const std::uint32_t seed = fromEnvironment("OV_JOINT_SEED", 1);
    const InstrumentSet& instrument = instrumentSets()[0];
    // The draw's span over the families: the gloss (as a share of each model's range) in its
    // lowest and highest third, F0 of metals and of dielectrics.
    double lowestGloss = 1.0, highestGloss = 0.0;
    bool metals = false, dielectrics = false;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        std::vector<Truth> truths = drawn(*model, 7001u + seed * 31u + static_cast<std::uint32_t>(family.code), 6);
        const float lo = model->getGlossLowerBound(0), hi = model->getGlossUpperBound(0);
        for (Truth& t : truths) {
            const double gloss = (model->glossFromLobeParameter(t.m.lobe[0], 0) - lo) / (hi - lo);
            lowestGloss = std::min(lowestGloss, gloss);
            highestGloss = std::max(highestGloss, gloss);
            if (!t.m.fresnel.empty()) (t.m.fresnel[0] >= 0.5f ? metals : dielectrics) = true;
            const bool normalized = model->hasNormalizedFresnel();
            const float f0 = t.m.fresnel.empty() ? 1.0f : t.m.fresnel[0];
            double raise = std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < 3; ++c)
                raise = std::min({raise, (normalized ? f0 : 1.0) / t.m.specular[c],
                                  (1.0 - t.m.diffuse[c]) / ((normalized ? 1.0 : f0) * t.m.specular[c])});
            for (float& s : t.m.specular) s = static_cast<float>(s * raise * (1.0 - 1e-6));
        }
        for (const int type : {0, 3, 4}) {
            const auto metric = metrics::createMetric(type);
            for (std::size_t i = 0; i < truths.size(); ++i) {
                SCOPED_TRACE(family.name + ", metric " + std::to_string(type) + ", draw " + std::to_string(i) + ": " +
                             describe(truths[i]));
                const auto noisy = test::withNoise(renderXyz(*model, truths[i], instrument.geometries),
                                                   seed * 6007u + static_cast<std::uint32_t>(i));
                Readings readings(instrument.geometries, noisy);
                metric->initChannelOrder(readings.set);
                Record truth(truths[i]);
                const double truthCost = jointRefinementCost(*model, *metric, readings.set, truth.data);
                Record r(startOf(*model, truths[i], false));
                JointRefinementOptions options;
                options.conserveEnergy = true;
                const double end = refineJointly(*model, *metric, yRow(), readings.set, r.data, options).endCost;
                EXPECT_LE(end, truthCost) << "end " << describe(r.truth());
            }
        }
    }
    EXPECT_LT(lowestGloss, 1.0 / 3.0);
    EXPECT_GT(highestGloss, 2.0 / 3.0);
    EXPECT_TRUE(metals && dielectrics);
}

// Noise of one variance in every residual the metric takes (the test's null): 1 % of the readings'
// RMS added under the plain metric, 1 % of each value under the others, which weigh the readings
// relative to their values.
std::vector<std::vector<float>> noiseTheMetricWeighsAlike(int type, std::vector<std::vector<float>> values,
                                                          std::uint32_t seed) {
    if (type != 0) return test::withNoise(std::move(values), seed);
    double sum = 0.0, count = 0.0;
    for (const auto& row : values)
        for (const float v : row) {
            sum += static_cast<double>(v) * v;
            count += 1.0;
        }
    const double rms = std::sqrt(sum / std::max(count, 1.0));
    test::NoiseDraw draw(seed);
    for (auto& row : values)
        for (float& v : row) v = static_cast<float>(v + (draw.factor() - 1.0) * rms);
    return values;
}

// Null pixels: materials within the energy limit, their normals on the plane of the ZRK12's
// directions (every direction in one plane), noise drawn as each metric weighs it alike; each
// refined from its truth with the normal free and the end above the limit only where the readings
// ask for it. The rate at which noise alone keeps an end above the limit or tilted across the
// plane, per metric, lies within twice the tests' significance: the count is at most the bar
// that a rate of twice the significance passes with a probability of 1e-4 at most (Poisson). A
// count of whole pixels varies from draw to draw; a bar at the count's mean would fail a rate
// within the significance on one draw of a few. Pixels (default 1,000 per metric) and noise seed (default 1) from
// OV_NULL_PIXELS and OV_NULL_SEED.
TEST(JointRefinementTest, NoiseAloneRarelyKeepsATiltAcrossOrAnEndAboveTheLimit) {
    const std::uint32_t pixels = fromEnvironment("OV_NULL_PIXELS", 1000), seed = fromEnvironment("OV_NULL_SEED", 1);
    const auto model = createModel(45);
    const InstrumentSet& instrument = instrumentSets()[1];
    const std::vector<Truth> truths = drawn(*model, 8101u + seed, static_cast<int>(pixels));
    const boost::math::poisson_distribution<double> atTwiceTheSignificance(2.0 * kFreedEndSignificance * pixels);
    std::uint32_t allowed = 0;
    while (boost::math::cdf(boost::math::complement(atTwiceTheSignificance, static_cast<double>(allowed))) > 1e-4)
        ++allowed;
    std::printf("%u null pixels per metric: a count of at most %u is within twice the significance %g\n", pixels,
                allowed, kFreedEndSignificance);
    for (const int type : {0, 1, 3, 4}) {
        const auto metric = metrics::createMetric(type);
        std::uint32_t above = 0, across = 0;
        for (std::uint32_t i = 0; i < pixels; ++i) {
            Truth truth = truths[i];
            const float y = std::hypot(truth.normal[0], truth.normal[1]) * (i % 2 == 0 ? 1.0f : -1.0f);
            truth.normal = {0.0f, y, std::sqrt(1.0f - y * y)};
            const auto noisy = noiseTheMetricWeighsAlike(type, renderXyz(*model, truth, instrument.geometries),
                                                         seed * 1000003u + i * 7u + 5u);
            Readings readings(instrument.geometries, noisy);
            metric->initChannelOrder(readings.set);
            Record r(truth);
            JointRefinementOptions options;
            options.fitNormal = true;
            options.limitWhereFree = true;
            refineJointly(*model, *metric, yRow(), readings.set, r.data, options);
            const Truth end = r.truth();
            above += aboveTheLimit(*model, end) ? 1 : 0;
            across += std::abs(end.normal[0]) > 1e-4f ? 1 : 0;
        }
        std::printf("metric %d, seed %u: %u null pixels, %u kept above the energy limit, %u tilted across\n", type,
                    seed, pixels, above, across);
        EXPECT_LE(above, allowed) << "metric " << type;
        EXPECT_LE(across, allowed) << "metric " << type;
    }
}

// An anisotropic GGX material within the limit (specular 0.83 at F0 0.5) against the end along its
// F0 valley with the same reflection at normal incidence, F0 0.025 and specular 16.6, 16.6 times
// the limit's bound on the specular amount: at the five Zenoflux images, noise-free and noisy
// (seed from OV_NULL_SEED), the readings do not ask for that end over the lowest end within the
// limit; on the noisy ones a pixel's refinement started there ends within it.
TEST(JointRefinementTest, TheEndAlongTheF0ValleyAboveTheLimitIsNotKept) {
    const auto model = createModel(46);
    const auto geometries = test::instrumentImageGeometries(ov::measurement::ZenofluxXIDeviceDescription(L"1"));
    Truth truth;
    truth.m.diffuse = {0.3f, 0.3f, 0.3f};
    truth.m.specular = {0.83f, 0.83f, 0.83f};
    truth.m.lobe = {0.2f, 0.35f};
    truth.m.fresnel = {0.5f};
    Truth valley = truth;
    valley.m.specular = {16.6f, 16.6f, 16.6f};
    valley.m.fresnel = {0.025f};
    const std::uint32_t seed = fromEnvironment("OV_NULL_SEED", 1);
    const auto clean = renderXyz(*model, truth, geometries);
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noisy" : "noise-free");
        Readings readings(geometries, noisy ? test::withNoise(clean, 4099u + seed) : clean);
        metrics::FitMetric<float> metric;
        metric.initChannelOrder(readings.set);
        // The lowest end above the limit near the valley's, and the lowest within it from the truth.
        JointRefinementOptions free;
        free.fitNormal = true;
        Record above(valley);
        refineJointly(*model, metric, yRow(), readings.set, above.data, free);
        const double aboveCost = jointRefinementCost(*model, metric, readings.set, above.data);
        JointRefinementOptions bounded = free;
        bounded.conserveEnergy = true;
        Record within(truth);
        refineJointly(*model, metric, yRow(), readings.set, within.data, bounded);
        const double withinCost = jointRefinementCost(*model, metric, readings.set, within.data);
        std::printf("%s: end above the limit %s, cost %.4g; within %s, cost %.4g\n", noisy ? "noisy" : "noise-free",
                    describe(above.truth()).c_str(), aboveCost, describe(within.truth()).c_str(), withinCost);
        if (aboveTheLimit(*model, above.truth())) {
            JointRefinementOptions rule;
            rule.limitWhereFree = true;
            EXPECT_FALSE(readingsAskForTheEndAboveTheLimit(*model, metric, yRow(), readings.set, above.data, aboveCost,
                                                           within.data, withinCost, rule));
        }
        // A pixel's refinement, as the SVBRDF fits run it, from the valley's end.
        JointRefinementOptions pixel;
        pixel.fitNormal = true;
        pixel.limitWhereFree = true;
        pixel.sampledStarts = kSampledStarts;
        Record r(valley);
        refineJointly(*model, metric, yRow(), readings.set, r.data, pixel);
        const double cost = jointRefinementCost(*model, metric, readings.set, r.data);
        std::printf("  the pixel's end %s, cost %.4g\n", describe(r.truth()).c_str(), cost);
        // Noise-free, both ends render the readings to float rounding, and the end within the
        // limit must be reached from the valley's end to that rounding.
        if (noisy) {
            EXPECT_FALSE(aboveTheLimit(*model, r.truth())) << describe(r.truth());
        }
    }
}

// At the Brumali's three images (lights 45 degrees off the zenith at three azimuths, the view at
// the zenith), drawn materials of every family with the normal tilted by up to 25 degrees at any
// azimuth, noise-free, started where the stages leave a fit but with the normal at the zenith: a
// glossy lobe renders a tilted normal's readings only with its highlight near their half-vectors,
// far from any start at the zenith. At least 97 % of them render their readings within 1e-3
// (started at the zenith and the sampled cells alone, about 78 %); the rest end in basins of
// the lobe or F0 that no start reaches. The draw from OV_JOINT_SEED.
TEST(JointRefinementTest, AGlossyPixelsTiltComesBackFromTheZenith) {
    const std::uint32_t seed = fromEnvironment("OV_JOINT_SEED", 1);
    const auto geometries = test::instrumentImageGeometries(
        ov::measurement::BrumaliDeviceDescription(ov::measurement::BrumaliDeviceDescription::InstrumentType(), L"1"));
    ASSERT_EQ(geometries.size(), 3u);
    metrics::FitMetric<float> metric;
    int rendered = 0, runs = 0;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        for (const Truth& truth : drawn(*model, seed * 104729u + static_cast<std::uint32_t>(family.code), 32)) {
            const auto clean = renderXyz(*model, truth, geometries);
            Readings readings(geometries, clean);
            metric.initChannelOrder(readings.set);
            Truth start = startOf(*model, truth, true);
            start.normal = {0.0f, 0.0f, 1.0f};
            Record r(start);
            JointRefinementOptions options;
            options.fitNormal = true;
            refineJointly(*model, metric, yRow(), readings.set, r.data, options);
            ++runs;
            if (relativeRmsOf(*model, r, geometries, clean) < 1e-3) {
                ++rendered;
            } else {
                std::printf("%s: %s\n end %s\n", family.name.c_str(), describe(truth).c_str(), describe(r.truth()).c_str());
            }
        }
    }
    std::printf("Rendered within 1e-3: %d of %d\n", rendered, runs);
    EXPECT_GE(rendered, 0.97 * runs);
}

// At the Brumali's three images every reading has the same half-angle (22.5 degrees), where the
// Schlick weight is 2.5e-6: the readings see F0 only through the energy limit. Drawn materials of
// every family with a Fresnel term, noise-free, started where the stages leave F0 (0.191, the
// sampling's first value) with the reflection at normal incidence kept, which lies above the
// limit wherever the truth's F0 times its specular amount is larger: each comes back within the
// limit, rendering its readings within 1e-3. The draw from OV_JOINT_SEED.
TEST(JointRefinementTest, AnEndAboveTheLimitThatTheReadingsSeeOnlyThroughItComesBackWithin) {
    const std::uint32_t seed = fromEnvironment("OV_JOINT_SEED", 1);
    const auto geometries = test::instrumentImageGeometries(
        ov::measurement::BrumaliDeviceDescription(ov::measurement::BrumaliDeviceDescription::InstrumentType(), L"1"));
    metrics::FitMetric<float> metric;
    constexpr float kStagesF0 = 0.191f;
    int runs = 0;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        if (!model->hasFresnel() || model->getNumFresnelParameters() == 0) continue;
        for (const Truth& truth : drawn(*model, seed * 7919u + static_cast<std::uint32_t>(family.code), 16)) {
            Truth start = truth;
            start.m.fresnel[0] = kStagesF0;
            if (!model->hasNormalizedFresnel())
                for (float& v : start.m.specular) v *= truth.m.fresnel[0] / kStagesF0;
            if (!aboveTheLimit(*model, start)) continue;
            ++runs;
            const auto clean = renderXyz(*model, truth, geometries);
            Readings readings(geometries, clean);
            metric.initChannelOrder(readings.set);
            Record r(start);
            JointRefinementOptions options;
            options.limitWhereFree = true;
            refineJointly(*model, metric, yRow(), readings.set, r.data, options);
            SCOPED_TRACE(family.name + ": " + describe(truth) + "\n end " + describe(r.truth()));
            EXPECT_FALSE(aboveTheLimit(*model, r.truth()));
            EXPECT_LT(relativeRmsOf(*model, r, geometries, clean), 1e-3);
        }
    }
    EXPECT_GT(runs, 0);
}

// On readings whose every direction lies in one plane a GGX lobe shows only two means of its
// widths along that plane, D's (1/P^2 = c/ax^2 + (1-c)/ay^2, c the share of the plane along the
// first width) and the shadowing's (Q^2 = c ax^2 + (1-c) ay^2), with its amount over ax ay:
// lobes along that curve render the readings alike, with amounts in proportion to ax ay. Drawn
// anisotropic GGX materials at the ZRK12 directions with the normal on the plane, noise-free,
// started at the member of their curve with the plane at 45 degrees to both widths where that
// member lies above the energy limit: each comes back within the limit, rendering its readings
// within 1e-3. The draw from OV_JOINT_SEED.
TEST(JointRefinementTest, AnInPlaneLobeAboveTheLimitComesBackAlongTheWidthsTheReadingsCannotTell) {
    const std::uint32_t seed = fromEnvironment("OV_JOINT_SEED", 1);
    const auto model = createModel(46);
    const InstrumentSet& instrument = instrumentSets()[1];
    const test::Geometry& g = instrument.geometries.front();
    const double plane = std::atan2(g.light[1] + g.view[1], g.light[0] + g.view[0]);
    const double lo = model->lobeParameterFromGloss(model->getGlossUpperBound(0), 0),
                 hi = model->lobeParameterFromGloss(model->getGlossLowerBound(0), 0);
    metrics::FitMetric<float> metric;
    int runs = 0;
    for (Truth truth : drawn(*model, seed * 7919u + 46u, 24)) {
        const float y = std::hypot(truth.normal[0], truth.normal[1]);
        truth.normal = {0.0f, y, std::sqrt(1.0f - y * y)};
        const double ax = truth.m.lobe[0], ay = truth.m.lobe[1];
        const double c = std::pow(std::cos(truth.m.rotation - plane), 2.0);
        const double p2 = 1.0 / (c / (ax * ax) + (1.0 - c) / (ay * ay)), q2 = c * ax * ax + (1.0 - c) * ay * ay;
        // At c = 1/2 the curve's widths are the roots of x^2 - 2 Q^2 x + P^2 Q^2.
        const double root = std::sqrt(std::max(q2 * q2 - p2 * q2, 0.0));
        const double wx = std::sqrt(q2 - root), wy = std::sqrt(q2 + root);
        if (wx < lo || wy > hi) continue;
        Truth start = truth;
        start.m.lobe = {static_cast<float>(wx), static_cast<float>(wy)};
        start.m.rotation = static_cast<float>(plane + M_PI / 4.0);
        for (float& s : start.m.specular) s = static_cast<float>(s * wx * wy / (ax * ay));
        if (!aboveTheLimit(*model, start)) continue;
        ++runs;
        const auto clean = renderXyz(*model, truth, instrument.geometries);
        SCOPED_TRACE(describe(truth) + "\n start " + describe(start));
        ASSERT_LT(test::relativeRms(renderXyz(*model, start, instrument.geometries), clean), 1e-4);
        Readings readings(instrument.geometries, clean);
        metric.initChannelOrder(readings.set);
        Record r(start);
        JointRefinementOptions options;
        options.fitNormal = true;
        options.limitWhereFree = true;
        refineJointly(*model, metric, yRow(), readings.set, r.data, options);
        EXPECT_FALSE(aboveTheLimit(*model, r.truth())) << describe(r.truth());
        EXPECT_LT(relativeRmsOf(*model, r, instrument.geometries, clean), 1e-3) << describe(r.truth());
    }
    EXPECT_GT(runs, 0);
}

// The geometries and XYZ values of a table of readings taken from a draw, each row its view's
// index among the views given, its light and its values.
struct TableReadings {
    struct Row {
        std::size_t view;
        std::array<float, 3> light, xyz;
    };
    std::vector<test::Geometry> geometries;
    std::vector<std::vector<float>> values;

    TableReadings(std::span<const std::array<float, 3>> views, const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            geometries.push_back({r.light, views[r.view]});
            values.emplace_back(r.xyz.begin(), r.xyz.end());
        }
    }
};

// Twelve noisy readings at the ZR-5F's directions, all in the x-z plane, of an anisotropic GGX
// material (widths 0.033 and 0.42, F0 0.12), with the single-BRDF fit's start there: a nearly
// round lobe (0.029, 0.034) turned across the plane, where the rotation folds and the readings
// see both means of the widths along the plane alike. The refinement ends within 1.01 x the cost
// of the point within the energy limit that the drawn check's own minimiser reaches from the truth,
// whose shadowing width lies far above D's.
TEST(JointRefinementTest, ALobeTurnedAcrossThePlaneComesBackOffTheFold) {
    // The instrument's two views, at 15 and 45 degrees from the normal.
    const std::array<std::array<float, 3>, 2> views = {
        {{0.258819044f, 0, 0.965925813f}, {0.707106769f, 0, 0.707106769f}}};
    const TableReadings table(views, {
        {0, {-0.866025388f, 0, 0.5f}, {0.00512167905f, 0.0035267598f, 0.00504764542f}},
        {0, {-0.5f, 0, 0.866025388f}, {0.0116282823f, 0.00876710285f, 0.0112951761f}},
        {0, {-0.342020154f, 0, 0.939692616f}, {0.105973639f, 0.103669755f, 0.106922314f}},
        {0, {0, 0, 1}, {0.0130309667f, 0.00995841902f, 0.0125082051f}},
        {0, {0.5f, 0, 0.866025388f}, {0.00869021378f, 0.0061680642f, 0.00861007255f}},
        {0, {0.906307817f, 0, 0.42261827f}, {0.00422735792f, 0.00298652495f, 0.0042193071f}},
        {1, {-0.866025388f, 0, 0.5f}, {0.00916070677f, 0.00745007396f, 0.00891903695f}},
        {1, {-0.5f, 0, 0.866025388f}, {0.0127445599f, 0.00970518775f, 0.0122744525f}},
        {1, {-0.342020154f, 0, 0.939692616f}, {0.00994965248f, 0.00710536959f, 0.00975832064f}},
        {1, {0, 0, 1}, {0.0102385506f, 0.00700267078f, 0.00987711828f}},
        {1, {0.5f, 0, 0.866025388f}, {0.00877014548f, 0.00614081044f, 0.00861111935f}},
        {1, {0.906307817f, 0, 0.42261827f}, {0.00429548789f, 0.00296086492f, 0.00415410893f}},
    });
    Readings set(table.geometries, table.values);
    const auto model = createModel(46);
    const auto metric = metrics::createMetric(0);
    metric->initChannelOrder(set.set);

    Truth stages;
    stages.m.diffuse = {0.0320417471f, 0.0220911968f, 0.0309656672f};
    stages.m.specular = {0.060046982f, 0.0604536906f, 0.0608254783f};
    stages.m.lobe = {0.0293746945f, 0.0337814912f};
    stages.m.fresnel = {0.137393385f};
    stages.m.rotation = -1.57079637f;
    Truth lower;
    lower.m.diffuse = {0.0319257043f, 0.021974545f, 0.0308483541f};
    lower.m.specular = {0.987007082f, 0.99368763f, 0.999797642f};
    lower.m.lobe = {0.0319870263f, 0.424435526f};
    lower.m.fresnel = {0.108805813f};
    lower.m.rotation = 0.384292305f;
    ASSERT_FALSE(aboveTheLimit(*model, lower));
    const Record reference(lower);
    const double lowest = jointRefinementCost(*model, *metric, set.set, reference.data);

    Record r(stages);
    JointRefinementOptions options;
    options.limitWhereFree = true;
    options.sampledStarts = 6;
    const JointRefinementResult result = refineJointly(*model, *metric, yRow(), set.set, r.data, options);
    EXPECT_FALSE(aboveTheLimit(*model, r.truth())) << describe(r.truth());
    EXPECT_LE(result.endCost, 1.01 * lowest) << lowest << "\n end " << describe(r.truth());
}

// `stages` refined on the XYZ readings `values` at `geometries` (or a table's) under CIELAB with the
// normal free, as the SVBRDF fit's joint refinement refines a pixel from where its stages leave it:
// the end lies within the energy limit and costs at most 1.01 times `lower`, the drawn check's own
// minimiser's end from the truth or the truth itself (start, end and reference printed).
void expectTheRefinementReaches(const Model& model, const std::vector<test::Geometry>& geometries,
                                const std::vector<std::vector<float>>& values, const Truth& stages,
                                const Truth& lower) {
    Readings readings(geometries, values);
    BrdfInputSamples& set = readings.set;
    const auto metric = metrics::createMetric(4);
    metric->initChannelOrder(set);
    ASSERT_FALSE(aboveTheLimit(model, lower));
    const Record reference(lower);
    const double lowest = jointRefinementCost(model, *metric, set, reference.data);

    Record r(stages);
    JointRefinementOptions options;
    options.fitNormal = true;
    options.limitWhereFree = true;
    options.sampledStarts = kSampledStarts;
    const JointRefinementResult result = refineJointly(model, *metric, yRow(), set, r.data, options);
    std::printf("start %.6g, end %.6g, the reference %.6g, capped runs %d\n", result.startCost, result.endCost,
                lowest, result.capped);
    EXPECT_FALSE(aboveTheLimit(model, r.truth())) << describe(r.truth());
    EXPECT_LE(result.endCost, 1.01 * lowest) << describe(r.truth());
}
void expectTheRefinementReaches(const Model& model, const TableReadings& table, const Truth& stages,
                                const Truth& lower) {
    expectTheRefinementReaches(model, table.geometries, table.values, stages, lower);
}

// The Jyxol2's five in-plane images, its one view at 15 degrees from the normal and the lights
// along the plane, with their XYZ readings in that order.
TableReadings jyxol2Images(const std::array<std::array<float, 3>, 5>& xyz) {
    static constexpr std::array<std::array<float, 3>, 1> kViews = {{{0, 0.258819044f, 0.965925813f}}};
    static constexpr std::array<std::array<float, 3>, 5> kLights = {{{0, -0.342020154f, 0.939692616f},
                                                                     {0, -0.5f, 0.866025388f},
                                                                     {0, 0, 1},
                                                                     {0, 0.5f, 0.866025388f},
                                                                     {0, 0.906307817f, 0.42261827f}}};
    std::vector<TableReadings::Row> rows;
    for (std::size_t i = 0; i < kLights.size(); ++i) rows.push_back({0, kLights[i], xyz[i]});
    return TableReadings(kViews, rows);
}

// A rough Cook-Torrance pixel at the Jyxol2's five in-plane images, with 1 % noise: the stages
// tilt its normal 2.2 degrees along the plane, and the lowest point lies 1.3 degrees the other way
// with a rougher lobe and a larger F0, in a basin that does not reach the zenith. The reference is
// an independent minimiser's end from the truth (normal 0.7 degrees that way, lobe 0.505, F0
// 0.045); the end must reach it.
TEST(JointRefinementTest, ANormalTheNoiseSetPastTheZenithComesBack) {
    const TableReadings table = jyxol2Images({{{0.156172872f, 0.216754407f, 0.0834440738f},
                                               {0.143672064f, 0.198753431f, 0.0771753788f},
                                               {0.16392222f, 0.230646551f, 0.0865402967f},
                                               {0.13942565f, 0.193704516f, 0.0730611011f},
                                               {0.0645382553f, 0.0900621489f, 0.0327711962f}}});
    const auto model = createModel(19);

    Truth stages;
    stages.m.diffuse = {0.428065926f, 0.597719133f, 0.21447511f};
    stages.m.specular = {0.825395537f, 1.13304102f, 0.555514255f};
    stages.m.lobe = {0.427742958f};
    stages.m.fresnel = {0.0206022598f};
    stages.normal = {0, 0.0380313061f, 0.999276578f};
    Truth lower;
    lower.m.diffuse = {0.460936785f, 0.715462685f, 0.186622784f};
    lower.m.fresnel = {0.0931542963f};
    lower.m.specular = {0.238446102f, 0.0f, 0.381999433f};
    lower.m.lobe = {0.68127799f};
    lower.normal = {0, -0.0232561566f, 0.99972954f};
    expectTheRefinementReaches(*model, table, stages, lower);
}

// The same surface's pixel on other noise: the stages tilt its normal 1.4 degrees along the plane,
// and every cell ranked there or at the zenith ends in one basin (2.57). The readings put a matte
// surface's normal 1.9 degrees the other way, and ranked there the cells reach a lower basin, with
// the lobe on its rough bound. The reference is an independent minimiser's end from the truth
// (normal 2.1 degrees that way, F0 0.113); the end must reach it.
TEST(JointRefinementTest, CellsRankedAtTheMatteNormalReachTheBasinPastTheZenith) {
    const TableReadings table = jyxol2Images({{{0.155966893f, 0.217458054f, 0.0840673447f},
                                               {0.143057138f, 0.198674694f, 0.0768488199f},
                                               {0.162209719f, 0.228906855f, 0.0871250853f},
                                               {0.140258238f, 0.191799283f, 0.0743977204f},
                                               {0.0641762689f, 0.0891439691f, 0.032683447f}}});
    const auto model = createModel(19);

    Truth stages;
    stages.m.diffuse = {0.450139821f, 0.619082928f, 0.228449434f};
    stages.m.specular = {0.0117210476f, 0.0177308433f, 0.00857080612f};
    stages.m.lobe = {0.415074915f};
    stages.m.fresnel = {0.19066228f};
    stages.normal = {0, 0.0242937636f, 0.999704897f};
    Truth lower;
    lower.m.diffuse = {0.431177646f, 0.715099514f, 0.190805122f};
    lower.m.specular = {0.322426468f, 0.0f, 0.322779983f};
    lower.m.lobe = {0.699999988f};
    lower.m.fresnel = {0.113096945f};
    lower.normal = {0, -0.036798548f, 0.999322704f};
    expectTheRefinementReaches(*model, table, stages, lower);
}

// A Ward pixel at the Jyxol2's five in-plane images, with 1 % noise: the stages tilt its normal 25
// degrees along the plane, onto the horizon of the 65-degree light, whose reading is black, and
// every rough lobe's run ends there. The lowest point lies 3.7 degrees farther, past that horizon,
// with a sharp lobe; ranked at a normal two degrees or more off it, its cell ranks below three
// rough ones. The reference is an independent minimiser's end from the truth; the end must reach
// it.
TEST(JointRefinementTest, ASharpLobePastTheFarthestLightsHorizonIsReached) {
    const TableReadings table = jyxol2Images({{{0.0913119912f, 0.221040919f, 0.10534066f},
                                               {0.0931315497f, 0.220115736f, 0.106655195f},
                                               {0.0822344199f, 0.194503233f, 0.0948264077f},
                                               {0.0515338294f, 0.120912015f, 0.0597093254f},
                                               {0, 0, 0}}});
    const auto model = createModel(8);

    Truth stages;
    stages.m.diffuse = {0.280396461f, 0.659709215f, 0.325154722f};
    stages.m.specular = {0.0125442063f, 0.041368071f, 0.0108048497f};
    stages.m.lobe = {0.506528318f};
    stages.normal = {0, -0.422618538f, 0.906307638f};
    Truth lower;
    lower.m.diffuse = {0.29474622f, 0.703270555f, 0.340487868f};
    lower.m.specular = {0.315585375f, 0.0f, 0.121383511f};
    lower.m.lobe = {0.144019008f};
    lower.normal = {0, -0.479682833f, 0.877441943f};
    expectTheRefinementReaches(*model, table, stages, lower);
}

// A sharp Blinn-Phong pixel at the Nebulosk's five in-plane images, with 1 % noise: one reading
// is its highlight, 500 times the others, and the normal is tilted 25 degrees. The lowest point
// lies at the end of a narrow valley of the lobe and the tilt; with the normal's difference steps
// a share of its tilt (0.43) rather than of the lobe's width (0.07), every run stopped along the
// valley, its slopes secants across it. The reference is an independent minimiser's end from the
// truth; the end must reach it.
TEST(JointRefinementTest, ASharpLobesTiltedNormalReachesTheEndOfItsValley) {
    const auto geometries = test::instrumentImageGeometries(ov::measurement::QZMNebuloskDeviceDescription(L"1"));
    const std::vector<std::vector<float>> values = {{0.000312105665f, 0.000202179639f, 0.000487813668f},
                                                    {0.00236024125f, 0.00150538515f, 0.00371129508f},
                                                    {0.0038429792f, 0.00251921359f, 0.00598142762f},
                                                    {4.12824869f, 3.94398236f, 2.73231983f},
                                                    {0.00925526582f, 0.00802487321f, 0.0091404561f}};
    const auto model = createModel(3);

    Truth stages;
    stages.m.diffuse = {0.0129798977f, 0.00842093676f, 0.0206135623f};
    stages.m.specular = {0.65685153f, 0.62786299f, 0.434224635f};
    stages.m.lobe = {7.72906113f};
    stages.normal = {0.431661665f, 0, 0.902035594f};
    Truth lower;
    lower.m.diffuse = {0.0124503905f, 0.00808509532f, 0.0203250162f};
    lower.m.specular = {0.645259798f, 0.616736233f, 0.42652753f};
    lower.m.lobe = {7.64511395f};
    lower.normal = {0.426513523f, 0, 0.904481173f};
    expectTheRefinementReaches(*model, geometries, values, stages, lower);
}

// An anisotropic GGX pixel at an in-plane instrument's five images (a view at 15 degrees, lights
// along the plane), with 1 % noise. Held on the plane, the lobe renders the readings through its
// two means along it, P and Q. Every run ended at the fold, Q = P, with F0 on its floor (0.869);
// a lower basin lies with Q near the rough bound, reached only along a narrow curve of the rotation
// close to the fold, which no cell of the widths and the rotation meets. The reference is an
// independent minimiser's end from the truth, on the plane (Q 0.52).
TEST(JointRefinementTest, AnAnisotropicGgxPixelHeldOnThePlaneReachesTheBasinOfARoughShadowingWidth) {
    const std::array<std::array<float, 3>, 1> views = {{{0.258819044f, 0, 0.965925813f}}};
    const TableReadings table(views, {
        {0, {-0.866025388f, 0, 0.5f}, {0.00820464827f, 0.0216497593f, 0.0190447662f}},
        {0, {-0.5f, 0, 0.866025388f}, {0.0321097933f, 0.0856406167f, 0.0745453462f}},
        {0, {0, 0, 1}, {0.0504827127f, 0.128531337f, 0.112463124f}},
        {0, {0.5f, 0, 0.866025388f}, {0.0746622086f, 0.156610459f, 0.140039414f}},
        {0, {0.906307817f, 0, 0.42261827f}, {0.0370076485f, 0.098177664f, 0.0841620788f}},
    });
    const std::unique_ptr<Model> model = createNormalisedModel(brdf::BRDFModel::AnisotropicGGXFSchlick);

    Truth stages;
    stages.m.diffuse = {0.160456151f, 0.425931543f, 0.369606882f};
    stages.m.specular = {0.00905052293f, 0.00852734875f, 0.00893990695f};
    stages.m.lobe = {0.135911927f, 0.200092271f};
    stages.m.fresnel = {0.0206361413f};
    stages.m.rotation = -0.297126174f;
    stages.normal = {0.356026828f, 0, 0.934475734f};
    Truth lower;
    lower.m.diffuse = {0.156379864f, 0.423143476f, 0.3664352f};
    // The drawn specular (0.419, 0.386, 0.406) times F0, as the normalised term takes it.
    lower.m.specular = {0.0204901787f, 0.0188488552f, 0.0198564694f};
    lower.m.lobe = {0.103765853f, 0.600000024f};
    lower.m.fresnel = {0.0488807335f};
    lower.m.rotation = 1.0227735f;
    lower.normal = {0.358952969f, 0, 0.933355648f};
    expectTheRefinementReaches(*model, table, stages, lower);
}

// Three noisy readings of an anisotropic Ward pixel at the Brumali's normal images, refined again
// from its own end (widths 0.053 and 0.6, the normal tilted 31 degrees, within the energy limit)
// and its three neighbours' ends, as the SVBRDF fit does. The readings leave no residual free
// (nine residuals, six colours, five values). While the trust region weighed each step's fall
// against half the fall its model predicted, the lowest end stayed at 0.322, above the point an
// independent minimiser reaches from it, 0.317. The refinement must reach that point.
TEST(JointRefinementTest, ThreeReadingsOfAnAnisotropicWardPixelReachTheLowestPoint) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0, 1}}};
    const TableReadings table(views, {
        {0, {0, 0.707106769f, 0.707106769f}, {0.248891145f, 0.247204125f, 0.250545084f}},
        {0, {0.612372458f, -0.353553385f, 0.707106769f}, {0.102008976f, 0.0999175087f, 0.100940257f}},
        {0, {-0.612372458f, -0.353553385f, 0.707106769f}, {0.104231797f, 0.104405873f, 0.102942519f}},
    });
    Readings set(table.geometries, table.values);
    const auto model = createModel(12);
    const auto metric = metrics::createMetric(4);
    metric->initChannelOrder(set.set);

    const Truth own = {{{0.576144755f, 0.564047515f, 0.572841644f},
                        {0.423675001f, 0.435952485f, 0.425904542f},
                        {0.0527028292f, 0.600000024f},
                        {},
                        0.745860755f},
                       {0.189551309f, 0.473364204f, 0.860230565f}};
    const Truth neighbours[] = {
        {{{0.421021461f, 0.426629901f, 0.42231974f},
          {0.564047635f, 0.544887602f, 0.559562087f},
          {0.0339399055f, 0.36676088f},
          {},
          -1.44903088f},
         {-0.376973659f, -0.14137581f, 0.915370822f}},
        {{{0.60885191f, 0.736257195f, 0.750421882f},
          {1.77000129e-05f, 0.0140713835f, 0.00579106854f},
          {0.250635058f, 0.259862125f},
          {},
          -0.00135627529f},
         {0.185081273f, 0.327685267f, 0.926481187f}},
        {{{0.0130225951f, 0.00282134139f, 0.0101307072f},
          {0.778013945f, 0.997178674f, 0.959063113f},
          {0.174380422f, 0.442151755f},
          {},
          0.877076447f},
         {-0.0720974505f, -0.0667330548f, 0.995162606f}},
    };
    Truth lower;
    lower.m.diffuse = {0.596308887f, 0.584001482f, 0.593692243f};
    lower.m.specular = {0.403623253f, 0.415998548f, 0.404316127f};
    lower.m.lobe = {0.040328972f, 0.600000024f};
    lower.m.rotation = 0.730879843f;
    lower.normal = {0.183251798f, 0.495111644f, 0.849283956f};
    ASSERT_FALSE(aboveTheLimit(*model, lower));
    const Record reference(lower);
    const double lowest = jointRefinementCost(*model, *metric, set.set, reference.data);

    std::vector<OtherStart> others;
    for (const Truth& n : neighbours) others.push_back(otherStartOf(n));
    Record r(own);
    JointRefinementOptions options;
    options.fitNormal = true;
    options.limitWhereFree = true;
    options.recordIsAnEnd = true;
    const JointRefinementResult result = refineJointly(*model, *metric, yRow(), set.set, r.data, options, others);
    std::printf("start %.6g, end %.6g, the reference %.6g\n", result.startCost, result.endCost, lowest);
    EXPECT_FALSE(aboveTheLimit(*model, r.truth())) << describe(r.truth());
    EXPECT_LE(result.endCost, 1.01 * lowest) << describe(r.truth());
}

// Five noisy readings of a sharp normalised Blinn-Phong pixel at the Jadusco's images, all in the
// y-z plane (half-vectors 0.13 to 0.64 rad from the normal), refined from the stages' end. Its
// lobe is a log2 exponent: while a step of it was measured against its magnitude, a sampled cell
// at 10.5 could step to the sharpest bound, 14, an exponent 11 times larger, in one step, and stop
// where the lobe lights no reading (1.49 x the lowest cost). The lowest point, which the drawn
// check's own minimiser reaches from the truth, lies at 10.39 with the normal tilted 0.4 degrees.
TEST(JointRefinementTest, FiveReadingsOfASharpBlinnPhongPixelReachTheLowestPoint) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0.258819044f, 0.965925813f}}};
    const TableReadings table(views, {
        {0, {0, -0.5f, 0.866025388f}, {0.0174927786f, 0.067258656f, 0.063440606f}},
        {0, {0, 0, 1}, {0.0199368391f, 0.077686362f, 0.0711944848f}},
        {0, {0, -0.866025388f, 0.5f}, {0.0100107621f, 0.0388734117f, 0.0352482051f}},
        {0, {0, 0.5f, 0.866025388f}, {0.017370699f, 0.067219615f, 0.0625468343f}},
        {0, {0, 0.906307817f, 0.42261827f}, {0.00858629961f, 0.0328347869f, 0.0308037046f}},
    });
    const auto model = createModel(3);

    const Truth stages = {{{0.0601887219f, 0.235070735f, 0.225466728f},
                           {0.00349961268f, 0.0107830269f, 0.000726186088f},
                           {2.19100714f},
                           {},
                           0.0f},
                          {0, 0.000954242132f, 0.999999583f}};
    Truth lower;
    lower.m.diffuse = {0.0630187467f, 0.244214118f, 0.225218505f};
    lower.m.specular = {0.0999716893f, 0.0f, 0.774781525f};
    lower.m.lobe = {10.3863878f};
    lower.normal = {0, -0.00686400291f, 0.999976443f};
    expectTheRefinementReaches(*model, table, stages, lower);
}

// A noisy pixel of an SVBRDF fit's model (`code`, its Fresnel term normalised by F0) at the
// Brumali's three normal images (a view at the zenith, lights at 45 degrees from three azimuths),
// XYZ `values` in the order of the lights, refined under CIELAB as the SVBRDF fit refines it from
// where its stages leave it: the end lies within the energy limit and costs at most 1.01 times
// `lower`, the drawn check's own minimiser's end from the truth.
void expectThePixelAtTheBrumalisNormalImagesReaches(int code, const std::array<std::array<float, 3>, 3>& values,
                                                    const Truth& stages, const Truth& lower) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0, 1}}};
    const TableReadings table(views, {
        {0, {0, 0.707106769f, 0.707106769f}, values[0]},
        {0, {0.612372458f, -0.353553385f, 0.707106769f}, values[1]},
        {0, {-0.612372458f, -0.353553385f, 0.707106769f}, values[2]},
    });
    const std::unique_ptr<Model> model = createNormalisedModel(static_cast<brdf::BRDFModel>(code));
    expectTheRefinementReaches(*model, table, stages, lower);
}

// A Cook-Torrance pixel at those images, its lobe left rough (0.53) by the stages. Under CIELAB the
// colours are solved by steps; while they started at the stages' colours within the energy limit
// and at the run's latest colours outside it, the same values cost 0.053 or 11 by the way a run came
// to them, steps of a millionth of a value raised the cost 400-fold, and the refinement ended at
// 1.016 x the lowest point (lobe 0.28, F0 on its bound 0.95). Solved from the same start at every
// point, the colours are a function of the values and the runs reach it.
TEST(JointRefinementTest, ThreeReadingsOfACookTorrancePixelReachTheLowestPointWithTheirColoursSolvedFromOneStart) {
    Truth stages;
    stages.m.diffuse = {0.569012582f, 0.871449471f, 1.08261609f};
    stages.m.specular = {0.244080037f, 0.000893175602f, 0.0132995369f};
    stages.m.lobe = {0.525249958f};
    stages.m.fresnel = {0.19066228f};
    stages.normal = {-0.00474474346f, -0.00357930269f, 0.999982357f};
    Truth lower;
    lower.m.diffuse = {0.0f, 0.568733394f, 0.927107394f};
    // The check's specular (0.559, 0.114, 0.0767) times F0, as the normalised term takes it.
    lower.m.specular = {0.531110545f, 0.108662842f, 0.0728925558f};
    lower.m.lobe = {0.28125599f};
    lower.m.fresnel = {0.949999988f};
    lower.normal = {-0.000843705842f, -0.00225419668f, 0.999997104f};
    expectThePixelAtTheBrumalisNormalImagesReaches(19,
                                                   {{{0.329048723f, 0.195928663f, 0.255302131f},
                                                     {0.335593939f, 0.19617641f, 0.253511012f},
                                                     {0.341349691f, 0.197792292f, 0.255376607f}}},
                                                   stages, lower);
}

// An anisotropic Ward pixel at the same images, its stages' normal at the zenith. Where a lobe
// renders the brightest reading alone, the diffuse renders the other two and every such material
// costs the same (0.451): from the cells ranked at the zenith and at the brightest reading's
// highlight every run ended on that plateau. The lowest point lies between the highlights, the
// normal tilted 26 degrees, the lobe rough (0.54 and 0.23) and lighting every reading: the cells
// ranked at the readings' highlight centre lead there.
TEST(JointRefinementTest, ThreeReadingsOfAnAnisotropicWardPixelReachTheBasinBetweenTheirHighlights) {
    Truth stages;
    stages.m.diffuse = {0.195455447f, 0.179321989f, 0.196893588f};
    stages.m.specular = {0.79741019f, 0.818536937f, 0.797519267f};
    stages.m.lobe = {0.191265732f, 0.528069675f};
    stages.m.rotation = 1.25108707f;
    stages.normal = {0, 0, 1};
    Truth lower;
    lower.m.diffuse = {0.411079615f, 0.387961775f, 0.412670761f};
    lower.m.specular = {0.570048273f, 0.599691749f, 0.570435882f};
    lower.m.lobe = {0.54257828f, 0.226483837f};
    lower.m.rotation = -1.49697173f;
    lower.normal = {-0.198199645f, -0.396585822f, 0.896346242f};
    expectThePixelAtTheBrumalisNormalImagesReaches(12,
                                                   {{{0.0523025952f, 0.0500559919f, 0.0527461581f},
                                                     {0.0857856572f, 0.0809650347f, 0.08586061f},
                                                     {0.370385498f, 0.37695235f, 0.370928794f}}},
                                                   stages, lower);
}

// A sharp, elongated anisotropic GGX pixel at those images: nine readings for twelve values, so a
// valley of ends renders them alike. Along it the rendering goes with the square of the rotation's
// departure from the valley's floor, which the steps' model misses: while a turn of a radian was
// the rotation's unit, each step overshot that floor by the whole region and held the region to a
// turn of a few thousandths, the widths and the normal moving by as small a part of their sizes,
// and nearly every run reached the iteration cap far above the valley (8 x the lowest cost). The
// lowest point lies at lobes 0.29 and 0.37 with the normal tilted 22 degrees.
TEST(JointRefinementTest, ThreeReadingsOfAnElongatedAnisotropicPixelReachTheValley) {
    Truth stages;
    stages.m.diffuse = {0.018851785f, 0.0168869738f, 0.0133261448f};
    stages.m.specular = {0.512931108f, 0.538188219f, 0.433643848f};
    stages.m.lobe = {0.10045547f, 0.152746454f};
    stages.m.fresnel = {0.032062538f};
    stages.m.rotation = 0.243913054f;
    stages.normal = {0, 0.104528464f, 0.994521916f};
    Truth lower;
    lower.m.diffuse = {0.0128742876f, 0.00927573629f, 0.00710380357f};
    // The check's specular (0.498, 0.525, 0.423) times F0, as the normalised term takes it.
    lower.m.specular = {0.307451562f, 0.324141329f, 0.261260772f};
    lower.m.lobe = {0.286466032f, 0.365079075f};
    lower.m.fresnel = {0.617447555f};
    lower.m.rotation = -1.39627063f;
    lower.normal = {-0.213072479f, 0.300428092f, 0.929700533f};
    expectThePixelAtTheBrumalisNormalImagesReaches(46,
                                                   {{{0.128267765f, 0.134040862f, 0.107933424f},
                                                     {0.0124573503f, 0.0125586111f, 0.0100568719f},
                                                     {0.0208888631f, 0.0210897271f, 0.0169370677f}}},
                                                   stages, lower);
}

// A Cook-Torrance pixel at those images, its normal tilted 30 degrees: the three readings share
// their angle between light and half-vector, so F0 trades with the specular amount alone, and the
// lobe's width trades with the normal's tilt along a long valley that falls to the lobe's bound
// (0.7), the red diffuse held at 0 along it. A step's model in the values alone overshot the bend
// where that colour meets its bound: every run crawled, seven reached the iteration cap and the
// lowest ended at 1.35 x the drawn check's reference.
TEST(JointRefinementTest, ThreeReadingsOfACookTorrancePixelReachTheEndOfTheirValleyWhereADiffuseChannelMeetsZero) {
    Truth stages;
    stages.m.diffuse = {0.578674734f, 0.355113059f, 0.452436686f};
    stages.m.specular = {0.228021443f, 0.134333327f, 0.170343995f};
    stages.m.lobe = {0.493280321f};
    stages.m.fresnel = {0.0581921935f};
    stages.normal = {-0.500247121f, -0.0171836652f, 0.865712166f};
    Truth lower;
    lower.m.diffuse = {0.0f, 0.0138716428f, 0.0199362691f};
    // The check's specular (0.611, 0.361, 0.457) times its F0 (0.951, past the fits' bound, which
    // the readings cannot tell from 0.95).
    lower.m.specular = {0.581398195f, 0.342845987f, 0.434667051f};
    lower.m.lobe = {0.680194795f};
    lower.m.fresnel = {0.95f};
    lower.normal = {-0.510936975f, -0.148830995f, 0.846636117f};
    expectThePixelAtTheBrumalisNormalImagesReaches(19,
                                                   {{{0.188566923f, 0.113350585f, 0.143959805f},
                                                     {0.0594972856f, 0.0365821272f, 0.046645429f},
                                                     {0.468590796f, 0.280609637f, 0.356617451f}}},
                                                   stages, lower);
}

// A bright, broad Blinn-Phong pixel at those images whose lowest point tilts its normal 51
// degrees: the dim third reading's light lies 2 degrees inside that normal's horizon. From the
// stages' sharp lobe the runs come to a point where the light is at the horizon, the light's
// cosine clamped at 0 beyond it: the cost kinks there, a difference across it gave the normal a
// slope of the wrong sign, and steps across it and back shrank the region to 1e-12 at 50 x the
// lowest cost.
TEST(JointRefinementTest, ThreeReadingsOfATiltedPixelGoOnAlongALightsHorizon) {
    Truth stages;
    stages.m.diffuse = {0.00460144831f, 0.00230400311f, 0.00228980859f};
    stages.m.specular = {0.447817981f, 0.426262885f, 0.426283717f};
    stages.m.lobe = {3.50000167f};
    stages.normal = {0.350378096f, 0.0449672937f, 0.935528278f};
    Truth lower;
    lower.m.diffuse = {0.406225711f, 0.398823589f, 0.397233993f};
    lower.m.specular = {0.388104171f, 0.330463588f, 0.334293097f};
    lower.m.lobe = {1.44962466f};
    lower.normal = {0.761510909f, -0.143734351f, 0.632013917f};
    expectThePixelAtTheBrumalisNormalImagesReaches(3,
                                                   {{{0.057473138f, 0.0547526069f, 0.0545866191f},
                                                     {0.1736314f, 0.164089516f, 0.164295197f},
                                                     {0.00851143431f, 0.00777592789f, 0.00778681133f}}},
                                                   stages, lower);
}

// An anisotropic GGX pixel at those images whose nine readings its twelve values render to a
// relative RMS of 5e-6; the stages leave its specular 5e-6 of itself above the energy limit, on the
// normalised Fresnel term's bound. Brought within the limit as it was, the end cost 15 % more than
// the lowest point within it (1.77e-6 against 1.53e-6), a difference below float rounding against
// what rendering nothing costs, and that end was taken without a run within the limit.
TEST(JointRefinementTest, AnEndJustAboveTheLimitGoesOnWithinItWhereTheReadingsAreRenderedNearlyExactly) {
    Truth stages;
    stages.m.diffuse = {0.00330018695f, 0.718599379f, 0.0658934265f};
    stages.m.specular = {0.205155969f, 0.0f, 0.19681333f};
    stages.m.lobe = {0.296736747f, 0.289902419f};
    stages.m.fresnel = {0.205154866f};
    stages.m.rotation = 0.0795827135f;
    stages.normal = {0.000347732916f, 0.0165638402f, 0.999862731f};
    Truth lower;
    lower.m.diffuse = {0.12315356f, 0.713163197f, 0.180398405f};
    // The check's specular (0.248, 0.204, 0.256) times F0, as the normalised term takes it.
    lower.m.specular = {0.0107620261f, 0.00882029165f, 0.0110943771f};
    lower.m.lobe = {0.457251817f, 0.168022916f};
    lower.m.fresnel = {0.0433304422f};
    lower.m.rotation = 1.33262885f;
    lower.normal = {-0.000753455795f, 0.00703462306f, 0.999974966f};
    expectThePixelAtTheBrumalisNormalImagesReaches(46,
                                                   {{{0.0312754475f, 0.164398521f, 0.0443539582f},
                                                     {0.0283155106f, 0.16042912f, 0.041169852f},
                                                     {0.0279771816f, 0.160330847f, 0.0408334695f}}},
                                                   stages, lower);
}

// An anisotropic Ward pixel at the same images, the stages' normal near the zenith: its basins lie
// where the brightest reading's highlight puts the normal, 20 to 30 degrees off, at a rotation and
// widths the stages' lobe is far from. The cells ranked at the stages' normal hold none of them,
// and the refinement ended at 1.31 x the lowest point (lobes 0.12 and 0.33, the normal tilted 20
// degrees); the cells ranked at that highlight's tilt lead below it.
TEST(JointRefinementTest, ThreeReadingsOfAnAnisotropicWardPixelReachTheBasinsAtItsHighlight) {
    Truth stages;
    stages.m.diffuse = {0.346580446f, 0.347238183f, 0.341344863f};
    stages.m.specular = {0.659738362f, 0.639750898f, 0.643323243f};
    stages.m.lobe = {0.0846600011f, 0.503771126f};
    stages.m.rotation = 1.13327277f;
    stages.normal = {0.0157230124f, -0.0452667885f, 0.99885124f};
    Truth lower;
    lower.m.diffuse = {0.428939432f, 0.430418581f, 0.422913224f};
    lower.m.specular = {0.527788401f, 0.510454893f, 0.51404351f};
    lower.m.lobe = {0.120210864f, 0.331765264f};
    lower.m.rotation = 0.397786021f;
    lower.normal = {-0.253222764f, -0.224331424f, 0.941038599f};
    expectThePixelAtTheBrumalisNormalImagesReaches(12,
                                                   {{{0.0749625564f, 0.0745297894f, 0.0727031454f},
                                                     {0.0801717788f, 0.0809113607f, 0.0801192448f},
                                                     {0.791883469f, 0.770423651f, 0.772948921f}}},
                                                   stages, lower);
}

// A dark Ward pixel at those images, its normal within a tenth of a degree of the zenith. At one
// half-angle only that small tilt tells the readings' diffuse and specular columns apart, and the
// colours, solved by steps, swing with a step along the direction they leave loose. While the
// Jacobian took differences of the colours solved at each point, which follow their solve's
// tolerance, every run ended along the valley of the lobe and the specular amount at 1.021 x the
// lowest point (specular 0.13, lobe 0.203); that point lies at specular 0.94, lobe 0.161.
TEST(JointRefinementTest, ThreeReadingsOfADarkWardPixelNearTheZenithReachTheLowestPoint) {
    Truth stages;
    stages.m.diffuse = {0.0136273224f, 0.0137136402f, 0.0311379954f};
    stages.m.specular = {9.881187e-07f, 0.00650859717f, 0.000696736388f};
    stages.m.lobe = {0.450750023f};
    stages.normal = {0.00243445905f, -0.0278383195f, 0.99960947f};
    Truth lower;
    lower.m.diffuse = {0.0136232013f, 1.44672285e-07f, 0.0215391852f};
    lower.m.specular = {0.0f, 0.942359805f, 0.498629481f};
    lower.m.lobe = {0.160794497f};
    lower.normal = {0.000215334163f, -0.000784744392f, 0.999999642f};
    expectThePixelAtTheBrumalisNormalImagesReaches(8,
                                                   {{{0.00306753209f, 0.00420810981f, 0.00707766321f},
                                                     {0.00304276962f, 0.00439806422f, 0.00717929937f},
                                                     {0.00308819325f, 0.00437980471f, 0.00715818116f}}},
                                                   stages, lower);
}

// A dark Cook-Torrance pixel at those images, its normal a seventh of a degree off the zenith: the
// same swing of the colours, and the runs ended at 1.031 x the lowest point with F0 on its bound
// (lobe 0.29, F0 0.65, specular 0.037); that point lies at lobe 0.158, F0 0.91, specular 1.
TEST(JointRefinementTest, ThreeReadingsOfADarkCookTorrancePixelNearTheZenithReachTheLowestPoint) {
    Truth stages;
    stages.m.diffuse = {0.0717109814f, 0.0144878272f, 0.0894210935f};
    stages.m.specular = {0.000155786605f, 0.00701653957f, 0.000369683054f};
    stages.m.lobe = {0.525249958f};
    stages.m.fresnel = {0.19066228f};
    stages.normal = {0.00533030275f, -0.010509843f, 0.999930561f};
    Truth lower;
    lower.m.diffuse = {8.71603561e-07f, 0.0409820229f, 0.0421673767f};
    // The check's specular (1.000, 0, 0.673) times F0, as the normalised term takes it.
    lower.m.specular = {0.912127325f, 0.0f, 0.613676188f};
    lower.m.lobe = {0.157786146f};
    lower.m.fresnel = {0.912355125f};
    lower.normal = {0.000118226031f, 0.000593490899f, 0.999999821f};
    expectThePixelAtTheBrumalisNormalImagesReaches(19,
                                                   {{{0.0164775178f, 0.00912679732f, 0.0205668509f},
                                                     {0.0163086709f, 0.00931479875f, 0.0202339478f},
                                                     {0.0160247646f, 0.00922963489f, 0.0205114819f}}},
                                                   stages, lower);
}

// Fourteen noisy readings of a GGX height-correlated pixel at the dense hemisphere's directions,
// its normal tilted 28 degrees: the views of several lie within a few degrees of that normal's
// horizon, where the lobe renders nothing within its grazing cutoff and a grazing highlight just
// outside it. At the lowest point four of them lie within the cutoff. From the stages every run
// ended held against the cutoffs of two, with a third view 4.5 degrees above the horizon and its
// reading rendered far above its value: the least move of the normal across that view's cutoff
// takes the two across theirs and costs more, where the corner of the planes across the one and
// on the same side of the others does not. The lower point is the drawn check's own minimiser's
// end on all 120 of the pixel's readings.
TEST(JointRefinementTest, AViewIsTakenAcrossTheLobesCutoffWithTheOtherViewsKeptOnTheirSides) {
    const std::array<std::array<float, 3>, 14> views = {{
        {-0.082911931f, 1.01537835e-17f, 0.996556878f},
        {0.646144032f, 0.580428541f, 0.495581061f},
        {0.119123504f, 0.529515922f, 0.839894354f},
        {0.402874053f, -0.794567287f, 0.454263479f},
        {0.479089737f, -0.0849275291f, 0.873647749f},
        {-0.633465827f, -0.32508418f, 0.702169001f},
        {0.511461318f, -0.83063221f, 0.220130473f},
        {-0.723139405f, 0.468996435f, 0.507061899f},
        {0.407591909f, 0.0896079391f, 0.908756971f},
        {-0.262235671f, 0.865530968f, 0.426718414f},
        {0.677372038f, -0.609963834f, 0.411231309f},
        {-0.525592446f, -0.800147235f, 0.28899312f},
        {0.0282034539f, -0.773387074f, 0.633306384f},
        {-0.883475363f, -0.447773337f, 0.13773267f}}};
    const TableReadings table(views, {
        {0, {0.0829120651f, 0.0f, 0.996556878f}, {0.0211172029f, 0.0211168509f, 0.0161847174f}},
        {1, {0.158239052f, -0.33814767f, 0.927694201f}, {0.0106480913f, 0.0106954053f, 0.00791497156f}},
        {2, {-0.328208447f, -0.393303394f, 0.858831584f}, {0.0366268791f, 0.0350231826f, 0.0287756976f}},
        {3, {-0.201371908f, -0.559865177f, 0.803741455f}, {0.00101954315f, 0.00133750809f, 0.000267546857f}},
        {4, {-0.592894673f, 0.156285122f, 0.789968908f}, {0.0386233367f, 0.0380014144f, 0.0304706935f}},
        {5, {-0.124004208f, 0.68163681f, 0.721106231f}, {0.0552972555f, 0.0533554964f, 0.0433762409f}},
        {6, {0.617964923f, 0.438973337f, 0.652243614f}, {0.00159641122f, 0.00204250426f, 0.000399739016f}},
        {7, {0.706663191f, -0.400367111f, 0.583380938f}, {0.0349601991f, 0.0333231688f, 0.027605949f}},
        {8, {-0.0666282773f, -0.854886889f, 0.514518321f}, {0.00141782779f, 0.00144856772f, 0.00109469169f}},
        {9, {-0.837848485f, -0.315279126f, 0.445655644f}, {0.00733976113f, 0.00735163921f, 0.00547322212f}},
        {10, {-0.662930429f, 0.646954596f, 0.376792997f}, {0.00158153765f, 0.00202879938f, 0.000409489701f}},
        {11, {0.313256621f, 0.898359179f, 0.30793035f}, {0.00146528846f, 0.001891591f, 0.000377129996f}},
        {12, {0.965939045f, 0.0990371481f, 0.239067703f}, {0.00507383281f, 0.00506472494f, 0.00393160479f}},
        {13, {0.511664212f, 0.830961645f, 0.218408898f}, {0.00115426467f, 0.00152460753f, 0.000302081986f}},
    });
    Truth stages;
    stages.m.diffuse = {0.00910013728f, 0.0109016355f, 0.00366545143f};
    stages.m.specular = {0.581382275f, 0.560352981f, 0.471264988f};
    stages.m.lobe = {0.14583151f};
    stages.m.fresnel = {1.0f};
    stages.normal = {-0.108144179f, 0.459827751f, 0.881398499f};
    Truth lower;
    lower.m.diffuse = {0.00737192109f, 0.0092736138f, 0.00223260187f};
    lower.m.specular = {0.918412924f, 0.884648621f, 0.743654311f};
    lower.m.lobe = {0.138316467f};
    lower.m.fresnel = {0.747151911f};
    lower.normal = {-0.110336848f, 0.470273346f, 0.875596225f};
    const std::unique_ptr<Model> model = createModel(51);
    expectTheRefinementReaches(*model, table, stages, lower);
}

// Five noisy readings of a sharp Blinn-Phong pixel at the Jadusco's in-plane images, one view at
// 15 degrees and the lights along its plane. The readings at the zenith light and at 30 degrees the
// other way see the lobe's half-vectors 7.5 degrees either side of the normal, far in the tail of
// a lobe of exponent 2^10: a tilt of 0.3 degrees one way or the other lets the tail light one of
// the two, and the specular colours take that reading's noise. The lowest point tilts toward the
// reading at 30 degrees; the mirror tilt costs 1.4 times as much. The scan of each sampled cell's
// tilt ranked the two with the residuals linearised about the readings, which order them the
// other way round (1.48 against 1.71), and every cell started in the mirror basin. The lower
// point is the drawn check's own minimiser's end.
TEST(JointRefinementTest, FiveReadingsOfASharpLobeTakeTheTiltWhoseTailLightsTheLowerReading) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0.258819044f, 0.965925813f}}};
    const TableReadings table(views, {
        {0, {0, -0.5f, 0.866025388f}, {0.0173033513f, 0.0671401769f, 0.0632037222f}},
        {0, {0, 0, 1}, {0.0201331545f, 0.0793185607f, 0.0721756145f}},
        {0, {0, -0.866025388f, 0.5f}, {0.0100826453f, 0.039287705f, 0.0361191779f}},
        {0, {0, 0.5f, 0.866025388f}, {0.0171497054f, 0.0681734309f, 0.0626692623f}},
        {0, {0, 0.906307817f, 0.42261827f}, {0.00839204807f, 0.0329081081f, 0.0302726235f}},
    });
    Truth stages;
    stages.m.diffuse = {0.062785089f, 0.246446863f, 0.227217659f};
    stages.m.specular = {0.543394864f, 0.543394864f, 0.543394864f};
    stages.m.lobe = {11.5044231f};
    stages.normal = {0, -0.000529532728f, 0.999999881f};
    Truth lower;
    lower.m.diffuse = {0.0624892786f, 0.246774346f, 0.226073354f};
    lower.m.specular = {0.22493358f, 0.0f, 0.773926616f};
    lower.m.lobe = {10.3293333f};
    lower.normal = {0, -0.00542839896f, 0.999985278f};
    const std::unique_ptr<Model> model = createNormalisedModel(static_cast<brdf::BRDFModel>(3));
    expectTheRefinementReaches(*model, table, stages, lower);
}

// Three noisy readings of a dark, sharp Blinn-Phong pixel at the Brumali's normal images, the view
// at the zenith and the lights at 45 degrees from three azimuths. The diffuse is so dark that its
// CIELAB slopes are steep, and the lobe lights the readings faintly: in the colours' normal
// equations the specular colours' diagonal lies 3e8 times below the diffuse's. A ridge of their
// mean diagonal held the specular a percent toward its start, where the solve stopped with the
// cost still falling along it, and every run stopped short along the valley in which the specular
// amount trades with the lobe (1.12 x the lowest point). The lower point is the drawn check's own
// minimiser's end.
TEST(JointRefinementTest, ThreeReadingsOfAFaintlyLitLobeSolveTheirColoursToTheirMinimum) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0, 1}}};
    const TableReadings table(views, {
        {0, {4.3297803e-17f, 0.707106769f, 0.707106769f}, {0.00496477587f, 0.000578956038f, 0.00128024269f}},
        {0, {0.612372458f, -0.353553385f, 0.707106769f}, {0.00486267824f, 0.000558311876f, 0.00126149307f}},
        {0, {-0.612372458f, -0.353553385f, 0.707106769f}, {0.00210836367f, 0.000246072363f, 0.000547960633f}},
    });
    Truth stages;
    stages.m.diffuse = {0.0194115266f, 0.00225141924f, 0.00503448537f};
    stages.m.specular = {0.00012871463f, 0.0f, 3.97370331e-06f};
    stages.m.lobe = {3.5f};
    stages.normal = {0.354216427f, 0.231549457f, 0.906043947f};
    Truth lower;
    lower.m.diffuse = {0.0195018332f, 0.00222831382f, 0.00505453162f};
    lower.m.specular = {0.980498195f, 0.99777168f, 0.0f};
    lower.m.lobe = {7.30635738f};
    lower.normal = {0.362664908f, 0.223375976f, 0.904752672f};
    const std::unique_ptr<Model> model = createNormalisedModel(static_cast<brdf::BRDFModel>(3));
    expectTheRefinementReaches(*model, table, stages, lower);
}

// Three noisy readings at the Brumali's normal images (the view at the zenith, the lights at 45
// degrees from three azimuths) of pixels whose runs move along the floor of a stiff value's
// valley. A forward difference's error in a slope is of the order of its step times the
// curvature, and near that floor it outweighs the slope: the model pointed the step up the
// valley's wall, the region shrank until the Jacobian was taken by central differences there,
// then grew past the difference step and collapsed again. The runs crawled and stopped where no
// step moved a value in float, or at their iteration cap: the Ward pixel ended 1.27 x its lowest
// point with 12 of its runs capped. On the anisotropic Ward pixels the lobe lights one bright
// reading alone over a plateau of the cost, its colour taking that reading and the diffuse
// rendering the two dim ones with one colour; within the energy limit every run ended on it,
// 1.11 and 1.21 x the lowest point there. The lower points are the drawn check's own minimiser's
// ends.
TEST(JointRefinementTest, ThreeReadingsOfPixelsAlongAStiffValleyReachTheLowestPoint) {
    struct Pixel {
        const char* what;
        int model;
        std::array<std::array<float, 3>, 3> xyz;
        Truth stages, lower;
    };
    const auto truth = [](std::vector<float> diffuse, std::vector<float> specular, std::vector<float> lobe,
                          float rotation, std::array<float, 3> normal) {
        Truth t;
        t.m.diffuse = std::move(diffuse);
        t.m.specular = std::move(specular);
        t.m.lobe = std::move(lobe);
        t.m.rotation = rotation;
        t.normal = normal;
        return t;
    };
    const std::vector<Pixel> pixels = {
        {"isotropic Ward, the normal's tilt, the lobe and the specular amount along one valley",
         8,
         {{{0.220630124f, 0.228071913f, 0.271028221f},
           {0.000504542782f, 0.000833542494f, 0.000387050182f},
           {0.00834544562f, 0.00892478414f, 0.00988720357f}}},
         truth({0.659496069f, 0.360627383f, 0.490274042f}, {6.13115553e-05f, 1.15781615e-08f, 0.000304725487f},
               {0.450750023f}, 0.0f, {-0.358471245f, 0.401670933f, 0.842709243f}),
         truth({0.00120724807f, 0.00277045229f, 0.0f}, {0.515131354f, 0.531478822f, 0.633404195f}, {0.209528312f},
               0.0f, {-0.0745984912f, 0.150624275f, 0.985772491f})},
        {"anisotropic Ward within the limit, off the plateau",
         12,
         {{{0.0733218044f, 0.0741415247f, 0.0741662309f},
           {0.0812615529f, 0.0802496746f, 0.0803175569f},
           {0.777778566f, 0.78801012f, 0.778807163f}}},
         truth({0.387562186f, 0.387159288f, 0.387390196f}, {0.587785006f, 0.59677881f, 0.588719487f},
               {0.101156451f, 0.178643778f}, 1.13037169f, {-0.144429937f, -0.130107746f, 0.98092407f}),
         truth({0.428471863f, 0.427553922f, 0.428030491f}, {0.5136832f, 0.522041321f, 0.514716744f},
               {0.130321518f, 0.332612246f}, 0.396456391f, {-0.254000872f, -0.223183021f, 0.941101968f})},
        {"the same pixel, another draw of its noise",
         12,
         {{{0.0736768767f, 0.0741778016f, 0.0746919289f},
           {0.078818135f, 0.0805426687f, 0.0797602311f},
           {0.780434668f, 0.773316443f, 0.763515055f}}},
         truth({0.38471514f, 0.390298486f, 0.389658183f}, {0.594849527f, 0.587312996f, 0.578868687f},
               {0.117441222f, 0.181729287f}, 1.15199959f, {-0.150373951f, -0.13502641f, 0.979364872f}),
         truth({0.423309326f, 0.429945797f, 0.429271042f}, {0.522328675f, 0.515117705f, 0.507590055f},
               {0.14372018f, 0.331495851f}, 0.400385976f, {-0.254520595f, -0.221812546f, 0.941285551f})},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(p.what);
        expectThePixelAtTheBrumalisNormalImagesReaches(p.model, p.xyz, p.stages, p.lower);
    }
}

// A noisy anisotropic Ward pixel at the same three images, the bright reading lit by a lobe and the
// two dim ones by a dark diffuse. Wherever a lobe lights the bright reading alone the colours
// render it exactly and the cost is the dim readings' mismatch, whatever the lobe: a flat, on
// which every cell the sampling ranked first lay, and from which no run leaves. The cells took no
// two neighbours on their grid, but the flat's cells lie far apart on it; every run ended there,
// 340 x the lowest point, the drawn check's own minimiser's end.
TEST(JointRefinementTest, ThreeReadingsWhoseLowestCellsLieOnAFlatReachTheLowestPoint) {
    Truth stages;
    stages.m.diffuse = {0.00463557476f, 0.015676884f, 1.15178409e-07f};
    stages.m.specular = {0.518147171f, 0.662330627f, 1.15950727f};
    stages.m.lobe = {0.131316707f, 0.522521436f};
    stages.m.rotation = 0.105026007f;
    stages.normal = {0, 0, 1};
    Truth lower;
    lower.m.diffuse = {0.00890656561f, 0.0248162858f, 0.00407270854f};
    lower.m.specular = {0.354983658f, 0.451096982f, 0.797995627f};
    lower.m.lobe = {0.179390416f, 0.339648187f};
    lower.m.rotation = -0.609624147f;
    lower.normal = {-0.131730989f, 0.378981829f, 0.91598022f};
    expectThePixelAtTheBrumalisNormalImagesReaches(12,
                                                   {{{0.334364682f, 0.428830087f, 0.746998608f},
                                                     {0.0015533563f, 0.00382567663f, 0.00125778385f},
                                                     {0.0016740521f, 0.00468754536f, 0.000771715539f}}},
                                                   stages, lower);
}

// Five noisy readings of a Cook-Torrance pixel at the Jyxol2 Beta's images, one view at 15 degrees
// and the lights along its plane: the lowest point is nearly matte, a sharp lobe (0.07) whose green
// specular is held at 0 and the others near it. With the colours in the step's model but leaving
// the colour held at 0 free of its multiplier there, the model saw a fall the cost does not have:
// every run stopped where no trial lowered the cost down to a region of 1e-8, the lowest at
// 1.018 x the lowest point.
TEST(JointRefinementTest, FiveReadingsOfADimLobeReachTheLowestPointWithAColourHeldAtZero) {
    const std::array<std::array<float, 3>, 1> views = {{{0, 0.258819044f, 0.965925813f}}};
    const TableReadings table(views, {
        {0, {0, -0.342020154f, 0.939692616f}, {0.153345183f, 0.212768182f, 0.0839596987f}},
        {0, {0, -0.5f, 0.866025388f}, {0.145508572f, 0.202291533f, 0.0776269063f}},
        {0, {0, 0, 1}, {0.163770452f, 0.228141576f, 0.0871603936f}},
        {0, {0, 0.5f, 0.866025388f}, {0.140849635f, 0.195073485f, 0.0742338374f}},
        {0, {0, 0.906307817f, 0.42261827f}, {0.0645779669f, 0.0888744891f, 0.0335695967f}},
    });
    Truth stages;
    stages.m.diffuse = {0.360165417f, 0.488680542f, 0.175935537f};
    stages.m.specular = {0.0439486504f, 0.0642496347f, 0.0282210391f};
    stages.m.lobe = {0.54002887f};
    stages.m.fresnel = {0.0206351094f};
    stages.normal = {0, 0.0351402164f, 0.999382436f};
    Truth lower;
    lower.m.diffuse = {0.515776396f, 0.7159971f, 0.271931797f};
    // The check's specular (5.4e-6, 0, 6.0e-5) times its F0.
    lower.m.specular = {5.10066e-06f, 0.0f, 5.60907e-05f};
    lower.m.lobe = {0.0696459785f};
    lower.m.fresnel = {0.936787426f};
    lower.normal = {0, -0.0372112058f, 0.999307394f};
    const std::unique_ptr<Model> model = createNormalisedModel(static_cast<brdf::BRDFModel>(19));
    expectTheRefinementReaches(*model, table, stages, lower);
}

// A rough Cook-Torrance pixel at the Jyxol2 Alpha's six images, its XYZ readings in the
// instrument's order: the refinement from `stages` reaches `lower`.
void expectTheCookTorrancePixelAtTheJyxol2AlphasImagesReaches(const std::vector<std::vector<float>>& values,
                                                             const Truth& stages, const Truth& lower) {
    const std::unique_ptr<Model> model = createNormalisedModel(static_cast<brdf::BRDFModel>(19));
    expectTheRefinementReaches(
        *model, test::instrumentImageGeometries(ov::measurement::Jyxol2AlphaDeviceDescription(L"1")), values, stages,
        lower);
}

// The pixel with 1 % noise. Free, the lowest point lies above the energy limit with the lobe on
// its rough bound; within the limit the lowest lies at the zenith with a lobe of 0.54 and the
// specular term carrying nearly every reading, along a row of the limit from where the free runs
// end. While the colours' slopes there left out the move of their columns, every run within the
// limit ended on the row at 1.109 x the lowest point (lobe 0.66, the normal tilted 9 degrees). The
// reference is an independent minimiser's end from the truth.
TEST(JointRefinementTest, AnEndWithinTheLimitFarFromTheFreeEndsIsReached) {
    Truth stages;
    stages.m.diffuse = {1.12396002f, 0.646460056f, 0.874520779f};
    stages.m.specular = {0.139949471f, 0.0811802223f, 0.0969342366f};
    stages.m.lobe = {0.671582282f};
    stages.m.fresnel = {0.0150030144f};
    stages.normal = {0, -0.214587927f, 0.976704657f};
    Truth lower;
    lower.m.diffuse = {0.00538487546f, 0.0f, 0.0219686963f};
    // The check's specular (0.784, 0.453, 0.584) times F0, as the normalised term takes it.
    lower.m.specular = {0.404030828f, 0.233743925f, 0.300934995f};
    lower.m.lobe = {0.535752892f};
    lower.m.fresnel = {0.51559782f};
    lower.normal = {0, 0.0012856971f, 0.999999166f};
    expectTheCookTorrancePixelAtTheJyxol2AlphasImagesReaches({{0.460289031f, 0.266973913f, 0.3471964f},
                                                              {0.448729485f, 0.260148227f, 0.343147784f},
                                                              {0.45715791f, 0.264363229f, 0.345061481f},
                                                              {0.351928204f, 0.204189956f, 0.265278518f},
                                                              {0.356978238f, 0.200118899f, 0.268348157f},
                                                              {0.0832328945f, 0.0482559763f, 0.064716734f}},
                                                             stages, lower);
}

// The same pixel with another draw of its noise. Its darkest reading lies far in the lobe's tail
// and sets the lobe within 0.02 at the zenith: the basin of the lowest point (lobe 0.545, F0 0.52)
// is narrower than the sampling's cells, and the nearest cell ranks below the rough cells whose
// runs end on the limit's row, tilted 9 degrees. The cost along F0 at one lobe barely changes,
// and while cells of one lobe that differed only in F0 counted as different basins, the rough
// lobes' cells filled every sampling's starts and every run ended 1.021 x the lowest point.
TEST(JointRefinementTest, CellsOfOneLobeAtOtherF0sLeaveStartsForTheNextLobe) {
    Truth stages;
    stages.m.diffuse = {1.15009022f, 0.676454604f, 0.90591538f};
    stages.m.specular = {0.131393865f, 0.0747407824f, 0.0849353373f};
    stages.m.lobe = {0.699999988f};
    stages.m.fresnel = {0.017019134f};
    stages.normal = {0, -0.224969044f, 0.97436595f};
    Truth lower;
    lower.m.diffuse = {0.0041115596f, 4.08855067e-06f, 0.0210174397f};
    // The check's specular (0.780, 0.457, 0.580) times F0.
    lower.m.specular = {0.409097506f, 0.239593971f, 0.304481867f};
    lower.m.lobe = {0.545116901f};
    lower.m.fresnel = {0.52464962f};
    lower.normal = {0, -0.00545302313f, 0.999985099f};
    expectTheCookTorrancePixelAtTheJyxol2AlphasImagesReaches({{0.454155624f, 0.268838137f, 0.351327658f},
                                                              {0.447154284f, 0.259732693f, 0.336585552f},
                                                              {0.447299927f, 0.264726311f, 0.338994443f},
                                                              {0.348280072f, 0.202670872f, 0.260396719f},
                                                              {0.352687985f, 0.201649725f, 0.262534231f},
                                                              {0.0825332999f, 0.0480485559f, 0.0639044419f}},
                                                             stages, lower);
}

// A Blinn-Phong pixel at the Zenoflux XI's five in-plane images, its XYZ readings in the
// instrument's order: the refinement from `stages` reaches `lower`.
void expectTheBlinnPhongPixelAtTheZenofluxXIsImagesReaches(const std::vector<std::vector<float>>& values,
                                                          const Truth& stages, const Truth& lower) {
    const auto model = createModel(3);
    expectTheRefinementReaches(
        *model, test::instrumentImageGeometries(ov::measurement::ZenofluxXIDeviceDescription(L"1")), values, stages,
        lower);
}

// A sharp Blinn-Phong pixel (log2 exponent 10.3) at the Zenoflux XI's five in-plane images, with
// 1 % noise, the truth's normal at the zenith. Its highlight lights the readings near the mirror
// direction, and a quarter of a degree of tilt along the plane either way moves it across them:
// two basins, one each side of the zenith, each with the specular colour that reading's noise
// asks for. The stages tilt the normal a sixth of a degree to one side; the lowest point lies a
// quarter of a degree the other way, and no start but the stages' tilt mirrored through the
// zenith lies in its basin. While a tilt within 0.8 degrees of the zenith was taken as the zenith
// and not mirrored, the runs ended in the near basin, within the limit at 1.24 x the lowest point.
// The reference is an independent minimiser's end from the truth.
TEST(JointRefinementTest, ASharpLobesBasinJustPastTheZenithIsReached) {
    const std::vector<std::vector<float>> values = {{0.0176666304f, 0.0689459592f, 0.0618290938f},
                                                    {0.0205805693f, 0.0785187855f, 0.0721824095f},
                                                    {0.0100322245f, 0.0392592028f, 0.0358924866f},
                                                    {0.0171976481f, 0.0677758306f, 0.062800914f},
                                                    {0.00841137208f, 0.0328481868f, 0.0299435444f}};

    Truth stages;
    stages.m.diffuse = {0.0629167855f, 0.245445386f, 0.225672364f};
    stages.m.specular = {0.355160832f, 0.973873377f, 0.004419595f};
    stages.m.lobe = {10.3232651f};
    stages.normal = {0, -0.00295360526f, 0.999995649f};
    Truth lower;
    lower.m.diffuse = {0.0628444999f, 0.246595114f, 0.225172475f};
    lower.m.specular = {0.936983109f, 0.0f, 0.344752848f};
    lower.m.lobe = {10.4914398f};
    lower.normal = {0, 0.00436718902f, 0.999990463f};
    expectTheBlinnPhongPixelAtTheZenofluxXIsImagesReaches(values, stages, lower);
}

// The same pixel with another draw of its noise. Its truth's sharp lobe at the zenith lights the
// two readings 7.5 degrees either side by its tails alone; the stages leave a rough lobe tilted
// 1.2 degrees. The lowest point lies in a basin of the sharp lobe a fifth of a degree off the
// zenith and a quarter of a degree wide, where the tails share those two readings as the noise
// asks. The cells' ranking scanned each lobe's tilt every 2.5 degrees, met no such basin and
// ranked every sharp lobe below the rough ones: every run ended 1.32 times the lowest cost.
TEST(JointRefinementTest, ASharpLobesBasinNarrowerThanTheTiltScanIsRanked) {
    const std::vector<std::vector<float>> values = {{0.0177874155f, 0.0674983487f, 0.0625372753f},
                                                    {0.0201137122f, 0.0785794854f, 0.0729825348f},
                                                    {0.0098977834f, 0.0389356911f, 0.0360138528f},
                                                    {0.0172223169f, 0.0673113838f, 0.0628182888f},
                                                    {0.00837950036f, 0.0333277844f, 0.0308375545f}};

    Truth stages;
    stages.m.diffuse = {0.0551133119f, 0.222503886f, 0.207826704f};
    stages.m.specular = {0.00904808566f, 0.0262958109f, 0.0229124352f};
    stages.m.lobe = {2.42167497f};
    stages.normal = {0, 0.0213315375f, 0.999772489f};
    Truth lower;
    lower.m.diffuse = {0.0625135303f, 0.246046111f, 0.228448644f};
    lower.m.specular = {0.46538353f, 0.0f, 0.0f};
    lower.m.lobe = {10.3257418f};
    lower.normal = {0, -0.00336977537f, 0.999994278f};
    expectTheBlinnPhongPixelAtTheZenofluxXIsImagesReaches(values, stages, lower);
}

// A Cook-Torrance pixel at the Brumali's normal images whose three readings are nearly alike, its
// stages' lobe rough (0.53). Within the energy limit the colours' solve under CIELAB starts where
// the linear solve leaves them, at a corner: the blue diffuse on its bound with no blue specular.
// There the bounded solve's step came out of its KKT system at that system's rounding, 1e-11,
// above the test for a step of nothing, so the rows it held were never weighed for leaving, and
// it ran to its cap at the corner: the same values cost 22.8 there against 0.044 along the limit,
// and the refinement ended at 0.0451 against the drawn check's own minimiser's 0.0416 from the
// fit's end.
TEST(JointRefinementTest, ThreeReadingsOfACookTorrancePixelReachTheLowestPointAlongTheEnergyLimit) {
    Truth stages;
    stages.m.diffuse = {0.939902306f, 0.138718233f, 1.06751132f};
    stages.m.specular = {0.151055023f, 0.193090945f, 0.0196414404f};
    stages.m.lobe = {0.525249958f};
    stages.m.fresnel = {0.19066228f};
    stages.normal = {0.00616987748f, 0.00275861798f, 0.999977171f};
    Truth lower;
    lower.m.diffuse = {0.540578961f, 0.0f, 0.943055868f};
    // The check's specular (0.607, 0.543, 0.124) times F0, as the normalised term takes it.
    lower.m.specular = {0.278542f, 0.249306f, 0.0569445f};
    lower.m.lobe = {0.315672457f};
    lower.m.fresnel = {0.458988875f};
    lower.normal = {0.000727518578f, 0.000874910562f, 0.999999344f};
    expectThePixelAtTheBrumalisNormalImagesReaches(19,
                                                   {{{0.340260923f, 0.195938572f, 0.256175399f},
                                                     {0.341357321f, 0.19617407f, 0.257501274f},
                                                     {0.338345736f, 0.194085881f, 0.257260829f}}},
                                                   stages, lower);
}

// Twenty-one noisy readings of a GGX pixel over the hemisphere with its normal tilted 24 degrees,
// the last with its view 89.8 degrees from that normal: past the lobe's grazing cutoff, where the
// lobe renders nothing and the reading shows the diffuse alone. The stages leave the normal half a
// degree off, that view just inside the cutoff, where the shadowed lobe at grazing renders it 270
// times its value; towards the cutoff the cost only rises, and every run ended on that side (5060
// against the truth's 19.7). The refinement crosses the cutoff and reaches the truth's cost.
TEST(JointRefinementTest, ANormalComesBackAcrossAGrazingViewsLobeCutoff) {
    struct Row {
        std::array<float, 3> light, view, xyz;
    };
    const Row rows[] = {
        {{0.0829120651f, 0, 0.996556878f}, {-0.082911931f, 0, 0.996556878f},
         {0.0705849528f, 0.0895753205f, 0.0951415375f}},
        {{-0.0767998546f, 0.285691619f, 0.955239296f}, {0.137361601f, -0.241237491f, 0.960695744f},
         {0.0734985769f, 0.0926641077f, 0.0951022729f}},
        {{-0.35118106f, -0.203516603f, 0.913921714f}, {0.276682645f, 0.0763069689f, 0.957926929f},
         {0.054151725f, 0.0695726424f, 0.0738457292f}},
        {{0.346212268f, -0.344527453f, 0.872604072f}, {-0.345544606f, 0.35428369f, 0.868954539f},
         {0.098056227f, 0.12375778f, 0.128675312f}},
        {{0.276355088f, 0.482276499f, 0.83128649f}, {-0.228193715f, -0.544058859f, 0.807420313f},
         {0.106402375f, 0.131357774f, 0.138646424f}},
        {{-0.592894673f, 0.156285122f, 0.789968908f}, {0.479089737f, -0.0849275291f, 0.873647749f},
         {0.0382238925f, 0.0482099615f, 0.0504581183f}},
        {{0.00323412195f, -0.662956059f, 0.748651326f}, {0.017707089f, 0.662803948f, 0.748583615f},
         {0.105071686f, 0.130410731f, 0.135230064f}},
        {{0.681741118f, 0.186836973f, 0.707333744f}, {-0.733876169f, -0.2269499f, 0.64024961f},
         {0.141469136f, 0.174568772f, 0.182986483f}},
        {{-0.377162576f, 0.643561125f, 0.666016161f}, {0.463450462f, -0.507004559f, 0.726746202f},
         {0.0676330253f, 0.0854630843f, 0.0857360512f}},
        {{-0.548100531f, -0.556181192f, 0.62469852f}, {0.554005384f, 0.530298531f, 0.641764343f},
         {0.0793168098f, 0.0988335311f, 0.103429183f}},
        {{0.706663191f, -0.400367111f, 0.583380938f}, {-0.723139405f, 0.468996435f, 0.507061899f},
         {0.235835075f, 0.294970065f, 0.307607144f}},
        {{0.210227266f, 0.813616514f, 0.542063355f}, {-0.0459913164f, -0.862412333f, 0.50411284f},
         {0.272446305f, 0.339179546f, 0.352230906f}},
        {{-0.8655532f, -0.00844511855f, 0.500745773f}, {0.843830884f, 0.0078244796f, 0.536552191f},
         {0.0355474092f, 0.0428939387f, 0.0451129153f}},
        {{0.238942146f, -0.855472028f, 0.459428191f}, {-0.134237319f, 0.891978681f, 0.431687862f},
         {0.342939883f, 0.432036608f, 0.443157583f}},
        {{0.781473279f, 0.463123143f, 0.418110579f}, {-0.776262581f, -0.571557999f, 0.265965909f},
         {0.00118025509f, 0.00230413f, 0.00323580625f}},
        {{-0.662930429f, 0.646954596f, 0.376792997f}, {0.677372038f, -0.609963834f, 0.411231309f}, {0, 0, 0}},
        {{-0.460371852f, -0.821896613f, 0.335475415f}, {0.541678965f, 0.743238211f, 0.39265871f},
         {0.201196909f, 0.248228386f, 0.260669678f}},
        {{0.926521003f, -0.234584674f, 0.294157833f}, {-0.95085746f, 0.291102469f, 0.105496295f},
         {0.00125561166f, 0.00238170126f, 0.00348473806f}},
        {{-0.0141588682f, 0.967404425f, 0.252840221f}, {0.0768998489f, -0.96421349f, 0.253729731f},
         {0.155646339f, 0.195752665f, 0.196067393f}},
        {{-0.940049648f, -0.267515957f, 0.211522639f}, {0.914927363f, 0.221635863f, 0.337320954f}, {0, 0, 0}},
        {{0.75469619f, 0.596348822f, 0.273499012f}, {-0.748775065f, -0.612356067f, 0.253684789f},
         {0.000900742074f, 0.00170936377f, 0.00246771309f}},
    };
    std::vector<test::Geometry> geometries;
    std::vector<std::vector<float>> values;
    for (const Row& row : rows) {
        geometries.push_back({row.light, row.view});
        values.emplace_back(row.xyz.begin(), row.xyz.end());
    }
    const std::unique_ptr<Model> model = createNormalisedModel(brdf::BRDFModel::IsotropicGGXFSchlick);

    Truth stages;
    stages.m.diffuse = {0.00884300377f, 0.0148049351f, 0.0197714213f};
    stages.m.specular = {0.484980702f, 0.604742587f, 0.619492292f};
    stages.m.lobe = {0.308273315f};
    stages.m.fresnel = {0.997896254f};
    stages.normal = {0.395312339f, -0.12896356f, 0.909448504f};
    Truth truth;
    truth.m.diffuse = {0.00587955071f, 0.0114181414f, 0.0163556989f};
    // The drawn specular (0.677, 0.843, 0.865) times F0, as the normalised term takes it.
    truth.m.specular = {0.536706f, 0.668091f, 0.685767f};
    truth.m.lobe = {0.293151706f};
    truth.m.fresnel = {0.792490661f};
    truth.normal = {0.398795038f, -0.121318877f, 0.90897994f};
    expectTheRefinementReaches(*model, geometries, values, stages, truth);
}

// An anisotropic GGX pixel at a dense hemisphere's 120 readings, with 1 % noise, its normal tilted
// 8.5 degrees. At its lowest point one reading's view lies on the lobe's grazing cutoff, the lobe
// not rendering it: the readings ask for the normal farther toward that view, where the lobe
// would render it far brighter. Every step the runs' model took toward the lowest point crossed
// the cutoff and cost more, and every run ended on the cutoff short of it, at 1.022 x the lowest
// cost, with the rotation 0.18 rad off. The reference is the drawn check's own minimiser's end.
TEST(JointRefinementTest, ANormalOnAGrazingViewsLobeCutoffGoesOnAlongIt) {
    const std::vector<std::vector<float>> values = {
        {0.0770795122f, 0.179661214f, 0.190063953f},
        {0.0747918636f, 0.175613835f, 0.186660185f},
        {0.0720531493f, 0.168608874f, 0.179523438f},
        {0.0777866766f, 0.181818172f, 0.191810906f},
        {0.0741434693f, 0.167829648f, 0.179840505f},
        {0.0727823004f, 0.170395598f, 0.177851841f},
        {0.0771906227f, 0.173679695f, 0.188662097f},
        {0.0715174153f, 0.162413523f, 0.173976511f},
        {0.07615567f, 0.174116895f, 0.18450287f},
        {0.0711727366f, 0.163452551f, 0.177061573f},
        {0.0684821829f, 0.155804932f, 0.170418918f},
        {0.0731289387f, 0.167159557f, 0.180967584f},
        {0.0653835982f, 0.153022602f, 0.165108114f},
        {0.0694764778f, 0.163635433f, 0.174937189f},
        {0.0687852055f, 0.158760965f, 0.17339395f},
        {0.0647361577f, 0.149471924f, 0.160283938f},
        {0.069470726f, 0.16679208f, 0.178731114f},
        {0.0618019775f, 0.14902918f, 0.156940967f},
        {0.0673010796f, 0.155801669f, 0.163959026f},
        {0.0744268671f, 0.164900839f, 0.180441961f},
        {0.0612260327f, 0.13927801f, 0.14859511f},
        {0.0726915672f, 0.159015372f, 0.173403531f},
        {0.0654452443f, 0.152058467f, 0.158079982f},
        {0.0625116155f, 0.141159207f, 0.151991099f},
        {0.0736010969f, 0.161523461f, 0.175858214f},
        {0.0561498776f, 0.13396582f, 0.141813293f},
        {0.062564835f, 0.147919446f, 0.155071363f},
        {0.0691325888f, 0.151859999f, 0.164591789f},
        {0.0536480881f, 0.125404194f, 0.135420561f},
        {0.0642909557f, 0.152263552f, 0.162669152f},
        {0.0594370402f, 0.13729921f, 0.14511396f},
        {0.0564826243f, 0.131982252f, 0.139143333f},
        {0.0638569444f, 0.148241147f, 0.160585195f},
        {0.0535240658f, 0.120135054f, 0.128066525f},
        {0.062838316f, 0.143998042f, 0.151496753f},
        {0.0603757314f, 0.137584656f, 0.148696616f},
        {0.0534809381f, 0.120714657f, 0.12828511f},
        {0.0694112182f, 0.153276488f, 0.162073046f},
        {0.0504619144f, 0.117796138f, 0.124978676f},
        {0.0595917366f, 0.131690964f, 0.139378428f},
        {0.0596096106f, 0.140212506f, 0.149685383f},
        {0.0456133038f, 0.107483484f, 0.113144614f},
        {0.0641237199f, 0.142542049f, 0.153990775f},
        {0.0507656075f, 0.119239099f, 0.127426013f},
        {0.0467190035f, 0.108681291f, 0.117246971f},
        {0.065042831f, 0.144005537f, 0.155677721f},
        {0.0434085764f, 0.102907024f, 0.110883862f},
        {0.0521703251f, 0.122971535f, 0.133416042f},
        {0.0606709085f, 0.131091535f, 0.140619591f},
        {0.0414739512f, 0.0959447473f, 0.102534972f},
        {0.0579172373f, 0.132797062f, 0.140958369f},
        {0.0477113202f, 0.107893653f, 0.113886721f},
        {0.0468699411f, 0.107402489f, 0.113646336f},
        {0.0570406206f, 0.129894838f, 0.138392732f},
        {0.0440320745f, 0.0950039253f, 0.100578994f},
        {0.0524338707f, 0.121926129f, 0.130886853f},
        {0.0470094644f, 0.110041268f, 0.117374986f},
        {0.0455492623f, 0.097936444f, 0.103836939f},
        {0.0536580049f, 0.124390312f, 0.135236636f},
        {0.037123356f, 0.0883108377f, 0.0940251797f},
        {0.0579652749f, 0.114697918f, 0.123460874f},
        {0.0486822091f, 0.113324687f, 0.119748712f},
        {0.033629857f, 0.0780801922f, 0.0835515782f},
        {0.0616044663f, 0.128743008f, 0.135515302f},
        {0.0393851809f, 0.0906989723f, 0.0984599814f},
        {0.0378410667f, 0.0868490189f, 0.0921118408f},
        {0.0642834008f, 0.128561452f, 0.136600539f},
        {0.0331096314f, 0.0745764747f, 0.0801779851f},
        {0.0474734679f, 0.104914807f, 0.111121774f},
        {0.054742597f, 0.110562019f, 0.117569357f},
        {0.0296533201f, 0.0704524964f, 0.0751447007f},
        {0.0473886952f, 0.111127123f, 0.118794583f},
        {0.0413293056f, 0.0850496888f, 0.0892029405f},
        {0.0415199585f, 0.0898917392f, 0.0930326656f},
        {0.0432194099f, 0.102908984f, 0.110666394f},
        {0.0344105326f, 0.069140546f, 0.0745912865f},
        {0.0423247665f, 0.0977713987f, 0.104307048f},
        {0.0342278257f, 0.0793803856f, 0.0865045264f},
        {0.0494249277f, 0.0859404281f, 0.0917906165f},
        {0.0436102673f, 0.10263969f, 0.1108642f},
        {0.0253415089f, 0.0594303533f, 0.0627713948f},
        {0.0839852616f, 0.130419493f, 0.136606365f},
        {0.039390076f, 0.0885030627f, 0.094247438f},
        {0.0270317066f, 0.0571115874f, 0.0596908219f},
        {0.0775169209f, 0.135025844f, 0.138196453f},
        {0.0363341682f, 0.0711065978f, 0.0761873499f},
        {0.0270197932f, 0.0623774119f, 0.0666730925f},
        {0.0820197985f, 0.131438851f, 0.142452568f},
        {0.0192870721f, 0.0459065363f, 0.0481867641f},
        {0.0338167287f, 0.079362385f, 0.0872170776f},
        {0.0650865361f, 0.105278842f, 0.108783126f},
        {0.0190430023f, 0.044678431f, 0.0490742475f},
        {0.037536189f, 0.0881683752f, 0.0924369469f},
        {0.0367968976f, 0.0617037974f, 0.0649461001f},
        {0.026263183f, 0.0604603216f, 0.0645945296f},
        {0.0326316133f, 0.0761362687f, 0.0815522298f},
        {0.030322643f, 0.0497604311f, 0.0517123416f},
        {0.0333359912f, 0.0777130201f, 0.0810856968f},
        {0.0277360883f, 0.0567065775f, 0.0600184351f},
        {0.0778722242f, 0.100639582f, 0.103503361f},
        {0.068137899f, 0.113207519f, 0.120013565f},
        {0.0140165733f, 0.0312937647f, 0.0334552526f},
        {0.230400771f, 0.26074031f, 0.266103506f},
        {0.0257237293f, 0.0611653291f, 0.0629995391f},
        {0.0112756332f, 0.0263499804f, 0.0280674417f},
        {0.150792927f, 0.186186343f, 0.199197158f},
        {0.0147154583f, 0.0335535258f, 0.0366921723f},
        {0.0174049083f, 0.0404287055f, 0.0429862551f},
        {0.176267028f, 0.208424032f, 0.218414038f},
        {0.00766604766f, 0.0183577873f, 0.0193539821f},
        {0.0245693754f, 0.057879068f, 0.0633649752f},
        {0.0969173536f, 0.120616116f, 0.125465006f},
        {0.00938049424f, 0.021126397f, 0.0233332068f},
        {0.0268212482f, 0.0630082488f, 0.0683448166f},
        {0.0254101846f, 0.0355721898f, 0.0365184024f},
        {0.0419178754f, 0.0636566728f, 0.0680178627f},
        {0.0238985233f, 0.0520110875f, 0.0560138524f},
        {0.0133614074f, 0.0180429053f, 0.0186998937f},
        {0.0234952047f, 0.0545666963f, 0.05809981f},
        {0.00986913592f, 0.0237529725f, 0.0247767456f}};
    const std::unique_ptr<Model> model = createNormalisedModel(brdf::BRDFModel::AnisotropicGGXFSchlick);

    Truth stages;
    stages.m.diffuse = {0.234937623f, 0.552803874f, 0.591129601f};
    stages.m.specular = {0.00805219728f, 0.0078749666f, 0.00805977266f};
    stages.m.lobe = {0.329041153f, 0.401466817f};
    stages.m.fresnel = {0.0228111669f};
    stages.m.rotation = -1.47653711f;
    stages.normal = {0.0815813541f, 0.120151065f, 0.989397883f};
    Truth lower;
    lower.m.diffuse = {0.234863788f, 0.553181946f, 0.591558278f};
    // The check's specular (0.355, 0.348, 0.356) times F0.
    lower.m.specular = {0.00905263569f, 0.00886091464f, 0.00906941852f};
    lower.m.lobe = {0.327435315f, 0.403108358f};
    lower.m.fresnel = {0.0254986919f};
    lower.m.rotation = -1.26610017f;
    lower.normal = {0.0825431719f, 0.1218936f, 0.989104927f};
    expectTheRefinementReaches(*model, test::denseHemisphereGeometries(120), values, stages, lower);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
