/*
 * Converts a decoded SVBRDF into nodes of an AxF representation. writeBtfToAxF first sets up the
 * diffuse and specular models, then gives their lookups a location and a resource each, and last
 * splits the interleaved texels of the decoder's maps into four targets: normal, diffuse colour,
 * specular colour and lobes. One flag, textured, is settled before any resource exists and decides
 * both the class of the nodes and the way writeLevel fills them, so the two must use the same
 * value.
 */
#include "processing/legacy/svbrdf_axf.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/resource_nodes.h"
#include "axf/nodes/texture_types.h"
#include "axf/version.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/write_specular_model.h"
#include "processing/legacy/axf_node_guard.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/utils/texture.h"

namespace KORVELT::legacy {
namespace {

using axf::AxFResourceNode;
using Level = utils::Texture<float>;
// Writes the values of one texel.
using TexelValues = std::function<void(const float* texel, float* out)>;

// The resource that a lookup's first location names, of the class the map needs; a taken name
// gets a unique one, so a second conversion leaves the first one's resources in place.
AxFResourceNode* createResource(axf::AxFResourceLookupOperatorNode* lookup, bool textured, bool colour,
                                axf::EResourceTypeBase::value_type type, const axf::ImageOrigin& origin) {
    axf::ResourceLocationType kind;
    kind.assign(axf::EResourceLocationTypeBase::Default);
    AxFResourceNode* node = nullptr;
    if (textured)
        node = lookup->createResourceForLocation<axf::AxFMipMapNode>(0, true, kind);
    else if (colour)
        node = lookup->createResourceForLocation<axf::AxFTrichromaticColorNode>(0, true, kind);
    else
        node = lookup->createResourceForLocation<axf::AxFUniformNode>(0, true, kind);
    needNode(node);
    axf::ResourceType resourceType;
    resourceType.assign(type);
    node->setResourceType(resourceType, true);
    // Only the mip map node is given an origin; a single value has no rows to order.
    if (textured) node->setTextureOrigin(origin);
    return node;
}

// Writes the location and hands the same lookup back, so the call can be nested in createResource,
// which needs the location to be there already.
axf::AxFResourceLookupOperatorNode* locatedLookup(axf::AxFResourceLookupOperatorNode* lookup, std::int32_t textureType) {
    needNode(lookup)->writeResourceLocation(axf::composeTextureTypeLabel(textureType, ""));
    return lookup;
}

// One output of the conversion. The function in values must write exactly as many floats per texel
// as channels says, since writeLevel sizes its buffer by that count. The uniformDataset name
// matters only when the resource is not textured.
struct MapTarget {
    AxFResourceNode* resource;
    std::uint64_t channels;
    TexelValues values;
    bool colour;
    const char* uniformDataset;
};

// What the targets share while they are written. The colorSpec may be null, in which case colour
// resources get no link.
struct Conversion {
    bool textured;
    float widthMM;
    float heightMM;
    const axf::AxFColorSpecNode* colorSpec;

    void writeLevel(const MapTarget& target, const Level& level) const {
        const std::uint64_t width = level.getWidth(), height = level.getHeight(), texels = width * height;
        const std::uint64_t stride = level.getChannels();
        std::vector<float> values(texels * target.channels);
        // The source advances by the level's own channel count and the output by the target's.
        // With 12 floats per texel and a 3-channel target, texel 2 is read from float 24 and
        // written from float 6.
        for (std::uint64_t t = 0; t < texels; ++t) target.values(level.data() + t * stride, values.data() + t * target.channels);
        if (textured) {
            // The cast is unchecked and relies on createResource having made the node with the
            // same textured flag.
            auto* mipMap = static_cast<axf::AxFMipMapNode*>(target.resource);
            // Rows come first and channels last, matching the order in which the loop above filled
            // the buffer.
            const std::uint64_t extent[3] = {height, width, target.channels};
            needNode(mipMap->appendDataChild())->writeFloatDataset("Data", values.data(), 3, extent);
            mipMap->setWidthMM(widthMM);
            mipMap->setHeightMM(heightMM);
        } else {
            // Without textures there is at most one texel, so the data is a plain row of channel
            // values.
            target.resource->writeFloatDataset(target.uniformDataset, values.data(), 1, &target.channels);
        }
        if (target.colour && colorSpec != nullptr)
            target.resource->writeLink("ColorSpec", target.resource->getReferencePath(colorSpec, false, true));
    }
};

}  // namespace

void writeBtfToAxF(const btfdecode::svbrdf& decoder, axf::AxFSvbrdfNode* representation,
                   const axf::AxFColorSpecNode* colorSpec, bool write) {
    // The fixed texel positions used further down assume three colour channels: floats 0 to 2 are
    // the normal, 3 to 5 the diffuse colour, 6 to 8 the specular colour, and the lobes start at 9.
    if (decoder.channels != 3) throw std::runtime_error("Not implemented yet.");
    needNode(representation);
    axf::AxFDiffuseModelNode* found = representation->getDiffuseModel();
    // The cast gives null both for a missing model and for one of another class. Only the second
    // is an error; a missing model is added below.
    auto* diffuse = dynamic_cast<axf::AxFLambertDiffuseModelNode*>(found);
    if (found != nullptr && diffuse == nullptr) throw std::runtime_error("Diffuse model is not a Lambert model");

    const axf::AxFVersion version(1, 0, 0);
    representation->setVersion(version, true, false);
    if (diffuse == nullptr) diffuse = needNode(representation->addLambertOperand());
    diffuse->setVersion(version, true, false);

    const brdf::BrdfModelInfo info = common::legacyBrdfModelInfo(static_cast<std::uint32_t>(decoder.modelType));
    axf::AxFSpecularModelNode* specular = needNode(brdf::writeSpecularModel(info, representation));
    if (!write) throw std::runtime_error("Not implemented.");

    axf::AxFResourceLookupOperatorNode* normalLookup = needNode(diffuse->getLookupOperator(axf::DiffuseNormal, true));
    normalLookup->writeResourceLocation("SVBRDF/Normal");
    axf::AxFResourceOperatorCollectionNode* specularResources = needNode(specular->getSourcesNode(true));
    // The specular model gets its own copy of the normal lookup, made after the location was
    // written so that the copy carries it. A lookup already there under that name is kept.
    if (!specularResources->hasChild(normalLookup->getName()))
        needNode(axf::copyNode(normalLookup, specularResources, normalLookup->getName(), false));

    const std::vector<std::shared_ptr<Level>>& maps = decoder.maps;
    // A lone 1x1 map becomes uniform values, while a lone 2x1 map or a chain of several maps
    // becomes a texture.
    const bool textured =
        maps.size() > 1 || (!maps.empty() && maps[0] != nullptr && maps[0]->getWidth() * maps[0]->getHeight() > 1);
    axf::ImageOrigin origin;
    origin.assign(decoder.measurementHeader.rightHandedMeta ? axf::EImageOriginBase::BOTTOM_LEFT
                                                            : axf::EImageOriginBase::TOP_LEFT);
    using Type = axf::EResourceTypeBase;
    AxFResourceNode* normal = createResource(normalLookup, textured, false, Type::Normal, origin);
    AxFResourceNode* diffuseColour =
        createResource(locatedLookup(diffuse->createDiffuseColorLookupOperator(), axf::DiffuseColor), textured, true,
                       Type::Color, origin);
    AxFResourceNode* specularColour =
        createResource(locatedLookup(specular->createSpecularColorLookupOperator(), axf::SpecularColor), textured, true,
                       Type::Color, origin);
    AxFResourceNode* lobes = createResource(
        locatedLookup(specular->createLobesLookupOperator(), axf::SpecularLobes), textured, false, Type::Lobe, origin);

    // Testing before subtracting keeps the count from falling below zero: 12 floats leave 3 lobe
    // values, 9 or fewer leave none.
    const auto lobeCount = static_cast<std::uint64_t>(decoder.brdfFloatCount > 9 ? decoder.brdfFloatCount - 9 : 0);
    // The specular colour is reduced to one weighted grey, repeated in all three channels. The
    // weights 11, 16 and 5 add up to 32, so equal inputs pass unchanged; 0.2, 0.4 and 0.6 give
    // (6.4 + 2.2 + 3.0) / 32 = 0.3625.
    const MapTarget targets[] = {
        {normal, 3, [](const float* t, float* out) { out[0] = t[0], out[1] = t[1], out[2] = t[2]; }, false, "Data"},
        {diffuseColour, 3, [](const float* t, float* out) { out[0] = t[3], out[1] = t[4], out[2] = t[5]; }, true,
         "Values"},
        {specularColour, 3,
         [](const float* t, float* out) { out[0] = out[1] = out[2] = (16.0f * t[7] + 11.0f * t[6] + 5.0f * t[8]) / 32.0f; },
         true, "Values"},
        {lobes, lobeCount,
         [lobeCount](const float* t, float* out) {
             for (std::uint64_t i = 0; i < lobeCount; ++i) out[i] = t[9 + i];
         },
         false, "Data"},
    };
    // The physical size is that of the whole map, so each level of a chain is given the same
    // millimetres whatever its pixel count.
    const Conversion conversion{textured, decoder.getPhysicalWidth(), decoder.getPhysicalHeight(), colorSpec};
    // Levels are appended in the order of maps, so that order becomes the order of the mip chain.
    // Null or empty levels are passed over without leaving a gap.
    for (const MapTarget& target : targets)
        for (const std::shared_ptr<Level>& level : maps)
            if (level != nullptr && !level->isEmpty()) conversion.writeLevel(target, *level);

    if (decoder.shadowType != 0) throw std::runtime_error("Shadow models not implemented yet for AxF.");
}

}  // namespace KORVELT::legacy
