// A thin reader of short XML texts held in memory (the progress lines that external programs
// print: an element with a "percent" attribute and a text). Every XML problem becomes a
// FileFormatException with a readable message. The parser comes from the XML helpers, so it
// never reads an external DTD or entity and limits entity expansion.
#pragma once

#include <memory>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class HandlerBase;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace Libraries::Basics::XML {

// Refers to an element of a document owned by an XmlParser; it must not outlive the parser.
class XmlElement {
public:
    explicit XmlElement(const xercesc::DOMElement* element) : element_(element) {}

    std::wstring getTagName() const;
    // The value, white space trimmed at both ends; FileFormatException when it is missing.
    std::wstring getAttribute(const std::wstring& name) const;
    // getAttribute read as a number; FileFormatException when it is not one.
    double getDoubleAttribute(const std::wstring& name) const;
    // The text of the element and all its descendants, trimmed.
    std::wstring getText() const;

private:
    const xercesc::DOMElement* element_;
};

class XmlParser {
public:
    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Parses the text as UTF-16; the document replaces that of the previous parse.
    void parse(const std::wstring& text);
    // The document element of the last successful parse.
    std::shared_ptr<XmlElement> getRootElement() const;

private:
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
    std::unique_ptr<xercesc::HandlerBase> errorHandler_;
};

namespace detail {

// The attribute number rule: ASCII ("?" for anything else), leading white space, at most one
// "+" not followed by a sign, then a number that must reach the end of the text.
bool readDouble(const std::wstring& text, double& value);

}  // namespace detail

}  // namespace Libraries::Basics::XML
