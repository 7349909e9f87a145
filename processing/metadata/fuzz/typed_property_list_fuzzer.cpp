// Settings files are edited by hand: every typed-list reader must fail on bad entries with its
// documented exceptions only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>

#include "processing/metadata/typed_property_lists.h"

// The names to look up are taken from the document itself, so the readers reach entries that exist
// and go on to parse their values, instead of stopping at a failed search.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xml = KORVELT::xml;
    KORVELT::XmlDocPtr document;
    try {
        document = xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const xercesc::DOMElement* list = xml::getRootElement(document);
    std::list<xercesc::DOMElement*> entries;
    xml::findChildElements(list, entries, std::wstring());
    for (const xercesc::DOMElement* entry : entries) {
        const std::wstring name = xml::getAttribute(entry, L"name", std::wstring());
        std::wstring text;
        std::string latin1;
        double number = 0;
        std::array<double, 3> vector{};
        std::array<double, 9> matrix{};
        float value = 0;
        // The two string readers stand outside any try block: an exception from them leaves the
        // function and ends the run as a finding. The readers that may throw each have their own
        // block, so one failure does not skip the next.
        xml::readStringEntry(list, name, text, true);
        xml::readLatin1StringEntry(list, name, latin1, true);
        // The number readers' failures are std::logic_error, std::system_error or std::runtime_error.
        try {
            xml::readNumberEntry(list, name, number, true);
        } catch (const std::exception&) {
        }
        try {
            xml::readVec3Entry(list, name, vector, true);
        } catch (const std::exception&) {
        }
        try {
            // The parity of the name's length chooses the last argument, so the input reaches both
            // settings: "ab" passes true and "abc" false.
            xml::readMat33Entry(list, name, matrix, true, name.size() % 2 == 0);
        } catch (const std::exception&) {
        }
        try {
            xml::readFloatAttribute(entry, L"value", value, true);
        } catch (const std::exception&) {
        }
        xml::readStringAttribute(entry, L"name", text, true);
    }
    return 0;
}
