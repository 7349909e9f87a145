// Instantiations: the nine Ward models of the VRay form.
#include "processing/brdf/detail/ward_brdf_model_impl.h"

namespace KORVELT::brdf {

OV_WARD_MODEL_INSTANCES(template, WardVRayBrdfModel);

}  // namespace KORVELT::brdf
