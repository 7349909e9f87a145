// The once-per-process loading of the default definition sets from the data root and the
// per-user folders Qt names. The loading can happen only once, so this program holds one case.
#include "processing/metadata/definition_sets.h"

#include <cstdlib>

#include <boost/filesystem/operations.hpp>
#include <QCoreApplication>
#include <QString>
#include <QVariant>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {
namespace {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::Exception;
using Libraries::Basics::Exceptions::ExceptionList;

// Drives the default loading of definition sets through its whole life in one process: find the
// folders, load with a duplicate present, then load again. The environment variable, the
// application names and the data root property are set before the first lookup, because the folder
// paths come from them. The first load throws the collected errors as a list; later calls return
// the sets that were accepted. The helper here builds a small valid file whose identifier and root
// node the caller chooses, which is how the duplicate is made.
std::string definitionFile(const std::string& id, const std::string& node) {
    return "<?xml version='1.0' encoding='UTF-8'?>"
           "<AxFMetaDataDefinitions ID='" + id + "' DisplayName='Set 1' AxFNode='" + node + "'><Properties>"
           "<Group ID='Identification' AxFNode='MaterialIdentification'><Property ID='Name' DataType='String'/>"
           "</Group></Properties><DedicatedProperties><MaterialName ID='Name'/></DedicatedProperties>"
           "</AxFMetaDataDefinitions>";
}

TEST(DefaultDefinitionSets, LoadOnceFromTheDataRootAndTheUserFolder) {
    ov::test::TempFolder user;
    ov::test::TempFolder dataRoot;
    ::setenv("XDG_DATA_HOME", user.path().c_str(), 1);
    int argc = 1;
    char program[] = "definition-loading-test";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Org");
    QCoreApplication::setApplicationName("App");
    app.setProperty("DataRootPath", QString::fromStdString(dataRoot.path().string()));

    // The data root is compared in its canonical form, so a symbolic link in the temporary path
    // does not break the match. The per-user path is compared as it stands.
    const fs::path root = fs::canonical(dataRoot.path().string()) / "Data/AxF/Definitions";
    const fs::path perUser = fs::path(user.path().string()) / "Org/App/Definitions";
    // Neither folder exists yet at this point, so the lookup names folders without testing for
    // them.
    EXPECT_THAT(findDefinitionFolders(), ::testing::ElementsAre(root, perUser));

    fs::create_directories(root);
    fs::create_directories(perUser);
    dataRoot.write("Data/AxF/Definitions/a.xml", definitionFile("S1", "com.orvane"));
    // Shares the identifier S1 with a.xml but has another root node, so a clash in the identifier
    // alone is enough for refusal. The file read second, b.xml, is the one refused.
    dataRoot.write("Data/AxF/Definitions/b.xml", definitionFile("S1", "com.orvane.other"));
    user.write("Org/App/Definitions/u.xml", definitionFile("S2", "com.orvane.user"));

    try {
        loadDefaultDefinitionSets();
        ADD_FAILURE() << "the duplicate was not reported";
    } catch (const ExceptionList& list) {
        ASSERT_EQ(list.getExceptions().size(), 1u);
        try {
            // The list holds exception pointers, so rethrowing is the way to reach the message.
            std::rethrow_exception(list.getExceptions()[0]);
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(),
                      L"The file \"" + ov::from_utf8((root / "b.xml").string()) +
                          L"\" has an invalid format (A definition set with identifier \"S1\" or AxF root node "
                          L"specification \"com.orvane.other\" already exists. This definition set is ignored; please "
                          L"specify a unique 'Identifier' and 'AxFNode' for this definition set.).");
        }
    }
    // After the first call has thrown, this one returns normally with the two accepted sets, S1
    // from a.xml and S2 from the user folder.
    const auto sets = loadDefaultDefinitionSets();
    // Compares the pointers: both calls hand out the same object.
    EXPECT_EQ(loadDefaultDefinitionSets(), sets);
    ASSERT_EQ(sets->sets.size(), 2u);
    EXPECT_EQ(sets->sets[0]->id, L"S1");
    EXPECT_EQ(sets->sets[0]->displayName, L"Set 1");
    EXPECT_EQ(sets->sets[1]->id, L"S2");
    EXPECT_EQ(sets->sets[0]->filePath, ov::from_utf8((root / "a.xml").string()));
    const auto name = sets->sets[0]->getDedicatedProperty(EMetaDataKey(std::wstring(L"MaterialName")));
    ASSERT_NE(name, nullptr);
    EXPECT_THAT(name->getAxFNodePath(), ::testing::ElementsAre("MaterialIdentification"));

    // Files added later are not looked for again.
    user.write("Org/App/Definitions/v.xml", definitionFile("S3", "com.orvane.late"));
    EXPECT_EQ(loadDefaultDefinitionSets()->sets.size(), 2u);
}

}  // namespace
}  // namespace Libraries::Materials::MetaData
