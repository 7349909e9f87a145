// The step that turns multi-angle spectrophotometer measurements into a car-paint material of a
// new AxF file, driving the Xembrat car-paint importer with fixed settings from its own fields.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "postprocessing/measurement_steps.h"

namespace Libraries::Devices::Postprocessing {

class MultiAngleSpectrometerCPAPostProcessingStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    MultiAngleSpectrometerCPAPostProcessingStep() = default;
    // Copies share the measurement objects.
    MultiAngleSpectrometerCPAPostProcessingStep(const MultiAngleSpectrometerCPAPostProcessingStep&) = default;
    ~MultiAngleSpectrometerCPAPostProcessingStep() override;

    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    // PostprocessingException StepNotStarted without a measurement, then the base's checks.
    void checkPreconditions() const override;
    void logSummary(const ov::Logger& logger) const override;
    std::vector<ov::LocalizableString> getDetails() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring materialName;
    boost::filesystem::path axfFile;
    MeasurementList measurements;
    // The archive reader always sets the flags.
    bool effectPigments = false;
    bool clearCoat = false;
    bool rgbColor = false;
    std::int32_t flakeTextureSize = 512;  // pixels
    float flakeTextureAL = 7.5f;
    float flakeTextureThetaIComp = 1.0f;
};

}  // namespace Libraries::Devices::Postprocessing
