// The built-in metadata definitions (what they declare, not how they are laid out), the
// material name of a header and the checked setting of a field.
#include "processing/metadata/measurement_xml_import.h"

#include <gtest/gtest.h>

#include "axf/document.h"
#include "processing/metadata/xml_logger.h"
#include "processing/metadata/xml_metadata_definition.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::xml {
namespace {

std::string builtInAsUtf8() {
    std::string text;
    for (const char16_t* c = builtInMetaDataDefinitions(); *c != 0; ++c) text += static_cast<char>(*c);
    return text;  // the text is ASCII apart from its byte-order mark
}

TEST(BuiltInMetaDataDefinitions, DeclareTheSetAndItsProperties) {
    EXPECT_EQ(builtInMetaDataDefinitions()[0], u'\uFEFF');
    AxFXmlMetaDataDefinition set;
    ASSERT_TRUE(set.parse(builtInAsUtf8().substr(1).replace(builtInAsUtf8().find("utf-16") - 1, 6, "utf-8")));
    EXPECT_EQ(set.identifier, L"Orvane");
    EXPECT_EQ(set.displayName, L"Orvane");
    EXPECT_EQ(set.version, L"1.03");
    EXPECT_EQ(set.axfNode, "com.orvane");
    struct Case {
        const wchar_t* id;
        const char* group;
        const wchar_t* property;
    };
    const Case cases[] = {
        {L"MaterialVendor", "MaterialIdentification", L"MaterialVendor"},
        {L"MaterialID", "MaterialIdentification", L"MaterialId"},
        {L"MaterialType", "MaterialIdentification", L"Type"},
        {L"CreationTimeStamp", "MaterialIdentification", L"TimeStamp"},
        {L"CreationPlace", "MaterialIdentification", L"Place"},
        {L"MaterialPartNumber", "MaterialIdentification", L"MaterialPartNumber"},
        {L"DeviceSDKVersion", "MeasuringDevice", L"DeviceSDKVersion"},
        {L"EncoderVersion", "ProcessingSoftware", L"EncoderVersion"},
        {L"ProcessingMaterialClass", "ProcessingOptions", L"ProcessingMaterialClass"},
        {L"ProcessingSampleThickness", "ProcessingOptions", L"ProcessingSampleThickness"},
        {L"ProcessingAxFCompatibility", "ProcessingOptions", L"ProcessingAxFCompatibility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const axf::AxFDocEntry* entry = set.getEntry(c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getPath(), std::string("/com.orvane/") + c.group);
        EXPECT_EQ(set.getPropertyName(c.id), c.property);
    }
    EXPECT_EQ(set.entries.size(), 33u);
    const axf::AxFDocEntry* vendor = set.getEntry(L"MaterialVendor");
    EXPECT_EQ(vendor->getValue(L"MaterialVendor"), axf::AxFDocValue(std::wstring(L"Orvane")));
    EXPECT_EQ(set.getEntry(L"ProcessingSampleThickness")->comment, L"The thickness of the material sample in mm");
    EXPECT_EQ(set.document->root->findByPath("com.orvane/XMLVersion"), nullptr);
}

TEST(BuiltInMetaDataDefinitions, LoadAndSetFieldsChecked) {
    const boost::shared_ptr<axf::AxFDocument> document = loadBuiltInMetaDataDefinitions();
    auto* root = dynamic_cast<axf::AxFDocEntry*>(document->root->findChild("com.orvane"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findByPath("MeasuringDevice"), nullptr);

    const utils::test::LogCapture log(((void)logger(), L"Xml"));
    EXPECT_TRUE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2024-01-02T03:04:05"));
    EXPECT_TRUE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2024-01-02T03:04:05"));
    EXPECT_EQ(root->findByPath("MaterialIdentification")->getValue(L"TimeStamp"),
              axf::AxFDocValue(std::wstring(L"2024-01-02T03:04:05")));
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    EXPECT_FALSE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2025-01-01T00:00:00"));
    EXPECT_TRUE(log.has(L"error", L"xml import aborted: timestamps do not match")) << log.dump();
    EXPECT_FALSE(setMetaDataChecked(root, "Nowhere", L"Owner", L"x"));
    EXPECT_TRUE(log.has(L"error", L"MetaData-Node Nowhere not found")) << log.dump();
}

TEST(MaterialNameFromXml, FirstNameEntryIgnoringCase) {
    struct Case {
        const char* xml;
        const char* name;
    };
    const Case cases[] = {
        {R"(<h><meta><entry name="Owner" value="o"/><entry name="NAME" value="M1"/><entry name="Name" value="M2"/></meta></h>)",
         "M1"},
        {R"(<h><meta><entry name="Owner" value="o"/></meta></h>)", ""},
        {R"(<h/>)", ""},
        {R"(<h><meta><entry name="name" value="a/b"/></meta></h>)", "a<U+002F>b"},
    };
    for (const Case& c : cases) EXPECT_EQ(materialNameFromXml(c.xml), c.name) << c.xml;
}

}  // namespace
}  // namespace KORVELT::xml
