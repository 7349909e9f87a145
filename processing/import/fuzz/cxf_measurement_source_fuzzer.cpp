// Opens arbitrary bytes as a CxF file through the CxF front end's measurement source and walks
// it as the spectro importer does, then through the importer itself. The adaptor turns what it
// cannot convert into unsupported entries, so nothing may throw but the index past the end.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "libs/measurement/data/measurement.h"
#include "processing/import/cxf_importer.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"

namespace {

class AcceptAll : public KORVELT::import::MaterialSourceFilter {
public:
    bool accepts(const std::string&) const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cxf_fuzz::FuzzFiles files("cxf-source-fuzz");
    files.setInput(data, size);
    KORVELT::import::CxF_importer importer;
    const auto source = importer.createMeasurementSource(files.input);
    if (!source) return 0;
    const std::size_t count = source->getMeasurementCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (!source->getMeasurement(i)) __builtin_trap();
    }
    try {
        source->getMeasurement(count);
        __builtin_trap();
    } catch (const std::out_of_range&) {
    }
    AcceptAll all;
    importer.getMaterialSources(files.input, &all, nullptr, nullptr);
    return 0;
}
