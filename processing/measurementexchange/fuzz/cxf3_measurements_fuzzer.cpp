// Reads arbitrary bytes as a CxF3 file of measurements: every object converts or becomes an
// unsupported measurement, and every converted one is written again through the writer, which
// may refuse it but must not fail otherwise.
#include <cstdint>
#include <exception>

#include "libs/measurement/data/measurement.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/measurementexchange/cxf3_write_adaptor.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cxf_fuzz::FuzzFiles files("cxf3-measurements-fuzz");
    files.setInput(data, size);

    const auto reader = KORVELT::cxf::readCxF3File(files.input);
    if (!reader) return 0;
    KORVELT::cxf::CxF3WriteAdaptor writer;
    for (std::uint64_t i = 0; i < reader->getNumMeasurements(); ++i) {
        (void)reader->getMeasurementName(i);
        const auto read = reader->getMeasurement(i);
        const auto* measurement = dynamic_cast<const ov::measurement::Measurement*>(read.get().get());
        if (measurement == nullptr) continue;
        try {
            writer.addMeasurement(*measurement);
        } catch (const std::exception&) {
            // A refusal; what the fuzzer looks for is memory and arithmetic faults.
        }
    }
    return 0;
}
