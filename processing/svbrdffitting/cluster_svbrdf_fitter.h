// The clustered SVBRDF fitter: it groups the pixels into clusters of similar appearance, fits
// BRDF parameters per cluster on the pooled samples of each cluster, spreads them over the
// cluster's pixels and then refines normals, Fresnel and colour per pixel or per cluster. It
// keeps the per-pixel fitter's whole run and replaces only the step tree and the Fresnel start.
#pragma once

#include <cstdint>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/appearance_clustering_steps.h"
#include "processing/svbrdffitting/color_adjustment_steps.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"

namespace KORVELT::fitting::brdffitting {
class FittingStep;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class SampleIndexProvider;
template <typename T>
struct ParameterSpaceBuffer;

struct ClusterFittingOptions {
    ClusteringOptions integralClustering;
    ClusteringOptions colorClustering;
    bool refineSpecularPerPixel = true;
    bool unusedFlag = false;  // kept for the record's layout
    bool fitSheenPerCluster = false;
    // 0 none; 1 only after the final step; 2 or more every stage.
    std::int32_t outlierHandlingLevel = 0;
    bool fitColorPerCluster = true;
    bool fitColorPerPixel = true;
    bool fitFresnel = true;
    // On by default: one F0 for the whole surface held a metal beside a plastic at a compromise,
    // and tied every pixel's F0 and amount to the tilts of all others.
    bool fresnelPerCluster = true;
    bool refineFresnelPerPixel = false;
    // Trichromatic input only.
    bool fitChromaPerCluster = false;
    bool scaleColorByIntegral = true;
    bool initialClustering = true;
};

template <typename T, typename Norm>
class ClusterSvbrdfFitter;

template <>
class ClusterSvbrdfFitter<float, KORVELT::minimizer::NormL<2>> : public SvbrdfFitter<float, KORVELT::minimizer::NormL<2>> {
public:
    using Base = SvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;

    struct ConfigBrdfRefinement {
        bool refineFresnel = false;
        bool refineAnisotropyRotation = false;
        bool refineSpecular = false;
        // With a sheen model: sheen and specular together instead of the lobe alone.
        bool refineSheen = false;
        bool fitColor = false;
    };

    struct ConfigSpecularInit {
        bool sampleRoughness = false;
        bool sampleFresnel = false;
        bool sampleAnisoRot = false;
        bool includeSheen = false;
        bool sampleAnisotropy = false;
        bool startFromCurrentGloss = false;
        bool sampleSheenRoughness = false;
    };

    ClusterSvbrdfFitter(const brdffitting::InputColorSpace& inputColorSpace, const SvbrdfFittingOptions& options,
                        const ClusterFittingOptions& clusterOptions);
    ~ClusterSvbrdfFitter() override;

    const ClusterFittingOptions& getClusterOptions() const { return clusterOptions; }

    // The k-means settings of the initial clustering for an input of `pixelCount` pixels.
    // std::runtime_error for no pixels (there is no cluster to divide them into).
    static ClusteringOptions initialClusteringOptions(std::uint64_t pixelCount);

    // The fitter factories of the clustered tree's steps; each fills the four empty slots of
    // one fitting context.
    // With `everySample` the lobes fitted with F0 see every sample, not only the grazing ones
    // that the Fresnel weight keeps.
    void makeClusterSpecularFitter(bool fitFresnel, bool fitAnisotropyRotation, const Model* model, FitterPtr& fitter,
                                   SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter,
                                   bool everySample = false);
    void makeNormalRefinementFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                    ConverterPtr& converter);
    void makeRefinementFitter(const ConfigBrdfRefinement& config, const Model* model, FitterPtr& fitter,
                              SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter);
    // std::runtime_error "initSheenBrdfStep() called with model that has no sheen lobe!".
    void initSheenBrdfStep(const ConfigBrdfRefinement& config, const Model* model, FitterPtr& fitter, SamplesPtr& samples,
                           MetricPtr& metric, ConverterPtr& converter);
    void makeClusterColorFitter(const Model* model, bool keepSpecular, bool keepDiffuse, FitterPtr& fitter,
                                SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter);
    void makeSpecularInitFitter(const ConfigSpecularInit& config, const Model* model, FitterPtr& fitter,
                                SamplesPtr& samples, MetricPtr& metric, ConverterPtr& converter);
    // The last refinement of each pixel, from its cluster's material and its own normal: its
    // colours, then every free parameter together, as the per-pixel chain ends.
    void makePixelRefinementFitter(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                                   ConverterPtr& converter);

    // Adds the parameter-space outlier step of a stage (0 after the initialisation, 1 and 4
    // around an iteration pass, 6 after the last fit) to `steps`, or to the main chain without
    // them, as far as the outlier handling level asks for it.
    void addOutlierHandlingSteps(MultiStep<float>* steps, InputData& input, Model* model, std::int32_t stage,
                                 const boost::shared_ptr<SampleIndexProvider<float>>& clusterProvider,
                                 const boost::shared_ptr<ParameterSpaceBuffer<float>>& storedData);

    // Whether the fit may skip the normal iteration: every valid pixel (mask above 0, or no
    // mask) has a statistics value of at most 0 and a gloss of at least 0.85 in its first lobe
    // values (two on anisotropic models). False without a statistics image and for images of
    // another size than the input.
    static bool isGlossyEverywhere(const Model& model, const InputData& input, const FittingData& data);

    // Runs the initializer once on the step's own objects, then empties it;
    // std::bad_function_call for an empty one.
    static void initColorAdjustmentStep(ColorAdjustmentStep<float>& step, ColorStepInitializer<float>& initializer);

protected:
    void initParameterMaps(FittingData& data, brdf::svbrdf& output, InputData& input, Model* model) override;
    // std::runtime_error for a chroma fit on input that is not trichromatic, for an unsupported
    // data method and for an input without pixels; the file-system error of a debug folder
    // that cannot be made.
    void createFittingSteps(InputData& input, Model* model) override;

    ClusterFittingOptions clusterOptions;

private:
    // The clustered chain by its phases, each adding the steps of its phase to `ChainSteps` in the
    // chain's order: the preparation, the appearance spaces and clusterings, the initialisation,
    // the per-pixel BRDF fit, the fitting data read from files, the cluster specular fit and
    // normal iteration, the sheen fit, the Fresnel fits, the per-pixel refinement, the cluster
    // colour fits, the colour finish (stored results, outliers, per-pixel colour), and last the
    // main chain in the order of running.
    struct ChainSteps;
    void prepareChain(ChainSteps& c, Model* model);
    void addClusterings(ChainSteps& c, InputData& input, Model* model);
    void addInitialization(ChainSteps& c, Model* model);
    void addPixelBrdfFit(ChainSteps& c, Model* model);
    void addReadSteps(ChainSteps& c);
    void addClusterIteration(ChainSteps& c, InputData& input, Model* model);
    void addSheenFit(ChainSteps& c, Model* model);
    void addFresnelFits(ChainSteps& c, InputData& input, Model* model);
    void addRefinement(ChainSteps& c, Model* model);
    void addClusterColorFits(ChainSteps& c, Model* model);
    void addColorFinish(ChainSteps& c, Model* model);
    void addPixelRefinement(ChainSteps& c, Model* model);
    void addMainChain(ChainSteps& c, InputData& input, Model* model);
    // A colour step initialised once with the fitter's samples, metric and converter.
    void initializeColorStep(ColorAdjustmentStep<float>& step);

    // The common start of every factory: the context's objects and a new fitter.
    void startFactory(const Model* model, FitterPtr& fitter, SamplesPtr& samples, MetricPtr& metric,
                      ConverterPtr& converter) const;
    // With the most verbose debugging only; the target may be null.
    void addMatlabDump(FitterPtr& fitter, brdffitting::FittingStep* target) const;
    void prepareSheenColorFit();
};

using ClusterSvbrdfFitterL2 = ClusterSvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;

}  // namespace KORVELT::fitting::svbrdffitting
