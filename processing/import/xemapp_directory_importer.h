// The measurement folders of the Xembrat camera spectrophotometers' own application: the
// spectral data file "spectra.csv" and one OpenEXR camera image per image geometry, in the
// folder or in its subfolder "images_0", read as one measurement of image and spectral samples.
// The reading of a folder's camera images, the instrument model chosen by image size, the
// one-measurement source and the material-source choice serve the CxF-with-EXR importer too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "processing/import/spectro_importer.h"

namespace ov::measurement {
class DeviceDescription;
}

namespace KORVELT::import {

// One measurement, handed out for every index.
class XemAppMeasurementSource : public SpectroImporter::FileMeasurementSource {
public:
    explicit XemAppMeasurementSource(std::shared_ptr<ov::measurement::Measurement> measurement);
    ~XemAppMeasurementSource() override;

    std::size_t getMeasurementCount() override { return 1; }
    std::shared_ptr<ov::measurement::AnyMeasurement> getMeasurement(std::size_t index) override;

private:
    std::shared_ptr<ov::measurement::Measurement> measurement;
};

// The source over the measurement that `read` gives; null, without a message of its own, when
// it throws anything (the spectro importer then logs that it cannot read the path).
std::shared_ptr<SpectroImporter::FileMeasurementSource> oneMeasurementSourceOrNull(
    const std::function<std::shared_ptr<ov::measurement::Measurement>()>& read);

class XemAppDirectoryImporter : public SpectroImporter {
public:
    std::wstring getName() const override { return L"Xem App"; }
    bool hasFolderInput() const override { return true; }

protected:
    // Null, without a message of its own, when the folder cannot be read.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) override;
    std::shared_ptr<MaterialSource> createMaterialSource(const axf::RepresentationClass& representationClass,
                                                         const std::wstring& materialName,
                                                         const std::shared_ptr<ov::measurement::Measurement>& measurement) override;
};

// DodAzuze2: the Xembrat source with its flake textures; any other class (or none): the spectro
// importer's own choice.
std::shared_ptr<MaterialSource> createDirectoryMaterialSource(
    const axf::RepresentationClass& representationClass, const std::wstring& materialName,
    const std::shared_ptr<ov::measurement::Measurement>& measurement);

// The image samples of the folder (or of "images_0" when the folder has none), then clones of
// the spectral samples of "spectra.csv", in a measurement named after the folder whose
// instrument is the one of the image size; the spectral measurement alone without images.
// std::runtime_error (std::out_of_range never: the prefix is empty) as the readers below say.
std::shared_ptr<ov::measurement::Measurement> readXemAppMeasurement(const std::wstring& folder);

// One reflectance sample per ".exr" file (extension in any ASCII letter case) of the folder,
// in file-name byte order, whose name starts with `prefix` ignoring ASCII case; the geometry
// name is the stem, or with a prefix the name without the prefix, the one separator character
// after it and the extension. Null when no file matches, and when the folder is missing or no
// folder. The first image chooses the instrument; an unreadable image counts as empty.
// std::runtime_error "Unsupported image resolution: %d x %d", "Unknown image geometry name: "
// + the name in UTF-8, "Differently sized images found: (%d x %d) != (%d x %d)"; std::out_of_range
// for a file name shorter than the prefix and its separator; listing errors as filesystem_error.
std::shared_ptr<ov::measurement::Measurement> readImageMeasurement(const std::wstring& name, const std::wstring& folder,
                                                                   const std::wstring& prefix);

// 480 x 360: ZRK12; 400 x 320: Nebulosk; a Jadusco resolution: Jadusco of that size; else
// std::runtime_error "Unsupported image resolution: %d x %d".
std::shared_ptr<ov::measurement::DeviceDescription> deviceDescriptionForImageSize(std::size_t width, std::size_t height,
                                                                                   const std::wstring& serialNumber);

}  // namespace KORVELT::import
