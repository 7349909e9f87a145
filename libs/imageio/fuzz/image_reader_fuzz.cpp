// Fuzz target of the image reading front end: stb's formats, BPR and OpenEXR from one byte
// block. The front end turns every failure into a null result, so nothing may escape.
#include "libs/imageio/image_front_end.h"
#include "libs/imageio/fuzz/bpr_fuzz_limit.h"

#include <OpenEXR/ImfHeader.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Claimed sizes far beyond what a few kilobytes can hold only trip libFuzzer's memory
    // limit inside OpenEXR; its own size limit stops them at the header.
    Imf::Header::setMaxImageSize(4096, 4096);
    Imf::Header::setMaxTileSize(4096, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (isHugeBprImage(data, size)) return 0;
    const auto image = ov::readImage(reinterpret_cast<const std::byte*>(data), size);
    if (image && image->isEmpty() && image->getValueCount() != 0) __builtin_trap();
    return 0;
}
