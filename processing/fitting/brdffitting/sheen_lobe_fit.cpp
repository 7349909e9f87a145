// The sheen-lobe fit.
#include "processing/fitting/brdffitting/sheen_lobe_fit.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::fitting::brdffitting {

namespace {
// Fits the sheen amount and sheen lobe of a BRDF model to single-channel samples, optionally with
// the diffuse amount and the specular parameters. The step's execInternal() loads the record into
// the cost function with init(), packs the start values into one flat vector, lets the minimizer
// vary it and unpacks the result into the record if the error fell. getAllResiduals() unpacks that
// vector again for its evaluation, so packing and unpacking share one slot order, computed by
// layout(). init() must run before any residuals are computed, because it sets the sample set, the
// sample count and the values held fixed.
constexpr float kSheenFitStartLimit = 0.98f;
// Below this the sheen amount counts as none.
constexpr float kSmallestSheen = 0.001f;

// Does not return, so init() can dereference the pointer right after its null check.
[[noreturn]] void missingFixedValue(const char* what) {
    throw std::runtime_error(std::string("Bad SheenLobeFitCostFunction: ") + what +
                             " is kept fixed but no input value is supplied in call to init()!");
}
}  // namespace

// The fit flags are stored as given. noSpecular overrides the four specular ones later, through
// specularPart(), so a set flag alone does not mean that the quantity has a slot.
SheenLobeFitCostFunction::SheenLobeFitCostFunction(const Model* model, const Metric* metric, bool fitDiffuse,
                                                   bool fitSpecular, bool fitLobe, bool fitFresnel, bool fitRotation,
                                                   bool noSpecular)
    : FittingCostFunction(model, metric),
      numSheenLobeParameters(model->getNumSheenLobeParameters()),
      fitDiffuse(fitDiffuse),
      fitSpecular(fitSpecular),
      fitLobe(fitLobe),
      fitFresnel(fitFresnel),
      fitRotation(fitRotation),
      noSpecular(noSpecular) {}

SheenLobeFitCostFunction::~SheenLobeFitCostFunction() = default;

// Hands out slots in a fixed order, skipping quantities that are not fitted. With one sheen lobe
// parameter, two specular lobe parameters, one Fresnel parameter and everything fitted: sheen
// amount 0, sheen lobe 1, diffuse 2, specular 3, lobe 4 and 5, Fresnel 6, rotation 7. With
// noSpecular only slots 0 to 2 remain.
SheenLobeFitCostFunction::Layout SheenLobeFitCostFunction::layout() const {
    Layout l;
    int k = 1 + model->getNumSheenLobeParameters();
    if (fitDiffuse) l.diffuse = k++;
    if (specularPart(fitSpecular)) l.specular = k++;
    if (specularPart(fitLobe)) {
        l.lobe = k;
        k += numLobe();
    }
    if (specularPart(fitFresnel)) {
        l.fresnel = k;
        k += numFresnel();
    }
    // Rotation takes the last slot, so k need not advance; a quantity added after it would need
    // that.
    if (specularPart(fitRotation)) l.rotation = k;
    return l;
}

// Counts the slots under the same conditions as layout(). The two must change together, or the
// vector's length no longer matches the indices.
int SheenLobeFitCostFunction::getNumParameters() {
    return 1 + model->getNumSheenLobeParameters() + (fitDiffuse ? 1 : 0) + (specularPart(fitSpecular) ? 1 : 0) +
           (specularPart(fitLobe) ? numLobe() : 0) + (specularPart(fitFresnel) ? numFresnel() : 0) +
           (specularPart(fitRotation) ? 1 : 0);
}

// Copies each held value, so that unpacking into the caller's record later cannot alter what the
// cost function holds fixed. Regularization references are not touched here and stay from an
// earlier call.
void SheenLobeFitCostFunction::init(const BrdfInputSamples* set, const data::FittingData& record, float rot,
                                    const float* diffuse, const float* specular, const float* lobe,
                                    const float* fresnel, float diffuseScale) {
    diffuseFactor = diffuseScale;
    setSampleSet(set);
    numSamples = set->getNumSingleChannelSamples();
    samplesFlag = set->getSampleFlag() ? 1 : 0;
    std::copy_n(record.normal, 3, normal);
    rotation = rot;
    numSheenLobeParameters = model->getNumSheenLobeParameters();
    if (!fitDiffuse) {
        if (diffuse == nullptr) missingFixedValue("diffuse coefficient");
        fixedDiffuse = *diffuse;
    }
    // Tests the plain flag and not specularPart(): even with noSpecular, an unfitted specular
    // amount or lobe must be supplied.
    if (!fitSpecular) {
        if (specular == nullptr) missingFixedValue("specular coefficient");
        fixedSpecular = *specular;
    }
    if (!fitLobe) {
        if (lobe == nullptr) missingFixedValue("specular lobe");
        fixedLobe.assign(lobe, lobe + numLobe());
    }
    if (!fitFresnel && model->hasFresnel()) {
        // A null pointer keeps the Fresnel values of an earlier init(); the error is raised only
        // if there are none.
        if (fresnel != nullptr) fixedFresnel.assign(fresnel, fresnel + numFresnel());
        if (fixedFresnel.empty()) missingFixedValue("Fresnel parameter");
    }
}

// Copies the lobe. While referenceLobe is empty, getAllResiduals() passes a null reference
// instead.
void SheenLobeFitCostFunction::setRegularizationReference(const float* lobe, float specular) {
    referenceLobe.assign(lobe, lobe + numLobe());
    referenceSpecular = specular;
}

void SheenLobeFitCostFunction::setSheenRegularizationReference(const float* sheenLobe, float sheenCoefficient) {
    referenceSheenLobe.assign(sheenLobe, sheenLobe + model->getNumSheenLobeParameters());
    referenceSheenCoefficient = sheenCoefficient;
}

// Turns a record into the optimiser's free values, the counterpart of unpackParameters(). Slots
// whose source array is null are left as they are, so the caller provides an initialised buffer.
void SheenLobeFitCostFunction::packParameters(const data::FittingData& record, float* out) const {
    const Layout l = layout();
    // An amount on its upper bound sits on the reflection's kink, where a difference quotient
    // has the wrong sign and the fit cannot leave the bound: it starts inside.
    auto amount = [](float value, float bound) {
        // A value of 1 with bound 1 starts at 0.98, while 0.5 is unchanged. The cap applies to the
        // sheen, diffuse and specular amounts alike.
        return toFreeAmount(std::min(value, kSheenFitStartLimit * bound), bound);
    };
    out[0] = amount(record.sheenAmount, 1.0f);
    if (record.sheenLobeParameters != nullptr)
        model->prepareSheenLobeParametersForBoundedOptimization(record.sheenLobeParameters, out + 1);
    if (l.diffuse >= 0) out[l.diffuse] = amount(record.diffuseAmount, 1.0f);
    if (l.specular >= 0) out[l.specular] = amount(record.specularAmount, model->getFresnelNormalization(-1.0f));
    // Lobe and Fresnel slots are adjacent, so one call covers both. The output begins at the lobe
    // if it is fitted, otherwise at the Fresnel slot, and a null source marks the part that is not
    // fitted.
    if (l.lobe >= 0 || l.fresnel >= 0)
        model->prepareSpecularParametersForBoundedOptimization(l.lobe >= 0 ? record.specularLobeParameters : nullptr,
                                                               l.fresnel >= 0 ? record.fresnelParameters : nullptr,
                                                               out + (l.lobe >= 0 ? l.lobe : l.fresnel), samplesFlag);
    if (l.rotation >= 0)
        out[l.rotation] = toFreeRotation(record.rotation);
}

// Maps free values back to model values and fills quantities without a slot from those held by
// init(). With noSpecular the specular amount comes out as 0, whatever was supplied.
void SheenLobeFitCostFunction::unpackParameters(const float* p, float& diffuse, float& specular,
                                                float& sheenCoefficient, float* lobe, float* fresnel, float& rot,
                                                float* sheenLobe, int flag) const {
    const Layout l = layout();
    sheenCoefficient = fromFreeAmount(p[0], 1.0f);
    if (sheenLobe != nullptr) model->restoreSheenLobeParametersFromBoundedOptimization(p + 1, sheenLobe);
    diffuse = l.diffuse >= 0 ? fromFreeAmount(p[l.diffuse], 1.0f) : fixedDiffuse;
    if (l.specular >= 0)
        specular = fromFreeAmount(p[l.specular], model->getFresnelNormalization(-1.0f));
    else
        specular = noSpecular ? 0.0f : fixedSpecular;
    if (l.lobe >= 0 || l.fresnel >= 0)
        model->restoreParametersFromBoundedOptimization(p + (l.lobe >= 0 ? l.lobe : l.fresnel),
                                                        l.lobe >= 0 ? lobe : nullptr,
                                                        l.fresnel >= 0 ? fresnel : nullptr, flag);
    // With noSpecular and fitLobe both set, init() stores no lobe. fixedLobe can then be empty,
    // nothing is copied and the caller's lobe keeps its contents.
    if (l.lobe < 0 && lobe != nullptr)
        std::copy_n(fixedLobe.begin(), std::min<std::size_t>(fixedLobe.size(), std::size_t(numLobe())), lobe);
    if (l.fresnel < 0 && fresnel != nullptr)
        std::copy_n(fixedFresnel.begin(), std::min<std::size_t>(fixedFresnel.size(), std::size_t(numFresnel())),
                    fresnel);
    rot = l.rotation >= 0 ? fromFreeRotation(p[l.rotation]) : rotation;

    // F0 for the energy limit is the fitted value if there is one and the caller gave a buffer for
    // it, otherwise the held one. Without a Fresnel term or a specular part it stays 1.
    float f0 = 1.0f;
    if (model->hasFresnel() && !noSpecular) {
        if (l.fresnel >= 0 && fresnel != nullptr)
            f0 = fresnel[0];
        else if (!fixedFresnel.empty())
            f0 = fixedFresnel[0];
    }
    limitEnergy(diffuse, specular, f0);
}

void SheenLobeFitCostFunction::releaseCaches() {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<float>().swap(viewDirections);
    std::vector<float>().swap(lightDirections);
    std::vector<float>().swap(modelValues);
    numLightEntries = 0;
}

// Writes one residual per sample, then six bound penalties. setParameters() only stores a pointer,
// so the optimiser's vector must still be alive here.
void SheenLobeFitCostFunction::getAllResiduals(float* residuals, int stride) {
    const int nL = numLobe(), nF = numFresnel(), nS = model->getNumSheenLobeParameters();
    std::vector<float> lobe(static_cast<std::size_t>(nL)), fresnel(static_cast<std::size_t>(nF)),
        sheenLobe(static_cast<std::size_t>(nS));
    float* f = fresnel.empty() ? nullptr : fresnel.data();
    float diffuse = 0.0f, specular = 0.0f, sheen = 0.0f, rot = rotation;
    unpackParameters(parameters, diffuse, specular, sheen, lobe.data(), f, rot, sheenLobe.data(), samplesFlag);
    // The factor is applied after unpacking, so it affects only the rendering; the energy limit
    // and the record see the unscaled amount.
    diffuse *= diffuseFactor;

    // The four regularization weights multiply each sample residual instead of adding residuals of
    // their own, so the block count does not depend on them.
    const float w1 = model->getSpecularRegularizationWeight(specular, lobe.data(), f, samplesFlag);
    const float w2 = model->getSheenRegularizationWeight(sheen, sheenLobe.data());
    const float w3 = referenceRegularization(specular, referenceSpecular, lobe.data(),
                                             referenceLobe.empty() ? nullptr : referenceLobe.data(), nL);
    const float w4 = referenceRegularization(sheen, referenceSheenCoefficient, sheenLobe.data(),
                                             referenceSheenLobe.empty() ? nullptr : referenceSheenLobe.data(), nS);

    const BrdfSampleRecord* r = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < numSamples; ++i, r = r->next) {
        // A sample's prediction is the weighted sum over its lights: values 0.2 and 0.4 with
        // weights 0.5 each give 0.3.
        float sum = 0.0f;
        const BrdfLightSample* lights = r->lights();
        for (std::uint32_t k = 0; k < r->lightCount; ++k) {
            float value = 0.0f;
            model->evaluateBrdf(&value, 1, normal, rot, &diffuse, &specular, lobe.data(), f, lights[k].direction,
                                r->viewDirection, 1.0f, &sheen, sheenLobe.data());
            sum += value * lights[k].weight;
        }
        residuals[i * static_cast<std::uint64_t>(stride)] =
            metric->computeResidual(r->channels()[0], sum, 0, 1, nullptr) * w4 * w1 * w2 * w3;
    }

    // Together after the samples, from the raw optimiser values.
    const Layout l = layout();
    // With 100 samples and stride 1 the penalties take entries 100 to 105, which makes the 106
    // blocks of getNumBlocks(). An absent quantity writes 0 rather than dropping its entry, so the
    // count stays fixed.
    float* bounds = residuals + numSamples * static_cast<std::uint64_t>(stride);
    bounds[0] = minimizer::boundViolationPenalty(parameters[0], unitLowerBound, unitUpperBound);
    // The sheen lobe takes its penalty value from the second entry, hence the size check; the
    // specular lobe below is given the array from its start.
    bounds[1] = model->getSheenBoundViolationCost(parameters + 1,
                                                  lobePenaltyValues.size() >= 2 ? &lobePenaltyValues[1] : nullptr);
    bounds[2] = l.diffuse >= 0
                    ? minimizer::boundViolationPenalty(parameters[l.diffuse], diffuseLowerBound, diffuseUpperBound)
                    : 0.0f;
    // Must be the same bound that packing and unpacking use for the specular amount, or the
    // penalty would begin at a different value than the mapping's limit.
    const float n = model->getFresnelNormalization(-1.0f);
    bounds[3] = l.specular >= 0
                    ? minimizer::boundViolationPenalty(parameters[l.specular], specularLowerBound, toFreeAmount(n, n))
                    : 0.0f;
    bounds[4] = l.lobe >= 0 ? model->getSpecularBoundViolationCost(
                                  parameters + l.lobe, samplesFlag,
                                  lobePenaltyValues.empty() ? nullptr : lobePenaltyValues.data())
                            : 0.0f;
    bounds[5] = l.fresnel >= 0 && nF > 0 ? model->getFresnelBoundViolationCost(parameters + l.fresnel) : 0.0f;
}

NonlinearSheenLobeFitStep::NonlinearSheenLobeFitStep(const boost::shared_ptr<SheenLobeFitCostFunction>& costFunction,
                                                     const MinimizerPtr& minimizer, std::int32_t numLobeParameters,
                                                     std::int32_t numFresnelParameters,
                                                     std::int32_t numSheenParameters, float tolerance,
                                                     std::int32_t maxIterations, bool subtractTolerance,
                                                     bool useReference, bool useSheenReference)
    : SheenLobeFitStep(costFunction),
      minimizer(minimizer),
      numLobeParameters(numLobeParameters),
      numFresnelParameters(numFresnelParameters),
      numSheenParameters(numSheenParameters),
      tolerance(tolerance),
      maxIterations(maxIterations),
      subtractTolerance(subtractTolerance),
      useReference(useReference),
      useSheenReference(useSheenReference) {}

// Runs one fit on the record and sets error, iterations and improved. Without an improvement the
// fitted values are not written back, and shouldBreak() then returns true.
void NonlinearSheenLobeFitStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    SheenLobeFitCostFunction& cost = *costFunction;
    if (data.lobePenaltyValues != nullptr) cost.setLobePenaltyValues(data.lobePenaltyValues, 2);
    cost.init(&samples, data, data.rotation, &data.diffuseAmount, &data.specularAmount, data.specularLobeParameters,
              data.fresnelParameters, data.diffuseFactor);
    const auto blocks = static_cast<std::size_t>(cost.getNumBlocks());
    // The buffer only grows, so a later fit with fewer samples reuses it.
    if (residualBuffer.size() < blocks) residualBuffer.resize(blocks, 0.0f);

    // Keeps the start values, which serve as regularization references and restore the sheen lobe
    // if the sheen vanishes.
    data::FittingDataCopy backup(data, numLobeParameters, numFresnelParameters, samples.getNumChannels(), 0, 0,
                                 numSheenParameters);
    // The floors keep both reference amounts above zero even when the record starts at 0.
    const float referenceSpecular = std::max(data.specularAmount, 0.001f);
    const float referenceSheen = std::max(data.sheenAmount, kSmallestSheen);
    if (useReference) cost.setRegularizationReference(backup.get().specularLobeParameters, referenceSpecular);
    if (useSheenReference && backup.get().sheenLobeParameters != nullptr)
        cost.setSheenRegularizationReference(backup.get().sheenLobeParameters, referenceSheen);

    // The 4 stands for the sheen amount, diffuse amount, specular amount and rotation. The size
    // covers the case where everything is fitted; otherwise the tail stays unused.
    std::vector<float> p(static_cast<std::size_t>(numLobeParameters + numSheenParameters + numFresnelParameters + 4),
                         0.0f);
    cost.packParameters(data, p.data());
    const LobeMinimization run = minimizeLobe(*minimizer, p.data(), residualBuffer.data(), cost.getNumBlocks(),
                                              tolerance, maxIterations, subtractTolerance);
    iterations = run.iterations;
    improved = run.improved;
    if (improved) {
        cost.unpackParameters(p.data(), data.diffuseAmount, data.specularAmount, data.sheenAmount,
                              data.specularLobeParameters, data.fresnelParameters, data.rotation,
                              data.sheenLobeParameters, samples.getSampleFlag() ? 1 : 0);
        error = run.newError;
    } else {
        error = run.oldError;
    }

    // Also reached when the fit did not improve but the record started with almost no sheen:
    // 0.0008 becomes 0.
    if (data.sheenAmount <= kSmallestSheen) {
        // No sheen: its lobe returns to the start and the error is re-evaluated.
        data.sheenAmount = 0.0f;
        if (backup.get().sheenLobeParameters != nullptr && data.sheenLobeParameters != nullptr)
            std::copy_n(backup.get().sheenLobeParameters, numSheenParameters, data.sheenLobeParameters);
        // The error found above belongs to the parameters before the reset, so the vector is
        // rebuilt from the changed record before the error is measured again.
        cost.packParameters(data, p.data());
        error = minimizer->evaluateRmsError(p.data(), residualBuffer.data());
    }

    // Runs on both outcomes, after the last error evaluation, and receives lobe and rotation
    // together.
    cost.getModel()->canonicalizeAnisotropy(data.specularLobeParameters, &data.rotation);
    cost.releaseCaches();
}

}  // namespace KORVELT::fitting::brdffitting
