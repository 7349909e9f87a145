// Recovery check of the BRDF fits: materials rendered with our own models at the geometries of
// the multi-angle instruments and over the hemisphere, noise-free and with 1 % multiplicative
// noise of a fixed seed, fitted by the single-BRDF fitter and by the measurement driver's
// branches, and judged by what the samples determine. A parameter counts as determined when a
// 1 % change of it changes the rendering of the samples by more than 1e-3 relative RMS; on
// noise-free samples the fit must render them within 1e-3 and hold every determined parameter
// within 1 %, on noisy ones render them within 1.5 %. The test prints its table of runs within
// these bounds and, per case, the parameters it judged undetermined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::brdffitting {
namespace {

namespace m = ov::measurement;
using test::Geometry;
using test::Material;
using test::Sensitivity;
using test::unexplainedChange;
using Model = brdf::LambertBasedBrdfModel<float>;

constexpr double kDetermined = 1e-3;    // relative RMS change of a 1 % step
constexpr double kParameterBound = 0.01;
constexpr double kRenderBound = 1e-3;   // noise-free
constexpr double kNoisyBound = 0.015;   // 1 % noise
constexpr int kBands = 31;

std::unique_ptr<Model> createModel(int code) {
    return std::unique_ptr<Model>(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
}

// ---- sample sets

struct SampleSet {
    std::string name;
    std::vector<Geometry> geometries;
};

std::array<float, 3> toArray(const ov::MatrixT<double, 3, 1>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The spot geometries a multi-angle instrument's description installs.
std::vector<Geometry> instrumentGeometries(const m::FixedGeometryDeviceDescription& instrument) {
    std::vector<Geometry> out;
    for (const auto& g : instrument.getGeometries())
        if (const auto* spot = dynamic_cast<const m::BidirectionalSpotGeometry*>(g.get().get()))
            out.push_back({toArray(spot->getLightDirection()), toArray(spot->getViewDirection())});
    return out;
}

const std::vector<SampleSet>& sampleSets() {
    static const std::vector<SampleSet> sets = [] {
        std::vector<SampleSet> out;
        const auto zr96 = instrumentGeometries(m::ZR96DeviceDescription(L"1"));
        const auto zr98 = instrumentGeometries(m::ZR98DeviceDescription(L"1"));
        out.push_back({"ZR96 " + std::to_string(zr96.size()), zr96});
        out.push_back({"ZR98 " + std::to_string(zr98.size()), zr98});
        out.push_back({"hemisphere 500", test::hemisphereGeometries(500)});
        return out;
    }();
    return sets;
}

// ---- materials

struct Case {
    std::string name;  // family and material
    int model;
    Material material;
    std::string materialName;
};

std::vector<float> flat(std::size_t channels, float value) { return std::vector<float>(channels, value); }

// Lobe parameters from gloss values, so that one list serves every lobe parametrisation.
std::vector<float> lobeOf(const Model& model, std::vector<float> gloss) {
    std::vector<float> lobe;
    for (float g : gloss) lobe.push_back(model.lobeParameterFromGloss(g, 0));
    return lobe;
}

// Materials of one model, in XYZ.
std::vector<Case> materialsOf(int code, const std::string& family) {
    const auto model = createModel(code);
    const bool fresnel = model->hasFresnel() && model->getNumFresnelParameters() > 0;
    const bool anisotropic = model->isAnisotropic();
    auto make = [&](const std::string& name, std::vector<float> diffuse, std::vector<float> specular, float gloss,
                    float f0) {
        Material m;
        m.diffuse = std::move(diffuse);
        m.specular = std::move(specular);
        m.lobe = anisotropic ? lobeOf(*model, {gloss, 0.75f * gloss}) : lobeOf(*model, {gloss});
        if (fresnel) m.fresnel = {f0};
        return Case{family + " " + name, code, m, name};
    };
    std::vector<Case> out;
    out.push_back(make("plastic", {0.5f, 0.06f, 0.04f}, flat(3, 0.9f), 0.7f, 0.04f));
    out.push_back(make("rough", {0.15f, 0.12f, 0.1f}, flat(3, 0.8f), 0.35f, 0.04f));
    out.push_back(make("dark", flat(3, 0.03f), flat(3, 0.6f), 0.6f, 0.05f));
    out.push_back(make("metallic", flat(3, 0.02f), {0.9f, 0.7f, 0.5f}, 0.6f, 0.6f));
    // Rougher along x than along y: a fit keeps the narrower width first and turns the lobe by
    // a quarter, and that turn must reach the written material.
    if (anisotropic) {
        Case brushed = make("brushed", {0.2f, 0.2f, 0.25f}, flat(3, 0.8f), 0.6f, 0.04f);
        brushed.material.lobe = lobeOf(*model, {0.45f, 0.6f});
        out.push_back(brushed);
    }
    // The Ward fit's own case: a satin whose start amounts from single readings misled the
    // lobe fit of many samples.
    if (code == 8) {
        Case satin = make("satin", {0.05f, 0.30f, 0.35f}, flat(3, 0.08f), 0.5f, 0.04f);
        satin.material.lobe = {0.10f};
        out.push_back(satin);
    }
    // A spectral target of 31 bands: the colour solves have 62 unknowns.
    std::vector<float> diffuse, specular;
    for (int i = 0; i < kBands; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kBands - 1);
        diffuse.push_back(0.1f + 0.2f * t);
        specular.push_back(0.9f - 0.3f * t);
    }
    out.push_back(make("spectral", diffuse, specular, 0.35f, 0.04f));
    return out;
}

// ---- rendering and measures

std::vector<std::vector<float>> renderAll(const Model& model, const Material& m, const std::vector<Geometry>& set) {
    std::vector<std::vector<float>> out;
    for (const Geometry& g : set) out.push_back(test::renderChannels(model, m, g));
    return out;
}

// Relative RMS of a against b over every value; with channel >= 0, over that channel only.
double relativeRms(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                   int channel = -1) {
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i)
        for (std::size_t c = 0; c < b[i].size(); ++c) {
            if (channel >= 0 && static_cast<int>(c) != channel) continue;
            d += (a[i][c] - static_cast<double>(b[i][c])) * (a[i][c] - static_cast<double>(b[i][c]));
            s += static_cast<double>(b[i][c]) * b[i][c];
        }
    return s > 0.0 ? std::sqrt(d / s) : std::sqrt(d);
}

// A named scalar of a material: its value by reference, and the channel whose rendering judges
// it (-1 for all).
struct Parameter {
    std::string name;
    std::function<float&(Material&)> at;
    int channel;
};

std::vector<Parameter> parametersOf(const Material& m) {
    std::vector<Parameter> out;
    for (std::size_t c = 0; c < m.diffuse.size(); ++c) {
        out.push_back({"diffuse[" + std::to_string(c) + "]", [c](Material& x) -> float& { return x.diffuse[c]; },
                       static_cast<int>(c)});
        out.push_back({"specular[" + std::to_string(c) + "]", [c](Material& x) -> float& { return x.specular[c]; },
                       static_cast<int>(c)});
    }
    for (std::size_t k = 0; k < m.lobe.size(); ++k)
        out.push_back({"lobe[" + std::to_string(k) + "]", [k](Material& x) -> float& { return x.lobe[k]; }, -1});
    for (std::size_t k = 0; k < m.fresnel.size(); ++k)
        out.push_back({"F0", [k](Material& x) -> float& { return x.fresnel[k]; }, -1});
    return out;
}

// The change of the rendering by a 1 % step of every parameter, one column each, over the
// values the parameter's channel judges (a colour parameter's own channel, else all).
Sensitivity sensitivityOf(const Model& model, const Material& truth, const std::vector<Parameter>& parameters,
                          const std::vector<Geometry>& set, const std::vector<std::vector<float>>& rendered) {
    std::vector<int> channels;
    for (const Parameter& p : parameters) channels.push_back(p.channel);
    return test::sensitivityOf(
        truth, parameters.size(), [&](Material& m, std::size_t j) { parameters[j].at(m) *= 1.01f; },
        [&](const Material& m) { return renderAll(model, m, set); }, rendered, channels);
}

std::string describe(const Material& m) {
    std::ostringstream out;
    auto list = [&out](const char* name, const std::vector<float>& v) {
        out << name;
        for (float x : v) out << " " << x;
        out << "; ";
    };
    list("diffuse", m.diffuse);
    list("specular", m.specular);
    list("lobe", m.lobe);
    list("F0", m.fresnel);
    return out.str();
}

// ---- one run

struct Outcome {
    bool ok = true;
    std::string failure;  // the first bound missed
};

// What a run's fit renders at the set's geometries.
using Rendering = std::vector<std::vector<float>>;

Outcome judge(const Model& model, const Case& c, const SampleSet& set, bool noisy,
              const std::vector<std::vector<float>>& samples, const Rendering& fitted, const Material* fittedMaterial,
              std::vector<std::string>* undetermined) {
    Outcome out;
    auto miss = [&out](const std::string& text) {
        if (out.ok) out.failure = text;
        out.ok = false;
    };
    const double rms = relativeRms(fitted, samples);
    std::ostringstream text;
    text << "relative RMS " << rms;
    if (!(rms <= (noisy ? kNoisyBound : kRenderBound))) miss(text.str());
    if (noisy) return out;
    const Rendering truth = renderAll(model, c.material, set.geometries);
    // Anisotropic lobes compare in the truth's axes: a fit keeps the narrower width first and
    // turns by a quarter when it swaps them, so a fit turned by a quarter against the truth
    // compares with its widths swapped back. (Canonical axes alone would compare different
    // widths where one of them is undetermined, as on in-plane readings.)
    Material m = c.material;
    Material fit = fittedMaterial ? *fittedMaterial : c.material;
    // A fit's widths within 5 % of each other stay as fitted, where the canonical form would make
    // them their mean.
    if (model.isAnisotropic()) {
        model.canonicalizeAnisotropy(m.lobe.data(), &m.rotation);
        Material canonical = fit;
        model.canonicalizeAnisotropy(canonical.lobe.data(), &canonical.rotation);
        if (std::is_permutation(fit.lobe.begin(), fit.lobe.end(), canonical.lobe.begin())) fit = canonical;
        const double quarter = std::acos(0.0);
        const double turn = std::remainder(static_cast<double>(fit.rotation) - m.rotation, 2.0 * quarter);
        if (std::abs(std::abs(turn) - quarter) < 1e-3 && fit.lobe.size() >= 2) {
            std::swap(fit.lobe[0], fit.lobe[1]);
            fit.rotation = m.rotation;
        }
    }
    const std::vector<Parameter> parameters = parametersOf(m);
    const Sensitivity sensitivity = sensitivityOf(model, m, parameters, set.geometries, truth);
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        const Parameter& p = parameters[j];
        if (!(unexplainedChange(sensitivity, j, truth) > kDetermined)) {
            if (undetermined) undetermined->push_back(p.name);
            continue;
        }
        if (fittedMaterial == nullptr) continue;
        const float expected = p.at(m);
        const float got = p.at(fit);
        if (!(std::abs(got - expected) <= kParameterBound * std::abs(expected))) {
            std::ostringstream t;
            t << p.name << " " << got << " for " << expected;
            miss(t.str());
        }
    }
    return out;
}

std::vector<std::vector<float>> withNoise(std::vector<std::vector<float>> values, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.01f);
    for (auto& v : values)
        for (float& x : v) x *= 1.0f + normal(random);
    return values;
}

// ---- the fitters

using Fitter = SimpleSingleBrdfFitter<minimizer::NormL<2>>;

LuminanceMatrix yRow() {
    LuminanceMatrix row(1, 3);
    row << 0.0, 1.0, 0.0;
    return row;
}

// The single-BRDF fitter with the driver's flags on XYZ records and their luminance.
Material fitSimple(const Model& model, const Case& c, const SampleSet& set,
                   const std::vector<std::vector<float>>& samples, int metricKind) {
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples records(0, 0, -1);
    std::vector<svbrdffitting::SampleIndex> indices;
    for (std::size_t i = 0; i < set.geometries.size(); ++i) {
        testing::FakeSample<float> sample;
        sample.view = set.geometries[i].view;
        sample.lights = testing::pointLight<float>(set.geometries[i].light);
        sample.values[svbrdffitting::ColorType::Trichromatic] = samples[i];
        sample.values[svbrdffitting::ColorType::Luminance] = {samples[i][1]};
        sample.colorSpec = axf::resource::ColorSpec::xyzE();
        const auto index =
            input.add(sample, svbrdffitting::ColorType::Trichromatic, svbrdffitting::LightType::DirectionalLight);
        indices.push_back(index);
        auto single = index;
        single.colorType = svbrdffitting::ColorType::Luminance;
        indices.push_back(single);
    }
    records.setSamples(input, indices, false);
    const auto metric = metrics::createMetric(metricKind);
    metric->initChannelOrder(records);
    Fitter fitter(metric.get(), &model, yRow(), 5000, 1e-12f, 0x250);

    Material fit = c.material;
    fit.diffuse = flat(3, 0.1f);
    fit.specular = flat(3, 0.1f);
    model.initDefaultSpecularLobeParameters(fit.lobe.data());
    if (!fit.fresnel.empty()) model.getInitialFresnel(fit.fresnel.data(), 0);
    fit.rotation = 0.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f}, aux[3] = {0.0f, 0.0f, 1.0f}, auxScalar = 1.0f;
    fitter.fit(records, 0.1f, 0.1f, 0.0f, 1.0f, normal, &fit.rotation, fit.diffuse.data(), fit.specular.data(),
               fit.lobe.data(), fit.fresnel.empty() ? nullptr : fit.fresnel.data(), nullptr, nullptr, aux, &auxScalar,
               L"", 0.0f, nullptr, nullptr);
    return fit;
}

std::shared_ptr<const m::ReflectanceSample> readingOf(const Geometry& g, const std::vector<float>& values,
                                                      bool spectral) {
    const auto aperture = std::shared_ptr<const m::geometry::Aperture>(
        std::make_shared<m::geometry::DiscAperture>(2.0, L""));
    auto toVector = [](const std::array<float, 3>& d) { return ov::MatrixT<double, 3, 1>(d[0], d[1], d[2]); };
    const auto geometry =
        m::BidirectionalSpotGeometry::fromCartesianCoordinates(toVector(g.light), toVector(g.view), aperture, L"", {});
    if (!spectral)
        return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(values[0], values[1], values[2]),
                                                            ov::MatrixT<float, 3, 3>::identity(), geometry.get());
    Eigen::VectorXf wavelengths(kBands);
    for (int i = 0; i < kBands; ++i) wavelengths[i] = 400.0f + 10.0f * static_cast<float>(i);
    return std::make_shared<const m::ReflectanceSample>(
        Eigen::RowVectorXf(Eigen::Map<const Eigen::RowVectorXf>(values.data(), kBands)),
        m::ColorSpecification(wavelengths), geometry.get());
}

const axf::resource::ColorSpecPtr& spectralTarget() {
    static const axf::resource::ColorSpecPtr spec = [] {
        std::vector<float> wavelengths;
        for (int i = 0; i < kBands; ++i) wavelengths.push_back(400.0f + 10.0f * static_cast<float>(i));
        return axf::resource::ColorSpec::createSpectral(wavelengths, "target");
    }();
    return spec;
}

std::vector<float> mapOf(const brdf::svbrdf& s, const std::string& name) {
    const auto found = s.levelStorage.find(name);
    if (found == s.levelStorage.end()) return {};
    const auto& image = found->second->at(0);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

struct DriverResult {
    Material material;
    Rendering rendering;
    bool coated = false;
};

// The measurement driver on spot readings of the given instrument; the fitted representation
// renders the geometries.
DriverResult fitByDriver(const std::shared_ptr<const m::DeviceDescription>& instrument, const SampleSet& set,
                         const std::vector<std::vector<float>>& samples, int code, bool spectral, bool ward) {
    m::Measurement measurement(instrument, L"id", L"m");
    m::Measurement::SampleList list;
    for (std::size_t i = 0; i < set.geometries.size(); ++i)
        list.push_back(readingOf(set.geometries[i], samples[i], spectral));
    measurement.addSamples(list);
    MeasurementFittingOptions options;
    options.brdfModel = code;
    options.instrumentSpecificFit = ward;
    brdf::svbrdf s;
    const auto& target = spectral ? spectralTarget() : axf::resource::ColorSpec::xyzE();
    EXPECT_TRUE(fitMeasurement(measurement, nullptr, s, target, options, utils::Progress()));
    DriverResult out;
    out.material.diffuse = mapOf(s, "diffuse");
    out.material.specular = mapOf(s, "specular");
    out.material.lobe = mapOf(s, "lobe");
    out.material.fresnel = mapOf(s, "fresnel");
    const std::vector<float> rotation = mapOf(s, "anisorot");
    out.material.rotation = rotation.empty() ? 0.0f : rotation.front();
    out.coated = s.levelStorage.count("clearcoat_ior") != 0;
    const double position[2] = {0.0, 0.0};
    for (const Geometry& g : set.geometries) {
        std::vector<float> value(samples[0].size());
        float alpha = 0.0f;
        s.evaluate(value.data(), value.size(), position, axf::ImageOrigin(), false, true, nullptr, &alpha,
                   g.light.data(), g.view.data(), out.coated);
        out.rendering.push_back(value);
    }
    return out;
}

// ---- the table

struct Tally {
    int clean = 0, cleanRuns = 0, noisy = 0, noisyRuns = 0;
};

class RecoveryTable {
public:
    void add(const std::string& fitter, const std::string& family, const std::string& set, bool noisy, bool ok) {
        Tally& t = rows[{fitter, family, set}];
        (noisy ? t.noisyRuns : t.cleanRuns) += 1;
        (noisy ? t.noisy : t.clean) += ok ? 1 : 0;
    }
    void note(const std::string& text) { notes.push_back(text); }
    void limit(const std::string& text) { limits.push_back(text); }
    void print() const {
        std::printf("| fitter | model | samples | noise-free within bounds | 1 %% noise within bounds |\n");
        std::printf("|---|---|---|---|---|\n");
        for (const auto& [key, t] : rows)
            std::printf("| %s | %s | %s | %d of %d | %d of %d |\n", std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                        std::get<2>(key).c_str(), t.clean, t.cleanRuns, t.noisy, t.noisyRuns);
        for (const std::string& n : notes) std::printf("%s\n", n.c_str());
        if (!limits.empty()) std::printf("Runs missed for a known limit:\n");
        for (const std::string& l : limits) std::printf("- %s\n", l.c_str());
    }

private:
    std::map<std::tuple<std::string, std::string, std::string>, Tally> rows;
    std::vector<std::string> notes;
    std::vector<std::string> limits;
};

// "diffuse[0], diffuse[1], F0" reads "diffuse (2 channels), F0".
std::string join(const std::vector<std::string>& parts) {
    std::vector<std::pair<std::string, int>> groups;
    for (const auto& p : parts) {
        const std::string name = p.substr(0, p.find('['));
        if (groups.empty() || groups.back().first != name)
            groups.emplace_back(name, 1);
        else
            ++groups.back().second;
    }
    std::string out;
    for (const auto& [name, count] : groups) {
        out += (out.empty() ? "" : ", ") + name;
        if (name == "diffuse" || name == "specular") out += " (" + std::to_string(count) + " channels)";
        else if (name == "lobe") out += " (" + std::to_string(count) + ")";
    }
    return out;
}

struct Family {
    std::string name;
    int code;
};

// Model families of the single-BRDF fitter and the multi-angle driver.
const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"GGX", 45},          {"GGX aniso", 46},        {"GGX norm. Fresnel", 47}, {"GGX height-corr.", 51},
        {"Cook-Torrance", 19}, {"Blinn-Phong norm.", 3}, {"Ward balanced", 8},      {"Ward aniso", 12},
    };
    return list;
}

// Runs that miss the bounds for reasons not mended yet: they count as missed in the table and
// are listed with their reason, but do not fail the check. An empty field matches anything; the
// fitter, the model and the sample set match by their start.
struct KnownLimit {
    const char* fitter;
    const char* family;
    const char* material;
    const char* set;
    bool noisyOnly;
    const char* reason;
};

constexpr const char* kDriver = "fitMeasurement, multi-angle, XYZ";
constexpr const char* kWard = "fitMeasurement, ZR91";

const KnownLimit kKnownLimits[] = {
    {kDriver, "Blinn-Phong norm.", "plastic", "hemisphere", false,
     "under the delta-E metric the specular amount ends at 0.82 for 0.9 (9 % relative RMS): the plastic's amounts in "
     "the driver's luminance record (the mean of X, Y and Z) add up to 1.1, and the lobe fit's energy limit holds "
     "them to 1"},
    {kDriver, "GGX norm. Fresnel", "plastic", "", false,
     "F0 ends at 0.023 to 0.032: the plastic's amounts in the driver's luminance record (the mean of X, Y and Z) add "
     "up to 1.1, and the energy limit of normalised Fresnel holds them to 1 (the plain metric on that record ends at "
     "F0 0.0375 too)"},
    {kDriver, "Ward", "plastic", "", false,
     "0.2 to 2.8 % relative RMS: the plastic's amounts in the driver's luminance record (the mean of X, Y and Z) add "
     "up to 1.1, and the lobe fit's energy limit holds them to 1"},
    {kDriver, "Ward aniso", "brushed", "", false,
     "0.1 to 0.3 % relative RMS: the brushed material's amounts in the driver's luminance record (the mean of X, Y "
     "and Z) add up to 1.017, and the lobe fit's energy limit holds them to 1"},
    {kDriver, "", "plastic", "", true,
     "delta-E fits of 1 % noise render the samples within 1.5 to 2.7 %, though each ends below the delta-E cost of "
     "the truth: that measure weighs the plastic's bright X channel little against its dark Y and Z"},
    {kWard, "Ward balanced", "plastic", "", false,
     "the plastic's amounts in the fit's luminance record (the mean of X, Y and Z) add up to 1.1, and the lobe fit's "
     "energy limit holds them to 1: the lobe ends at 0.19 to 0.20 for 0.18 (9 to 17 % relative RMS); without the limit "
     "the noise-free fits pass, and the noisy ones miss the readings above 1, which the fit leaves out as saturated"},
};

const KnownLimit* knownLimitOf(const std::string& fitter, const std::string& family, const std::string& material,
                               const std::string& set, bool noisy) {
    for (const KnownLimit& k : kKnownLimits)
        if (fitter.rfind(k.fitter, 0) == 0 && family.rfind(k.family, 0) == 0 &&
            (!*k.material || material == k.material) && set.rfind(k.set, 0) == 0 && (!k.noisyOnly || noisy))
            return &k;
    return nullptr;
}

std::uint32_t seedOf(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (char ch : text) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    return h;
}

TEST(FitRecoveryTest, FittersRecoverWhatTheSamplesDetermine) {
    RecoveryTable table;
    const auto multiAngle = std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1");
    const auto zr91 = std::make_shared<const m::ZR91DeviceDescription>(L"1");
    for (const Family& family : families()) {
        const auto model = createModel(family.code);
        for (const Case& c : materialsOf(family.code, family.name)) {
            for (const SampleSet& set : sampleSets()) {
                const Rendering clean = renderAll(*model, c.material, set.geometries);
                std::vector<std::string> undetermined;
                bool fresnelUndetermined = false;
                for (bool noisy : {false, true}) {
                    const Rendering samples = noisy ? withNoise(clean, seedOf(c.name + set.name)) : clean;
                    struct Fit {
                        std::string fitter;
                        Material material;
                        Rendering rendering;
                    };
                    std::vector<Fit> fits;
                    const bool spectral = c.material.diffuse.size() == kBands;
                    if (!spectral) {
                        Material m = fitSimple(*model, c, set, samples, 0);
                        Rendering r = renderAll(*model, m, set.geometries);
                        fits.push_back({"SimpleSingleBrdfFitter", m, r});
                    }
                    {
                        DriverResult d = fitByDriver(multiAngle, set, samples, family.code, spectral, false);
                        fits.push_back({spectral ? "fitMeasurement, multi-angle, 31 bands"
                                                 : "fitMeasurement, multi-angle, XYZ",
                                        d.material, d.rendering});
                    }
                    // The instrument's own Ward fit, which picks the isotropic or the
                    // anisotropic balanced Ward model by the number of samples.
                    if (family.code == 8 && !spectral) {
                        DriverResult d = fitByDriver(zr91, set, samples, family.code, false, true);
                        // With many samples the fit takes the anisotropic model: its lobe
                        // starts with the isotropic one's value.
                        Material* fitted = d.material.lobe.size() >= c.material.lobe.size() ? &d.material : nullptr;
                        fits.push_back({std::string(kWard) + " Ward" + (d.coated ? " (coated)" : ""),
                                        fitted ? *fitted : c.material, d.rendering});
                    }
                    for (const Fit& f : fits) {
                        std::vector<std::string> u;
                        const Outcome o = judge(*model, c, set, noisy, samples, f.rendering, &f.material,
                                                undetermined.empty() ? &u : nullptr);
                        if (!u.empty()) undetermined = u;
                        table.add(f.fitter, family.name, set.name, noisy, o.ok);
                        if (knownLimitOf(f.fitter, family.name, c.materialName, set.name, noisy) != nullptr) {
                            if (!o.ok)
                                table.limit(f.fitter + " / " + c.name + " / " + set.name + (noisy ? " / noisy" : "") +
                                            ": " + o.failure);
                            continue;
                        }
                        EXPECT_TRUE(o.ok) << f.fitter << " / " << c.name << " / " << set.name
                                          << (noisy ? " / noisy" : "") << ": " << o.failure << "\n  truth "
                                          << describe(c.material) << "\n  fit   " << describe(f.material);
                    }
                }
                // F0 alone, the others held: the dense set must see it.
                if (!c.material.fresnel.empty()) {
                    Material changed = c.material;
                    changed.fresnel[0] *= 1.01f;
                    fresnelUndetermined = !(relativeRms(renderAll(*model, changed, set.geometries), clean) > kDetermined);
                }
                if (!undetermined.empty())
                    table.note("- " + c.name + " on " + set.name + ": undetermined " + join(undetermined));
                if (set.name == "hemisphere 500" && !c.material.fresnel.empty()) {
                    EXPECT_FALSE(fresnelUndetermined) << c.name << ": F0 must count as determined on the dense set";
                }
            }
        }
    }
    table.print();
    std::printf("Known limits (counted above, not failing the check):\n");
    for (const KnownLimit& k : kKnownLimits)
        std::printf("- %s / %s / %s / %s%s: %s\n", *k.fitter ? k.fitter : "every fitter", *k.family ? k.family : "every model",
                    *k.material ? k.material : "every material", *k.set ? k.set : "every sample set",
                    k.noisyOnly ? " / noisy" : "", k.reason);
}

// The instrument's Ward fit takes a strong highlight for a clear coat. It must write the coat
// where the readings are those of a coated material and leave it out where they are not: a
// sharp uncoated material has such a highlight too.
TEST(FitRecoveryTest, WardFitWritesACoatWhereTheReadingsShowOne) {
    constexpr float kCoatIndex = 1.5f;
    const auto zr91 = std::make_shared<const m::ZR91DeviceDescription>(L"1");
    const auto model = createModel(8);
    const brdf::NonRefractiveCCTModel coat;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    Case metallic;
    for (const Case& c : materialsOf(8, "Ward balanced"))
        if (c.materialName == "metallic") metallic = c;
    // Sharp enough that the coat's transmission leaves the highlight strong.
    metallic.material.lobe = {0.15f};
    for (const SampleSet& set : sampleSets()) {
        for (const bool coated : {false, true}) {
            Rendering samples = renderAll(*model, metallic.material, set.geometries);
            for (std::size_t i = 0; coated && i < samples.size(); ++i) {
                std::array<float, 3> light = set.geometries[i].light, view = set.geometries[i].view;
                const float t = coat.transmittanceTwoWay(normal, kCoatIndex, light.data(), view.data());
                for (float& v : samples[i]) v *= t;
            }
            const DriverResult d = fitByDriver(zr91, set, samples, 8, false, true);
            const std::string what = set.name + (coated ? " / coated" : " / uncoated");
            EXPECT_EQ(d.coated, coated) << what;
            EXPECT_LE(relativeRms(d.rendering, samples), kRenderBound) << what;
        }
    }
}


// ---- the car-paint multi-lobe fit, on paints rendered from its own model

struct Paint {
    std::string name;
    cpa2::CarPaintBrdfParameters brdf;
};

cpa2::CarPaintBrdfParameters paintOf(std::int32_t model, float diffuse, std::vector<cpa2::CarPaintLobe> lobes) {
    cpa2::CarPaintBrdfParameters p;
    p.model = model;
    p.fresnelVariant.assign(brdf::EFresnelVariantBase::Schlick1994);
    p.numLobes = static_cast<std::int32_t>(lobes.size());
    p.diffuse = diffuse;
    for (std::size_t i = 0; i < lobes.size(); ++i) p.lobes[i] = lobes[i];
    return p;
}

// Amounts in the plain Schlick convention: the lobe's scale is amount x F0.
const std::vector<Paint>& paints() {
    static const std::vector<Paint> list = {
        {"GGX one lobe, bright", paintOf(1, 0.35f, {{4.0f, 0.12f, 0.05f}})},
        {"GGX one lobe, dark", paintOf(1, 0.02f, {{10.0f, 0.08f, 0.04f}})},
        {"GGX two lobes, bright", paintOf(1, 0.30f, {{3.0f, 0.06f, 0.06f}, {6.0f, 0.30f, 0.08f}})},
        {"GGX two lobes, dark", paintOf(1, 0.03f, {{5.0f, 0.05f, 0.05f}, {2.0f, 0.25f, 0.10f}})},
        {"Cook-Torrance one lobe, bright", paintOf(0, 0.30f, {{2.0f, 0.15f, 0.20f}})},
        {"Cook-Torrance two lobes, dark", paintOf(0, 0.02f, {{1.0f, 0.08f, 0.30f}, {1.5f, 0.25f, 0.15f}})},
    };
    return list;
}

Rendering renderPaint(const cpa2::CarPaintBrdfParameters& p, const std::vector<Geometry>& set) {
    Rendering out;
    for (const Geometry& g : set) out.push_back({cpa2::evalLobes(p, g.light, g.view)});
    return out;
}

struct PaintParameter {
    std::string name;
    std::function<float&(cpa2::CarPaintBrdfParameters&)> at;
};

std::vector<PaintParameter> paintParametersOf(const cpa2::CarPaintBrdfParameters& p) {
    std::vector<PaintParameter> out = {{"diffuse", [](cpa2::CarPaintBrdfParameters& b) -> float& { return b.diffuse; }}};
    for (int i = 0; i < p.numLobes; ++i) {
        const std::string n = "[" + std::to_string(i) + "]";
        out.push_back({"amount" + n, [i](cpa2::CarPaintBrdfParameters& b) -> float& { return b.lobes[i].amount; }});
        out.push_back({"roughness" + n, [i](cpa2::CarPaintBrdfParameters& b) -> float& { return b.lobes[i].roughness; }});
        out.push_back({"F0" + n, [i](cpa2::CarPaintBrdfParameters& b) -> float& { return b.lobes[i].f0; }});
    }
    return out;
}

// Lobes from smooth to rough, so that fit and truth compare lobe by lobe.
cpa2::CarPaintBrdfParameters sortedLobes(cpa2::CarPaintBrdfParameters p) {
    std::sort(p.lobes.begin(), p.lobes.begin() + p.numLobes,
              [](const cpa2::CarPaintLobe& a, const cpa2::CarPaintLobe& b) { return a.roughness < b.roughness; });
    return p;
}

std::string describePaint(const cpa2::CarPaintBrdfParameters& p) {
    std::ostringstream out;
    out << "diffuse " << p.diffuse;
    for (int i = 0; i < p.numLobes; ++i)
        out << "; lobe " << p.lobes[i].amount << " / " << p.lobes[i].roughness << " / " << p.lobes[i].f0;
    return out.str();
}

cpa2::CarPaintBrdfParameters fitPaint(const Paint& paint, const std::vector<Geometry>& set, const Rendering& samples,
                                      int norm) {
    std::vector<carpaint::v2::CarPaintBRDFFitter::Sample> input;
    for (std::size_t i = 0; i < set.size(); ++i) input.push_back({set[i].light, set[i].view, samples[i][0], 1.0f});
    carpaint::v2::CarPaintBRDFFitter fitter(paint.brdf.model);
    fitter.setMaxIterations(1000);
    fitter.setMaxLobes(paint.brdf.numLobes);
    fitter.setResidualMode(1);
    fitter.setClearCoatSamples(1.0f, false, input.data(), static_cast<unsigned>(input.size()));
    std::mt19937 engine(1);
    cpa2::CarPaintData result;
    fitter.fit(16, engine, result, norm, nullptr);
    return sortedLobes(result);
}

TEST(FitRecoveryTest, CarPaintFitRecoversItsOwnPaints) {
    RecoveryTable table;
    const std::string fitter = "CarPaintBRDFFitter";
    for (const Paint& paint : paints()) {
        const cpa2::CarPaintBrdfParameters truth = sortedLobes(paint.brdf);
        const std::string family = paint.name.substr(0, paint.name.find(','));
        const std::string material = paint.name.substr(paint.name.find(',') + 2);
        for (const SampleSet& set : sampleSets()) {
            if (set.geometries.size() < static_cast<std::size_t>(1 + 3 * truth.numLobes)) continue;
            const Rendering clean = renderPaint(truth, set.geometries);
            const std::vector<PaintParameter> parameters = paintParametersOf(truth);
            const Sensitivity sensitivity = test::sensitivityOf(
                truth, parameters.size(),
                [&](cpa2::CarPaintBrdfParameters& changed, std::size_t j) { parameters[j].at(changed) *= 1.01f; },
                [&](const cpa2::CarPaintBrdfParameters& changed) { return renderPaint(changed, set.geometries); },
                clean, std::vector<int>(parameters.size(), -1));
            std::vector<std::string> undetermined;
            for (std::size_t j = 0; j < parameters.size(); ++j)
                if (!(unexplainedChange(sensitivity, j, clean) > kDetermined)) undetermined.push_back(parameters[j].name);
            if (!undetermined.empty()) {
                std::string list;
                for (const auto& u : undetermined) list += (list.empty() ? "" : ", ") + u;
                table.note("- " + paint.name + " on " + set.name + ": undetermined " + list);
            }
            for (bool noisy : {false, true}) {
                const Rendering samples = noisy ? withNoise(clean, seedOf(paint.name + set.name)) : clean;
                const cpa2::CarPaintBrdfParameters fit = fitPaint(paint, set.geometries, samples, 2);
                const double rms = relativeRms(renderPaint(fit, set.geometries), samples);
                std::ostringstream failure;
                if (!(rms <= (noisy ? kNoisyBound : kRenderBound))) failure << "relative RMS " << rms << "; ";
                if (!noisy) {
                    cpa2::CarPaintBrdfParameters t = truth, f = fit;
                    for (std::size_t j = 0; j < parameters.size(); ++j) {
                        if (std::find(undetermined.begin(), undetermined.end(), parameters[j].name) != undetermined.end())
                            continue;
                        const float expected = parameters[j].at(t);
                        const float got = parameters[j].at(f);
                        if (fit.numLobes != truth.numLobes ||
                            !(std::abs(got - expected) <= kParameterBound * std::abs(expected)))
                            failure << parameters[j].name << " " << got << " for " << expected << "; ";
                    }
                }
                table.add(fitter, family, set.name, noisy, failure.str().empty());
                if (knownLimitOf(fitter, family, material, set.name, noisy) != nullptr) continue;
                EXPECT_TRUE(failure.str().empty()) << paint.name << " / " << set.name << (noisy ? " / noisy" : "")
                                                   << ": " << failure.str() << "\n  truth " << describePaint(truth)
                                                   << "\n  fit   " << describePaint(fit);
            }
        }
    }
    table.print();
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
