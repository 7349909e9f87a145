/*
 * Turns file bytes into a DOM tree, finds elements by namespace and local name, and converts their
 * text to numbers and booleans. Parse failures come back as null, but a bad value throws BadValue,
 * so callers handle the two separately.
 */
#include "processing/measurementexchange/detail/xml_reading.h"

#include <exception>

#include "libs/base/string_conversion.h"

namespace lmx::detail {

KORVELT::XmlDocPtr parseBytes(const std::string& bytes) {
    try {
        return KORVELT::xml::parseXmlBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<std::uint32_t>(bytes.size()));
    } catch (const std::exception&) {
        // Parser exceptions stop here, so a caller only has to test for null.
        return nullptr;
    }
}

bool sameText(const XMLCh* text, std::string_view ascii) {
    if (text == nullptr) return false;
    std::size_t i = 0;
    for (; text[i] != 0; ++i) {
        // The length test comes first, so ascii is never indexed past its end.
        if (i == ascii.size() || text[i] != static_cast<XMLCh>(ascii[i])) return false;
    }
    // Refuses a text that is only a prefix: "Lab" against "LabX" stops at 3, not 4.
    return i == ascii.size();
}

bool isElementOf(const DOMElement* element, std::u16string_view namespaceUri, std::string_view localName) {
    const XMLCh* uri = element->getNamespaceURI();
    // An element without a namespace has a null URI and never matches.
    return uri != nullptr && std::u16string_view(uri) == namespaceUri && sameText(element->getLocalName(), localName);
}

const DOMElement* firstChildOf(const DOMElement* parent, std::u16string_view namespaceUri,
                               std::string_view localName) {
    for (DOMElement* child = parent->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
        if (isElementOf(child, namespaceUri, localName)) return child;
    }
    return nullptr;
}

std::wstring textOf(const DOMElement& element) { return KORVELT::xml::toWString(element.getTextContent()); }

std::string trimmedAscii(const std::wstring& text) {
    // A non-ASCII character becomes '?', so it cannot pass as a digit or a blank.
    std::string ascii = ov::to_plain_ascii_string(text, '?');
    std::size_t first = 0, last = ascii.size();
    while (first < last && isXmlSpace(ascii[first])) ++first;
    while (last > first && isXmlSpace(ascii[last - 1])) --last;
    return ascii.substr(first, last - first);
}

double toDouble(const std::string& text) {
    double value = 0.0;
    const auto result = ov::detail::parse_number(text, value);
    // A magnitude beyond the type reads as infinity or zero, as the xs types round.
    if (!result.complete || (result.ec != std::errc{} && result.ec != std::errc::result_out_of_range) ||
        text.empty())
        throw BadValue{};
    return value;
}

double toDouble(const std::wstring& text) { return toDouble(trimmedAscii(text)); }

std::int64_t toInt64(const std::wstring& text) {
    std::int64_t value = 0;
    const auto result = ov::detail::parse_number(trimmedAscii(text), value);
    if (!result.complete || result.ec != std::errc{}) throw BadValue{};
    return value;
}

bool toBoolean(const std::wstring& text) {
    const std::string t = trimmedAscii(text);
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    throw BadValue{};
}

}  // namespace lmx::detail
