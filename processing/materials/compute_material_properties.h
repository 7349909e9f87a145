// Derives a material's property record from its appearance data: the first representation this
// system reads is evaluated with a CPU decoder for the dominant colour, and an SVBRDF decoder's
// textures give the height range and the sizes of the texture maps.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "processing/materials/material_properties.h"

namespace axf::resource {
class TreeViewMaterialItem;
}

namespace KORVELT::decode {
struct CPUDecoderRegistry;
}

namespace Libraries::Materials {

// A null item, no supported representation or no CPU decoder for it leave only the name.
// Decoder exceptions, and std::out_of_range for an SVBRDF record whose texture list is too
// short, pass to the caller.
MaterialProperties computeMaterialProperties(const std::optional<std::wstring>& name,
                                             const std::shared_ptr<axf::resource::TreeViewMaterialItem>& item);
// The same with the decoders of the given registry.
MaterialProperties computeMaterialProperties(const KORVELT::decode::CPUDecoderRegistry& registry,
                                             const std::optional<std::wstring>& name,
                                             const std::shared_ptr<axf::resource::TreeViewMaterialItem>& item);

}  // namespace Libraries::Materials
