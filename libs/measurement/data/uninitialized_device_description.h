// The instrument a measurement holds while an archive reader builds it, until the record
// supplies the real description: no texts, no preview geometry and no geometries.
#pragma once

#include "libs/measurement/devices/device_description.h"

namespace ov::measurement::serialization_detail {

class UninitializedDeviceDescription : public DeviceDescription {
public:
    UninitializedDeviceDescription() = default;
    ~UninitializedDeviceDescription() override;

    std::vector<GeometryPtr> getGeometries(const std::wstring& name) const override;
    std::shared_ptr<const Geometry> getGeometry(const std::wstring& name) const override;
};

}  // namespace ov::measurement::serialization_detail
