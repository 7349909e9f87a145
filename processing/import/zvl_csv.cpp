/*
 * Turns a folder path into one material source, or logs an error and returns an empty list. The
 * source keeps the absolute form of the path, so a later change of the working directory does not
 * redirect the import.
 */
#include "processing/import/zvl_csv.h"

#include <filesystem>
#include <system_error>

#include "processing/import/folder_paths.h"
#include "processing/import/zvl_material.h"

namespace KORVELT::import {

namespace fs = std::filesystem;

std::vector<std::shared_ptr<MaterialSource>> ZVL_CSV::getMaterialSources(const std::wstring& path,
                                                                         MaterialSourceFilter*, void*,
                                                                         std::size_t* itemCount) {
    std::vector<std::shared_ptr<MaterialSource>> sources;
    std::error_code error;
    // An empty path has no absolute form; it names no directory either.
    const fs::path absolute = fs::absolute(nativePath(path), error);
    if (error || !fs::is_directory(absolute, error)) {
        BOOST_LOG_SEV(logger(), utils::logSeverity(4))
            << L"Path " << quotedPath(widePath(absolute)) << L" is not a valid directory";
        return sources;
    }
    sources.push_back(std::make_shared<ZVLMaterialSource>(L"ZVL", widePath(absolute)));
    // Optional for the caller, and left untouched when the path is refused.
    if (itemCount != nullptr) *itemCount = 1;
    return sources;
}

}  // namespace KORVELT::import
