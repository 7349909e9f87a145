// Material descriptors: the entries a material list shows (a material of an AxF file, a combined
// material, a whole AxF file as a catalogue, a folder) with their origin, display name and
// thumbnails. A descriptor is never changed once handed out: changes go to a clone that takes
// its place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "axf/resource/representation_descriptions.h"
#include "libs/base/not_null.h"
#include "processing/materials/material_origin.h"
#include "processing/materials/monitorable_descriptor.h"
#include "processing/materials/thumbnail.h"
#include "processing/measurementexchange/axf_measurement_nodes.h"

namespace axf {
class AxFDocument;
}

namespace Libraries::Materials::Descriptor {

class MaterialDescriptor;
using MaterialDescriptorPtr = std::shared_ptr<MaterialDescriptor>;
using MaterialDescriptorListPtr = std::shared_ptr<std::vector<MaterialDescriptorPtr>>;

using ThumbnailType = ov::SmartEnum<Thumbnails::EThumbnailTypeBase>;
using ThumbnailList = Thumbnails::ThumbnailList;
using ThumbnailListPtr = std::shared_ptr<ThumbnailList>;
using ThumbnailMap = std::map<ThumbnailType, ThumbnailListPtr>;

// Two values that the descriptor only carries over to its copies and to reloaded descriptors.
struct MaterialSyncParameters {
    std::wstring text;
    std::int64_t value = 0;
};

using MeasurementSummary = KORVELT::measurement::MeasurementRecord;

class MaterialDescriptor : public Monitoring::Descriptor::MonitorableDescriptor {
public:
    ~MaterialDescriptor() override;

    virtual std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const = 0;
    virtual bool isEqual(const MaterialDescriptor* other) const;
    virtual bool isInMultiMaterialFile() const { return false; }

    void assignFrom(const MaterialDescriptor& other);

    boost::filesystem::path getFileName() const;
    bool hasFilePath(const boost::filesystem::path& path) const;
    bool isInFolder(const boost::filesystem::path& folder) const;
    bool hasOriginKind(std::int32_t originKind) const { return origin && origin->kind == originKind; }
    void setThumbnails(const ThumbnailListPtr& list);

    std::int32_t kind;
    std::wstring name;
    ThumbnailMap thumbnails;
    std::shared_ptr<MaterialOrigin> origin;
    std::shared_ptr<MaterialSyncParameters> syncParameters;
    std::uint64_t tag = 0;  // carried over by copies, read by nothing here
    bool inMultiLayered = false;

protected:
    explicit MaterialDescriptor(std::int32_t kind) : kind(kind) {}
    MaterialDescriptor(const MaterialDescriptor&) = delete;
    MaterialDescriptor& operator=(const MaterialDescriptor&) = delete;

private:
    const FileOrigin* fileOrigin() const;
};

class SingleMaterialDescriptor : public MaterialDescriptor {
public:
    SingleMaterialDescriptor();
    SingleMaterialDescriptor(const SingleMaterialDescriptor& other);
    ~SingleMaterialDescriptor() override;

    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;
    bool isEqual(const MaterialDescriptor* other) const override;
    bool isInMultiMaterialFile() const override { return inMultiMaterialFile; }

    void assignSingleFrom(const SingleMaterialDescriptor& other);
    void setMetaData(std::shared_ptr<axf::AxFDocument> document) { metaData = std::move(document); }
    void setRepresentations(std::string nodeName, std::vector<axf::resource::RootRepresentationDescription> list);
    void setMeasurements(std::vector<MeasurementSummary> list) { measurements = std::move(list); }
    // Values outside the representations select the first one.
    void setSelectedRepresentation(std::int32_t index);
    void setApproval(std::optional<bool> value) { approval = value; }
    void setInMultiMaterialFile(bool value) { inMultiMaterialFile = value; }

    std::shared_ptr<axf::AxFDocument> metaData;
    std::string nodeName;
    std::vector<axf::resource::RootRepresentationDescription> representations;
    std::vector<MeasurementSummary> measurements;
    std::int32_t selectedRepresentation = 0;
    // Only identity matters: origins of kind 7 compare their descriptors by it.
    std::shared_ptr<void> sourceHandle;
    std::optional<bool> approval;
    bool inMultiMaterialFile = false;

protected:
    explicit SingleMaterialDescriptor(std::int32_t kind);
};

class LayeredCombinedMaterialDescriptor : public SingleMaterialDescriptor {
public:
    LayeredCombinedMaterialDescriptor() : SingleMaterialDescriptor(4) {}
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;

protected:
    explicit LayeredCombinedMaterialDescriptor(std::int32_t kind) : SingleMaterialDescriptor(kind) {}
};

class LayeredPartialMaterialDescriptor final : public SingleMaterialDescriptor {
public:
    LayeredPartialMaterialDescriptor() : SingleMaterialDescriptor(5) {}
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;
};

class MultiLayeredMaterialDescriptor final : public LayeredCombinedMaterialDescriptor {
public:
    MultiLayeredMaterialDescriptor() : LayeredCombinedMaterialDescriptor(3) {}
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;
    void setLayers(MaterialDescriptorListPtr list) { layers = std::move(list); }

    MaterialDescriptorListPtr layers;
};

class MaterialCatalogDescriptor final : public MaterialDescriptor {
public:
    MaterialCatalogDescriptor() : MaterialDescriptor(2) {}
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;

    std::int32_t materialCount = 0;
};

class FileSystemFolderDescriptor final : public MaterialDescriptor {
public:
    FileSystemFolderDescriptor() : MaterialDescriptor(7) {}
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override;

    // Never empty.
    static MaterialDescriptorPtr create(const boost::filesystem::path& folder);
    // The thumbnails of the first material of the folder's first usable AxF file (by name), or
    // an empty pointer.
    static ThumbnailListPtr findFolderThumbnails(const boost::filesystem::path& folder);
};

}  // namespace Libraries::Materials::Descriptor
