// Instantiations: the nine Ward models of the balanced form.
#include "processing/brdf/detail/ward_brdf_model_impl.h"

namespace KORVELT::brdf {

OV_WARD_MODEL_INSTANCES(template, WardBalanced10BrdfModel);

}  // namespace KORVELT::brdf
