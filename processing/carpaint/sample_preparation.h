// What the car-paint encoder does to a measurement before it fits: drop the highlight samples,
// reduce it to the geometries of a virtual device, weight samples near the highlight and at
// named geometries for the BRDF fit and the colour table, and add a virtual flake image at
// "r15as-45" made from the one at "r15as45".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/not_null.h"
#include "processing/carpaint/carpaint_encoder.h"

namespace ov::measurement {
class BidirectionalImageGeometry;
class Geometry;
class Measurement;
class ReflectanceSample;
class Sample;
}  // namespace ov::measurement
namespace KORVELT::fitting::brdffitting {
class BrdfInputSamples;
}

namespace KORVELT::fitting::carpaint::v2 {

using SampleFilter = CarPaintEncoder::SampleFilter;
using ImageReflectanceSample = std::pair<std::shared_ptr<const ov::measurement::BidirectionalImageGeometry>,
                                         std::shared_ptr<const ov::measurement::ReflectanceSample>>;

// An unknown virtual device throws std::runtime_error "Unsupported target constraint device"
// after its error log; the highlight samples may already be gone then.
void prepareMeasurement(ov::measurement::Measurement& measurement, const SampleFilter& filter);

// Samples that carry a single colour rather than an image, and whose reading is a finite number
// in every channel: the readings the fit is given (the others are left out of it).
std::size_t countColorSamples(const ov::measurement::Measurement& measurement);

// Instruments that measure the five r15 geometries.
bool measuredWithR15Instrument(const ov::measurement::Measurement& measurement);

// Both change the base weights of the set and then bring its effective weights and weighted
// count up to date. `names` holds one geometry name per sample; a shorter list throws
// std::out_of_range "invalid vector subscript".
void adjustWeightsForBrdfFit(brdffitting::BrdfInputSamples& samples, const SampleFilter& filter,
                             bool measuredWithR15, const std::vector<std::wstring>& names);
void adjustWeightsForColorTable(brdffitting::BrdfInputSamples& samples, SampleFilter filter, bool measuredWithR15,
                                const std::vector<std::wstring>& names);

void addVirtualFlakeSample(ov::measurement::Measurement& measurement, const SampleFilter& filter);

// A sample at the target geometry made from the image at the source one; null when the target
// exists already or the source is missing (the latter logs a warning).
std::shared_ptr<ov::measurement::ReflectanceSample> createVirtualSample(const ov::measurement::Measurement& measurement,
                                                                        const std::wstring& target,
                                                                        const std::wstring& source);

// The first reflectance sample on a bidirectional image geometry, or an empty pair.
ImageReflectanceSample findImageReflectanceSample(
    const std::vector<ov::not_null<std::shared_ptr<const ov::measurement::Sample>>>& samples);
ImageReflectanceSample asImageReflectanceSample(const std::shared_ptr<const ov::measurement::Sample>& sample);
// The geometry's own shared pointer, null for another kind; std::runtime_error "trying to cast
// non-shared geometry " and the name when no shared pointer holds it.
std::shared_ptr<const ov::measurement::BidirectionalImageGeometry> sharedImageGeometry(
    const ov::measurement::Geometry& geometry);

}  // namespace KORVELT::fitting::carpaint::v2
