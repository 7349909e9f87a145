// The SVBRDF input of a multi-angle imaging measurement: one image sample per measurement
// geometry, all of one pixel and millimetre size, each with one directional light. Trichromatic
// images can be reconstructed as spectra and colour-corrected against the spot measurement of
// the same geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "processing/fitting/trichromatic_brdf_input_samples.h"  // the colour-space set is a member
#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace ov {
class ColorTransform;
}
namespace ov::measurement {
class Measurement;
class ImageGeometry;
class Sample;
}  // namespace ov::measurement
namespace KORVELT::fitting::utils {
class LookupSpectralizer;
}

namespace KORVELT::fitting::svbrdffitting {

enum class ColorCorrectionMode : std::int32_t {
    None = 0,  // no correction stage
    Identity = 1,
    DampedRotationScale = 2,
    ChromaticGain = 3,
    Offset = 4,
    // Any other value acts as Identity.
};

struct ZRKSvbrdfInputOptions {
    bool spectral = false;  // trichromatic images are reconstructed as spectra
    ColorCorrectionMode colorCorrection = ColorCorrectionMode::None;
};

template <typename T>
class ZRKSvbrdfInputData;

// Immutable once built: the read operations may be called from many threads at once.
template <>
class ZRKSvbrdfInputData<float> final : public SvbrdfInputData<float> {
public:
    // std::runtime_error for a measurement without image samples, with image samples of
    // different sizes, or without spectra to reconstruct from when `options.spectral` asks.
    ZRKSvbrdfInputData(const ov::measurement::Measurement& measurement, ZRKSvbrdfInputOptions options);
    ~ZRKSvbrdfInputData() override;

    std::uint64_t getWidth() const override { return width; }
    std::uint64_t getHeight() const override { return height; }
    float getWidthMM() const override { return static_cast<float>(widthMM); }
    float getHeightMM() const override { return static_cast<float>(heightMM); }
    std::uint64_t getNumSamples(LightType lightType) const override;
    std::int32_t getNumLights() const override { return 1; }
    std::uint64_t getNumValidSamples(ColorType colorType, LightType lightType, bool skipExcluded) const override;
    std::optional<std::vector<float>> getWavelengths() const override { return wavelengths; }
    void getColorSpecs(ColorSpaceSet& out) const override;
    bool isValid(const SampleIndex& index, std::uint64_t flags) const override;
    bool isDirectional(const SampleIndex& index) const override;
    std::uint64_t getNumChannels(const SampleIndex& index) const override;
    Vector3 getViewDirection(const SampleIndex& index, bool withCoating) const override;
    void getLights(const SampleIndex& index, LightList<float>& lights, bool withCoating) const override;
    void getRadiance(const SampleIndex& index, std::vector<float>& values) const override;
    ColorSpecPtr getColorSpec(const SampleIndex& index) const override;
    float getWeight(const SampleIndex& index) const override;
    void getSpectralResponse(ColorType colorType, ResponseMatrix& response) const override;
    void getSampleSpectralResponse(const SampleIndex& index, ResponseMatrix& response) const override;
    bool getGlobalFlag() const override { return false; }
    bool isPositionFlagged(const Position&) const override { return false; }

    // The image samples in use (after colour correction), in measurement order.
    const std::vector<std::shared_ptr<const ov::measurement::Sample>>& getSamples() const { return samples; }

private:
    struct SampleGeometry {
        Vector3 view{};
        Vector3 light{};
    };

    const ov::measurement::Sample& sampleAt(const SampleIndex& index) const;
    bool canDeliver(std::size_t sample, ColorType colorType) const;
    // The pixel's values converted to "XYZ,E".
    std::array<float, 3> toXyz(std::size_t sample, const std::vector<float>& values) const;
    void readPixel(const SampleIndex& index, std::vector<float>& values) const;
    void correctColors(const ov::measurement::Measurement& measurement, ColorCorrectionMode mode);

    std::vector<std::shared_ptr<const ov::measurement::Sample>> samples;
    std::vector<ColorSpecPtr> sampleColorSpecs;
    std::vector<std::shared_ptr<const ov::ColorTransform>> toXyzTransforms;
    std::unique_ptr<utils::LookupSpectralizer> spectralizer;
    std::optional<std::vector<float>> wavelengths;
    ColorSpaceSet colorSpecs;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    double widthMM = 0.0;
    double heightMM = 0.0;
    // Both directions are the same at every pixel of a bidirectional image geometry.
    std::vector<SampleGeometry> directions;
};

}  // namespace KORVELT::fitting::svbrdffitting
