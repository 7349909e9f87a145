// The base of every material importer: it writes one material into an open AxF file in a fixed
// order (default groups, the material node, metadata from a definition file, resources, one
// representation, then previews) with a fixed split of the progress range and fixed failure
// messages. Derived importers supply the metadata values, the resources and the representation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processing/utils/logging.h"

namespace axf {
class AxFDocEntry;
class AxFFile;
class AxFMaterialNode;
}  // namespace axf

namespace ov::measurement {
class Measurement;
}

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::import {

class MaterialSourceFilter;
class MetaDataImportCallback;

class MaterialImporter {
public:
    // The link name is the escaped material name, "NO NAME" for an empty one.
    explicit MaterialImporter(const std::wstring& materialName);
    // Virtual so that an importer may also be deleted through this base.
    virtual ~MaterialImporter();

    virtual std::optional<std::pair<std::int32_t, std::int32_t>> getSizeHint() const;
    virtual std::vector<std::shared_ptr<const ov::measurement::Measurement>> getUsedMeasurements() const;
    // The share of the progress range kept for the previews.
    virtual double previewProgressFraction() const;
    // rootEntry may be null.
    virtual bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) = 0;
    // filter and progress may be null.
    virtual bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                  utils::ProgressListener* progress) = 0;
    virtual bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                      utils::ProgressListener* progress) = 0;
    // Searched in "Data/AxF/Definitions", "Data/AxF" and "Quarvel/Data/AxF/Definitions" below the
    // start-up working folder, then below the program's folder.
    virtual std::wstring metaDataDefinitionsFileName() const;

    void setLinkName(const std::string& linkName);
    const std::string& getLinkName() const { return linkName; }

    // False, with an error line, at the first stage that fails; a missing metadata stage is only
    // a warning. An existing material of the link name is replaced with overwrite, else the file
    // is left as it was. Exceptions of the derived operations pass.
    bool importMaterial(axf::AxFFile& file, bool overwrite, bool preview, MaterialSourceFilter* filter,
                        utils::ProgressListener* progress);
    // The metadata document of the definition file, filled in and written to the material's
    // metadata node; false, with nothing written, when the file cannot be found or read.
    bool importMetaData(axf::AxFMaterialNode* material);

protected:
    MaterialImporter(const MaterialImporter&) = delete;
    MaterialImporter& operator=(const MaterialImporter&) = delete;

    // Thread-safe: derived importers may log from parallel fitting.
    utils::GlobalLogger& logger() const { return m_logger; }
    void log(int severity, const std::wstring& text) const;

private:
    std::string linkName;
    mutable utils::GlobalLogger m_logger;
};

}  // namespace KORVELT::import
