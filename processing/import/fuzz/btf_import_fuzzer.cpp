// Legacy BTF file bytes (DFMF, DPVF, SVBRDF and the kinds refused) through the BTF front end,
// its importer and the material import, with the representation's decoder and sampler.
#include "processing/import/btf_importer.h"
#include "processing/import/fuzz/legacy_import_fuzz.h"

#include <omp.h>

// HDF5 keeps some allocations of a file it failed to open until the library closes.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

// Threads share the coverage counters, so the parallel loops of the sampler's table and its
// factorisation run slower on several threads than on one under the instrumentation: one
// thread keeps an input's time the same on any machine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    omp_set_num_threads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORVELT::import::fuzz::importBytes<KORVELT::import::BTFImporter>("btf-import-fuzz", data, size);
    return 0;
}
