/*
 * Checks escaping, single-byte conversion and text encoding against literal expected strings. Most
 * tests run tables of inputs through one function, or through a function and its inverse. Two
 * helpers supply the inputs: one fixes a set of escaping options, the other builds wide strings
 * that a literal cannot hold. Expected bytes are mostly written as hex escapes, so a failure shows
 * the exact byte that differs.
 */
#include "processing/utils/text_conversion.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace KORVELT::utils {
namespace {

// The settings of the AxF storage and the scene file writer.
std::string escapeAxF(const std::wstring& text) { return escapeCharacters(text, false, "\"*/:<>?\\|", {"$(", "."}); }

// Each code unit becomes one wchar_t, with no joining of surrogate pairs. That keeps a lone 0xD83D
// or 0xDC00 unpaired, which a universal character name in a literal may not express.
std::wstring units(std::initializer_list<char16_t> u16) {
    std::wstring out;
    for (char16_t u : u16) out.push_back(static_cast<wchar_t>(u));
    return out;
}

TEST(EscapingTest, WorkedValues) {
    struct Row {
        std::wstring text;
        std::string escaped;
    };
    // Neighbouring escaped characters share one bracket, as ü and ß do in <U+00FC+00DF>. In these
    // rows "$(" is escaped at the start and "." at the end, while the dot inside a.b stays. Null,
    // U+FFFD and unpaired surrogates have no number of their own and become <U?>. "<" is escaped
    // too, so text that looks like an escape can be told from a real one.
    const Row rows[] = {
        {L"Grüße", "Gr<U+00FC+00DF>e"},
        {L"abc", "abc"},
        {L"a:b", "a<U+003A>b"},
        {L"name.", "name<U+002E>"},
        {L"a.b", "a.b"},
        {L"$(x)$", "<U+0024>(x)$"},
        {L"\U0001F600", "<U+1F600>"},
        {L"é€", "<U+00E9+20AC>"},
        {units({0xD83D, u'x'}), "<U?>x"},
        {units({u'a', 0xDC00}), "a<U?>"},
        {std::wstring(L"a\0b", 3), "a<U?>b"},
        {L"\uFFFD", "<U?>"},
        {L"<U+0041>", "<U+003C>U+0041<U+003E>"},
    };
    for (const Row& row : rows) EXPECT_EQ(escapeAxF(row.text), row.escaped);
}

TEST(EscapingTest, Latin1StaysLiteralWhenAllowed) {
    // The literal is split before e because a hex escape takes in every hex digit that follows:
    // "\xDFe" would be one oversized character.
    EXPECT_EQ(escapeCharacters(L"Grüße", true, nullptr, {}), "Gr\xFC\xDF" "e");
    EXPECT_EQ(unescapeCharacters("Gr\xFC\xDF" "e"), L"Grüße");
    // U+0080 needs an escape even where Latin-1 stays literal, since a plain byte 0x80 is read
    // back as the euro sign.
    EXPECT_EQ(escapeCharacters(L"a\u0080b", true, nullptr, {}), "a<U+0080>b");
}

TEST(EscapingTest, Unescaping) {
    struct Row {
        std::string escaped;
        std::wstring text;
    };
    // A broken or out-of-range escape gives one U+FFFD, and text after the bad spot is read on, as
    // in "x>". Seven digits are accepted if the value fits: 0000041 is A, 1234567 is too large.
    // "<Ux" never starts an escape and stays as it is. A null ends the text, so the last two rows
    // pass their length; without it the std::string would already stop at the null.
    const Row rows[] = {
        {"<U+00E9+20AC>x", L"é€x"},
        {"<U?>", L"\uFFFD"},
        {"<U+110000>", L"\uFFFD"},
        {"<U+0000041>", L"A"},
        {"<U+0000>", L"\uFFFD"},
        {"<U+D800>", L"\uFFFD"},
        {"<U+1F600>", L"\U0001F600"},
        {"<U+0041", L"\uFFFD"},
        {"<U+0041x>", L"\uFFFDx>"},
        {"<U+1234567>", L"\uFFFD"},
        {"<Ux", L"<Ux"},
        {"a\x80" "b", L"a€b"},
        {"\x81", L"\uFFFD"},
        {std::string("ab\0<U+0041>", 11), L"ab"},
        {std::string("<U+0041\0+0042>", 14), L"\uFFFD"},
    };
    for (const Row& row : rows) EXPECT_EQ(unescapeCharacters(row.escaped), row.text) << row.escaped;
}

TEST(EscapingTest, RoundTrips) {
    // U+0100 is the first character beyond Latin-1, so it still needs an escape in the second
    // round trip, where U+00FF may stay a plain byte.
    const std::wstring texts[] = {L"plain", L"Grüße", L"a/b\\c:d*e?f|g\"h<i>j", L"$(HOME)/x.", L"\U0001F600 and \U00010000",
                                  L"tab\tand\nnewline", L"ÿ\u00A0\u00FF\u0100", L"<U+0041>", L"trailing..."};
    for (const std::wstring& text : texts) {
        EXPECT_EQ(unescapeCharacters(escapeAxF(text)), text);
        EXPECT_EQ(unescapeCharacters(escapeCharacters(text, true, "<", {})), text);
    }
    // Without escaping "<" a literal escape in the text is read as one.
    EXPECT_EQ(unescapeCharacters(escapeCharacters(L"<U+0041>", false, nullptr, {})), L"A");
}

TEST(Latin1Test, SingleByteConversion) {
    std::string out;
    // With the last argument false, the euro sign takes byte 0x80; with true it is refused, while
    // é passes as 0xE9.
    EXPECT_TRUE(toLatin1(L"€", out, false));
    EXPECT_EQ(out, "\x80");
    EXPECT_FALSE(toLatin1(L"€", out, true));
    // Ā has no single-byte form. The call reports false, and out keeps what was converted before
    // it, here "a".
    EXPECT_FALSE(toLatin1(L"aĀb", out, false));
    EXPECT_EQ(out, "a");
    EXPECT_TRUE(toLatin1(L"\uFFFD", out, false));
    EXPECT_EQ(out, "\x81");
    EXPECT_TRUE(toLatin1(L"é", out, true));
    EXPECT_EQ(out, "\xE9");
    EXPECT_EQ(fromLatin1String("\xE9\x80"), L"é€");
    // The string version cannot report failure, so it writes one "?" per character it cannot hold.
    // The euro sign is among them, although 0x80 is read as one in the other direction.
    EXPECT_EQ(toLatin1String(L"é€"), "\xE9?");
    EXPECT_EQ(toPlainAsciiString(L"Grüße"), "Gr??e");
    // ü takes two bytes in the path but yields one "?", so the path is decoded to characters
    // before the replacement.
    EXPECT_EQ(toPlainAsciiString(boost::filesystem::path("/tmp/Grüße")), "/tmp/Gr??e");
}

TEST(EncodingTest, DecodeAndEncode) {
    EXPECT_EQ(decodeString("abc", TextEncoding::PlainAscii), L"abc");
    // Numbers outside the enumeration give an empty string in both directions instead of an
    // exception.
    EXPECT_EQ(decodeString("abc", static_cast<TextEncoding>(7)), L"");
    EXPECT_EQ(decodeString("abc", static_cast<TextEncoding>(-1)), L"");
    EXPECT_EQ(encodeString(L"abc", static_cast<TextEncoding>(7)), "");
    EXPECT_EQ(decodeString("", TextEncoding::Utf8), L"");
    EXPECT_EQ(encodeString(L"Grüße", TextEncoding::PlainAscii), "Gr??e");

    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Ansi, TextEncoding::ConsoleOutput,
                           TextEncoding::ConsoleInput, TextEncoding::FileSystem}) {
        EXPECT_EQ(encodeString(L"Grüße \U0001F600", e), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
        EXPECT_EQ(decodeString("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", e), L"Grüße \U0001F600");
    }
    // Here é is the single byte E9, unlike the two-byte UTF-8 form expected from the encodings in
    // the loop.
    EXPECT_EQ(encodeString(L"\u00E9", TextEncoding::CurrentLocale), "\xE9");
    EXPECT_EQ(decodeString("\xE9", TextEncoding::CurrentLocale), L"\u00E9");
}

TEST(EncodingTest, StrictUtf8Throws) {
    // In order: a lead byte without its continuation, an overlong "/", an encoded surrogate
    // (U+D800), a value above U+10FFFF, a lone continuation byte, and a sequence cut off after
    // valid text.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE2\x82"})
        EXPECT_THROW(decodeString(bad, TextEncoding::Utf8), std::range_error) << bad;
    EXPECT_THROW(encodeString(units({0xD800}), TextEncoding::Utf8), std::range_error);
    // The system encodings replace instead of failing.
    EXPECT_EQ(decodeString("a\xFF", TextEncoding::ConsoleInput), L"a\uFFFD");
    EXPECT_EQ(encodeString(units({u'a', 0xD800}), TextEncoding::Ansi), "a\xEF\xBF\xBD");
}

TEST(QuotedFileNameTest, NameOrFullPath) {
    EXPECT_EQ(quotedFileName("/data/x.axf", false), L" \"x.axf\"");
    EXPECT_EQ(quotedFileName("/data/x.axf", true), L" \"/data/x.axf\"");
    EXPECT_EQ(quotedFileName("/data/Grüße.axf", false), L" \"Grüße.axf\"");
}

}  // namespace
}  // namespace KORVELT::utils
