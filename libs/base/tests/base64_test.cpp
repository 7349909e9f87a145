/*
 * Checks the base64 encoder and both decoders against fixed texts, lenient and refused input, and
 * round trips over all byte values. The tables hold expected results, and each row runs through
 * the unsigned char and std::byte forms.
 */
#include "libs/base/base64.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Base64, EncodesStandardBase64WithPadding) {
    const std::pair<Bytes, std::string> cases[] = {
        {{}, ""},
        {{0x41}, "QQ=="},
        {{0x41, 0x42}, "QUI="},
        {{0x41, 0x42, 0x43}, "QUJD"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87}, "ABCDEFGH"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ov::encode_base64(bytes), text);
        std::vector<std::byte> other;
        for (const auto b : bytes) other.push_back(std::byte{b});
        EXPECT_EQ(ov::encode_base64(other), text);
        EXPECT_EQ(ov::decode_base64_to_uint8(text), bytes) << text;
    }
}

TEST(Base64, DecodingIsLenientAboutLineBreaksAndPadding) {
    struct Case { const char* name; std::string text; std::optional<Bytes> bytes; };
    // Inner or single pad characters act as zero digits: "QQ=" is 18 bits, 010000 010000 000000,
    // giving 0x41, 0x00 and two dropped bits. "QUJDR" leaves one character over, whose 6 bits
    // cannot fill a byte, so nothing is returned.
    const Case cases[] = {
        {"empty text", "", Bytes{}},
        {"padded", "QQ==", Bytes{0x41}},
        {"unpadded", "QQ", Bytes{0x41}},
        {"one pad of three characters counts as zero", "QQ=", Bytes{0x41, 0x00}},
        {"trailing line feed keeps the padding", "QQ==\n", Bytes{0x41}},
        {"trailing CR LF keeps the padding", "QQ==\r\n", Bytes{0x41}},
        {"line breaks anywhere", "QU\r\nJD\nQQ==", Bytes{0x41, 0x42, 0x43, 0x41}},
        {"line breaks only", "\r\n\n", Bytes{}},
        {"four pad characters", "====", Bytes{0x00}},
        {"inner pad characters count as zero", "QQ==QQ==", Bytes{0x41, 0x00, 0x00, 0x41}},
        {"leftover bits are dropped", "QR==", Bytes{0x41}},
        {"five significant characters", "QUJDR", std::nullopt},
        {"space", "QQ ==", std::nullopt},
        {"tab", "QQ\t=", std::nullopt},
        {"hyphen", "QQ-=", std::nullopt},
        {"underscore", "QQ_=", std::nullopt},
        {"high bit set", "QQ\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ov::decode_base64_to_uint8(c.text), c.bytes) << c.name;
        const auto bytes = ov::decode_base64_to_bytes(c.text);
        // Stops the test on a mismatch, so that *c.bytes below is read only when it holds a value.
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value()) << c.name;
        if (bytes) {
            Bytes plain;
            for (const auto b : *bytes) plain.push_back(static_cast<unsigned char>(b));
            EXPECT_EQ(plain, *c.bytes) << c.name;
        }
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    Bytes bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<unsigned char>(255 - i));
    // Lengths 256 down to 252 cover every remainder modulo 3, and so each padding form: two pad
    // characters, none and one.
    for (std::size_t n = 0; n < 5; ++n) {
        const Bytes part(bytes.begin(), bytes.end() - static_cast<long>(n));
        EXPECT_EQ(ov::decode_base64_to_uint8(ov::encode_base64(part)), part);
    }
}

}  // namespace
