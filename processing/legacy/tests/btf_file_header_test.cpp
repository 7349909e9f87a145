// The common header block of the legacy BTF files: the fields of each version, the bytes kept
// up to the block size, and the blocks a damaged file cannot make us read past.
#include "processing/legacy/btf_file_header.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "processing/legacy/tests/btf_test_writer.h"

namespace KORVELT::legacy {
namespace {

// Emits the low byte first whatever the host's byte order, so 0x41200000, the float 10, becomes
// the bytes 00 00 20 41.
std::string le32(std::uint32_t v) {
    std::string s;
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}

// `size` is written as given and not checked against what follows, which lets a test claim a block
// larger or smaller than its fields. The size word counts itself: the fields take 264 bytes in
// version 1, 268 in version 2 and 272 plus the text in version 3.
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
        // Versions 1 and 2 expect an empty text although the loop passes "<x/>" to each row,
        // because block() writes the text only from version 3 on. Version 1 likewise expects an
        // extra word of 0, not the 7 that block() would have used.
        std::string xml;
    } rows[] = {{1, 0, ""}, {2, 7, ""}, {3, 7, "<x/>"}};
    for (const auto& row : rows) {
        const std::string bytes = block(1000, row.version, "<x/>");
        // The filler brings the block to exactly 1000 bytes counted from the size word, so "after"
        // is the first text outside it. A reader that counted the size word separately would
        // swallow four of its letters.
        std::istringstream in(bytes + std::string(1000 - bytes.size(), 'z') + "after");
        BtfFileHeader header;
        readBtfFileHeader(in, header);
        EXPECT_EQ(header.version, row.version);
        EXPECT_EQ(header.extraWord, row.extraWord);
        EXPECT_EQ(header.xml, row.xml);
        // The last byte of the third text, which shifts if any of the three 80-byte texts is read
        // at another length.
        EXPECT_EQ(header.infoText[2][79], 'c');
        EXPECT_FLOAT_EQ(header.floatParam, 10.0f);
        EXPECT_FLOAT_EQ(header.floatTriple[2], 3.0f);
        // For example 1000 - 264 = 736 surplus bytes in version 1, and 1000 - 276 = 724 in version
        // 3 with its four-byte text.
        EXPECT_EQ(header.extraBytes.size(), 1000 - bytes.size());
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "after");
    }
}

TEST(BtfFileHeader, KeepsTheSurplusUpToTheBlockSize) {
    const std::string xml(100, 'x');
    // 372 is exactly 272 bytes of fields plus the 100-byte text, and 380 leaves a surplus of 8.
    // The last value, 200, is smaller than the fixed fields themselves: with an empty text it is
    // still accepted, and the surplus must come out as 0 instead of wrapping below zero.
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
    // Returns the message of the refusal, or an empty string when the header was accepted. Only
    // std::runtime_error is caught, so another exception type fails the test by itself.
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
    // The block leaves 10 bytes after the fixed 272 and the text claims 11. All 11 are present in
    // the stream, so the refusal comes from the block size and not from the end of the data.
    EXPECT_EQ(error(block(272 + 10, 3, std::string(11, 'x'))), "Header text exceeds the header size");
    // A length of 4 GiB in a short stream is refused before anything is allocated.
    EXPECT_EQ(error(block(272, 3, "").substr(0, 268) + le32(0xFFFFFFFF)), "Header text exceeds the header size");
    // Here the empty text fits the block, so the length check passes. It is the surplus of nearly
    // 4 GiB that the stream cannot deliver, hence the other message.
    EXPECT_EQ(error(block(0xFFFFFFFF, 3, "")), "Unexpected end of file");
    // Byte 100 lies inside the second 80-byte text, so the stream ends in the middle of a fixed
    // field.
    EXPECT_EQ(error(block(272, 3, "").substr(0, 100)), "Unexpected end of file");
}

using btfdecode::test::Prologue;

// The counterpart of the error lambda above for the whole prologue: signature, header block,
// directions, size and records. An empty result means the prologue was accepted.
std::string prologueError(const std::string& bytes, const std::string& signature) {
    std::istringstream in(bytes);
    BtfFileHeader header;
    try {
        readBtfHeader(in, signature, header);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(BtfPrologue, ReadsDirectionsSizeAndRecords) {
    Prologue p;
    p.signature = "!DPVF10FCR";
    p.xml = "<measurement/>";
    p.views = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    // Prologue::bytes() indexes this list by view once it is not empty, so it needs an entry for
    // each of the three views, the empty one included.
    p.lightsPerView = {{}, {{1.0f, 2.0f}, {3.0f, 4.0f}}, {{5.0f, 6.0f}}};
    p.width = 640;
    p.height = 480;
    p.recordCount = 2;
    std::istringstream in(p.bytes() + "tail");
    BtfFileHeader header;
    readBtfHeader(in, p.signature, header);
    EXPECT_EQ(header.xml, p.xml);
    EXPECT_EQ(header.viewDirections, p.views);
    // The first non-empty list is kept; the later one differs and is dropped.
    EXPECT_EQ(header.lightDirections, p.lightsPerView[1]);
    EXPECT_EQ(header.width, 640u);
    EXPECT_EQ(header.height, 480u);
    ASSERT_EQ(header.records.size(), 2u);
    // The writer fills record r with twelve copies of the digit r % 10, so the last byte of record
    // 1 is '1' only if records are cut every 12 bytes.
    EXPECT_EQ(header.records[1][11], '1');
    std::string rest;
    in >> rest;
    // Reading must stop right behind the last record, where the body of a file would begin.
    EXPECT_EQ(rest, "tail");
}

TEST(BtfPrologue, EdgeLayouts) {
    const struct {
        std::string signature;
        std::size_t views;
        std::uint32_t records;
        std::size_t recordsKept;
        std::string after;  // what the stream holds next
    } rows[] = {
        {"!BWF08FCR", 0, 0, 0, "tail"},
        {"!DFMF08FCR", 1, 3, 3, "tail"},
        // No 'R': no record count is read, the bytes after the size stay in the stream.
        {"!XYZ", 1, 5, 0, std::string("\x05\0\0\0", 4)},
    };
    for (const auto& row : rows) {
        Prologue p;
        p.signature = row.signature;
        p.views.assign(row.views, {0.5f, 0.5f});
        p.lights = {{0.25f, 0.75f}};
        p.width = 3;
        p.height = 5;
        p.recordCount = row.records;
        std::string bytes = p.bytes();
        if (row.signature.back() != 'R') {
            // The writer leaves out the record count for this signature, so the value 5 is
            // appended by hand. A reader that took it for a count would consume these four bytes.
            bytes += std::string("\x05\0\0\0", 4);
        }
        std::istringstream in(bytes);
        BtfFileHeader header;
        readBtfHeader(in, row.signature, header);
        EXPECT_EQ(header.viewDirections.size(), row.views) << row.signature;
        // Light lists are stored inside the view entries, so a file with no views carries no
        // lights even though p.lights is set.
        EXPECT_EQ(header.lightDirections.size(), row.views == 0 ? 0u : 1u) << row.signature;
        EXPECT_EQ(header.width, 3u);
        EXPECT_EQ(header.height, 5u);
        EXPECT_EQ(header.records.size(), row.recordsKept) << row.signature;
        std::string rest(row.after.size(), '\0');
        in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
        if (row.signature.back() != 'R') {
            EXPECT_EQ(rest, row.after) << row.signature;
        }
    }
}

TEST(BtfPrologue, ForeignSignatureLeavesTheStreamWhereItStood) {
    Prologue p;
    p.signature = "!DPVF10FCR";
    std::istringstream in(p.bytes());
    BtfFileHeader header;
    try {
        readBtfHeader(in, "!DFMF08FCR", header);
        ADD_FAILURE() << "accepted a foreign signature";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Signature check failed: not a BTF file");
    }
    // A refused signature must leave the stream usable as well as rewound: tellg() would give -1
    // on a failed stream, and the next call reads the same stream again with the matching
    // signature.
    EXPECT_EQ(in.tellg(), 0);
    readBtfHeader(in, "!DPVF10FCR", header);
    // A stream shorter than the signature reports a signature mismatch and not a short file. This
    // is why the truncation loop in the next test starts at the full signature length.
    EXPECT_EQ(prologueError("!DP", "!DPVF10FCR"), "Signature check failed: not a BTF file");
}

TEST(BtfPrologue, CountsBeyondTheFileAndShortStreamsAreRefused) {
    Prologue p;
    p.signature = "!DFMF08FCR";
    p.xml = "<measurement/>";
    p.views = {{0.1f, 0.2f}};
    p.lights = {{0.3f, 0.4f}};
    p.recordCount = 1;
    const std::string good = p.bytes();
    // The intact bytes have to pass first, otherwise the refusals below could stem from the sample
    // itself.
    ASSERT_EQ(prologueError(good, p.signature), "");
    // Cuts the prologue at each length from the bare signature to one byte short of complete, so
    // every field after the signature is hit by the end of the stream.
    for (std::size_t length = p.signature.size(); length < good.size(); ++length)
        EXPECT_EQ(prologueError(good.substr(0, length), p.signature), "Unexpected end of file") << length;
    // The view count, the light count and the record count, each set to 2^32 - 1.
    const std::size_t views = good.size() - 4 - 12 - 4 - 4 - 8 - 4 - 8 - 4;
    for (const std::size_t at : {views, views + 12, good.size() - 16})
        EXPECT_EQ(prologueError(good.substr(0, at) + std::string(4, '\xff') + good.substr(at + 4), p.signature),
                  "Unexpected end of file")
            << at;
}

}  // namespace
}  // namespace KORVELT::legacy
