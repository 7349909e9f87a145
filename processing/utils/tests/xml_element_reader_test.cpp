/*
 * Checks the XML reader on documents held in memory: trimming of texts and attributes, wide
 * characters, number conversion and the wording of errors. Failures surface as
 * FileFormatException, whose message wraps a shorter detail text. Where the wording matters the
 * tests catch the exception and compare its text; elsewhere the type is enough.
 */
#include "processing/utils/xml_element_reader.h"

#include <gtest/gtest.h>

#include "processing/utils/exceptions.h"

namespace Libraries::Basics::XML {
namespace {

using Exceptions::FileFormatException;

// Gives the message of a failed parse, or a marker text that matches none of the expected
// messages, so a parse that wrongly succeeds fails the caller's comparison. Other exception types
// pass through to the test framework.
std::wstring failureOf(const std::wstring& text) {
    XmlParser parser;
    try {
        parser.parse(text);
    } catch (const FileFormatException& e) {
        return e.getMessage();
    }
    return L"(parsed)";
}

TEST(XmlElementReaderTest, ProgressLine) {
    XmlParser parser;
    parser.parse(L"<progress percent='  50 '>  Step 2 of 5\n</progress>");
    const auto root = parser.getRootElement();
    EXPECT_EQ(root->getTagName(), L"progress");
    EXPECT_EQ(root->getAttribute(L"percent"), L"50");
    EXPECT_DOUBLE_EQ(root->getDoubleAttribute(L"percent"), 50.0);
    EXPECT_EQ(root->getText(), L"Step 2 of 5");
}

TEST(XmlElementReaderTest, WideTextAndDeclarations) {
    XmlParser parser;
    parser.parse(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Grüße name='Ωμέγα \U0001F600'><a>x</a>y</Grüße>");
    const auto root = parser.getRootElement();
    EXPECT_EQ(root->getTagName(), L"Grüße");
    EXPECT_EQ(root->getAttribute(L"name"), L"Ωμέγα \U0001F600");
    // The text of an element includes that of its children in document order: "x" from the inner
    // element, then "y".
    EXPECT_EQ(root->getText(), L"xy");
    // A second parse replaces the document.
    parser.parse(L"<other/>");
    EXPECT_EQ(parser.getRootElement()->getTagName(), L"other");
    EXPECT_EQ(parser.getRootElement()->getText(), L"");
}

TEST(XmlElementReaderTest, MissingAndInvalidAttributes) {
    XmlParser parser;
    parser.parse(L"<p percent='12,5' empty=''/>");
    const auto root = parser.getRootElement();
    try {
        root->getAttribute(L"missing");
        // Reached only if nothing was thrown; it also leaves the test, so the later checks don't
        // run.
        FAIL();
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.getMessage(), L"The file has an invalid format (Element \"p\" has no attribute \"missing\").");
        // The document came from a string, so there is no path to report.
        EXPECT_TRUE(e.getFilePath().empty());
    }
    try {
        root->getDoubleAttribute(L"percent");
        FAIL();
    } catch (const FileFormatException& e) {
        // The detail is the part that the full message puts in parentheses.
        EXPECT_EQ(e.getDetail(), L"The attribute \"percent\" of element \"p\" has an invalid double value \"12,5\"");
    }
    EXPECT_THROW(root->getDoubleAttribute(L"empty"), FileFormatException);
}

TEST(XmlElementReaderTest, NumberRule) {
    struct Row {
        const wchar_t* text;
        bool accepted;
        double value;
    };
    // Leading blanks and one sign are accepted, but the number must reach the end of the text:
    // "12.5 " fails for its trailing blank. 1e999 is too large for a double, and a superscript two
    // isn't a digit.
    for (const Row& row : {Row{L" 12.5", true, 12.5}, Row{L"+3", true, 3}, Row{L"1e2", true, 100},
                           Row{L"-0.25", true, -0.25}, Row{L"12.5 ", false, 0}, Row{L"12,5", false, 0},
                           Row{L"++1", false, 0}, Row{L"+-1", false, 0}, Row{L"+", false, 0}, Row{L"", false, 0},
                           Row{L"1e999", false, 0}, Row{L"1²", false, 0}}) {
        // No row expects -7, so an accepted text whose value was not stored fails the comparison
        // below.
        double value = -7;
        EXPECT_EQ(detail::readDouble(row.text, value), row.accepted) << row.text;
        if (row.accepted) {
            EXPECT_DOUBLE_EQ(value, row.value);
        }
    }
}

TEST(XmlElementReaderTest, ParseFailures) {
    const std::wstring unclosed = failureOf(L"<progress percent='1'>\n<a>");
    EXPECT_EQ(unclosed.rfind(L"The file has an invalid format (XML format error: ", 0), 0u) << unclosed;
    // Both elements are still open when the text ends on its second line. The column is left open
    // in the check.
    EXPECT_NE(unclosed.find(L" at line 2, column "), std::wstring::npos) << unclosed;
    EXPECT_EQ(unclosed.back(), L'.');

    EXPECT_NE(failureOf(L"").find(L"XML format error"), std::wstring::npos);
    EXPECT_NE(failureOf(L"not xml").find(L"XML format error"), std::wstring::npos);
}

TEST(XmlElementReaderTest, NoExternalEntitiesAndNoValidationErrors) {
    // No DTD: validation problems are not reported.
    XmlParser parser;
    parser.parse(L"<root undeclared='1'/>");
    EXPECT_EQ(parser.getRootElement()->getAttribute(L"undeclared"), L"1");
    // An external entity is never read: the parse fails instead.
    const std::wstring failure =
        failureOf(L"<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>");
    // Checking the message, not just the failure, shows that the parser itself refused the entity
    // reference.
    EXPECT_NE(failure.find(L"XML format error"), std::wstring::npos) << failure;
}

}  // namespace
}  // namespace Libraries::Basics::XML
