/*
 * Parses XML held in memory into shared documents, builds and serialises documents, and reads and
 * edits their elements through wide strings. Parsing runs from parseXmlString through the length
 * check to parseXmlBuffer, which takes a parser from createParser and hands it, with the document
 * it built, to the returned wrapper. A new document takes the other route: createDocument stores
 * it in the wrapper directly. Both routes call initializeXerces before touching the library, and
 * the element helpers rely on that, since they need a node from an existing document. Library
 * exceptions caught here go through translateXmlException, which gives them a prefix and lets
 * other exceptions pass as they are.
 */
#include "processing/metadata/xml_helpers.h"

#include <cassert>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"

namespace KORVELT {

namespace {

// Keeps the platform initialised for the life of the process; a failed initialisation is kept
// so that every later XML operation fails the same way.
class XercesInitializer : public xercesc::PanicHandler {
public:
    // No exception may leave this constructor. The object is a function-local static, and a
    // throwing constructor would leave it unconstructed, so the next call would run the
    // initialisation again instead of reporting the stored failure.
    XercesInitializer() {
        try {
            xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr,
                                                  this, nullptr);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    // Runs with the other static destructors. A document must be gone by then, because releasing
    // it afterwards would use the library after its shutdown; don't keep an XmlDocPtr in a static
    // object that was constructed before the first XML call.
    ~XercesInitializer() override { xercesc::XMLPlatformUtils::Terminate(); }

    // The library's default handler ends the process. Throwing instead turns a panic during
    // Initialize into an exception the constructor can store; being a std::runtime_error, it later
    // passes translateXmlException without the initialisation prefix.
    void panic(const xercesc::PanicHandler::PanicReasons reason) override {
        throw std::runtime_error(std::string("Fatal Xerces error: ") +
                                 xercesc::PanicHandler::getPanicReasonString(reason));
    }

    const std::exception_ptr& failure() const { return failure_; }

private:
    // Null after a successful initialisation. Written only in the constructor, so threads can read
    // it without a lock.
    std::exception_ptr failure_;
};

// Refuses every external DTD subset, external entity and grammar. With default entity
// resolution disabled, a null answer makes the parse fail instead of Xerces opening the URL or
// file itself; this is what keeps a datagram from making the server fetch an address or read a
// local file into element text.
class RefusingEntityResolver : public xercesc::XMLEntityResolver {
public:
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier*) override { return nullptr; }
};

// Shared by every parser: a parser only reads the limit when a parse starts.
class LimitedSecurityManager : public xercesc::SecurityManager {
public:
    LimitedSecurityManager() {
        setEntityExpansionLimit(static_cast<XMLSize_t>(xml::kEntityExpansionLimit));
    }
};

// The scanner counts the entity expansions it makes but reports to the document handler only
// those in content; its count also shows the ones inside attribute values.
struct ScannerExpansions : xercesc::XMLScanner {
    // The counter is a protected member of XMLScanner. Naming it through this derived struct is
    // allowed, and the resulting pointer has the type "member of XMLScanner", so it applies to any
    // scanner without a cast; no ScannerExpansions object ever exists.
    static XMLSize_t of(const xercesc::XMLScanner& scanner) {
        return scanner.*(&ScannerExpansions::fEntityExpansionCount);
    }
};

// Bounds, while parsing, what Xerces leaves unbounded and any client can send:
// - elements nested deeper than kMaxElementDepth: tens of thousands of levels take seconds to
//   parse, and serialising or walking such a tree recursively overflows the stack;
// - more than kMaxAttributeCount attributes on one element: the DOM's attribute map makes their
//   cost grow with the square of their number;
// - entity text beyond kEntityTextLimit: the expansion count alone lets a few references to one
//   large entity ask for gigabytes of text.
class BoundedParser : public xercesc::XercesDOMParser {
public:
    BoundedParser()
        : xercesc::XercesDOMParser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr) {}

    // The counters belong to one document, so a parser used again starts afresh. The scanner's
    // count is taken as the baseline rather than assumed to be zero.
    void startDocument() override {
        depth_ = 0;
        entityText_ = 0;
        expansionsSeen_ = expansions();
        xercesc::XercesDOMParser::startDocument();
    }

    // A replacement text of 1048576 units is still accepted, one of 1048577 is refused even if
    // nothing refers to it. Parameter entities are held to the same length; external ones have no
    // text here to measure.
    void entityDecl(const xercesc::DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override {
        // One reference to it already passes the bound. Refused here, because a reference inside
        // an attribute value is expanded before any callback would see it.
        if (!decl.isExternal() && decl.getValueLen() > xml::kEntityTextLimit) refuseEntityText();
        xercesc::XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
    }

    // Parameter entities of the DTD expand to declarations, not to document text.
    void endIntSubset() override {
        xercesc::XercesDOMParser::endIntSubset();
        // Moves the baseline past the expansions made inside the DTD. Otherwise startElement would
        // see a difference at the root element and charge its attribute values although they
        // contain no reference.
        expansionsSeen_ = expansions();
    }

    // Charges one reference in content, then marks it as seen so that the next startElement
    // doesn't take it for a reference in an attribute. With an entity of 300000 units, three
    // references bring the total to 900000; the fourth exceeds the remaining 148576 and is
    // refused.
    void startEntityReference(const xercesc::XMLEntityDecl& decl) override {
        addEntityText(decl.getValueLen());
        expansionsSeen_ = expansions();
        xercesc::XercesDOMParser::startEntityReference(decl);
    }

    void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, const XMLSize_t attributeCount,
                      const bool isEmpty, const bool isRoot) override {
        if (isRoot) depth_ = 0;
        if (depth_ >= xml::kMaxElementDepth) {
            refuse(u"Elements are nested deeper than " + xml::toXmlString(std::to_wstring(xml::kMaxElementDepth)) +
                   u" levels");
        }
        // Checked before the base class builds the element, so the costly attribute map is never
        // filled for a refused one: 4000 attributes pass, 4001 do not.
        if (attributeCount > xml::kMaxAttributeCount) {
            refuse(u"An element carries more than " + xml::toXmlString(std::to_wstring(xml::kMaxAttributeCount)) +
                   u" attributes");
        }
        // A count that moved since the last look can only come from this start tag, because
        // references in content and in the DTD have already been marked as seen. The count doesn't
        // tell which attribute held the reference, so the full length of each value is charged,
        // literal text included. The loop goes by attributeCount because the scanner reuses the
        // vector, which can hold more entries than this element has.
        const XMLSize_t expanded = expansions();
        if (expanded != expansionsSeen_) {
            // References inside this element's attribute values: their text is within the values.
            for (XMLSize_t i = 0; i < attributeCount; ++i)
                addEntityText(xercesc::XMLString::stringLen(attributes.elementAt(i)->getValue()));
            expansionsSeen_ = expanded;
        }
        xercesc::XercesDOMParser::startElement(decl, urlId, prefix, attributes, attributeCount, isEmpty, isRoot);
        if (!isEmpty) ++depth_;
    }

    void endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const prefix) override {
        xercesc::XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
        if (depth_ > 0) --depth_;
    }

private:
    XMLSize_t expansions() const { return ScannerExpansions::of(*getScanner()); }

    void addEntityText(XMLSize_t length) {
        // Compares with what is left instead of adding first, so a huge length cannot wrap around.
        // The subtraction cannot wrap either, as entityText_ never exceeds the limit.
        if (length > xml::kEntityTextLimit - entityText_) refuseEntityText();
        entityText_ += length;
    }

    [[noreturn]] void refuseEntityText() const {
        refuse(u"Entity references expand to more than " + xml::toXmlString(std::to_wstring(xml::kEntityTextLimit)) +
               u" characters of text");
    }

    // Thrown while parsing, so a caller's lenient error handler cannot let the document pass.
    [[noreturn]] void refuse(const std::u16string& message) const {
        // The exception copies the message, so the caller's temporary string may go. As a
        // SAXException it is caught in parseXmlBuffer and reported with that function's prefix;
        // the locator supplies the position in the document.
        throw xercesc::SAXParseException(message.c_str(), *getScanner()->getLocator(),
                                         xercesc::XMLPlatformUtils::fgMemoryManager);
    }

    std::size_t depth_ = 0;
    // UTF-16 units charged so far in the current document, at most kEntityTextLimit.
    std::size_t entityText_ = 0;
    // The scanner's expansion count up to which references are already charged or, for those in
    // the DTD, deliberately left out. Each callback that accounts for expansions must bring it up
    // to date, or the next start tag charges them again.
    XMLSize_t expansionsSeen_ = 0;
};

xercesc::SecurityManager& securityManager() {
    static LimitedSecurityManager manager;
    return manager;
}

RefusingEntityResolver& refusingResolver() {
    static RefusingEntityResolver resolver;
    return resolver;
}

// The platform must be initialised first. createDocument sees to that; xmlSerializeNode relies on
// its node coming from a document that already exists. The u"" literal compiles only where XMLCh
// is char16_t, which the rest of the code assumes too.
xercesc::DOMImplementation* lsImplementation() {
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (implementation == nullptr) {
        throw std::runtime_error("The XML library offers no DOM implementation \"LS\"");
    }
    return implementation;
}

// The range from tab to carriage return is the codes 9 to 13. Callers convert to unsigned first: a
// negative char or wchar_t then becomes a large value, or one above 127, and is no space.
bool isAsciiSpace(unsigned int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tag comparison on the library's UTF-16 text, folding ASCII only (as the classic locale does).
bool equalsIgnoringCase(const XMLCh* tag, const std::u16string& wanted) {
    std::size_t i = 0;
    for (; tag[i] != 0; ++i) {
        if (i == wanted.size() || ov::ascii_upper(tag[i]) != ov::ascii_upper(wanted[i])) return false;
    }
    // The tag has ended; it matches only if the wanted text ends here too. Tag "vec" against
    // "vec3" leaves the loop with i = 3 and size 4, so it differs, while "vec3" against "vec"
    // already fails inside the loop at i = 3.
    return i == wanted.size();
}

// Used for names in error messages. One byte results per wchar_t, and the cast makes a negative
// wchar_t count as non-ASCII rather than as a small value.
std::string plainAscii(const std::wstring& text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (wchar_t c : text) ascii.push_back(static_cast<std::uint32_t>(c) < 0x80 ? char(c) : '?');
    return ascii;
}

// Passes the document node rather than the root element, so the XML declaration is written as
// well. 1023 is only the initial capacity of the target, which grows as needed. The bytes are
// copied out by length because the buffer dies with the target.
std::string serialize(const XmlDocPtr& document, const char* encoding) {
    xercesc::MemBufFormatTarget target(1023, xercesc::XMLPlatformUtils::fgMemoryManager);
    xmlSerializeNode(document->getDocument(), &target, encoding, true);
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

}  // namespace

// Holds either a created document or a parser with its parsed document, not both. The parser has
// to live as long as the document is in use, since destroying it frees the nodes.
struct XmlDocWrapperClass::Impl {
    ~Impl() {
        // An owned document goes first; the parser frees a parsed one itself.
        if (ownedDocument != nullptr) ownedDocument->release();
    }

    xercesc::DOMDocument* ownedDocument = nullptr;
    std::unique_ptr<xercesc::XercesDOMParser> parser;
};

XmlDocWrapperClass::XmlDocWrapperClass(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    assert(impl_ != nullptr);
}

// Defined here and not in the header because std::unique_ptr needs the complete Impl to delete it.
XmlDocWrapperClass::~XmlDocWrapperClass() = default;

// Null when the wrapper holds neither a created document nor a parser with a result.
xercesc::DOMDocument* XmlDocWrapperClass::getDocument() const {
    if (impl_->ownedDocument != nullptr) return impl_->ownedDocument;
    return impl_->parser != nullptr ? impl_->parser->getDocument() : nullptr;
}

void xmlSerializeNode(const xercesc::DOMNode* node, xercesc::XMLFormatTarget* target,
                      const std::string& encoding, bool prettyPrint) {
    xercesc::DOMLSSerializer* serializer = nullptr;
    xercesc::DOMLSOutput* output = nullptr;
    // Library objects are given back with release(), never with delete. The pointers start as null
    // and are cleared here, so this works at whatever point the steps below fail.
    auto release = [&] {
        if (output != nullptr) output->release();
        if (serializer != nullptr) serializer->release();
        output = nullptr;
        serializer = nullptr;
    };
    try {
        xercesc::DOMImplementation* implementation = lsImplementation();
        serializer = implementation->createLSSerializer(xercesc::XMLPlatformUtils::fgMemoryManager);
        output = implementation->createLSOutput(xercesc::XMLPlatformUtils::fgMemoryManager);
        xercesc::DOMConfiguration* config = serializer->getDomConfig();
        // Asking first matters: setting a parameter the serializer doesn't support throws a
        // DOMException, which would turn a missing layout option into a failed write.
        if (prettyPrint && config->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true)) {
            config->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
        }
        // Widens byte by byte, which is right for encoding names because they are ASCII.
        const std::u16string encodingName = xml::toXmlString(std::wstring(encoding.begin(), encoding.end()));
        output->setEncoding(encodingName.c_str());
        output->setByteStream(target);
        // A false result is thrown inside the try block so that the catch below releases both
        // objects. Translation leaves a std::runtime_error alone, so this text appears without the
        // prefix.
        if (!serializer->write(node, output)) {
            throw std::runtime_error("Unknown error in xmlSerializeNode");
        }
    } catch (...) {
        release();
        xml::translateXmlException(std::current_exception(), "Error in xmlSerializeNode: ");
    }
    release();
}

void InjectXml(const XmlDocPtr& document, const std::string& xmlText) {
    try {
        // An XML declaration is only allowed at the very start of the text, so blanks in front of
        // one would make the parse fail.
        std::size_t start = 0;
        while (start < xmlText.size() && isAsciiSpace(static_cast<unsigned char>(xmlText[start]))) {
            ++start;
        }
        std::string text = xmlText.substr(start);
        // Without a declaration the parser would assume UTF-8 and misread or reject Latin-1 bytes
        // above 127. An empty text also gets the declaration; it then fails in the parse for want
        // of a root element.
        if (text.compare(0, 2, "<?") != 0) {
            text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n" + text;
        }
        // The fragment is parsed completely before the target is touched, so malformed text leaves
        // the document as it was. A parse failure already carries its own prefix and passes the
        // catch below unchanged.
        const XmlDocPtr fragment = xml::parseXmlString(text);
        const xercesc::DOMElement* fragmentRoot = xml::getRootElement(fragment);
        const std::wstring tag = xml::getTagName(fragmentRoot);

        xercesc::DOMDocument* target = document->getDocument();
        xercesc::DOMElement* targetRoot = target->getDocumentElement();
        // Removal comes before the append, because the new element has the same tag and would
        // otherwise be removed with the old ones. A fragment <Mode> also replaces an existing
        // <mode>.
        xml::removeChildElements(targetRoot, tag);
        // A node can't be inserted into a document other than its own, so a deep copy is made that
        // belongs to the target. The fragment and its parser are freed at the end of the block.
        targetRoot->appendChild(target->importNode(fragmentRoot, true));
    } catch (...) {
        xml::translateXmlException(std::current_exception(), "Error in InjectXml: ");
    }
}

namespace xml {

// For two blanks, "a b" and one blank, begin stops at 2 and end at 5, giving "a b" with its inner
// blank kept. In an all-blank text begin runs up to end, the second loop does nothing and the
// result is empty.
std::wstring trimmed(const std::wstring& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiSpace(static_cast<unsigned int>(text[begin]))) ++begin;
    while (end > begin && isAsciiSpace(static_cast<unsigned int>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

void initializeXerces() {
    // The language guarantees that a local static is constructed once, with other threads waiting
    // for it, so no extra lock is needed.
    static XercesInitializer initializer;
    if (initializer.failure()) {
        translateXmlException(initializer.failure(), "Fatal error during Xerces initialization: ");
    }
}

std::unique_ptr<xercesc::XercesDOMParser> createParser() {
    initializeXerces();
    std::unique_ptr<xercesc::XercesDOMParser> parser = std::make_unique<BoundedParser>();
    parser->setValidationScheme(xercesc::AbstractDOMParser::Val_Always);
    parser->setDoNamespaces(true);
    // Val_Always loads an external DTD whatever setLoadExternalDTD says, so refusal has to be
    // done at resolution time.
    parser->setXMLEntityResolver(&refusingResolver());
    parser->setDisableDefaultEntityResolution(true);
    // The parser borrows the manager and the resolver; both are process-wide statics and are not
    // freed with it.
    parser->setSecurityManager(&securityManager());
    return parser;
}

std::u16string toXmlString(const std::wstring& text) { return ov::to_u16string(text); }

std::wstring toWString(const XMLCh* text) {
    if (text == nullptr) return std::wstring();
    return ov::to_wstring(text, std::char_traits<char16_t>::length(text));
}

// `error` must not be null, as rethrowing a null pointer is undefined. Exceptions of types not
// caught below leave directly from the rethrow, so the code after the handlers runs for library
// exceptions only.
void translateXmlException(std::exception_ptr error, const std::string& prefix) {
    const XMLCh* message = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const xercesc::XMLException& e) {
        message = e.getMessage();
    } catch (const xercesc::DOMException& e) {
        message = e.getMessage();
    } catch (const xercesc::SAXException& e) {
        message = e.getMessage();
    }
    // Still valid: the exception object lives on in `error`. The local code page is UTF-8 on
    // this platform.
    std::string text = ov::to_utf8(toWString(message));
    if (text.empty()) text = "no error message";
    throw std::runtime_error(prefix + text);
}

// A length of 4294967295 passes and 4294967296 is refused. Call this before narrowing a size for
// parseXmlBuffer, as parseXmlString does.
void checkXmlLength(std::size_t length) {
    // The parser takes a 32-bit length; cutting a longer text would parse some other document.
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("Error parsing XML: the text of " + std::to_string(length) +
                                 " bytes exceeds the parser's limit of 4 GiB");
    }
}

XmlDocPtr parseXmlBuffer(const unsigned char* bytes, std::uint32_t length, const XMLCh* encoding) {
    initializeXerces();
    auto impl = std::make_unique<XmlDocWrapperClass::Impl>();
    impl->parser = createParser();
    // HandlerBase throws on fatal errors and ignores validity errors and warnings. A document
    // without a DTD therefore parses despite the validation scheme, while a malformed one lands in
    // the catch below.
    xercesc::HandlerBase handler;
    impl->parser->setErrorHandler(&handler);
    try {
        xercesc::MemBufInputSource source(bytes, length, "bufid", false,
                                          xercesc::XMLPlatformUtils::fgMemoryManager);
        // Lets the parser read the caller's bytes directly. This works because parsing is finished
        // before the function returns; the false passed above keeps the source from deleting them.
        source.setCopyBufToStream(false);
        if (encoding != nullptr) source.setEncoding(encoding);
        impl->parser->parse(source);
    } catch (...) {
        // Destroys the parser while the handler it points to still exists; the handler was
        // declared later and would go first during unwinding. The exception owns its message, so
        // it can still be translated.
        impl.reset();
        translateXmlException(std::current_exception(), "Error parsing XML: ");
    }
    // The parser lives on inside the wrapper, but the handler is a local object, so the pointer to
    // it must be cleared.
    impl->parser->setErrorHandler(nullptr);
    return boost::make_shared<XmlDocWrapperClass>(std::move(impl));
}

XmlDocPtr parseXmlString(const std::string& text) {
    checkXmlLength(text.size());
    return parseXmlBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<std::uint32_t>(text.size()), nullptr);
}

XmlDocPtr createDocument(const std::wstring& rootName) {
    initializeXerces();
    auto impl = std::make_unique<XmlDocWrapperClass::Impl>();
    // Stored in impl at once, so the document is released if a later step throws. A root name that
    // isn't legal XML makes createElement throw a DOMException, which reaches the caller
    // untranslated.
    impl->ownedDocument = lsImplementation()->createDocument(xercesc::XMLPlatformUtils::fgMemoryManager);
    const std::u16string name = toXmlString(rootName);
    impl->ownedDocument->appendChild(impl->ownedDocument->createElement(name.c_str()));
    return boost::make_shared<XmlDocWrapperClass>(std::move(impl));
}

xercesc::DOMElement* getRootElement(const XmlDocPtr& document) {
    return document->getDocument()->getDocumentElement();
}

std::string serializeIso88591(const XmlDocPtr& document) { return serialize(document, "ISO-8859-1"); }

std::string serializeUtf8(const XmlDocPtr& document) { return serialize(document, "UTF-8"); }

xercesc::DOMElement* appendChildElement(xercesc::DOMNode* parent, const std::wstring& tag) {
    xercesc::DOMDocument* owner = parent->getOwnerDocument();
    // A document node has no owner, so a root element can't be added through this function;
    // createDocument adds it itself.
    if (owner == nullptr) return nullptr;
    try {
        const std::u16string name = toXmlString(tag);
        xercesc::DOMElement* element = owner->createElement(name.c_str());
        parent->appendChild(element);
        return element;
    } catch (...) {
        translateXmlException(std::current_exception(), "Error adding new DOM child: ");
    }
}

std::wstring getTagName(const xercesc::DOMElement* element) { return toWString(element->getTagName()); }

bool hasAttribute(const xercesc::DOMElement* element, const std::wstring& name) {
    return element->hasAttribute(toXmlString(name).c_str());
}

std::wstring getAttribute(const xercesc::DOMElement* element, const std::wstring& name,
                          const std::wstring& defaultValue) {
    // The DOM returns an empty text for a missing attribute, so the two cases look alike here. Use
    // hasAttribute where the difference matters.
    const XMLCh* value = element->getAttribute(toXmlString(name).c_str());
    if (value == nullptr || value[0] == 0) return defaultValue;
    return toWString(value);
}

void getAttributeNames(const xercesc::DOMElement* element, std::vector<std::wstring>& names) {
    names.clear();
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    if (attributes == nullptr) return;
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        // These are qualified names, so a prefix stays part of the name and namespace declarations
        // are listed too.
        names.push_back(toWString(attributes->item(i)->getNodeName()));
    }
}

void setAttribute(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& value) {
    xercesc::DOMDocument* owner = element->getOwnerDocument();
    if (owner == nullptr) return;
    try {
        const std::u16string attributeName = toXmlString(name);
        const std::u16string text = toXmlString(value);
        xercesc::DOMAttr* attribute = owner->createAttribute(attributeName.c_str());
        attribute->appendChild(owner->createTextNode(text.c_str()));
        // Replaces an attribute of the same name. The old node is only detached, and its memory
        // stays with the document until that is released.
        element->setAttributeNode(attribute);
    } catch (...) {
        const std::string ascii = plainAscii(name);
        std::string prefix = "Error putting attribute '" + ascii + "': ";
        translateXmlException(std::current_exception(), prefix);
    }
}

xercesc::DOMElement* findChildElement(const xercesc::DOMElement* parent, const std::wstring& tag) {
    if (tag.empty()) return nullptr;
    const std::u16string wanted = toXmlString(tag);
    for (xercesc::DOMElement* child = parent->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
        if (equalsIgnoringCase(child->getTagName(), wanted)) return child;
    }
    return nullptr;
}

void findChildElements(const xercesc::DOMElement* parent, std::list<xercesc::DOMElement*>& found,
                       const std::wstring& tag) {
    const std::u16string wanted = toXmlString(tag);
    for (xercesc::DOMElement* child = parent->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
        if (wanted.empty() || equalsIgnoringCase(child->getTagName(), wanted)) found.push_back(child);
    }
}

// Collects first and removes afterwards, because a removed child loses its link to the next
// sibling and the walk would end early. An empty tag removes every child element but leaves texts
// and comments.
void removeChildElements(xercesc::DOMElement* parent, const std::wstring& tag) {
    std::list<xercesc::DOMElement*> children;
    findChildElements(parent, children, tag);
    for (xercesc::DOMElement* child : children) parent->removeChild(child);
}

// Trimming also decides which text is found. Where a line break and indentation precede a child
// element and "x" follows it, the trimmed call skips the blank text and returns "x"; the untrimmed
// one returns the line break and indentation.
std::wstring getText(const xercesc::DOMElement* element, bool trim) {
    for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() != xercesc::DOMNode::TEXT_NODE) continue;
        std::wstring text = toWString(child->getNodeValue());
        if (trim) text = trimmed(text);
        if (!text.empty()) return text;
    }
    return std::wstring();
}

// Later text children and CDATA sections stay as they are. After setting an empty text, getText
// can therefore still return a later text child.
void setText(xercesc::DOMElement* element, const std::wstring& text) {
    const std::u16string value = toXmlString(text);
    for (xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
            child->setNodeValue(value.c_str());
            return;
        }
    }
    element->appendChild(element->getOwnerDocument()->createTextNode(value.c_str()));
}

void setTextContent(xercesc::DOMNode* node, const std::wstring& text) {
    node->setTextContent(toXmlString(text).c_str());
}

void getComments(const xercesc::DOMElement* element, std::vector<std::wstring>& comments, bool trim) {
    for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() != xercesc::DOMNode::COMMENT_NODE) continue;
        std::wstring text = toWString(child->getNodeValue());
        if (trim) text = trimmed(text);
        if (!text.empty()) comments.push_back(std::move(text));
    }
}

// Comparing by UTF-16 unit puts characters beyond U+FFFF, whose first unit lies between D800 and
// DBFF, before those from U+E000 to U+FFFF. The order is thus the same whether wchar_t has 16 or
// 32 bits.
bool CaseInsensitiveLess::operator()(const std::wstring& left, const std::wstring& right) const {
    return ov::utf16_less(left, right, [](char16_t c) { return ov::ascii_upper(c); });
}

CaseInsensitiveWStringMap readAttributeMap(const xercesc::DOMElement* element,
                                           const std::wstring& childTag,
                                           const std::wstring& keyAttribute,
                                           const std::wstring& valueAttribute) {
    CaseInsensitiveWStringMap map;
    std::list<xercesc::DOMElement*> children;
    findChildElements(element, children, childTag);
    for (const xercesc::DOMElement* child : children) {
        // The map keeps the spelling of the first key and the value of the last: "Mode" = 1
        // followed by "MODE" = 2 leaves one entry "Mode" = 2. Children without the key attribute
        // all share the empty key.
        map[getAttribute(child, keyAttribute, std::wstring())] =
            getAttribute(child, valueAttribute, std::wstring());
    }
    return map;
}

}  // namespace xml
}  // namespace KORVELT
