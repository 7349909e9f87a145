// The front end of texture-CSV folders: one folder is one material, described by a file of
// keyword lines and texture images whose file names say what they hold and how large they are.
// The front end only checks that the folder is one; all reading happens when the source makes
// its importer (zvl_material.h).
#pragma once

#include "processing/import/importer.h"

namespace KORVELT::import {

class ZVL_CSV : public Importer {
public:
    std::wstring getName() const override { return L"ZVL_CSV"; }
    // One source named "ZVL" over the absolute folder, with 1 in `itemCount`; none, after an
    // error line, when the path is no directory. The folder's contents are not looked at.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                    MaterialSourceFilter* filter, void* reserved,
                                                                    std::size_t* itemCount) override;
    bool hasFolderInput() const override { return true; }
};

}  // namespace KORVELT::import
