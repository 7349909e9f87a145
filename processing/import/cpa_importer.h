// The importer of legacy car-paint files ("cpa"): one file is one car-paint material. The legacy
// car-paint decoder reads the chunk file and converts it into an AxF car-paint representation;
// this front end, source and importer wire it into the framework and report what happens.
// Metadata of the file are not migrated.
#pragma once

#include <memory>
#include <string>

#include "processing/import/importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"

namespace KORVELT::legacy::btfdecode {
class cpa;
}

namespace KORVELT::import {

class CPAImporter : public Importer {
public:
    std::wstring getName() const override { return L"CPA"; }
    // One source named by the file's stem over the path as given, with 1 in `itemCount`; none,
    // after an error line, when the path is no existing regular file.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                    MaterialSourceFilter* filter, void* reserved,
                                                                    std::size_t* itemCount) override;
    std::wstring getDefaultExtension() const override { return L"cpa"; }
};

class CPAMaterialSource : public MaterialSource {
public:
    CPAMaterialSource(std::wstring name, std::wstring path);

    bool acceptsSettings(const ImporterSettings&) const override { return true; }
    // An importer over the path; nothing is read yet, so there always is one.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;

    std::wstring path;  // as the front end received it
};

class CPAMaterialImporter : public MaterialImporter {
public:
    CPAMaterialImporter(const std::wstring& materialName, std::wstring path);
    ~CPAMaterialImporter() override;

    // No metadata values: only the warning that the migration is not implemented.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // Reads the file into a fresh decoder; false, after an error line, when it cannot be opened
    // or holds no car-paint colour table. The reader's exceptions pass.
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;
    // The loaded car paint as the material's representation; false without a load, and after an
    // error line when the conversion throws. The progress is not used.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    std::wstring path;
    std::shared_ptr<legacy::btfdecode::cpa> cpa;  // empty until collectResources
};

}  // namespace KORVELT::import
