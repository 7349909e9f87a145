// Temporary folders and small file helpers for the monitoring tests.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace monitoring_test {

namespace fs = boost::filesystem;

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ov-monitoring-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = fs::canonical(pattern);
    }
    ~TempFolder() {
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    fs::path path;
};

inline void writeFile(const fs::path& path, const std::string& text = "x") {
    std::ofstream out(path.string(), std::ios::binary | std::ios::app);
    out << text;
}

inline std::wstring wide(const fs::path& path) { return path.wstring(); }

}  // namespace monitoring_test
