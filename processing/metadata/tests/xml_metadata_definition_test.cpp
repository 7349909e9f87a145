// The older definition reader: the root check and its messages, node paths, the version entry,
// the skip list, the tables and the dependencies applied to a filled-in document.
#include "processing/metadata/xml_metadata_definition.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "axf/document.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT {
namespace {

using utils::test::LogCapture;

// Runs logger() before the base class is built for "Xml". A capture has to be created before the
// calls whose lines a test wants to see.
struct Capture : LogCapture {
    Capture() : LogCapture(((void)xml::logger(), L"Xml")) {}
};

// Needs a successful parse, since `document` is null otherwise. Gives null when the path finds no
// entry.
axf::AxFDocEntry* at(const AxFXmlMetaDataDefinition& set, const std::string& path) {
    return dynamic_cast<axf::AxFDocEntry*>(set.document->root->findByPath(path));
}

// std::get throws when the property holds something other than a wide string, so this suits text
// properties only; numbers are compared as AxFDocValue instead.
std::wstring textOf(const axf::AxFDocEntry* entry, const std::wstring& property = L"XML2AXF.text") {
    return std::get<std::wstring>(entry->getValue(property));
}

TEST(XmlMetaDataDefinition, RootTagIsComparedIgnoringCase) {
    struct Case {
        const char* text;
        bool read;
        const wchar_t* error;
    };
    // The first row differs from the expected tag in case alone and is read. The second is
    // well-formed with a wrong root, and the third is cut off and does not parse; a null error
    // means that the message is not checked here.
    const Case cases[] = {
        {"<axfmetadatadefinitions/>", true, nullptr},
        {"<MetaDataDefinitions ID=\"S\"/>", false,
         L"Invalid XML tag <MetaDataDefinitions found. Expected <AxFMetaDataDefinitions>."},
        {"<AxFMetaDataDefinitions", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Capture log;
        AxFXmlMetaDataDefinition set;
        EXPECT_EQ(set.parse(c.text), c.read);
        if (c.error != nullptr) {
            EXPECT_TRUE(log.has(L"error", c.error)) << log.dump();
        }
        if (!c.read) {
            // After a failed parse there is no document, so the result of parse() must be checked
            // before an entry is looked up.
            EXPECT_EQ(set.document, nullptr);
        }
    }
}

TEST(XmlMetaDataDefinition, UnparsableTextLogsTheParserMessage) {
    const Capture log;
    AxFXmlMetaDataDefinition set;
    EXPECT_FALSE(set.parse("<a><b></a>"));
    // A fatal check, because the next line takes the first element. It also ensures that the
    // failure is logged once and not again by an outer step.
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 tests for a prefix. What follows it is the parser's own wording and is
    // left open.
    EXPECT_EQ(log.lines()[0].text.rfind(L"Initialization of XML document failed: Error parsing XML: ", 0), 0u)
        << log.dump();
}

TEST(XmlMetaDataDefinition, RootWithoutAttributesGetsTheDefaults) {
    AxFXmlMetaDataDefinition set;
    ASSERT_TRUE(set.parse("<AxFMetaDataDefinitions/>"));
    EXPECT_EQ(set.identifier, L"");
    EXPECT_EQ(set.displayName, L"");
    // Version and encoding have fixed defaults, while the other attributes stay empty. Without a
    // node path no entry is created either, so the root has no children.
    EXPECT_EQ(set.version, L"1.00");
    EXPECT_EQ(set.xmlEncoding, L"utf-8");
    EXPECT_EQ(set.axfNode, "");
    EXPECT_EQ(set.document->root->name, "root");
    EXPECT_EQ(set.document->root->getChildCount(), 0u);
}

TEST(XmlMetaDataDefinition, VersionEntryOnlyForVelkSets) {
    struct Case {
        const char* id;
        bool versioned;
    };
    // The ID only has to contain "velk", in any case and at any place: "xVelkY" and "VELK" both
    // qualify.
    for (const Case c : {Case{"xVelkY", true}, Case{"VELK", true}, Case{"Other", false}}) {
        SCOPED_TRACE(c.id);
        AxFXmlMetaDataDefinition set;
        ASSERT_TRUE(set.parse(std::string("<AxFMetaDataDefinitions ID=\"") + c.id +
                              "\" AxFNode=\"com.orvane\" Version=\"1.03\"/>"));
        EXPECT_EQ(set.axfNode, "com.orvane");
        // The dots do not divide the name: "com.orvane" is a single entry directly below the root,
        // since only slashes separate levels.
        ASSERT_NE(at(set, "com.orvane"), nullptr);
        // The version entry lies below the node path of the set, not directly below the root.
        const axf::AxFDocEntry* version = at(set, "com.orvane/XMLVersion/Version");
        ASSERT_EQ(version != nullptr, c.versioned);
        if (version != nullptr) {
            // The version is kept as text. As a number, a value such as 1.10 would lose its last
            // digit.
            EXPECT_EQ(textOf(version), L"1.03");
        }
    }
}

TEST(XmlMetaDataDefinition, NodePathsReplaceTheInheritedPath) {
    AxFXmlMetaDataDefinition set;
    // A path given on a group or property counts from the root and replaces the inherited one: p1
    // lands in A/B and not in A/A/B, and p2 goes to C although its group names A/B. Without a path
    // of its own, p0 takes A from the set. The last three paths try a doubled slash, a leading
    // slash and blanks around the names.
    ASSERT_TRUE(set.parse(R"(<AxFMetaDataDefinitions ID="S" AxFNode="A">
      <Properties>
        <Property ID="p0" AxFProperty="Top" DataType="Integer" DefaultValue="7"/>
        <Group ID="g" AxFNode="A/B">
          <Property ID="p1" AxFProperty="Name" DataType="String" DefaultValue="x" Description="Where"/>
          <Property ID="p2" AxFProperty="Elsewhere" AxFNode="C" DataType="Decimal" DefaultValue="2.5"/>
          <Property ID="p3" AxFProperty="Doubled" AxFNode="D//E" DefaultValue="s"/>
          <Property ID="p4" AxFProperty="Lead" AxFNode="/F" DefaultValue="s"/>
          <Property ID="p5" AxFProperty="Blank" AxFNode=" G / H " DefaultValue="s"/>
        </Group>
        <List ID="l"><Property ID="inList" AxFProperty="X"/></List>
      </Properties>
    </AxFMetaDataDefinitions>)"));
    struct Case {
        const wchar_t* id;
        const char* path;
        const wchar_t* property;
    };
    const Case cases[] = {
        {L"p0", "A", L"Top"},     {L"p1", "A/B", L"Name"},     {L"p2", "C", L"Elsewhere"},
        {L"p3", "D/E", L"Doubled"}, {L"p4", "F", L"Lead"}, {L"p5", "G/H", L"Blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        axf::AxFDocEntry* entry = set.getEntry(c.id);
        ASSERT_NE(entry, nullptr);
        // The entry also records the ID of its property, so the link can be followed both from the
        // ID to the entry and back.
        EXPECT_EQ(entry->id, c.id);
        EXPECT_EQ(set.getPropertyName(c.id), c.property);
        EXPECT_TRUE(entry->hasValue(c.property));
    }
    // The lookups by ID and by path must reach the very same object, otherwise a change made
    // through one would not be seen through the other.
    EXPECT_EQ(at(set, "A/B"), set.getEntry(L"p1"));
    EXPECT_EQ(at(set, "C"), set.getEntry(L"p2"));
    // The doubled slash adds no level, so "D//E" is reached as D/E. A leading slash behaves
    // differently, as the next check shows.
    EXPECT_EQ(at(set, "D/E"), set.getEntry(L"p3"));
    // "/F" starts with an empty component below the root.
    EXPECT_EQ(set.getEntry(L"p4")->parent->parent, set.document->root);
    // DataType decides how the default text is stored: Integer gives a 32-bit integer and Decimal
    // a float, so "7" is not the same value as 7.0f here.
    EXPECT_EQ(at(set, "A")->getValue(L"Top"), axf::AxFDocValue(std::int32_t(7)));
    EXPECT_EQ(at(set, "C")->getValue(L"Elsewhere"), axf::AxFDocValue(2.5f));
    // The description of a property becomes the comment of the entry that holds it.
    EXPECT_EQ(at(set, "A/B")->comment, L"Where");
    // A <List> is skipped as a whole, so the property inside it is not registered.
    EXPECT_EQ(set.getEntry(L"inList"), nullptr);
    // An unknown ID gives an empty name, not an exception.
    EXPECT_EQ(set.getPropertyName(L"unknown"), L"");
}

TEST(XmlMetaDataDefinition, PropertyWithoutPathGoesToTheRootEntry) {
    AxFXmlMetaDataDefinition set;
    // Neither the set nor the properties name a path, so both values go into the root entry
    // itself. The ID is used twice: the later property W wins the lookup by ID, but the value V of
    // the first one stays in the entry.
    ASSERT_TRUE(set.parse(R"(<AxFMetaDataDefinitions><Property ID="p" AxFProperty="V" DefaultValue="1"/>
      <Property ID="p" AxFProperty="W" DefaultValue="2"/></AxFMetaDataDefinitions>)"));
    EXPECT_EQ(set.getEntry(L"p"), set.document->root);
    EXPECT_EQ(set.getPropertyName(L"p"), L"W");
    EXPECT_TRUE(set.document->root->hasValue(L"V"));
}

TEST(XmlMetaDataDefinition, SkipListAndSkippedTagsAreLogged) {
    const Capture log;
    AxFXmlMetaDataDefinition set;
    // Must be filled before parse(), which is where the list is applied.
    set.identifiersToSkip = {L"Hidden"};
    ASSERT_TRUE(set.parse(R"(<AxFMetaDataDefinitions AxFNode="A"><Properties>
      <Group ID="Hidden"><Property ID="inside" AxFProperty="X"/></Group>
      <List ID="L"/></Properties>
      <DedicatedProperties><MaterialName ID="name"/><Empty/></DedicatedProperties>
    </AxFMetaDataDefinitions>)"));
    // Skipping a group drops its whole content, so the property inside has no entry.
    EXPECT_EQ(set.getEntry(L"inside"), nullptr);
    EXPECT_TRUE(log.has(L"info", L"Skipped XML-tag <Group> with ID='Hidden' in MetaDataDefinitions")) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Skipped XML-tag <List> in MetaDataDefinitions")) << log.dump();
    // The two container tags are logged as skipped although their content is read, so such a line
    // does not mean that everything below the tag was ignored.
    EXPECT_TRUE(log.has(L"info", L"Skipped XML-tag <DedicatedProperties> in MetaDataDefinitions"));
    EXPECT_TRUE(log.has(L"info", L"Skipped XML-tag <Properties> in MetaDataDefinitions"));
    // Dedicated properties are looked up by their tag and give their ID. A tag without an ID gives
    // an empty text, just like a tag that was not found would be hard to tell from it.
    EXPECT_EQ(set.getDedicatedPropertyId(L"MaterialName"), L"name");
    EXPECT_EQ(set.getDedicatedPropertyId(L"Empty"), L"");
}

// Repeats things on purpose at two levels: two dependencies share the source Kind, and the second
// has two source values "Paint". Note starts with a text and Blank without one, which matters for
// the kept targets, and "Nowhere" is an ID that no property defines.
constexpr const char* kDependencies = R"(<AxFMetaDataDefinitions AxFNode="M"><Properties>
    <Property ID="Kind" AxFProperty="XML2AXF.text" AxFNode="M/Kind" DataType="String" DefaultValue=""/>
    <Property ID="Gloss" AxFProperty="XML2AXF.text" AxFNode="M/Gloss" DataType="Integer" DefaultValue="0"/>
    <Property ID="Note" AxFProperty="XML2AXF.text" AxFNode="M/Note" DataType="String" DefaultValue="kept"/>
    <Property ID="Blank" AxFProperty="XML2AXF.text" AxFNode="M/Blank" DataType="String" DefaultValue=""/>
  </Properties>
  <Dependencies>
    <Dependency SourceID="Kind"><SourceValue AxFValue="old"><Property ID="Gloss" DefaultValue="1"/></SourceValue></Dependency>
    <Dependency SourceID="Kind">
      <SourceValue AxFValue="Paint"><Property ID="Gloss" DefaultValue="3"/></SourceValue>
      <SourceValue AxFValue="Paint">
        <Property ID="Gloss" DefaultValue="5"/><Property ID="Note" DefaultValue="changed"/>
        <Property ID="Blank" DefaultValue="filled"/><Property ID="Nowhere" DefaultValue="x"/>
      </SourceValue>
    </Dependency>
  </Dependencies></AxFMetaDataDefinitions>)";

TEST(XmlMetaDataDefinition, DependenciesApplyByTheSourceText) {
    struct Case {
        const char* name;
        const wchar_t* kind;
        std::vector<std::wstring> ignore;
        std::vector<std::wstring> keep;
        std::int32_t gloss;
        const wchar_t* note;
        const wchar_t* blank;
    };
    // With Paint, Gloss becomes 5 and not 3, since the later source value replaces the earlier
    // one. A kept target is still filled while it is empty, so Blank changes and Note does not.
    // "old" matches nothing because the second dependency for Kind replaced the first one as a
    // whole.
    const Case cases[] = {
        {"later dependency and source value win", L"Paint", {}, {}, 5, L"changed", L"filled"},
        {"kept targets change only while empty", L"Paint", {}, {L"Note", L"Blank"}, 5, L"kept", L"filled"},
        {"ignored source applies nothing", L"Paint", {L"Kind"}, {}, 0, L"kept", L""},
        {"no matching source value", L"Wood", {}, {}, 0, L"kept", L""},
        {"replaced dependency is gone", L"old", {}, {}, 0, L"kept", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Capture log;
        AxFXmlMetaDataDefinition set;
        ASSERT_TRUE(set.parse(kDependencies));
        // Dependencies are held per source ID, so the two for Kind leave a single one.
        ASSERT_EQ(set.dependencies.size(), 1u);
        // The source is changed after parsing because applyDependencies compares the current value
        // of the entry, not its default.
        set.getEntry(L"Kind")->setValue(L"XML2AXF.text", axf::AxFDocValue(std::wstring(c.kind)), 0, false);
        set.applyDependencies(set.document->root, c.ignore, c.keep);
        // The text "5" from the dependency is stored as an integer, in keeping with the DataType
        // of Gloss.
        EXPECT_EQ(set.getEntry(L"Gloss")->getValue(L"XML2AXF.text"), axf::AxFDocValue(c.gloss));
        EXPECT_EQ(textOf(set.getEntry(L"Note")), c.note);
        EXPECT_EQ(textOf(set.getEntry(L"Blank")), c.blank);
        // The line is logged for a source that is not ignored even when none of its values match,
        // as with Wood.
        EXPECT_EQ(log.has(L"info", L"Found dependency Kind"), c.ignore.empty()) << log.dump();
    }
}

TEST(XmlMetaDataDefinition, DependencyLogLines) {
    const Capture log;
    AxFXmlMetaDataDefinition set;
    ASSERT_TRUE(set.parse(kDependencies));
    // The default of Kind is empty and would match no source value, so the lines for a match need
    // this text first.
    set.getEntry(L"Kind")->setValue(L"XML2AXF.text", axf::AxFDocValue(std::wstring(L"Paint")), 0, false);
    set.applyDependencies(set.document->root, {}, {});
    EXPECT_TRUE(log.has(L"info", L"Found matching source value Paint")) << log.dump();
    // The log shows the value as text, followed by the ID of the target.
    EXPECT_TRUE(log.has(L"info", L"Applied dependent value 5 to ID Gloss")) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Applied dependent value changed to ID Note")) << log.dump();
}

TEST(XmlMetaDataDefinition, OpenFileReadsToTheEndOfTheStream) {
    ov::test::TempFolder folder;
    const std::string text = R"(<AxFMetaDataDefinitions ID="F"><Property ID="p" AxFProperty="V"/></AxFMetaDataDefinitions>)";
    {
        AxFXmlMetaDataDefinition set;
        folder.write("defs.xml", text);
        // The path goes in as wide text, converted from UTF-8, so names beyond ASCII can be passed
        // as well.
        ASSERT_TRUE(set.openFile(ov::from_utf8((folder / "defs.xml").string())));
        EXPECT_EQ(set.identifier, L"F");
    }
    {
        // A pipe reports no size; the reader must still get the whole text.
        const std::string fifo = (folder / "pipe.xml").string();
        // Checked before the thread starts: a fatal check returns from the test, and destroying a
        // thread that has not been joined ends the program.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a pipe for writing blocks until the other end is opened for reading, so the
        // writer needs its own thread while openFile reads here.
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
        AxFXmlMetaDataDefinition set;
        const bool read = set.openFile(ov::from_utf8(fifo));
        // Joined before the result is checked, for the same reason: a failed ASSERT_TRUE would
        // otherwise leave the test with the thread still joinable.
        writer.join();
        ASSERT_TRUE(read);
        EXPECT_NE(set.getEntry(L"p"), nullptr);
    }
    // Created only now, so that it collects the lines of the failed open and not those of the two
    // reads above.
    const Capture log;
    AxFXmlMetaDataDefinition set;
    const std::wstring missing = ov::from_utf8((folder / "missing.xml").string());
    EXPECT_FALSE(set.openFile(missing));
    // The message contains the full path as it was passed in, which lets a user see which file
    // could not be opened.
    EXPECT_TRUE(log.has(L"error", L"Opening of XML file " + missing + L" failed")) << log.dump();
}

}  // namespace
}  // namespace KORVELT
