// The Xembrat "spectra.csv" reader on files written here: the header and geometry lines, the
// 710 nm column that lines may leave out, atof's number reading whatever the process locale,
// the sample order, the five failure texts, and hostile bytes.
#include "processing/import/xembrat_data_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/import/tests/xembrat_test_support.h"
#include "processing/utils/tests/console_capture.h"

namespace KORVELT::import {
namespace {

namespace m = ov::measurement;
using namespace test;

// The reflectance factors of one sample, with its wavelengths and geometry name.
struct Read {
    std::wstring geometry;
    // Runs parallel to the factors: entry i of both belongs to the same column of the file.
    std::vector<float> wavelengths;
    std::vector<float> factors;
};

std::vector<Read> samplesOf(const m::Measurement& measurement) {
    std::vector<Read> out;
    for (const m::Sample& sample : measurement) {
        Read r;
        r.geometry = sample.getGeometry().getName();
        // A sample without wavelengths gives an empty vector here instead of an access to an empty
        // optional, and so a count of 0 in the comparisons.
        const Eigen::VectorXf w = sample.getWavelengths().value_or(Eigen::VectorXf());
        r.wavelengths.assign(w.data(), w.data() + w.size());
        // The factor is asked for at pixel (0, 0), which is enough for a uniform sample. The cast
        // to a reference throws std::bad_cast if the sample is of another kind.
        const Eigen::RowVectorXf f =
            dynamic_cast<const m::ReflectanceSample&>(sample).getValueAsReflectanceFactor(0, 0);
        r.factors.assign(f.data(), f.data() + f.size());
        out.push_back(r);
    }
    return out;
}

// Reads the text as "<folder>/Sample A/spectra.csv"; the error text, or none.
struct Outcome {
    // Exactly one of the two members is set: a reading that works leaves the error empty, and one
    // that fails leaves this pointer null. Tests check the error before they use the measurement.
    std::shared_ptr<m::Measurement> measurement;
    std::optional<std::string> error;
};
// The folder "Sample A" matters, since the reader takes the measurement's name from it. Only
// std::runtime_error becomes an outcome; an exception of another type escapes and fails the test.
Outcome readText(const ov::test::TempFolder& folder, const std::string& text) {
    const std::filesystem::path file = writeSpectraFile(folder.path() / "Sample A", text);
    try {
        return {readXembratDataFile(ov::from_utf8(file.string())), std::nullopt};
    } catch (const std::runtime_error& e) {
        return {nullptr, std::string(e.what())};
    }
}

TEST(XembratDataFile, AFullFileGivesOneSampleAGeometryInByteOrder) {
    const ov::test::TempFolder folder;
    // The geometries are given out of order, so that the sorted order checked below cannot come
    // from the file.
    const Outcome read = readText(folder, spectraFile({"r45as45", "r15as-15", "r15as15"}));
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.measurement->getName(), L"Sample A");
    const auto* device = dynamic_cast<const m::ZRK12DeviceDescription*>(&read.measurement->getInstrument());
    ASSERT_NE(device, nullptr) << "a ZRK12";
    EXPECT_EQ(device->getSerialNumber(), L"unknown");
    const std::vector<Read> samples = samplesOf(*read.measurement);
    ASSERT_EQ(samples.size(), 3u);
    // '-' sorts before '1' and '4'.
    EXPECT_EQ(samples[0].geometry, L"r15as-15");
    EXPECT_EQ(samples[1].geometry, L"r15as15");
    EXPECT_EQ(samples[2].geometry, L"r45as45");
    // 400 to 710 nm in steps of 10 makes 32 wavelengths. They are whole numbers that a float holds
    // exactly, so the ends are compared without a tolerance.
    ASSERT_EQ(samples[2].wavelengths.size(), 32u);
    EXPECT_EQ(samples[2].wavelengths.front(), 400.0f);
    EXPECT_EQ(samples[2].wavelengths.back(), 710.0f);
    // The reflectance factors come back from the stored radiance within float rounding.
    const std::vector<float> expected = factorsOf("r45as45", 32);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_NEAR(samples[2].factors[i], expected[i], 1e-6f) << i;
}

TEST(XembratDataFile, TheLinesAndTheirColumns) {
    const std::string full = header(400, 710);
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> error;
        std::vector<std::pair<std::wstring, std::size_t>> samples;  // geometry, wavelength count
    };
    // A line one value short is accepted only while the last wavelength is 710, which is then
    // dropped for good: a 32-value line that follows no longer fits the 31 columns. Samples read
    // before the drop keep 32. Runs of separators count as one, so "0.5;;" and 30 values make 31
    // values, not 32 with a gap. A header needs four fields, that is two wavelengths.
    const Case cases[] = {
        {"a short line drops 710 for it and every later line",
         full + "\n" + dataLine("r45as45", 32) + "\n" + dataLine("r15as15", 31) + "\n" + dataLine("r45as15", 31) + "\n",
         std::nullopt,
         {{L"r15as15", 31}, {L"r45as15", 31}, {L"r45as45", 32}}},
        {"a full line after the short one", full + "\n" + dataLine("r15as15", 31) + "\n" + dataLine("r45as15", 32) + "\n",
         "Invalid Xembrat data line", {}},
        {"a short line under a last wavelength of 710.5",
         header(400, 700) + ";710.5\n" + dataLine("r15as15", 32) + "\n" + dataLine("r45as15", 31) + "\n",
         "Invalid Xembrat data line", {}},
        {"an empty field under 710 loses the last column",
         full + "\n" + "r15as15;x;0.5;;" + values(30) + "\n", std::nullopt, {{L"r15as15", 31}}},
        {"an empty field under 700", header(400, 700) + "\n" + "r15as15;x;0.5;;" + values(29) + "\n",
         "Invalid Xembrat data line", {}},
        {"two lines too short", full + "\n" + dataLine("r15as15", 30) + "\n", "Invalid Xembrat data line", {}},
        {"header only, no line end", full, std::nullopt, {}},
        {"header only", full + "\n", std::nullopt, {}},
        {"an empty line ends the file",
         full + "\n" + dataLine("r15as15", 32) + "\n\n" + "not;a;line\n" + dataLine("r45as15", 32) + "\n", std::nullopt,
         {{L"r15as15", 32}}},
        {"the last line without its line feed", full + "\n" + dataLine("r15as15", 32), std::nullopt, {{L"r15as15", 32}}},
        {"carriage returns stay in the last field",
         full + "\r\n" + dataLine("r15as15", 32) + "\r\n" + dataLine("r45as15", 31) + "\r\n", std::nullopt,
         {{L"r15as15", 32}, {L"r45as15", 31}}},
        {"a carriage-return line is not empty", full + "\r\n" + dataLine("r15as15", 32) + "\r\n\r\n", "Invalid Xembrat data line", {}},
        {"repeated separators count as one", "a;;b;;;400;;500\nr15as15;;x;;0.1;;;0.2\n", std::nullopt, {{L"r15as15", 2}}},
        {"a geometry the model does not have", full + "\n" + dataLine("r15as15", 32) + "\n" + dataLine("r99as9", 32) + "\n",
         "Unknown specral geometry name: r99as9", {}},
        {"an image-only geometry name", full + "\n" + dataLine("r15d", 32) + "\n", "Unknown specral geometry name: r15d", {}},
        {"an empty file", "", "Cannot read Xembrat data header line", {}},
        {"a header of three fields", "a;b;400\n", "Invalid Xembrat data header line", {}},
        {"an empty header line", "\nr15as15;x;1;2\n", "Invalid Xembrat data header line", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        const Outcome read = readText(folder, c.text);
        // Comparing the optionals covers both directions: an error where none is expected, and a
        // reading where an error is. After any error there is no measurement to look at, so the
        // loop moves on.
        EXPECT_EQ(read.error, c.error);
        if (read.error) continue;
        EXPECT_EQ(read.measurement->getName(), L"Sample A");
        std::vector<std::pair<std::wstring, std::size_t>> got;
        for (const Read& r : samplesOf(*read.measurement)) got.emplace_back(r.geometry, r.wavelengths.size());
        EXPECT_EQ(got, c.samples);
    }
}

TEST(XembratDataFile, TheLaterOfTwoLinesOfOneGeometryWins) {
    const ov::test::TempFolder folder;
    // r45as15 stands on the first and the last data line. Its 0.5 and 0.6 must replace 0.1 and
    // 0.2, leaving two samples and not three.
    const Outcome read = readText(folder, "n;i;400;500\nr45as15;x;0.1;0.2\nr15as15;x;0.3;0.4\nr45as15;x;0.5;0.6\n");
    ASSERT_FALSE(read.error) << *read.error;
    const std::vector<Read> samples = samplesOf(*read.measurement);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].geometry, L"r15as15");
    EXPECT_EQ(samples[1].geometry, L"r45as15");
    EXPECT_NEAR(samples[1].factors[0], 0.5f, 1e-6f);
    EXPECT_NEAR(samples[1].factors[1], 0.6f, 1e-6f);
}

TEST(XembratDataFile, NumbersAreReadAsAtofReadsThemInTheClassicLocale) {
    struct Case {
        const char* text;
        float value;
    };
    // The longest prefix that forms a number counts: "0.25abc" gives 0.25, "1e" gives 1 because
    // the exponent has no digits, and "0,75" stops at the comma and gives 0. Text with no such
    // prefix gives 0, as does an underflow like 1e-999.
    const Case cases[] = {
        {"0.25", 0.25f},   {" \t0.25", 0.25f},  {"+0.25", 0.25f}, {"-.5", -0.5f},     {"2.5e-1", 0.25f},
        {"0.25abc", 0.25f}, {"0,75", 0.0f},     {"abc", 0.0f},    {"+-1", 0.0f},      {"1e", 1.0f},
        {"1e-999", 0.0f},   {"0.5\r", 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ov::test::TempFolder folder;
        // The text is placed both as the second wavelength and as the second factor, so one file
        // tests the number reading of the header and of the data lines.
        const Outcome read = readText(folder, std::string("n;i;400;") + c.text + "\nr15as15;x;0.5;" + c.text + "\n");
        ASSERT_FALSE(read.error) << *read.error;
        const std::vector<Read> samples = samplesOf(*read.measurement);
        ASSERT_EQ(samples.size(), 1u);
        const float wavelength = samples[0].wavelengths[1];
        const float factor = samples[0].factors[1];
        // Zero must come back exactly, in the factor too. Other factors pass through the stored
        // radiance and get a tolerance, while wavelengths are compared exactly in both branches.
        if (c.value == 0.0f) {
            EXPECT_EQ(wavelength, c.value);
            EXPECT_EQ(factor, c.value);
        } else {
            EXPECT_EQ(wavelength, c.value);
            EXPECT_NEAR(factor, c.value, 1e-6f);
        }
    }
}

// What atof reads as nan or inf (also by overflow, in double or in float) refuses the file, with
// the line and column of the first such field.
TEST(XembratDataFile, ValuesThatAreNotFiniteAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // 1e999 overflows a double, while -1e39 fits a double and overflows only as a float; both are
    // refused. The message quotes the field as written and counts the geometry as column 1. The
    // last row has no data line, so the header is checked on its own.
    const Case cases[] = {
        {"a nan value", "n;i;400;410\nr15as15;x;0.5;nan\n", "Value \"nan\" at line 2, column 4 is not a finite number"},
        {"an INF value", "n;i;400;410\nr15as15;x;0.5;0.5\nr45as45;x;INF;0.5\n",
         "Value \"INF\" at line 3, column 3 is not a finite number"},
        {"a double overflow", "n;i;400;410\nr15as15;x;1e999;0.5\n",
         "Value \"1e999\" at line 2, column 3 is not a finite number"},
        {"a float overflow", "n;i;400;410\nr15as15;x;-1e39;0.5\n",
         "Value \"-1e39\" at line 2, column 3 is not a finite number"},
        {"a wavelength nan", "n;i;400;nan\nr15as15;x;0.5;0.5\n", "Value \"nan\" at line 1, column 4 is not a finite number"},
        {"a wavelength inf", "n;i;inf;410\n", "Value \"inf\" at line 1, column 3 is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        const Outcome read = readText(folder, c.text);
        EXPECT_EQ(read.measurement, nullptr);
        ASSERT_TRUE(read.error);
        EXPECT_EQ(*read.error, c.message);
    }
}

TEST(XembratDataFile, ADecimalCommaLocaleChangesNothing) {
    const ov::test::TempFolder folder;
    const std::string text = spectraFile({"r15as15", "r45as45", "r45as110"});
    // The reference reading has to come before the locale is switched below, since the second one
    // is compared with it.
    const Outcome classic = readText(folder, text);
    ASSERT_FALSE(classic.error) << *classic.error;

    const utils::test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "localedef could not build de_DE";
    // Shows that the switch took effect: atof now stops at the point and gives 0 for "0.5".
    // Without this check the comparison could pass with the locale unchanged.
    ASSERT_EQ(std::atof("0.5"), 0.0) << "the C library now stops at the point";
    const Outcome comma = readText(folder, text);
    ASSERT_FALSE(comma.error) << *comma.error;
    const std::vector<Read> a = samplesOf(*classic.measurement), b = samplesOf(*comma.measurement);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].geometry, b[i].geometry);
        EXPECT_EQ(a[i].wavelengths, b[i].wavelengths);
        // Equality is exact here, because the same text read twice must give the same floats.
        EXPECT_EQ(a[i].factors, b[i].factors);
    }
}

TEST(XembratDataFile, AFolderOrAMissingFileIsNoHeader) {
    const ov::test::TempFolder folder;
    // Makes a folder that is itself named spectra.csv, so the path exists but holds no lines to
    // read.
    std::filesystem::create_directories(folder / "Sample A" / "spectra.csv");
    // Both paths must end in the same text as an empty file, because in neither case is there a
    // header line to read.
    for (const std::filesystem::path& path : {folder / "Sample A" / "spectra.csv", folder / "missing" / "spectra.csv"}) {
        SCOPED_TRACE(path.string());
        try {
            readXembratDataFile(ov::from_utf8(path.string()));
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot read Xembrat data header line");
        }
    }
}

TEST(XembratDataFile, TheNameIsTheFoldersLastElement) {
    const ov::test::TempFolder folder;
    // The folder name holds a space and a letter outside ASCII, so the test also shows that the
    // UTF-8 path comes back as the right wide characters in the name.
    const std::filesystem::path file = writeSpectraFile(folder / "Pänel 7", spectraFile({"r15as15"}));
    EXPECT_EQ(readXembratDataFile(ov::from_utf8(file.string()))->getName(), L"P\u00e4nel 7");
}

// Hostile bytes give a measurement or one of the five texts, never anything else.
TEST(XembratDataFile, HostileFiles) {
    std::string binary;
    // 131 is odd, so the formula runs through all 256 byte values before it repeats. The content
    // is the same on every run, and includes line feeds, separators and NUL bytes.
    for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
    std::string manyFields = "n;i";
    for (int i = 0; i < 20000; ++i) manyFields += ";" + std::to_string(400 + i);
    // The leading line feed ends the header line of manyFields, to which this text is appended.
    // Both have 20000 columns, so the file is valid and gives one sample.
    std::string manyValues = "\nr15as15;x";
    for (int i = 0; i < 20000; ++i) manyValues += ";0.5";
    std::string separators(1u << 20, ';');
    const std::string full = header(400, 710);
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::size_t> samples;  // none: one of the texts
    };
    // "\xc0\xb1" is an overlong form of '1', so a lenient decoder would turn that name into
    // r15as15; it must be refused. The literals are split because the next character would
    // otherwise join the hex escape. With "710;710", a line of one value drops one column and a
    // line of none drops the other, leaving two samples, the second without wavelengths; a third
    // line then has nothing left to drop and fails.
    const Case cases[] = {
        {"binary bytes", binary, std::nullopt},
        {"NUL bytes", std::string(4096, '\0'), std::nullopt},
        {"a NUL-filled data line", full + "\n" + std::string(1u << 16, '\0') + "\n", std::nullopt},
        {"a huge header line", "n;i;400;" + std::string(16u << 20, '5') + "\n", std::nullopt},
        {"a huge geometry name", full + "\n" + std::string(4u << 20, 'r') + ";x;" + values(32) + "\n", std::nullopt},
        {"thousands of fields", manyFields + manyValues + "\n", 1},
        {"only separators", separators, std::nullopt},
        {"invalid UTF-8 names", full + "\nr15\xff\xfe" + "as15;x;" + values(32) + "\n", std::nullopt},
        {"an overlong encoding", full + "\nr15as\xc0\xb1" + "5;x;" + values(32) + "\n", std::nullopt},
        {"NaN and huge numbers", "n;i;nan;1e300;-1e300\nr15as15;x;nan;1e300;-1e300\nr45as45;x;inf;-inf;1e-300\n",
         std::nullopt},
        {"wavelengths out of order", "n;i;700;400;550;400\nr15as15;x;1;2;3;4\n", 1},
        {"dropping 710 twice", "n;i;710;710\nr15as15;x;1\nr45as45;x\nr45as15\n", std::nullopt},
        {"a spectrum of no wavelengths", "n;i;710;710\nr15as15;x;1\nr45as45;x\n", 2},
        {"a lone 710 drops to nothing", "n;i;400;710\nr15as15;x;1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        const Outcome read = readText(folder, c.text);
        if (read.error) {
            // An error is right only in rows that expect no sample count, and its text must be one
            // of the reader's own. The assertion after this block covers the reverse, a file that
            // was read although it should have been refused.
            EXPECT_FALSE(c.samples) << *read.error;
            EXPECT_TRUE(isDataFileText(*read.error)) << *read.error;
            EXPECT_EQ(read.measurement, nullptr);
            continue;
        }
        ASSERT_TRUE(c.samples) << "read " << read.measurement->getNumSamples() << " samples";
        EXPECT_EQ(read.measurement->getNumSamples(), *c.samples);
    }
}

}  // namespace
}  // namespace KORVELT::import
