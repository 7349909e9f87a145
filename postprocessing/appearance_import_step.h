// The step that imports the appearance of one material, described by a material source of the
// importer framework, into a new AxF file. Only the archive reader sets the material source; a
// step read from an archive that carried none still holds the empty source below.
#pragma once

#include <memory>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace KORVELT::import {
class MaterialSource;
}

namespace Libraries::Devices::Postprocessing {

class AppearanceImportFromMaterialSourceStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    AppearanceImportFromMaterialSourceStep();
    // Copies share the material source.
    AppearanceImportFromMaterialSourceStep(const AppearanceImportFromMaterialSourceStep&) = default;
    ~AppearanceImportFromMaterialSourceStep() override;

    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::vector<ov::LocalizableString> getDetails() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    boost::filesystem::path axfFile;
    std::shared_ptr<KORVELT::import::MaterialSource> materialSource;
};

}  // namespace Libraries::Devices::Postprocessing
