// The representation step of a customer package: the SVBRDF of a single material, or, for a
// multi-material, every child package as a material of its own and a Layered representation
// whose operands look the children's representations up; and where the package came from.
#include "processing/import/customer_package.h"

#include <filesystem>

#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/required_version.h"
#include "processing/import/folder_paths.h"
#include "processing/import/metadata_import_handler.h"

namespace KORVELT::import {

namespace fs = std::filesystem;

namespace {

// Material node names hold no separator, so the base of the relative paths is always the
// working folder.
const std::wstring kWorkingFolder;

void writeSourcePaths(axf::AxFMaterialNode* material, const std::wstring& directory) {
    material->writeWStringDataset("RawSourcePathAbsolute", directory);
    material->writeWStringDataset("RawSourcePathRelative", relativePath(kWorkingFolder, directory));
}

}  // namespace

// What a multi-material writes beside its own material: the child materials and the
// collection's default item. A failed import takes them back, so that the file is left as the
// import found it.
class VelkMaterialImporter::ChildMaterialsWritten {
public:
    explicit ChildMaterialsWritten(axf::AxFBaseNode* materials) : materials_(materials) {
        hadDefaultItem_ = materials_ != nullptr && materials_->hasDataset(kDefaultItemName) &&
                          materials_->readStringValue(kDefaultItemName, defaultItem_);
    }
    void created(const std::string& child) { children_.push_back(child); }
    void takeBack() {
        if (materials_ == nullptr) return;
        for (const std::string& child : children_) materials_->removeChild(child);
        children_.clear();
        if (hadDefaultItem_)
            materials_->writeStringDataset(kDefaultItemName, defaultItem_);
        else
            materials_->removeDataset(kDefaultItemName);
    }

private:
    static constexpr const char* kDefaultItemName = "DefaultItemName";
    axf::AxFBaseNode* materials_;
    std::vector<std::string> children_;
    bool hadDefaultItem_ = false;
    axf::EncodedString defaultItem_;
};

axf::AxFRepresentationLookupNode* addOperand(axf::AxFLayeredNode* layered) {
    auto* operands =
        layered != nullptr ? layered->getOrCreateChild<axf::AxFRepresentationEnumerationNode>("com.orvane.Operands", true)
                           : nullptr;
    if (operands == nullptr) return nullptr;
    return operands->createChild<axf::AxFRepresentationLookupNode>(axf::indexToName(operands->getChildCount()), false);
}

std::wstring relativePath(const std::wstring& base, const std::wstring& target, const std::wstring& workingFolder) {
    const fs::path folder = nativePath(workingFolder);
    const auto absolute = [&](const std::wstring& path) {
        const fs::path native = nativePath(path);
        return native.is_absolute() ? native : folder / native;
    };
    // Empty elements (a trailing separator) name the same folder as ".".
    const auto elements = [](const fs::path& path) {
        std::vector<fs::path> parts;
        for (const fs::path& part : path)
            if (!part.empty() && part != ".") parts.push_back(part);
        return parts;
    };
    const std::vector<fs::path> from = elements(absolute(base));
    const std::vector<fs::path> to = elements(absolute(target));
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    fs::path result;
    for (std::size_t i = common; i < from.size(); ++i) result /= "..";
    for (std::size_t i = common; i < to.size(); ++i) result /= to[i];
    return widePath(result);
}

std::wstring relativePath(const std::wstring& base, const std::wstring& target) {
    return relativePath(base, target, widePath(fs::current_path()));
}

bool VelkMaterialImporter::importChildren(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                          ChildMaterialsWritten& written) {
    axf::AxFRepresentationEnumerationNode* representations = material->getRepresentationsNode(true);
    // Null when the type is not registered or the name is taken.
    axf::AxFLayeredNode* layered =
        representations != nullptr
            ? representations->createChild<axf::AxFLayeredNode>(axf::indexToName(representations->getChildCount()), false)
            : nullptr;
    if (layered == nullptr) {
        log(severity::error, L"Creation of the layered representation of " + axf::unescapeNodeName(material->getName()) +
                                 L" failed");
        return false;
    }
    axf::AxFBaseNode* materials = material->getParent();

    log(severity::info, L"START: IMPORTING CHILD MATERIALS");
    std::size_t imported = 0;
    for (const VelkPackageEntry& child : children) {
        auto* childMaterial = materials != nullptr ? materials->createChild<axf::AxFMaterialNode>(child.name, false) : nullptr;
        if (childMaterial == nullptr) {
            log(severity::error,
                L"Creation of child material " + axf::unescapeNodeName(child.name) + L" in axf file failed");
            continue;
        }
        written.created(child.name);
        svbrdf.clearModel();
        importMetaData(childMaterial);
        collectResources(childMaterial, filter, nullptr);
        axf::AxFRepresentationLookupNode* lookup = nullptr;
        if (!SvbrdfImporter::importRepresentation(childMaterial, filter, nullptr) ||
            (lookup = addOperand(layered)) == nullptr) {
            log(severity::error, L"Importing of child representation failed");
            // A skipped child leaves no material without a representation behind.
            materials->removeChild(child.name);
            continue;
        }
        lookup->writeLink("LookupDestination", childMaterial->getRepresentationByIndex(0)->getPath());
        writeSourcePaths(childMaterial, child.directory);
        ++imported;
    }
    if (imported == 0) {
        // A Layered representation without operands is one that no decoder can load.
        const std::string name = layered->getName();
        representations->removeChild(name);
        log(severity::error, L"No child material of " + axf::unescapeNodeName(material->getName()) +
                                 L" could be imported");
        return false;
    }
    axf::setRepresentationVersion(layered, axf::getRequiredVersion(layered), true, true);
    log(severity::info, L"END: IMPORTING CHILD MATERIALS");
    materials->writeStringDataset("DefaultItemName", package.name);
    return true;
}

bool VelkMaterialImporter::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                                utils::ProgressListener*) {
    if (children.empty()) {
        if (!SvbrdfImporter::importRepresentation(material, filter, nullptr)) {
            log(severity::error, L"Generic import of internal SVBRDF representation failed");
            return false;
        }
        writeSourcePaths(material, package.directory);
        return true;
    }
    ChildMaterialsWritten written(material->getParent());
    try {
        if (!importChildren(material, filter, written)) {
            written.takeBack();
            return false;
        }
        writeSourcePaths(material, package.directory);
    } catch (...) {
        written.takeBack();
        throw;
    }
    return true;
}

}  // namespace KORVELT::import
