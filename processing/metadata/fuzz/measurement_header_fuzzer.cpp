// Measurement headers come with scans from other sites: any header must write a device spec and
// a processing info into a fresh AxF file or fail with an error, never crash, and the pixel size
// must stay finite unless the header states it.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "processing/metadata/device_spec_import.h"
#include "processing/metadata/processing_info_import.h"
#include "processing/metadata/xml_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xml = KORVELT::xml;
    KORVELT::XmlDocPtr parsed;
    try {
        parsed = xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("header-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::filesystem::path file = folder / "fuzz.axf";
    {
        axf::AxFFile axf(file.wstring(), true, false, false);
        if (!axf.isOpen()) return 0;
        auto* infos = axf.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("M", false)->getProcessingInfosNode(true);
        float pixelSize[2] = {0, 0};
        bool known = false;
        try {
            xml::importDeviceSpec("VYR_0.1", axf.getDeviceSpecsNode(true), xml::getRootElement(parsed),
                                  {{L"3dunit", L"cm"}}, pixelSize, known);
        } catch (const std::exception&) {
            // std::runtime_error and std::out_of_range carry the header's errors.
        }
        // The header's own "pixelsize" is taken as written; only the inferred one is checked.
        const bool stated = known;
        try {
            xml::importProcessingInfo("VYR_0.1", infos, xml::getRootElement(parsed), 1.0f, pixelSize, known, false);
            if (!stated && (!std::isfinite(pixelSize[0]) || !std::isfinite(pixelSize[1]) || pixelSize[0] <= 0)) std::abort();
        } catch (const std::runtime_error&) {
        }
    }
    std::filesystem::remove(file);
    return 0;
}
