// Measurement headers come with scans from other sites: any header must import into a fresh
// AxF file or fail with an error, never crash, and never touch the process locale.
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "axf/axf_file.h"
#include "axf/resource/color_spec.h"
#include "processing/metadata/measurement_xml_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("measurement-import-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    static const std::string locale = std::setlocale(LC_ALL, nullptr);
    const std::filesystem::path file = folder / "fuzz.axf";
    {
        axf::AxFFile axf(file.wstring(), true, false, false);
        if (!axf.isOpen()) return 0;
        std::string procInfoPath;
        KORVELT::xml::InputColorSpecs specs;
        float pixelSize[2] = {0, 0};
        try {
            if (KORVELT::xml::importMeasurementXml(std::string(reinterpret_cast<const char*>(data), size), &axf, "",
                                                   procInfoPath, &specs, true, pixelSize, true) &&
                procInfoPath.rfind("$(MATERIAL)/com.orvane.ProcessingInfos/", 0) != 0)
                std::abort();
        } catch (const std::exception&) {
            // The parser's, the readers' and the header's errors.
        }
        if (locale != std::setlocale(LC_ALL, nullptr)) std::abort();
    }
    std::filesystem::remove(file);
    return 0;
}
