// Measurement headers come with scans from other sites: any header must import into a fresh
// AxF file or fail with an error, never crash, and never touch the process locale; a header
// that imported once imports again into the same file.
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
        const std::string xml(reinterpret_cast<const char*>(data), size);
        std::string procInfoPath;
        KORVELT::xml::InputColorSpecs specs;
        float pixelSize[2] = {0, 0};
        bool imported = false;
        try {
            imported = KORVELT::xml::importMeasurementXml(xml, &axf, "", procInfoPath, &specs, true, pixelSize, true);
            if (imported && procInfoPath.rfind("$(MATERIAL)/com.orvane.ProcessingInfos/", 0) != 0) std::abort();
        } catch (const std::exception&) {
            // The parser's, the readers' and the header's errors.
        }
        if (locale != std::setlocale(LC_ALL, nullptr)) std::abort();
        // The same header again reuses what the first import stored, so it cannot fail where the
        // first one succeeded.
        if (imported) {
            try {
                if (!KORVELT::xml::importMeasurementXml(xml, &axf, "", procInfoPath, &specs, true, pixelSize, true))
                    std::abort();
            } catch (const std::exception& e) {
                // Example spectra with a NaN never equal the stored ones.
                if (std::string(e.what()) != "xml import aborted: material example spectra do not match") std::abort();
            }
            if (locale != std::setlocale(LC_ALL, nullptr)) std::abort();
        }
    }
    std::filesystem::remove(file);
    return 0;
}
