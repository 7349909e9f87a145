// The definition reader over real files and folders: the element rules with their messages,
// dedicated properties and dependencies, folder listings and the read-back of archived text.
#include "processing/metadata/definition_reader.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {
namespace {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::Exception;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Feeds small XML documents to the definition reader and checks both what it builds and what it
// complains about. A text is written to a temporary folder and loaded from there; the outcome is
// read from the returned set, from the reader's map of definitions by identifier and from its
// error list. Errors are collected, not thrown: a bad attribute still yields a set, while a bad
// root yields null. They add up over all loads of one reader, so tests that need a separate list
// create a second reader. The helper here derives the root node from the identifier, so distinct
// identifiers give distinct nodes.
std::string document(const std::string& body, const std::string& id = "S") {
    return "<AxFMetaDataDefinitions ID=\"" + id + "\" DisplayName=\"Set\" AxFNode=\"com.orvane." + id + "\">" + body +
           "</AxFMetaDataDefinitions>";
}

// Turns the stored exceptions into texts in the order they were recorded. Just the library's
// Exception is caught, so a stored error of another type leaves this function and fails the test.
std::vector<std::wstring> messages(const AxFMetaDataDefinitionReader& reader) {
    std::vector<std::wstring> texts;
    for (const std::exception_ptr& error : reader.errors()) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            texts.push_back(e.getMessage());
        }
    }
    return texts;
}

struct ReaderFixture : ::testing::Test {
    ov::test::TempFolder folder;
    AxFMetaDataDefinitionReader reader;

    // With the default name, a second load in the same test overwrites the first file, so messages
    // from both carry the same path.
    std::shared_ptr<AxFMetaDataDefinitions> loadText(const std::string& text, const std::string& name = "defs.xml") {
        folder.write(name, text);
        return reader.loadFile(fs::path((folder / name).string()));
    }
    // Wraps a detail in the sentence the reader uses for a named file. Expected texts go through
    // this because the temporary path differs from run to run.
    std::wstring inFile(const std::wstring& detail, const std::string& name = "defs.xml") const {
        return L"The file \"" + ov::from_utf8((folder / name).string()) + L"\" has an invalid format (" + detail + L").";
    }
    // Null has two causes: the identifier is unknown, or its definition is of another type than T.
    // Asking for AxFBaseDefinition tests registration alone.
    template <class T>
    std::shared_ptr<T> byId(const std::wstring& id) const {
        const auto found = reader.definitionsById.find(id);
        return found == reader.definitionsById.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }
};

// One row of the message table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores; the details are listed in the order the reader
// reports them.
struct MessageCase {
    const char* name;
    std::string body;
    std::vector<std::wstring> details;
};

class ReaderMessages : public ReaderFixture, public ::testing::WithParamInterface<MessageCase> {};

// Traced for the row IntegerAttributes: " 5" and "+7" pass, so a leading blank and a plus sign are
// allowed, while "5 " fails for its trailing blank and "+-1" for its double sign. 2147483648 is
// one above the largest 32-bit integer and fails; -2147483648 is the smallest and passes. That
// leaves three messages.
TEST_P(ReaderMessages, AreReportedForTheFile) {
    const MessageCase& c = GetParam();
    // Every row still expects a set: these errors cost the faulty attribute or element, not the
    // whole file.
    EXPECT_NE(loadText(document(c.body)), nullptr);
    std::vector<std::wstring> expected;
    for (const std::wstring& detail : c.details) expected.push_back(inFile(detail));
    // Count and order must both match, so an extra message fails too. In BooleanSourceValues,
    // "maybe" gives two messages, invalid and then no value; the empty element gives one; "YES"
    // and "true" are the same boolean, so the second is a duplicate. That makes four.
    EXPECT_THAT(messages(reader), ElementsAreArray(expected));
}

// A common stock of definitions for the dependency rows, with one of each kind they refer to. It
// must stay above the table: objects at namespace scope in one source file are initialized in
// order of definition, and the table's rows read this string while being built.
const std::string kSource =
    "<Property ID='A' DataType='String'/><Group ID='G'/><Property ID='I' DataType='Integer'/>"
    "<Property ID='B' DataType='Boolean'/>"
    "<Property ID='E' DataType='Enumeration'><Value AxFValue='x'/><Value AxFValue='y'/></Property>"
    "<Structure ID='T'><Property ID='M'/></Structure>";

std::string properties(const std::string& content) { return "<Properties>" + content + "</Properties>"; }
std::string dependencies(const std::string& content) { return "<Dependencies>" + content + "</Dependencies>"; }

// In EnumerationSourceValues, "X" is unknown because the comparison is case-sensitive, and the
// second "x" is a duplicate. The override under "y" adds the value "z", after which "z" is
// accepted as a source value. "late" is refused since it stands before the override that
// introduces it. The second dependency on E is then reported as a duplicate source, after its own
// values were checked.
const MessageCase kMessageCases[] = {
    {"GroupVisibleOne", properties("<Group ID='G' Visible='1'/>"),
     {L"Attribute \"Visible\" of <Group ID = G> has an invalid value \"1\""}},
    {"EmptyVisibleWithoutId", properties("<Property Visible=''/>"),
     {L"Attribute \"Visible\" of <Property> has an invalid value \"\""}},
    {"UnknownDataType", properties("<Property ID='P' DataType='Float'/>"), {L"Unknown data type \"Float\" found"}},
    {"TopLevelListWithoutNode", properties("<List ID='L'><ListItem><Property ID='P'/></ListItem></List>"),
     {L"No AxF node path defined for list \"L\""}},
    {"IntegerAttributes",
     properties("<Property ID='P' MinLength=' 5' MaxLength='5 '/><Property ID='Q' MinLength='+-1' "
                "MaxLength='2147483648'/><Property ID='R' MinLength='+7' MaxLength='-2147483648'/>"),
     {L"Attribute \"MaxLength\" of <Property ID = P> has an invalid value \"5 \"",
      L"Attribute \"MinLength\" of <Property ID = Q> has an invalid value \"+-1\"",
      L"Attribute \"MaxLength\" of <Property ID = Q> has an invalid value \"2147483648\""}},
    {"DecimalStepSize", properties("<Property ID='P' DataType='decimal' StepSize='x' MinValue='1e39'/>"),
     {L"Attribute \"MinValue\" of <Property ID = P> has an invalid value \"1e39\"",
      L"Attribute \"StepSize\" of <Property ID = P> has an invalid value \"x\""}},
    {"DuplicateIdInsideStructure",
     properties("<Property ID='P'/><Structure ID='T'><Property ID='P'/><Property ID='Q'/></Structure>"),
     {L"Duplicate ID \"P\" found"}},
    {"ListItemWithOnlyDateTime",
     properties("<Group ID='G' AxFNode='g'><List ID='L'><ListItem><Property ID='D' DataType='DateTime'/></ListItem>"
                "</List></Group>"),
     {L"List \"L\": lists only support String, Boolean, Integer, Decimal and Enumeration properties",
      L"No list items defined for list \"L\""}},
    {"ListWithGroup",
     properties("<List ID='L' AxFNode='l'><ListItem DefaultProperty='Z'><Property ID='P'/><Group ID='G'/></ListItem>"
                "</List>"),
     {L"List \"L\": groups or lists in lists are not supported"}},
    {"DefaultListItemMissing",
     properties("<List ID='L' AxFNode='l'><ListItem DefaultProperty='Z'><Property ID='P'/></ListItem></List>"),
     {L"Default list item property \"Z\" not found"}},
    {"EnumerationDefault", properties("<Property ID='E' DataType='Enumeration' DefaultValue='q'><Value AxFValue='Q'/></Property>"),
     {L"Unknown default value \"q\" found for property ID \"E\""}},
    {"StructureMembers",
     properties("<Structure ID='T' PelmoApproval='no' UnitID='U'><Property ID='R' Required='yes'/>"
                "<Property ID='U' PelmoApproval='yes'/></Structure>"),
     {L"Structure \"T\": the attributes Required, Editable, Visible and Searchable must not be specified in each "
      L"property, but in the structure itself",
      L"Structure \"T\": the attributes PelmoApproval must not be specified in property when specified in the "
      L"structure itself",
      L"Unit ID \"U\" not found in structure \"T\""}},
    // Visited in identifier order, not in document order.
    {"LinkedProperties",
     properties("<Property ID='z' LinkedProperty='z'/><Property ID='y' LinkedProperty='nowhere'/>"
                "<Property ID='x' LinkedProperty='G'/><Property ID='w' LinkedProperty='T'/>" "<Group ID='G'/>"
                "<Structure ID='T'/>"),
     {L"Linked property \"T\" has different data type", L"Linked property \"G\" is not a property",
      L"Linked property \"nowhere\" not found", L"The property \"z\" is linked to itself"}},
    {"DedicatedProperties",
     properties(kSource + "<Property ID='D' DataType='Decimal'/><List ID='L' AxFNode='l'><ListItem><Property "
                          "ID='LP'/></ListItem></List>") +
         "<DedicatedProperties><materialname ID='D'/><MaterialDominantColorLabD65 ID='T'/><DeviceType ID='none'/>"
         "<SubMaterialsList ID='A'/></DedicatedProperties>",
     {L"Property ID \"none\" for dedicated property \"DeviceType\" not found",
      L"Unexpected data type for dedicated property \"MaterialName\"",
      L"Unexpected data type for dedicated property \"MaterialDominantColorLabD65\"",
      L"Property ID \"A\" for dedicated list property \"SubMaterialsList\" not found"}},
    {"DependencySources",
     properties(kSource) + dependencies("<Dependency SourceID='I'/><Dependency SourceID='T'/><Dependency "
                                        "SourceID='none'/><Dependency SourceID='G'/>"),
     {L"Dependencies for data type 3 not supported", L"Dependencies for data type 6 not supported",
      L"Dependency source property ID \"none\" not found", L"Dependency source property ID \"G\" not found"}},
    {"BooleanSourceValues",
     properties(kSource) + dependencies("<Dependency SourceID='B'><SourceValue AxFValue='maybe'/><SourceValue/>"
                                        "<SourceValue AxFValue='YES'/><SourceValue AxFValue='true'/></Dependency>"),
     {L"Attribute \"AxFValue\" of <SourceValue> has an invalid value \"maybe\"",
      L"No source value defined for dependency \"B\"", L"No source value defined for dependency \"B\"",
      L"Duplicate source value found for dependency \"B\""}},
    {"EnumerationSourceValues",
     properties(kSource) +
         dependencies("<Dependency SourceID='E'><SourceValue AxFValue='x'/><SourceValue AxFValue='X'/>"
                      "<SourceValue AxFValue='x'/><SourceValue AxFValue='y'><Property ID='E'><Value AxFValue='z'/>"
                      "</Property></SourceValue><SourceValue AxFValue='z'/></Dependency>"
                      "<Dependency SourceID='E'><SourceValue AxFValue='late'/><SourceValue AxFValue='y'><Property "
                      "ID='E' DefaultValue='late'><Value AxFValue='late'/></Property></SourceValue></Dependency>"),
     {L"Unknown source value \"X\" found for dependency \"E\"",
      L"Duplicate source value \"x\" found for dependency \"E\"",
      L"Unknown source value \"late\" found for dependency \"E\"",
      L"Duplicate source property ID found: \"E\""}},
    {"Overrides",
     properties(kSource) +
         dependencies("<Dependency SourceID='B'><SourceValue AxFValue='true'><Property ID='A'/><Property ID='A'/>"
                      "<Property ID='none'/><Property ID='G'/><Group ID='G'/><Group ID='G'/><Group ID='A'/></SourceValue>"
                      "<SourceValue AxFValue='false'><Property ID='E' DefaultValue='x'/></SourceValue></Dependency>"),
     {L"Duplicate dependency property ID \"A\" found for source value \"true\"",
      L"Dependency base property ID \"none\" for source value \"true\" not found",
      L"Dependency base property ID \"G\" for source value \"true\" not found",
      L"Duplicate dependency group ID \"G\" found for source value \"true\"",
      L"Dependency base group ID \"A\" for source value \"true\" not found",
      L"Unknown default value \"x\" found for dependency property ID \"E\""}},
};

// The generator copies the rows and the lambda supplies each row's name as the suffix, so a
// failure shows the case and not an index.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderMessages, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three ways to get no set: a root name in the wrong case, a missing AxFNode, and XML that does
// not parse. The first two give the bare sentence without a detail in parentheses.
TEST_F(ReaderFixture, RootsThatYieldNoSet) {
    EXPECT_EQ(loadText("<axfMetaDataDefinitions ID='S' DisplayName='D' AxFNode='n'/>"), nullptr);
    EXPECT_EQ(loadText("<AxFMetaDataDefinitions ID='S' DisplayName='D'/>"), nullptr);
    EXPECT_EQ(loadText("<AxFMetaDataDefinitions"), nullptr);
    const std::wstring path = ov::from_utf8((folder / "defs.xml").string());
    const std::vector<std::wstring> texts = messages(reader);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"The file \"" + path + L"\" has an invalid format.");
    EXPECT_EQ(texts[1], texts[0]);
    // Only the beginning is compared, because the rest of the text comes from the XML parser.
    EXPECT_THAT(texts[2], ::testing::StartsWith(L"The file \"" + path + L"\" has an invalid format (Error parsing XML: "));
}

// The shared parser's bound on entity text: one 2 MB entity, referenced 99 times.
TEST_F(ReaderFixture, EntityTextBeyondTheBoundYieldsNoSet) {
    std::string references;
    // 99 references of 2,000,000 characters would expand to 198 million, against a bound of
    // 1,048,576. The document must be refused with an ordinary parse error in the list.
    for (int i = 0; i < 99; ++i) references += "&big;";
    const std::string text = "<!DOCTYPE AxFMetaDataDefinitions [<!ENTITY big \"" + std::string(2'000'000, 'x') +
                             "\">]>" + document("<Property ID=\"p\" DisplayName=\"" + references + "\"/>");
    EXPECT_EQ(loadText(text), nullptr);
    EXPECT_THAT(messages(reader),
                ElementsAre(inFile(L"Error parsing XML: Entity references expand to more than 1048576 characters of text")));
}

// A folder that carries an .xml name and a file that does not exist get the same message, which
// differs from the invalid-format one because no content was ever read.
TEST_F(ReaderFixture, FoldersAndMissingFilesAreUnreadable) {
    const fs::path sub((folder / "sub.xml").string());
    fs::create_directories(sub);
    EXPECT_EQ(reader.loadFile(sub), nullptr);
    EXPECT_EQ(reader.loadFile(fs::path((folder / "none.xml").string())), nullptr);
    EXPECT_THAT(messages(reader), ElementsAre(L"The file \"" + ov::from_utf8(sub.string()) + L"\" could not be read.",
                                              L"The file \"" + ov::from_utf8((folder / "none.xml").string()) +
                                                  L"\" could not be read."));
}

TEST_F(ReaderFixture, TreeDedicatedPropertiesAndPaths) {
    const auto set = loadText(
        "<AxFMetaDataDefinitions ID='S1' DisplayName='Set 1' AxFNode='com.orvane' XmlNode='x'>"
        "<properties>"
        "<Group ID='Id' AxFNode='MaterialIdentification'><Property ID='Name' DataType='String'/></Group>"
        "<property ID='ignored'/>"
        "<Group ID='Paths' Visible='yEs'>"
        "<Property ID='p1' AxFNode='a/ b\\c'/><Property ID='p2' AxFNode='/a'/><Property ID='p3' AxFNode='a//b/'/>"
        "<Property ID='p4' AxFNode=''/>"
        "<Structure ID='T' AxFNode='own'><property ID='m' DataType='Boolean'/></Structure>"
        "<List ID='L' AxFNode='list' Visible='no'/>"
        "<List ID='L2' AxFNode='list2'><ListItem DefaultProperty='i2'><Property ID='i1'/>"
        "<Property ID='i2' DataType='Integer' AxFNode='sub'/><Property ID='d' DataType='DateTime'/></ListItem></List>"
        "</Group></properties>"
        "<DedicatedProperties><MaterialName ID='Name'/><SubMaterialsList ID='L2'/></DedicatedProperties>"
        "</AxFMetaDataDefinitions>");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->id, L"S1");
    EXPECT_EQ(set->displayName, L"Set 1");
    EXPECT_EQ(set->axfNode, "com.orvane");
    EXPECT_EQ(set->xmlNode, L"x");
    // The text has no XML declaration, so this is the value used when no encoding is named.
    EXPECT_EQ(set->xmlEncoding, L"utf-8");
    EXPECT_EQ(set->filePath, ov::from_utf8((folder / "defs.xml").string()));
    // The message comes from the DateTime property in L2. The list L has no ListItem element at
    // all and is not reported.
    EXPECT_THAT(messages(reader), ElementsAre(inFile(
                                      L"List \"L2\": lists only support String, Boolean, Integer, Decimal and Enumeration "
                                      L"properties")));

    // A lower-case "property" directly under the properties element is passed over without a
    // message, whereas the one inside the structure T is read, as the member checks further down
    // show.
    EXPECT_EQ(byId<AxFBaseDefinition>(L"ignored"), nullptr);
    const auto name = set->getDedicatedProperty(set->dedicatedProperties.begin()->first);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->id, L"Name");
    EXPECT_THAT(name->getAxFNodePath(), ElementsAre("MaterialIdentification"));
    EXPECT_EQ(set->dedicatedProperties.size(), 2u);
    // Neither attribute is given in the text, so these two lines pin the defaults: searchable on,
    // pelmoApproval off.
    EXPECT_TRUE(name->searchable);
    EXPECT_FALSE(name->pelmoApproval);

    ASSERT_EQ(set->root->groups.size(), 2u);
    const auto& paths = *set->root->groups[1];
    // The text says "yEs", so the case of the word does not matter.
    EXPECT_EQ(paths.visible, std::optional<bool>(true));
    // Both slash and backslash separate, and the blank before b is trimmed. The next lines show
    // the empty parts: a leading slash gives an empty first part, a trailing one an empty last
    // part, and a doubled one in the middle gives none.
    EXPECT_THAT(byId<AxFPropertyDefinition>(L"p1")->getAxFNodePath(), ElementsAre("a", "b", "c"));
    EXPECT_THAT(byId<AxFPropertyDefinition>(L"p2")->getAxFNodePath(), ElementsAre("", "a"));
    EXPECT_THAT(byId<AxFPropertyDefinition>(L"p3")->getAxFNodePath(), ElementsAre("a", "b", ""));
    // An empty attribute yields one empty part. That differs from a missing attribute, which adds
    // no part, as the structure's member shows below.
    EXPECT_THAT(byId<AxFPropertyDefinition>(L"p4")->getAxFNodePath(), ElementsAre(""));
    // Members take the structure's parent path, not the structure's own.
    const auto structure = byId<AxFStructureDefinition>(L"T");
    ASSERT_EQ(structure->members.size(), 1u);
    EXPECT_THAT(structure->getAxFNodePath(), ElementsAre("own"));
    EXPECT_TRUE(structure->members[0]->getAxFNodePath().empty());
    EXPECT_EQ(structure->members[0]->dataType, DataType::Boolean);

    ASSERT_EQ(paths.lists.size(), 2u);
    EXPECT_EQ(paths.lists[0]->visible, std::optional<bool>(false));
    // A list without a ListItem still gets an item object, just with no properties, so code
    // walking the lists need not test for null here.
    ASSERT_NE(paths.lists[0]->item, nullptr);
    EXPECT_TRUE(paths.lists[0]->item->properties.empty());
    const auto& item = *paths.lists[1]->item;
    // Three properties were given and the DateTime one was dropped, which leaves i1 at index 0 and
    // i2 at index 1.
    ASSERT_EQ(item.properties.size(), 2u);
    EXPECT_TRUE(item.properties[0]->getAxFNodePath().empty());  // relative to the list entry
    EXPECT_THAT(item.properties[1]->getAxFNodePath(), ElementsAre("sub"));
    // The default refers to the very object in the list, not to a copy.
    EXPECT_EQ(item.defaultProperty, item.properties[1]);
    EXPECT_NE(byId<AxFBaseDefinition>(L"d"), nullptr);  // removed from the item, still registered
    EXPECT_EQ(set->getDedicatedList(EMetaDataKey(std::wstring(L"SubMaterialsList"))), paths.lists[1]);
}

// Inheritance is a single pass in identifier order, so a chain is filled just as far as its
// targets are filled at that moment. U+10000 is stored in UTF-16 as D800 DC00, and D800 is less
// than E000, so it is visited first; ordering by code point would reverse the two and change the
// result.
TEST_F(ReaderFixture, LinkedPropertiesInheritInUtf16Order) {
    // U+10000 orders before U+E000 by UTF-16 unit: it inherits first, while its target is still empty.
    const auto set = loadText(document(properties(
        "<Property ID='&#xE000;' LinkedProperty='base'/><Property ID='&#x10000;' LinkedProperty='&#xE000;'/>"
        "<Property ID='base' Description='About' DisplayName='Base' Required='yes'/>"
        "<Property ID='a' LinkedProperty='b' DisplayName='A'/><Property ID='b' LinkedProperty='a' Description='B'/>")));
    ASSERT_NE(set, nullptr);
    // Two properties that link to each other are accepted without a message, unlike a property
    // linked to itself.
    EXPECT_TRUE(messages(reader).empty());
    const auto first = byId<AxFPropertyDefinition>(L"\U00010000");
    const auto second = byId<AxFPropertyDefinition>(L"\uE000");
    EXPECT_EQ(first->linkedProperty, second);
    // Its target had no description yet when this property was visited, and it is not visited
    // again after the target receives "About" from base.
    EXPECT_TRUE(first->description.empty());
    EXPECT_EQ(second->description, L"About");
    EXPECT_EQ(second->required, std::optional<bool>(true));
    // a is visited first and takes the description "B" from b; b then takes the display name "A"
    // from a. The mutual link ends after these two steps.
    EXPECT_EQ(byId<AxFPropertyDefinition>(L"a")->description, L"B");
    EXPECT_EQ(byId<AxFPropertyDefinition>(L"b")->displayName, L"A");
}

// Mutual links would keep both properties alive for ever; sets from job parameters come and go.
TEST_F(ReaderFixture, MutuallyLinkedPropertiesAreFreedWithTheirSet) {
    folder.write("pair.xml", document(properties("<Property ID='a' LinkedProperty='b'/><Property ID='b' LinkedProperty='a'/>")));
    // A weak pointer watches the property without keeping it alive, so expiry proves that the last
    // owner is gone.
    std::weak_ptr<AxFBaseDefinition> a;
    {
        // A local reader is used because its map of definitions holds shared pointers; the
        // fixture's reader would keep the properties alive past the block.
        AxFMetaDataDefinitionReader local;
        const auto set = local.loadFile(fs::path((folder / "pair.xml").string()));
        ASSERT_NE(set, nullptr);
        a = set->root->properties.at(0);
        // The link must still work while the set lives, so the cycle may not be avoided by leaving
        // one side unlinked.
        EXPECT_NE(set->root->properties.at(1)->linkedProperty, nullptr);
    }
    EXPECT_TRUE(a.expired());
}

// The dependency names A under true and G under false. Each source value's list covers both: its
// own override first, then the plain definition of the one it does not mention. Switching the
// value thus also restores what the other value had changed.
TEST_F(ReaderFixture, BooleanDependencyLists) {
    const auto set = loadText(document(
        properties("<Property ID='S' DataType='Boolean'/><Property ID='A' DataType='Integer' DefaultValue='1'/>"
                   "<Group ID='G'/><Property ID='E' DataType='Enumeration'><Value AxFValue='x'/></Property>") +
        dependencies("<Dependency SourceID='S' ApplyDefaultValues='yes'>"
                     "<SourceValue AxFValue='true'><Property ID='A' DefaultValue='7' Visible='no'/></SourceValue>"
                     "<SourceValue AxFValue='false'><Group ID='G' Visible='no'/></SourceValue></Dependency>")));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(messages(reader).empty());
    const auto a = byId<AxFBaseDefinition>(L"A");
    const auto g = byId<AxFBaseDefinition>(L"G");
    const auto& dependency = set->dependencies.at(L"S");
    EXPECT_TRUE(dependency->applyDefaultValues);
    EXPECT_EQ(dependency->getSource(), byId<AxFPropertyDefinition>(L"S"));

    // For true this is the override of A followed by the unchanged group G. E is in no list
    // because the dependency does not name it.
    const DependentList onTrue = dependency->getDependents(MetaDataValue(true));
    ASSERT_EQ(onTrue->size(), 2u);
    const auto overrideA = std::dynamic_pointer_cast<AxFIntDefinition>((*onTrue)[0]);
    ASSERT_NE(overrideA, nullptr);
    // The override is a separate object under the same identifier, so the base definition of A
    // keeps its own default of 1 while the override carries 7.
    EXPECT_NE(overrideA, a);
    EXPECT_EQ(overrideA->id, L"A");
    EXPECT_TRUE(overrideA->dependencyOverride);
    EXPECT_EQ(overrideA->defaultValue, std::optional<std::int32_t>(7));
    EXPECT_EQ(overrideA->visible, std::optional<bool>(false));
    // This asks whether the optional holds a value, not whether the value is false: the override's
    // text gives no Required attribute, so it stays unset.
    EXPECT_FALSE(overrideA->required);
    EXPECT_EQ((*onTrue)[1], g);

    const DependentList onFalse = dependency->getDependents(MetaDataValue(false));
    ASSERT_EQ(onFalse->size(), 2u);
    EXPECT_EQ((*onFalse)[0]->id, L"G");
    EXPECT_TRUE((*onFalse)[0]->dependencyOverride);
    EXPECT_EQ((*onFalse)[1], a);
    // Without a source value no override applies, and the list holds the base definitions
    // themselves, in the order in which the dependency mentions them.
    EXPECT_THAT(*dependency->getDependents(std::nullopt), ElementsAre(a, g));
    // Groups count as dependents as well as properties; the source is not a dependent of itself.
    EXPECT_TRUE(dependency->hasDependent(L"G"));
    EXPECT_FALSE(dependency->hasDependent(L"S"));
}

// In folder one the files are read as b.xml, broken.xml, dataxml, notes.XML. The extension may be
// in any case, and a name that merely ends in xml, without a dot, is taken too; skipped.txt is
// not. The folder named sub.xml is neither read as a file nor searched, so the set inside it must
// not turn up.
TEST_F(ReaderFixture, FoldersInNameOrderWithTheFirstSetWinning) {
    const fs::path missing((folder / "missing").string());
    const fs::path one((folder / "one").string());
    const fs::path two((folder / "two").string());
    fs::create_directories(one / "sub.xml");
    fs::create_directories(two);
    folder.write("one/sub.xml/inner.xml", document("", "Inner"));
    folder.write("one/notes.XML", document("", "A"));
    folder.write("one/dataxml", document("", "B"));
    // Swaps the 12 characters of "com.orvane.A" for a node ending in Z. The file keeps the
    // identifier A, so the later notes.XML collides with it by identifier alone.
    folder.write("one/b.xml", document("", "A").replace(document("", "A").find("com.orvane.A"), 12, "com.orvane.Z"));
    folder.write("one/broken.xml", "<AxFMetaDataDefinitions");
    folder.write("one/skipped.txt", document("", "T"));
    folder.write("two/a.xml", document("", "B"));
    folder.write("two/c.xml", document("", "C"));

    // The missing folder comes first and leaves no message here, whereas readFolder below reports
    // one for the same path.
    const auto sets = reader.readFolders({missing, one, two});
    std::vector<std::wstring> ids;
    for (const auto& set : sets->sets) ids.push_back(set->id);
    EXPECT_THAT(ids, ElementsAre(L"A", L"B", L"C"));
    // Set A comes from b.xml and not from notes.XML, which shows that the name order decides who
    // wins.
    EXPECT_EQ(sets->sets[0]->filePath, ov::from_utf8((one / "b.xml").string()));

    const std::wstring duplicate =
        L"A definition set with identifier \"%1\" or AxF root node specification \"%2\" already exists. This definition "
        L"set is ignored; please specify a unique 'Identifier' and 'AxFNode' for this definition set.";
    // The node in the message is that of the refused file: for notes.XML it is com.orvane.A,
    // although the set that was kept has com.orvane.Z.
    auto refused = [&](const std::wstring& id, const std::string& file) {
        std::wstring detail = duplicate;
        detail.replace(detail.find(L"%1"), 2, id);
        detail.replace(detail.find(L"%2"), 2, L"com.orvane." + id);
        return inFile(detail, file);
    };
    const std::vector<std::wstring> texts = messages(reader);
    // One message for the broken file and one for each of the two duplicates; the folder and the
    // .txt file contribute none.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_THAT(texts[0], ::testing::StartsWith(
                              L"The file \"" + ov::from_utf8((one / "broken.xml").string()) + L"\" has an invalid format (Error parsing XML: "));
    EXPECT_EQ(texts[1], refused(L"A", "one/notes.XML"));
    EXPECT_EQ(texts[2], refused(L"B", "two/a.xml"));

    // A second reader gives an error list free of the three messages above.
    AxFMetaDataDefinitionReader other;
    EXPECT_TRUE(other.readFolder(missing)->sets.empty());
    // An empty path is treated like a missing folder: an empty result and a message with an empty
    // name.
    EXPECT_TRUE(other.readFolder(fs::path())->sets.empty());
    EXPECT_THAT(messages(other), ElementsAre(L"The folder \"" + ov::from_utf8(missing.string()) + L"\" was not found.",
                                             L"The folder \"\" was not found."));
}

// A folder that exists but cannot be listed is handled differently from a missing one: the
// exception reaches the caller and no entry in the error list replaces it.
TEST_F(ReaderFixture, UnreadableFoldersLetTheFileSystemErrorOut) {
    const fs::path locked((folder / "locked").string());
    fs::create_directories(locked);
    folder.write("locked/a.xml", document(""));
    // Grants access to the owner alone, so another user can neither list the folder nor open the
    // file in it.
    fs::permissions(locked, fs::perms::owner_all);
    OV_EXPECT_AS_NOBODY([&] {
        AxFMetaDataDefinitionReader lockedOut;
        try {
            lockedOut.readFolders({locked});
        } catch (const fs::filesystem_error&) {
            return true;
        }
        return false;
    });
}

// The invalid Visible='1' is there on purpose: it must survive in the archived text and be
// reported again on reading back, which shows that the text is kept as given and not rebuilt from
// the parsed values.
TEST_F(ReaderFixture, ArchivedTextReadsBackToTheSameSet) {
    const auto set = loadText(document(properties("<Group ID='G' Visible='1'><Property ID='P' DataType='String' "
                                                  "DefaultValue='three'/></Group>") +
                                       "<DedicatedProperties><MaterialName ID='P'/></DedicatedProperties>"));
    ASSERT_NE(set, nullptr);
    ASSERT_FALSE(set->xmlText.empty());
    AxFMetaDataDefinitionReader again;
    // Reads from a parsed document instead of a path, so the set has no file path and the message
    // below says "The file" without a name.
    const auto copy = again.readFile(KORVELT::xml::parseXmlString(set->xmlText));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, set->id);
    EXPECT_EQ(copy->axfNode, set->axfNode);
    // The text of the copy equals the text it was read from, so archiving it again changes
    // nothing.
    EXPECT_EQ(copy->xmlText, set->xmlText);
    EXPECT_TRUE(copy->filePath.empty());
    ASSERT_EQ(copy->root->groups.size(), 1u);
    EXPECT_EQ(copy->root->groups[0]->visible, std::optional<bool>(true));  // the invalid value left the default
    const auto property = std::dynamic_pointer_cast<AxFStringDefinition>(copy->root->groups[0]->properties.at(0));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->defaultValue, std::optional<std::wstring>(L"three"));
    // The key comes from the first set but is looked up in the copy. The result must be the same
    // object as the one in the copy's tree.
    EXPECT_EQ(copy->getDedicatedProperty(set->dedicatedProperties.begin()->first), property);
    EXPECT_THAT(messages(again), ElementsAre(L"The file has an invalid format (Attribute \"Visible\" of <Group ID = G> "
                                             L"has an invalid value \"1\")."));
}

// The number is read from the start of the text and the rest is reported through the complete
// flag: "2x" gives 2 with no error but is not complete. A leading blank and a plus sign are
// allowed, a plus followed by a minus is not.
TEST(ImportParseFloat, FollowsTheNumberRule) {
    struct Case {
        const wchar_t* text;
        float expected;  // the output's value afterwards; it starts at -7
        bool complete;
        int error;
    };
    // Two kinds of error differ in what they do to the output. With 22 there was no number and -7
    // stays; with 34 the number was too large for a float, as 1e39 is against a maximum near
    // 3.4e38, and infinity is stored.
    const Case cases[] = {
        {L" +1.5", 1.5f, true, 0},  {L"+", -7.0f, true, 22},      {L"+-1", -7.0f, false, 22},
        {L"2x", 2.0f, false, 0},    {L"-3e2", -300.0f, true, 0},   {L"1e39", HUGE_VALF, true, 34},
        {L"\u00e9", -7.0f, false, 22}, {L"", -7.0f, true, 22},
    };
    for (const Case& c : cases) {
        // Reset for each row, so an untouched output can be told from one that was written.
        float out = -7.0f;
        const auto result = KORVELT::import::parseFloat(c.text, out);
        EXPECT_EQ(out, c.expected) << ov::to_utf8(c.text);
        EXPECT_EQ(static_cast<int>(result.ec), c.error) << ov::to_utf8(c.text);
        // Where no number was found the complete flag is not compared, so its column has no effect
        // in the rows with error 22.
        if (c.error != 22) {
            EXPECT_EQ(result.complete, c.complete) << ov::to_utf8(c.text);
        }
    }
}

}  // namespace
}  // namespace Libraries::Materials::MetaData
