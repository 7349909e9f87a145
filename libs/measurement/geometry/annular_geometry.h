// The part of a geometry whose light falls from a full ring at one inclination and whose
// observer looks from one direction, named in the angle notation "45°/0°".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "libs/base/not_null.h"
#include "libs/color/matrix.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::measurement {

namespace geometry {
class IdealAnnularIllumination;
class SampleSource;
class SingleDirection;
}  // namespace geometry

class AnnularGeometry {
public:
    using RingPtr = ov::not_null<std::shared_ptr<const geometry::IdealAnnularIllumination>>;
    using DirectionPtr = ov::not_null<std::shared_ptr<const geometry::SingleDirection>>;

    AnnularGeometry(RingPtr emitter, DirectionPtr pickup);
    AnnularGeometry(const AnnularGeometry&) = default;
    AnnularGeometry(AnnularGeometry&&) noexcept;
    explicit AnnularGeometry(const serialization::UnarchivingKey& key);
    virtual ~AnnularGeometry();

    virtual ov::not_null<std::shared_ptr<const geometry::SampleSource>> getEmitter() const;
    virtual ov::not_null<std::shared_ptr<const geometry::SampleSource>> getPickup() const;

    // Degrees.
    double getLightAngle() const;
    double getViewAngle() const;
    ov::MatrixT<double, 3, 1> getViewDirection() const;
    // "%g°/%g°" of the light and the view angle.
    std::wstring getAngleString() const;
    // Light and view angle read from a name of two slash-separated numbers.
    static std::optional<std::pair<double, double>> convertStringToAngles(const std::wstring& text);
    bool hasSameDirections(const AnnularGeometry& other) const;
    // Both angles of the name within 0.1 degrees.
    bool isKnownBy(const std::wstring& name) const;
    // The observer on the normal.
    bool isRotationalSymmetric() const;

    const RingPtr& getRing() const { return emitter_; }
    const DirectionPtr& getView() const { return pickup_; }

protected:
    AnnularGeometry& operator=(const AnnularGeometry&) = default;

    void archiveAnnularRecord(serialization::Archiver& archiver) const;
    void unarchiveAnnularRecord(serialization::Unarchiver& unarchiver);

private:
    RingPtr emitter_;
    DirectionPtr pickup_;
};

}  // namespace ov::measurement
