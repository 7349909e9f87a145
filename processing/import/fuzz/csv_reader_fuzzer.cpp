// Reads arbitrary bytes as a measurement CSV file and hands out every measurement. A file may
// be refused, and a field that is no number raises the number rule's std::invalid_argument or
// std::out_of_range; nothing else may leave the reader.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "libs/measurement/data/measurement.h"
#include "processing/import/csv_importer.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cxf_fuzz::FuzzFiles files("csv-reader-fuzz");
    files.setInput(data, size);
    KORVELT::import::CSVReader reader;
    try {
        if (!reader.read(files.input)) return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    const std::size_t count = reader.getMeasurementCount();
    for (std::size_t i = 0; i < count; ++i) {
        const auto measurement = reader.getMeasurement(i);
        if (!measurement) __builtin_trap();
        measurement->getName();
        measurement->getNumSamples();
    }
    try {
        reader.getMeasurement(count);
    } catch (const std::out_of_range&) {
        return 0;
    }
    __builtin_trap();
}
