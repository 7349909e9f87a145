// Legacy car-paint file bytes through the CPA front end, its importer and the import of the
// material into a temporary AxF file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "axf/axf_file.h"
#include "axf/fuzz/fuzz_input_file.h"
#include "processing/import/cpa_importer.h"

// HDF5 keeps some allocations of a file it failed to open until the library closes.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    axf::fuzz::withInputFile("cpa-import-fuzz", data, size, [](const std::wstring& path) {
        const std::string output = axf::fuzz::inputFilePath("cpa-import-fuzz-out");
        try {
            KORVELT::import::CPAImporter front;
            for (const auto& source : front.getMaterialSources(path, nullptr, nullptr, nullptr)) {
                const auto importer = source->createImporter(nullptr);
                if (importer == nullptr) continue;
                axf::AxFFile file(std::wstring(output.begin(), output.end()), true, false, false);
                if (file.isOpen()) (void)importer->importMaterial(file, true, false, nullptr, nullptr);
            }
        } catch (const std::exception&) {
            // The legacy reader refuses a damaged file by a throw.
        }
        ::unlink(output.c_str());
    });
    return 0;
}
