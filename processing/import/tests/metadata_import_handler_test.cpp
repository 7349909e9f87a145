// The metadata import handler over a definition document parsed from a text written here:
// values by path and by property name with their document value kinds, removal, the by-key
// conveniences, a reader without document, times and Latin-1 text, and the lists handed to the
// dependency application.
#include "processing/import/metadata_import_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "axf/document.h"
#include "libs/base/string_conversion.h"
#include "libs/base/uostringstream.h"
#include "processing/metadata/xml_metadata_definition.h"

namespace KORVELT::import {
namespace {

using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;

// Root entry "com.orvane.Test" holds "Name"; "Device" below it "Model", "Sub" below that
// "Flag", and "Counter" "Count" (an entry carries the identifier of one property). The name
// decides the model unless told otherwise.
const char* const kDefinitions = R"(<?xml version="1.0" encoding="utf-8"?>
<AxFMetaDataDefinitions ID="Test" AxFNode="com.orvane.Test" Version="1.00">
  <Properties>
    <Property ID="Name" AxFProperty="XML2AXF.text" DataType="String" DefaultValue="none"/>
    <Group ID="G" AxFNode="com.orvane.Test/Device">
      <Property ID="Model" AxFProperty="XML2AXF.text" DataType="String" DefaultValue=""/>
    </Group>
    <Group ID="C" AxFNode="com.orvane.Test/Counter">
      <Property ID="Count" AxFProperty="Count" DataType="Integer" DefaultValue="0"/>
    </Group>
    <Group ID="S" AxFNode="com.orvane.Test/Device/Sub">
      <Property ID="Flag" AxFProperty="Flag" DataType="Boolean" DefaultValue="0"/>
    </Group>
  </Properties>
  <Dependencies>
    <Dependency SourceID="Name">
      <SourceValue AxFValue="A"><Property ID="Model" DefaultValue="ModelOfA"/></SourceValue>
    </Dependency>
  </Dependencies>
  <DedicatedProperties><DeviceModel ID="Model"/><ProcessingFlakes ID="Flag"/></DedicatedProperties>
</AxFMetaDataDefinitions>)";

// The enumeration value is put in through assign; a default-constructed MetaDataKey, which one
// test also uses, has not been given any.
MetaDataKey key(Key::value_type value) {
    MetaDataKey k;
    k.assign(value);
    return k;
}

// Every property of the subtree as "path/property=value", in name order.
void listProperties(const axf::AxFDocBaseNode& node, const std::string& path, std::vector<std::wstring>& out) {
    // The node's own properties come before those of its children. Starting from an empty path,
    // the property "Count" gives a line beginning "/com.orvane.Test/Counter/Count=".
    for (const auto& [name, property] : node.properties) {
        base::UOStringStream line;
        line << ov::from_utf8(path) << L"/" << name << L"=";
        MetaDataValue::print(line, property.value);
        out.push_back(line.str());
    }
    std::vector<std::string> names;
    node.getChildNames(names, false);
    // The names come from the node itself, so findChild has a child to return for each of them.
    for (const std::string& name : names) listProperties(*node.findChild(name), path + "/" + name, out);
}

// The result is a snapshot of the whole document; comparing two of them shows that a refused call
// changed nothing anywhere.
std::vector<std::wstring> properties(const axf::AxFDocument& document) {
    std::vector<std::wstring> out;
    listProperties(*document.root, "", out);
    return out;
}

// Each test gets a freshly parsed document and a handler working on it. Changes made through the
// handler are read back directly from the definition's document, not through the handler.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parsing comes first because the handler takes its root entry from the definition's
        // document; without one there is none.
        ASSERT_TRUE(definition.parse(kDefinitions));
        handler = std::make_unique<MetaDataImportHandler>(&definition);
        ASSERT_NE(handler->getRootEntry(), nullptr);
    }
    axf::AxFDocEntry* entry(const std::string& path) {
        // The cast gives null both for a path that leads nowhere and for a node that is not an
        // entry.
        return dynamic_cast<axf::AxFDocEntry*>(definition.document->root->findByPath(path));
    }
    // The property's value, or "(none)".
    std::wstring text(const std::string& path, const std::wstring& property) {
        axf::AxFDocEntry* e = entry(path);
        if (e == nullptr || !e->hasValue(property)) return L"(none)";
        std::wstring out;
        return e->getValue(property).toText(out) ? out : L"(not text)";
    }

    // The handler is given a pointer to the definition. Declared first, the definition is
    // destroyed last and outlives it.
    AxFXmlMetaDataDefinition definition;
    std::unique_ptr<MetaDataImportHandler> handler;
};

TEST_F(HandlerTest, RootEntryIsTheDocumentsFirstEntry) {
    EXPECT_EQ(handler->getRootEntry(), entry("com.orvane.Test"));
}

// The last component of a path names the property and those before it the entries below the root
// entry, so "com.orvane.Test" is not part of the path given to the handler.
TEST_F(HandlerTest, PathsDescendFromTheRootEntryAtEitherSeparator) {
    EXPECT_TRUE(handler->setValueAtPath("XML2AXF.text", std::wstring(L"root")));
    EXPECT_EQ(text("com.orvane.Test", L"XML2AXF.text"), L"root") << "one component: a property of the root entry";

    EXPECT_TRUE(handler->setValueAtPath("Device/XML2AXF.text", std::wstring(L"slash")));
    EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), L"slash");
    EXPECT_TRUE(handler->setValueAtPath("Device\\XML2AXF.text", std::wstring(L"backslash")));
    EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), L"backslash") << "the same property";

    EXPECT_TRUE(handler->setValueAtPath("Device/Sub/Flag", true));
    // Setting a value can add to an existing entry but does not build missing ones, so a mistyped
    // path is reported by false.
    EXPECT_FALSE(handler->setValueAtPath("Nowhere/XML2AXF.text", std::wstring(L"x")));
    EXPECT_EQ(entry("com.orvane.Test/Nowhere"), nullptr) << "no entry is made on the way";
    EXPECT_FALSE(handler->setValueAtPath("", std::wstring(L"x")));
}

// The value passed in decides the stored kind, not the DataType in the definitions: "Count" is
// declared as Integer and yet takes a decimal and a time text. Setters by name use the property's
// ID, so "Model" ends up in "XML2AXF.text" of the Device entry.
TEST_F(HandlerTest, ValuesTakeTheirDocumentKinds) {
    struct Case {
        const char* name;
        std::function<bool(MetaDataImportCallback&)> set;
        std::string path;
        std::wstring property;
        std::size_t kind;
    };
    const Case cases[] = {
        {"bool at a path", [](auto& h) { return h.setValueAtPath("Device/Sub/Flag", true); },
         "com.orvane.Test/Device/Sub", L"Flag", MetaDataValue::Boolean},
        {"integer at a path", [](auto& h) { return h.setValueAtPath("Counter/Count", std::int32_t{7}); },
         "com.orvane.Test/Counter", L"Count", MetaDataValue::Integer},
        {"double at a path", [](auto& h) { return h.setValueAtPath("Counter/Count", 0.25); }, "com.orvane.Test/Counter",
         L"Count", MetaDataValue::Decimal},
        {"time at a path", [](auto& h) { return h.setTimeAtPath("Counter/Count", 0); }, "com.orvane.Test/Counter",
         L"Count", MetaDataValue::String},
        {"integer by name", [](auto& h) { return h.setValue(L"Count", std::int32_t{3}); }, "com.orvane.Test/Counter",
         L"Count", MetaDataValue::Integer},
        {"bool by name", [](auto& h) { return h.setValue(L"Flag", false); }, "com.orvane.Test/Device/Sub", L"Flag",
         MetaDataValue::Boolean},
        {"double by name", [](auto& h) { return h.setValue(L"Count", 1.5); }, "com.orvane.Test/Counter", L"Count",
         MetaDataValue::Decimal},
        {"wide text by name", [](auto& h) { return h.setValue(L"Model", L"M1"); }, "com.orvane.Test/Device",
         L"XML2AXF.text", MetaDataValue::String},
        {"narrow text by name", [](auto& h) { return h.setValue(L"Model", "M2"); }, "com.orvane.Test/Device",
         L"XML2AXF.text", MetaDataValue::String},
        {"time by name", [](auto& h) { return h.setTime(L"Model", 0); }, "com.orvane.Test/Device", L"XML2AXF.text",
         MetaDataValue::String},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.set(*handler));
        ASSERT_NE(entry(c.path), nullptr);
        EXPECT_EQ(entry(c.path)->getValue(c.property).index(), c.kind);
    }
    // The cases share one handler, and the last of them to write "Count" set 1.5. A double is
    // stored as float; 1.5 is exact in both, so plain equality works.
    EXPECT_EQ(std::get<float>(entry("com.orvane.Test/Counter")->getValue(L"Count")), 1.5f);
    EXPECT_FALSE(handler->setValue(L"NoSuchProperty", std::int32_t{1}));
    // A null text is refused; it neither empties nor removes the property.
    EXPECT_FALSE(handler->setValue(L"Model", static_cast<const char*>(nullptr)));
}

// An empty optional means removal. Asking again for a property that is already gone still
// succeeds, so callers need not check first.
TEST_F(HandlerTest, AnEmptyValueRemovesTheProperty) {
    // The default from the definitions has to be there at first, or the removal below would prove
    // nothing.
    ASSERT_NE(text("com.orvane.Test/Counter", L"Count"), L"(none)");
    EXPECT_TRUE(handler->setValueAtPath("Counter/Count", std::optional<MetaDataValue>()));
    EXPECT_EQ(text("com.orvane.Test/Counter", L"Count"), L"(none)");
    EXPECT_TRUE(handler->setValueAtPath("Counter/Count", std::optional<MetaDataValue>())) << "already gone";
    EXPECT_TRUE(handler->setValue(L"Model", std::optional<MetaDataValue>()));
    EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), L"(none)");
}

// The <DedicatedProperties> section links a key to a property ID: DeviceModel leads to "Model" and
// from there to the Device entry's text. The setters by key follow the same route.
TEST_F(HandlerTest, KeysNameTheirDedicatedProperty) {
    EXPECT_EQ(handler->propertyNameOfKey(key(Key::DeviceModel)), L"Model");
    EXPECT_EQ(handler->propertyNameOf(L"ProcessingFlakes"), L"Flag");
    EXPECT_TRUE(handler->setStringForKey(key(Key::DeviceModel), L"ByKey"));
    EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), L"ByKey");
    EXPECT_TRUE(handler->setBoolForKey(key(Key::ProcessingFlakes), true));
    EXPECT_TRUE(std::get<bool>(entry("com.orvane.Test/Device/Sub")->getValue(L"Flag")));

    // Keys the file names no property for leave the document as it is.
    const std::vector<std::wstring> before = properties(*definition.document);
    // DeviceType is a real key that these definitions do not mention, and the second key was never
    // assigned. Both must end in an empty name and a refusal.
    for (const MetaDataKey& unknown : {key(Key::DeviceType), MetaDataKey()}) {
        EXPECT_EQ(handler->propertyNameOfKey(unknown), L"");
        EXPECT_FALSE(handler->setStringForKey(unknown, L"x"));
        EXPECT_FALSE(handler->setBoolForKey(unknown, true));
    }
    EXPECT_EQ(properties(*definition.document), before);
}

TEST(MetaDataImportHandler, AReaderWithoutDocumentRefusesEverySetter) {
    // This definition is never parsed, so it has no document to write to; each call has to return
    // false instead of reaching through a null root entry.
    AxFXmlMetaDataDefinition unread;
    MetaDataImportHandler handler(&unread);
    EXPECT_EQ(handler.getRootEntry(), nullptr);
    EXPECT_FALSE(handler.setValueAtPath("a", true));
    EXPECT_FALSE(handler.setValueAtPath("a", std::int32_t{1}));
    EXPECT_FALSE(handler.setValueAtPath("a", 1.0));
    EXPECT_FALSE(handler.setTimeAtPath("a", 0));
    EXPECT_FALSE(handler.setValueAtPath("a", std::wstring(L"x")));
    EXPECT_FALSE(handler.setValueAtPath("a", std::optional<MetaDataValue>()));
    EXPECT_FALSE(handler.setValue(L"a", std::wstring(L"x")));
    EXPECT_FALSE(handler.writeToNode(nullptr));

    AxFXmlMetaDataDefinition noEntry;
    // Parsing succeeds here, but with no AxFNode the document has no first entry, so the root
    // entry is null for a second reason.
    ASSERT_TRUE(noEntry.parse("<AxFMetaDataDefinitions/>"));
    EXPECT_EQ(MetaDataImportHandler(&noEntry).getRootEntry(), nullptr);
}

TEST_F(HandlerTest, TimesAreUtcTextsOfWholeSeconds) {
    struct Case {
        std::int64_t ticks;
        const wchar_t* text;
    };
    // A tick is 100 ns, counted from 1970: 10^16 ticks are 10^9 seconds. Fractions are cut towards
    // zero, so 9,999,999 ticks still give second 0. The smallest count is -922337203685.47 seconds
    // and gives 21:11:55; rounding down would give 21:11:54.
    const Case cases[] = {
        {10'000'000'000'000'000, L"2001-09-09T01:46:40Z"},
        {0, L"1970-01-01T00:00:00Z"},
        {9'999'999, L"1970-01-01T00:00:00Z"},
        {-10'000'000, L"1969-12-31T23:59:59Z"},
        // The extremes of the tick count still name calendar times.
        {std::numeric_limits<std::int64_t>::max(), L"31197-09-14T02:48:05Z"},
        {std::numeric_limits<std::int64_t>::min(), L"-27258-04-19T21:11:55Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        ASSERT_TRUE(handler->setTime(L"Model", c.ticks));
        EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), c.text);
    }
}

// Each byte becomes the character of the same number, so 0xE9 turns into U+00E9. Read as UTF-8,
// that lone byte would be invalid.
TEST_F(HandlerTest, NarrowTextIsLatin1) {
    EXPECT_EQ(toWString("\xE9t\xE9"), L"\u00e9t\u00e9");
    ASSERT_TRUE(handler->setValue(L"Model", "caf\xE9"));
    EXPECT_EQ(text("com.orvane.Test/Device", L"XML2AXF.text"), L"caf\u00e9");
}

TEST_F(HandlerTest, TheListsReachTheDependencies) {
    struct Case {
        const char* name;
        std::function<void(MetaDataImportHandler&)> lists;
        std::wstring model;
    };
    // Name "A" triggers the dependency that sets "Model" to "ModelOfA". The first list holds
    // sources whose dependencies are not applied, the second holds targets that keep their value;
    // either one leaves "Mine" in place.
    const Case cases[] = {
        {"applied", [](MetaDataImportHandler&) {}, L"ModelOfA"},
        {"the source ignored", [](MetaDataImportHandler& h) { h.addToFirstList(L"Name"); }, L"Mine"},
        {"a target kept", [](MetaDataImportHandler& h) { h.addToSecondList(L"Model"); }, L"Mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Applying dependencies changes the document, so each case parses its own instead of using
        // the fixture's.
        AxFXmlMetaDataDefinition fresh;
        ASSERT_TRUE(fresh.parse(kDefinitions));
        MetaDataImportHandler h(&fresh);
        ASSERT_TRUE(h.setValue(L"Name", L"A"));
        // The value is set before the dependencies run, so the first case also shows that a
        // dependency overwrites what the importer had set.
        ASSERT_TRUE(h.setValue(L"Model", L"Mine"));
        c.lists(h);
        h.applyDependencies();
        std::wstring model;
        ASSERT_TRUE(fresh.getEntry(L"Model")->getValue(L"XML2AXF.text").toText(model));
        EXPECT_EQ(model, c.model);
    }
}

}  // namespace
}  // namespace KORVELT::import
