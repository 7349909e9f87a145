// The step adders and fitter factories of the SVBRDF fitters: the single-BRDF fitters that
// the BRDF fitting steps run on every pixel or cluster are assembled here from the fit
// options, one configured step at a time.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <algorithm>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdf_sample_weight.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/integral_steps.h"
#include "processing/fitting/brdffitting/multi_try_step.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/spatially_distributed_brdf_fitting_step.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Fitter = SvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;
using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;
namespace bf = brdffitting;

// L2, one residual per block; the cost function must outlive the minimizer (the steps hold
// both).
MinimizerPtr makeMinimizer(bf::FittingCostFunction& costFunction, int kind) {
    return MinimizerPtr(minimizer::createNonlinearMinimizer(2, &costFunction, costFunction.getNumParameters(), 1,
                                                            nullptr, kind));
}

// Gloss from which a pixel's lobe counts as glossy for the normal refinement.
constexpr float refinementGloss = 0.85f;

std::string narrow(const std::wstring& text) {
    return KORVELT::utils::encodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

}  // namespace

const std::vector<float>& Fitter::specularInitRotationTries() {
    static const std::vector<float> tries{0.0f, 0.39269909f, -0.39269909f, 0.78539819f};
    return tries;
}

std::int32_t Fitter::specularInitIterations(std::int32_t maxIterations) { return std::max(maxIterations / 5, 10); }

void Fitter::addIntegralCopyStep(FitterPtr& fitter) const {
    fitter->addStep(boost::make_shared<bf::IntegralCopyStep>(dataMethod == 1 ? 3 : -1), "");
}

boost::shared_ptr<bf::FresnelFittingStep> Fitter::addFresnelFitStep(FitterPtr& fitter, const Metric* metric,
                                                                    std::uint32_t relativeSet, InitF0Strategy strategy,
                                                                    const std::string& dumpName) const {
    const Model* model = fitter->getModel();
    auto cost = boost::make_shared<bf::FresnelFitCostFunction>(model, metric, relativeSet);
    if (!options.useFresnelSampleWeight) cost->setWeightByLobe(false);
    cost->setClampSpecular(true);
    const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::Automatic);
    auto step = boost::make_shared<bf::FresnelFittingStep>(cost, minimizer, static_cast<float>(options.tolerance),
                                                           options.maxIterations, strategy, 0);
    if (options.useFresnelSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightFresnel<float>>());
    fitter->addStep(step, "Fresnel fitting");
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
    return step;
}

void Fitter::addLinearCoefficientsStep(FitterPtr& fitter, const std::string& name,
                                       const LinearCoefficientsOptions& linearOptions) const {
    fitter->addStep(boost::make_shared<bf::LinearCoefficientsFittingStep>(fitter->getModel(), linearOptions), name);
}

boost::shared_ptr<bf::ColorFittingStep> Fitter::addColorFitStep(FitterPtr& fitter, const Metric* metric,
                                                                const ConverterPtr& converter, bool keepSpecular,
                                                                bool keepDiffuse) const {
    const Model* model = fitter->getModel();
    const LuminanceWeights luminance = converter->getLuminanceWeights(numColorChannels);
    bf::ColorFittingOptions colorOptions;
    colorOptions.relativeTermThreshold = options.relativeTermThreshold;
    colorOptions.viewAngleThreshold = options.colorViewAngleThreshold;
    colorOptions.useIntegralSamples = options.useIntegralSamples;
    colorOptions.integralWeighting = options.integralWeighting;
    colorOptions.useRansac = options.useRansac;
    colorOptions.keepSpecular = keepSpecular;
    colorOptions.keepDiffuse = keepDiffuse;
    colorOptions.regularizeSpecularLuminance = options.regularizeSpecularLuminance;
    colorOptions.minEquationsPerParameter = 3;
    colorOptions.whiteSpecular = 0;
    colorOptions.mode = options.nonlinearColorFit ? 2 : (options.nonNegativeColorFit ? 1 : 0);

    const float tolerance = static_cast<float>(options.tolerance);
    boost::shared_ptr<bf::ColorFittingStep> step;
    switch (fitAssumption) {
        case 0:
        case 1:
            step = boost::make_shared<bf::ColorFittingStep>(metric, tolerance, model, luminance, colorOptions);
            fitter->addStep(step, "color refinement");
            break;
        case 2: break;
        case 3:
            colorOptions.whiteSpecular = 1;
            step = boost::make_shared<bf::ColorFittingStep>(metric, tolerance, model, luminance, colorOptions);
            fitter->addStep(step, "color refinement (enforcing white speculars)");
            break;
        case 4: fitter = boost::make_shared<bf::CopyDataBrdfFitter>(metric, model, false); break;
        default: throw std::runtime_error("Unsupported color fitting method");
    }
    if (options.debugLevel > 1) {
        if (step) step->setDebugFolder(narrow(options.debugFolder));
        fitter->addStep(boost::make_shared<bf::StreamDumpStep>("color_fit", model), "");
    }
    return step;
}

bool Fitter::skipNormalRefinement(const Model* model, const bf::BrdfInputSamples& samples,
                                  const bf::data::FittingData& record) {
    if (samples.getSampleFlag() || record.auxiliaryValues == nullptr || record.auxiliaryValues[0] > 0.0f) return false;
    const int lobeCount = model->getNumSpecularLobeParameters();
    for (int i = 0; i < lobeCount; ++i)
        if (model->glossFromLobeParameter(record.specularLobeParameters[i], i) < refinementGloss) return false;
    return true;
}

void Fitter::addNonlinNormalFitStep(FitterPtr& fitter, const Metric* metric, bool a, bool b, bool c,
                                    std::int32_t iterations, const std::string& dumpName) const {
    const Model* model = fitter->getModel();
    auto cost = boost::make_shared<bf::NormalFitCostFunction>(model, metric, a, b, c);
    cost->setClampSpecular(options.clampEnergy);
    const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::Automatic);
    auto refinement = boost::make_shared<bf::MultiStep>();
    refinement->addStep(boost::make_shared<bf::NormalFittingInitStep>(cost));
    refinement->addStep(boost::make_shared<bf::NonlinearNormalFitStep>(
        cost, minimizer, static_cast<float>(options.tolerance), iterations,
        (options.nonlinearNormalOption & 0xFF) != 0));
    auto condition = [model](const bf::BrdfInputSamples& samples, const bf::data::FittingData& record) {
        return skipNormalRefinement(model, samples, record);
    };
    fitter->addStep(boost::make_shared<bf::ConditionalSwitchStep>(condition, nullptr, refinement, nullptr),
                    "normal refinement (conditional)");
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
}

boost::shared_ptr<bf::NonlinearSpecularLobeFitStep> Fitter::addNonlinSpecularFitStep(
    FitterPtr& fitter, const Metric* metric, bool fitAnisotropyRotation, bool fitFresnel,
    const std::vector<float>& rotationTries, std::int32_t iterations, const std::string& dumpName,
    bool useReference) const {
    const Model* model = fitter->getModel();
    const bool fresnel = fitFresnel && model->hasFresnel();
    const bool rotation = fitAnisotropyRotation && model->isAnisotropic();
    const bool noDiffuse = options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse;
    boost::shared_ptr<bf::SpecularLobeFitCostFunction> cost;
    if (rotation)
        cost = boost::make_shared<bf::SpecularLobeAndAnisotropyFitCostFunction>(model, metric, fresnel, noDiffuse);
    else
        cost = boost::make_shared<bf::SpecularLobeFitCostFunction>(model, metric, fresnel, noDiffuse);
    cost->setClampSpecular(options.clampEnergy);
    const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::Automatic);
    auto step = boost::make_shared<bf::NonlinearSpecularLobeFitStep>(
        cost, minimizer, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
        model->getNumSheenLobeParameters(), static_cast<float>(options.tolerance), iterations, false, useReference);
    // The caller's wish, not what the model allows: the weight also helps a fixed Fresnel.
    if (fitFresnel && options.useFresnelSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightFresnel<float>>());
    if (rotation && !rotationTries.empty()) {
        auto tries = boost::make_shared<bf::MultiTryStep>(model, bf::MultiTryStep::Rotation, rotationTries);
        tries->addStep(step);
        fitter->addStep(tries, "specular lobe parameter fitting (multiple tries anisoRot)");
    } else {
        fitter->addStep(step, "specular lobe parameter fitting");
    }
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
    return step;
}

boost::shared_ptr<bf::NonlinearSheenLobeFitStep> Fitter::addNonlinSheenFitStep(
    FitterPtr& fitter, const Metric* metric, bool fitSpecular, bool fitLobe, bool fitAnisotropyRotation,
    bool fitFresnel, const std::vector<float>& rotationTries, std::int32_t iterations, const std::string& dumpName,
    bool useReference, bool useSheenReference) const {
    const Model* model = fitter->getModel();
    if (!model->hasSheenLobe())
        throw std::runtime_error("cannot call addNonlinSheenFitStep() for models without sheen lobe!");
    if (options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse)
        throw std::runtime_error("fitSpecularOnlyAndEnforceNoDiffuse cannot be true for sheen fit!");
    const bool sheenOnly = options.outputFlags.sheenOnly;
    const bool rotation = fitAnisotropyRotation && model->isAnisotropic();
    auto cost = boost::make_shared<bf::SheenLobeFitCostFunction>(
        model, metric, true, fitSpecular && !sheenOnly, fitLobe && !sheenOnly, fitFresnel && model->hasFresnel(),
        rotation, sheenOnly);
    const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::Automatic);
    auto step = boost::make_shared<bf::NonlinearSheenLobeFitStep>(
        cost, minimizer, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
        model->getNumSheenLobeParameters(), static_cast<float>(options.tolerance), iterations, false, useReference,
        useSheenReference);
    if (options.outputFlags.uniformSheenSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightUniform<float>>());
    else if (model->hasFresnel() && fitFresnel && options.useFresnelSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightFresnel<float>>());
    if (rotation && !rotationTries.empty()) {
        auto tries = boost::make_shared<bf::MultiTryStep>(model, bf::MultiTryStep::Rotation, rotationTries);
        tries->addStep(step);
        fitter->addStep(tries, "sheen & specular lobe parameter fitting (multiple tries anisoRot)");
    } else {
        fitter->addStep(step, "sheen & specular lobe parameter fitting");
    }
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
    return step;
}

void Fitter::addSpecularInitStep(bool fitFresnel, bool fitAnisotropyRotation, const Model*, FitterPtr& fitter,
                                 const SamplesPtr&, const MetricPtr& metric) const {
    addNonlinSpecularFitStep(fitter, metric.get(), fitAnisotropyRotation, fitFresnel, specularInitRotationTries(),
                             specularInitIterations(options.maxIterations), "specular_init", false);
}

boost::shared_ptr<BrdfFittingStep<float>> Fitter::createFresnelFittingStep(
    boost::shared_ptr<BrdfFittingStep<float>>& out, std::uint32_t relativeSet, InitF0Strategy strategy,
    const InputData&, const Model* model, const boost::shared_ptr<SampleIndexProvider<float>>& provider) const {
    const bool withSheen = model->hasSheenLobe() && options.outputFlags.fresnelStageWritesSheen;
    const std::wstring folder = options.debugLevel > 2 ? options.debugFolder : std::wstring();
    boost::shared_ptr<SampleIndexProvider<float>> used = provider;
    bool prepareProvider = false;
    if (!used) {
        used = boost::make_shared<SingleClusterSampleIndexProvider<float>>(
            model, static_cast<std::uint64_t>(std::max(0, options.fresnelClusterSampleCount)), 0);
        prepareProvider = true;
    }
    auto step = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(
        static_cast<std::size_t>(std::max(1, options.numThreads)), folder.empty() ? std::string() : narrow(folder + L"/fresnelfit_"),
        L"Fresnel fitting");
    step->initializeThreads([this, relativeSet, strategy, model](FitterPtr& fitter, SamplesPtr& samples,
                                                                 MetricPtr& metric, ConverterPtr& converter) {
        initFresnelFitStep(relativeSet, strategy, model, fitter, samples, metric, converter);
    });
    SamplingOptions sampling;
    sampling.colorType = ColorType::Luminance;
    sampling.lightType = LightType::AllLights;
    sampling.strategy = PIXELS_RANDOM;
    sampling.includeOverexposed = false;
    sampling.glossFilter = false;
    sampling.sortByScore = true;
    step->setSampleIndexProvider(used, sampling);
    step->initializeProvider = prepareProvider;
    std::uint32_t output = relativeSet | 128u;
    if (withSheen) output |= 256u | 512u;
    step->setOutputMask(output);
    step->relativeMask = relativeSet;
    out = step;
    return out;
}

void Fitter::initFresnelFitStep(std::uint32_t relativeSet, InitF0Strategy strategy, const Model* model,
                                FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    const bool verbose = options.debugLevel > 2;
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, verbose);
    if (verbose) fitter->addStep(boost::make_shared<bf::MatlabDataDumpStep>(nullptr), "");
    addFresnelFitStep(fitter, metric.get(), relativeSet, strategy, "Fresnel_fit");
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

}  // namespace KORVELT::fitting::svbrdffitting
