// The metadata writer: values placed through every set that serves a key, the mismatch
// messages, the time text, the length-unit table; and a written document stored in a
// material and read back from the file by h5dump.
#include "processing/metadata/axf_metadata_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/path.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/logging/log_message.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/metadata/definition_reader.h"
#include "processing/metadata/definition_sets.h"

namespace Libraries::Materials::MetaData {
namespace {

// Runs the metadata writer against a document held in memory and compares the nodes it creates and
// the messages it logs. Definition XML goes to a temporary folder, the reader turns it into sets,
// and the writer gets those sets with the fixture's document. State carries over from call to call
// within a test, so many expectations depend on what an earlier call stored or logged. The
// definition text built here takes its group node as a parameter, which lets two sets put the same
// keys into different entries. The last test stores the document through a material handler and
// lets h5dump inspect the file.
std::string definitionText(const std::string& id, const std::string& group) {
    return "<AxFMetaDataDefinitions ID='" + id + "' DisplayName='Set' AxFNode='com.orvane'><properties>"
           "<Group ID='G' AxFNode='" + group + "'>"
           "<Property ID='Name' DataType='String' AxFProperty='Name'/>"
           "<Property ID='R' DataType='Integer' AxFProperty='Red'/>"
           "<Property ID='T' DataType='DateTime' AxFProperty='Created'/>"
           "<Property ID='U' DataType='Enumeration' AxFProperty='Unit'><Value AxFValue='m'/>"
           "<Value AxFValue='\xc2\xb5m'/></Property>"
           "<Property ID='W' DataType='Decimal' AxFProperty='Width'/>"
           "</Group></properties><DedicatedProperties>"
           "<MaterialName ID='Name'/><MaterialDominantColorRgbD65_R ID='R'/><CreationTimeStamp ID='T'/>"
           "<MaterialDisplacementGeometricUnit ID='U'/><MaterialWidth ID='W'/>"
           "</DedicatedProperties></AxFMetaDataDefinitions>";
}

EMetaDataKey key(const wchar_t* name) { return EMetaDataKey(std::wstring(name)); }

LengthUnit unit(ELengthUnitBase::value_type v) {
    LengthUnit u;
    u.assign(v);
    return u;
}

// googletest builds a new fixture for each test, so the document, the reader and the message list
// start empty every time. The writer shares ownership of the document, which is how entry() sees
// what the setters stored.
struct WriterFixture : ::testing::Test {
    ov::test::TempFolder folder;
    AxFMetaDataDefinitionReader reader;
    std::shared_ptr<axf::AxFDocument> document{axf::AxFDocument::create()};
    // Messages in the order they were logged. They pile up over a whole test, so a test that
    // counts from zero again has to clear the list itself.
    std::vector<std::wstring> logged;

    // The file is named after the id, so two sets in one test need different ids or the second
    // overwrites the first on disk. A failed read is recorded as a test failure, but the null is
    // still returned to the caller.
    std::shared_ptr<AxFMetaDataDefinitions> load(const std::string& id, const std::string& group) {
        folder.write(id + ".xml", definitionText(id, group));
        auto set = reader.loadFile(boost::filesystem::path((folder / (id + ".xml")).string()));
        EXPECT_NE(set, nullptr);
        return set;
    }
    // The slot is connected before any setter can run, so no message is missed. It captures the
    // fixture, so the writer must not log after the fixture is gone; the tests ensure this by
    // holding the writer in a local variable.
    std::unique_ptr<AxFMetaDataWriter> writer(std::vector<std::shared_ptr<AxFMetaDataDefinitions>> sets) {
        auto w = std::make_unique<AxFMetaDataWriter>(document, std::move(sets));
        w->logMessage.connect([this](std::shared_ptr<ov::logging::LogMessage> m) {
            EXPECT_EQ(m->getLogLevel(), ov::logging::LogLevel::Error);
            logged.push_back(m->getMessage());
        });
        return w;
    }
    // Null when the root has no child of that name, which the mismatch tests use as proof that
    // nothing was written. The pointer does not own the node; the document does.
    const axf::AxFDocBaseNode* entry(const std::string& name) const { return document->root->findChild(name); }
};

TEST_F(WriterFixture, EverySetWritesAlongItsOwnPathAndNullSetsAreSkipped) {
    // The null sits between two real sets, so a writer that stopped at it, instead of passing over
    // it, would leave the "Other" entry missing.
    auto w = writer({load("S1", "MaterialIdentification"), nullptr, load("S2", "Other")});
    EXPECT_EQ(w->getDedicatedProperties(key(L"MaterialName")).size(), 2u);
    w->setString(key(L"MaterialName"), std::wstring(L"M"), true);
    for (const char* group : {"MaterialIdentification", "Other"}) {
        const auto* e = entry(group);
        ASSERT_NE(e, nullptr) << group;
        EXPECT_EQ(e->typeName, axf::AxFMetaDataNode::getTypeName());
        EXPECT_EQ(std::get<std::wstring>(e->getValue(L"Name")), L"M");
    }
    EXPECT_TRUE(logged.empty());

    // Without overwrite a stored value stays; an absent one with overwrite removes it.
    w->setString(key(L"MaterialName"), std::wstring(L"N"), false);
    EXPECT_EQ(std::get<std::wstring>(entry("Other")->getValue(L"Name")), L"M");
    w->setFloat(key(L"MaterialWidth"), 2.5f, true);
    w->setFloat(key(L"MaterialWidth"), std::nullopt, false);
    EXPECT_TRUE(entry("Other")->hasValue(L"Width")) << "an absent width leaves the stored one";
    w->setFloat(key(L"MaterialWidth"), std::nullopt, true);
    EXPECT_FALSE(entry("Other")->hasValue(L"Width"));
    w->setInteger(key(L"MaterialHeight"), 3, true);  // served by no set
    // The height key has no dedicated property in either set, so there is no definition whose type
    // could clash, and the call passes without a message.
    EXPECT_TRUE(logged.empty());
}

// A refused value is reported once per set that serves the key. With two sets loaded, one call
// gives two equal messages.
TEST_F(WriterFixture, MismatchesAreLoggedAndWriteNothing) {
    auto w = writer({load("S1", "MaterialIdentification"), load("S2", "Other")});
    w->setString(key(L"MaterialDominantColorRgbD65_R"), std::wstring(L"x"), true);
    EXPECT_EQ(logged, (std::vector<std::wstring>(2, L"Internal error: The meta data property 'Red' is not a string")));
    // The absent entry shows that the type is checked before the node path is created; otherwise
    // an empty "Other" node would be left behind.
    EXPECT_EQ(entry("Other"), nullptr);
    logged.clear();
    w->setFloat(key(L"MaterialName"), 1.0f, true);
    w->setInteger(key(L"MaterialName"), 1, true);
    // A default-constructed ptime is not_a_date_time, yet the type mismatch is still what gets
    // reported.
    w->setDateTime(key(L"MaterialName"), boost::posix_time::ptime(), true);
    w->setColor(key(L"MaterialName"), std::array<float, 3>{1, 2, 3}, true);
    w->setEnumeration(key(L"MaterialName"), unit(ELengthUnitBase::m), AxFMetaDataWriter::lengthUnitTable(), true);
    // Five calls times two sets give ten messages, so the even indexes below are the first message
    // of each call. This has to be an ASSERT because the lines after it index up to 8.
    ASSERT_EQ(logged.size(), 10u);
    EXPECT_EQ(logged[0], L"Internal error: The meta data property 'Name' is not a float value");
    EXPECT_EQ(logged[2], L"Internal error: The meta data property 'Name' is not an integer value");
    EXPECT_EQ(logged[4], L"Internal error: The meta data property 'Name' is not a date/time value");
    EXPECT_EQ(logged[6], L"Internal error: The meta data property 'Name' is not a color value");
    EXPECT_EQ(logged[8], L"Internal error: The meta data property 'Name' is not an enumeration");
}

TEST_F(WriterFixture, LengthUnitsAndTimeTexts) {
    auto w = writer({load("S1", "MaterialIdentification")});
    const auto k = key(L"MaterialDisplacementGeometricUnit");
    w->setEnumeration(k, unit(ELengthUnitBase::dm), AxFMetaDataWriter::lengthUnitTable(), true);
    EXPECT_EQ(logged, std::vector<std::wstring>{
                          L"Internal error: Enumeration value dm not found for meta data property 'Unit'"});
    EXPECT_EQ(entry("MaterialIdentification"), nullptr);
    w->setEnumeration(k, unit(ELengthUnitBase::um), AxFMetaDataWriter::lengthUnitTable(), true);
    // The definition spells the micro sign as the UTF-8 bytes C2 B5; after parsing it is the
    // single wide character U+00B5, and that is the text stored.
    EXPECT_EQ(std::get<std::wstring>(entry("MaterialIdentification")->getValue(L"Unit")), L"\u00b5m");
    w->setEnumeration(k, unit(ELengthUnitBase::cm), AxFMetaDataWriter::lengthUnitTable(), true);
    EXPECT_EQ(std::get<std::wstring>(entry("MaterialIdentification")->getValue(L"Unit")), L"\u00b5m")
        << "a text the definition does not list writes nothing";
    // Still the one message from dm, so the cm call added none.
    EXPECT_EQ(logged.size(), 1u);

    using boost::posix_time::ptime;
    using boost::posix_time::time_duration;
    const boost::gregorian::date day(2024, 3, 7);
    struct Case {
        time_duration time;
        const wchar_t* text;
    };
    // Fields are padded to two digits, and a fraction appears just in the case that has one: 250
    // microseconds become ".000250", six digits with leading zeros, while the whole second
    // 09:05:01 gets no fraction.
    for (const Case& c : {Case{time_duration(9, 5, 1), L"2024-03-07T09:05:01"},
                          Case{time_duration(23, 59, 59) + boost::posix_time::microseconds(250), L"2024-03-07T23:59:59.000250"}}) {
        // Overwrite is on because both cases write the same "Created" value; without it the second
        // case would read back the first one's text.
        w->setDateTime(key(L"CreationTimeStamp"), ptime(day, c.time), true);
        EXPECT_EQ(std::get<std::wstring>(entry("MaterialIdentification")->getValue(L"Created")), c.text);
    }
}

// The normal-map and displacement-map widths are both directed to "MapWidth", so the value left
// there reveals which key was written last. Normal writes 20, displacement then writes 10, and 10
// must remain.
TEST_F(WriterFixture, MaterialPropertiesInKeyOrder) {
    folder.write("P.xml",
                 "<AxFMetaDataDefinitions ID='P' DisplayName='Set' AxFNode='com.orvane'><properties>"
                 "<Group ID='G' AxFNode='Props'>"
                 "<Property ID='R' DataType='Integer' AxFProperty='R'/><Property ID='G' DataType='Integer' AxFProperty='G'/>"
                 "<Property ID='B' DataType='Integer' AxFProperty='B'/>"
                 "<Property ID='Max' DataType='Decimal' AxFProperty='Max'/>"
                 "<Property ID='U' DataType='Enumeration' AxFProperty='Unit'><Value AxFValue='mm'/></Property>"
                 "<Property ID='W' DataType='Decimal' AxFProperty='Width'/>"
                 "<Property ID='NW' DataType='Decimal' AxFProperty='MapWidth'/>"
                 "<Property ID='DW' DataType='Decimal' AxFProperty='MapWidth'/>"
                 "</Group></properties><DedicatedProperties>"
                 "<MaterialDominantColorRgbD65_R ID='R'/><MaterialDominantColorRgbD65_G ID='G'/>"
                 "<MaterialDominantColorRgbD65_B ID='B'/><MaterialDisplacementMaxValue ID='Max'/>"
                 "<MaterialDisplacementGeometricUnit ID='U'/><MaterialWidth ID='W'/>"
                 "<MaterialNormalMapWidth ID='NW'/><MaterialDisplacementMapWidth ID='DW'/>"
                 "</DedicatedProperties></AxFMetaDataDefinitions>");
    auto set = reader.loadFile(boost::filesystem::path((folder / "P.xml").string()));
    ASSERT_NE(set, nullptr);
    auto w = writer({set});
    MaterialProperties p;
    p.dominantColor = MaterialProperties::Color{0.2f, 0.1f, 0.05f};
    // The set lists mm alone, so dm fails for the displacement unit. The remaining checks show
    // that this one failure does not keep the other properties from being written.
    p.displacementUnit.assign(ELengthUnitBase::dm);
    p.displacementMaxValue = 7.0f;
    p.sizeUnit.assign(ELengthUnitBase::mm);
    p.width = 40;
    p.height = 30;
    p.mapSizes[MaterialProperties::Normal] = {20, 15};
    p.mapSizes[MaterialProperties::Displacement] = {10, 5};
    w->setMaterialProperties(p);
    // The node pointer is kept and read again after the second setMaterialProperties call, so that
    // call has to update the existing entry and not replace it.
    const auto* e = entry("Props");
    ASSERT_NE(e, nullptr);
    // The expected integers are derived from the properties' own RGB conversion, so this checks
    // that its result reaches the right keys, not the conversion's numbers.
    const auto rgb = *p.getDominantColorRgbD65();
    EXPECT_EQ(std::get<std::int32_t>(e->getValue(L"R")), AxFMetaDataWriter::colorComponentToInt(rgb[0]));
    EXPECT_EQ(std::get<std::int32_t>(e->getValue(L"B")), AxFMetaDataWriter::colorComponentToInt(rgb[2]));
    EXPECT_EQ(std::get<float>(e->getValue(L"Max")), 7.0f);
    EXPECT_EQ(std::get<float>(e->getValue(L"Width")), 40.0f);
    EXPECT_EQ(std::get<float>(e->getValue(L"MapWidth")), 10.0f) << "displacement-map keys come after the normal-map ones";
    EXPECT_EQ(logged, std::vector<std::wstring>{
                          L"Internal error: Enumeration value dm not found for meta data property 'Unit'"});

    // The maximum is never overwritten; an absent width leaves the stored one.
    p.displacementMaxValue = 9.0f;
    // A width of 0 counts as absent, so the 40 from the first call must survive and not turn into
    // 0.
    p.width = 0;
    w->setMaterialProperties(p);
    EXPECT_EQ(std::get<float>(e->getValue(L"Max")), 7.0f);
    EXPECT_EQ(std::get<float>(e->getValue(L"Width")), 40.0f);
}

// Components scale by 255: 0.5 gives 127.5 and rounds up to 128, while 1.2 gives 306 and is cut to
// 255. The cases of 1e30 and -1e30 need the clamp before the conversion to an integer, because
// converting a float outside the integer's range is undefined in C++.
TEST(ColorComponents, AreRoundedAndClamped) {
    struct Case {
        float component;
        std::int32_t value;
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.5f, 128}, Case{-0.1f, 0}, Case{1.2f, 255}, Case{0.0f, 0},
                          Case{1e30f, 255}, Case{-1e30f, 0}})
        EXPECT_EQ(AxFMetaDataWriter::colorComponentToInt(c.component), c.value) << c.component;
}

// The document in a material: h5dump shows the entry's type and the name's flags.
TEST_F(WriterFixture, StoredThroughTheHandler) {
    const auto path = folder / "m.axf";
    {
        // The inner block destroys this file object before the handler opens the same path. The
        // material "A" created in it is what selectFirstMaterial finds later.
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        ASSERT_TRUE(file.isOpen());
        file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("A", false);
    }
    auto w = writer({load("S1", "MaterialIdentification")});
    w->setString(key(L"MaterialName"), std::wstring(L"M"), true);
    {
        // The handler also lives in its own block, so it is destroyed before h5dump, a separate
        // process, reads the file.
        Libraries::Materials::Files::AxFMaterialHandler handler(path.string(), false, false);
        handler.selectFirstMaterial(false);
        ASSERT_NE(handler.getMaterial(), nullptr);
        handler.setMetaData(document);
    }
    // The check comes after the storing, so a machine without h5dump still runs the write path and
    // skips just the inspection of the file.
    if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump is not installed";
    // -A prints structure and attributes without dataset contents, and -g limits the dump to one
    // group. The checks below can therefore look for the "Name" dataset and its attribute, but not
    // for the text "M".
    ov::test::ChildProcess dump("/usr/bin/h5dump",
                                {"-A", "-g", "/com.orvane.Materials/A/com.orvane.MetaData/MaterialIdentification",
                                 path.string()});
    ASSERT_TRUE(dump.started());
    EXPECT_EQ(dump.waitForExit(std::chrono::seconds(60)), 0) << dump.output();
    const std::string out = dump.output();
    EXPECT_NE(out.find("\"com.orvane.MetaData\""), std::string::npos) << out;
    EXPECT_NE(out.find("DATASET \"Name\""), std::string::npos) << out;
    EXPECT_NE(out.find("ATTRIBUTE \"axf.flags\""), std::string::npos) << out;
    EXPECT_NE(out.find("(0): 3"), std::string::npos) << out;
}

}  // namespace
}  // namespace Libraries::Materials::MetaData
