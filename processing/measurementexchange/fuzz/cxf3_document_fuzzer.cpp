// Reads arbitrary bytes as a CxF3 and as a CxF2 file; a document that reads must write, and
// what it writes must read again.
#include <cstdint>
#include <cstdlib>

#include "processing/measurementexchange/cxf2_document.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cxf_fuzz::FuzzFiles files("cxf-document-fuzz");
    static const std::wstring output = files.output("written.cxf");
    files.setInput(data, size);

    cc::CxF document;
    if (document.unmarshal(files.input.c_str()) == lmx::ELMX_OK) {
        const lmx::elmx_error written = document.writeFile(output.c_str());
        // Only a colour value of an element this model does not know has no written form.
        if (written != lmx::ELMX_OK && written != lmx::ELMX_VALUE_NOT_SET) std::abort();
        cc::CxF again;
        if (written == lmx::ELMX_OK && again.unmarshal(output.c_str()) != lmx::ELMX_OK) std::abort();
    }

    swatchml_v2::CxF cxf2;
    if (cxf2.unmarshal(lmx::c_xml_reader_file(files.input)) == lmx::ELMX_OK) {
        // Every value that reads has a written form.
        if (cxf2.writeFile(output.c_str()) != lmx::ELMX_OK) std::abort();
        swatchml_v2::CxF again;
        if (again.unmarshal(lmx::c_xml_reader_file(output)) != lmx::ELMX_OK) std::abort();
    }
    return 0;
}
