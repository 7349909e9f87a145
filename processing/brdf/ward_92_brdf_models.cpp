// Instantiations: the nine Ward models of the 1992 form.
#include "processing/brdf/detail/ward_brdf_model_impl.h"

namespace KORVELT::brdf {

OV_WARD_MODEL_INSTANCES(template, Ward92BrdfModel);

}  // namespace KORVELT::brdf
