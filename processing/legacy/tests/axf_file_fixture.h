// The AxF file the legacy conversion tests write into, reopened read-only where a case needs it
// and checked with h5py after it is closed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"

namespace KORVELT::legacy::test {

struct AxFFileTest : ::testing::Test {
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "legacy.axf";
    std::unique_ptr<axf::AxFFile> file;

    void open(bool readOnly) {
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path.string()), false, readOnly, false);
        ASSERT_TRUE(file->isOpen());
    }
    // Runs `script` on the closed file; skipped when h5py is missing.
    void checkWithH5py(const std::string& script) {
        if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
        file.reset();
        ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, path.string()});
        ASSERT_TRUE(check.started());
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    }
};

// The text of the std::runtime_error that `run` raises; empty when it raises none.
inline std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace KORVELT::legacy::test
