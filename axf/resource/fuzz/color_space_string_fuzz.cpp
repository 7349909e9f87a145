// Colour-space strings from measurement files and matrix names, in both parsing modes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "axf/resource/color_space_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const axf::resource::RgbColorSpace strict = axf::resource::parseColorSpaceString(text, true);
    const axf::resource::RgbColorSpace lenient = axf::resource::parseColorSpaceString(text, false);
    // Whatever strict parsing accepts, lenient parsing accepts the same way.
    if (strict.valid && !(lenient.valid && lenient.space == strict.space)) __builtin_trap();
    return 0;
}
