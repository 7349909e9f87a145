// Fits of measurements too small for an iterative fit: one reflectance reading turned into a
// diffuse colour (after removing a clear coat or a known specular lobe), and a sphere pair whose
// specular-excluded reading gives the diffuse colour and whose difference to the
// specular-included reading gives the specular colour of a GGX lobe.
#pragma once

#include <memory>
#include <optional>
#include <vector>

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

// Sets the model of `model` (a BRDFModel code) on the representation and writes uniform maps.
// The lobe list is resized to the model's length unless a lobe is subtracted (a lobe list, no
// coat and a positive specular value). std::runtime_error for a lobe list of the wrong length and
// for a geometry the coat or lobe removal cannot handle.
bool fitReflectanceSample(const std::shared_ptr<const ov::measurement::Sample>& sample, int model,
                          brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target, float specular,
                          std::vector<float>& lobe, float clearCoatIor, bool nonRefractiveCoat,
                          const utils::Progress& progress);

// The relative RMS of the representation's rendering against the measurement's reflectance
// readings of one light and one view direction (bidirectional spots, and the pixels of
// bidirectional images, up to 64 evenly spread on a side); none without such a reading.
// coating renders the representation's coat too.
std::optional<double> relativeRmsOfReadings(const ov::measurement::Measurement& measurement,
                                            const brdf::svbrdf& representation,
                                            const brdffitting::ColorSpecPtr& target, bool coating);

// GGX from a sphere pair with the given lobe parameter. False when the included sample is not a
// sphere reading or a needed map has no levels.
bool fitSpherePair(const std::shared_ptr<const ov::measurement::Sample>& specularIncluded,
                   const std::shared_ptr<const ov::measurement::Sample>& specularExcluded,
                   brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target, float lobe,
                   float clearCoatIor, bool nonRefractiveCoat, const utils::Progress& progress);

}  // namespace KORVELT::fitting
