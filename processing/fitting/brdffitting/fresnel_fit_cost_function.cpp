// The cost of the nonlinear Fresnel fit.
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"

#include <algorithm>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/utils/guarded_parallel_for.h"

namespace KORVELT::fitting::brdffitting {

// The model is read in the initialiser list, before the body can throw, so it must not be null.
// Lobe weighting starts switched off when the lobe is relative, because the weight would then
// depend on a factor that is itself being fitted.
FresnelFitCostFunction::FresnelFitCostFunction(const Model* model, const Metric* metric,
                                               std::uint32_t relativeParameters)
    : FittingCostFunction(model, metric),
      relativeDiffuse((relativeParameters & FitDiffuse) != 0),
      relativeSpecular((relativeParameters & FitSpecular) != 0),
      relativeLobe((relativeParameters & FitSpecularLobe) != 0),
      relativeRotation((relativeParameters & FitAnisotropyRotation) != 0),
      relativeSheenCoefficient((relativeParameters & FitSheenCoefficient) != 0),
      relativeSheenLobe((relativeParameters & FitSheenLobe) != 0),
      fresnelOnly(relativeParameters == 0),
      weightByLobe(!relativeLobe),
      numLobe(model->getNumSpecularLobeParameters()),
      numFresnel(model->getNumFresnelParameters()),
      numSheenLobe(model->hasSheenLobe() ? model->getNumSheenLobeParameters() : 0) {
    if ((relativeParameters & FitFresnel) != 0) throw std::runtime_error("Invalid Fresnel fit configuration!");
    // The constant 1 is the Fresnel slot, which is counted even when the model has no Fresnel
    // value. Relative diffuse and specular, bits 16 + 32 = 48, give 3 parameters.
    numParameters = 1 + int(relativeDiffuse) + int(relativeSpecular) + int(relativeRotation) +
                    int(relativeSheenCoefficient) + (relativeLobe ? numLobe : 0) +
                    (relativeSheenLobe ? numSheenLobe : 0);
}

FresnelFitCostFunction::~FresnelFitCostFunction() = default;

// Has to run before setParameters and the residuals: it sizes the parameter vector and stores the
// sample count and the borrowed pointers. The input blocks must cover every single-channel sample
// of the set.
void FresnelFitCostFunction::init(const BrdfInputSamples* set, const BrdfInputParameters<float>* input,
                                  const float* n, float diffuseScale, int threads) {
    diffuseFactor = diffuseScale;
    setSampleSet(set);
    std::copy_n(n, 3, normal);
    numSamples = set->getNumSingleChannelSamples();
    inputParameters = input;
    samplesFlag = set->getSampleFlag();
    numThreads = threads;
    // The zeros are placeholders until setParameters supplies the values to score.
    parameters.assign(static_cast<std::size_t>(numParameters), 0.0f);
    // The samples form a linked list, which a parallel loop cannot index, so the record pointers
    // are laid out in a table. Clearing comes first so that no pointer from an earlier set
    // remains.
    sampleTable.clear();
    if (fresnelOnly) {
        sampleTable.reserve(numSamples);
        const BrdfSampleRecord* record = set->getSingleChannelHead();
        for (std::uint64_t i = 0; i < numSamples; ++i, record = record->next) sampleTable.push_back(record);
    }
}

bool FresnelFitCostFunction::hasFresnelValues() const { return model->hasFresnel() && numFresnel > 0; }
bool FresnelFitCostFunction::hasSheenValues() const { return model->hasSheenLobe() && numSheenLobe > 0; }
// Requiring fresnelOnly also ensures that init has filled sampleTable, which the parallel loop
// indexes.
bool FresnelFitCostFunction::usesParallelResiduals() const { return hasFresnelValues() && fresnelOnly; }

// In the record, a relative quantity becomes a factor on each sample's own value, and 1 means no
// change. This overwrites the amounts held there, so any input block taken from the same record
// has to be filled first.
void FresnelFitCostFunction::setRelativeFactorsToOne(data::FittingData& record) const {
    if (relativeDiffuse) record.diffuseAmount = 1.0f;
    if (relativeSpecular) record.specularAmount = 1.0f;
    if (relativeLobe) std::fill_n(record.specularLobeParameters, numLobe, 1.0f);
    if (relativeRotation) record.rotation = 1.0f;
}

// The order of the slots must match unpackParameters. With relative diffuse and rotation the
// layout is diffuse in slot 0, Fresnel in slot 1 and rotation in slot 2.
void FresnelFitCostFunction::packParameters(const data::FittingData& record, float* out) const {
    int k = 0;
    if (relativeDiffuse) out[k++] = record.diffuseAmount;
    if (relativeSpecular) out[k++] = record.specularAmount;
    if (relativeLobe) {
        std::copy_n(record.specularLobeParameters, numLobe, out + k);
        k += numLobe;
    }
    // Gives the slot a defined value when the record has no Fresnel array.
    out[k] = 0.0f;
    if (record.fresnelParameters != nullptr)
        model->prepareFresnelParametersForBoundedOptimization(record.fresnelParameters, out + k);
    ++k;
    if (relativeRotation) out[k++] = record.rotation;
}

void FresnelFitCostFunction::unpackParameters(const float* p, float& diffuse, float& specular, float* lobe,
                                              float* fresnel, float& rotation, float& sheenCoefficient,
                                              float* sheenLobe) const {
    int k = 0;
    if (relativeDiffuse) diffuse = p[k++];
    if (relativeSpecular) specular = p[k++];
    if (relativeLobe) {
        std::copy_n(p + k, numLobe, lobe);
        k += numLobe;
    }
    if (hasFresnelValues() && fresnel != nullptr) model->restoreFresnelParametersFromBoundedOptimization(p + k, fresnel);
    // The Fresnel slot is stepped over even when nothing was restored from it; otherwise the
    // rotation and sheen factors would be read one place too early.
    ++k;
    if (relativeRotation) rotation = p[k++];
    if (hasSheenValues()) {
        if (relativeSheenCoefficient) sheenCoefficient = p[k++];
        if (relativeSheenLobe && sheenLobe != nullptr) std::copy_n(p + k, numSheenLobe, sheenLobe);
    }
}

// The record's fields are passed by reference, so quantities that are not relative keep their
// values. For relative ones the record then holds the fitted factor, not an absolute amount: a
// diffuse amount of 0.9 means 90 percent of each sample's own.
void FresnelFitCostFunction::writeParameters(const float* p, data::FittingData& record) const {
    unpackParameters(p, record.diffuseAmount, record.specularAmount, record.specularLobeParameters,
                     hasFresnelValues() ? record.fresnelParameters : nullptr, record.rotation, record.sheenAmount,
                     hasSheenValues() ? record.sheenLobeParameters : nullptr);
}

// Copies as many values as init sized the vector for, so the caller's array must hold
// getNumParameters() of them. Before the first init the vector is empty and nothing is copied.
void FresnelFitCostFunction::setParameters(const float* values) {
    std::copy_n(values, parameters.size(), parameters.data());
}

float FresnelFitCostFunction::computeSampleResidual(const BrdfSampleRecord& sample, float rotation, float diffuse,
                                                    float specular, const float* lobe, const float* fresnel,
                                                    float sheenCoefficient, const float* sheenLobe) const {
    float sum = 0.0f;
    const BrdfLightSample* lights = sample.lights();
    for (std::uint32_t k = 0; k < sample.lightCount; ++k) {
        float value = 0.0f;
        // A null sheen lobe selects the evaluation without sheen, and the sheen coefficient is
        // then ignored.
        if (sheenLobe == nullptr)
            model->evaluateBatch(normal, rotation, &diffuse, &specular, lobe, fresnel, lights[k].direction,
                                 sample.viewDirection, &value, 1);
        else
            model->evaluateBrdf(&value, 1, normal, rotation, &diffuse, &specular, lobe, fresnel, lights[k].direction,
                                sample.viewDirection, 1.0f, &sheenCoefficient, sheenLobe);
        // The lights are summed before the comparison with the measurement, giving one residual
        // per sample however many lights it has. Values 0.2 and 0.4 with weights of 0.5 each sum
        // to 0.3.
        sum += value * lights[k].weight;
    }
    float residual = metric->computeResidual(sample.channels()[0], sum, 0, 1, nullptr);
    // Uses the lobe value in effect for this sample: a residual of 0.2 with a first lobe value of
    // 0.5 becomes 0.1. The lobe pointer must therefore be valid whenever the weighting is on.
    if (weightByLobe) residual *= lobe[0];
    return residual;
}

// Keeps the specular amount from passing what the Fresnel value allows: the residual grows
// by s / c once s exceeds c.
float FresnelFitCostFunction::fresnelPenalty(float specular, float largestFresnel) const {
    // A factor of 1 leaves the residual as it is. With a Fresnel value of 0.04, a specular amount
    // of 0.06 gives 1.5, while 0.02 gives 0.5 and is raised to 1.
    if (!clampSpecular || !model->hasNormalizedFresnel()) return 1.0f;
    return std::max(1.0f, specular / largestFresnel);
}

void FresnelFitCostFunction::getAllResiduals(float* residuals, int stride) {
    if (usesParallelResiduals())
        computeResidualsParallel(residuals, stride);
    else
        computeResidualsSequential(residuals, stride);
}

// Handles relative factors and models without a Fresnel value. Each sample's own values are
// combined with the shared factors in local arrays, which are reused from sample to sample.
void FresnelFitCostFunction::computeResidualsSequential(float* residuals, int stride) const {
    std::vector<float> lobe(static_cast<std::size_t>(numLobe));
    std::vector<float> fresnel(hasFresnelValues() ? static_cast<std::size_t>(numFresnel) : 0);
    std::vector<float> sheenLobe(hasSheenValues() ? static_cast<std::size_t>(numSheenLobe) : 0, 0.0f);
    float* fresnelValues = fresnel.empty() ? nullptr : fresnel.data();
    const float* sheenValues = sheenLobe.empty() ? nullptr : sheenLobe.data();
    const std::uint64_t lobeAt = inputParameters->lobeOffset();
    const std::uint64_t rotationAt = inputParameters->rotationOffset();
    const bool inputRotation = inputParameters->getRotationCount() > 0;
    const bool inputSheen = inputParameters->getSheenLobeCount() > 0;

    const BrdfSampleRecord* record = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < numSamples; ++i, record = record->next) {
        float diffuse = 1.0f, specular = 1.0f, rotation = 1.0f, sheenCoefficient = 1.0f;
        std::fill(lobe.begin(), lobe.end(), 1.0f);
        std::fill(sheenLobe.begin(), sheenLobe.end(), 1.0f);
        // Unpacked afresh for every sample because the lines below turn the lobe factors into
        // products. Without this, the second sample would be scaled by the first one's lobe values
        // as well.
        unpackParameters(parameters.data(), diffuse, specular, lobe.data(), fresnelValues, rotation,
                         sheenCoefficient, sheenLobe.data());

        const float* in = inputParameters->getParameters(i);
        // A shared factor of 1.2 on a sample's diffuse value of 0.5 gives 0.6; without a relative
        // diffuse the sample's 0.5 is used alone.
        diffuse = relativeDiffuse ? diffuse * in[0] : in[0];
        specular = relativeSpecular ? specular * in[1] : in[1];
        for (int j = 0; j < numLobe; ++j) lobe[j] = relativeLobe ? lobe[j] * in[lobeAt + j] : in[lobeAt + j];
        // When the input has no rotation the base is 0, so a relative rotation factor has no
        // effect.
        const float baseRotation = inputRotation ? in[rotationAt] : 0.0f;
        rotation = relativeRotation ? rotation * baseRotation : baseRotation;
        // If the model has sheen but the input blocks carry none, the coefficient and lobe become
        // 0, and the evaluation with sheen is still the one used.
        if (sheenValues != nullptr) {
            const float* inSheen = inputSheen ? in + inputParameters->sheenLobeOffset() : nullptr;
            const float baseSheen = inputSheen ? in[inputParameters->sheenAmountOffset()] : 0.0f;
            sheenCoefficient = relativeSheenCoefficient ? sheenCoefficient * baseSheen : baseSheen;
            for (int j = 0; j < numSheenLobe; ++j) {
                const float base = inSheen != nullptr ? inSheen[j] : 0.0f;
                sheenLobe[j] = relativeSheenLobe ? sheenLobe[j] * base : base;
            }
        }
        // Applied after the relative factor and whether or not diffuse is relative, as in the
        // parallel form.
        diffuse *= diffuseFactor;

        float residual = computeSampleResidual(*record, rotation, diffuse, specular, lobe.data(), fresnelValues,
                                               sheenCoefficient, sheenValues);
        // Compares the specular amount after scaling with the largest Fresnel value. The null
        // check also keeps max_element away from an empty range, whose result could not be
        // dereferenced.
        if (fresnelValues != nullptr)
            residual *= fresnelPenalty(specular, *std::max_element(fresnel.begin(), fresnel.end()));
        // One residual is written per sample and the slots between are left alone: with a stride
        // of 3, sample 2 goes to index 6.
        residuals[i * static_cast<std::uint64_t>(stride)] = residual;
    }
}

void FresnelFitCostFunction::computeResidualsParallel(float* residuals, int stride) const {
    // The models have one Fresnel parameter; restore it once per evaluation.
    float fresnel = 0.0f;
    // Without relative quantities no factor comes before the Fresnel slot, so it is the first
    // parameter.
    model->restoreFresnelParametersFromBoundedOptimization(parameters.data(), &fresnel);
    const BrdfInputParameters<float>& input = *inputParameters;
    const bool sheen = hasSheenValues() && input.getSheenLobeCount() > 0;
    // Unlike the sequential form, this also asks for an anisotropic model; otherwise the rotation
    // is 0.
    const bool rotated = anisotropicModel && input.getRotationCount() > 0;

    // Iterations share only data they read, and each writes its own residual slot, so the result
    // does not depend on the order in which they run.
    utils::guardedParallelFor(static_cast<std::int64_t>(numSamples), numThreads, "Residual Computation",
                              [&](std::int64_t i) {
                                  const float* in = input.getParameters(static_cast<std::uint64_t>(i));
                                  const float diffuse = diffuseFactor * in[0];
                                  const float specular = in[1];
                                  const float rotation = rotated ? in[input.rotationOffset()] : 0.0f;
                                  const float sheenCoefficient = sheen ? in[input.sheenAmountOffset()] : 0.0f;
                                  const float* sheenLobe = sheen ? in + input.sheenLobeOffset() : nullptr;
                                  // With no factors to apply, the lobe values are passed straight
                                  // from the sample's input block without a local copy.
                                  float residual = computeSampleResidual(
                                      *sampleTable[static_cast<std::size_t>(i)], rotation, diffuse, specular,
                                      in + input.lobeOffset(), &fresnel, sheenCoefficient, sheenLobe);
                                  residual *= fresnelPenalty(specular, fresnel);
                                  residuals[static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(stride)] =
                                      residual;
                              });
}

}  // namespace KORVELT::fitting::brdffitting
