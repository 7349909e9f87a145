#include "processing/fitting/measurement/multi_angle_fits.h"

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/utils/console_output.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting {

namespace m = ov::measurement;
using Fitter = brdffitting::SimpleSingleBrdfFitter<minimizer::NormL<2>>;

namespace {

// The rounding of a fit's delta-E error: a share of it from its float sum, and an absolute floor
// far below any reading's noise where the rendering matches the readings exactly.
constexpr float kErrorRoundingShare = 1e-5f;
constexpr float kErrorRounding = 1e-4f;

void logDebug(const std::wstring& text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(1)) << text; }

void log(int severity, const std::string& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(severity))
        << utils::decodeString(text, utils::TextEncoding::Utf8);
}

std::string samplesText(std::size_t n, const char* what = "sample") {
    return (utils::ClassicFormat("%u %s%s") % n % what % (n == 1 ? "" : "s")).str();
}

// A fit of no reading would write its start values as a material: the fit says why no tuple is
// left and fails. Where samples were left out, it says how many it keeps. Saturated readings
// are tuples: they are fitted as lower bounds.
bool haveReadings(const char* fit, const TupleCounts& counts) {
    std::string leftOut;
    const auto add = [&](std::size_t n, const char* what, const char* how) {
        if (n == 0) return;
        leftOut += (leftOut.empty() ? "" : ", ") + samplesText(n, what) + how;
    };
    add(counts.images, "image sample", " skipped");
    add(counts.nearSpecular, "sample", " near the mirror direction excluded");
    if (counts.kept == 0) {
        const std::size_t considered = counts.samples - counts.images - counts.nearSpecular;
        const std::string why =
            counts.withoutReading == 0          ? (leftOut.empty() ? "none to fit" : "none left: " + leftOut)
            : counts.withoutReading == considered ? "none with a reading in the target colour space"
                                                  : (utils::ClassicFormat("%u of them without a reading in the target "
                                                                          "colour space, which leaves none") %
                                                     counts.withoutReading)
                                                        .str();
        log(4, (utils::ClassicFormat("ERROR: the %s has no reading to fit: %s, %s") % fit %
                samplesText(counts.samples) % why)
                   .str());
        return false;
    }
    if (counts.kept < counts.samples)
        log(2, (utils::ClassicFormat("The %s keeps %u of %s: %s") % fit % counts.kept % samplesText(counts.samples) %
                leftOut)
                   .str());
    return true;
}

// The error is the metric's cost, which no bound is stated in; the relative RMS after it is the
// measure of the far-fit warning, which a user can hold against the documented bounds. A fit
// that compared no reading has no such measure.
void logFinished(const std::vector<float>& diffuse, const std::vector<float>& specular, float error,
                 double relativeRms, std::uint64_t readings) {
    logDebug(L"Finished fitting: diffuse=" + valueList(diffuse) + L"; specular=" + valueList(specular));
    std::wostringstream line;
    line.imbue(std::locale::classic());
    line << L"Error: " << error;
    logDebug(line.str());
    std::wostringstream rms;
    rms.imbue(std::locale::classic());
    rms << std::fixed << std::setprecision(2) << L"Relative RMS against the readings fitted: ";
    if (readings == 0)
        rms << L"none, no reading was fitted";
    else
        rms << 100.0 * relativeRms << L" %";
    logDebug(rms.str());
}

brdffitting::LuminanceMatrix luminanceMatrix(std::size_t channels) {
    const svbrdffitting::ColorConverter<float> converter;
    return converter.getLuminanceWeights(channels);
}

float mean(const std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

// From the record whose half vector lies farthest from the normal: its companion value as a
// Lambertian albedo.
float diffuseStartOf(const brdffitting::BrdfInputSamples& samples, float fallback) {
    float start = fallback;
    float lowest = 1.1f;
    const brdffitting::BrdfSampleRecord* record = samples.getMultiChannelHead();
    for (std::uint64_t i = 0; i < samples.getNumSamples(); ++i, record = record->next) {
        const float* light = record->lights()[0].direction;
        float h[3] = {record->viewDirection[0] + light[0], record->viewDirection[1] + light[1],
                      record->viewDirection[2] + light[2]};
        const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        if (length != 0.0f)
            for (float& c : h) c /= length;
        if (h[2] < lowest) {
            lowest = h[2];
            start = static_cast<float>(static_cast<double>(record->companionValue) * std::numbers::pi /
                                       static_cast<double>(light[2]));
        }
    }
    return start;
}

// Saturated readings are lower bounds: where a fit renders one below its value, that reading is
// weighed (the chain's stages fit it as the value it bounds, its last refinement one-sided, so a
// rendering above it costs nothing) and the fit runs again from its starts, until the fit renders
// every saturated reading at or above its value or takes all of them as values. A fit with the
// one-sided term of each saturated reading at its minimum is such a fit: the readings it renders
// below are the ones fitted as values there. fitOnce returns a result with its `saturated`.
template <typename Fit>
auto withSaturatedReadingsAsBounds(brdffitting::BrdfInputTuples<float>& set, const Fit& fitOnce) {
    auto result = fitOnce();
    for (;;) {
        bool more = false;
        for (const std::size_t i : result.saturated.renderedBelow) more = set.fitAsValue(i) || more;
        if (!more) return result;
        result = fitOnce();
    }
}

}  // namespace

std::optional<SpatialSampleSet> collectSpatialSamples(const m::Measurement& measurement) {
    SpatialSampleSet set;
    for (const m::Sample& sample : measurement) {
        if (!sample.isSpatial()) continue;
        const m::Geometry& geometry = sample.getGeometry();
        if (dynamic_cast<const m::BidirectionalImageGeometry*>(&geometry) == nullptr) continue;
        if (geometry.weak_from_this().expired())
            throw std::runtime_error("trying to cast non-shared geometry " +
                                     ov::wstring_to_latin1_strict(geometry.getName()));
        if (set.samples.empty()) {
            const auto& image = dynamic_cast<const m::ImageGeometry&>(geometry);
            set.widthPixels = image.getWidthPixel();
            set.heightPixels = image.getHeightPixel();
            set.heightMM = image.getHeightMM();
            set.widthMM = image.getWidthMM();
        }
        set.samples.push_back(sample.clone().get());
    }
    if (set.samples.empty()) return std::nullopt;
    return set;
}

namespace {

// One fit of the chain, or its start: the values, the chain's error and relative RMS, and the
// cost the chain's last refinement minimises.
struct Try {
    std::vector<float> diffuse, specular, lobe, fresnel;
    float rotation = 0.0f, auxiliaryScalar = 1.0f, error = 0.0f;
    double relativeRms = 0.0, cost = 0.0;
    brdffitting::SaturatedReadings saturated;

    brdffitting::data::FittingData record() {
        brdffitting::data::FittingData r;
        r.rotation = rotation;
        r.diffuseColor = diffuse.data();
        r.specularColor = specular.data();
        r.specularLobeParameters = lobe.empty() ? nullptr : lobe.data();
        r.fresnelParameters = fresnel.empty() ? nullptr : fresnel.data();
        r.auxiliaryScalar = auxiliaryScalar;
        return r;
    }
};

// The single-BRDF chains on one reading set from one start, under the metric of the target.
struct Chains {
    const brdf::LambertBasedBrdfModel<float>& model;
    brdffitting::metrics::FitMetric<float>& metric;
    int metricKind;
    brdffitting::BrdfInputTuples<float>& set;
    const brdffitting::LuminanceMatrix& luminance;
    std::uint32_t flags;
    float diffuseStart, specularStart;
    bool withFresnel;
    std::size_t channels;
    Try start;

    Try fitFrom(std::uint32_t tryFlags) const {
        Try t = start;
        Fitter fitter(&metric, &model, luminance, 5000, 1e-12f, tryFlags);
        fitter.setFarFitBound(std::numeric_limits<float>::infinity());
        // The chains are compared below.
        fitter.setOtherStarts(false);
        float normal[3] = {0.0f, 0.0f, 1.0f};
        float auxiliaryVector[3] = {0.0f, 0.0f, 1.0f};
        t.error = fitter.fit(set, diffuseStart, specularStart, 0.0f, 1.0f, normal, &t.rotation, t.diffuse.data(),
                             t.specular.data(), t.lobe.data(), withFresnel ? t.fresnel.data() : nullptr, nullptr,
                             nullptr, auxiliaryVector, &t.auxiliaryScalar, L"", 0.0f, nullptr, nullptr);
        t.relativeRms = fitter.getRelativeRms();
        t.saturated = fitter.getSaturatedReadings();
        t.cost = brdffitting::jointRefinementCost(model, metric, set, t.record());
        return t;
    }

    bool above(const Try& t) const {
        return brdffitting::aboveTheEnergyLimit(model, t.diffuse.data(), t.specular.data(),
                                                withFresnel ? t.fresnel[0] : 1.0f, channels);
    }

    // The roughness sampling solves for the plain residuals, not the delta-E ones: from its start
    // the delta-E fit can end in another basin (a sharp Blinn-Phong's twelve images left diffuse
    // only, 14 % off them, where the chain from the plain start reaches them). Under that metric
    // the chain also runs without the sampling, and that fit stays where it lowers the cost the
    // chain's last refinement minimises by more than rounding (a noisy gold's lower end, F0 0.97
    // for 0.9, was dropped for a relative RMS 8 % higher, F0 0.023), or lowers the relative RMS
    // too. Where both render the readings exactly their costs differ by rounding, which must not
    // pick one.
    // Each chain's last refinement is the multistart (the stages' end and the lowest cells of its
    // lobe and F0 sampling), run without the energy pass: an end above the limit is kept only where
    // the readings ask for it over the lowest end within it of both chains, as each refinement
    // judges its own end.
    Try best() const {
        std::vector<Try> ends{fitFrom(flags)};
        if (metricKind == 4) ends.push_back(fitFrom(flags & ~0x200u));
        const auto clearlyLower = [](double a, double b) {
            return a < b - std::max(static_cast<double>(kErrorRoundingShare) * b, static_cast<double>(kErrorRounding));
        };
        Try first = ends.front();
        if (ends.size() > 1) {
            const Try& plain = ends.back();
            if (clearlyLower(plain.cost, first.cost) ||
                (plain.cost < first.cost && plain.relativeRms < first.relativeRms))
                first = plain;
        }
        if (!above(first)) return first;
        Try* within = nullptr;
        for (Try& t : ends)
            if (!above(t) && (within == nullptr || t.cost < within->cost)) within = &t;
        brdffitting::JointRefinementOptions rule;
        rule.fitFresnel = withFresnel;
        rule.limitWhereFree = true;
        if (within != nullptr && !brdffitting::readingsAskForTheEndAboveTheLimit(model, metric, luminance.row(0), set,
                                                                                 first.record(), first.cost,
                                                                                 within->record(), within->cost, rule))
            first = *within;
        return first;
    }
};

// The texels' colours of a fit with spatial readings: each pixel's colours fitted with the
// material's lobe, F0 and rotation, from its mean colours, into the diffuse and specular textures.
void fitTheTexels(const SpatialSampleSet& spatial, brdf::svbrdf& representation,
                  const brdffitting::ColorSpecPtr& target, const brdffitting::BrdfInputTuples<float>& fitSet,
                  int metricKind, const brdffitting::LuminanceMatrix& luminance, const Try& material,
                  float clearCoatIor, bool withFresnel, const utils::Progress& progress) {
    const std::size_t channels = target->getNumChannels();
    const double size[2] = {spatial.widthMM, spatial.heightMM};
    const ov::ImageDimensions dimensions(spatial.widthPixels, spatial.heightPixels, 1, channels);
    auto makeTexture = [&](std::int32_t type, const std::string& name) -> float* {
        brdf::SvbrdfLevels& levels = representation.setParameterTexture(
            type, axf::ResourceType(L"Color"), target, 1, size, axf::ImageOrigin(L"BOTTOM_LEFT"), name, true);
        levels.at(0).resize(dimensions);
        return levels.at(0).data();
    };
    float* diffuseTexels = makeTexture(axf::DiffuseColor, "diffuse");
    float* specularTexels = makeTexture(axf::SpecularColor, "specular");

    auto pixelMetric = brdffitting::metrics::createMetric(metricKind);
    pixelMetric->initChannelOrder(fitSet);
    Fitter pixelFitter(pixelMetric.get(), representation.brdfModel.get(), luminance, 5000, 1e-12f, 2);
    // The texels' colour fits do not warn one by one.
    pixelFitter.setFarFitBound(std::numeric_limits<float>::infinity());
    const float d = mean(material.diffuse);
    const float s = mean(material.specular);
    std::vector<float> diffuse(channels), specular(channels), lobe = material.lobe, fresnel = material.fresnel;

    brdffitting::SaturatedReadings pixelsSaturated;
    utils::SubProgress rows(progress.getListener(), 0.4, 1.0, L"", L"");
    for (std::uint64_t r = 0; r < spatial.heightPixels; ++r) {
        for (std::uint64_t c = 0; c < spatial.widthPixels; ++c) {
            const std::vector<Tuple> tuples = collectPixelTuples(spatial.samples, r, c, target);
            brdffitting::BrdfInputTuples<float> pixelSet(1.5f);
            pixelSet.setTuples(tuples);
            // The metric's sample indices follow each pixel's own set.
            pixelMetric->initChannelOrder(pixelSet);
            struct PixelFit {
                brdffitting::SaturatedReadings saturated;
            };
            const PixelFit pixel = withSaturatedReadingsAsBounds(pixelSet, [&] {
                std::fill(diffuse.begin(), diffuse.end(), d);
                std::fill(specular.begin(), specular.end(), s);
                float pixelNormal[3] = {0.0f, 0.0f, 1.0f};
                float pixelRotation = material.rotation;
                float pixelVector[3] = {0.0f, 0.0f, 1.0f};
                float pixelScalar = clearCoatIor;
                (void)pixelFitter.fit(pixelSet, d, s, 0.0f, 1.0f, pixelNormal, &pixelRotation, diffuse.data(),
                                      specular.data(), lobe.data(), withFresnel ? fresnel.data() : nullptr, nullptr,
                                      nullptr, pixelVector, &pixelScalar, L"", 0.0f, nullptr, nullptr);
                return PixelFit{pixelFitter.getSaturatedReadings()};
            });
            pixelsSaturated.add(pixel.saturated);
            const std::size_t offset = channels * (r * spatial.widthPixels + c);
            std::copy(diffuse.begin(), diffuse.end(), diffuseTexels + offset);
            std::copy(specular.begin(), specular.end(), specularTexels + offset);
        }
        rows.setProgress(static_cast<double>(r + 1) / static_cast<double>(spatial.heightPixels));
    }
    // One warning for the texels' readings.
    brdffitting::warnOfSaturatedReadings(pixelsSaturated);
}

}  // namespace

bool fitMultiAngleBrdf(const m::Measurement& measurement, const std::shared_ptr<const m::Measurement>& alternativeSamples,
                       brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target, float clearCoatIor,
                       bool nonRefractiveCoat, float initialF0, int brdfModel, bool spatialFit,
                       const utils::Progress& progress, float farFitBound) {
    const bool coat = clearCoatIor != 1.0f;
    const std::size_t channels = target->getNumChannels();
    const float f0Start = initialF0 > 0.0f ? initialF0 : 0.1f;
    const float specularStart = 0.1f;

    TupleCounts mainCounts, alternativeCounts;
    brdffitting::BrdfInputTuples<float> mainSet =
        makeTupleSamples(measurement, target, 10.0f, true, coat, clearCoatIor, nonRefractiveCoat, nullptr, &mainCounts);
    const float diffuseStart = diffuseStartOf(mainSet, 0.1f);

    std::optional<brdffitting::BrdfInputTuples<float>> alternativeSet;
    if (alternativeSamples)
        alternativeSet.emplace(makeTupleSamples(*alternativeSamples, target, 10.0f, true, coat, clearCoatIor,
                                                nonRefractiveCoat, nullptr, &alternativeCounts));
    brdffitting::BrdfInputTuples<float>& fitSet = alternativeSet ? *alternativeSet : mainSet;
    // Before the model is set: a fit that fails leaves the representation as it was.
    if (!haveReadings("BRDF fit", alternativeSet ? alternativeCounts : mainCounts)) return false;

    representation.setModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(brdfModel)),
                            representation.shadowModelKind);
    const brdf::LambertBasedBrdfModel<float>* model = representation.brdfModel.get();

    const int metricKind = target->isSpectral() ? 0 : 4;
    auto metric = brdffitting::metrics::createMetric(metricKind);
    metric->initChannelOrder(fitSet);
    const brdffitting::LuminanceMatrix luminance = luminanceMatrix(channels);
    const std::uint32_t flags = 0x250u | (initialF0 > 0.0f ? 0x4u : 0u);

    Try start;
    start.diffuse.assign(channels, diffuseStart);
    start.specular.assign(channels, specularStart);
    start.lobe.assign(static_cast<std::size_t>(std::max(model->getNumSpecularLobeParameters(), 0)), 0.0f);
    // Both widths of an anisotropic lobe start at 0.1: a second width of 0 lies outside a Ward
    // lobe's range, where the fit cannot leave it.
    if (!start.lobe.empty())
        std::fill(start.lobe.begin(), model->isAnisotropic() ? start.lobe.end() : start.lobe.begin() + 1, 0.1f);
    start.fresnel.assign(static_cast<std::size_t>(std::max(model->getNumFresnelParameters(), 0)), 0.0f);
    const bool withFresnel = model->hasFresnel() && !start.fresnel.empty();
    if (withFresnel) start.fresnel[0] = f0Start;
    start.auxiliaryScalar = clearCoatIor;

    progress.setProgress(0.2);
    logDebug(L"Start fitting: diffuse init=" + valueList(start.diffuse) + L"; specular init=" +
             valueList(start.specular));

    const Chains chains{*model, *metric, metricKind, fitSet, luminance, flags, diffuseStart, specularStart,
                        withFresnel, channels, start};
    const Try best = withSaturatedReadingsAsBounds(fitSet, [&] { return chains.best(); });
    brdffitting::warnOfAFarFit(best.relativeRms, farFitBound);
    // The chains run without the energy pass.
    brdffitting::warnOfAnEndAboveTheLimit(*model, best.diffuse.data(), best.specular.data(),
                                          withFresnel ? best.fresnel[0] : 1.0f, channels);
    brdffitting::warnOfSaturatedReadings(best.saturated);

    const std::optional<SpatialSampleSet> spatial =
        spatialFit ? collectSpatialSamples(measurement) : std::optional<SpatialSampleSet>();
    progress.setProgress(spatial ? 0.3 : 0.8);
    logFinished(best.diffuse, best.specular, best.error, best.relativeRms, fitSet.getNumSamples());

    metric.reset();
    mainSet.clear();
    if (alternativeSet) alternativeSet->clear();

    // The chain's rotation fit turns an anisotropic lobe: the representation takes that turn.
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const bool result = writeUniformParameterMaps(representation, nullptr, target, up, best.rotation,
                                                  best.diffuse.data(), best.specular.data(), best.lobe, best.fresnel,
                                                  best.auxiliaryScalar, nonRefractiveCoat);
    progress.setProgress(spatial ? 0.4 : 1.0);
    if (!spatial) return result;
    fitTheTexels(*spatial, representation, target, fitSet, metricKind, luminance, best, clearCoatIor, withFresnel,
                 progress);
    return result;
}

namespace {

// One Ward fit of the tuples: the colours, lobe and Fresnel start from what the caller gives
// and hold the result.
struct WardFit {
    std::vector<float> diffuse;
    std::vector<float> specular;
    std::vector<float> lobe;
    std::vector<float> fresnel;
    float rotation = 0.0f;
    float coatIndex = 1.0f;
    double relativeRms = 0.0;  // of the fit's rendering against its samples
    brdffitting::SaturatedReadings saturated;
};

// The Ward fit takes a reading whose mean over the channels lies above this as saturated.
constexpr float kWardSaturation = 1.0f;

void fitWard(const brdf::LambertBasedBrdfModel<float>* model, const std::vector<Tuple>& tuples, float diffuseStart,
             float specularStart, WardFit& fit) {
    const std::shared_ptr<brdffitting::metrics::FitMetric<float>> metric = brdffitting::metrics::createMetric(0);
    // The start amounts come from single readings (the mirror one for the specular amount),
    // from which the lobe fit of many samples falls into a broad false lobe: roughness sampling
    // gives it a start from all samples.
    Fitter fitter(metric.get(), model, luminanceMatrix(3), 5000, 1e-12f, 20 | 0x200);
    // The caller warns of the fit it writes, of the uncoated and the coated candidate.
    fitter.setFarFitBound(std::numeric_limits<float>::infinity());
    // Other starts would take ends that render the saturated highlight far above its readings,
    // lower bounds of what the instrument saw, where the chain's end renders it near them.
    fitter.setOtherStarts(false);
    brdffitting::BrdfInputTuples<float> samples(kWardSaturation);
    samples.setTuples(tuples);
    metric->initChannelOrder(samples);

    const bool withFresnel = model->hasFresnel() && !fit.fresnel.empty();
    logDebug(L"Start fitting: diffuse init=" + valueList(fit.diffuse) + L" ;specular init=" + valueList(fit.specular));
    // Our own decoder: libstdc++'s path::wstring throws for a folder name that is not UTF-8.
    const std::wstring debugName = ov::from_utf8(std::filesystem::current_path().native());
    const WardFit start = fit;
    float error = 0.0f;
    fit = withSaturatedReadingsAsBounds(samples, [&] {
        WardFit f = start;
        float normal[3] = {0.0f, 0.0f, 1.0f};
        float auxiliaryVector[3] = {0.0f, 0.0f, 1.0f};
        error = fitter.fit(samples, diffuseStart, specularStart, 0.0f, 1.0f, normal, &f.rotation, f.diffuse.data(),
                           f.specular.data(), f.lobe.data(), withFresnel ? f.fresnel.data() : nullptr, nullptr,
                           nullptr, auxiliaryVector, &f.coatIndex, debugName, 0.0f, nullptr, nullptr);
        f.relativeRms = fitter.getRelativeRms();
        f.saturated = fitter.getSaturatedReadings();
        return f;
    });
    logFinished(fit.diffuse, fit.specular, error, fit.relativeRms, samples.getNumSamples());
}

// Sum of squares by which the fitted representation, under a non-refracting coat of the fit's
// index, misses the tuples. Readings the fit leaves out as saturated count too, as the lower
// bounds they are (by how far a rendering falls below): both candidates are judged on every
// reading.
double wardMiss(const brdf::LambertBasedBrdfModel<float>* model, const std::vector<Tuple>& tuples,
                const WardFit& fit) {
    const brdf::NonRefractiveCCTModel coat;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    double sum = 0.0;
    std::vector<float> rendered(fit.diffuse.size());
    for (const Tuple& t : tuples) {
        if (t.spectrum.size() != rendered.size()) continue;
        float light[3] = {t.lightDirection[0], t.lightDirection[1], t.lightDirection[2]};
        float view[3] = {t.viewDirection[0], t.viewDirection[1], t.viewDirection[2]};
        model->evaluateBrdf(rendered.data(), rendered.size(), normal, fit.rotation, fit.diffuse.data(),
                            fit.specular.data(), fit.lobe.data(), fit.fresnel.empty() ? nullptr : fit.fresnel.data(),
                            light, view, 1.0f, nullptr, nullptr);
        const float transmitted = coat.transmittanceTwoWay(normal, fit.coatIndex, light, view);
        const bool bound = t.value > kWardSaturation;
        for (std::size_t c = 0; c < rendered.size(); ++c) {
            double d = static_cast<double>(rendered[c]) * transmitted - t.spectrum[c];
            if (bound) d = std::min(d, 0.0);
            sum += d * d;
        }
    }
    return sum;
}

}  // namespace

bool fitWardBrdf(const m::Measurement& measurement, brdf::svbrdf& representation,
                 const brdffitting::ColorSpecPtr& target, bool excludeNearSpecular, float farFitBound) {
    const brdffitting::ColorSpecPtr& xyz = axf::resource::ColorSpec::xyzE();
    float diffuseStart = 0.0f;
    float specularStart = 0.0f;
    bool highlight = false;
    WardFit fit;
    TupleCounts counts;
    const std::vector<Tuple> tuples =
        collectMeasurementTuples(measurement, xyz, diffuseStart, specularStart, highlight, &fit.diffuse,
                                 &fit.specular, excludeNearSpecular, false, false, 1.0f, false, nullptr, &counts);
    if (!haveReadings("Ward fit", counts)) return false;
    // Without a tuple below saturation there is no start: the fit then starts from 0.1.
    auto defaultStart = [](float& diffuse, float& specular, WardFit& f) {
        if (!f.diffuse.empty()) return;
        diffuse = specular = 0.1f;
        f.diffuse.assign(3, 0.1f);
        f.specular.assign(3, 0.1f);
    };
    defaultStart(diffuseStart, specularStart, fit);

    representation.setModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(tuples.size() > 22 ? 12 : 8)),
                            representation.shadowModelKind);
    const brdf::LambertBasedBrdfModel<float>* model = representation.brdfModel.get();

    fit.lobe.assign(static_cast<std::size_t>(std::max(model->getNumSpecularLobeParameters(), 0)), 0.0f);
    if (!fit.lobe.empty()) model->initDefaultSpecularLobeParameters(fit.lobe.data());
    fit.fresnel.assign(static_cast<std::size_t>(std::max(model->getNumFresnelParameters(), 0)), 0.0f);
    if (model->hasFresnel() && !fit.fresnel.empty()) model->getInitialFresnel(fit.fresnel.data(), 0);
    const WardFit start = fit;
    fitWard(model, tuples, diffuseStart, specularStart, fit);

    // A strong highlight suggests a clear coat. The coated candidate is fitted to the readings
    // with the coat's transmission taken out, and the coat is written only when it renders the
    // readings better: a sharp uncoated material has such a highlight too.
    if (highlight) {
        constexpr float kCoatIndex = 1.5f;
        WardFit coated = start;
        coated.diffuse.clear();
        coated.specular.clear();
        bool unused = false;
        float coatedDiffuse = 0.0f;
        float coatedSpecular = 0.0f;
        const std::vector<Tuple> below =
            collectMeasurementTuples(measurement, xyz, coatedDiffuse, coatedSpecular, unused, &coated.diffuse,
                                     &coated.specular, excludeNearSpecular, false, true, kCoatIndex, true);
        defaultStart(coatedDiffuse, coatedSpecular, coated);
        coated.coatIndex = kCoatIndex;
        fitWard(model, below, coatedDiffuse, coatedSpecular, coated);
        if (wardMiss(model, tuples, coated) < wardMiss(model, tuples, fit)) fit = coated;
    }
    brdffitting::warnOfAFarFit(fit.relativeRms, farFitBound);
    brdffitting::warnOfAnEndAboveTheLimit(*model, fit.diffuse.data(), fit.specular.data(),
                                          fit.fresnel.empty() ? 1.0f : fit.fresnel[0], fit.diffuse.size());
    brdffitting::warnOfSaturatedReadings(fit.saturated);

    const float up[3] = {0.0f, 0.0f, 1.0f};
    return writeUniformParameterMaps(representation, xyz, target, up, fit.rotation, fit.diffuse.data(),
                                     fit.specular.data(), fit.lobe, fit.fresnel, fit.coatIndex, true);
}

}  // namespace KORVELT::fitting
