// The two factories: files of both versions open, the CxF3 one through the fallback; every
// other path gives null and one warning with the path escaped; versions other than 0 and 1
// give null and one error.
#include "processing/measurementexchange/cxf_adaptor_factory.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/measurementexchange/tests/log_capture.h"

namespace KORVELT::cxf {
namespace {

namespace fs = std::filesystem;

// With OV_SOURCE_DIR unset the path starts at ".", so the fixtures are found only when the tests
// run from the root of the source tree.
fs::path fixture(const char* name) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    return fs::path(root != nullptr ? root : ".") / "processing/measurementexchange/tests/fixtures" / name;
}

TEST(CxFReadFactoryTest, FilesOfBothVersionsOpenWithoutTheFactorysWarning) {
    cxf_test::LogCapture capture;
    const auto cxf2 = createCxFReadAdaptor(fixture("cxf2_written.cxf").wstring());
    ASSERT_NE(cxf2, nullptr);
    EXPECT_EQ(cxf2->getVersion(), CxFVersion::CxF2);
    const auto cxf3 = createCxFReadAdaptor(fixture("written.cxf").wstring());
    ASSERT_NE(cxf3, nullptr) << "the CxF2 reader refuses it, the CxF3 reader takes it";
    EXPECT_EQ(cxf3->getVersion(), CxFVersion::CxF3);
    EXPECT_GT(cxf3->getNumMeasurements(), 0u);
    // Only the factory's own wording is searched for. The list need not be empty, so other records
    // logged while the first reader refuses the CxF3 file do not fail the test.
    for (const std::wstring& record : capture.records())
        EXPECT_EQ(record.find(L"is not a supported CxF file"), std::wstring::npos) << ov::to_utf8(record);
}

TEST(CxFReadFactoryTest, OtherPathsGiveNullAndOneWarningWithThePathEscaped) {
    ov::test::TempFolder folder;
    const std::string base = folder.path().string();
    struct Row {
        const char* what;
        fs::path path;
        std::string shown;  // the path as the warning quotes it
    };
    // In the last row the name a"b\c.cxf is expected as a\"b\\c.cxf: a backslash goes before the
    // quote and before the backslash. The folder's own path is expected unchanged, so it must hold
    // neither character.
    const Row rows[] = {
        {"a text file", folder.write("notes.cxf", "plain text"), base + "/notes.cxf"},
        {"a missing file", folder / "missing.cxf", base + "/missing.cxf"},
        {"a directory", folder.path(), base},
        {"quotes and backslashes", folder.write("a\"b\\c.cxf", "plain text"), base + "/a\\\"b\\\\c.cxf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new capture for each row lets the whole list be compared, so a second warning for the
        // same path fails too.
        cxf_test::LogCapture capture;
        EXPECT_EQ(createCxFReadAdaptor(row.path.wstring()), nullptr);
        EXPECT_EQ(capture.records(),
                  std::vector<std::wstring>{L"warning|\"" + ov::from_utf8(row.shown) + L"\" is not a supported CxF file"});
    }
}

TEST(CxFWriteFactoryTest, VersionsZeroAndOneOnly) {
    cxf_test::LogCapture capture;
    const auto cxf2 = createCxFWriteAdaptor(CxFVersion::CxF2);
    ASSERT_NE(cxf2, nullptr);
    EXPECT_EQ(cxf2->getVersion(), CxFVersion::CxF2);
    const auto cxf3 = createCxFWriteAdaptor(CxFVersion::CxF3);
    ASSERT_NE(cxf3, nullptr);
    EXPECT_EQ(cxf3->getVersion(), CxFVersion::CxF3);
    EXPECT_EQ(capture.records(), std::vector<std::wstring>{});

    // These are the integers next to the valid range on either side, so a check of only one bound
    // would let one of them through.
    for (const int other : {2, -1}) {
        SCOPED_TRACE(other);
        // The outer capture is still alive here, but its list was compared before the loop, so
        // these errors cannot disturb that check.
        cxf_test::LogCapture refused;
        EXPECT_EQ(createCxFWriteAdaptor(static_cast<CxFVersion>(other)), nullptr);
        EXPECT_EQ(refused.records(), std::vector<std::wstring>{L"error| Unsupported CxF version"});
    }
}

}  // namespace
}  // namespace KORVELT::cxf
