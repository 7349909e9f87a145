// Imports the multi-angle samples of a measurement CSV file into a new AxF file, each as an
// SVBRDF fitted to its readings:  import-csv examples/zr98-panels.csv panels.axf
#include <cstdio>
#include <iostream>
#include <string>

#include <boost/log/core.hpp>
#include <boost/log/utility/setup/console.hpp>

#include "axf/axf_file.h"
#include "libs/base/string_conversion.h"
#include "processing/import/csv_importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"
#include "processing/utils/logging.h"

// The kinds of material source to import; the CSV front end offers "SpectroImport_MultiAngle_BRDF"
// and "SpectroImport_MultiAngle_CPA2" (car paint) for each sample.
struct BrdfOnly : KORVELT::import::MaterialSourceFilter {
    bool accepts(const std::string& kind) const override { return kind.ends_with("_BRDF"); }
};

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: import-csv IN.csv OUT.axf\n"), 2;
    // The library's log on standard error: its first logger switches logging off, so it is
    // switched on again after that, and given a sink.
    KORVELT::utils::loggingCore();
    boost::log::core::get()->set_logging_enabled(true);
    boost::log::add_console_log(std::wclog);
    KORVELT::import::CSV_importer csv;
    BrdfOnly filter;
    axf::AxFFile file(ov::from_utf8(argv[2]), true, false, false);  // overwrite, not read-only
    int failed = 0;
    for (const auto& source : csv.getMaterialSources(ov::from_utf8(argv[1]), &filter, nullptr, nullptr)) {
        const auto importer = source->createImporter(&filter);
        const bool done = importer && importer->importMaterial(file, false, true, &filter, nullptr);
        std::printf("%s %s\n", done ? "imported" : "failed", ov::to_utf8(source->getName()).c_str());
        failed += done ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
