// The operations of every SVBRDF input that are built on its other operations: sample
// collection, whole samples and disabling, and the colour-space set's hash.
#include "processing/svbrdffitting/svbrdf_input_data.h"

#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/random_draws.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

// Mixes the name byte by byte into a running 64-bit value. A record without a colour spec returns
// the start value untouched, so all such records hash alike. That matches InputColorSpaceEqual,
// which treats two null specs as equal; an unordered_set needs equal records to have equal hashes.
std::size_t InputColorSpaceHash::operator()(const brdffitting::InputColorSpace& space) const {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    if (space.colorSpec) {
        const std::wstring text = ov::from_utf8(space.colorSpec->getName());
        for (ov::Utf16Units units(text); !units.done();) {
            const char16_t unit = units.next();
            // Low byte first: the unit 0x0041 feeds 0x41, then 0x00. Swapping the two lines would
            // change every non-empty name's hash unless its bytes are symmetric.
            mix(static_cast<unsigned char>(unit & 0xFF));
            mix(static_cast<unsigned char>(unit >> 8));
        }
    }
    return static_cast<std::size_t>(hash);
}

bool InputColorSpaceEqual::operator()(const brdffitting::InputColorSpace& a,
                                      const brdffitting::InputColorSpace& b) const {
    // Equal pointers include two null ones, so the next line meets at most one null spec and then
    // yields false without dereferencing it.
    if (&a == &b || a.colorSpec == b.colorSpec) return true;
    return a.colorSpec && b.colorSpec && a.colorSpec->isEqual(*b.colorSpec);
}

template <typename T>
void SvbrdfInputData<T>::getSample(const SampleIndex& index, Vector3& viewDirection, LightList<T>& lights,
                                   std::vector<T>& values, T& weight) const {
    // The getters replace the contents of `lights` and `values`, so a caller can pass the same
    // buffers for sample after sample.
    viewDirection = getViewDirection(index, false);
    getLights(index, lights, false);
    getRadiance(index, values);
    weight = getWeight(index);
}

// Works in three stages: expand the wildcard types into lists, choose which pixels may deliver
// secondary-light samples, then walk all combinations and keep those that isValid accepts. One
// pixel with one light, four samples per light type and both wildcards gives 1 * 1 * (4 + 4) * 3 =
// 24 candidates.
template <typename T>
void SvbrdfInputData<T>::collectSampleIndices(const std::vector<Pixel>& pixels, std::vector<SampleIndex>& out,
                                              bool flag, ColorType colorType, LightType lightType,
                                              std::int32_t subsampling) const {
    std::vector<ColorType> colorTypes;
    // The order in this list becomes the order of the output. Unspecific itself never enters an
    // index through the wildcard, since radiance cannot be read for it.
    if (colorType == ColorType::Unspecific)
        colorTypes = {ColorType::Spectral, ColorType::Trichromatic, ColorType::Luminance};
    else
        colorTypes = {colorType};
    std::vector<LightType> lightTypes;
    if (lightType == LightType::AllLights)
        lightTypes = {LightType::SecondaryLight, LightType::DirectionalLight};
    else
        lightTypes = {lightType};

    // A negative count becomes 0 before the cast; otherwise it would wrap to a huge unsigned loop
    // bound.
    const auto lights = static_cast<std::uint64_t>(std::max<std::int32_t>(getNumLights(), 0));
    std::vector<std::uint64_t> sampleCounts;
    std::uint64_t totalSamples = 0;
    for (const LightType k : lightTypes) {
        // Runs parallel to lightTypes: entry k of both lists belongs together in the loops below.
        sampleCounts.push_back(getNumSamples(k));
        totalSamples += sampleCounts.back();
    }

    const KORVELT::utils::Texture<float>* mask = getMask();
    const auto admitted = [mask](const Pixel& pixel) { return isValidPixel(mask, pixel.first, pixel.second); };

    // Secondary lights carry many directions each: a few pixels are enough for them.
    const bool limited = (lightType == LightType::AllLights || lightType == LightType::SecondaryLight) &&
                         subsampling == 1 && pixels.size() > secondaryLightPixelLimit;
    // One flag per entry of `pixels`, by position rather than coordinate. It stays empty unless
    // `limited` holds, so it must be read behind that test.
    std::vector<char> secondaryAllowed;
    if (limited) {
        std::vector<std::size_t> positions;
        // Masked pixels are left out before the draw, so they cannot use up any of the ten places.
        // With 12 listed pixels and 4 masked ones, 8 remain and all are kept without drawing.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (admitted(pixels[i])) positions.push_back(i);
        if (positions.size() > secondaryLightPixelLimit) {
            // The seed comes from the sample counts, not from a clock: 8 samples in total give
            // 184. The choice therefore does not vary with the time of the call.
            std::mt19937 engine(static_cast<std::uint32_t>(totalSamples * 23u));
            KORVELT::utils::shuffle(positions, engine);
            positions.resize(secondaryLightPixelLimit);
        }
        secondaryAllowed.assign(pixels.size(), 0);
        for (const std::size_t i : positions) secondaryAllowed[i] = 1;
    }

    out.clear();
    // An upper bound that ignores mask and validity. totalSamples already sums over the light
    // types, so their number is not a further factor.
    out.reserve(pixels.size() * totalSamples * lights * colorTypes.size());
    const std::uint64_t flags = 1u | (flag ? 2u : 0u);
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        if (!admitted(pixels[p])) continue;
        for (std::size_t k = 0; k < lightTypes.size(); ++k) {
            // Skips the secondary lights of a pixel that was not drawn; its directional samples
            // are still collected.
            if (limited && lightTypes[k] == LightType::SecondaryLight && secondaryAllowed[p] == 0) continue;
            for (const ColorType c : colorTypes) {
                for (std::uint64_t light = 0; light < lights; ++light) {
                    for (std::uint64_t sample = 0; sample < sampleCounts[k]; ++sample) {
                        const SampleIndex index{pixels[p].first, pixels[p].second, sample, light, c, lightTypes[k]};
                        if (isValid(index, flags)) out.push_back(index);
                    }
                }
            }
        }
    }
}

// A single pixel never exceeds the secondary-light limit, so `subsampling` 1 drops nothing here.
template <typename T>
void SvbrdfInputData<T>::collectPixelSampleIndices(std::uint64_t x, std::uint64_t y, std::vector<SampleIndex>& out,
                                                   bool flag, ColorType colorType, LightType lightType) const {
    collectSampleIndices({Pixel(x, y)}, out, flag, colorType, lightType, 1);
}

template <typename T>
void SvbrdfInputData<T>::setCoating(std::uint64_t, std::uint64_t, const std::array<float, 3>&, float,
                                    std::vector<float>&) {
    throw std::runtime_error("coating not supported");
}

template <typename T>
void SvbrdfInputData<T>::disableSample(const SampleIndex& index) {
    setSampleMask(index, T(0));
}

// Each pixel's indices are collected in full before any of them is disabled. Counts are per index,
// not per physical sample: a sample valid in two colour types counts twice if the predicate
// accepts both.
template <typename T>
std::uint64_t SvbrdfInputData<T>::disableSamplesIf(SamplePredicate predicate) {
    // Checked before the loops, so an empty predicate fails even for an input without pixels.
    if (!predicate) throw std::bad_function_call();
    std::uint64_t count = 0;
    std::vector<SampleIndex> indices;
    const std::uint64_t width = getWidth();
    const std::uint64_t height = getHeight();
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            collectPixelSampleIndices(x, y, indices, false, ColorType::Unspecific, LightType::AllLights);
            count += disableSamplesIf(indices, predicate);
        }
    }
    return count;
}

// The predicate receives the input as it stands after the preceding indices were disabled, so its
// answer may depend on the order of the list.
template <typename T>
std::uint64_t SvbrdfInputData<T>::disableSamplesIf(const std::vector<SampleIndex>& indices,
                                                   SamplePredicate predicate) {
    if (!predicate) throw std::bad_function_call();
    std::uint64_t count = 0;
    for (const SampleIndex& index : indices) {
        if (predicate(*this, index)) {
            disableSample(index);
            ++count;
        }
    }
    return count;
}

// The result is the length of the list; an index listed twice is counted twice.
template <typename T>
std::uint64_t SvbrdfInputData<T>::disableSamples(const std::vector<SampleIndex>& indices) {
    for (const SampleIndex& index : indices) disableSample(index);
    return indices.size();
}

template <typename T>
std::uint64_t SvbrdfInputData<T>::getNumValidPixels() const {
    const KORVELT::utils::Texture<float>* mask = getMask();
    if (mask == nullptr || mask->data() == nullptr) return getWidth() * getHeight();
    const float* values = mask->data();
    std::uint64_t count = 0;
    // Counts values, not pixels, so the result agrees with isValidPixel as long as the mask holds
    // one value per pixel. NaN compares false and is not counted.
    for (std::uint64_t i = 0; i < mask->getValueCount(); ++i)
        if (values[i] > 0.0f) ++count;
    return count;
}

// Without mask data, any coordinate passes, even one outside the image. With data, the bounds are
// tested before the texture is read.
bool isValidPixel(const KORVELT::utils::Texture<float>* mask, std::uint64_t x, std::uint64_t y) {
    if (mask == nullptr || mask->data() == nullptr) return true;
    if (x >= mask->getWidth() || y >= mask->getHeight()) return false;
    return mask->at(x, y, 0, 0) > 0.0f;
}

// The member bodies live in this file and the header declares these two instantiations extern, so
// a further scalar type needs its own line here and there.
template class SvbrdfInputData<float>;
template class SvbrdfInputData<double>;

}  // namespace KORVELT::fitting::svbrdffitting
