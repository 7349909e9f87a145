// Sample sets whose colour values are in one known colour space: the trichromatic set converts
// every three-channel sample of an SVBRDF input into its input colour space; the tuple set is
// filled from measured tuples (a value, a spectrum, a view and a light direction each) of
// multi-angle instruments.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdf_input_samples.h"

namespace axf::resource {
class ColorSpec;
}
namespace ov {
class ColorTransform;
}

namespace KORVELT::fitting::brdffitting {

using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
using ColorTransformPtr = std::shared_ptr<const ov::ColorTransform>;

// Nine coefficients in the transform's own order: out_i = m[i] p + m[3 + i] q + m[6 + i] r.
using ColorMatrix = std::array<float, 9>;

// A colour spec with its transforms to and from "XYZ,E".
struct InputColorSpace {
    ColorSpecPtr colorSpec;
    ColorTransformPtr toXyz;
    ColorTransformPtr fromXyz;
    std::optional<ColorMatrix> toXyzMatrix;  // present when toXyz is a 3x3 matrix
    std::optional<ColorMatrix> fromXyzMatrix;

    // "XYZ,E" with identity transforms.
    InputColorSpace();
    explicit InputColorSpace(const ColorSpecPtr& spec);

    // std::runtime_error "not a trichromatic transform" when the colour spec gives no
    // transform to `target` or one that is not a 3x3 matrix.
    ColorMatrix getMatrixTo(const ColorSpecPtr& target, bool transposed) const;
    ColorMatrix getToXyzMatrix(bool transposed) const;
};

// std::runtime_error "encountered invalid color space" for a null spec.
ColorSpecPtr requireColorSpec(const ColorSpecPtr& spec);

class TrichromaticBrdfInputSamples : public BrdfInputSamples {
public:
    TrichromaticBrdfInputSamples(float cutOffFirst, float cutOffSecond, float llsThresholdAngle,
                                 const InputColorSpace& colorSpace);
    ~TrichromaticBrdfInputSamples() override;

    // Only single-channel and trichromatic indices get records (every index is numbered);
    // trichromatic values are converted into the set's colour space. std::runtime_error "no
    // proper input colorspace set!" for a sample without colour spec, "not a trichromatic
    // transform" for one that does not convert by a 3x3 matrix.
    void setSamples(const svbrdffitting::SvbrdfInputData<double>& input, const std::vector<SampleIndex>& indices,
                    const bool& sampleFlag) override;
    void setSamples(const svbrdffitting::SvbrdfInputData<float>& input, const std::vector<SampleIndex>& indices,
                    const bool& sampleFlag) override;

    bool hasInputColorSpec(const ColorSpecPtr& spec) const;
    const InputColorSpace& getInputColorSpace() const { return colorSpace; }

private:
    class Conversion;

    InputColorSpace colorSpace;
};

template <typename T>
class BrdfInputTuples : public TrichromaticBrdfInputSamples {
public:
    struct Tuple {
        float value = 0.0f;  // single-channel value, for example a reflectance factor
        std::vector<float> spectrum;
        alignas(16) std::array<float, 3> viewDirection{};
        alignas(16) std::array<float, 3> lightDirection{};
    };

    explicit BrdfInputTuples(float saturationThreshold);
    ~BrdfInputTuples() override;

    // Two records per tuple: a single-channel one and one with the spectrum, both weighted 0
    // when the value is above the saturation threshold and 1 otherwise. std::runtime_error
    // "all tuples must have the same number of spectral samples" before anything is allocated.
    void setTuples(const std::vector<Tuple>& tuples);

    float getSaturationThreshold() const { return saturationThreshold; }
    // A saturated reading (value above the threshold) is a lower bound of what the instrument
    // saw, not a value: its records weigh 0 until a fit renders it below that value, and then
    // fitAsValue(i) gives both records of tuple i weight 1, so that the fit's stages take it as
    // the value it bounds (the joint refinement's cost stays one-sided there: a rendering above
    // the value costs nothing). False where tuple i is not saturated or already weighed.
    bool isSaturated(const BrdfSampleRecord& record) const { return record.companionValue > saturationThreshold; }
    std::size_t getNumSaturated() const;
    bool fitAsValue(std::size_t tuple);

private:
    float saturationThreshold;
};

extern template class BrdfInputTuples<float>;

// 64 bytes: value at 0, spectrum at 8, view direction at 32, light direction at 48.
static_assert(sizeof(BrdfInputTuples<float>::Tuple) == 64);
static_assert(sizeof(std::vector<float>) == 24);

}  // namespace KORVELT::fitting::brdffitting
