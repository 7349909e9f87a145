#include "libs/measurement/devices/fixed_geometry_device_description.h"

#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace ov::measurement {

void devices_detail::throwNonSharedGeometry(const Geometry& geometry) {
    throw std::runtime_error("trying to cast non-shared geometry " + ov::wstring_to_latin1_strict(geometry.getName()));
}

FixedGeometryDeviceDescription::FixedGeometryDeviceDescription(const std::wstring& manufacturer,
                                                               const std::wstring& model,
                                                               const std::wstring& serialNumber)
    : DeviceDescription(manufacturer, model, serialNumber) {}

FixedGeometryDeviceDescription::~FixedGeometryDeviceDescription() = default;

std::vector<DeviceDescription::GeometryPtr> FixedGeometryDeviceDescription::getGeometries(const std::wstring& name) const {
    std::vector<GeometryPtr> known;
    for (const auto& g : geometries_)
        if (g->isKnownBy(name)) known.push_back(g);
    return known;
}

std::shared_ptr<const Geometry> FixedGeometryDeviceDescription::getGeometry(const std::wstring& name) const {
    for (const auto& g : geometries_)
        if (g->isKnownBy(name)) return g.get();
    return nullptr;
}

DeviceDescription::GeometryPtr FixedGeometryDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    return emplaceUnique(std::move(geometry));
}

DeviceDescription::GeometryPtr FixedGeometryDeviceDescription::emplaceUnique(GeometryPtr geometry) {
    for (const auto& g : geometries_)
        if (g->isSameGeometry(*geometry)) return g;
    geometries_.push_back(geometry);
    return geometry;
}

std::shared_ptr<const geometry::Aperture> FixedGeometryDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return nullptr;
}

const DeviceDescription::GeometryPtr& FixedGeometryDeviceDescription::getGeometry(std::size_t index) const {
    if (index >= geometries_.size())
        throw std::out_of_range("geometry index " + std::to_string(index) + " is out of range");
    return geometries_[index];
}

bool FixedGeometryDeviceDescription::hasGeometry(const std::wstring& name) const { return getGeometry(name) != nullptr; }

// --- the three kinds

SingleAngleDeviceDescription::SingleAngleDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                                           const std::wstring& serialNumber)
    : FixedGeometryDeviceDescription(manufacturer, model, serialNumber) {}

std::shared_ptr<const geometry::Aperture> SingleAngleDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return std::make_shared<geometry::DiscAperture>(2.0, std::wstring());
}

MultiAngleDeviceDescription::MultiAngleDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                                         const std::wstring& serialNumber)
    : FixedGeometryDeviceDescription(manufacturer, model, serialNumber) {}

std::shared_ptr<const geometry::Aperture> MultiAngleDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return std::make_shared<geometry::DiscAperture>(2.0, std::wstring());
}

SphereDeviceDescription::SphereDeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                                 const std::wstring& serialNumber)
    : FixedGeometryDeviceDescription(manufacturer, model, serialNumber) {}

std::shared_ptr<const geometry::Aperture> SphereDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return std::make_shared<geometry::DiscAperture>(7.5, std::wstring());
}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereDeviceDescription::createD8Spex(const AperturePtr& aperture,
                                                                                    Illumination illumination) {
    return SphereGeometry::createForReflectance(8.0, aperture, 10.0, std::move(illumination));
}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereDeviceDescription::createD8Spin(const AperturePtr& aperture,
                                                                                    Illumination illumination) {
    return SphereGeometry::createForReflectance(8.0, aperture, 0.0, std::move(illumination));
}

ov::not_null<std::shared_ptr<SphereGeometry>> SphereDeviceDescription::createT0(const AperturePtr& aperture,
                                                                                Illumination illumination) {
    return SphereGeometry::createForTransmission(0.0, aperture, std::move(illumination));
}

ov::not_null<std::shared_ptr<SpotGeometry>> SphereDeviceDescription::createDirectTransmissionGeometry(
    const AperturePtr& aperture, Illumination illumination) {
    return std::shared_ptr<SpotGeometry>(BidirectionalSpotGeometry::fromCartesianCoordinates(
                                             ov::MatrixT<double, 3, 1>(0.0, 0.0, -1.0), ov::MatrixT<double, 3, 1>(0.0, 0.0, 1.0),
                                             aperture, L"direct/0", std::move(illumination))
                                             .get());
}

ov::not_null<std::shared_ptr<const SphereGeometry>> SphereDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const SphereGeometry>> geometry) {
    return devices_detail::sharedCast<SphereGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

ov::not_null<std::shared_ptr<const BidirectionalSpotGeometry>> SphereDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const BidirectionalSpotGeometry>> geometry) {
    if (!geometry->isParallel() || !geometry->isForTransmission()) throw std::runtime_error("invalid geometry type");
    return devices_detail::sharedCast<BidirectionalSpotGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

}  // namespace ov::measurement
