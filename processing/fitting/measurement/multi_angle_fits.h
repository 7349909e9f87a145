// One global BRDF fit of all samples of a multi-angle measurement (with an optional per-pixel
// colour refit of its image samples into two textures), and the Ward fit in CIE XYZ that also
// decides from the highlight whether the sample is coated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace ov::measurement {
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::brdf {
class svbrdf;
}

namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::fitting {

// The bidirectional image samples of a measurement, cloned, and the size of the first.
struct SpatialSampleSet {
    double widthMM = 0.0;
    double heightMM = 0.0;
    std::uint64_t widthPixels = 0;
    std::uint64_t heightPixels = 0;
    std::vector<std::shared_ptr<const ov::measurement::Sample>> samples;
};

// No value without bidirectional image samples. std::runtime_error "trying to cast non-shared
// geometry <name>" for a geometry no shared pointer holds.
std::optional<SpatialSampleSet> collectSpatialSamples(const ov::measurement::Measurement& measurement);

// The result of writing the fitted uniform maps. With alternativeSamples the fit runs on those,
// the diffuse start still comes from the measurement. False, after an error line that says why,
// where the fit has no reading (image samples are left to the per-pixel stage, so a measurement
// of images only has none); the representation is then left as it was.
bool fitMultiAngleBrdf(const ov::measurement::Measurement& measurement,
                       const std::shared_ptr<const ov::measurement::Measurement>& alternativeSamples,
                       brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target, float clearCoatIor,
                       bool nonRefractiveCoat, float initialF0, int brdfModel, bool spatialFit,
                       const utils::Progress& progress, float farFitBound = brdffitting::kFarFitBound);

// Both fit with a far-fit warning of the given bound (the fit that is written warns, once).
// False, after an error line, without a reading to fit, as above.
bool fitWardBrdf(const ov::measurement::Measurement& measurement, brdf::svbrdf& representation,
                 const brdffitting::ColorSpecPtr& target, bool excludeNearSpecular,
                 float farFitBound = brdffitting::kFarFitBound);

}  // namespace KORVELT::fitting
