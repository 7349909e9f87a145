/*
 * Compares, copies and fills the descriptors. Equality rests on kind and origin, not on what is
 * displayed. Each clone override creates an object of its own class, whose constructor fixes the
 * kind, and then fills it through assignFrom or assignSingleFrom, which leave the kind alone; a
 * new field has to be added there or in the clone to survive copying. Path queries work only for
 * descriptors whose origin is a FileOrigin.
 */
#include "processing/materials/material_descriptor.h"

#include <utility>

#include "axf/document.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Descriptor {

namespace fs = boost::filesystem;
using Monitoring::Descriptor::MonitorableDescriptor;

MaterialDescriptor::~MaterialDescriptor() = default;

bool MaterialDescriptor::isEqual(const MaterialDescriptor* other) const {
    // Without an origin there is no identity: such a descriptor is unequal even to itself.
    return other != nullptr && other->kind == kind && origin && other->origin && origin->isEqual(other->origin);
}

void MaterialDescriptor::assignFrom(const MaterialDescriptor& other) {
    name = other.name;
    // A new map, but the thumbnail lists themselves stay shared with the other descriptor.
    thumbnails = ThumbnailMap(other.thumbnails);
    inMultiLayered = other.inMultiLayered;
    tag = other.tag;
    // Origin and sync parameters are duplicated, so changing them in the copy leaves the source
    // descriptor untouched.
    origin = other.origin ? other.origin->clone() : nullptr;
    syncParameters = other.syncParameters ? std::make_shared<MaterialSyncParameters>(*other.syncParameters) : nullptr;
}

// Null both for a missing origin and for one of another class; callers must check.
const FileOrigin* MaterialDescriptor::fileOrigin() const { return dynamic_cast<const FileOrigin*>(origin.get()); }

fs::path MaterialDescriptor::getFileName() const {
    const FileOrigin* file = fileOrigin();
    return file ? KORVELT::utils::toPath(file->path).filename() : fs::path();
}

bool MaterialDescriptor::hasFilePath(const fs::path& path) const {
    const FileOrigin* file = fileOrigin();
    return file && KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(file->path), path);
}

bool MaterialDescriptor::isInFolder(const fs::path& folder) const {
    const FileOrigin* file = fileOrigin();
    if (!file) return false;
    const fs::path own = KORVELT::utils::toPath(file->path).parent_path();
    auto ownIt = own.begin();
    // Matches any depth: folder /a/b holds /a/b/c/x.axf but not /a/bc/x.axf. An empty folder path
    // matches every file, and a trailing slash adds an element of its own, so pass folders without
    // one.
    for (auto it = folder.begin(); it != folder.end(); ++it, ++ownIt) {
        // Element by element and case-sensitive: /a/B is not /A/B here, unlike hasFilePath.
        if (ownIt == own.end() || *ownIt != *it) return false;
    }
    return true;
}

void MaterialDescriptor::setThumbnails(const ThumbnailListPtr& list) {
    // Null keeps the present thumbnails, whereas an empty list removes them.
    if (!list) return;
    // Drops only this map's references. Fresh lists are filled below, because the old ones may be
    // shared with copies.
    thumbnails.clear();
    for (const auto& thumbnail : *list) {
        ThumbnailType key;
        // Every type other than Default is filed under Custom.
        key.assign(thumbnail->type == Thumbnails::EThumbnailTypeBase::Default ? Thumbnails::EThumbnailTypeBase::Default
                                                                               : Thumbnails::EThumbnailTypeBase::Custom);
        ThumbnailListPtr& filed = thumbnails[key];
        if (!filed) filed = std::make_shared<ThumbnailList>();
        filed->push_back(thumbnail);
    }
}

SingleMaterialDescriptor::SingleMaterialDescriptor() : MaterialDescriptor(0) {}

SingleMaterialDescriptor::SingleMaterialDescriptor(std::int32_t kind) : MaterialDescriptor(kind) {}

// The base copy constructor is deleted, so the base is built anew with kind 0. Copying a derived
// descriptor this way would lose its kind, which is why the derived clones call assignSingleFrom
// instead.
SingleMaterialDescriptor::SingleMaterialDescriptor(const SingleMaterialDescriptor& other) : MaterialDescriptor(0) {
    assignSingleFrom(other);
}

SingleMaterialDescriptor::~SingleMaterialDescriptor() = default;

std::shared_ptr<MonitorableDescriptor> SingleMaterialDescriptor::clone() const {
    return std::make_shared<SingleMaterialDescriptor>(*this);
}

bool SingleMaterialDescriptor::isEqual(const MaterialDescriptor* other) const {
    if (!MaterialDescriptor::isEqual(other)) return false;
    // The base comparison has already established that both origins exist. For kind 7 equal
    // origins are not enough; the handles must be the same object too.
    if (origin->kind == 7) {
        if (const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(other))
            return single->sourceHandle == sourceHandle;
    }
    return true;
}

void SingleMaterialDescriptor::assignSingleFrom(const SingleMaterialDescriptor& other) {
    // The document and the source handle stay shared with the other descriptor, while
    // representations and measurements are copied.
    assignFrom(other);
    metaData = other.metaData;
    nodeName = other.nodeName;
    representations = other.representations;
    selectedRepresentation = other.selectedRepresentation;
    sourceHandle = other.sourceHandle;
    approval = other.approval;
    measurements = other.measurements;
    inMultiMaterialFile = other.inMultiMaterialFile;
}

void SingleMaterialDescriptor::setRepresentations(std::string name,
                                                  std::vector<axf::resource::RootRepresentationDescription> list) {
    // The selected index is not adjusted here, so call setSelectedRepresentation afterwards to
    // bring it into the new range.
    nodeName = std::move(name);
    representations = std::move(list);
}

void SingleMaterialDescriptor::setSelectedRepresentation(std::int32_t index) {
    // With three representations 2 is kept, while 3 and -1 become 0. An empty list also gives 0,
    // so check the list before indexing with it.
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < representations.size();
    selectedRepresentation = inside ? index : 0;
}

std::shared_ptr<MonitorableDescriptor> LayeredCombinedMaterialDescriptor::clone() const {
    auto copy = std::make_shared<LayeredCombinedMaterialDescriptor>();
    copy->assignSingleFrom(*this);
    return copy;
}

std::shared_ptr<MonitorableDescriptor> LayeredPartialMaterialDescriptor::clone() const {
    auto copy = std::make_shared<LayeredPartialMaterialDescriptor>();
    copy->assignSingleFrom(*this);
    return copy;
}

std::shared_ptr<MonitorableDescriptor> MultiLayeredMaterialDescriptor::clone() const {
    auto copy = std::make_shared<MultiLayeredMaterialDescriptor>();
    copy->assignSingleFrom(*this);
    // Both descriptors point to the same layer list; setLayers on the copy replaces only its own
    // pointer.
    copy->layers = layers;
    return copy;
}

std::shared_ptr<MonitorableDescriptor> MaterialCatalogDescriptor::clone() const {
    auto copy = std::make_shared<MaterialCatalogDescriptor>();
    copy->assignFrom(*this);
    copy->materialCount = materialCount;
    return copy;
}

std::shared_ptr<MonitorableDescriptor> FileSystemFolderDescriptor::clone() const {
    auto copy = std::make_shared<FileSystemFolderDescriptor>();
    copy->assignFrom(*this);
    return copy;
}

}  // namespace Libraries::Materials::Descriptor
