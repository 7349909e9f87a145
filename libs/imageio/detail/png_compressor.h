// The zlib compressor that stb_image_write uses for PNG data: zlib's best compression instead
// of stb's own deflate. The result is a block of the C allocator (the caller frees it).
#pragma once

namespace ov::detail {

// `quality` is stb's PNG compression level; it has no effect. std::runtime_error
// "zlib error on deflateInit()" or "zlib error on deflate()" when zlib fails.
unsigned char* compressPngData(unsigned char* data, int length, int* outLength, int quality);

}  // namespace ov::detail
