// The number rule of the legacy header and its value readers, over small XML documents.
#include "processing/legacy/header_values.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "processing/legacy/number_parsing.h"

namespace KORVELT::legacy {
namespace {

using utils::parseDouble;
using utils::parseInt;
using utils::parseUInt64;

// A rejected text reads as 0, the same as a real zero. Leading blanks and one sign pass; a
// trailing blank, a second sign, a fraction or a hex prefix turns the whole text into 0.
TEST(NumberParsing, IntegersFollowTheOneNumberRule) {
    struct Case {
        const wchar_t* text;
        std::int32_t value;
    };
    // One past the largest value gives 0, not the limit, while the smallest value still parses. In
    // the last row a digit outside ASCII follows the 4, and the text must read neither as 4 nor as
    // 42.
    const Case cases[] = {
        {L" 42", 42},         {L"42 ", 0},           {L"+42", 42},          {L"+-1", 0},  {L"++1", 0},
        {L"+", 0},            {L"2147483647", 2147483647}, {L"2147483648", 0}, {L"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {L"", 0},             {L"   ", 0},           {L"1.5", 0},           {L"0x10", 0}, {L"4\u0662", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << '"' << ov::to_utf8(c.text) << '"';
}

// EXPECT_FALSE asks whether the result is empty, not whether the number is 0; the OrZero readers
// give up that difference.
TEST(NumberParsing, DoublesAreWholeOrEmpty) {
    EXPECT_EQ(parseDouble(L"1e3"), 1000.0);
    EXPECT_EQ(parseDouble(L"\t-0.25"), -0.25);
    EXPECT_FALSE(parseDouble(L"5mm"));
    EXPECT_FALSE(parseDouble(L"1\u0661"));  // a non-ASCII digit becomes "?"
    EXPECT_EQ(utils::parseDoubleOrZero(L"x"), 0.0);
    EXPECT_EQ(utils::parseDoubleOrZero("2.5"), 2.5);
    EXPECT_EQ(utils::parseDoubleOrZero("2.5 "), 0.0);
}

TEST(NumberParsing, UnsignedSixtyFourBitErrors) {
    struct Case {
        const wchar_t* text;
        std::uint64_t value;
        int error;
        bool complete;
    };
    // complete tells whether the text was used up: "7 " yields 7 without an error but leaves the
    // blank. One above 2^64 - 1 reports ERANGE, and a minus sign reports EINVAL, not a wrapped
    // huge value.
    const Case cases[] = {
        {L"18446744073709551615", 18446744073709551615u, 0, true},
        {L"18446744073709551616", 0, ERANGE, true},
        {L"-1", 0, EINVAL, false},
        {L"", 0, EINVAL, true},
        {L"7 ", 7, 0, false},
    };
    for (const Case& c : cases) {
        const auto r = parseUInt64(c.text);
        EXPECT_EQ(r.value, c.value) << ov::to_utf8(c.text);
        EXPECT_EQ(r.error, c.error) << ov::to_utf8(c.text);
        // After an error the flag is not compared, so the last column has no effect in those rows.
        if (c.error == 0) {
            EXPECT_EQ(r.complete, c.complete) << ov::to_utf8(c.text);
        }
    }
}

// One parsed document whose root element the readers get.
class ValueReaders : public testing::Test {
protected:
    // The fixture keeps the document so that the returned root outlives this call. Every parse
    // replaces it, so finish with one element before parsing the next text.
    const xercesc::DOMElement* parse(const std::string& xml) {
        document_ = xml::parseXmlString(xml);
        return xml::getRootElement(document_);
    }

private:
    XmlDocPtr document_;
};

TEST_F(ValueReaders, VectorsFromAttributesOrText) {
    // The missing y attribute reads as 0, not as an error.
    EXPECT_EQ(readVec3(parse(R"(<p x="1.5" z="-2"/>)")), (utils::Vector3f{1.5f, 0.0f, -2.0f}));
    EXPECT_EQ(readVec3(parse("<p>1 2\n3 </p>")), (utils::Vector3f{1, 2, 3}));
    EXPECT_EQ(readVec4(parse(R"(<d x="1" y="2" z="3" w="4"/>)")), (std::array<float, 4>{1, 2, 3, 4}));
    const utils::Matrix3f m = readMatrix3x3(parse("<m>1 2 3 4 5 6 7 8 9</m>"));
    EXPECT_EQ(m[1], 2.0f);
    EXPECT_EQ(m[8], 9.0f);

    struct Failure {
        const char* xml;
        const char* message;
    };
    // Too many numbers fail like none at all, while text that is no number has a message of its
    // own. Whole strings are compared, so a change of wording breaks the test.
    const Failure failures[] = {
        {"<p>1 2 3 4</p>", "Broken Vec3 in XML"},
        {"<p/>", "Broken Vec3 in XML"},
        {"<p>1 x 3</p>", "Meta data interpretation error: can't read floats"},
    };
    for (const Failure& f : failures) {
        try {
            readVec3(parse(f.xml));
            ADD_FAILURE() << f.xml;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.message) << f.xml;
        }
    }
    EXPECT_THROW(readVec4(parse("<d>1 2 3</d>")), std::runtime_error);
    EXPECT_THROW(readMatrix3x3(parse("<m>1 2 3</m>")), std::runtime_error);
}

TEST_F(ValueReaders, SpectralResponseRowsByChannel) {
    // Two responses on channel 1: row 0 stays zero, row 1 holds the later one (cut to the
    // wavelengths); a channel outside the rows is skipped, a short row is zero-filled.
    const ov::SpectrumArray response = readSpectralResponse(parse(R"(<r>
        <wavelengths>400 500 600</wavelengths>
        <response channel="1">1 2 3</response>
        <response channel="1">4 5 6 7</response>
        <response channel="7">9 9 9</response>
        <response channel="-1">9 9 9</response>
        <response>8</response>
    </r>)"));
    ASSERT_EQ(response.values.rows(), 5);
    ASSERT_EQ(response.values.cols(), 3);
    // The response without a channel attribute lands in row 0: its single 8 fills the first column
    // and the rest is zero.
    EXPECT_EQ(response.values(0, 0), 8.0f);
    EXPECT_EQ(response.values(0, 1), 0.0f);
    EXPECT_EQ(response.values(1, 0), 4.0f);
    EXPECT_EQ(response.values(1, 2), 6.0f);
    // Rows 2 to 4 must stay zero, so channels 7 and -1 were not moved into range. Absolute values
    // keep entries of opposite sign from cancelling in the sum.
    EXPECT_EQ(response.values.bottomRows(3).cwiseAbs().sum(), 0.0f);

    // Without responses the array is wholly empty; the spectrum reader keeps the wavelengths.
    const char* onlyWavelengths = "<r><wavelengths>400 500</wavelengths></r>";
    const ov::SpectrumArray empty = readSpectralResponse(parse(onlyWavelengths));
    EXPECT_EQ(empty.wavelengths.size(), 0);
    EXPECT_EQ(empty.values.size(), 0);
    const ov::SpectrumArray spectra = readSpectrumArray(parse(onlyWavelengths), L"spectrum");
    EXPECT_EQ(spectra.wavelengths.size(), 2);
    EXPECT_EQ(spectra.values.rows(), 0);
    EXPECT_EQ(readSpectrumArray(parse("<r><spectrum>1</spectrum></r>"), L"spectrum").wavelengths.size(), 0);

    // These rows carry no channel and follow document order; the 7 has no wavelength and is
    // dropped.
    const ov::SpectrumArray rows = readSpectrumArray(
        parse("<s><wavelengths>1 2 3</wavelengths><spectrum>1</spectrum><spectrum>4 5 6 7</spectrum></s>"), L"spectrum");
    ASSERT_EQ(rows.values.rows(), 2);
    EXPECT_EQ(rows.values(0, 0), 1.0f);
    EXPECT_EQ(rows.values(0, 2), 0.0f);
    EXPECT_EQ(rows.values(1, 2), 6.0f);
}

TEST_F(ValueReaders, ColorMatricesAndSettingsIgnoreCase) {
    // Element names and keys both match in any case, so the second matrix replaces the values of
    // the first and two entries remain, not three.
    const ColorMatrixMap matrices = readColorMatrices(parse(R"(<c>
        <colormatrix space="sRGB">1 0 0 0 1 0 0 0 1</colormatrix>
        <COLORMATRIX space="SRGB">2 0 0 0 2 0 0 0 2</COLORMATRIX>
        <colormatrix space="XYZ">3 0 0 0 3 0 0 0 3</colormatrix>
    </c>)"));
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices.at("srgb")[0], 2.0f);
    EXPECT_EQ(matrices.begin()->first, "sRGB");  // the key stays as first written

    const auto settings = xml::readAttributeMap(parse(R"(<p><setting name="SensorWidth" value="1024"/></p>)"),
                                                L"setting", L"name", L"value");
    EXPECT_TRUE(utils::hasSetting(settings, L"sensorwidth"));
    // The last argument is the fallback, returned for a name that is absent, as in the next check.
    EXPECT_EQ(utils::lookupSetting(settings, L"sensorwidth", L"2048"), L"1024");
    EXPECT_EQ(utils::lookupSetting(settings, L"SensorHeight", L"2048"), L"2048");
}

TEST_F(ValueReaders, FloatMatrixSizesComeFromTheFile) {
    utils::FloatMatrix m;
    readFloatMatrix(m, parse(R"(<matrix M="2" N="3">10 20 30 40</matrix>)"));
    ASSERT_EQ(m.rows, 2u);
    ASSERT_EQ(m.columns, 3u);
    // Values are stored by rows: 40 is number 3 counting from 0, and 3 = 1 * 3 + 0 puts it at row
    // 1, column 0.
    EXPECT_EQ(m.at(0, 2), 30.0f);
    EXPECT_EQ(m.at(1, 0), 40.0f);
    EXPECT_EQ(m.at(1, 2), 0.0f);  // not in the text
    // Only the error code counts: digits followed by other characters still give a size.
    readFloatMatrix(m, parse(R"(<matrix M="1x" N="2">5 6</matrix>)"));
    // The same matrix object is read into again; its former 2 x 3 size gives way to 1 x 2.
    EXPECT_EQ(m.rows, 1u);
    EXPECT_EQ(m.at(0, 1), 6.0f);

    struct Bad {
        const char* xml;
        // Picks the exception expected: true for std::out_of_range, false for
        // std::invalid_argument.
        bool outOfRange;
    };
    // 4294967296 is 2^32, so the product is 2^64, which wraps to 0 in 64 bits and would look like
    // an empty matrix if unchecked. The text of the 3 x 1 case has three characters, room for two
    // numbers at most, while the eleven characters of the 2 x 3 text above could have held six.
    const Bad bad[] = {
        {R"(<matrix N="3">1 2 3</matrix>)", false},
        {R"(<matrix M="-2" N="3">1 2 3</matrix>)", false},
        {R"(<matrix M="" N="3">1 2 3</matrix>)", false},
        {R"(<matrix M="18446744073709551616" N="1">1</matrix>)", true},
        // The product overflows, or asks for more numbers than the short text can hold.
        {R"(<matrix M="4294967296" N="4294967296">1 2</matrix>)", true},
        {R"(<matrix M="3" N="1">1 2</matrix>)", true},
    };
    for (const Bad& b : bad) {
        utils::FloatMatrix untouched;
        try {
            readFloatMatrix(untouched, parse(b.xml));
            ADD_FAILURE() << b.xml;
        } catch (const std::out_of_range& e) {
            // Neither exception class derives from the other, so the order of the two handlers
            // does not matter.
            EXPECT_TRUE(b.outOfRange) << b.xml;
            EXPECT_NE(std::string(e.what()).find("as a number of type unsigned long"), std::string::npos);
        } catch (const std::invalid_argument&) {
            EXPECT_FALSE(b.outOfRange) << b.xml;
        }
        // The matrix is new for each case, so an empty one here shows that the failed read left no
        // values behind.
        EXPECT_EQ(untouched.values.size(), 0u) << b.xml;
    }
}

}  // namespace
}  // namespace KORVELT::legacy
