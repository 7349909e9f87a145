/*
 * Implements a postprocessing step that creates an AxF file and lets an importer, obtained from
 * the step's material source, fill it. The same source also supplies the settings that are logged
 * and listed as details. A default-constructed step holds an empty source without an importer, so
 * it can be described and cloned, but executing it ends in an exception. The source is
 * dereferenced without a check, so materialSource must not be null.
 */
#include "postprocessing/appearance_import_step.h"

#include <memory>
#include <optional>
#include <string>

#include "axf/axf_file.h"
#include "libs/base/not_null.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/text_conversion.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/empty_material_source.h"
#include "postprocessing/postprocessing_exception.h"
#include "processing/import/material_importer.h"
#include "processing/metadata/representation_type_text.h"
#include "processing/utils/progress.h"

namespace Libraries::Devices::Postprocessing {

namespace {
// Shared by the texts built in this file, so that they all belong to one context.
constexpr const char* kAppearanceImportContext = "Libraries::Devices::Postprocessing::AppearanceImportFromMaterialSourceStep";

using KORVELT::import::ImporterSettings;
}  // namespace

bool EmptyMaterialSourceForUnarchiving::acceptsSettings(const ImporterSettings&) const { return false; }

// The null result is what execute turns into StepNotStarted.
std::shared_ptr<KORVELT::import::MaterialImporter> EmptyMaterialSourceForUnarchiving::createImporter(
    KORVELT::import::MaterialSourceFilter*) {
    return nullptr;
}

// Starting with the empty source instead of a null pointer lets logSummary and getDetails run on a
// step that was never given a real one.
AppearanceImportFromMaterialSourceStep::AppearanceImportFromMaterialSourceStep()
    : materialSource(std::make_shared<EmptyMaterialSourceForUnarchiving>()) {}

AppearanceImportFromMaterialSourceStep::~AppearanceImportFromMaterialSourceStep() = default;

ov::LocalizableString AppearanceImportFromMaterialSourceStep::getDescription() const {
    return ov::LocalizableString(kAppearanceImportContext, "Appearance Import");
}

std::uint64_t AppearanceImportFromMaterialSourceStep::getEstimatedEffort() const { return 30; }

// The file is created (an existing one replaced) before the source is asked for its importer,
// so a failing source still leaves an empty AxF file; the file closes on every path.
void AppearanceImportFromMaterialSourceStep::execute(const KORVELT::utils::Progress& progress) const {
    axf::AxFFile file(ov::from_utf8(axfFile.string()), true, false, false);
    // The importer is created anew on each call and isn't kept in the step, which execute, being
    // const, leaves unchanged.
    const std::shared_ptr<KORVELT::import::MaterialImporter> importer = materialSource->createImporter(nullptr);
    if (!importer)
        throw PostprocessingException(StepNotStarted, getDescription().untranslated(),
                                      std::string("failed to create importer"));
    // A false result becomes StepExitedWithError, whereas an exception thrown by the importer
    // leaves this function as it is. The message uses the untranslated description, so it doesn't
    // depend on the user's language.
    if (!importer->importMaterial(file, true, true, nullptr, progress.getListener()))
        throw PostprocessingException(StepExitedWithError, getDescription().untranslated(), std::string("import failed"));
}

void AppearanceImportFromMaterialSourceStep::logSummary(const ov::Logger& logger) const {
    const std::wstring description = getDescription().untranslated();
    logger.log(description + L": import appearance for material \"" + materialSource->getName() +
               L"\" and write to AxF file \"" + detail::genericText(axfFile) + L"\"");
    const auto& values = materialSource->values();
    // Without settings the second log line is left out.
    if (values.empty()) return;
    std::wstring names;
    for (const auto& [name, value] : values) {
        if (!names.empty()) names += L", ";
        // Only the names of the settings are logged, not their values.
        names += ov::from_utf8(name);
    }
    logger.log(description + L": using settings " + names);
}

std::vector<ov::LocalizableString> AppearanceImportFromMaterialSourceStep::getDetails() const {
    // The source is itself the settings object; this reference merely narrows the view to that
    // part.
    const ImporterSettings& settings = *materialSource;
    std::vector<ov::LocalizableString> details;
    // Three cases: a missing key adds no line, an empty name adds the text for no particular class
    // (null pointer), and any other name is turned into a representation class. The spatial flag
    // is looked up only in the last case.
    if (const std::optional<std::wstring> name = settings.get(ImporterSettings::representationKey())) {
        if (name->empty()) {
            details.push_back(Libraries::Materials::Descriptor::MaterialRepresentationTypeText(nullptr, true, false));
        } else {
            const axf::RepresentationClass representationClass(*name);
            const bool spatial = settings.getBool(ImporterSettings::spatialFitExperimentalKey()).value_or(false);
            details.push_back(
                Libraries::Materials::Descriptor::MaterialRepresentationTypeText(&representationClass, true, spatial));
        }
    }
    // A missing setting counts as switched off, here and for sRGB.
    if (settings.getBool(ImporterSettings::clearCoatKey()).value_or(false))
        details.emplace_back(kAppearanceImportContext, "Clear Coat");
    if (settings.getBool(ImporterSettings::encodeRgbKey()).value_or(false))
        details.emplace_back(kAppearanceImportContext, "sRGB");
    if (const std::optional<float> ior = settings.getFloat(ImporterSettings::iorKey())) {
        ov::LocalizableString line(kAppearanceImportContext, "IOR: %1%");
        line % static_cast<double>(*ior);
        details.push_back(line);
    }
    // Two thicknesses a and b give "a mm; b mm". A setting that is present but holds no values
    // still adds the line, with an empty list.
    if (const auto thicknesses = settings.getFloatVector(ImporterSettings::translucentThicknessKey())) {
        std::wstring values;
        for (const float value : *thicknesses) {
            if (!values.empty()) values += L"; ";
            values += ov::latin1_to_wstring(ov::toString(value)) + L" mm";
        }
        ov::LocalizableString line(kAppearanceImportContext, "Thickness value(s): %1%");
        line % values;
        details.push_back(line);
    }
    return details;
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> AppearanceImportFromMaterialSourceStep::clone()
    const {
    // The copy shares the material source with this step, so a change made to the source through
    // one of them shows in the other.
    return std::make_shared<AppearanceImportFromMaterialSourceStep>(*this);
}

// No strategy of this system knows a material source: writing any source fails with the
// framework's unknown_type for its class, and reading one fails as the framework reports.
void AppearanceImportFromMaterialSourceStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    // The base record, the path and the source have to be read back in exactly this order.
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(axfFile);
    archiver.write(ov::not_null<std::shared_ptr<KORVELT::import::MaterialSource>>(materialSource));
}

void AppearanceImportFromMaterialSourceStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    unarchiver.read(axfFile);
    // The assignment happens only once the read has succeeded. If it throws, the previous source
    // stays in place, while the base part and axfFile have already been replaced.
    materialSource = unarchiver.read<ov::not_null<std::shared_ptr<KORVELT::import::MaterialSource>>>().get();
}

}  // namespace Libraries::Devices::Postprocessing
