// Fitting data shaped by the bytes (image sizes and values, model, mask), written by our store
// into an AxF file in the temporary folder, then read back into a record whose image sizes the
// bytes choose too. Mismatches must come back as false; anything else is a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include <boost/make_shared.hpp>

#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/fuzz/fuzz_bytes.h"

namespace {

using namespace KORVELT::fitting::svbrdffitting;
using Texture = KORVELT::utils::Texture<float>;

using fuzz::Bytes;

// Mostly the given size, sometimes another, sometimes none.
TexturePtr makeImage(Bytes& bytes, std::uint64_t width, std::uint64_t height, std::uint64_t channels, bool fill) {
    // The low three bits choose the deviation: 0 to 3 keep the requested size, 4 changes the
    // channels, 5 the height, 6 the width, and 7 gives no image. The higher bits supply the new
    // size: 14 is case 6 with 14 / 8 = 1, so width 2.
    const std::uint8_t shape = bytes.next();
    if (shape % 8 == 7) return {};
    if (shape % 8 == 6) width = 1 + shape / 8 % 3;
    if (shape % 8 == 5) height = 1;
    if (shape % 8 == 4) channels = 1 + shape / 8 % 4;
    auto image = boost::make_shared<Texture>(width, height, 1, channels);
    // True for shape bytes 64 to 127. One byte then fills the whole image, leaving the rest of the
    // input for later images.
    const bool uniform = shape / 64 == 1;
    // Read even when the image is not filled, so it always takes a byte. Values run from 0 to just
    // under 2, so some exceed 1: byte 200 gives 1.5625.
    const float first = static_cast<float>(bytes.next()) / 128.0f;
    for (std::uint64_t i = 0; i < image->getValueCount(); ++i)
        image->data()[i] = !fill ? 0.0f : uniform ? first : static_cast<float>(bytes.next()) / 128.0f;
    return image;
}

void makeRecord(Bytes& bytes, FittingData& data, bool fill) {
    // Separate declarators are evaluated left to right, which fixes the byte order as width,
    // height, channels. Sizes stay at 1 to 4 pixels a side.
    const std::uint64_t w = 1 + bytes.next() % 4, h = 1 + bytes.next() % 4, c = 1 + bytes.next() % 3;
    data.normal = makeImage(bytes, w, h, 3, fill);
    data.diffuse = makeImage(bytes, w, h, c, fill);
    data.specular = makeImage(bytes, w, h, c, fill);
    // The channel count is an argument, so its byte is consumed before the shape byte that
    // makeImage reads.
    data.lobe = makeImage(bytes, w, h, 1 + bytes.next() % 2, fill);
    data.fresnel = makeImage(bytes, w, h, c, fill);
    data.anisorot = makeImage(bytes, w, h, 1, fill);
    data.sheen = makeImage(bytes, w, h, c, fill);
    data.sheenLobe = makeImage(bytes, w, h, 1, fill);
    data.alpha = makeImage(bytes, w, h, 1, fill);
    data.ccNormal = makeImage(bytes, w, h, 3, fill);
    data.ccIor = makeImage(bytes, w, h, 1, fill);
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        // The process id keeps fuzzers running in parallel from writing to each other's file.
        const auto p = std::filesystem::temp_directory_path() / ("fitting-data-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{data, size};
    // Bits 0 and 1 decide whether a model is set, 8 asks for a mask, 16 for an alpha override, 32
    // unpremultiplies diffuse, 64 reads by name and 128 multiplies by alpha. The value 89 = 64 +
    // 16 + 8 + 1 sets a model, both images and the name.
    const std::uint8_t options = bytes.next();
    const std::uint8_t code = bytes.next();
    KORVELT::brdf::BrdfModelInfo model;  // unset for options % 4 == 0
    if (options % 4 != 0) {
        try {
            model = KORVELT::brdf::BrdfModelInfo(static_cast<KORVELT::brdf::BRDFModel>(code % 71));
        } catch (const std::exception&) {
            // A code the model constructor rejects ends the input before any image is built.
            return 0;
        }
    }
    FittingData written;
    makeRecord(bytes, written, true);
    TexturePtr mask;
    // Sized after the diffuse image, which may itself deviate from the record, and makeImage may
    // alter it once more.
    if ((options & 8) != 0 && written.diffuse) mask = makeImage(bytes, written.diffuse->getWidth(),
                                                                written.diffuse->getHeight(), 1, true);
    TexturePtr alphaOverride;
    if ((options & 16) != 0 && written.diffuse)
        alphaOverride = makeImage(bytes, written.diffuse->getWidth(), written.diffuse->getHeight(), 1, true);
    const std::string path = (folder() / "fuzz.axf").string();
    try {
        // A false result or an exception ends the input here, so reading back happens only after a
        // reported success.
        if (!writeFittingDataToAxF(written, path, "m", {10.0, 10.0}, &model, alphaOverride.get(), mask.get(),
                                   (options & 32) != 0))
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    FittingData read;
    // Sizes come from the bytes that follow, independently of what was written; the zeroed images
    // are there to be filled by the reader.
    makeRecord(bytes, read, false);
    try {
        // The result is ignored because both outcomes are legitimate: sizes may or may not match.
        // An empty name takes the first material instead of looking up "m".
        read.readFromAxF(path, (options & 64) != 0 ? "m" : "", 0, (options & 128) != 0);
    } catch (const std::exception&) {
    }
    return 0;
}
