// The measurement CSV reader over files written here: the header's columns, rows grouped by
// sample in name order, the ZR98's geometries, placeholders for geometries that give no spot
// sample, skipped short rows, the number rule, and hostile files; the front end over the same.
#include "processing/import/csv_importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace m = ov::measurement;
using namespace std::string_literals;

// Both reads public: the second resolves the geometry names against a test instrument.
class Reader : public CSVReader {
public:
    using CSVReader::read;
};

struct Spectrum {
    std::vector<float> wavelengths;
    std::vector<float> factors;
};

// Samples come out in the order the measurement holds them. The reference casts throw
// std::bad_cast for a placeholder measurement or another kind of sample, which fails the test
// instead of comparing nothing.
std::vector<Spectrum> spectraOf(const m::AnyMeasurement& any) {
    std::vector<Spectrum> out;
    for (const m::Sample& sample : dynamic_cast<const m::Measurement&>(any)) {
        const auto& reflectance = dynamic_cast<const m::ReflectanceSample&>(sample);
        // A sample without wavelengths gives an empty list here, the same as one with an empty
        // list; a test that must tell them apart asks the sample itself.
        const Eigen::VectorXf wavelengths = sample.getWavelengths().value_or(Eigen::VectorXf());
        const Eigen::RowVectorXf factors = reflectance.getValueAsReflectanceFactor(0, 0);
        out.push_back({std::vector<float>(wavelengths.begin(), wavelengths.end()),
                       std::vector<float>(factors.begin(), factors.end())});
    }
    return out;
}

// Wavelengths must match exactly, factors to within 1e-6, as they went through a division by 100.
// The size checks are fatal because the loops index both sides, but they leave this helper only,
// and the calling test goes on.
void expectSpectra(const m::AnyMeasurement& any, const std::vector<Spectrum>& expected) {
    const std::vector<Spectrum> actual = spectraOf(any);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].wavelengths, expected[i].wavelengths) << "sample " << i;
        ASSERT_EQ(actual[i].factors.size(), expected[i].factors.size()) << "sample " << i;
        for (std::size_t k = 0; k < actual[i].factors.size(); ++k)
            EXPECT_NEAR(actual[i].factors[k], expected[i].factors[k], 1e-6) << "sample " << i << " value " << k;
    }
}

// Reads the names through the common interface, so placeholders are listed next to real
// measurements.
std::vector<std::wstring> namesOf(CSVReader& reader) {
    std::vector<std::wstring> names;
    for (std::size_t i = 0; i < reader.getMeasurementCount(); ++i) names.push_back(reader.getMeasurement(i)->getName());
    return names;
}

// The log less the warnings of wavelength columns that miss part of the visible range, which
// the short headers here give.
std::vector<utils::test::LogCapture::Line> besidesTheRangeWarning(const utils::test::LogCapture& log) {
    std::vector<utils::test::LogCapture::Line> out;
    for (const auto& line : log.lines())
        if (line.text.find(L"less than the visible range of 400-700 nm") == std::wstring::npos) out.push_back(line);
    return out;
}

// Members are built in the order they are declared and destroyed in reverse, so the folder
// outlives the reader and the capture. The capture spans the whole test, and counts of its lines
// therefore add up over several reads.
class CsvReaderTest : public ::testing::Test {
protected:
    // Each call overwrites the same in.csv and reads it with the same reader, so a second read
    // also shows that results of the first are replaced.
    bool read(const std::string& text) { return reader.read(folder.write("in.csv", text).wstring()); }

    ov::test::TempFolder folder;
    Reader reader;
    // The global logger switches the core off when it is made, so it comes before the capture.
    utils::GlobalLogger& logger = utils::globalLogger();
    utils::test::LogCapture log{L""};
};

TEST_F(CsvReaderTest, RowsOfOneSampleBecomeTheSamplesOfOneZr98Measurement) {
    // Four spellings of one table: semicolons, commas with CRLF line ends, both separators mixed
    // without a final line end, and other letter case with a space before the unit. They must give
    // the same measurement.
    const char* const files[] = {
        "SampleName;MeasurementGeometry;400nm;410nm\nA;45as15;50;60\nA;15as45;55;65\n",
        "SampleName,MeasurementGeometry,400nm,410nm\r\nA,45as15,50,60\r\nA,15as45,55,65\r\n",
        "SampleName,MeasurementGeometry;400nm,410nm\nA;45as15,50;60\nA,15as45;55,65",
        "sampleName,measurementgeometry,400NM,410 nm\nA;45AS15;50;60\nA;15as45;55;65\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(read(file));
        ASSERT_EQ(reader.getMeasurementCount(), 1u);
        const auto measurement = std::dynamic_pointer_cast<m::Measurement>(reader.getMeasurement(0));
        ASSERT_NE(measurement, nullptr);
        EXPECT_EQ(measurement->getName(), L"A");
        EXPECT_EQ(measurement->getIdentifier(), L"A");
        const auto* instrument = dynamic_cast<const m::ZR98DeviceDescription*>(&measurement->getInstrument());
        ASSERT_NE(instrument, nullptr);
        EXPECT_EQ(instrument->getSerialNumber(), L"CSVImported");
        expectSpectra(*measurement, {{{400, 410}, {0.5f, 0.6f}}, {{400, 410}, {0.55f, 0.65f}}});
        std::vector<std::wstring> geometries;
        // The names are those of the instrument, not of the file: the last spelling has 45AS15 and
        // still ends up as 45as15.
        for (const m::Sample& sample : *measurement) geometries.push_back(sample.getGeometry().getName());
        EXPECT_EQ(geometries, (std::vector<std::wstring>{L"45as15", L"15as45"}));
    }
    EXPECT_EQ(besidesTheRangeWarning(log).size(), 0u) << log.dump();
}

TEST_F(CsvReaderTest, ColumnsAreFoundByPositionAndSamplesShareOneInstrument) {
    // An empty header field keeps its place; the sample name is field 0 whatever it is called;
    // a first line "SampleNames" passes; a second geometry column is ignored.
    ASSERT_TRUE(
        read("SampleNames;;MeasurementGeometry;x;400nm;410nm;MeasurementGeometry\n"
             "C;ignored;45as45;y;10;11;15as15\nB;;45as45;;20;21;\nA;;45as45;;30;31;\n"));
    EXPECT_EQ(namesOf(reader), (std::vector<std::wstring>{L"A", L"B", L"C"})) << "name order, not file order";
    // Index 0 is A, the last row of the file, with 30 and 31 percent; index 2 is C, the first row.
    expectSpectra(*reader.getMeasurement(0), {{{400, 410}, {0.3f, 0.31f}}});
    expectSpectra(*reader.getMeasurement(2), {{{400, 410}, {0.1f, 0.11f}}});
    const auto& a = dynamic_cast<const m::Measurement&>(*reader.getMeasurement(0));
    const auto& c = dynamic_cast<const m::Measurement&>(*reader.getMeasurement(2));
    // Compared by address: the measurements refer to one instrument object, not to equal copies.
    EXPECT_EQ(&a.getInstrument(), &c.getInstrument());

    // Names compare case-sensitively by code unit, a prefix first.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry\nb;45as45\nAb;45as45\nA;45as45\nB;45as45\n\xE9;45as45\n"));
    // The byte E9 arrives as the character U+00E9, so bytes beyond ASCII are taken one by one as
    // characters. By code the order is A (41), B (42), b (62), then E9, with Ab right after its
    // prefix A.
    EXPECT_EQ(namesOf(reader), (std::vector<std::wstring>{L"A", L"Ab", L"B", L"b", L"\u00E9"}));
    // No wavelength columns: samples without values.
    const auto& withoutValues = dynamic_cast<const m::Measurement&>(*reader.getMeasurement(0));
    ASSERT_EQ(withoutValues.getNumSamples(), 1u);
    // The fallback has one element on purpose: a sample whose wavelengths are absent would give
    // size 1 and fail, while a present but empty list gives 0.
    EXPECT_EQ(withoutValues.begin()->getWavelengths().value_or(Eigen::VectorXf::Ones(1)).size(), 0);
}

TEST_F(CsvReaderTest, FilesThatAreRefusedGiveFalseAndAnEmptyMap) {
    // A good file comes first, so that the empty count after the first refusal proves the old
    // measurement was dropped.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry\nA;45as45\n"));
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"another first word", "Name;MeasurementGeometry;400nm\nA;45as45;50\n"},
        {"the first word later", " SampleName;MeasurementGeometry\n"},
        {"no geometry column", "SampleName;400nm\nA;50\n"},
        {"the geometry word inside a field", "SampleName;MeasurementGeometryX;400nm\nA;45as45;50\n"},
        {"binary", "\x00\x01\xff\xfeSampleName;MeasurementGeometry\n"s},
    };
    // The first word must open the line, so a leading space is enough for a refusal, and the
    // geometry heading must fill its field. The binary row is a string literal with the s suffix
    // because a plain C string would end at its first byte.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(read(row.text));
        EXPECT_EQ(reader.getMeasurementCount(), 0u);
    }
    // A path that cannot be read as a file gives false like a refused header; no exception is
    // expected for it.
    EXPECT_FALSE(reader.read((folder / "missing.csv").wstring()));
    EXPECT_FALSE(reader.read(folder.path().wstring())) << "a folder";

    // A header without rows is a valid file that holds no measurement, so read returns true here
    // and the count is still 0.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry;400nm;410nm\n"));
    EXPECT_EQ(reader.getMeasurementCount(), 0u) << "header only";
    // The inner handler checks the text and throws the exception on, so that the macro still sees
    // it and can check its type.
    EXPECT_THROW(
        try { reader.getMeasurement(0); } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid measurement index");
            throw;
        },
        std::out_of_range);
}

TEST_F(CsvReaderTest, NumbersFollowTheNumberRule) {
    // A number is read from the front of a field and what follows it is ignored: "400.5 nm" is
    // 400.5, "4.1e2nm" is 410 and "50.0abc" is 50 percent. A leading space and a plus sign are
    // accepted.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry;400.5 nm;4.1e2nm\nA;45as45;50.0abc; +25\n"));
    expectSpectra(*reader.getMeasurement(0), {{{400.5f, 410}, {0.5f, 0.25f}}});

    // The flag tells the two kinds of failure apart: text that is no number gives
    // std::invalid_argument, a number too large for a float gives std::out_of_range. "xnm" fails
    // without a data row, so headings are converted whether or not rows follow.
    const struct {
        const char* what;
        std::string text;
        std::string message;
        bool outOfRange;
    } rows[] = {
        {"an empty value", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;;50\n",
         "failed to interpret \"\" as a number of type float", false},
        {"a word", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;abc;50\n",
         "failed to interpret \"abc\" as a number of type float", false},
        {"a wavelength header", "SampleName;MeasurementGeometry;xnm\n",
         "failed to interpret \"xnm\" as a number of type float", false},
        {"out of range", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;1e999;50\n",
         "failed to interpret \"1e999\" as a number of type float", true},
        {"a later row", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;50;50\nB;45as45;50;++5\n",
         "failed to interpret \"++5\" as a number of type float", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            read(row.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(row.outOfRange);
            EXPECT_EQ(e.what(), row.message);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(row.outOfRange);
            EXPECT_EQ(e.what(), row.message);
        }
        // The last row of the table shows why this is checked: sample A was read in full before B
        // failed, and it must be gone too.
        EXPECT_EQ(reader.getMeasurementCount(), 0u) << "nothing is kept from a file that fails";
    }
}

TEST_F(CsvReaderTest, GeometriesWithoutASpotSampleMakeThePlaceholder) {
    // An instrument with one spot geometry and one image geometry, handed to the read that
    // resolves names against a given device instead of the ZR98.
    auto instrument = std::make_shared<m::MultiAngleDeviceDescription>(L"Orvane", L"MA-9", L"S-1");
    instrument->emplaceGeometry(m::DeviceDescription::GeometryPtr(fixtures::spot(45, L"g1")));
    instrument->emplaceGeometry(m::DeviceDescription::GeometryPtr(fixtures::image(2, 2, 2, 2)));
    // A has a good row, then a geometry that gives no spot sample, then another good row; B fails
    // on its second row. Both become placeholders as a whole, while C, which comes after them, is
    // read normally.
    const char* const text =
        "SampleName;MeasurementGeometry;400nm;410nm\n"
        "A;g1;10;11\nA;camera;20;21\nA;g1;30;31\n"
        "B;g1;40;41\nB;unknown;50;51\n"
        "C;g1;60;61\n";
    const std::wstring path = folder.write("in.csv", text).wstring();
    ASSERT_TRUE(reader.read(path, instrument));
    ASSERT_EQ(namesOf(reader), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    const struct {
        std::size_t index;
        std::wstring name;
        std::wstring text;
    } placeholders[] = {{0, L"A", L"Geometry camera is not supported by device Orvane MA-9 S/N S-1"},
                        {1, L"B", L"Geometry unknown is not supported by device Orvane MA-9 S/N S-1"}};
    for (const auto& row : placeholders) {
        const auto unsupported = std::dynamic_pointer_cast<m::UnsupportedMeasurement>(reader.getMeasurement(row.index));
        ASSERT_NE(unsupported, nullptr) << "earlier samples are discarded, later rows dropped";
        EXPECT_EQ(unsupported->getName(), row.name);
        EXPECT_EQ(unsupported->getErrorMessage(), row.text);
        EXPECT_TRUE(log.has(L"error", row.text)) << log.dump();
    }
    expectSpectra(*reader.getMeasurement(2), {{{400, 410}, {0.6f, 0.61f}}});
    // One error for each placeholder: the good row of A that follows the failed one adds no
    // further line.
    EXPECT_EQ(besidesTheRangeWarning(log).size(), 2u) << log.dump();

    // The ZR98 of the plain read knows no such name either.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry;400nm;410nm\nA;45as99;10;11\n"));
    EXPECT_EQ(std::dynamic_pointer_cast<m::UnsupportedMeasurement>(reader.getMeasurement(0))->getErrorMessage(),
              L"Geometry 45as99 is not supported by device Orvane ZR98 S/N CSVImported");
}

TEST_F(CsvReaderTest, ShortRowsAreSkippedWithTheirLine) {
    ASSERT_TRUE(
        read("SampleName;;MeasurementGeometry;400nm;410nm\n"
             "A;;45as45;10;20\n"
             "\n"
             "B;;45as45;10\n"
             "C;\n"
             "A;;15as45;30;40\n"));
    ASSERT_EQ(namesOf(reader), (std::vector<std::wstring>{L"A"}));
    expectSpectra(*reader.getMeasurement(0), {{{400, 410}, {0.1f, 0.2f}}, {{400, 410}, {0.3f, 0.4f}}});
    // Lines are counted from 1 with the header included, as a text editor shows them.
    for (int line : {3, 4, 5})
        EXPECT_TRUE(log.has(
            L"error", L"Line " + std::to_wstring(line) + L" has fewer fields than the header needs and is skipped"))
            << log.dump();
    EXPECT_EQ(besidesTheRangeWarning(log).size(), 3u) << log.dump();
}

TEST_F(CsvReaderTest, HostileFilesNeverCrash) {
    // NUL and other bytes inside fields stay characters of the names.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry;400nm;410nm\nA\x00\x01;45as45;5;5\n\xff\xfe;45as45\x00;5;5\n"s));
    EXPECT_EQ(namesOf(reader), (std::vector<std::wstring>{std::wstring(L"A\0\1", 3), L"\u00FF\u00FE"}));
    EXPECT_NE(std::dynamic_pointer_cast<m::UnsupportedMeasurement>(reader.getMeasurement(1)), nullptr);

    // One huge line without an end, and thousands of columns.
    std::string huge = "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;" + std::string(8 << 20, '5') + ";5";
    EXPECT_THROW(read(huge), std::out_of_range);
    std::string header = "SampleName;MeasurementGeometry", row = "\nA;45as45";
    for (int i = 0; i < 3000; ++i) {
        header += ";" + std::to_string(380 + i) + "nm";
        row += ";50";
    }
    // The row text begins with its own line break, so this makes a header and two identical rows.
    // They stay two samples: rows of one sample with the same geometry are not merged.
    ASSERT_TRUE(read(header + row + row));
    const std::vector<Spectrum> spectra = spectraOf(*reader.getMeasurement(0));
    ASSERT_EQ(spectra.size(), 2u);
    EXPECT_EQ(spectra[0].factors.size(), 3000u);

    // Odd wavelengths: not a number, not increasing, repeated or far out.
    const char* const wavelengthHeaders[] = {"nannm;infnm", "700nm;400nm", "400nm;400nm", "-1e30nm;1e30nm",
                                             "0nm;1e-30nm"};
    for (const char* wavelengths : wavelengthHeaders) {
        SCOPED_TRACE(wavelengths);
        // The outcome is left open between a read and a refusal; what is fixed is the state
        // afterwards, one measurement after success and none after an exception. std::out_of_range
        // needs its own handler because it does not derive from std::runtime_error.
        try {
            if (read(std::string("SampleName;MeasurementGeometry;") + wavelengths +
                     "\nA;45as45;50;nan\nA;45as15;inf;-5\n")) {
                EXPECT_EQ(reader.getMeasurementCount(), 1u);
            }
        } catch (const std::out_of_range&) {
            EXPECT_EQ(reader.getMeasurementCount(), 0u);
        } catch (const std::runtime_error&) {
            // Wavelengths that make no spectrum, or the rows' nan and inf.
            EXPECT_EQ(reader.getMeasurementCount(), 0u);
        }
    }
}

// Spectra are ascending grids of at least two wavelengths and finite values; anything else is
// refused with the place it was found, and nothing of the file is kept.
TEST_F(CsvReaderTest, WavelengthsAndValuesThatMakeNoSpectrumAreRefused) {
    // Columns count from 1 over all fields, the name and geometry included: in the first row 700nm
    // is column 3 and 600nm is column 4. The first offence is the one reported, so the repeated
    // 500nm is not mentioned. Lines count from 1 with the header, and the field is quoted as it
    // was written.
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } rows[] = {
        {"descending and repeated", "SampleName;MeasurementGeometry;700nm;600nm;500nm;500nm\nA;45as45;20;30;40;50\n",
         "Wavelength \"600nm\" in column 4 does not rise above the one before it"},
        {"repeated", "SampleName;MeasurementGeometry;400nm;410nm;410nm\nA;45as45;20;30;40\n",
         "Wavelength \"410nm\" in column 5 does not rise above the one before it"},
        {"one column", "SampleName;MeasurementGeometry;550nm\nA;45as45;50\n",
         "Wavelength \"550nm\" in column 3 is the only one: a spectrum needs at least two wavelengths"},
        {"one column before the geometry", "SampleName;550 nm;MeasurementGeometry\nA;50;45as45\n",
         "Wavelength \"550 nm\" in column 2 is the only one: a spectrum needs at least two wavelengths"},
        {"a wavelength nan", "SampleName;MeasurementGeometry;400nm;nannm\n",
         "Value \"nannm\" at column 4 is not a finite number"},
        {"a value nan", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;50;50\nA;15as45;50;nan\n",
         "Value \"nan\" at line 3, column 4 is not a finite number"},
        {"a value inf", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;inf;50\n",
         "Value \"inf\" at line 2, column 3 is not a finite number"},
        {"a value -Infinity", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;50;-Infinity\n",
         "Value \"-Infinity\" at line 2, column 4 is not a finite number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            read(row.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        EXPECT_EQ(reader.getMeasurementCount(), 0u);
    }
    // Ascending wavelengths, however far apart, and a header without any still read.
    ASSERT_TRUE(read("SampleName;MeasurementGeometry;400nm;700nm\nA;45as45;20;30\n"));
    expectSpectra(*reader.getMeasurement(0), {{{400, 700}, {0.2f, 0.3f}}});
    ASSERT_TRUE(read("SampleName;MeasurementGeometry\nA;45as45\n"));
    EXPECT_EQ(reader.getMeasurementCount(), 1u);
}

// A spreadsheet's "CSV UTF-8" export begins with a byte-order mark: the file reads as without
// it. Columns that cover less than the visible range read too, with one warning naming what they
// cover; columns that cover it, or none at all, give none.
TEST_F(CsvReaderTest, AByteOrderMarkIsSkippedAndANarrowRangeIsNamed) {
    // The columns begin at 400 and end at 700 exactly, which counts as covering the visible range.
    // The log can therefore be checked for no lines at all further down, without the filter the
    // other tests use.
    const std::string plain =
        "SampleName;MeasurementGeometry;400nm;550nm;700nm\nA;45as15;50;60;70\nA;15as45;55;65;75\n";
    for (const std::string& text : {plain, "\xEF\xBB\xBF" + plain}) {
        ASSERT_TRUE(read(text));
        ASSERT_EQ(reader.getMeasurementCount(), 1u);
        EXPECT_EQ(reader.getMeasurement(0)->getName(), L"A");
        expectSpectra(*reader.getMeasurement(0),
                      {{{400, 550, 700}, {0.5f, 0.6f, 0.7f}}, {{400, 550, 700}, {0.55f, 0.65f, 0.75f}}});
    }
    // Only at the start of the file: in a later line it is part of the field.
    ASSERT_TRUE(read(plain + "\xEF\xBB\xBF" + "B;45as15;1;2;3\n"));
    EXPECT_EQ(reader.getMeasurementCount(), 2u);
    EXPECT_EQ(log.lines().size(), 0u) << log.dump();

    // The path that the fixture's read writes to; the warning quotes it, so the two must stay the
    // same.
    const std::wstring path = (folder.path() / "in.csv").wstring();
    const struct {
        std::string header;
        std::wstring covered;  // empty: no warning
    } rows[] = {
        {"700nm;830nm", L"700-830"}, {"380nm;690nm", L"380-690"}, {"410 nm;780 nm", L"410-780"},
        {"380nm;780nm", L""},         {"", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header);
        // A capture for this row alone, so that the count of one warning does not include those of
        // earlier rows.
        const utils::test::LogCapture rowLog{L""};
        // Two values go with the two wavelength columns; without them the row ends at the
        // geometry, just as the header does.
        const std::string values = row.header.empty() ? "" : ";5;6";
        ASSERT_TRUE(read("SampleName;MeasurementGeometry" + (row.header.empty() ? "" : ";" + row.header) +
                         "\nA;45as15" + values + "\n"));
        if (row.covered.empty()) {
            EXPECT_EQ(rowLog.lines().size(), 0u) << rowLog.dump();
            continue;
        }
        const std::wstring warning = L"WARNING: the wavelength columns of \"" + path + L"\" cover " + row.covered +
                                     L" nm, less than the visible range of 400-700 nm: the colours imported from "
                                     L"them can be far off";
        EXPECT_TRUE(rowLog.has(L"warning", warning)) << rowLog.dump();
        EXPECT_EQ(rowLog.lines().size(), 1u) << rowLog.dump();
    }
}

TEST(CsvImporterTest, TheFrontEndHandsOutAReaderOrNothing) {
    ov::test::TempFolder folder;
    CSV_importer importer;
    EXPECT_EQ(importer.getName(), L"CSV");
    EXPECT_EQ(importer.getDefaultExtension(), L"csv");
    EXPECT_FALSE(importer.hasFolderInput());
    EXPECT_TRUE(importer.secondCapability());

    // The measurement source handed out is the reader itself, already filled, so names come in
    // order (A before B) and an index past the end throws as it does on the reader.
    const auto source = importer.createMeasurementSource(
        folder.write("good.csv", "SampleName;MeasurementGeometry;400nm;410nm\nB;45as45;10;10\nA;45as45;20;20\n")
            .wstring());
    ASSERT_NE(source, nullptr);
    EXPECT_NE(dynamic_cast<CSVReader*>(source.get()), nullptr);
    EXPECT_EQ(source->getMeasurementCount(), 2u);
    EXPECT_EQ(source->getMeasurement(0)->getName(), L"A");
    EXPECT_THROW(source->getMeasurement(2), std::out_of_range);

    // A refused header and a missing file both give null, but a field that is no number lets the
    // reader's exception through. Code that calls this directly has to handle both.
    EXPECT_EQ(importer.createMeasurementSource(folder.write("bad.csv", "Name;MeasurementGeometry\n").wstring()),
              nullptr);
    EXPECT_EQ(importer.createMeasurementSource((folder / "missing.csv").wstring()), nullptr);
    const std::wstring number =
        folder.write("number.csv", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;x;1\n").wstring();
    EXPECT_THROW(importer.createMeasurementSource(number), std::invalid_argument);

    // Through the spectro importer: a refused file is one it cannot read.
    utils::test::LogCapture importLog(L"import");
    test::RecordingFilter all;
    // This is the file written above. Here read returned false without a reason, so the log line
    // names the path alone.
    const std::wstring bad = (folder / "bad.csv").wstring();
    EXPECT_TRUE(importer.getMaterialSources(bad, &all, nullptr, nullptr).empty());
    EXPECT_TRUE(importLog.has(L"error", L"Cannot read file " + bad)) << importLog.dump();
}

// A file that the reader refuses with a reason is, through the spectro importer, one it cannot
// read: the log names the file and the reason, no source comes back, nothing is thrown, and the
// importer goes on with the next file.
TEST(CsvImporterTest, AFileRefusedWithAReasonIsLoggedWithItAndGivesNoSource) {
    ov::test::TempFolder folder;
    CSV_importer importer;
    utils::test::LogCapture importLog(L"import");
    test::RecordingFilter all;
    const struct {
        const char* label;
        std::string text;
        std::wstring reason;
    } rows[] = {
        {"one wavelength column", "SampleName;MeasurementGeometry;550nm\nA;45as45;50\n",
         L"Wavelength \"550nm\" in column 3 is the only one: a spectrum needs at least two wavelengths"},
        {"wavelengths out of order", "SampleName;MeasurementGeometry;400nm;410nm;405nm\nA;45as45;50;50;50\n",
         L"Wavelength \"405nm\" in column 5 does not rise above the one before it"},
        {"a wavelength that is no number", "SampleName;MeasurementGeometry;400nm;abcnm\nA;45as45;50;50\n",
         L"failed to interpret \"abcnm\" as a number of type float"},
        {"a value that is no number", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;50;50\nA;45as15;abc;50\n",
         L"failed to interpret \"abc\" as a number of type float"},
    };
    // The reasons come from both kinds of exception, std::runtime_error for the spectrum rules and
    // std::invalid_argument for the number rule. The importer must catch either and put its text
    // behind the path.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The label names the file, so the paths differ and a line logged for one row cannot stand
        // in for another in the shared capture.
        const std::wstring path = folder.write(std::string(row.label) + ".csv", row.text).wstring();
        // Starts at a value the call would not produce, so that the 0 below proves the count was
        // written even for a refused file.
        std::size_t examined = 99;
        std::vector<std::shared_ptr<MaterialSource>> sources;
        EXPECT_NO_THROW(sources = importer.getMaterialSources(path, &all, nullptr, &examined));
        EXPECT_TRUE(sources.empty());
        EXPECT_EQ(examined, 0u);
        EXPECT_TRUE(importLog.has(L"error", L"Cannot read file " + path + L": " + row.reason)) << importLog.dump();
    }
    // The same importer object has just refused four files; two sources from this one show that
    // none of those failures stays with it.
    const std::wstring good =
        folder.write("good.csv", "SampleName;MeasurementGeometry;400nm;410nm\nA;45as45;20;20\nA;45as15;30;30\n").wstring();
    EXPECT_EQ(importer.getMaterialSources(good, &all, nullptr, nullptr).size(), 2u);  // BRDF and car paint
}

}  // namespace
}  // namespace KORVELT::import
