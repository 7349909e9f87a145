/*
 * Binds settings-file text to plain records and turns the filled record into a ready metric,
 * initializer and optimizer. Values flow in one direction: the option builders hand the library
 * pointers to members, notifying writes the parsed values there, createMetric derives the shared
 * metric, accumulation mode, transformation and engine settings from them, and the const factories
 * copy those into the objects they build. The factories don't derive anything on demand, so
 * createMetric has to run after the options are notified and again after a later change to the
 * names, thresholds, factors or sampling values.
 */
#include "processing/translucency/estimation_settings.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <istream>
#include <stdexcept>

#include <boost/program_options.hpp>

#include "libs/base/string_conversion.h"
#include "processing/translucency/all_parameter_refiner.h"
#include "processing/translucency/detail/ascii_case.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/per_channel_fine_adjust.h"
#include "processing/translucency/per_channel_parameter_refiner.h"

namespace po = boost::program_options;

namespace KORVELT::translucency {

namespace {

// Narrow text decoded as UTF-8 into the wide member, on notify like the typed values.
po::typed_value<std::string>* utf8Into(std::wstring& member) {
    // The lambda holds a reference to the member, so the record has to outlive the description and
    // the notify call. There is no default, so the notifier does not run for an option that is
    // absent and the member keeps its text.
    return po::value<std::string>()->notifier([&member](const std::string& text) { member = ov::from_utf8(text); });
}

// Binds an option to a member and uses the member's present value as its default. The default is
// copied when the option is declared: with ior at 1.48, notifying without an "ior" line writes
// 1.48 back. A member changed between declaring and notifying is therefore reset to the earlier
// value.
template <class T>
po::typed_value<T>* withCurrent(T& member) {
    return po::value<T>(&member)->default_value(member);
}

// Everything of an engine's settings but its type.
void fillSampling(EngineSettings& engine, int maxRayDepth, int minRRDepth, double minVertexProb, double minPathProb,
                  int numSamples, int numSamplesMax, double accuracy) {
    // The two probabilities are neighbouring doubles and the counts are plain ints, so a swapped
    // argument compiles silently; check the order at both calls in createMetric.
    engine.maxRayDepth = maxRayDepth;
    engine.minRRDepth = minRRDepth;
    engine.minVertexProb = minVertexProb;
    engine.minPathProb = minPathProb;
    engine.numSamples = numSamples;
    engine.numSamplesMax = numSamplesMax;
    engine.accuracy = accuracy;
}

}  // namespace

// The index is bound without a default, unlike ior, so leaving it out keeps the record's -1 and a
// caller can still tell "not given" from material 0.
po::options_description addInputOptions(InputOptions& options) {
    po::options_description description;
    description.add_options()
        ("in,i", utf8Into(options.in), "directory with VYR7 images or CxF file")
        ("out,o", utf8Into(options.out), "output AxF filename")
        ("chip,c", utf8Into(options.chip), "file with chip definition")
        ("ior", withCurrent(options.ior), "index of refraction of material")
        ("index", po::value<int>(&options.index),
         "the material index in case the input defines multiple materials (default: all or first, depending on --out)");
    return description;
}

// Both options write into the caller's record through its address, so the record must not move or
// die before the values are notified.
po::options_description addApertureOptions(ApertureOptions& options) {
    po::options_description description;
    description.add_options()
        ("aperture", withCurrent(options.aperture), "diameter of the instrument aperture")
        ("auto-thickness", utf8Into(options.autoThickness),
         "regular expression to determine chip thickness from measurement name");
    return description;
}

// Reads all three groups from one stream. Nothing reaches the records until the last step: syntax
// errors, unknown names and numbers that don't convert throw while parsing or storing, which
// leaves the three records as they were.
void readSettingsFile(std::istream& in, InputOptions& input, ApertureOptions& aperture, EstimationSettings& settings) {
    po::options_description description("Settings file options");
    // One combined description is needed because the parser rejects names it does not know;
    // parsing the groups one after another would make each refuse the options of the others.
    description.add(addInputOptions(input)).add(addApertureOptions(aperture)).add(settings.addOptions());
    po::variables_map values;
    // Storing converts the text to the typed values and fills in defaults for absent options. A
    // scalar given twice in the file is an error here, while the two vector options collect their
    // repeated lines in file order.
    po::store(po::parse_config_file(in, description), values);
    po::notify(values);
}

EstimationSettings::EstimationSettings() = default;

// Declares the settings record's options under dotted names, so a line "global-iters = 5" below a
// "[refine]" heading sets "refine.global-iters". The members are bound by address, so this object
// must stay in place until the values are notified. The initializer's name has no option, so a
// settings file cannot change it.
po::options_description EstimationSettings::addOptions() {
    po::options_description description("Settings file options");
    // The names are what existing settings files contain: renaming one makes files that use it
    // fail as unknown. The two downsampling lists have no default and stay as they are when
    // absent; both are composing, so values from a further stored source are appended instead of
    // ignored.
    description.add_options()
        ("init.km-depth-slabs", withCurrent(kmDepthSlabs),
         "number of depth slabs for the discretized Kubelka-Munk equations")
        ("init.km-tries-refl", withCurrent(kmTriesReflectance),
         "Number of randomized tries for Kubelka-Munk initializer if only reflectance data is present")
        ("init.km-tries-transm", withCurrent(kmTriesTransmittance),
         "Number of randomized tries for Kubelka-Munk initializer if transmittance data is present")
        ("init.km-try-min-coeff", withCurrent(kmTryMinCoefficient),
         "Minimum S or K to try in a randomized fitting try in the Kubelka-Munk initializer")
        ("init.km-try-max-coeff", withCurrent(kmTryMaxCoefficient),
         "Maximum S or K to try in a randomized fitting try in the Kubelka-Munk initializer")
        ("refine.function-tol", withCurrent(functionTolerance), "function tolerance in refine optimizations")
        ("refine.gradient-step", withCurrent(gradientStep), "function tolerance in refine optimizations")
        ("refine.trust-region-start", withCurrent(trustRegionStart), "start size of trust region in refine optimizations")
        ("refine.trust-region-max", withCurrent(trustRegionMax), "max size of trust region in refine optimizations")
        ("refine.num-samples", withCurrent(refineNumSamples), "number of Monte-Carlo samples per region for refinement")
        ("refine.mc-accuracy", withCurrent(refineMcAccuracy),
         "relative accuracy of Monte-Carlo simulation in refine optimizations (only used if num-samples = zero)")
        ("refine.num-samples-max", withCurrent(refineNumSamplesMax),
         "max. number of Monte-Carlo samples per region for refinement (only used if num-samples = zero)")
        ("refine.per-chan-iters", withCurrent(perChannelIterations), "maximum refine iterations (per channel)")
        ("refine.metric", withCurrent(metricName), "metric to use for optimization [rel, l1, deltal]")
        ("refine.metric-accum", withCurrent(accumulationName), "accumulation technique for metric [avg, max, balanced]")
        ("refine.parameter-trafo", withCurrent(transformationName),
         "parameter transformation to use for optimization [identity, albedo]")
        ("refine.downsample", po::value<std::vector<float>>(&downsampleFactors)->composing(),
         "downsample factors (specify multiple times to create a hierarchy)")
        ("refine.downsampled-iters", po::value<std::vector<int>>(&downsampledIterations)->composing(),
         "maximum refine iterations (for downsampled spectrum)")
        ("refine.global-iters", withCurrent(globalIterations), "maximum refine iterations (global)")
        ("refine.self-similar-thresh", withCurrent(selfSimilarThreshold), "self-similarity threshold")
        ("refine.deltal-stop-thresh", withCurrent(deltaLStopThreshold), "DeltaL stop threshold")
        ("refine.deltal-retry-thresh", withCurrent(deltaLRetryThreshold), "DeltaL retry threshold")
        ("refine.retry-count", withCurrent(retryCount), "number of retries in parameter refiner if error too high")
        ("refine.retry-param-change", withCurrent(retryParameterChange),
         "max parameter change in retries in parameter refiner if error too high")
        ("refine.edge-blurr-sigma", withCurrent(edgeBlurSigma),
         "Sigma [mm] for gaussian to model the device dependent blur of a perfect edge")
        ("refine.log-every-iter", withCurrent(logEveryIteration), "Log only every n-th optimization iteration")
        ("fine-adjust.max-abs-step", withCurrent(fineAdjustMaxAbsStep),
         "Maximum absolute step size for fine-adjustment (set to 0 to not do fine-adjustement)")
        ("fine-adjust.max-rel-step", withCurrent(fineAdjustMaxRelStep),
         "Maximum relative step size for fine-adjustment (set to 0 to not do fine-adjustement)")
        ("fine-adjust.precision", withCurrent(fineAdjustPrecision), "Target precision for fine-adjustment")
        ("fine-adjust.shrink-factor", withCurrent(fineAdjustShrinkFactor), "Shrink factor for fine-adjustment")
        ("fine-adjust.no-scatter-max-error-increase", withCurrent(fineAdjustNoScatterMaxErrorIncrease),
         "Max. accepted error increase for no-scattering assumed material in fine-adjustment")
        ("preview.image-width", withCurrent(previewImageWidth), "width of thumbnail image embedded into AxF file")
        ("preview.num-samples", withCurrent(previewNumSamples),
         "number of Monte-Carlo samples per pixel for preview images")
        ("preview.mc-accuracy", withCurrent(previewMcAccuracy),
         "relative accuracy of Monte-Carlo simulation for preview images (only used if num-samples = zero)")
        ("preview.num-samples-max", withCurrent(previewNumSamplesMax),
         "max. number of Monte-Carlo samples per pixel for preview images (only used if num-samples = zero)")
        ("preview.min-path-prob", withCurrent(previewMinPathProb),
         "minimum probability of a whole path for preview images")
        ("monte-carlo.max-ray-depth", withCurrent(maxRayDepth), "maximum ray depth")
        ("monte-carlo.min-rr-depth", withCurrent(minRRDepth), "minimum ray depth for russian roulette termination")
        ("monte-carlo.min-vertex-prob", withCurrent(minVertexProb), "minimum probability of a single event")
        ("monte-carlo.min-path-prob", withCurrent(minPathProb), "minimum probability of a whole path");
    return description;
}

// Turns the raw option values into the state the factories read. The steps run in sequence and a
// throw stops midway, so after an exception the metric may already be new while the accumulation
// mode or transformation is still the previous one; don't build anything from the record then.
void EstimationSettings::createMetric() {
    metric = createMetricByName(metricName);
    // For any other metric the cast gives null and the two DeltaL thresholds have no effect.
    if (const auto deltaL = std::dynamic_pointer_cast<const DeltaLMetric>(metric)) {
        // The factory made it mutable; it is shared as const only once configured.
        const auto configurable = std::const_pointer_cast<DeltaLMetric>(deltaL);
        configurable->setStopThreshold(deltaLStopThreshold);
        configurable->setRetryThreshold(deltaLRetryThreshold);
    }

    // A NaN breaks the sort's ordering.
    if (std::any_of(downsampleFactors.begin(), downsampleFactors.end(), [](float f) { return std::isnan(f); }))
        throw std::runtime_error("Invalid downsample factor");
    // Largest first makes createOptimizer add the coarsest spectrum's step first: factors read as
    // 2, 8, 4 become 8, 4, 2. The list is sorted in place, so its file order is gone afterwards.
    std::sort(downsampleFactors.begin(), downsampleFactors.end(), std::greater<float>());

    refineEngine.engineType = 2;
    // The vertex limit of the refinement is its path limit: "monte-carlo.min-vertex-prob" is
    // the preview's.
    fillSampling(refineEngine, maxRayDepth, minRRDepth, minPathProb, minPathProb, refineNumSamples,
                 refineNumSamplesMax, refineMcAccuracy);
    // Ray depth and roulette depth are shared with the refinement; the sample counts, accuracy and
    // path limit are the preview's own. The engine type is not touched here and stays as the
    // record initialized it.
    fillSampling(previewEngine, maxRayDepth, minRRDepth, minVertexProb, previewMinPathProb, previewNumSamples,
                 previewNumSamplesMax, previewMcAccuracy);

    // Only the upper-cased copy is compared, so "avg", "Avg" and "AVG" all select mode 0, while
    // the error message keeps the spelling from the file.
    const std::string accumulation = detail::upperAscii(accumulationName);
    if (accumulation == "MAX")
        accumulationMode = 1;
    else if (accumulation == "AVG")
        accumulationMode = 0;
    else if (accumulation == "BALANCED")
        accumulationMode = 2;
    else
        throw std::runtime_error("Unsupported error accumulate type: " + accumulationName);

    // Null until this has run. The one object made here is handed to every refinement step that
    // the factories build.
    transformation = createParameterTransformation(transformationName);
}

// Builds a new initializer on each call, sharing the metric created earlier, so its errors are
// measured the same way as those of the refinement steps.
std::shared_ptr<ParameterInitializer> EstimationSettings::createInitializer() const {
    std::shared_ptr<ParameterInitializer> initializer = createParameterInitializer(initializerName, metric);
    initializer->setAccumulationMode(accumulationMode);
    // The slab count, tries and coefficient range exist only on the Kubelka-Munk type; for another
    // initializer the cast gives null and they are skipped. The raw pointer only borrows the
    // object, which the shared pointer keeps owning.
    if (auto* km = dynamic_cast<ParameterInitializerKubelkaMunk*>(initializer.get())) {
        km->slabCount = kmDepthSlabs;
        km->triesReflectance = kmTriesReflectance;
        km->triesTransmittance = kmTriesTransmittance;
        km->minCoefficient = kmTryMinCoefficient;
        km->maxCoefficient = kmTryMaxCoefficient;
    }
    return initializer;
}

// Assembles the steps from coarse to fine: downsampled spectra, full resolution, all parameters
// together, then the fine adjustment. With the record's initial values only the full-resolution
// step is added, since there are no factors and the global count and both fine-adjustment limits
// are zero.
std::shared_ptr<ParameterOptimizer> EstimationSettings::createOptimizer() const {
    auto optimizer = std::make_shared<ParameterOptimizer>(metric);
    optimizer->setErrorSimulatorSettings(refineEngine);
    optimizer->setImageSimulatorSettings(previewEngine);
    optimizer->setDebugImageWidth(previewImageWidth);

    for (std::size_t i = 0; i < downsampleFactors.size(); ++i) {
        // Factors of 1 or less are dropped because the full-resolution step follows separately. A
        // NaN would pass this comparison, which is one reason createMetric rejects it beforehand.
        if (downsampleFactors[i] <= 1.0f) continue;
        int iterations = perChannelIterations;
        // The index counts positions in the sorted factors, and positions past the end of the list
        // take its first count. Factors 8, 4, 2 with counts 30, 20 give 30, 20 and 30; without any
        // counts, each takes the per-channel one.
        if (!downsampledIterations.empty())
            iterations = i < downsampledIterations.size() ? downsampledIterations[i] : downsampledIterations.front();
        // Added whatever the iteration count is, unlike the full-resolution step below; the
        // settings fuzzer counts one step per factor above 1 and traps on a difference.
        optimizer->addStep(createPerChannelRefiner(iterations, downsampleFactors[i], std::string()));
    }
    // A count of zero or less leaves this step out, even when downsampled steps were added.
    if (perChannelIterations > 0) optimizer->addStep(createPerChannelRefiner(perChannelIterations, 1.0, std::string()));

    // Uses the same tolerances, trust region, metric and transformation as the per-channel
    // refiners, but gets no retry or self-similarity settings.
    if (globalIterations > 0) {
        auto global = std::make_shared<AllParameterRefiner>(metric);
        global->maxIterations = globalIterations;
        global->functionTolerance = functionTolerance;
        global->gradientStep = gradientStep;
        global->trustRegionStart = trustRegionStart;
        global->trustRegionMax = trustRegionMax;
        global->setAccumulationMode(accumulationMode);
        global->setTransformation(transformation);
        global->logInterval = logEveryIteration;
        optimizer->addStep(global);
    }

    // One positive limit is enough to add the step, and the other is passed on as it is: an
    // absolute limit of 0.01 with a relative one of 0 still adds it.
    if (fineAdjustMaxAbsStep > 0.0 || fineAdjustMaxRelStep > 0.0) {
        auto fine = std::make_shared<PerChannelFineAdjust>(metric);
        fine->maxAbsStep = fineAdjustMaxAbsStep;
        fine->maxRelStep = fineAdjustMaxRelStep;
        fine->precision = fineAdjustPrecision;
        fine->shrinkFactor = fineAdjustShrinkFactor;
        fine->setAccumulationMode(accumulationMode);
        fine->setTransformation(transformation);
        fine->noScatterMaxErrorIncrease = fineAdjustNoScatterMaxErrorIncrease;
        fine->logInterval = logEveryIteration;
        optimizer->addStep(fine);
    }
    return optimizer;
}

// Shared by the downsampled and full-resolution steps, so a setting added here reaches both. The
// iteration count is a parameter because it differs per step; the rest comes from the record, and
// the metric and transformation are shared, not copied.
std::shared_ptr<PerChannelParameterRefiner> EstimationSettings::createPerChannelRefiner(
    int iterations, double downsampleFactor, const std::string& nameSuffix) const {
    auto refiner = std::make_shared<PerChannelParameterRefiner>(metric, downsampleFactor, nameSuffix);
    refiner->maxIterations = iterations;
    refiner->functionTolerance = functionTolerance;
    refiner->gradientStep = gradientStep;
    refiner->trustRegionStart = trustRegionStart;
    refiner->trustRegionMax = trustRegionMax;
    refiner->setAccumulationMode(accumulationMode);
    refiner->setTransformation(transformation);
    refiner->selfSimilarityThreshold = selfSimilarThreshold;
    // Widened as it is, a negative count would be 2^64 - 1 retries.
    refiner->retryCount = static_cast<std::uint64_t>(std::max(retryCount, 0));
    refiner->retryParameterChange = retryParameterChange;
    refiner->logInterval = logEveryIteration;
    return refiner;
}

}  // namespace KORVELT::translucency
