// Multiplicative conversions between the quantities a sample can hold: reflectance factors and
// radiance (by the ideal Lambertian radiant flux of the emitter), gloss values and radiance (by
// the Fresnel reflectance of the black-glass gloss standard at the emitter's angle).
#pragma once

#include "libs/color/spectrum.h"

namespace ov::measurement {

class SpotGeometry;
class GlossGeometry;

namespace geometry {
class SampleSource;
class SingleDirection;
}  // namespace geometry

class SampleConversion {
public:
    SampleConversion(const SampleConversion&) = default;
    SampleConversion(SampleConversion&&) = default;
    SampleConversion& operator=(const SampleConversion&) = default;
    SampleConversion& operator=(SampleConversion&&) = default;

    float factor() const { return m_factor; }
    float converted(float value) const { return value * m_factor; }
    void convert(float& value) const { value *= m_factor; }
    ov::Spectrum converted(const ov::Spectrum& spectrum) const;
    void convert(ov::Spectrum& spectrum) const;

protected:
    explicit SampleConversion(float factor) : m_factor(factor) {}

private:
    float m_factor;
};

class ReflectanceFactorToRadiance : public SampleConversion {
public:
    explicit ReflectanceFactorToRadiance(const geometry::SampleSource& source);
    explicit ReflectanceFactorToRadiance(const SpotGeometry& geometry);
};

class RadianceToReflectanceFactor : public SampleConversion {
public:
    explicit RadianceToReflectanceFactor(const geometry::SampleSource& source);
    explicit RadianceToReflectanceFactor(const SpotGeometry& geometry);
};

// Made from a gloss geometry, both gloss conversions first check that its pickup looks along
// the mirror direction of its emitter ("invalid gloss geometry" otherwise).
class GlossValueToRadiance : public SampleConversion {
public:
    explicit GlossValueToRadiance(const geometry::SingleDirection& direction);
    explicit GlossValueToRadiance(const GlossGeometry& geometry);
};

class RadianceToGlossValue : public SampleConversion {
public:
    explicit RadianceToGlossValue(const geometry::SingleDirection& direction);
    explicit RadianceToGlossValue(const GlossGeometry& geometry);
};

// The gloss factor of a light direction: the unpolarised Fresnel reflectance of glass with the
// refractive index 1.567 at that angle, divided by 100 (0.01 at grazing angles).
float glossFactor(const geometry::SingleDirection& direction);

}  // namespace ov::measurement
