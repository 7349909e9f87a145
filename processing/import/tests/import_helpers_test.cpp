// Number parsing and its errors, common substrings, measurements found by name in a CxF file
// the test writes, and the image mean.
#include "processing/import/import_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/image/image.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"

namespace KORVELT::import {
namespace {

// Other is the starting value of a Result and also what remains when an exception of an unlisted
// type was thrown.
enum class Outcome { Value, InvalidArgument, OutOfRange, SystemError, Other };

struct Result {
    Outcome outcome = Outcome::Other;
    std::string message;
    int value = 0;
    int code = 0;  // of a std::system_error
};

// Turns the end of a call, by value or by exception, into data that the table tests can compare.
// An unlisted exception is swallowed and leaves Other, so the row fails at its comparison and the
// remaining rows still run.
Result run(const std::function<int()>& f) {
    Result r;
    try {
        r.value = f();
        r.outcome = Outcome::Value;
    } catch (const std::invalid_argument& e) {
        // The braces build a whole new Result, so the members not named go back to their defaults
        // and value is 0 after an error.
        r = {Outcome::InvalidArgument, e.what()};
    } catch (const std::out_of_range& e) {
        r = {Outcome::OutOfRange, e.what()};
    } catch (const std::system_error& e) {
        r = {Outcome::SystemError, e.what(), 0, e.code().value()};
        // Checked here for every system_error that passes through, because the bare number in code
        // means something only together with its category.
        EXPECT_EQ(e.code().category(), std::generic_category());
    } catch (...) {
    }
    return r;
}

// Expects the quoted text already in UTF-8, as the parser puts it in its message.
std::string intError(const std::string& quoted) {
    return "failed to interpret \"" + quoted + "\" as a number of type int";
}

TEST(ParseIntTest, NumberRuleAndErrors) {
    struct Row {
        const wchar_t* text;
        Outcome outcome;
        int value;
    };
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int and
    // the minus sign is applied afterwards. A value that is too large wins over characters behind
    // it: the twenty nines followed by x are out of range, not invalid.
    const Row rows[] = {
        {L" 42", Outcome::Value, 42},
        {L"+42", Outcome::Value, 42},
        {L"\t\n -17", Outcome::Value, -17},
        {L"-0", Outcome::Value, 0},
        {L"007", Outcome::Value, 7},
        {L"2147483647", Outcome::Value, 2147483647},
        {L"-2147483648", Outcome::Value, -2147483647 - 1},
        // No digits: code 22.
        {L"++42", Outcome::InvalidArgument, 0},
        {L"+-42", Outcome::InvalidArgument, 0},
        {L"", Outcome::InvalidArgument, 0},
        {L"   ", Outcome::InvalidArgument, 0},
        {L"+", Outcome::InvalidArgument, 0},
        {L"-", Outcome::InvalidArgument, 0},
        {L"+ 4", Outcome::InvalidArgument, 0},
        {L"\u0664\u0662", Outcome::InvalidArgument, 0},  // Arabic-Indic digits read as "??"
        {L"\uFF14", Outcome::InvalidArgument, 0},        // a full-width digit
        // Out of range: code 34.
        {L"2147483648", Outcome::OutOfRange, 0},
        {L"-2147483649", Outcome::OutOfRange, 0},
        {L"99999999999999999999x", Outcome::OutOfRange, 0},
        // Characters after the digits: code 0.
        {L"12a", Outcome::InvalidArgument, 0},
        {L"42 ", Outcome::InvalidArgument, 0},
        {L"4\u00B2", Outcome::InvalidArgument, 0},
        {L"1.5", Outcome::InvalidArgument, 0},
    };
    // A failed row is compared by outcome and message, not by its value. Codes 22 and 0 lead to
    // the same exception type and text, so the grouping in the table is not visible in the
    // results.
    for (const Row& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.text));
        const Result r = run([&] { return parseInt(row.text); });
        EXPECT_EQ(r.outcome, row.outcome);
        if (row.outcome == Outcome::Value)
            EXPECT_EQ(r.value, row.value);
        else
            EXPECT_EQ(r.message, intError(ov::to_utf8(row.text)));
    }
    // The message is spelled out once in full, so an error in the intError helper could not hide
    // behind the rows that use it.
    EXPECT_EQ(run([] { return parseInt(L"2147483648"); }).message, "failed to interpret \"2147483648\" as a number of type int");
}

TEST(ParseIntTest, ThrowersByCodeAndType) {
    // The code picks the exception: 0 and 22 give invalid_argument, 34 gives out_of_range, and 33
    // stands for any other code and gives system_error. The type changes nothing but the word at
    // the end of the text.
    struct Row {
        int code;
        bool isFloat;
        Outcome outcome;
        std::string message;
    };
    // The text is quoted in UTF-8, a lone surrogate as its three-byte form.
    const std::wstring text = L"Gr\u00FC\u00DFe \U0001F600 \xD800";
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows; without the split, \x9F and e would be read as one escape.
    const std::string quoted = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xED\xA0\x80";
    const Row rows[] = {
        {0, false, Outcome::InvalidArgument, intError(quoted)},
        {22, false, Outcome::InvalidArgument, intError(quoted)},
        {34, false, Outcome::OutOfRange, intError(quoted)},
        {22, true, Outcome::InvalidArgument, "failed to interpret \"" + quoted + "\" as a number of type float"},
        {34, true, Outcome::OutOfRange, "failed to interpret \"" + quoted + "\" as a number of type float"},
        {33, true, Outcome::SystemError, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The return type is written out because the body has no return statement. It would
        // otherwise be deduced as void, and the lambda could not be passed as a function returning
        // int.
        const Result r = run([&]() -> int {
            if (row.isFloat) throwWideNumberFormatError<float>(row.code, text);
            throwWideNumberFormatError<int>(row.code, text);
        });
        EXPECT_EQ(r.outcome, row.outcome);
        if (row.outcome == Outcome::SystemError) {
            EXPECT_EQ(r.code, row.code);
            // rfind with position 0 tests for a prefix. std::system_error adds its own description
            // of the code after the given text, so the end of the message is not compared.
            EXPECT_EQ(r.message.rfind("failed to interpret \"" + quoted + "\" as a number of type float", 0), 0u)
                << r.message;
        } else {
            EXPECT_EQ(r.message, row.message);
        }
    }
}

TEST(LongestCommonSubstringTest, FirstLongestWins) {
    struct Row {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* expected;
    };
    // In the first row the common part is "_Wood" with five characters, longer than the single i
    // that "Trims" and "Plain" share. No common character, or an empty text on either side, gives
    // an empty result and no error.
    const Row rows[] = {
        {L"Trims_Wood", L"Plain_Wood", L"_Wood"},
        {L"abc", L"xyz", L""},
        {L"abab", L"ab", L"ab"},
        {L"", L"abc", L""},
        {L"abc", L"", L""},
        // "ab" and "xy" tie: the earlier start in the first wins, wherever the second has it.
        {L"xyab", L"abxy", L"xy"},
        {L"abxy", L"xyab", L"ab"},
        {L"Bl\u00E4u \U0001F600!", L"x\U0001F600!", L"\U0001F600!"},  // code points, not units
        {L"same", L"same", L"same"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.first) + " / " + ov::to_utf8(row.second));
        EXPECT_EQ(longestCommonSubstring(row.first, row.second), row.expected);
    }
    // "ab" occurs twice in the first: the one from position 0 is taken.
    const std::wstring first = L"abab";
    const std::wstring found = longestCommonSubstring(first, L"ab");
    EXPECT_EQ(first.find(found), 0u);
}

// A CxF3 file with measurements of these names, read back through the factory.
std::unique_ptr<cxf::CxFReadAdaptor> writtenCxF(const ov::test::TempFolder& folder,
                                                std::initializer_list<const wchar_t*> names) {
    const auto writer = cxf::createCxFWriteAdaptor(cxf::CxFVersion::CxF3);
    EXPECT_NE(writer, nullptr);
    const auto meter = std::make_shared<ov::measurement::SingleAngleDeviceDescription>(L"Meter", L"1", L"");
    // Numbers the measurements m0, m1 and so on, so they differ in this text even when two have
    // the same name.
    int id = 0;
    for (const wchar_t* name : names)
        writer->addMeasurement(ov::measurement::Measurement(meter, L"m" + std::to_wstring(id++), name));
    // The file name is fixed, so a second call with the same folder writes over the file of the
    // first.
    const std::wstring path = ov::from_utf8((folder / "named.cxf").string());
    writer->writeFile(path);
    return cxf::createCxFReadAdaptor(path);
}

TEST(FindNamedIndexTest, WideAndPlainAsciiNames) {
    ov::test::TempFolder folder;
    // The indices are 0 "Plain", 1 "Müller", 2 "plain" and 3 "Plain" again. The repeat shows that
    // the search stops at the first match, and the lower-case one that letter case counts.
    const auto adaptor = writtenCxF(folder, {L"Plain", L"M\u00FCller", L"plain", L"Plain"});
    ASSERT_NE(adaptor, nullptr);
    ASSERT_EQ(adaptor->getNumMeasurements(), 4u);
    ASSERT_EQ(adaptor->getMeasurementName(1), L"M\u00FCller");

    EXPECT_EQ(findNamedIndex(*adaptor, std::wstring(L"Plain")), 0u) << "the first of two";
    EXPECT_EQ(findNamedIndex(*adaptor, std::wstring(L"plain")), 2u) << "case-sensitive";
    EXPECT_EQ(findNamedIndex(*adaptor, std::wstring(L"M\u00FCller")), 1u);
    EXPECT_EQ(findNamedIndex(*adaptor, std::wstring(L"M?ller")), std::nullopt);
    EXPECT_EQ(findNamedIndex(*adaptor, std::wstring(L"Absent")), std::nullopt);

    // For a narrow name, the stored name is compared with '?' in place of its character outside
    // ASCII, so "M?ller" finds index 1. The UTF-8 spelling in the next line finds nothing, and in
    // the wide form '?' matches just itself.
    EXPECT_EQ(findNamedIndex(*adaptor, std::string("M?ller")), 1u) << "the narrow form compares '?'";
    EXPECT_EQ(findNamedIndex(*adaptor, std::string("M\xC3\xBCller")), std::nullopt);
    EXPECT_EQ(findNamedIndex(*adaptor, std::string("plain")), 2u);

    // A file without measurements still gives an adaptor. The search then returns an empty
    // optional, which must not be confused with index 0.
    const auto empty = writtenCxF(folder, {});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(findNamedIndex(*empty, std::wstring(L"Plain")), std::nullopt);
    EXPECT_EQ(findNamedIndex(*empty, std::string("Plain")), std::nullopt);
}

TEST(ImageMeanTest, DoubleSumOverEveryValue) {
    ov::Image<float> pair(ov::ImageDimensions(2, 1, 1, 1));
    pair.data()[0] = 1.0f;
    pair.data()[1] = 2.0f;
    EXPECT_EQ(utils::imageMean(pair), 1.5);

    // Channels and slices count alike; the sum is formed in double.
    ov::Image<float> wide(ov::ImageDimensions(1, 2, 2, 1));
    // Near 1.0e8 neighbouring floats are 8 apart, so in float the first 1 would be lost: the sum
    // would end at 1 and the mean at 0.25. In double the sum is 2, and 2 / 4 gives 0.5.
    const float values[] = {1.0e8f, 1.0f, -1.0e8f, 1.0f};
    for (int i = 0; i < 4; ++i) wide.data()[i] = values[i];
    EXPECT_EQ(utils::imageMean(wide), 0.5);

    // An image without values has no mean, and the result is NaN instead of an exception. Callers
    // have to test for it with isnan, as NaN does not compare equal to itself.
    EXPECT_TRUE(std::isnan(utils::imageMean(ov::Image<float>())));
}

}  // namespace
}  // namespace KORVELT::import
