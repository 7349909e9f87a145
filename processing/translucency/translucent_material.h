// The parameter set of a homogeneous translucent material: index of refraction, absorption and
// scattering per channel, phase function with its anisotropy, and the clear coat on top. The
// estimation refines it, the simulator material is built from it, AxF files store it, and an
// XML description can supply it.
#pragma once

#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/uniform_color.h"
#include "processing/translucency/definition_base.h"
#include "processing/utils/enumerations.h"

namespace axf::resource {
class Resource;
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
};

}  // namespace KORVELT::translucency
