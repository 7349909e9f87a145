// Where the processing library finds its data files and external programs, how it names and
// versions what it writes, and a wall-clock timer. The Qt application object is read when one
// exists; otherwise the running program's own file stands in, so these also work before or
// without a Qt application.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace Libraries::Basics {

// The version numbers of an executable. On Linux only the running program has one: the build's
// project version (major, minor, patch as build, revision 0).
struct FileVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t revision = 0;
    std::wstring text;

    // `text` when set, else "major.minor.build.revision".
    std::wstring toString() const;
};

// The application's dynamic property "DataRootPath" when set, else the application folder;
// normalised.
boost::filesystem::path dataRootPath();
boost::filesystem::path relativeToDataRoot(const std::wstring& relative);
boost::filesystem::path applicationFolder();
std::wstring applicationName();
std::wstring applicationVersion();
// Double quotes are removed first; an empty path means the running program. Files without a
// version give all zeros; nothing fails.
FileVersion readFileVersion(std::wstring path);

class CpuTimer {
public:
    CpuTimer() { start(); }
    void start() { started_ = std::chrono::steady_clock::now(); }
    double elapsedMilliseconds() const {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started_).count();
        return static_cast<double>(ns) / 1000000.0;
    }

private:
    std::chrono::steady_clock::time_point started_;
};

}  // namespace Libraries::Basics
