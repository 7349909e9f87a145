// Path macros, reference paths, link datasets and the chains of superseding nodes.
#include <array>
#include <set>
#include <string_view>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

// The names are shared by getSupersedingNode and setSupersededBy; changing one cuts off the chains
// in files already written.
const std::string kSupersededBy = "NodeSupersededBy";
const std::string kMinSdkVersion = "MinSDKVersion";

// The search goes on behind the inserted value, so a value that contains the macro itself is not
// expanded again and the loop ends. The macro must not be empty.
bool replaceAll(std::string& text, std::string_view macro, const std::string& value) {
    bool found = false;
    for (std::size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, at + value.size())) {
        text.replace(at, macro.size(), value);
        found = true;
    }
    return found;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

AxFMaterialNode* materialOf(const AxFBaseNode* node) { return getOwningMaterial(const_cast<AxFBaseNode*>(node)); }

AxFRepresentationNode* representationOf(const AxFBaseNode* node) {
    return const_cast<AxFBaseNode*>(node)->getOwningRepresentation();
}

// Needs a representation that is not null; one without a parent representation is its own
// outermost.
AxFRepresentationNode* outermost(AxFRepresentationNode* representation) {
    while (AxFRepresentationNode* above = representation->getParentRepresentation()) representation = above;
    return representation;
}

}  // namespace

// False means that a macro needing an owner was found but this node has no such owner. The text
// may be partly expanded by then, so callers that need a full path must check the result.
bool AxFBaseNode::expandPathMacros(std::string& path) const {
    replaceAll(path, "$(COLORSPECS)", "/com.orvane.ColorSpecs");
    replaceAll(path, "$(DEVICESPECS)", "/com.orvane.DeviceSpecs");
    // The plural goes first: "$(MATERIALS)" holds no "$(MATERIAL)" once it is gone.
    replaceAll(path, "$(MATERIALS)", "/com.orvane.Materials");

    bool complete = true;
    if (contains(path, "$(MATERIAL)") || contains(path, "$(MATERIAL_RESOURCES)") ||
        contains(path, "$(MATERIAL_REPRESENTATIONS)")) {
        if (const AxFMaterialNode* material = materialOf(this)) {
            const std::string m = material->getPath();
            // The closing bracket is part of the macro, so this leaves $(MATERIAL_RESOURCES)
            // untouched.
            replaceAll(path, "$(MATERIAL)", m);
            replaceAll(path, "$(MATERIAL_RESOURCES)", m + "/com.orvane.Resources");
            replaceAll(path, "$(MATERIAL_REPRESENTATIONS)", m + "/com.orvane.Representations");
        } else {
            // Goes on instead of returning, so that representation macros in the same text are
            // still expanded.
            complete = false;
        }
    }
    if (contains(path, "$(REPRESENTATION)") || contains(path, "$(TOP_REPRESENTATION)")) {
        AxFRepresentationNode* representation = representationOf(this);
        if (representation == nullptr) return false;
        replaceAll(path, "$(REPRESENTATION)", representation->getPath());
        replaceAll(path, "$(TOP_REPRESENTATION)", outermost(representation)->getPath());
    }
    return complete;
}

AxFBaseNode* AxFBaseNode::getNodeByPath(const std::string& path) {
    std::string expanded = path;
    expandPathMacros(expanded);  // a macro left in the text names no node
    // Tested after the expansion, so a path that begins with $(MATERIALS) counts as absolute and
    // is looked up from the file. Other paths start at this node.
    if (!expanded.empty() && (expanded.front() == '/' || expanded.front() == '\\'))
        return file_ != nullptr ? file_->getNodeByPath(expanded) : nullptr;
    return resolvePath(expanded);
}

// Climbs from the target towards the root and collects the names until it meets this node or one
// that a macro stands for. For a resource Tex of material M, a node inside M gets
// $(MATERIAL_RESOURCES)/Tex and a node in another material
// $(MATERIALS)/M/com.orvane.Resources/Tex. The root itself, like a null target or one without a
// file, gives an empty path.
std::string AxFBaseNode::getReferencePath(const AxFBaseNode* target, bool relativeToSelf, bool useMacros) const {
    if (target == nullptr || target->getFile() == nullptr) return {};
    const AxFFile* file = target->getFile();
    const AxFBaseNode* root = file->getRootNode();

    const AxFBaseNode* colorSpecs = nullptr;
    const AxFBaseNode* deviceSpecs = nullptr;
    const AxFBaseNode* materials = nullptr;
    const AxFMaterialNode* material = nullptr;
    const AxFRepresentationNode* representation = nullptr;
    const AxFRepresentationNode* top = nullptr;
    if (useMacros) {
        colorSpecs = file->findColorSpecsNode();
        deviceSpecs = file->findDeviceSpecsNode();
        materials = file->findMaterialsNode();
        // The owners are those of this node, not of the target, because the macros are expanded
        // from the node that holds the reference.
        material = materialOf(this);
        representation = representationOf(this);
        top = getTopRepresentation();
    }

    std::string tail;
    for (const AxFBaseNode* p = target; p != nullptr && p != root; p = p->getParent()) {
        // Tested before the macros, so the relative form wins: "." for the node itself, "./a/b"
        // for a node below it.
        if (relativeToSelf && p == this) return "." + tail;
        if (useMacros) {
            // The nearest ancestor with a macro ends the climb. When the own representation is
            // also the top one, $(REPRESENTATION) is chosen because it is tested first.
            const char* macro = nullptr;
            // The two material macros expand to a fixed name right below the material, so a node
            // of that name elsewhere must not match.
            const bool inMaterial = material != nullptr && p->getParent() == material;
            if (p == colorSpecs)
                macro = "$(COLORSPECS)";
            else if (p == deviceSpecs)
                macro = "$(DEVICESPECS)";
            else if (p == materials)
                macro = "$(MATERIALS)";
            else if (p == material)
                macro = "$(MATERIAL)";
            else if (inMaterial && p->getName() == "com.orvane.Resources" &&
                     dynamic_cast<const AxFResourceCollectionNode*>(p) != nullptr)
                macro = "$(MATERIAL_RESOURCES)";
            else if (inMaterial && p->getName() == "com.orvane.Representations" &&
                     dynamic_cast<const AxFEnumerationNode<AxFRepresentationNode>*>(p) != nullptr)
                macro = "$(MATERIAL_REPRESENTATIONS)";
            else if (p->isRepresentation() && p == representation)
                macro = "$(REPRESENTATION)";
            else if (p->isRepresentation() && p == top)
                macro = "$(TOP_REPRESENTATION)";
            if (macro != nullptr) return macro + tail;
        }
        tail = "/" + p->getName() + tail;
    }
    // Neither this node nor a macro was met, so the tail is the full path from the root.
    return tail;
}

std::string AxFBaseNode::getTopRepresentationPath() const {
    std::string path = "$(TOP_REPRESENTATION)";
    // Without an owning representation the expansion fails, and the result is empty, not the bare
    // macro.
    return expandPathMacros(path) ? path : std::string();
}

AxFRepresentationNode* AxFBaseNode::getTopRepresentation() const {
    const std::string path = getTopRepresentationPath();
    if (path.empty() || file_ == nullptr) return nullptr;
    return dynamic_cast<AxFRepresentationNode*>(file_->getNodeByPath(path));
}

bool AxFBaseNode::readLink(const std::string& name, std::string& out, bool expand) const {
    // Cleared first, so a failed read leaves an empty path; getLinkPath relies on this.
    out.clear();
    EncodedString value;
    if (!readStringValue(name, value)) return false;
    const auto type = getDatasetDataType(name);
    // A string dataset counts as a link just when its data type says so.
    if (!type || *type != EAxFDataTypeBase::link) return false;
    out = value.toNarrow();
    // The result is not checked: a macro that can't be expanded stays in the text and the read
    // still succeeds.
    if (expand) expandPathMacros(out);
    return true;
}

std::string AxFBaseNode::getLinkPath(const std::string& name, bool expand, const std::string& defaultPath) const {
    std::string path;
    // The default replaces a link that can't be read, not one that is stored as empty text.
    if (readLink(name, path, expand) || defaultPath.empty()) return path;
    path = defaultPath;
    if (expand) expandPathMacros(path);
    return path;
}

AxFBaseNode* AxFBaseNode::followLink(const std::string& name, const std::string& defaultPath) {
    std::string path;
    // Read without expansion, since getNodeByPath expands the macros itself.
    if (!readLink(name, path, false)) path = defaultPath;
    return path.empty() ? nullptr : getNodeByPath(path);
}

void AxFBaseNode::writeLink(const std::string& name, const std::string& path) {
    if (refuseWrite()) return;
    if (path.empty()) {
        removeDataset(name);
        return;
    }
    writeStringDataset(name, path);
    // The mark follows the string because it belongs to the dataset just written. Without it
    // readLink would refuse the dataset.
    setDatasetDataType(name, makeDataType(EAxFDataTypeBase::link));
}

// Returns the last node of the chain that the given version may use. With A followed by B (from
// 1.2.0) and C (from 2.0.0), version 1.5.0 gives B and version 2.0.0 gives C.
AxFBaseNode* getSupersedingNode(AxFBaseNode* node, const AxFVersion& version) {
    if (node == nullptr) return nullptr;
    // A chain that leads back to a node already passed would be followed forever.
    std::set<const AxFBaseNode*> visited{node};
    for (AxFBaseNode* next = node->followLink(kSupersededBy, ""); next != nullptr && visited.insert(next).second;
         next = next->followLink(kSupersededBy, "")) {
        bool found = false;
        const AxFVersion required = AxFBaseNode::readVersionDataset(next, kMinSdkVersion, found);
        // The first node that asks for too much, or states no version, ends the search, even if a
        // later one would fit.
        if (!found || required > version) break;
        node = next;
    }
    return node;
}

// Puts the new node behind the last one that the version may use. If A leads to C, which needs
// 2.0.0, adding B for 1.5.0 gives A, B, C; if C needs 1.0.0, it gives A, C, B.
void AxFBaseNode::setSupersededBy(const AxFVersion& version, AxFBaseNode* newNode) {
    if (newNode == nullptr || refuseWrite()) return;
    std::set<const AxFBaseNode*> chain;
    // Collects the whole chain whatever the versions, since a cycle could also close through a
    // node that this version can't reach.
    for (AxFBaseNode* node = this; node != nullptr && chain.insert(node).second;)
        node = node->followLink(kSupersededBy, "");
    AxFBaseNode* last = getSupersedingNode(this, version);
    std::string former;
    last->readLink(kSupersededBy, former, false);
    // The new node keeps its own successor when it goes to the end of the chain.
    bool cycle = chain.count(newNode) != 0;
    std::set<const AxFBaseNode*> seen;
    // The new node's own successors matter just when it goes to the end. Otherwise its link is
    // overwritten below and they drop out of the chain.
    for (AxFBaseNode* node = former.empty() ? newNode : nullptr; !cycle && node != nullptr && seen.insert(node).second;
         node = node->followLink(kSupersededBy, ""))
        cycle = chain.count(node) != 0;
    // Nothing has been written up to here, so a refused call leaves all the nodes as they were.
    if (cycle) {
        detail::log(detail::kWarning,
                    L"Superseding node not set: it would close the chain of superseding nodes into a cycle.");
        return;
    }

    last->writeLink(kSupersededBy, last->getReferencePath(newNode, false, true));

    const std::array<std::int32_t, 3> values = {version.major, version.minor, version.revision};
    const std::uint64_t extent = values.size();
    if (newNode->writeDataset(kMinSdkVersion, values.data(), nativeTypeId(NativeType::int32), sizeof(std::int32_t), 1,
                              &extent, nullptr))
        newNode->clearDatasetDataType(kMinSdkVersion);
    // Links the rest of the old chain behind the new node; former was read before the link in last
    // was overwritten.
    if (!former.empty()) newNode->writeLink(kSupersededBy, former);
}

}  // namespace axf
