// One light direction, one view direction and one aperture: a geometry of a multi-angle
// spectrophotometer, whose sample value is one spectrum.
#pragma once

#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

class BidirectionalSpotGeometry : public BidirectionalGeometry, public SpotGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;
    using MatrixT = ov::MatrixT<double, 3, 1>;

    BidirectionalSpotGeometry(DirectionPtr emitter, DirectionPtr pickup, AperturePtr aperture, const std::wstring& name,
                              Illumination illumination);
    explicit BidirectionalSpotGeometry(const serialization::UnarchivingKey& key);

    // The vectors are kept as given; the name stays, even when empty.
    static ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> fromCartesianCoordinates(
        const MatrixT& light, const MatrixT& view, AperturePtr aperture, const std::wstring& name,
        Illumination illumination);
    // Degrees; an empty name becomes the polar coordinate string (radians).
    static ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> fromPolarCoordinates(
        double viewTheta, double viewPhi, double lightTheta, double lightPhi, AperturePtr aperture,
        const std::wstring& name, Illumination illumination);
    // An empty name becomes the theta-aspecular string such as "45as25".
    static ov::not_null<std::shared_ptr<BidirectionalSpotGeometry>> fromThetaAspecularCoordinates(
        const ThetaAspecular& ta, AperturePtr aperture, const std::wstring& name, Illumination illumination);

    // Its own name, or a theta-aspecular or polar name within 0.1 degrees.
    bool isKnownBy(const std::wstring& name) const override;
    using SpotGeometry::getEmitter;
    using SpotGeometry::getPickup;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup() const override;
    // Same kind, illumination, theta-aspecular directions and aperture; names are not compared.
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement
