// Small services around the BRDF fits: the result of a uniform (one-pixel) fit written into an
// svbrdf as parameter maps, the Gaussian kernel of the SVBRDF fitters, and the refraction of a
// direction through a coating interface.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/vector_operations.h"

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::brdf {
class svbrdf;
}

namespace KORVELT::fitting {

// Normal, diffuse and specular colours and lobe maps always; the anisotropy rotation, Fresnel
// and clear-coat index maps when the model or the index asks for them (a clear-coat map also
// sets the coating). The colours, given in valueSpec (or already in targetSpec when it is
// null), are converted into targetSpec, which becomes the svbrdf's target colour spec.
// Logs the values at "debug"; always true.
bool writeUniformParameterMaps(brdf::svbrdf& target, const brdffitting::ColorSpecPtr& valueSpec,
                               brdffitting::ColorSpecPtr targetSpec, const float normal[3], float anisotropyRotation,
                               const float* diffuse, const float* specular, const std::vector<float>& lobe,
                               const std::vector<float>& fresnel, float clearCoatIor, bool nonRefractiveCoat);

// The coating of a fitted clear coat, set on the svbrdf: "NonRefractiveDirac" without a
// transmission variant, or "RefractiveDirac" with "NoSolidAngleCompression"; the Fresnel
// variant "SimpleFresnel" either way.
void setFittedClearCoating(brdf::svbrdf& target, bool nonRefractive);

// A normalised square Gaussian over the coordinates -1 to 1 of an odd size (an even size
// grows by 1); a sigma that is not positive becomes (size / 2 - 1) 0.3 + 0.8. A kernel of
// one pixel is that pixel at 1.
// "[a b c]" in the default float format of the classic locale; empty for no values.
std::wstring valueList(const std::vector<float>& values);

ov::Image<float>& makeGaussianKernel(std::size_t size, ov::Image<float>& kernel, double sigma);

// A direction of the upper hemisphere refracted at the plane z = 0 into the lower side, with
// the unpolarised reflectance; true, leaving `refracted` alone, on total internal reflection.
bool computeRefraction(const utils::Vector3f& direction, float outsideIndex, float insideIndex,
                       utils::Vector3f& refracted, float& reflectance);

}  // namespace KORVELT::fitting
