// The primitive records of scene files: compressed data blocks ("blobs": a u16 kind, 1 bzip2 or
// 2 zlib, a u64 compressed size and the stream), length-prefixed strings and escaped object
// names. All numbers are little-endian without gaps; the streams are opened in binary mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace KORVELT::quenvo {

// Decompresses one blob into `destination`, which must then hold exactly `capacity` bytes. A
// size of 0 reads nothing more and leaves the destination untouched. Failures are
// std::runtime_error "IO error" (also a size beyond the bytes left, before any allocation),
// "Unsupported compression", "zlib failed to decompress" or "BZ2_bzBuffToBuffDecompress
// failed" (also fewer bytes than the capacity, and sizes or capacities above 0xFFFFFFFF).
void readBlob(std::istream& in, void* destination, std::uint64_t capacity);
// The same into a vector that grows as the data decompresses, so that a capacity read from a
// file is never allocated before the data bears it out.
void readBlob(std::istream& in, std::vector<unsigned char>& destination, std::uint64_t capacity);

// One zlib blob at level 5: "Deflate error: %d" for a failed deflate, "IO error" for a failed
// stream, "Blob too large" above 0xFFFFFFFF bytes (the decompressors take 32-bit sizes).
void writeCompressedBlob(std::ostream& out, const void* source, std::uint64_t byteCount);

// A u32 length (at most 0x6400000, else "File corrupt") and that many bytes; "IO error" for a
// failed stream or a length beyond the bytes left.
std::string readString(std::istream& in);
// readString, then unescapeCharacters.
std::wstring readWideString(std::istream& in);
// The name escaped for stored item names, cut at 0x6400000 bytes; the stream is not examined.
void writeString(std::ostream& out, const std::wstring& name);

// The prefix, each byte one character, then the name ("Writing object " + name).
std::wstring prefixedName(const char* prefix, const std::wstring& name);

// Fixed-width values in their memory form (the host is little-endian). A failed read leaves
// the value as it was.
template <class T>
void writeRaw(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}
template <class T>
void readRaw(std::istream& in, T& value) {
    T read;
    std::memcpy(&read, &value, sizeof(T));
    if (in.read(reinterpret_cast<char*>(&read), sizeof(T))) value = read;
}

}  // namespace KORVELT::quenvo
