/*
 * Checks the OpenEXR reader and writer against the OpenEXR library itself. Input files are written
 * with Imf::OutputFile and read by ImageReaderOpenEXR, and files made by ImageWriterOpenEXR are
 * inspected through Imf::InputFile, so a mistake shared by reader and writer would still show.
 * Pixel values encode channel and position, which lets a single comparison reveal swapped channels
 * or a shifted window. Some tests patch bytes of a valid file to get headers that claim more than
 * the file holds.
 */
#include "libs/imageio/exr_reader.h"
#include "libs/imageio/exr_writer.h"
#include "libs/imageio/tests/test_files.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ImageFormat;
using ov::ImageReaderOpenEXR;
using ov::ImageWriterOpenEXR;
using XY = ov::MatrixT<float, 2, 1>;

// One channel for writeTestFile. Its place in the list matters: the first channel gets base 1000,
// the second 2000 and so on, whatever order OpenEXR later lists them in.
struct Channel {
    std::string name;
    Imf::PixelType type;
};

// A file whose channel `name` holds base + x + 100 * y at file pixel (x, y) of the window.
void writeTestFile(const std::filesystem::path& path, const std::vector<Channel>& channels, Imath::Box2i window,
                   bool chromaticities = false, const std::string& chromaticitiesName = "chromaticities") {
    ov::detail::initializeOpenEXR();
    // The same window serves as display window and data window.
    Imf::Header header(window, window);
    for (const Channel& c : channels) header.channels().insert(c.name, Imf::Channel(c.type));
    if (chromaticities)
        header.insert(chromaticitiesName, Imf::ChromaticitiesAttribute(Imf::Chromaticities(
                                              Imath::V2f(0.7f, 0.3f), Imath::V2f(0.2f, 0.7f), Imath::V2f(0.1f, 0.05f),
                                              Imath::V2f(0.33f, 0.34f))));
    // Both corners of a window belong to it, hence the + 1: x from 10 to 13 is 4 pixels.
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    // These maps own the pixel buffers. The frame buffer keeps only pointers, so they must live
    // until writePixels has returned; adding another channel to a map does not move the vectors
    // already in it.
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<half>> halves;
    std::map<std::string, std::vector<unsigned int>> uints;
    Imf::FrameBuffer frameBuffer;
    float base = 0.0f;
    for (const Channel& c : channels) {
        base += 1000.0f;
        std::vector<float> values;
        for (int y = window.min.y; y <= window.max.y; ++y)
            for (int x = window.min.x; x <= window.max.x; ++x) values.push_back(base + static_cast<float>(x + 100 * y));
        void* data = nullptr;
        std::size_t size = 0;
        if (c.type == Imf::FLOAT) {
            floats[c.name] = values;
            data = floats[c.name].data();
            size = 4;
        } else if (c.type == Imf::HALF) {
            // Half channels store the value divided by 1024 and then rounded to half. Expected
            // values have to be formed the same way to compare equal.
            for (float v : values) halves[c.name].push_back(half(v / 1024.0f));
            data = halves[c.name].data();
            size = 2;
        } else {
            for (float v : values) uints[c.name].push_back(static_cast<unsigned int>(v));
            data = uints[c.name].data();
            size = 4;
        }
        // Make takes the address of the window's first pixel and works out the base address for a
        // window that does not start at (0, 0). Strides are one value along x and one row of the
        // window along y, as each channel has its own buffer.
        frameBuffer.insert(c.name, Imf::Slice::Make(c.type, data, window, size, size * static_cast<std::size_t>(width)));
    }
    // With 0 threads the library does the work in the calling thread.
    Imf::OutputFile file(path.string().c_str(), header, 0);
    file.setFrameBuffer(frameBuffer);
    file.writePixels(height);
}

// Gives null when the value type differs, which the tests use to check the type. The pointer is
// borrowed: with a temporary image it is good only until the end of the full expression.
template <class T>
const Image<T>* as(const std::unique_ptr<ov::ImageBase>& image) {
    return dynamic_cast<const Image<T>*>(image.get());
}

// Names and types of a file's channels, as OpenEXR lists them.
std::map<std::string, Imf::PixelType> channelTypes(const std::filesystem::path& path, Imf::Compression* compression = nullptr) {
    // Opens the file with the library and not with the reader under test, so writer tests do not
    // depend on that reader.
    Imf::InputFile file(path.string().c_str(), 0);
    std::map<std::string, Imf::PixelType> out;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
        out[it.name()] = it.channel().type;
    if (compression) *compression = file.header().compression();
    return out;
}

// Reopens the inherited function as a public member so that the default names can be checked
// without writing a file.
struct NamesWriter : ImageWriterOpenEXR {
    using ImageWriterOpenEXR::getDefaultChannelNames;
};

// Complete colour sets move to the front in their usual order, and the remaining channels keep the
// sorted order of the list. ChannelList sorts by name, so the order in which a row inserts its
// channels has no effect.
TEST(ExrChannelOrder, ColourChannelsFirst) {
    struct Row {
        std::vector<std::string> channels;
        std::vector<std::string> ordered;
    };
    // Z sorts before the lower-case layer names, yet comes last once the color and diffuse sets
    // are pulled forward. L goes before A although A sorts first. Layers a and b lack a full R, G,
    // B set, so they stay sorted, with a.G before a.R.
    const Row rows[] = {
        {{"A", "B", "G", "R"}, {"R", "G", "B", "A"}},
        {{"BY", "RY", "Y"}, {"Y", "BY", "RY"}},
        {{"diffuse.B", "diffuse.G", "diffuse.R", "color.A", "color.B", "color.G", "color.R", "Z"},
         {"color.R", "color.G", "color.B", "color.A", "diffuse.R", "diffuse.G", "diffuse.B", "Z"}},
        {{"Z", "depth"}, {"Z", "depth"}},
        {{"L", "A", "X"}, {"L", "A", "X"}},
        {{"a.R", "a.G", "b.A", "b.B"}, {"a.G", "a.R", "b.A", "b.B"}},
    };
    for (const Row& r : rows) {
        Imf::ChannelList list;
        for (const std::string& name : r.channels) list.insert(name, Imf::Channel(Imf::HALF));
        EXPECT_EQ(ov::detail::orderedExrChannelNames(list), r.ordered);
    }
}

TEST(ExrReader, PixelTypesOrderAndDataWindow) {
    ov::test::TempFolder folder;
    // The window starts away from (0, 0), so a reader that confused file coordinates with image
    // coordinates would fail. It is 4 wide and 3 high.
    const Imath::Box2i window(Imath::V2i(10, 20), Imath::V2i(13, 22));
    writeTestFile(folder / "half.exr", {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, window);

    ImageReaderOpenEXR reader;
    // Holds before a file has been read as well; it does not depend on the file.
    EXPECT_TRUE(reader.isImageLinearized());
    ASSERT_TRUE(reader.readFile(folder / "half.exr"));
    EXPECT_EQ(reader.getChannelNames(), (std::vector<std::string>{"R", "G", "B"}));
    const auto image = reader.releaseImage();
    const Image<half>* h = as<half>(image);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getDimensions(), ImageDimensions(4, 3, 1, 3));
    // Channels B, G, R got bases 1000, 2000, 3000 in file order; pixel (0, 0) is file pixel (10, 20).
    EXPECT_EQ(static_cast<float>(h->data()[0]), static_cast<float>(half((3000.0f + 2010.0f) / 1024.0f)));
    // Index 2 is the third channel of the first pixel, B with base 1000. File pixel (10, 20) adds
    // 10 + 100 * 20 = 2010.
    EXPECT_EQ(static_cast<float>(h->data()[2]), static_cast<float>(half((1000.0f + 2010.0f) / 1024.0f)));
    EXPECT_FALSE(reader.getPrimaries());
    EXPECT_FALSE(reader.getWhitePoint());
    EXPECT_EQ(reader.getChannelNames().size(), 3u);  // names stay after the release
    EXPECT_TRUE(reader.isImageLinearized());

    reader.setForceReadingAsHalf(false);
    reader.setForceReadingAsFloat(true);
    EXPECT_TRUE(reader.isReadingAsFloatForced());
    EXPECT_FALSE(reader.isReadingAsHalfForced());
    ASSERT_TRUE(reader.readFile(folder / "half.exr"));
    const auto forced = reader.releaseImage();
    ASSERT_NE(as<float>(forced), nullptr);
    // Pixel 5 of a 4-wide image is (1, 1), which is file pixel (11, 21) and adds 2111; + 1 selects
    // G with base 2000. The expected value still goes through half because that is what the file
    // stores, and widening to float cannot bring back lost digits.
    EXPECT_EQ(as<float>(forced)->data()[3 * 5 + 1], static_cast<float>(half((2000.0f + 2111.0f) / 1024.0f)));

    writeTestFile(folder / "mixed.exr", {{"Y", Imf::HALF}, {"Z", Imf::FLOAT}}, window);
    ImageReaderOpenEXR plain;
    ASSERT_TRUE(plain.readFile(folder / "mixed.exr"));
    // Half and float channels together give a float image, which holds the values of both exactly.
    EXPECT_NE(as<float>(plain.releaseImage()), nullptr);
    writeTestFile(folder / "uint.exr", {{"id", Imf::UINT}}, window);
    ASSERT_TRUE(plain.readFile(folder / "uint.exr"));
    const auto ids = plain.releaseImage();
    // A file of unsigned integers keeps its type unless another is forced, so identifiers are not
    // rounded by a conversion to float.
    ASSERT_NE(as<unsigned int>(ids), nullptr);
    EXPECT_EQ(as<unsigned int>(ids)->data()[0], 1000u + 2010u);
}

TEST(ExrReader, ChromaticitiesInAnyLetterCase) {
    ov::test::TempFolder folder;
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(1, 1));
    // The attribute is stored with a capital C. OpenEXR looks attributes up by their exact name,
    // so the reader has to compare the names itself to find this one.
    writeTestFile(folder / "c.exr", {{"Y", Imf::FLOAT}}, window, true, "Chromaticities");
    ImageReaderOpenEXR reader;
    ASSERT_TRUE(reader.readFile(folder / "c.exr"));
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(reader.getPrimaries());
    EXPECT_EQ((*reader.getPrimaries())[0], XY(0.7f, 0.3f));
    // The primaries come in the order red, green, blue, so index 2 is blue.
    EXPECT_EQ((*reader.getPrimaries())[2], XY(0.1f, 0.05f));
    EXPECT_EQ(*reader.getWhitePoint(), XY(0.33f, 0.34f));
    // The next read replaces the colour data.
    writeTestFile(folder / "none.exr", {{"Y", Imf::FLOAT}}, window);
    ASSERT_TRUE(reader.readFile(folder / "none.exr"));
    EXPECT_FALSE(reader.getPrimaries());
}

// Memory input must give the same image as the file would, and broken input must throw instead of
// returning false.
TEST(ExrReader, MemoryAndFailures) {
    ov::test::TempFolder folder;
    writeTestFile(folder / "m.exr", {{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}},
                  Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(31, 31)));
    const std::vector<std::byte> bytes = ov::test::readFile(folder / "m.exr");
    ImageReaderOpenEXR reader;
    ASSERT_TRUE(reader.readMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(reader.releaseImage()->getDimensions(), ImageDimensions(32, 32, 1, 3));

    // The first half keeps the start of the file but loses pixel data. Whatever was decoded before
    // the failure must not be available through releaseImage.
    EXPECT_THROW(reader.readMemory(bytes.data(), bytes.size() / 2), std::exception);
    EXPECT_FALSE(reader.releaseImage());
    try {
        reader.readFile(folder / "missing.exr");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open file");
    }
    // Two bytes are shorter than the 4-byte magic number.
    const std::vector<std::byte> text = {std::byte{'h'}, std::byte{'i'}};
    EXPECT_THROW(reader.readMemory(text.data(), text.size()), std::exception);
    // A version field with its top bit set (flags OpenEXR does not know) is refused, not
    // overflowed on the way (the sanitizer build checks the latter).
    std::vector<std::byte> flagged = bytes;
    // The version field is bytes 4 to 7, low byte first, so byte 7 holds the highest bits, and
    // 0xd9 sets the topmost one.
    flagged[7] = std::byte{0xd9};
    EXPECT_THROW(reader.readMemory(flagged.data(), flagged.size()), std::exception);
}

// A header attribute declaring more bytes than the file holds is refused before OpenEXR would
// allocate them, from memory and from a file alike.
TEST(ExrReader, AttributeLargerThanTheFileIsRefused) {
    ov::test::TempFolder folder;
    writeTestFile(folder / "a.exr", {{"R", Imf::FLOAT}}, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(3, 3)));
    std::vector<std::byte> bytes = ov::test::readFile(folder / "a.exr");
    // An attribute is stored as name, type, size and value, with a zero byte after each of the two
    // texts. The explicit length 16 keeps those zeros in the key; without it the string would end
    // after "channels".
    const std::string key("channels\0chlist\0", 16);
    const std::string all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t at = all.find(key);
    ASSERT_NE(at, std::string::npos);
    // Overwrites the 4-byte size behind the type name with FF FF FF 7F, which is 2147483647, the
    // largest positive value of a signed 32-bit number.
    for (int i = 0; i < 4; ++i) bytes[at + key.size() + static_cast<std::size_t>(i)] = i == 3 ? std::byte{0x7f} : std::byte{0xff};
    ImageReaderOpenEXR reader;
    // Compares the reader's own message, so an error raised by OpenEXR after trying the allocation
    // would not pass as a refusal.
    const auto refuses = [](const auto& read) {
        try {
            read();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Corrupt EXR header: an attribute is larger than the file");
        }
    };
    refuses([&] { reader.readMemory(bytes.data(), bytes.size()); });
    ov::test::writeFile(folder / "b.exr", bytes);
    refuses([&] { reader.readFile(folder / "b.exr"); });
}

// A data window far beyond what the file's bytes can decode to is refused before OpenEXR sizes
// its chunk table and the reader its image; a window the bytes could still hold is left to
// OpenEXR, which fails on the missing chunks.
TEST(ExrReader, DataWindowLargerThanTheFileCanHoldIsRefused) {
    ov::test::TempFolder folder;
    writeTestFile(folder / "w.exr", {{"R", Imf::FLOAT}, {"G", Imf::HALF}}, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(3, 3)));
    const std::vector<std::byte> written = ov::test::readFile(folder / "w.exr");
    // 17 characters, counting the zero byte after each text. The position found here is used for
    // the changed copies too, because patching the corners does not move anything.
    const std::string key("dataWindow\0box2i\0", 17);
    const std::string all(reinterpret_cast<const char*>(written.data()), written.size());
    const std::size_t at = all.find(key);
    ASSERT_NE(at, std::string::npos);
    // The value is four 32-bit numbers: min.x, min.y, max.x, max.y. Skipping the size (4 bytes)
    // and the first two numbers (8 bytes) leads to max.x, with max.y 4 bytes later.
    const std::size_t maxAt = at + key.size() + 4 + 8;  // after the size and min.x, min.y
    struct Row {
        const char* what;
        std::int32_t maxX, maxY;
        bool refused;
    };
    // The original window is 4 by 4. The first three rows ask for about 2^60 pixels or for one
    // side of over two billion; max.x 7 only doubles the width, which compressed data of this size
    // might still hold.
    const Row rows[] = {
        {"a billion squared", 1 << 30, 1 << 30, true},
        {"wide", 0x7ffffff0, 3, true},
        {"tall", 3, 0x7ffffff0, true},
        {"twice as wide", 7, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts again from the valid file, so only the two corner values differ from it.
        std::vector<std::byte> bytes = written;
        for (int i = 0; i < 4; ++i) {
            // Writes the number low byte first, as the file format stores it, independent of the
            // machine's own byte order.
            bytes[maxAt + static_cast<std::size_t>(i)] = static_cast<std::byte>((static_cast<std::uint32_t>(row.maxX) >> (8 * i)) & 0xff);
            bytes[maxAt + 4 + static_cast<std::size_t>(i)] = static_cast<std::byte>((static_cast<std::uint32_t>(row.maxY) >> (8 * i)) & 0xff);
        }
        ov::test::writeFile(folder / "big.exr", bytes);
        ImageReaderOpenEXR reader;
        for (const bool fromFile : {false, true}) {
            try {
                if (fromFile)
                    reader.readFile(folder / "big.exr");
                else
                    reader.readMemory(bytes.data(), bytes.size());
                EXPECT_FALSE(row.refused) << "read";
            } catch (const std::exception& e) {
                // Checks both directions: a refused window must give exactly this message, and the
                // doubled one may fail with any other message but not with this one.
                EXPECT_EQ(std::string(e.what()) == "Corrupt EXR header: the data window is larger than the file can hold",
                          row.refused)
                    << e.what();
            }
        }
    }
}

TEST(ExrWriter, DefaultsRoundTripAndChannelNames) {
    ov::test::TempFolder folder;
    Image<float> rgb(ImageDimensions(3, 2, 1, 3));
    // Multiples of 0.25 are exact in float and ZIP loses nothing, so the values can be compared
    // for equality after the round trip.
    for (int i = 0; i < 18; ++i) rgb.data()[i] = 0.25f * static_cast<float>(i);
    ASSERT_TRUE(ImageWriterOpenEXR().writeImage(rgb, folder / "rgb.exr", ImageFormat::Exr));
    Imf::Compression compression{};
    EXPECT_EQ(channelTypes(folder / "rgb.exr", &compression),
              (std::map<std::string, Imf::PixelType>{{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}}));
    EXPECT_EQ(compression, Imf::ZIP_COMPRESSION);
    ImageReaderOpenEXR reader;
    ASSERT_TRUE(reader.readFile(folder / "rgb.exr"));
    const auto back = reader.releaseImage();
    ASSERT_NE(as<float>(back), nullptr);
    EXPECT_EQ(std::vector<float>(as<float>(back)->data(), as<float>(back)->data() + 18),
              std::vector<float>(rgb.data(), rgb.data() + 18));

    struct Row {
        std::uint64_t channels;
        std::vector<std::string> names;
    };
    // One channel is named Y, three and four get the RGB and RGBA names, and other counts get
    // numbered names.
    for (const Row& r : {Row{1, {"Y"}}, Row{2, {"Chan00", "Chan01"}}, Row{4, {"R", "G", "B", "A"}},
                         Row{5, {"Chan00", "Chan01", "Chan02", "Chan03", "Chan04"}}}) {
        ASSERT_TRUE(ImageWriterOpenEXR().writeImage(Image<float>(ImageDimensions(2, 2, 1, r.channels)), folder / "n.exr",
                                                    ImageFormat::Exr));
        ASSERT_TRUE(reader.readFile(folder / "n.exr"));
        std::vector<std::string> names = reader.getChannelNames();
        // Both lists are sorted because the reader puts colour channels first; only the set of
        // names matters here.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = r.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    // With false as the second argument even one or three channels get numbered names.
    EXPECT_EQ(NamesWriter::getDefaultChannelNames(3, false), (std::vector<std::string>{"Chan00", "Chan01", "Chan02"}));
    EXPECT_EQ(NamesWriter::getDefaultChannelNames(1, false), (std::vector<std::string>{"Chan00"}));
    // Two digits are a minimum width, not a limit: index 100 simply takes three.
    EXPECT_EQ(NamesWriter::getDefaultChannelNames(101, true)[100], "Chan100");
    EXPECT_TRUE(NamesWriter::getDefaultChannelNames(0, true).empty());
}

// Bytes become floats scaled to 0..1, so 255 is stored as 1.0. 32-bit integers stay integers
// unless half is forced.
TEST(ExrWriter, PixelTypesByValueType) {
    ov::test::TempFolder folder;
    ImageReaderOpenEXR reader;

    Image<unsigned char> bytes(ImageDimensions(1, 1, 1, 1));
    bytes.data()[0] = 255;
    ASSERT_TRUE(ImageWriterOpenEXR().writeImage(bytes, folder / "u8.exr", ImageFormat::Exr));
    EXPECT_EQ(channelTypes(folder / "u8.exr"), (std::map<std::string, Imf::PixelType>{{"Y", Imf::FLOAT}}));
    ASSERT_TRUE(reader.readFile(folder / "u8.exr"));
    EXPECT_EQ(as<float>(reader.releaseImage())->data()[0], 1.0f);

    Image<unsigned int> ids(ImageDimensions(2, 1, 1, 1));
    // The largest 32-bit value beside a small one: a float has 24 bits of precision and could not
    // hold values of this size exactly.
    ids.data()[0] = 4294967295u;
    ids.data()[1] = 7;
    ASSERT_TRUE(ImageWriterOpenEXR().writeImage(ids, folder / "u32.exr", ImageFormat::Exr));
    EXPECT_EQ(channelTypes(folder / "u32.exr"), (std::map<std::string, Imf::PixelType>{{"Y", Imf::UINT}}));
    ASSERT_TRUE(reader.readFile(folder / "u32.exr"));
    EXPECT_EQ(as<unsigned int>(reader.releaseImage())->data()[1], 7u);

    ImageWriterOpenEXR halfWriter;
    halfWriter.setForceWritingAsHalf(true);
    EXPECT_TRUE(halfWriter.isWritingAsHalfForced());
    ASSERT_TRUE(halfWriter.writeImage(ids, folder / "u32half.exr", ImageFormat::Exr));
    EXPECT_EQ(channelTypes(folder / "u32half.exr"), (std::map<std::string, Imf::PixelType>{{"Y", Imf::HALF}}));
    ASSERT_TRUE(reader.readFile(folder / "u32half.exr"));
    const auto scaled = reader.releaseImage();
    // Forcing half scales integers by their full range: 4294967295 becomes 1. The value 7 would be
    // about 1.6e-9, less than the smallest positive half, so the next check only asks for a result
    // near 0.
    EXPECT_EQ(static_cast<float>(as<half>(scaled)->data()[0]), 1.0f);
    EXPECT_LT(static_cast<float>(as<half>(scaled)->data()[1]), 1e-6f);

    Image<float> f(ImageDimensions(1, 1, 1, 3));
    f.data()[0] = 0.1f;
    ASSERT_TRUE(halfWriter.writeImage(f, folder / "half.exr", ImageFormat::Exr));
    ASSERT_TRUE(reader.readFile(folder / "half.exr"));
    // 0.1 has no exact half, so the expected value is rounded the same way. Only the first value
    // was set, and it comes back at index 0 because R is put first.
    EXPECT_EQ(as<half>(reader.releaseImage())->data()[0], half(0.1f));
}

// An image of depth 2, an empty one and a foreign format are refused with false, and before a file
// is created.
TEST(ExrWriter, RefusalsMemoryAndCompression) {
    ov::test::TempFolder folder;
    ImageWriterOpenEXR writer;
    EXPECT_FALSE(writer.writeImage(Image<float>(ImageDimensions(2, 2, 2, 1)), folder / "d.exr", ImageFormat::Exr));
    EXPECT_FALSE(writer.writeImage(Image<float>(), folder / "e.exr", ImageFormat::Exr));
    EXPECT_FALSE(writer.writeImage(Image<float>(ImageDimensions(2, 2, 1, 1)), folder / "p.exr", ImageFormat::Png));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // Without a path there is no extension for Auto to go by. The five bytes already in the vector
    // must survive that refusal; the successful write after it replaces them.
    std::vector<std::byte> out(5, std::byte{0x77});
    EXPECT_FALSE(writer.writeImage(Image<float>(ImageDimensions(2, 2, 1, 1)), out, ImageFormat::Auto));
    EXPECT_EQ(out.size(), 5u);
    ASSERT_TRUE(writer.writeImage(Image<float>(ImageDimensions(2, 2, 1, 1)), out, ImageFormat::Exr));
    // The vector holds the complete file and nothing else: magic number first.
    EXPECT_EQ(ov::test::asUnsigned(out, 0, 4), (std::vector<unsigned>{0x76, 0x2f, 0x31, 0x01}));
    ImageReaderOpenEXR reader;
    EXPECT_TRUE(reader.readMemory(out.data(), out.size()));

    writer.setCompression(ImageWriterOpenEXR::NO_COMPRESSION);
    // The upper-case extension must still select EXR, and the setting made on the writer must
    // replace the ZIP default.
    ASSERT_TRUE(writer.writeImage(Image<float>(ImageDimensions(4, 4, 1, 1)), folder / "AUTO.EXR", ImageFormat::Auto));
    Imf::Compression compression{};
    // Called for the compression it fills in; the returned channel types are not needed.
    channelTypes(folder / "AUTO.EXR", &compression);
    EXPECT_EQ(compression, Imf::NO_COMPRESSION);
}

// Lets OpenEXR's own command-line tool judge the header. The test is skipped where the tool is
// missing. The pixel values are not set, as only the header is looked at.
TEST(ExrWriter, FilesPassExrheader) {
    if (std::system("command -v exrheader >/dev/null 2>&1") != 0) GTEST_SKIP() << "exrheader (package openexr) is not installed";
    ov::test::TempFolder folder;
    Image<float> rgb(ImageDimensions(16, 8, 1, 3));
    ASSERT_TRUE(ImageWriterOpenEXR().writeImage(rgb, folder / "check.exr", ImageFormat::Exr));
    // The quotes keep a path with spaces in one piece, and 2>&1 puts error messages into the same
    // report, which is printed when a check below fails.
    const std::string command = "exrheader '" + (folder / "check.exr").string() + "' > '" + (folder / "out.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::byte> text = ov::test::readFile(folder / "out.txt");
    // The length is passed because the bytes read from the file have no terminating zero.
    const std::string report(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_NE(report.find("zip"), std::string::npos) << report;
    EXPECT_NE(report.find("R, 32-bit floating-point"), std::string::npos) << report;
    // The window's corners are inclusive, so 16 by 8 pixels show as (0 0) - (15 7).
    EXPECT_NE(report.find("(0 0) - (15 7)"), std::string::npos) << report;
}

}  // namespace
