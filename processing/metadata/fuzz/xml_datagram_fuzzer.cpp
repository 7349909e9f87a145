// Discovery datagrams and the other outside XML reach the parser as arbitrary bytes: it must
// fail cleanly, never open a file or an address the document names, and never spend long on
// a small document. Reads what the discovery code reads: the root's tag and its attributes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/metadata/xml_helpers.h"

namespace {
// The discovery server's receive buffer; longer datagrams arrive cut to it.
constexpr std::size_t kDatagramBytes = 2000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kDatagramBytes) size = kDatagramBytes;
    try {
        const KORVELT::XmlDocPtr doc =
            KORVELT::xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
        const xercesc::DOMElement* root = KORVELT::xml::getRootElement(doc);
        std::vector<std::wstring> names;
        KORVELT::xml::getTagName(root);
        KORVELT::xml::getAttributeNames(root, names);
        for (const std::wstring& name : names) KORVELT::xml::getAttribute(root, name, std::wstring());
        KORVELT::xml::getText(root, true);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
