// Shared pieces of the multi-angle families: geometries made from theta-aspecular names, and
// the lookups of listed geometries by kind.
#pragma once

#include <memory>
#include <string>

#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement::devices_detail {

// A named geometry's directions; std::runtime_error "<what> \"<name>\"" when the name is not
// a theta-aspecular name. `what` is for example "unknown spectral geometry name".
void parseNamedDirections(const std::wstring& name, const char* what, ov::MatrixT<double, 3, 1>& light,
                          ov::MatrixT<double, 3, 1>& view);

// A BidirectionalSpotGeometry on a new disc of that radius under "M0_Incandescent".
ov::not_null<std::shared_ptr<const SpotGeometry>> makeSpectralGeometry(const std::wstring& name,
                                                                       const ov::MatrixT<double, 3, 1>& light,
                                                                       const ov::MatrixT<double, 3, 1>& view,
                                                                       double radiusMM);

// The image and spot adders every multi-angle family offers.
class KindedMultiAngleDescription : public MultiAngleDeviceDescription {
public:
    using MultiAngleDeviceDescription::MultiAngleDeviceDescription;
    using MultiAngleDeviceDescription::emplaceGeometry;
    ov::not_null<std::shared_ptr<const SpotGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    ov::not_null<std::shared_ptr<const ImageGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const ImageGeometry>> geometry);

protected:
    // The first geometry known by the name that is of kind T.
    template <class T>
    std::shared_ptr<const T> firstOfKind(const std::wstring& name) const {
        for (const auto& g : FixedGeometryDeviceDescription::getGeometries(name))
            if (auto cast = sharedGeometryCast<T>(*g)) return cast;
        return nullptr;
    }
    // Image geometries to the image adder, spot geometries to the spot adder (when allowed).
    GeometryPtr emplaceByKind(GeometryPtr geometry, bool acceptImages);
};

}  // namespace ov::measurement::devices_detail

