/*
 * Parses float lists from wide text, directly and from an XML element, and compares the results
 * exactly. White space is the one separator accepted.
 */
#include "processing/utils/float_list.h"

#include <gtest/gtest.h>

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
        // The 7 must still come first afterwards.
        std::vector<float> values{7.0f};  // appended to
        readFloatList(c.text, values);
        std::vector<float> expected{7.0f};
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(values, expected);
    }
    // Each text starts with a valid number, so the error arises from what follows it; commas and
    // semicolons do not separate.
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
    // The element's line breaks and indentation reach the parser as white space.
    const XmlDocPtr document = xml::parseXmlString("<w>\n  400 500\n  600\n</w>");
    EXPECT_EQ(readFloatListOrThrow(xml::getRootElement(document)), (std::vector<float>{400, 500, 600}));
}

}  // namespace
}  // namespace KORVELT::utils
