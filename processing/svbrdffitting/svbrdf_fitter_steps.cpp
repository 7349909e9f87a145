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
#include "processing/fitting/brdffitting/guess_specularity_step.h"
#include "processing/fitting/brdffitting/integral_steps.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/fitting/brdffitting/multi_try_step.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/svbrdffitting/blend_normal_towards_zenith.h"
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
    // The parameter count is read from the cost function at this point, so the cost must already
    // be built for its final set of parameters. The minimizer is handed a plain pointer to it; the
    // shared pointer that callers also pass to the step is what keeps the cost alive.
    return MinimizerPtr(minimizer::createNonlinearMinimizer(2, &costFunction, costFunction.getNumParameters(), 1,
                                                            nullptr, kind));
}

// Gloss from which a pixel's lobe counts as glossy for the normal refinement.
constexpr float refinementGloss = 0.85f;

// The lobe step under its name, or as the only child of rotation tries under the name with
// " (multiple tries anisoRot)".
void addLobeStep(bf::BrdfFitter& fitter, const bf::FittingStepPtr& step, bool withTries,
                 const std::vector<float>& rotationTries, const std::string& name) {
    // Without tries the step keeps its plain name and runs once from the record's current
    // rotation.
    if (!withTries) {
        fitter.addStep(step, name);
        return;
    }
    // The wrapper shares the step instead of copying it, so a caller that keeps its own pointer
    // still reaches the step that runs inside the tries.
    auto tries = boost::make_shared<bf::MultiTryStep>(fitter.getModel(), bf::MultiTryStep::Rotation, rotationTries);
    tries->addStep(step);
    fitter.addStep(tries, name + " (multiple tries anisoRot)");
}

// After the colour fit, every free parameter of the pixel together against every channel of its
// readings, the normal in both of its directions: the stages fit the lobe on luminance and the
// colours after it, and stop short of the minimum where they trade against each other. An end
// above the energy limit is a material that creates light: the pixel keeps the lowest end within
// the limit unless its readings ask for the one above. `recordIsAnEnd`: the pixel's refinement
// goes on from its neighbours' ends, which the fit gives the step.
void addJointRefinementStep(bf::BrdfFitter& fitter, const bf::metrics::FitMetric<float>* metric,
                            const bf::LuminanceRow& luminance, bool keepDiffuse, bool keepSpecular,
                            bool whiteSpecular, std::int32_t maxIterations, bool recordIsAnEnd = false) {
    // The keep flags come in with the opposite sense of the options: keepDiffuse = true becomes
    // fitDiffuse = false, which leaves the diffuse colour out of the refinement.
    bf::JointRefinementOptions joint;
    joint.recordIsAnEnd = recordIsAnEnd;
    joint.fitDiffuse = !keepDiffuse;
    joint.fitSpecular = !keepSpecular;
    joint.whiteSpecular = whiteSpecular;
    joint.fitNormal = true;
    joint.limitWhereFree = true;
    joint.sampledStarts = bf::kSampledStarts;
    joint.maxIterations = maxIterations;
    fitter.addStep(boost::make_shared<bf::JointRefinementStep>(fitter.getModel(), metric, luminance, joint),
                   "joint refinement");
}

// Debug folders are wide strings while the steps take narrow paths, so the text is encoded as
// UTF-8; characters outside ASCII then take more than one byte.
std::string narrow(const std::wstring& text) {
    return KORVELT::utils::encodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

}  // namespace

// Start rotations for the first lobe fit: the unrotated start, one step to either side of it, and
// a start twice as far out on the positive side. The list is a function-local static, so it is
// built once, on first use, and the returned reference stays valid for later calls.
const std::vector<float>& Fitter::specularInitRotationTries() {
    static const std::vector<float> tries{0.0f, 0.39269909f, -0.39269909f, 0.78539819f};
    return tries;
}

// A fifth of the full budget by integer division, but at least 10: 200 gives 40, while 30 would
// give 6 and is raised to 10.
std::int32_t Fitter::specularInitIterations(std::int32_t maxIterations) { return std::max(maxIterations / 5, 10); }

// Steps run as a sequence in the fitter, so the place of this call matters: the factories put it
// behind the step whose result is to be copied. The argument is 3 when dataMethod is 1 and -1 for
// every other method. Like the dump steps, it is added without a name.
void Fitter::addIntegralCopyStep(FitterPtr& fitter) const {
    fitter->addStep(boost::make_shared<bf::IntegralCopyStep>(dataMethod == 1 ? 3 : -1), "");
}

// Adds the Fresnel fit and returns the step so that a caller can configure it further. The cost is
// shared with the step because the minimizer only points to it. `dumpName` matters only above
// debug level 2, where a dump step follows the fit.
boost::shared_ptr<bf::FresnelFittingStep> Fitter::addFresnelFitStep(FitterPtr& fitter, const Metric* metric,
                                                                    std::uint32_t relativeSet, InitF0Strategy strategy,
                                                                    const std::string& dumpName) const {
    const Model* model = fitter->getModel();
    auto cost = boost::make_shared<bf::FresnelFitCostFunction>(model, metric, relativeSet);
    // One option governs two weights: switched off, it stops the cost from weighting by the lobe
    // and also keeps the Fresnel sample weight further down from being added.
    if (!options.useFresnelSampleWeight) cost->setWeightByLobe(false);
    // Clamping is fixed here, whereas the normal, lobe and sheen paths do not all do the same: the
    // normal and specular lobe fits take it from options.clampEnergy.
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

// The sampling and solving choices are entirely the caller's; nothing from the fit options is
// mixed in here.
void Fitter::addLinearCoefficientsStep(FitterPtr& fitter, const std::string& name,
                                       const LinearCoefficientsOptions& linearOptions) const {
    fitter->addStep(boost::make_shared<bf::LinearCoefficientsFittingStep>(fitter->getModel(), linearOptions), name);
}

// Adds the colour fit that fitAssumption selects and returns its step, or null where no such step
// exists (assumptions 2 and 4). Callers rely on the null to leave out the joint refinement.
// `fitter` is a reference to the caller's pointer because assumption 4 puts a different fitter in
// its place.
boost::shared_ptr<bf::ColorFittingStep> Fitter::addColorFitStep(FitterPtr& fitter, const Metric* metric,
                                                                const ConverterPtr& converter, bool keepSpecular,
                                                                bool keepDiffuse) const {
    const Model* model = fitter->getModel();
    const LuminanceWeights luminance = converter->getLuminanceWeights(numColorChannels);
    // The options are handed over when the step is constructed, so whatever a case changes, such
    // as whiteSpecular, has to be set before its make_shared call.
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
    // The nonlinear fit wins over the non-negative one: with both options set the mode is 2, with
    // only nonNegativeColorFit it is 1, and with neither it is 0.
    colorOptions.mode = options.nonlinearColorFit ? 2 : (options.nonNegativeColorFit ? 1 : 0);

    const float tolerance = static_cast<float>(options.tolerance);
    boost::shared_ptr<bf::ColorFittingStep> step;
    // Assumptions 0 and 1 share the plain colour fit, 2 adds no colour step, 3 forces white
    // speculars and 4 copies data instead of fitting. Any other value throws, so a new assumption
    // needs its own case.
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
        // Assigning through the reference lets go of the fitter assembled so far, together with
        // the steps already added to it. Steps added after this point, such as the dump below, go
        // to the copying fitter.
        case 4: fitter = boost::make_shared<bf::CopyDataBrdfFitter>(metric, model, false); break;
        default: throw std::runtime_error("Unsupported color fitting method");
    }
    // This dump already starts at debug level 2, one level earlier than the integral dumps of the
    // other adders.
    if (options.debugLevel > 1) {
        // `step` is null for assumptions 2 and 4, which still get the dump step.
        if (step) step->setDebugFolder(narrow(options.debugFolder));
        fitter->addStep(boost::make_shared<bf::StreamDumpStep>("color_fit", model), "");
    }
    return step;
}

void Fitter::addColorAndJointRefinementSteps(FitterPtr& fitter, const Metric* metric,
                                             const ConverterPtr& converter) const {
    // A null step means that no colours were fitted, and then the joint refinement is left out as
    // well. The keep flags go to both steps alike, so a colour held fixed by the colour fit is not
    // released again by the refinement.
    if (!addColorFitStep(fitter, metric, converter, options.keepSpecularColor, options.keepDiffuseColor)) return;
    addJointRefinementStep(*fitter, metric, converter->getLuminanceWeights(numColorChannels), options.keepDiffuseColor,
                           options.keepSpecularColor, fitAssumption == 3, options.maxIterations);
}

// Returns true where the normal is to be left as it is. That takes an unset sample flag, auxiliary
// values whose first entry is not above zero, and a gloss of at least refinementGloss in every
// lobe direction. A record without auxiliary values is refined.
bool Fitter::skipNormalRefinement(const Model* model, const bf::BrdfInputSamples& samples,
                                  const bf::data::FittingData& record) {
    // The null test has to stay ahead of the read of auxiliaryValues[0]; the short-circuit of ||
    // is what protects that read.
    if (samples.getSampleFlag() || record.auxiliaryValues == nullptr || record.auxiliaryValues[0] > 0.0f) return false;
    const int lobeCount = model->getNumSpecularLobeParameters();
    // One dull direction is enough to ask for the refinement: glosses of 0.90 and 0.80 return
    // false at the second parameter, while 0.90 and 0.85 pass, as the limit itself counts as
    // glossy.
    for (int i = 0; i < lobeCount; ++i)
        if (model->glossFromLobeParameter(record.specularLobeParameters[i], i) < refinementGloss) return false;
    return true;
}

// Adds a normal refinement that decides per pixel, through skipNormalRefinement, whether it runs.
// The three flags go unchanged to the cost function, and `iterations` limits the nonlinear step
// alone.
void Fitter::addNonlinNormalFitStep(FitterPtr& fitter, const Metric* metric, bool a, bool b, bool c,
                                    std::int32_t iterations, const std::string& dumpName) const {
    const Model* model = fitter->getModel();
    auto cost = boost::make_shared<bf::NormalFitCostFunction>(model, metric, a, b, c);
    cost->setClampSpecular(options.clampEnergy);
    const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::Automatic);
    // Initialisation and nonlinear fit are bundled into one step so that the switch below runs or
    // skips them together. The initialisation has to come first, and both work on the same cost
    // object.
    auto refinement = boost::make_shared<bf::MultiStep>();
    refinement->addStep(boost::make_shared<bf::NormalFittingInitStep>(cost));
    // Only the low eight bits of nonlinearNormalOption count: 0x100 passes false, 0x101 passes
    // true.
    refinement->addStep(boost::make_shared<bf::NonlinearNormalFitStep>(
        cost, minimizer, static_cast<float>(options.tolerance), iterations,
        (options.nonlinearNormalOption & 0xFF) != 0));
    // The model is captured as a plain pointer, so it must live as long as the fitter that holds
    // this condition.
    auto condition = [model](const bf::BrdfInputSamples& samples, const bf::data::FittingData& record) {
        return skipNormalRefinement(model, samples, record);
    };
    // The branch for a true condition is null, so pixels that skipNormalRefinement accepts pass
    // through unchanged; the refinement sits in the branch for false.
    fitter->addStep(boost::make_shared<bf::ConditionalSwitchStep>(condition, nullptr, refinement, nullptr),
                    "normal refinement (conditional)");
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
}

// Adds the nonlinear fit of the specular lobe, with Fresnel and anisotropy rotation as extra
// unknowns where they are asked for. The returned pointer is the lobe step itself, even when the
// fitter holds it inside rotation tries, so later settings on it still take effect.
boost::shared_ptr<bf::NonlinearSpecularLobeFitStep> Fitter::addNonlinSpecularFitStep(
    FitterPtr& fitter, const Metric* metric, bool fitAnisotropyRotation, bool fitFresnel,
    const std::vector<float>& rotationTries, std::int32_t iterations, const std::string& dumpName,
    bool useReference) const {
    const Model* model = fitter->getModel();
    // A request counts only if the model has the matching parameters: asking for rotation on an
    // isotropic model gives the plain lobe cost and leaves the rotation tries unused.
    const bool fresnel = fitFresnel && model->hasFresnel();
    const bool rotation = fitAnisotropyRotation && model->isAnisotropic();
    const bool noDiffuse = options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse;
    boost::shared_ptr<bf::SpecularLobeFitCostFunction> cost;
    // The cost type decides whether rotation is among the unknowns. It has to be chosen before the
    // minimizer is made, since the minimizer takes its size from the cost.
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
    // Several start rotations make sense only when the rotation is fitted; with an empty list the
    // step runs once.
    addLobeStep(*fitter, step, rotation && !rotationTries.empty(), rotationTries, "specular lobe parameter fitting");
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
    return step;
}

// Fits the sheen lobe, optionally together with the specular lobe, Fresnel and rotation. It
// demands a model with a sheen lobe and options that do not enforce a missing diffuse part, and
// throws before anything is added to the fitter if either condition fails.
boost::shared_ptr<bf::NonlinearSheenLobeFitStep> Fitter::addNonlinSheenFitStep(
    FitterPtr& fitter, const Metric* metric, bool fitSpecular, bool fitLobe, bool fitAnisotropyRotation,
    bool fitFresnel, const std::vector<float>& rotationTries, std::int32_t iterations, const std::string& dumpName,
    bool useReference, bool useSheenReference) const {
    const Model* model = fitter->getModel();
    if (!model->hasSheenLobe())
        throw std::runtime_error("cannot call addNonlinSheenFitStep() for models without sheen lobe!");
    if (options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse)
        throw std::runtime_error("fitSpecularOnlyAndEnforceNoDiffuse cannot be true for sheen fit!");
    // The sheenOnly flag overrides the requests for the specular part and the lobe, but Fresnel
    // and rotation still follow the caller's arguments and the model.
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
    // The weights exclude each other, and the uniform one has priority. In contrast to the
    // specular lobe fit, the Fresnel weight is added here only if the model really has a Fresnel
    // term.
    if (options.outputFlags.uniformSheenSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightUniform<float>>());
    else if (model->hasFresnel() && fitFresnel && options.useFresnelSampleWeight)
        step->getWeightingScheme().addWeight(boost::make_shared<bf::BrdfSampleWeightFresnel<float>>());
    addLobeStep(*fitter, step, rotation && !rotationTries.empty(), rotationTries,
                "sheen & specular lobe parameter fitting");
    if (options.debugLevel > 2) fitter->addStep(bf::makeStreamDumpIntegralStep(dumpName.c_str(), model), "");
    return step;
}

// Runs the lobe fit with the short iteration budget and the fixed rotation tries. The model is
// taken from the fitter, which is why that parameter and the samples stay unnamed. Mind the order
// of the flags: this method takes Fresnel first, while addNonlinSpecularFitStep takes rotation
// first.
void Fitter::addSpecularInitStep(bool fitFresnel, bool fitAnisotropyRotation, const Model*, FitterPtr& fitter,
                                 const SamplesPtr&, const MetricPtr& metric) const {
    addNonlinSpecularFitStep(fitter, metric.get(), fitAnisotropyRotation, fitFresnel, specularInitRotationTries(),
                             specularInitIterations(options.maxIterations), "specular_init", false);
}

// Builds the step that fits Fresnel over clusters of pixels and binds initFresnelFitStep as the
// builder of its fitters. The same step is stored in `out` and returned. A null `provider` is
// allowed and replaced by one that treats the samples as a single cluster.
boost::shared_ptr<BrdfFittingStep<float>> Fitter::createFresnelFittingStep(
    boost::shared_ptr<BrdfFittingStep<float>>& out, std::uint32_t relativeSet, InitF0Strategy strategy,
    const InputData&, const Model* model, const boost::shared_ptr<SampleIndexProvider<float>>& provider) const {
    const bool withSheen = model->hasSheenLobe() && options.outputFlags.fresnelStageWritesSheen;
    const std::wstring folder = options.debugLevel > 2 ? options.debugFolder : std::wstring();
    boost::shared_ptr<SampleIndexProvider<float>> used = provider;
    bool prepareProvider = false;
    if (!used) {
        // The count is raised to zero before the cast, because a negative value would turn into a
        // huge unsigned one: -1 would become 18446744073709551615.
        used = boost::make_shared<SingleClusterSampleIndexProvider<float>>(
            model, static_cast<std::uint64_t>(std::max(0, options.fresnelClusterSampleCount)), 0);
        // Only the provider created here is marked for initialisation by the step; one passed in
        // is used in the state the caller left it.
        prepareProvider = true;
    }
    // At least one thread is requested even if the option is zero or negative. The path prefix
    // stays empty unless the debug level is above 2 and a debug folder is set.
    auto step = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(
        static_cast<std::size_t>(std::max(1, options.numThreads)), folder.empty() ? std::string() : narrow(folder + L"/fresnelfit_"),
        L"Fresnel fitting");
    // Otherwise the step's defaults: all lights, over-exposed samples left out, sorted by score.
    SamplingOptions sampling;
    sampling.colorType = ColorType::Luminance;
    sampling.strategy = PIXELS_RANDOM;
    step->setSampleIndexProvider(used, sampling);
    // The lambda carries `this` and the model as plain pointers, so the fitter object and the
    // model must both exist for as long as the step may call it.
    bindContexts(*step, [this, relativeSet, strategy, model](FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                                             ConverterPtr& converter) {
        initFresnelFitStep(relativeSet, strategy, model, fitter, samples, metric, converter);
    });
    step->initializeProvider = prepareProvider;
    // The output mask holds the relative set plus bit 128, and bits 256 and 512 when sheen is
    // written too. A relativeSet of 3 gives 131, or 899 with sheen, while relativeMask stays 3.
    std::uint32_t output = relativeSet | 128u;
    if (withSheen) output |= 256u | 512u;
    step->setOutputMask(output);
    step->relativeMask = relativeSet;
    out = step;
    return out;
}

// Input samples, metric and converter have to be created first, because the fitter and its steps
// are built on metric.get(). They keep that plain pointer, so the caller must hold `metric` as
// long as the fitter.
void Fitter::initFresnelFitStep(std::uint32_t relativeSet, InitF0Strategy strategy, const Model* model,
                                FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    const bool verbose = options.debugLevel > 2;
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, verbose);
    // Added ahead of the fit so that the data is dumped before the Fresnel step has changed
    // anything.
    if (verbose) fitter->addStep(boost::make_shared<bf::MatlabDataDumpStep>(nullptr), "");
    addFresnelFitStep(fitter, metric.get(), relativeSet, strategy, "Fresnel_fit");
    addIntegralCopyStep(fitter);
    // The statistics are reset once the sequence is complete, so that the counts start with the
    // first real run.
    fitter->getStatistics().reset();
}

void Fitter::initNormalInitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    // Option 1 maps to mode 0 and option 2 to mode 1; every other value, 0 and 3 included, falls
    // to mode 2.
    const std::uint32_t mode = options.normalInitMode == 1 ? 0u : (options.normalInitMode == 2 ? 1u : 2u);
    fitter = boost::make_shared<bf::InitialNormalFitter>(metric.get(), model, mode, options.glossThreshold,
                                                         options.normalInitIterations,
                                                         static_cast<float>(options.normalInitTolerance),
                                                         options.debugLevel > 2, 2);
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

void Fitter::initBrdfFitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                             ConverterPtr& converter) const {
    // Colours are fitted in this pass unless they have a pass of their own, which initColorFitStep
    // sets up.
    initBrdfFitter(model, fitter, samples, metric, converter, !separateColorFitting);
}

void Fitter::initBrdfFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                            ConverterPtr& converter, bool withColor) const {
    createInputSamplesAndMetric(samples, metric, converter);
    // This replacement must come before the fitter is built. Exchanging the metric later could
    // destroy the object that the fitter's plain pointer refers to.
    if (fitAssumption == 4) metric = boost::make_shared<Metric>();
    fitter = boost::make_shared<bf::BaseBrdfFitter>(
        metric.get(), model, options.iterationCount, options.maxIterations, static_cast<float>(options.tolerance),
        options.debugLevel > 2, true, model->hasFresnel(), model->hasSheenLobe(), true, false, false, false, false,
        false, true);
    addIntegralCopyStep(fitter);
    // With assumption 4 this call exchanges the fitter, so the base fitter and the copy step added
    // above are dropped and only the data copy remains. The reset below then acts on the new
    // fitter.
    if (withColor) addColorAndJointRefinementSteps(fitter, metric.get(), converter);
    fitter->getStatistics().reset();
}

// The colour pass on its own: colour fit and joint refinement without the lobe stages that
// initBrdfFitter runs before them. For assumption 4 the same exchange of metric and fitter takes
// place.
void Fitter::initColorFitStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                              ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    if (fitAssumption == 4) metric = boost::make_shared<Metric>();
    const bool verbose = options.debugLevel > 2;
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, verbose);
    if (verbose) fitter->addStep(boost::make_shared<bf::MatlabDataDumpStep>(nullptr), "");
    addColorAndJointRefinementSteps(fitter, metric.get(), converter);
    fitter->getStatistics().reset();
}

// Builds a fitter whose only step is the joint refinement, told that the record it receives is
// already the end of a fit. There is no colour fit before it and no verbose output at any debug
// level.
void Fitter::initNeighbourStartsStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                     ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    if (fitAssumption == 4) metric = boost::make_shared<Metric>();
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, false);
    addJointRefinementStep(*fitter, metric.get(), converter->getLuminanceWeights(numColorChannels),
                           options.keepDiffuseColor, options.keepSpecularColor, fitAssumption == 3,
                           options.maxIterations, true);
    fitter->getStatistics().reset();
}

// The guess needs no cost function or minimizer, only the model; its result is then copied like
// that of the fitted stages.
void Fitter::initGuessSpecularityStep(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                      ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, options.debugLevel > 2);
    fitter->addStep(boost::make_shared<bf::GuessSpecularityStep>(model), "guess specularity");
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

// Extends the normal initialisation by coarse sampling, then a short nonlinear lobe fit and, on
// request, a short normal fit. The order matters: sampling supplies the start from which the
// nonlinear fits descend. Each sampling pass runs only if its config flag is set.
void Fitter::initNormalAndSpecularInitStep(const ConfigNormalAndSpecularInit& config, const Model* model,
                                           FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                           ConverterPtr& converter) const {
    initNormalInitStep(model, fitter, samples, metric, converter);
    const bool sheen = model->hasSheenLobe();
    // Sheen roughness is sampled either within the roughness pass or in a pass of its own, never
    // in both: separateSheenSampling turns `joint` off and enables the separate pass. A model
    // without sheen gets neither.
    const bool joint = sheen && config.sheenRoughnessSampling && !config.separateSheenSampling;
    const bool diffuse = !options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse;

    // One sampling step with its copy and its error (the integral error alone).
    const auto sample = [&](const std::string& name, const LinearCoefficientsOptions& linear) {
        // The error step comes last so that it measures the result of this pass after its copy.
        addLinearCoefficientsStep(fitter, name, linear);
        addIntegralCopyStep(fitter);
        addComputeErrorStep(fitter, metric, converter, 1.0);
    };
    // The five flags choose what is sampled and whether sheen is solved for. The specular
    // coefficient is always solved for, the diffuse one unless the options enforce its absence,
    // and the coefficients are kept non-negative.
    const auto linear = [&](bool roughness, bool fresnel, bool rotation, bool sheenRoughness, bool solveSheen) {
        LinearCoefficientsOptions o;
        o.sampleLobe = roughness;
        o.sampleAnisotropy = false;
        o.sampleFresnel = fresnel;
        o.sampleRotation = rotation;
        o.sampleSheen = sheenRoughness;
        o.solveDiffuse = diffuse;
        o.solveSpecular = true;
        o.solveSheen = solveSheen;
        o.nonNegative = true;
        o.lobeRangeFromGloss = config.samplingFromCurrentGloss;
        return o;
    };
    if (config.roughnessSampling) sample("roughness sampling", linear(true, config.fresnelSampling, false, joint, sheen));
    // The specular roughness is not sampled again here, so this pass works with the value the
    // record already has.
    if (sheen && config.sheenRoughnessSampling && config.separateSheenSampling)
        sample("sheen roughness sampling", linear(false, config.fresnelSampling, false, true, true));
    // Rotation is sampled alone, after the roughness passes.
    if (config.anisoRotSampling) sample("anisorot sampling", linear(false, false, true, false, sheen));

    addSpecularInitStep(config.specularFresnel, config.specularAnisotropy, model, fitter, samples, metric);
    addIntegralCopyStep(fitter);
    if (config.nonlinearNormalFit) {
        // The budget is cut by five twice, with a floor of 10 each time: a maximum of 1000 gives
        // 200 and then 40, while 200 gives 40 and then 8, which is raised to 10.
        const std::int32_t n = std::max(10, specularInitIterations(options.maxIterations) / 5);
        addNonlinNormalFitStep(fitter, metric.get(), false, false, false, n, "nonlinear_normal_fit");
        addIntegralCopyStep(fitter);
    }
    // initNormalInitStep has already reset the statistics once; this covers the longer sequence.
    fitter->getStatistics().reset();
}

// True sends the pixel to photometric stereo: its sample flag is set, or its gloss is strictly
// below the threshold. Only the first lobe parameter is consulted, and a gloss equal to the
// threshold goes to the specular fit.
bool Fitter::preferPhotometricStereo(const Model* model, std::uint32_t, float glossThreshold,
                                     const bf::BrdfInputSamples& samples, const bf::data::FittingData& record) {
    if (samples.getSampleFlag()) return true;
    return glossThreshold > model->glossFromLobeParameter(record.specularLobeParameters[0], 0);
}

// Builds the normal initialisation from bits in `flags`: 1 adds photometric stereo, 2 the specular
// normal fit, and 4 makes them alternatives per pixel; 8 and 16 are passed on to the specular fit.
// So 3 runs both in turn, and 7 picks one for each pixel.
void Fitter::initNormalInitStep2(std::uint32_t flags, const Model* model, FitterPtr& fitter, SamplesPtr& samples,
                                 MetricPtr& metric, ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    fitter = boost::make_shared<bf::BrdfFitter>(metric.get(), model, options.debugLevel > 2);
    // One cost object serves the initialisation, the stereo step and the specular fit, so a
    // setting changed on it would affect all three.
    auto cost = boost::make_shared<bf::NormalFitCostFunction>(model, metric.get(), false, true, false);
    fitter->addStep(boost::make_shared<bf::NormalFittingInitStep>(cost), "");

    // Copied into a local so that the lambdas hold the value itself and do not depend on this
    // object.
    const float threshold = options.glossThreshold;
    boost::shared_ptr<bf::MultiStep> stereo;
    if ((flags & 1u) != 0) {
        stereo = boost::make_shared<bf::MultiStep>();
        // The blend towards the zenith works on the normal that photometric stereo has just
        // written, so the two must stay in this order and in one step.
        stereo->addStep(boost::make_shared<bf::PhotometricStereoNormalFittingStep>(metric.get(), cost, model));
        stereo->addStep(boost::make_shared<bf::LambdaBasedFittingStep>(
            [model, threshold](const bf::BrdfInputSamples& s, bf::data::FittingData& record) {
                blendNormalTowardsZenith(s, record, model, threshold);
            }));
    }
    boost::shared_ptr<bf::SpecularNormalFitStep> specular;
    if ((flags & 2u) != 0) {
        // The specular fit asks for the trust-region method explicitly, where the other adders
        // leave the choice to Automatic.
        const MinimizerPtr minimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::TrustRegionQuasiNewton);
        specular = boost::make_shared<bf::SpecularNormalFitStep>(
            metric.get(), cost, minimizer, model, nullptr, false, threshold,
            static_cast<float>(options.normalInitTolerance), options.normalInitIterations, (flags & 8u) != 0,
            (flags & 16u) != 0, options.specularNormalOption, options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse);
    }
    // With bit 4 set, a method that was not requested stays null in its branch. For flags of 5, a
    // pixel that does not prefer photometric stereo therefore keeps the normal from the
    // initialisation.
    if ((flags & 4u) != 0) {
        auto condition = [model, flags, threshold](const bf::BrdfInputSamples& s, const bf::data::FittingData& record) {
            return preferPhotometricStereo(model, flags, threshold, s, record);
        };
        const char* name = stereo && specular ? "photometric stereo or specular normal init (conditional)"
                           : stereo           ? "photometric stereo (conditional)"
                                              : "specular normal init (conditional)";
        fitter->addStep(boost::make_shared<bf::ConditionalSwitchStep>(condition, stereo, specular, nullptr), name);
    } else {
        // Without the switch each requested method runs on every pixel, stereo first, so the
        // specular fit comes to a record that stereo has already updated.
        if (stereo) fitter->addStep(stereo, "photometric stereo");
        if (specular) fitter->addStep(specular, "specular normal init");
    }
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

}  // namespace KORVELT::fitting::svbrdffitting
