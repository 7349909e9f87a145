// The ZR5F multi-angle imaging instrument: spectral spot geometries at theta 45 degrees,
// trichromatic spot geometries and image geometries at theta 15 degrees. Two editions: the
// customer edition "Nebulosk" (no trichromatic channel) and the maker's "ZR-5F".
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "libs/color/matrix.h"
#include "libs/image/size.h"
#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/detail/multi_angle_support.h"

namespace ov::measurement {

// Each key stands at the index of its enumerator. A further edition needs an entry in both lists,
// a row in displayNames() and a branch in the constructor, which throws for types it does not
// handle.
struct ZR5FInstrumentTypeBase {
    enum value_type : int { ZR5F_NB, ZR5F_OV };
    static constexpr std::array<std::string_view, 2> keys = {"ZR5F_NB", "ZR5F_OV"};
};

// Geometries of the three kinds are handed to the base class; this class adds the type and the two
// name lists needed to sort spots into channels.
class ZR5FDeviceDescription : public devices_detail::KindedMultiAngleDescription {
public:
    using InstrumentType = SmartEnum<ZR5FInstrumentTypeBase>;
    static constexpr std::int32_t archiveVersion = 1;

    // std::runtime_error "invalid instrument type" for a type other than the two editions.
    ZR5FDeviceDescription(InstrumentType type, const std::wstring& serialNumber);
    // Hands the key to the base and leaves the type and both name lists default-constructed. While
    // the lists are empty, the spectral and trichromatic lookups return null.
    explicit ZR5FDeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    // Falls back to "Unidentified ZR-5F" when the type has no display name.
    static std::wstring getModelName(const InstrumentType& type);
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();
    static ov::MatrixT<float, 3, 3> getTrichromaticColorSpaceToXYZ();
    static ov::MatrixT<float, 3, 3> getImageColorSpaceToXYZ();

    // The three factories are static and store nothing: a geometry becomes part of a description
    // only when passed to emplaceGeometry.
    static ov::not_null<std::shared_ptr<const SpotGeometry>> createSpectralGeometryFromName(const std::wstring& name);
    static ov::not_null<std::shared_ptr<const SpotGeometry>> createTrichromaticGeometryFromName(const std::wstring& name);
    static ov::not_null<std::shared_ptr<const ImageGeometry>> createImageGeometryFromName(
        const std::wstring& name, const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM);

    // Null when no spot geometry of that name is known by an entry of the spectral list, even if a
    // trichromatic one has the name.
    std::shared_ptr<const SpotGeometry> getSpectralGeometry(const std::wstring& name) const;
    std::shared_ptr<const SpotGeometry> getTrichromaticGeometry(const std::wstring& name) const;
    std::shared_ptr<const ImageGeometry> getImageGeometry(const std::wstring& name) const;
    // The trichromatic geometry of the name first, else the first geometry known by it.
    std::shared_ptr<const Geometry> getGeometry(const std::wstring& name) const override;
    using KindedMultiAngleDescription::getGeometry;

    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using KindedMultiAngleDescription::emplaceGeometry;
    // A 6.0 mm disc.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    // Returns a reference to the member, valid only as long as the description lives.
    const std::vector<std::wstring>& getSpectralGeometryNames() const { return spectralNames_; }
    // Empty for ZR5F_NB, which is how callers can tell that the edition has no trichromatic
    // channel.
    const std::vector<std::wstring>& getTrichromaticGeometryNames() const { return trichromaticNames_; }

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    // Returns the first spot geometry found under name that is also known by an entry of names,
    // else null.
    std::shared_ptr<const SpotGeometry> spotKnownByList(const std::wstring& name, const std::vector<std::wstring>& names) const;

    InstrumentType type_;
    // Decides which spots count as spectral, so it has to agree with the geometries that were
    // emplaced.
    std::vector<std::wstring> spectralNames_;
    std::vector<std::wstring> trichromaticNames_;
};

// Adds no data members; it fixes the type to ZR5F_NB.
class QZMNebuloskDeviceDescription : public ZR5FDeviceDescription {
public:
    explicit QZMNebuloskDeviceDescription(const std::wstring& serialNumber);
    explicit QZMNebuloskDeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

// The counterpart for ZR5F_OV, likewise without data members of its own.
class ZR5FGenericDeviceDescription : public ZR5FDeviceDescription {
public:
    explicit ZR5FGenericDeviceDescription(const std::wstring& serialNumber);
    explicit ZR5FGenericDeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement

// Matches the explicit instantiation in the .cpp file; without that one, users of this header
// would fail to link.
extern template class ov::SmartEnum<ov::measurement::ZR5FInstrumentTypeBase>;
