/*
 * Finds, normalises and compares paths, and wraps a few Linux calls for the program's file,
 * processor count and thread priority. Comparison runs through splitPath, which first normalises,
 * so equivalentPaths inherits the rules of normalizedPath. File lookup combines the remembered
 * working directory with the folder that modulePath reports.
 */
#include "processing/utils/paths.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"

namespace fs = boost::filesystem;

namespace KORVELT::utils {

namespace {

// Holds the working directory as it was at the first call; a later change of directory has no
// effect on it. A failed query is remembered as an empty path.
const fs::path& startupDirectory() {
    static const fs::path directory = [] {
        boost::system::error_code ec;
        fs::path p = fs::current_path(ec);
        return ec ? fs::path() : p;
    }();
    return directory;
}

// This is the throwing form of status, so an error other than absence also escapes from
// resolveFilePath.
bool existsAt(const fs::path& path) { return fs::exists(fs::status(path)); }

}  // namespace

fs::path toPath(const std::wstring& text) { return fs::path(ov::to_utf8(text)); }

std::wstring pathToWString(const fs::path& path) { return ov::from_utf8(path.native()); }

fs::path knownFolderPath(const fs::path& a, const fs::path& b) {
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset.
    if (xdg != nullptr && *xdg != '\0')
        base = xdg;
    else if (home != nullptr && *home != '\0')
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    if (!a.empty()) base /= a;
    if (!b.empty()) base /= b;
    return base;
}

// With only /data present, /data/x/y yields /data. A relative path with no existing part yields an
// empty path, not the working directory.
fs::path nearestExistingPath(fs::path path) {
    while (!path.empty()) {
        if (existsAt(path)) return path;
        if (!path.has_parent_path()) return {};
        path = path.parent_path();
    }
    return {};
}

fs::path normalizedPath(const fs::path& path) {
    if (path.is_absolute()) {
        boost::system::error_code ec;
        fs::path canonical = fs::canonical(path, ec);
        if (!ec) return canonical;
    }
    // Reached for relative paths and for absolute ones that canonical refuses, such as a path that
    // does not exist.
    if (path.filename() == ".") return path.parent_path();
    return path;
}

std::vector<fs::path> splitPath(const fs::path& path) {
    std::vector<fs::path> elements;
    fs::path q = normalizedPath(path);
    while (!q.empty()) {
        const std::size_t before = q.native().size();
        elements.push_back(q.filename());
        q.remove_filename();
        if (q.native().size() >= before) break;  // never loop on a path that does not shrink
    }
    // The elements were taken from the last to the first.
    std::reverse(elements.begin(), elements.end());
    // Joins a root name with the root separator after it, so that the elements "//host", "/", "x"
    // become "//host/", "x".
    if (elements.size() >= 2 && (elements[1] == "/" || elements[1] == "\\")) {
        elements[0] = fs::path(elements[0].native() + elements[1].native());
        elements.erase(elements.begin() + 1);
    }
    return elements;
}

// Existing absolute paths are compared with their symbolic links resolved. A relative path is not
// completed from the working directory, so it does not match the absolute form of the same file.
bool equivalentPaths(const fs::path& a, const fs::path& b) {
    const std::vector<fs::path> x = splitPath(a);
    const std::vector<fs::path> y = splitPath(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!ov::equals_ignoring_ascii_case(x[i].native(), y[i].native())) return false;
    }
    return true;
}

fs::path resolveFilePath(const std::vector<fs::path>& folders, const fs::path& file) {
    if (existsAt(file)) return file;
    const fs::path bases[] = {startupDirectory(), modulePath().parent_path()};
    for (const fs::path& base : bases) {
        for (const fs::path& folder : folders) {
            const fs::path candidate = base / folder / file;
            if (existsAt(candidate)) return candidate;
        }
    }
    return {};
}

fs::path modulePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long target silently, so a completely filled buffer may hold only part
        // of it. A result of exactly 256 bytes is therefore read again with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

int processorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which also ends up as 1.
    if (n <= 1) return 1;
    return n > 1000000 ? 1000000 : static_cast<int>(n);
}

void setCurrentThreadPriority(int priority) {
    int nice = 0;
    // Nice values run against priorities, a lower one being favoured: 2 becomes -10 and -2 becomes
    // 10.
    switch (priority) {
        case -15: nice = 19; break;  // idle
        case -2: nice = 10; break;   // lowest
        case -1: nice = 5; break;    // below normal
        case 0: nice = 0; break;     // normal
        case 1: nice = -5; break;    // above normal
        case 2: nice = -10; break;   // highest
        case 15: nice = -20; break;  // time critical
        default: return;
    }
    // Per thread on Linux: the thread id addresses one thread. A refused raise is ignored.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

bool skipIfMatches(std::istream& stream, const std::string& text) {
    const std::size_t n = text.size();
    if (n >= 255) return false;
    char buffer[256] = {};
    stream.read(buffer, static_cast<std::streamsize>(n));
    // A short read leaves the stream's fail state set, so the caller must clear it before reading
    // on.
    if (stream.fail()) return false;
    if (std::strncmp(buffer, text.c_str(), n) == 0) return true;
    // Stepping back needs a seekable stream.
    stream.seekg(-static_cast<std::streamoff>(n), std::ios::cur);
    return false;
}

}  // namespace KORVELT::utils
