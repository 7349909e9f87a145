// Document values from text and type keys, dates, and the bool, float and text readings.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>

#include "axf/document_value.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

struct FromTextCase {
    std::wstring text;
    std::wstring typeKey;
    AxFDocValue expected;
    std::wstring info;  // the info line logged, if any
};

TEST(DocValueText, FromTextByTypeKeyOrGuess) {
    const FromTextCase cases[] = {
        {L"YES", L"boolean", true, L""},
        {L"True", L"BOOLEAN", true, L""},
        {L"no", L"Boolean", false, L""},
        {L"FALSE", L"Boolean", false, L""},
        {L"maybe", L"Boolean", false, L""},
        {L"1", L"Boolean", true, L""},
        {L"2", L"Boolean", false, L""},
        {L"abc", L"Decimal", 0.0f, L""},
        {L" 2.5", L"decimal", 2.5f, L""},
        {L"+7", L"Integer", 7, L""},
        {L"7.5", L"Integer", 0, L""},
        {L" any text ", L"ENUMERATION", L" any text ", L""},
        {L"12", L"String", L"12", L""},
        // only ASCII letters fold: a capital dotted I is no "I"
        {L"1", L"\u0130nteger", 1.0f, L""},
        {L"12", L"", 12.0f, L""},
        {L"1", L"Vec2D", 1.0f, L""},
        {L"word", L"", L"word", L""},
        {L"2021-03-04 05:06:07", L"", L"2021-03-04T05:06:07",
         L"recognized 2021-03-04 05:06:07 as date and converted to iso standard 2021-03-04T05:06:07"},
        {L"2021-03-04T05:06:07", L"", L"2021-03-04T05:06:07",
         L"recognized 2021-03-04T05:06:07 as date and converted to iso standard 2021-03-04T05:06:07"},
        {L"2021/03/04 05:06:07", L"", L"2021-03-04T05:06:07",
         L"recognized 2021/03/04 05:06:07 as date and converted to iso standard 2021-03-04T05:06:07"},
        {L"04-03-2021", L"", L"2021-03-04T00:00:00",
         L"recognized 04-03-2021 as date and converted to iso standard 2021-03-04T00:00:00"},
        {L"2021/03/04", L"", L"2021/03/04", L""},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        const AxFDocValue value = AxFDocValue::fromText(c.text, c.typeKey);
        EXPECT_EQ(value.getTypeKeyName(), c.expected.getTypeKeyName()) << ov::to_utf8(c.text);
        EXPECT_TRUE(value == c.expected) << ov::to_utf8(c.text);
        const auto lines = log.lines();
        if (c.info.empty()) {
            EXPECT_TRUE(lines.empty()) << ov::to_utf8(c.text) << "\n" << log.dump();
        } else {
            ASSERT_EQ(lines.size(), 1u) << log.dump();
            EXPECT_EQ(lines[0].severity, L"info");
            EXPECT_EQ(lines[0].text, c.info);
        }
    }
}

TEST(DocValueText, DatesReadByTheFirstFittingForm) {
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    struct Case {
        std::wstring text;
        std::optional<std::string> expected;  // time_from_string form
    };
    const Case cases[] = {
        {L"2021-03-04T05:06:07", "2021-03-04 05:06:07"},
        {L"2021-03-04 05:06:07", "2021-03-04 05:06:07"},
        {L"2021/03/04 05:06:07", "2021-03-04 05:06:07"},
        {L"04-03-2021", "2021-03-04 00:00:00"},
        // text after the last field is not looked at
        {L"04-03-2021 and more", "2021-03-04 00:00:00"},
        {L"2021-03-04 05:06:07 trailing", "2021-03-04 05:06:07"},
        {L"2021/03/04", std::nullopt},
        {L"2021-13-04 05:06:07", std::nullopt},
        {L"40-03-2021", std::nullopt},
        {L"-", std::nullopt},
        {L"a-b:c", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        ptime out(boost::date_time::not_a_date_time);
        const bool read = parseDocDate(c.text, out);
        EXPECT_EQ(read, c.expected.has_value()) << ov::to_utf8(c.text);
        if (c.expected) {
            EXPECT_EQ(out, time_from_string(*c.expected)) << ov::to_utf8(c.text);
        } else {
            EXPECT_TRUE(out.is_special()) << ov::to_utf8(c.text);
        }
    }
}

TEST(DocValueText, BoolFloatAndTextReadings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        AxFDocValue value;
        std::optional<bool> boolean;
        std::optional<float> decimal;
        std::wstring text;
    };
    const Case cases[] = {
        {"bool", true, true, 1.0f, L"1"},
        {"int", 3, true, 3.0f, L"3"},
        {"zero", 0, false, 0.0f, L"0"},
        {"nan", nan, true, std::nullopt, L"nan"},
        {"half", L"0.5", std::nullopt, 0.5f, L"0.5"},
        {"one", L"1", true, 1.0f, L"1"},
        {"word", L"word", std::nullopt, std::nullopt, L"word"},
        {"array", std::vector<float>{1}, std::nullopt, std::nullopt, L"[1]"},
        {"size", AxFDocSizeInt{640, 480}, std::nullopt, std::nullopt, L"640 x 480"},
    };
    for (const auto& c : cases) {
        bool b = false;
        EXPECT_EQ(c.value.toBool(b, true), c.boolean.has_value()) << c.label;
        EXPECT_EQ(b, c.boolean.value_or(true)) << c.label;
        float f = 0;
        EXPECT_EQ(c.value.toFloat(f, -1.0f), c.decimal.has_value() || std::string(c.label) == "nan") << c.label;
        if (c.decimal) {
            EXPECT_EQ(f, *c.decimal) << c.label;
        } else if (std::string(c.label) != "nan") {
            EXPECT_EQ(f, -1.0f) << c.label;
        }
        std::wstring text;
        EXPECT_TRUE(c.value.toText(text));
        EXPECT_EQ(text, c.text) << c.label;
    }
}

TEST(DocValueText, TypeKeysInIndexOrder) {
    const std::pair<AxFDocValue, const wchar_t*> cases[] = {
        {true, L"Boolean"},
        {1, L"Integer"},
        {1.0f, L"Decimal"},
        {std::vector<std::int32_t>{}, L"ArrayInt1D"},
        {std::vector<float>{}, L"ArrayDec1D"},
        {AxFDocArray2D(), L"ArrayDec2D"},
        {AxFDocArray3D(), L"ArrayDec3D"},
        {AxFDocFloatArray(), L"MultiDimArrayFloat"},
        {L"", L"String"},
        {std::vector<std::wstring>{}, L"ArrayString"},
        {AxFDocMat33{}, L"Mat33"},
        {AxFDocVec3{}, L"Vec2D"},
        {AxFDocSizeInt{}, L"SizeInt"},
    };
    std::size_t index = 0;
    for (const auto& [value, key] : cases) {
        EXPECT_EQ(value.index(), index++);
        EXPECT_EQ(value.getTypeKeyName(), key);
    }
    EXPECT_EQ(AxFDocValue().index(), AxFDocValue::Boolean);
    EXPECT_TRUE(AxFDocValue() == AxFDocValue(false));
}

}  // namespace
}  // namespace axf
