// A ring of light, one view direction and one aperture: the geometry of a portable
// ring-illumination spectrophotometer.
#pragma once

#include "libs/measurement/geometry/annular_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

// The light and the view live in AnnularGeometry, and the aperture, name and illumination in
// SpotGeometry. Both bases can be asked whether they know a name, so the class overrides
// isKnownBy() to accept a match from either.
class AnnularSpotGeometry : public AnnularGeometry, public SpotGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;

    AnnularSpotGeometry(RingPtr emitter, DirectionPtr pickup, AperturePtr aperture, const std::wstring& name,
                        Illumination illumination);
    explicit AnnularSpotGeometry(const serialization::UnarchivingKey& key);

    // Degrees; an empty name becomes the angle string, "45°/0°".
    static ov::not_null<std::shared_ptr<AnnularSpotGeometry>> fromAngles(double lightAngle, double viewAngle,
                                                                         AperturePtr aperture, const std::wstring& name,
                                                                         Illumination illumination);
    // The common 45°/0° geometry, named "45_0".
    static ov::not_null<std::shared_ptr<AnnularSpotGeometry>> get45_0(AperturePtr aperture, Illumination illumination);

    bool isKnownBy(const std::wstring& name) const override;
    using SpotGeometry::getEmitter;
    using SpotGeometry::getPickup;
    // Declaring these overrides would hide any further overloads of the same names in
    // SpotGeometry; the using-declarations above keep them callable. Each one also overrides the
    // virtual in AnnularGeometry, so both bases report the same source.
    SourcePtr getEmitter() const override;
    SourcePtr getPickup() const override;
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
