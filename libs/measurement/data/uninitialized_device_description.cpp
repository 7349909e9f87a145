/*
 * Answers each geometry query with nothing, an empty list or a null pointer, whatever name is
 * asked for, so callers must check the pointer before using it.
 */
#include "libs/measurement/data/uninitialized_device_description.h"

#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement::serialization_detail {

UninitializedDeviceDescription::~UninitializedDeviceDescription() = default;

std::vector<DeviceDescription::GeometryPtr> UninitializedDeviceDescription::getGeometries(const std::wstring&) const {
    return {};
}

std::shared_ptr<const Geometry> UninitializedDeviceDescription::getGeometry(const std::wstring&) const { return nullptr; }

}  // namespace ov::measurement::serialization_detail
