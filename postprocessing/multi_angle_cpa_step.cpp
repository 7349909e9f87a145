#include "postprocessing/multi_angle_cpa_step.h"

#include "axf/axf_file.h"
#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/postprocessing_exception.h"
#include "processing/import/importer_settings.h"
#include "processing/import/xembrat_cpa2_importer.h"
#include "processing/utils/progress.h"

namespace Libraries::Devices::Postprocessing {

namespace {
constexpr const char* kCpaContext = "Libraries::Devices::Postprocessing::MultiAngleSpectrometerCPAPostProcessingStep";
}

MultiAngleSpectrometerCPAPostProcessingStep::~MultiAngleSpectrometerCPAPostProcessingStep() = default;

ov::LocalizableString MultiAngleSpectrometerCPAPostProcessingStep::getDescription() const {
    return ov::LocalizableString(kCpaContext, "CPA2 from ZR-KX data");
}

std::uint64_t MultiAngleSpectrometerCPAPostProcessingStep::getEstimatedEffort() const { return 30; }

// The file is created (an existing one replaced) before the importer is made; it closes on
// every path.
void MultiAngleSpectrometerCPAPostProcessingStep::execute(const KORVELT::utils::Progress& progress) const {
    using KORVELT::import::ImporterSettings;
    axf::AxFFile file(ov::from_utf8(axfFile.string()), true, false, false);
    const auto importer = std::make_shared<KORVELT::import::XembratCPA2Importer>(materialName, measurements);
    ImporterSettings& settings = *importer->getSettings();
    axf::RepresentationClass representation;
    representation.assign(axf::ERepresentationClassBase::DodAzuze2);
    settings.setValue(ImporterSettings::representationKey(), representation.wstring());
    settings.setValue(ImporterSettings::iorKey(), 1.48f);
    settings.setValue(ImporterSettings::clearCoatKey(), clearCoat);
    settings.setValue(ImporterSettings::encodeRgbKey(), rgbColor);
    settings.setValue(ImporterSettings::flakeTextureSizeKey(), effectPigments ? flakeTextureSize : std::int32_t{0});
    settings.setValue(ImporterSettings::flakeTextureAlKey(), flakeTextureAL);
    settings.setValue(ImporterSettings::flakeTextureThetaICompKey(), flakeTextureThetaIComp);
    if (!importer->importMaterial(file, true, true, nullptr, progress.getListener()))
        throw PostprocessingException(StepExitedWithError, getDescription().untranslated(), std::string());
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
