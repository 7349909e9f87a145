// Colour specs adapted to the example spectra of a material item, which outlives its file.
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"

namespace axf::resource {

ColorSpecPtr ColorSpec::adaptToMaterial(const AxFMaterialItem* item, bool force) const {
    return adaptToSpectra(item != nullptr ? item->exampleSpectra : ov::SpectrumArray(), 1, force);
}

}  // namespace axf::resource
