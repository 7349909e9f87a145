// The processing library's thin layer over the Xerces-C DOM: the platform set up once per
// process, XML parsed from memory into shared documents, new documents, serialisation to
// ISO-8859-1 or UTF-8, fragment injection and the element helpers every XML reader uses.
//
// Every Xerces parser in the project comes from KORVELT::xml::createParser, never from
// `new XercesDOMParser` or any other Xerces factory. The XML read here comes from the network
// (discovery datagrams) and from clients' job parameters and state files, and Xerces with its
// defaults would fetch DTDs and external entities over HTTP or from local files and expand
// nested entities without bound. createParser is the one place that switches that off.
//
// Xerces stays out of this header apart from its tiny definitions header (XMLCh and the
// namespace), because the discovery code includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
class XMLFormatTarget;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace KORVELT {

// A parsed or new XML document, always held by boost::shared_ptr: copies of the pointer share
// one document. A parsed document belongs to the wrapper's parser, a created one to the
// wrapper itself. Elements taken from it are valid only while some copy of the pointer lives.
class XmlDocWrapperClass {
public:
    struct Impl;

    explicit XmlDocWrapperClass(std::unique_ptr<Impl> impl);
    ~XmlDocWrapperClass();
    XmlDocWrapperClass(const XmlDocWrapperClass&) = delete;
    XmlDocWrapperClass& operator=(const XmlDocWrapperClass&) = delete;

    // The owned document when there is one, else the parser's.
    xercesc::DOMDocument* getDocument() const;

private:
    std::unique_ptr<Impl> impl_;
};

using XmlDocPtr = boost::shared_ptr<XmlDocWrapperClass>;

// Serialises one node into the target in the named encoding; pretty printing on request.
// Throws std::runtime_error "Unknown error in xmlSerializeNode" when the serializer fails,
// "Error in xmlSerializeNode: " + message for the library's own exceptions.
void xmlSerializeNode(const xercesc::DOMNode* node, xercesc::XMLFormatTarget* target,
                      const std::string& encoding, bool prettyPrint);

// Parses `xmlText` (one element; the ISO-8859-1 declaration is put in front when the text,
// leading white space removed, does not begin with "<?") and appends its root element as the
// last child of the document's root, after removing the root's children of the same tag
// (ignoring case). Failures: "Error in InjectXml: " + message, "Error parsing XML: " + message.
void InjectXml(const XmlDocPtr& document, const std::string& xmlText);

namespace xml {

// Entity expansions allowed in one document; a nested-entity bomb fails at this count.
inline constexpr std::size_t kEntityExpansionLimit = 100;

// Text that one document's internal entities may expand to, in UTF-16 units: every reference,
// nested ones included, counts its entity's replacement text. Beyond it the parse fails
// ("Entity references expand to more than 1048576 characters of text").
inline constexpr std::size_t kEntityTextLimit = std::size_t{1} << 20;

// Elements nested deeper than this fail the parse ("Elements are nested deeper than 256 levels").
inline constexpr std::size_t kMaxElementDepth = 256;

// Elements with more attributes fail the parse ("An element carries more than 4000 attributes").
// The DOM's attribute map costs the square of their number: at the bound a parse takes a tenth of
// a second, and the CxF fuzz targets, which parse a file up to four times, stay within a fifth of
// libFuzzer's per-input time on a loaded machine.
inline constexpr std::size_t kMaxAttributeCount = 4000;

// Initialises the XML platform on the first call (thread-safe). Every call throws
// std::runtime_error "Fatal error during Xerces initialization: " + message when that
// initialisation failed.
void initializeXerces();

// A new DOM parser with the project's settings: validation "always" with namespaces (validation
// errors go to the caller's error handler, which HandlerBase ignores), no external DTD subset
// or external entity ever read from the network or from files (a document that needs one fails
// with a parse error), at most kEntityExpansionLimit entity expansions and kEntityTextLimit units
// of entity text per document, at most kMaxElementDepth levels of elements and kMaxAttributeCount
// attributes on one element (the last three throw SAXParseException while parsing, whatever the
// error handler).
// Initialises the platform first. Callers install their own error handler; they must not
// install another entity resolver (setEntityResolver or setXMLEntityResolver), re-enable
// default entity resolution or replace the security manager.
std::unique_ptr<xercesc::XercesDOMParser> createParser();

// UTF-16 code units of the XML library <-> wide text, unit for unit (lone surrogates kept).
std::u16string toXmlString(const std::wstring& text);
std::wstring toWString(const XMLCh* text);  // null gives the empty text

// Without the ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end.
std::wstring trimmed(const std::wstring& text);

// Rethrows `error`; the library's XMLException, DOMException and SAXException become
// std::runtime_error with `prefix` + the library's message ("no error message" when it has
// none); anything else passes unchanged.
[[noreturn]] void translateXmlException(std::exception_ptr error, const std::string& prefix);

// Parses the bytes in place (they must live during the call only). `encoding`, when not null,
// overrides the document's own declaration. Errors: "Error parsing XML: " + message.
XmlDocPtr parseXmlBuffer(const unsigned char* bytes, std::uint32_t length,
                         const XMLCh* encoding = nullptr);
// Texts of 4 GiB or more are refused ("Error parsing XML: ..."), as checkXmlLength does.
XmlDocPtr parseXmlString(const std::string& text);
void checkXmlLength(std::size_t length);

XmlDocPtr createDocument(const std::wstring& rootName);
xercesc::DOMElement* getRootElement(const XmlDocPtr& document);

std::string serializeIso88591(const XmlDocPtr& document);
std::string serializeUtf8(const XmlDocPtr& document);

// Null when the parent has no owner document (a document node has none).
// Errors: "Error adding new DOM child: " + message.
xercesc::DOMElement* appendChildElement(xercesc::DOMNode* parent, const std::wstring& tag);

std::wstring getTagName(const xercesc::DOMElement* element);
bool hasAttribute(const xercesc::DOMElement* element, const std::wstring& name);
// The attribute's text, or `defaultValue` when it is missing or empty.
std::wstring getAttribute(const xercesc::DOMElement* element, const std::wstring& name,
                          const std::wstring& defaultValue);
// Clears `names`, then lists the attributes in the order of the library's attribute map.
void getAttributeNames(const xercesc::DOMElement* element, std::vector<std::wstring>& names);
// Nothing without an owner document. Errors: "Error putting attribute '<name>': " + message.
void setAttribute(xercesc::DOMElement* element, const std::wstring& name,
                  const std::wstring& value);

// Direct children only; tags compare ignoring ASCII case. An empty tag finds nothing here but
// every child element in findChildElements, which appends without clearing.
xercesc::DOMElement* findChildElement(const xercesc::DOMElement* parent, const std::wstring& tag);
void findChildElements(const xercesc::DOMElement* parent, std::list<xercesc::DOMElement*>& found,
                       const std::wstring& tag);
// Detaches what findChildElements finds; the nodes stay owned by the document.
void removeChildElements(xercesc::DOMElement* parent, const std::wstring& tag);

// The first text child (CDATA sections skipped) that is not empty, trimmed first when asked.
std::wstring getText(const xercesc::DOMElement* element, bool trim);
// Replaces the first text child's content, or appends a text child when there is none.
void setText(xercesc::DOMElement* element, const std::wstring& text);
// All children replaced by one text node.
void setTextContent(xercesc::DOMNode* node, const std::wstring& text);
// Appends the comment children's texts in order, trimmed when asked, empty ones left out.
void getComments(const xercesc::DOMElement* element, std::vector<std::wstring>& comments,
                 bool trim);

// Orders keys by UTF-16 code unit after upper-casing ASCII letters; keys that differ only in
// ASCII case are equal.
struct CaseInsensitiveLess {
    bool operator()(const std::wstring& left, const std::wstring& right) const;
};
using CaseInsensitiveWStringMap = std::map<std::wstring, std::wstring, CaseInsensitiveLess>;

// For each child `childTag` (as findChildElements), its `keyAttribute` maps to its
// `valueAttribute` (missing ones read as empty); a later equal key overwrites the value.
CaseInsensitiveWStringMap readAttributeMap(const xercesc::DOMElement* element,
                                           const std::wstring& childTag,
                                           const std::wstring& keyAttribute,
                                           const std::wstring& valueAttribute);

// Also reachable by the names other readers use.
using ::KORVELT::InjectXml;
using ::KORVELT::xmlSerializeNode;

}  // namespace xml
}  // namespace KORVELT
