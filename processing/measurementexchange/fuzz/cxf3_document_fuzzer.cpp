// Reads arbitrary bytes as a CxF3 file; a document that reads must write, and what it writes
// must read again. The bytes go through an in-memory file, so the reader's regular-file and
// size checks run as for a file on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "processing/measurementexchange/cxf3_document.h"

namespace {

struct Files {
    Files() {
        fd = ::memfd_create("cxf3-fuzz-input", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        input = L"/proc/self/fd/" + std::to_wstring(fd);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/cxf3-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        output = (folder / "written.cxf").wstring();
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    int fd = -1;
    std::wstring input;
    std::filesystem::path folder;
    std::wstring output;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Files files;
    if (::ftruncate(files.fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(files.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }

    cc::CxF document;
    if (document.unmarshal(files.input.c_str()) != lmx::ELMX_OK) return 0;
    const lmx::elmx_error written = document.writeFile(files.output.c_str());
    // Only a colour value of an element this model does not know has no written form.
    if (written == lmx::ELMX_VALUE_NOT_SET) return 0;
    if (written != lmx::ELMX_OK) std::abort();
    cc::CxF again;
    if (again.unmarshal(files.output.c_str()) != lmx::ELMX_OK) std::abort();
    return 0;
}
