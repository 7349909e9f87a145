// Legacy BTF file bytes (DFMF, DPVF, SVBRDF and the kinds refused) through the BTF front end,
// its importer and the import of the material into a temporary AxF file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "axf/axf_file.h"
#include "axf/fuzz/fuzz_input_file.h"
#include "processing/import/btf_importer.h"

// HDF5 keeps some allocations of a file it failed to open until the library closes.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    axf::fuzz::withInputFile("btf-import-fuzz", data, size, [](const std::wstring& path) {
        const std::string output = axf::fuzz::inputFilePath("btf-import-fuzz-out");
        try {
            KORVELT::import::BTFImporter front;
            for (const auto& source : front.getMaterialSources(path, nullptr, nullptr, nullptr)) {
                const auto importer = source->createImporter(nullptr);
                if (importer == nullptr) continue;
                axf::AxFFile file(std::wstring(output.begin(), output.end()), true, false, false);
                if (file.isOpen()) (void)importer->importMaterial(file, true, false, nullptr, nullptr);
            }
        } catch (const std::exception&) {
            // The legacy reader may refuse a damaged file by a throw.
        }
        ::unlink(output.c_str());
    });
    return 0;
}
