// CxF files written by the project's CxF3 writer with camera images beside them: the first
// measurement that converts, the images found by the file's stem in any letter case with any
// separator, a longer stem's images failing, a relative path, the sample order, and the
// failures through the front end (a null source and "Cannot read file ").
#include "processing/import/cxf_exr_directory_importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/import/tests/startup_folder.h"
#include "processing/import/tests/xemapp_test_support.h"
#include "processing/import/xembrat_cpa2_importer.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;
namespace fs = std::filesystem;
namespace m = ov::measurement;
using MeasurementPtr = std::shared_ptr<m::Measurement>;

// The twelve ZRK12 spectra under the name.
MeasurementPtr spectraNamed(const std::string& name) {
    // Created on the first call and shared by later ones, since it is static.
    static const ov::test::TempFolder folder;
    return readPanel(folder.path(), name);
}

// A measurement the reader cannot convert: one without colour values.
MeasurementPtr unconvertible() {
    // No sample is added, so the file will contain a measurement that the reader cannot turn into
    // a Measurement object.
    return std::make_shared<m::Measurement>(
        ov::not_null<std::shared_ptr<const m::DeviceDescription>>(std::make_shared<m::ZRK12DeviceDescription>(L"x")),
        L"Empty");
}

// Writes the measurements in the given order, which tests rely on when they put an unconvertible
// one first. An empty list still produces a file. The path is returned so that a caller can write
// and name the file in one statement.
fs::path writeCxF(const fs::path& file, const std::vector<MeasurementPtr>& measurements) {
    fs::create_directories(file.parent_path());
    const auto writer = cxf::createCxFWriteAdaptor(cxf::CxFVersion::CxF3);
    for (const MeasurementPtr& measurement : measurements) writer->addMeasurement(*measurement);
    writer->writeFile(wide(file));
    return file;
}

// Lists the geometries in sample order, so comparing two lists also checks how images and spectra
// were arranged.
std::vector<std::wstring> geometryNames(const m::Measurement& measurement) {
    std::vector<std::wstring> names;
    for (const m::Sample& sample : measurement) names.push_back(sample.getGeometry().getName());
    return names;
}

TEST(CxFAndExr, TheFirstMeasurementThatConvertsAndTheImagesOfItsStem) {
    const ov::test::TempFolder folder;
    // The unconvertible measurement comes first, so the reader has to go on to the second one
    // instead of giving up.
    const fs::path cxfFile = writeCxF(folder / "Panel 7.cxf", {unconvertible(), spectraNamed("Panel 7 spectra")});
    // Three images match the stem, each with another letter case or separator: underscore, hyphen
    // and blank. The two after them must be ignored, one for its stem and one for its extension
    // .exr2.
    writeCameraImage(folder / "PANEL 7_r15as15.EXR", "r15as15");
    writeCameraImage(folder / "Panel 7-r15as-45.exr", "r15as-45");
    writeCameraImage(folder / "panel 7 r15as80.exr", "r15as80");
    writeCameraImage(folder / "Other_r15as45.exr", "r15as45");
    writeCameraImage(folder / "Panel 7_r15d.exr2", "r15d");

    const auto adaptor = cxf::createCxFReadAdaptor(wide(cxfFile));
    ASSERT_NE(adaptor, nullptr);
    ASSERT_EQ(adaptor->getNumMeasurements(), 2u);
    // Confirms the setup: the first measurement is in the file but does not convert, so reading
    // the second one below really is a skip.
    ASSERT_EQ(std::dynamic_pointer_cast<m::Measurement>(adaptor->getMeasurement(0).get()), nullptr) << "unsupported";
    const auto inFile = std::dynamic_pointer_cast<m::Measurement>(adaptor->getMeasurement(1).get());
    ASSERT_NE(inFile, nullptr);

    const MeasurementPtr read = readCxFAndExrMeasurement(wide(cxfFile));
    EXPECT_EQ(read->getName(), L"Panel 7 spectra");
    EXPECT_EQ(read->getInstrument().getModel(), L"ZR-K12");
    // Compares addresses, not content: the result must carry an instrument object of its own.
    EXPECT_NE(&read->getInstrument(), &inFile->getInstrument()) << "the file's instrument is dropped";
    // Images by file name in byte order ("PANEL" < "Panel 7-" < "Panel 7_" < "panel"), then the file's samples.
    std::vector<std::wstring> expected = {L"r15as15", L"r15as-45", L"r15as80"};
    for (const std::wstring& name : geometryNames(*inFile)) expected.push_back(name);
    EXPECT_EQ(geometryNames(*read), expected);
    ASSERT_EQ(read->getNumSamples(), 3u + inFile->getNumSamples());
    // The three images take indices 0 to 2, so sample i of the file is found at 3 + i. Equal
    // values show that the spectra were carried over unchanged.
    for (std::size_t i = 0; i < inFile->getNumSamples(); ++i)
        EXPECT_EQ(read->getSample(3 + i).getValue(0, 0), inFile->getSample(i).getValue(0, 0));

    CxFAndExrDirectoryImporter importer;
    KindFilter all;
    std::size_t count = 0;
    const auto sources = importer.getMaterialSources(wide(cxfFile), &all, nullptr, &count);
    EXPECT_EQ(count, 1u);
    std::size_t xembrat = 0;
    // The cast gives null for other source types, so the sum counts the Xembrat sources alone.
    for (const auto& source : sources) xembrat += std::dynamic_pointer_cast<XembratCPA2MaterialSource>(source) ? 1 : 0;
    EXPECT_EQ(xembrat, 1u) << "DodAzuze2 through the Xembrat source";
}

TEST(CxFAndExr, ARelativePathIsSearchedFromTheWorkingFolder) {
    const fs::path here = "relative-panel";
    // This folder lies in the working folder and not in a temporary one, so leftovers of an
    // interrupted run are removed first. Stale images would change the sample count.
    fs::remove_all(here);
    writeCxF(here / "P.cxf", {spectraNamed("P")});
    writeCameraImage(here / "P_r15as15.exr", "r15as15");
    const MeasurementPtr read = readCxFAndExrMeasurement(L"relative-panel/P.cxf");
    // One image plus the twelve spectra.
    EXPECT_EQ(read->getNumSamples(), 13u);
    EXPECT_EQ(read->getSample(0).getGeometry().getName(), L"r15as15");
    fs::remove_all(here);
}

// Each row prepares a folder, then the file is read twice: directly, to see the exact error, and
// through the front end, which turns the same failure into an empty list and a log line with the
// path.
TEST(CxFAndExr, FailuresGiveNoSourceAndTheFrontEndsError) {
    struct Case {
        const char* what;
        std::string stem;
        // Fills the row's folder before the read; the first row writes nothing, so the file is
        // missing.
        std::function<void(const fs::path&)> write;
        std::string error;
    };
    const Case cases[] = {
        {"no file", "Panel", [](const fs::path&) {}, "No measurement in CxF file"},
        {"no CxF", "Panel", [](const fs::path& f) { std::ofstream(f / "Panel.cxf") << "<not cxf/>"; },
         "No measurement in CxF file"},
        {"no measurement that converts", "Panel",
         [](const fs::path& f) {
             writeCxF(f / "Panel.cxf", {unconvertible()});
             // A matching image is present, so the missing measurement is what makes the read
             // fail.
             writeCameraImage(f / "Panel_r15as15.exr", "r15as15");
         },
         "No measurement in CxF file"},
        {"no measurement", "Panel",
         [](const fs::path& f) {
             writeCxF(f / "Panel.cxf", {});
             writeCameraImage(f / "Panel_r15as15.exr", "r15as15");
         },
         "No measurement in CxF file"},
        {"no image of the stem", "Panel",
         [](const fs::path& f) {
             writeCxF(f / "Panel.cxf", {spectraNamed("Panel")});
             writeCameraImage(f / "Other_r15as15.exr", "r15as15");
             // An image with the right stem in a sub-folder does not count, as the search stays
             // beside the CxF file.
             writeCameraImage(f / "images_0" / "Panel_r15as15.exr", "r15as15");
         },
         "Cannot find any EXR files for the CXF file"},
        {"the images of a longer stem beside", "Panel 7",
         [](const fs::path& f) {
             writeCxF(f / "Panel 7.cxf", {spectraNamed("Panel 7")});
             writeCxF(f / "Panel 70.cxf", {spectraNamed("Panel 70")});
             // This name also begins with "Panel 7". The reader skips the stem and one separator
             // character, here the 0, and is left with "_r15as15", which is no geometry name. A
             // longer stem beside the file therefore makes the read fail instead of being passed
             // over.
             writeCameraImage(f / "Panel 70_r15as15.exr", "r15as15");
         },
         "Unknown image geometry name: _r15as15"},
        {"an image of no model's size", "Panel",
         [](const fs::path& f) {
             writeCxF(f / "Panel.cxf", {spectraNamed("Panel")});
             // The geometry name is valid, so the image is refused for its size of 100 by 80.
             writeCameraImage(f / "Panel_r15as15.exr", "r15as15", 100, 80);
         },
         "Unsupported image resolution: 100 x 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        c.write(folder.path());
        const fs::path file = folder / (c.stem + ".cxf");
        EXPECT_EQ(errorOf([&] { readCxFAndExrMeasurement(wide(file)); }), c.error);
        CxFAndExrDirectoryImporter importer;
        KindFilter all;
        // A value the call must overwrite: on failure the count is set to 0, not left as it was.
        std::size_t count = 99;
        utils::test::LogCapture capture(L"import");
        EXPECT_TRUE(importer.getMaterialSources(wide(file), &all, nullptr, &count).empty());
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(capture.has(L"error", L"Cannot read file " + wide(file))) << capture.dump();
    }

    // The longer stem reads its own images.
    const ov::test::TempFolder folder;
    writeCxF(folder / "Panel 70.cxf", {spectraNamed("Panel 70")});
    writeCameraImage(folder / "Panel 70_r15as15.exr", "r15as15");
    // With the stem "Panel 70" the skipped character is the underscore, and "r15as15" remains as a
    // valid name.
    EXPECT_EQ(readCxFAndExrMeasurement(wide(folder / "Panel 70.cxf"))->getNumSamples(), 13u);
}

TEST(CxFAndExr, AnImageNameShorterThanTheStemAndItsSeparator) {
    const ov::test::TempFolder folder;
    // The stem here is "X.exr", which is also the full name of the image. Stem and separator take
    // six characters but the name has five, so the geometry name would start past its end.
    writeCxF(folder / "X.exr.cxf", {spectraNamed("X")});
    writeCameraImage(folder / "X.exr", "r15as15");
    EXPECT_THROW(readCxFAndExrMeasurement(wide(folder / "X.exr.cxf")), std::out_of_range);
    CxFAndExrDirectoryImporter importer;
    KindFilter all;
    // The front end also absorbs this exception, which is of another kind than a reading error,
    // and accepts a null count.
    EXPECT_TRUE(importer.getMaterialSources(wide(folder / "X.exr.cxf"), &all, nullptr, nullptr).empty());
}

}  // namespace
}  // namespace KORVELT::import
