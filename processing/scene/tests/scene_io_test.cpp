#include "processing/scene/scene_io.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace KORVELT::quenvo {
namespace {

std::string blobHeader(std::uint16_t kind, std::uint64_t size) {
    std::ostringstream out;
    writeRaw(out, kind);
    writeRaw(out, size);
    return out.str();
}

std::string zlibStream(const std::string& data, int level = 5) {
    uLongf length = compressBound(data.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()), data.size(),
              level);
    out.resize(length);
    return out;
}

// The bzip2 program's output for `data`, so kind-1 blobs come from an independent writer.
std::string bzip2Program(const std::string& data) {
    char folder[] = "/tmp/scene-io-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    const std::string in = std::string(folder) + "/data";
    std::ofstream(in, std::ios::binary) << data;
    const std::string command = "bzip2 -k -9 " + in;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("bzip2 failed");
    std::ifstream file(in + ".bz2", std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove((in + ".bz2").c_str());
    std::remove(in.c_str());
    rmdir(folder);
    return out;
}

std::string sampleData(std::size_t n) {
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 7) % 251);
    return data;
}

// A stream that cannot tell its position, like a pipe.
class UnseekableBuffer : public std::streambuf {
public:
    explicit UnseekableBuffer(std::string data) : data_(std::move(data)) {
        setg(data_.data(), data_.data(), data_.data() + data_.size());
    }

private:
    std::string data_;
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(SceneBlobs, EmptyBlobOfAnyKindReadsNothingMore) {
    std::istringstream in(blobHeader(7, 0) + "rest");
    unsigned char destination[4] = {1, 2, 3, 4};
    readBlob(in, destination, sizeof destination);
    EXPECT_EQ(in.tellg(), 10);
    EXPECT_EQ(destination[0], 1);
}

TEST(SceneBlobs, ZeroBytesAreTheEightByteZlibStream) {
    std::ostringstream out;
    writeCompressedBlob(out, nullptr, 0);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(0, 10), blobHeader(2, 8));
    EXPECT_EQ(bytes.substr(10), zlibStream(""));
    std::istringstream in(bytes + "x");
    readBlob(in, nullptr, 0);
    EXPECT_EQ(in.tellg(), 18);
}

TEST(SceneBlobs, RoundTripAndTheBzip2Program) {
    const std::string data = sampleData(5000);
    std::ostringstream out;
    writeCompressedBlob(out, data.data(), data.size());
    EXPECT_EQ(out.str().substr(10), zlibStream(data));  // level 5, as zlib's own compress2
    for (const std::string& blob : {out.str(), blobHeader(1, bzip2Program(data).size()) + bzip2Program(data)}) {
        std::string back(data.size(), '\0');
        std::istringstream in(blob);
        readBlob(in, back.data(), back.size());
        EXPECT_EQ(back, data);
        std::vector<unsigned char> grown;
        std::istringstream again(blob);
        readBlob(again, grown, data.size());
        EXPECT_EQ(std::string(grown.begin(), grown.end()), data);
    }
}

TEST(SceneBlobs, Failures) {
    const std::string data = sampleData(3000);
    const std::string zlib = zlibStream(data);
    const std::string bz = bzip2Program(data);
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t capacity;
        const char* error;
    };
    const Case cases[] = {
        {"not a zlib stream", blobHeader(2, 6) + "abcdef", 100, "zlib failed to decompress"},
        {"bzip2 capacity too small", blobHeader(1, bz.size()) + bz, data.size() - 1, "BZ2_bzBuffToBuffDecompress failed"},
        {"bzip2 fewer bytes than the capacity", blobHeader(1, bz.size()) + bz, data.size() + 1,
         "BZ2_bzBuffToBuffDecompress failed"},
        {"zlib fewer bytes than the capacity", blobHeader(2, zlib.size()) + zlib, data.size() + 1,
         "zlib failed to decompress"},
        {"zlib capacity too small", blobHeader(2, zlib.size()) + zlib, data.size() - 1, "zlib failed to decompress"},
        {"zlib stream cut short", blobHeader(2, zlib.size() / 2) + zlib.substr(0, zlib.size() / 2), data.size(),
         "zlib failed to decompress"},
        {"size beyond the bytes left", blobHeader(2, 0x7FFFFFFFFFFFull) + zlib, data.size(), "IO error"},
        {"capacity above 32 bits", blobHeader(2, zlib.size()) + zlib, 0x100000000ull, "zlib failed to decompress"},
        {"unknown kind", blobHeader(3, 4) + "abcd", 10, "Unsupported compression"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        EXPECT_EQ(errorOf([&] {
                      std::vector<unsigned char> destination;
                      readBlob(in, destination, c.capacity);
                  }),
                  c.error)
            << c.what;
        if (c.capacity < 100000) {
            std::istringstream again(c.bytes);
            std::vector<unsigned char> fixed(c.capacity);
            EXPECT_EQ(errorOf([&] { readBlob(again, fixed.data(), c.capacity); }), c.error) << c.what;
        }
        UnseekableBuffer buffer(c.bytes);
        std::istream unseekable(&buffer);
        EXPECT_EQ(errorOf([&] {
                      std::vector<unsigned char> destination;
                      readBlob(unseekable, destination, c.capacity);
                  }),
                  c.error)
            << c.what << " (unseekable)";
    }
    std::ostringstream out;
    EXPECT_EQ(errorOf([&] { writeCompressedBlob(out, data.data(), 0x100000000ull); }), "Blob too large");
    EXPECT_TRUE(out.str().empty());
}

std::string stringRecord(std::uint32_t length, const std::string& bytes) {
    std::ostringstream out;
    writeRaw(out, length);
    return out.str() + bytes;
}

TEST(SceneStrings, LengthLimitAndShortRecords) {
    struct Case {
        std::string bytes;
        const char* error;  // empty: reads "abc"
    };
    const Case cases[] = {
        {stringRecord(3, "abc"), ""},
        {stringRecord(0x6400000, "abc"), "IO error"},  // within the limit, but the bytes are not there
        {stringRecord(0x6400001, "abc"), "File corrupt"},
        {stringRecord(4, "abc"), "IO error"},
        {"ab", "IO error"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        UnseekableBuffer buffer(c.bytes);
        std::istream unseekable(&buffer);
        for (std::istream* stream : {static_cast<std::istream*>(&in), &unseekable}) {
            std::string text;
            EXPECT_EQ(errorOf([&] { text = readString(*stream); }), c.error);
            if (*c.error == '\0') {
                EXPECT_EQ(text, "abc");
            }
        }
    }
}

TEST(SceneStrings, EscapedNames) {
    struct Case {
        std::wstring name;
        std::string stored;
    };
    const Case cases[] = {
        {L"", ""},
        {L"plain name", "plain name"},
        {L"a:b", "a<U+003A>b"},
        {L"x.y.", "x.y<U+002E>"},
        {L"\u03B1/\u03B2", "<U+03B1+002F+03B2>"},
        {L"\U0001F600", "<U+1F600>"},
        {L"$(x)", "<U+0024>(x)"},
        {L"caf\u00E9", "caf<U+00E9>"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        writeString(out, c.name);
        EXPECT_EQ(out.str(), stringRecord(static_cast<std::uint32_t>(c.stored.size()), c.stored));
        std::istringstream in(out.str());
        EXPECT_EQ(readWideString(in), c.name);
    }
    EXPECT_EQ(prefixedName("Writing object ", L"\u03B1"), L"Writing object \u03B1");
}

}  // namespace
}  // namespace KORVELT::quenvo
