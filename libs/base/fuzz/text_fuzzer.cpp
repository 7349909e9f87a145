// Feeds arbitrary bytes to the readers of outside text: base64, number parsing and the UTF-8
// and UTF-32 converters. Decoding must never crash, and what decodes must encode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/base/base64.h"
#include "libs/base/string_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto bytes = ov::decode_base64_to_uint8(text)) {
        const auto again = ov::decode_base64_to_uint8(ov::encode_base64(*bytes));
        if (!again || *again != *bytes) std::abort();
    }

    double d = 0;
    (void)ov::detail::from_chars(text.data(), text.data() + text.size(), d);
    float f = 0;
    (void)ov::detail::from_chars(text.data(), text.data() + text.size(), f);
    const std::wstring wide = ov::from_utf8(text);
    (void)ov::from_string<std::optional<double>>(wide);
    (void)ov::from_string<std::optional<long long>>(text);

    if (ov::from_utf8(ov::to_utf8(wide)) != wide) std::abort();
    // UTF-16 units survive the way through wide text (two wide surrogate halves do not: they
    // become one code point, as they would have been on the original platform).
    const std::u16string units = ov::to_u16string(wide);
    if (ov::to_u16string(ov::to_wstring(units)) != units) std::abort();
    try {
        (void)ov::to_wstring(ov::to_u32string(wide));
    } catch (const std::range_error&) {
    }
    return 0;
}
