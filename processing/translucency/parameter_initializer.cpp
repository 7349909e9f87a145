/*
 * Estimates each channel's absorption and scattering from a few mean readings per curve, by
 * fitting a Kubelka-Munk layer instead of simulating. setData must come first; initialize then
 * checks the channel count, turns the data sets into samples, hands them to the virtual
 * computeParameters and writes the checked coefficients into the material. The Kubelka-Munk
 * subclass fits one channel after another and returns the coefficients with the measured and
 * modelled spectra, which serve only the closing log lines. Failures are thrown as exceptions, and
 * the material may by then have been changed.
 */
#include "processing/translucency/parameter_initializer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <tuple>

#include "libs/base/string_conversion.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/detail/ascii_case.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/lab_converter.h"
#include "processing/translucency/spectral_cook_torrance_model.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

// Above it the fit has not described the data at all.
constexpr double largestInitialError = 10000.0;

// The sample of a curve at relative height f of the curve's span on its piece, measured over
// the band of +-halfWidth of that span around it.
InitializerSample sampleOfCurve(const FittingBase::DataSet& set, const RegionValues& curve, double f, double halfWidth,
                                std::size_t channels) {
    // Must come before the bounds are read. Missing geometry and an index past the last piece end
    // in the same error.
    if (!set.geometry || curve.tag2 >= set.geometry->getPieceCount()) throw std::runtime_error("Invalid piece index");
    const double* box = set.geometry->getPieceBounds(curve.tag2);
    const double y0 = box[1];
    const double h = box[4] - box[1];
    // Only the length of the curve's span is used; the span is laid centred on the piece. With a
    // piece from y = -10 to 10 and regions covering -5 to 5, p is 0.5; f = 0.25 gives at = 0.375,
    // so y = -2.5, and a halfWidth of 0.15 gives the band -4 to -1.
    const auto [c0, c1] = yRangeOfRegions(curve.regions);
    const double p = (c1 - c0) / h;
    const double at = (f - 0.5) * p + 0.5;

    InitializerSample s;
    s.position = {meanRegionX(curve.regions), y0 + h * at, box[5]};
    s.cameraPosition = set.cameraPosition;
    s.lightSource = set.lightSource;
    s.thickness = set.geometry->getPieceThickness(curve.tag2);
    std::vector<double> mean(curve.channels);
    curve.meanOverBand(y0 + h * (at - halfWidth * p), y0 + h * (at + halfWidth * p), mean.data());
    // The result has exactly the requested number of channels: a curve with fewer leaves zeros at
    // the end, one with more is cut, so the copy stays inside both vectors.
    s.measured.assign(channels, 0.0);
    std::copy_n(mean.begin(), std::min(channels, mean.size()), s.measured.begin());
    return s;
}

// The simple model's readings of a very white chip come above 1 (they are scaled up against the
// surface's losses), which no layer reflects: the fit would run to an infinite layer whose start
// the refinement cannot use. Above 0.9 a reflectance approaches 1 instead, smoothly and in order.
constexpr double reflectanceKnee = 0.9;

// Leaves the knee with slope 1, so there is no kink, and nears 1 from below. A reading of 1.0 is
// 0.1 above the knee: expm1(-1) is -0.632 and the result 0.963; a reading of 1.2 gives 0.995.
// Readings up to the knee, negative ones and NaN come back unchanged.
double intoLayerRange(double v) {
    if (!(v > reflectanceKnee)) return v;
    return reflectanceKnee - (1.0 - reflectanceKnee) * std::expm1(-(v - reflectanceKnee) / (1.0 - reflectanceKnee));
}

std::vector<double> valuesOf(const RenderSpectrumT<float>& spectrum) {
    return std::vector<double>(spectrum.values, spectrum.values + spectrum.checkedCount());
}

// The channel of a checked coefficient: finite and not below 0 (-0 passes).
float checkedCoefficient(double value, const char* name, int channel) {
    // Tested after narrowing, as the colours are built from floats: a double too large for float
    // becomes infinite and is refused, while a negative value too small for float rounds to -0 and
    // passes.
    const float v = static_cast<float>(value);
    if (!std::isfinite(v) || v < 0.0f)
        throw std::runtime_error(detail::formatClassic(
            "Result from parameter initialization (%s=%.3f) invalid for channel %d", name, v, channel));
    return v;
}

}  // namespace

ParameterInitializer::ParameterInitializer(std::shared_ptr<const Metric> metric_) : metric(std::move(metric_)) {}

// Copies the list but shares the data sets it points to, so later changes to a set are seen by
// initialize.
void ParameterInitializer::setData(const DataSetList& sets, const SpectralConfig& config) {
    dataSets = sets;
    spectralConfig = config;
}

// Appends to samples without clearing it; when a set is refused, the samples of the sets before it
// stay in place.
void ParameterInitializer::collectSamples(std::vector<InitializerSample>& samples) const {
    for (const auto& pointer : dataSets) {
        const FittingBase::DataSet& set = *pointer;
        // Taken from the measured curves, also for the branches that read simpleModelCurves. With
        // no measured curve it is 0, and the samples then carry no measured values.
        const std::size_t channels = set.curves.empty() ? 0 : set.curves.front().channels;
        // A set without a light source counts as not lit from below.
        const bool lightBelow = set.lightSource && set.lightSource->isBelowSample();
        // The cast of a missing backing gives null, so such a set falls through to the
        // transmission test. For a black-and-white backing the side of the light is not looked at.
        if (const auto* bw = dynamic_cast<const BlackAndWhiteBackingDefinition*>(set.backing.get())) {
            const Vector3d up{0.0, 0.0, 1.0};
            const std::vector<double> white =
                valuesOf(SpectralCookTorranceModel::fromModel(bw->whiteModel, spectralConfig).albedo(up));
            const std::vector<double> black =
                valuesOf(SpectralCookTorranceModel::fromModel(bw->blackModel, spectralConfig).albedo(up));
            // The lower quarter lies over the backing's black half (y < 0), the upper over its white.
            for (const RegionValues& curve : set.simpleModelCurves) {
                // The two bands cover 0.10 to 0.40 and 0.60 to 0.90 of the curve's span, which
                // leaves out its ends and the middle fifth, where black meets white.
                samples.push_back(sampleOfCurve(set, curve, 0.25, 0.15, channels));
                samples.back().backingReflectance = black;
                samples.push_back(sampleOfCurve(set, curve, 0.75, 0.15, channels));
                samples.back().backingReflectance = white;
            }
        } else if (!set.backing && lightBelow) {
            // backingReflectance stays empty for these samples, so whoever uses a sample must test
            // transmission before indexing it.
            for (const RegionValues& curve : set.curves) {
                samples.push_back(sampleOfCurve(set, curve, 0.5, 0.2, channels));
                samples.back().transmission = true;
            }
        } else if (const auto* diffuse = dynamic_cast<const PerfectlyDiffuseBackingDefinition*>(set.backing.get());
                   diffuse != nullptr && !lightBelow) {
            // Converted once for the set, as the same backing lies under all its curves. The band
            // of 0.5 +- 0.2 below takes the middle 40 percent of each span.
            const std::vector<double> reflectance = valuesOf(fromSpectrum(diffuse->reflectance, spectralConfig));
            for (const RegionValues& curve : set.simpleModelCurves) {
                samples.push_back(sampleOfCurve(set, curve, 0.5, 0.2, channels));
                samples.back().backingReflectance = reflectance;
            }
        } else {
            // Reached by a set with no backing that is not lit from below, by a diffuse backing
            // lit from below, and by other kinds of backing.
            throw std::runtime_error("Unsupported dataset in initializer");
        }
    }
}

// The old sigma_a, sigma_s and g are overwritten before the fit, so a caller that needs them after
// an exception must keep a copy. Only the first curve of the first data set is compared with the
// configured channel count.
void ParameterInitializer::initialize(TranslucentMaterial& material, utils::ProgressListener* listener) {
    // Without a curve there is no channel count to agree with.
    if (dataSets.empty() || dataSets.front()->curves.empty() ||
        dataSets.front()->curves.front().channels != static_cast<std::uint64_t>(spectralConfig.channelCount))
        throw std::runtime_error("Data channel count mismatch");
    const int n = spectralConfig.channelCount;
    material.sigmaA = spectralConfig.makeUniformColor();
    material.sigmaS = spectralConfig.makeUniformColor();

    const utils::Progress progress(listener);
    progress.setActionText(std::wstring(L"Compute data for simple model"));
    std::vector<InitializerSample> samples;
    collectSamples(samples);
    progress.setProgress(0.1);
    progress.setActionText(std::wstring(L"Determine parameters"));
    material.phaseG = 0.0;

    Result result;
    {
        // The block ends the fit's share of the progress range, 0.1 to 1, before the outcome is
        // judged.
        const utils::SubProgress fit(listener, 0.1, 1.0, std::wstring(), std::wstring());
        computeParameters(result, material, samples, fit.getListener());
    }
    // A NaN compares false with the limit, so finiteness is tested on its own.
    if (!std::isfinite(result.meanError) || result.meanError > largestInitialError)
        throw std::runtime_error(
            detail::formatClassic("Initial error too high (%.1f), maybe broken data", result.meanError));

    const auto spec = material.sigmaA.getColorSpec();
    std::vector<float> sigmaA(static_cast<std::size_t>(n), 0.0f);
    std::vector<float> sigmaS(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const auto& pair = result.channelParameters.at(static_cast<std::size_t>(i));
        sigmaA[static_cast<std::size_t>(i)] = checkedCoefficient(pair.first, "sigma_a", i);
        sigmaS[static_cast<std::size_t>(i)] = checkedCoefficient(pair.second, "sigma_s", i);
        // Both colours are rebuilt in every pass, so when a channel is refused the material holds
        // the accepted ones and 0 for the rest: a bad channel 2 leaves 0 and 1 set.
        material.sigmaA = axf::resource::UniformColor(sigmaA, spec);
        material.sigmaS = axf::resource::UniformColor(sigmaS, spec);
    }

    // The material is complete here; what follows only computes figures for the log.
    if (listener == nullptr) return;
    listener->log(detail::formatClassic(L"Optimization error: %.1f\n", result.meanError));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const LabConverter converter(spectralConfig, white);
    double deltaE = 0.0;
    double relative = 0.0;
    const std::size_t count = result.measuredSpectra.size();
    for (std::size_t s = 0; s < count; ++s) {
        const RenderSpectrumT<float>& m = result.measuredSpectra[s];
        const RenderSpectrumT<float>& p = result.modelledSpectra.at(s);
        deltaE += converter.deltaE94(m.values, p.values, static_cast<std::size_t>(m.checkedCount()));
        // The 0.0001 keeps a measured 0 from dividing by zero and hardly matters otherwise:
        // measured 0.5 against modelled 0.45 gives 0.05 / 0.5001, about 10 percent. The mean is
        // taken over the channels first, then over the samples, so each sample weighs the same.
        float rel = 0.0f;
        for (int c = 0; c < m.count; ++c)
            rel += std::abs(m.values[c] - p.values[c]) / (std::abs(m.values[c]) + 0.0001f);
        relative += rel / static_cast<float>(m.count);
    }
    const double samplesCount = static_cast<double>(count);
    listener->log(detail::formatClassic(L"DeltaE: %.1f\n", deltaE / samplesCount));
    listener->log(detail::formatClassic(L"Relative error: %.1f %%\n", 100.0 * relative / samplesCount));
    listener->setProgress(1.0);
}

std::shared_ptr<ParameterInitializer> createParameterInitializer(const std::string& name,
                                                                 std::shared_ptr<const Metric> metric) {
    if (detail::upperAscii(name) == "KUBELKA-MUNK")
        return std::make_shared<ParameterInitializerKubelkaMunk>(std::move(metric), 3, true);
    throw std::runtime_error("Unknown initializer type: " + name);
}

// Both bases need the metric, so it is copied to each and not moved. In this class
// setAccumulationMode changes the fitter's accumulationType and leaves the base's accumulationMode
// alone.
ParameterInitializerKubelkaMunk::ParameterInitializerKubelkaMunk(std::shared_ptr<const Metric> metric_,
                                                                 int transformType_, bool variant)
    : ParameterInitializer(metric_),
      KubelkaMunkFitter(metric_, 2),
      transformType(transformType_),
      transformVariant(variant) {}

// Needs a fresh result: channelParameters is replaced, but the spectra are appended to what is
// there. The fits are kept because the second loop goes sample by sample and needs every channel's
// layer at once.
void ParameterInitializerKubelkaMunk::computeParameters(Result& result, const TranslucentMaterial&,
                                                        const std::vector<InitializerSample>& samples,
                                                        utils::ProgressListener* listener) {
    const int n = spectralConfig.channelCount;
    result.channelParameters.assign(static_cast<std::size_t>(n), {0.0, 0.0});
    std::vector<ChannelFit> fits(static_cast<std::size_t>(n));
    double errorSum = 0.0;
    for (int j = 0; j < n; ++j) {
        // With 3 channels, channel 1 gets 1/3 to 2/3 of this range, which is 0.4 to 0.7 of the
        // range initialize was given.
        const utils::SubProgress channel(listener, static_cast<double>(j) / n, static_cast<double>(j + 1) / n,
                                         std::wstring(), std::wstring());
        const ChannelFit fit = fitChannel(j, samples, channel.getListener());
        fits[static_cast<std::size_t>(j)] = fit;
        result.channelParameters[static_cast<std::size_t>(j)] = {fit.sigmaA, fit.sigmaS};
        errorSum += fit.error;
        if (listener != nullptr) listener->setProgress(static_cast<double>(std::min(j + 1, n)) / n);
    }
    // With no channels this is 0 / 0, a NaN, which initialize refuses.
    result.meanError = errorSum / n;

    for (const InitializerSample& s : samples) {
        RenderSpectrumT<float> measured;
        RenderSpectrumT<float> modelled;
        measured.fill(0.0f, n);
        modelled.fill(0.0f, n);
        for (int j = 0; j < n; ++j) {
            const std::size_t c = static_cast<std::size_t>(j);
            const KubelkaMunk::Parameters& km = fits[c].km;
            // The raw reading is stored, while fitChannel compresses reflectances above 0.9. A
            // reading of 1.1 is fitted as 0.986 but stays 1.1 here, so the logged DeltaE and
            // relative error include that difference.
            measured.values[j] = static_cast<float>(s.measured.at(c));
            modelled.values[j] =
                static_cast<float>(s.transmission ? km.transmittance(s.thickness, slabCount)
                                                  : km.reflectance(s.backingReflectance.at(c), s.thickness));
        }
        result.measuredSpectra.push_back(measured);
        result.modelledSpectra.push_back(modelled);
    }
}

ParameterInitializerKubelkaMunk::ChannelFit ParameterInitializerKubelkaMunk::fitChannel(
    int channel, const std::vector<InitializerSample>& samples, utils::ProgressListener* listener) const {
    const std::size_t c = static_cast<std::size_t>(channel);
    std::vector<KubelkaMunkFitter::Sample> one;
    one.reserve(samples.size());
    // Transmittances go in uncompressed, with 0 as a filler for the backing. A later data set with
    // fewer channels than configured ends here in std::out_of_range from at.
    for (const InitializerSample& s : samples)
        one.push_back({s.thickness, s.transmission ? s.measured.at(c) : intoLayerRange(s.measured.at(c)),
                       s.transmission ? 0.0 : s.backingReflectance.at(c), s.transmission});

    ChannelFit fit;
    std::tie(fit.km, fit.error) = fitKubelkaMunk(one, listener);
    // Must follow the fit, as it converts the K and S just stored in fit.km.
    std::tie(fit.sigmaA, fit.sigmaS) = transformKubelkaMunk(fit.km, transformType, transformVariant);

    if (debugEnabled) {
        std::ofstream out(ov::to_utf8(debugFilePath(detail::formatClassic("kubelka-munk_chan%02d.txt", channel))));
        // A debug file that cannot be written is no reason to stop the estimation.
        if (out) {
            // Keeps a global locale with a decimal comma or digit grouping from changing the
            // numbers.
            out.imbue(std::locale::classic());
            out << fit.km.K << ' ' << fit.km.S << '\n' << fit.sigmaA << ' ' << fit.sigmaS << '\n';
            // The measured column shows the value the fit saw: a reflectance of 1.0 appears as
            // 0.963.
            for (const KubelkaMunkFitter::Sample& s : one) {
                const double model = s.isTransmittance ? fit.km.transmittance(s.thickness, 100)
                                                       : fit.km.reflectance(s.backing, s.thickness);
                out << s.thickness << ' ' << s.backing << ' ' << s.measured << ' ' << model << '\n';
            }
        }
    }
    return fit;
}

}  // namespace KORVELT::translucency
