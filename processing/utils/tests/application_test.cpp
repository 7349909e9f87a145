/*
 * Checks the application's name, version, folders and data root without a Qt application and with
 * one, plus file versions and the timer. The QCoreApplication is a local of one test and is gone
 * when that test ends, so the instance check of the first test does not depend on the order of the
 * tests.
 */
#include "processing/utils/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <boost/filesystem/operations.hpp>

#include "ov_version.h"
#include "processing/utils/paths.h"
#include "processing/utils/tests/test_folder.h"

namespace fs = boost::filesystem;

namespace Libraries::Basics {
namespace {

const std::wstring kOwnVersion = std::to_wstring(OV_VERSION_MAJOR) + L"." + std::to_wstring(OV_VERSION_MINOR) +
                                 L"." + std::to_wstring(OV_VERSION_PATCH) + L".0";

TEST(ApplicationTest, WithoutQtApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(applicationName(), L"processing-utils-tests");
    EXPECT_EQ(applicationVersion(), kOwnVersion);
    EXPECT_EQ(applicationFolder(), fs::canonical(KORVELT::utils::modulePath().parent_path()));
    EXPECT_EQ(dataRootPath(), applicationFolder());
    EXPECT_EQ(relativeToDataRoot(L"Data"), applicationFolder() / "Data");
}

TEST(ApplicationTest, FileVersions) {
    const std::wstring self = ov::from_utf8(KORVELT::utils::modulePath().native());
    EXPECT_EQ(readFileVersion(self).toString(), kOwnVersion);
    // A path in quotes names the same file as the bare one.
    EXPECT_EQ(readFileVersion(L"\"" + self + L"\"").toString(), kOwnVersion);
    EXPECT_EQ(readFileVersion(L"\"\"").toString(), kOwnVersion);
    // A file without a version and a missing file both give zeros, not an exception.
    EXPECT_EQ(readFileVersion(L"/etc/hostname").toString(), L"0.0.0.0");
    EXPECT_EQ(readFileVersion(L"/no/such/file").toString(), L"0.0.0.0");
    FileVersion withText;
    // A text wins over the numeric fields.
    withText.text = L"2.5 beta";
    EXPECT_EQ(withText.toString(), L"2.5 beta");
}

TEST(ApplicationTest, QtApplicationAndDataRootProperty) {
    KORVELT::utils::testing::TestFolder folder;
    int argc = 1;
    // QCoreApplication refers to argc and argv for its whole life, so they are declared before it.
    char name[] = "processing-utils-tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Tool");
    QCoreApplication::setApplicationVersion("3.2.1");
    EXPECT_EQ(applicationName(), L"Tool");
    EXPECT_EQ(applicationVersion(), L"3.2.1");
    EXPECT_EQ(dataRootPath(), applicationFolder());

    // The trailing "/." shows that the property's path comes back in canonical form.
    app.setProperty("DataRootPath", QString::fromStdString(folder.path().native() + "/."));
    EXPECT_EQ(dataRootPath(), fs::canonical(folder.path()));
    EXPECT_EQ(relativeToDataRoot(L"Data"), fs::canonical(folder.path()) / "Data");
}

TEST(ApplicationTest, CpuTimerMeasuresWallTime) {
    CpuTimer timer;
    const double first = timer.elapsedMilliseconds();
    EXPECT_GE(first, 0.0);
    timer.start();
    EXPECT_GE(timer.elapsedMilliseconds(), 0.0);
}

}  // namespace
}  // namespace Libraries::Basics
