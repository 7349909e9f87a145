// Integrating-sphere geometry: diffuse light from a hemisphere, one viewing direction; in
// reflection with the specular component included (a name ending "/spin") or excluded through
// a light trap ("/spex"), or in transmission ("transl/0").
#pragma once

#include "libs/measurement/geometry/spot_geometry.h"

#include "libs/color/matrix.h"

namespace ov::measurement {

namespace geometry {
class IdealDiffuseIllumination;
class SingleDirection;
}  // namespace geometry

class SphereGeometry : public SpotGeometry {
public:
    static constexpr std::int32_t archiveVersion = 1;
    using DiffusePtr = ov::not_null<std::shared_ptr<const geometry::IdealDiffuseIllumination>>;
    using DirectionPtr = ov::not_null<std::shared_ptr<const geometry::SingleDirection>>;

    SphereGeometry(DiffusePtr emitter, DirectionPtr pickup, AperturePtr aperture, const std::wstring& name,
                   const Illumination& illumination);
    SphereGeometry(const SphereGeometry&) = default;
    SphereGeometry(SphereGeometry&&) noexcept;
    explicit SphereGeometry(const serialization::UnarchivingKey& key);

    // The name gains "/spex" when apex > 0 (a cone around the mirror direction of the view is
    // excluded), else "/spin".
    static ov::not_null<std::shared_ptr<SphereGeometry>> createForReflectance(
        const ov::MatrixT<double, 3, 1>& viewDirection, AperturePtr aperture, const std::wstring& name,
        double specularExcludedConeApexAngle, Illumination illumination);
    // View (sin a, 0, cos a), named "d/<a>" and the suffix.
    static ov::not_null<std::shared_ptr<SphereGeometry>> createForReflectance(double viewAngle, AperturePtr aperture,
                                                                              double specularExcludedConeApexAngle,
                                                                              Illumination illumination);
    static ov::not_null<std::shared_ptr<SphereGeometry>> createForTransmission(
        const ov::MatrixT<double, 3, 1>& viewDirection, AperturePtr aperture, const std::wstring& name,
        Illumination illumination);
    // Named "transl/<a>".
    static ov::not_null<std::shared_ptr<SphereGeometry>> createForTransmission(double viewAngle, AperturePtr aperture,
                                                                               Illumination illumination);

    ov::MatrixT<double, 3, 1> getViewDirection() const;
    bool isForTransmission() const;
    bool isSpecularExcluded() const;
    bool isSpecularIncluded() const { return !isSpecularExcluded(); }
    double getSpecularExcludedConeApexAngle() const;

    // Its own name, or its name without one of "/spex", "/spin", "/sce", "/sci".
    bool isKnownBy(const std::wstring& name) const override;
    using SpotGeometry::getEmitter;
    using SpotGeometry::getPickup;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup() const override;
    bool isSameGeometry(const Geometry& other) const override;
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;

    const DiffusePtr& getDiffuseEmitter() const { return emitter_; }
    const DirectionPtr& getView() const { return pickup_; }

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    DirectionPtr pickup_;
    DiffusePtr emitter_;
};

}  // namespace ov::measurement
