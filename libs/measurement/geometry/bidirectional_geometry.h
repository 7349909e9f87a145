// The part of a geometry with one light direction L and one view direction V, and the
// translation between Cartesian vectors, polar angles and theta-aspecular names such as
// "45as25" (light 45 degrees from the normal, view 25 degrees from the specular direction
// towards the light) or "r45as25" (light and view exchanged).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "libs/base/not_null.h"
#include "libs/color/matrix.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::measurement {

namespace geometry {
class SampleSource;
class SingleDirection;
}  // namespace geometry

class BidirectionalGeometry {
public:
    using DirectionPtr = ov::not_null<std::shared_ptr<const geometry::SingleDirection>>;
    using Vector3 = ov::MatrixT<double, 3, 1>;

    // Angles in degrees; no azimuth for a view in the plane of incidence.
    struct ThetaAspecular {
        double theta = 0.0;
        double aspecular = 0.0;
        std::optional<double> azimuth;
    };

    enum class ThetaAspecularConvention : std::int32_t {
        SignedTheta = 0,    // theta carries the side of the light
        AbsoluteTheta = 1,  // theta as its absolute value
    };

    BidirectionalGeometry(DirectionPtr emitter, DirectionPtr pickup);
    BidirectionalGeometry(const BidirectionalGeometry&) = default;
    BidirectionalGeometry(BidirectionalGeometry&&) noexcept;
    // Two placeholder directions for the archive reader to replace.
    explicit BidirectionalGeometry(const serialization::UnarchivingKey& key);
    virtual ~BidirectionalGeometry();

    virtual ov::not_null<std::shared_ptr<const geometry::SampleSource>> getEmitter() const;
    virtual ov::not_null<std::shared_ptr<const geometry::SampleSource>> getPickup() const;

    Vector3 getLightDirection() const;
    Vector3 getViewDirection() const;
    // theta and phi of V, then of L, in radians.
    std::array<double, 4> getPolarCoordinates() const;
    std::wstring getPolarCoordinateString() const;
    ThetaAspecular getThetaAspecularCoordinates(ThetaAspecularConvention convention) const;
    std::wstring getThetaAspecularCoordinateString(ThetaAspecularConvention convention) const;

    static ThetaAspecular convertCartesianToThetaAspecular(const Vector3& light, const Vector3& view,
                                                           ThetaAspecularConvention convention);
    static void convertThetaAspecularToCartesian(const ThetaAspecular& ta, Vector3& light, Vector3& view);
    // [r]T as A [az Z]; writes the outputs only on success.
    static bool convertThetaAspecularStringToCartesian(const std::wstring& text, Vector3& light, Vector3& view);
    // Four radians, comma separated: theta and phi of V, then of L.
    static bool convertPolarCoordinateStringToCartesian(const std::wstring& text, Vector3& light, Vector3& view);

    bool hasSameCartesianCoordinates(const BidirectionalGeometry& other, bool allowReciprocal, double tolerance) const;
    bool hasSameThetaAspecular(const BidirectionalGeometry& other, bool allowReciprocal, double tolerance) const;
    bool isCoplanar() const;
    bool isParallel() const;
    bool isForTransmission() const;
    // The name read as a theta-aspecular or polar name gives directions within 0.1 degrees.
    bool isKnownBy(const std::wstring& name) const;

    const DirectionPtr& getLight() const { return emitter_; }
    const DirectionPtr& getView() const { return pickup_; }

protected:
    BidirectionalGeometry& operator=(const BidirectionalGeometry&) = default;

    void archiveBidirectionalRecord(serialization::Archiver& archiver) const;
    void unarchiveBidirectionalRecord(serialization::Unarchiver& unarchiver);

private:
    DirectionPtr emitter_;
    DirectionPtr pickup_;
};

}  // namespace ov::measurement
