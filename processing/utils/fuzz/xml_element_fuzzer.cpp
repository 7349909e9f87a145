// Feeds arbitrary text to the XML element reader as an external program's progress line would
// arrive: bytes as UTF-8 text, then the root element's attribute, number and text readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/base/string_conversion.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/xml_element_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = ov::from_utf8(reinterpret_cast<const char*>(data), size);
    Libraries::Basics::XML::XmlParser parser;
    try {
        parser.parse(text);
        const auto root = parser.getRootElement();
        (void)root->getTagName();
        (void)root->getText();
        for (const wchar_t* name : {L"percent", L"type", L""}) {
            try {
                (void)root->getAttribute(name);
                (void)root->getDoubleAttribute(name);
            } catch (const Libraries::Basics::Exceptions::FileFormatException&) {
            }
        }
    } catch (const Libraries::Basics::Exceptions::FileFormatException&) {
    }
    return 0;
}
