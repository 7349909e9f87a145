#include "processing/brdf/shadow_models.h"

#include <stdexcept>

namespace KORVELT::brdf {

void SVBRDFShadowModel::addShadow(float*, int, const float*, const float*, const float*) const {
    throw std::logic_error("addShadow not available in this build");
}

void SVBRDFShadowModel::fillShadowTexture(int, ov::Image<Imath::half>&, int, int, const float*, int) const {
    throw std::logic_error("fillShadowTexture not available in this build");
}

}  // namespace KORVELT::brdf
