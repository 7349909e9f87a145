/*
 * Works out the one float factor that each conversion class hands to the SampleConversion base,
 * which then only multiplies. The reflectance pair takes the emitter's ideal radiant flux or its
 * reciprocal, the gloss pair takes glossFactor or its reciprocal, so two opposite conversions
 * cancel up to float rounding. Constructors given a whole geometry pick its emitter and delegate
 * to those given a light.
 */
#include "libs/measurement/data/sample_conversion.h"

#include <cmath>
#include <stdexcept>

#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

namespace {

// Refractive index of the black-glass gloss standard, and the float just below 1 / 1.567^2.
constexpr float glassIndex = 1.567f;
constexpr float inverseSquaredIndex = 0.40725082f;

// Mirrors the light direction about the z axis, (x, y, z) to (-x, -y, z), and compares it with the
// view direction by dot product. For unit vectors the limit 0.9998 allows about 1.1 degrees of
// deviation.
const geometry::SingleDirection& specularEmitter(const GlossGeometry& geometry) {
    const auto* light = dynamic_cast<const geometry::SingleDirection*>(&*static_cast<const BidirectionalGeometry&>(geometry).getEmitter());
    const auto* view = dynamic_cast<const geometry::SingleDirection*>(&*static_cast<const BidirectionalGeometry&>(geometry).getPickup());
    if (!light || !view) throw std::runtime_error("invalid gloss geometry");
    const auto& l = light->getDirection();
    const auto& v = view->getDirection();
    const double mirrorDotView = -l[0] * v[0] + -l[1] * v[1] + l[2] * v[2];
    // Written as a negated comparison so that a NaN direction is refused too.
    if (!(mirrorDotView >= 0.9998)) throw std::runtime_error("invalid gloss geometry");
    return *light;
}

}  // namespace

ov::Spectrum SampleConversion::converted(const ov::Spectrum& spectrum) const {
    ov::Spectrum result(spectrum);
    convert(result);
    return result;
}

void SampleConversion::convert(ov::Spectrum& spectrum) const { spectrum.values *= m_factor; }

// The z component is the cosine of the incidence angle, and k is the squared cosine inside the
// glass by Snell's law. Light at 60 degrees has a = 0.5, giving k of about 0.695, t of about
// 0.833, a reflectance of about 0.100 and a factor of about 0.001.
float glossFactor(const geometry::SingleDirection& direction) {
    const float a = static_cast<float>(direction.getDirection()[2]);
    if (a < 0.008f) return 0.01f;
    const float k = 1.0f - (1.0f - a * a) * inverseSquaredIndex;
    if (k < 0.0f) return 0.01f;
    const float t = std::sqrt(k);
    const float s = (t - glassIndex * a) / (t + glassIndex * a);
    const float p = (a - glassIndex * t) / (a + glassIndex * t);
    const float reflectance = 0.5f * (s * s + p * p);
    return reflectance / 100.0f;
}

ReflectanceFactorToRadiance::ReflectanceFactorToRadiance(const geometry::SampleSource& source)
    : SampleConversion(static_cast<float>(source.getIdealLambertianRadiantFlux())) {}
ReflectanceFactorToRadiance::ReflectanceFactorToRadiance(const SpotGeometry& geometry)
    : ReflectanceFactorToRadiance(*geometry.getEmitter()) {}

RadianceToReflectanceFactor::RadianceToReflectanceFactor(const geometry::SampleSource& source)
    : SampleConversion(static_cast<float>(1.0 / source.getIdealLambertianRadiantFlux())) {}
RadianceToReflectanceFactor::RadianceToReflectanceFactor(const SpotGeometry& geometry)
    : RadianceToReflectanceFactor(*geometry.getEmitter()) {}

GlossValueToRadiance::GlossValueToRadiance(const geometry::SingleDirection& direction)
    : SampleConversion(glossFactor(direction)) {}
GlossValueToRadiance::GlossValueToRadiance(const GlossGeometry& geometry)
    : GlossValueToRadiance(specularEmitter(geometry)) {}

RadianceToGlossValue::RadianceToGlossValue(const geometry::SingleDirection& direction)
    : SampleConversion(1.0f / glossFactor(direction)) {}
RadianceToGlossValue::RadianceToGlossValue(const GlossGeometry& geometry)
    : RadianceToGlossValue(specularEmitter(geometry)) {}

}  // namespace ov::measurement
