// The compact numeric form of a BRDF model description that the GLSL shaders receive as their
// MODEL define and the importers and fitting drivers build descriptions from (the multi-angle
// fit's `MeasurementFittingOptions::brdfModel` among them). Codes 0 to 20 carry the names the
// shader sources use. Taken by brdfModel, every code from 0 to 70 is fitted except these, for
// which the multi-angle fit throws std::runtime_error with the text given:
//   29 to 36  build no model: Ward with a Fresnel term of no named kind, which no model class
//             implements ("Unknown BRDF model or unsupported combination of BRDF model features!");
//   55 to 58  build no model: GGX with a coloured Schlick Fresnel and no energy compensation has
//             no shader path and is refused as input ("invalid BRDF model"), as is every code
//             below 0 or above 70;
//   18, 20, 50  the anisotropic Cook-Torrance models are built but cannot be evaluated
//             ("Anisotropic CookTorrance not implemented yet!");
//   63 to 70  the sheen models need the sheen lobe's parameters, which the fit does not give
//             ("Brdf must have sheen lobe.").
// The codes 29 to 36 and 55 to 58 still name what a description converts to.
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
    // Ward with Schlick's Fresnel term, in the variant order of 6 to 13.
    IsotropicWard92FSchlick = 21,
    IsotropicWardDuer06FSchlick = 22,
    IsotropicWardBalanced10FSchlick = 23,
    IsotropicWardVRayFSchlick = 24,
    AnisotropicWard92FSchlick = 25,
    AnisotropicWardDuer06FSchlick = 26,
    AnisotropicWardBalanced10FSchlick = 27,
    AnisotropicWardVRayFSchlick = 28,
    // Ward with a Fresnel term of no named kind: no model (the fit throws).
    IsotropicWard92Fresnel = 29,
    IsotropicWardDuer06Fresnel = 30,
    IsotropicWardBalanced10Fresnel = 31,
    IsotropicWardVRayFresnel = 32,
    AnisotropicWard92Fresnel = 33,
    AnisotropicWardDuer06Fresnel = 34,
    AnisotropicWardBalanced10Fresnel = 35,
    AnisotropicWardVRayFresnel = 36,
    // Ward with the normalised Schlick Fresnel term.
    IsotropicWard92FSchlickNormalized = 37,
    IsotropicWardDuer06FSchlickNormalized = 38,
    IsotropicWardBalanced10FSchlickNormalized = 39,
    IsotropicWardVRayFSchlickNormalized = 40,
    AnisotropicWard92FSchlickNormalized = 41,
    AnisotropicWardDuer06FSchlickNormalized = 42,
    AnisotropicWardBalanced10FSchlickNormalized = 43,
    AnisotropicWardVRayFSchlickNormalized = 44,
    // GGX (Walter 2007, separable Smith shadowing); 45 is the fitting drivers' default.
    IsotropicGGXFSchlick = 45,
    AnisotropicGGXFSchlick = 46,
    IsotropicGGXFSchlickNormalized = 47,
    AnisotropicGGXFSchlickNormalized = 48,
    IsotropicCookTorranceFSchlickNormalized = 49,
    AnisotropicCookTorranceFSchlickNormalized = 50,
    // GGX with height-correlated Smith shadowing (Ross 2005).
    IsotropicGGXHeightCorrelatedFSchlick = 51,
    AnisotropicGGXHeightCorrelatedFSchlick = 52,
    IsotropicGGXHeightCorrelatedFSchlickNormalized = 53,
    AnisotropicGGXHeightCorrelatedFSchlickNormalized = 54,
    // Coloured Schlick Fresnel without energy compensation: no model (the fit throws).
    IsotropicGGXFSchlickColored = 55,
    AnisotropicGGXFSchlickColored = 56,
    IsotropicGGXHeightCorrelatedFSchlickColored = 57,
    AnisotropicGGXHeightCorrelatedFSchlickColored = 58,
    // Height-correlated GGX with a coloured Schlick Fresnel and energy compensation (Dassault
    // 2019); the "NoSeparateF0" variant has no F0 of its own.
    IsotropicGGXHeightCorrelatedFSchlickColoredCompensated = 59,
    AnisotropicGGXHeightCorrelatedFSchlickColoredCompensated = 60,
    IsotropicGGXHeightCorrelatedFSchlickColoredNoSeparateF0Compensated = 61,
    AnisotropicGGXHeightCorrelatedFSchlickColoredNoSeparateF0Compensated = 62,
    // GGX with a Charlie sheen lobe (Estevez 2017).
    IsotropicGGXFSchlickSheen = 63,
    AnisotropicGGXFSchlickSheen = 64,
    IsotropicGGXFSchlickNormalizedSheen = 65,
    AnisotropicGGXFSchlickNormalizedSheen = 66,
    IsotropicGGXHeightCorrelatedFSchlickColoredCompensatedSheen = 67,
    AnisotropicGGXHeightCorrelatedFSchlickColoredCompensatedSheen = 68,
    IsotropicGGXHeightCorrelatedFSchlickColoredNoSeparateF0CompensatedSheen = 69,
    AnisotropicGGXHeightCorrelatedFSchlickColoredNoSeparateF0CompensatedSheen = 70,
};

// The code of a description; numLobes is not consulted. Throws std::runtime_error when no code
// stands for the description (Gaussian tables among them).
BRDFModel getSpecularModelCode(const BrdfModelInfo& info);

}  // namespace KORVELT::brdf
