// The material source that a default-constructed appearance import step holds until the archive
// reader replaces it. No strategy of this system reads a material source, so a step that still
// holds it fails to make an importer.
#pragma once

#include <memory>

#include "processing/import/material_source.h"

namespace Libraries::Devices::Postprocessing {

// No name, no settings, accepts nothing and makes no importer.
class EmptyMaterialSourceForUnarchiving : public KORVELT::import::MaterialSource {
public:
    EmptyMaterialSourceForUnarchiving() : MaterialSource(std::wstring()) {}

    bool acceptsSettings(const KORVELT::import::ImporterSettings& settings) const override;
    std::shared_ptr<KORVELT::import::MaterialImporter> createImporter(
        KORVELT::import::MaterialSourceFilter* filter) override;
};

}  // namespace Libraries::Devices::Postprocessing
