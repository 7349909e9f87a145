// Arbitrary bytes as the "spectra.csv" of a Xembrat measurement folder, through the reader.
// It may only give a measurement named after the folder, one of its five failure texts or the
// refusal of a value that is not finite; any other exception, or a crash, is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "processing/import/xembrat_data_file.h"
#include "processing/utils/text_conversion.h"

namespace {

const std::filesystem::path& dataFile() {
    static const std::filesystem::path file = [] {
        const char* base = std::getenv("TMPDIR");
        const std::filesystem::path folder = std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                             "/xembrat-fuzz-" + std::to_string(::getpid()) + "/Panel";
        std::filesystem::create_directories(folder);
        return folder / "spectra.csv";
    }();
    return file;
}

bool isReaderText(const std::string& text) {
    return text == "Cannot read Xembrat data header line" || text == "Invalid Xembrat data header line" ||
           text == "Cannot read Xembrat data line" || text == "Invalid Xembrat data line" ||
           text.rfind("Unknown specral geometry name: ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(dataFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const auto measurement = KORVELT::import::readXembratDataFile(ov::from_utf8(dataFile().string()));
        if (!measurement || measurement->getName() != L"Panel") std::abort();
    } catch (const KORVELT::utils::NonFiniteValueError&) {
    } catch (const std::runtime_error& e) {
        if (!isReaderText(e.what())) std::abort();
    }
    return 0;
}
