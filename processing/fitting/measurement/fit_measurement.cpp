/*
 * Routes a measurement to one of several reflectance fits by asking its instrument's run-time
 * type, in a fixed order in which the first match returns. An imaging multi-angle fit is carried
 * out here, from input data through options and fitter to a possible warning, while the Ward,
 * sphere-pair, single-sample and global fits are delegated. Each route writes into the caller's
 * representation and reports success as a bool. Small helpers pick the samples a route needs and
 * fix the options of the spatial fitters.
 */
#include "processing/fitting/measurement/fit_measurement.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <omp.h>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/measurement/multi_angle_fits.h"
#include "processing/fitting/measurement/single_angle_fits.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting {

namespace m = ov::measurement;

namespace {

// Model code of the spatial fit and of the single-sample fit, whatever brdfModel the caller's
// options name.
constexpr std::int32_t kGgx = 45;

// Process-wide: the settings stay in force after the fit, for the caller's later fits too.
void setSvbrdfFittingThreads() {
    omp_set_num_threads(omp_get_num_procs());
    // Lets a parallel region started inside another one get its own team, as deep as the runtime
    // supports, instead of running on one thread.
    omp_set_max_active_levels(omp_get_supported_active_levels());
}

// A single-angle or sphere instrument has no spatial fit: one sample stands for every pixel.
void warnOfTheSingleSampleRoute(const m::DeviceDescription& instrument, const m::Sample& sample) {
    // The caller has already narrowed the instrument to sphere or single-angle, so one failed cast
    // is enough to name the other kind.
    const bool sphere = dynamic_cast<const m::SphereDeviceDescription*>(&instrument) != nullptr;
    BOOST_LOG_SEV(KORVELT::utils::globalLogger(), KORVELT::utils::logSeverity(3))
        << L"WARNING: the spatial fit asked is not made for \"" << instrument.getName() << L"\", a "
        << (sphere ? L"sphere" : L"single-angle")
        << L" instrument: it takes the single-sample fit of its last reflectance sample \"" << sample.getName()
        << L"\" (GGX with a fixed lobe), the same parameters for every pixel";
}

}  // namespace

// Builds on the struct's defaults, so a field not assigned here follows any change to them. The
// metric codes match the choice fitMultiAngleBrdf makes for the same kind of target.
svbrdffitting::SvbrdfFittingOptions driverSvbrdfFittingOptions(bool spectralTarget) {
    svbrdffitting::SvbrdfFittingOptions options;
    options.numThreads = omp_get_num_procs();
    // FitMetric for spectra, DeltaEMetric for colours.
    options.metricType = spectralTarget ? 0 : 4;
    options.colorViewAngleThreshold = 0.0f;
    // A fixed start: the initialF0 of MeasurementFittingOptions reaches the global multi-angle fit
    // but not this one.
    options.initialF0 = 0.04f;
    options.nonlinearNormalFit = false;
    options.fitColorSeparately = true;
    options.specularColorSamplingFlag = false;
    options.nonlinearColorFit = true;
    return options;
}

svbrdffitting::ClusterFittingOptions driverClusterFittingOptions() {
    svbrdffitting::ClusterFittingOptions options;
    options.refineSpecularPerPixel = false;
    options.scaleColorByIntegral = false;
    return options;
}

// Each match overwrites the one before, which is how the last of a kind wins: reflectance R1,
// gloss G1, reflectance R2 gives R2 with G1. Samples of neither kind are passed over. The pair
// shares ownership, so its samples outlive the loop.
ReflectanceGlossPair findReflectanceAndGlossSamples(const m::Measurement& measurement) {
    ReflectanceGlossPair pair;
    for (const m::Measurement::SamplePointer& sample : measurement.getSamples()) {
        if (dynamic_cast<const m::GlossSample*>(sample.get().get()) != nullptr)
            pair.gloss = sample.get();
        else if (dynamic_cast<const m::ReflectanceSample*>(sample.get().get()) != nullptr)
            pair.reflectance = sample.get();
    }
    if (!pair.reflectance) throw std::runtime_error("BRDF to measurement fitting expected a reflectance sample");
    return pair;
}

// Returns an empty pair instead of throwing, which lets fitMeasurement try it first and fall back
// to the single-sample fit.
SphereSamplePair findSphereSamplePair(const m::Measurement& measurement) {
    SphereSamplePair pair;
    if (measurement.getNumSamples() < 2 ||
        dynamic_cast<const m::SphereDeviceDescription*>(&measurement.getInstrument()) == nullptr)
        return pair;
    for (const m::Measurement::SamplePointer& sample : measurement.getSamples()) {
        if (dynamic_cast<const m::ReflectanceSample*>(sample.get().get()) == nullptr) continue;
        // The pointer form of the cast yields null for any other geometry, so such a sample is
        // skipped rather than ending the search with an exception.
        const auto* sphere = dynamic_cast<const m::SphereGeometry*>(&sample->getGeometry());
        if (sphere == nullptr) continue;
        (sphere->isSpecularExcluded() ? pair.specularExcluded : pair.specularIncluded) = sample.get();
    }
    // Drops a half-filled pair: two specular-included readings and no excluded one give two nulls,
    // not one usable pointer.
    if (!pair.specularIncluded || !pair.specularExcluded) pair = SphereSamplePair{};
    return pair;
}

bool fitMultiAngleSvbrdf(const m::Measurement& measurement, brdf::svbrdf& representation,
                         const brdffitting::ColorSpecPtr& target, bool clustered, const KORVELT::utils::Progress& progress) {
    const bool spectral = target->isSpectral();
    // Checked first, so a refused request leaves the representation and the OpenMP settings as
    // they were.
    if (clustered && spectral) throw std::runtime_error("Spectral clustering is not supported");

    svbrdffitting::ZRKSvbrdfInputData<float> input(
        measurement, {spectral, svbrdffitting::ColorCorrectionMode::DampedRotationScale});

    // Passing the representation's own shadowModelKind back in keeps the caller's shadowing choice
    // while the model changes.
    representation.setModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(kGgx)), representation.shadowModelKind);
    representation.physicalSize = {input.getWidthMM(), input.getHeightMM()};

    const svbrdffitting::SvbrdfFittingOptions options = driverSvbrdfFittingOptions(spectral);
    setSvbrdfFittingThreads();

    const brdffitting::InputColorSpace colorSpace(target);
    // Owned here, so it goes on every path out, exceptions of the fit included.
    std::unique_ptr<svbrdffitting::SvbrdfFitterL2> fitter;
    // Both fitters are held through the base pointer, so the fit and the warning below are shared
    // by the two routes.
    if (clustered)
        fitter = std::make_unique<svbrdffitting::ClusterSvbrdfFitterL2>(colorSpace, options, driverClusterFittingOptions());
    else
        fitter = std::make_unique<svbrdffitting::SvbrdfFitterL2>(colorSpace, options);
    fitter->fitSvbrdf(input, representation, progress);
    // Asked only after the fit has run; an empty text means there is nothing to log. The text is
    // UTF-8 and the log takes wide strings, hence the decoding.
    const std::string warning = fitter->farFitWarning();
    if (!warning.empty())
        BOOST_LOG_SEV(KORVELT::utils::globalLogger(), KORVELT::utils::logSeverity(3))
            << KORVELT::utils::decodeString(warning, KORVELT::utils::TextEncoding::Utf8);
    return true;
}

bool fitMeasurement(const m::Measurement& measurement, const std::shared_ptr<const m::Measurement>& alternativeSamples,
                    brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target,
                    const MeasurementFittingOptions& options, const KORVELT::utils::Progress& progress) {
    if (measurement.getNumSamples() == 0) {
        BOOST_LOG_SEV(KORVELT::utils::globalLogger(), KORVELT::utils::logSeverity(4)) << L"No measurement samples found for Svbrdf fitting!";
        return false;
    }

    const m::DeviceDescription& instrument = measurement.getInstrument();
    // Tested before the general instrument kinds, so that the option can claim the device first.
    // With the option off, a ZR9x device goes on to the tests below.
    if (dynamic_cast<const m::ZR9xDeviceDescription*>(&instrument) != nullptr && options.instrumentSpecificFit)
        return fitWardBrdf(measurement, representation, target, options.excludeNearSpecular, options.farFitBound);

    if (dynamic_cast<const m::SphereDeviceDescription*>(&instrument) != nullptr ||
        dynamic_cast<const m::SingleAngleDeviceDescription*>(&instrument) != nullptr) {
        // Comes back empty for a single-angle instrument too, which then continues with the
        // single-sample fit.
        const SphereSamplePair sphere = findSphereSamplePair(measurement);
        if (sphere.specularIncluded && sphere.specularExcluded)
            return fitSpherePair(sphere.specularIncluded, sphere.specularExcluded, representation, target,
                                 options.specularLobeParameter, options.clearCoatIor, options.nonRefractiveCoat,
                                 progress);

        // Throws when there is no reflectance sample, so the pointer can be dereferenced below
        // without a check.
        const ReflectanceGlossPair samples = findReflectanceAndGlossSamples(measurement);
        std::vector<float> lobe{options.specularLobeParameter};
        float specular = options.specularAmount;
        // A usable gloss reading replaces lobe and specular amount together; without one, or when
        // it yields no lobe, both stay at the caller's options, by default 0.04 and 0.
        if (samples.gloss) {
            const std::optional<std::pair<float, float>> fromGloss =
                ggxLobeFromGlossSample(static_cast<const m::GlossSample&>(*samples.gloss));
            if (fromGloss) {
                lobe[0] = fromGloss->first;
                specular = fromGloss->second;
            }
        }
        if (options.spatialFit) warnOfTheSingleSampleRoute(instrument, *samples.reflectance);
        // Always GGX here: brdfModel belongs to the multi-angle fit.
        const bool fitted = fitReflectanceSample(samples.reflectance, kGgx, representation, target, specular, lobe,
                                                 options.clearCoatIor, options.nonRefractiveCoat, progress);
        // The distance is measured on the representation just written, so a failed fit is not
        // judged. No RMS means no warning. The last argument says whether there is a coat: true
        // for an index of 1.5, false for 1.0.
        if (fitted)
            if (const std::optional<double> rms =
                    relativeRmsOfReadings(measurement, representation, target, options.clearCoatIor != 1.0f))
                brdffitting::warnOfAFarFit(*rms, options.farFitBound);
        return fitted;
    }

    if (dynamic_cast<const m::MultiAngleDeviceDescription*>(&instrument) != nullptr) {
        // With spatialFit on, spatialFitter 0 goes to the global fit below, 2 to the clustered
        // fitter and any other value to the per-pixel one. The spatial fitters receive neither the
        // alternative samples nor the coat, F0 and model options.
        if (options.spatialFit && options.spatialFitter != 0)
            return fitMultiAngleSvbrdf(measurement, representation, target, options.spatialFitter == 2, progress);
        return fitMultiAngleBrdf(measurement, alternativeSamples, representation, target, options.clearCoatIor,
                                 options.nonRefractiveCoat, options.initialF0, options.brdfModel, options.spatialFit,
                                 progress, options.farFitBound);
    }
    return false;
}

}  // namespace KORVELT::fitting
