// Material descriptions arrive in customers' material packages: any XML must convert into an
// in-memory document, and update it again, without a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "axf/document.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_material_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xml = KORVELT::xml;
    KORVELT::XmlDocPtr parsed;
    try {
        parsed = xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    static const xml::XmlTagMap tags{{"Tag", "Entry"}};
    static const xml::XmlValueMap values{{{"Entry", L"old"}, L"new"}};
    axf::AxFDocument document("root", "com.orvane.MetaData");
    try {
        xml::convertXmlToDocument(xml::getRootElement(parsed), document.root, tags, values, "com.orvane.MetaData");
        xml::updateDocumentFromXml(xml::getRootElement(parsed), document.root, tags, values, "com.orvane.MetaData");
    } catch (const std::runtime_error&) {
        // A forced conversion into an existing property of another type is refused.
    }
    return 0;
}
