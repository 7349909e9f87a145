// The ZR5 line of spectral multi-angle instruments (theta 45 degrees, three or five aspecular
// angles) in 30 instrument types: editions for paint firms, a quality-control edition, one
// sold under another model name and a simulated instrument.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/detail/multi_angle_support.h"

namespace ov::measurement {

struct ZR5InstrumentTypeBase {
    enum value_type : int {
        JY3N_DV, JY3N_FR, JY3N_SB, JY3N_ZJ, JY3N_OZ, JY3N_PV, JY3N_WU, JY3N_GB, JY3N_HY, JY3N_HN, JY3N_OV,
        JY3W_BV, JY3W_AR, JY3W_OV,
        JY5A_DX, JY5A_BV, JY5A_MQ, JY5A_OZ, JY5A_ZE, JY5A_RV, JY5A_TB, JY5A_WE, JY5A_GR, JY5A_YK, JY5A_QC,
        JY5A_ZF, JY5A_FN, JY5A_OV, JY5A_OS, JyxolSimulation
    };
    static constexpr std::array<std::string_view, 30> keys = {
        "JY3N_DV", "JY3N_FR", "JY3N_SB", "JY3N_ZJ", "JY3N_OZ", "JY3N_PV", "JY3N_WU", "JY3N_GB", "JY3N_HY", "JY3N_HN",
        "JY3N_OV", "JY3W_BV", "JY3W_AR", "JY3W_OV", "JY5A_DX", "JY5A_BV", "JY5A_MQ", "JY5A_OZ", "JY5A_ZE", "JY5A_RV",
        "JY5A_TB", "JY5A_WE", "JY5A_GR", "JY5A_YK", "JY5A_QC", "JY5A_ZF", "JY5A_FN", "JY5A_OV", "JY5A_OS",
        "JyxolSimulation"};
};

class ZR5DeviceDescription : public devices_detail::KindedMultiAngleDescription {
public:
    using InstrumentType = SmartEnum<ZR5InstrumentTypeBase>;
    static constexpr std::int32_t archiveVersion = 1;

    // The geometry set of the type (the five-angle set for unset and unknown types).
    ZR5DeviceDescription(InstrumentType type, const std::wstring& serialNumber);
    ZR5DeviceDescription(InstrumentType type, const std::vector<std::string>& geometryNames, const std::wstring& serialNumber);
    explicit ZR5DeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    // "Unidentified ZR-<n>" for an unset or unknown type.
    static std::wstring getModelName(const InstrumentType& type, std::size_t numberOfGeometryNames);
    static std::wstring getManufacturerName(const InstrumentType& type);
    static std::vector<std::string> getGeometryNames(const InstrumentType& type);
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();
    static ov::not_null<std::shared_ptr<const SpotGeometry>> createSpectralGeometryFromName(const std::wstring& name);

    std::shared_ptr<const SpotGeometry> getSpectralGeometry(const std::wstring& name) const;
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using KindedMultiAngleDescription::emplaceGeometry;
    // A 12.0 mm disc.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    InstrumentType type_;
};

}  // namespace ov::measurement

extern template class ov::SmartEnum<ov::measurement::ZR5InstrumentTypeBase>;
