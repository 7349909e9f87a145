// The per-pixel pipeline of the SVBRDF fitter and the chain building that the clustered fitter
// shares: each named step of a chain may be followed by an image dump of the fitting data, and
// the root chain's steps are listed in the debug folder's "steps.txt" so that the dumps of a
// debug fit can be matched to the steps that wrote them.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/clear_coat_fitting_step.h"
#include "processing/svbrdffitting/image_dump_step.h"
#include "processing/svbrdffitting/neighbour_starts_step.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/utils/console_output.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Fitter = SvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;

// Lines written to any "steps.txt" by this process: fits that share a folder continue the
// numbering.
std::atomic<int> stepsListCounter{0};

std::string utf8(const std::wstring& text) {
    return KORVELT::utils::encodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

// The folder with the leaf as one more path element; the bare leaf without a folder.
std::wstring inFolder(const std::wstring& folder, const wchar_t* leaf) {
    return folder.empty() ? std::wstring(leaf) : folder + L"/" + leaf;
}

// A BrdfFittingStep's debug prefix: nothing without a folder.
std::string stepPath(const std::wstring& folder, const wchar_t* leaf) {
    return folder.empty() ? std::string() : utf8(inFolder(folder, leaf));
}

// The dump path from its separator on. Of the last "/" and the last "\\" the earlier one wins,
// so a leaf never holds a separator of the other kind before it.
std::wstring dumpLeaf(const std::wstring& dumpPath) {
    const std::size_t position = std::min(dumpPath.rfind(L'/'), dumpPath.rfind(L'\\'));
    return position == std::wstring::npos ? dumpPath : dumpPath.substr(position);
}

// Every step of the pipeline samples as the steps do by default: unspecific colour type, all
// lights, regular pixels, over-exposed samples left out, sorted by score.
SamplingOptions pipelineSampling() { return SamplingOptions(); }

}  // namespace

void Fitter::addStep(MultiStep<float>& chain, const FittingStepPtr<float>& step, const std::string& name,
                     const std::wstring& dumpPath, double weight) {
    chain.addStep(step, name, weight);
    if (options.debugLevel < 1) return;
    if (!dumpPath.empty()) {
        const SvbrdfFittingOptions::OutputFlags& flags = options.outputFlags;
        chain.addStep(boost::make_shared<ImageDumpStep<float>>(dumpPath, modelInfo, sizeMM, flags.unpremultiplyDiffuse,
                                                               flags.clampAlpha, flags.uniformFit,
                                                               inputColorSpace.colorSpec),
                      "", 0.0);
    }
    if (options.debugFolder.empty()) return;
    // The listing is a debugging aid: nothing about it may stop a fit.
    try {
        std::ofstream list(std::filesystem::path(utf8(options.debugFolder)) / "steps.txt",
                           std::ios::out | std::ios::app | std::ios::binary);
        if (!list.is_open()) return;
        const std::string leaf = utf8(dumpLeaf(dumpPath));
        if (&chain != rootStep.get()) return;
        const int number = ++stepsListCounter;
        list << (KORVELT::utils::ClassicFormat("Step %02d: %-30s %s") % number % name % leaf).str() << '\n';
    } catch (...) {
    }
}

void Fitter::addMainStep(const FittingStepPtr<float>& step, const std::string& name, const std::wstring& dumpPath,
                         double weight) {
    addStep(*rootStep, step, name, dumpPath, weight);
}

void Fitter::addFinalSteps(InputData& input, Model* model, int stage) { addFinalSteps(*rootStep, input, model, stage); }

void Fitter::addFinalSteps(MultiStep<float>& chain, InputData& input, Model* model, int stage) {
    const std::wstring& folder = options.debugFolder;
    const auto contexts = static_cast<std::size_t>(std::max(1, options.numThreads));
    if (stage == 0) {
        if (!options.fitClearCoat) return;
        const SvbrdfFittingOptions::ClearCoatSettings& cc = options.clearCoatSettings;
        auto step = boost::make_shared<ClearCoatFittingStep<float>>(
            cc.minPeakAboveDiffuse, cc.peakCeiling, cc.maxFitResidual, cc.defaultDiffuseLevel, cc.minCoatFraction,
            cc.holeFillFraction, cc.sampleRemovalAngle, cc.initialIor > 1.0f, cc.levelNormals, cc.minIor,
            options.clearCoatMaxIor, folder.empty() ? std::wstring() : inFolder(folder, L"clearcoat_"),
            options.debugLevel >= 2, options.debugLevel > 4, 1, options.llsSaturationValue,
            options.outputFlags.uniformFit);
        addStep(chain, step, "Clear Coat", inFolder(folder, L"clearcoat_"), 1.0);
    } else if (stage == 6) {
        if (options.outputFlags.addFinalErrorStep) {
            auto step = boost::make_shared<BrdfFittingStep<float>>(contexts, stepPath(folder, L"comperror_"),
                                                                   L"Compute final fitting error");
            step->initializeThreads([this, model](FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                                  ConverterPtr& converter) {
                createPixelFitter(model, fitter, samples, metric, converter);
            });
            step->setSampleIndexProvider(
                boost::make_shared<PerPixelSampleIndexProvider<float>>(input.getWidth(), input.getHeight(), 1),
                pipelineSampling());
            addStep(chain, step, "Compute final fitting error", inFolder(folder, L"comperror_"), 0.1);
        }
        addStep(chain, boost::make_shared<PrintRMSEStep<float>>("  Final RMSE: "), "Print final RMSE", L"", 0.0);
    }
}

void Fitter::createFittingSteps(InputData& input, Model* model) {
    std::wstring folder;
    if (options.debugLevel > 0) {
        folder = options.debugFolder;
        // Its parents are the business of fitSvbrdf.
        std::error_code error;
        const std::filesystem::path path(utf8(folder));
        if (!std::filesystem::exists(path, error)) std::filesystem::create_directory(path, error);
    }

    const auto provider =
        boost::make_shared<PerPixelSampleIndexProvider<float>>(input.getWidth(), input.getHeight(), 1);
    const auto contexts = static_cast<std::size_t>(std::max(1, options.numThreads));
    const SamplingOptions sampling = pipelineSampling();

    // Built in the order the pipeline runs: every factory runs at once, per context.
    using Factory = void (Fitter::*)(const Model*, FitterPtr&, SamplesPtr&, MetricPtr&, ConverterPtr&) const;
    const auto bindStep = [&](boost::shared_ptr<BrdfFittingStep<float>> step, Factory factory) {
        step->initializeThreads([this, model, factory](FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                                       ConverterPtr& converter) {
            (this->*factory)(model, fitter, samples, metric, converter);
        });
        step->setSampleIndexProvider(provider, sampling);
        return step;
    };
    const auto makeStep = [&](const wchar_t* leaf, const wchar_t* name, Factory factory) {
        return bindStep(boost::make_shared<BrdfFittingStep<float>>(contexts, stepPath(folder, leaf), name), factory);
    };
    const auto normalStep = makeStep(L"normalinit_", L"Initial normal fitting", &Fitter::initNormalInitStep);
    const auto brdfStep = makeStep(L"fit_", L"BRDF fitting", &Fitter::initBrdfFitStep);
    boost::shared_ptr<BrdfFittingStep<float>> colorStep;
    if (separateColorFitting) colorStep = makeStep(L"color_", L"Color fitting", &Fitter::initColorFitStep);
    // Where the fit ends in the last refinement (the assumptions with a colour fit).
    boost::shared_ptr<BrdfFittingStep<float>> neighbourStep;
    if (fitAssumption <= 1 || fitAssumption == 3)
        neighbourStep = bindStep(makeNeighbourStartsStep(contexts, stepPath(folder, L"neighbours_"),
                                                         L"Neighbours' starts"),
                                 &Fitter::initNeighbourStartsStep);

    KORVELT::utils::printConsoleLine(
        "  WARNING: Roughness sampling and Anisorot sampling not supported in per-pixel pipeline.");

    addFinalSteps(*rootStep, input, model, 0);
    addStep(*rootStep, normalStep, "Normal init", inFolder(folder, L"normalinit_"), 1.0);
    addStep(*rootStep, brdfStep, "BRDF Fitting", inFolder(folder, L"afterfit_"), 8.0);
    if (colorStep) addStep(*rootStep, colorStep, "Separate Color Fitting", inFolder(folder, L"sepcolorfit_"), 1.0);
    if (neighbourStep)
        addStep(*rootStep, neighbourStep, "Neighbours' starts", inFolder(folder, L"neighbours_"), 0.5);
    addFinalSteps(*rootStep, input, model, 6);
}

}  // namespace KORVELT::fitting::svbrdffitting
