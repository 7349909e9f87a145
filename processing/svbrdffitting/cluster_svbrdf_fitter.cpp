/*
 * Builds the tree of fitting steps that turns measured samples into per-pixel material maps by way
 * of clusters: pixels of like appearance are pooled, their shared lobes, Fresnel values and
 * colours are fitted, and single pixels are then refined from those results. createFittingSteps
 * runs the building phases in a fixed order, each keeping its steps in one ChainSteps object that
 * later phases read, and addMainChain at last queues them in running order, which differs from
 * building order. The add methods decide whether a step exists and what it samples; the make and
 * init methods are factories that fill a fitter with its samples, metric and converter. A null
 * step pointer means that the step is left out of the run.
 */
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/step_statistics.h"
#include "processing/svbrdffitting/appearance_space.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/chroma_fitting_step.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/neighbour_starts_step.h"
#include "processing/svbrdffitting/parameter_map_steps.h"
#include "processing/svbrdffitting/parameter_space_steps.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/spatially_distributed_brdf_fitting_step.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Cluster = ClusterSvbrdfFitterL2;
using KORVELT::utils::Texture;

// Folder and leaf names are wide strings in this code, while boost paths and the steps' debug
// prefixes are built from narrow ones. Going through this one conversion gives both the same bytes
// for the same name.
std::string narrow(const std::wstring& text) {
    return KORVELT::utils::encodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

// Makes the folder (not its parents) unless something is there; a failing creation throws.
void createFolder(const std::wstring& folder) {
    const boost::filesystem::path path(narrow(folder));
    boost::system::error_code error;
    // The query does not throw: on an error or a missing entry the creation is tried, so that a
    // real problem surfaces as the exception of create_directory and not as a silent miss.
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (error || !boost::filesystem::exists(status)) boost::filesystem::create_directory(path);
}

std::wstring appendLeaf(const std::wstring& folder, const std::wstring& leaf) {
    // An empty folder gives the bare leaf, not "/leaf" in the file system's root: "dumps" and
    // "init_" give "dumps/init_", while "" and "init_" give "init_".
    return folder.empty() ? leaf : folder + L"/" + leaf;
}

// A debug subfolder of the folder in use, made at once; empty without a folder.
std::wstring debugSubfolder(const std::wstring& folder, const std::wstring& leaf) {
    // This return has to come before appendLeaf, which would hand back the bare leaf, and the
    // subfolder would then be created in the working directory.
    if (folder.empty()) return {};
    const std::wstring path = appendLeaf(folder, leaf);
    // createFolder makes one level only, so the parent must exist by now. prepareChain creates it
    // before addClusterings asks for subfolders.
    createFolder(path);
    return path;
}

// The sampling of every luminance step of the clustered tree.
SamplingOptions luminanceSampling(bool flag = false) {
    // The flag is raised only by the initial normal fits whose mode contains the bit 2; the other
    // luminance steps keep it false.
    return makeSamplingOptions(ColorType::Luminance, LightType::AllLights, PIXELS_REGULAR, flag, false, true);
}

// Whether a normal faces both the light and the view of any of the samples' readings (of weight
// and value): one that faces none renders nothing there, whatever the material.
bool facesAReading(const brdffitting::BrdfInputSamples& samples, const float* normal) {
    // Only the sign of the product is used, so neither the normal nor the direction needs unit
    // length here.
    const auto dot = [&](const float* d) { return normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]; };
    // Readings sit in two separate linked lists, multi-channel and single-channel, and both are
    // walked. With no samples in either, the function returns false.
    for (const bool colour : {true, false}) {
        const std::uint64_t count = colour ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
        const brdffitting::BrdfSampleRecord* record = colour ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
        for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
            // Written as a negated comparison so that a NaN product counts as facing away too.
            if (!(dot(record->viewDirection) > 0.0f)) continue;
            // One channel with positive weight and positive value is enough: (weight 1, value 0)
            // beside (weight 1, value 0.2) counts as seen. A record that is black in each channel
            // does not, as a pixel that renders nothing already matches it.
            bool seen = false;
            for (std::uint32_t c = 0; c < record->channelCount; ++c)
                seen = seen || (record->channels()[c].weight > 0.0f && record->channels()[c].value > 0.0f);
            if (!seen) continue;
            // The view has passed by now, so one light of the same record in front of the normal
            // settles the question and ends the search.
            for (std::uint32_t l = 0; l < record->lightCount; ++l)
                if (dot(record->lights()[l].direction) > 0.0f) return true;
        }
    }
    return false;
}

}  // namespace

Cluster::ClusterSvbrdfFitter(const brdffitting::InputColorSpace& inputColorSpace,
                             const SvbrdfFittingOptions& options, const ClusterFittingOptions& clusterOptions)
    : Base(inputColorSpace, options), clusterOptions(clusterOptions) {
    // Only a start value: prepareChain raises it to true when the clusters get a colour or chroma
    // fit of their own, and does not lower it.
    separateColorFitting = options.fitColorSeparately;
}

Cluster::~ClusterSvbrdfFitter() = default;

// Derives the coarse clustering from the number of pixels. The cluster count k is a hundredth of
// the pixels, held between 4 and 128, and fewer than four pixels give as many clusters as pixels.
// 50 pixels give k = 4 and a pixel limit of 10 (50 / 4 / 10 = 1, raised), 64 x 64 pixels give k =
// 40 and 10, and a million pixels give k = 128 and 100 (781, cut).
ClusteringOptions Cluster::initialClusteringOptions(std::uint64_t pixelCount) {
    // k would be 0 and the per-cluster division by it end the process.
    if (pixelCount == 0) throw std::runtime_error("Clustered fitting needs an input with pixels");
    ClusteringOptions result;
    result.algorithm = 0;
    const std::uint64_t k = std::max(std::min<std::uint64_t>(pixelCount, 4), std::min<std::uint64_t>(pixelCount / 100, 128));
    result.clusterCount = k;
    result.iterationLimit = 50;
    result.tries = 1;
    // Both divisions round down. With k at its cap of 128 the limit grows from 10 at 12,800 pixels
    // to 100 at 128,000 and stays there.
    result.pixelLimit = std::clamp<std::uint64_t>(pixelCount / k / 10, 10, 100);
    return result;
}

// Lets the base set up the maps first, then overwrites the Fresnel map with the model's start
// values, the same for each pixel. For a model without Fresnel term or parameters, or without a
// Fresnel map, the base's result stands.
void Cluster::initParameterMaps(FittingData& data, brdf::svbrdf& output, InputData& input, Model* model) {
    Base::initParameterMaps(data, output, input, model);
    const int count = model->getNumFresnelParameters();
    if (!model->hasFresnel() || count <= 0 || !data.fresnel) return;
    std::vector<float> fresnel(static_cast<std::size_t>(count), 0.0f);
    model->getInitialFresnel(fresnel.data(), 2);
    Texture<float>& map = *data.fresnel;
    const std::uint64_t channels = map.getChannels();
    // The map and the model may disagree on the number of values, and the smaller number is
    // written: three parameters into a one-channel map write the first, one parameter into a
    // three-channel map leaves channels 1 and 2 as the base set them.
    const std::uint64_t written = std::min<std::uint64_t>(channels, fresnel.size());
    const std::uint64_t pixels = map.getWidth() * map.getHeight() * map.getDepth();
    // The channels of a pixel lie next to each other, so pixel i starts at i * channels: with
    // three channels, pixel 5 starts at value 15.
    for (std::uint64_t i = 0; i < pixels; ++i) std::copy_n(fresnel.data(), written, map.data() + i * channels);
}

// Takes the initializer by reference and empties it once the step has been initialised. A caller
// therefore needs a fresh one for each step, as initializeColorStep makes.
void Cluster::initColorAdjustmentStep(ColorAdjustmentStep<float>& step, ColorStepInitializer<float>& initializer) {
    step.initialize(initializer);
    initializer = nullptr;
}

// The steps of the clustered chain as its phases build them, and what the phases share.
struct Cluster::ChainSteps {
    // Preparation.
    std::wstring folder;
    // Made once by prepareChain and shared by the clustering steps. The fitters get theirs through
    // the converter argument of their factories.
    ConverterPtr converter;
    // These decisions are taken once in prepareChain. Phases whose steps depend on each other,
    // such as the roughness sampling, the cluster fit and the lobe refit with F0, read the same
    // flag and so cannot disagree.
    bool sheenPerCluster = false;
    bool colorClustering = false;
    bool separateSheen = false;
    bool lobesWithFresnel = false;
    std::size_t threads = 1;
    // The luminance sampling serves the lobe, roughness and normal fits. The plain one leaves the
    // colour type unspecific and serves the sheen, chroma and per-pixel colour fits.
    SamplingOptions luminance;
    SamplingOptions plain;

    // Dumps of the init chain need a folder; those of the other chains fall back to the bare leaf.
    std::wstring dumpPath(const wchar_t* leaf) const { return folder.empty() ? std::wstring() : appendLeaf(folder, leaf); }
    std::wstring mainDump(const wchar_t* leaf) const { return appendLeaf(folder, leaf); }
    // The folder is unset at debug level 0, so the prefix is then an empty string.
    std::string stepName(const wchar_t* leaf) const { return narrow(dumpPath(leaf)); }

    // Appearance spaces and clusterings.
    boost::shared_ptr<AppearanceSpaceComputationStep<float>> integralSpaceStep;
    // Null when the initial clustering is switched off. The provider taken from it is then null as
    // well, and addInitialization follows the branch that does not need it.
    boost::shared_ptr<AppearanceClusteringStep<float>> initialClusteringStep;
    boost::shared_ptr<AppearanceClusteringStep<float>> defaultClusteringStep;
    boost::shared_ptr<AppearanceSpaceComputationStep<float>> colorSpaceStep;
    boost::shared_ptr<AppearanceClusteringStep<float>> colorClusteringStep;
    // The providers tell a step which pixels are fitted together. The cluster providers are taken
    // from their clustering steps, so a fit that samples by one has to be queued behind that
    // clustering.
    boost::shared_ptr<SampleIndexProvider<float>> pixelProvider;
    boost::shared_ptr<SampleIndexProvider<float>> initialProvider;
    boost::shared_ptr<SampleIndexProvider<float>> clusterProvider;
    boost::shared_ptr<SampleIndexProvider<float>> colorProvider;

    // Initialisation, the per-pixel BRDF fit (after its own normal start) and the fitting data
    // read from files.
    boost::shared_ptr<MultiStep<float>> initChain;
    boost::shared_ptr<BrdfFittingStep<float>> initStep;
    boost::shared_ptr<BrdfFittingStep<float>> pixelNormalStep;
    boost::shared_ptr<BrdfFittingStep<float>> pixelBrdfStep;
    // One buffer for both ends of an iteration pass: the store step writes the parameters into it
    // before the cluster fit, and the outlier step compares against it after the normal
    // refinement.
    boost::shared_ptr<ParameterSpaceBuffer<float>> storedData;
    boost::shared_ptr<ReadFittingDataFromAxFStep<float>> initReadStep;
    boost::shared_ptr<ReadFittingDataFromAxFStep<float>> integralReadStep;

    // Cluster specular fit and normal iteration, bounds, sheen, Fresnel and per-pixel refinement.
    boost::shared_ptr<ConditionalSwitchStep<float>> iterationSwitch;
    boost::shared_ptr<SetBoundsFromParamsStep<float>> boundsStep;
    boost::shared_ptr<BrdfFittingStep<float>> sheenFitStep;
    boost::shared_ptr<FactorizeFresnelStep<float>> coloredFresnelStep;
    boost::shared_ptr<BrdfFittingStep<float>> fresnelFitStep;
    boost::shared_ptr<BrdfFittingStep<float>> lobeRefitStep;
    boost::shared_ptr<BrdfFittingStep<float>> fresnelRefitStep;
    boost::shared_ptr<BrdfFittingStep<float>> fresnelRefinementStep;
    boost::shared_ptr<BrdfFittingStep<float>> refinementStep;

    // Colour phase.
    boost::shared_ptr<IntegralCorrectionStep<float>> correctionStep;
    // Set in addClusterColorFits and read again in addColorFinish, so the per-pixel colour fit
    // writes the same maps as the clustered one.
    std::uint32_t colorMask = 0;
    boost::shared_ptr<ChromaFittingStep<float>> chromaStep;
    boost::shared_ptr<BrdfFittingStep<float>> specularColorStep;
    boost::shared_ptr<BrdfFittingStep<float>> diffuseColorStep;
    boost::shared_ptr<BrdfFittingStep<float>> clusterColorFitStep;
    // Snapshots of the fitting data, taken before and after the cluster colour fits. Both stay
    // null unless addColorFinish finds that the per-pixel colours are to be scaled by the integral
    // result.
    boost::shared_ptr<FittingData> integralData;
    boost::shared_ptr<FittingData> colorData;
    boost::shared_ptr<StoreFittingDataStep<float>> integralStoreStep;
    boost::shared_ptr<StoreFittingDataStep<float>> colorStoreStep;
    boost::shared_ptr<ScaleColorByIntegralStep<float>> scaleStep;
    boost::shared_ptr<ColorOutlierHandlingStep<float>> colorOutlierStep;
    boost::shared_ptr<BrdfFittingStep<float>> pixelColorStep;
    boost::shared_ptr<BrdfFittingStep<float>> pixelRefinementStep;
    boost::shared_ptr<BrdfFittingStep<float>> neighbourStartsStep;
};

// The order of the phases is a chain of dependencies: prepareChain sets the flags and samplings,
// addClusterings the providers, addReadSteps the parameter buffer that addClusterIteration passes
// on, addClusterColorFits the mask for addColorFinish. ChainSteps is a local; queued steps live on
// through their shared pointers, and a step that was built but not queued goes with it. Lambdas
// handed to steps must therefore copy what they need from it, not refer to it.
void Cluster::createFittingSteps(InputData& input, Model* model) {
    ChainSteps c;
    prepareChain(c, model);
    addClusterings(c, input, model);
    addInitialization(c, model);
    addPixelBrdfFit(c, model);
    addReadSteps(c);
    addClusterIteration(c, input, model);
    addSheenFit(c, model);
    addFresnelFits(c, input, model);
    addRefinement(c, model);
    addClusterColorFits(c, model);
    addColorFinish(c, model);
    addPixelRefinement(c, model);
    addMainChain(c, input, model);
}

void Cluster::prepareChain(ChainSteps& c, Model* model) {
    // At debug level 0 the folder stays empty even when the options name one, which switches off
    // the clustering subfolders, the step prefixes and the dumps of the init chain.
    if (options.debugLevel > 0) {
        c.folder = options.debugFolder;
        createFolder(c.folder);
    }
    // Must happen before addRefinement and addColorFinish read the flag. With it set, the colour
    // leaves the per-pixel BRDF refinement and is fitted in a step of its own, behind the cluster
    // colours.
    if (clusterOptions.fitColorPerCluster || clusterOptions.fitChromaPerCluster) separateColorFitting = true;
    c.sheenPerCluster = model->hasSheenLobe() && clusterOptions.fitSheenPerCluster;
    // Assumption 2 gives mode 4 whatever the data method; otherwise data method 1 gives 3 and the
    // rest give 2. Mode 3 is the one that the chroma check below accepts as trichromatic.
    const std::int32_t colorMode = fitAssumption == 2 ? 4 : (dataMethod == 1 ? 3 : 2);
    createColorConverter(c.converter);
    // A second clustering by colour is built only for mode 3, and only when outlier handling or a
    // cluster colour or chroma fit is on. In the other cases the colour steps use the integral
    // clusters.
    c.colorClustering =
        colorMode == 3 && (clusterOptions.outlierHandlingLevel >= 1 || clusterOptions.fitColorPerCluster ||
                           clusterOptions.fitChromaPerCluster);
    c.separateSheen = model->hasSheenLobe() && options.outputFlags.sheenOnly;
    // A fitted scalar F0 is sampled with the roughness, fitted with the lobes of each cluster, and
    // after the Fresnel fit the lobes are fitted once more with F0, which the Fresnel fit then
    // takes up again: lobes fitted against the start's F = 1 and held by the Fresnel fit left a
    // dielectric near F0 0.6, and a metal's highlight bought at the F0 grid's end stayed in the
    // diffuse colour.
    c.lobesWithFresnel = model->hasFresnel() && clusterOptions.fitFresnel && !model->hasColoredFresnel();
    // Checked here, before the first step is built, so that an unsuitable input fails at once and
    // not after the long integral fits.
    if (clusterOptions.fitChromaPerCluster && colorMode != 3)
        throw std::runtime_error("Chroma fit (--fit-chroma-per-cluster) can only be used for trichromatic input data!");
    // Below one thread means one, as in the per-pixel fitter: a step without contexts cannot run.
    c.threads = static_cast<std::size_t>(std::max(1, options.numThreads));
    c.luminance = luminanceSampling();
    c.plain = makeSamplingOptions(ColorType::Unspecific, LightType::AllLights, PIXELS_REGULAR, false, false, true);
}

// Links the appearance spaces to the clusterings and picks the providers for the later phases.
// Nothing is computed yet: a clustering holds the image pointer of its space step, so at run time
// the space step has to come first, which addMainChain sees to.
void Cluster::addClusterings(ChainSteps& c, InputData& input, Model* model) {
    const std::uint64_t pixelCount = input.getWidth() * input.getHeight();
    const std::wstring integralFolder = debugSubfolder(c.folder, L"clustering-integral");
    c.integralSpaceStep = boost::make_shared<AppearanceSpaceComputationStep<float>>(
        packAppearanceTypes(ColorType::Luminance, LightType::DirectionalLight), true, "",
        "Computing integral appearance space", integralFolder);
    const TexturePtr integralSpace = c.integralSpaceStep->appearanceImage;

    // The coarse clustering reads the same integral appearance image as the default one but takes
    // its options from the pixel count, not from the user's settings. It only feeds the
    // initialisation.
    if (clusterOptions.initialClustering) {
        const ClusteringOptions initial = initialClusteringOptions(pixelCount);
        const std::wstring initialFolder = debugSubfolder(c.folder, L"clustering-initial");
        c.initialClusteringStep = boost::make_shared<AppearanceClusteringStep<float>>(
            initial, integralSpace, model, true, c.converter, "", "Initial clustering...", initialFolder,
            options.debugLevel);
    }
    c.defaultClusteringStep = boost::make_shared<AppearanceClusteringStep<float>>(
        clusterOptions.integralClustering, integralSpace, model, true, c.converter, "", "Default clustering",
        integralFolder, options.debugLevel);

    if (c.colorClustering) {
        const std::wstring colorFolder = debugSubfolder(c.folder, L"clustering-color");
        c.colorSpaceStep = boost::make_shared<AppearanceSpaceComputationStep<float>>(
            packAppearanceTypes(ColorType::Trichromatic, LightType::DirectionalLight), true, "",
            "Computing color appearance space", colorFolder);
        c.colorClusteringStep = boost::make_shared<AppearanceClusteringStep<float>>(
            clusterOptions.colorClustering, c.colorSpaceStep->appearanceImage, model,
            !options.separateSpecularDiffuseColor, c.converter, "", "", colorFolder, options.debugLevel);
    }

    c.pixelProvider = boost::make_shared<PerPixelSampleIndexProvider<float>>(input.getWidth(), input.getHeight(), 1);
    if (c.initialClusteringStep) c.initialProvider = c.initialClusteringStep->provider;
    c.clusterProvider = c.defaultClusteringStep->provider;
    // Without a colour clustering the colours are fitted on the integral clusters. The explicit
    // shared_ptr gives both branches of the conditional the same type.
    c.colorProvider = c.colorClusteringStep
                          ? boost::shared_ptr<SampleIndexProvider<float>>(c.colorClusteringStep->provider)
                          : c.clusterProvider;
}

// Two ways to the start values. With the initial clustering, a chain clusters coarsely, guesses a
// lobe per cluster, fits normals per pixel and then samples rotation and roughness; the order
// matters, because the normal fits are told of the guessed lobe and the samplings start from its
// gloss. Without it, a single per-pixel step finds normal and specular start together.
void Cluster::addInitialization(ChainSteps& c, Model* model) {
    const std::size_t threads = c.threads;
    const SamplingOptions& luminance = c.luminance;
    const bool separateSheen = c.separateSheen;
    if (clusterOptions.initialClustering) {
        c.initChain = boost::make_shared<MultiStep<float>>();
        // When only the sheen is to be output, the guess, the general normal fit and the rotation
        // sampling are left out, and the roughness step samples neither roughness nor anisotropy.
        const bool guess = !separateSheen;
        boost::shared_ptr<BrdfFittingStep<float>> guessStep;
        if (guess) {
            guessStep = boost::make_shared<BrdfFittingStep<float>>(threads, "", L"Guess specularity");
            guessStep->setSampleIndexProvider(c.initialProvider, luminance);
            bindContexts(*guessStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
                initGuessSpecularityStep(model, f, s, m, cv);
            });
            // The guess may write the lobe only, so that the normals and the other maps keep their
            // initial values until the steps made for them run.
            guessStep->setOutputMask(FittingData::Lobe);
        }

        boost::shared_ptr<BrdfFittingStep<float>> normalStep;
        const wchar_t* normalLeaf = L"init_normals_";
        if (!separateSheen) {
            const wchar_t* display = L"Initial normal fitting (Photometric Stereo or Specular)";
            // The mode is a set of bits: 7 by default, 1 for photometric stereo alone, 2 for the
            // specular start alone. A guessed lobe adds 8, which gives 15, 9 or 10. The bit 2 also
            // raises the flag of the luminance sampling below, so 15 and 10 set it and 9 does not.
            std::uint32_t mode = 7;
            if (options.normalInitMode == 1) {
                normalLeaf = L"init_normals_photomstereo_";
                display = L"Initial normal fitting (Photometric Stereo)";
                mode = 1;
            } else if (options.normalInitMode == 2) {
                normalLeaf = L"init_normals_specular_";
                display = L"Initial normal fitting (Specular)";
                mode = 2;
            }
            if (guessStep) mode += 8;
            normalStep = boost::make_shared<BrdfFittingStep<float>>(threads, "", display);
            normalStep->setSampleIndexProvider(c.pixelProvider, luminanceSampling((mode & 2u) != 0));
            bindContexts(*normalStep, [this, mode, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
                initNormalInitStep2(mode, model, f, s, m, cv);
            });
            normalStep->setOutputMask(0xD7FF);
        }

        boost::shared_ptr<BrdfFittingStep<float>> specularNormalStep;
        // For sheen-only output the general normal fit above is skipped. A specular normal start
        // takes its place, but only if it was asked for and no particular normal mode was chosen.
        if (separateSheen && options.normalInitMode == 0 && options.specularNormalInit != 0) {
            const std::uint32_t mode = guessStep ? 14 : 6;
            specularNormalStep = boost::make_shared<BrdfFittingStep<float>>(threads, "", L"Initial normal fitting (Specular)");
            specularNormalStep->setSampleIndexProvider(c.pixelProvider, luminanceSampling(true));
            bindContexts(*specularNormalStep, [this, mode, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
                initNormalInitStep2(mode, model, f, s, m, cv);
            });
            specularNormalStep->setOutputMask(0xD7FF);
        }

        // Starting from the current gloss makes sense only if the guess has written one; otherwise
        // the samplings begin without it.
        const bool fromGloss = static_cast<bool>(guessStep);
        boost::shared_ptr<BrdfFittingStep<float>> anisoRotStep;
        // The rotation is sampled for each pixel ahead of the roughness, since the roughness
        // sampling of a cluster tries anisotropies but leaves the rotation as it finds it.
        if (model->isAnisotropic() && !separateSheen) {
            ConfigSpecularInit config;
            config.sampleAnisoRot = true;
            config.startFromCurrentGloss = fromGloss;
            anisoRotStep = boost::make_shared<BrdfFittingStep<float>>(threads, "", L"Anisorot Sampling (per pixel)");
            anisoRotStep->setSampleIndexProvider(c.pixelProvider, luminance);
            bindContexts(*anisoRotStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
                makeSpecularInitFitter(config, model, f, s, m, cv);
            });
        }

        ConfigSpecularInit roughness;
        roughness.sampleRoughness = !separateSheen;
        roughness.sampleFresnel = clusterOptions.fresnelPerCluster || c.lobesWithFresnel;
        // The sheen is sampled along with the roughness unless the options ask for a separate
        // sheen pass, so that it is not taken up in both.
        roughness.includeSheen = c.sheenPerCluster && !options.outputFlags.separateSheenSampling;
        roughness.sampleAnisotropy = !separateSheen && model->isAnisotropic();
        roughness.startFromCurrentGloss = fromGloss;
        auto roughnessStep =
            boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(threads, "", L"Roughness Sampling (per cluster)");
        roughnessStep->setSampleIndexProvider(c.initialProvider, luminance);
        bindContexts(*roughnessStep, [this, roughness, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
            makeSpecularInitFitter(roughness, model, f, s, m, cv);
        });

        boost::shared_ptr<SpatiallyDistributedBrdfFittingStep<float>> sheenRoughnessStep;
        if (model->hasSheenLobe() && options.outputFlags.separateSheenSampling) {
            ConfigSpecularInit config;
            config.sampleFresnel = clusterOptions.fresnelPerCluster;
            config.includeSheen = true;
            config.sampleAnisotropy = model->isAnisotropic();
            config.startFromCurrentGloss = fromGloss;
            sheenRoughnessStep = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(
                threads, "", L"Separate Sheen Roughness Sampling (per cluster)");
            sheenRoughnessStep->setSampleIndexProvider(c.initialProvider, luminance);
            bindContexts(*sheenRoughnessStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
                makeSpecularInitFitter(config, model, f, s, m, cv);
            });
        }

        MultiStep<float>& chain = *c.initChain;
        // Has to be first in the chain: the guess and the roughness sampling take their pixels
        // from the provider of this clustering.
        addStep(chain, c.initialClusteringStep, "Clustering for specularity guess and roughness sampling", L"", 0.5);
        if (guessStep)
            addStep(chain, guessStep, "Guess specularity (per initial cluster)", c.dumpPath(L"guess_specularity_"), 0.1);
        if (normalStep) addStep(chain, normalStep, "Initial normal fitting (per pixel)", c.dumpPath(normalLeaf), 10.0);
        if (specularNormalStep)
            addStep(chain, specularNormalStep, "Initial specular normal fitting (per pixel)",
                    c.dumpPath(L"init_normals_"), 10.0);
        if (anisoRotStep)
            addStep(chain, anisoRotStep, "AnisoRot Sampling (per pixel)", c.dumpPath(L"sample_anisorot_"), 10.0);
        addStep(chain, roughnessStep, "Roughness Sampling (per initial cluster)", L"", 3.0);
        if (sheenRoughnessStep)
            addStep(chain, sheenRoughnessStep, "Separate Sheen Roughness Sampling (per initial cluster)", L"", 3.0);
    } else {
        // The per-pixel route. No step has guessed a gloss beforehand, hence the sampling does not
        // start from the current one, and Fresnel is sampled under the same condition as in the
        // clustered route.
        ConfigNormalAndSpecularInit config;
        config.specularFresnel = false;
        config.specularAnisotropy = true;
        config.unused = model->hasSheenLobe();
        config.roughnessSampling = true;
        config.fresnelSampling = clusterOptions.fresnelPerCluster || c.lobesWithFresnel;
        config.anisoRotSampling = true;
        config.sheenRoughnessSampling = c.sheenPerCluster;
        config.nonlinearNormalFit = options.nonlinearNormalFit;
        config.samplingFromCurrentGloss = false;
        config.separateSheenSampling = options.outputFlags.separateSheenSampling;
        c.initStep = boost::make_shared<BrdfFittingStep<float>>(threads, c.stepName(L"init_"), L"Initial normal and specular fitting");
        c.initStep->setSampleIndexProvider(c.pixelProvider, luminance);
        bindContexts(*c.initStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
            initNormalAndSpecularInitStep(config, model, f, s, m, cv);
        });
    }
}

// Builds two steps that run one after the other: a fresh normal start, then the BRDF fit that
// begins from it. Both stay null for sheen models and for an initialisation from a file, and
// addMainChain then passes over them.
void Cluster::addPixelBrdfFit(ChainSteps& c, Model* model) {
    // Each pixel fitted as the per-pixel fitter fits it, before the clustering, as the start of
    // the cluster fits: the photometric normal of a glossy pixel follows its highlights (a flat
    // chrome's 25 degrees off on the six ZRKx images, half of it after the blending), the lobes
    // sampled at it are wrong, the normal refinement leaves glossy pixels out and the alternation
    // of the cluster lobes with the normals creeps. Glossy and tilted surfaces kept wrong normals
    // and lobes. The step keeps the normal, the rotation, the amounts, the lobe and F0; an
    // initialisation read from a file stays as read.
    if (model->hasSheenLobe() || !options.fittingDataPath2.empty()) return;
    // It starts from the per-pixel fitter's own initial normal: from the initialisation's normal,
    // blended towards the zenith on glossy pixels, a plastic tilted by 45 degrees towards the
    // light of the six ZRKx images ended 20 degrees short and 13 % off its readings.
    c.pixelNormalStep = boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"pixelnormal_"),
                                                                   L"Per-pixel normal initialization");
    c.pixelNormalStep->setSampleIndexProvider(c.pixelProvider, SamplingOptions());
    bindContexts(*c.pixelNormalStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        initNormalInitStep(model, f, s, m, cv);
    });
    // Only the normal is replaced here, so the lobe and the amounts found by the initialisation
    // are still there as the start of the BRDF fit that follows.
    c.pixelNormalStep->setOutputMask(FittingData::Normal);
    c.pixelBrdfStep =
        boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"pixelfit_"), L"Per-pixel BRDF fitting");
    c.pixelBrdfStep->setSampleIndexProvider(c.pixelProvider, SamplingOptions());
    bindContexts(*c.pixelBrdfStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        initBrdfFitter(model, f, s, m, cv, false);
    });
    // The error and sheen maps are not among the outputs, so this step leaves them as they are.
    c.pixelBrdfStep->setOutputMask(FittingData::Normal | FittingData::Anisorot | FittingData::Diffuse |
                                   FittingData::Specular | FittingData::Lobe | FittingData::Fresnel);
}

// Creates the file readers that can replace computed results. The second path stands in for the
// per-pixel initialisation, the first for the whole integral part up to the per-pixel Fresnel
// refinement. addMainChain looks at the first path before the second, so with both given only the
// integral result is read.
void Cluster::addReadSteps(ChainSteps& c) {
    // Made even without outlier handling, because the iteration and the main chain hand it on in
    // any case; only the stages that store or compare use it.
    c.storedData = boost::make_shared<ParameterSpaceBuffer<float>>();
    if (!options.fittingDataPath2.empty())
        c.initReadStep = boost::make_shared<ReadFittingDataFromAxFStep<float>>(options.fittingDataPath2,
                                                                             options.outputFlags.unpremultiplyDiffuse);
    if (!options.fittingDataPath.empty())
        c.integralReadStep = boost::make_shared<ReadFittingDataFromAxFStep<float>>(
            options.fittingDataPath, options.outputFlags.unpremultiplyDiffuse);
}

// Alternates between fitting the lobes of each cluster with the normals held and fitting each
// pixel's normal with the lobes held, until the pass limit or the tolerance ends it. A second
// chain with the lobe fit alone is kept for surfaces that are glossy everywhere, and the choice is
// made at run time.
void Cluster::addClusterIteration(ChainSteps& c, InputData& input, Model* model) {
    // The early return leaves the switch null, and addMainChain then goes on without an iteration.
    // It also keeps a count of zero or less from reaching the unsigned cast below.
    if (model->hasSheenLobe() || options.iterationCount < 1) return;
    const bool lobesWithFresnel = c.lobesWithFresnel;
    // The same step object goes into both chains. That is fine because the switch runs only one of
    // them.
    auto clusterFitStep = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(
        c.threads, options.debugLevel > 1 ? c.stepName(L"clusterfit_") : std::string(), L"Clustered BRDF fitting");
    clusterFitStep->setSampleIndexProvider(c.clusterProvider, c.luminance);
    bindContexts(*clusterFitStep, [this, model, lobesWithFresnel](FitterPtr& f, SamplesPtr& s, MetricPtr& m,
                                                                  ConverterPtr& cv) {
        // Every sample, as the refit with F0 sees them: on a cluster tilted away from the light
        // no reading may be grazing, and a fit of none left no specular and no diffuse part, from
        // which the normal refinement laid the normals into the surface plane.
        makeClusterSpecularFitter(lobesWithFresnel, false, model, f, s, m, cv, true);
    });
    auto normalRefinementStep =
        boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"normalref_"), L"Per-pixel normal refinement");
    normalRefinementStep->setSampleIndexProvider(c.pixelProvider, c.luminance);
    bindContexts(*normalRefinementStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        makeNormalRefinementFitter(model, f, s, m, cv);
    });

    auto iterationChain = boost::make_shared<IteratingStep<float>>(static_cast<std::uint32_t>(options.iterationCount));
    // Within a pass the order is fixed: store the parameters, fit the lobes, refine the normals,
    // compare with the stored parameters, test for convergence. Storing later would hide the
    // change that the comparison looks for.
    addOutlierHandlingSteps(iterationChain.get(), input, model, 1, c.clusterProvider, c.storedData);
    addStep(*iterationChain, clusterFitStep, "Cluster specular fitting", c.mainDump(L"clusterfit_"), 1.0);
    addStep(*iterationChain, normalRefinementStep, "Per-pixel normal refinement", c.mainDump(L"normalref_"), 30.0);
    addOutlierHandlingSteps(iterationChain.get(), input, model, 4, c.clusterProvider, c.storedData);
    // Comes last so that the error is judged on a complete pass, after both fits and the outlier
    // handling.
    iterationChain->addStep(boost::make_shared<ErrorConvergenceLoopBreaker<float>>(static_cast<float>(options.tolerance)),
                            "", 0.0);

    auto singleChain = boost::make_shared<MultiStep<float>>();
    addStep(*singleChain, clusterFitStep, "Cluster specular fitting", c.mainDump(L"clusterfit_"), 1.0);

    c.iterationSwitch = boost::make_shared<ConditionalSwitchStep<float>>(
        [model](const InputData& in, const FittingData& data) { return isGlossyEverywhere(*model, in, data); },
        singleChain, iterationChain);
}

void Cluster::addSheenFit(ChainSteps& c, Model* model) {
    // Comes before the sheen check on purpose: the bounds step is an option for any model, while
    // the rest of the method concerns sheen models only.
    if (options.outputFlags.initBoundsMap) c.boundsStep = boost::make_shared<SetBoundsFromParamsStep<float>>();
    if (!model->hasSheenLobe()) return;
    const SvbrdfFittingOptions::OutputFlags& flags = options.outputFlags;
    // A sheen model gets no lobe and normal iteration; this one fit per cluster takes its place.
    // The lobes are refined along with the sheen unless only the sheen is wanted.
    ConfigBrdfRefinement config;
    config.refineFresnel = flags.sheenRefineFresnel;
    config.refineSpecular = !c.separateSheen;
    config.refineSheen = true;
    c.sheenFitStep = boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"refinement_"),
                                                                L"Per-cluster sheen BRDF fit w/o color");
    c.sheenFitStep->setSampleIndexProvider(c.clusterProvider, c.plain);
    bindContexts(*c.sheenFitStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        initSheenBrdfStep(config, model, f, s, m, cv);
    });
    // The mask follows the options so that a held quantity is not written back. With sheenOnly set
    // and the other flags off, the outputs are error, sheen lobe, sheen and diffuse, while lobe,
    // specular and Fresnel keep their earlier maps.
    std::uint32_t mask = FittingData::Error | FittingData::SheenLobe | FittingData::Sheen;
    if (flags.sheenRefineFresnel) mask |= FittingData::Fresnel;
    if (!c.separateSheen) mask |= FittingData::Lobe;
    if (!flags.fitSpecularOnlyAndEnforceNoDiffuse) mask |= FittingData::Diffuse;
    if (!flags.sheenOnly) mask |= FittingData::Specular;
    c.sheenFitStep->setOutputMask(mask);
}

// Gives steps that work outside the fitter factories the same samples and metric that startFactory
// creates for the fitters.
void Cluster::initializeColorStep(ColorAdjustmentStep<float>& step) {
    ColorStepInitializer<float> initializer = [this](SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        createInputSamplesAndMetric(s, m, cv);
    };
    initColorAdjustmentStep(step, initializer);
}

// Builds up to four steps. A coloured Fresnel gets a factorising step that runs late, after the
// colours; a scalar one gets a fit per cluster or for the whole surface. Where the lobes are
// fitted with F0, a second lobe fit and a second Fresnel fit follow, and a per-pixel refinement
// can end the sequence.
void Cluster::addFresnelFits(ChainSteps& c, InputData& input, Model* model) {
    if (!model->hasFresnel() || !clusterOptions.fitFresnel) return;
    const auto relativeSet = static_cast<std::uint32_t>(stepMask);
    const bool perCluster = clusterOptions.fresnelPerCluster;
    if (model->hasColoredFresnel()) {
        c.coloredFresnelStep = boost::make_shared<FactorizeFresnelStep<float>>();
        initializeColorStep(*c.coloredFresnelStep);
    } else {
        // An empty provider stands for the uniform fit, one F0 for the whole surface; with the
        // cluster provider each cluster gets its own.
        createFresnelFittingStep(c.fresnelFitStep, relativeSet, perCluster ? InitF0Strategy(0) : InitF0Strategy(1),
                                 input, model,
                                 perCluster ? c.clusterProvider : boost::shared_ptr<SampleIndexProvider<float>>());
    }
    // lobesWithFresnel excludes a coloured Fresnel, so the scalar fit above has been set up
    // whenever this branch is taken, and the refit always has a first F0 to start from.
    if (c.lobesWithFresnel && !model->hasSheenLobe()) {
        c.lobeRefitStep = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(
            c.threads, options.debugLevel > 1 ? c.stepName(L"clusterrefit_") : std::string(),
            L"Clustered BRDF fitting with Fresnel");
        c.lobeRefitStep->setSampleIndexProvider(c.clusterProvider, c.luminance);
        bindContexts(*c.lobeRefitStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
            makeClusterSpecularFitter(true, false, model, f, s, m, cv, true);
        });
        createFresnelFittingStep(c.fresnelRefitStep, relativeSet, InitF0Strategy(0), input, model,
                                 perCluster ? c.clusterProvider : boost::shared_ptr<SampleIndexProvider<float>>());
    }
    // Strategy 0 is used where the scalar fit exists, as in the refit above. Without it, which
    // means a coloured Fresnel, strategy 1 is chosen.
    if (clusterOptions.refineFresnelPerPixel)
        createFresnelFittingStep(c.fresnelRefinementStep, relativeSet,
                                 c.fresnelFitStep ? InitF0Strategy(0) : InitF0Strategy(1), input, model,
                                 c.pixelProvider);
}

void Cluster::addRefinement(ChainSteps& c, Model* model) {
    if (model->hasSheenLobe()) return;
    // The colour is fitted here only when it is not fitted separately; otherwise addColorFinish
    // builds a per-pixel colour step. The two conditions exclude each other, so the per-pixel
    // colour is not fitted by both.
    const bool withColor = clusterOptions.fitColorPerPixel && !separateColorFitting;
    ConfigBrdfRefinement config;
    config.refineAnisotropyRotation = true;
    config.refineSpecular = clusterOptions.refineSpecularPerPixel;
    config.fitColor = withColor;
    c.refinementStep = boost::make_shared<BrdfFittingStep<float>>(
        c.threads, c.stepName(L"refinement_"),
        withColor ? L"Per-pixel BRDF refinement and color-fit" : L"Per-pixel BRDF refinement w/o color");
    c.refinementStep->setSampleIndexProvider(c.pixelProvider, c.luminance);
    bindContexts(*c.refinementStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        makeRefinementFitter(config, model, f, s, m, cv);
    });
}

// Chooses how the clusters get their colours: a chroma fit, which takes precedence over the colour
// fit when both are asked for, a specular fit followed by a diffuse fit, or one joint fit. With
// neither option set, the colours of the integral part go on to the finish as they are.
void Cluster::addClusterColorFits(ChainSteps& c, Model* model) {
    if (options.outputFlags.integralCorrection) {
        c.correctionStep = boost::make_shared<IntegralCorrectionStep<float>>(model);
        initializeColorStep(*c.correctionStep);
    }

    // Sheen-only output leaves out the specular map, so the colour fits cannot alter it.
    c.colorMask =
        FittingData::Error | FittingData::Sheen | FittingData::Diffuse | (c.separateSheen ? 0u : FittingData::Specular);
    // Used only while this method runs, so it may capture by reference. The factory inside it is
    // handed to the step and copies its flags instead.
    const auto clusterColorStep = [&](const wchar_t* display, std::string debugPrefix, bool keepSpecular,
                                      bool keepDiffuse, const SamplingOptions& stepSampling, std::uint32_t mask) {
        auto step = boost::make_shared<SpatiallyDistributedBrdfFittingStep<float>>(c.threads, std::move(debugPrefix), display);
        step->setSampleIndexProvider(c.colorProvider, stepSampling);
        bindContexts(*step, [this, model, keepSpecular, keepDiffuse](FitterPtr& f, SamplesPtr& s, MetricPtr& m,
                                                                     ConverterPtr& cv) {
            makeClusterColorFitter(model, keepSpecular, keepDiffuse, f, s, m, cv);
        });
        step->setOutputMask(mask);
        return step;
    };
    const std::uint32_t separateColorMask = FittingData::Error | FittingData::Specular | FittingData::Diffuse;
    if (clusterOptions.fitChromaPerCluster) {
        c.chromaStep = boost::make_shared<ChromaFittingStep<float>>(c.threads, narrow(c.folder));
        c.chromaStep->init([this](SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) { createInputSamplesAndMetric(s, m, cv); });
        c.chromaStep->setSampleIndexProvider(c.colorProvider, c.plain);
    } else if (clusterOptions.fitColorPerCluster) {
        if (options.separateSpecularDiffuseColor) {
            // When the specular step is skipped, because its colour is kept or under assumption 3,
            // the diffuse fit below works against the specular colour already in the maps.
            if (!options.keepSpecularColor && fitAssumption != 3) {
                const SamplingOptions specular = makeSamplingOptions(ColorType::Unspecific, LightType::AllLights,
                                                                     SAMPLES_MIXED, false, true,
                                                                     options.specularColorSamplingFlag);
                // Neither colour is held in this fit and both are written, so the diffuse fit that
                // follows also has a fresh diffuse colour to start from.
                c.specularColorStep = clusterColorStep(L"Specular clustered color fit",
                                                       c.stepName(L"specular_clcolorfit_"), false, false, specular,
                                                       separateColorMask);
            }
            if (!options.keepDiffuseColor) {
                // Samples without highlights: the specular colour is held in this fit, and its
                // errors weigh least where the highlight is absent.
                const SamplingOptions diffuse = makeSamplingOptions(ColorType::Unspecific, LightType::AllLights,
                                                                    SAMPLES_NOHIGHLIGHT, false, true, true);
                c.diffuseColorStep = clusterColorStep(L"Diffuse clustered color fit", c.stepName(L"diffuse_clcolorfit_"),
                                                      true, false, diffuse, separateColorMask);
            }
        } else {
            const SamplingOptions cluster =
                makeSamplingOptions(ColorType::Unspecific, LightType::AllLights, PIXELS_REGULAR, false, true, true);
            c.clusterColorFitStep = clusterColorStep(L"Clustered color fit",
                                                     options.debugLevel > 1 ? c.stepName(L"clcolorfit_") : std::string(),
                                                     options.keepSpecularColor, options.keepDiffuseColor, cluster,
                                                     c.colorMask);
        }
    }
}

// Sets up what happens to the colours after the cluster fits: scaling by the integral result, the
// per-pixel colour fit and the outlier pass. The scaling needs both a cluster colour or chroma fit
// and a per-pixel fit; the outlier step is built in every case.
void Cluster::addColorFinish(ChainSteps& c, Model* model) {
    const bool store = (clusterOptions.fitColorPerCluster || clusterOptions.fitChromaPerCluster) &&
                       clusterOptions.fitColorPerPixel && clusterOptions.scaleColorByIntegral;
    if (store) {
        // These two objects are the only link between the store steps and their readers. The
        // scaling reads the first and the outlier step takes both, so both store steps have to run
        // before them.
        c.integralData = boost::make_shared<FittingData>();
        c.colorData = boost::make_shared<FittingData>();
        c.integralStoreStep = boost::make_shared<StoreFittingDataStep<float>>(c.integralData);
        c.colorStoreStep = boost::make_shared<StoreFittingDataStep<float>>(c.colorData);
        c.scaleStep = boost::make_shared<ScaleColorByIntegralStep<float>>(c.integralData);
        initializeColorStep(*c.scaleStep);
    }

    const bool sheen = model->hasSheenLobe();
    // Dark specular colours are greyed only where the fit was free to choose them: not when either
    // colour is kept, when the two are fitted apart, for sheen models or under assumption choice
    // 1.
    const bool desaturate = !sheen && !options.separateSpecularDiffuseColor && !options.keepSpecularColor &&
                            !options.keepDiffuseColor && options.fitAssumptionChoice != 1;
    ColorOutlierOptions outlierOptions;
    outlierOptions.desaturateDarkSpecular = desaturate;
    outlierOptions.desaturateDarkDiffuse = false;
    // Not the contrary-hue greying: it greys a specular colour the samples determine (a metal's
    // tinted highlight over a faint diffuse of another hue ended up to 28 % off its readings), and
    // nothing after this step fits the colour again.
    outlierOptions.desaturateContraryHueSpecular = false;
    outlierOptions.conserveEnergy = true;
    outlierOptions.conserveEnergyCapped = options.clampEnergy;
    outlierOptions.checkIntegralLuminance = true;
    outlierOptions.checkClusterColor = !sheen;
    outlierOptions.diffuseDeltaEThreshold = options.colorOutlierSetting1;
    outlierOptions.specularDeltaEThreshold = options.colorOutlierSetting2;
    // The snapshots are null when nothing was stored. A coloured Fresnel withholds the integral
    // one even if it exists, while the colour one is still passed.
    c.colorOutlierStep = boost::make_shared<ColorOutlierHandlingStep<float>>(
        model->hasColoredFresnel() ? boost::shared_ptr<FittingData>() : c.integralData, c.colorData, options.numThreads,
        model->hasNormalizedFresnel(), outlierOptions);
    initializeColorStep(*c.colorOutlierStep);

    // The counterpart of the colour fit inside the refinement step. It fits colour only, from the
    // cluster colours or their scaled version, and leaves normals and lobes alone.
    if (clusterOptions.fitColorPerPixel && separateColorFitting) {
        ConfigBrdfRefinement config;
        config.fitColor = true;
        c.pixelColorStep =
            boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"refinecolor_"), L"Per-pixel color fit");
        c.pixelColorStep->setSampleIndexProvider(c.pixelProvider, c.plain);
        bindContexts(*c.pixelColorStep, [this, config, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
            makeRefinementFitter(config, model, f, s, m, cv);
        });
        c.pixelColorStep->setOutputMask(c.colorMask);
    }
}

void Cluster::addPixelRefinement(ChainSteps& c, Model* model) {
    // The cluster fits give each pixel its cluster's material, which a tilted pixel, a textured
    // colour or a pixel clustered with another material does not render (the normal iteration
    // moves the normal alone, and not across an in-plane instrument's plane): from that material
    // and its own normal, each pixel's colours and then all its free parameters together are
    // fitted to its own samples, every channel, kept where they lower its cost.
    if (model->hasSheenLobe() || !options.fittingDataPath.empty()) return;
    c.pixelRefinementStep = boost::make_shared<BrdfFittingStep<float>>(c.threads, c.stepName(L"pixelrefinement_"),
                                                                       L"Per-pixel joint refinement");
    c.pixelRefinementStep->setSampleIndexProvider(c.pixelProvider, SamplingOptions());
    bindContexts(*c.pixelRefinementStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        makePixelRefinementFitter(model, f, s, m, cv);
    });
    // A pixel whose refinement from its cluster's material ends in another basin than its
    // neighbours' (a pixel of a cluster that holds two materials, a lobe traded with a tilt)
    // reaches theirs from their ends, as in the per-pixel pipeline.
    if (fitAssumption > 1 && fitAssumption != 3) return;
    c.neighbourStartsStep = makeNeighbourStartsStep(c.threads, c.stepName(L"neighbours_"), L"Neighbours' starts");
    c.neighbourStartsStep->setSampleIndexProvider(c.pixelProvider, SamplingOptions());
    bindContexts(*c.neighbourStartsStep, [this, model](FitterPtr& f, SamplesPtr& s, MetricPtr& m, ConverterPtr& cv) {
        initNeighbourStartsStep(model, f, s, m, cv);
    });
}

void Cluster::addMainChain(ChainSteps& c, InputData& input, Model* model) {
    // In the order of running.
    const auto addIf = [this](const auto& step, const std::string& name, const std::wstring& dump, double weight) {
        // Options and model have already decided what exists, so a null pointer is all that has to
        // be tested here.
        if (step) addMainStep(step, name, dump, weight);
    };
    // A stored integral result replaces the whole block below, from the appearance space to the
    // Fresnel refinement. The colour phase after it runs either way and works on whichever result
    // is in the maps.
    if (c.integralReadStep) {
        addMainStep(c.integralReadStep, "Read integral result from AxF file", L"", 0.01);
    } else {
        addFinalSteps(input, model, 0);
        // Must run before the initialisation chain and the default clustering, since the initial
        // and the default clustering both read the image it computes.
        addMainStep(c.integralSpaceStep, "Appearance space computation (integral)", L"", 0.02);
        if (c.initReadStep)
            addMainStep(c.initReadStep, "Read init result from AxF file", L"", 0.01);
        else if (c.initChain)
            addMainStep(c.initChain, "Per-pixel initialization", c.mainDump(L"init_"), 3.0);
        else
            addMainStep(c.initStep, "Per-pixel initialization", c.mainDump(L"init_"), 3.0);
        // The normal start and the BRDF fit form a pair and come behind the initialisation whose
        // lobes they start from, but ahead of the clustering and the cluster fits that use their
        // result.
        addIf(c.pixelNormalStep, "Per-pixel normal initialization", c.mainDump(L"pixelnormal_"), 0.3);
        addIf(c.pixelBrdfStep, "Per-pixel BRDF fitting", c.mainDump(L"pixelfit_"), 3.0);
        addOutlierHandlingSteps(nullptr, input, model, 0, c.clusterProvider, c.storedData);
        // Placed before the first step that samples by these clusters, the iteration for plain
        // models or the sheen fit for sheen models.
        addMainStep(c.defaultClusteringStep, "Clustering", L"", 0.5);
        addIf(c.iterationSwitch, "Specular-Normal-Iteration (conditional)", L"", 10.0);
        addIf(c.boundsStep, "Set optimizer bounds based on params", L"", 0.001);
        addIf(c.sheenFitStep, "Per-cluster Sheen+Core fit", c.mainDump(L"sheenfit_"), 1.0);
        addIf(c.fresnelFitStep, clusterOptions.fresnelPerCluster ? "Per-cluster Fresnel fit" : "Uniform Fresnel fit",
              c.mainDump(L"fresnelfit_"), clusterOptions.refineFresnelPerPixel ? 0.5 : 0.2);
        // Lobes and Fresnel are fitted in turn: the first fit gives an F0, the lobes are fitted
        // again with it, and the refit then adjusts F0 to the new lobes. Swapping these two would
        // fit F0 against lobes that are about to change.
        addIf(c.lobeRefitStep, "Clustered lobe and Fresnel fit", c.mainDump(L"clusterrefit_"), 1.0);
        addIf(c.fresnelRefitStep, clusterOptions.fresnelPerCluster ? "Per-cluster Fresnel refit" : "Uniform Fresnel refit",
              c.mainDump(L"fresnelrefit_"), 0.2);
        addIf(c.refinementStep,
              std::string("Per-pixel BRDF refinement (w/o Fresnel)") + (separateColorFitting ? " (w/o color)" : ""),
              c.mainDump(L"refinement_"), 5.0);
        addIf(c.fresnelRefinementStep, "Per-pixel Fresnel refinement", c.mainDump(L"fresnelrefinement_"), 2.0);
    }
    addIf(c.correctionStep, "Apply integral correction", c.mainDump(L"integralcorrection_"), 0.001);
    // Behind the integral correction, so that the snapshot holds corrected values, and before the
    // colour steps, which overwrite the colours it has to preserve.
    addIf(c.integralStoreStep, "Store integral result", L"", 0.001);
    if (c.colorClusteringStep) {
        // The colour clustering reads the image of this step, so the two stay in this order and
        // ahead of the steps that sample by colour clusters.
        addMainStep(c.colorSpaceStep, "Appearance space computation (color)", L"", 0.02);
        addMainStep(c.colorClusteringStep, "Color clustering", L"", 0.5);
    }
    addIf(c.chromaStep, "Per-cluster chroma fit", c.mainDump(L"chromafit_"), 0.1);
    addIf(c.specularColorStep, "Fit specular color per cluster", c.mainDump(L"specular_clcolorfit_"), 1.0);
    addIf(c.diffuseColorStep, "Fit diffuse color per cluster", c.mainDump(L"diffuse_clcolorfit_"), 1.0);
    addIf(c.clusterColorFitStep, "Fit color per cluster", c.mainDump(L"clcolorfit_"), 1.0);
    // Taken after the last cluster colour fit and before the scaling, so that it holds the plain
    // cluster colours.
    addIf(c.colorStoreStep, "Store color per cluster result", L"", 0.001);
    addIf(c.scaleStep, "Scale color by integral", c.mainDump(L"scalecolor_"), 0.001);
    addIf(c.pixelColorStep, "Per-pixel color fit", c.mainDump(L"refinecolor_"), 1.0);
    addMainStep(c.colorOutlierStep, "Detect color outliers", c.mainDump(L"coloroutliers_"), 0.005);
    // Factorises colours, so it waits until the fits and the outlier pass have settled them.
    addIf(c.coloredFresnelStep, "Colored Fresnel fit", c.mainDump(L"coloredfresnelfit_"), 0.1);
    // The joint refinement follows the cluster and colour steps because it starts from their
    // material, and the neighbours' starts follow it because they take up its end points.
    addIf(c.pixelRefinementStep, "Per-pixel joint refinement", c.mainDump(L"pixelrefinement_"), 3.0);
    addIf(c.neighbourStartsStep, "Neighbours' starts", c.mainDump(L"neighbours_"), 0.5);
    addOutlierHandlingSteps(nullptr, input, model, 6, c.clusterProvider, c.storedData);
    addFinalSteps(input, model, 6);
}

// Adds the outlier step that belongs to a stage, or nothing. Stages 0, 1 and 4 need level 2, stage
// 6 needs level 1. Stage 1 only stores the parameters; stage 4 compares with them, so within an
// iteration the two have to be used together and with the same buffer.
void Cluster::addOutlierHandlingSteps(MultiStep<float>* steps, InputData&, Model* model, std::int32_t stage,
                                      const boost::shared_ptr<SampleIndexProvider<float>>& clusterProvider,
                                      const boost::shared_ptr<ParameterSpaceBuffer<float>>& storedData) {
    const std::int32_t level = clusterOptions.outlierHandlingLevel;
    const bool built = (level >= 2 && (stage == 0 || stage == 1 || stage == 4)) || (level >= 1 && stage == 6);
    if (!built) return;
    // A null chain means the root of the tree; the iteration passes its own chain so that the
    // stages repeat with every pass.
    MultiStep<float>& chain = steps != nullptr ? *steps : *rootStep;

    struct Stage {
        const char* display;
        const wchar_t* leaf;
        std::int32_t mode;  // -1: the store step
        std::uint32_t criteria;
    };
    const Stage table[] = {{"Outlier handling after initialization", L"outlierhandling-A-init_", 1, 192},
                           {"Outlier handling store parameters during iteration", L"outlierhandling-B-store_", -1, 0},
                           {"Outlier handling during iteration", L"outlierhandling-B-iter_", 0, 193},
                           {"Outlier handling after final fitting step", L"outlierhandling-C-final_", 1, 240}};
    // Maps the stages 0, 1 and 4 to the first three rows. What is left can only be 6, since other
    // stages have returned above.
    const Stage& s = table[stage == 0 ? 0 : stage == 1 ? 1 : stage == 4 ? 2 : 3];
    // Uses the folder from the options directly, whatever the debug level. The step itself gets
    // the path only from level 2 on.
    const std::wstring dumpPath = options.debugFolder.empty() ? std::wstring() : appendLeaf(options.debugFolder, s.leaf);

    FittingStepPtr<float> step;
    if (s.mode < 0) {
        auto storeStep = boost::make_shared<ParameterSpaceStoreStep<float>>();
        storeStep->setParameterSpaceBuffer(storedData);
        step = storeStep;
    } else {
        // The bits are added to the table's value: in stage 4 an anisotropic model with Fresnel
        // gives 193 + 8 + 256 = 457. The final stage does not add the anisotropy bit, so the same
        // model gives 240 + 256 = 496 there.
        std::uint32_t criteria = s.criteria;
        if (stage != 6 && model->isAnisotropic()) criteria |= 8;
        if (model->hasFresnel()) criteria |= 256;
        auto outlierStep = boost::make_shared<ParameterSpaceHandleOutliersStep<float>>(
            s.mode, options.numThreads, options.debugLevel >= 2 ? narrow(dumpPath) : std::string(), s.display);
        outlierStep->setClusterProvider(clusterProvider);
        if (stage == 4) outlierStep->setParameterSpaceBuffer(storedData);
        outlierStep->setComparator(boost::make_shared<ParameterSpaceChangeComparator<float>>(criteria));
        outlierStep->setUserThresholds(ParameterSpaceHandleOutliersStep<float>::fitterThresholds());
        step = outlierStep;
    }
    addStep(chain, step, s.display, dumpPath, 1.0);
}

// Decides whether the normal iteration can be skipped. Only a surface on which each valid pixel
// has a gloss of at least 0.85 and no positive value in the first stats channel qualifies. Missing
// maps give false, and so does a map of the wrong size, so the iteration is the fallback in doubt.
bool Cluster::isGlossyEverywhere(const Model& model, const InputData& input, const FittingData& data) {
    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    const auto sized = [&](const Texture<float>& image) { return image.getWidth() == width && image.getHeight() == height; };
    if (!data.stats || data.stats->isEmpty() || !data.lobe) return false;
    const Texture<float>& stats = *data.stats;
    const Texture<float>& lobe = *data.lobe;
    // An anisotropic model keeps two lobe values for a pixel, and both have to reach the
    // threshold.
    const std::uint64_t lobeValues = model.isAnisotropic() ? 2 : 1;
    // Images of another size than the input would be read out of range: such a fit iterates.
    if (!sized(stats) || !sized(lobe) || lobe.getChannels() < lobeValues) return false;
    const Texture<float>* mask = input.getMask();
    // An empty mask is treated as no mask, so all pixels count; the size check would otherwise
    // reject it.
    if (mask != nullptr && mask->isEmpty()) mask = nullptr;
    if (mask != nullptr && !sized(*mask)) return false;
    const auto valid = [&](std::uint64_t x, std::uint64_t y) { return mask == nullptr || mask->at(x, y, 0, 0) > 0.0f; };
    // The stats are tested over the whole image first: one positive value ends the decision before
    // any lobe value is converted to gloss.
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            if (valid(x, y) && stats.at(x, y, 0, 0) > 0.0f) return false;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            if (!valid(x, y)) continue;
            // A pixel with glosses 0.9 and 0.8 fails on the second. The negated comparison makes a
            // NaN gloss fail too.
            for (std::uint64_t i = 0; i < lobeValues; ++i)
                if (!(model.glossFromLobeParameter(lobe.at(x, y, 0, i), static_cast<int>(i)) >= 0.85f)) return false;
        }
    // Also reached when the mask excludes every pixel; the lobe fit alone then runs.
    return true;
}

// Common start of the fitter factories. The samples and metric are created first because the
// fitter is built on the metric. It receives metric and model as raw pointers, so the caller has
// to keep them alive as long as the fitter.
void Cluster::startFactory(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                           ConverterPtr& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    fitter = boost::make_shared<brdffitting::BrdfFitter>(metric.get(), model, options.debugLevel > 2);
}

void Cluster::addMatlabDump(FitterPtr& fitter, brdffitting::FittingStep* target) const {
    // Adds nothing up to debug level 2, so the fitters then run without a dump step.
    if (options.debugLevel > 2) fitter->addStep(boost::make_shared<brdffitting::MatlabDataDumpStep>(target), "");
}

// The colour fit of a sheen model is nonlinear and sees every view: the write lasts for every
// later colour step of the tree.
void Cluster::prepareSheenColorFit() {
    // Writes to the shared options and not to the fitter at hand, so it has to be called before
    // the colour step is added; its callers here do so.
    options.nonlinearColorFit = true;
    options.colorViewAngleThreshold = 85.0f;
}

// Fits the lobes on the pooled samples of a cluster. The normals are not fitted here;
// makeNormalRefinementFitter moves them in the other half of the iteration. everySample has an
// effect only together with fitFresnel.
void Cluster::makeClusterSpecularFitter(bool fitFresnel, bool fitAnisotropyRotation, const Model* model,
                                        FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter,
                                        bool everySample) {
    startFactory(model, fitter, samples, metric, converter);
    addMatlabDump(fitter, nullptr);
    const auto step = addNonlinSpecularFitStep(fitter, metric.get(), fitAnisotropyRotation, fitFresnel, {},
                                               specularInitIterations(options.maxIterations), "specular_iter", false);
    // The lobes fitted with F0 see every sample. The Fresnel weight keeps the grazing ones only,
    // one in six in-plane readings: any lobe then rendered that one exactly and the fit stayed
    // at the sampling's grid point, 3 % off the readings, as a perfect fit.
    if (fitFresnel && everySample) step->getWeightingScheme().clear();
    // Follows the nonlinear fit so that it works on the values found by that fit.
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

// Fits the normal of a pixel with its cluster's lobes, and takes the result back if it turned the
// pixel away from its readings. Three steps in this order do it: remember the normal, fit,
// compare.
void Cluster::makeNormalRefinementFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                         ConverterPtr& converter) {
    startFactory(model, fitter, samples, metric, converter);
    addMatlabDump(fitter, nullptr);
    const bool sheenOnly = model->hasSheenLobe() && options.outputFlags.sheenOnly;
    // The amounts move with the normal: held at the cluster fit's values, which suit the
    // normal before, they pinned a tilted normal near its start, and the alternation with the
    // cluster fit crept towards the truth by a quarter of the way a pass.
    const bool diffuse = !options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse;
    // A cluster's material that renders a highlight where a pixel has none is cheaper with the
    // normal laid into the surface plane, where the pixel renders nothing: from there no later fit
    // found its colours again, and the pixel stayed black. Such a normal keeps its start.
    auto start = boost::make_shared<std::array<float, 3>>();
    fitter->addStep(boost::make_shared<brdffitting::LambdaBasedFittingStep>(
                        [start](const brdffitting::BrdfInputSamples&, brdffitting::data::FittingData& data) {
                            std::copy_n(data.normal, 3, start->begin());
                        }),
                    "");
    addNonlinNormalFitStep(fitter, metric.get(), !sheenOnly, diffuse, true, specularInitIterations(options.maxIterations),
                           "nonlinear_normal_fit");
    fitter->addStep(boost::make_shared<brdffitting::LambdaBasedFittingStep>(
                        [start](const brdffitting::BrdfInputSamples& s, brdffitting::data::FittingData& data) {
                            // Restored only if the old normal faced a reading and the new one does
                            // not. If neither does, the fitted normal stays, because going back
                            // would gain nothing.
                            if (!facesAReading(s, data.normal) && facesAReading(s, start->data()))
                                std::copy(start->begin(), start->end(), data.normal);
                        }),
                    "");
    addIntegralCopyStep(fitter);
    fitter->getStatistics().reset();
}

// One factory for several steps: the config selects a sheen fit, a specular fit or neither, and
// then possibly a colour fit. The per-pixel colour step uses the last part alone.
void Cluster::makeRefinementFitter(const ConfigBrdfRefinement& config, const Model* model, FitterPtr& fitter,
                                   SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter) {
    startFactory(model, fitter, samples, metric, converter);
    brdffitting::FittingStep* target = nullptr;
    if (model->hasSheenLobe() && config.refineSheen) {
        addNonlinSheenFitStep(fitter, metric.get(), config.refineSpecular, config.refineSpecular,
                              config.refineAnisotropyRotation, config.refineFresnel, {}, options.maxIterations,
                              "sheen_refine", options.useReference, options.outputFlags.useSheenReference);
        addIntegralCopyStep(fitter);
    } else if (config.refineSpecular) {
        // The raw pointer stays usable because the fitter holds the step that was added. It is
        // only needed to tell the dump which step to report on.
        target = addNonlinSpecularFitStep(fitter, metric.get(), config.refineAnisotropyRotation, config.refineFresnel,
                                          {}, options.maxIterations, "specular_refine", options.useReference)
                     .get();
        addIntegralCopyStep(fitter);
    }
    if (config.fitColor) {
        if (model->hasSheenLobe()) prepareSheenColorFit();
        // The colour step may come back null; the dump then stays with the specular step chosen
        // above.
        if (auto color = addColorFitStep(fitter, metric.get(), converter, options.keepSpecularColor,
                                         options.keepDiffuseColor))
            target = color.get();
    }
    addMatlabDump(fitter, target);
    fitter->getStatistics().reset();
}

// Builds the cluster fit of a sheen model. It refuses other models at once, since the fit needs a
// sheen lobe to work on.
void Cluster::initSheenBrdfStep(const ConfigBrdfRefinement& config, const Model* model, FitterPtr& fitter,
                                SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter) {
    if (!model->hasSheenLobe())
        throw std::runtime_error("initSheenBrdfStep() called with model that has no sheen lobe!");
    startFactory(model, fitter, samples, metric, converter);
    const bool sheenOnly = options.outputFlags.sheenOnly;
    // With sheen-only output the lobe, rotation and Fresnel refinements are turned off here
    // whatever the config says, so that only the sheen adapts to the samples.
    addNonlinSheenFitStep(fitter, metric.get(), config.refineSpecular && !sheenOnly, config.refineSpecular && !sheenOnly,
                          config.refineAnisotropyRotation && !sheenOnly, config.refineFresnel && !sheenOnly, {},
                          options.maxIterations, "sheen_fit", options.useReference,
                          options.outputFlags.useSheenReference);
    addIntegralCopyStep(fitter);
    if (config.fitColor) {
        prepareSheenColorFit();
        auto color = addColorFitStep(fitter, metric.get(), converter, false, false);
        addMatlabDump(fitter, color.get());
    }
    fitter->getStatistics().reset();
}

// A pure colour fit on the samples of a cluster. The two keep flags hold a colour at its present
// value: the diffuse pass sets keepSpecular so as not to disturb the specular colour fitted before
// it.
void Cluster::makeClusterColorFitter(const Model* model, bool keepSpecular, bool keepDiffuse, FitterPtr& fitter,
                                     SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter) {
    startFactory(model, fitter, samples, metric, converter);
    addMatlabDump(fitter, nullptr);
    if (model->hasSheenLobe()) prepareSheenColorFit();
    addColorFitStep(fitter, metric.get(), converter, keepSpecular, keepDiffuse);
    fitter->getStatistics().reset();
}

// The last fit of each pixel on its own samples: colours first, then all free parameters together,
// starting from the cluster's material already in the maps.
void Cluster::makePixelRefinementFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                        ConverterPtr& converter) {
    startFactory(model, fitter, samples, metric, converter);
    addMatlabDump(fitter, nullptr);
    // F0 too: one F0 for the surface or a cluster holds a pixel of another material of the
    // cluster at a compromise no colour undoes.
    addColorAndJointRefinementSteps(fitter, metric.get(), converter);
    fitter->getStatistics().reset();
}

// Builds a fitter from up to three grid samplings, chosen by the config and run in the order
// roughness, sheen roughness, rotation. Each starts from what the one before left, and the error
// is computed once at the end.
void Cluster::makeSpecularInitFitter(const ConfigSpecularInit& config, const Model* model, FitterPtr& fitter,
                                     SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter) {
    startFactory(model, fitter, samples, metric, converter);
    const bool sheen = model->hasSheenLobe();
    const bool withSheen = sheen && config.includeSheen;
    const bool diffuse = !options.outputFlags.fitSpecularOnlyAndEnforceNoDiffuse;
    // Pairs each sampling with an integral copy, so that the next one and the error see the values
    // of the sampling just done.
    const auto sample = [&](const char* name, const LinearCoefficientsOptions& flags) {
        addLinearCoefficientsStep(fitter, name, flags);
        addIntegralCopyStep(fitter);
    };
    if (config.sampleRoughness)
        sample("roughness sampling",
               {true, config.sampleAnisotropy, config.sampleFresnel, false, withSheen && !config.sampleSheenRoughness,
                diffuse, true, sheen, true, config.startFromCurrentGloss});
    if (withSheen && config.sampleSheenRoughness)
        sample("sheen roughness sampling",
               {false, false, false, false, true, diffuse, true, true, true, config.startFromCurrentGloss});
    if (config.sampleAnisoRot)
        sample("anisorot sampling",
               {false, false, false, true, false, diffuse, true, sheen, true, config.startFromCurrentGloss});
    // Comes after the last sampling, so that the stored error belongs to the final parameters. It
    // is added even if no sampling was chosen.
    addComputeErrorStep(fitter, metric, converter, 1.0);
    fitter->getStatistics().reset();
}

}  // namespace KORVELT::fitting::svbrdffitting
