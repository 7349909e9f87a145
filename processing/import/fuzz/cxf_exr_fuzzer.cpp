// Arbitrary bytes as a CxF file beside a fixed camera image (400 x 320, geometry "r15as15"),
// read by the CxF-with-EXR reader. It may only give a measurement of the camera model with the
// image sample first, or "No measurement in CxF file"; any other exception, or a crash, is a
// finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "libs/imageio/exr_writer.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "processing/import/cxf_exr_directory_importer.h"
#include "processing/utils/text_conversion.h"

namespace {

namespace fs = std::filesystem;

// The folder with the image, written once.
const fs::path& folder() {
    static const fs::path path = [] {
        const char* base = std::getenv("TMPDIR");
        const fs::path made = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/cxf-exr-fuzz-" +
                              std::to_string(::getpid());
        fs::create_directories(made);
        ov::Image<float> image(ov::ImageDimensions(400, 320, 1, 3));
        for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = 0.25f;
        if (!ov::ImageWriterOpenEXR().writeImage(image, made / "Panel_r15as15.exr", ov::ImageFormat::Exr)) std::abort();
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "Panel.cxf";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const auto measurement = KORVELT::import::readCxFAndExrMeasurement(ov::from_utf8(file.string()));
        if (!measurement || measurement->getInstrument().getModel() != L"Nebulosk" ||
            measurement->getSample(0).getGeometry().getName() != L"r15as15")
            std::abort();
    } catch (const KORVELT::utils::NonFiniteValueError&) {
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != "No measurement in CxF file") std::abort();
    }
    return 0;
}
