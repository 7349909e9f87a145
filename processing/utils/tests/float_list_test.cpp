#include "processing/utils/float_list.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

#include "processing/metadata/xml_helpers.h"

namespace KORVELT::utils {
namespace {

TEST(FloatList, NumbersSeparatedByWhiteSpace) {
    struct Case {
        const wchar_t* text;
        std::vector<float> values;
    };
    const Case cases[] = {
        {L"1 2 3", {1, 2, 3}},
        {L"1 2 3 ", {1, 2, 3}},
        {L"\n 400.5\t-1e2\n", {400.5f, -100.0f}},
        {L"", {}},
        {L"   ", {}},
    };
    for (const Case& c : cases) {
        std::vector<float> values{7.0f};  // appended to
        readFloatList(c.text, values);
        std::vector<float> expected{7.0f};
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(values, expected);
    }
    for (const wchar_t* bad : {L"1 x 3", L"1,2,3", L"1;2"}) {
        std::vector<float> values;
        try {
            readFloatList(bad, values);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Meta data interpretation error: can't read floats");
        }
    }
}

TEST(FloatList, ElementTextUntrimmed) {
    const XmlDocPtr document = xml::parseXmlString("<w>\n  400 500\n  600\n</w>");
    EXPECT_EQ(readFloatListOrThrow(xml::getRootElement(document)), (std::vector<float>{400, 500, 600}));
}

TEST(FloatList, TheProcessLocaleDoesNotMatter) {
    // A locale with a decimal comma, when the system has one; the reading never consults it.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::vector<float> values;
    readFloatList(L"0.5 1.25", values);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(values, (std::vector<float>{0.5f, 1.25f})) << (switched ? "de_DE" : "C");
}

}  // namespace
}  // namespace KORVELT::utils
