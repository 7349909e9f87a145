// Paths of the folder importers: native UTF-8 both ways (libstdc++'s own wide conversions throw
// on other bytes), written into messages the way Boost.Filesystem prints a path, and folder
// listings in name order, so that "the first file found" does not depend on the file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace KORVELT::import {

// Double quotes around the text, '&' before every '"' and '&' inside it.
std::wstring quotedPath(const std::wstring& text);

std::wstring widePath(const std::filesystem::path& path);
std::filesystem::path nativePath(const std::wstring& path);

// The entries of the folder (made absolute), one level deep, sorted by file name byte by byte.
// The directory iterator's filesystem_error passes.
std::vector<std::filesystem::directory_entry> listFolderByName(const std::filesystem::path& folder);

}  // namespace KORVELT::import
