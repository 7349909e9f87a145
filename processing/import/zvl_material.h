// One texture-CSV folder as a material: the folder scan, the description file with its keyword
// table and value forms, the textures with the sizes their names carry, and the importer that
// turns them into a GGX SVBRDF with a Lambert diffuse term and Schlick's Fresnel.
//
// The spectra and colour triples of a description are read and checked but not imported.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libs/color/spectrum.h"
#include "processing/import/material_source.h"
#include "processing/import/svbrdf_importer.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/texture.h"

namespace KORVELT::import {

class ZVLMaterialImporter;

struct ZVLFolderContents {
    std::wstring folder;                    // as handed to the scan
    std::wstring descriptionFile;           // full path; empty while none is found
    std::vector<std::wstring> textureFiles;  // full paths, in name order

    // Names match whole, ASCII case ignored: ".*csv" is the description (the first by name;
    // later ones are ignored), ".*Texture\.tif" a texture. Directories (links followed) are
    // skipped. False, after an error line, without a description file. The listing's
    // filesystem_error passes.
    bool scanFolder(const std::wstring& folder, const ZVLMaterialImporter& importer);
};

// A texture and its physical extent in mm (1 x 1 when the file name carries none).
struct ZVLTexture {
    utils::Texture<float> image;
    double sizeX = 0.0;
    double sizeY = 0.0;
};

class ZVLMaterialDescription {
public:
    ZVLMaterialDescription();

    // Everything back to the defaults; the key set stays.
    void reset();

    // The description file, then (when it was read without failure) the textures. False after
    // an error line; the number-conversion exceptions pass.
    bool readFromFolder(const ZVLFolderContents& contents, const ZVLMaterialImporter& importer);
    // The keyword lines of the file (bytes as ISO-8859-1 characters, LF or CR LF). A file that
    // cannot be opened gives no line and true.
    bool readDescriptionFile(const std::wstring& path, const ZVLMaterialImporter& importer);
    // Files that vanished or do not load are skipped silently; the kind comes from the name.
    void readTextures(const std::vector<std::wstring>& paths, const ZVLMaterialImporter& importer);

    std::wstring name;
    ov::Spectrum diffuseSpectrum;
    std::array<float, 3> diffuseRgb{0.0f, 0.0f, 0.0f};
    ov::Spectrum specularSpectrum;
    std::array<float, 3> specularRgb{0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    float roughnessMin = 0.0f;
    float roughnessMax = 1.0f;
    float reflectivity = 1.0f;
    ZVLTexture normalTexture;
    ZVLTexture diffuseColorTexture;
    ZVLTexture specularColorTexture;
    ZVLTexture roughnessTexture;
    std::set<std::wstring, xml::CaseInsensitiveLess> keywords;
};

// "start step count v1 ... vcount" (trimmed, split at single spaces, surplus ignored): false,
// leaving the spectrum empty, without count + 3 tokens or with a count below 1. The integers
// are parsed whole (parseInt), the values as number prefixes; their exceptions pass, and a value
// that is not finite is refused as "<place>, value <k>".
bool parseSpectrumValue(const std::wstring& text, ov::Spectrum& spectrum, const std::wstring& place = L"value");
// Exactly three tokens at single spaces, not trimmed; the numbers' exceptions pass, and one that
// is not finite is refused as "<place>, value <k>".
bool parseColorTriple(const std::wstring& text, std::array<float, 3>& rgb, const std::wstring& place = L"value");

class ZVLMaterialImporter : public SvbrdfImporter {
public:
    explicit ZVLMaterialImporter(const std::wstring& materialName);

    // No metadata values: only the warning that the migration is not implemented.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The SVBRDF of the description; always true.
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;

    using MaterialImporter::log;
    using SvbrdfImporter::svbrdf;

    ZVLFolderContents contents;
    ZVLMaterialDescription description;
};

class ZVLMaterialSource : public MaterialSource {
public:
    ZVLMaterialSource(std::wstring name, std::wstring folder);

    bool acceptsSettings(const ImporterSettings&) const override { return true; }
    // Scans and reads the folder anew; null when there is no description or it failed.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;

    std::wstring folder;  // absolute
};

}  // namespace KORVELT::import
