// The element helpers, serialisation and injection over real Xerces documents.
#include "processing/metadata/xml_helpers.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

namespace {

using KORVELT::XmlDocPtr;
namespace xml = KORVELT::xml;
using xercesc::DOMElement;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The message of the std::runtime_error that `action` throws; fails the test otherwise.
template <typename Action>
std::string runtimeErrorOf(Action&& action) {
    // An exception of another type is not caught here; it leaves the helper and fails the calling
    // test.
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no std::runtime_error thrown";
    // ADD_FAILURE does not leave the function, so a value is still needed. The empty text also
    // fails the prefix checks of the callers.
    return std::string();
}

// Keeps the order of the list and shows a missing or empty attribute as "-", so an unexpected
// element stays visible in a failed comparison.
std::vector<std::wstring> attributeTexts(const std::list<DOMElement*>& elements,
                                         const std::wstring& name) {
    std::vector<std::wstring> texts;
    for (const DOMElement* e : elements) texts.push_back(xml::getAttribute(e, name, L"-"));
    return texts;
}

TEST(XmlConversion, CopiesCodeUnits) {
    EXPECT_EQ(xml::toWString(nullptr), L"");
    // Where wchar_t has 32 bits, U+1F600 is one wide character but two UTF-16 units: 1F600 less
    // 10000 is F600, whose upper ten bits give D83D and lower ten DE00. The conversion must split
    // such a character and join it again on the way back.
    EXPECT_EQ(xml::toXmlString(L"a\u00e9\U0001F600"), u"a\u00e9\xD83D\xDE00");
    EXPECT_EQ(xml::toWString(u"a\u00e9\xD83D\xDE00"), L"a\u00e9\U0001F600");
    // A lone surrogate that a peer sent survives the round trip.
    const std::u16string lone = u"x\xDC01y";
    // DC01 is a low surrogate without its partner. It is passed on as it is, neither replaced nor
    // rejected, so the text does not change on its way through both conversions.
    EXPECT_EQ(xml::toXmlString(xml::toWString(lone.c_str())), lone);
}

TEST(XmlAttributes, GetAttributeFallsBackOnMissingOrEmpty) {
    const XmlDocPtr doc = xml::parseXmlString(R"(<e full="value" empty="" blank=" "/>)");
    const DOMElement* e = xml::getRootElement(doc);
    struct Row {
        const wchar_t* name;
        const wchar_t* expected;
    };
    // Missing and empty attributes both give the default, and a caller that must tell them apart
    // needs hasAttribute. A single blank counts as a value, and attribute names, unlike the tag
    // names in the child lookups, are compared with their case.
    for (const Row& row : {Row{L"full", L"value"}, Row{L"empty", L"dflt"}, Row{L"missing", L"dflt"},
                           Row{L"blank", L" "}, Row{L"FULL", L"dflt"}}) {
        EXPECT_EQ(xml::getAttribute(e, row.name, L"dflt"), row.expected) << row.name;
    }
    EXPECT_TRUE(xml::hasAttribute(e, L"empty"));
    EXPECT_FALSE(xml::hasAttribute(e, L"missing"));

    // The old content must be gone afterwards: this function replaces the vector, whereas
    // findChildElements and getComments add to what they are given.
    std::vector<std::wstring> names{L"stale"};
    xml::getAttributeNames(e, names);
    // The order is left open because a DOM attribute map does not promise the order of the source
    // text.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(L"full", L"empty", L"blank"));
}

TEST(XmlAttributes, SetAttributeReplacesAndReportsBadNames) {
    const XmlDocPtr doc = xml::createDocument(L"root");
    DOMElement* root = xml::getRootElement(doc);
    xml::setAttribute(root, L"name", L"first");
    // The second call replaces the value, so one attribute remains. The ampersand and the quotes
    // go in unescaped; escaping belongs to serialisation.
    xml::setAttribute(root, L"name", L"caf\u00e9 & \"q\"");
    EXPECT_EQ(xml::getAttribute(root, L"name", L""), L"caf\u00e9 & \"q\"");
    EXPECT_EQ(root->getAttributes()->getLength(), 1u);

    // The blank makes the name invalid. The message is narrow text, and é shows up in it as a
    // question mark.
    const std::string message = runtimeErrorOf([&] { xml::setAttribute(root, L"b\u00e9d name", L"v"); });
    EXPECT_THAT(message, StartsWith("Error putting attribute 'b?d name': "));
    // Something must follow the prefix, namely the reason for the failure. Its wording is left
    // open so that the test does not depend on the library's texts.
    EXPECT_GT(message.size(), std::string("Error putting attribute 'b?d name': ").size());
}

TEST(XmlChildren, LookupIgnoresCaseAndStaysAmongDirectChildren) {
    const XmlDocPtr doc = xml::parseXmlString(
        "<root><Material id='1'/><MATERIAL id='2'/><other id='o'><material id='3'/></other>"
        "<material id='4'/></root>");
    const DOMElement* root = xml::getRootElement(doc);

    // Checked first because the next line hands the result on to getAttribute.
    ASSERT_NE(xml::findChildElement(root, L"material"), nullptr);
    // With several matches the first one in document order is returned.
    EXPECT_EQ(xml::getAttribute(xml::findChildElement(root, L"material"), L"id", L""), L"1");
    // An empty name finds nothing here, but in findChildElements below it stands for all child
    // elements.
    EXPECT_EQ(xml::findChildElement(root, L""), nullptr);
    // The whole tag must match: neither a shorter nor a longer name finds Material.
    EXPECT_EQ(xml::findChildElement(root, L"materia"), nullptr);
    EXPECT_EQ(xml::findChildElement(root, L"materials"), nullptr);

    std::list<DOMElement*> found;
    xml::findChildElements(root, found, L"Material");
    EXPECT_THAT(attributeTexts(found, L"id"), ::testing::ElementsAre(L"1", L"2", L"4"));
    xml::findChildElements(root, found, L"");  // appends, does not clear
    // The three matches from the first call are followed by the four direct children. The material
    // with id 3 lies inside <other>, one level down, and appears in neither part.
    EXPECT_THAT(attributeTexts(found, L"id"),
                ::testing::ElementsAre(L"1", L"2", L"4", L"1", L"2", L"o", L"4"));
}

TEST(XmlChildren, RemoveChildElementsDetachesMatches) {
    const XmlDocPtr doc = xml::parseXmlString("<root><a/><b/><A/><c><a/></c></root>");
    DOMElement* root = xml::getRootElement(doc);
    // Both <a/> and <A/> go, since the tag is compared ignoring case. The <a/> inside <c> is no
    // direct child and stays.
    xml::removeChildElements(root, L"a");
    std::list<DOMElement*> rest;
    xml::findChildElements(root, rest, L"");
    // A fatal check, because front() and back() must not be called on an empty list.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(xml::getTagName(rest.front()), L"b");
    EXPECT_NE(xml::findChildElement(rest.back(), L"a"), nullptr);
}

TEST(XmlChildren, AppendChildElement) {
    const XmlDocPtr doc = xml::createDocument(L"root");
    DOMElement* root = xml::getRootElement(doc);
    xml::appendChildElement(root, L"first");
    // The returned element is already part of the tree, so callers can set attributes or text on
    // it directly.
    DOMElement* second = xml::appendChildElement(root, L"second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(root->getLastElementChild(), second);
    EXPECT_EQ(xml::getTagName(second), L"second");
    // A document node has no owner document.
    EXPECT_EQ(xml::appendChildElement(doc->getDocument(), L"x"), nullptr);
    // An XML name must not start with a digit or contain a blank. The error from the DOM arrives
    // as a runtime_error with a prefix of its own.
    EXPECT_THAT(runtimeErrorOf([&] { xml::appendChildElement(root, L"1 bad"); }),
                StartsWith("Error adding new DOM child: "));
}

TEST(XmlText, GetTextTakesFirstNonEmptyTextNode) {
    struct Row {
        const char* xml;
        bool trim;
        const wchar_t* expected;
    };
    // The candidates are the element's own text nodes, in order. Untrimmed, the two blanks before
    // <b> already count as text; trimmed, they become empty and the search moves on to " second ".
    // CDATA sections, comments and the text of child elements are passed over, and if nothing is
    // left the result is empty.
    const Row rows[] = {
        {"<e>  <b>inner</b> second </e>", false, L"  "},
        {"<e>  <b>inner</b> second </e>", true, L"second"},
        {"<e>\n\t</e>", true, L""},
        {"<e><![CDATA[cdata]]> after </e>", false, L" after "},
        {"<e><!-- note --><b>x</b></e>", false, L""},
        {"<e/>", false, L""},
        {"<e>caf&#xE9; &amp; co</e>", false, L"caf\u00e9 & co"},
    };
    for (const Row& row : rows) {
        // The document must stay alive for as long as elements taken from it are used, so it gets
        // a name here.
        const XmlDocPtr doc = xml::parseXmlString(row.xml);
        EXPECT_EQ(xml::getText(xml::getRootElement(doc), row.trim), row.expected)
            << row.xml << " trim " << row.trim;
    }
}

TEST(XmlText, SetTextAndTextContent) {
    const XmlDocPtr doc = xml::parseXmlString("<root><a>old<b/>tail</a><c/><d>x<b/></d></root>");
    DOMElement* root = xml::getRootElement(doc);
    DOMElement* a = xml::findChildElement(root, L"a");
    // Only text is changed: the child <b/> must survive, as the check below shows.
    xml::setText(a, L"new");
    EXPECT_EQ(xml::getText(a, false), L"new");
    EXPECT_NE(xml::findChildElement(a, L"b"), nullptr);

    DOMElement* c = xml::findChildElement(root, L"c");
    // <c/> has no text node to change, so setText has to create one.
    xml::setText(c, L"\u20ac");
    EXPECT_EQ(xml::getText(c, false), L"\u20ac");

    DOMElement* d = xml::findChildElement(root, L"d");
    // Unlike setText, this replaces the whole content, so the child <b/> is gone and the new text
    // is all that is left.
    xml::setTextContent(d, L"only");
    EXPECT_EQ(xml::findChildElement(d, L"b"), nullptr);
    EXPECT_EQ(xml::getText(d, false), L"only");
}

TEST(XmlText, GetCommentsKeepsNonEmptyInOrder) {
    const XmlDocPtr doc = xml::parseXmlString("<e><!-- one --><x><!--nested--></x><!--   --><!--two--></e>");
    // The vector starts with an entry to show that comments are appended. The nested comment
    // belongs to <x> and is not collected.
    std::vector<std::wstring> comments{L"kept"};
    // With trimming, the comment made of three blanks becomes empty and is dropped; without it,
    // further down, the same comment is kept with its blanks.
    xml::getComments(xml::getRootElement(doc), comments, true);
    EXPECT_THAT(comments, ::testing::ElementsAre(L"kept", L"one", L"two"));
    comments.clear();
    xml::getComments(xml::getRootElement(doc), comments, false);
    EXPECT_THAT(comments, ::testing::ElementsAre(L" one ", L"   ", L"two"));
}

TEST(XmlAttributeMap, KeysIgnoreCaseAndLaterOnesWin) {
    const XmlDocPtr doc = xml::parseXmlString(
        "<p><setting name='Key' value='1'/><SETTING name='KEY' value='2'/>"
        "<setting name='bare'/><other name='x' value='y'/><setting value='anonymous'/></p>");
    // The tag is matched ignoring case as well, so <SETTING> is read like <setting>, while <other>
    // is not.
    const xml::CaseInsensitiveWStringMap map =
        xml::readAttributeMap(xml::getRootElement(doc), L"Setting", L"name", L"value");
    // Four elements match but three entries remain: Key and KEY are the same key, and the later
    // value 2 replaces 1. A missing value attribute gives an empty value, and a missing name gives
    // the empty key.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(L"key"), L"2");
    EXPECT_EQ(map.at(L"BARE"), L"");
    EXPECT_EQ(map.at(L""), L"anonymous");
    EXPECT_EQ(map.count(L"x"), 0u);
}

TEST(XmlAttributeMap, KeyOrderIsUpperCasedUtf16) {
    struct Row {
        const wchar_t* left;
        const wchar_t* right;
        bool less;
    };
    // Two keys are the same when neither sorts before the other, which is why abc and ABC are
    // tried in both directions. U+10000 starts with the unit D800 and so sorts below E000 although
    // its code point is higher. Without ASCII folding, é (E9) stays different from É (C9).
    const Row rows[] = {
        {L"abc", L"ABD", true},
        {L"ABC", L"abc", false},
        {L"abc", L"ABC", false},
        {L"ab", L"abc", true},
        {L"abc", L"ab", false},
        {L"a", L"_", true},  // upper-cased: 'A' (0x41) sorts before '_' (0x5F)
        {L"\U00010000", L"\uE000", true},  // surrogates sort below U+E000 in UTF-16
        {L"\uE000", L"\U00010000", false},
        {L"\u00e9", L"\u00c9", false},  // only ASCII folds
        {L"\u00c9", L"\u00e9", true},
    };
    const xml::CaseInsensitiveLess less;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(less(rows[i].left, rows[i].right), rows[i].less) << "row " << i;
    }
}

TEST(XmlParse, MalformedTextFailsWithPrefix) {
    // Empty text, an unclosed and a wrongly closed element, text without markup, a repeated
    // attribute and a second root are all reported in the same form, so callers need to handle
    // just one kind of error.
    for (const char* text : {"", "<a>", "<a></b>", "not xml", "<a x='1' x='2'/>", "<a/><b/>"}) {
        const std::string message = runtimeErrorOf([&] { xml::parseXmlString(text); });
        EXPECT_THAT(message, StartsWith("Error parsing XML: ")) << text;
        EXPECT_GT(message.size(), std::string("Error parsing XML: ").size()) << text;
    }
}

TEST(XmlParse, EncodingOverrideAndDeclarations) {
    // E9 is é in ISO-8859-1. In UTF-8 it would open a sequence of three bytes, and the "<" that
    // follows cannot continue it.
    const std::string latin1 = "<e>caf\xE9</e>";
    // The explicit encoding makes bytes readable that carry no declaration of their own.
    const XmlDocPtr overridden = xml::parseXmlBuffer(
        reinterpret_cast<const unsigned char*>(latin1.data()), latin1.size(), u"ISO-8859-1");
    EXPECT_EQ(xml::getText(xml::getRootElement(overridden), false), L"caf\u00e9");
    // Without a declaration the bytes are taken as UTF-8, which they are not.
    EXPECT_THAT(runtimeErrorOf([&] { xml::parseXmlString(latin1); }), StartsWith("Error parsing XML: "));

    const XmlDocPtr declared =
        xml::parseXmlString("<?xml version='1.0' encoding='ISO-8859-1'?><e>caf\xE9</e>");
    EXPECT_EQ(xml::getText(xml::getRootElement(declared), false), L"caf\u00e9");
    // A UTF-8 byte order mark before the root is accepted and does not end up in the text.
    const XmlDocPtr bom = xml::parseXmlString("\xEF\xBB\xBF<e>caf\xC3\xA9</e>");
    EXPECT_EQ(xml::getText(xml::getRootElement(bom), false), L"caf\u00e9");
}

TEST(XmlParse, NonLibraryExceptionsPassUnchanged) {
    try {
        // The exception arrives as a pointer and is thrown again inside. A logic_error does not
        // come from the XML library, so it keeps its type and its text and gets no prefix.
        xml::translateXmlException(std::make_exception_ptr(std::logic_error("mine")), "prefix: ");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "mine");
    }
}

TEST(XmlSerialize, RoundTripsInBothEncodings) {
    const XmlDocPtr doc = xml::createDocument(L"meta");
    DOMElement* root = xml::getRootElement(doc);
    DOMElement* entry = xml::appendChildElement(root, L"entry");
    // The euro sign and the emoji do not exist in ISO-8859-1, and <&> needs escaping, so this
    // content tests both the encoding and the markup.
    xml::setAttribute(entry, L"name", L"caf\u00e9 \u20ac <&>");
    xml::setText(entry, L"\u00fcber \U0001F600");

    const std::string latin1 = xml::serializeIso88591(doc);
    EXPECT_THAT(latin1, HasSubstr("ISO-8859-1"));
    EXPECT_THAT(latin1, HasSubstr("caf\xE9"));
    const std::string utf8 = xml::serializeUtf8(doc);
    EXPECT_THAT(utf8, HasSubstr("UTF-8"));
    EXPECT_THAT(utf8, HasSubstr("caf\xC3\xA9"));

    // Both texts must give the same content again. For the Latin-1 text this means that characters
    // outside the encoding were written in a form the parser can turn back, not dropped or
    // replaced.
    for (const std::string& text : {latin1, utf8}) {
        const XmlDocPtr back = xml::parseXmlString(text);
        const DOMElement* read = xml::findChildElement(xml::getRootElement(back), L"entry");
        ASSERT_NE(read, nullptr) << text;
        EXPECT_EQ(xml::getAttribute(read, L"name", L""), L"caf\u00e9 \u20ac <&>") << text;
        EXPECT_EQ(xml::getText(read, false), L"\u00fcber \U0001F600") << text;
    }
}

TEST(XmlInject, ReplacesSameTagAndAppendsLast) {
    const XmlDocPtr doc = xml::parseXmlString("<root><META v='old'/><x/></root>");
    // Blanks and line breaks before the element are allowed. The byte E9 is read as é here,
    // whereas parseXmlString rejects the same byte when there is no declaration.
    KORVELT::InjectXml(doc, "  \n <Meta v='caf\xE9'/>");  // no declaration: read as ISO-8859-1
    // The declaration decides the encoding this time: C3 BC is ü in UTF-8. Any existing child with
    // this tag, in whatever case, makes way for the new one.
    xml::InjectXml(doc, "<?xml version='1.0' encoding='UTF-8'?><Meta v='\xC3\xBC'><c/></Meta> ");

    const DOMElement* root = xml::getRootElement(doc);
    std::list<DOMElement*> metas;
    xml::findChildElements(root, metas, L"meta");
    ASSERT_EQ(metas.size(), 1u);
    // Replacing does not keep the old position: the new element comes last, after <x/>.
    EXPECT_EQ(root->getLastElementChild(), metas.front());
    EXPECT_EQ(xml::getAttribute(metas.front(), L"v", L""), L"\u00fc");
    EXPECT_NE(xml::findChildElement(metas.front(), L"c"), nullptr);
    // The fragment is parsed on its own, and a DOM node cannot be inserted into a tree of another
    // document. The injected element must therefore belong to the target document.
    EXPECT_EQ(metas.front()->getOwnerDocument(), doc->getDocument());

    KORVELT::InjectXml(doc, " <Meta v='caf\xE9'/>");
    EXPECT_EQ(xml::getAttribute(xml::findChildElement(root, L"META"), L"v", L""), L"caf\u00e9");

    EXPECT_THAT(runtimeErrorOf([&] { KORVELT::InjectXml(doc, "<Meta>"); }),
                StartsWith("Error parsing XML: "));
}

TEST(XmlThreads, DocumentsOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // One counter per thread: no two threads write the same element, so no lock is needed, and the
    // counters are read after all threads are joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 100; ++i) {
                // The value is unique to thread and round, for example 3042 for thread 3 in round
                // 42, so a document mixed up with that of another thread would show as a wrong
                // identifier.
                const std::wstring value = std::to_wstring(t * 1000 + i);
                const XmlDocPtr doc = xml::createDocument(L"detect");
                xml::setAttribute(xml::getRootElement(doc), L"identifier", value);
                const XmlDocPtr back = xml::parseXmlString(xml::serializeUtf8(doc));
                if (xml::getAttribute(xml::getRootElement(back), L"identifier", L"") != value) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(failures, ::testing::Each(0));
}

}  // namespace
