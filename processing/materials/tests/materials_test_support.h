// Files of the material handler, thumbnail and descriptor tests: previews and combined materials.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <optional>
#include <utility>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"

namespace materials_test {

// A width x width sRGB preview of one grey, 10 x 10 mm.
inline void writePreview(axf::AxFRepresentationNode* representation, std::uint64_t width) {
    KORVELT::utils::Texture<float> image(width, width, 1, 3);
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = 0.25f;
    const float size[2] = {10.0f, 10.0f};
    const auto preview = axf::resource::makePreviewImage(std::move(image), size, axf::ImageOrigin(),
                                                         axf::resource::ColorSpec::sRgbE(), std::nullopt);
    ASSERT_TRUE(axf::resource::writeToNode(*preview, representation, "default", 0, 1, {}));
}

using LayerWriter = std::function<axf::AxFRepresentationNode*(axf::AxFMaterialNode*)>;

// "Z" is the combined material of `layers`, created in that order after "Z"; each layer's
// representation comes from `addLayer` (by default an SVBRDF of version 1.2).
inline void writeCombinedMaterial(axf::AxFFile& file, std::initializer_list<const char*> layers,
                                  const std::string& defaultName = "Z", const LayerWriter& addLayer = {}) {
    auto* materials = file.getMaterialsNode(true);
    auto* z = materials->createChild<axf::AxFMaterialNode>("Z", false);
    auto* layered = z->getRepresentationsNode(true)->appendChild<axf::AxFLayeredNode>();
    layered->setVersion({1, 8, 0}, false, false);
    materials->writeStringDataset("DefaultItemName", defaultName);
    auto* operands = layered->createChild<axf::AxFRepresentationEnumerationNode>("com.orvane.Operands", true);
    for (const char* name : layers) {
        auto* material = materials->createChild<axf::AxFMaterialNode>(name, false);
        axf::AxFRepresentationNode* r = nullptr;
        if (addLayer) {
            r = addLayer(material);
        } else {
            r = material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>();
            r->setVersion({1, 2, 0}, false, false);
        }
        operands->createChild<axf::AxFRepresentationLookupNode>(axf::indexToName(operands->getChildCount()), false)
            ->writeLink("LookupDestination", r->getPath());
    }
}

}  // namespace materials_test
