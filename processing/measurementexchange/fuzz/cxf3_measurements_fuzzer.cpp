// Reads arbitrary bytes as a CxF3 file of measurements: every object converts or becomes an
// unsupported measurement, and every converted one is written again through the writer, which
// may refuse it but must not fail otherwise.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "libs/measurement/data/measurement.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/measurementexchange/cxf3_write_adaptor.h"

namespace {

struct InputFile {
    InputFile() {
        fd = ::memfd_create("cxf3-measurements-fuzz-input", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        path = L"/proc/self/fd/" + std::to_wstring(fd);
    }
    int fd = -1;
    std::wstring path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    if (::ftruncate(input.fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(input.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }

    const auto reader = KORVELT::cxf::readCxF3File(input.path);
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
