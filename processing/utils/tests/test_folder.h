// A fresh temporary folder per test, removed afterwards; its name holds non-ASCII characters
// so that every file function is exercised with them.
#pragma once

#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "libs/base/string_conversion.h"

namespace KORVELT::utils::testing {

class TestFolder {
public:
    TestFolder() {
        const char* tmp = std::getenv("TMPDIR");
        boost::filesystem::path base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
        path_ = base / boost::filesystem::unique_path("utils-test-%%%%-%%%%-Grüße-Ωμέγα");
        boost::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::wstring wide(const std::string& name) const { return ov::from_utf8((path_ / name).native()); }

private:
    boost::filesystem::path path_;
};

}  // namespace KORVELT::utils::testing
