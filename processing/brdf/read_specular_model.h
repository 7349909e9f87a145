// Gathers the BRDF model description of an AxF representation from its item tree: the
// specular-model item, the energy-compensation items and the sheen-model item of the layer an
// item belongs to.
#pragma once

namespace axf::resource {
class AxFItem;
}

namespace KORVELT::brdf {

struct BrdfModelInfo;

// Fills info from the items of the layer item belongs to (item may be any item of a
// representation, or null). False, with the reason logged, for a missing specular-model item
// or a Gaussian table over more than one phi angle; the compensation and sheen fields are
// filled in the first case, left as they were in the second. A parameter of the wrong value
// type throws boost::bad_get, leaving info partly filled.
bool readSpecularModel(BrdfModelInfo& info, const axf::resource::AxFItem* item);

}  // namespace KORVELT::brdf
