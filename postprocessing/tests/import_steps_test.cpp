// The appearance import step and the multi-angle car-paint step: their summaries and details,
// the AxF file they create anew, and their failures.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "postprocessing/appearance_import_step.h"
#include "postprocessing/empty_material_source.h"
#include "postprocessing/postprocessing_exception.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/import/material_importer.h"

namespace postprocessing_test {
namespace {

using KORVELT::import::ImporterSettings;
using Post::AppearanceImportFromMaterialSourceStep;

// An importer whose resource stage fails, so that the import reports false.
class FailingImporter : public KORVELT::import::MaterialImporter {
public:
    FailingImporter() : MaterialImporter(L"failing") {}
    // Metadata succeeds, so a failed import has to come from a later stage.
    bool fillMetaData(axf::AxFDocEntry*, KORVELT::import::MetaDataImportCallback&) override { return true; }
    bool collectResources(axf::AxFMaterialNode*, KORVELT::import::MaterialSourceFilter*,
                          KORVELT::utils::ProgressListener*) override {
        return false;
    }
    bool importRepresentation(axf::AxFMaterialNode*, KORVELT::import::MaterialSourceFilter*,
                              KORVELT::utils::ProgressListener*) override {
        return false;
    }
};

// Accepts whatever settings it is given and hands out an importer that fails, which takes a step
// past the creation of the importer and into the import itself. The summary and detail tests never
// execute the step and use this source as a holder of settings; the é in its name shows that wide
// text reaches the summary intact.
class SettingsSource : public KORVELT::import::MaterialSource {
public:
    SettingsSource() : MaterialSource(L"Paint \u00e9") {}
    bool acceptsSettings(const ImporterSettings&) const override { return true; }
    std::shared_ptr<KORVELT::import::MaterialImporter> createImporter(KORVELT::import::MaterialSourceFilter*) override {
        return std::make_shared<FailingImporter>();
    }
};

// Runs the step and turns its PostprocessingException into the code returned and the text stored
// in message. Since 0 is a code in use, -1 stands for a run without an exception; message then
// keeps its earlier text. An exception of another type leaves this function and fails the test.
int codeOf(const AppearanceImportFromMaterialSourceStep& step, std::wstring& message) {
    RecordingListener listener;
    try {
        step.execute(ListenedProgress(listener));
    } catch (const Post::PostprocessingException& e) {
        message = e.getMessage();
        return static_cast<int>(e.getCode());
    }
    return -1;
}

TEST(AppearanceImportStep, EmptySourceFailsAfterCreatingAnEmptyFileAndReplacesAnExistingOne) {
    TemporaryFolder folder;
    AppearanceImportFromMaterialSourceStep step;
    ASSERT_TRUE(std::dynamic_pointer_cast<Post::EmptyMaterialSourceForUnarchiving>(step.materialSource));
    EXPECT_FALSE(step.materialSource->acceptsSettings(ImporterSettings()));
    step.axfFile = folder / "out.axf";
    // The old material makes the replacement visible: if the step reused the file, "Old" would
    // still be listed below.
    writeAxFMaterials(step.axfFile, {"Old"});

    std::wstring message;
    EXPECT_EQ(codeOf(step, message), 0);
    EXPECT_EQ(message, L"The postprocessing step could not be started (failed to create importer)");
    // The run failed, yet the old content is gone: the file is created before the importer is
    // asked for.
    EXPECT_TRUE(axfMaterialNames(step.axfFile).empty());

    // The same step with a source that does give an importer gets one stage further, hence the
    // other code.
    step.materialSource = std::make_shared<SettingsSource>();
    EXPECT_EQ(codeOf(step, message), 2);
    EXPECT_NE(message.find(L"(import failed)"), std::wstring::npos) << message;
}

TEST(AppearanceImportStep, SummaryNamesTheSettingsInByteOrder) {
    AppearanceImportFromMaterialSourceStep step;
    step.axfFile = "/out/a b.axf";
    auto source = std::make_shared<SettingsSource>();
    step.materialSource = source;
    const std::wstring first = L"Appearance Import: import appearance for material \"Paint \u00e9\" and write to AxF file "
                               L"\"/out/a b.axf\"";
    EXPECT_EQ(summaryOf(step), std::vector<std::wstring>{first});
    // IOR is set first and ClearCoat second, but the summary lists them the other way round,
    // because "C" (0x43) sorts before "I" (0x49).
    source->setValue(ImporterSettings::iorKey(), 1.5f);
    source->setValue(ImporterSettings::clearCoatKey(), true);
    EXPECT_EQ(summaryOf(step),
              (std::vector<std::wstring>{first, L"Appearance Import: using settings ClearCoat, IOR"}));
}

TEST(AppearanceImportStep, DetailsFollowTheSettingsOfTheirAlternative) {
    using Value = KORVELT::utils::SettingValue;
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, Value>> settings;
        std::vector<std::wstring> details;
    };
    // The type a value holds counts as much as its key: IOR as text, a single float as thickness
    // or an integer as clear coat gives no line and no error. A false flag gives none either,
    // while an empty thickness list still gives its label. SVBRDF is shown as BRDF unless the
    // spatial fit flag is set.
    const Row rows[] = {
        {"none", {}, {}},
        {"empty representation", {{ImporterSettings::representationKey(), std::wstring()}}, {L""}},
        {"SVBRDF without a spatial fit", {{ImporterSettings::representationKey(), std::wstring(L"SVBRDF")}}, {L"BRDF"}},
        {"SVBRDF with a spatial fit",
         {{ImporterSettings::representationKey(), std::wstring(L"SVBRDF")},
          {ImporterSettings::spatialFitExperimentalKey(), true}},
         {L"SVBRDF"}},
        {"all flags",
         {{ImporterSettings::clearCoatKey(), true},
          {ImporterSettings::encodeRgbKey(), true},
          {ImporterSettings::iorKey(), 1.5f},
          {ImporterSettings::translucentThicknessKey(), std::vector<float>{0.5f, 1.0f, 2.0f}}},
         {L"Clear Coat", L"sRGB", L"IOR: 1.5", L"Thickness value(s): 0.5 mm; 1 mm; 2 mm"}},
        {"false flags", {{ImporterSettings::clearCoatKey(), false}, {ImporterSettings::encodeRgbKey(), false}}, {}},
        {"other alternatives",
         {{ImporterSettings::iorKey(), std::wstring(L"1.5")}, {ImporterSettings::translucentThicknessKey(), 1.0f},
          {ImporterSettings::clearCoatKey(), std::int32_t{1}}},
         {}},
        {"no thickness values", {{ImporterSettings::translucentThicknessKey(), std::vector<float>{}}},
         {L"Thickness value(s): "}},
    };
    for (const Row& row : rows) {
        AppearanceImportFromMaterialSourceStep step;
        // A new step and source for each row, so that no setting carries over to the next.
        auto source = std::make_shared<SettingsSource>();
        for (const auto& [key, value] : row.settings) source->setValue(key, value);
        step.materialSource = source;
        // The representation line is the descriptor's text; the others are the step's own.
        const bool representation = source->get(ImporterSettings::representationKey()).has_value();
        std::vector<std::wstring> texts;
        for (const ov::LocalizableString& line : step.getDetails()) {
            // The line is added to texts at the end of the loop body, so texts is empty only for
            // the first line. With a representation set, that line is exempt from the context
            // check; without one, every line is checked.
            if (!representation || !texts.empty()) {
                EXPECT_EQ(line.context(), "Libraries::Devices::Postprocessing::AppearanceImportFromMaterialSourceStep")
                    << row.name;
            }
            texts.push_back(line.untranslated());
        }
        EXPECT_EQ(texts, row.details) << row.name;
    }
}

TEST(AppearanceImportStep, AClonesSharesTheSource) {
    AppearanceImportFromMaterialSourceStep step;
    auto source = std::make_shared<SettingsSource>();
    step.materialSource = source;
    const auto clone = std::dynamic_pointer_cast<AppearanceImportFromMaterialSourceStep>(step.clone());
    ASSERT_TRUE(clone);
    // Written through the clone and read back from the original source: 1.2 arrives only because
    // both steps hold one object. Changing a clone's settings therefore changes the original's as
    // well.
    clone->materialSource->setValue(ImporterSettings::iorKey(), 1.2f);
    EXPECT_EQ(source->getFloat(ImporterSettings::iorKey()), 1.2f);
}

}  // namespace
}  // namespace postprocessing_test
