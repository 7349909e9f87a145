// Parses the input as a legacy measurement header with the decoders' defaults. Errors of the
// header are exceptions; anything else (a crash, a sanitizer report, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "processing/legacy/measurement_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static KORVELT::legacy::MeasurementHeader header;
    const KORVELT::legacy::MeasurementHeaderDefaults defaults{{0.05615234375f, 0.05615234375f}, 0.0f, 0};
    try {
        header.parseXml(std::string(reinterpret_cast<const char*>(data), size), defaults);
    } catch (const std::exception&) {
    }
    return 0;
}
