// The file version written from the versions the materials require.
#include <limits>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"

namespace axf {

void AxFFile::updateVersion() {
    if (!isOpen() || root_ == nullptr) return;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const AxFVersion first{0, 1, 0};
    AxFVersion lowest{-1, -1, -1};
    bool newer = false;
    if (AxFMaterialCollectionNode* materials = findMaterialsNode()) {
        for (std::uint64_t i = 0; i < materials->getChildCount(); ++i) {
            auto* material = dynamic_cast<AxFMaterialNode*>(materials->getChildByIndex(i, false));
            if (material == nullptr) continue;
            const AxFVersion required = material->getRequiredVersion();
            // A material none of whose representations has a version requires nothing: taken
            // as a version, 2147483647 three times would make the file unreadable.
            const bool none = required == AxFVersion(kMax, kMax, kMax);
            if (!none && !(required < first) && (lowest < first || required < lowest)) lowest = required;
            if (!newer && AxFVersion(1, 0, 0) < material->getRepresentationVersion(0)) newer = true;
        }
    }
    const AxFVersion floor = newer ? AxFVersion(1, 1, 0) : AxFVersion(1, 0, 0);
    writeVersion(floor < lowest ? lowest : floor);
}

bool AxFVersion::isFeatureSupported(std::uint32_t code) { return !(current() < forFeature(code)); }

}  // namespace axf
