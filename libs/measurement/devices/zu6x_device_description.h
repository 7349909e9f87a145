// The Zu6x line of integrating-sphere spectrophotometers: 17 instrument types, three
// selectable apertures, d/8 specular excluded and included and 60-degree gloss, each under
// two standard illuminations.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <Eigen/Core>

#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"

namespace ov::measurement {

class GlossGeometry;

struct Zu6InstrumentTypeBase {
    enum value_type : int {
        ZU64UV, ZU64UV_TEN, ZU64LUV, ZU64L, ZU64L_TEN, ZU64, ZU64_TEN, ZU62L, ZU62L_TEN, ZU62L_RTL,
        ZU62S, ZU62S_TEN, ZU62, ZU62_TEN, ZU61, ZU61_RTL, ZU60
    };
    static constexpr std::array<std::string_view, 17> keys = {
        "ZU64UV", "ZU64UV_TEN", "ZU64LUV", "ZU64L", "ZU64L_TEN", "ZU64", "ZU64_TEN", "ZU62L", "ZU62L_TEN",
        "ZU62L_RTL", "ZU62S", "ZU62S_TEN", "ZU62", "ZU62_TEN", "ZU61", "ZU61_RTL", "ZU60"};
};

struct Zu6DefaultApertureBase {
    enum value_type : int { SMALL, MEDIUM, LARGE };
    static constexpr std::array<std::string_view, 3> keys = {"SMALL", "MEDIUM", "LARGE"};
};

class Zu6xDeviceDescription : public SphereDeviceDescription {
public:
    using InstrumentType = SmartEnum<Zu6InstrumentTypeBase>;
    using DefaultAperture = SmartEnum<Zu6DefaultApertureBase>;
    static constexpr std::int32_t archiveVersion = 1;

    Zu6xDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit Zu6xDeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();
    // The diameter of a default aperture, when the table has one.
    static std::optional<double> getDefaultApertureDiameter(const DefaultAperture& aperture);

    // A disc for a default-aperture key (letter case matters); null otherwise.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;
    // Gloss and sphere geometries only.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using SphereDeviceDescription::emplaceGeometry;
    ov::not_null<std::shared_ptr<const GlossGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>> geometry);

    // A listed geometry or a new equivalent one (not added to the list).
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateSpexGeometry(const DefaultAperture& aperture,
                                                                            StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateSpinGeometry(const DefaultAperture& aperture,
                                                                            StandardIllumination illumination) const;
    ov::not_null<std::shared_ptr<const GlossGeometry>> getOrCreateGlossGeometry(const DefaultAperture& aperture,
                                                                              StandardIllumination illumination) const;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    double validDiameter(const DefaultAperture& aperture) const;

    InstrumentType type_;
};

}  // namespace ov::measurement

extern template class ov::SmartEnum<ov::measurement::Zu6InstrumentTypeBase>;
extern template class ov::SmartEnum<ov::measurement::Zu6DefaultApertureBase>;
