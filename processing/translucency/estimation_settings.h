// How an estimation is configured: the input, aperture and settings-file options bound to
// plain records, and the settings record's factories for the metric, the initializer and the
// optimizer with its refinement steps.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "processing/translucency/engine_settings.h"

namespace boost::program_options {
class options_description;
}

namespace KORVELT::translucency {

class Metric;
class ParameterInitializer;
class ParameterOptimizer;
class ParameterTransformation;
class PerChannelParameterRefiner;

struct InputOptions {
    // Directory with scanner images or CxF file.
    std::wstring in;
    // Output AxF file name.
    std::wstring out;
    // File with the chip definition.
    std::wstring chip;
    double ior = 1.48;
    // Material index when the input defines several materials.
    int index = -1;
};

struct ApertureOptions {
    // Diameter in millimetres.
    double aperture = 0.0;
    // Extracts chip thicknesses from measurement names; empty = not used.
    std::wstring autoThickness;
};

// The options write into the record's members when the caller notifies them. Wide values are
// read as narrow UTF-8 text: the library would widen them through the global locale.
boost::program_options::options_description addInputOptions(InputOptions& options);
boost::program_options::options_description addApertureOptions(ApertureOptions& options);

class EstimationSettings;

// A settings file of the three option groups in that order, parsed, stored and notified; the
// parser's errors pass (unknown options among them).
void readSettingsFile(std::istream& in, InputOptions& input, ApertureOptions& aperture, EstimationSettings& settings);

// Made for one import: constructor, addOptions (the caller parses, stores and notifies),
// createMetric, then the two factories, which read what createMetric filled.
class EstimationSettings {
public:
    EstimationSettings();

    // "Settings file options"; every scalar shows the member's current value as its default.
    boost::program_options::options_description addOptions();
    // The metric (with the DeltaL thresholds), the downsample factors largest first, both engine
    // settings, the accumulation mode and the transformation. std::runtime_error "Invalid
    // downsample factor" for a NaN factor, "Unsupported error accumulate type: <name>"; the
    // factories' own errors pass through.
    void createMetric();
    std::shared_ptr<ParameterInitializer> createInitializer() const;
    // The refiners of the downsampled spectra, the full-resolution one, the global one and the
    // fine adjustment, each only when its settings ask for it.
    std::shared_ptr<ParameterOptimizer> createOptimizer() const;
    // A negative retry count counts as none.
    std::shared_ptr<PerChannelParameterRefiner> createPerChannelRefiner(int iterations, double downsampleFactor,
                                                                        const std::string& nameSuffix) const;

    int refineNumSamples = 150000;
    int refineNumSamplesMax = 2000000;
    double refineMcAccuracy = 0.005;
    double minPathProb = 0.0;
    int previewNumSamples = 2048;
    int previewNumSamplesMax = 10000;
    double previewMcAccuracy = 0.01;
    double previewMinPathProb = 1e-7;
    double minVertexProb = 0.001;
    int previewImageWidth = 256;
    // As EngineSettings: a bound that cuts no light of a thick chip that hardly absorbs.
    int maxRayDepth = 10000000;
    int minRRDepth = 10;
    int globalIterations = 0;
    // Enough for a channel's simplex to reach the stop threshold from the Kubelka-Munk start.
    int perChannelIterations = 100;
    std::vector<float> downsampleFactors;
    std::vector<int> downsampledIterations;
    double functionTolerance = 0.0001;
    double gradientStep = 0.005;
    double trustRegionStart = 0.001;
    double trustRegionMax = 0.05;
    std::string initializerName = "kubelka-munk";
    int kmDepthSlabs = 50;
    int kmTriesReflectance = 100;
    int kmTriesTransmittance = 20;
    double kmTryMinCoefficient = 0.0001;
    double kmTryMaxCoefficient = 2.0;
    std::string metricName = "deltal";
    std::shared_ptr<const Metric> metric;
    std::string accumulationName = "avg";
    // 0 avg, 1 max, 2 balanced.
    int accumulationMode = 0;
    std::string transformationName = "identity";
    std::shared_ptr<ParameterTransformation> transformation;
    EngineSettings refineEngine{2, 32, 2000000, 10000000, 15, 0.0, 0.0, 0.001};
    EngineSettings previewEngine{2, 32, 2000000, 10000000, 15, 0.0, 0.0, 0.001};
    double selfSimilarThreshold = 0.0;
    int retryCount = 10;
    double retryParameterChange = 0.01;
    // Fine enough for the simulated data to come within 1e-3 of noise-free measurements.
    double deltaLStopThreshold = 0.001;
    // Twice the stop threshold: a channel stalled above it is retried (up to retryCount times)
    // even when its last retry did not lower the error.
    double deltaLRetryThreshold = 0.002;
    // Millimetres.
    double edgeBlurSigma = 0.0;
    double fineAdjustMaxAbsStep = 0.0;
    double fineAdjustMaxRelStep = 0.0;
    double fineAdjustPrecision = 0.0001;
    double fineAdjustShrinkFactor = 0.8;
    double fineAdjustNoScatterMaxErrorIncrease = 0.0;
    int logEveryIteration = 1;
};

}  // namespace KORVELT::translucency
