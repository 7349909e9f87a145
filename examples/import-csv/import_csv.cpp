// Imports the multi-angle samples of a measurement CSV file into a new AxF file, each as an
// SVBRDF fitted to its readings:  import-csv examples/zr98-panels.csv panels.axf
// The file is written beside OUT.axf under another name and renamed over it only once every
// sample is in, so an input mistyped, without samples or without readings leaves OUT.axf as it
// was. A sample of one geometry row is refused, as read-axf refuses it: the multi-angle fit
// needs two or more.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/log/core.hpp>
#include <boost/log/utility/setup/console.hpp>

#include "axf/axf_file.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "processing/import/csv_importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"
#include "processing/utils/logging.h"

// The kinds of material source to import; the CSV front end offers "SpectroImport_MultiAngle_BRDF"
// and "SpectroImport_MultiAngle_CPA2" (car paint) for each sample.
struct BrdfOnly : KORVELT::import::MaterialSourceFilter {
    bool accepts(const std::string& kind) const override { return kind.ends_with("_BRDF"); }
};

// What the importer leaves unsaid of the file's samples: the names of those it offers no source
// for because they hold one geometry row, and whether any sample holds a reading at all (a file
// without wavelength columns holds none).
struct Samples {
    std::vector<std::string> oneRow;
    bool readings = false;
};

Samples samplesOf(const std::string& input) {
    Samples samples;
    try {
        KORVELT::import::CSVReader reader;
        if (!reader.read(ov::from_utf8(input))) return samples;
        for (std::size_t i = 0; i < reader.getMeasurementCount(); ++i) {
            const auto measurement = std::dynamic_pointer_cast<ov::measurement::Measurement>(reader.getMeasurement(i));
            if (!measurement) continue;
            if (measurement->getNumSamples() == 1)
                samples.oneRow.push_back(ov::to_utf8(measurement->getName()));
            for (const ov::measurement::Sample& sample : *measurement)
                samples.readings = samples.readings || sample.getValue().getValueCount() != 0;
        }
    } catch (const std::exception&) {  // the importer says why the file cannot be read
    }
    return samples;
}

constexpr const char* kOneRow = "one geometry row, and a multi-angle fit needs two or more";

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: import-csv IN.csv OUT.axf\n"), 2;
    const std::string input = argv[1], output = argv[2], partial = output + ".partial";
    // The library's log on standard error: its first logger switches logging off, so it is
    // switched on again after that, and given a sink. A narrow one: once a wide stream has
    // written to standard error, the narrow writes below would be lost.
    KORVELT::utils::loggingCore();
    boost::log::core::get()->set_logging_enabled(true);
    boost::log::add_console_log(std::clog);

    if (std::FILE* file = std::fopen(input.c_str(), "rb")) {
        std::fclose(file);
    } else {
        return std::fprintf(stderr, "%s cannot be read: %s; %s is left as it was\n", input.c_str(),
                            std::strerror(errno), output.c_str()), 1;
    }
    KORVELT::import::CSV_importer csv;
    BrdfOnly filter;
    // The importer logs a file it refuses and gives no source; its reader says why, for the line.
    try {
        csv.createMeasurementSource(ov::from_utf8(input));
    } catch (const std::exception& e) {
        return std::fprintf(stderr, "%s cannot be read: %s; %s is left as it was\n", input.c_str(), e.what(),
                            output.c_str()), 1;
    }
    const std::vector<std::shared_ptr<KORVELT::import::MaterialSource>> sources =
        csv.getMaterialSources(ov::from_utf8(input), &filter, nullptr, nullptr);
    const Samples samples = samplesOf(input);
    if (sources.empty()) {
        std::string why;
        if (!samples.oneRow.empty())
            why = ": " + samples.oneRow.front() + " has " + kOneRow +
                  (samples.oneRow.size() > 1 ? " (and " + std::to_string(samples.oneRow.size() - 1) + " more)" : "");
        return std::fprintf(stderr, "%s holds no sample to import%s; %s is left as it was\n", input.c_str(),
                            why.c_str(), output.c_str()), 1;
    }

    std::size_t failed = 0;
    for (const std::string& name : samples.oneRow) std::printf("refused %s: %s\n", name.c_str(), kOneRow);
    failed += samples.oneRow.size();
    {
        axf::AxFFile file(ov::from_utf8(partial), true, false, false);  // overwrite, not read-only
        if (!file.isOpen())
            return std::fprintf(stderr, "%s could not be written (see the log)\n", partial.c_str()), 1;
        for (const auto& source : sources) {
            bool done = false;
            std::string reason;
            try {
                const auto importer = source->createImporter(&filter);
                done = importer && importer->importMaterial(file, false, true, &filter, nullptr);
            } catch (const std::exception& e) {
                reason = std::string(": ") + e.what();
            }
            std::printf("%s %s%s\n", done ? "imported" : "failed", ov::to_utf8(source->getName()).c_str(), reason.c_str());
            failed += done ? 0 : 1;
        }
    }  // closed here, before it takes the place of the output
    if (failed != 0) {
        std::remove(partial.c_str());
        if (!samples.readings)
            return std::fprintf(stderr, "%s holds no reading to fit; %s is left as it was\n", input.c_str(),
                                output.c_str()), 1;
        return std::fprintf(stderr, "%zu of %zu samples failed (see the log); %s is left as it was\n", failed,
                            sources.size() + samples.oneRow.size(), output.c_str()), 1;
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        const int error = errno;
        std::remove(partial.c_str());
        return std::fprintf(stderr, "%s could not be replaced: %s\n", output.c_str(), std::strerror(error)), 1;
    }
    return 0;
}
