/*
 * Converts paths between wide text and native UTF-8, quotes them for messages, and checks or lists
 * them on disk. The file check reports file system errors through its result and error text, the
 * listing through exceptions.
 */
#include "processing/import/folder_paths.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "libs/base/string_conversion.h"

namespace KORVELT::import {

namespace fs = std::filesystem;

std::wstring quotedPath(const std::wstring& text) {
    std::wostringstream out;
    // The text a&b comes out as "a&&b", quotes included.
    out << std::quoted(text, L'"', L'&');
    return out.str();
}

std::wstring widePath(const fs::path& path) { return ov::from_utf8(path.native()); }

fs::path nativePath(const std::wstring& path) { return fs::path(ov::to_utf8(path)); }

std::optional<std::wstring> regularFileStem(const std::wstring& path, std::wstring& error) {
    std::error_code failure;
    // An empty path has no absolute form; it names no file either.
    const fs::path absolute = fs::absolute(nativePath(path), failure);
    // With an error code given, is_regular_file returns false for a missing file instead of
    // throwing, so both failures reach the message below.
    if (!failure && fs::is_regular_file(absolute, failure)) return widePath(absolute.stem());
    error = L"Path " + quotedPath(widePath(absolute)) + L" is not a valid file";
    return std::nullopt;
}

std::vector<fs::directory_entry> listFolderByName(const fs::path& folder) {
    // Making the folder absolute first gives the entries absolute paths too.
    std::vector<fs::directory_entry> entries(fs::directory_iterator(fs::absolute(folder)), fs::directory_iterator());
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

}  // namespace KORVELT::import
