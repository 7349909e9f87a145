/*
 * Deflates one buffer as a single zlib stream, gathering the output in 64 KiB pieces, then copies
 * the result into a malloc block of the exact size.
 */
#include "libs/imageio/detail/png_compressor.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ov::detail {

unsigned char* compressPngData(unsigned char* data, int length, int* outLength, int /*quality*/) {
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib error on deflateInit()");
    // Runs deflateEnd on every way out, including the throws below and a failed vector allocation.
    struct End {
        z_stream& s;
        ~End() { deflateEnd(&s); }
    } end{stream};

    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(length > 0 ? length : 0));
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(length > 0 ? length : 0);
    unsigned char chunk[65536];
    // All input is supplied up front, so a chunk with room left means the stream has ended; a
    // completely filled one may have more output waiting behind it.
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        const int result = deflate(&stream, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END) throw std::runtime_error("zlib error on deflate()");
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0);

    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("zlib error on deflate()");
    auto* block = static_cast<unsigned char*>(std::malloc(out.empty() ? 1 : out.size()));
    if (!block) throw std::bad_alloc();
    if (!out.empty()) std::memcpy(block, out.data(), out.size());
    *outLength = static_cast<int>(out.size());
    return block;
}

}  // namespace ov::detail
