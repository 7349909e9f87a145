// Document values made from outside text: every type key's reading and the date recognition,
// on arbitrary UTF-8 text.
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "axf/document_value.h"
#include "libs/base/string_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = ov::from_utf8(reinterpret_cast<const char*>(data), size);
    static const wchar_t* const keys[] = {L"",        L"Boolean", L"Integer",     L"Decimal",   L"String",
                                          L"Enumeration", L"DateTime", L"ArrayString", L"boolean", L"Vec2D"};
    for (const wchar_t* key : keys) {
        const axf::AxFDocValue value = axf::AxFDocValue::fromText(text, key);
        std::wstring out;
        (void)value.toText(out);
        bool b = false;
        (void)value.toBool(b, false);
        float f = 0;
        (void)value.toFloat(f, 0);
        axf::AxFDocValue target = std::vector<float>{};
        try {
            axf::convertDocValue(target, value, L"fuzz.value");
        } catch (const std::runtime_error&) {
            // a Boolean has no float-array form
        }
    }
    boost::posix_time::ptime date;
    (void)axf::parseDocDate(text, date);
    return 0;
}
