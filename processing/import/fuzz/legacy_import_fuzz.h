// The import fuzz targets of the legacy files: the input as a file of this process, through the
// front end, each source's importer and the import of the material into a temporary AxF file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "axf/axf_file.h"
#include "axf/fuzz/fuzz_input_file.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"

namespace KORVELT::import::fuzz {

template <class FrontEnd>
void importBytes(const char* prefix, const std::uint8_t* data, std::size_t size) {
    axf::fuzz::withInputFile(prefix, data, size, [prefix](const std::wstring& path) {
        const std::string output = axf::fuzz::inputFilePath((std::string(prefix) + "-out").c_str());
        try {
            FrontEnd front;
            for (const auto& source : front.getMaterialSources(path, nullptr, nullptr, nullptr)) {
                const auto importer = source->createImporter(nullptr);
                if (importer == nullptr) continue;
                axf::AxFFile file(std::wstring(output.begin(), output.end()), true, false, false);
                if (file.isOpen()) (void)importer->importMaterial(file, true, false, nullptr, nullptr);
            }
        } catch (const std::exception&) {
            // The legacy readers refuse some damaged files by a throw.
        }
        ::unlink(output.c_str());
    });
}

}  // namespace KORVELT::import::fuzz
