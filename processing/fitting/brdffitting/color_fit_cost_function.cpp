// The nonlinear colour fit's cost.
#include "processing/fitting/brdffitting/color_fit_cost_function.h"

#include <algorithm>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"

namespace KORVELT::fitting::brdffitting {

ColorFitCostFunction::ColorFitCostFunction(const Model* model, const Metric* metric)
    : FittingCostFunction(model, metric) {}

ColorFitCostFunction::~ColorFitCostFunction() = default;

// Prepares everything that stays fixed during the fit, so it must run before the parameters are
// packed or residuals requested. The normal, rotation and specular colour are copied, but the
// lobe, Fresnel and sheen parameters are kept as pointers and must stay valid while this object is
// used. The size of luminance sets the channel count n.
void ColorFitCostFunction::init(const BrdfInputSamples* set, const data::FittingData& data,
                                const std::vector<double>& luminance, bool white, bool keep, float scale) {
    setSampleSet(set);
    n = static_cast<std::uint64_t>(luminance.size());
    std::copy_n(data.normal, 3, normal);
    rotation = data.rotation;
    lobeParameters = data.specularLobeParameters;
    fresnelParameters = data.fresnelParameters;
    sheenParameters = data.sheenLobeParameters;
    savedSpecular.assign(data.specularColor, data.specularColor + n);
    luminanceRow = luminance;
    whiteSpecular = white;
    keepSpecular = keep;
    diffuseScale = scale;
    // The metric states its size in bytes, which is rounded up to whole floats: with 4-byte
    // floats, 10 bytes become 3 floats.
    recordFloats = (metric->getPrecomputeDataSize() + sizeof(float) - 1) / sizeof(float);
    supplyReconstructions = dynamic_cast<const metrics::DeltaEMetric<float>*>(metric) == nullptr;
    const std::uint64_t count = set->getNumSamples();
    metricRecords.assign(recordFloats * count, 0.0f);
    const BrdfSampleRecord* record = set->getMultiChannelHead();
    // Walks the linked records in step with j, so record j and its metric data share one index. A
    // metric without precomputed data skips the loop.
    for (std::uint64_t j = 0; j < count && recordFloats > 0; ++j, record = record->next)
        metric->precompute(record->channels(), n, metricRecords.data() + j * recordFloats);
}

// Without Fresnel parameters, -1 is passed in place of F0. Packing and unpacking both take their
// specular bounds from here.
float ColorFitCostFunction::fresnelNormalization() const {
    return model->getFresnelNormalization(fresnelParameters != nullptr ? fresnelParameters[0] : -1.0f);
}

// A luminance weight of 0 gives an infinite bound, which the transforms treat as absent.
float ColorFitCostFunction::diffuseUpper(std::uint64_t c) const { return 1.0f / static_cast<float>(luminanceRow[c]); }

// The bound holds per channel: with a normalisation of 1 and a luminance weight of 0.25 the
// channel may reach 4, where it alone contributes luminance 1. Several channels at their bounds
// together exceed that.
float ColorFitCostFunction::specularUpper(std::uint64_t c) const {
    return fresnelNormalization() / static_cast<float>(luminanceRow[c]);
}

// The order is diffuse, specular, sheen, and unpackParameters() must read it back the same way. A
// kept specular colour takes no parameters, and h is read only for a sheen model.
void ColorFitCostFunction::packParameters(float* out, const float* d, const float* s, const float* h) const {
    std::uint64_t k = 0;
    for (std::uint64_t c = 0; c < n; ++c) out[k++] = toFreeAmount(d[c], diffuseUpper(c));
    if (!keepSpecular) {
        if (whiteSpecular) {
            float luminance = 0.0f;
            // A white specular is fitted as one luminance. Weights 0.25, 0.5, 0.25 and colour 0.2,
            // 0.4, 0.8 give 0.05 + 0.2 + 0.2 = 0.45, a single value that stands for all channels.
            for (std::uint64_t c = 0; c < n; ++c) luminance += static_cast<float>(luminanceRow[c]) * s[c];
            out[k++] = toFreeAmount(luminance, fresnelNormalization());
        } else {
            for (std::uint64_t c = 0; c < n; ++c) out[k++] = toFreeAmount(s[c], specularUpper(c));
        }
    }
    if (model->hasSheenLobe())
        for (std::uint64_t c = 0; c < n; ++c) out[k++] = toFreeAmount(h[c], diffuseUpper(c));
}

void ColorFitCostFunction::unpackParameters(const float* in, float* d, float* s, float* h) const {
    std::uint64_t k = 0;
    for (std::uint64_t c = 0; c < n; ++c) d[c] = fromFreeAmount(in[k++], diffuseUpper(c));
    if (keepSpecular) {
        // The colour saved by init() is returned unchanged, and k does not advance, so the sheen
        // values follow directly after the diffuse ones.
        std::copy(savedSpecular.begin(), savedSpecular.end(), s);
    } else if (whiteSpecular) {
        std::fill_n(s, n, fromFreeAmount(in[k++], fresnelNormalization()));
    } else {
        for (std::uint64_t c = 0; c < n; ++c) s[c] = fromFreeAmount(in[k++], specularUpper(c));
    }
    if (model->hasSheenLobe())
        for (std::uint64_t c = 0; c < n; ++c) h[c] = fromFreeAmount(in[k++], diffuseUpper(c));
}

// The extra blocks must match the trailing count in getAllResiduals(), which fills them.
std::int64_t ColorFitCostFunction::getNumBlocks() {
    return static_cast<std::int64_t>(samples->getNumSamples()) + (model->hasSheenLobe() ? 3 : 2);
}

// Must equal the number of values packParameters() writes. With three channels and sheen that is
// 9, with white specular 7, and with kept specular 6.
int ColorFitCostFunction::getNumParameters() {
    const std::uint64_t specularCount = keepSpecular ? 0 : whiteSpecular ? 1 : n;
    return static_cast<int>(n + (model->hasSheenLobe() ? n : 0) + specularCount);
}

// Uses member vectors as scratch and may write into the metric records, so one object cannot
// evaluate two parameter sets at the same time.
void ColorFitCostFunction::getAllResiduals(float* residuals, int residualsPerBlock) {
    const bool sheenModel = model->hasSheenLobe();
    diffuse.resize(n);
    specular.resize(n);
    sheen.resize(n);
    sum.resize(n);
    value.resize(n);
    unpackParameters(parameters, diffuse.data(), specular.data(), sheen.data());
    // The scale is applied after unpacking, so the bounds and the fitted parameters refer to the
    // unscaled diffuse colour.
    if (diffuseScale != 1.0f)
        for (float& d : diffuse) d *= diffuseScale;
    const std::uint64_t m = static_cast<std::uint64_t>(residualsPerBlock);
    const std::uint64_t count = samples->getNumSamples();
    const BrdfSampleRecord* record = samples->getMultiChannelHead();
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t l = 0; l < record->lightCount; ++l) {
            model->evaluateBrdf(value.data(), n, normal, rotation, diffuse.data(), specular.data(), lobeParameters,
                                fresnelParameters, lights[l].direction, record->viewDirection, 1.0f,
                                sheenModel ? sheen.data() : nullptr, sheenModel ? sheenParameters : nullptr);
            // The light's share, as in the basis terms of the linear solve.
            for (std::uint64_t c = 0; c < n; ++c) sum[c] += value[c] * lights[l].weight;
        }
        // Null tells the metric that it has no precomputed data for this sample. The
        // reconstructions depend on the current sums, so they are supplied anew on every
        // evaluation.
        float* slot = recordFloats > 0 ? metricRecords.data() + j * recordFloats : nullptr;
        // The lightness channel's reconstruction first: the opponent channels' residuals need it.
        if (slot != nullptr && supplyReconstructions)
            for (const std::uint64_t c : metric->getChannelOrder())
                metric->supplyReconstruction(record->channels()[c], c, n, sum[c], slot);
        metric->computeResiduals(residuals + j * m, record->channels(), sum.data(), n, slot);
    }
    const std::uint64_t trailing = sheenModel ? 3 : 2;
    // The trailing blocks have no sample behind them and are zeroed so that they add no error.
    // With 10 samples, no sheen and 3 residuals per block, these are positions 30 to 35.
    std::fill_n(residuals + count * m, trailing * m, 0.0f);
}

}  // namespace KORVELT::fitting::brdffitting
