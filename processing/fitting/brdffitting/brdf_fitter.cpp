// The fitters' machinery and the chains of the normal and lobe fitters.
#include "processing/fitting/brdffitting/brdf_fitter.h"

#include <algorithm>
#include <fstream>
#include <locale>
#include <optional>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/multi_try_step.h"
#include "processing/fitting/brdffitting/normal_and_lobe_fit.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;

// cos 5 degrees: a start normal at least this close to the zenith gets no second start.
constexpr float kSecondStartZ = 0.996195f;
// 3 degrees: the smaller in-plane tilt of the starts on one plane of incidence.
constexpr float kInPlaneTilt = 0.05235988f;
// The error of the lobe stages beyond which a start missed the highlight: good fits end below
// 0.01 on noisy readings, those that miss it near 1.
constexpr float kFarLobeError = 0.1f;

// An L2 minimizer for one residual per block; the cost function must outlive it.
MinimizerPtr makeMinimizer(FittingCostFunction& costFunction, int kind) {
    return MinimizerPtr(minimizer::createNonlinearMinimizer(2, &costFunction, costFunction.getNumParameters(), 1,
                                                            nullptr, kind));
}

}  // namespace

BrdfFitter::BrdfFitter(const Metric* metric, const Model* model, bool debugOutput)
    : metric(metric), model(model), debugOutput(debugOutput) {}

BrdfFitter::~BrdfFitter() = default;

void BrdfFitter::addStep(const FittingStepPtr& step, const std::string& name) {
    steps.addStep(step);
    if (!name.empty()) registerStep(name, step);
}

void BrdfFitter::registerStep(const std::string& name, const FittingStepPtr& step) {
    namedSteps[step] = name;
    statistics.getChild(name).reset();
}

bool BrdfFitter::needsSampleBuffer() const { return steps.needsSampleBuffer(); }

float BrdfFitter::fit(const BrdfInputSamples& samples, float diffuseAmount, float specularAmount, float error,
                      float diffuseFactor, float* normal, float* rotation, float* diffuseColor, float* specularColor,
                      float* specularLobeParameters, float* fresnelParameters, float* lobePenaltyValues,
                      float* auxiliaryValues, float* auxiliaryVector, float* auxiliaryScalar,
                      const std::wstring& debugName, float sheenAmount, float* sheenColor,
                      float* sheenLobeParameters) {
    utils::Timer timer;
    timer.start();

    data::FittingData record;
    std::copy_n(normal, 3, record.normal);
    record.rotation = *rotation;
    record.diffuseColor = diffuseColor;
    record.specularColor = specularColor;
    record.specularLobeParameters = specularLobeParameters;
    record.fresnelParameters = fresnelParameters;
    record.lobePenaltyValues = lobePenaltyValues;
    record.auxiliaryValues = auxiliaryValues;
    std::copy_n(auxiliaryVector, 3, record.auxiliaryVector);
    record.auxiliaryScalar = *auxiliaryScalar;
    record.diffuseFactor = diffuseFactor;
    record.iterationIndex = 0;
    record.error = error;
    record.diffuseAmount = diffuseAmount;
    record.specularAmount = specularAmount;
    record.sheenAmount = sheenAmount;
    record.sheenColor = sheenColor;
    record.sheenLobeParameters = sheenLobeParameters;

    statistics.reset();

    // Closed on every way out of the fit, a throwing step included.
    std::optional<std::ofstream> stepsFile;
    if (debugOutput && !debugName.empty()) {
        const std::string path = utils::encodeString(debugName, utils::TextEncoding::FileSystem);
        stepsFile.emplace(path + ".steps.txt", std::ios::out | std::ios::trunc);
        stepsFile->imbue(std::locale::classic());
        record.debugPath = path;
        record.debugStream = &*stepsFile;
    }

    if (sampleBuffer) steps.setSampleBuffer(sampleBuffer.get());
    steps.setIntegerOption(integerOption);
    const float result = steps.exec(samples, record);

    std::copy_n(record.normal, 3, normal);
    *rotation = record.rotation;
    std::copy_n(record.auxiliaryVector, 3, auxiliaryVector);
    *auxiliaryScalar = record.auxiliaryScalar;

    for (const auto& [step, name] : namedSteps) {
        statistics.getChild(name).collectFromStep(*step);
    }
    statistics.addExecution(timer.getTotalSeconds(), 0.0, result, 0, 1);
    return result;
}

float CopyDataBrdfFitter::fit(const BrdfInputSamples& samples, float, float, float, float, float*, float*,
                              float* diffuseColor, float*, float*, float*, float*, float*, float*, float*,
                              const std::wstring&, float, float*, float*) {
    if (samples.getNumAllSamples() == 0) return 0.0f;
    const BrdfSampleRecord* record =
        samples.getNumSamples() > 0 ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
    const BrdfChannelSample* channels = record->channels();
    for (std::uint16_t i = 0; i < record->channelCount; ++i) diffuseColor[i] = channels[i].value;
    return 0.0f;
}

BaseBrdfFitter::BaseBrdfFitter(const Metric* metric, const Model* model, std::int32_t normalIterations,
                               std::int32_t iterations, float tolerance, bool debugOutput, bool fitNormal,
                               bool fresnelFlag, bool fitSheen, bool sheenOption1, bool sheenOption2,
                               bool sheenOption3, bool sheenOption4, bool sheenOption5, bool sheenOption6,
                               bool sampledStart)
    : BrdfFitter(metric, model, debugOutput) {
    const bool sheen = fitSheen && model->hasSheenLobe();
    const bool normalLoop = fitNormal && normalIterations > 0;
    const std::int32_t startIterations = normalLoop ? std::max(iterations / 10, 10) : iterations;
    const int numLobe = model->getNumSpecularLobeParameters();
    const int numFresnel = model->getNumFresnelParameters();
    const int numSheen = model->getNumSheenLobeParameters();
    // With a sampled start and a normal to fit, the lobe stages run as one chain that can be
    // started from more than one normal, and end with a joint fit of the normal and the lobe.
    const bool joint = sampledStart && !sheen && normalLoop;
    const boost::shared_ptr<MultiStep> stages = joint ? boost::make_shared<MultiStep>() : nullptr;
    const auto add = [&](const FittingStepPtr& step, const std::string& name) {
        if (!stages) {
            addStep(step, name);
            return;
        }
        stages->addStep(step);
        if (!name.empty()) registerStep(name, step);
    };

    boost::shared_ptr<LinearCoefficientsFittingStep> samplingStep;
    boost::shared_ptr<SpecularLobeFitCostFunction> lobeCost;
    if (model->isAnisotropic()) {
        lobeCost = boost::make_shared<SpecularLobeAndAnisotropyFitCostFunction>(model, metric, fresnelFlag, false);
    } else {
        lobeCost = boost::make_shared<SpecularLobeFitCostFunction>(model, metric, fresnelFlag, false);
    }
    const MinimizerPtr lobeMinimizer = makeMinimizer(*lobeCost, minimizer::NonlinearMinimizerKind::Automatic);

    if (sampledStart && !sheen) {
        // The record's start can trap the lobe fit: an F0 of 1 sits on its bound's kink and runs
        // to the other bound, and a tiny specular amount beside a photometric albedo that holds
        // a broad highlight ends with the diffuse amount at the energy limit.
        LinearCoefficientsFittingStep::Options sampling;
        sampling.sampleLobe = true;
        sampling.sampleFresnel = fresnelFlag;
        sampling.solveDiffuse = true;
        sampling.solveSpecular = true;
        sampling.nonNegative = true;
        samplingStep = boost::make_shared<LinearCoefficientsFittingStep>(model, sampling);
        registerStep("lobe sampling", samplingStep);
        if (!joint) addStep(samplingStep, "");
    }
    const auto lobeStep = boost::make_shared<NonlinearSpecularLobeFitStep>(
        lobeCost, lobeMinimizer, numLobe, numFresnel, numSheen, tolerance, startIterations, false, false);
    registerStep("specular lobe fitting", lobeStep);
    std::vector<FittingStepPtr> lobeStart = {lobeStep};
    if (debugOutput) {
        lobeStart.push_back(makeStreamDumpIntegralStep("specular_init", model));
        lobeStart.push_back(boost::make_shared<MatlabDataDumpStep>(lobeStep.get()));
    }
    if (!joint) {
        for (const FittingStepPtr& step : lobeStart) addStep(step, "");
    } else {
        // The normal and the lobe fitted together once before they alternate too: from the first
        // lobe fit at the sampled normal the alternation's first normal step overshot a tilted
        // chrome's 3 degrees to 3.5, a basin that the last joint fit did not leave (at the ZRK12
        // directions 30 % off the readings).
        const auto firstJoint = makeNormalAndLobeFitStep(model, metric, fresnelFlag, tolerance, iterations);
        registerStep("first joint fitting", firstJoint);
        lobeStart.push_back(firstJoint);

        // The sampling also tries the zenith for the normal and keeps the better: a glossy
        // plastic's photometric normal 4.8 degrees off on the six Jyxol2 images sampled a lobe
        // of 0.004 for 0.23, and no stage after found back.
        const auto sampled = boost::make_shared<MultiStep>();
        const auto normals = boost::make_shared<MultiTryStep>(model, MultiTryStep::Normal, std::vector<float>{});
        normals->setStartNormals({{0.0f, 0.0f, 1.0f}});
        normals->setOwnStartFirst(true);
        normals->addStep(samplingStep);
        sampled->addStep(normals);
        for (const FittingStepPtr& step : lobeStart) sampled->addStep(step);
        // A start more than a few degrees off the normal can miss a sharp highlight, and the
        // joint fit then stops far from the readings (a metal tilted by 24 degrees, started 11
        // degrees off on 120 readings over the hemisphere, ended 49 % off with F0 on its bound):
        // where the error stays that far, these starts run again from the normal turned by 6 and
        // 12 degrees both ways about both axes, the best end kept.
        const auto around = boost::make_shared<MultiTryStep>(model, MultiTryStep::Normal, std::vector<float>{});
        around->setOwnStartFirst(true);
        around->setTiltsAbout({2.0f * kInPlaneTilt, 4.0f * kInPlaneTilt});
        around->addStep(samplingStep);
        for (const FittingStepPtr& step : lobeStart) around->addStep(step);
        const auto far = [](const BrdfInputSamples&, const data::FittingData& record) {
            return !(record.error <= kFarLobeError);
        };
        sampled->addStep(boost::make_shared<ConditionalSwitchStep>(far, around, nullptr, nullptr));

        // Where every light and view lies in one plane, the tilt within it is all the readings
        // tell of the normal, and the sampled lobe at a start a few degrees off it misleads the
        // fits after (on the five Jyxol2 Beta images a metallic tilted by 3 degrees ended flat,
        // 24 % off its readings): these starts run up to the first joint fit also from the own
        // normal tilted by 3, 6, 12, 18 and 24 degrees both ways within the plane, the best end
        // kept. On noisy readings the joint fit has basins farther from the start than tilts of 3
        // and 6 degrees reach: a metal tilted by 20 degrees on the five Zenoflux images,
        // started from its photometric normal 30 degrees off, ended 3 degrees beyond the truth at
        // 13 times the truth's cost.
        const auto tilted = boost::make_shared<MultiTryStep>(model, MultiTryStep::Normal, std::vector<float>{});
        tilted->setStartNormals({{0.0f, 0.0f, 1.0f}});
        tilted->setOwnStartFirst(true);
        tilted->setInPlaneTilts(
            {kInPlaneTilt, 2.0f * kInPlaneTilt, 4.0f * kInPlaneTilt, 6.0f * kInPlaneTilt, 8.0f * kInPlaneTilt});
        tilted->addStep(samplingStep);
        for (const FittingStepPtr& step : lobeStart) tilted->addStep(step);
        const auto onePlane = [](const BrdfInputSamples& samples, const data::FittingData&) {
            return UndeterminedTangents::of(samples).count == 1;
        };
        stages->addStep(boost::make_shared<ConditionalSwitchStep>(onePlane, tilted, sampled, nullptr));
    }

    boost::shared_ptr<SheenLobeFitCostFunction> sheenCost;
    MinimizerPtr sheenMinimizer;
    if (sheen) {
        sheenCost = boost::make_shared<SheenLobeFitCostFunction>(model, metric, sheenOption1, sheenOption2,
                                                                 sheenOption3, sheenOption4, sheenOption5,
                                                                 sheenOption6);
        sheenMinimizer = makeMinimizer(*sheenCost, minimizer::NonlinearMinimizerKind::Automatic);
        const auto sheenStep = boost::make_shared<NonlinearSheenLobeFitStep>(
            sheenCost, sheenMinimizer, numLobe, numFresnel, numSheen, tolerance, startIterations, false, false, false);
        addStep(sheenStep, "sheen lobe fitting");
        if (debugOutput) {
            addStep(makeStreamDumpIntegralStep("sheen_init", model), "");
            addStep(boost::make_shared<MatlabDataDumpStep>(sheenStep.get()), "");
        }
    }

    if (!normalLoop) return;
    const auto normalCost = boost::make_shared<NormalFitCostFunction>(model, metric, false, true, false);
    const MinimizerPtr normalMinimizer = makeMinimizer(*normalCost, minimizer::NonlinearMinimizerKind::Automatic);
    const auto loop = boost::make_shared<IteratingStep>(static_cast<std::uint32_t>(std::max(normalIterations - 1, 0)));
    const auto normalStep =
        boost::make_shared<NonlinearNormalFitStep>(normalCost, normalMinimizer, tolerance, iterations, true);
    registerStep("nonlinear normal fitting", normalStep);

    add(boost::make_shared<NormalFittingInitStep>(normalCost), "");
    add(loop, "iterative fitting");

    loop->addStep(normalStep);
    if (debugOutput) loop->addStep(makeStreamDumpIntegralStep("normal_iter", model));
    if (!sheen) {
        const auto lobeLoopStep = boost::make_shared<NonlinearSpecularLobeFitStep>(
            lobeCost, lobeMinimizer, numLobe, numFresnel, numSheen, tolerance, iterations, true, false);
        loop->addStep(lobeLoopStep);
        if (debugOutput) loop->addStep(makeStreamDumpIntegralStep("specular_iter", model));
        registerStep("specular lobe fitting (loop)", lobeLoopStep);
    } else {
        const auto sheenLoopStep = boost::make_shared<NonlinearSheenLobeFitStep>(
            sheenCost, sheenMinimizer, numLobe, numFresnel, numSheen, tolerance, iterations, true, false, false);
        loop->addStep(sheenLoopStep);
        if (debugOutput) loop->addStep(makeStreamDumpIntegralStep("sheen_iter", model));
        registerStep("sheen lobe fitting (loop)", sheenLoopStep);
    }
    if (!joint) return;

    // Fitted in turn, the normal and the lobe trade against each other and the alternation stops
    // short of the minimum; a last joint fit reaches it.
    const auto jointStep = makeNormalAndLobeFitStep(model, metric, fresnelFlag, tolerance, iterations);
    add(jointStep, "joint normal and lobe fitting");
    if (debugOutput) add(makeStreamDumpIntegralStep("joint", model), "");

    // The photometric normal of a glossy surface follows its highlights (on one plane of
    // incidence 20 to 45 degrees off a flat chrome), and the lobe stages cannot find their way
    // back from there. Where the start lies more than 5 degrees from the zenith, the stages run
    // from the zenith too, and the better end is kept.
    const auto tries = boost::make_shared<MultiTryStep>(model, MultiTryStep::Normal, std::vector<float>{});
    tries->setStartNormals({{0.0f, 0.0f, 1.0f}});
    tries->setOwnStartFirst(true);
    tries->addStep(stages);
    const auto nearZenith = [](const BrdfInputSamples&, const data::FittingData& record) {
        return record.normal[2] >= kSecondStartZ;
    };
    addStep(boost::make_shared<ConditionalSwitchStep>(nearZenith, stages, tries, nullptr), "lobe stages");
}

InitialNormalFitter::InitialNormalFitter(const Metric* metric, const Model* model, std::uint32_t mode,
                                         float glossThreshold, std::int32_t iterations, float tolerance,
                                         bool debugOutput, std::int32_t llsLobeOption)
    : BrdfFitter(metric, model, debugOutput) {
    const auto cost = boost::make_shared<NormalFitCostFunction>(model, metric, false, true, false);
    if (debugOutput) addStep(boost::make_shared<MatlabDataDumpStep>(nullptr), "");
    addStep(boost::make_shared<NormalFittingInitStep>(cost), "");
    addStep(boost::make_shared<PhotometricStereoNormalFittingStep>(metric, cost, model), "photometric stereo");
    if (debugOutput) addStep(makeStreamDumpIntegralStep("photometric_stereo", model), "");
    if (mode != 1 && mode != 2) return;

    const MinimizerPtr normalMinimizer = makeMinimizer(*cost, minimizer::NonlinearMinimizerKind::TrustRegionQuasiNewton);
    FittingStepPtr refineDump;
    if (debugOutput) refineDump = makeStreamDumpIntegralStep("normal_refine_step", model);
    addStep(boost::make_shared<SpecularNormalFitStep>(metric, cost, normalMinimizer, model, refineDump, mode == 2,
                                                      glossThreshold, tolerance, iterations, false, false,
                                                      llsLobeOption, false),
            "specular normal init");
    if (debugOutput) addStep(makeStreamDumpIntegralStep("normal_specular", model), "");
}

}  // namespace KORVELT::fitting::brdffitting
