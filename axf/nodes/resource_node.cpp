// What every resource node answers: the values it inherits from the resource nodes above it,
// the values old files keep on the representation that uses the resource, and the colour spec
// and spectral questions built on them.
#include <algorithm>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

ImageOrigin originOf(EImageOriginBase::value_type value) {
    ImageOrigin origin;
    origin.assign(value);
    return origin;
}

// The value is read into a temporary, so out keeps its old content when the read fails;
// inheritedOrLegacyInt can therefore start from its fallback and try one source after another.
bool readOneInt(const AxFBaseNode* node, const std::string& name, int& out) {
    std::int32_t value = 0;
    if (!node->readDataset(name, &value, 1, H5T_NATIVE_INT32)) return false;
    out = value;
    return true;
}

// Unlike readOneInt this hands out straight to the read, so the callers below set or choose the
// fallback themselves after a failure instead of relying on what out holds.
bool readOneFloat(const AxFBaseNode* node, const std::string& name, float& out) {
    return node->readDataset(name, &out, 1, H5T_NATIVE_FLOAT);
}

// The match is by node address, not by name or path. The list of used resources is collected anew
// on each call, which makes a search over many representations costly.
bool representationUses(AxFRepresentationNode* representation, AxFResourceNode* resource) {
    std::vector<AxFResourceNode*> used;
    AxFRepresentationNode::collectResourceNodes(representation, used);
    return std::find(used.begin(), used.end(), resource) != used.end();
}

}  // namespace

// Major version 0 or lower counts as old. A node without a file does not, so the legacy lookups
// guarded by this test are skipped for it.
bool AxFResourceNode::isLegacyFile() const { return getFile() != nullptr && getFile()->readVersionMajor() <= 0; }

bool AxFResourceNode::findInheritedInt(const std::string& name, int& out) {
    // The walk begins at the node itself, so the nearest value wins: a WidthPixel of 512 here
    // hides one of 1024 on the parent. The first parent that is not a resource node ends it, even
    // if another resource lies further up.
    for (AxFResourceNode* node = this; node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent()))
        if (readOneInt(node, name, out)) return true;
    return false;
}

bool AxFResourceNode::findInheritedFloat(const std::string& name, float& out) {
    for (AxFResourceNode* node = this; node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent()))
        if (readOneFloat(node, name, out)) return true;
    return false;
}

bool AxFResourceNode::findLegacyInt(const std::string& name, int fallback, bool skipLegacy, int& out) {
    // The cheap tests come first, so files of newer versions never pay for the search for a
    // representation.
    if (skipLegacy || !isLegacyFile()) return false;
    AxFRepresentationInfoNode* info = getLegacyRepresentationInfo();
    if (info == nullptr) return false;
    // Once an info node is found the answer counts as found, even when the dataset is missing and
    // out becomes the fallback. False means only that there was no legacy source to ask.
    if (!readOneInt(info, name, out)) out = fallback;
    return true;
}

bool AxFResourceNode::findLegacyFloat(const std::string& name, float fallback, bool skipLegacy, float& out) {
    if (skipLegacy || !isLegacyFile()) return false;
    AxFRepresentationInfoNode* info = getLegacyRepresentationInfo();
    if (info == nullptr) return false;
    if (!readOneFloat(info, name, out)) out = fallback;
    return true;
}

int AxFResourceNode::inheritedOrLegacyInt(const std::string& name, int fallback, bool skipLegacy) {
    int value = fallback;
    if (findInheritedInt(name, value) || findLegacyInt(name, fallback, skipLegacy, value)) return value;
    return fallback;
}

// ---------------------------------------------------------------------------------------------
// Default answers: those of a resource collection

int AxFResourceNode::getWidthPixel(int fallback, bool) {
    int value = fallback;
    // The unnamed second parameter has no effect here: this answer comes from the resource chain
    // alone and does not consult the representation of an old file, as inheritedOrLegacyInt would.
    return findInheritedInt("WidthPixel", value) ? value : fallback;
}

int AxFResourceNode::getHeightPixel(int fallback, bool) {
    int value = fallback;
    return findInheritedInt("HeightPixel", value) ? value : fallback;
}

float AxFResourceNode::getWidthMM(float fallback, bool) {
    float value = fallback;
    return findInheritedFloat("WidthMM", value) ? value : fallback;
}

float AxFResourceNode::getHeightMM(float fallback, bool) {
    float value = fallback;
    return findInheritedFloat("HeightMM", value) ? value : fallback;
}

// The value is stored on this node even if the present one is inherited. From then on it hides the
// parent's value, also for resources below that have none of their own.
bool AxFResourceNode::setWidthMM(float value) {
    if (refuseWrite()) return false;
    writeFloatDataset("WidthMM", &value, 0, nullptr);
    return true;
}

bool AxFResourceNode::setHeightMM(float value) {
    if (refuseWrite()) return false;
    writeFloatDataset("HeightMM", &value, 0, nullptr);
    return true;
}

bool AxFResourceNode::setTextureOrigin(const ImageOrigin& origin) {
    if (refuseWrite()) return false;
    // An unset origin is stored as the absence of the dataset, so later queries go on to the
    // parent and the fallbacks.
    if (!origin.isSet())
        removeDataset("TextureOrigin");
    else
        writeStringDataset("TextureOrigin", origin.string());
    return true;
}

bool AxFResourceNode::getSpectrum(std::vector<float>&, std::vector<float>&) { return false; }

bool AxFResourceNode::readImage(FloatImage&, int, bool) { return false; }

bool AxFResourceNode::readImages(FloatTextures&, bool) { return false; }

// ---------------------------------------------------------------------------------------------
// Users of a resource and the representation info of old files

AxFRepresentationInfoNode* AxFResourceNode::getLegacyRepresentationInfo() {
    // With exactly one material holding exactly one representation there is no doubt about the
    // user, so its info node is returned at once, even a null one, and the searches below are
    // skipped.
    AxFFile* file = getFile();
    if (file != nullptr && file->getMaterialCount() == 1) {
        AxFMaterialNode* material = file->getMaterialByIndex(0, false);
        if (material != nullptr && material->getRepresentationCount() == 1)
            if (AxFRepresentationNode* representation = material->getRepresentationByIndex(0))
                return representation->getMetaDataNode();
    }
    // This walk passes through parents of every class, not only resource nodes, because the info
    // node is itself not part of the resource chain.
    for (AxFBaseNode* node = getParent(); node != nullptr; node = node->getParent())
        if (auto* info = dynamic_cast<AxFRepresentationInfoNode*>(node)) return info;
    // A top representation settles the question even if it has no info node; the costly search
    // through all users runs only when there is none.
    if (AxFRepresentationNode* top = getTopRepresentation()) return top->getMetaDataNode();
    std::vector<AxFRepresentationNode*> users;
    findUsingRepresentations(users);
    for (AxFRepresentationNode* user : users)
        if (AxFRepresentationInfoNode* info = user->getMetaDataNode()) return info;
    return nullptr;
}

// The result is emptied first, so a missing file or materials node gives an empty list. The order
// follows the materials and then their representations, and callers that take the first usable
// entry depend on it.
void AxFResourceNode::findUsingRepresentations(std::vector<AxFRepresentationNode*>& out) {
    out.clear();
    AxFFile* file = getFile();
    AxFBaseNode* materials = nullptr;
    if (file != nullptr) materials = file->findMaterialsNode();
    if (materials == nullptr) return;
    for (std::uint64_t m = 0; m < materials->getChildCount(); ++m) {
        auto* material = dynamic_cast<AxFMaterialNode*>(materials->getChildByIndex(m, false));
        if (material == nullptr) continue;
        AxFRepresentationEnumerationNode* representations = material->findRepresentationsNode();
        if (representations == nullptr) continue;
        for (std::uint64_t r = 0; r < representations->getChildCount(); ++r) {
            // Representations are fetched by the name made from their index; an index without a
            // representation under that name is skipped.
            auto* representation = representations->getChild<AxFRepresentationNode>(indexToName(r));
            if (representation == nullptr || !representationUses(representation, this)) continue;
            if (std::find(out.begin(), out.end(), representation) == out.end()) out.push_back(representation);
        }
    }
}

void AxFResourceNode::findUsingLookupOperators(std::vector<AxFResourceLookupOperatorNode*>& out) {
    out.clear();
    // The search stays within the material that owns this resource. A resource outside any
    // material is looked for from the root of the file, across all materials.
    AxFBaseNode* root = getOwningMaterial(this);
    if (root == nullptr && getFile() != nullptr) root = getFile()->getRootNode();
    std::vector<AxFBaseNode*> operators;
    collectLookupOperators(root, operators, false);
    for (AxFBaseNode* node : operators) {
        // The unchecked cast relies on collectLookupOperators gathering resource lookup operators
        // only; collecting another class there would break it.
        auto* lookup = static_cast<AxFResourceLookupOperatorNode*>(node);
        std::vector<std::string> locations;
        lookup->getResourceLocations(locations);
        // An operator is added once for each location that leads here, so two matching locations
        // list it twice. The callers in getResourceType and getLayout stop at the first answer and
        // are not affected.
        for (const std::string& location : locations)
            if (lookup->findResourceNode(location) == this) out.push_back(lookup);
    }
}

// ---------------------------------------------------------------------------------------------
// Origin, type, layout

ImageOrigin AxFResourceNode::findTextureOrigin() {
    std::wstring text;
    if (readWString("TextureOrigin", text) && !text.empty()) {
        ImageOrigin origin(text);
        // A text that names no known origin is treated like a missing one, and the parent is
        // asked.
        if (origin.isKnownValue()) return origin;
    }
    // The parent is asked with TOP_LEFT as fallback and legacy values allowed, whatever the caller
    // of getTextureOrigin passed. Below a resource parent that uses the base method the result is
    // therefore always set, and the caller's own fallback matters only at the top of the chain.
    if (auto* parent = dynamic_cast<AxFResourceNode*>(getParent()))
        return parent->getTextureOrigin(originOf(EImageOriginBase::TOP_LEFT), false);
    return {};
}

ImageOrigin AxFResourceNode::getTextureOrigin(const ImageOrigin& fallback, bool skipLegacy) {
    const ImageOrigin found = findTextureOrigin();
    if (found.isSet()) return found;
    if (skipLegacy || !isLegacyFile()) return fallback;
    std::vector<AxFRepresentationNode*> users;
    findUsingRepresentations(users);
    for (AxFRepresentationNode* user : users) {
        AxFProcessingInfoNode* info = user->getProcessingInfo();
        // Representations without the flag are passed over; the first one that has it decides for
        // all.
        if (info == nullptr || !info->hasDataset("RightHanded")) continue;
        std::uint8_t rightHanded = 0;
        // A flag of 1 gives BOTTOM_LEFT; 0 or a failed read gives TOP_LEFT, not the fallback.
        const bool set = info->readDataset("RightHanded", &rightHanded, 1, H5T_NATIVE_UINT8) && rightHanded != 0;
        return originOf(set ? EImageOriginBase::BOTTOM_LEFT : EImageOriginBase::TOP_LEFT);
    }
    return fallback;
}

// Even the caller's fallback is ignored, so callers must be ready for an unset origin.
ImageOrigin AxFPointResourceNode::getTextureOrigin(const ImageOrigin&, bool) { return {}; }

namespace {

// "Type" of a node's metadata child, when it has one.
bool readMetaDataType(AxFBaseNode* node, ResourceType& out) {
    AxFMetaDataNode* meta = node->findMetaDataChild();
    std::wstring text;
    if (meta == nullptr || !meta->readWString("Type", text)) return false;
    // An empty text still counts as an answer: the caller gets a default type and searches no
    // further.
    out = text.empty() ? ResourceType() : ResourceType(text);
    return true;
}

bool readDimensions(AxFBaseNode* node, std::vector<std::wstring>& out) {
    return node != nullptr && node->readWStringList("Dimensions", out);
}

}  // namespace

ResourceType AxFResourceNode::getResourceType(const ResourceType& fallback, bool skipLegacy) {
    for (AxFResourceNode* node = this; node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent())) {
        std::wstring text;
        // The scalar type is tested first, so a "Type" dataset that holds something other than a
        // string is passed over and the walk goes on to the parent.
        if (node->getDatasetScalarType("Type", false) == AxFScalarType::string && node->readWString("Type", text))
            return text.empty() ? ResourceType() : ResourceType(text);
    }
    if (skipLegacy || !isLegacyFile()) return fallback;
    ResourceType type;
    // The node's own metadata goes before that of the lookup operators, which also avoids the
    // search for them when it has an answer.
    if (readMetaDataType(this, type)) return type;
    std::vector<AxFResourceLookupOperatorNode*> users;
    findUsingLookupOperators(users);
    for (AxFResourceLookupOperatorNode* user : users)
        if (readMetaDataType(user, type)) return type;
    return fallback;
}

bool AxFResourceNode::getLayout(std::vector<std::wstring>& out, bool skipLegacy) {
    for (AxFResourceNode* node = this; node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent()))
        if (node->readWStringList("Layout", out)) return true;
    if (skipLegacy || !isLegacyFile()) return false;
    // Old files name the axes in "Dimensions", looked for on the node, then on its metadata child,
    // then on the metadata of its users. readDimensions accepts null, so a missing metadata child
    // needs no test here.
    if (readDimensions(this, out) || readDimensions(findMetaDataChild(), out)) return true;
    std::vector<AxFResourceLookupOperatorNode*> users;
    findUsingLookupOperators(users);
    for (AxFResourceLookupOperatorNode* user : users)
        if (readDimensions(user->findMetaDataChild(), out)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Colour spec and spectral questions

namespace {

// "RColorSpec" holds the name of a child of the file's colour specs node, not a path. The result
// is null when the file, that node, the name or the child is missing.
AxFColorSpecNode* namedColorSpec(AxFBaseNode* node) {
    AxFFile* file = node->getFile();
    AxFBaseNode* specs = nullptr;
    if (file != nullptr) specs = file->findColorSpecsNode();
    std::string name;
    if (specs == nullptr || !node->readString("RColorSpec", name)) return nullptr;
    return specs->getChild<AxFColorSpecNode>(name);
}

}  // namespace

AxFColorSpecNode* AxFRepresentationInfoNode::getNamedColorSpec() { return namedColorSpec(this); }

AxFColorSpecNode* AxFResourceNode::findColorSpecNode() {
    for (AxFResourceNode* node = this; node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent())) {
        // Both forms are tried on a node before its parent, so a name here beats a link further
        // up. A link that does not lead to a colour spec falls through to the name.
        if (node->hasDataset("ColorSpec"))
            if (auto* spec = dynamic_cast<AxFColorSpecNode*>(node->followLink("ColorSpec", ""))) return spec;
        if (AxFColorSpecNode* spec = namedColorSpec(node)) return spec;
    }
    return nullptr;
}

AxFColorSpecNode* AxFResourceNode::getColorSpec(bool skipLegacy) {
    if (AxFColorSpecNode* spec = findColorSpecNode()) return spec;
    if (skipLegacy) return nullptr;
    // The file version is not tested here, unlike in the other legacy lookups: without skipLegacy
    // the representation's named spec serves files of any version.
    AxFRepresentationInfoNode* info = getLegacyRepresentationInfo();
    return info != nullptr ? info->getNamedColorSpec() : nullptr;
}

bool AxFResourceNode::isColorResource() {
    // Legacy sources are skipped, so only a "Type" on the resource chain makes a colour resource;
    // a type found only in metadata does not count.
    return getResourceType(ResourceType(), true) == EResourceTypeBase::Color;
}

bool AxFResourceNode::getWavelengths(std::vector<float>& out) {
    if (!isColorResource()) return false;
    AxFColorSpecNode* spec = getColorSpec(false);
    // The spec's kind is checked before reading, so wavelengths stored with a spec of another kind
    // are not reported.
    if (spec == nullptr || spec->getDataType() != EColorSpecKindBase::Spectral) return false;
    return spec->readFloatVector("Wavelengths", out);
}

bool AxFResourceNode::isSpectral() {
    if (!isColorResource()) return false;
    AxFColorSpecNode* spec = getColorSpec(false);
    return spec != nullptr && spec->getDataType() == EColorSpecKindBase::Spectral;
}

bool AxFResourceNode::supportsSpectral(bool assumeSupported) {
    // Resources that are not colours have nothing to convert and never stand in the way of
    // spectral use.
    if (assumeSupported || !isColorResource()) return true;
    AxFColorSpecNode* spec = getColorSpec(false);
    // A missing spec counts as support here, while isSpectral answers false for the same resource.
    if (spec == nullptr) return true;
    if (spec->getDataType() == EColorSpecKindBase::Spectral) return true;
    AxFSpectrumArrayNode* matrix = spec->findToSpectralMatrix();
    // A colour of another kind qualifies only through a conversion matrix that lists at least one
    // wavelength.
    return matrix != nullptr && matrix->getDatasetSize("Wavelengths") > 0;
}

}  // namespace axf
