// Temporary folders and small file helpers for the monitoring tests.
#pragma once

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "libs/base/tests/temp_folder.h"

namespace monitoring_test {

namespace fs = boost::filesystem;

// A temporary folder by its canonical path, which is what the monitor reports.
struct TempFolder {
    ov::test::TempFolder folder;
    fs::path path = fs::canonical(folder.path().string());
};

inline void writeFile(const fs::path& path, const std::string& text = "x") {
    std::ofstream out(path.string(), std::ios::binary | std::ios::app);
    out << text;
}

inline std::wstring wide(const fs::path& path) { return path.wstring(); }

}  // namespace monitoring_test
