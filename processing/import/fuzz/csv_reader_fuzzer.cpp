// Reads arbitrary bytes as a measurement CSV file and hands out every measurement. A file may
// be refused, a field that is no number raises the number rule's std::invalid_argument or
// std::out_of_range, a value that is not finite its own error, and wavelengths that make no
// spectrum a std::runtime_error that names the wavelength; nothing else may leave the reader.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "libs/measurement/data/measurement.h"
#include "processing/import/csv_importer.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"
#include "processing/utils/text_conversion.h"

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
    } catch (const KORVELT::utils::NonFiniteValueError&) {
        return 0;
    } catch (const std::runtime_error& e) {
        // Wavelength headers that make no spectrum.
        if (std::string_view(e.what()).rfind("Wavelength \"", 0) != 0) __builtin_trap();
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
