// The fuzz targets' files: the input bytes go through an in-memory file, so a reader's
// regular-file and size checks run as for a file on disk, and written files go to a
// temporary folder that is removed at exit.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace cxf_fuzz {

class FuzzFiles {
public:
    explicit FuzzFiles(const char* name) {
        fd = ::memfd_create(name, MFD_CLOEXEC);
        if (fd < 0) std::abort();
        input = L"/proc/self/fd/" + std::to_wstring(fd);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
    }
    ~FuzzFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Replaces the input file's content with the bytes.
    void setInput(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(fd, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }

    std::wstring output(const char* name) const { return (folder / name).wstring(); }

    int fd = -1;
    std::wstring input;
    std::filesystem::path folder;
};

}  // namespace cxf_fuzz
