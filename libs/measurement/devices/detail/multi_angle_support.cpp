#include "libs/measurement/devices/detail/multi_angle_support.h"

#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"

namespace ov::measurement::devices_detail {

void parseNamedDirections(const std::wstring& name, const char* what, ov::MatrixT<double, 3, 1>& light,
                          ov::MatrixT<double, 3, 1>& view) {
    if (!BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, light, view))
        throw std::runtime_error(std::string(what) + " \"" + ov::wstring_to_latin1_strict(name) + "\"");
}

ov::not_null<std::shared_ptr<const SpotGeometry>> makeSpectralGeometry(const std::wstring& name,
                                                                       const ov::MatrixT<double, 3, 1>& light,
                                                                       const ov::MatrixT<double, 3, 1>& view,
                                                                       double radiusMM) {
    const ov::not_null<std::shared_ptr<const geometry::Aperture>> disc =
        std::shared_ptr<const geometry::Aperture>(std::make_shared<geometry::DiscAperture>(radiusMM, std::wstring()));
    return std::shared_ptr<const SpotGeometry>(
        BidirectionalSpotGeometry::fromCartesianCoordinates(light, view, disc, name, incandescent()).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> KindedMultiAngleDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const SpotGeometry>> geometry) {
    return sharedCast<SpotGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

ov::not_null<std::shared_ptr<const ImageGeometry>> KindedMultiAngleDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const ImageGeometry>> geometry) {
    return sharedCast<ImageGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

DeviceDescription::GeometryPtr KindedMultiAngleDescription::emplaceByKind(GeometryPtr geometry, bool acceptImages) {
    if (acceptImages) {
        if (auto image = std::dynamic_pointer_cast<const ImageGeometry>(geometry.get()))
            return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const ImageGeometry>>(image)).get());
    }
    if (auto spot = std::dynamic_pointer_cast<const SpotGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>>(spot)).get());
    throw std::runtime_error("invalid geometry type");
}

}  // namespace ov::measurement::devices_detail
