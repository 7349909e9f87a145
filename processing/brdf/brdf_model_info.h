// The description of which BRDF model a representation uses, read from its AxF model nodes or
// built from a model code, and the one factory that turns a description into a model object.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/brdf/brdf_enumerations.h"
#include "processing/brdf/brdf_model_code.h"

namespace axf {
class AxFSheenModelNode;
class AxFSpecularModelNode;
}  // namespace axf

namespace KORVELT::brdf {

template <class T>
class LambertBasedBrdfModel;

struct BrdfModelInfo {
    // The default state: everything unset, one normalised isotropic lobe without Fresnel.
    BrdfModelInfo() = default;
    // From a specular-model node (or none) and the representation's sheen-model node (or
    // none). defaultAnisotropyVariant stands in for a missing "AnisotropyVariant" when set.
    explicit BrdfModelInfo(axf::AxFSpecularModelNode* specularModel,
                  const ov::SmartEnum<EAnisotropyVariantBase>& defaultAnisotropyVariant = {},
                  axf::AxFSheenModelNode* sheenModel = nullptr);
    // Throws std::runtime_error "invalid BRDF model" for codes 55 to 58 and outside 0 to 70.
    explicit BrdfModelInfo(BRDFModel code);

    // Conditional fields count only when their flag is on: anisotropyVariant with anisotropic,
    // fresnelVariant with hasFresnel, the compensation variants with energyCompensation and the
    // Gaussian table fields with approximatedModel.
    bool operator==(const BrdfModelInfo& other) const;
    bool operator!=(const BrdfModelInfo& other) const { return !(*this == other); }

    // The compensation variant the model object uses; the specular one wins a mismatch.
    ov::SmartEnum<EEnergyCompensationVariantBase> getEnergyCompensationVariant() const;
    // Turns plain Schlick Fresnel into its normalised form for the Ward, GGX and Cook-Torrance
    // kinds. True when nothing had to change.
    bool normalizeFresnelVariant();

    // A new model object owned by the caller; throws std::runtime_error for a description that
    // no model class implements.
    LambertBasedBrdfModel<float>* createModel() const;

    ov::SmartEnum<EBrdfModelTypeBase> model;
    ov::SmartEnum<EBrdfModelVariantBase> variant;
    bool hasSheen = false;
    ov::SmartEnum<ESheenModelBase> sheenModel;
    ov::SmartEnum<ESheenVariantBase> sheenVariant;
    bool normalized = true;
    bool anisotropic = false;
    ov::SmartEnum<EAnisotropyVariantBase> anisotropyVariant;
    bool hasFresnel = false;
    // Unset means the full Fresnel term.
    ov::SmartEnum<EFresnelVariantBase> fresnelVariant;
    std::int32_t numLobes = 1;
    bool energyCompensation = false;
    ov::SmartEnum<EEnergyCompensationVariantBase> specularCompensationVariant;
    ov::SmartEnum<EEnergyCompensationVariantBase> diffuseCompensationVariant;
    // The model a Gaussian lobe table approximates; unset for every other description.
    ov::SmartEnum<EBrdfModelTypeBase> approximatedModel;
    std::uint32_t numGaussLobes = 0;
    std::uint32_t numGaussParams = 0;
    std::vector<float> gaussThetaAngles;
    std::vector<float> integralThetaAngles;
};

}  // namespace KORVELT::brdf
