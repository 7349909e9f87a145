// Typed property lists: entry lookup across tags, writers that keep a found entry's form, the
// readers' change reports, and the number rule under them.
#include "processing/metadata/typed_property_lists.h"

#include <cmath>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

namespace KORVELT::xml {
namespace {

// Each test parses its own entries into a small settings element. The raw `list` pointer leads
// into the tree that `document` holds, so parse() has to renew both together, and a pointer from
// an earlier parse must not be used afterwards.
struct ListFixture : ::testing::Test {
    XmlDocPtr document;
    xercesc::DOMElement* list = nullptr;
    void parse(const std::string& text) {
        document = parseXmlString("<settings>" + text + "</settings>");
        list = getRootElement(document);
    }
    std::string serialized() const {
        const std::string text = serializeUtf8(document);
        return text.substr(text.find("<settings"));
    }
};

TEST_F(ListFixture, WritersKeepAFoundEntryAndAppendNewOnes) {
    parse("<int name='Count' value='3'/><bool name='Flag'>1</bool><string name='s'>x</string>");
    // The lookup ignores case, so "count" finds the entry named Count. The writer keeps the int
    // tag and the value attribute although 0.1 is no integer: the form of a found entry wins over
    // the type of the new value.
    xercesc::DOMElement* count = writeNumberEntry(list, L"count", 0.1);
    EXPECT_EQ(getTagName(count), L"int");
    EXPECT_EQ(getAttribute(count, L"value", L""), L"0.1");
    EXPECT_EQ(getTagName(writeNumberEntry(list, L"FLAG", 0)), L"bool");
    EXPECT_EQ(getTagName(writeStringEntry(list, L"count", L"text")), L"int");  // strings find numbers too

    // No entry is named Scale yet, so a new one is appended. It gets the float tag, keeps the
    // spelling of the name and holds its number as text, not in a value attribute.
    xercesc::DOMElement* added = writeNumberEntry(list, L"Scale", 0.25);
    EXPECT_EQ(getTagName(added), L"float");
    EXPECT_EQ(getAttribute(added, L"name", L""), L"Scale");
    EXPECT_EQ(getText(added, false), L"0.25");
    // The two writers format differently: a vec3 has six fixed decimals (0.5 becomes 0.500000),
    // while a mat33 uses the short form (0.1 stays 0.1).
    EXPECT_EQ(getText(writeVec3Entry(list, L"v", 0.5, 1, 2), false), L"0.500000;1.000000;2.000000");
    EXPECT_EQ(getText(writeMat33Entry(list, L"m", {1, 0.1, 0, 0, 1, 0, 0, 0, -2.5}), false),
              L"1;0.1;0;0;1;0;0;0;-2.5");
    EXPECT_EQ(getText(writeNumberEntry(list, L"n", std::nan("")), false), L"nan");
    // The tag list is split at the bar, and both the name and one of the tags must match. "v"
    // exists as a vec3, so the same name with only float allowed gives null.
    EXPECT_EQ(findTypedEntry(list, L"V", L"mat33|vec3"), findChildElement(list, L"vec3"));
    EXPECT_EQ(findTypedEntry(list, L"v", L"float"), nullptr);
}

TEST_F(ListFixture, ReadersAssignAndReportChanges) {
    // The entries cover the stored forms the readers must accept: blanks around a number, an empty
    // item between semicolons, a value attribute instead of text, and UTF-8 bytes beyond ASCII.
    parse("<float name='a'> 1 </float><bool name='b'>true</bool><vec3 name='v'>1;;2;3</vec3>"
          "<vec3 name='short'>1;2</vec3><mat33 name='m' value='1;2;3;4;5;6;7;8;9'/><string name='t'>A\xC3\xA9\xE2\x82\xAC</string>"
          "<float name='nan'>nan</float><floats name='f'>4;5;6</floats>");
    double number = 0;
    xercesc::DOMElement* found = nullptr;
    // The blanks around 1 are ignored, and the result is true because 0 became 1. The optional
    // last argument receives the element that was found.
    EXPECT_TRUE(readNumberEntry(list, L"A", number, true, &found));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(getTagName(found), L"float");
    EXPECT_FALSE(readNumberEntry(list, L"a", number, true));  // unchanged
    number = 5;
    EXPECT_FALSE(readNumberEntry(list, L"a", number, false));  // assigned, not reported
    EXPECT_EQ(number, 1);
    // `found` still points to entry a from the first read, so the null checked below shows that a
    // failed lookup resets it.
    EXPECT_FALSE(readNumberEntry(list, L"missing", number, true, &found));
    EXPECT_EQ(found, nullptr);
    // A bool entry does count as a number entry, so the lookup succeeds and the text "true" then
    // fails as a number. A bad value throws, while a missing entry just returns false.
    EXPECT_THROW(readNumberEntry(list, L"b", number, true), std::invalid_argument);
    EXPECT_TRUE(readNumberEntry(list, L"nan", number, true));
    EXPECT_TRUE(readNumberEntry(list, L"nan", number, true));  // NaN always counts as changed

    std::array<double, 3> vector = {9, 9, 9};
    // The empty item in "1;;2;3" is dropped, which leaves exactly the three values needed.
    EXPECT_TRUE(readVec3Entry(list, L"v", vector, true));
    EXPECT_EQ(vector, (std::array<double, 3>{1, 2, 3}));
    try {
        // "1;2" gives two values. The throw must come before the assignment, because the target is
        // expected to keep 1, 2, 3 below.
        readVec3Entry(list, L"short", vector, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Entry for vec3 does not contain three values");
    }
    EXPECT_EQ(vector, (std::array<double, 3>{1, 2, 3}));

    std::array<double, 9> matrix{};
    // With the last flag set the matrix is transposed on reading: the rows 1 2 3, 4 5 6, 7 8 9 are
    // stored as 1 4 7, 2 5 8, 3 6 9.
    EXPECT_TRUE(readMat33Entry(list, L"m", matrix, true, true));
    EXPECT_EQ(matrix, (std::array<double, 9>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    // The second read finds no change, so the comparison uses the transposed values. Comparing the
    // raw 1 2 3 order with the stored 1 4 7 would report a change on each read.
    EXPECT_FALSE(readMat33Entry(list, L"m", matrix, true, true));
    EXPECT_FALSE(readMat33Entry(list, L"v", matrix, true, false));  // a vec3 entry is no mat33 entry
    try {
        // The floats tag is accepted here, unlike vec3 above, so this entry gets as far as the
        // count check and fails there with three values instead of nine.
        readMat33Entry(list, L"f", matrix, true, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Entry for mat33 does not contain nine values");
    }
    EXPECT_TRUE(readVec3Entry(list, L"f", vector, true));  // "floats" serves both
    EXPECT_EQ(vector, (std::array<double, 3>{4, 5, 6}));

    std::wstring text;
    EXPECT_TRUE(readStringEntry(list, L"T", text, true));
    EXPECT_EQ(text, L"A\u00e9\u20ac");
    EXPECT_TRUE(readStringEntry(list, L"m", text, true));  // mat33 entries read as text too
    EXPECT_EQ(text, L"1;2;3;4;5;6;7;8;9");
    std::string latin1;
    // Latin-1 has é as the single byte E9 but no euro sign, which becomes a question mark instead
    // of an error.
    EXPECT_TRUE(readLatin1StringEntry(list, L"t", latin1, true));
    EXPECT_EQ(latin1, "A\xE9?");
}

TEST_F(ListFixture, AttributeReadersAndWriter) {
    parse("<e a=' 2.5 ' s='text' empty=''/>");
    xercesc::DOMElement* e = findChildElement(list, L"e");
    float value = 0;
    EXPECT_TRUE(readFloatAttribute(e, L"a", value, true));
    EXPECT_EQ(value, 2.5f);
    EXPECT_FALSE(readFloatAttribute(e, L"missing", value, true));
    EXPECT_THROW(readFloatAttribute(e, L"s", value, true), std::invalid_argument);
    std::wstring text = L"keep";
    EXPECT_FALSE(readStringAttribute(e, L"missing", text, true));
    EXPECT_EQ(text, L"keep");
    // An empty attribute is a value like any other and replaces "keep"; a missing one leaves the
    // variable as it was.
    EXPECT_TRUE(readStringAttribute(e, L"empty", text, true));
    EXPECT_EQ(text, L"");
    // The float is written in its short form, 0.1, and not with the digits it gains as a double
    // (0.100000001...).
    setFloatAttribute(e, L"f", 0.1f);
    EXPECT_EQ(getAttribute(e, L"f", L""), L"0.1");
}

TEST(TypedListNumbers, ParseTheWholeText) {
    struct Case {
        const wchar_t* text;
        double value;  // 0 marks a failure, with the exception kind below
        int kind;      // 0 none, 1 invalid_argument, 2 out_of_range
    };
    // Leading blanks and a single sign are allowed, but the number must reach the end of the text:
    // "2.5 " fails, so a caller whose text may end in blanks has to trim it first.
    const Case cases[] = {
        {L"  +2.5", 2.5, 0}, {L"-1e3", -1000, 0}, {L"+-2", 0, 1}, {L"2.5x", 0, 1},
        {L"2.5 ", 0, 1},     {L"", 0, 1},         {L"1e999", 0, 2}, {L"\u00b12", 0, 1},
    };
    for (const Case& c : cases) {
        switch (c.kind) {
            case 0: EXPECT_EQ(parseDouble(c.text), c.value); break;
            case 1: EXPECT_THROW(parseDouble(c.text), std::invalid_argument); break;
            default: EXPECT_THROW(parseDouble(c.text), std::out_of_range); break;
        }
    }
    try {
        // 1e39 is a normal double but lies above the largest float, about 3.4e38, so the range is
        // checked against the target type, which the message also names.
        parseFloat(L"1e39");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "failed to interpret \"1e39\" as a number of type float");
    }
    // Empty tokens are dropped at the start, in the middle and at the end, so the position of a
    // token says nothing about empty items before it.
    EXPECT_EQ(tokenize(L";;a;b;;c;", L";"), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_TRUE(tokenize(L";;", L";").empty());
}

}  // namespace
}  // namespace KORVELT::xml
