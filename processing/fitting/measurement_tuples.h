// Measured samples as the fits want them: colour values in the caller's target colour spec and
// (value, view, light) tuples, for a whole measurement (corrected for a clear coat, with the
// highlight test and the start colours of a fit) or for one pixel of image samples. Also the
// refraction and Fresnel computations of the coat correction.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/vector_operations.h"

namespace ov::measurement {
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::fitting {

using Tuple = brdffitting::BrdfInputTuples<float>::Tuple;
using TargetColorSpec = brdffitting::ColorSpecPtr;

// What became of a measurement's samples on their way to tuples, for the fits to say what they
// fitted: the samples left out, and those without a transform to the target (one of them
// leaves no tuple at all).
struct TupleCounts {
    std::size_t samples = 0;         // of the measurement
    std::size_t images = 0;          // skipped as image samples
    std::size_t nearSpecular = 0;    // excluded near the mirror direction
    std::size_t withoutReading = 0;  // with no transform to the target
    std::size_t kept = 0;            // tuples returned
};

// The value of pixel (0, 0) in the target's channels; std::runtime_error "Cannot transform
// measurement data to target color space" when there is no transform.
std::vector<float> convertSampleValue(const ov::measurement::Sample& sample, const TargetColorSpec& target);

// One tuple per sample in measurement order, with spectrum = the converted values and value =
// their mean. With coat, the values are divided by the coat's transmission and (unless the
// coat does not refract) the directions refracted into it. The start outputs take the sample
// of smallest view-light angle (diffuse) and of the half vector nearest the normal (specular)
// among those below 1; highlight tells a strong specular peak. A sample that does not convert
// logs "failed to convert to target color space" and gives an empty result. counts, when
// given, tells which samples were left out.
std::vector<Tuple> collectMeasurementTuples(const ov::measurement::Measurement& measurement,
                                                    const TargetColorSpec& target, float& diffuseStart,
                                                    float& specularStart, bool& highlight,
                                                    std::vector<float>* diffuseStartColor,
                                                    std::vector<float>* specularStartColor, bool excludeNearSpecular,
                                                    bool skipImageSamples, bool coat, float clearCoatIor,
                                                    bool nonRefractiveCoat, std::vector<std::wstring>* names = nullptr,
                                                    TupleCounts* counts = nullptr);

// A tuple set with the given saturation threshold, filled from collectMeasurementTuples.
brdffitting::BrdfInputTuples<float> makeTupleSamples(const ov::measurement::Measurement& measurement,
                                                     const TargetColorSpec& target, float threshold,
                                                     bool skipImageSamples, bool coat, float clearCoatIor,
                                                     bool nonRefractiveCoat,
                                                     std::vector<std::wstring>* names = nullptr,
                                                     TupleCounts* counts = nullptr);

// The tuple of pixel (row, column) of one sample: its values in the target's channels, their
// mean, and the light and view directions of that pixel; false when the sample's colour spec has
// no transform to the target.
bool pixelTuple(const ov::measurement::Sample& sample, std::size_t row, std::size_t column,
                const TargetColorSpec& target, Tuple& tuple);

// The tuples of pixel (row, column) of the bidirectional image samples; other samples are
// skipped.
std::vector<Tuple> collectPixelTuples(const std::vector<std::shared_ptr<const ov::measurement::Sample>>& samples,
                                              std::size_t row, std::size_t column, const TargetColorSpec& target);

// Refraction of d (pointing away from the surface) from index a into index b at normal n,
// with the unpolarised reflectance and both cosines. True on total internal reflection, when
// only the reflectance (1) is written. Single precision.
bool fresnelRefraction(const utils::Vector3f& n, const utils::Vector3f& d, float a, float b, utils::Vector3f& refracted,
                       float& reflectance, float& cosIncidence, float& cosTransmission);
// The same at the plane z = 0; the result points into the lower side. True, leaving the
// output alone, on total internal reflection.
bool refractThroughInterface(const utils::Vector3f& v, float a, float b, utils::Vector3f& refracted);
// d refracted from air into a coat of the given index at normal n and mirrored back into the
// upper hemisphere; unchanged with keep or an index of 1.
utils::Vector3f refractIntoCoating(const utils::Vector3f& d, float index, bool keep, const utils::Vector3f& n);

}  // namespace KORVELT::fitting
