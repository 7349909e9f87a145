/*
 * Checks the helpers that turn node names into stored link names and back, along with unique
 * names, path splitting, number parsing and the version type. Escaping and unescaping are tested
 * as a pair where the stored form keeps all information, and unescaping alone on malformed input.
 * The version tests cover the table from feature codes to versions, raising a version to a
 * feature, text output and ordering.
 */
#include "axf/node_names.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "axf/version.h"

namespace axf {
namespace {

// Some characters are escaped only by position: a dot at the end but not in "na.me", and a dollar
// sign only before an opening bracket. Neighbouring escaped characters share one bracket, as in
// <U+00E4+00F6>. Control characters pass unchanged.
TEST(NodeNamesTest, EscapingGivesPureAsciiLinkNames) {
    struct Case {
        std::wstring name;
        std::string stored;
    };
    const Case cases[] = {
        {L"abc", "abc"},
        {L"a?b", "a<U+003F>b"},
        {L"name.", "name<U+002E>"},
        {L"na.me", "na.me"},
        {L"$", "$"},
        {L"$x", "$x"},
        {L"$(", "<U+0024>("},
        {L"$(A)", "<U+0024>(A)"},
        {L"a/b", "a<U+002F>b"},
        {L"K\u00F6ln", "K<U+00F6>ln"},
        {L"x.", "x<U+002E>"},
        {L"\u00E4\u00F6", "<U+00E4+00F6>"},
        {L"\u00E9\u20AC", "<U+00E9+20AC>"},
        {L"\U0001F600", "<U+1F600>"},
        {std::wstring{wchar_t(0xD800), L'a'}, "<U?>a"},
        {std::wstring{L'a', wchar_t(0xFFFD)}, "a<U?>"},
        {L"\x01\x1F\x7F", "\x01\x1F\x7F"},
        {L"root (x$(y))", "root (x<U+0024>(y))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeNodeName(c.name), c.stored);
        // A question mark in the stored form comes only from <U?>, which stands for a lone
        // surrogate or U+FFFD and has lost the original. Those rows cannot be turned back; a
        // question mark in the name itself is stored as <U+003F> and can.
        if (c.stored.find('?') == std::string::npos) {
            EXPECT_EQ(unescapeNodeName(c.stored), c.name) << c.stored;
        }
    }
}

TEST(NodeNamesTest, UnescapingIsLenientAndFollowsTheItemRule) {
    // Bytes outside ASCII are read as Windows-1252, so 0x80 becomes the euro sign and the
    // unassigned 0x81 becomes U+FFFD. Values past U+10FFFF also give U+FFFD. The row with a zero
    // byte passes its length explicitly, as the literal would otherwise end there; the name is cut
    // at that byte.
    struct Case {
        std::string stored;
        std::wstring name;
    };
    // An item is valid only when its digits end at '+', '>' or '?': without one the item gives
    // U+FFFD, and a byte that is none of them closes the run and is read as text.
    const Case cases[] = {
        {"<U+41>", L"A"},
        {"<U+0041", L"\uFFFD"},
        {"<U+0041x", L"\uFFFDx"},
        {"<U+110000>", L"\uFFFD"},
        {"<U?>", L"\uFFFD"},
        {"<Ux", L"<Ux"},
        {"<U+0041+0042>c", L"ABc"},
        {"\x80", L"\u20AC"},
        {"\xE9", L"\u00E9"},
        {"\x81", L"\uFFFD"},
        {std::string("a\0b", 3), L"a"},
    };
    for (const auto& c : cases) EXPECT_EQ(unescapeNodeName(c.stored), c.name) << c.stored;
}

TEST(NodeNamesTest, UniqueNames) {
    EXPECT_EQ(makeUniqueName("tmp", {"tmp", "tmp_1"}, "_"), "tmp_2");
    EXPECT_EQ(makeUniqueName("tmp", {}, "_"), "tmp");
    // The lowest free number is taken, not one past the highest: with "a/1" and "a/3" in use the
    // gap at 2 is filled.
    EXPECT_EQ(makeUniqueNameAmong("a", {"a", "a/1", "a/3"}, "/"), "a/2");
}

TEST(NodeNamesTest, SplitPath) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a//b\\c/", {"a", "b", "c"}},
        {"/", {}},
        {"", {}},
        {"\\\\server\\share", {"server", "share"}},
        {"x", {"x"}},
    };
    for (const auto& c : cases) {
        // Starts with an old entry to show that the output is cleared, even for "" and "/", which
        // yield no parts.
        std::vector<std::string> parts{"stale"};
        splitPath(c.text, parts);
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

// One leading plus sign and blanks are accepted, and text after the digits is ignored. A minus
// sign is an error instead of wrapping round to a huge value. 2^64 - 1 still fits; one more throws
// `out_of_range`, not `invalid_argument`.
TEST(NodeNamesTest, ParseIndex) {
    EXPECT_EQ(parseIndex(" +12"), 12u);
    EXPECT_EQ(parseIndex("12abc"), 12u);
    EXPECT_EQ(parseIndex("18446744073709551615"), 18446744073709551615u);
    for (const char* text : {"+-1", "abc", "", "++1", "-1"}) EXPECT_THROW(parseIndex(text), std::invalid_argument) << text;
    try {
        parseIndex("18446744073709551616");
        FAIL() << "2^64 must not parse";
    } catch (const std::out_of_range& e) {
        // Searching backwards from position 0 makes this a test for a prefix, so the type name
        // that ends the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("failed to interpret \"18446744073709551616\" as a number of type ", 0), 0u)
            << e.what();
    }
}

TEST(NodeNamesTest, DecimalNamesAndCodePage) {
    EXPECT_EQ(intToName(-5), "-5");
    EXPECT_EQ(indexToName(18446744073709551615u), "18446744073709551615");
    // The literal is split after \x80 because the following "a" would otherwise be read as another
    // hex digit.
    EXPECT_EQ(tryToWindows1252(L"\u20ACa\u00FF"), std::optional<std::string>("\x80" "a\xFF"));
    // U+FFFD goes to 0x81, the byte that unescaping turns into U+FFFD, so the pair survives a
    // round trip. A character outside the code page gives no result at all.
    EXPECT_EQ(tryToWindows1252(L"\uFFFD"), std::optional<std::string>("\x81"));
    EXPECT_EQ(tryToWindows1252(L"\u0100"), std::nullopt);
    EXPECT_EQ(latin1ToWide("\x80\xE9"), L"\u20AC\u00E9");
}

TEST(VersionTest, FeatureTableAndRaising) {
    struct Case {
        std::uint32_t code;
        AxFVersion version;
    };
    // Code 28 still maps to 1.100.0, while 29 falls back to 1.0.0.
    const Case cases[] = {{0, {1, 1, 0}},  {3, {1, 2, 0}},   {8, {1, 5, 1}},   {10, {1, 6, 1}}, {14, {1, 7, 1}},
                          {22, {1, 8, 0}}, {24, {1, 9, 0}},  {25, {1, 100, 0}}, {28, {1, 100, 0}}, {29, {1, 0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(AxFVersion::forFeature(c.code), c.version) << c.code;

    // Raising never lowers a version. For feature 3, which needs 1.2.0, 1.1.5 becomes 1.2.0 with
    // its revision replaced, while 2.0.0 is already above the 1.100.0 of feature 25 and stays.
    AxFVersion v{1, 2, 0};
    v.raiseToFeature(3);
    EXPECT_EQ(v, AxFVersion(1, 2, 0));
    v = {1, 1, 5};
    v.raiseToFeature(3);
    EXPECT_EQ(v, AxFVersion(1, 2, 0));
    v = {2, 0, 0};
    v.raiseToFeature(25);
    EXPECT_EQ(v, AxFVersion(2, 0, 0));
}

// The argument of `toString` decides whether the revision is shown. Parts compare as numbers, so
// the minor 100 is not sorted by its digits, and -1 is lower than 0.
TEST(VersionTest, TextAndOrder) {
    EXPECT_EQ(AxFVersion(1, 5, 1).toString(0), L"1.5");
    EXPECT_EQ(AxFVersion(1, 5, 1).toString(1), L"1.5.1");
    EXPECT_EQ(AxFVersion(-1, -1, -1).toString(1), L"-1.-1.-1");
    EXPECT_TRUE(AxFVersion::less({1, 9, 0}, {1, 9, 1}));
    EXPECT_TRUE(AxFVersion(1, 100, 0) > AxFVersion::current());
    EXPECT_FALSE(AxFVersion(-1, 0, 0) > AxFVersion(0, 0, 0));
    EXPECT_NE(AxFVersion(1, 0, 0), AxFVersion(1, 0, 1));
}

}  // namespace
}  // namespace axf
