// The registry of this system's importers. It lies above the importers it names; the library
// is an object library, so this unit is part of every program that links it and the registry
// is full before main.
#include "processing/import/importer.h"

#include <array>

#include "processing/import/btf_importer.h"
#include "processing/import/cpa_importer.h"
#include "processing/import/csv_importer.h"
#include "processing/import/customer_package.h"
#include "processing/import/cxf_importer.h"
#include "processing/import/cxf_exr_directory_importer.h"
#include "processing/import/xemapp_directory_importer.h"
#include "processing/import/zvl_csv.h"

namespace KORVELT::import {

namespace {

template <class T>
Importer* make() {
    return new T();
}

// One row per importer, in the order they register; each importer adds its row here when it
// joins the library.
const std::array kImporters = {
    ImporterRegistration{"YQ_Group_Konzernprozess", &make<VELK_DataSource>},
    ImporterRegistration{"CPA", &make<CPAImporter>},
    ImporterRegistration{"BTF", &make<BTFImporter>},
    ImporterRegistration{"CxF", &make<CxF_importer>},
    ImporterRegistration{"CSV", &make<CSV_importer>},
    ImporterRegistration{"ZVL_CSV", &make<ZVL_CSV>},
    ImporterRegistration{"Xem App", &make<XemAppDirectoryImporter>},
    ImporterRegistration{"CxF+EXR", &make<CxFAndExrDirectoryImporter>},
};

}  // namespace

ImporterRegistry::ImporterRegistry() : ImporterRegistry(kImporters) {}

namespace {

const ImporterRegistry gImporterRegistry;

}  // namespace

const ImporterRegistry& importerRegistry() { return gImporterRegistry; }

}  // namespace KORVELT::import
