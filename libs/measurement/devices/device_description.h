// The description of the instrument that took a measurement: maker, model and unit, firmware
// and SDK, calibration standard, and the geometry whose samples serve as the preview. Every
// measurement holds one through a shared pointer to a constant description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/not_null.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::measurement {

class Geometry;

class DeviceDescription {
public:
    using GeometryPtr = ov::not_null<std::shared_ptr<const Geometry>>;
    static constexpr std::int32_t archiveVersion = 1;

    DeviceDescription();
    DeviceDescription(const std::wstring& manufacturer, const std::wstring& model, const std::wstring& serialNumber);
    DeviceDescription(const DeviceDescription& other);
    // The source is left with empty texts and no preview geometry.
    DeviceDescription(DeviceDescription&& other) noexcept;
    DeviceDescription& operator=(const DeviceDescription& other);
    virtual ~DeviceDescription();

    // Manufacturer and model, "unkown device" when both are empty, then " S/N " and the serial.
    virtual std::wstring getName() const;
    virtual std::wstring getSerialNumber() const;
    virtual void setSerialNumber(const std::wstring& serialNumber);
    virtual std::wstring getManufacturer() const;
    virtual void setManufacturer(const std::wstring& manufacturer);
    virtual std::wstring getModel() const;
    virtual void setModel(const std::wstring& model);
    virtual std::wstring getSDKVersion() const;
    virtual void setSDKVersion(const std::wstring& version);
    virtual std::wstring getFirmwareVersion() const;
    virtual void setFirmwareVersion(const std::wstring& version);
    virtual std::wstring getCalibrationStandard() const;
    virtual void setCalibrationStandard(const std::wstring& standard);
    virtual std::shared_ptr<const Geometry> getPreviewGeometry() const;
    virtual void setPreviewGeometry(const std::shared_ptr<const Geometry>& geometry);
    // Every geometry of the instrument known by the name, and the first of them.
    virtual std::vector<GeometryPtr> getGeometries(const std::wstring& name) const = 0;
    virtual std::shared_ptr<const Geometry> getGeometry(const std::wstring& name) const = 0;
    // Manufacturer, model and serial number equal, code unit by code unit.
    virtual bool isSameDevice(const DeviceDescription& other) const;

    // The DeviceDescription record: six texts and the preview geometry.
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    // A preview geometry that is one of the instrument's own is stored as its name and its
    // position among the geometries known by that name, so it points into the list again
    // after reading; the list must therefore be read first.
    void serializePreviewGeometry(serialization::Archiver& archiver) const;
    void serializePreviewGeometry(serialization::Unarchiver& unarchiver);

private:
    std::wstring manufacturer_;
    std::wstring model_;
    std::wstring serialNumber_;
    std::shared_ptr<const Geometry> previewGeometry_;
    std::wstring sdkVersion_;
    std::wstring firmwareVersion_;
    std::wstring calibrationStandard_;
};

}  // namespace ov::measurement
