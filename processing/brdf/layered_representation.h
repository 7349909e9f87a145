// The layer view of an AxF representation: a base item (normally an SVBRDF) under at most one
// coating layer, with optional transparency and displacement filters and the material's example
// spectra. Decoders read layered materials through it, and the SVBRDF record turns itself into
// one to build its representation item.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "libs/color/spectrum.h"
#include "processing/brdf/coating_layer.h"

namespace axf {
class AxFMaterialNode;
}

namespace axf::resource {
class AxFRepresentationItem;
class ColorSpec;
class Resource;
}  // namespace axf::resource

namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::brdf {

class svbrdf;

class LayeredRepresentation {
public:
    // Every refusal is a std::runtime_error; the object keeps what was filled before it.
    void readFromItem(axf::resource::AxFRepresentationItem* item, utils::Progress* progress);
    // The material's first representation; a material without one is refused like a null item.
    void readFromMaterial(axf::AxFMaterialNode* material, utils::Progress* progress);

    // Null beyond the layers.
    std::shared_ptr<BSDFLayer> getLayer(std::size_t index) const;
    std::shared_ptr<axf::resource::AxFRepresentationItem> getBaseLayer() const { return baseLayer; }
    std::shared_ptr<CoatingLayer> getCoatingLayer() const;
    std::size_t getLayerCount() const { return layers.size(); }

    // The item tree that stores the layers, the base and the filters (transparency outermost).
    std::unique_ptr<axf::resource::AxFRepresentationItem> createRepresentationItem() const;

    // Top first; at most one is supported.
    std::vector<std::shared_ptr<BSDFLayer>> layers;
    // An own copy, with the class it had or inherited where it was read.
    std::shared_ptr<axf::resource::AxFRepresentationItem> baseLayer;
    boost::shared_ptr<axf::resource::Resource> displacement;
    boost::shared_ptr<axf::resource::Resource> transparency;
    ov::SpectrumArray exampleSpectra;
};

// Fills the record from the layers. With keepItem, the record's item becomes the layered
// representation's item tree.
void loadLayeredSvbrdf(svbrdf& target, const LayeredRepresentation& layered,
                       const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec, bool keepItem,
                       utils::Progress* progress);

}  // namespace KORVELT::brdf
