// The importer of legacy BTF files ("btf"): one file is one material. The legacy reader opens
// the file with one of its decoders; the full-matrix (DFMF) and per-view (DPVF) factorisations
// become AxF Dfmf and Dpvf representations with their factor matrices, chunk tables, view and
// light tables and tile synthesis map, and a legacy SVBRDF becomes an AxF SVBRDF. The file's XML
// measurement header goes into the AxF file first, and the new representation gets its
// importance sampler last. Metadata of the file are not migrated.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "processing/import/importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"
#include "processing/legacy/btf_interface.h"

namespace axf {
class AxFColorSpecNode;
class AxFDfmfNode;
class AxFDpvfNode;
}  // namespace axf

namespace KORVELT::legacy::btfdecode {
template <class T>
class DecoderT;
struct dfmf;
struct pvf;
}  // namespace KORVELT::legacy::btfdecode

namespace KORVELT::import {

class BTFImporter : public Importer {
public:
    std::wstring getName() const override { return L"BTF"; }
    // One source named by the file's stem over the path as given, with 1 in `itemCount`; none,
    // after an error line, when the path is no existing regular file.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                    MaterialSourceFilter* filter, void* reserved,
                                                                    std::size_t* itemCount) override;
    bool secondCapability() const override { return false; }
    std::wstring getDefaultExtension() const override { return L"btf"; }
};

class BTFMaterialSource : public MaterialSource {
public:
    BTFMaterialSource(std::wstring name, std::wstring path);

    bool acceptsSettings(const ImporterSettings&) const override { return true; }
    // A new importer that has opened the file; null when the preparation fails.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;

    std::wstring path;  // as the front end received it
};

class BTFMaterialImporter : public MaterialImporter {
public:
    using Handle = std::shared_ptr<legacy::btfdecode::BtfInterfaceSimple>;

    explicit BTFMaterialImporter(const std::wstring& materialName);
    ~BTFMaterialImporter() override;

    // Opens the file with the legacy reader: false without a message for a missing path, after
    // an error line for a file no decoder reads or one of a kind that is not imported.
    bool prepare(const std::wstring& path);

    // No metadata values: only the warning that the migration is not implemented.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The decoder holds everything already.
    bool collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) override {
        return true;
    }
    // Replaces the material's representations and resources by the decoder's: the header, the
    // colour spec, the representation, then its CPU decoder (which gets the progress) and
    // sampler. False after an error line; exceptions of the steps are logged, never passed on.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    std::wstring path;
    Handle btf;
};

// The factorised representations: transform and variant on the representation, the factor
// matrices in a resource enumeration of the material ("DFMF/Chunks", "DPVF/Chunks") linked to
// `colorSpec`, the chunk table and, for DFMF, the header's tile synthesis map. False, with
// nothing more written, when the enumeration cannot be had; std::runtime_error "DecorrelationType
// not supported in AxF" for a decorrelation type other than 1 and 3, after the transform.
bool writeDfmfRepresentation(axf::AxFDfmfNode* node, legacy::btfdecode::DecoderT<legacy::btfdecode::dfmf>& decoder,
                             const axf::AxFColorSpecNode* colorSpec);
// The factor nodes of chunk c are channels 0, 1, 2 at pairs (channel, c). A record's light rows
// go into "MatrixU" and its texel rows into "MatrixSxV", which is how the decoders read them.
bool writeDpvfRepresentation(axf::AxFDpvfNode* node, legacy::btfdecode::DecoderT<legacy::btfdecode::pvf>& decoder,
                             const axf::AxFColorSpecNode* colorSpec);

// D = M X row by row: M the BT.601 rows (1, 1, 1), (0, -0.39465, 2.03211), (1.13983, -0.5806, 0)
// taking (Y, U, V) to RGB, X the storage of sRGB's RGB-to-XYZ matrix with equal-energy white.
std::array<float, 9> decorrelatingTransform();

}  // namespace KORVELT::import
