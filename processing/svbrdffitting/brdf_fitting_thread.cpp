/*
 * Fits single work items for one thread and collects the results in that thread's own maps.
 * initialize copies the fit's maps for their layout and zeroes them; each fit then loads the
 * samples, averages start values over the item's pixels, runs the fitter and adds the weighted
 * result to the maps. The parameter vectors serve as both input and output of the fitter. combine
 * finally adds the maps, times and error texts of another context to this one. The pixel list has
 * to be filled before fit is called.
 */
#include "processing/svbrdffitting/brdf_fitting_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Clock = std::chrono::steady_clock;
using Tex = KORVELT::utils::Texture<float>;

constexpr float halfPi = 1.5707964f;
constexpr float fullPi = 3.1415927f;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fillZero(const TexturePtr& texture) {
    if (texture) std::fill(texture->data(), texture->data() + texture->getValueCount(), 0.0f);
}

// A missing map gives an empty vector. That is how the rest of the code knows that the parameter
// is absent, and orNull turns it into a null pointer for the fitter.
void sizeTo(std::vector<float>& values, const TexturePtr& texture) {
    values.assign(texture ? texture->getChannels() : 0, 0.0f);
}

// Needed because data() of an empty vector is not guaranteed to be null.
float* orNull(std::vector<float>& values) { return values.empty() ? nullptr : values.data(); }

// Adds w times the pixel's value of every channel and tracks the unweighted range.
void accumulate(std::vector<float>& sum, const TexturePtr& texture, const SpatialIndex& p, std::vector<float>* low,
                std::vector<float>* high) {
    // Without a map the sum stays at its start value and the range stays inverted.
    if (!texture) return;
    for (std::size_t c = 0; c < sum.size(); ++c) {
        const float v = texture->at(p.x, p.y, 0, c);
        sum[c] += p.weight * v;
        if (low) (*low)[c] = std::min((*low)[c], v);
        if (high) (*high)[c] = std::max((*high)[c], v);
    }
}

void scale(std::vector<float>& values, float g) {
    for (float& v : values) v *= g;
}

void clampInto(std::vector<float>& values, const std::vector<float>& low, const std::vector<float>& high) {
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = std::min(std::max(values[c], low[c]), high[c]);
}

// A zero vector, as left by a missing normal map, is kept as it is; dividing by its length would
// give NaN.
void normalize3(float (&v)[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    for (float& c : v) c /= length;
}

// Adds instead of assigning, because several items may share a pixel: values 2 and 6 with weights
// 0.25 and 0.75 leave 0.5 + 4.5 = 5. This relies on maps that start at zero.
void addWeighted(const TexturePtr& texture, const SpatialIndex& p, const std::vector<float>& values) {
    if (!texture) return;
    for (std::size_t c = 0; c < values.size(); ++c) texture->at(p.x, p.y, 0, c) += p.weight * values[c];
}

// A map missing on both sides is fine, but one that only the target has is an error, since its sum
// would be incomplete.
void addInto(const TexturePtr& target, const TexturePtr& source) {
    if (!target) return;
    if (!source) throw std::runtime_error("Texture sizes do not match!");
    *target += *source;
}

}  // namespace

template <typename T>
BrdfFittingThread<T>::BrdfFittingThread() = default;

template <typename T>
BrdfFittingThread<T>::~BrdfFittingThread() = default;

template <typename T>
void BrdfFittingThread<T>::initialize(const SvbrdfInputData<T>* input_, FittingData* fd) {
    input = input_;
    fittingData = fd;
    // The copy serves to give this context the same set of maps with the same sizes and channels
    // as the fit; the values of the maps listed below are then cleared to take sums.
    fd->copyMasked(maps, FittingData::allFields, nullptr, 0.0f);
    for (const TexturePtr& t : {maps.error, maps.normal, maps.diffuse, maps.specular, maps.lobe, maps.fresnel,
                                maps.anisorot, maps.sheen, maps.sheenLobe, maps.alpha, maps.bounds, maps.stats})
        fillZero(t);
    // The lengths are fixed once per execution. computeInitialParameters only refills the vectors
    // for each item, so the pointers given to the fitter match the channels of the maps.
    sizeTo(diffuse, maps.diffuse);
    sizeTo(specular, maps.specular);
    sizeTo(lobeParameters, maps.lobe);
    sizeTo(fresnel, maps.fresnel);
    sizeTo(sheenColor, maps.sheen);
    sizeTo(sheenParameters, maps.sheenLobe);
    sizeTo(lobeLowerBound, maps.bounds);
    sizeTo(auxiliary, maps.stats);
}

template <typename T>
void BrdfFittingThread<T>::fillSampleBuffer(brdffitting::BrdfInputParameters<float>& parameters,
                                            const std::vector<SampleIndex>& indices) const {
    // Reads the fit's maps and not the context's own, which hold partial sums of this execution
    // instead of current values.
    parameters.setFromFittingData(*fittingData, pixels, indices, converter);
}

// Fits the pixels already stored in the context to the given samples. When something fails inside
// the try block, the item's pixels get an infinite error and the message is thrown on as a
// runtime_error, so the caller can carry on with other items.
template <typename T>
void BrdfFittingThread<T>::fit(const std::vector<SampleIndex>& indices, SampleSetInfo* info, int threads) {
    if (!input) throw std::runtime_error("this fitting thread has not been initialized!");
    Clock::time_point start = Clock::now();
    try {
        const bool flag = info ? info->overexposed : false;
        samples->setSamples(*input, indices, flag);
        const std::uint64_t colorUsed = samples->getNumWeightedSamples();
        const std::uint64_t integralUsed = samples->getNumWeightedSingleChannelSamples();
        // One kind of weighted sample is enough; only an item with neither is refused.
        if (colorUsed == 0 && integralUsed == 0)
            throw std::runtime_error("Encountered an empty sample set in BrdfFittingThread, that should never happen!");
        integralUtilization =
            static_cast<double>(integralUsed) / static_cast<double>(samples->getNumSingleChannelSamples());
        colorUtilization = static_cast<double>(colorUsed) / static_cast<double>(samples->getNumSamples());

        boost::shared_ptr<brdffitting::BrdfInputParameters<float>> parameters;
        // Only some fitters want values per sample. Their buffer has to be in place before the fit
        // and is taken away again afterwards, so that it doesn't serve the next item.
        if (fitter->needsSampleBuffer()) {
            parameters = boost::shared_ptr<brdffitting::BrdfInputParameters<float>>(
                new brdffitting::BrdfInputParameters<float>());
            fillSampleBuffer(*parameters, indices);
            fitter->setSampleBuffer(parameters);
        }
        fitter->setIntegerOption(threads);
        // Depends on the samples just loaded, so it is repeated for each item and has to follow
        // setSamples.
        if (metric) metric->initChannelOrder(*samples);
        computeInitialParameters();

        // The maps hold colours of the output colour space; the fit works in the samples'.
        const float diffuseLuminance = converter->computeLuminance(diffuse);
        // Taken now because the fitter overwrites these same vectors with its results.
        const float specularLuminance = converter->computeLuminance(specular);
        const float sheenLuminance = sheenColor.empty() ? 0.0f : converter->computeLuminance(sheenColor);

        const double prepared = secondsSince(start);
        totalTime += prepared;
        preparationTime += prepared;

        // Start values go in and fitted values come back through the same pointers. Parameters
        // without a map are passed as null where orNull is used.
        const float error = fitter->fit(
            *samples, diffuseLuminance, specularLuminance, -1.0f, alpha, normal, &anisotropyAngle, diffuse.data(),
            specular.data(), lobeParameters.data(), orNull(fresnel), orNull(lobeLowerBound), orNull(auxiliary),
            clearCoatNormal, &clearCoatIor, KORVELT::utils::decodeString(debugName, KORVELT::utils::TextEncoding::Utf8),
            sheenLuminance, orNull(sheenColor), orNull(sheenParameters));

        start = Clock::now();
        if (parameters) {
            fitter->setSampleBuffer({});
            parameters->clear();
        }
        samples->clear();
        // The fitted colours go back to the output colour space before writeResult adds them to
        // the maps, which hold that space.
        converter->convertInPlace(diffuse);
        converter->convertInPlace(specular);
        if (!sheenColor.empty()) converter->convertInPlace(sheenColor);
        writeResult(error);
        totalTime += secondsSince(start);
    } catch (const std::exception& e) {
        // Infinity survives the later merging, since adding any finite positive error to it leaves
        // it infinite.
        if (maps.error)
            for (const SpatialIndex& p : pixels) maps.error->at(p.x, p.y, 0, 0) = std::numeric_limits<float>::infinity();
        throw std::runtime_error(e.what());
    }
}

// Builds one start value per parameter from all pixels of the item: weighted means for most, the
// minimum for the bounds and the maximum for the first auxiliary value. It reads the fit's maps,
// which the contexts don't write while the team runs.
template <typename T>
void BrdfFittingThread<T>::computeInitialParameters() {
    const FittingData& fd = *fittingData;
    constexpr float lowest = -3.4028235e38f;
    constexpr float highest = 3.4028235e38f;
    for (std::vector<float>* v : {&diffuse, &specular, &lobeParameters, &fresnel, &sheenColor, &sheenParameters})
        std::fill(v->begin(), v->end(), 0.0f);
    // Infinity is the neutral start for a minimum: pixel bounds of 0.05 and 0.02 give 0.02. The
    // first auxiliary value starts at the lowest float for the same reason, as a maximum is taken.
    std::fill(lobeLowerBound.begin(), lobeLowerBound.end(), std::numeric_limits<float>::infinity());
    std::fill(auxiliary.begin(), auxiliary.end(), 0.0f);
    if (!auxiliary.empty()) auxiliary[0] = lowest;
    for (int c = 0; c < 3; ++c) normal[c] = clearCoatNormal[c] = 0.0f;
    anisotropyAngle = 0.0f;
    clearCoatIor = 0.0f;
    // Without an alpha map the item counts as fully opaque; with one, the sum starts at zero.
    alpha = fd.alpha ? 0.0f : 1.0f;
    std::vector<float> lobeLow(lobeParameters.size(), highest), lobeHigh(lobeParameters.size(), lowest);
    std::vector<float> fresnelLow(fresnel.size(), highest), fresnelHigh(fresnel.size(), lowest);
    std::vector<float> sheenLow(sheenParameters.size(), highest), sheenHigh(sheenParameters.size(), lowest);

    float weightSum = 0.0f;
    for (const SpatialIndex& p : pixels) {
        for (int c = 0; c < 3; ++c) {
            if (fd.normal) normal[c] += p.weight * fd.normal->at(p.x, p.y, 0, c);
            if (fd.ccNormal) clearCoatNormal[c] += p.weight * fd.ccNormal->at(p.x, p.y, 0, c);
        }
        accumulate(diffuse, fd.diffuse, p, nullptr, nullptr);
        accumulate(specular, fd.specular, p, nullptr, nullptr);
        accumulate(lobeParameters, fd.lobe, p, &lobeLow, &lobeHigh);
        accumulate(fresnel, fd.fresnel, p, &fresnelLow, &fresnelHigh);
        accumulate(sheenColor, fd.sheen, p, nullptr, nullptr);
        accumulate(sheenParameters, fd.sheenLobe, p, &sheenLow, &sheenHigh);
        if (fd.anisorot) anisotropyAngle += p.weight * fd.anisorot->at(p.x, p.y, 0, 0);
        if (fd.alpha) alpha += p.weight * fd.alpha->at(p.x, p.y, 0, 0);
        if (fd.ccIor) clearCoatIor += p.weight * fd.ccIor->at(p.x, p.y, 0, 0);
        if (fd.bounds)
            for (std::size_t c = 0; c < lobeLowerBound.size(); ++c)
                lobeLowerBound[c] = std::min(lobeLowerBound[c], fd.bounds->at(p.x, p.y, 0, c));
        if (fd.stats && !auxiliary.empty()) auxiliary[0] = std::max(auxiliary[0], fd.stats->at(p.x, p.y, 0, 0));
        weightSum += p.weight;
    }

    // Turns sums into means: values 0.2 and 0.4 with weights 1 and 3 sum to 1.4, and a quarter of
    // that is 0.35. A weight sum of zero would divide by zero, so the sums are then left unscaled.
    const float g = weightSum > 0.0f ? 1.0f / weightSum : 1.0f;
    for (std::vector<float>* v : {&diffuse, &specular, &lobeParameters, &fresnel, &sheenColor, &sheenParameters})
        scale(*v, g);
    anisotropyAngle *= g;
    // The constant 1 used without a map is no sum; scaling it by a weight sum of 4 would turn it
    // into 0.25.
    if (fd.alpha) alpha *= g;
    // Means like the others, so that a many-pixel item gets a clear coat it could have.
    for (float& c : clearCoatNormal) c *= g;
    clearCoatIor *= g;
    // The normal was not scaled by g, because normalising removes any common factor anyway.
    normalize3(normal);
    normalize3(clearCoatNormal);
    // Without pixels the ranges stay inverted: nothing to clamp into.
    if (pixels.empty()) return;
    // Rounding can push a mean slightly outside the range of the pixels' values. Clamping undoes
    // that, so pixels with equal values get exactly this value back. If all weights are zero, it
    // lifts the empty sum into the range.
    clampInto(lobeParameters, lobeLow, lobeHigh);
    clampInto(fresnel, fresnelLow, fresnelHigh);
    clampInto(sheenParameters, sheenLow, sheenHigh);
}

template <typename T>
void BrdfFittingThread<T>::writeResult(float error) {
    for (const SpatialIndex& p : pixels) {
        // The normal is added without asking the output mask; whether it reaches the fit is
        // decided by the step's exchange.
        if (maps.normal)
            for (int c = 0; c < 3; ++c) maps.normal->at(p.x, p.y, 0, c) += p.weight * normal[c];
        writePixelResult(p, error);
    }
}

template <typename T>
void BrdfFittingThread<T>::writePixelResult(const SpatialIndex& p, float error) {
    const auto wants = [this](std::uint32_t bit) { return (outputMask & bit) != 0; };
    if (maps.error) {
        float& e = maps.error->at(p.x, p.y, 0, 0);
        if (wants(FittingData::Error))
            e = error < 0.0f ? -1.0f : (e > 0.0f ? e : 0.0f) + error * p.weight;
        else if (fittingData && fittingData->error)
            e = fittingData->error->at(p.x, p.y, 0, 0);
    }
    if (wants(FittingData::Diffuse)) addWeighted(maps.diffuse, p, diffuse);
    if (wants(FittingData::Specular)) addWeighted(maps.specular, p, specular);
    if (wants(FittingData::Lobe)) addWeighted(maps.lobe, p, lobeParameters);
    if (wants(FittingData::Fresnel)) addWeighted(maps.fresnel, p, fresnel);
    if (wants(FittingData::Sheen)) addWeighted(maps.sheen, p, sheenColor);
    if (wants(FittingData::SheenLobe)) addWeighted(maps.sheenLobe, p, sheenParameters);
    if (wants(FittingData::Bounds)) addWeighted(maps.bounds, p, lobeLowerBound);
    if (wants(FittingData::Stats)) addWeighted(maps.stats, p, auxiliary);
    if (wants(FittingData::Anisorot) && maps.anisorot) {
        float& a = maps.anisorot->at(p.x, p.y, 0, 0);
        a += p.weight * anisotropyAngle;
        // An angle that differs by half a turn counts as the same direction, so the sum is brought
        // back towards -pi/2..pi/2: 1.5 + 0.4 = 1.9 becomes about -1.24. One correction is made
        // per addition.
        if (a > halfPi)
            a -= fullPi;
        else if (a < -halfPi)
            a += fullPi;
    }
    if (wants(FittingData::Alpha) && maps.alpha) {
        float& a = maps.alpha->at(p.x, p.y, 0, 0);
        // Keeps the sum a valid opacity: 0.7 + 0.5 * 0.8 = 1.1 is stored as 1.
        a = std::min(std::max(a + p.weight * alpha, 0.0f), 1.0f);
    }
}

// Adds another context of the same execution to this one and leaves the other unchanged. Both must
// have been initialised from the same fit, so that their maps agree in number and size.
template <typename T>
void BrdfFittingThread<T>::combine(const BrdfFittingThread& other) {
    const Clock::time_point start = Clock::now();
    if (!other.errorText.empty()) errorText = errorText.empty() ? other.errorText : errorText + "\n" + other.errorText;
    totalTime += other.totalTime;
    preparationTime += other.preparationTime;
    if (maps.error) {
        if (!other.maps.error) throw std::runtime_error("Texture sizes do not match!");
        KORVELT::utils::checkSameTextureSize(*maps.error, *other.maps.error);
        float* mine = maps.error->data();
        const float* theirs = other.maps.error->data();
        // Errors can't simply be added, because negative entries are marks and not amounts: 0.2
        // and 0.3 give 0.5, but -1 here and 0.3 there give 0.3.
        for (std::uint64_t i = 0; i < maps.error->getValueCount(); ++i)
            if (theirs[i] > 0.0f) mine[i] = theirs[i] + (mine[i] > 0.0f ? mine[i] : 0.0f);
    }
    // Plain sums are enough for these maps: they started at zero in each context, so a pixel that
    // a thread did not touch adds nothing.
    addInto(maps.normal, other.maps.normal);
    addInto(maps.diffuse, other.maps.diffuse);
    addInto(maps.specular, other.maps.specular);
    addInto(maps.lobe, other.maps.lobe);
    addInto(maps.fresnel, other.maps.fresnel);
    addInto(maps.sheen, other.maps.sheen);
    addInto(maps.sheenLobe, other.maps.sheenLobe);
    addInto(maps.anisorot, other.maps.anisorot);
    addInto(maps.alpha, other.maps.alpha);
    addInto(maps.bounds, other.maps.bounds);
    addInto(maps.stats, other.maps.stats);
    totalTime += secondsSince(start);
}

template class BrdfFittingThread<float>;

}  // namespace KORVELT::fitting::svbrdffitting
