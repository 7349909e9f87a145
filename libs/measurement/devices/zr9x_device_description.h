// The ZR9x line of spectral multi-angle instruments: illumination at 45 degrees and, on the
// ZR98, at 15 degrees with out-of-plane views. Eleven types under five model names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <Eigen/Core>

#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/detail/multi_angle_support.h"

namespace ov::measurement {

// The enum counts up from 0 in the same order as keys, so ZR94 is 4 and keys[4] is "ZR94". A new
// type needs its enumerator and its key at the same position and a larger array size; a list with
// too few keys still compiles and leaves empty keys at the end.
struct ZR9xInstrumentTypeBase {
    enum value_type : int { ZR91, ZR91_B, ZR91_OEM, ZR92, ZR94, QJ94, QL94, ZR96, QJ96, ZR98, QJ98 };
    static constexpr std::array<std::string_view, 11> keys = {"ZR91", "ZR91_B", "ZR91_OEM", "ZR92", "ZR94", "QJ94",
                                                              "QL94", "ZR96", "QJ96", "ZR98", "QJ98"};
};

// Common base of the five model classes below. The protected helpers are there for them:
// buildGroup returns one batch of geometries, and installGeometries takes a finished list.
class ZR9xDeviceDescription : public devices_detail::KindedMultiAngleDescription {
public:
    using InstrumentType = SmartEnum<ZR9xInstrumentTypeBase>;
    static constexpr std::int32_t archiveVersion = 1;

    ZR9xDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit ZR9xDeviceDescription(const serialization::UnarchivingKey& key);

    // Returns a reference into this object, so a caller that outlives the device must copy the
    // type.
    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    // The result is optional because a reported name may fit no type, so callers have to test it
    // before use. Being static, it can run before a device exists.
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();

    // Declaring this override hides the base class overloads of the same name, which is why the
    // using line below brings them back.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using KindedMultiAngleDescription::emplaceGeometry;
    // A 6.0 mm disc named by its diameter.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    // One value names one batch, so a set of geometries can be put together from several calls of
    // buildGroup.
    enum class Group { At45, At15, Unofficial };
    static std::vector<GeometryPtr> buildGroup(Group group);
    // Takes the list by value, so a caller can move in a vector joined from several groups.
    void installGeometries(std::vector<GeometryPtr> geometries);

private:
    InstrumentType type_;
};

class ZR91DeviceDescription : public ZR9xDeviceDescription {
public:
    explicit ZR91DeviceDescription(const std::wstring& serialNumber);
    // Takes the type from the caller, so a variant such as ZR91_B can keep its own type while
    // sharing this class. The signature accepts any ZR9x type.
    ZR91DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit ZR91DeviceDescription(const serialization::UnarchivingKey& key);
    // Declared again here, so a call through the model type picks this pair and not the one of
    // ZR9xDeviceDescription.
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class ZR94DeviceDescription : public ZR9xDeviceDescription {
public:
    explicit ZR94DeviceDescription(const std::wstring& serialNumber);
    ZR94DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit ZR94DeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class ZR96DeviceDescription : public ZR9xDeviceDescription {
public:
    explicit ZR96DeviceDescription(const std::wstring& serialNumber);
    ZR96DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit ZR96DeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

class ZR98DeviceDescription : public ZR9xDeviceDescription {
public:
    explicit ZR98DeviceDescription(const std::wstring& serialNumber);
    ZR98DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit ZR98DeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

// A ZR98 that also measures three geometries outside the official set; its type is the key
// "ZR98 w/ unofficial geometries", set but unknown.
class ZR98UnofficialGeometriesDeviceDescription : public ZR9xDeviceDescription {
public:
    // There is no overload with a type argument, unlike in the other four models.
    explicit ZR98UnofficialGeometriesDeviceDescription(const std::wstring& serialNumber);
    explicit ZR98UnofficialGeometriesDeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement

// Stops files that include this header from instantiating SmartEnum for this base themselves. The
// program then needs one explicit instantiation to link against.
extern template class ov::SmartEnum<ov::measurement::ZR9xInstrumentTypeBase>;
