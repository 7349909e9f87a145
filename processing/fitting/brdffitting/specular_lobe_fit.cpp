// The specular-lobe fit.
#include "processing/fitting/brdffitting/specular_lobe_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"

namespace KORVELT::fitting::brdffitting {

namespace {
// Below this the specular amount counts as none.
constexpr float kSmallestSpecular = 0.001f;

float lobeFitDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

float referenceRegularization(float amount, float referenceAmount, const float* values, const float* references,
                              int n) {
    if (references == nullptr) return 1.0f;
    float w = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float v = values[i], r = references[i];
        const float t = r > v ? r / v - 1.0f : (v / r - 1.0f) * (v / r - 1.0f);
        w *= 1.0f + 0.003f / std::min(v, r) * t;
    }
    const float d = referenceAmount - amount;
    return w * (1.0f + 0.1f / ((referenceAmount + 0.01f) * references[0]) * d * d);
}

LobeMinimization minimizeLobe(minimizer::NonlinearMinimizer<float>& minimizer, float* p, float* residualBuffer,
                              std::int64_t numBlocks, float tolerance, std::int32_t maxIterations,
                              bool subtractTolerance) {
    // The start and the end are measured alike: the error an earlier step wrote to the record
    // may come from another measure (a linear solve's, or residuals in other units), against
    // which a good fit could be rejected or a worse one accepted.
    LobeMinimization m;
    const float blocks = static_cast<float>(numBlocks);
    m.oldError = minimizer.evaluateCost(p, residualBuffer) / blocks;
    float finalCost = 0.0f;
    m.iterations = minimizer.minimize(p, &finalCost, nullptr, tolerance, maxIterations);
    m.newError = finalCost / blocks;
    const float threshold = subtractTolerance ? m.oldError - tolerance : m.oldError;
    m.improved = m.newError < threshold;
    return m;
}

SpecularLobeFitCostFunction::SpecularLobeFitCostFunction(const Model* model, const Metric* metric, bool fitFresnel,
                                                         bool noDiffuse)
    : FittingCostFunction(model, metric), fitFresnel(fitFresnel), noDiffuse(noDiffuse) {}

SpecularLobeFitCostFunction::~SpecularLobeFitCostFunction() = default;

int SpecularLobeFitCostFunction::getNumParameters() {
    return (noDiffuse ? 0 : 1) + 1 + numLobe() + (fitFresnel ? numFresnel() : 0);
}

int SpecularLobeFitCostFunction::fresnelIndex() const { return (noDiffuse ? 0 : 1) + 1 + numLobe(); }

bool SpecularLobeFitCostFunction::fresnelNearItsBound(const float* p) const {
    if (!fitFresnel || numFresnel() == 0) return false;
    // Within 0.03 of the packing's turn: F0 above about 0.97 for its upper bound of 1.
    constexpr float kPackedDistance = 0.03f;
    std::vector<float> fresnel(static_cast<std::size_t>(numFresnel()), 0.0f);
    model->restoreFresnelParametersFromBoundedOptimization(p + fresnelIndex(), fresnel.data());
    return fresnelOnBound(*model, fresnel.data(), kPackedDistance);
}

bool SpecularLobeFitCostFunction::metalRestartPoint(float* p) const {
    if (!fitFresnel || numFresnel() == 0 || model->hasNormalizedFresnel()) return false;
    const float n = model->getFresnelNormalization(-1.0f);
    float& packedSpecular = p[noDiffuse ? 0 : 1];
    const float specular = fromFreeAmount(packedSpecular, n);
    if (!(specular > 1.0f)) return false;
    std::vector<float> fresnel(static_cast<std::size_t>(numFresnel()), 0.0f);
    model->restoreFresnelParametersFromBoundedOptimization(p + fresnelIndex(), fresnel.data());
    const float reflected = specular * fresnel[0];
    const float metal = std::min(reflected / 0.9f, 0.99f);
    if (!(metal > fresnel[0])) return false;
    fresnel[0] = metal;
    model->prepareFresnelParametersForBoundedOptimization(fresnel.data(), p + fresnelIndex());
    packedSpecular = toFreeAmount(reflected / metal, n);
    return true;
}

bool SpecularLobeFitCostFunction::lobeRestartPoint(float* p, const float* start) const {
    const int k = noDiffuse ? 1 : 2;
    std::vector<float> lobe(static_cast<std::size_t>(numLobe()));
    model->restoreParametersFromBoundedOptimization(p + k, lobe.data(), nullptr, samplesFlag);
    bool onBound = false;
    // Every lobe parameter is bounded by the packing's bound set, not by the set of its own index
    // (set 1 is narrower: the second width of an anisotropic GGX read as beyond it and restarted).
    const float lo = model->getGlossLowerBound(samplesFlag), hi = model->getGlossUpperBound(samplesFlag);
    const float margin = 1e-3f * std::abs(hi - lo);
    for (int i = 0; i < numLobe(); ++i) {
        const float gloss = model->glossFromLobeParameter(lobe[static_cast<std::size_t>(i)], i);
        onBound = onBound || !(gloss > lo + margin && gloss < hi - margin);
    }
    if (!onBound) return false;
    std::copy_n(start + k, numLobe(), p + k);
    return true;
}

bool SpecularLobeFitCostFunction::broadLobeRestartPoint(float* p) const {
    if (numLobe() != 1) return false;
    const int k = noDiffuse ? 1 : 2;
    float lobe = 0.0f;
    std::vector<float> fresnel(static_cast<std::size_t>(std::max(numFresnel(), 1)), 0.0f);
    model->restoreParametersFromBoundedOptimization(p + k, &lobe, fitFresnel ? fresnel.data() : nullptr, samplesFlag);
    const float gloss = model->glossFromLobeParameter(lobe, 0);
    const float lo = model->getGlossLowerBound(samplesFlag), hi = model->getGlossUpperBound(samplesFlag);
    if (!(gloss < lo + 0.25f * (hi - lo))) return false;
    lobe = model->lobeParameterFromGloss(0.5f * (lo + gloss), 0);
    model->prepareSpecularParametersForBoundedOptimization(&lobe, fitFresnel ? fresnel.data() : nullptr, p + k,
                                                           samplesFlag);
    return true;
}

bool SpecularLobeFitCostFunction::diffuseMetalRestartPoint(float* p) const {
    if (noDiffuse || numFresnel() == 0) return false;
    const float diffuse = fromFreeAmount(p[0], 1.0f);
    if (!(diffuse > 0.1f)) return false;
    if (!fitFresnel) {
        p[0] = toFreeAmount(0.05f * diffuse, 1.0f);
        return true;
    }
    std::vector<float> fresnel(static_cast<std::size_t>(numFresnel()), 0.0f);
    model->restoreFresnelParametersFromBoundedOptimization(p + fresnelIndex(), fresnel.data());
    const float metal = std::min(fresnel[0] + diffuse, 0.99f);
    if (metal > fresnel[0]) {
        fresnel[0] = metal;
        model->prepareFresnelParametersForBoundedOptimization(fresnel.data(), p + fresnelIndex());
    }
    p[0] = toFreeAmount(0.05f * diffuse, 1.0f);
    return true;
}

void SpecularLobeFitCostFunction::copyFresnel(const float* from, float* to) const {
    if (fitFresnel) std::copy_n(from + fresnelIndex(), numFresnel(), to + fresnelIndex());
}

void SpecularLobeFitCostFunction::init(const BrdfInputSamples* set, const data::FittingData& record, float rot,
                                       const float* fresnel, float diffuseScale, float sheen,
                                       const float* sheenLobeValues) {
    diffuseFactor = diffuseScale;
    setSampleSet(set);
    std::copy_n(record.normal, 3, normal);
    rotation = rot;
    numSamples = set->getNumSingleChannelSamples();
    samplesFlag = set->getSampleFlag() ? 1 : 0;
    recordFloats = (metric->getPrecomputeDataSize() + sizeof(float) - 1) / sizeof(float);
    metricRecords.assign(recordFloats * numSamples, 0.0f);
    recordedSamples = set;
    if (recordFloats > 0) {
        const BrdfSampleRecord* r = set->getSingleChannelHead();
        for (std::uint64_t i = 0; i < numSamples; ++i, r = r->next)
            metric->precompute(r->channels(), 1, metricRecords.data() + i * recordFloats);
    }

    if (model->hasFresnel()) {
        if (fresnel != nullptr)
            fixedFresnel.assign(fresnel, fresnel + model->getNumFresnelParameters());
        else
            fixedFresnel.clear();
        if (!fitFresnel && fixedFresnel.empty())
            throw std::runtime_error(
                "Bad SpecularLobeFitCostFunction: Fresnel parameter is kept fixed but no input value is supplied in "
                "call to init()!");
    }
    if (model->hasSheenLobe()) {
        sheenCoefficient = sheen;
        if (sheenLobeValues == nullptr)
            throw std::runtime_error(
                "Bad SpecularLobeFitCostFunction: Sheen parameter is kept fixed but no input value is supplied in "
                "call to init()!");
        sheenLobe.assign(sheenLobeValues, sheenLobeValues + model->getNumSheenLobeParameters());
        // The sheen lobe stays fixed: its terms are computed once per run.
        sheenTerms.clear();
        try {
            sheenTerms.reserve(set->getNumSingleChannelLightDirections());
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("Out of memory");
        }
        const BrdfSampleRecord* r = set->getSingleChannelHead();
        for (std::uint64_t i = 0; i < numSamples; ++i, r = r->next) {
            const BrdfLightSample* lights = r->lights();
            for (std::uint32_t k = 0; k < r->lightCount; ++k) {
                const float c = std::max(0.0f, lobeFitDot(lights[k].direction, normal));
                float albedo = 0.0f;
                const float s =
                    model->evaluateSheenLobe(&albedo, normal, lights[k].direction, r->viewDirection, c, sheenLobe.data());
                sheenTerms.emplace_back(model->getSheenAlbedoScaling(&sheenCoefficient, 1, albedo),
                                        s * sheenCoefficient);
            }
        }
    } else {
        sheenLobe.clear();
        sheenTerms.clear();
        prepareCache();
    }
}

void SpecularLobeFitCostFunction::prepareCache() {
    geometryCache.clear();
    const int size = model->getGeometryCacheSize();
    if (size <= 0) return;
    const std::uint64_t entries = samples->getNumSingleChannelLightDirections();
    if (entries > std::numeric_limits<std::size_t>::max() / static_cast<std::uint64_t>(size))
        throw std::runtime_error("Out of memory");
    try {
        geometryCache.resize(entries * static_cast<std::uint64_t>(size));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Out of memory");
    }
    unsigned char* out = geometryCache.data();
    const BrdfSampleRecord* r = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < numSamples; ++i, r = r->next) {
        const BrdfLightSample* lights = r->lights();
        for (std::uint32_t k = 0; k < r->lightCount; ++k, out += size)
            model->precomputeGeometry(normal, rotation, lights[k].weight, lights[k].direction, r->viewDirection, out);
    }
}

void SpecularLobeAndAnisotropyFitCostFunction::prepareCache() { prepareSampleGeometry(); }

void SpecularLobeFitCostFunction::releaseCaches() {
    std::vector<unsigned char>().swap(geometryCache);
    std::vector<float>().swap(viewDirections);
    std::vector<float>().swap(lightDirections);
    std::vector<float>().swap(modelValues);
    numLightEntries = 0;
}

void SpecularLobeFitCostFunction::setRegularizationReference(const float* lobe, float specular) {
    referenceLobe.assign(lobe, lobe + numLobe());
    referenceSpecular = specular;
}

float SpecularLobeFitCostFunction::getRegularizationWeight(float specular, const float* lobe, const float* fresnel,
                                                           int flag) {
    const float w = model->getSpecularRegularizationWeight(specular, lobe, fresnel, flag);
    return w * referenceRegularization(specular, referenceSpecular, lobe,
                                       referenceLobe.empty() ? nullptr : referenceLobe.data(), numLobe());
}

void SpecularLobeFitCostFunction::packParameters(const data::FittingData& record, float* out) const {
    int k = 0;
    const float n = model->getFresnelNormalization(-1.0f);
    // An amount on its upper bound sits on the reflection's kink, where a difference quotient
    // has the wrong sign and the fit cannot leave the bound (a metal's amount stopped at 1 with
    // F0 far too low; a tilted chrome's diffuse amount, left at 1 with no specular part by the
    // sampling, held the joint normal fit 97 % off the six ZRKx images): it starts inside.
    float diffuse = noDiffuse ? 0.0f : record.diffuseAmount;
    float specular = std::min(record.specularAmount, specularStartLimit * n);
    // Beyond the energy limit the amounts render scaled down to it, and the cost does not change
    // along the scale: a fit started there stayed on the limit (a metal's diffuse amount 0.39
    // for 0.02). It starts inside, from the amounts that render.
    float f0 = 1.0f;
    if (model->hasFresnel()) {
        if (fitFresnel && record.fresnelParameters != nullptr)
            f0 = record.fresnelParameters[0];
        else if (!fixedFresnel.empty())
            f0 = fixedFresnel[0];
    }
    startInsideEnergyLimit(diffuse, specular, f0);
    // The diffuse amount's own limit after the energy limit's start, which keeps their ratio.
    diffuse = std::min(diffuse, specularStartLimit);
    if (!noDiffuse) out[k++] = toFreeAmount(diffuse, 1.0f);
    out[k++] = toFreeAmount(specular, n);
    model->prepareSpecularParametersForBoundedOptimization(record.specularLobeParameters,
                                                           fitFresnel ? record.fresnelParameters : nullptr, out + k,
                                                           samplesFlag);
    k += numLobe() + (fitFresnel ? numFresnel() : 0);
    out[k] = toFreeRotation(record.rotation);
}

bool SpecularLobeFitCostFunction::startInsideEnergyLimit(float& diffuse, float& specular, float f0) const {
    if (!limitEnergy(diffuse, specular, f0)) return false;
    diffuse *= specularStartLimit;
    specular *= specularStartLimit;
    return true;
}

bool SpecularLobeFitCostFunction::restartPoint(float* p) const {
    bool folded = foldAmounts(p);
    // A diffuse amount at 0 sits on the reflection's kink, where a step towards it folds back and
    // the cost rises whatever the other parameters do: the whole step is refused and the fit
    // stalls there (a GGX metal's six ZRK6 readings at F0 0.91 for 0.75, amount 0.48 for 0.95, 1 %
    // off them). It starts again from 0.05.
    constexpr float kDiffuseRestart = 0.05f;
    if (!noDiffuse && fromFreeAmount(p[0], 1.0f) == 0.0f) {
        p[0] = toFreeAmount(kDiffuseRestart, 1.0f);
        folded = true;
    }
    // A specular amount within 1 % of its upper bound is within a trial step of the reflection's
    // kink, where steps across fold back and the fit stalls on the bound's side of the valley in
    // which the amount trades with F0 (a metal's three readings left at amount 0.998, F0 0.62 for
    // 0.9): it starts again 10 % inside.
    const float n = model->getFresnelNormalization(-1.0f);
    float& packed = p[noDiffuse ? 0 : 1];
    const float specular = fromFreeAmount(packed, n);
    if (!(specular > 0.99f * n && specular == packed)) return folded;
    packed = toFreeAmount(0.9f * specular, n);
    return true;
}

bool SpecularLobeFitCostFunction::foldAmounts(float* p) const {
    bool folded = false;
    auto fold = [&folded](float& value, float hi) {
        const float inside = fromFreeAmount(value, hi);
        if (inside == value) return;
        value = toFreeAmount(inside, hi);
        folded = true;
    };
    const float n = model->getFresnelNormalization(-1.0f);
    const int k = noDiffuse ? 0 : 1;
    if (!noDiffuse) fold(p[0], 1.0f);
    fold(p[k], n);
    // Beyond the energy limit the cost does not change along the amounts' scale, and a
    // minimisation can stop on the limit (a Cook-Torrance chrome with specular x F0 at 0.99 for
    // 0.855): the amounts go back inside as a start does.
    float f0 = 1.0f;
    if (model->hasFresnel()) {
        if (fitFresnel && numFresnel() > 0) {
            std::vector<float> fresnel(static_cast<std::size_t>(numFresnel()));
            model->restoreFresnelParametersFromBoundedOptimization(p + k + 1 + numLobe(), fresnel.data());
            f0 = fresnel[0];
        } else if (!fixedFresnel.empty()) {
            f0 = fixedFresnel[0];
        }
    }
    float diffuse = noDiffuse ? 0.0f : fromFreeAmount(p[0], 1.0f);
    float specular = fromFreeAmount(p[k], n);
    if (startInsideEnergyLimit(diffuse, specular, f0)) {
        if (!noDiffuse) p[0] = toFreeAmount(diffuse, 1.0f);
        p[k] = toFreeAmount(specular, n);
        folded = true;
    }
    return folded;
}

void SpecularLobeFitCostFunction::unpackParameters(const float* p, float& diffuse, float& specular, float* lobe,
                                                   float* fresnel, float& rot, int flag) const {
    int k = 0;
    diffuse = noDiffuse ? 0.0f : fromFreeAmount(p[k++], 1.0f);
    specular = fromFreeAmount(p[k++], model->getFresnelNormalization(-1.0f));
    model->restoreParametersFromBoundedOptimization(p + k, fitLobe ? lobe : nullptr,
                                                    fitFresnel ? fresnel : nullptr, flag);
    rot = rotation;
    float f0 = 1.0f;
    if (model->hasFresnel()) {
        if (fitFresnel && fresnel != nullptr)
            f0 = fresnel[0];
        else if (!fixedFresnel.empty())
            f0 = fixedFresnel[0];
    }
    limitEnergy(diffuse, specular, f0);
}

void SpecularLobeAndAnisotropyFitCostFunction::unpackParameters(const float* p, float& diffuse, float& specular,
                                                                float* lobe, float* fresnel, float& rot,
                                                                int flag) const {
    SpecularLobeFitCostFunction::unpackParameters(p, diffuse, specular, lobe, fresnel, rot, flag);
    const int last = (noDiffuse ? 0 : 1) + 1 + numLobe() + (fitFresnel ? numFresnel() : 0);
    rot = fromFreeRotation(p[last]);
}

float SpecularLobeFitCostFunction::predictSample(const BrdfSampleRecord& sample, std::uint64_t& entry, float diffuse,
                                                 float specular, const float* lobe, const float* fresnel,
                                                 float rot) const {
    float sum = 0.0f;
    const BrdfLightSample* lights = sample.lights();
    const int size = model->getGeometryCacheSize();
    for (std::uint32_t k = 0; k < sample.lightCount; ++k, ++entry) {
        float value = 0.0f;
        if (!geometryCache.empty()) {
            // The light weight is part of the record.
            model->evaluateFromGeometryCache(&value, &diffuse, &specular, lobe, fresnel,
                                             geometryCache.data() + entry * static_cast<std::uint64_t>(size));
            sum += value;
        } else if (sheenTerms.empty()) {
            model->evaluateBrdf(&value, 1, normal, rot, &diffuse, &specular, lobe, fresnel, lights[k].direction,
                                sample.viewDirection, 1.0f, sheenLobe.empty() ? nullptr : &sheenCoefficient,
                                sheenLobe.empty() ? nullptr : sheenLobe.data());
            sum += value * lights[k].weight;
        } else {
            model->evaluateBrdf(&value, 1, normal, rot, &diffuse, &specular, lobe, fresnel, lights[k].direction,
                                sample.viewDirection, 1.0f, nullptr, nullptr);
            sum += (value * sheenTerms[entry].first + sheenTerms[entry].second) * lights[k].weight;
        }
    }
    return sum;
}

void SpecularLobeFitCostFunction::getAllResiduals(float* residuals, int stride) { computeResiduals(residuals, stride, false); }

void SpecularLobeAndAnisotropyFitCostFunction::getAllResiduals(float* residuals, int stride) {
    computeResiduals(residuals, stride, sheenTerms.empty() && sheenLobe.empty());
}

void SpecularLobeFitCostFunction::computeResiduals(float* residuals, int stride, bool batched) {
    const int nL = numLobe(), nF = numFresnel();
    std::vector<float>& lobe = lobeValues;
    std::vector<float>& fresnel = fresnelValues;
    lobe.assign(static_cast<std::size_t>(nL), 0.0f);
    fresnel.assign(static_cast<std::size_t>(nF), 0.0f);
    if (!fitFresnel && !fixedFresnel.empty())
        std::copy_n(fixedFresnel.begin(), std::min<std::size_t>(fresnel.size(), fixedFresnel.size()), fresnel.begin());
    float* f = fresnel.empty() ? nullptr : fresnel.data();

    float diffuse = 0.0f, specular = 0.0f, rot = rotation;
    unpackParameters(parameters, diffuse, specular, lobe.data(), f, rot, samplesFlag);
    diffuse *= diffuseFactor;
    const float w = getRegularizationWeight(specular, lobe.data(), f, samplesFlag);

    if (batched)
        model->evaluateBatch(normal, rot, &diffuse, &specular, lobe.data(), f, lightDirections.data(),
                             viewDirections.data(), modelValues.data(), numLightEntries);

    const bool recorded = recordFloats > 0 && recordedSamples == samples && metricRecords.size() == recordFloats * numSamples;
    std::uint64_t entry = 0;
    const BrdfSampleRecord* r = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < numSamples; ++i, r = r->next) {
        float sum = 0.0f;
        if (batched) {
            const BrdfLightSample* lights = r->lights();
            for (std::uint32_t k = 0; k < r->lightCount; ++k, ++entry) sum += modelValues[entry] * lights[k].weight;
        } else {
            sum = predictSample(*r, entry, diffuse, specular, lobe.data(), f, rot);
        }
        const float* slot = recorded ? metricRecords.data() + i * recordFloats : nullptr;
        residuals[i * static_cast<std::uint64_t>(stride)] = metric->computeResidual(r->channels()[0], sum, 0, 1, slot) * w;
    }

    // The bound residuals sit together after the samples. The amounts and the Fresnel value are
    // reflected into their ranges, so the model never sees them outside; a penalty on their raw
    // values only walled the fit in at a bound, where it stopped short of a minimum inside (a
    // metal's amount at 1 with F0 too low, F0 at its bound of 1). Their residuals stay, at 0. The
    // lobe's packing clamps, and its penalty brings a lobe beyond its range back.
    float* bounds = residuals + numSamples * static_cast<std::uint64_t>(stride);
    const int k = noDiffuse ? 1 : 2;
    bounds[0] = 0.0f;
    bounds[1] = 0.0f;
    bounds[2] = model->getSpecularBoundViolationCost(parameters + k, samplesFlag,
                                                     lobePenaltyValues.empty() ? nullptr : lobePenaltyValues.data());
    bounds[3] = 0.0f;
}

NonlinearSpecularLobeFitStep::NonlinearSpecularLobeFitStep(
    const boost::shared_ptr<SpecularLobeFitCostFunction>& costFunction, const MinimizerPtr& minimizer,
    std::int32_t numLobeParameters, std::int32_t numFresnelParameters, std::int32_t numSheenParameters,
    float tolerance, std::int32_t maxIterations, bool subtractTolerance, bool useReference)
    : SpecularLobeFitStep(costFunction),
      minimizer(minimizer),
      numLobeParameters(numLobeParameters),
      numFresnelParameters(numFresnelParameters),
      numSheenParameters(numSheenParameters),
      tolerance(tolerance),
      maxIterations(maxIterations),
      subtractTolerance(subtractTolerance),
      useReference(useReference) {}

void NonlinearSpecularLobeFitStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    SpecularLobeFitCostFunction& cost = *costFunction;
    const brdf::LambertBasedBrdfModel<float>& model = *cost.getModel();
    if (data.lobePenaltyValues != nullptr) cost.setLobePenaltyValues(data.lobePenaltyValues, 1);
    cost.init(&samples, data, data.rotation, data.fresnelParameters, data.diffuseFactor, data.sheenAmount,
              data.sheenLobeParameters);
    const auto blocks = static_cast<std::size_t>(cost.getNumBlocks());
    if (residualBuffer.size() < blocks) residualBuffer.resize(blocks, 0.0f);

    data::FittingDataCopy backup(data, numLobeParameters, numFresnelParameters, samples.getNumChannels(), 0, 0,
                                 numSheenParameters);
    const float referenceSpecular = std::max(data.specularAmount, kSmallestSpecular);
    if (useReference) cost.setRegularizationReference(backup.get().specularLobeParameters, referenceSpecular);

    std::vector<float> p(std::max<std::size_t>(static_cast<std::size_t>(numLobeParameters + numFresnelParameters + 3),
                                               static_cast<std::size_t>(cost.getNumParameters()) + 1),
                         0.0f);
    cost.packParameters(data, p.data());
    const std::vector<float> start = p;
    LobeMinimization run = minimizeLobe(*minimizer, p.data(), residualBuffer.data(), cost.getNumBlocks(), tolerance,
                                        maxIterations, subtractTolerance);
    iterations = run.iterations;
    // A second minimisation from q, whose result stands where it lowers the cost.
    auto keepIfLower = [&](std::vector<float> q, float share = 1.0f) {
        const LobeMinimization again = minimizeLobe(*minimizer, q.data(), residualBuffer.data(), cost.getNumBlocks(),
                                                    tolerance, maxIterations, false);
        iterations += again.iterations;
        if (!(again.newError < share * run.newError)) return false;
        p = std::move(q);
        run.newError = again.newError;
        run.improved = run.newError < (subtractTolerance ? run.oldError - tolerance : run.oldError);
        return true;
    };
    // An amount that ran past a bound sits beyond the reflection's kink, and amounts beyond the
    // energy limit where the cost does not change along their scale; the minimisation can stop
    // there (under the delta-E metric a dark diffuse amount stopped at 0.002 for 0.03). From the
    // values they stand for, inside, the minimisation goes on while that lowers the cost.
    for (int attempt = 0; restartInsideBounds && attempt < 3; ++attempt) {
        std::vector<float> folded = p;
        if (!cost.restartPoint(folded.data()) || !keepIfLower(std::move(folded))) break;
    }
    // Near a bound F0 sits at its packing's kink, where trial steps fold back and the fit stops
    // with the other parameters matched to the wrong F0 (a chrome's F0 0.999 for 0.9, its amount
    // 0.78 for 0.95): from the start's F0 with the rest as fitted the minimisation goes on, and
    // its result stands when it lowers the cost.
    if (cost.fresnelNearItsBound(p.data())) {
        std::vector<float> again = p;
        cost.copyFresnel(start.data(), again.data());
        keepIfLower(std::move(again));
    }
    // Along specular x F0 the readings of a few directions can hold a fit of a metal in a local
    // minimum at a dielectric's F0 with an amount beyond 1 (a Cook-Torrance metal's six readings
    // ended at F0 0.127, amount 5.98 for 0.8 and 0.95, 5 % off them): from the metal's F0 of the
    // same product the minimisation goes on, and its result stands when it lowers the cost.
    if (restartInsideBounds) {
        std::vector<float> metal = p;
        if (cost.metalRestartPoint(metal.data())) keepIfLower(std::move(metal));
    }
    // A broad metal lobe renders much like a diffuse part: on a model with F0, a fit with a
    // diffuse amount above 0.1 (a Cook-Torrance metal's three readings ended at diffuse 0.24, F0
    // 0.998 for 0.004 and 0.97, 7 % off them after the colour stage; with F0 held at 0.03, at
    // diffuse 0.6 for 0.004) goes on from most of that amount carried by the specular part (and
    // F0 where fitted), and that result stands when it lowers the cost.
    if (restartInsideBounds) {
        std::vector<float> metal = p;
        if (cost.diffuseMetalRestartPoint(metal.data())) keepIfLower(std::move(metal));
    }
    // A lobe on a bound of its range sits on the packing's kink (a Blinn-Phong exponent at 0
    // renders as a second diffuse part: five readings ended there 13 % off them): from the start's
    // lobe with the rest as fitted the minimisation goes on, and its result stands when it lowers
    // the cost.
    if (restartInsideBounds) {
        std::vector<float> lobe = p;
        if (cost.lobeRestartPoint(lobe.data(), start.data())) keepIfLower(std::move(lobe));
    }
    // A broad lobe trades with the diffuse amount in a flat valley, where the fit can stop in a
    // local minimum between two basins (a Blinn-Phong exponent 2.4 for 1.8, diffuse 30 % off): from
    // a broader lobe with the rest as fitted the minimisation goes on, and its result stands when
    // it halves the cost. Where a few readings are rendered exactly by lobes of both basins, the
    // two costs differ by round-off only, and the fit stays.
    if (restartInsideBounds) {
        std::vector<float> broad = p;
        if (cost.broadLobeRestartPoint(broad.data())) keepIfLower(std::move(broad), 0.5f);
    }
    improved = run.improved;
    if (improved) {
        cost.unpackParameters(p.data(), data.diffuseAmount, data.specularAmount, data.specularLobeParameters,
                              data.fresnelParameters, data.rotation, samples.getSampleFlag() ? 1 : 0);
        cost.unpackFurther(p.data(), data);
        error = run.newError;
    } else {
        error = run.oldError;
    }

    if (data.specularAmount <= kSmallestSpecular) {
        // No specular part: the lobe and rotation of the start stay, the error is re-evaluated.
        data.specularAmount = 0.0f;
        data.rotation = backup.get().rotation;
        if (backup.get().specularLobeParameters != nullptr)
            std::copy_n(backup.get().specularLobeParameters, numLobeParameters, data.specularLobeParameters);
        cost.packParameters(data, p.data());
        error = minimizer->evaluateRmsError(p.data(), residualBuffer.data());
    }

    // The canonical form makes nearly isotropic widths one (their mean): a fit that reached the
    // samples with widths a few per cent apart would render them no longer. Where asked, such a
    // fit keeps its widths and rotation; widths only swapped into order stay canonical.
    std::vector<float> fitted;
    if (keepNearlyIsotropicWidths && data.specularLobeParameters != nullptr)
        fitted.assign(data.specularLobeParameters, data.specularLobeParameters + numLobeParameters);
    const float fittedRotation = data.rotation;
    model.canonicalizeAnisotropy(data.specularLobeParameters, &data.rotation);
    if (!fitted.empty() &&
        !std::is_permutation(fitted.begin(), fitted.end(), data.specularLobeParameters)) {
        std::copy(fitted.begin(), fitted.end(), data.specularLobeParameters);
        data.rotation = fittedRotation;
    }
    cost.releaseCaches();
}

}  // namespace KORVELT::fitting::brdffitting
