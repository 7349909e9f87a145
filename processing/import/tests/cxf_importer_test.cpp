// The CxF front end over files written by the project's CxF writers: both versions, the CxF2
// reader first, files that are neither (and missing ones) through the spectro importer, and
// files without measurements.
#include "processing/import/cxf_importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace m = ov::measurement;

// One sample of three reflectance factors, the second `second`.
m::Measurement measured(const std::wstring& name, float second = 0.25f) {
    // The sample is added through not_null shared pointers to const, so the description and the
    // sample may be shared but are not changed through the measurement.
    m::Measurement measurement(ov::not_null<std::shared_ptr<const m::DeviceDescription>>(
                                   std::make_shared<m::SingleAngleDeviceDescription>(L"Maker", L"Model", L"S-1")),
                               name);
    // Index 1 is the one place that takes the caller's value. With the default it is 0.25 again
    // and the spectrum stays flat; with another value the second point can be told from its
    // neighbours in the written file.
    ov::Spectrum spectrum = fixtures::flatSpectrum(3, 0.25f);
    spectrum.values[1] = second;
    measurement.addSample(ov::not_null<std::shared_ptr<const m::Sample>>(
        m::ReflectanceSample::fromReflectanceFactor(spectrum, fixtures::spot(45, L"45"))));
    return measurement;
}

// Writes one file with a measurement per name, in the order given, and returns its path in the
// wide form the importer takes. An empty list still writes a file, which the test without
// measurements relies on. Callers reuse a file name within a loop, so a later call has to replace
// the earlier file.
std::wstring writeCxF(const ov::test::TempFolder& folder, const std::string& name, cxf::CxFVersion version,
                      const std::vector<std::wstring>& measurements, float second = 0.25f) {
    const auto writer = cxf::createCxFWriteAdaptor(version);
    for (const std::wstring& measurement : measurements) writer->addMeasurement(measured(measurement, second));
    const std::wstring path = (folder / name).wstring();
    writer->writeFile(path);
    return path;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own folder and with
// captures that hold no lines from another test. Within one test the captures keep collecting
// across loop passes, and the checks below are written with that in mind.
class CxFImporterTest : public ::testing::Test {
protected:
    ov::test::TempFolder folder;
    CxF_importer importer;
    utils::test::LogCapture importLog{L"import"};
    utils::test::LogCapture cxfLog{L"CxF"};
    // Handed to getMaterialSources by address, so it has to outlive the call. These tests look at
    // the returned list and the count, not at what the filter recorded.
    test::RecordingFilter all;
};

TEST_F(CxFImporterTest, BothVersionsAreReadTheCxF2ReaderFirst) {
    EXPECT_EQ(importer.getName(), L"CxF");
    EXPECT_EQ(importer.getDefaultExtension(), L"cxf");
    EXPECT_FALSE(importer.hasFolderInput());
    EXPECT_TRUE(importer.secondCapability());

    // Both passes write to the same file name, so in the second pass a CxF3 file stands where the
    // CxF2 file was. The version check on the reader shows which of the two was really read.
    for (const cxf::CxFVersion version : {cxf::CxFVersion::CxF2, cxf::CxFVersion::CxF3}) {
        SCOPED_TRACE(static_cast<int>(version));
        const auto source = importer.createMeasurementSource(writeCxF(folder, "two.cxf", version, {L"Red", L"Blue"}));
        ASSERT_NE(source, nullptr);
        // The reader, and with it the version, is reached through the concrete source type, hence
        // the cast. The assertion after it stops the test before a null pointer is used.
        auto* cxfSource = dynamic_cast<CxFMeasurementSource*>(source.get());
        ASSERT_NE(cxfSource, nullptr);
        EXPECT_EQ(cxfSource->getReader().getVersion(), version);
        ASSERT_EQ(source->getMeasurementCount(), 2u);
        EXPECT_EQ(source->getMeasurement(0)->getName(), L"Red");
        EXPECT_EQ(source->getMeasurement(1)->getName(), L"Blue");
        EXPECT_EQ(source->getMeasurement(1)->getNumSamples(), 1u);
        // With two measurements, index 2 is the first one past the end. The try block is used
        // because the text of the exception is checked as well as its type; an exception of
        // another type leaves the test body and fails it.
        try {
            source->getMeasurement(2);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid measurement index");
        }
    }
    // The CxF2 reader sees a CxF3 file first and turns it down before the other reader takes it.
    // That refusal must not show as a warning when the file is read in the end.
    for (const auto& line : cxfLog.lines()) EXPECT_NE(line.severity, L"warning") << ov::to_utf8(line.text);
}

TEST_F(CxFImporterTest, AFileOfNeitherVersionGivesBothWarningsAndNoSource) {
    // The text file is written while this table is being filled, and the second path is only
    // composed, so nothing exists there. Both rows must end in the same way.
    const struct {
        const char* what;
        std::wstring path;
    } rows[] = {
        {"a text file", folder.write("notes.cxf", "SampleName;MeasurementGeometry\n").wstring()},
        {"a missing file", (folder / "missing.cxf").wstring()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(importer.createMeasurementSource(row.path), nullptr);
        // Starts at a value the call would not give, so the zero expected below must have been
        // written by the call and is not just left over.
        std::size_t count = 99;
        EXPECT_TRUE(importer.getMaterialSources(row.path, &all, nullptr, &count).empty());
        EXPECT_EQ(count, 0u);
        // The count covers both calls above, as the capture is not emptied between them. The path
        // inside the text keeps the lines of the two rows apart.
        EXPECT_EQ(cxfLog.count(L"\"" + row.path + L"\" is not a supported CxF file"), 2) << cxfLog.dump();
        EXPECT_TRUE(importLog.has(L"error", L"Cannot read file " + row.path)) << importLog.dump();
    }
}

TEST_F(CxFImporterTest, AFileWithoutMeasurementsGivesNoSourceAndNoMessage) {
    for (const cxf::CxFVersion version : {cxf::CxFVersion::CxF2, cxf::CxFVersion::CxF3}) {
        SCOPED_TRACE(static_cast<int>(version));
        // No names means no measurements, but the file itself is still a proper one of the given
        // version. This separates the case from a file that neither reader accepts.
        const std::wstring path = writeCxF(folder, "empty.cxf", version, {});
        std::size_t count = 99;
        EXPECT_TRUE(importer.getMaterialSources(path, &all, nullptr, &count).empty());
        EXPECT_EQ(count, 0u);
    }
    // Checked once, after both versions. The import channel must hold no line of any severity,
    // while on the CxF channel just warnings are ruled out.
    EXPECT_TRUE(importLog.lines().empty()) << importLog.dump();
    for (const auto& line : cxfLog.lines()) EXPECT_NE(line.severity, L"warning") << ov::to_utf8(line.text);
}

// A value that is not finite refuses its measurement in either version: no material source,
// and the reason in the log.
TEST_F(CxFImporterTest, ValuesThatAreNotFiniteGiveNoSource) {
    // The place is worded differently by version. For CxF2 it counts the points from one, so
    // values[1] is "reflectance point 2"; for CxF3 it says "color value" without a position.
    const struct {
        const char* what;
        cxf::CxFVersion version;
        float value;
        std::wstring place;
    } rows[] = {
        {"CxF2 nan", cxf::CxFVersion::CxF2, std::numeric_limits<float>::quiet_NaN(), L"reflectance point 2"},
        {"CxF2 inf", cxf::CxFVersion::CxF2, std::numeric_limits<float>::infinity(), L"reflectance point 2"},
        {"CxF3 nan", cxf::CxFVersion::CxF3, std::numeric_limits<float>::quiet_NaN(), L"color value"},
        {"CxF3 inf", cxf::CxFVersion::CxF3, std::numeric_limits<float>::infinity(), L"color value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Our writers refuse such values: the text XML allows is put in by hand.
        const std::wstring path = writeCxF(folder, "odd.cxf", row.version, {L"Red"}, 0.8125f);
        {
            std::string text;
            {
                // Binary mode brings the bytes back unchanged. The inner block closes the input
                // before the same path is opened again for writing.
                std::ifstream in(std::filesystem::path(path), std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            // 0.8125 is 13/16, which a float holds exactly, so it can be found by its short
            // decimal text. It also differs from the 0.25 of the other two values, so the
            // replacement hits the second point.
            const std::size_t at = text.find("0.8125");
            ASSERT_NE(at, std::string::npos) << text;
            // The 6 is the length of "0.8125". NaN and INF are the spellings XML Schema gives to
            // these float values.
            text.replace(at, 6, std::isnan(row.value) ? "NaN" : "INF");
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the importer below reads the complete file.
            std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
        }
        std::size_t count = 99;
        EXPECT_TRUE(importer.getMaterialSources(path, &all, nullptr, &count).empty());
        // The message spells the value in lower case, unlike the NaN or INF put into the file.
        const std::wstring value = std::isnan(row.value) ? L"nan" : L"inf";
        // One matching line is enough. Lines of earlier rows are still in the capture and carry
        // the same path, but each row has its own pair of value and place, so an old line cannot
        // satisfy a later row.
        bool logged = false;
        for (const auto& line : importLog.lines())
            logged = logged || (line.severity == L"error" &&
                                line.text.find(L"Cannot read measurement #0 'Red' in file " + path) == 0 &&
                                line.text.find(L": Value \"" + value + L"\" at " + row.place) != std::wstring::npos &&
                                line.text.find(L" is not a finite number") != std::wstring::npos);
        EXPECT_TRUE(logged) << importLog.dump();
    }
}

}  // namespace
}  // namespace KORVELT::import
