// Access to the materials of one AxF file: opening under the access and version rules,
// selecting a material and one of its representations, renaming the selected material, its
// metadata documents and its thumbnails, and keeping a combined material consistent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "axf/document_value.h"
#include "axf/version.h"
#include "processing/materials/axf_representation_thumbnail_handler.h"

namespace boost::posix_time {
class ptime;
}

namespace ov::measurement {
class Measurement;
}

namespace Libraries::Materials::Descriptor {
class SingleMaterialDescriptor;
class MaterialCatalogDescriptor;
class MultiLayeredMaterialDescriptor;
}  // namespace Libraries::Materials::Descriptor

namespace axf {
class AxFFile;
class AxFBaseNode;
class AxFMaterialNode;
class AxFRepresentationNode;
class AxFLayeredNode;
class AxFMetaDataNode;
class AxFDocument;
template <class T, class P>
class AxFCollectionNode;
namespace resource {
class TreeViewMaterialItem;
}
}  // namespace axf

namespace Libraries::Materials::MetaData {
class AxFMetaDataDefinitions;
class AxFPropertyDefinition;
}  // namespace Libraries::Materials::MetaData

namespace Libraries::Materials::Files {

class AxFMaterialHandler {
public:
    AxFMaterialHandler(const boost::filesystem::path& path, bool readOnly, bool ignoreVersion);

    void open(const boost::filesystem::path& path, bool readOnly, bool ignoreVersion);

    axf::AxFVersion getVersion() const;
    // Files below version 1.0 are treated as read-only whatever the open mode.
    bool isReadOnly() const;
    bool isFormatUnsupported() const;
    [[noreturn]] void throwReadOnly() const;
    boost::posix_time::ptime getLastWriteTime() const;

    std::int64_t materialCount() const;
    std::vector<std::string> listMaterialNames() const;
    axf::AxFMaterialNode* findMaterial(const std::string& name) const;
    std::string getDefaultMaterialName() const;
    std::string getCombinedMaterialName() const;
    std::wstring getMaterialDisplayName(const axf::AxFMaterialNode* node) const;

    bool selectMaterial(const std::string& name, bool throwIfMissing);
    bool selectFirstMaterial(bool throwIfMissing);
    // Returns the stored name the material has afterwards; empty when none is selected.
    std::string setMaterialName(const std::wstring& newName);

    // Combined files: one material whose layered representations reference every other.
    bool isCombinedMaterialFile() const;
    axf::AxFLayeredNode* getDefaultLayeredRepresentation() const;
    axf::AxFRepresentationNode* getRepresentationOfMaterial(const std::string& name, std::int64_t index) const;
    // One lookup per layer, numbered from "0" in the layers' name order.
    void rebuildLayerLookups();
    // Rewrites the combined material's list of its layers from scratch, once per definition set
    // that defines the list, with the layers' values that the list items link to.
    void updateSubMaterialsList(axf::AxFMaterialNode* combined);
    // The list of the default material.
    void refreshSubMaterialsList();
    axf::AxFMetaDataNode* findMetaDataNode(axf::AxFMaterialNode* material,
                                           const std::shared_ptr<MetaData::AxFPropertyDefinition>& definition) const;
    // Read as the definition's data type says; nothing when absent or unreadable.
    std::optional<axf::AxFDocValue> readLinkedValue(
        axf::AxFMaterialNode* material, const std::shared_ptr<MetaData::AxFPropertyDefinition>& definition) const;
    std::optional<bool> readApproval(axf::AxFMaterialNode* material,
                                     const std::shared_ptr<MetaData::AxFMetaDataDefinitions>& definitionSet) const;
    // Creates the property's groups below the entry also without a value to write.
    void writeListItemProperty(axf::AxFBaseNode* entry,
                               const std::shared_ptr<MetaData::AxFPropertyDefinition>& property,
                               const std::optional<axf::AxFDocValue>& value);

    // Writes the document into the selected material's metadata node.
    void setMetaData(std::shared_ptr<axf::AxFDocument> document);
    // Appends the measurement to the selected material's measurements; nothing without a
    // selection. A failed write leaves no node of it and raises AxFException 11.
    void addMeasurement(const ov::measurement::Measurement& measurement);
    std::shared_ptr<axf::resource::TreeViewMaterialItem> makeTreeViewMaterialItem(bool flag) const;
    // The selected material's metadata, an empty document when it has none; null without a
    // selection.
    std::shared_ptr<axf::AxFDocument> readMetaDataDocument() const;
    // The selected representation's thumbnails within the limits; any failure is the file's.
    std::shared_ptr<Thumbnails::ThumbnailList> loadThumbnails(int minSize, int maxSize) const;

    // Descriptors of the material browser (built with the descriptors, in their library). Each
    // changes the selection.
    std::shared_ptr<Descriptor::SingleMaterialDescriptor> makeMaterialDescriptor();
    std::shared_ptr<Descriptor::SingleMaterialDescriptor> makeMaterialDescriptorByName(const std::string& name);
    std::shared_ptr<Descriptor::MaterialCatalogDescriptor> makeCatalogDescriptor();
    std::shared_ptr<Descriptor::MultiLayeredMaterialDescriptor> makeMultiLayeredDescriptor();
    void fillMaterialDescriptor(Descriptor::SingleMaterialDescriptor& descriptor);

    axf::AxFMaterialNode* getMaterial() const { return material; }
    axf::AxFRepresentationNode* getRepresentation() const { return representation; }
    const std::vector<std::uint64_t>& getRepresentationOrder() const { return representationOrder; }

private:
    // "DefaultItemName" of the collection: false when the dataset is absent, empty when unreadable.
    bool readDefaultItemName(std::string& out) const;

    // The metadata loader's node filter: no node is read beyond its own values.
    bool readsNodeFully(axf::AxFBaseNode* node) const;

    std::shared_ptr<axf::AxFFile> file;
    boost::filesystem::path path;
    axf::AxFCollectionNode<axf::AxFMaterialNode, axf::AxFBaseNode>* materials = nullptr;
    axf::AxFMaterialNode* material = nullptr;
    axf::AxFRepresentationNode* representation = nullptr;
    std::vector<std::uint64_t> representationOrder;
    AxFRepresentationThumbnailHandler thumbnailHandler;
};

}  // namespace Libraries::Materials::Files
