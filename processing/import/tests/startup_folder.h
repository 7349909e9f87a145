// The start-up working folder of a test process as a folder of its own, fixed before any test
// looks a file up, so that definition files one process puts there meet no other process.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "libs/base/tests/temp_folder.h"
#include "processing/utils/paths.h"

namespace KORVELT::import::test {

// Registered once per test program with ::testing::AddGlobalTestEnvironment.
class StartupFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<ov::test::TempFolder>();
        ASSERT_EQ(::chdir(folder->path().c_str()), 0);
        (void)utils::resolveFilePath({}, "fixing-the-start-up-folder");
    }
    void TearDown() override {
        ASSERT_EQ(::chdir("/"), 0);
        folder.reset();
    }
    static std::filesystem::path path() { return std::filesystem::current_path(); }

private:
    std::unique_ptr<ov::test::TempFolder> folder;
};

}  // namespace KORVELT::import::test
