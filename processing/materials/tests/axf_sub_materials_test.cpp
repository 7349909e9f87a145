// The sub-materials list of a combined material, rewritten from the definition sets of the
// process: one entry per layer in name order, the layers' linked values typed as their
// definitions say, the last set's pass replacing an earlier one's at the same node path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/exceptions.h"
#include "processing/materials/tests/materials_test_support.h"

namespace Libraries::Materials::Files {
namespace {

using MetaData::MetaDataValue;

// Wraps the body in the root element of a definitions file. The id also serves as display name,
// and node is the AxFNode of the whole set. The texts are inserted without escaping, so id and
// node must not contain quotes or markup characters.
std::string definitionSet(const std::string& id, const std::string& node, const std::string& body) {
    return "<?xml version='1.0' encoding='UTF-8'?><AxFMetaDataDefinitions ID='" + id + "' DisplayName='" + id +
           "' AxFNode='" + node + "'>" + body + "</AxFMetaDataDefinitions>";
}

// The layers' properties, which a set's list items link to within the set; the lists "Sub1" of
// S1 and "Sub2" of S2 follow them at the same path.
const std::string kLayerProperties =
    "<Group ID='Id' AxFNode='MaterialIdentification'>"
    "<Property ID='Name' DataType='String' AxFProperty='Name'/>"
    "<Property ID='Approved' DataType='Boolean' AxFProperty='Approved'/>"
    "<Property ID='Count' DataType='Integer' AxFProperty='Count'/>"
    "<Property ID='Width' DataType='Decimal' AxFProperty='Width'/>";

// Loaded once per process, before any test asks for the definition sets.
class DefinitionFolders : public ::testing::Environment {
public:
    // The order counts: the environment variable, the application with its data root and the three
    // files must all be in place before the sets are loaded at the end. The user data folder is an
    // empty temporary one, so definitions installed for the user running the test do not add to
    // the three sets.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", user.path().c_str(), 1);
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does; hence the statics.
        static int argc = 1;
        static char program[] = "sub-materials-test";
        static char* argv[] = {program, nullptr};
        // Reachable until the end: the definition folders are looked up through it.
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        // Points the lookup of the definition folders at the temporary data root.
        app->setProperty("DataRootPath", QString::fromStdString(dataRoot.path().string()));
        std::filesystem::create_directories(dataRoot / "Data/AxF/Definitions");
        // The shared layer properties leave their Group element open, so that the list lies inside
        // it; the body closes it after the list. Only this set's list makes a group "first", which
        // lets a test see whether its pass has been replaced.
        dataRoot.write("Data/AxF/Definitions/s1.xml",
                       definitionSet("S1", "com.orvane",
                                     "<Properties>" + kLayerProperties +
                                         "<List ID='Sub1' AxFNode='SubMaterials'><ListItem>"
                                         "<Property ID='N1' DataType='String' AxFProperty='Name' LinkedProperty='Name'/>"
                                         "<Property ID='C1' DataType='Integer' AxFProperty='Count' AxFNode='first' "
                                         "LinkedProperty='Count'/>"
                                         "</ListItem></List></Group></Properties><DedicatedProperties>"
                                         "<MaterialName ID='Name'/><Approved ID='Approved'/>"
                                         "<SubMaterialsList ID='Sub1'/></DedicatedProperties>"));
        // Writes to the same SubMaterials path as S1 but with other groups: A2 and C2 share
        // "flags", W2 goes to "size" and P2 has no link. The tests address these items by
        // position, N2 being 0, A2 1, C2 2 and W2 3, so the order must stay. The dedicated
        // properties name no Approved, although the property itself is defined.
        dataRoot.write("Data/AxF/Definitions/s2.xml",
                       definitionSet("S2", "com.orvane.two",
                                     "<Properties>" + kLayerProperties +
                                     "<List ID='Sub2' AxFNode='SubMaterials'><ListItem>"
                                     "<Property ID='N2' DataType='String' AxFProperty='Name' LinkedProperty='Name'/>"
                                     "<Property ID='A2' DataType='Boolean' AxFProperty='Approved' AxFNode='flags' "
                                     "LinkedProperty='Approved'/>"
                                     "<Property ID='C2' DataType='Integer' AxFProperty='Count' AxFNode='flags' "
                                     "LinkedProperty='Count'/>"
                                     "<Property ID='W2' DataType='Decimal' AxFProperty='Width' AxFNode='size' "
                                     "LinkedProperty='Width'/>"
                                     "<Property ID='P2' DataType='String' AxFProperty='Plain' AxFNode='plain'/>"
                                     "</ListItem></List></Group></Properties><DedicatedProperties>"
                                     "<SubMaterialsList ID='Sub2'/></DedicatedProperties>"));
        // A set without any list or dedicated properties, which the rewriting has to pass over.
        dataRoot.write("Data/AxF/Definitions/s3.xml",
                       definitionSet("S3", "com.orvane.three",
                                     "<Properties><Group ID='G3' AxFNode='Other'>"
                                     "<Property ID='X' DataType='String' AxFProperty='X'/></Group></Properties>"));
        // Loading reports its errors as one list, which is unfolded here so that each message
        // becomes a failure of its own. The sets then stay null, and the fixture's SetUp stops
        // every test that needs them.
        try {
            sets = MetaData::loadDefaultDefinitionSets();
        } catch (const Libraries::Basics::Exceptions::ExceptionList& list) {
            for (const auto& error : list.getExceptions()) {
                try {
                    // The list holds exception pointers, whose content can only be reached by
                    // throwing them again.
                    std::rethrow_exception(error);
                } catch (const Libraries::Basics::Exceptions::Exception& e) {
                    ADD_FAILURE() << ov::to_utf8(e.getMessage());
                }
            }
        }
    }

    // Members of the environment, so the folders exist for as long as it does and not just during
    // SetUp.
    ov::test::TempFolder user;
    ov::test::TempFolder dataRoot;
    // Static, so tests reach the sets without the environment object.
    static inline std::shared_ptr<MetaData::AxFMetaDataDefinitionSets> sets;
};

// The registration runs while static variables are initialised, before the tests start. GoogleTest
// takes ownership of the environment, so it must not be deleted here; the variable exists only to
// make the call.
[[maybe_unused]] auto* const kFolders = ::testing::AddGlobalTestEnvironment(new DefinitionFolders);

// "Z" is the combined material of the layers "B" and "A", created in that order.
void writeCombinedFile(const std::filesystem::path& path) {
    // A local object, so the writable file is released on return and a handler can open the path.
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    materials_test::writeCombinedMaterial(file, {"B", "A"});
}

// Builds a metadata document with a single MaterialIdentification entry. The names must match the
// AxFProperty names of the layer properties, since the links find the values by node and property
// name.
std::shared_ptr<axf::AxFDocument> identification(const std::vector<std::pair<std::wstring, MetaDataValue>>& values) {
    std::shared_ptr<axf::AxFDocument> document(axf::AxFDocument::create());
    auto* entry = document->root->addEntry("MaterialIdentification", axf::AxFMetaDataNode::getTypeName(), true, nullptr);
    for (const auto& [name, value] : values) entry->setValue(name, value, 3, false);
    return document;
}

// Gives each test its own combined file, while the definition sets are shared by the whole
// process.
class SubMaterialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(DefinitionFolders::sets, nullptr);
        // The tests take sets[0] for S1 and sets[1] for S2, so a missing or additional set has to
        // stop them here.
        ASSERT_EQ(DefinitionFolders::sets->sets.size(), 3u);
        writeCombinedFile(path);
    }

    // The layers' entries of the combined material's list, as the node store reads them.
    static axf::AxFBaseNode* listNode(AxFMaterialHandler& handler) {
        // Looks the node up anew on each call, because a rewrite replaces the list and an older
        // pointer may no longer be valid. Returns null if the material has no metadata or no list
        // yet.
        auto* meta = handler.findMaterial(handler.getDefaultMaterialName())->findMetaDataNode();
        return meta ? meta->getChild<axf::AxFMetaDataNode>("SubMaterials") : nullptr;
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "combined.axf";
};

// A gets all four values and B just a name, so one list shows both what is copied and what happens
// when a linked value is missing.
TEST_F(SubMaterialsTest, RewrittenPerSetWithTheLayersLinkedValues) {
    {
        // The block destroys the handler before h5dump opens the same file below.
        AxFMaterialHandler handler(path.wstring(), false, false);
        ASSERT_TRUE(handler.isCombinedMaterialFile());
        // setMetaData works on the selected material, so each layer is selected before its
        // document is set.
        ASSERT_TRUE(handler.selectMaterial("B", true));
        handler.setMetaData(identification({{L"Name", MetaDataValue(std::wstring(L"b"))}}));
        ASSERT_TRUE(handler.selectMaterial("A", true));
        handler.setMetaData(identification({{L"Name", MetaDataValue(std::wstring(L"a"))},
                                            {L"Approved", MetaDataValue(true)},
                                            {L"Count", MetaDataValue(std::int32_t{7})},
                                            {L"Width", MetaDataValue(0.5f)}}));

        axf::AxFBaseNode* list = listNode(handler);
        ASSERT_NE(list, nullptr) << "a layer's new metadata rewrites the list";
        // The layers were created as B, A, so this order comes from sorting and not from creation.
        EXPECT_EQ(list->getChildNames("", false), (std::vector<std::string>{"A", "B"})) << "no entry for Z";
        axf::AxFBaseNode* a = list->getChild("A");
        EXPECT_EQ(a->readWStringOr("Name", L""), L"a");
        EXPECT_EQ(a->getDatasetFlags("Name"), 1);
        EXPECT_FALSE(a->hasChild("first")) << "the second set's pass replaced the first's";
        EXPECT_FALSE(a->hasChild("plain")) << "an item property without a link writes nothing";
        auto* flags = a->getChild<axf::AxFMetaDataNode>("flags");
        ASSERT_NE(flags, nullptr);
        EXPECT_TRUE(flags->hasDataset("Approved") && flags->hasDataset("Count")) << "one group for both";
        // Starts at 0, so a 7 can only come from the dataset.
        std::int32_t count = 0;
        EXPECT_TRUE(flags->readDataset("Count", &count, 1, axf::nativeTypeId(axf::NativeType::int32)));
        EXPECT_EQ(count, 7);
        // No data type is recorded beside the value; the dump at the end checks the same from
        // outside.
        EXPECT_FALSE(flags->getDatasetDataType("Count").has_value());
        float width = 0.0f;
        EXPECT_TRUE(a->getChild("size")->readDataset("Width", &width, 1, axf::nativeTypeId(axf::NativeType::float32)));
        // 0.5 has an exact binary form, so comparing for equality is sound.
        EXPECT_EQ(width, 0.5f);

        axf::AxFBaseNode* b = list->getChild("B");
        EXPECT_EQ(b->readWStringOr("Name", L""), L"b");
        // B has no approval, count or width, yet the group is there and empty, so a reader finds
        // the same groups in each entry.
        ASSERT_NE(b->getChild("flags"), nullptr) << "groups are made also for missing values";
        EXPECT_EQ(b->getChild("flags")->getDatasetCount(), 0u);

        // The values as the definitions type them, and the approval of each set.
        const auto& sets = DefinitionFolders::sets->sets;
        // Each list item leads through its link to a property definition, and the value is read
        // from the layer's own metadata, not from the rewritten list.
        const auto& item = sets[1]->getDedicatedList(MetaData::EMetaDataKey(std::wstring(L"SubMaterialsList")))->item;
        axf::AxFMaterialNode* layer = handler.findMaterial("A");
        EXPECT_EQ(handler.readLinkedValue(layer, item->properties[0]->linkedProperty), MetaDataValue(std::wstring(L"a")));
        EXPECT_EQ(handler.readLinkedValue(layer, item->properties[1]->linkedProperty), MetaDataValue(true));
        EXPECT_EQ(handler.readLinkedValue(layer, item->properties[2]->linkedProperty), MetaDataValue(std::int32_t{7}));
        EXPECT_EQ(handler.readLinkedValue(layer, item->properties[3]->linkedProperty), MetaDataValue(0.5f));
        // B was given no count, so the result is empty and not a 0.
        EXPECT_FALSE(handler.readLinkedValue(handler.findMaterial("B"), item->properties[2]->linkedProperty));
        // Approval is read through the set's dedicated Approved entry. S1 has one, so A gives true
        // and B, which has no value, gives nothing. S2 has none, so even A's stored approval is
        // not found through it.
        EXPECT_EQ(handler.readApproval(layer, sets[0]), std::optional<bool>(true));
        EXPECT_EQ(handler.readApproval(handler.findMaterial("B"), sets[0]), std::nullopt);
        EXPECT_EQ(handler.readApproval(layer, sets[1]), std::nullopt) << "no Approved definition";

        // A layer renamed so that it sorts first: the list follows the new name order.
        ASSERT_TRUE(handler.selectMaterial("B", true));
        // "0" sorts before "A", so the renamed layer moves from last to first. The rename alone
        // rewrites the list; no metadata is set in between.
        EXPECT_EQ(handler.setMaterialName(L"0B"), "0B");
        EXPECT_EQ(listNode(handler)->getChildNames("", false), (std::vector<std::string>{"0B", "A"}));
    }
    // The checks above have already run and their failures still count; only the look at the
    // stored file is skipped.
    if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump is not installed";
    // Reads the count with a separate tool, so the stored form is checked without the code under
    // test. With -A, h5dump prints the header and the attributes but no data. Layer A kept its
    // name, so its path is unchanged.
    ov::test::ChildProcess dump(
        "/usr/bin/h5dump",
        {"-d", "/com.orvane.Materials/Z/com.orvane.MetaData/SubMaterials/A/flags/Count", "-A",
         path.string()});
    ASSERT_TRUE(dump.started());
    // Waits for the end before the output is searched, so that it is complete.
    EXPECT_EQ(dump.waitForExit(std::chrono::seconds(60)), 0) << dump.output();
    const std::string out = dump.output();
    // The count must be stored as a 32-bit little-endian integer, with a flags attribute and
    // without a data type attribute.
    EXPECT_NE(out.find("H5T_STD_I32LE"), std::string::npos) << out;
    EXPECT_NE(out.find("ATTRIBUTE \"axf.flags\""), std::string::npos) << out;
    EXPECT_EQ(out.find("axf.datatype"), std::string::npos) << out;
}

// A list node that cannot be made (read-only) names the first set's list; a property group
// whose name a node of another class holds names the property.
TEST_F(SubMaterialsTest, NodesThatCannotBeCreated) {
    {
        // The block ends before the file is opened again read-only below.
        AxFMaterialHandler handler(path.wstring(), false, false);
        ASSERT_TRUE(handler.selectMaterial("Z", true));
        handler.setMetaData(identification({{L"Name", MetaDataValue(std::wstring(L"z"))}}));
        // This also prepares the last part: with no list in the file, the refresh there has to
        // create one.
        EXPECT_EQ(listNode(handler), nullptr) << "the combined material's own metadata rewrites no list";

        const auto& item = DefinitionFolders::sets->sets[1]
                               ->getDedicatedList(MetaData::EMetaDataKey(std::wstring(L"SubMaterialsList")))
                               ->item;
        // Takes the place of a list entry, so the writing of a single item can be tested without a
        // whole rewrite.
        auto* entry = handler.getMaterial()->findMetaDataNode()->createChild<axf::AxFMetaDataNode>("entry", false);
        // Occupies the name "flags" with a node of another class, so the group that A2 needs can
        // be neither found nor created.
        ASSERT_NE(entry->createChild<axf::AxFPresetNode>("flags", false), nullptr);
        try {
            handler.writeListItemProperty(entry, item->properties[1], MetaDataValue(true));
            ADD_FAILURE() << "no exception";
        } catch (const Libraries::Basics::Exceptions::InternalException& e) {
            EXPECT_EQ(e.getMessage(), L"Internal error: Could not create node for property \"A2\"");
        }
        // W2 is a Decimal and gets a Boolean. The group is made before the value is checked, so it
        // remains, empty, and no exception is thrown.
        handler.writeListItemProperty(entry, item->properties[3], MetaDataValue(true));
        EXPECT_TRUE(entry->hasChild("size")) << "the group is made";
        EXPECT_EQ(entry->getChild("size")->getDatasetCount(), 0u) << "a Boolean is no Decimal value";
    }
    // The first argument after the path opens the file read-only. Nothing is selected, and the
    // refresh still finds the combined material.
    AxFMaterialHandler handler(path.wstring(), true, false);
    try {
        handler.refreshSubMaterialsList();
        ADD_FAILURE() << "no exception";
    } catch (const Libraries::Basics::Exceptions::InternalException& e) {
        // S1 comes first, so the error names its list and S2 is not reached.
        EXPECT_EQ(e.getMessage(), L"Internal error: Could not create list node for \"Sub1\"");
    }
}

}  // namespace
}  // namespace Libraries::Materials::Files
