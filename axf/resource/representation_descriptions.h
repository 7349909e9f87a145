// Representation descriptions: light copies of what a material's representations are (class,
// version, description, textures, spectra, layers, and optionally their resource operators by
// representation kind), made without reading parameters or resource data. They hold no
// pointer into the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "axf/version.h"
#include "processing/utils/enumerations.h"

namespace axf {
class AxFMaterialNode;
class AxFRegularNode;
class AxFRepresentationNode;
}  // namespace axf

namespace axf::resource {

struct ResourceSummary {
    ResourceType semantic;
    std::pair<std::uint32_t, std::uint32_t> maxResolution{0, 0};
    std::pair<float, float> maxPhysicalSize{0.0f, 0.0f};
    bool namesOnlySpectralData = false;
    bool spectralDataComplete = false;
};

class RepresentationDescription {
public:
    // A node the model opens as a representation; summaryOnly 0 also groups its resource
    // operators. Reading a clear coat's refractive index may throw.
    RepresentationDescription(AxFRepresentationNode* node, std::int32_t summaryOnly);
    // The placeholder of a representation of a type the model does not open; always a summary.
    explicit RepresentationDescription(AxFRegularNode* node);
    RepresentationDescription(const RepresentationDescription&) = default;
    RepresentationDescription& operator=(const RepresentationDescription&) = default;
    RepresentationDescription(RepresentationDescription&& other) noexcept;
    RepresentationDescription& operator=(RepresentationDescription&& other) noexcept;
    virtual ~RepresentationDescription() = default;

    virtual bool hasResourceMap() const { return summaryOnly == 0; }

    std::int32_t summaryOnly = 1;
    RepresentationClass representationClass;
    AxFVersion version{-1, -1, -1};
    std::wstring description;
    bool hasSpatialTextures = false;
    bool usesSpectralData = false;
    bool isMultiLayer = false;
    // By representation kind (23: none).
    std::map<std::int32_t, std::vector<ResourceSummary>> resourcesByKind;
};

class RootRepresentationDescription : public RepresentationDescription {
public:
    RootRepresentationDescription(AxFRepresentationNode* node, std::int32_t summaryOnly);
    // The placeholder form, with the sub-representation found as for a node but not described.
    RootRepresentationDescription(AxFRegularNode* node, std::int32_t summaryOnly);

    bool hasResourceMap() const override { return rootSummaryOnly == 0; }

    std::int32_t rootSummaryOnly = 1;
    // The layers of a transmissive layered representation, else the one below the filters.
    std::vector<RepresentationDescription> subRepresentations;

private:
    void describeBelow(AxFRegularNode* node, bool describeLayers);
};

// One root description per representation, in the material's preferred order.
std::vector<RootRepresentationDescription> describeRepresentations(AxFMaterialNode* material, std::int32_t summaryOnly);

}  // namespace axf::resource
