// Hand-held single-angle instruments with one annular 45°/0° head under several standard
// illuminations: the uLmor line, its second generation uLmor2, and the Wendix.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <Eigen/Core>

#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"

namespace ov::measurement {

struct uLmorInstrumentTypeBase {
    enum value_type : int {
        uLmor_Advanced, uLmor_Xp_Advanced, uLmor_Standard, uLmor_Xp_Standard,
        uLmor_Densitometer, uLmor_Xp_Densitometer, uLmor_Basic, uLmor_Xp_Basic
    };
    static constexpr std::array<std::string_view, 8> keys = {
        "uLmor_Advanced", "uLmor_Xp_Advanced", "uLmor_Standard", "uLmor_Xp_Standard",
        "uLmor_Densitometer", "uLmor_Xp_Densitometer", "uLmor_Basic", "uLmor_Xp_Basic"};
};

struct uLmor2InstrumentTypeBase {
    enum value_type : int { uLmor2, uLmor2_Plus, uLmor2_Xp };
    static constexpr std::array<std::string_view, 3> keys = {"uLmor2", "uLmor2_Plus", "uLmor2_Xp"};
};

namespace devices_detail {

// What the three portable families share: the 45°/0° list under a set of illuminations.
class PortableDeviceDescription : public SingleAngleDeviceDescription {
public:
    using SingleAngleDeviceDescription::SingleAngleDeviceDescription;

    // The first listed geometry under that illumination; std::runtime_error
    // "no geometry for illuminant <key>" when there is none.
    ov::not_null<std::shared_ptr<const SpotGeometry>> getGeometry(StandardIllumination illumination) const;
    using SingleAngleDeviceDescription::getGeometry;
    // Spot geometries only.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    ov::not_null<std::shared_ptr<const SpotGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);

protected:
    void buildGeometries(const ov::not_null<std::shared_ptr<const geometry::Aperture>>& aperture, std::initializer_list<StandardIlluminationBase::value_type> illuminations);
};

// The uLmor generations: one disc aperture of a set diameter under the four illuminations.
class ApertureDeviceDescription : public PortableDeviceDescription {
public:
    using PortableDeviceDescription::PortableDeviceDescription;

    // Replaces the aperture and rebuilds the whole geometry list.
    void setApertureDiameter(double diameterMM);
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;
    // The same class, the same base description and the same aperture.
    bool isSameDevice(const DeviceDescription& other) const override;

protected:
    std::shared_ptr<const geometry::Aperture> aperture_;
};

}  // namespace devices_detail

class uLmorDeviceDescription : public devices_detail::ApertureDeviceDescription {
public:
    using InstrumentType = SmartEnum<uLmorInstrumentTypeBase>;
    static constexpr std::int32_t archiveVersion = 1;

    uLmorDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit uLmorDeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    InstrumentType type_;
};

class uLmor2DeviceDescription : public devices_detail::ApertureDeviceDescription {
public:
    using InstrumentType = SmartEnum<uLmor2InstrumentTypeBase>;

    uLmor2DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit uLmor2DeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();

private:
    InstrumentType type_;
};

class WendixDeviceDescription : public devices_detail::PortableDeviceDescription {
public:
    static constexpr std::int32_t archiveVersion = 1;

    WendixDeviceDescription(const std::wstring& model, const std::wstring& serialNumber);
    // The model "Wendix".
    explicit WendixDeviceDescription(const std::wstring& serialNumber);
    explicit WendixDeviceDescription(const serialization::UnarchivingKey& key);

    static Eigen::VectorXf getWavelengths();
    // A new 3.0 mm disc on every call.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement

extern template class ov::SmartEnum<ov::measurement::uLmorInstrumentTypeBase>;
extern template class ov::SmartEnum<ov::measurement::uLmor2InstrumentTypeBase>;
