// Recovery check of the BRDF fits: materials rendered with our own models at the readings of every
// multi-angle instrument the measurement driver takes, as its tuples see them, and at 240 light and
// view pairs over the hemisphere (instrument_readings.h), noise-free and with 1 % multiplicative
// noise of a fixed seed, fitted by the single-BRDF fitter and by the driver's branches. A
// noise-free fit must render the readings within 1e-3 relative RMS and hold every parameter as
// closely as the readings determine it (determined_parameters.h states the rule; an anisotropic
// lobe's rotation counts as a parameter, and where the readings see the truth and its mirror image
// alike, a fit is judged against the nearer of the two); a noisy one must
// render them within 1.5 %, or no further than the truth does, except the driver's fit into XYZ,
// whose delta-E metric weighs the channels otherwise than relative RMS: it must reach the minimum
// of that metric (at most 1.01 x the lowest of its cost at the truth and at the ends of the
// check's own minimiser from the truth and from the fit's end, reference_minimizer.h). The test
// prints its tables, the parameters it does not judge and the runs of a known limit, each of
// which asserts the mechanism it names, the relative RMS it stays within, and fails once the run
// comes back. Beside the named materials, a draw over each model's range seeded by texts that
// OV_BRDF_SEED_SALT extends, in which a noisy run must reach the minimum of its fitter's cost
// alike (none above 2 x it); bright metals over F0 and width; the reported metals; the far-fit warning. Two
// cases of their own: a chrome on 480 goniometer readings and two instruments, and normalised
// Blinn-Phong fits of noisy in-plane readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/fitting/brdffitting/tests/fitter_values.h"
#include "processing/fitting/brdffitting/tests/reference_minimizer.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/fitting/tests/instrument_readings.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::brdffitting {
namespace {

namespace m = ov::measurement;
using test::allowedDeviation;
using test::Geometry;
using test::Material;
using test::SampleSet;
using test::awayValue;
using test::FitterValues;
using test::fitterValuesOf;
using test::Sensitivity;
using Model = brdf::LambertBasedBrdfModel<float>;
using Rendering = std::vector<std::vector<float>>;

constexpr double kRenderBound = 1e-3;  // noise-free
constexpr double kNoisyBound = 0.015;  // 1 % noise
using test::kIndistinguishable;
constexpr int kBands = 31;
constexpr int kWholeDrawPerFamily = 96;  // the whole draw
// The share of the whole draw CI takes: every 7th draw of each family, metals and dielectrics in
// turn (the stride is odd), on every reading set and by every fitter.
constexpr int kShareStride = 7;

// The readings the check fits: every instrument family's, and a hemisphere of 240 pairs.
const std::vector<SampleSet>& sampleSets() {
    static const std::vector<SampleSet> sets = test::instrumentSets(240);
    return sets;
}

std::unique_ptr<Model> createModel(int code) {
    return std::unique_ptr<Model>(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
}

// ---- materials

struct Case {
    std::string name;  // family and material
    int model;
    Material material;
    std::string materialName;
    bool spectral() const { return material.diffuse.size() == kBands; }
};

std::vector<float> flat(std::size_t channels, float value) { return std::vector<float>(channels, value); }

// Lobe parameters from gloss values, so that one list serves every lobe parametrisation.
std::vector<float> lobeOf(const Model& model, std::vector<float> gloss) {
    std::vector<float> lobe;
    for (float g : gloss) lobe.push_back(model.lobeParameterFromGloss(g, 0));
    return lobe;
}

// A spectrum of 31 bands from a at 400 nm to b at 700 nm.
std::vector<float> ramp(float a, float b) {
    std::vector<float> out;
    for (int i = 0; i < kBands; ++i)
        out.push_back(a + (b - a) * static_cast<float>(i) / static_cast<float>(kBands - 1));
    return out;
}

// Materials of one model, in XYZ unless spectral. Every one has diffuse plus specular amount at
// most 1 in every channel and in their mean; where the Fresnel factor is normalised by F0, the
// metals' specular amounts lie above F0, the fits' cap there.
std::vector<Case> materialsOf(int code, const std::string& family) {
    const auto model = createModel(code);
    const bool fresnel = model->hasFresnel() && model->getNumFresnelParameters() > 0;
    const bool anisotropic = model->isAnisotropic();
    auto make = [&](const std::string& name, std::vector<float> diffuse, std::vector<float> specular,
                    std::vector<float> gloss, float f0) {
        Material m;
        m.diffuse = std::move(diffuse);
        m.specular = std::move(specular);
        if (anisotropic && gloss.size() == 1) gloss.push_back(0.75f * gloss[0]);
        if (!anisotropic) gloss.resize(1);
        m.lobe = lobeOf(*model, gloss);
        if (fresnel) m.fresnel = {f0};
        return Case{family + " " + name, code, m, name};
    };
    std::vector<Case> out;
    // A dielectric F0 that is no fitter's start (0.1, 0.04, the model's own, the sampling grid).
    out.push_back(make("plastic", {0.3f, 0.2f, 0.1f}, flat(3, 0.65f), {0.7f}, 0.045f));
    out.push_back(make("rough", {0.15f, 0.12f, 0.1f}, flat(3, 0.8f), {0.35f}, 0.04f));
    out.push_back(make("dark", flat(3, 0.03f), flat(3, 0.6f), {0.6f}, 0.05f));
    out.push_back(make("white", flat(3, 0.85f), flat(3, 0.1f), {0.3f}, 0.05f));
    out.push_back(make("metallic", flat(3, 0.02f), {0.9f, 0.7f, 0.5f}, {0.6f}, 0.6f));
    if (fresnel) {
        // A bright sharp metal (GGX widths 0.07 and 0.078, Cook-Torrance 0.079) and a coloured one.
        out.push_back(make("chrome", flat(3, 0.004f), flat(3, 0.95f), {0.888f, 0.875f}, 0.9f));
        out.push_back(make("gold", flat(3, 0.01f), {0.95f, 0.8f, 0.35f}, {0.75f}, 0.9f));
    }
    // Rougher along x than along y: a fit keeps the narrower width first and turns the lobe by
    // a quarter, and that turn must reach the written material.
    if (anisotropic) out.push_back(make("brushed", {0.2f, 0.2f, 0.25f}, flat(3, 0.7f), {0.45f, 0.6f}, 0.04f));
    // The Ward fit's own case: a satin whose start amounts from single readings misled the
    // lobe fit of many samples.
    if (code == 8) {
        Case satin = make("satin", {0.05f, 0.30f, 0.35f}, flat(3, 0.08f), {0.5f}, 0.04f);
        satin.material.lobe = {0.10f};
        out.push_back(satin);
    }
    // Spectral targets of 31 bands: the colour solves have 62 unknowns.
    out.push_back(make("spectral", ramp(0.1f, 0.3f), ramp(0.85f, 0.6f), {0.35f}, 0.04f));
    if (fresnel) out.push_back(make("spectral gold", flat(kBands, 0.01f), ramp(0.35f, 0.95f), {0.75f}, 0.9f));
    return out;
}

// ---- rendering and measures

Rendering renderAll(const Model& model, const Material& m, const std::vector<Geometry>& set) {
    Rendering out;
    for (const Geometry& g : set) out.push_back(test::renderChannels(model, m, g));
    return out;
}

using test::relativeRms;

// A named scalar of a material: its value by reference, and the channel whose rendering judges
// it (-1 for all). An angle (the anisotropy rotation) steps by 0.01 rad and is held within its
// share of one radian, every other parameter steps by 1 % and is held within its share of itself.
struct Parameter {
    std::string name;
    std::function<float&(Material&)> at;
    int channel;
    bool angle = false;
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
    if (m.lobe.size() == 2) out.push_back({"rotation", [](Material& x) -> float& { return x.rotation; }, -1, true});
    return out;
}

// What a set of readings determines of a material: each parameter's compensated change of the
// rendering per 1 % step (determined_parameters.h), at the truth in the axes a fit keeps.
struct Determination {
    Material truth;
    std::optional<Material> mirror;  // the truth's mirror image where it renders the readings alike
    std::vector<Parameter> parameters;
    std::vector<double> change;
};

// Anisotropic lobes compare in canonical axes (the narrower width first), as a fit keeps them;
// widths that the canonical form would make one (their mean) stay as drawn, as a fit keeps them.
Material canonical(const Model& model, Material m) {
    if (!model.isAnisotropic()) return m;
    Material c = m;
    model.canonicalizeAnisotropy(c.lobe.data(), &c.rotation);
    return std::is_permutation(c.lobe.begin(), c.lobe.end(), m.lobe.begin()) ? c : m;
}

Determination determinationOf(const Model& model, const Material& material, const std::vector<Geometry>& set) {
    Determination out;
    out.truth = canonical(model, material);
    out.parameters = parametersOf(out.truth);
    const Rendering rendered = renderAll(model, out.truth, set);
    std::vector<int> channels;
    for (const Parameter& p : out.parameters) channels.push_back(p.channel);
    const Sensitivity s = test::sensitivityOf(
        out.truth, out.parameters.size(),
        [&](Material& m, std::size_t j) {
            const Parameter& p = out.parameters[j];
            p.at(m) = p.angle ? p.at(m) + 0.01f : p.at(m) * 1.01f;
        },
        [&](const Material& m) { return renderAll(model, m, set); }, rendered, channels);
    out.change = test::unexplainedChanges(s, rendered);
    // Readings in one plane through an axis see a lobe and its mirror image, turned the other way,
    // alike.
    if (model.isAnisotropic()) {
        Material mirror = out.truth;
        mirror.rotation = -mirror.rotation;
        mirror = canonical(model, mirror);
        if (relativeRms(renderAll(model, mirror, set), rendered) < 1e-6) out.mirror = mirror;
    }
    return out;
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
    out << "rotation " << m.rotation;
    return out.str();
}

// ---- one run

struct Outcome {
    bool ok = true;
    std::string failure;  // the first bound missed
};

// A fitted anisotropic lobe in the truth's axes (determined_parameters.h).
Material inTruthAxes(const Model& model, const Material& truth, Material fit) {
    if (!model.isAnisotropic() || fit.lobe.size() < 2) return fit;
    std::array<float, 2> widths{fit.lobe[0], fit.lobe[1]};
    test::intoTruthAxes(widths, fit.rotation, truth.rotation,
                        [&](float* lobe, float* rotation) { model.canonicalizeAnisotropy(lobe, rotation); });
    fit.lobe[0] = widths[0];
    fit.lobe[1] = widths[1];
    return fit;
}

// Noisy readings: within 1.5 %, or no further from them than the truth itself where the noise
// draw of a few dominant readings puts it beyond.
// The ZR9x instruments' Ward fit takes a reading whose mean lies above 1 as saturated.
constexpr float kWardSaturation = 1.0f;

// A rendering with each reading whose mean lies above `saturation` brought down to at most the
// reading: a fitter that takes such a reading as a lower bound renders it as well above as at it.
Rendering boundedBy(Rendering r, const Rendering& samples, double saturation) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double mean = std::accumulate(samples[i].begin(), samples[i].end(), 0.0) /
                            static_cast<double>(samples[i].size());
        if (!(mean > saturation)) continue;
        for (std::size_t c = 0; c < samples[i].size(); ++c) r[i][c] = std::min(r[i][c], samples[i][c]);
    }
    return r;
}

// Noisy, the readings above `saturation` (the fitter's threshold) count one-sided, for the fit and
// the truth alike.
Outcome judge(const Model& model, const Determination& determination, bool noisy, const Rendering& samples,
              const Rendering& fitted, const Material* fittedMaterial, const Rendering& truthRendering,
              double saturation = std::numeric_limits<double>::infinity()) {
    Outcome out;
    auto miss = [&out](const std::string& text) {
        if (out.ok) out.failure = text;
        out.ok = false;
    };
    const double rms = relativeRms(noisy ? boundedBy(fitted, samples, saturation) : fitted, samples);
    std::ostringstream text;
    text << "relative RMS " << rms;
    const double bound =
            noisy ? std::max(kNoisyBound, relativeRms(boundedBy(truthRendering, samples, saturation), samples))
                  : kRenderBound;
    if (!(rms <= bound)) miss(text.str());
    if (noisy || fittedMaterial == nullptr) return out;
    // Where the readings cannot tell the truth from its mirror image, a fit nearer the mirror
    // is judged against it.
    Material truth = determination.truth;
    if (determination.mirror) {
        const auto offset = [&](const Material& t) {
            const Material f = inTruthAxes(model, t, *fittedMaterial);
            return std::abs(std::remainder(static_cast<double>(f.rotation) - t.rotation, M_PI));
        };
        if (offset(*determination.mirror) < offset(truth)) truth = *determination.mirror;
    }
    Material fit = inTruthAxes(model, truth, *fittedMaterial);
    for (std::size_t j = 0; j < determination.parameters.size(); ++j) {
        const Parameter& p = determination.parameters[j];
        const double allowed = allowedDeviation(determination.change[j]);
        if (std::isinf(allowed)) continue;
        const float expected = p.at(truth);
        const float got = p.at(fit);
        // Rotations a half turn apart are one.
        const double off = p.angle ? std::remainder(static_cast<double>(got) - expected, M_PI)
                                   : static_cast<double>(got) - expected;
        if (!(std::abs(off) <= allowed * (p.angle ? 1.0 : std::abs(expected)))) {
            std::ostringstream t;
            t << p.name << " " << got << " for " << expected << " (within " << 100.0 * allowed << " %)";
            miss(t.str());
        }
    }
    return out;
}

// The named materials' noise: 1 %, from std::normal_distribution.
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

// The single-BRDF fitter with the driver's flags on XYZ records and their luminance, from the
// model's own start values.
struct SimpleRecords {
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples records{0, 0, -1};
};

void fillSimpleRecords(SimpleRecords& out, const SampleSet& set, const Rendering& samples) {
    testing::FakeSvbrdfInput<float>& input = out.input;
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
    out.records.setSamples(input, indices, false);
}

// The chain of the single-BRDF fitter on records from a start, which receives its result.
void runChain(Fitter& fitter, const BrdfInputSamples& records, Material& fit, float diffuseStart,
              float specularStart) {
    float normal[3] = {0.0f, 0.0f, 1.0f}, aux[3] = {0.0f, 0.0f, 1.0f}, auxScalar = 1.0f;
    fitter.fit(records, diffuseStart, specularStart, 0.0f, 1.0f, normal, &fit.rotation, fit.diffuse.data(),
               fit.specular.data(), fit.lobe.data(), fit.fresnel.empty() ? nullptr : fit.fresnel.data(), nullptr,
               nullptr, aux, &auxScalar, L"", 0.0f, nullptr, nullptr);
}

Material fitSimple(const Model& model, const Case& c, const SampleSet& set, const Rendering& samples,
                   float farFitBound = kFarFitBound) {
    SimpleRecords simple;
    fillSimpleRecords(simple, set, samples);
    const BrdfInputSamples& records = simple.records;
    const auto metric = metrics::createMetric(0);
    metric->initChannelOrder(records);
    Fitter fitter(metric.get(), &model, yRow(), 5000, 1e-12f, 0x250);
    fitter.setFarFitBound(farFitBound);

    Material fit = c.material;
    fit.diffuse = flat(3, 0.1f);
    fit.specular = flat(3, 0.1f);
    model.initDefaultSpecularLobeParameters(fit.lobe.data());
    if (!fit.fresnel.empty()) model.getInitialFresnel(fit.fresnel.data(), 0);
    fit.rotation = 0.0f;
    runChain(fitter, records, fit, 0.1f, 0.1f);
    return fit;
}

std::shared_ptr<const m::ReflectanceSample> readingOf(const std::shared_ptr<const m::SpotGeometry>& geometry,
                                                      const std::vector<float>& values) {
    if (values.size() == 3)
        return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(values[0], values[1], values[2]),
                                                            ov::MatrixT<float, 3, 3>::identity(), geometry);
    Eigen::VectorXf wavelengths(kBands);
    for (int i = 0; i < kBands; ++i) wavelengths[i] = 400.0f + 10.0f * static_cast<float>(i);
    return std::make_shared<const m::ReflectanceSample>(
        Eigen::RowVectorXf(Eigen::Map<const Eigen::RowVectorXf>(values.data(), kBands)),
        m::ColorSpecification(wavelengths), geometry);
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

m::Measurement measurementOf(const SampleSet& set, const Rendering& samples, bool ward) {
    m::Measurement measurement(ward ? set.wardInstrument : set.instrument, L"id", L"m");
    m::Measurement::SampleList list;
    for (std::size_t i = 0; i < set.geometries.size(); ++i) list.push_back(readingOf(set.readings[i], samples[i]));
    measurement.addSamples(list);
    return measurement;
}

struct DriverResult {
    Material material;
    Rendering rendering;
    bool coated = false;
};

// The measurement driver on the set's readings with default options otherwise: the instrument's
// own Ward fit when asked, else the multi-angle fit; the representation it writes renders the
// set's directions.
DriverResult fitByDriver(const SampleSet& set, const Rendering& samples, int code, bool ward,
                         float farFitBound = kFarFitBound) {
    const m::Measurement measurement = measurementOf(set, samples, ward);
    MeasurementFittingOptions options;
    options.brdfModel = code;
    options.instrumentSpecificFit = ward;
    options.farFitBound = farFitBound;
    brdf::svbrdf s;
    const bool spectral = samples.front().size() == kBands;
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

// ---- the tables

struct Tally {
    int clean = 0, cleanRuns = 0, noisy = 0, noisyRuns = 0;
    std::set<std::string> missedOn;
};

// Runs within bounds of runs made, by fitter and model and by fitter and readings, with where
// the misses were.
class RecoveryTable {
public:
    void add(const std::string& fitter, const std::string& family, const std::string& set, bool noisy, bool ok) {
        for (auto* rows : {&byModel, &bySet}) {
            Tally& t = (*rows)[{fitter, rows == &byModel ? family : set}];
            (noisy ? t.noisyRuns : t.cleanRuns) += 1;
            (noisy ? t.noisy : t.clean) += ok ? 1 : 0;
            if (!ok) t.missedOn.insert(rows == &byModel ? set : family);
        }
    }
    void note(const std::string& text) { notes.push_back(text); }
    void limit(const std::string& text) { limits.push_back(text); }
    // One material on a set, with the names of the parameters it leaves unjudged.
    void judged(const std::string& set, const std::vector<std::string>& unjudged) {
        Unjudged& u = unjudgedBySet[set];
        ++u.materials;
        std::set<std::string> groups;
        for (const std::string& p : unjudged) groups.insert(p.substr(0, p.find('[')));
        for (const std::string& g : groups) ++u.count[g];
    }
    void print() const {
        printRows("model", "missed on", byModel);
        std::printf("\n");
        printRows("readings", "missed for", bySet);
        for (const std::string& n : notes) std::printf("%s\n", n.c_str());
        bool first = true;
        for (const auto& [set, u] : unjudgedBySet) {
            if (u.count.empty()) continue;
            if (first) std::printf("Materials with parameters not judged (a compensated change below 1e-6), by set:\n");
            first = false;
            std::string list;
            for (const auto& [group, n] : u.count) list += (list.empty() ? "" : ", ") + group + " " + std::to_string(n);
            std::printf("- %s: %s, of %d\n", set.c_str(), list.c_str(), u.materials);
        }
        // The headings stand without limits too: the accuracy document lists under them.
        std::printf("Runs of a known limit:\n");
        if (limits.empty()) std::printf("- none\n");
        for (const std::string& l : limits) std::printf("- %s\n", l.c_str());
    }

    // The same counts one line each, for the document to read.
    void printLines() const {
        for (auto* rows : {&byModel, &bySet})
            for (const auto& [key, t] : *rows)
                std::printf("Drawn runs of %s / %s: noise-free %d of %d within bounds, noisy %d of %d at the minimum\n",
                            key.first.c_str(), key.second.c_str(), t.clean, t.cleanRuns, t.noisy, t.noisyRuns);
    }

private:
    using Rows = std::map<std::pair<std::string, std::string>, Tally>;
    static void printRows(const char* what, const char* missed, const Rows& rows) {
        std::printf("| fitter | %s | noise-free within bounds | 1 %% noise within bounds | %s |\n", what, missed);
        std::printf("|---|---|---|---|---|\n");
        for (const auto& [key, t] : rows) {
            // Beyond a few reading sets the other table tells which; their count keeps the row short.
            std::string where;
            for (const std::string& s : t.missedOn) where += (where.empty() ? "" : "; ") + s;
            if (std::string(what) == "model" && t.missedOn.size() > 4)
                where = std::to_string(t.missedOn.size()) + " reading sets";
            std::printf("| %s | %s | %d of %d | %d of %d | %s |\n", key.first.c_str(), key.second.c_str(), t.clean,
                        t.cleanRuns, t.noisy, t.noisyRuns, where.c_str());
        }
    }
    struct Unjudged {
        int materials = 0;
        std::map<std::string, int> count;  // by parameter group
    };
    Rows byModel, bySet;
    std::vector<std::string> notes;
    std::vector<std::string> limits;
    std::map<std::string, Unjudged> unjudgedBySet;
};


constexpr const char* kSimple = "SimpleSingleBrdfFitter";
constexpr const char* kDriver = "fitMeasurement, multi-angle, XYZ";
constexpr const char* kDriverSpectral = "fitMeasurement, multi-angle, 31 bands";
constexpr const char* kWard = "fitMeasurement, ZR9x Ward";

// CIE 1976 L*a*b* of XYZ against a grey white (1/3, 1/3, 1/3 unless given): the white the delta-E
// metric's whole residuals take; its residuals channel by channel, which the joint refinement
// walks, take the white (1, 1, 1).
std::array<double, 3> labOf(const std::vector<float>& xyz, double white = 1.0 / 3.0) {
    auto f = [](double u) { return u > 0.008856452 ? std::cbrt(u) : 7.787037037037 * u + 0.13793103; };
    const double fx = f(xyz[0] / white), fy = f(xyz[1] / white), fz = f(xyz[2] / white);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Sum of squared CIELAB differences of a rendering against the readings.
double cielabError(const Rendering& rendering, const Rendering& readings) {
    double sum = 0.0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const auto a = labOf(rendering[i]), b = labOf(readings[i]);
        for (int k = 0; k < 3; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    }
    return sum;
}

// The values of a material the check's float steps move: the colours, lobes, F0 and, for an
// anisotropic lobe, the rotation.
std::vector<float*> valuesOf(Material& m) {
    std::vector<float*> out;
    for (std::vector<float>* values : {&m.diffuse, &m.specular, &m.lobe, &m.fresnel})
        for (float& v : *values) out.push_back(&v);
    if (m.lobe.size() > 1) out.push_back(&m.rotation);
    return out;
}

// Whether the material lies above the energy limit the fits keep (fitter's aboveTheEnergyLimit).
bool aboveTheLimit(const Model& model, const Material& m) {
    return aboveTheEnergyLimit(model, m.diffuse.data(), m.specular.data(), m.fresnel.empty() ? 1.0f : m.fresnel[0],
                               m.diffuse.size());
}


// The driver's multi-angle fit takes a reading whose luminance lies above 10 as saturated and
// leaves it out.
constexpr float kDriverSaturation = 10.0f;

// A fitter's cost of the readings, computed by the check from the renderings: the plain squares
// of XYZ of the single-BRDF fit and the Ward fit, the CIELAB squares (against the white (1, 1, 1),
// as the joint refinement's delta-E residuals take it) of the driver's multi-angle fit into XYZ. A reading whose mean lies above the fitter's saturation threshold (the driver's
// 10, the Ward fit's 1) bounds what the instrument saw from below: each channel rendered above it
// counts as at its value.
struct RunCost {
    bool cielab = false;
    double saturation = std::numeric_limits<double>::infinity();

    Eigen::VectorXd residuals(const Rendering& rendering, const Rendering& readings) const {
        const Rendering seen = boundedBy(rendering, readings, saturation);
        const std::size_t channels = readings.empty() ? 0 : readings.front().size();
        Eigen::VectorXd r(static_cast<Eigen::Index>(readings.size() * channels));
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (cielab) {
                const auto a = labOf(seen[i], 1.0), b = labOf(readings[i], 1.0);
                for (std::size_t k = 0; k < 3; ++k) r[static_cast<Eigen::Index>(3 * i + k)] = a[k] - b[k];
                continue;
            }
            for (std::size_t k = 0; k < channels; ++k)
                r[static_cast<Eigen::Index>(channels * i + k)] = static_cast<double>(seen[i][k]) - readings[i][k];
        }
        return r;
    }
    double cost(const Rendering& rendering, const Rendering& readings) const {
        const double c = residuals(rendering, readings).squaredNorm();
        return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
    }
    // The residuals less every fitted value and the readings a rendering leaves at their bound:
    // the likelihood-ratio tests' nu.
    double freedom(const Material& m, const Rendering& rendering, const Rendering& readings) const {
        const Rendering seen = boundedBy(rendering, readings, saturation);
        double n = 0.0;
        for (std::size_t i = 0; i < readings.size(); ++i)
            if (seen[i] != readings[i]) n += static_cast<double>(readings[i].size());
        const double values = static_cast<double>(m.diffuse.size() + m.specular.size() + m.lobe.size() +
                                                  m.fresnel.size() + (m.lobe.size() == 2 ? 1 : 0));
        return n - values;
    }
};

RunCost runCostOf(const std::string& fitter) {
    if (fitter == kDriver) return {true, kDriverSaturation};
    if (fitter.starts_with(kWard)) return {false, kWardSaturation};
    return {};
}

// The fitters' own bounds of the lobe parameters and F0, once per model.
const test::FitterBounds& boundsOf(const Model& model) {
    static std::map<std::string, test::FitterBounds> known;
    const std::string kind = typeid(model).name();
    if (known.find(kind) == known.end()) known[kind] = test::fitterBoundsOf(model);
    return known[kind];
}

// The halves and channels of the energy limit a material's colours exceed.
int limitExcesses(const Model& model, const Material& m) {
    return test::energyLimitOf(model).excesses(m.diffuse.data(), m.specular.data(),
                                               m.fresnel.empty() ? 1.0f : m.fresnel[0], m.diffuse.size());
}

// The halves and channels of the limit that an end above it frees over `within`, the lowest end
// within it: those `within` holds on their bound, and no fewer than the channels the end exceeds.
int freedHalves(const Model& model, const Material& within, const Material& above) {
    const auto f0 = [](const Material& m) { return m.fresnel.empty() ? 1.0f : m.fresnel[0]; };
    return test::energyLimitOf(model).freed(within.diffuse.data(), within.specular.data(), f0(within),
                                            above.diffuse.data(), above.specular.data(), f0(above),
                                            within.diffuse.size());
}

// One run of the check's own minimiser (reference_minimizer.h) over every value of the material
// (colours, lobes, F0, rotation) from `start`, inside the fitters' bounds (colours non-negative,
// lobes and F0 within their bounded forms' range) and with `withinTheLimit` within the energy
// limit, on the run's cost of the readings. Its cost in `cost`.
Material referenceRun(const Model& model, const RunCost& runCost, const std::vector<Geometry>& set,
                      const Rendering& readings, const Material& start, bool withinTheLimit, double& cost) {
    const test::FitterBounds& bounds = boundsOf(model);
    const test::EnergyLimit limit = test::energyLimitOf(model);
    const auto f0Slot = static_cast<std::size_t>(model.getNumSpecularLobeParameters());
    const auto slots = [](Material& m) {
        std::vector<float*> v;
        for (std::vector<float>* values : {&m.diffuse, &m.specular, &m.lobe, &m.fresnel})
            for (float& x : *values) v.push_back(&x);
        if (m.lobe.size() == 2) v.push_back(&m.rotation);
        return v;
    };
    Material base = start;
    const std::size_t n = slots(base).size();
    const auto decode = [&](const Eigen::VectorXd& v) {
        Material m = base;
        const std::vector<float*> s = slots(m);
        for (std::size_t i = 0; i < n; ++i) *s[i] = static_cast<float>(v[static_cast<Eigen::Index>(i)]);
        for (float& c : m.diffuse) c = std::max(c, 0.0f);
        for (float& c : m.specular) c = std::max(c, 0.0f);
        for (std::size_t k = 0; k < m.lobe.size() && k < f0Slot; ++k)
            m.lobe[k] = std::clamp(m.lobe[k], bounds.low[k], bounds.high[k]);
        if (!m.fresnel.empty()) m.fresnel[0] = std::clamp(m.fresnel[0], bounds.low[f0Slot], bounds.high[f0Slot]);
        // The rotation renders alike a half turn on: it stays within one.
        m.rotation = static_cast<float>(std::remainder(static_cast<double>(m.rotation), M_PI));
        if (withinTheLimit)
            limit.hold(m.diffuse.data(), m.specular.data(), m.fresnel.empty() ? 1.0f : m.fresnel[0], m.diffuse.size());
        return m;
    };
    test::ReferenceProblem problem;
    problem.residuals = [&](const Eigen::VectorXd& v) {
        return runCost.residuals(renderAll(model, decode(v), set), readings);
    };
    problem.project = [&](Eigen::VectorXd& v) {
        Material m = decode(v);
        const std::vector<float*> s = slots(m);
        for (std::size_t i = 0; i < n; ++i) v[static_cast<Eigen::Index>(i)] = *s[i];
    };
    problem.valid = [&](const Eigen::VectorXd& v) {
        const Material m = decode(v);
        return std::all_of(m.lobe.begin(), m.lobe.end(), [](float l) { return l > 0.0f; }) &&
               (m.fresnel.empty() || (m.fresnel[0] > 0.0f && m.fresnel[0] < 1.0f));
    };
    Eigen::VectorXd v(static_cast<Eigen::Index>(n));
    {
        const std::vector<float*> s = slots(base);
        for (std::size_t i = 0; i < n; ++i) v[static_cast<Eigen::Index>(i)] = *s[i];
    }
    cost = test::minimizeInDouble(problem, v);
    return decode(v);
}

// A noisy run's costs (noisyCostsOf), all in the check's cost of its fitter (RunCost): at the end,
// at the truth, and at the ends of the check's own minimiser from the truth and from the fit's
// end, each under the check's copy of the energy test. The lowest of the last three is the lowest
// cost the run is judged against. Where the end lies above it by more than the check's slack: how
// far the cost spreads within a few float steps of each value of the end and of the point of that
// lowest cost, the cost's resolution there.
struct NoisyCosts {
    double atEnd = 0.0;
    double atTruth = std::numeric_limits<double>::infinity();
    double fromTruth = std::numeric_limits<double>::infinity();
    double fromEnd = std::numeric_limits<double>::infinity();
    double spreadAtEnd = 0.0;
    double spreadAtTheLowest = 0.0;
    bool dropped = false;  // the energy test dropped an end above the limit
    bool endAboveUnasked = false;  // the fit ends above the limit where the readings do not ask for it
    double lowest() const { return std::min({atTruth, fromTruth, fromEnd}); }
};

// The costs of a noisy run. An end above the energy limit stands only where the readings ask for
// it (the likelihood-ratio test, reference_minimizer.h, on the check's residuals) over the lowest
// end within the limit: of the fit's end, the truth, and the runs held within the limit from the
// truth and from the fit's end, which start where a free run ends above it.
NoisyCosts noisyCostsOf(const std::string& fitter, const Model& model, const SampleSet& set, const Rendering& samples,
                        const Material& fit, const Rendering&, const Material& truth, const Rendering&) {
    NoisyCosts out;
    const RunCost runCost = runCostOf(fitter);
    const auto costOf = [&](const Material& m) { return runCost.cost(renderAll(model, m, set.geometries), samples); };
    out.atEnd = costOf(fit);
    struct Point {
        Material m;
        double cost;
        double* slot;
    };
    std::vector<Point> points = {{truth, costOf(truth), &out.atTruth}};
    for (const auto& [start, slot] : {std::pair{&truth, &out.fromTruth}, std::pair{&fit, &out.fromEnd}}) {
        double c = 0.0;
        const Material end = referenceRun(model, runCost, set.geometries, samples, *start, false, c);
        points.push_back({end, c, slot});
        if (limitExcesses(model, end) == 0) continue;
        const Material held = referenceRun(model, runCost, set.geometries, samples, *start, true, c);
        points.push_back({held, c, slot});
    }
    double within = limitExcesses(model, fit) == 0 ? out.atEnd : std::numeric_limits<double>::infinity();
    const Material* lowestWithin = limitExcesses(model, fit) == 0 ? &fit : nullptr;
    for (const Point& p : points)
        if (limitExcesses(model, p.m) == 0 && p.cost < within) {
            within = p.cost;
            lowestWithin = &p.m;
        }
    if (limitExcesses(model, fit) > 0 && std::isfinite(within))
        out.endAboveUnasked =
            !test::readingsAskFor(within, out.atEnd, freedHalves(model, *lowestWithin, fit),
                                  runCost.freedom(fit, renderAll(model, fit, set.geometries), samples));
    for (const Point& p : points) {
        const int k = limitExcesses(model, p.m) > 0 && lowestWithin ? freedHalves(model, *lowestWithin, p.m) : 0;
        if (k > 0 && std::isfinite(within)) {
            const double freedom = runCost.freedom(p.m, renderAll(model, p.m, set.geometries), samples);
            if (!test::readingsAskFor(within, p.cost, k, freedom)) {
                out.dropped = true;
                continue;
            }
        }
        *p.slot = std::min(*p.slot, p.cost);
    }
    if (!std::isfinite(out.lowest()) || test::reachedMinimum(out.atEnd, out.lowest())) return out;
    const auto moved = [&](const Material& m) { return costOf(m); };
    out.spreadAtEnd = test::costSpreadWithinFloatSteps(fit, valuesOf, moved);
    for (const Point& p : points)
        if (p.cost == out.lowest()) {
            out.spreadAtTheLowest = test::costSpreadWithinFloatSteps(p.m, valuesOf, moved);
            break;
        }
    return out;
}

// What a known limit's mechanism sees of its run.
struct LimitRun {
    const Model& model;
    const Material& truth;
    const Material& fit;
    const Rendering& readings;
    const Rendering& fitted;
    const Rendering& truthRendering;
    bool noisy;
    const NoisyCosts* costs = nullptr;  // where the run is judged at its minimum
    const SampleSet* set = nullptr;
    std::string fitter;
};

// The luminance record's channel: Y of XYZ, the middle band of a spectrum.
std::size_t luminanceChannel(const Material& m) { return m.diffuse.size() == 3 ? 1 : m.diffuse.size() / 2; }

// Specular amount times F0 where the Fresnel factor is not normalised by F0, in the luminance
// channel: what the readings see of the pair.
float specularTimesF0(const Model& model, const Material& m) {
    const float f0 = m.fresnel.empty() || model.hasNormalizedFresnel() ? 1.0f : m.fresnel[0];
    return m.specular[luminanceChannel(m)] * f0;
}

enum class Mechanism {
    EnergyLimit,
    F0OnItsBound,
    F0OnItsLowerBound,
    F0Trade,
    TowardsADielectricF0,
    LuminanceAlone,
    LobeOnTheGrid,
    CielabAtMostTheTruths,
    AboveTheTruthsError,
    SaturatedReading,
    AnotherExactMaterial,
    SaturatedForTheWardFit,
    AlikeToFloatResolution,
    TruthAboveTheLimit,
};



// The readings whose mean lies above the driver's saturation threshold.
std::size_t saturatedIn(const Rendering& readings) {
    return static_cast<std::size_t>(std::count_if(readings.begin(), readings.end(), [](const std::vector<float>& r) {
        return std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(r.size()) > kDriverSaturation;
    }));
}

const char* reasonOf(Mechanism m) {
    switch (m) {
        case Mechanism::EnergyLimit:
            return "the lobe fit ends on its energy limit (diffuse plus specular x F0 at 1 in the luminance record), "
                   "where the cost does not change along the amounts' scale";
        case Mechanism::F0OnItsBound:
            return "F0 ends near its bound of 1 (0.99 or above) on noisy readings: the minimisation again from the "
                   "start's F0 does not lower their cost";
        case Mechanism::F0OnItsLowerBound:
            return "F0 ends at its lower bound of 0.015";
        case Mechanism::F0Trade:
            return "F0 trades with the specular amount along specular x F0, which the readings see too little for the "
                   "rule's allowance: the fit renders them within 1e-3 with specular x F0 within 20 % of the truth's";
        case Mechanism::TowardsADielectricF0:
            return "F0 ends below 0.1 for the metal's 0.9, specular x F0 within 2 % of the truth's: Cook-Torrance's "
                   "amount bound 1 / F0 leaves the trade room towards a dielectric F0";
        case Mechanism::LuminanceAlone:
            return "the luminance record fits within the bound and the colours do not";
        case Mechanism::LobeOnTheGrid:
            return "the lobe fit leaves the lobe at the roughness sampling's grid value";
        case Mechanism::CielabAtMostTheTruths:
            return "the fit's CIELAB error is at most the truth's: the delta-E measure it fits by weighs the channels "
                   "otherwise than relative RMS does";
        case Mechanism::AboveTheTruthsError:
            return "the fits stop in a local minimum, their error of the noisy readings above the truth's";
        case Mechanism::SaturatedReading:
            return "a reading lies above the driver's saturation threshold of 10, a lower bound of what the "
                   "instrument saw: noise-free, the fit renders the other readings within the bound and each such "
                   "reading at or above its value; noisy, the truth renders one of them below its value, which the "
                   "fit may not, and the fit ends at most 1.01 x the same fit's from the truth";
        case Mechanism::AnotherExactMaterial:
            return "a material away from the truth renders the few readings within 1e-3 as the truth does: the "
                   "local rule, which judges the parameters near the truth, does not see it";
        case Mechanism::SaturatedForTheWardFit:
            return "the highlight's readings lie above the Ward fit's saturation threshold of 1, lower bounds of "
                   "what the instrument saw: the fit renders each of them at or above its value and the others "
                   "within 1.5 %, so the readings leave the highlight's height open above them";
        case Mechanism::AlikeToFloatResolution:
            return "the fit renders the noisy readings to float resolution (relative RMS within 1e-4, far below their "
                   "noise), where the cost does not order the ends: the end lies above the lowest cost by no more "
                   "than the cost spreads with each value of the end, or of the point of the lowest cost, moved by up "
                   "to 4 float steps";
        case Mechanism::TruthAboveTheLimit:
            return "the truth lies above the energy limit the fit keeps where the readings do not ask for more (its "
                   "specular amount above F0, for a Fresnel factor normalised by F0): the fit ends within the limit, "
                   "the check's own energy test on its residuals drops every end above it, and the fit ends at the "
                   "minimum within it";
    }
    return "";
}

bool lobeOnTheSamplingGrid(const Model& model, float lobe) {
    const LinearCoefficientsFittingStep step(&model, {});
    const float lo = model.getGlossLowerBound(0), hi = model.getGlossUpperBound(0);
    for (const float v : step.makeLobeCandidates(0.75f * lo + 0.25f * hi, 0.00999999f * lo + 0.99f * hi, 8))
        if (std::abs(v - lobe) <= 1e-6f * std::abs(v)) return true;
    return false;
}

bool holds(Mechanism m, const LimitRun& run) {
    const Material& fit = run.fit;
    const std::size_t y = luminanceChannel(run.truth);
    const bool fresnel = !fit.fresnel.empty();
    switch (m) {
        case Mechanism::EnergyLimit:
            return std::abs(fit.diffuse[y] + specularTimesF0(run.model, fit) - 1.0f) <= 3e-3f;
        case Mechanism::F0OnItsBound:
            return fresnel && run.noisy && fit.fresnel[0] >= 0.99f;
        case Mechanism::F0OnItsLowerBound:
            return fresnel && fit.fresnel[0] <= 0.0152f;
        case Mechanism::F0Trade:
            return fresnel && relativeRms(run.fitted, run.readings) <= kRenderBound &&
                   std::abs(specularTimesF0(run.model, fit) / specularTimesF0(run.model, run.truth) - 1.0f) <= 0.2f;
        case Mechanism::TowardsADielectricF0:
            return fresnel && fit.fresnel[0] < 0.1f && run.truth.fresnel[0] >= 0.5f &&
                   std::abs(specularTimesF0(run.model, fit) / specularTimesF0(run.model, run.truth) - 1.0f) <= 0.02f;
        case Mechanism::LuminanceAlone:
            return relativeRms(run.fitted, run.readings, static_cast<int>(y)) <= (run.noisy ? kNoisyBound : 2.0 * kRenderBound);
        case Mechanism::LobeOnTheGrid:
            return lobeOnTheSamplingGrid(run.model, fit.lobe[0]);
        case Mechanism::CielabAtMostTheTruths:
            return fit.diffuse.size() == 3 &&
                   cielabError(run.fitted, run.readings) <= cielabError(run.truthRendering, run.readings);
        case Mechanism::AboveTheTruthsError:
            return run.noisy && relativeRms(run.fitted, run.readings) > relativeRms(run.truthRendering, run.readings);
        case Mechanism::SaturatedReading: {
            // The driver's tuples judge a reading by its mean over the channels.
            auto mean = [](const std::vector<float>& r) {
                return std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(r.size());
            };
            Rendering seenFit, seenReadings;
            bool fitAtOrAbove = true, truthBelow = false;
            for (std::size_t i = 0; i < run.readings.size(); ++i) {
                if (!(mean(run.readings[i]) > kDriverSaturation)) {
                    seenFit.push_back(run.fitted[i]);
                    seenReadings.push_back(run.readings[i]);
                    continue;
                }
                fitAtOrAbove = fitAtOrAbove && mean(run.fitted[i]) >= mean(run.readings[i]) * (1.0 - 1e-5);
                truthBelow = truthBelow || mean(run.truthRendering[i]) < mean(run.readings[i]);
            }
            if (seenReadings.size() == run.readings.size()) return false;
            if (!run.noisy) return fitAtOrAbove && relativeRms(seenFit, seenReadings) <= kRenderBound;
            return truthBelow && run.costs != nullptr && test::reachedMinimum(run.costs->atEnd, run.costs->fromTruth);
        }
        case Mechanism::AnotherExactMaterial:
            return !run.noisy && relativeRms(run.fitted, run.readings) <= kRenderBound &&
                   relativeRms(run.truthRendering, run.readings) <= kRenderBound;
        case Mechanism::SaturatedForTheWardFit: {
            Rendering seenFit, seenReadings;
            for (std::size_t i = 0; i < run.readings.size(); ++i) {
                const auto& r = run.readings[i];
                if (*std::max_element(r.begin(), r.end()) <= kWardSaturation) {
                    seenFit.push_back(run.fitted[i]);
                    seenReadings.push_back(r);
                    continue;
                }
                for (std::size_t c = 0; c < r.size(); ++c)
                    if (run.fitted[i][c] < r[c]) return false;
            }
            return seenReadings.size() < run.readings.size() && relativeRms(seenFit, seenReadings) <= kNoisyBound;
        }
        case Mechanism::AlikeToFloatResolution:
            return run.noisy && run.costs != nullptr && relativeRms(run.fitted, run.readings) <= kIndistinguishable &&
                   test::withinTheCostsResolution(run.costs->atEnd, run.costs->lowest(), run.costs->spreadAtEnd,
                                                  run.costs->spreadAtTheLowest);
        case Mechanism::TruthAboveTheLimit:
        {
            if (!run.noisy || run.set == nullptr || limitExcesses(run.model, run.truth) == 0 ||
                limitExcesses(run.model, run.fit) > 0)
                return false;
            const NoisyCosts costs = run.costs ? *run.costs
                                               : noisyCostsOf(run.fitter, run.model, *run.set, run.readings, run.fit,
                                                              run.fitted, run.truth, run.truthRendering);
            return costs.dropped && test::reachedMinimum(costs.atEnd, costs.lowest());
        }
    }
    return false;
}

// The limit of the readings that explains a drawn run's miss, judged in every run, listed or not:
// a noisy end that renders its readings to float resolution and lies above the lowest cost by no
// more than the cost spreads with each value of the end, or of the point of the lowest cost, moved
// by up to 4 float steps (the cost cannot order the two); or readings above the driver's saturation threshold, lower bounds, which a noise-free
// fit renders at or above their values with the others within 1e-3, and the truth renders below
// its noisy value while the fit reaches the lowest cost from the truth. None where neither holds.
std::optional<Mechanism> readingsExplain(const LimitRun& run) {
    for (const Mechanism m : {Mechanism::AlikeToFloatResolution, Mechanism::SaturatedReading})
        if (holds(m, run)) return m;
    return std::nullopt;
}

// A run that misses its bounds for a reason not mended yet: one material, fitter and reading set
// (noise-free or noisy), and the mechanism, which the check asserts on that run.
struct KnownLimit {
    const char* fitter;
    const char* family;
    const char* material;
    const char* set;  // the set's label
    bool noisy;
    std::optional<Mechanism> mechanism;  // none: an open miss, a fitter's fault not mended
    const char* detail;  // what the mechanism comes to here, or empty
    double missBound;    // the relative RMS the run stays within; for a run judged at its minimum, its cost's ratio
                         // to the lowest cost (NoisyCosts::lowest)
};

const std::vector<KnownLimit>& knownLimits() {
    static const std::vector<KnownLimit> list = {
        {kSimple, "GGX norm. Fresnel", "metallic", "ZR5F NB 6", true, Mechanism::TruthAboveTheLimit,
         "specular 0.9 at F0 0.6; the fit raises F0 to its specular, 0.91, and its relative RMS of the six noisy "
         "readings (0.0155) lies above the 0.015 bound and the truth's",
         0.0156},
    };
    return list;
}

const KnownLimit* knownLimitOf(const std::string& fitter, const std::string& family, const std::string& material,
                               const std::string& set, bool noisy) {
    for (const KnownLimit& k : knownLimits())
        if (fitter == k.fitter && family == k.family && material == k.material && set == k.set && noisy == k.noisy)
            return &k;
    return nullptr;
}

// The mechanisms that hold on a missed run, for its failure message.
std::string mechanismsOf(const LimitRun& run) {
    std::string out;
    for (int k = 0; k <= static_cast<int>(Mechanism::TruthAboveTheLimit); ++k) {
        const auto m = static_cast<Mechanism>(k);
        if (holds(m, run)) out += std::string(out.empty() ? "" : "; ") + reasonOf(m);
    }
    return out.empty() ? "none of the known mechanisms" : out;
}

// A noisy run reached the minimum of its fitter's cost: at its end no more than 1.01 x the lowest
// of the cost at the truth and at the ends of the check's own minimiser from the truth and from
// the fit's end (determined_parameters.h).
Outcome judgeNoisy(const NoisyCosts& costs, const Rendering& fitted, const Rendering& samples) {
    Outcome o;
    if (test::reachedMinimum(costs.atEnd, costs.lowest())) return o;
    std::ostringstream t;
    t << "cost " << costs.atEnd << " (" << costs.atEnd / costs.lowest() << " x the lowest) above the truth's "
      << costs.atTruth << " and the check's minimiser's from the truth " << costs.fromTruth << " and from the end "
      << costs.fromEnd << (costs.dropped ? ", an end above the energy limit dropped" : "") << " (relative RMS "
      << relativeRms(fitted, samples) << "; " << saturatedIn(samples) << " readings above the driver's threshold)";
    if (costs.spreadAtEnd > 0.0 || costs.spreadAtTheLowest > 0.0)
        t << "; within " << test::kFloatSteps << " float steps of each value the cost spreads by " << costs.spreadAtEnd
          << " at the end and " << costs.spreadAtTheLowest << " at the lowest point";
    o.ok = false;
    o.failure = t.str();
    return o;
}

// A known limit's run: it misses, by no more than its figure, and its mechanism holds; a run
// that comes back makes the limit stale.
// An open miss (no mechanism) is held to its figure alone.
void expectKnownLimit(const std::string& what, const Outcome& o, const LimitRun& run, bool judged,
                      std::optional<Mechanism> mechanism, double missBound, RecoveryTable& table) {
    table.limit(what + (mechanism ? "" : " (open)") + ": " + (o.ok ? "within bounds" : o.failure));
    EXPECT_FALSE(o.ok) << what << ": a listed miss within bounds; remove it";
    const double miss =
        run.costs ? run.costs->atEnd / run.costs->lowest() : test::relativeRms(run.fitted, run.readings);
    EXPECT_LE(miss, missBound) << what << ": the listed miss misses by more than its figure";
    if (mechanism) {
        EXPECT_TRUE(judged && holds(*mechanism, run))
            << what << ": the known limit's mechanism does not hold: " << reasonOf(*mechanism) << "\n  fit   "
            << describe(run.fit);
    }
}

std::uint32_t seedOf(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (char ch : text) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    return h;
}

TEST(FitRecoveryTest, FittersRecoverWhatTheReadingsDetermine) {
    RecoveryTable table;
    std::set<const KnownLimit*> seen;
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        for (const Case& c : materialsOf(family.code, family.name)) {
            for (const SampleSet& set : sampleSets()) {
                if (c.spectral() && !set.spectral) continue;
                const Rendering clean = renderAll(*model, c.material, set.geometries);
                const Determination determination = determinationOf(*model, c.material, set.geometries);
                std::vector<std::string> unjudged;
                for (std::size_t j = 0; j < determination.parameters.size(); ++j)
                    if (std::isinf(allowedDeviation(determination.change[j])))
                        unjudged.push_back(determination.parameters[j].name);
                table.judged(set.label(), unjudged);
                for (bool noisy : {false, true}) {
                    const Rendering samples = noisy ? withNoise(clean, seedOf(c.name + set.name)) : clean;
                    struct Fit {
                        std::string fitter;
                        Material material;
                        Rendering rendering;
                        bool parameters;  // judged by its parameters too
                    };
                    std::vector<Fit> fits;
                    if (!c.spectral()) {
                        Material m = fitSimple(*model, c, set, samples);
                        fits.push_back({kSimple, m, renderAll(*model, m, set.geometries), true});
                    }
                    {
                        DriverResult d = fitByDriver(set, samples, family.code, false);
                        fits.push_back({c.spectral() ? kDriverSpectral : kDriver, d.material, d.rendering, true});
                    }
                    // The ZR9x instruments' own Ward fit, which picks the isotropic or the
                    // anisotropic balanced Ward model by the number of readings; the anisotropic
                    // one starts its lobe with the isotropic one's value.
                    if (family.code == 8 && !c.spectral() && set.wardInstrument) {
                        DriverResult d = fitByDriver(set, samples, family.code, true);
                        fits.push_back({std::string(kWard) + (d.coated ? " (coated)" : ""), d.material, d.rendering,
                                        d.material.lobe.size() >= c.material.lobe.size()});
                    }
                    for (const Fit& f : fits) {
                        // The delta-E metric weighs the channels otherwise than relative RMS: its
                        // noisy runs are judged at the minimum of that metric.
                        std::optional<NoisyCosts> costs;
                        if (noisy && f.fitter == kDriver)
                            costs = noisyCostsOf(f.fitter, *model, set, samples, f.material, f.rendering, c.material,
                                                 clean);
                        Outcome o = costs ? judgeNoisy(*costs, f.rendering, samples)
                                          : judge(*model, determination, noisy, samples, f.rendering,
                                                  f.parameters ? &f.material : nullptr, clean,
                                                  f.fitter.starts_with(kWard)
                                                          ? kWardSaturation
                                                          : std::numeric_limits<double>::infinity());
                        const std::string what = f.fitter + " / " + c.name + " / " + set.label() +
                                                 (noisy ? " / noisy" : "");
                        // As in the drawn check: a noise-free fit that renders the readings within
                        // 1e-4 with a parameter beyond the rule is another material the readings
                        // cannot tell from the truth (in-plane readings see an anisotropic Ward
                        // lobe only through its width along their plane and its height): the table
                        // names both.
                        if (!noisy && !o.ok && relativeRms(f.rendering, samples) <= kIndistinguishable) {
                            table.note("- " + what + ": " + o.failure + "; fit and truth render the readings within " +
                                       "1e-4\n    truth " + describe(c.material) + "\n    fit   " +
                                       describe(f.material));
                            o.ok = true;
                        }
                        table.add(f.fitter, family.name, set.label(), noisy, o.ok);
                        const LimitRun run{*model, c.material, f.material, samples, f.rendering, clean, noisy,
                                           costs ? &*costs : nullptr, &set, f.fitter};
                        const KnownLimit* k = knownLimitOf(f.fitter, family.name, c.materialName, set.label(), noisy);
                        if (k != nullptr) {
                            seen.insert(k);
                            expectKnownLimit(what, o, run, f.parameters, k->mechanism, k->missBound, table);
                            continue;
                        }
                        EXPECT_TRUE(o.ok) << what << ": " << o.failure << "\n  truth " << describe(c.material)
                                          << "\n  fit   " << describe(f.material) << "\n  relative RMS "
                                          << relativeRms(f.rendering, samples)
                                          << "\n  holds: " << (f.parameters ? mechanismsOf(run) : "");
                    }
                }
                // F0 alone, the others held: the hemisphere must see it where the highlight is
                // strong (a normalised Fresnel's F0 only shapes its grazing rise, which a metal's
                // barely has).
                if (set.name == "hemisphere" && !c.material.fresnel.empty() && !model->hasNormalizedFresnel() &&
                    c.material.specular.front() >= 0.5f) {
                    Material changed = c.material;
                    changed.fresnel[0] *= 1.01f;
                    EXPECT_GT(relativeRms(renderAll(*model, changed, set.geometries), clean), 1e-3)
                        << c.name << ": F0 must count as determined on the hemisphere";
                }
            }
        }
    }
    table.print();
    std::printf("Known limits (counted above, each asserting its mechanism, or an open miss):\n");
    if (knownLimits().empty()) std::printf("- none\n");
    for (const KnownLimit& k : knownLimits()) {
        EXPECT_TRUE(seen.count(&k)) << "known limit of no run: " << k.fitter << " / " << k.family << " " << k.material
                                    << " / " << k.set;
        // A noisy run judged at its minimum has its cost over the lowest as its figure, every other
        // one a relative RMS.
        std::printf("- %s / %s %s / %s%s: %s%s%s (%s at most %g)\n", k.fitter, k.family, k.material, k.set,
                    k.noisy ? " / noisy" : "", k.mechanism ? reasonOf(*k.mechanism) : "an open miss",
                    *k.detail ? "; " : "", k.detail,
                    std::string(k.fitter) == kDriver && k.noisy ? "cost over the lowest" : "relative RMS",
                    k.missBound);
    }
    // The count the document states, as the check has it.
    std::printf("Known limits: %zu runs\n", knownLimits().size());
}

// ---- materials drawn over each model's range

struct DrawnCase {
    Case c;
    int index;
    bool metal;
};

// count materials of a family from its fixed-seed draws: F0 over [0.02, 0.99], the even ones
// metals (F0 from 0.5, dark diffuse, a quarter of them with a coloured specular), the odd ones
// dielectrics (F0 below 0.5, log-spaced); diffuse up to 0.9, two of three coloured; the specular
// amount from 10 % of the energy limit (diffuse plus reflected specular at most 1 in every
// channel, and the model's amount bound) up to it; gloss over the model's range less 5 % at either
// end, two of them and a rotation over [0, pi) for an anisotropic model. Each class draws from a
// sequence of its own, indexed by its own count, and decides its colours by coordinates of their
// own: an index parity or residue beside a coordinate of the same base would confine a class to
// part of its range.
std::vector<DrawnCase> drawnMaterials(const test::ModelFamily& family, int count, const std::string& salt = "") {
    using D = test::RangeDraw;
    const auto model = createModel(family.code);
    const bool fresnel = model->hasFresnel() && model->getNumFresnelParameters() > 0;
    const bool normalized = model->hasNormalizedFresnel();
    const bool anisotropic = model->isAnisotropic();
    const FitterValues values = fitterValuesOf(*model);
    const D dielectrics(seedOf(family.name + salt));
    const D metals(seedOf(family.name + " metals" + salt));
    const float glossLo = model->getGlossLowerBound(0), glossHi = model->getGlossUpperBound(0);
    const float inset = 0.05f * (glossHi - glossLo);
    std::vector<DrawnCase> out;
    for (int i = 0; i < count; ++i) {
        const bool metal = fresnel && i % 2 == 0;
        const D& draw = metal ? metals : dielectrics;
        const auto j = static_cast<std::uint64_t>(fresnel ? i / 2 : i);  // the index within the class
        auto u = [&](std::size_t d) { return draw.at(j, d); };
        Material m;
        double f0 = 1.0;
        if (fresnel) {
            f0 = metal ? D::linear(u(0), 0.5, 0.99) : D::logarithmic(u(0), 0.02, 0.5);
            f0 = awayValue(f0, values.f0, 0.99);
            m.fresnel = {static_cast<float>(f0)};
        }
        const double d = awayValue(metal ? D::linear(u(4), 0.001, 0.05) : D::linear(u(4), 0.001, 0.9), values.amount,
                                   0.9);
        const bool colouredDiffuse = u(11) < 2.0 / 3.0;
        for (std::size_t k = 0; k < 3; ++k)
            m.diffuse.push_back(static_cast<float>(colouredDiffuse && k > 0 ? d * D::linear(u(4 + k), 0.3, 1.0) : d));
        const double reflected = fresnel && !normalized ? f0 : 1.0;
        const double limit = std::min<double>((1.0 - d) / reflected, model->getFresnelNormalization(static_cast<float>(f0)));
        const double s = awayValue(D::linear(u(7), 0.1, 1.0) * limit, values.amount, limit);
        const bool colouredSpecular = metal && u(12) < 0.25;
        for (std::size_t k = 0; k < 3; ++k)
            m.specular.push_back(static_cast<float>(colouredSpecular && k > 0 ? s * D::linear(u(7 + k), 0.4, 1.0) : s));
        auto lobeAt = [&](double v) {
            const double g = D::linear(v, glossLo + inset, glossHi - inset);
            return static_cast<float>(awayValue(model->lobeParameterFromGloss(static_cast<float>(g), 0), values.lobe,
                                                std::numeric_limits<double>::max()));
        };
        m.lobe = {lobeAt(u(1))};
        if (anisotropic) {
            m.lobe.push_back(lobeAt(u(2)));
            m.rotation = static_cast<float>(awayValue(D::linear(u(3), 0.0, M_PI), values.rotation, M_PI));
        }
        const std::string name = "draw " + std::to_string(i);
        out.push_back({Case{family.name + " " + name, family.code, m, name}, i, metal});
    }
    return out;
}

// The share of its range that each class's drawn F0 and widths span, in the scale each is drawn
// on (F0 linear for metals, logarithmic for dielectrics; widths linear in gloss), at least 90 %.
void expectTheDrawCoversItsRange(const test::ModelFamily& family, const std::vector<DrawnCase>& drawn) {
    const auto model = createModel(family.code);
    const float glossLo = model->getGlossLowerBound(0), glossHi = model->getGlossUpperBound(0);
    const double inset = 0.05 * (glossHi - glossLo);
    for (const bool metal : {false, true}) {
        std::map<std::string, std::pair<double, double>> spans;  // lowest and highest, scaled into [0, 1]
        auto add = [&](const std::string& what, double scaled) {
            auto [at, fresh] = spans.try_emplace(what, scaled, scaled);
            if (!fresh) at->second = {std::min(at->second.first, scaled), std::max(at->second.second, scaled)};
        };
        for (const DrawnCase& dc : drawn) {
            if (dc.metal != metal) continue;
            const Material& m = dc.c.material;
            if (!m.fresnel.empty())
                add("F0", metal ? (m.fresnel[0] - 0.5) / (0.99 - 0.5)
                                : std::log(m.fresnel[0] / 0.02) / std::log(0.5 / 0.02));
            for (std::size_t k = 0; k < m.lobe.size(); ++k)
                add("width " + std::to_string(k), (model->glossFromLobeParameter(m.lobe[k], 0) - glossLo - inset) /
                                                      (glossHi - glossLo - 2.0 * inset));
        }
        for (const auto& [what, span] : spans)
            EXPECT_GE(span.second - span.first, 0.9)
                << family.name << (metal ? " metals" : " dielectrics") << ": the drawn " << what << " spans "
                << span.first << " to " << span.second << " of its range";
    }
}

// The drawn check's salt: OV_BRDF_SEED_SALT, empty where unset, appended to every text that seeds
// its draws (each family's material draws and each run's noise), so that another salt draws other
// materials and other noise.
std::string seedSalt() {
    const char* salt = std::getenv("OV_BRDF_SEED_SALT");
    return salt == nullptr ? "" : salt;
}

// The families a drawn check takes: every one, or where OV_DRAWN_FAMILY is set, the one it names
// (to run one family's part of the whole draw).
std::vector<test::ModelFamily> familiesTaken() {
    const char* only = std::getenv("OV_DRAWN_FAMILY");
    std::vector<test::ModelFamily> out;
    for (const test::ModelFamily& family : test::fitterFamilies())
        if (only == nullptr || *only == '\0' || family.name == only) out.push_back(family);
    return out;
}

// The draws of a family a check takes: of its first perFamily, every stride-th.
std::vector<DrawnCase> drawsTaken(const test::ModelFamily& family, int perFamily, int stride,
                                  const std::string& salt) {
    std::vector<DrawnCase> out;
    for (const DrawnCase& dc : drawnMaterials(family, perFamily, salt))
        if (dc.index % stride == 0) out.push_back(dc);
    return out;
}

// Every family's drawn materials (of the first perFamily of its draw, every stride-th) on every
// reading set, noise-free and noisy, by the single-BRDF fitter, the driver's multi-angle fit and,
// for the balanced Ward model, the driver's Ward fit. A noise-free run renders within 1e-3 and
// holds what the readings determine; a noisy one reaches the minimum of its fitter's cost
// (noisyCostsOf), and none ends above 2 x it; a miss passes only where the readings explain it
// (readingsExplain), judged on the run itself.
// Prints, one line each, the runs within bounds per fitter and family and per fitter and reading
// set, and every run that misses.
void checkDrawnMaterials(int perFamily, int stride) {
    const std::vector<test::ModelFamily> families = familiesTaken();
    ASSERT_FALSE(families.empty()) << "OV_DRAWN_FAMILY names no family";
    const std::string salt = seedSalt();
    std::printf("Seed salt: \"%s\"\n", salt.c_str());
    // The fits' debug log counts the refinement's runs that reached their iteration cap.
    (void)utils::globalLogger();
    const utils::test::LogCapture log(L"");
    RecoveryTable table;
    int away = 0, drawn = 0, indistinguishable = 0, runs = 0, noisyRuns = 0, dropped = 0, aboveUnasked = 0;
    int explained = 0;  // misses the readings explain (readingsExplain)
    double worstCost = 0.0;
    // Every fitter on every family and reading set it fits, noise-free and noisy; every class.
    std::map<std::tuple<std::string, std::string, std::string, bool>, int> covered;
    std::map<std::pair<std::string, bool>, int> classes;
    std::vector<std::string> missed;
    for (const test::ModelFamily& family : families) {
        const auto model = createModel(family.code);
        const FitterValues values = fitterValuesOf(*model);
        expectTheDrawCoversItsRange(family, drawnMaterials(family, perFamily, salt));
        for (const DrawnCase& dc : drawsTaken(family, perFamily, stride, salt)) {
            const Case& c = dc.c;
            ++classes[{family.name, dc.metal}];
            // No drawn value within 1 % of a fitter's start or candidate.
            bool clear = c.material.fresnel.empty() || test::awayFrom(c.material.fresnel[0], values.f0);
            for (const float l : c.material.lobe) clear = clear && test::awayFrom(l, values.lobe);
            clear = clear && test::awayFrom(c.material.diffuse[0], values.amount) &&
                    test::awayFrom(c.material.specular[0], values.amount);
            if (model->isAnisotropic()) clear = clear && test::awayFrom(c.material.rotation, values.rotation);
            EXPECT_TRUE(clear) << c.name << " lies within 1 % of a fitter value: " << describe(c.material);
            away += clear ? 1 : 0;
            ++drawn;
            for (const SampleSet& set : sampleSets()) {
                const Rendering clean = renderAll(*model, c.material, set.geometries);
                const Determination determination = determinationOf(*model, c.material, set.geometries);
                for (const bool noisy : {false, true}) {
                    const Rendering samples =
                        noisy ? test::withNoise(clean, seedOf(c.name + set.name + salt)) : clean;
                    struct Fit {
                        std::string fitter;
                        Material material;
                        Rendering rendering;
                    };
                    std::vector<Fit> fits;
                    {
                        const Material m = fitSimple(*model, c, set, samples);
                        fits.push_back({kSimple, m, renderAll(*model, m, set.geometries)});
                    }
                    {
                        const DriverResult d = fitByDriver(set, samples, family.code, false);
                        fits.push_back({kDriver, d.material, d.rendering});
                    }
                    if (family.code == 8 && set.wardInstrument) {
                        const DriverResult d = fitByDriver(set, samples, family.code, true);
                        if (!d.coated && d.material.lobe.size() == c.material.lobe.size())
                            fits.push_back({kWard, d.material, d.rendering});
                    }
                    for (const Fit& f : fits) {
                        ++runs;
                        ++covered[{f.fitter, family.name, set.label(), noisy}];
                        std::optional<NoisyCosts> costs;
                        if (noisy) {
                            costs = noisyCostsOf(f.fitter, *model, set, samples, f.material, f.rendering, c.material,
                                                 clean);
                            ++noisyRuns;
                            dropped += costs->dropped ? 1 : 0;
                            aboveUnasked += costs->endAboveUnasked ? 1 : 0;
                            worstCost = std::max(worstCost, costs->atEnd / costs->lowest());
                        }
                        Outcome o = costs ? judgeNoisy(*costs, f.rendering, samples)
                                          : judge(*model, determination, false, samples, f.rendering, &f.material, clean);
                        const std::string run = f.fitter + " / " + family.name + " / draw " +
                                                std::to_string(dc.index) + " / " + set.label();
                        const std::string what = run + (noisy ? " / noisy" : "");
                        // No noisy run ends far above its minimum.
                        if (costs) {
                            EXPECT_LE(costs->atEnd / costs->lowest(), test::kLargestCostRatio) << what << ": " << o.failure;
                        }
                        // A noise-free fit that renders the readings within 1e-4 with a parameter beyond
                        // the rule is another material the readings cannot tell from the truth, which
                        // renders them exactly: the table names both.
                        if (!noisy && !o.ok && relativeRms(f.rendering, samples) <= kIndistinguishable) {
                            table.note("- " + what + ": " + o.failure + "; fit and truth render the readings within " +
                                       "1e-4\n    truth " + describe(c.material) + "\n    fit   " +
                                       describe(f.material));
                            ++indistinguishable;
                            o.ok = true;
                        }
                        table.add(f.fitter, family.name, set.label(), noisy, o.ok);
                        if (!o.ok) {
                            const double figure =
                                costs ? costs->atEnd / costs->lowest() : relativeRms(f.rendering, samples);
                            char text[64];
                            std::snprintf(text, sizeof text, "%s %.3g", costs ? "cost over the lowest" : "relative RMS",
                                          figure);
                            missed.push_back(std::string("Missed run, ") + (noisy ? "noisy: " : "noise-free: ") + run +
                                             ": " + text);
                        }
                        const LimitRun limitRun{*model, c.material, f.material, samples, f.rendering, clean, noisy,
                                                costs ? &*costs : nullptr, &set, f.fitter};
                        if (!o.ok) {
                            if (const std::optional<Mechanism> m = readingsExplain(limitRun)) {
                                table.limit(what + ": " + o.failure + "; " + reasonOf(*m));
                                ++explained;
                                continue;
                            }
                        }
                        EXPECT_TRUE(o.ok) << what << ": " << o.failure << "\n  truth " << describe(c.material)
                                          << "\n  fit   " << describe(f.material) << "\n  relative RMS "
                                          << relativeRms(f.rendering, samples) << "\n  holds: " << mechanismsOf(limitRun);
                    }
                }
            }
        }
    }
    // The share covers every fitter on every family and reading set it fits, noise-free and noisy,
    // and metals and dielectrics of every family with a Fresnel term.
    for (const test::ModelFamily& family : families) {
        const auto model = createModel(family.code);
        for (const SampleSet& set : sampleSets())
            for (const bool noisy : {false, true}) {
                std::vector<const char*> fitters = {kSimple, kDriver};
                // Beyond 22 readings the Ward fit takes the anisotropic model, which this family is not.
                if (family.code == 8 && set.wardInstrument && set.geometries.size() <= 22) fitters.push_back(kWard);
                for (const char* fitter : fitters)
                    EXPECT_GT((covered[{fitter, family.name, set.label(), noisy}]), 0)
                        << "no run of " << fitter << " / " << family.name << " / " << set.label()
                        << (noisy ? " / noisy" : "");
            }
        EXPECT_GT((classes[{family.name, false}]), 0) << family.name << ": no dielectric";
        if (model->hasFresnel() && model->getNumFresnelParameters() > 0) {
            EXPECT_GT((classes[{family.name, true}]), 0) << family.name << ": no metal";
        }
    }
    std::printf("Drawn materials: %d per family, %d of %d at least 1 %% from every fitter value; %d noise-free runs "
                "end on another material that renders the readings within 1e-4\n",
                (perFamily + stride - 1) / stride, away, drawn, indistinguishable);
    table.print();
    table.printLines();
    for (const std::string& m : missed) std::printf("%s\n", m.c_str());
    // The misses by noise and fitter, zero counts included.
    const auto missesOf = [&](const std::string& prefix) {
        return std::count_if(missed.begin(), missed.end(),
                             [&](const std::string& m) { return m.rfind("Missed run, " + prefix, 0) == 0; });
    };
    std::printf("Missed runs, noise-free: %td; single-BRDF %td; multi-angle %td\n", missesOf("noise-free: "),
                missesOf(std::string("noise-free: ") + kSimple), missesOf("noise-free: fitMeasurement, multi-angle"));
    std::printf("Missed runs, noisy: %td; single-BRDF %td; multi-angle %td; Ward %td\n", missesOf("noisy: "),
                missesOf(std::string("noisy: ") + kSimple), missesOf("noisy: fitMeasurement, multi-angle"),
                missesOf(std::string("noisy: ") + kWard));
    // The counts the document states, as the check has them.
    const char* of = stride > 1 ? "the share" : "the draw";
    std::printf("Runs of %s: %d\n", of, runs);
    std::printf("Noisy runs: %d, the worst at %.4g x the lowest cost; in %d of them the energy test dropped an end "
                "above the limit\n",
                noisyRuns, worstCost, dropped);
    // Counted, not judged: the fitters' own energy rule decides their end.
    std::printf("Noisy runs ending above the energy limit where the energy test does not ask for it: %d\n",
                aboveUnasked);
    std::printf("Refinements with a run that reached its iteration cap before the first-order test held: %d\n",
                log.countContaining(L"reached the iteration cap"));
    std::printf("Misses the readings explain: %d runs of %s\n", explained, of);
}

// The share of the draw CI takes: every 7th draw of each family.
TEST(FitRecoveryTest, DrawnMaterialsComeBack) { checkDrawnMaterials(kWholeDrawPerFamily, kShareStride); }

// The check's own minimiser, which the drawn check's noisy runs are judged against, reaches the
// minimum near its start: from a start off the truth in every value by twice the noise (lobes and
// the specular amount 2 % up, the diffuse colour and F0 2 % down), on noise-free readings of a
// metal and a dielectric of every family, in each fitter's cost, it renders them within 1e-4.
TEST(FitRecoveryTest, TheChecksMinimiserReachesTheMinimumOfNoiseFreeReadings) {
    for (const test::ModelFamily& family : test::fitterFamilies()) {
        const auto model = createModel(family.code);
        const std::vector<DrawnCase> drawn = drawnMaterials(family, 2);
        for (const DrawnCase& dc : drawn)
            for (const SampleSet& set : sampleSets()) {
                if (set.label() != "ZR96 6" && set.label() != "ZRK12 12" && set.label() != "hemisphere 240") continue;
                const Rendering clean = renderAll(*model, dc.c.material, set.geometries);
                Material start = dc.c.material;
                for (float& v : start.lobe) v *= 1.02f;
                for (float& v : start.specular) v *= 1.02f;
                for (float& v : start.diffuse) v *= 0.98f;
                for (float& v : start.fresnel) v *= 0.98f;
                for (const char* fitter : {kSimple, kDriver}) {
                    double cost = 0.0;
                    const Material end = referenceRun(*model, runCostOf(fitter), set.geometries, clean, start, false, cost);
                    EXPECT_LE(relativeRms(renderAll(*model, end, set.geometries), clean), kIndistinguishable)
                        << fitter << " / " << dc.c.name << " / " << set.label() << "\n  truth " << describe(dc.c.material)
                        << "\n  end   " << describe(end);
                }
            }
    }
}

// Each class of the whole draw spans its range.
TEST(FitRecoveryTest, TheDrawCoversEachClassRange) {
    for (const test::ModelFamily& family : test::fitterFamilies())
        expectTheDrawCoversItsRange(family, drawnMaterials(family, kWholeDrawPerFamily));
}

// Lobes broader than the roughness sampling's grid reaches (its broadest at a quarter of the gloss
// range): drawn normalised Blinn-Phong materials of such lobes, on the readings where the fits
// handed their specular amount to the diffuse term (6.3 % off before), come back noise-free by
// both fitters; the draw's neighbour of a lobe just above the grid's end (draw 5) stays put.
TEST(FitRecoveryTest, LobesBroaderThanTheRoughnessGridComeBack) {
    const test::ModelFamily* family = nullptr;
    for (const test::ModelFamily& f : test::fitterFamilies())
        if (f.code == 3) family = &f;
    ASSERT_NE(family, nullptr);
    const auto model = createModel(family->code);
    const std::vector<DrawnCase> drawn = drawnMaterials(*family, kWholeDrawPerFamily);
    for (const int index : {5, 8, 52, 53}) {
        const Case& c = drawn[static_cast<std::size_t>(index)].c;
        for (const SampleSet& set : sampleSets()) {
            if (set.label() != "ZR5F NB 6" && set.label() != "Jyxol2 Alpha 6" && set.label() != "ZR-5, Zenoflux GO 5")
                continue;
            const Rendering clean = renderAll(*model, c.material, set.geometries);
            const Determination determination = determinationOf(*model, c.material, set.geometries);
            const Material simple = fitSimple(*model, c, set, clean);
            const DriverResult driver = fitByDriver(set, clean, family->code, false);
            for (const auto& [fitter, fit, rendering] :
                 {std::tuple{kSimple, simple, renderAll(*model, simple, set.geometries)},
                  std::tuple{kDriver, driver.material, driver.rendering}}) {
                const Outcome o = judge(*model, determination, false, clean, rendering, &fit, clean);
                EXPECT_TRUE(o.ok) << fitter << " / " << c.name << " / " << set.label() << ": " << o.failure
                                  << "\n  truth " << describe(c.material) << "\n  fit   " << describe(fit);
            }
        }
    }
}

// A drawn run of the whole draw, noisy: its fitter, family, draw index and reading set.
struct NoisyDrawnRun {
    const char* fitter;
    const char* family;
    int index;
    const char* set;
};

// A noisy drawn run fitted: the truth, the fit's end, the outcome of the judgement at the minimum
// of its fitter's cost, and the run named with both materials.
struct NoisyDrawnFit {
    std::shared_ptr<Model> model;
    Material truth, fit;
    Outcome outcome;
    std::string what;
};

NoisyDrawnFit fitNoisyDrawnRun(const NoisyDrawnRun& run) {
    NoisyDrawnFit out;
    const test::ModelFamily* family = nullptr;
    for (const test::ModelFamily& f : test::fitterFamilies())
        if (f.name == run.family) family = &f;
    if (family == nullptr) {
        ADD_FAILURE() << "no family " << run.family;
        return out;
    }
    out.model = createModel(family->code);
    const Model& model = *out.model;
    const std::vector<DrawnCase> drawn = drawnMaterials(*family, kWholeDrawPerFamily);
    const Case& c = drawn[static_cast<std::size_t>(run.index)].c;
    const SampleSet* set = nullptr;
    for (const SampleSet& s : sampleSets())
        if (s.label() == run.set) set = &s;
    if (set == nullptr) {
        ADD_FAILURE() << "no reading set " << run.set;
        return out;
    }
    out.truth = c.material;
    const Rendering clean = renderAll(model, c.material, set->geometries);
    const Rendering samples = test::withNoise(clean, seedOf(c.name + set->name));
    Rendering fitted;
    if (std::string(run.fitter) == kSimple) {
        out.fit = fitSimple(model, c, *set, samples);
        fitted = renderAll(model, out.fit, set->geometries);
    } else {
        const DriverResult d = fitByDriver(*set, samples, family->code, false);
        out.fit = d.material;
        fitted = d.rendering;
    }
    const NoisyCosts costs = noisyCostsOf(run.fitter, model, *set, samples, out.fit, fitted, c.material, clean);
    out.outcome = judgeNoisy(costs, fitted, samples);
    out.what = std::string(run.fitter) + " / " + run.family + " draw " + std::to_string(run.index) + " / " + run.set +
               "\n  truth " + describe(out.truth) + "\n  fit   " + describe(out.fit);
    return out;
}

// Drawn noisy runs whose ends once stopped with a colour channel at 0, the kink of a packing's
// reflection where difference quotients saw no slope (1.01-1.94 x the lowest cost), reach the
// minimum of their fitter's cost: on few readings, and on the hemisphere's 240, where no other
// start runs; and a driver's end whose descent stopped with the lobe on its rough bound beside
// (1.05 x).
TEST(FitRecoveryTest, AnEndWithAColourAtZeroGoesOnToTheMinimum) {
    const NoisyDrawnRun runs[] = {
        {kSimple, "Blinn-Phong norm.", 40, "ZR-3 JY3W 3"},
        {kSimple, "Cook-Torrance", 54, "Jyxol2 Beta 5"},
        {kSimple, "Cook-Torrance", 54, "hemisphere 240"},
        {kDriver, "Blinn-Phong norm.", 37, "ZR91 3"},
        {kDriver, "Blinn-Phong norm.", 67, "ZR5F NB 6"},
        {kDriver, "Blinn-Phong norm.", 25, "ZR-3 JY3W 3"},
    };
    for (const NoisyDrawnRun& run : runs) {
        const NoisyDrawnFit f = fitNoisyDrawnRun(run);
        EXPECT_TRUE(f.outcome.ok) << f.what << "\n  " << f.outcome.failure;
    }
}

// Few noisy readings leave F0 free to trade with the specular amount, and a run along that valley
// ends above the energy limit, where the lowest end within the limit renders the readings within
// what their noise explains. Drawn noisy runs of truths within the limit that ended there (a GGX
// metal of F0 0.89 and amount 0.17 at the ZRK6 at F0 0.017 and amount 8.9) end within the limit
// and at the minimum of their fitter's cost: by the single-BRDF fitter, and by the driver, which
// keeps the lowest end of its chains and refinements (there the end above the limit came from a
// refinement of its own, or from the lowest of them where another's end within the limit lay
// close; and a GGX plastic on three readings whose lowest other end within the limit lay 3.7 %
// above it, where the end above brought within the limit and refined ends 0.5 % above).
TEST(FitRecoveryTest, NoisyReadingsThatLeaveF0FreeEndWithinTheEnergyLimit) {
    const NoisyDrawnRun runs[] = {
        {kSimple, "GGX", 0, "ZR94 5"},
        {kSimple, "GGX", 2, "ZRK6 6"},
        {kSimple, "GGX height-corr.", 2, "Jyxol2 Beta 5"},
        {kSimple, "GGX norm. Fresnel", 2, "ZR94 5"},
        {kDriver, "GGX", 3, "ZRK6 6"},
        {kDriver, "GGX", 85, "ZR-3 JY3N 3"},
        {kDriver, "GGX height-corr.", 11, "ZR94 5"},
    };
    for (const NoisyDrawnRun& run : runs) {
        const NoisyDrawnFit f = fitNoisyDrawnRun(run);
        ASSERT_FALSE(aboveTheLimit(*f.model, f.truth)) << f.what;
        EXPECT_FALSE(aboveTheLimit(*f.model, f.fit)) << f.what;
        EXPECT_TRUE(f.outcome.ok) << f.what << "\n  " << f.outcome.failure;
    }
}

// The whole draw, whose tables ACCURACY.md holds.
TEST(FitRecoveryTest, DISABLED_TheWholeDrawComesBack) { checkDrawnMaterials(kWholeDrawPerFamily, 1); }

// Readings above the driver's saturation threshold (their mean above 10) are lower bounds: the
// fit renders the others within 1e-3 and none of those below its value, and says once how many
// there were and that it renders them. Two drawn materials whose highlights pass the threshold
// (a normalised Blinn-Phong and a Cook-Torrance dielectric of a large specular amount) and sharp
// Cook-Torrance metals drawn over widths 0.03 to 0.06 and F0 0.5 to 0.99, at the two reading sets
// that see their highlights, through the driver's multi-angle fit; and a sharp Ward metal through
// the ZR9x instruments' Ward fit, whose threshold is 1.
TEST(FitRecoveryTest, SaturatedReadingsAreLowerBounds) {
    struct Row {
        int code;
        std::string name;
        Material material;
    };
    std::vector<Row> rows;
    {
        Material phong;
        phong.diffuse = {0.206935f, 0.173558f, 0.129071f};
        phong.specular = flat(3, 0.745298f);
        phong.lobe = {10.637f};
        rows.push_back({3, "Blinn-Phong norm. draw", phong});
        Material dielectric;
        dielectric.diffuse = {0.195016f, 0.0778161f, 0.0795689f};
        dielectric.specular = flat(3, 6.74168f);
        dielectric.lobe = {0.0581235f};
        dielectric.fresnel = {0.0498664f};
        rows.push_back({19, "Cook-Torrance draw", dielectric});
    }
    using D = test::RangeDraw;
    const auto cookTorrance = createModel(19);
    const D draw(seedOf("sharp Cook-Torrance metals"));
    constexpr int kMetals = 16;
    double lowF0 = 1.0, highF0 = 0.0, lowWidth = 1.0, highWidth = 0.0;
    for (std::uint64_t i = 0; i < kMetals; ++i) {
        const double f0 = D::linear(draw.at(i, 0), 0.5, 0.99), width = D::linear(draw.at(i, 1), 0.03, 0.06);
        const double d = D::linear(draw.at(i, 2), 0.001, 0.05);
        const double limit = std::min<double>((1.0 - d) / f0, cookTorrance->getFresnelNormalization(static_cast<float>(f0)));
        lowF0 = std::min(lowF0, f0);
        highF0 = std::max(highF0, f0);
        lowWidth = std::min(lowWidth, width);
        highWidth = std::max(highWidth, width);
        Material metal;
        metal.diffuse = flat(3, static_cast<float>(d));
        metal.specular = flat(3, static_cast<float>(D::linear(draw.at(i, 3), 0.5, 1.0) * limit));
        metal.lobe = {cookTorrance->lobeParameterFromWidth(static_cast<float>(width))};
        metal.fresnel = {static_cast<float>(f0)};
        rows.push_back({19, "sharp Cook-Torrance metal " + std::to_string(i), metal});
    }
    EXPECT_GE((highF0 - lowF0) / (0.99 - 0.5), 0.9) << "the metals' F0 spans " << lowF0 << " to " << highF0;
    EXPECT_GE((highWidth - lowWidth) / (0.06 - 0.03), 0.9) << "the metals' widths span " << lowWidth << " to " << highWidth;

    auto meanOf = [](const std::vector<float>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    };
    (void)utils::globalLogger();
    // One run: the readings above the threshold are rendered at or above their values, the others
    // within 1e-3, and one warning says so; the number of readings above the threshold.
    auto check = [&](const Row& row, const SampleSet& set, bool ward, double threshold, const char* thresholdText) {
        const auto model = createModel(row.code);
        const Rendering readings = renderAll(*model, row.material, set.geometries);
        const utils::test::LogCapture log(L"");
        const DriverResult fit = fitByDriver(set, readings, row.code, ward);
        const std::string what = row.name + " / " + set.label() + (ward ? " / Ward fit" : "") + "\n  truth " +
                                 describe(row.material) + "\n  fit   " + describe(fit.material);
        Rendering keptFit, kept;
        std::size_t saturated = 0;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (!(meanOf(readings[i]) > threshold)) {
                keptFit.push_back(fit.rendering[i]);
                kept.push_back(readings[i]);
                continue;
            }
            ++saturated;
            for (std::size_t c = 0; c < readings[i].size(); ++c)
                EXPECT_GE(fit.rendering[i][c], readings[i][c] * (1.0 - kRenderBound))
                    << what << "\n  saturated reading " << i << " channel " << c << " rendered below its value";
        }
        EXPECT_LE(relativeRms(keptFit, kept), kRenderBound) << what;
        int warnings = 0;
        for (const auto& line : log.lines()) {
            if (line.text.find(L" of the BRDF fit's ") == std::wstring::npos) continue;
            ++warnings;
            const std::wstring expected =
                L"WARNING: " + std::to_wstring(saturated) + L" of the BRDF fit's " + std::to_wstring(readings.size()) +
                L" samples lie above the saturation threshold of " + ov::from_utf8(thresholdText) +
                L" and were fitted as lower bounds; the fit renders every one of them at or above its value";
            EXPECT_TRUE(line.text == expected) << what << "\n  " << ov::to_utf8(line.text);
        }
        EXPECT_EQ(warnings, saturated > 0 ? 1 : 0) << what << "\n" << log.dump();
        return saturated;
    };
    for (const Row& row : rows) {
        std::size_t saturated = 0;
        for (const std::string name : {"ZR5F OV", "Jyxol2 Beta with 15 degree spectra"})
            saturated += check(row, *std::find_if(sampleSets().begin(), sampleSets().end(),
                                                  [&](const SampleSet& s) { return s.name == name; }),
                               false, kDriverSaturation, "10");
        EXPECT_GT(saturated, 0u) << row.name << ": no reading above the threshold";
    }
    // The Ward fit of the ZR9x instruments takes readings above 1 as saturated: a sharp metallic
    // Ward lobe at the ZR96 and ZR98 readings.
    Material wardMetal;
    wardMetal.diffuse = flat(3, 0.02f);
    wardMetal.specular = {0.9f, 0.8f, 0.7f};
    wardMetal.lobe = {0.15f};
    std::size_t wardSaturated = 0;
    for (const std::string name : {"ZR96", "ZR98"})
        wardSaturated += check({8, "sharp Ward metal", wardMetal},
                               *std::find_if(sampleSets().begin(), sampleSets().end(),
                                             [&](const SampleSet& s) { return s.name == name; }),
                               true, 1.0, "1");
    EXPECT_GT(wardSaturated, 0u) << "no Ward reading above the threshold";
}

// The imaging instruments' readings as the check renders them and as the driver's tuples take
// them, against directions computed apart from each reading's name ([r]<theta>as<aspecular>, the
// light at theta in the x-z plane, the view turned from the mirror direction by the aspecular
// angle, light and view exchanged for "r", then a quarter turn about the normal): the same
// directions in the same order, so a driver miss on these sets is a fit's, not the geometry's.
TEST(FitRecoveryTest, ImagingInstrumentReadingsAreTheDriversTuples) {
    auto named = [](const std::wstring& name) {
        const std::size_t as = name.find(L"as");
        const bool reciprocal = name.front() == L'r';
        const double degree = M_PI / 180.0;
        const double t = std::stod(name.substr(reciprocal ? 1 : 0, as - (reciprocal ? 1 : 0))) * degree;
        const double a = -std::stod(name.substr(as + 2)) * degree;
        // The view in the plane of incidence, turned from the mirror direction (-sin t, 0, cos t)
        // towards the light by -a.
        std::array<double, 3> light{std::sin(t), 0.0, std::cos(t)}, view{-std::sin(t + a), 0.0, std::cos(t + a)};
        if (reciprocal) std::swap(light, view);
        auto turn = [](const std::array<double, 3>& v) { return std::array<double, 3>{-v[1], v[0], v[2]}; };
        return std::pair{turn(light), turn(view)};
    };
    auto near = [](const auto& a, const std::array<double, 3>& b) {
        return std::abs(a[0] - b[0]) < 1e-6 && std::abs(a[1] - b[1]) < 1e-6 && std::abs(a[2] - b[2]) < 1e-6;
    };
    int checked = 0;
    for (const SampleSet& set : sampleSets()) {
        if (dynamic_cast<const m::ZRKxDeviceDescription*>(set.instrument.get()) == nullptr) continue;
        m::Measurement measurement(set.instrument, L"id", L"m");
        m::Measurement::SampleList list;
        for (std::size_t i = 0; i < set.readings.size(); ++i)
            list.push_back(readingOf(set.readings[i], flat(3, 0.1f * static_cast<float>(i + 1))));
        measurement.addSamples(list);
        float diffuseStart = 0.0f, specularStart = 0.0f;
        bool highlight = false;
        std::vector<std::wstring> names;
        const std::vector<Tuple> tuples =
            collectMeasurementTuples(measurement, axf::resource::ColorSpec::xyzE(), diffuseStart, specularStart,
                                     highlight, nullptr, nullptr, false, true, false, 1.0f, false, &names);
        ASSERT_EQ(tuples.size(), set.geometries.size()) << set.label();
        for (std::size_t i = 0; i < tuples.size(); ++i) {
            const std::wstring name = set.readings[i]->getName();
            const auto [light, view] = named(name);
            const std::string what = set.label() + " " + ov::to_utf8(name);
            EXPECT_TRUE(names[i] == name) << what << ": the driver's tuple " << i << " is " << ov::to_utf8(names[i]);
            EXPECT_TRUE(near(set.geometries[i].light, light) && near(set.geometries[i].view, view)) << what;
            EXPECT_TRUE(near(tuples[i].lightDirection, light) && near(tuples[i].viewDirection, view)) << what;
            EXPECT_NEAR(tuples[i].spectrum[1], 0.1f * static_cast<float>(i + 1), 1e-6f) << what;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// The instrument's Ward fit takes a strong highlight for a clear coat. It must write the coat
// where the readings are those of a coated material and leave it out where they are not: a
// sharp uncoated material has such a highlight too.
TEST(FitRecoveryTest, WardFitWritesACoatWhereTheReadingsShowOne) {
    constexpr float kCoatIndex = 1.5f;
    const auto model = createModel(8);
    const brdf::NonRefractiveCCTModel coat;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    Case metallic;
    for (const Case& c : materialsOf(8, "Ward balanced"))
        if (c.materialName == "metallic") metallic = c;
    // Sharp enough that the coat's transmission leaves the highlight strong.
    metallic.material.lobe = {0.15f};
    for (const SampleSet& set : sampleSets()) {
        // The ZR91's three readings and the ZR94's five see too little of the highlight.
        if (!set.wardInstrument || set.geometries.size() < 6) continue;
        for (const bool coated : {false, true}) {
            Rendering samples = renderAll(*model, metallic.material, set.geometries);
            for (std::size_t i = 0; coated && i < samples.size(); ++i) {
                std::array<float, 3> light = set.geometries[i].light, view = set.geometries[i].view;
                const float t = coat.transmittanceTwoWay(normal, kCoatIndex, light.data(), view.data());
                for (float& v : samples[i]) v *= t;
            }
            const DriverResult d = fitByDriver(set, samples, 8, true);
            const std::string what = set.label() + (coated ? " / coated" : " / uncoated");
            EXPECT_EQ(d.coated, coated) << what;
            EXPECT_LE(relativeRms(d.rendering, samples), kRenderBound) << what;
        }
    }
}


// ---- a bright sharp metal and a Blinn-Phong lobe of noisy readings
// A bright sharp metal (GGX chrome: diffuse 0.004, specular 0.95, width 0.07, F0 0.9) on 480
// goniometer readings, the six directions of the ZRKx family and the twelve of the ZRK12, fitted
// by the single-BRDF fitter and the driver's multi-angle fit. On the hemisphere the readings
// determine F0; on the in-plane readings F0 and the specular amount trade along one plane, and
// the fits must render the readings.
TEST(FitRecoveryTest, AChromeComesBack) {
    const int code = 45;
    const auto model = createModel(code);
    Case chrome;
    chrome.name = "GGX chrome";
    chrome.model = code;
    chrome.materialName = "chrome";
    chrome.material.diffuse = flat(3, 0.004f);
    chrome.material.specular = flat(3, 0.95f);
    chrome.material.lobe = {0.07f};
    chrome.material.fresnel = {0.9f};
    std::vector<SampleSet> sets = {test::goniometerSet(480)};
    for (const SampleSet& s : sampleSets())
        if (s.name == "ZRK6" || s.name == "ZRK12") sets.push_back(s);
    ASSERT_EQ(sets.size(), 3u);
    std::printf("| fitter | readings | F0 | specular | lobe | relative RMS |\n|---|---|---|---|---|---|\n");
    for (const SampleSet& set : sets) {
        const Rendering readings = renderAll(*model, chrome.material, set.geometries);
        const Material simple = fitSimple(*model, chrome, set, readings);
        const DriverResult driver = fitByDriver(set, readings, code, false);
        const std::pair<const char*, std::pair<Material, Rendering>> fits[] = {
            {kSimple, {simple, renderAll(*model, simple, set.geometries)}},
            {"fitMultiAngleBrdf", {driver.material, driver.rendering}}};
        for (const auto& [fitter, fit] : fits) {
            const double rms = relativeRms(fit.second, readings);
            std::printf("| %s | %s | %.5g | %.5g | %.5g | %.2g |\n", fitter, set.label().c_str(), fit.first.fresnel[0],
                        fit.first.specular[1], fit.first.lobe[0], rms);
            EXPECT_LE(rms, kRenderBound) << fitter << " / " << set.label();
            if (set.name == "hemisphere") {
                EXPECT_NEAR(fit.first.fresnel[0], 0.9f, 0.009f) << fitter;
            }
        }
    }
}

// Bright metals that once came back wrong, each reporting success: diffuse 0.004, specular 0.95,
// noise-free (the fourth on two sets of three readings; the last, GGX height-correlated, through the
// driver's delta-E fit, which from the roughness sampling's start ended 0.3 % off its readings).
// Each renders its readings within 1e-3.
TEST(FitRecoveryTest, TheReportedBrightMetalsComeBack) {
    struct Row {
        int code;
        float f0, width;
        const char* set;
        const char* fitter;
    };
    const Row rows[] = {{19, 0.8f, 0.15f, "ZR96", kDriver},
                        {19, 0.95f, 0.3f, "hemisphere", kSimple},
                        {45, 0.75f, 0.07f, "ZRK6", kSimple},
                        {45, 0.9f, 0.07f, "ZR91", kDriver},
                        {45, 0.9f, 0.07f, "ZR-3 JY3N", kDriver},
                        {51, 0.75f, 0.3f, "ZRK12", kDriver}};
    std::printf("| model | F0 | width | readings | fitter | result | relative RMS |\n|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        const auto model = createModel(row.code);
        Case metal;
        metal.model = row.code;
        metal.material.diffuse = flat(3, 0.004f);
        metal.material.specular = flat(3, 0.95f);
        metal.material.lobe = {model->lobeParameterFromWidth(row.width)};
        metal.material.fresnel = {row.f0};
        const auto set = std::find_if(sampleSets().begin(), sampleSets().end(),
                                      [&](const SampleSet& s) { return s.name.rfind(row.set, 0) == 0; });
        ASSERT_NE(set, sampleSets().end()) << row.set;
        const Rendering readings = renderAll(*model, metal.material, set->geometries);
        Material fit;
        Rendering rendering;
        if (row.fitter == std::string(kSimple)) {
            fit = fitSimple(*model, metal, *set, readings);
            rendering = renderAll(*model, fit, set->geometries);
        } else {
            const DriverResult d = fitByDriver(*set, readings, row.code, false);
            fit = d.material;
            rendering = d.rendering;
        }
        const double rms = test::relativeRms(rendering, readings);
        std::printf("| %d | %.2f | %.2f | %s | %s | F0 %.4g, specular %.4g | %.2g |\n", row.code, row.f0, row.width,
                    set->label().c_str(), row.fitter, fit.fresnel[0], fit.specular[1], rms);
        EXPECT_LE(rms, kRenderBound) << row.fitter << " / model " << row.code << " F0 " << row.f0 << " / "
                                     << set->label() << ": " << describe(fit);
    }
}

// Dark materials of a draw on few readings, noise-free, through the single-BRDF fitter: a GGX
// height-correlated plastic on every set of 5 to 12 readings, an anisotropic GGX at the ZR94 and
// ZR-5, a rough Cook-Torrance metal at the Brumali's three image directions. Each renders its
// readings within 1e-3.
TEST(FitRecoveryTest, DarkMaterialsOnFewReadingsComeBack) {
    struct Row {
        int code;
        std::vector<float> diffuse;
        float specular;
        std::vector<float> widths;  // lobe parameters where empty
        std::vector<float> lobe;
        float f0;
        std::vector<std::string> sets;  // names' beginnings; empty: every set of 5 to 12 readings
    };
    const Row rows[] = {
        {51, {0.0033f, 0.0033f, 0.0047f}, 0.035f, {}, {0.025f}, 0.155f, {}},
        {46, {0.004f, 0.004f, 0.006f}, 0.05f, {0.292f, 0.026f}, {}, 0.1f, {"ZR94", "ZR-5"}},
        {19, {0.006f, 0.017f, 0.004f}, 1.44f, {}, {0.32f}, 0.6f, {"Brumali"}},
    };
    std::vector<SampleSet> sets = sampleSets();
    {
        SampleSet brumali;
        brumali.name = "Brumali images";
        brumali.geometries = test::instrumentImageGeometries(
            ov::measurement::BrumaliDeviceDescription(ov::measurement::BrumaliDeviceDescription::InstrumentType(), L"1"));
        sets.push_back(brumali);
    }
    std::printf("| model | readings | relative RMS | fit |\n|---|---|---|---|\n");
    for (const Row& row : rows) {
        const auto model = createModel(row.code);
        Case c;
        c.model = row.code;
        c.material.diffuse = row.diffuse;
        c.material.specular = flat(3, row.specular);
        c.material.lobe = row.lobe;
        for (const float w : row.widths) c.material.lobe.push_back(model->lobeParameterFromWidth(w));
        c.material.fresnel = {row.f0};
        for (const SampleSet& set : sets) {
            const bool named = std::any_of(row.sets.begin(), row.sets.end(),
                                           [&](const std::string& n) { return set.name.rfind(n, 0) == 0; });
            if (row.sets.empty() ? set.geometries.size() < 5 || set.geometries.size() > 12 || set.name.rfind("Brumali", 0) == 0
                                 : !named)
                continue;
            const Rendering readings = renderAll(*model, c.material, set.geometries);
            const Material fit = fitSimple(*model, c, set, readings);
            const double rms = test::relativeRms(renderAll(*model, fit, set.geometries), readings);
            std::printf("| %d | %s | %.2g | %s |\n", row.code, set.label().c_str(), rms, describe(fit).c_str());
            EXPECT_LE(rms, kRenderBound) << row.code << " / " << set.label() << ": " << describe(fit);
        }
    }
}

// Bright metals next to the chrome: GGX, GGX height-correlated and Cook-Torrance, diffuse 0.004,
// specular 0.95, F0 0.75 to 0.97 and widths 0.07 to 0.3, noise-free, on every reading set, fitted
// by the single-BRDF fitter and the driver's multi-angle fit: every run renders its readings
// within 1e-3.
TEST(FitRecoveryTest, DISABLED_BrightMetalsComeBack) {
    int runs = 0, within = 0;
    for (const int code : {45, 51, 19}) {
        const auto model = createModel(code);
        for (const float f0 : {0.75f, 0.8f, 0.9f, 0.95f, 0.97f})
            for (const float width : {0.07f, 0.15f, 0.3f}) {
                Case metal;
                metal.model = code;
                metal.materialName = "metal";
                metal.material.diffuse = flat(3, 0.004f);
                metal.material.specular = flat(3, 0.95f);
                metal.material.lobe = {model->lobeParameterFromWidth(width)};
                metal.material.fresnel = {f0};
                for (const SampleSet& set : sampleSets()) {
                    const Rendering readings = renderAll(*model, metal.material, set.geometries);
                    const Material simple = fitSimple(*model, metal, set, readings);
                    const DriverResult driver = fitByDriver(set, readings, code, false);
                    const std::pair<const char*, std::pair<Material, Rendering>> fits[] = {
                        {kSimple, {simple, renderAll(*model, simple, set.geometries)}},
                        {kDriver, {driver.material, driver.rendering}}};
                    for (const auto& [fitter, fit] : fits) {
                        const double rms = test::relativeRms(fit.second, readings);
                        ++runs;
                        within += rms <= kRenderBound ? 1 : 0;
                        EXPECT_LE(rms, kRenderBound) << fitter << " / model " << code << " F0 " << f0 << " width "
                                                     << width << " / " << set.label() << "\n  fit   "
                                                     << describe(fit.first);
                    }
                }
            }
    }
    std::printf("Bright metals: %d of %d runs within 1e-3\n", within, runs);
}

// A fit that ends far from its readings says so once, naming its relative RMS, and returns as
// before: a GGX plastic's six ZRK6 readings with 30 % noise, which no material renders within
// 5 %, fitted by the single-BRDF fitter and the driver's multi-angle and Ward fits (the ZR96's
// readings for the Ward fit), and the noise-free readings, which warn of nothing.
TEST(FitRecoveryTest, AFarFitWarnsOnceWithItsRelativeRms) {
    const int code = 45;
    const auto model = createModel(code);
    Case plastic;
    for (const Case& c : materialsOf(code, "GGX"))
        if (c.materialName == "plastic") plastic = c;
    (void)utils::globalLogger();
    for (const std::string name : {"ZRK6", "ZR96"}) {
        const auto set = std::find_if(sampleSets().begin(), sampleSets().end(),
                                      [&](const SampleSet& s) { return s.name == name; });
        ASSERT_NE(set, sampleSets().end()) << name;
        const Rendering clean = renderAll(*model, plastic.material, set->geometries);
        for (const bool noisy : {false, true})
            for (const float bound : {kFarFitBound, std::numeric_limits<float>::infinity()}) {
                const Rendering readings = noisy ? test::withNoise(clean, 7u, 0.3) : clean;
                const std::string what = set->label() + (noisy ? " / 30 % noise" : "") + " / bound " +
                                         std::to_string(bound);
                auto warnings = [](const utils::test::LogCapture& log) {
                    int n = 0;
                    for (const auto& line : log.lines())
                        n += line.text.find(L"WARNING: the BRDF fit renders its samples with a relative RMS of ") == 0;
                    return n;
                };
                const int expected = noisy && std::isfinite(bound) ? 1 : 0;
                {
                    const utils::test::LogCapture log(L"");
                    const Material m = fitSimple(*model, plastic, *set, readings, bound);
                    EXPECT_EQ(warnings(log), expected) << kSimple << " / " << what << "\n" << log.dump();
                    // The warning names the relative RMS of the fit's colour records, the XYZ readings.
                    if (expected == 1) {
                        const double rms = test::relativeRms(renderAll(*model, m, set->geometries), readings);
                        std::wstring text;
                        for (const auto& line : log.lines())
                            if (line.text.find(L"WARNING: the BRDF fit renders its samples") == 0) text = line.text;
                        const std::size_t at = text.find(L" of ") + 4;
                        EXPECT_NEAR(std::stod(text.substr(at)), 100.0 * rms, 0.006) << what;
                    }
                }
                for (const bool ward : {false, true}) {
                    if (ward && !set->wardInstrument) continue;
                    const utils::test::LogCapture log(L"");
                    const DriverResult d = fitByDriver(*set, readings, ward ? 8 : code, ward, bound);
                    EXPECT_EQ(warnings(log), expected) << (ward ? kWard : kDriver) << " / " << what << "\n"
                                                       << log.dump();
                    EXPECT_FALSE(d.rendering.empty()) << what;
                }
            }
    }
}

// A fit without the energy pass that ends above the energy limit, where its readings ask for it,
// says so once, naming the largest diffuse + F0 x specular of its end: the noise-free ZRK6
// readings of a GGX material that reflects 1.6 x the light at normal incidence, fitted by the
// single-BRDF fitter and the driver's multi-angle fit; the readings of a material within the
// limit warn of nothing.
TEST(FitRecoveryTest, AnEndAboveTheEnergyLimitWarnsOnce) {
    const int code = 45;
    const auto model = createModel(code);
    const auto set = std::find_if(sampleSets().begin(), sampleSets().end(),
                                  [](const SampleSet& s) { return s.name == "ZRK6"; });
    ASSERT_NE(set, sampleSets().end());
    struct Row {
        const char* name;
        Material material;
        bool above;
    };
    const float lobe = model->lobeParameterFromGloss(0.6f, 0);
    const std::vector<Row> rows = {
        {"above the limit", {flat(3, 0.6f), flat(3, 2.0f), {lobe}, {0.5f}}, true},
        {"within the limit", {flat(3, 0.3f), flat(3, 0.5f), {lobe}, {0.5f}}, false},
    };
    (void)utils::globalLogger();
    auto warnings = [](const utils::test::LogCapture& log, double& figure) {
        int n = 0;
        const std::wstring head = L"WARNING: the BRDF fit ends above the energy limit, its diffuse + F0 x specular up to ";
        for (const auto& line : log.lines())
            if (line.text.find(head) == 0) {
                ++n;
                figure = std::stod(line.text.substr(head.size()));
            }
        return n;
    };
    auto largestSum = [](const Material& m) {
        double largest = 0.0;
        for (std::size_t c = 0; c < m.diffuse.size(); ++c)
            largest = std::max(largest, static_cast<double>(m.diffuse[c] + m.fresnel[0] * m.specular[c]));
        return largest;
    };
    for (const Row& row : rows) {
        Case c;
        c.name = row.name;
        c.model = code;
        c.material = row.material;
        const Rendering readings = renderAll(*model, row.material, set->geometries);
        for (const char* fitter : {kSimple, kDriver}) {
            const utils::test::LogCapture log(L"");
            const Material fit = fitter == kSimple ? fitSimple(*model, c, *set, readings)
                                                   : fitByDriver(*set, readings, code, false).material;
            double figure = 0.0;
            EXPECT_EQ(warnings(log, figure), row.above ? 1 : 0) << fitter << " / " << row.name << "\n" << log.dump();
            if (row.above) {
                EXPECT_GT(largestSum(fit), 1.0) << fitter << " / " << row.name << ": " << describe(fit);
                EXPECT_NEAR(figure, largestSum(fit), 2e-3 * largestSum(fit)) << fitter << " / " << row.name;
            }
        }
    }
}

// The normalised Blinn-Phong fit of six in-plane readings of a grey plastic (diffuse 0.2,
// specular 0.75, gloss 0.7) into XYZ, default options otherwise: one reading set with 1 % noise
// that threw "reconstruction of Y channel was not successful (NaN value)!" when a trial step
// took the lobe's log2 exponent past its float overflow, and 200 seeds of such noise.
TEST(FitRecoveryTest, BlinnPhongFitsOfNoisyReadingsStayInTheLobesRange) {
    const int code = 3;
    const auto model = createModel(code);
    Material plastic;
    plastic.diffuse = flat(3, 0.2f);
    plastic.specular = flat(3, 0.75f);
    plastic.lobe = {model->lobeParameterFromGloss(0.7f, 0)};
    SampleSet set;
    set.name = "six in-plane";
    set.instrument = std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1");
    const std::array<float, 3> light{0.707107f, 0.0f, 0.707107f};
    for (const std::array<float, 3>& view : std::vector<std::array<float, 3>>{{-0.866025f, 0.0f, 0.5f},
                                                                             {-0.5f, 0.0f, 0.866025f},
                                                                             {-0.34202f, 0.0f, 0.939693f},
                                                                             {0.0f, 0.0f, 1.0f},
                                                                             {0.5f, 0.0f, 0.866025f},
                                                                             {0.906308f, 0.0f, 0.422618f}}) {
        set.geometries.push_back({light, view});
        set.readings.push_back(test::spotGeometryOf(set.geometries.back()));
    }
    const Rendering reported = {{0.0581502058f, 0.0574563108f, 0.0568665117f},
                                {0.0581438504f, 0.0577907749f, 0.0583122745f},
                                {0.0447053872f, 0.0451402664f, 0.0440376885f},
                                {0.0446576402f, 0.0449880883f, 0.04577085f},
                                {0.0452784821f, 0.0447076634f, 0.0458131954f},
                                {0.0449777693f, 0.046009995f, 0.0441592f}};
    const Rendering clean = renderAll(*model, plastic, set.geometries);
    double worst = 0.0, worstRatio = 0.0;
    for (int seed = -1; seed < 200; ++seed) {
        const Rendering readings = seed < 0 ? reported : withNoise(clean, static_cast<std::uint32_t>(seed));
        DriverResult fit;
        EXPECT_NO_THROW(fit = fitByDriver(set, readings, code, false)) << "seed " << seed;
        if (fit.rendering.empty()) continue;
        ASSERT_EQ(fit.material.lobe.size(), 1u);
        EXPECT_LE(fit.material.lobe[0], 14.0f) << "seed " << seed;
        worst = std::max(worst, relativeRms(fit.rendering, readings));
        // The delta-E fit is judged at the minimum of its metric.
        const NoisyCosts costs = noisyCostsOf(kDriver, *model, set, readings, fit.material, fit.rendering, plastic, clean);
        worstRatio = std::max(worstRatio, costs.atEnd / costs.lowest());
        const Outcome o = judgeNoisy(costs, fit.rendering, readings);
        EXPECT_TRUE(o.ok) << "seed " << seed << ": " << o.failure;
    }
    std::printf("Normalised Blinn-Phong, six readings, 200 seeds of 1 %% noise and the reported set: largest "
                "relative RMS %.3g, largest cost over the lower of the truth's and the fit's from it %.4g\n",
                worst, worstRatio);
}


// Sharp anisotropic Ward lobes on the ZR98's 19 readings, drawn over one width from 0.025 to 0.25,
// the other up to 0.36, specular 0.4 to 0.9 of the energy room and the rotation over [0, pi),
// beside a drawn material whose fits stayed on the roughness sampling's broadest candidate with
// the specular at 0 (widths 0.042 and 0.48): both fitters render the readings within 1e-3. And
// the driver's anisotropic Ward branch at the ZRK12 directions on a material whose lobe those
// readings barely see: it leaves its start and keeps both widths inside the model's range.
TEST(FitRecoveryTest, SharpAnisotropicLobesOnFewReadingsComeBack) {
    using D = test::RangeDraw;
    const int code = 12;
    const auto model = createModel(code);
    const SampleSet& zr98 = *std::find_if(sampleSets().begin(), sampleSets().end(),
                                          [](const SampleSet& s) { return s.name == "ZR98"; });
    std::vector<Material> materials;
    Material reported;
    reported.diffuse = flat(3, 0.447874f);
    reported.specular = flat(3, 0.18787f);
    reported.lobe = {0.0418414f, 0.483407f};
    reported.rotation = 0.446672f;
    materials.push_back(reported);
    const D draw(seedOf("sharp anisotropic Ward"));
    double lowWidth = 1.0, highWidth = 0.0;
    // 27 draws: the sharp width's coordinate (base 3) covers its range to 1 / 27.
    for (std::uint64_t i = 0; i < 27; ++i) {
        Material t;
        const double d = D::linear(draw.at(i, 0), 0.02, 0.5);
        t.diffuse = flat(3, static_cast<float>(d));
        t.specular = flat(3, static_cast<float>(D::linear(draw.at(i, 2), 0.4, 0.9) * (1.0 - d)));
        const double sharp = D::linear(draw.at(i, 1), 0.025, 0.25);
        lowWidth = std::min(lowWidth, sharp);
        highWidth = std::max(highWidth, sharp);
        t.lobe = {static_cast<float>(sharp), static_cast<float>(D::linear(draw.at(i, 3), 0.025, 0.36))};
        t.rotation = static_cast<float>(D::linear(draw.at(i, 4), 0.0, M_PI));
        materials.push_back(t);
    }
    EXPECT_GE((highWidth - lowWidth) / (0.25 - 0.025), 0.9) << "the sharp widths span " << lowWidth << " to " << highWidth;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const Material& t = materials[i];
        const Rendering readings = renderAll(*model, t, zr98.geometries);
        Case c;
        c.model = code;
        c.material = t;
        const Material simple = fitSimple(*model, c, zr98, readings);
        const DriverResult driver = fitByDriver(zr98, readings, code, false);
        EXPECT_LE(relativeRms(driver.rendering, readings), kRenderBound)
            << kDriver << " / material " << i << "\n  truth " << describe(t) << "\n  fit   " << describe(driver.material);
        const double simpleRms = relativeRms(renderAll(*model, simple, zr98.geometries), readings);
        EXPECT_LE(simpleRms, kRenderBound)
            << kSimple << " / material " << i << "\n  truth " << describe(t) << "\n  fit   " << describe(simple);
    }

    Material faint;
    faint.diffuse = {0.732f, 0.819f, 0.170f};
    faint.specular = {0.122f, 0.140f, 0.100f};
    faint.lobe = {0.0290f, 0.162f};
    faint.rotation = 1.456f;
    const SampleSet& zrk12 = *std::find_if(sampleSets().begin(), sampleSets().end(),
                                           [](const SampleSet& s) { return s.name == "ZRK12"; });
    const Rendering readings = renderAll(*model, faint, zrk12.geometries);
    const DriverResult driver = fitByDriver(zrk12, readings, code, false);
    const std::string what = "ZRK12 / " + describe(faint) + "\n  fit " + describe(driver.material);
    EXPECT_LE(relativeRms(driver.rendering, readings), kRenderBound) << what;
    ASSERT_EQ(driver.material.lobe.size(), 2u) << what;
    for (const float width : driver.material.lobe) {
        const float gloss = model->glossFromLobeParameter(width, 0);
        EXPECT_TRUE(gloss >= model->getGlossLowerBound(0) && gloss <= model->getGlossUpperBound(0))
            << "a width outside the model's range: " << what;
    }
    EXPECT_NE(driver.material.specular[1], 0.1f) << "the specular amount stayed at its start: " << what;
}

// The single-BRDF fitter on the driver's own 31-band tuples of the readings, with the flags the
// driver gives it, from the model's own start values: the spectral fit the driver's branch must
// match.
Material fitSpectralSimple(const Model& model, const SampleSet& set, const Rendering& samples) {
    m::Measurement measurement(set.instrument, L"id", L"m");
    m::Measurement::SampleList list;
    for (std::size_t i = 0; i < set.geometries.size(); ++i) list.push_back(readingOf(set.readings[i], samples[i]));
    measurement.addSamples(list);
    BrdfInputTuples<float> tuples = makeTupleSamples(measurement, spectralTarget(), 10.0f, true, false, 1.0f, false);
    const auto metric = metrics::createMetric(0);
    metric->initChannelOrder(tuples);
    Fitter fitter(metric.get(), &model, svbrdffitting::ColorConverter<float>().getLuminanceWeights(kBands), 5000,
                  1e-12f, 0x250);
    Material fit;
    fit.diffuse = flat(kBands, 0.1f);
    fit.specular = flat(kBands, 0.1f);
    fit.lobe.assign(static_cast<std::size_t>(model.getNumSpecularLobeParameters()), 0.0f);
    model.initDefaultSpecularLobeParameters(fit.lobe.data());
    if (model.hasFresnel() && model.getNumFresnelParameters() > 0) {
        fit.fresnel.assign(static_cast<std::size_t>(model.getNumFresnelParameters()), 0.0f);
        model.getInitialFresnel(fit.fresnel.data(), 0);
    }
    float normal[3] = {0.0f, 0.0f, 1.0f}, aux[3] = {0.0f, 0.0f, 1.0f}, auxScalar = 1.0f;
    fitter.fit(tuples, 0.1f, 0.1f, 0.0f, 1.0f, normal, &fit.rotation, fit.diffuse.data(), fit.specular.data(),
               fit.lobe.data(), fit.fresnel.empty() ? nullptr : fit.fresnel.data(), nullptr, nullptr, aux, &auxScalar,
               L"", 0.0f, nullptr, nullptr);
    return fit;
}

// The largest diffuse + F0 x specular over the channels (F0 1 where the Fresnel factor is
// normalised by it): what the energy limit bounds by 1.
double largestReflectance(const Model& model, const Material& m) {
    const float f0 = m.fresnel.empty() || model.hasNormalizedFresnel() ? 1.0f : m.fresnel[0];
    double largest = 0.0;
    for (std::size_t c = 0; c < m.diffuse.size(); ++c)
        largest = std::max(largest, static_cast<double>(m.diffuse[c]) + f0 * m.specular[c]);
    return largest;
}

// Draw i of the coloured brushed materials in 31 bands: diffuse and specular spectra as ramps, up to
// the energy limit in every band, both widths over the gloss range, the rotation over [0, pi), F0
// from 0.02 to 0.99.
Material brushedMaterial(const Model& model, const test::RangeDraw& draw, std::uint64_t i) {
    using D = test::RangeDraw;
    const float lo = model.getGlossLowerBound(0), hi = model.getGlossUpperBound(0);
    Material t;
    t.diffuse = ramp(static_cast<float>(D::linear(draw.at(i, 0), 0.02, 0.4)),
                     static_cast<float>(D::linear(draw.at(i, 1), 0.02, 0.4)));
    const double room = 1.0 - std::max(t.diffuse.front(), t.diffuse.back());
    t.specular = ramp(static_cast<float>(D::linear(draw.at(i, 2), 0.1, 1.0) * room),
                      static_cast<float>(D::linear(draw.at(i, 3), 0.1, 1.0) * room));
    const double inset = 0.05 * (hi - lo);
    t.lobe = lobeOf(model, {static_cast<float>(D::linear(draw.at(i, 4), lo + inset, hi - inset)),
                            static_cast<float>(D::linear(draw.at(i, 5), lo + inset, hi - inset))});
    t.rotation = static_cast<float>(D::linear(draw.at(i, 6), 0.0, M_PI));
    t.fresnel = {static_cast<float>(D::logarithmic(draw.at(i, 7), 0.02, 0.99))};
    return t;
}

// Coloured brushed materials in 31 bands (anisotropic GGX: diffuse and specular spectra drawn as
// ramps, both widths over the gloss range, the rotation over [0, pi), F0 from 0.02 to 0.99), through
// the driver's 31-band branch at the ZR94, the ZRK12 directions and the hemisphere: wherever the
// 31-band single-BRDF fit renders the readings within 1e-3, the driver does too. Every truth lies
// within the energy limit, and so does every fit: where the readings leave F0 free to trade with
// the specular amount (the ZR94's five readings), the fit takes the end within the limit.
TEST(FitRecoveryTest, TheDriversSpectralBranchBringsBackWhatTheSpectralFitDoes) {
    const int code = 46;
    const auto model = createModel(code);
    const test::RangeDraw draw(seedOf("coloured brushed"));
    int runs = 0, simpleWithin = 0, driverWithin = 0;
    for (std::uint64_t i = 0; i < 12; ++i) {
        const Material t = brushedMaterial(*model, draw, i);
        for (const std::string name : {"ZR94", "ZRK12", "hemisphere"}) {
            const SampleSet& set = *std::find_if(sampleSets().begin(), sampleSets().end(),
                                                 [&](const SampleSet& s) { return s.name == name; });
            const Rendering readings = renderAll(*model, t, set.geometries);
            const Material simple = fitSpectralSimple(*model, set, readings);
            const double simpleRms = relativeRms(renderAll(*model, simple, set.geometries), readings);
            const DriverResult driver = fitByDriver(set, readings, code, false);
            const double driverRms = relativeRms(driver.rendering, readings);
            ++runs;
            // The energy pass's own rounding in single precision.
            EXPECT_LE(largestReflectance(*model, simple), 1.0 + 1e-5)
                << "draw " << i << " / " << set.label() << ": " << describe(simple);
            simpleWithin += simpleRms <= kRenderBound ? 1 : 0;
            driverWithin += driverRms <= kRenderBound ? 1 : 0;
            if (simpleRms <= kRenderBound) {
                EXPECT_LE(driverRms, kRenderBound) << "draw " << i << " / " << set.label() << "\n  truth "
                                                   << describe(t) << "\n  single-BRDF fit " << describe(simple)
                                                   << "\n  driver " << describe(driver.material);
            }
        }
    }
    std::printf("Coloured brushed materials in 31 bands: the single-BRDF fit renders %d of %d runs within 1e-3, the "
                "driver %d\n", simpleWithin, runs, driverWithin);
}

// The ZR94's five readings leave F0 free to trade with the specular amount on coloured brushed
// materials of the draw above: every one of 48 draws (truths within the energy limit in every band)
// ends within the limit too, its readings rendered within 1e-3 (draw 29 ran to 1.047 in a band,
// rendering them within 1e-6, before the last refinement kept the limit where they leave it free).
TEST(FitRecoveryTest, WhereTheReadingsLeaveF0FreeTheFitKeepsTheEnergyLimit) {
    const auto model = createModel(46);
    const test::RangeDraw draw(seedOf("coloured brushed"));
    const SampleSet& set = *std::find_if(sampleSets().begin(), sampleSets().end(),
                                         [&](const SampleSet& s) { return s.name == "ZR94"; });
    double largest = 0.0;
    for (std::uint64_t i = 0; i < 48; ++i) {
        const Material t = brushedMaterial(*model, draw, i);
        ASSERT_LE(largestReflectance(*model, t), 1.0 + 1e-6);
        const Rendering readings = renderAll(*model, t, set.geometries);
        const Material fit = fitSpectralSimple(*model, set, readings);
        const double e = largestReflectance(*model, fit);
        largest = std::max(largest, e);
        const std::string what = "draw " + std::to_string(i) + "\n  truth " + describe(t) + "\n  fit   " + describe(fit);
        EXPECT_LE(e, 1.0 + 1e-5) << what;
        EXPECT_LE(relativeRms(renderAll(*model, fit, set.geometries), readings), kRenderBound) << what;
    }
    std::printf("31-band brushed materials at the ZR94: largest diffuse + F0 x specular of 48 fits %.5f\n", largest);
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
    for (const Geometry& g : set) out.push_back({cpa2::evalLobes(p, g.view, g.light)});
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
            if (set.name != "ZR96" && set.name != "ZR98" && set.name != "hemisphere") continue;
            if (set.geometries.size() < static_cast<std::size_t>(1 + 3 * truth.numLobes)) continue;
            const Rendering clean = renderPaint(truth, set.geometries);
            const std::vector<PaintParameter> parameters = paintParametersOf(truth);
            const Sensitivity sensitivity = test::sensitivityOf(
                truth, parameters.size(),
                [&](cpa2::CarPaintBrdfParameters& changed, std::size_t j) { parameters[j].at(changed) *= 1.01f; },
                [&](const cpa2::CarPaintBrdfParameters& changed) { return renderPaint(changed, set.geometries); },
                clean, std::vector<int>(parameters.size(), -1));
            std::vector<double> allowed;
            std::vector<std::string> unjudged;
            for (const double c : test::unexplainedChanges(sensitivity, clean)) {
                allowed.push_back(allowedDeviation(c));
                if (std::isinf(allowed.back())) unjudged.push_back(parameters[allowed.size() - 1].name);
            }
            if (!unjudged.empty()) {
                std::string list;
                for (const auto& u : unjudged) list += (list.empty() ? "" : ", ") + u;
                table.note("- " + paint.name + " on " + set.label() + ": not judged " + list);
            }
            for (bool noisy : {false, true}) {
                const Rendering samples = noisy ? withNoise(clean, seedOf(paint.name + set.name)) : clean;
                const cpa2::CarPaintBrdfParameters fit = fitPaint(paint, set.geometries, samples, 2);
                const double rms = relativeRms(renderPaint(fit, set.geometries), samples);
                std::ostringstream failure;
                if (!(rms <= (noisy ? kNoisyBound : kRenderBound))) failure << "relative RMS " << rms << "; ";
                if (!noisy) {
                    cpa2::CarPaintBrdfParameters t = truth, f = fit;
                    if (fit.numLobes != truth.numLobes) failure << fit.numLobes << " lobes; ";
                    for (std::size_t j = 0; j < parameters.size(); ++j) {
                        if (std::isinf(allowed[j])) continue;
                        const float expected = parameters[j].at(t);
                        const float got = parameters[j].at(f);
                        if (!(std::abs(got - expected) <= allowed[j] * std::abs(expected)))
                            failure << parameters[j].name << " " << got << " for " << expected << " (within "
                                    << 100.0 * allowed[j] << " %); ";
                    }
                }
                table.add(fitter, family, set.label(), noisy, failure.str().empty());
                EXPECT_TRUE(failure.str().empty()) << paint.name << " / " << set.label() << (noisy ? " / noisy" : "")
                                                   << ": " << failure.str() << "\n  truth " << describePaint(truth)
                                                   << "\n  fit   " << describePaint(fit);
            }
        }
    }
    table.print();
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
