// XML material descriptions mapped onto property documents: typing from comments, attributes,
// the numbering below MultiMaterial, the two tables, and updating an existing subtree.
#include "processing/metadata/xml_material_conversion.h"

#include <gtest/gtest.h>

#include "axf/document.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::xml {
namespace {

// Used both for the documents and as the type handed to the conversion, which gives it to the
// entries it creates.
const std::string kType = "com.orvane.MetaData";

// Converts the text on construction into the root entry of a new document. The root element has no
// entry of its own: its children become the children of `document.root`, so paths start below it,
// as in "Gloss" and not "Material/Gloss".
struct Converted {
    XmlDocPtr xml;
    axf::AxFDocument document{"root", kType};

    explicit Converted(const std::string& text, const XmlTagMap& tags = {}, const XmlValueMap& values = {})
        : xml(parseXmlString(text)) {
        convertXmlToDocument(getRootElement(xml), document.root, tags, values, kType);
    }
    // Gives null when the path leads nowhere or to something other than an entry.
    axf::AxFDocEntry* at(const std::string& path) {
        return dynamic_cast<axf::AxFDocEntry*>(document.root->findByPath(path));
    }
    // The caller pairs the root element of the text with the entry at `path`, and the tag of that
    // element is not used to find the entry. The parsed changes live only as long as this call.
    void update(const std::string& text, const std::string& path, const XmlValueMap& values = {}) {
        const XmlDocPtr changes = parseXmlString(text);
        updateDocumentFromXml(getRootElement(changes), at(path), {}, values, kType);
    }
    std::vector<std::string> children(const std::string& path) {
        std::vector<std::string> names;
        at(path)->getChildNames(names, true);
        return names;
    }
};

axf::AxFDocValue text(const wchar_t* value) { return axf::AxFDocValue(std::wstring(value)); }

TEST(XmlMaterialConversion, TextCommentsAndAttributes) {
    Converted c(R"(<Material><Gloss><!--Decimal--> 12.5 </Gloss><Notes><!-- a --><!--b--><!-- --></Notes>
                   <Size width="" unit="mm" count="3">big</Size></Material>)");
    // Element text is stored under the fixed property name XML2AXF.text. The blanks around 12.5
    // are ignored, and the result is a float.
    EXPECT_EQ(c.at("Gloss")->getValue(L"XML2AXF.text"), axf::AxFDocValue(12.5f));
    EXPECT_EQ(c.at("Gloss")->comment, L"Decimal");
    // Comments are trimmed and joined with ";;", and the blank third one is left out. An element
    // with nothing but comments gets no text property.
    EXPECT_EQ(c.at("Notes")->comment, L"a;;b");
    EXPECT_FALSE(c.at("Notes")->hasValue(L"XML2AXF.text"));
    axf::AxFDocEntry* size = c.at("Size");
    EXPECT_EQ(size->getValue(L"XML2AXF.text"), text(L"big"));
    EXPECT_TRUE(size->hasValue(L"width"));
    // An empty attribute still creates its property, holding an empty value, so its presence is
    // not lost.
    EXPECT_EQ(size->getValue(L"width"), axf::AxFDocValue::fromText(L"", L""));
    EXPECT_EQ(size->getValue(L"unit"), text(L"mm"));
    EXPECT_EQ(size->getValue(L"count"), axf::AxFDocValue(3.0f)) << "typed by content";
    EXPECT_EQ(c.at("Size")->typeName, kType);
}

TEST(XmlMaterialConversion, MaterialsBelowMultiMaterialAreNumbered) {
    struct Case {
        const char* xml;
        std::vector<std::string> names;
    };
    // The number is the position among all children, counted from 0, and it is added only when the
    // name is taken. After <Note/> at 0, the materials at 1, 2 and 3 become Material, Material_02
    // and Material_03. In the second case MATERIAL and Material differ in case, so both names are
    // free and only the child at position 3 gets a number.
    const Case cases[] = {
        {"<MultiMaterial><Material/><Material/><Material/></MultiMaterial>", {"Material", "Material_01", "Material_02"}},
        {"<multimaterial><Note/><MATERIAL/><Material/><Material/></multimaterial>",
         {"Note", "MATERIAL", "Material", "Material_03"}},
        {"<MultiMaterial><Note/><Material/><Material/><Material/></MultiMaterial>",
         {"Note", "Material", "Material_02", "Material_03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        axf::AxFDocument document("root", kType);
        const XmlDocPtr xml = parseXmlString(c.xml);
        // The entry is named after the root tag, as the conversion would have named it one level
        // up, so the parent is called MultiMaterial in whatever case the text uses.
        axf::AxFDocEntry* multi = document.root->addEntry(utils::toLatin1String(getTagName(getRootElement(xml))), kType,
                                                          true, nullptr);
        convertXmlToDocument(getRootElement(xml), multi, {}, {}, kType);
        std::vector<std::string> names;
        multi->getChildNames(names, true);
        EXPECT_EQ(names, c.names);
    }
}

TEST(XmlMaterialConversion, DuplicatesAreLoggedAndTheTablesApply) {
    // The comma makes logger() run before the capture for "Xml" is built.
    const utils::test::LogCapture log(((void)logger(), L"Xml"));
    // Tags are mapped first: <A> becomes B, and its text "old" is then looked up under B and
    // becomes "new". The real <B> now meets a taken name and is logged as a duplicate, as is the
    // second <C>; in both cases the first element wins.
    const XmlTagMap tags{{"A", "B"}};
    const XmlValueMap values{{{"B", L"old"}, L"new"}, {{"C", L"7"}, L"8"}, {{"B", L"keep"}, L"no"}};
    Converted c("<R><A>old</A><B>second</B><C x=\"7\">7</C><C>dup</C></R>", tags, values);
    EXPECT_EQ(c.children(""), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(c.at("B")->getValue(L"XML2AXF.text"), text(L"new"));
    // The value is replaced before it is typed: "7" becomes "8" and then the float 8. The row for
    // C also applies to the attribute x of that element.
    EXPECT_EQ(c.at("C")->getValue(L"XML2AXF.text"), axf::AxFDocValue(8.0f));
    EXPECT_EQ(c.at("C")->getValue(L"x"), axf::AxFDocValue(8.0f));
    EXPECT_EQ(log.count(L"duplicate tag name -> cannot be dealt with currently"), 2) << log.dump();
}

TEST(XmlMaterialConversion, NullEntryDoesNothing) {
    const XmlDocPtr xml = parseXmlString("<R><A/></R>");
    // There is nothing to compare here; the test passes when both calls return without touching
    // the null entry.
    convertXmlToDocument(getRootElement(xml), nullptr, {}, {}, kType);
    updateDocumentFromXml(getRootElement(xml), nullptr, {}, {}, kType);
}

TEST(XmlMaterialConversion, DesignSampleAcceptsOnlyItsStates) {
    struct Case {
        const wchar_t* incoming;
        const wchar_t* stored;
    };
    // "Series" is not among the accepted states, so the old "Serial" stays. The other two are
    // accepted ignoring case and stored as they were spelled.
    const Case cases[] = {{L"Series", L"Serial"}, {L"prototype", L"prototype"}, {L"DESIGNSAMPLE", L"DESIGNSAMPLE"}};
    for (const Case& k : cases) {
        Converted c("<R><DesignSample>Serial</DesignSample><Other>a</Other></R>");
        c.update("<DesignSample>" + utils::toLatin1String(k.incoming) + "</DesignSample>", "DesignSample");
        // The same word is taken over by another tag, so the restriction applies to DesignSample
        // alone.
        c.update("<Other>Series</Other>", "Other");
        EXPECT_EQ(c.at("DesignSample")->getValue(L"XML2AXF.text"), text(k.stored));
        EXPECT_EQ(c.at("Other")->getValue(L"XML2AXF.text"), text(L"Series"));
    }
}

TEST(XmlMaterialConversion, UpdateChangesKnownValuesOnly) {
    Converted c(R"(<M><Name a="1">x</Name><XMLVersion><Version>1.0</Version></XMLVersion>
                   <MultiMaterial><Material>m0</Material><Material>m1</Material></MultiMaterial></M>)");
    // Cleared by hand so that a later set would be noticed: the update brings the same text "x"
    // and must leave the flag alone.
    c.at("Name")->properties[L"XML2AXF.text"].dirty = false;
    c.update(R"(<M><Name a="2" b="3">x</Name><XMLVersion><Version>9.9</Version></XMLVersion>
                <MultiMaterial><Material>n0</Material><Material>n1</Material><Material>n2</Material></MultiMaterial>
                <Unknown k="v"><Inner>i</Inner></Unknown></M>)",
             "");
    axf::AxFDocEntry* name = c.at("Name");
    EXPECT_FALSE(name->properties[L"XML2AXF.text"].dirty) << "an equal value is not set again";
    EXPECT_EQ(name->getValue(L"a"), axf::AxFDocValue(2.0f));
    // Attribute b has no property yet, and an update changes known values without adding new ones
    // to an existing entry.
    EXPECT_FALSE(name->hasValue(L"b"));
    // The version inside XMLVersion describes the stored document, so the incoming 9.9 is not
    // taken over.
    EXPECT_EQ(c.at("XMLVersion/Version")->getValue(L"XML2AXF.text"), axf::AxFDocValue(1.0f));
    EXPECT_EQ(c.at("MultiMaterial/Material")->getValue(L"XML2AXF.text"), text(L"n0"));
    // Updates use the same numbering as the conversion: the second <Material> leads to
    // Material_01. The third would be Material_02, which does not exist.
    EXPECT_EQ(c.at("MultiMaterial/Material_01")->getValue(L"XML2AXF.text"), text(L"n1"));
    EXPECT_EQ(c.at("MultiMaterial")->getChildCount(), 2u) << "a third Material has no counterpart: left out";
    // An unknown element is not lost: it is stored below Tag_Marked_Deprecated together with its
    // attributes and children.
    ASSERT_NE(c.at("Tag_Marked_Deprecated/Unknown/Inner"), nullptr);
    EXPECT_EQ(c.at("Tag_Marked_Deprecated/Unknown")->getValue(L"k"), text(L"v"));
    EXPECT_EQ(c.at("Tag_Marked_Deprecated")->typeName, kType);
}

}  // namespace
}  // namespace KORVELT::xml
