// Opens arbitrary bytes as a file through the read factory, as the importers do, and converts
// every measurement: nothing may throw but the conversion's own unsupported entries.
#include <cstdint>

#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cxf_fuzz::FuzzFiles files("cxf-adaptor-fuzz");
    files.setInput(data, size);
    const auto adaptor = KORVELT::cxf::createCxFReadAdaptor(files.input);
    if (!adaptor) return 0;
    const std::uint64_t count = adaptor->getNumMeasurements();
    for (std::uint64_t i = 0; i < count; ++i) {
        adaptor->getMeasurementName(i);
        adaptor->getMeasurement(i);
    }
    return 0;
}
