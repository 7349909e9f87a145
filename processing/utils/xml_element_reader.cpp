#include "processing/utils/xml_element_reader.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "libs/base/string_conversion.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Basics::XML {

namespace {

using Exceptions::FileFormatException;

using KORVELT::xml::trimmed;

// "%s" from left to right.
std::wstring fill(const std::wstring& format, std::initializer_list<std::wstring> values) {
    std::wstring out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

[[noreturn]] void throwFormatError(const std::wstring& detail) { throw FileFormatException({}, detail); }

}  // namespace

namespace detail {

bool readDouble(const std::wstring& text, double& value) {
    const std::string ascii = ov::to_plain_ascii_string(text, '?');
    double parsed = 0.0;
    const auto result = ov::detail::parse_number(ascii, parsed);
    if (result.ec != std::errc{} || !result.complete) return false;
    value = parsed;
    return true;
}

}  // namespace detail

std::wstring XmlElement::getTagName() const { return KORVELT::xml::toWString(element_->getTagName()); }

std::wstring XmlElement::getAttribute(const std::wstring& name) const {
    const std::u16string xmlName = KORVELT::xml::toXmlString(name);
    const xercesc::DOMAttr* attribute = element_->getAttributeNode(xmlName.c_str());
    if (attribute == nullptr || attribute->getValue() == nullptr)
        throwFormatError(fill(L"Element \"%s\" has no attribute \"%s\"", {getTagName(), name}));
    return trimmed(KORVELT::xml::toWString(attribute->getValue()));
}

double XmlElement::getDoubleAttribute(const std::wstring& name) const {
    const std::wstring text = getAttribute(name);
    double value = 0.0;
    if (!detail::readDouble(text, value))
        throwFormatError(fill(L"The attribute \"%s\" of element \"%s\" has an invalid double value \"%s\"",
                              {name, getTagName(), text}));
    return value;
}

std::wstring XmlElement::getText() const { return trimmed(KORVELT::xml::toWString(element_->getTextContent())); }

XmlParser::XmlParser()
    : parser_(KORVELT::xml::createParser()), errorHandler_(std::make_unique<xercesc::HandlerBase>()) {
    // HandlerBase throws fatal errors as located parse errors and ignores the rest, so a text
    // without DTD or schema parses although validation is "always".
    parser_->setErrorHandler(errorHandler_.get());
}

XmlParser::~XmlParser() {
    // The parser goes first: it keeps a pointer to the handler.
    parser_.reset();
}

void XmlParser::parse(const std::wstring& text) {
    const std::u16string units = KORVELT::xml::toXmlString(text);
    try {
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(units.data()),
                                          units.size() * sizeof(char16_t), "Source", false);
        source.setEncoding(xercesc::XMLUni::fgUTF16EncodingString);
        parser_->parse(source);
    } catch (const xercesc::SAXParseException& e) {
        throwFormatError(L"XML format error: " + KORVELT::xml::toWString(e.getMessage()) + L" at line " +
                         std::to_wstring(e.getLineNumber()) + L", column " + std::to_wstring(e.getColumnNumber()));
    } catch (const xercesc::XMLException& e) {
        throwFormatError(L"XML format error: " + KORVELT::xml::toWString(e.getMessage()));
    } catch (const xercesc::DOMException& e) {
        throwFormatError(L"XML format error: " + KORVELT::xml::toWString(e.getMessage()));
    } catch (const xercesc::SAXException& e) {
        throwFormatError(L"XML format error: " + KORVELT::xml::toWString(e.getMessage()));
    } catch (...) {
        throwFormatError(L"XML format error");
    }
}

std::shared_ptr<XmlElement> XmlParser::getRootElement() const {
    const xercesc::DOMDocument* document = parser_->getDocument();
    const xercesc::DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
    if (root == nullptr) throwFormatError(L"XML format error");
    return std::make_shared<XmlElement>(root);
}

}  // namespace Libraries::Basics::XML
