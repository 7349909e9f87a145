// Hostile measurements through the whole road of an import: listed by the spectro importer,
// then imported (with previews) into an AxF file by a material importer whose conversion makes
// a diffuse map of the first sample. Each is refused with an error line or imported; a refused
// import leaves no representation behind. Run under the sanitizers as well.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/image/image.h"
#include "processing/import/importer_settings.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {
namespace {

using namespace test;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Builds a one-pixel reflectance sample at a 45 degree spot geometry. The two lists are copied by
// separate loops, each bounded by its own length, so empty lists and NaN or infinite entries reach
// the sample unchanged.
SamplePtr spectrum(std::vector<float> wavelengths, std::vector<float> values,
                   const m::Illumination& illumination = m::Illumination()) {
    Eigen::VectorXf w(static_cast<Eigen::Index>(wavelengths.size()));
    Eigen::RowVectorXf v(static_cast<Eigen::Index>(values.size()));
    for (std::size_t i = 0; i < wavelengths.size(); ++i) w[static_cast<Eigen::Index>(i)] = wavelengths[i];
    for (std::size_t i = 0; i < values.size(); ++i) v[static_cast<Eigen::Index>(i)] = values[i];
    return SamplePtr(std::make_shared<m::ReflectanceSample>(v, w, spotUnder(45, illumination)));
}

// The first three channels of the first pixel (zeros beyond the sample's channels) as a
// 1 x 1 diffuse map in the encoding's colour spec.
bool firstSampleAsDiffuseMap(TestMaterialImporter& importer) {
    const m::Measurement& measurement = *importer.measurement;
    // Checked before getSample(0), which needs at least one sample. Both throws use
    // std::runtime_error, the type that the resource stage turns into an error line and a refusal;
    // the hostile test looks for this first text in the log.
    if (measurement.getNumSamples() == 0) throw std::runtime_error("measurement holds no samples");
    if (measurement.getSample(0).getValue().isEmpty()) throw std::runtime_error("sample holds no values");
    const Eigen::RowVectorXf first = measurement.getSample(0).getValue(0, 0);
    ov::Image<float> map(ov::ImageDimensions(1, 1, 1, 3));
    // Pads or cuts to exactly three channels: a sample with the two values 0.1, 0.1 gives 0.1,
    // 0.1, 0, and a fourth value would be dropped. Reading first[c] without the size test would
    // run past a short spectrum.
    for (Eigen::Index c = 0; c < 3; ++c) map.data()[c] = c < first.size() ? first[c] : 0.0f;
    const double extent[2] = {10, 10};
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    importer.setBrdfModel(brdf::IsotropicWard92);
    importer.setDiffuseColorMap(map, importer.colorSpecForEncoding(), origin, extent);
    return true;
}

// One bad input, with the text that names it in failure messages.
struct Hostile {
    const char* what;
    MeasurementPtr measurement;
};

// The order matters to the test below. These eight entries take positions 0 to 7 of the listing,
// so the unreadable ones appended after them are logged as #8 and #9.
std::vector<Hostile> hostileMeasurements() {
    using I = m::StandardIlluminationBase;
    std::vector<Hostile> out;
    out.push_back({"NaN values", measurement(singleAngle(), L"NaN", {spectrum({400, 500, 600}, {kNaN, 0.5f, kNaN})})});
    out.push_back({"infinite values", measurement(multiAngle(), L"Inf", {spectrum({400, 500, 600}, {kInf, -kInf, 1}),
                                                                         spectrum({400, 500, 600}, {1, 1, kInf})})});
    out.push_back({"NaN and infinite wavelengths",
                   measurement(singleAngle(), L"Wavelengths", {spectrum({kNaN, kInf, -kInf}, {0.1f, 0.2f, 0.3f})})});
    out.push_back({"no samples", measurement(singleAngle(), L"Empty", {})});
    out.push_back({"no wavelengths", measurement(singleAngle(), L"Zero", {spectrum({}, {})})});
    std::vector<SamplePtr> many;
    const SamplePtr one = spectrum({400, 500, 600}, {0.2f, 0.3f, 0.4f});
    many.reserve(100000);
    // Every element points to the same sample, so the list is long without holding 100000 spectra.
    for (int i = 0; i < 100000; ++i) many.push_back(one);
    out.push_back({"10^5 samples of one pixel", measurement(multiAngle(), L"Many", many)});
    // The literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and b is one. Eight characters are written out; the length 9 also takes the terminating
    // null, so the name holds an embedded null character.
    out.push_back({"control characters", measurement(singleAngle(), std::wstring(L"a\x01\n\t/\\\x7f" L"b", 9),
                                                     {spectrum({400, 500, 600}, {0.5f, 0.5f, 0.5f})})});
    // The high surrogate is followed by y and the low one ends the name, so neither forms a pair.
    // The two reflectance samples have different illuminations, which makes the importer split
    // this measurement into two parts.
    out.push_back({"invalid UTF-16", measurement(singleAngle(), std::wstring{L'x', wchar_t(0xD800), L'y', wchar_t(0xDFFF)},
                                                 {spectrum({400, 500, 600}, {0.5f, 0.5f, 0.5f}),
                                                  spectrum({400, 500}, {0.1f, 0.1f}, standard(I::M2_UVExcluded)),
                                                  glossSample()})});
    return out;
}

// All imports of a test go into one AxF file, so each bad measurement meets a file that already
// holds the results of the earlier ones. The counters show which of the three outcomes were
// reached.
class HostileImportTest : public ::testing::Test {
protected:
    // The comma expression calls globalLogger() before the capture is constructed, so the logger
    // exists by the time the capture starts.
    HostileImportTest()
        : capture(((void)utils::globalLogger(), L"")) {}
    void SetUp() override {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "hostile.axf").string()), true, false, false);
        ASSERT_TRUE(file->isOpen());
    }
    // Gives null when the file has no materials node, which is possible while every import so far
    // was refused. Callers test the result before using it.
    axf::AxFMaterialNode* material(const std::string& link) {
        auto* materials = file->getMaterialsNode(false);
        return materials != nullptr ? materials->getChild<axf::AxFMaterialNode>(link) : nullptr;
    }
    // Imported with its representation, or refused with an error line and no representation, or
    // (values that are not finite) refused before an importer exists.
    void importAndCheck(MaterialSource& source, const char* what) {
        // Only NonFiniteValueError counts as a proper refusal at this stage. Any other exception
        // leaves the function and fails the test.
        std::shared_ptr<MaterialImporter> made;
        try {
            made = source.createImporter(nullptr);
        } catch (const utils::NonFiniteValueError& e) {
            EXPECT_NE(std::string(e.what()).find(" is not a finite number"), std::string::npos) << what;
            ++refusedBeforeImport;
            return;
        }
        auto importer = std::dynamic_pointer_cast<TestMaterialImporter>(made);
        ASSERT_TRUE(importer) << what;
        // Both are set before importMaterial, which runs the conversion and writes the example
        // spectra.
        importer->convert = firstSampleAsDiffuseMap;
        importer->exampleSpectra = true;
        // The capture keeps the lines of all earlier imports. With 12 lines present here, the
        // search below starts at index 12, so an old error cannot pass for this import's own.
        const std::size_t before = capture.lines().size();
        const bool imported = importer->importMaterial(*file, true, true, nullptr, nullptr);
        axf::AxFMaterialNode* node = material(importer->getLinkName());
        if (imported) {
            ASSERT_NE(node, nullptr) << what;
            EXPECT_EQ(node->getRepresentationCount(), 1u) << what;
            ++importedCount;
        } else {
            const auto lines = capture.lines();
            bool error = false;
            for (std::size_t i = before; i < lines.size(); ++i) error = error || lines[i].severity == L"error";
            EXPECT_TRUE(error) << what << capture.dump();
            // A refused import may leave the material node itself; what it must not leave is a
            // representation under it.
            if (node != nullptr) {
                EXPECT_EQ(node->getRepresentationCount(), 0u) << what;
            }
            ++refusedCount;
        }
    }

    // Members are destroyed in reverse order, so the file is closed before the folder that holds
    // it goes away.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    utils::test::LogCapture capture;
    int importedCount = 0, refusedCount = 0, refusedBeforeImport = 0;
};

TEST_F(HostileImportTest, ListedAndImportedWithoutACrash) {
    const std::vector<Hostile> hostile = hostileMeasurements();
    std::vector<std::shared_ptr<m::AnyMeasurement>> entries;
    // The measurements are shared, not handed over, because the second loop below imports the same
    // ones again directly.
    for (const Hostile& h : hostile) entries.push_back(h.measurement);
    entries.push_back(std::make_shared<m::UnsupportedMeasurement>(std::wstring(L"bad\x01\xD800", 5), L"unreadable\x02"));
    entries.push_back(nullptr);

    TestSpectroImporter spectro;
    // Constructed before the listing, since the messages about unreadable entries are written
    // while getMaterialSources runs.
    utils::test::LogCapture importCapture(L"import");
    spectro.source = std::make_shared<TestMeasurementSource>(entries);
    RecordingFilter all;
    std::size_t count = 0;
    const auto sources = spectro.getMaterialSources(L"/in/hostile.cxf", &all, nullptr, &count);
    // Seven measurements count once and the split one twice, which makes 9. The unsupported and
    // the null entry are not counted.
    EXPECT_EQ(count, hostile.size() + 1) << "the invalid UTF-16 one is split in two";
    const std::wstring badName(L"bad\x01\xD800", 5);
    // The number is the zero-based position in the whole entry list. The count of exactly 1 also
    // rules out a repeated message.
    EXPECT_EQ(importCapture.count(L"Cannot read measurement #8 '" + badName + L"' in file /in/hostile.cxf: unreadable\x02"), 1)
        << importCapture.dump();
    EXPECT_EQ(importCapture.count(L"Cannot read measurement #9 '' in file /in/hostile.cxf: unreadable entry"), 1);
    EXPECT_FALSE(sources.empty());
    for (const auto& source : sources) importAndCheck(*source, "listed source");

    // Every measurement as an SVBRDF source, whatever its classification says.
    for (const Hostile& h : hostile) {
        axf::RepresentationClass svbrdf;
        svbrdf.assign(axf::ERepresentationClassBase::SVBRDF);
        // Built by hand, so neither the filter nor the classification can hold back a measurement,
        // such as the empty one, that the listing would not offer. The suffix keeps the name apart
        // from the listed source's.
        auto direct = std::make_shared<TestMaterialSource>(h.measurement->getName() + L" direct", h.measurement, svbrdf);
        // With RGB encoding off, the importer uses a spectral colour spec wherever the samples
        // have common wavelengths, so that path meets the bad input too.
        direct->setValue(ImporterSettings::encodeRgbKey(), false);
        importAndCheck(*direct, h.what);
    }
    // These three keep the test from passing when all inputs take the same branch of
    // importAndCheck.
    EXPECT_GT(importedCount, 0);
    EXPECT_GT(refusedCount, 0) << "the empty measurement at least";
    EXPECT_GT(refusedBeforeImport, 0) << "the NaN and infinite values";
    EXPECT_TRUE(capture.has(L"error", L"measurement holds no samples")) << capture.dump();

    // The file is still readable after all of it.
    file.reset();
    // The old file was released first on purpose: the assignment alone would open the new one
    // while the old one was still open, as the right side is evaluated before the old object is
    // destroyed.
    file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "hostile.axf").string()), false, true, false);
    ASSERT_TRUE(file->isOpen());
    // Lone surrogates have no valid UTF-8 form, so the node is looked up under its escaped name.
    EXPECT_NE(material(axf::escapeNodeName(std::wstring{L'x', wchar_t(0xD800), L'y', wchar_t(0xDFFF)} + L" direct")),
              nullptr);
}

}  // namespace
}  // namespace KORVELT::import
