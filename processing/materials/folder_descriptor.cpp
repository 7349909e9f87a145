// The folder descriptor and its thumbnail scan: a folder shows the thumbnails of the first
// material of its first usable AxF file.
#include <algorithm>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "libs/base/ascii.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Descriptor {

namespace fs = boost::filesystem;

namespace {

bool hasAxFExtension(const fs::path& file) {
    const std::string name = file.filename().native();
    return name.size() >= 4 && ov::equals_ignoring_ascii_case(std::string_view(name).substr(name.size() - 4), ".axf");
}

}  // namespace

MaterialDescriptorPtr FileSystemFolderDescriptor::create(const fs::path& folder) {
    auto descriptor = std::make_shared<FileSystemFolderDescriptor>();
    descriptor->name = KORVELT::utils::pathToWString(folder.filename());
    descriptor->origin = std::make_shared<FolderOrigin>(KORVELT::utils::pathToWString(folder));
    descriptor->setThumbnails(findFolderThumbnails(folder));
    return descriptor;
}

ThumbnailListPtr FileSystemFolderDescriptor::findFolderThumbnails(const fs::path& folder) {
    try {
        std::vector<fs::path> candidates;
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            if (fs::is_regular_file(it->status()) && hasAxFExtension(it->path())) candidates.push_back(it->path());
        }
        // Listings come in no defined order here: by name, "the first file" is the same on
        // every file system.
        std::sort(candidates.begin(), candidates.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
        for (const fs::path& file : candidates) {
            Files::AxFMaterialHandler handler(file, true, true);
            if (handler.isFormatUnsupported()) continue;
            handler.selectFirstMaterial(false);
            return handler.loadThumbnails(100, 256);
        }
    } catch (...) {
        // A folder that cannot be listed or a file that cannot be read leaves the folder
        // without thumbnails; it is still shown.
    }
    return nullptr;
}

}  // namespace Libraries::Materials::Descriptor
