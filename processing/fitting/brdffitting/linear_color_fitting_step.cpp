// The colour steps' sample cache and their error measures.
#include "processing/fitting/brdffitting/linear_color_fitting_step.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/brdf_terms.h"
#include "processing/fitting/brdffitting/fit_metric.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// Weights at or below this leave a sample out of the errors.
constexpr float kMinErrorWeight = 1e-5f;

// Maps a relative error to a weight factor: 1 up to an error of 1/6, then a straight fall to the
// floor of 0.001 near 0.5. An error of 0.3, for instance, gives 1.5 - 0.9 = 0.6. The floor keeps a
// badly matched sample's weight above zero instead of removing it.
float integralWeightFactor(float relativeError) { return std::clamp(1.5f - 3.0f * relativeError, 0.001f, 1.0f); }

}  // namespace

// Growing drops the old contents instead of copying them, and the new bytes are uninitialised, so
// pointers into the buffer die here and the caller must refill it. The new block is allocated
// before the old one is released; if that throws, buffer and capacity stay as they were.
void LinearColorFittingStep::GrowableBuffer::reserve(std::uint64_t bytes) {
    if (bytes <= capacity) return;
    data.reset(new unsigned char[bytes]);
    capacity = bytes;
}

// The luminance row is copied into a vector of doubles, so the caller's row may go away, while
// model and metric must outlive the step.
LinearColorFittingStep::LinearColorFittingStep(const Metric* metric, const Model* model, const LuminanceRow& luminance,
                                               bool includeIntegralSamples, bool integralWeighting)
    : model(model), metric(metric), luminanceRow(luminance.data(), luminance.data() + luminance.size()),
      includeIntegralSamples(includeIntegralSamples), integralWeighting(integralWeighting) {}

LinearColorFittingStep::~LinearColorFittingStep() = default;

// Has to run before the error functions and record accessors, which rely on the counts, sizes and
// buffers set here, and again whenever the geometry in data changes. The error functions walk the
// sample lists in parallel with the cache, so they need the same samples in the same order.
void LinearColorFittingStep::prepareSampleData(const BrdfInputSamples& samples, const data::FittingData& data) {
    const std::uint64_t nColor = samples.getNumSamples();
    const std::uint64_t nIntegral = samples.getNumSingleChannelSamples();
    cachedColor = nColor;
    cachedIntegral = includeIntegralSamples ? nIntegral : 0;
    const std::uint64_t cached = cachedColor + cachedIntegral;
    // Without a metric the size is 0, which also keeps the loop below from calling through the
    // null pointer.
    precomputeSize = metric != nullptr ? metric->getPrecomputeDataSize() : 0;
    numChannels = samples.getNumChannels();
    const bool sheen = model->hasSheenLobe();
    numTerms = sheen ? 3 : 2;
    // Size in bytes: two or three float terms, then 8 bytes for each channel sample. Three
    // channels without sheen take 8 * 2 + 16 = 32 = 8 + 24 bytes, with sheen 36. Integral records
    // use the same stride although they fill one channel, so record j starts at j * recordSize for
    // both kinds.
    recordSize = 8 * (numChannels - 1) + (sheen ? 20 : 16);
    precomputeBuffer.reserve(cached * precomputeSize);
    sampleRecords.reserve(cached * recordSize);

    // Walks a linked list of count samples and fills consecutive records starting at index first.
    auto cache = [&](const BrdfSampleRecord* sample, std::uint64_t count, std::uint64_t first, std::uint64_t channels) {
        for (std::uint64_t i = 0; i < count; ++i, sample = sample->next) {
            float* record = reinterpret_cast<float*>(sampleRecords.data.get() + (first + i) * recordSize);
            // Must come before the metric's precompute, which reads the channel samples this call
            // has just written, with any weight scaling already applied.
            computeSampleTerms(samples, data, *sample, record);
            if (precomputeSize > 0)
                metric->precompute(reinterpret_cast<const BrdfChannelSample*>(record + numTerms), channels,
                                   precomputeSlot(first + i));
        }
    };
    cache(samples.getMultiChannelHead(), cachedColor, 0, numChannels);
    // The integral samples go behind the colour samples, so integral sample i is record
    // cachedColor + i, and the metric sees it as having one channel.
    if (cachedIntegral > 0) cache(samples.getSingleChannelHead(), cachedIntegral, cachedColor, 1);
}

// The terms are written first because the integral weighting below reads them back from the record
// to reconstruct the luminance.
void LinearColorFittingStep::computeSampleTerms(const BrdfInputSamples&, const data::FittingData& data,
                                                const BrdfSampleRecord& sample, float* record) {
    const bool sheen = model->hasSheenLobe();
    const BrdfTerms t = sheen ? computeBrdfTermsWithSheen(*model, sample, data) : computeBrdfTerms(*model, sample, data);
    record[0] = t.diffuse;
    record[1] = t.specular;
    if (sheen) record[2] = t.sheen;
    auto* channels = reinterpret_cast<BrdfChannelSample*>(record + (sheen ? 3 : 2));
    // The weights are scaled in this copy, so the sample's own weights stay as measured and can
    // still decide which samples count in the errors. A sample with more than numChannels channels
    // would run into the next record.
    std::copy_n(sample.channels(), sample.channelCount, channels);
    if (integralWeighting) {
        // Compares the sample's luminance with what the integral coefficients render, so one
        // factor serves all its channels. Measured 0.5 against rendered 0.65 gives 0.15 / 0.51 =
        // 0.294 and a factor of about 0.62.
        const float e = sheen ? computeRelativeIntegralReconstructionError(sample, record, data.diffuseAmount,
                                                                           data.specularAmount, data.sheenAmount)
                              : computeRelativeIntegralReconstructionError(sample, record, data.diffuseAmount,
                                                                           data.specularAmount);
        const float f = integralWeightFactor(e);
        for (std::uint16_t c = 0; c < sample.channelCount; ++c) channels[c].weight *= f;
    }
}

float LinearColorFittingStep::computeReconstruction(const float* terms, float diffuse, float specular,
                                                    float sheen) const {
    // The overloads differ only by the sheen argument, so the check turns a mismatch with the
    // model into an exception. Without it, terms[2] would be read from a record whose third float
    // is already channel data.
    if (!model->hasSheenLobe())
        throw std::runtime_error("wrong overload of computeReconstruction() called for a model without sheen lobe.");
    return terms[0] * diffuse + terms[1] * specular + terms[2] * sheen;
}

float LinearColorFittingStep::computeReconstruction(const float* terms, float diffuse, float specular) const {
    // Here a mismatch would silently leave the sheen part out of the result.
    if (model->hasSheenLobe())
        throw std::runtime_error("wrong overload of computeReconstruction() called for a model with sheen lobe.");
    return terms[0] * diffuse + terms[1] * specular;
}

// Channels beyond the end of the luminance row add nothing. The sum runs in double and is rounded
// once at the end.
float LinearColorFittingStep::measuredLuminance(const BrdfChannelSample* channels, std::uint64_t n) const {
    if (n <= 1) return channels[0].value;
    double sum = 0.0;
    for (std::uint64_t c = 0; c < n && c < luminanceRow.size(); ++c)
        sum += luminanceRow[c] * static_cast<double>(channels[c].value);
    return static_cast<float>(sum);
}

float LinearColorFittingStep::computeRelativeIntegralReconstructionError(const BrdfSampleRecord& sample,
                                                                         const float* terms, float diffuse,
                                                                         float specular) const {
    if (model->hasSheenLobe())
        throw std::runtime_error(
            "wrong overload of computeRelativeIntegralReconstructionError() called with a Brdf with sheen lobe.");
    const float m = measuredLuminance(sample.channels(), sample.channelCount);
    const float r = computeReconstruction(terms, diffuse, specular);
    // The 0.01 keeps the quotient finite for a black sample: measured 0 against rendered 0.02
    // gives 2.
    return std::abs(m - r) / (std::abs(m) + 0.01f);
}

float LinearColorFittingStep::computeRelativeIntegralReconstructionError(const BrdfSampleRecord& sample,
                                                                         const float* terms, float diffuse,
                                                                         float specular, float sheen) const {
    if (!model->hasSheenLobe())
        throw std::runtime_error(
            "wrong overload of computeRelativeIntegralReconstructionError() called with a Brdf without sheen lobe.");
    const float m = measuredLuminance(sample.channels(), sample.channelCount);
    const float r = computeReconstruction(terms, diffuse, specular, sheen);
    return std::abs(m - r) / (std::abs(m) + 0.01f);
}

// Renders channel c of each cached colour sample from its terms and the colours in data, and lets
// the metric turn the difference into a residual. Only the colours may have changed since
// prepareSampleData, as the terms are not recomputed here.
float LinearColorFittingStep::computeChannelError(const BrdfInputSamples& samples, const data::FittingData& data,
                                                  std::uint64_t c, float* residuals) {
    const bool sheen = model->hasSheenLobe();
    const BrdfSampleRecord* own = samples.getMultiChannelHead();
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::uint64_t j = 0; j < cachedColor; ++j, own = own->next) {
        const float* terms = recordTerms(j);
        const float r = sheen ? computeReconstruction(terms, data.diffuseColor[c], data.specularColor[c],
                                                      data.sheenColor[c])
                              : computeReconstruction(terms, data.diffuseColor[c], data.specularColor[c]);
        const BrdfChannelSample& channel = recordChannels(j)[c];
        float* slot = precomputeSlot(j);
        // Comes before the weight test, so the metric receives the reconstruction of left-out
        // samples too, and before computeResidual, which is handed the same slot.
        metric->supplyReconstruction(channel, c, numChannels, r, slot);
        // Tests the sample's own weight, not the scaled copy. An own weight of 0.005 scaled by
        // 0.001 is cached as 5e-6, below the limit, yet the sample still counts. Channel 0 decides
        // for whichever channel c is measured.
        if (own->channels()[0].weight > kMinErrorWeight) {
            const float residual = metric->computeResidual(channel, r, c, numChannels, slot);
            if (residuals != nullptr) residuals[j] = residual;
            ++count;
            sum += static_cast<double>(residual) * residual;
        }
    }
    // The count divides outside the root, so this is not a root mean square: residuals 3 and 4
    // give 5 / 2 = 2.5.
    return count == 0 ? 0.0f : static_cast<float>(std::sqrt(sum)) / static_cast<float>(count);
}

float LinearColorFittingStep::computeIntegralError(const BrdfInputSamples& samples, const data::FittingData& data,
                                                   float* residuals) {
    if (!includeIntegralSamples || cachedIntegral == 0) return 0.0f;
    const bool sheen = model->hasSheenLobe();
    const BrdfSampleRecord* own = samples.getSingleChannelHead();
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < cachedIntegral; ++i, own = own->next) {
        // The cache index is offset past the colour samples, while residuals is indexed from 0 by
        // i and needs room for cachedIntegral values.
        const std::uint64_t j = cachedColor + i;
        const float* terms = recordTerms(j);
        const float r = sheen ? computeReconstruction(terms, data.diffuseAmount, data.specularAmount, data.sheenAmount)
                              : computeReconstruction(terms, data.diffuseAmount, data.specularAmount);
        const BrdfChannelSample& channel = recordChannels(j)[0];
        float* slot = precomputeSlot(j);
        metric->supplyReconstruction(channel, 0, 1, r, slot);
        if (own->channels()[0].weight > kMinErrorWeight) {
            const float residual = metric->computeResidual(channel, r, 0, 1, slot);
            if (residuals != nullptr) residuals[i] = residual;
            ++count;
            sum += static_cast<double>(residual) * residual;
        }
    }
    return count == 0 ? 0.0f : static_cast<float>(std::sqrt(sum)) / static_cast<float>(count);
}

// Works from the geometry passed in and not from the cache, so prepareSampleData need not have
// run. It does need a metric, for the channel order, and a model without sheen, since the
// two-coefficient error throws otherwise.
void LinearColorFittingStep::computeColorDebugData(const BrdfInputSamples& samples, const data::FittingData& data,
                                                   float rotation, const float* lobe, const float* fresnel,
                                                   const float* diffuse, const float* specular, float integralDiffuse,
                                                   float integralSpecular, std::vector<std::vector<float>>& terms,
                                                   std::vector<std::vector<float>>& values,
                                                   std::vector<std::vector<float>>& weights) const {
    const std::uint64_t k = samples.getNumMultiChannelPointLightSamples();
    const std::uint64_t n = samples.getNumChannels();
    terms.assign(k, std::vector<float>(2));
    values.assign(k, std::vector<float>(n));
    weights.assign(k, std::vector<float>(n));
    const BrdfSampleRecord* sample = samples.getMultiChannelHead();
    for (std::uint64_t i = 0; i < k; ++i, sample = sample->next) {
        const BrdfTerms t = computeBrdfTerms(*model, *sample, data.normal, rotation, lobe, fresnel, 1.0f);
        const float pair[2] = {t.diffuse, t.specular};
        const float f = integralWeightFactor(
            computeRelativeIntegralReconstructionError(*sample, pair, integralDiffuse, integralSpecular));
        terms[i] = {t.diffuse, t.specular};
        // Channels that the metric's order does not list keep the zeros assigned above.
        for (std::uint64_t c : metric->getChannelOrder()) {
            if (c >= n) continue;
            // Ratio of the specular to the diffuse part, with the divisor held at 0.01 or more.
            // Equal parts give q = 1 and a fade of exp(-0.5) = 0.61; a specular part twice the
            // diffuse one gives exp(-2) = 0.14.
            const float q = t.specular * specular[c] / std::max(0.01f, t.diffuse * diffuse[c]);
            values[i][c] = sample->channels()[c].value - t.specular * specular[c];
            weights[i][c] = std::exp(-q * q / 2.0f) * f * sample->channels()[c].weight;
        }
    }
}

}  // namespace KORVELT::fitting::brdffitting
