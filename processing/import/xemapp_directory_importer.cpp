// The measurement-application folders and the camera images that both directory importers read.
#include "processing/import/xemapp_directory_importer.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/import/folder_paths.h"
#include "processing/import/xembrat_cpa2_importer.h"
#include "processing/import/xembrat_data_file.h"
#include "processing/utils/exr_texture.h"

namespace KORVELT::import {

namespace {

namespace fs = std::filesystem;
namespace m = ov::measurement;

// The instrument of an image measurement seen as either camera family.
struct ImageDeviceKind {
    explicit ImageDeviceKind(const std::shared_ptr<const m::DeviceDescription>& device)
        : zrkx(std::dynamic_pointer_cast<const m::ZRKxDeviceDescription>(device)),
          zr5f(std::dynamic_pointer_cast<const m::ZR5FDeviceDescription>(device)) {}

    // A zero matrix for an instrument of neither family.
    ov::MatrixT<float, 3, 3> imageColorSpaceToXYZ() const {
        if (zrkx) return m::ZRKxDeviceDescription::getImageColorSpaceToXYZ();
        if (zr5f) return m::ZR5FDeviceDescription::getImageColorSpaceToXYZ();
        return {};
    }

    std::shared_ptr<const m::ImageGeometry> imageGeometry(const std::wstring& name) const {
        if (zrkx) return zrkx->getImageGeometry(name);
        if (zr5f) return zr5f->getImageGeometry(name);
        return nullptr;
    }

    std::shared_ptr<const m::ZRKxDeviceDescription> zrkx;
    std::shared_ptr<const m::ZR5FDeviceDescription> zr5f;
};

std::string sizeText(std::size_t width, std::size_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && ov::equals_ignoring_ascii_case(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

// The geometry name of a camera image file: the stem, or with a prefix the name after the
// prefix and one separator character, without the last four characters (all that follows the
// separator when that is fewer).
std::wstring geometryNameOf(const std::wstring& fileName, const std::wstring& prefix) {
    if (prefix.empty()) return fileName.substr(0, fileName.size() - 4);
    const std::size_t start = prefix.size() + 1;
    if (fileName.size() < start) throw std::out_of_range("file name shorter than its prefix");
    const std::size_t rest = fileName.size() - start;
    return fileName.substr(start, rest >= 4 ? rest - 4 : rest);
}

// No camera image of these instruments comes near this many values (2048 x 2048 pixels of four
// channels); a few header bytes may declare gigapixels, or thousands of channels, which would be
// allocated before the pixels are found missing.
constexpr std::uint64_t kMostCameraImageValues = std::uint64_t{2048} * 2048 * 4;

// The header-aware reader that refuses a larger image before anything is allocated for it.
class CameraImageReader final : public utils::ImageWithHeaderReaderOpenEXR {
protected:
    std::unique_ptr<ov::ImageBase> readInput(Imf::InputFile& file) override {
        const Imath::Box2i& window = file.header().dataWindow();
        const std::uint64_t width = static_cast<std::uint64_t>(std::int64_t{window.max.x} - window.min.x + 1);
        const std::uint64_t height = static_cast<std::uint64_t>(std::int64_t{window.max.y} - window.min.y + 1);
        std::uint64_t channels = 0;
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) ++channels;
        // Each factor is below 2^32, so the first product cannot overflow.
        if (width * height > kMostCameraImageValues || width * height * channels > kMostCameraImageValues)
            throw std::runtime_error("image larger than any camera image");
        return utils::ImageWithHeaderReaderOpenEXR::readInput(file);
    }
};

// The result of the read is not looked at: a file that gives no float image (unreadable,
// truncated, too large) stays empty and fails the size checks of the caller.
ov::Image<float> readCameraImage(const fs::path& file) {
    CameraImageReader reader;
    reader.setForceReadingAsHalf(true);
    reader.setForceReadingAsFloat(true);
    try {
        if (reader.readFile(file)) {
            const std::unique_ptr<ov::ImageBase> read = reader.releaseImage();
            if (auto* floats = dynamic_cast<ov::Image<float>*>(read.get())) return std::move(*floats);
        }
    } catch (const std::exception&) {
    }
    return ov::Image<float>();
}

// The spectro importer's own material sources, reached through an importer that adds nothing.
class SpectroDefaults final : public SpectroImporter {
public:
    std::wstring getName() const override { return {}; }
    std::shared_ptr<MaterialSource> defaultSource(const axf::RepresentationClass& representationClass,
                                                  const std::wstring& materialName,
                                                  const std::shared_ptr<m::Measurement>& measurement) {
        return SpectroImporter::createMaterialSource(representationClass, materialName, measurement);
    }

protected:
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring&) override { return nullptr; }
};

}  // namespace

XemAppMeasurementSource::XemAppMeasurementSource(std::shared_ptr<m::Measurement> measurement_)
    : measurement(std::move(measurement_)) {
    if (!measurement) throw std::invalid_argument("measurement must not be null");
}

XemAppMeasurementSource::~XemAppMeasurementSource() = default;

std::shared_ptr<m::AnyMeasurement> XemAppMeasurementSource::getMeasurement(std::size_t /*index*/) { return measurement; }

std::shared_ptr<SpectroImporter::FileMeasurementSource> oneMeasurementSourceOrNull(
    const std::function<std::shared_ptr<m::Measurement>()>& read) {
    try {
        return std::make_shared<XemAppMeasurementSource>(read());
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<SpectroImporter::FileMeasurementSource> XemAppDirectoryImporter::createMeasurementSource(
    const std::wstring& path) {
    return oneMeasurementSourceOrNull([&] { return readXemAppMeasurement(path); });
}

std::shared_ptr<MaterialSource> XemAppDirectoryImporter::createMaterialSource(
    const axf::RepresentationClass& representationClass, const std::wstring& materialName,
    const std::shared_ptr<m::Measurement>& measurement) {
    return createDirectoryMaterialSource(representationClass, materialName, measurement);
}

std::shared_ptr<MaterialSource> createDirectoryMaterialSource(const axf::RepresentationClass& representationClass,
                                                              const std::wstring& materialName,
                                                              const std::shared_ptr<m::Measurement>& measurement) {
    if (representationClass.isKnownValue() && representationClass == axf::ERepresentationClassBase::DodAzuze2)
        return std::make_shared<XembratCPA2MaterialSource>(materialName, measurement);
    return SpectroDefaults().defaultSource(representationClass, materialName, measurement);
}

std::shared_ptr<m::Measurement> readXemAppMeasurement(const std::wstring& folder) {
    const fs::path path = nativePath(folder);
    const std::shared_ptr<m::Measurement> spectral = readXembratDataFile(widePath(path / "spectra.csv"));
    std::shared_ptr<m::Measurement> images = readImageMeasurement(spectral->getName(), folder, {});
    if (!images) images = readImageMeasurement(spectral->getName(), widePath(path / "images_0"), {});
    if (!images) return spectral;
    for (const m::Sample& sample : *spectral) images->addSample(sample.clone());
    return images;
}

std::shared_ptr<m::Measurement> readImageMeasurement(const std::wstring& name, const std::wstring& folder,
                                                     const std::wstring& prefix) {
    // A folder that is missing holds no image; one that cannot be looked at (a link loop) fails.
    const fs::path path = nativePath(folder);
    if (!fs::is_directory(path)) return nullptr;

    std::shared_ptr<m::Measurement> result;
    std::optional<ImageDeviceKind> kind;  // of the instrument the first image chose
    m::ColorSpecification colour;
    for (const fs::directory_entry& entry : listFolderByName(path)) {
        if (!ov::equals_ignoring_ascii_case(entry.path().extension().native(), ".exr")) continue;
        const std::wstring fileName = widePath(entry.path().filename());
        if (!prefix.empty() && !startsWithIgnoringCase(fileName, prefix)) continue;
        const std::wstring geometryName = geometryNameOf(fileName, prefix);

        ov::Image<float> image = readCameraImage(entry.path());
        const std::size_t width = image.getWidth(), height = image.getHeight();
        if (!result) {
            const std::shared_ptr<const m::DeviceDescription> device = deviceDescriptionForImageSize(width, height, L"unknown");
            result = std::make_shared<m::Measurement>(ov::not_null<std::shared_ptr<const m::DeviceDescription>>(device), name);
            kind.emplace(device);
            colour = kind->imageColorSpaceToXYZ();
        }
        std::shared_ptr<const m::ImageGeometry> geometry = kind->imageGeometry(geometryName);
        if (!geometry) throw std::runtime_error("Unknown image geometry name: " + ov::to_utf8(geometryName));
        if (width != geometry->getWidthPixel() || height != geometry->getHeightPixel() ||
            image.getChannels() != m::getNumberOfChannels(colour))
            throw std::runtime_error("Differently sized images found: (" + sizeText(width, height) + ") != (" +
                                     sizeText(geometry->getWidthPixel(), geometry->getHeightPixel()) + ")");
        result->addSample(m::ReflectanceSample::fromReflectanceFactor(
            std::move(image), colour, ov::not_null<std::shared_ptr<const m::ImageGeometry>>(std::move(geometry))));
    }
    return result;
}

std::shared_ptr<m::DeviceDescription> deviceDescriptionForImageSize(std::size_t width, std::size_t height,
                                                                     const std::wstring& serialNumber) {
    if (width == 480 && height == 360) return std::make_shared<m::ZRK12DeviceDescription>(serialNumber);
    if (width == 400 && height == 320) return std::make_shared<m::QZMNebuloskDeviceDescription>(serialNumber);
    if (m::QZMJaduscoDeviceDescription::isValidJaduscoResolution(width, height))
        return std::make_shared<m::QZMJaduscoDeviceDescription>(serialNumber, width, height);
    throw std::runtime_error("Unsupported image resolution: " + sizeText(width, height));
}

}  // namespace KORVELT::import
