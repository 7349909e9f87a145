// Specular gloss geometry (ASTM D523): light at the gloss angle from the normal, observed
// from the mirror direction through one aperture; named like "60°" unless a name is given.
#pragma once

#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

class GlossGeometry : public BidirectionalGeometry, public SpotGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;

    // The pickup is the light's reflection in the normal; the name is kept as passed.
    GlossGeometry(DirectionPtr light, AperturePtr aperture, const std::wstring& name, Illumination illumination);
    explicit GlossGeometry(const serialization::UnarchivingKey& key);

    // An empty name becomes the gloss angle string.
    static ov::not_null<std::shared_ptr<GlossGeometry>> fromCartesianCoordinates(const ov::MatrixT<double, 3, 1>& lightDirection,
                                                                                 AperturePtr aperture,
                                                                                 const std::wstring& name,
                                                                                 Illumination illumination);
    // Degrees.
    static ov::not_null<std::shared_ptr<GlossGeometry>> fromPolarCoordinates(double theta, double phi, AperturePtr aperture,
                                                                             const std::wstring& name,
                                                                             Illumination illumination);
    static ov::not_null<std::shared_ptr<GlossGeometry>> fromGlossAngle(double angle, AperturePtr aperture,
                                                                       const std::wstring& name, Illumination illumination);

    double getGlossAngle() const;
    std::wstring getGlossAngleString() const;
    // Within 1 - cos(0.1 degrees) in the cosine.
    bool hasGlossAngle(double angle) const;
    // v or -v within 0.1 degrees of the pickup.
    bool hasSpecularPickup(const ov::MatrixT<double, 3, 1>& v) const;

    // Its name, a theta-aspecular or polar name, or a number that is its gloss angle.
    bool isKnownBy(const std::wstring& name) const override;
    StandardGeometry getStandard() const override;
    using SpotGeometry::getEmitter;
    using SpotGeometry::getPickup;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup() const override;
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
