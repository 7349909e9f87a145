#include "postprocessing/appearance_import_step.h"

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/not_available.h"

namespace Libraries::Devices::Postprocessing {

namespace {
constexpr const char* kAppearanceImportContext = "Libraries::Devices::Postprocessing::AppearanceImportFromMaterialSourceStep";
}

AppearanceImportFromMaterialSourceStep::~AppearanceImportFromMaterialSourceStep() = default;

ov::LocalizableString AppearanceImportFromMaterialSourceStep::getDescription() const {
    return ov::LocalizableString(kAppearanceImportContext, "Appearance Import");
}

std::uint64_t AppearanceImportFromMaterialSourceStep::getEstimatedEffort() const { return 30; }

void AppearanceImportFromMaterialSourceStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void AppearanceImportFromMaterialSourceStep::logSummary(const ov::Logger&) const {
    throwNotAvailable("Summarising the material source of", typeid(*this));
}

std::vector<ov::LocalizableString> AppearanceImportFromMaterialSourceStep::getDetails() const {
    throwNotAvailable("Listing the settings of the material source of", typeid(*this));
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> AppearanceImportFromMaterialSourceStep::clone()
    const {
    return std::make_shared<AppearanceImportFromMaterialSourceStep>(*this);
}

void AppearanceImportFromMaterialSourceStep::archive(ov::serialization::Archiver&, std::int32_t) const {
    throwNotAvailable("Archiving", typeid(*this));
}

void AppearanceImportFromMaterialSourceStep::unarchive(ov::serialization::Unarchiver&, std::int32_t) {
    throwNotAvailable("Reading", typeid(*this));
}

}  // namespace Libraries::Devices::Postprocessing
