// Fuzz target of the BPR reader: any byte block, read with every forced value type.
#include "libs/imageio/bpr_reader.h"
#include "libs/imageio/fuzz/bpr_fuzz_limit.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (isHugeBprImage(data, size)) return 0;
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    // Pass 0 keeps the reader's defaults and passes 1 to 3 each turn on one forced type. The
    // reader is built anew in each pass, so no setting or image carries over.
    for (int forced = 0; forced < 4; ++forced) {
        ov::ImageReaderBPR reader;
        if (forced == 1) reader.setForceReadingAsByte(true);
        if (forced == 2) reader.setForceReadingAs16Bit(true);
        if (forced == 3) reader.setForceReadingAsNormRangeFloat(true);
        try {
            if (reader.readMemory(bytes, size)) {
                const auto image = reader.releaseImage();
                // A successful read must leave an image whose emptiness agrees with its value
                // count; the trap aborts the process, which libFuzzer reports as a crash.
                if (!image || image->isEmpty() != (image->getValueCount() == 0)) __builtin_trap();
            }
        } catch (const std::exception&) {
        }
    }
    return 0;
}
