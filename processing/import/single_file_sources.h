// The front end of the importers that read one file as one material: the source, named by the
// file's stem, over the path as the front end received it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/import/folder_paths.h"
#include "processing/import/material_source.h"
#include "processing/utils/logging.h"

namespace KORVELT::import {

// One Source(stem, path) with 1 in `itemCount` when `path` names an existing regular file;
// none, after an error line naming the absolute path, otherwise (the count is not touched).
template <class Source>
std::vector<std::shared_ptr<MaterialSource>> singleFileSources(const std::wstring& path, utils::GlobalLogger& logger,
                                                               std::size_t* itemCount) {
    std::vector<std::shared_ptr<MaterialSource>> sources;
    std::wstring error;
    const std::optional<std::wstring> stem = regularFileStem(path, error);
    if (!stem) {
        BOOST_LOG_SEV(logger, utils::logSeverity(4)) << error;
        return sources;
    }
    sources.push_back(std::make_shared<Source>(*stem, path));
    if (itemCount != nullptr) *itemCount = 1;
    return sources;
}

}  // namespace KORVELT::import
