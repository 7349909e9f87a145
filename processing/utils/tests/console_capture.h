// Test helpers for console output: standard output captured into a temporary file, and a
// decimal-comma locale built with localedef into a temporary folder named by LOCPATH.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace KORVELT::utils::test {

// Redirects file descriptor 1 until text() or destruction.
class StdoutCapture {
public:
    StdoutCapture() {
        std::cout.flush();
        std::fflush(stdout);
        path_ = std::filesystem::temp_directory_path() / ("ov-stdout-" + std::to_string(::getpid()) + ".txt");
        std::FILE* file = std::fopen(path_.c_str(), "w");
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }
    ~StdoutCapture() {
        restore();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    std::string text() {
        restore();
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::filesystem::path path_;
    int saved_ = -1;
};

// A process locale whose decimal separator is a comma for LC_ALL, as Qt's setlocale leaves it;
// the C locale again on destruction. active() is false when localedef is not available.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        folder_ = std::filesystem::temp_directory_path() / ("ov-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    bool active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace KORVELT::utils::test
