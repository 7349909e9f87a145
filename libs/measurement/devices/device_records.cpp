// The archive records of the instrument descriptions. Every record has version 1; a stored
// class writes the records of its bases from the outermost inwards, ending in the
// FixedGeometryDeviceDescription record (the geometry list, then the DeviceDescription record),
// and then its own members.
#include <stdexcept>
#include <utility>
#include <variant>

#include "libs/measurement/data/value_archiving.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/portable_device_descriptions.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/devices/zu6x_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/serialization/archiver.h"

namespace ov::measurement {

namespace ser = ov::serialization;

namespace {

// A reference by name and position among the geometries known by that name, or the geometry.
using PreviewReference = std::variant<std::pair<std::wstring, std::uint64_t>, std::shared_ptr<const Geometry>>;

}  // namespace

void DeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeWideString(manufacturer_)
        .writeWideString(model_)
        .writeWideString(serialNumber_)
        .writeWideString(sdkVersion_)
        .writeWideString(firmwareVersion_)
        .writeWideString(calibrationStandard_);
    serializePreviewGeometry(archiver);
}

void DeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readWideString(manufacturer_)
        .readWideString(model_)
        .readWideString(serialNumber_)
        .readWideString(sdkVersion_)
        .readWideString(firmwareVersion_)
        .readWideString(calibrationStandard_);
    serializePreviewGeometry(unarchiver);
}

void DeviceDescription::serializePreviewGeometry(ser::Archiver& archiver) const {
    PreviewReference reference = previewGeometry_;
    if (previewGeometry_) {
        const auto known = getGeometries(previewGeometry_->getName());
        for (std::size_t p = 0; p < known.size(); ++p)
            if (known[p].get() == previewGeometry_) {
                reference = std::make_pair(previewGeometry_->getName(), static_cast<std::uint64_t>(p));
                break;
            }
    }
    archiver.write(reference);
}

void DeviceDescription::serializePreviewGeometry(ser::Unarchiver& unarchiver) {
    PreviewReference reference;
    unarchiver.read(reference);
    if (auto* whole = std::get_if<std::shared_ptr<const Geometry>>(&reference)) {
        previewGeometry_ = std::move(*whole);
        return;
    }
    const auto& [name, position] = std::get<0>(reference);
    const auto known = getGeometries(name);
    if (position >= known.size()) throw std::out_of_range("invalid vector subscript");
    previewGeometry_ = known[static_cast<std::size_t>(position)].get();
}

void FixedGeometryDeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.write(geometries_);
    archiver.writeRecord<DeviceDescription>(*this);
}

void FixedGeometryDeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    // The list first: a preview geometry stored by reference resolves against it.
    geometries_ = unarchiver.read<std::vector<GeometryPtr>>();
    unarchiver.readRecord<DeviceDescription>(*this);
}

#define OV_RECORD_OF_BASE(Class, Base)                                                                     \
    void Class::archive(ser::Archiver& archiver, std::int32_t) const { archiver.writeRecord<Base>(*this); } \
    void Class::unarchive(ser::Unarchiver& unarchiver, std::int32_t) { unarchiver.readRecord<Base>(*this); }

OV_RECORD_OF_BASE(SingleAngleDeviceDescription, FixedGeometryDeviceDescription)
OV_RECORD_OF_BASE(MultiAngleDeviceDescription, FixedGeometryDeviceDescription)
OV_RECORD_OF_BASE(WendixDeviceDescription, SingleAngleDeviceDescription)
OV_RECORD_OF_BASE(BrumaliDeviceDescription, SingleAngleDeviceDescription)
OV_RECORD_OF_BASE(Zu6xDeviceDescription, SphereDeviceDescription)
OV_RECORD_OF_BASE(Zu7xDeviceDescription, SphereDeviceDescription)
OV_RECORD_OF_BASE(QZMNebuloskDeviceDescription, ZR5FDeviceDescription)
OV_RECORD_OF_BASE(ZR5FGenericDeviceDescription, ZR5FDeviceDescription)
OV_RECORD_OF_BASE(ZR9xDeviceDescription, MultiAngleDeviceDescription)
OV_RECORD_OF_BASE(ZR91DeviceDescription, ZR9xDeviceDescription)
OV_RECORD_OF_BASE(ZR94DeviceDescription, ZR9xDeviceDescription)
OV_RECORD_OF_BASE(ZR96DeviceDescription, ZR9xDeviceDescription)
OV_RECORD_OF_BASE(ZR98DeviceDescription, ZR9xDeviceDescription)
OV_RECORD_OF_BASE(ZR98UnofficialGeometriesDeviceDescription, ZR9xDeviceDescription)
OV_RECORD_OF_BASE(ZRK6DeviceDescription, ZRKxDeviceDescription)
OV_RECORD_OF_BASE(ZRK12DeviceDescription, ZRKxDeviceDescription)
OV_RECORD_OF_BASE(ZenofluxXIDeviceDescription, ZRKxDeviceDescription)
OV_RECORD_OF_BASE(QZMJaduscoDeviceDescription, ZRKxDeviceDescription)
OV_RECORD_OF_BASE(Jyxol2AlphaDeviceDescription, ZRKxDeviceDescription)

#undef OV_RECORD_OF_BASE

void SphereDeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FixedGeometryDeviceDescription>(*this);
    archiver.write(sphereRadius_).write(sphereOpeningRadius_);
}

void SphereDeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<FixedGeometryDeviceDescription>(*this);
    unarchiver.read(sphereRadius_).read(sphereOpeningRadius_);
}

// The instrument type is not stored: a description read back has none.
void uLmorDeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<SingleAngleDeviceDescription>(*this);
    archiver.write(aperture_);
}

void uLmorDeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<SingleAngleDeviceDescription>(*this);
    unarchiver.read(aperture_);
}

void ZR5DeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<MultiAngleDeviceDescription>(*this);
    archiving::writeEnumerationValue(archiver, type_);
}

void ZR5DeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<MultiAngleDeviceDescription>(*this);
    archiving::readEnumerationValue(unarchiver, type_);
}

void ZR5FDeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<MultiAngleDeviceDescription>(*this);
    archiving::writeEnumerationValue(archiver, type_);
    archiver.write(spectralNames_).write(trichromaticNames_);
}

void ZR5FDeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<MultiAngleDeviceDescription>(*this);
    archiving::readEnumerationValue(unarchiver, type_);
    unarchiver.read(spectralNames_).read(trichromaticNames_);
}

void ZRKxDeviceDescription::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<MultiAngleDeviceDescription>(*this);
    archiving::writeEnumerationValue(archiver, type_);
}

void ZRKxDeviceDescription::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<MultiAngleDeviceDescription>(*this);
    archiving::readEnumerationValue(unarchiver, type_);
}

}  // namespace ov::measurement
