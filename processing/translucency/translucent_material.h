// The parameter set of a homogeneous translucent material: index of refraction, absorption and
// scattering per channel, phase function with its anisotropy, and the clear coat on top. The
// estimation refines it, the simulator material is built from it, AxF files store it, and an
// XML description can supply it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/uniform_color.h"
#include "processing/translucency/definition_base.h"
#include "processing/utils/enumerations.h"

namespace axf {
class AxFMaterialNode;
class AxFRepresentationNode;
}  // namespace axf

namespace axf::resource {
class AxFRepresentationItem;
class AxFResourceItem;
class Resource;
}  // namespace axf::resource

namespace KORVELT::brdf {
class LayeredRepresentation;
}

namespace KORVELT::translucency {

// The clear coat's model choices, in the order of the coating layer's getters.
struct CoatingSettings {
    CoatingSettings();

    ov::SmartEnum<brdf::ETransmissionModelBase> transmissionModel;
    ov::SmartEnum<brdf::ETransmissionVariantBase> transmissionVariant;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> reflectionModel;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> reflectionVariant;
    ov::SmartEnum<brdf::EFresnelVariantBase> fresnelVariant;
};

class TranslucentMaterialBase {};

// Textures and colour specs are shared with the resource model that loaded them: a copy of the
// material copies the colours and shares the textures.
class AxFTranslucentMaterial : public TranslucentMaterialBase {
public:
    double ior = 1.0;
    // Empty over "XYZ,E" until read; spectral when read from XML or AxF.
    axf::resource::UniformColor sigmaA;
    axf::resource::UniformColor sigmaS;
    double phaseG = 0.0;
    std::string phaseFunction = "HenyeyGreenstein";
    // GGX transmission roughness of the clear coat; null for a smooth interface.
    boost::shared_ptr<axf::resource::Resource> transmissionLobe;
    boost::shared_ptr<axf::resource::Resource> specularLobe;
    CoatingSettings coating;
    // Null for a flat coat.
    boost::shared_ptr<axf::resource::Resource> normalMap;
    boost::shared_ptr<axf::resource::Resource> transmissionColor;
};

// DefinitionBase, the polymorphic base, is laid out first all the same.
class TranslucentMaterial : public AxFTranslucentMaterial, private DefinitionBase {
public:
    TranslucentMaterial() = default;
    TranslucentMaterial(const TranslucentMaterial&) = default;
    TranslucentMaterial& operator=(const TranslucentMaterial&) = default;

    // Number entries "IOR" and "phaseg", string entry "phasefunc", then every "coefficient"
    // ("sigmaa" or "sigmas", a spectrum element; a later one replaces an earlier one). What is
    // read before a failure stays read.
    void readXML(const xercesc::DOMElement* element) override;
    // Not supported: always throws.
    void writeXML(xercesc::DOMElement* element) const override;

    // The given representation node, else the last volumetric (or transmissive layered over a
    // volume) representation of the material. What is read before a failure stays read.
    void readFromAxFMaterial(axf::AxFMaterialNode* material, axf::AxFRepresentationNode* representation);
    // A clear coat (optional) over a volumetric base layer.
    void readFromAxFRepresentation(const brdf::LayeredRepresentation& layered);
    // With copyTextures the coat's textures are copies; else they are shared with this material.
    std::shared_ptr<brdf::LayeredRepresentation> toLayeredRepresentation(bool copyTextures) const;
    std::shared_ptr<axf::resource::AxFRepresentationItem> toRepresentationItem(bool copyTextures) const;
    // The material's representation at entry `index` (negative: a new entry); throws "Writing
    // to AxF failed" when nothing is written.
    bool writeToAxF(axf::AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode, bool toEditGroup) const;
    // A uniform "Lobe" resource of the value as the coat's transmission roughness.
    void setUniformTransmissionLobe(double value);
};

// The item's colour; without resource data the type's default over 380-720 nm in 10 nm steps.
axf::resource::UniformColor readUniformColor(const axf::resource::AxFResourceItem* item);
// The channel values of the resource's first pixel.
std::vector<float> readResourceValues(const axf::resource::Resource& resource);

}  // namespace KORVELT::translucency
