// The common header block of the legacy BTF files: the fields of each version, the bytes kept
// up to the block size, and the blocks a damaged file cannot make us read past.
#include "processing/legacy/btf_file_header.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace KORVELT::legacy {
namespace {

std::string le32(std::uint32_t v) {
    std::string s;
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}

std::string block(std::uint32_t size, std::uint32_t version, const std::string& xml, std::uint32_t extraWord = 7) {
    std::string b = le32(size) + le32(version) + std::string(80, 'a') + std::string(80, 'b') + std::string(80, 'c');
    b += le32(0x41200000) + le32(0x3F800000) + le32(0x40000000) + le32(0x40400000);  // 10, 1, 2, 3
    if (version >= 2) b += le32(extraWord);
    if (version >= 3) b += le32(static_cast<std::uint32_t>(xml.size())) + xml;
    return b;
}

TEST(BtfFileHeader, ReadsTheFieldsOfEachVersion) {
    const struct {
        std::uint32_t version;
        std::uint32_t extraWord;
        std::string xml;
    } rows[] = {{1, 0, ""}, {2, 7, ""}, {3, 7, "<x/>"}};
    for (const auto& row : rows) {
        const std::string bytes = block(1000, row.version, "<x/>");
        std::istringstream in(bytes + std::string(1000 - bytes.size(), 'z') + "after");
        BtfFileHeader header;
        readBtfFileHeader(in, header);
        EXPECT_EQ(header.version, row.version);
        EXPECT_EQ(header.extraWord, row.extraWord);
        EXPECT_EQ(header.xml, row.xml);
        EXPECT_EQ(header.infoText[2][79], 'c');
        EXPECT_FLOAT_EQ(header.floatParam, 10.0f);
        EXPECT_FLOAT_EQ(header.floatTriple[2], 3.0f);
        EXPECT_EQ(header.extraBytes.size(), 1000 - bytes.size());
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "after");
    }
}

TEST(BtfFileHeader, KeepsTheSurplusUpToTheBlockSize) {
    const std::string xml(100, 'x');
    for (const std::uint32_t size : {372u, 380u, 300u - 100u}) {
        std::istringstream in(block(size, 3, size >= 372 ? xml : "") + "12345678tail");
        BtfFileHeader header;
        readBtfFileHeader(in, header);
        EXPECT_EQ(header.extraBytes.size(), size == 380 ? 8u : 0u) << size;
        if (size == 380) {
            EXPECT_EQ(std::string(header.extraBytes.begin(), header.extraBytes.end()), "12345678");
        }
    }
}

TEST(BtfFileHeader, RefusesTextsBeyondTheBlockAndShortStreams) {
    const auto error = [](const std::string& bytes) {
        std::istringstream in(bytes);
        BtfFileHeader header;
        try {
            readBtfFileHeader(in, header);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error(block(272 + 10, 3, std::string(11, 'x'))), "Header text exceeds the header size");
    // A length of 4 GiB in a short stream is refused before anything is allocated.
    EXPECT_EQ(error(block(272, 3, "").substr(0, 268) + le32(0xFFFFFFFF)), "Header text exceeds the header size");
    EXPECT_EQ(error(block(0xFFFFFFFF, 3, "")), "Unexpected end of file");
    EXPECT_EQ(error(block(272, 3, "").substr(0, 100)), "Unexpected end of file");
}

}  // namespace
}  // namespace KORVELT::legacy
