// The per-pixel SVBRDF fitter: turns an SVBRDF input into the parameter textures of an svbrdf.
// It surveys the input, ties the fitting data's maps to textures it creates on the svbrdf (so
// every step writes straight into them), runs its step tree and then tidies the result: uniform
// maps collapse to one value, the Fresnel variant and alpha are converted, a clear coat is
// stored and invalid pixels are filled from their neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/brdf/brdf_model_info.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/brdffitting/step_statistics.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/svbrdffitting/fitting_step.h"

namespace KORVELT::brdf {
class svbrdf;
}
namespace KORVELT::utils {
class Progress;
}
namespace KORVELT::minimizer {
template <int N>
struct NormL;
}
namespace KORVELT::fitting::brdffitting {
class BrdfFitter;
class BrdfInputSamples;
class ColorFittingStep;
class NonlinearSpecularLobeFitStep;
class NonlinearSheenLobeFitStep;
namespace data {
struct FittingData;
}
namespace metrics {
template <typename T>
class FitMetric;
}
}  // namespace KORVELT::fitting::brdffitting

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ColorConverter;
template <typename T>
class BrdfFittingStep;
template <typename T>
class SampleIndexProvider;

struct SvbrdfFittingOptions {
    // The clear-coat step's settings, then the initial index and the bounds of its search.
    struct ClearCoatSettings {
        float minPeakAboveDiffuse = 8.0f;
        float peakCeiling = 1e9f;
        float maxFitResidual = 3.0f;
        float defaultDiffuseLevel = static_cast<float>(0.1 / 3.14159265358979323846);
        float minCoatFraction = 0.1f;
        float holeFillFraction = 0.1f;
        float sampleRemovalAngle = 15.0f;
        // Used when above 1; the step then does not estimate the index.
        float initialIor = 0.0f;
        bool levelNormals = false;
        float minIor = 1.3f;
    };

    struct OutputFlags {
        bool addFinalErrorStep = false;
        bool fillMaskedPixels = true;
        bool unpremultiplyDiffuse = true;
        bool unpremultiplySpecular = false;
        bool keepAlphaInFittingData = false;
        bool clampAlpha = true;
        bool initBoundsMap = false;
        bool integralCorrection = false;
        bool fitSpecularOnlyAndEnforceNoDiffuse = false;
        bool uniformSheenSampleWeight = true;
        bool separateSheenSampling = false;
        bool sheenOnly = false;
        bool useSheenReference = true;
        bool sheenRefineFresnel = false;
        bool fresnelStageWritesSheen = false;
        // Every output texture becomes one value.
        bool uniformFit = false;
    };

    std::int32_t debugLevel = 0;
    std::wstring debugFolder = L"fit_dbg";
    std::wstring fittingDataPath;
    std::wstring fittingDataPath2;
    std::int32_t numThreads = 1;
    std::int32_t iterationCount = 2;
    double tolerance = 1e-05;
    float inputSamplesSetting1 = 0.3f;
    float inputSamplesSetting2 = 1.0f;
    float llsWeightAngle = 90.0f;
    float colorViewAngleThreshold = 60.0f;
    std::int32_t metricType = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairList;
    // 1 dielectric, 2 conductor, anything else auto-detect.
    std::int32_t fitAssumptionChoice = 0;
    std::int32_t normalInitMode = 1;
    std::int32_t normalInitIterations = 50;
    std::int32_t extraSetting1 = 15;
    std::int32_t extraSetting2 = 2;
    std::int32_t maxIterations = 200;
    double normalInitTolerance = static_cast<double>(1e-05f);
    std::int32_t specularNormalInit = 0;
    float glossThreshold = 0.8375f;
    std::int32_t nonlinearNormalOption = 1;
    std::int32_t specularNormalOption = 2;
    float llsSaturationValue = 15.0f;
    bool nonlinearNormalFit = true;
    bool useReference = true;
    bool fitColorSeparately = false;
    bool useIntegralSamples = false;
    bool keepSpecularColor = false;
    bool keepDiffuseColor = false;
    bool regularizeSpecularLuminance = false;
    bool separateSpecularDiffuseColor = false;
    bool nonNegativeColorFit = true;
    bool specularColorSamplingFlag = true;
    bool nonlinearColorFit = false;
    float relativeTermThreshold = 0.005f;
    bool useRansac = false;
    bool integralWeighting = false;
    float colorOutlierSetting1 = 20.0f;
    float colorOutlierSetting2 = 40.0f;
    bool fitClearCoat = false;
    bool clearCoatVariant = false;
    ClearCoatSettings clearCoatSettings;
    float clearCoatMaxIor = 1.6f;
    bool useFresnelSampleWeight = true;
    bool useStepMask = false;
    float initialF0 = -1.0f;
    float maxF0 = 1.0f;
    std::int32_t fresnelClusterSampleCount = 1000;
    OutputFlags outputFlags;
    std::uint64_t uniformSampleCount = 1000;
    bool clampEnergy = false;
    // A pixel whose fitted rendering stays above this relative RMS against its own samples
    // counts as fitted far from them; the fit warns once with their number.
    float farFitBound = 0.05f;
};

// The pixels of a fit whose fitted rendering stays above the options' bound against their own
// samples, and the worst relative RMS of any pixel.
struct FarFits {
    std::uint64_t count = 0;
    double worst = 0.0;
    // Of them, the pixels whose fit renders 0 where their samples are not: a fit that lost its
    // material, which the warning names.
    std::uint64_t black = 0;
    // Of them, the pixels whose fit failed (their error +infinity): they hold no fitted values.
    std::uint64_t failed = 0;
};

// The pixels of a fit whose end lies above the energy limit (where their readings ask for it), and
// the worst excess of each half of the limit among them.
struct EndsAboveTheLimit {
    std::uint64_t count = 0;
    brdffitting::EnergyLimitExcess worst;
};

template <typename T, typename Norm>
class SvbrdfFitter;

template <>
class SvbrdfFitter<float, KORVELT::minimizer::NormL<2>> {
public:
    using InputData = SvbrdfInputData<float>;
    using FittingData = svbrdffitting::FittingData;
    using Model = KORVELT::brdf::LambertBasedBrdfModel<float>;
    using Metric = brdffitting::metrics::FitMetric<float>;
    using FitterPtr = boost::shared_ptr<brdffitting::BrdfFitter>;
    using SamplesPtr = boost::shared_ptr<brdffitting::BrdfInputSamples>;
    using MetricPtr = boost::shared_ptr<Metric>;
    using ConverterPtr = boost::shared_ptr<ColorConverter<float>>;
    using LinearCoefficientsOptions = brdffitting::LinearCoefficientsFittingStep::Options;
    using InitF0Strategy = brdffitting::FresnelFittingStep::InitF0Strategy;

    // What the clustered pipeline asks of its normal and specular initialisation.
    struct ConfigNormalAndSpecularInit {
        bool specularFresnel = false;
        bool specularAnisotropy = false;
        bool unused = false;  // carried along; no factory reads it
        bool roughnessSampling = false;
        bool fresnelSampling = false;
        bool anisoRotSampling = false;
        bool sheenRoughnessSampling = false;
        bool nonlinearNormalFit = false;
        bool samplingFromCurrentGloss = false;
        bool separateSheenSampling = false;
    };

    SvbrdfFitter(const brdffitting::InputColorSpace& inputColorSpace, const SvbrdfFittingOptions& options);
    virtual ~SvbrdfFitter();
    SvbrdfFitter(const SvbrdfFitter&) = delete;
    SvbrdfFitter& operator=(const SvbrdfFitter&) = delete;

    // Replaces the output's textures. std::runtime_error "output svbrdf must be initialized
    // beforehand" without a model, before anything changes; errors of the survey, the steps and
    // the texture operations propagate (textures already exchanged stay in the svbrdf).
    void fitSvbrdf(InputData& input, brdf::svbrdf& output, const KORVELT::utils::Progress& progress);

    // Whether every pixel of a positive mask value (every pixel without a mask) lies within 5e-5
    // of the first such pixel in every channel; the reference pixel's values go to `value`. A
    // mask without a positive pixel gives false.
    static bool isUniformMap(const KORVELT::utils::Texture<float>& map, const KORVELT::utils::Texture<float>* mask,
                             std::vector<float>& value);
    // Per channel, the mean over the pixels of a positive mask value; over every pixel without a
    // mask, with a mask of another size or with one that selects nothing.
    static std::vector<float> maskWeightedMean(const KORVELT::utils::Texture<float>& map,
                                               const KORVELT::utils::Texture<float>* mask);

    // The colour converter of the data method; std::runtime_error "Unsupported data method".
    void createColorConverter(boost::shared_ptr<ColorConverter<float>>& converter) const;
    // The metric is the configured one, except in the contexts bindContexts makes for
    // luminance samples.
    void createInputSamplesAndMetric(boost::shared_ptr<brdffitting::BrdfInputSamples>& samples,
                                     boost::shared_ptr<Metric>& metric,
                                     boost::shared_ptr<ColorConverter<float>>& converter) const;
    // Calls the step's initializeThreads with `factory`. The contexts of a step that samples
    // one-channel luminance (its sampling set before) get the plain metric where the configured
    // one measures colour differences, which take trichromatic samples only.
    void bindContexts(BrdfFittingStep<float>& step,
                      const std::function<void(FitterPtr&, SamplesPtr&, MetricPtr&, ConverterPtr&)>& factory) const;
    // A single-BRDF fitter that only computes the fitting error (integral weight 0.8).
    void createPixelFitter(const Model* model, boost::shared_ptr<brdffitting::BrdfFitter>& fitter,
                           boost::shared_ptr<brdffitting::BrdfInputSamples>& samples, boost::shared_ptr<Metric>& metric,
                           boost::shared_ptr<ColorConverter<float>>& converter) const;
    // Adds "compute BRDF fitting error": the error with the converter's luminance weights, the
    // integral error weighing `weight` (clamped to [0, 1]).
    void addComputeErrorStep(boost::shared_ptr<brdffitting::BrdfFitter>& fitter, const boost::shared_ptr<Metric>& metric,
                             const boost::shared_ptr<ColorConverter<float>>& converter, double weight) const;

    // The step adders: each appends one configured single-BRDF step (with its cost function
    // and minimizer) to the fitter under its display name, followed at debugLevel 3 and above
    // by a stream dump under the dump name. The fitter's model is the fit's model.

    // Copies the achromatic amounts into the colour channels: three for trichromatic data,
    // all of the sample set's otherwise.
    void addIntegralCopyStep(FitterPtr& fitter) const;
    // "Fresnel fitting" over the relative parameter set (FitParameter bits).
    boost::shared_ptr<brdffitting::FresnelFittingStep> addFresnelFitStep(FitterPtr& fitter, const Metric* metric,
                                                                         std::uint32_t relativeSet,
                                                                         InitF0Strategy strategy,
                                                                         const std::string& dumpName) const;
    void addLinearCoefficientsStep(FitterPtr& fitter, const std::string& name,
                                   const LinearCoefficientsOptions& linearOptions) const;
    // "color refinement" by the fitting assumption; monochrome adds nothing and assumption 4
    // replaces the fitter by a CopyDataBrdfFitter (both return null). std::runtime_error
    // "Unsupported color fitting method" for other assumptions, the fitter unchanged.
    boost::shared_ptr<brdffitting::ColorFittingStep> addColorFitStep(FitterPtr& fitter, const Metric* metric,
                                                                     const ConverterPtr& converter, bool keepSpecular,
                                                                     bool keepDiffuse) const;
    // addColorFitStep with the options' kept colours, then, where it added a colour step, the
    // "joint refinement" of every free parameter of the pixel, the normal included.
    void addColorAndJointRefinementSteps(FitterPtr& fitter, const Metric* metric, const ConverterPtr& converter) const;
    // "normal refinement (conditional)": a nonlinear normal fit that glossy pixels of a
    // statistics value at most 0 skip. a, b and c go to the normal cost function.
    void addNonlinNormalFitStep(FitterPtr& fitter, const Metric* metric, bool a, bool b, bool c,
                                std::int32_t iterations, const std::string& dumpName) const;
    // "specular lobe parameter fitting", wrapped in rotation tries on anisotropic models when
    // asked for and given tries.
    boost::shared_ptr<brdffitting::NonlinearSpecularLobeFitStep> addNonlinSpecularFitStep(
        FitterPtr& fitter, const Metric* metric, bool fitAnisotropyRotation, bool fitFresnel,
        const std::vector<float>& rotationTries, std::int32_t iterations, const std::string& dumpName,
        bool useReference) const;
    // "sheen & specular lobe parameter fitting"; std::runtime_error for a model without sheen
    // lobe or with fitSpecularOnlyAndEnforceNoDiffuse, nothing added.
    boost::shared_ptr<brdffitting::NonlinearSheenLobeFitStep> addNonlinSheenFitStep(
        FitterPtr& fitter, const Metric* metric, bool fitSpecular, bool fitLobe, bool fitAnisotropyRotation,
        bool fitFresnel, const std::vector<float>& rotationTries, std::int32_t iterations,
        const std::string& dumpName, bool useReference, bool useSheenReference) const;
    // The specular initialisation: a fifth of maxIterations (at least 10) over the four
    // rotation tries.
    void addSpecularInitStep(bool fitFresnel, bool fitAnisotropyRotation, const Model* model, FitterPtr& fitter,
                             const SamplesPtr& samples, const MetricPtr& metric) const;
    // The SVBRDF step "Fresnel fitting": one Fresnel fit over the provider's work items, over
    // the whole image (a single cluster the step prepares itself) without a provider.
    boost::shared_ptr<BrdfFittingStep<float>> createFresnelFittingStep(
        boost::shared_ptr<BrdfFittingStep<float>>& out, std::uint32_t relativeSet, InitF0Strategy strategy,
        const InputData& input, const Model* model,
        const boost::shared_ptr<SampleIndexProvider<float>>& provider) const;

    // Whether the normal refinement leaves the pixel out: a record with a statistics value at
    // most 0 whose lobe parameters all have a gloss of 0.85 or more, and a sample set without
    // its flag.
    static bool skipNormalRefinement(const Model* model, const brdffitting::BrdfInputSamples& samples,
                                     const brdffitting::data::FittingData& record);
    // 0, pi/8, -pi/8, pi/4.
    static const std::vector<float>& specularInitRotationTries();
    // maxIterations / 5, at least 10.
    static std::int32_t specularInitIterations(std::int32_t maxIterations);

    // The fitter factories: each fills a fitting context's four slots with a new sample set,
    // metric and converter for the data method and a new single-BRDF fitter built from the
    // step adders, whose statistics start clean.
    void initFresnelFitStep(std::uint32_t relativeSet, InitF0Strategy strategy, const Model* model,
                            FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                            ConverterPtr& converter) const;
    // The normal initialisation: photometric stereo, by normalInitMode followed by the
    // specular normal initialisation.
    void initNormalInitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                            ConverterPtr& converter) const;
    // The full BRDF fit, with the colour refinement unless the colours are fitted separately.
    void initBrdfFitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                         ConverterPtr& converter) const;
    // The full BRDF fit, with the colour refinement when asked.
    void initBrdfFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                        ConverterPtr& converter, bool withColor) const;
    // The last refinement alone, going on from each pixel's end with its neighbours' ends as starts.
    void initNeighbourStartsStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                 ConverterPtr& converter) const;
    void initColorFitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                          ConverterPtr& converter) const;
    void initGuessSpecularityStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                  ConverterPtr& converter) const;
    // The normal initialisation followed by the sampling steps, the specular initialisation and
    // the normal refinement that the configuration asks for.
    void initNormalAndSpecularInitStep(const ConfigNormalAndSpecularInit& config, const Model* model,
                                       FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                       ConverterPtr& converter) const;
    // Flags: 1 photometric stereo (blended towards the zenith), 2 specular normal
    // initialisation, 4 the choice between them per pixel, 8 and 16 two flags of the specular
    // normal step.
    void initNormalInitStep2(std::uint32_t flags, const Model* model, FitterPtr& fitter, SamplesPtr& samples,
                             MetricPtr& metric, ConverterPtr& converter) const;

    // Photometric stereo for a sample set with its flag, else for a pixel whose first lobe
    // parameter's gloss lies below the threshold.
    static bool preferPhotometricStereo(const Model* model, std::uint32_t flags, float glossThreshold,
                                        const brdffitting::BrdfInputSamples& samples,
                                        const brdffitting::data::FittingData& record);

    // Decides the data method, the fitting assumption and the colour channel count, and prints
    // the decisions. std::runtime_error "no usable input samples available", members unchanged.
    void analyzeInputSamples(const InputData& input);
    // The valid samples per pixel of the three sample classes, and in a second image the mean,
    // variance, minimum and maximum of their weights (-1 for the range of a pixel without valid
    // samples); both written into a non-empty folder. Returns the count image.
    KORVELT::utils::Texture<float> writeSampleStatistics(const InputData& input, const std::wstring& folder) const;

    const StepStatistics& getStatistics() const { return statistics; }
    // Of the last fit.
    const FarFits& getFarFits() const { return farFits; }
    // The warning line of far fits, empty when there are none.
    std::string farFitWarning() const;
    const EndsAboveTheLimit& getEndsAboveTheLimit() const { return endsAboveTheLimit; }
    // The warning line of ends above the energy limit, empty when there are none.
    std::string aboveTheLimitWarning() const;
    const SvbrdfFittingOptions& getOptions() const { return options; }
    std::int32_t getDataMethod() const { return dataMethod; }
    std::int32_t getFitAssumption() const { return fitAssumption; }
    std::uint64_t getNumColorChannels() const { return numColorChannels; }
    bool getSeparateColorFitting() const { return separateColorFitting; }

    // floor(log2(min(width, height)) - 1): the pyramid levels of the fill.
    static int getFillLevelCount(std::uint64_t width, std::uint64_t height);

    // The chain-building operations of the fitters. addStep appends the step under its display
    // name and progress weight; from debugLevel 1 on an image dump of the fitting data follows
    // it (for a non-empty dump path), and a step of the root chain gets its line in the
    // folder's "steps.txt". Stage 0 of addFinalSteps puts the clear coat in front of a
    // pipeline, stage 6 the final error and RMSE behind it; other stages add nothing.
    void addStep(MultiStep<float>& chain, const FittingStepPtr<float>& step, const std::string& name,
                 const std::wstring& dumpPath, double weight);
    void addMainStep(const FittingStepPtr<float>& step, const std::string& name, const std::wstring& dumpPath,
                     double weight);
    virtual void addFinalSteps(MultiStep<float>& chain, InputData& input, Model* model, int stage);
    void addFinalSteps(InputData& input, Model* model, int stage);

    const MultiStep<float>& getRootStep() const { return *rootStep; }

protected:
    // The model is the fit's own object: preparing the maps sets its Fresnel bounds.
    virtual void initParameterMaps(FittingData& data, brdf::svbrdf& output, InputData& input, Model* model);
    // The per-pixel pipeline: normal initialisation, BRDF fit and the optional separate colour
    // fit, framed by the final steps. Every pixel's fitters exist when it returns.
    virtual void createFittingSteps(InputData& input, Model* model);

    // Every valid pixel's fitted rendering against its own samples as the fits see them (their
    // colour records in the fit's colour space, else their single-channel records), with the
    // maps as the steps left them.
    FarFits findFarFits(const InputData& input, const FittingData& data, const Model& model) const;
    // Every valid pixel's colours against the energy limit, with the maps as the steps left them.
    EndsAboveTheLimit findEndsAboveTheLimit(const InputData& input, const FittingData& data, const Model& model) const;
    // Fills the pixels of the maps the mask marks invalid from their valid neighbours.
    void fillInvalidPixels(FittingData& data, const KORVELT::utils::Texture<float>& mask,
                           const KORVELT::utils::Progress& progress) const;

    std::unique_ptr<MultiStep<float>> rootStep;
    std::int32_t dataMethod = 0;
    std::int32_t fitAssumption = 0;
    std::uint64_t numColorChannels = 0;
    // The input's trichromatic luminance response, its coefficients in storage order.
    std::vector<double> luminanceResponse;
    std::int32_t stepMask = 0;
    bool separateColorFitting = false;
    brdffitting::InputColorSpace inputColorSpace;
    SvbrdfFittingOptions options;
    StepStatistics statistics;
    brdf::BrdfModelInfo modelInfo;
    std::array<double, 2> sizeMM{0.0, 0.0};
    FarFits farFits;
    EndsAboveTheLimit endsAboveTheLimit;

private:
    // Set while bindContexts makes the contexts of a luminance step.
    mutable bool luminanceContexts = false;
};

using SvbrdfFitterL2 = SvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;

}  // namespace KORVELT::fitting::svbrdffitting
