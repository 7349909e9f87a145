// The SVBRDF input that every SVBRDF fit and every sample set reads: measured values addressed
// by a SampleIndex (pixel, sample, light, colour type, light type), each with its view
// direction, its lights and a base weight. Only the abstract interface lives here; inputs of
// measurements implement it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace axf::resource {
class ColorSpec;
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

template <typename T>
class SvbrdfInputData {
public:
    using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
    using Vector3 = std::array<T, 3>;
    using Position = std::pair<std::int64_t, std::int64_t>;

    virtual ~SvbrdfInputData() = default;

    // Bit 0 of `flags` asks for a sample that can deliver the index's colour type.
    virtual bool isValid(const SampleIndex& index, std::uint64_t flags) const = 0;
    virtual std::uint64_t getNumChannels(const SampleIndex& index) const = 0;
    // Replaces the list's contents.
    virtual void getLights(const SampleIndex& index, LightList<T>& lights, bool withCoating) const = 0;
    // Replaces the vector's contents with the values of the index's colour type.
    virtual void getRadiance(const SampleIndex& index, std::vector<T>& values) const = 0;
    // Null for Luminance and for a colour type the sample cannot deliver.
    virtual ColorSpecPtr getColorSpec(const SampleIndex& index) const = 0;
    virtual void getSample(const SampleIndex& index, Vector3& viewDirection, LightList<T>& lights,
                           std::vector<T>& values, T& weight) const = 0;
    virtual bool getGlobalFlag() const = 0;
    virtual bool isPositionFlagged(const Position& position) const = 0;

protected:
    SvbrdfInputData() = default;
    SvbrdfInputData(const SvbrdfInputData&) = default;
    SvbrdfInputData& operator=(const SvbrdfInputData&) = default;
};

}  // namespace KORVELT::fitting::svbrdffitting
