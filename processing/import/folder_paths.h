// Paths of the folder and file importers: native UTF-8 both ways (libstdc++'s own wide
// conversions throw on other bytes), written into messages the way Boost.Filesystem prints a
// path, and folder listings in name order, so that "the first file found" does not depend on
// the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KORVELT::import {

// Double quotes around the text, '&' before every '"' and '&' inside it.
std::wstring quotedPath(const std::wstring& text);

std::wstring widePath(const std::filesystem::path& path);
std::filesystem::path nativePath(const std::wstring& path);

// The front end of the single-file importers: the stem of the absolute form of `path` ("a.b"
// for "a.b.btf") when that names an existing regular file, links followed; none otherwise, with
// `error` set to the line naming the absolute path.
std::optional<std::wstring> regularFileStem(const std::wstring& path, std::wstring& error);

// The entries of the folder (made absolute), one level deep, sorted by file name byte by byte.
// The directory iterator's filesystem_error passes.
std::vector<std::filesystem::directory_entry> listFolderByName(const std::filesystem::path& folder);

}  // namespace KORVELT::import
