// The Brumali imaging instrument with one 45°/0° head: spectra and 60-degree gloss through
// three apertures, ring-illuminated images and directional "normal" images from three
// azimuths.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <Eigen/Core>

#include "libs/color/spectrum.h"
#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"

namespace ov::measurement {

class GlossGeometry;
class ImageGeometry;

// Enumerators count from 0 and the keys stand in the same order, so extend both lists together.
struct BrumaliInstrumentTypeBase {
    enum value_type : int { ZN3100, ZN3200 };
    static constexpr std::array<std::string_view, 2> keys = {"ZN3100", "ZN3200"};
};

// Adds the instrument type and typed geometry access to the single-angle description.
class BrumaliDeviceDescription : public SingleAngleDeviceDescription {
public:
    using InstrumentType = SmartEnum<BrumaliInstrumentTypeBase>;
    static constexpr std::int32_t archiveVersion = 1;

    BrumaliDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber);
    explicit BrumaliDeviceDescription(const serialization::UnarchivingKey& key);

    // The reference is valid only as long as this description; the value may be unset.
    const InstrumentType& getInstrumentType() const { return type_; }
    static std::wstring getModelName(const InstrumentType& type);
    // An empty optional means the text was not recognised; a returned type is set.
    static std::optional<InstrumentType> guessInstrumentType(const std::wstring& reportedModel);
    static Eigen::VectorXf getWavelengths();
    static bool couldBeBrumaliDeviceDescription(const DeviceDescription& description);
    // The CIE 1931 y-bar function on 400 to 700 nm in steps of 10 nm.
    static ov::Spectrum getNormalImageSystemResponse();

    // This method and the gloss one throw std::invalid_argument when no listed geometry matches
    // and the diameter lies outside 2 to 12 mm. To have a new geometry found again later, pass it
    // to emplaceGeometry.
    ov::not_null<std::shared_ptr<const SpotGeometry>> getOrCreateSpectralGeometry(double diameterMM) const;
    ov::not_null<std::shared_ptr<const GlossGeometry>> getOrCreateGlossGeometry(double diameterMM) const;
    ov::not_null<std::shared_ptr<const ImageGeometry>> getOrCreateImageGeometry() const;
    // Takes 0, 1 or 2 for the azimuths 90, 330 and 210 degrees; larger values throw
    // std::invalid_argument.
    ov::not_null<std::shared_ptr<const ImageGeometry>> getOrCreateNormalImageGeometry(std::size_t index) const;
    // The diameter becomes the side of a square image, made anew at each call without consulting
    // the list.
    ov::not_null<std::shared_ptr<const ImageGeometry>> createCroppedImageGeometry(double diameterMM) const;

    // Declaring this name here hides the base class's overloads, which the using line below brings
    // back. Geometries other than image, gloss or spot throw std::runtime_error.
    GeometryPtr emplaceGeometry(GeometryPtr geometry) override;
    using SingleAngleDeviceDescription::emplaceGeometry;
    ov::not_null<std::shared_ptr<const SpotGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    ov::not_null<std::shared_ptr<const GlossGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>> geometry);
    ov::not_null<std::shared_ptr<const ImageGeometry>> emplaceGeometry(ov::not_null<std::shared_ptr<const ImageGeometry>> geometry);
    // "SAV", "MAV" or "LAV" in any letter case; null otherwise.
    std::shared_ptr<const geometry::Aperture> createDefaultAperture(const std::wstring& name) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    // Set by the public constructor; default-constructed by the unarchiving one.
    InstrumentType type_;
};

}  // namespace ov::measurement

// Stops including files from instantiating the template themselves; the matching definition is in
// the .cpp file.
extern template class ov::SmartEnum<ov::measurement::BrumaliInstrumentTypeBase>;
