// The ZRKx multi-angle imaging instruments: spectral reflectance at several bidirectional
// geometries and camera images at several of them, including the diffuse image "r15d". Every
// direction derived from a name is turned a quarter turn about the normal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "libs/color/matrix.h"
#include "libs/image/size.h"
#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/detail/multi_angle_support.h"

namespace ov::measurement {

// Values follow the order of keys from 0, and the manufacturer table in the .cpp file is indexed
// by the same values. Inserting a type in the middle shifts that table as well, so enum, keys and
// manufacturers must change together.
struct ZRKxInstrumentTypeBase {
    enum value_type : int { XEM11_ZF, XEM6_DX, XEM6_EJ, XEM6_EZ, XEM6_IY, XEM6_ZE, XEM6_DA, XEM6_TB, XEM6_HS, XEM11_QC, XEM6_QC };
    static constexpr std::array<std::string_view, 11> keys = {"XEM11_ZF", "XEM6_DX", "XEM6_EJ", "XEM6_EZ",
                                                              "XEM6_IY",  "XEM6_ZE", "XEM6_DA", "XEM6_TB",
                                                              "XEM6_HS",  "XEM11_QC", "XEM6_QC"};
};

// Holds what the imaging models share. A model differs by its type and by the two name lists it
// gives to the constructor; a name present in both lists yields two geometries under that name,
// one spot and one image.
class ZRKxDeviceDescription : public devices_detail::KindedMultiAngleDescription {
public:
    using InstrumentType = SmartEnum<ZRKxInstrumentTypeBase>;
    using SpectralGeometryList = std::vector<std::string>;
    using ImageGeometryList = std::vector<std::string>;
    static constexpr std::int32_t archiveVersion = 1;

    // The names must be ones that the two create functions can parse; a bad number in a diffuse
    // name throws out of the constructor.
    ZRKxDeviceDescription(InstrumentType type, const std::wstring& serialNumber, const SpectralGeometryList& spectral,
                          const ImageGeometryList& images);
    explicit ZRKxDeviceDescription(const serialization::UnarchivingKey& key);

    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    // Gives "Unknown" for a type outside the enum, where getModelName falls back to "Unidentified
    // ZR-Kx".
    static std::wstring getManufacturerName(const InstrumentType& type);
    // Tries whole display names first, then keys at the start of the text, both without regard to
    // case. Empty when neither fits.
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();
    // Computed anew on each call, so a caller that converts many images can keep the result.
    static ov::MatrixT<float, 3, 3> getImageColorSpaceToXYZ();
    static ov::not_null<std::shared_ptr<const SpotGeometry>> createSpectralGeometryFromName(const std::wstring& name);
    // "r<theta>d" names a diffuse orthographic image lit at theta; other names are
    // theta-aspecular names.
    static ov::not_null<std::shared_ptr<const ImageGeometry>> createImageGeometryFromName(
        const std::wstring& name, const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM);

    // Looks at spot geometries alone, so an image of the same name is not returned. Callers must
    // expect null.
    std::shared_ptr<const SpotGeometry> getSpectralGeometry(const std::wstring& name) const;
    // The counterpart for images. On a ZRK6, "r15d" is found here and not as a spot, while
    // "r15as-45" is found by both methods as two different objects.
    std::shared_ptr<const ImageGeometry> getImageGeometry(const std::wstring& name) const;
    // The spot geometry of the name first.
    std::shared_ptr<const Geometry> getGeometry(const std::wstring& name) const override;
    using KindedMultiAngleDescription::getGeometry;
    // Hides the base overloads of this name, so the using line below is needed to keep them
    // callable.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using KindedMultiAngleDescription::emplaceGeometry;
    // A 6.0 mm disc named by its diameter.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    // Image geometries first, then the spectral ones.
    void buildGeometries(const SpectralGeometryList& spectral, const ImageGeometryList& images,
                         const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM);
    // The spot geometry of the name, else the first geometry known by it.
    std::shared_ptr<const Geometry> previewCandidate(const std::wstring& name) const;

private:
    // A Jadusco device is built with a default type here, so it has to be recognised by its model
    // name.
    InstrumentType type_;
};

class ZRK6DeviceDescription : public ZRKxDeviceDescription {
public:
    explicit ZRK6DeviceDescription(const std::wstring& serialNumber);
    explicit ZRK6DeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

// Twelve spectral geometries with the same seven images as the ZRK6, at 480 x 360 pixels.
class ZRK12DeviceDescription : public ZRKxDeviceDescription {
public:
    explicit ZRK12DeviceDescription(const std::wstring& serialNumber);
    explicit ZRK12DeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

// Eleven spectral and five image geometries; the preview is the spot "r15as-45".
class ZenofluxXIDeviceDescription : public ZRKxDeviceDescription {
public:
    explicit ZenofluxXIDeviceDescription(const std::wstring& serialNumber);
    explicit ZenofluxXIDeviceDescription(const serialization::UnarchivingKey& key);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

// Declares no archive or unarchive of its own, so calls use those of ZRKxDeviceDescription.
class Fobrano12_6DeviceDescription : public ZRKxDeviceDescription {
public:
    explicit Fobrano12_6DeviceDescription(const std::wstring& serialNumber);
    explicit Fobrano12_6DeviceDescription(const serialization::UnarchivingKey& key);
};

// Has no entry in the instrument type enum. The pixel size is a constructor argument, while the
// image area stays 12.0 x 9.0 mm.
class QZMJaduscoDeviceDescription : public ZRKxDeviceDescription {
public:
    // std::runtime_error "invalid Jadusco resolution" outside 464-478 x 360-371 pixels.
    QZMJaduscoDeviceDescription(const std::wstring& serialNumber, std::size_t width, std::size_t height);
    explicit QZMJaduscoDeviceDescription(const serialization::UnarchivingKey& key);
    // Static, so a caller can test a size first and avoid the exception: 470 x 365 passes, 365 x
    // 470 does not.
    static bool isValidJaduscoResolution(std::size_t width, std::size_t height);
    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace ov::measurement

// Keeps files that include this header from instantiating SmartEnum themselves; the definition is
// the matching template line in the .cpp file.
extern template class ov::SmartEnum<ov::measurement::ZRKxInstrumentTypeBase>;
