// The file-reading fuzz targets hand each input to their walk as a file of this process, removed
// afterwards.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace axf::fuzz {

// A name of this process in $TMPDIR (or /tmp).
inline std::string inputFilePath(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + prefix + "-" +
           std::to_string(::getpid()) + ".axf";
}

// The walk gets the file's name as a wide string, as the AxF store takes it.
template <class Walk>
void withInputFile(const char* prefix, const std::uint8_t* data, std::size_t size, Walk&& walk) {
    const std::string path = inputFilePath(prefix);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    walk(std::wstring(path.begin(), path.end()));
    ::unlink(path.c_str());
}

}  // namespace axf::fuzz
