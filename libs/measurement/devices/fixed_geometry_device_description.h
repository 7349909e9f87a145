// Instruments that measure in a fixed set of named geometries, and the three kinds every
// instrument family builds on: single-angle (portable), multi-angle and integrating-sphere
// instruments.
#pragma once

#include <cstddef>
#include <vector>

#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

class BidirectionalSpotGeometry;
class SphereGeometry;
class SpotGeometry;

namespace geometry {
class Aperture;
}

class FixedGeometryDeviceDescription : public DeviceDescription {
public:
    FixedGeometryDeviceDescription() = default;
    FixedGeometryDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                   const std::wstring& serialNumber);
    ~FixedGeometryDeviceDescription() override;

    std::vector<GeometryPtr> getGeometries(const std::wstring& name) const override;
    std::shared_ptr<const Geometry> getGeometry(const std::wstring& name) const override;
    // Adds the geometry unless an equal one (isSameGeometry) is listed; returns the one kept.
    virtual GeometryPtr emplaceGeometry(GeometryPtr geometry);
    // The aperture to assume for a geometry of this instrument; null when there is none.
    virtual std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const;

    const std::vector<GeometryPtr>& getGeometries() const { return geometries_; }
    std::size_t getNumGeometries() const { return geometries_.size(); }
    // std::out_of_range "geometry index %d is out of range".
    const GeometryPtr& getGeometry(std::size_t index) const;
    bool hasGeometry(const std::wstring& name) const;

    // Geometries first, then the DeviceDescription record.
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    void setGeometries(std::vector<GeometryPtr> geometries) { geometries_ = std::move(geometries); }
    // The adding algorithm itself, for the typed adders of derived kinds.
    GeometryPtr emplaceUnique(GeometryPtr geometry);

private:
    std::vector<GeometryPtr> geometries_;
};

class SingleAngleDeviceDescription : public FixedGeometryDeviceDescription {
public:
    SingleAngleDeviceDescription() = default;
    SingleAngleDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                 const std::wstring& serialNumber);
    explicit SingleAngleDeviceDescription(const serialization::UnarchivingKey&) {}
    // A 4.0 mm disc.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class MultiAngleDeviceDescription : public FixedGeometryDeviceDescription {
public:
    MultiAngleDeviceDescription() = default;
    MultiAngleDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                const std::wstring& serialNumber);
    explicit MultiAngleDeviceDescription(const serialization::UnarchivingKey&) {}
    // A 4.0 mm disc.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class SphereDeviceDescription : public FixedGeometryDeviceDescription {
public:
    using AperturePtr = ov::not_null<std::shared_ptr<const geometry::Aperture>>;

    SphereDeviceDescription() = default;
    SphereDeviceDescription(const std::wstring& manufacturer, const std::wstring& model, const std::wstring& serialNumber);
    explicit SphereDeviceDescription(const serialization::UnarchivingKey&) {}

    double getSphereRadiusMM() const { return sphereRadius_; }
    void setSphereRadiusMM(double radius) { sphereRadius_ = radius; }
    double getSphereOpeningRadiusMM() const { return sphereOpeningRadius_; }
    void setSphereOpeningRadiusMM(double radius) { sphereOpeningRadius_ = radius; }

    // A 15.0 mm disc.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    // d/8 specular excluded (cone apex 10 degrees) and included, total transmission at 0
    // degrees, and regular transmission straight through the sample ("direct/0").
    static ov::not_null<std::shared_ptr<SphereGeometry>> createD8Spex(const AperturePtr& aperture, Illumination illumination);
    static ov::not_null<std::shared_ptr<SphereGeometry>> createD8Spin(const AperturePtr& aperture, Illumination illumination);
    static ov::not_null<std::shared_ptr<SphereGeometry>> createT0(const AperturePtr& aperture, Illumination illumination);
    static ov::not_null<std::shared_ptr<SpotGeometry>> createDirectTransmissionGeometry(const AperturePtr& aperture,
                                                                                      Illumination illumination);

    using FixedGeometryDeviceDescription::emplaceGeometry;
    ov::not_null<std::shared_ptr<const SphereGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const SphereGeometry>> geometry);
    // Only a parallel transmission geometry; else std::runtime_error "invalid geometry type".
    ov::not_null<std::shared_ptr<const BidirectionalSpotGeometry>> emplaceGeometry(
        ov::not_null<std::shared_ptr<const BidirectionalSpotGeometry>> geometry);

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    double sphereRadius_ = 75.0;
    double sphereOpeningRadius_ = 20.0;
};

}  // namespace ov::measurement
