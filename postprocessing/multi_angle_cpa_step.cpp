#include "postprocessing/multi_angle_cpa_step.h"

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"
#include "postprocessing/postprocessing_exception.h"

namespace Libraries::Devices::Postprocessing {

namespace {
constexpr const char* kCpaContext = "Libraries::Devices::Postprocessing::MultiAngleSpectrometerCPAPostProcessingStep";
}

MultiAngleSpectrometerCPAPostProcessingStep::~MultiAngleSpectrometerCPAPostProcessingStep() = default;

ov::LocalizableString MultiAngleSpectrometerCPAPostProcessingStep::getDescription() const {
    return ov::LocalizableString(kCpaContext, "CPA2 from ZR-KX data");
}

std::uint64_t MultiAngleSpectrometerCPAPostProcessingStep::getEstimatedEffort() const { return 30; }

void MultiAngleSpectrometerCPAPostProcessingStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void MultiAngleSpectrometerCPAPostProcessingStep::checkPreconditions() const {
    if (measurements.empty())
        throw PostprocessingException(StepNotStarted, getDescription().untranslated(),
                                      std::string("Requires at least one measurement"));
    FilesystemAccessStep::checkPreconditions();
}

void MultiAngleSpectrometerCPAPostProcessingStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": convert material \"" + materialName +
               L"\" to CPA2 and write to AxF file \"" + detail::genericText(axfFile) + L"\"");
}

std::vector<ov::LocalizableString> MultiAngleSpectrometerCPAPostProcessingStep::getDetails() const {
    std::vector<ov::LocalizableString> details{ov::LocalizableString(kCpaContext, "CPA Version 2")};
    if (effectPigments) {
        ov::LocalizableString pigments(kCpaContext, "Effect Pigments (%n pixels)");
        pigments.setPluralIndicatorValue(static_cast<unsigned int>(flakeTextureSize));
        details.push_back(pigments);
    } else {
        details.emplace_back(kCpaContext, "Unicolor");
    }
    if (clearCoat) details.emplace_back(kCpaContext, "Clear Coat");
    details.emplace_back(kCpaContext, rgbColor ? "RGB Color" : "Spectral Color");
    return details;
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>
MultiAngleSpectrometerCPAPostProcessingStep::clone() const {
    return std::make_shared<MultiAngleSpectrometerCPAPostProcessingStep>(*this);
}

void MultiAngleSpectrometerCPAPostProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(materialName).write(axfFile);
    detail::writeMeasurements(archiver, measurements);
    archiver.write(effectPigments).write(clearCoat).write(rgbColor);
    archiver.write(flakeTextureSize).write(flakeTextureAL).write(flakeTextureThetaIComp);
}

void MultiAngleSpectrometerCPAPostProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    unarchiver.read(materialName).read(axfFile);
    detail::readMeasurements(unarchiver, measurements);
    unarchiver.read(effectPigments).read(clearCoat).read(rgbColor);
    unarchiver.read(flakeTextureSize).read(flakeTextureAL).read(flakeTextureThetaIComp);
}

}  // namespace Libraries::Devices::Postprocessing
