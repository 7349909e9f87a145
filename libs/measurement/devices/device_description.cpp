#include "libs/measurement/devices/device_description.h"

#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

DeviceDescription::DeviceDescription() = default;

DeviceDescription::DeviceDescription(const std::wstring& manufacturer, const std::wstring& model,
                                     const std::wstring& serialNumber)
    : manufacturer_(manufacturer), model_(model), serialNumber_(serialNumber) {}

DeviceDescription::DeviceDescription(const DeviceDescription& other) = default;

DeviceDescription::DeviceDescription(DeviceDescription&& other) noexcept
    : manufacturer_(std::move(other.manufacturer_)),
      model_(std::move(other.model_)),
      serialNumber_(std::move(other.serialNumber_)),
      previewGeometry_(std::move(other.previewGeometry_)),
      sdkVersion_(std::move(other.sdkVersion_)),
      firmwareVersion_(std::move(other.firmwareVersion_)),
      calibrationStandard_(std::move(other.calibrationStandard_)) {
    other.manufacturer_.clear();
    other.model_.clear();
    other.serialNumber_.clear();
    other.sdkVersion_.clear();
    other.firmwareVersion_.clear();
    other.calibrationStandard_.clear();
}

DeviceDescription& DeviceDescription::operator=(const DeviceDescription& other) = default;

DeviceDescription::~DeviceDescription() = default;

std::wstring DeviceDescription::getName() const {
    std::wstring name = getManufacturer();
    const std::wstring model = getModel();
    if (!model.empty()) {
        if (!name.empty()) name += L' ';
        name += model;
    }
    if (name.empty()) name = L"unkown device";
    const std::wstring serial = getSerialNumber();
    if (!serial.empty()) name += L" S/N " + serial;
    return name;
}

std::wstring DeviceDescription::getSerialNumber() const { return serialNumber_; }
void DeviceDescription::setSerialNumber(const std::wstring& serialNumber) { serialNumber_ = serialNumber; }
std::wstring DeviceDescription::getManufacturer() const { return manufacturer_; }
void DeviceDescription::setManufacturer(const std::wstring& manufacturer) { manufacturer_ = manufacturer; }
std::wstring DeviceDescription::getModel() const { return model_; }
void DeviceDescription::setModel(const std::wstring& model) { model_ = model; }
std::wstring DeviceDescription::getSDKVersion() const { return sdkVersion_; }
void DeviceDescription::setSDKVersion(const std::wstring& version) { sdkVersion_ = version; }
std::wstring DeviceDescription::getFirmwareVersion() const { return firmwareVersion_; }
void DeviceDescription::setFirmwareVersion(const std::wstring& version) { firmwareVersion_ = version; }
std::wstring DeviceDescription::getCalibrationStandard() const { return calibrationStandard_; }
void DeviceDescription::setCalibrationStandard(const std::wstring& standard) { calibrationStandard_ = standard; }
std::shared_ptr<const Geometry> DeviceDescription::getPreviewGeometry() const { return previewGeometry_; }
void DeviceDescription::setPreviewGeometry(const std::shared_ptr<const Geometry>& geometry) { previewGeometry_ = geometry; }

bool DeviceDescription::isSameDevice(const DeviceDescription& other) const {
    return getManufacturer() == other.getManufacturer() && getModel() == other.getModel() &&
           getSerialNumber() == other.getSerialNumber();
}

}  // namespace ov::measurement
