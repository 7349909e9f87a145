// Material packages of a car maker's group process: one folder per material with an XML
// description, texture images, at most one CxF colour file and at most one other measurement
// file, and possibly sub-folders with child materials. The importer front end scans and checks
// such a folder; the material importer writes a valid package.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "processing/import/importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"

namespace KORVELT::import {

// Three-letter material code -> material group.
using MaterialCodeTable = std::map<std::wstring, std::wstring>;

class VelkMaterialImporter;

// The log severities these importers write with.
namespace severity {
constexpr int info = 2, warning = 3, error = 4;
}

// What one scan found in one folder.
struct VelkPackageEntry {
    std::wstring directory;  // as the scan received it
    std::string name;        // the material node name
    std::wstring xmlFile;    // empty without a description
    std::vector<std::wstring> textures;
    std::vector<std::wstring> cxfFiles;
    std::vector<std::wstring> btfFiles;
    std::vector<std::wstring> cpaFiles;
    std::vector<std::wstring> axfFiles;
    std::array<float, 2> tileSize{0.0f, 0.0f};  // millimetres, from the description

    void clear();
    // The folder's own files (not its sub-folders), in name order; the first XML file wins.
    void scan(const std::wstring& directory, const std::string& name, const VelkMaterialImporter& logger);
    bool hasResources() const;
};

class VelkMaterialImporter : public MaterialImporter {
public:
    VelkMaterialImporter(const std::wstring& materialName, std::shared_ptr<const MaterialCodeTable> materialCodes);

    // The package's description, or a child's when the material node is that child's; false
    // (after an error line, or silently for an unreadable file) when it cannot be used.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    using MaterialImporter::log;

    VelkPackageEntry package;
    std::vector<VelkPackageEntry> children;
    std::shared_ptr<const MaterialCodeTable> materialCodes;
    std::string metaDataNodeName;  // the metadata document's root entry, set by fillMetaData
};

// The package rules; child packages found on the way are appended to `children`.
bool validatePackage(const VelkMaterialImporter& importer, VelkPackageEntry& entry,
                     std::vector<VelkPackageEntry>& children);

class VelkMaterialSource : public MaterialSource {
public:
    VelkMaterialSource(std::wstring name, std::wstring path, std::shared_ptr<const MaterialCodeTable> materialCodes);

    bool acceptsSettings(const ImporterSettings&) const override { return true; }
    // Scans and checks the folder anew; null when the package is no longer valid.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;

    std::wstring path;  // as the caller gave it
    std::shared_ptr<const MaterialCodeTable> materialCodes;
};

class VELK_DataSource : public Importer {
public:
    VELK_DataSource();

    std::wstring getName() const override { return L"YQ_Group_Konzernprozess"; }
    // At most one source: the folder itself when it is a valid package. The filter is not
    // read; `itemCount` receives 1 when a source was made.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                    MaterialSourceFilter* filter, void* reserved,
                                                                    std::size_t* itemCount) override;
    bool hasFolderInput() const override { return true; }

    std::shared_ptr<const MaterialCodeTable> materialCodes;
};

// The material code table (201 codes, hyphenated ones also with underscores), built from its
// text as the import does.
MaterialCodeTable buildMaterialCodeTable();

}  // namespace KORVELT::import
