// AxF files for the copy-step tests, made with the AxF store: materials in creation order, each
// with one representation so that selecting it succeeds, and their names read back through the
// material handler.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "processing/materials/axf_material_handler.h"

namespace postprocessing_test {

// An empty list gives a valid file without materials.
inline void writeAxFMaterials(const boost::filesystem::path& path, const std::vector<std::string>& names) {
    axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
    if (!file.isOpen()) throw std::runtime_error("cannot create " + path.string());
    for (const std::string& name : names) {
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>(name, false);
        material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion({1, 2, 0}, false,
                                                                                              false);
    }
}

// Stored names in creation order.
inline std::vector<std::string> axfMaterialNames(const boost::filesystem::path& path) {
    return Libraries::Materials::Files::AxFMaterialHandler(path, true, false).listMaterialNames();
}

}  // namespace postprocessing_test
