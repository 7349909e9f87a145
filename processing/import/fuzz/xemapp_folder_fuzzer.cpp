// Arbitrary bytes as a measuring application's folder, read by the folder reader: the bytes
// before the first OpenEXR magic number are "spectra.csv", the rest (from the magic number on)
// is the camera image "r15as15.exr". The reader may only give a measurement named after the
// folder or one of its failure texts; any other exception, or a crash, is a finding.
#include <unistd.h>

#include <OpenEXR/ImfHeader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "processing/import/xemapp_directory_importer.h"
#include "processing/utils/text_conversion.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = [] {
        const char* base = std::getenv("TMPDIR");
        const fs::path made = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/xemapp-fuzz-" +
                              std::to_string(::getpid()) + "/Panel";
        fs::create_directories(made);
        return made;
    }();
    return path;
}

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isReaderText(const std::string& text) {
    return text == "Cannot read Xembrat data header line" || text == "Invalid Xembrat data header line" ||
           text == "Cannot read Xembrat data line" || text == "Invalid Xembrat data line" ||
           startsWith(text, "Unknown specral geometry name: ") || startsWith(text, "Unsupported image resolution: ") ||
           startsWith(text, "Unknown image geometry name: ") || startsWith(text, "Differently sized images found: ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // OpenEXR allocates line buffers of a claimed width before the reader sees the header; its
    // own limit keeps such claims below libFuzzer's memory limit.
    Imf::Header::setMaxImageSize(4096, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t image = bytes.find(std::string_view("\x76\x2f\x31\x01", 4));
    write(folder() / "spectra.csv", bytes.substr(0, image));
    std::error_code ignored;
    if (image == std::string_view::npos)
        fs::remove(folder() / "r15as15.exr", ignored);
    else
        write(folder() / "r15as15.exr", bytes.substr(image));
    try {
        const auto measurement = KORVELT::import::readXemAppMeasurement(ov::from_utf8(folder().string()));
        if (!measurement || measurement->getName() != L"Panel") std::abort();
    } catch (const KORVELT::utils::NonFiniteValueError&) {
    } catch (const std::runtime_error& e) {
        if (!isReaderText(e.what())) std::abort();
    }
    return 0;
}
