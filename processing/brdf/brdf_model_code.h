// The compact numeric form of a BRDF model description that the GLSL shaders receive as their
// MODEL define and the importers and fitting drivers build descriptions from. Codes 0 to 20
// carry the names the shader sources use; the later codes are known by number only.
#pragma once

#include <cstdint>

namespace KORVELT::brdf {

struct BrdfModelInfo;

enum BRDFModel : std::int32_t {
    Phong75 = 0,
    BlinnPhong77 = 1,
    PhongNormalized = 2,
    BlinnPhongNormalized = 3,
    PhongCosineLobe93 = 4,
    BlinnPhongNormalizedVRay = 5,
    IsotropicWard92 = 6,
    IsotropicWardDuer06 = 7,
    IsotropicWardBalanced10 = 8,
    IsotropicWardVRay = 9,
    AnisotropicWard92 = 10,
    AnisotropicWardDuer06 = 11,
    AnisotropicWardBalanced10 = 12,
    AnisotropicWardVRay = 13,
    BlinnPhongCosineLobeLike = 14,
    BlinnPhongNormalizedAS = 15,
    AnisotropicBlinnPhongNormalizedAS = 16,
    IsotropicCookTorrance = 17,
    AnisotropicCookTorrance = 18,
    IsotropicCookTorranceFSchlick = 19,
    AnisotropicCookTorranceFSchlick = 20,
};

// The code of a description; numLobes is not consulted. Throws std::runtime_error when no code
// stands for the description (Gaussian tables among them).
BRDFModel getSpecularModelCode(const BrdfModelInfo& info);

}  // namespace KORVELT::brdf
