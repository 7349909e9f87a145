// The SVBRDF input that every SVBRDF fit and every sample set reads: measured values addressed
// by a SampleIndex (pixel, sample, light, colour type, light type), each with its view
// direction, its lights and a base weight. Only the abstract interface lives here; inputs of
// measurements implement it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace axf::resource {
class ColorSpec;
}
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}
namespace KORVELT::utils {
template <class T>
class Texture;
}
namespace KORVELT::fitting::brdffitting {
struct InputColorSpace;
}

namespace KORVELT::fitting::svbrdffitting {

enum class ColorType : std::uint32_t {
    Unspecific = 1,  // no representation chosen: asking for radiance fails
    Spectral = 2,
    Trichromatic = 3,
    Luminance = 4,
};

enum class LightType : std::uint32_t {
    AllLights = 1,
    DirectionalLight = 2,  // one emitter direction per pixel
    SecondaryLight = 3,    // several directions per sample
};

struct SampleIndex {
    std::uint64_t x = 0;  // pixel column
    std::uint64_t y = 0;  // pixel row, counted from the bottom of the image
    std::uint64_t sample = 0;
    std::uint64_t light = 0;
    ColorType colorType = ColorType::Unspecific;
    LightType lightType = LightType::DirectionalLight;
};

// Bounding box of an extended emitter and the axis about which its azimuth is measured.
template <typename T>
struct EmitterBox {
    std::array<T, 3> minimum{};
    std::array<T, 3> maximum{};
    std::array<T, 3> axis{};
};

// The lights of one sample: one intensity per direction, and for extended emitters their box.
template <typename T>
struct LightList {
    std::vector<std::array<T, 3>> directions;
    std::vector<T> intensities;
    std::optional<EmitterBox<T>> emitterBox;

    void clear() {
        directions.clear();
        intensities.clear();
        emitterBox.reset();
    }
};

// The colour spaces of an input: keyed by the 64-bit FNV-1a hash of the colour spec's name in
// UTF-16LE units; two records are equal when they hold the same or equal colour specs.
struct InputColorSpaceHash {
    std::size_t operator()(const brdffitting::InputColorSpace& space) const;
};
struct InputColorSpaceEqual {
    bool operator()(const brdffitting::InputColorSpace& a, const brdffitting::InputColorSpace& b) const;
};

template <typename T>
class SvbrdfInputData {
public:
    using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
    using Vector3 = std::array<T, 3>;
    using Position = std::pair<std::int64_t, std::int64_t>;
    using Pixel = std::pair<std::uint64_t, std::uint64_t>;
    // Luminance weights over the channels of a colour type, one row per channel.
    using ResponseMatrix = Eigen::Matrix<double, -1, -1, 0, -1, -1>;
    using ColorSpaceSet = std::unordered_set<brdffitting::InputColorSpace, InputColorSpaceHash, InputColorSpaceEqual>;
    using SamplePredicate = std::function<bool(const SvbrdfInputData&, const SampleIndex&)>;

    // Above this many pixels, secondary-light samples come from a random ten of them only.
    static constexpr std::size_t secondaryLightPixelLimit = 10;

    virtual ~SvbrdfInputData() = default;

    virtual std::uint64_t getWidth() const = 0;
    virtual std::uint64_t getHeight() const = 0;
    virtual float getWidthMM() const = 0;
    virtual float getHeightMM() const = 0;
    // Where the image lies within a larger measurement, for debug names.
    virtual std::optional<Pixel> getPixelOffset() const { return std::nullopt; }
    // std::runtime_error "invalid light type" for a value outside the enumeration.
    virtual std::uint64_t getNumSamples(LightType lightType) const = 0;
    virtual std::int32_t getNumLights() const = 0;
    virtual std::uint64_t getNumValidSamples(ColorType colorType, LightType lightType, bool skipExcluded) const = 0;
    virtual std::optional<std::vector<float>> getWavelengths() const = 0;
    // Replaces the set's contents.
    virtual void getColorSpecs(ColorSpaceSet& colorSpecs) const = 0;
    // Bit 0 of `flags` asks for a sample that can deliver the index's colour type.
    virtual bool isValid(const SampleIndex& index, std::uint64_t flags) const = 0;
    virtual bool isDirectional(const SampleIndex& index) const = 0;
    virtual std::uint64_t getNumChannels(const SampleIndex& index) const = 0;
    virtual Vector3 getViewDirection(const SampleIndex& index, bool withCoating) const = 0;
    // Replaces the list's contents.
    virtual void getLights(const SampleIndex& index, LightList<T>& lights, bool withCoating) const = 0;
    // Replaces the vector's contents with the values of the index's colour type.
    virtual void getRadiance(const SampleIndex& index, std::vector<T>& values) const = 0;
    // Null for Luminance and for a colour type the sample cannot deliver.
    virtual ColorSpecPtr getColorSpec(const SampleIndex& index) const = 0;
    virtual T getWeight(const SampleIndex& index) const = 0;
    // getViewDirection and getLights without coating, getRadiance and getWeight, in this order.
    virtual void getSample(const SampleIndex& index, Vector3& viewDirection, LightList<T>& lights,
                           std::vector<T>& values, T& weight) const;
    // Empties `out`, then appends the valid indices of the listed pixels: pixel by pixel, light
    // type (secondary before directional), colour type, light, sample. With `subsampling` 1,
    // secondary-light indices come from at most ten of the admitted pixels.
    virtual void collectSampleIndices(const std::vector<Pixel>& pixels, std::vector<SampleIndex>& out, bool flag,
                                      ColorType colorType, LightType lightType, std::int32_t subsampling) const;
    virtual void collectPixelSampleIndices(std::uint64_t x, std::uint64_t y, std::vector<SampleIndex>& out, bool flag,
                                           ColorType colorType, LightType lightType) const;
    virtual void getSpectralResponse(ColorType colorType, ResponseMatrix& response) const = 0;
    virtual void getSampleSpectralResponse(const SampleIndex& index, ResponseMatrix& response) const = 0;
    virtual float getAlpha(std::uint64_t, std::uint64_t) const { return 1.0f; }
    virtual bool isExcluded(const SampleIndex&) const { return false; }
    virtual bool isSampleOverexposed(const SampleIndex&) const { return false; }
    virtual bool hasOverexposureInformation() const { return false; }
    // Positive values mark valid pixels; null when every pixel is valid.
    virtual const KORVELT::utils::Texture<float>* getMask() const { return nullptr; }
    virtual bool checkSampleCount(std::uint64_t, ColorType) const { return false; }
    // std::runtime_error "coating not supported" unless the input models a clear coat.
    virtual void setCoating(std::uint64_t x, std::uint64_t y, const std::array<float, 3>& normal, float ior,
                            std::vector<float>& scratch);
    virtual bool getGlobalFlag() const = 0;
    virtual bool isPositionFlagged(const Position& position) const = 0;
    virtual bool hasCoating() const { return false; }
    virtual void setSampleMask(const SampleIndex&, T) {}
    virtual void disableSample(const SampleIndex& index);
    // Every pixel row by row, its indices of every colour and light type. std::bad_function_call
    // for an empty predicate. Returns the number disabled.
    virtual std::uint64_t disableSamplesIf(SamplePredicate predicate);
    virtual std::uint64_t disableSamplesIf(const std::vector<SampleIndex>& indices, SamplePredicate predicate);
    virtual std::uint64_t disableSamples(const std::vector<SampleIndex>& indices);

    // Width x height without a mask (or one without pixels), else the mask's positive values.
    std::uint64_t getNumValidPixels() const;

protected:
    SvbrdfInputData() = default;
    SvbrdfInputData(const SvbrdfInputData&) = default;
    SvbrdfInputData& operator=(const SvbrdfInputData&) = default;
};

// A pixel counts unless a mask with pixel data (getMask) says otherwise: inside the mask and
// above 0. The mask may be null.
bool isValidPixel(const KORVELT::utils::Texture<float>* mask, std::uint64_t x, std::uint64_t y);

extern template class SvbrdfInputData<float>;
extern template class SvbrdfInputData<double>;

}  // namespace KORVELT::fitting::svbrdffitting
