// What the CxF document readers share: parsing a file's bytes with the project's parser,
// finding elements of one namespace, and reading the xs texts of numbers and booleans.
// Included only by the readers' sources, so Xerces stays out of every public header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <xercesc/dom/DOM.hpp>

#include "processing/measurementexchange/lmx_runtime.h"
#include "processing/metadata/xml_helpers.h"

namespace lmx::detail {

using xercesc::DOMElement;

// A value the document cannot hold; ends the read with ELMX_BAD_VALUE.
struct BadValue {};

// Every parser comes from createParser, which reads no DTD or entity from outside and bounds
// entity expansion; null for bytes with any fatal error.
KORVELT::XmlDocPtr parseBytes(const std::string& bytes);

inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool sameText(const XMLCh* text, std::string_view ascii);

bool isElementOf(const DOMElement* element, std::u16string_view namespaceUri, std::string_view localName);

template <class F>
void forEachChildOf(const DOMElement* parent, std::u16string_view namespaceUri, std::string_view localName,
                    F&& visit) {
    for (DOMElement* child = parent->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
        if (isElementOf(child, namespaceUri, localName)) visit(*child);
    }
}

const DOMElement* firstChildOf(const DOMElement* parent, std::u16string_view namespaceUri,
                               std::string_view localName);

std::wstring textOf(const DOMElement& element);

// Numbers: xs lexical forms, surrounded by white space; "INF", "-INF" and "NaN" included.
std::string trimmedAscii(const std::wstring& text);

double toDouble(const std::string& text);
double toDouble(const std::wstring& text);

std::int64_t toInt64(const std::wstring& text);

template <class Int>
Int toInteger(const std::wstring& text) {
    const std::int64_t value = toInt64(text);
    // Compares signed with signed and unsigned with unsigned: negative values fit signed types only.
    if (!std::in_range<Int>(value)) throw BadValue{};
    return static_cast<Int>(value);
}

bool toBoolean(const std::wstring& text);

}  // namespace lmx::detail
