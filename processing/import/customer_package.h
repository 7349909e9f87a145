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
#include "processing/import/svbrdf_importer.h"

namespace axf {
class AxFLayeredNode;
class AxFRepresentationLookupNode;
}  // namespace axf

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

// What a package's metadata say about the material; the defaults stand when they say nothing.
struct VelkMaterialParameters {
    float maxDepth = 0.5f;  // of the height map, in millimetres
    bool coated = false;
    float roughness = 1.0f;
    float anisotropy = 0.0f;
    float fresnel = 0.0f;
};

class VelkMaterialImporter : public SvbrdfImporter {
public:
    VelkMaterialImporter(const std::wstring& materialName, std::shared_ptr<const MaterialCodeTable> materialCodes);

    // The package's description, or a child's when the material node is that child's; false
    // (after an error line, or silently for an unreadable file) when it cannot be used.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The SVBRDF of the package entry named like the material node: its textures, its CxF
    // colour (stored, and fitted) and the metadata's parameters; selected values are written
    // back into the metadata. std::runtime_error "Original resources not found" when no entry
    // has the node's name; files that cannot be used are skipped with a log line.
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;
    // Without children the SVBRDF; with children each child as a material of its own and a
    // Layered representation over them. Both record the package's source paths.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;
    std::wstring metaDataDefinitionsFileName() const override { return L"VelkMetaDataDefinitions.xml"; }

    // Whether the material has the metadata node fillMetaData named; the parameters change only
    // where the metadata hold a usable value.
    bool readMaterialParameters(axf::AxFMaterialNode* material, VelkMaterialParameters& parameters) const;
    // The resource path of the CxF colour stored in the material, empty when none was stored.
    std::string importCxFColour(axf::AxFMaterialNode* material, const std::wstring& path, bool fit);

    using MaterialImporter::log;

    VelkPackageEntry package;
    std::vector<VelkPackageEntry> children;
    std::shared_ptr<const MaterialCodeTable> materialCodes;
    std::string metaDataNodeName;  // the metadata document's root entry, set by fillMetaData

private:
    void loadTexture(const std::wstring& path, VelkMaterialParameters& parameters);
    void writeBackParameters(axf::AxFMaterialNode* material, const VelkMaterialParameters& parameters) const;
    class ChildMaterialsWritten;
    bool importChildren(axf::AxFMaterialNode* material, MaterialSourceFilter* filter, ChildMaterialsWritten& written);
};

// The new lookup node in the Layered node's operands, named by the operands it held before;
// null when the operands or the lookup cannot be made.
axf::AxFRepresentationLookupNode* addOperand(axf::AxFLayeredNode* layered);

// The target relative to the base, both made absolute against the working folder (UTF-8
// paths); empty when both name the same folder.
std::wstring relativePath(const std::wstring& base, const std::wstring& target);
std::wstring relativePath(const std::wstring& base, const std::wstring& target, const std::wstring& workingFolder);

// The rules a texture file's name and size go through.
namespace velk {

// The texture type of a stem by its suffix from the last underscore on ("diffuse", "normal",
// ...); empty when the stem has no underscore or the suffix is not in the table.
std::string textureType(const std::wstring& stem);
// The height map's depth in millimetres from a stem such as "sample_250_um_h"; `depth` when the
// stem names none (a warning) or the number does not read as a finite float (an error).
float depthFromStem(const std::wstring& stem, float depth, const VelkMaterialImporter& importer);
// Width and height in millimetres at the resolution in pixels per metre (0: 5905), each
// rounded to 0.001 mm in single precision.
std::array<double, 2> textureExtent(std::uint64_t width, std::uint64_t height, const std::uint32_t dotsPerMeter[2]);

}  // namespace velk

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
