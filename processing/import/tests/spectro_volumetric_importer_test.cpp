// Sphere measurements of translucent chips as "Volumetric" materials: the source's settings, the
// chip from the thickness setting, the fit's refusals, the settings file, and an estimation
// written to AxF with its preview.
#include "processing/import/spectro_volumetric_importer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/constants/constants.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/previews.h"
#include "processing/decode/decoder_interfaces.h"
#include "processing/decode/texture_decoder.h"
#include "processing/import/importer_settings.h"
#include "processing/import/spectro_importer.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/tests/solved_sphere_measurement.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace m = ov::measurement;
namespace tt = translucency::test_support;
using utils::test::LogCapture;

std::shared_ptr<const m::Sample> backingSample(float value) {
    return tt::sphereSample(false, tt::regularSpectrum(tt::kSolvedBands, 400.0f, 10.0f, [value](int) { return value; }));
}

std::shared_ptr<SpectroVolumetricMaterialSource> sourceOf(std::shared_ptr<m::Measurement> measurement) {
    return std::make_shared<SpectroVolumetricMaterialSource>(L"chip", std::move(measurement));
}

std::shared_ptr<SpectroVolumetricImporter> importerOf(const std::shared_ptr<SpectroVolumetricMaterialSource>& source) {
    return std::dynamic_pointer_cast<SpectroVolumetricImporter>(source->createImporter(nullptr));
}

std::shared_ptr<m::Measurement> backingPairMeasurement() {
    const ov::Spectrum r = tt::regularSpectrum(tt::kSolvedBands, 400.0f, 10.0f, [](int) { return 0.4f; });
    return tt::measurementOf({tt::sphereSample(false, r, L"W"), tt::sphereSample(false, r, L"B")});
}

TEST(SpectroVolumetricSource, SettingsByMeasurementAndSharedOwnership) {
    const auto pair = sourceOf(backingPairMeasurement());
    EXPECT_EQ(pair->get(ImporterSettings::representationKey()), std::wstring(L"Volumetric"));
    EXPECT_EQ(pair->getFloat(ImporterSettings::iorKey()), 1.5f);
    EXPECT_EQ(pair->choices().at(ImporterSettings::iorKey()), (std::vector<utils::SettingValue>{1.4f, 1.5f}));
    EXPECT_EQ(pair->getFloat(ImporterSettings::translucentThicknessKey()), 1.0f);
    EXPECT_EQ(pair->get(ImporterSettings::configDirKey()), std::wstring());
    EXPECT_EQ(pair->objects().count(ImporterSettings::whiteBackingKey()), 1u);
    EXPECT_EQ(pair->objects().count(ImporterSettings::blackBackingKey()), 1u);
    EXPECT_EQ(sourceOf(tt::solvedMeasurement())->objects().count(ImporterSettings::blackBackingKey()), 0u);

    SpectroVolumetricMaterialSource unshared(L"chip", tt::solvedMeasurement());
    EXPECT_THROW(unshared.createImporter(nullptr), std::bad_weak_ptr);
    const auto importer = importerOf(pair);
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->previewProgressFraction(), 0.95);

    // The spectro importers offer this source for sphere chips.
    axf::RepresentationClass volumetric;
    volumetric.assign(axf::ERepresentationClassBase::Volumetric);
    class Front : public SpectroImporter {
    public:
        using SpectroImporter::createMaterialSource;
        std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring&) override { return nullptr; }
        std::wstring getName() const override { return L"test"; }
        std::wstring getDefaultExtension() const override { return L""; }
    } front;
    EXPECT_TRUE(std::dynamic_pointer_cast<SpectroVolumetricMaterialSource>(
        front.createMaterialSource(volumetric, L"x", tt::solvedMeasurement())));
}

TEST(SpectroVolumetricSource, ChipFromTheThicknessSetting) {
    struct Row {
        const char* name;
        std::optional<utils::SettingValue> setting;
        std::vector<double> pieces;  // thicknesses; every piece is 100 long
        std::wstring expression;
        bool chip;
    };
    const Row rows[] = {
        {"absent", std::nullopt, {1.0}, L"", true},
        {"one float", utils::SettingValue(1.0f), {1.0}, L"", true},
        {"a list", utils::SettingValue(std::vector<float>{0.5f, 1.0f, 2.0f}), {0.5, 1.0, 2.0}, L"", true},
        {"an expression", utils::SettingValue(std::wstring(L"_(\\d+)mm")), {1.0, 1.0, 1.0}, L"_(\\d+)mm", true},
        {"a bool", utils::SettingValue(true), {}, L"", false},
        {"an integer", utils::SettingValue(std::int32_t{2}), {}, L"", false},
    };
    for (const Row& row : rows) {
        ImporterSettings settings;
        if (row.setting) settings.setValue(ImporterSettings::translucentThicknessKey(), *row.setting);
        const std::optional<VolumetricChip> made = volumetricChip(settings, 6);
        ASSERT_EQ(made.has_value(), row.chip) << row.name;
        if (!made) continue;
        EXPECT_EQ(made->thicknessExpression, row.expression) << row.name;
        std::vector<double> thicknesses;
        for (const auto& piece : made->chip->pieces) {
            thicknesses.push_back(piece.thickness);
            EXPECT_EQ(piece.length, 100.0) << row.name;
        }
        EXPECT_EQ(thicknesses, row.pieces) << row.name;
    }
}

TEST(SpectroVolumetricImporter, RefusesWhatItCannotEstimate) {
    const ov::Spectrum r = tt::regularSpectrum(tt::kSolvedBands, 400.0f, 10.0f, [](int) { return 0.4f; });
    const auto sample = [&](bool transmission) { return tt::sphereSample(transmission, r); };
    struct Row {
        const char* name;
        std::shared_ptr<m::Measurement> measurement;
        bool white;
        bool black;
        std::optional<utils::SettingValue> thickness;
    };
    const Row rows[] = {
        {"no samples", tt::measurementOf({}), true, true, std::nullopt},
        {"three samples", tt::measurementOf({sample(false), sample(true), sample(false)}), true, true, std::nullopt},
        {"not a sphere", tt::measurementOf({sample(false), sample(true)}, L"chip",
                                           std::make_shared<m::SingleAngleDeviceDescription>(L"O", L"S", L"1")),
         true, true, std::nullopt},
        {"no white backing", tt::solvedMeasurement(), false, true, std::nullopt},
        {"a backing pair without the black backing", backingPairMeasurement(), true, false, std::nullopt},
        {"a bool thickness", tt::solvedMeasurement(), true, true, utils::SettingValue(false)},
    };
    for (const Row& row : rows) {
        const auto source = sourceOf(row.measurement);
        if (row.white) source->setObject(ImporterSettings::whiteBackingKey(), backingSample(0.0f));
        if (row.black) source->setObject(ImporterSettings::blackBackingKey(), backingSample(0.0f));
        if (row.thickness) source->setValue(ImporterSettings::translucentThicknessKey(), *row.thickness);
        const auto importer = importerOf(source);
        LogCapture capture(L"");
        EXPECT_FALSE(importer->collectResources(nullptr, nullptr, nullptr)) << row.name;
        EXPECT_TRUE(capture.lines().empty()) << row.name << capture.dump();
    }
}

class SettingsFile : public ::testing::Test {
protected:
    std::shared_ptr<SpectroVolumetricMaterialSource> withSettings(
        const std::string& text, std::shared_ptr<m::Measurement> measurement = tt::solvedMeasurement()) {
        folder.write(kTranslucencySettingsFileName, text);
        const auto source = sourceOf(std::move(measurement));
        source->setObject(ImporterSettings::whiteBackingKey(), backingSample(0.0f));
        source->setValue(ImporterSettings::configDirKey(), ov::from_utf8(folder.path().string()));
        return source;
    }
    ov::test::TempFolder folder;
};

TEST_F(SettingsFile, MissingFileIsAnErrorLineAndUnknownOptionsEscape) {
    const auto source = sourceOf(tt::solvedMeasurement());
    source->setObject(ImporterSettings::whiteBackingKey(), backingSample(0.0f));
    source->setValue(ImporterSettings::configDirKey(), ov::from_utf8((folder / "absent").string()));
    {
        const auto importer = importerOf(source);
        LogCapture capture(L"");
        EXPECT_FALSE(importer->collectResources(nullptr, nullptr, nullptr));
        EXPECT_TRUE(capture.has(L"error", L"Cannot open settings file " + ov::from_utf8((folder / "absent").string()) +
                                              L"/translucency.sphere.settings"))
            << capture.dump();
    }
    // A folder of the file's name holds no settings.
    std::filesystem::create_directories(folder / "dir" / kTranslucencySettingsFileName);
    source->setValue(ImporterSettings::configDirKey(), ov::from_utf8((folder / "dir").string()));
    EXPECT_FALSE(importerOf(source)->collectResources(nullptr, nullptr, nullptr));

    EXPECT_THROW(importerOf(withSettings("no.such-option=1\n"))->collectResources(nullptr, nullptr, nullptr),
                 boost::program_options::error);
    EXPECT_THROW(importerOf(withSettings("refine.num-samples=many\n"))->collectResources(nullptr, nullptr, nullptr),
                 boost::program_options::error);
    EXPECT_THROW(importerOf(withSettings("\x01\xff\xfe\n=\n"))->collectResources(nullptr, nullptr, nullptr),
                 boost::program_options::error);
    EXPECT_THROW(importerOf(withSettings("refine.num-samples=1\nrefine.num-samples=2\n"))
                     ->collectResources(nullptr, nullptr, nullptr),
                 boost::program_options::error);
    // Values the parser takes but the estimation cannot use are an error line and false.
    const auto hugeName = importerOf(withSettings("refine.metric=" + std::string(1 << 20, 'x') + "\n"));
    const auto nanFactor = importerOf(withSettings("refine.downsample=nan\n"));
    LogCapture capture(L"");
    EXPECT_FALSE(hugeName->collectResources(nullptr, nullptr, nullptr));
    EXPECT_FALSE(nanFactor->collectResources(nullptr, nullptr, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Invalid downsample factor")) << capture.dump();
}

// A measurement the flux solver made, estimated with few iterations from a settings file whose
// thickness expression is ignored, written with its preview and read back.
TEST_F(SettingsFile, EstimationWrittenWithItsPreview) {
    // Little scattering keeps the preview's paths short.
    const auto source = withSettings("refine.per-chan-iters=2\nauto-thickness=no-number-(\\d+)\npreview.image-width=16\n",
                                     tt::solvedMeasurement([](int) { return 0.3; }, [](int) { return 0.5; }));
    const auto importer = importerOf(source);
    const std::filesystem::path path = folder / "chip.axf";
    LogCapture capture(L"");
    {
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        // The import's own preview is a 256-pixel path-traced render; a small one of the same
        // path shows the written material previews, in a fraction of the time.
        ASSERT_TRUE(importer->importMaterial(file, true, false, nullptr, nullptr)) << capture.dump();
        EXPECT_EQ(importer->getSizeHint(), (std::optional<std::pair<std::int32_t, std::int32_t>>({32, 32})));
        axf::AxFMaterialNode* material = file.getMaterialByIndex(0, true);
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(material->getRepresentationCount(), 1u);
        axf::AxFRepresentationNode* node = material->getRepresentationByIndex(0);
        decode::PreviewImageParameters small;
        small.width = small.height = 8;
        EXPECT_TRUE(decode::computeMaterialPreviews(small, material, constants::previewCreatorStamp(), nullptr));
        EXPECT_NE(node->getDefaultPreviewImage(0), nullptr) << "the preview is stored";

        translucency::TranslucentMaterial read;
        read.readFromAxFMaterial(material, nullptr);
        EXPECT_EQ(read.ior, 1.5);
        EXPECT_EQ(read.sigmaA.getValue().size(), tt::kSolvedBands);
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
        EXPECT_NE(decode::createTextureDecoder(read.toRepresentationItem(false), axf::resource::ColorSpec::sRgbE(),
                                               origin, decode::ID_KORVELT_GLSL, nullptr),
                  nullptr)
            << capture.dump();
    }
    if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump is not installed";
    const std::string listing = ov::test::commandOutput("/usr/bin/h5dump -n '" + path.string() + "' 2>&1");
    EXPECT_NE(listing.find("/com.orvane.Materials/chip/com.orvane.Representations/0"), std::string::npos) << listing;
}

}  // namespace
}  // namespace KORVELT::import
