// The two contributions of a clear coat: the light its top surface reflects and the share that
// passes through it to the layer below and back out. Stateless models picked by two factories
// from the coat's model, variant and Fresnel-variant entries.
#pragma once

#include <memory>

#include "processing/utils/enumerations.h"

namespace KORVELT::brdf {

using TransmissionModelEntry = ov::SmartEnum<ETransmissionModelBase>;
using TransmissionVariantEntry = ov::SmartEnum<ETransmissionVariantBase>;
using BrdfModelEntry = ov::SmartEnum<EBrdfModelTypeBase>;
using BrdfVariantEntry = ov::SmartEnum<EBrdfModelVariantBase>;
using FresnelVariantEntry = ov::SmartEnum<EFresnelVariantBase>;

// Vectors are unit 3-vectors in one frame; both directions point away from the surface. An
// `ior` of exactly 1 stands for a material without coat.
class ClearCoatReflectionModel {
public:
    virtual ~ClearCoatReflectionModel() = default;
    virtual BrdfModelEntry getModel() const = 0;
    virtual BrdfVariantEntry getVariant() const = 0;
    virtual FresnelVariantEntry getFresnelVariant() const = 0;
    // Whether evaluate needs the coat's roughness (its lobe texture) per sample.
    virtual bool hasLobe() const = 0;
    // The reflected radiance factor, the BRDF times the cosine of dirA.
    virtual float evaluate(const float* normal, float ior, float roughness, const float* dirA,
                           const float* dirB) const = 0;
};

class ClearCoatTransmissionModel {
public:
    virtual ~ClearCoatTransmissionModel() = default;
    virtual TransmissionModelEntry getTransmissionModel() const = 0;
    virtual TransmissionVariantEntry getTransmissionVariant() const = 0;
    // Whether the coat's transmission colour takes part.
    virtual bool usesTransmissionColor() const = 0;
    virtual float transmittance(const float* normal, float ior, const float* dir) const = 0;
    // The refracting models replace both directions by their refracted directions inside the
    // coat; callers evaluate the layer below with what is left there. When the second
    // direction fails to refract, the first stays replaced.
    virtual float transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const = 0;
};

class SmoothClearCoat final : public ClearCoatReflectionModel {
public:
    BrdfModelEntry getModel() const override;
    BrdfVariantEntry getVariant() const override;
    FresnelVariantEntry getFresnelVariant() const override;
    bool hasLobe() const override { return false; }
    float evaluate(const float* normal, float ior, float roughness, const float* dirA,
                   const float* dirB) const override;
};

// GGX with height-correlated Smith shadowing and Schlick's Fresnel term from the index.
class RoughClearCoatReflectionAxF18 final : public ClearCoatReflectionModel {
public:
    BrdfModelEntry getModel() const override;
    BrdfVariantEntry getVariant() const override;
    FresnelVariantEntry getFresnelVariant() const override;
    bool hasLobe() const override { return true; }
    float evaluate(const float* normal, float ior, float roughness, const float* dirA,
                   const float* dirB) const override;
};

class RefractiveCCTModel : public ClearCoatTransmissionModel {
public:
    TransmissionModelEntry getTransmissionModel() const override;
    TransmissionVariantEntry getTransmissionVariant() const override;
    bool usesTransmissionColor() const override { return true; }
    float transmittance(const float* normal, float ior, const float* dir) const override;
    float transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const override;
};

// Divides by ior^2: the solid angle compressed by the refraction.
class RefractiveCCTModelAxF18 final : public RefractiveCCTModel {
public:
    TransmissionVariantEntry getTransmissionVariant() const override;
    float transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const override;
};

class NonRefractiveCCTModel final : public ClearCoatTransmissionModel {
public:
    TransmissionModelEntry getTransmissionModel() const override;
    TransmissionVariantEntry getTransmissionVariant() const override;
    bool usesTransmissionColor() const override { return true; }
    float transmittance(const float* normal, float ior, const float* dir) const override;
    float transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const override;
};

// Schlick with a fixed normal reflectance of 0.04, whatever the index.
class SimpleNonRefractiveCCTModel final : public ClearCoatTransmissionModel {
public:
    TransmissionModelEntry getTransmissionModel() const override;
    TransmissionVariantEntry getTransmissionVariant() const override;
    bool usesTransmissionColor() const override { return false; }
    float transmittance(const float* normal, float ior, const float* dir) const override;
    float transmittanceTwoWay(const float* normal, float ior, float* dirA, float* dirB) const override;
};

// std::runtime_error for a combination that no model stands for.
std::shared_ptr<ClearCoatReflectionModel> createClearCoatReflectionModel(const BrdfModelEntry& model,
                                                                         const BrdfVariantEntry& variant,
                                                                         const FresnelVariantEntry& fresnelVariant);
// std::runtime_error for "GGX" and for an unset or unknown model.
std::shared_ptr<ClearCoatTransmissionModel> createClearCoatTransmissionModel(const TransmissionModelEntry& model,
                                                                             const TransmissionVariantEntry& variant);

}  // namespace KORVELT::brdf
