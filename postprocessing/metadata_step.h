// The step that completes the metadata of an AxF file: it stamps the creation time and the
// encoder version into its document, adds the properties derived from the first material's
// appearance, writes the document into that material and gives the material its name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace axf {
class AxFDocument;
}
namespace Libraries::Materials::MetaData {
class AxFMetaDataDefinitions;
}

namespace Libraries::Devices::Postprocessing {

class SetMetadataInAxFFileProcessingStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    SetMetadataInAxFFileProcessingStep() = default;
    SetMetadataInAxFFileProcessingStep(const SetMetadataInAxFFileProcessingStep& other);
    SetMetadataInAxFFileProcessingStep& operator=(const SetMetadataInAxFFileProcessingStep& other);
    ~SetMetadataInAxFFileProcessingStep() override;

    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    // A named encoder program must exist (FilesystemException FileNotFound), then the checks of
    // the base.
    void checkPreconditions() const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    boost::filesystem::path getEncoderProgramPath() const;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    boost::filesystem::path axfFilePath;
    std::wstring materialName;
    std::wstring encoderProgramName;  // relative to the application folder; empty: this program
    std::shared_ptr<axf::AxFDocument> metaData;
    std::vector<std::shared_ptr<Libraries::Materials::MetaData::AxFMetaDataDefinitions>> definitions;
};

}  // namespace Libraries::Devices::Postprocessing
