// What the fitting driver derives from a measurement geometry alone when a measurement has too
// few samples for a free fit: the transmittance of a clear coat seen through the geometry, an
// initial GGX lobe from a 60-degree gloss reading, and the mean of a model's specular lobe over
// the illumination and pickup directions of a spot geometry.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "processing/utils/vector_operations.h"

namespace ov::measurement {
class AnnularGeometry;
class BidirectionalGeometry;
class GlossSample;
class SphereGeometry;
class SpotGeometry;
}  // namespace ov::measurement

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}

namespace KORVELT::fitting {

// The unpolarised Fresnel reflectance of a dielectric of index eta for the cosine c of the
// angle of incidence: 1 below c = 0.008 and on total reflection. Single precision.
float dielectricFresnel(float c, float eta);

// (1 - F) on the way in times (1 - F) on the way out. The annular form needs the normal along z
// and a rotationally symmetric geometry: std::runtime_error "unsupported annular geometry for
// clear coat transmittance" otherwise.
float clearCoatTransmittance(const ov::measurement::AnnularGeometry& geometry, const utils::Vector3f& normal, float eta);
float clearCoatTransmittance(const ov::measurement::BidirectionalGeometry& geometry, const utils::Vector3f& normal,
                             float eta);
// Diffuse illumination: the cosine-weighted hemispherical mean of F on the way in.
float clearCoatTransmittance(const ov::measurement::SphereGeometry& geometry, const utils::Vector3f& normal, float eta);

// (GGX alpha, specular amount) for a 60-degree gloss value; nothing for g <= 0 or NaN.
std::optional<std::pair<float, float>> ggxLobeFromGloss(float gloss);
// Converts a reading of another gloss angle too, after a warning on the global logger.
std::optional<std::pair<float, float>> ggxLobeFromGlossSample(const ov::measurement::GlossSample& sample);

// (illumination factor, weighted mean of the normalised specular lobe) over `count` direction
// samples of the emitter and of the pickup, paired index by index (the shorter list repeats).
// A transmission sphere gives (0, 0); so does a source that delivers no direction, whose mean
// lobe and, without weight, illumination factor are 0.
std::pair<float, float> averageSpecularLobeOverGeometry(const ov::measurement::SpotGeometry& geometry,
                                                        const utils::Vector3f& normal,
                                                        const brdf::LambertBasedBrdfModel<float>& model,
                                                        const std::vector<float>& lobe, std::size_t count);

}  // namespace KORVELT::fitting
