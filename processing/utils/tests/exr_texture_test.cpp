/*
 * Tests reading and writing of OpenEXR textures together with the header record that travels
 * between them. Input files are produced with OpenEXR directly by writeRaw, read into a Texture
 * and an ExrHeaderAttributes, and usually written again and reopened with OpenEXR, so that reader
 * and writer are each checked against the library and not merely against each other. The record
 * decides pixel type, channel names and attributes of the written file, while compression is
 * chosen by the writer's last argument.
 */
#include "processing/utils/exr_texture.h"

#include <gtest/gtest.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "processing/utils/tests/test_folder.h"
#include "processing/utils/texture.h"

namespace KORVELT::utils {
namespace {

using testing::TestFolder;

// Writes a 4 x 2 file with the named channels of one pixel type through OpenEXR itself.
void writeRaw(const boost::filesystem::path& path, const std::vector<std::string>& names, Imf::PixelType type,
              Imf::Compression compression, const std::function<void(Imf::Header&)>& decorate = {}) {
    Imf::Header header(4, 2, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression);
    // Runs before the output file is opened, since the file takes its header at construction;
    // attributes added later would not be written.
    if (decorate) decorate(header);
    std::vector<float> floats(8 * names.size());
    std::vector<half> halves(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // Pixels are interleaved, so element i belongs to pixel i / n and channel i % n. The
        // quarter steps are exact in half as well, which lets the tests compare values for
        // equality.
        floats[i] = 0.25f * static_cast<float>(i);
        halves[i] = half(floats[i]);
    }
    Imf::FrameBuffer frame;
    const std::size_t n = names.size();
    for (std::size_t c = 0; c < n; ++c) {
        header.channels().insert(names[c], Imf::Channel(type));
        // Channel c starts at element c of the first pixel. The address can be passed as it is
        // because the data window begins at (0, 0).
        char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c) : reinterpret_cast<char*>(floats.data() + c);
        const std::size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
        // The strides are in bytes: one pixel is n samples and one row four pixels. Three half
        // channels give 6 and 24.
        frame.insert(names[c], Imf::Slice(type, base, size * n, size * n * 4));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    // The frame buffer holds only pointers, so floats and halves have to live until both scan
    // lines are written.
    file.writePixels(2);
}

Imf::PixelType firstChannelType(const boost::filesystem::path& path, std::vector<std::string>* names = nullptr) {
    // OpenEXR keeps channels sorted by name, so the first one is the alphabetically first, not the
    // first that was inserted. Names are appended to the caller's vector, which must be cleared
    // before it is used again.
    Imf::InputFile file(path.c_str());
    if (names != nullptr)
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
            names->push_back(it.name());
    return file.header().channels().begin().channel().type;
}

TEST(ExrTextureTest, HalfFileRoundTripsAsHalf) {
    TestFolder folder;
    writeRaw(folder / "in.exr", {"R", "G", "B"}, Imf::HALF, Imf::ZIP_COMPRESSION);
    Texture<float> texture;
    ExrHeaderAttributes header;
    ASSERT_TRUE(readTextureOpenEXR(folder.wide("in.exr"), texture, &header));
    EXPECT_EQ(texture.getWidth(), 4u);
    EXPECT_EQ(texture.getChannels(), 3u);
    // Element 5 is blue of the second pixel, 5 * 0.25. In the file's alphabetical order it would
    // be red, written as element 3 with the value 0.75.
    EXPECT_EQ(texture.data()[5], 1.25f);
    EXPECT_TRUE(header.allChannelsHalf);
    EXPECT_FALSE(header.noColorLayer);
    EXPECT_EQ(header.channelNames, (std::vector<std::string>{"R", "G", "B"}));
    // A layer is a half-open channel range: {0, 3} covers channels 0, 1 and 2.
    EXPECT_EQ(header.layers, (std::map<std::string, std::pair<std::size_t, std::size_t>>{{"color", {0, 3}}}));
    EXPECT_FALSE(header.chromaticities.has_value());
    EXPECT_FALSE(header.pixelSizeMM.has_value());

    ASSERT_TRUE(writeTextureOpenEXR(folder.wide("out.exr"), texture, header, true));
    std::vector<std::string> names;
    EXPECT_EQ(firstChannelType(folder / "out.exr", &names), Imf::HALF);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "G", "R"}));
    Imf::InputFile written((folder / "out.exr").c_str());
    // What the source file lacked must not turn up in the copy with default values.
    EXPECT_EQ(written.header().find("chromaticities"), written.header().end());

    // The texture holds floats either way; this flag alone switches the written type from half to
    // float.
    header.allChannelsHalf = false;
    ASSERT_TRUE(writeTextureOpenEXR(folder.wide("float.exr"), texture, header, true));
    EXPECT_EQ(firstChannelType(folder / "float.exr"), Imf::FLOAT);
}

TEST(ExrTextureTest, PixelSizeAndChromaticities) {
    TestFolder folder;
    writeRaw(folder / "dense.exr", {"R", "G", "B"}, Imf::FLOAT, Imf::ZIP_COMPRESSION, [](Imf::Header& h) {
        h.pixelAspectRatio() = 2.0f;
        // Density is in pixels per inch, so 25.4 / 254 gives a width of 0.1 mm, and the aspect
        // ratio of 2 halves the height to 0.05 mm.
        Imf::addXDensity(h, 254.0f);
        Imf::addChromaticities(h, Imf::Chromaticities(Imath::V2f(0.7f, 0.3f), Imath::V2f(0.2f, 0.7f),
                                                      Imath::V2f(0.1f, 0.05f), Imath::V2f(0.33f, 0.34f)));
        Imf::addAdoptedNeutral(h, Imath::V2f(0.31f, 0.32f));
    });
    Texture<float> texture;
    ExrHeaderAttributes header;
    ASSERT_TRUE(readTextureOpenEXR(folder.wide("dense.exr"), texture, &header));
    ASSERT_TRUE(header.pixelSizeMM.has_value());
    EXPECT_FLOAT_EQ(header.pixelSizeMM->x, 0.1f);
    EXPECT_FLOAT_EQ(header.pixelSizeMM->y, 0.05f);
    ASSERT_TRUE(header.chromaticities.has_value());
    EXPECT_FLOAT_EQ(header.chromaticities->red.x, 0.7f);
    EXPECT_FLOAT_EQ(header.chromaticities->white.y, 0.34f);
    ASSERT_TRUE(header.adoptedNeutral.has_value());
    EXPECT_FLOAT_EQ(header.adoptedNeutral->y, 0.32f);
    // Values with a field of their own are left out of the generic map, so the record has one
    // place to change them.
    EXPECT_EQ(header.attributes.count("xDensity"), 0u);
    EXPECT_EQ(header.attributes.count("chromaticities"), 0u);

    ASSERT_TRUE(writeTextureOpenEXR(folder.wide("out.exr"), texture, header, true));
    Imf::InputFile written((folder / "out.exr").c_str());
    EXPECT_FLOAT_EQ(written.header().pixelAspectRatio(), 2.0f);
    ASSERT_TRUE(Imf::hasXDensity(written.header()));
    EXPECT_FLOAT_EQ(Imf::xDensity(written.header()), 254.0f);
    EXPECT_FLOAT_EQ(Imf::chromaticities(written.header()).blue.y, 0.05f);
    EXPECT_FLOAT_EQ(Imf::adoptedNeutral(written.header()).x, 0.31f);
}

TEST(ExrTextureTest, TypedAttributesSurviveAndStandardOnesStayReadOnly) {
    TestFolder folder;
    writeRaw(folder / "attrs.exr", {"R", "G", "B"}, Imf::FLOAT, Imf::PIZ_COMPRESSION, [](Imf::Header& h) {
        h.insert("customInt", Imf::IntAttribute(42));
        h.insert("Comment", Imf::StringAttribute("Grüße"));
        h.insert("mat", Imf::M33fAttribute(Imath::M33f(1, 2, 3, 4, 5, 6, 7, 8, 9)));
        h.insert("frames", Imf::RationalAttribute(Imf::Rational(24, 1)));
    });
    Texture<float> texture;
    ExrHeaderAttributes header;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(readTextureOpenEXR(folder.wide("attrs.exr"), texture, &header));
    // An attribute type the reader does not know is reported on standard output and skipped; the
    // read still succeeds and the map has no "frames" entry.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unknown attribute type: rational\n");

    const auto& a = header.attributes;
    ASSERT_EQ(a.count("CUSTOMINT"), 1u) << "names compare without letter case";
    EXPECT_EQ(std::get<int>(a.at("customInt").value), 42);
    EXPECT_EQ(std::get<std::string>(a.at("comment").value), "Grüße");
    // Row 2, column 1 is the eighth of the nine values, counted row by row.
    EXPECT_EQ(std::get<Imath::M33f>(a.at("mat").value)[2][1], 8.0f);
    EXPECT_EQ(a.count("frames"), 0u);
    ASSERT_EQ(a.count("dataWindow"), 1u);
    // Structural attributes are stored as text. The window is given by its inclusive corners, so 4
    // x 2 pixels read as 0 0 3 1.
    EXPECT_EQ(std::get<std::string>(a.at("dataWindow").value), "0 0 3 1");
    EXPECT_TRUE(a.at("dataWindow").readOnly);
    EXPECT_EQ(std::get<std::string>(a.at("compression").value), "PIZ_COMPRESSION");
    EXPECT_EQ(std::get<std::string>(a.at("lineOrder").value), "INCREASING_Y");
    EXPECT_EQ(std::get<std::string>(a.at("channels").value), "\"B\" \"G\" \"R\" ");
    EXPECT_FALSE(a.at("pixelAspectRatio").readOnly);

    ASSERT_TRUE(writeTextureOpenEXR(folder.wide("out.exr"), texture, header, true));
    Imf::InputFile written((folder / "out.exr").c_str());
    const Imf::Header& h = written.header();
    EXPECT_EQ(h.typedAttribute<Imf::IntAttribute>("customInt").value(), 42);
    // Lookup in the record ignores letter case, but the spelling is kept: OpenEXR finds the
    // attribute under "Comment" again.
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("Comment").value(), "Grüße");
    EXPECT_EQ(h.typedAttribute<Imf::M33fAttribute>("mat").value()[1][1], 5.0f);
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION) << "the writer's compression, not the text";

    // The same record with the last argument false gives an uncompressed file, although its
    // compression text still says PIZ.
    ASSERT_TRUE(writeTextureOpenEXR(folder.wide("plain.exr"), texture, header, false));
    EXPECT_EQ(Imf::InputFile((folder / "plain.exr").c_str()).header().compression(), Imf::NO_COMPRESSION);
}

TEST(ExrTextureTest, ChannelNamesFromTheRecord) {
    TestFolder folder;
    Texture<float> four(2, 2, 1, 4);
    ExrHeaderAttributes header;
    std::vector<std::string> names;
    ASSERT_TRUE(writeImageOpenEXR(folder.wide("rgba.exr"), four, header, true));
    firstChannelType(folder / "rgba.exr", &names);
    // With a default record, four channels are named R, G, B and A; the file lists them sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));

    // Without a color layer the names are numbered. The two digits keep the sorted order equal to
    // the channel order.
    header.noColorLayer = true;
    names.clear();
    ASSERT_TRUE(writeImageOpenEXR(folder.wide("chan.exr"), four, header, true));
    firstChannelType(folder / "chan.exr", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Chan00", "Chan01", "Chan02", "Chan03"}));

    // Explicit names have to match the channel count: three names for four channels throw instead
    // of being filled up.
    header.channelNames = {"R", "G", "B"};
    try {
        writeImageOpenEXR(folder.wide("bad.exr"), four, header, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "number of channels and names not identical");
    }

    Texture<float> volume(2, 2, 2, 1);
    try {
        writeTextureOpenEXR(folder.wide("volume.exr"), volume, ExrHeaderAttributes(), true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Saving 3D textures using OpenEXR is not supported yet");
    }
}

TEST(ExrTextureTest, LayerMaps) {
    using Layers = std::map<std::string, std::pair<std::size_t, std::size_t>>;
    struct Row {
        std::vector<std::string> names;
        Layers layers;
    };
    // Bare color names and a lone Y form the layer "color", a prefix before the dot names its own
    // layer, and other channels such as Z or Chan00 become layers of one channel. Z after R, G and
    // B therefore gets {3, 4}.
    const Row rows[] = {
        {{"R", "G", "B"}, {{"color", {0, 3}}}},
        {{"R", "G", "B", "Z"}, {{"color", {0, 3}}, {"Z", {3, 4}}}},
        {{"color.R", "color.G", "color.B"}, {{"color", {0, 3}}}},
        {{"diffuse.R", "diffuse.G", "diffuse.B"}, {{"diffuse", {0, 3}}}},
        {{"Chan00", "Chan01"}, {{"Chan00", {0, 1}}, {"Chan01", {1, 2}}}},
        {{".R", ".G", "A"}, {{"color", {0, 3}}}},
        {{"Y"}, {{"color", {0, 1}}}},
        {{}, {}},
    };
    for (const Row& row : rows) EXPECT_EQ(exrLayerMap(row.names), row.layers);
}

TEST(ExrTextureTest, FailuresAndHeaderlessReading) {
    TestFolder folder;
    Texture<float> texture(1, 1, 1, 1);
    // Marker values: after the failed read both the texture and the flag must be unchanged, so a
    // caller can go on using what it had.
    texture.data()[0] = 3;
    ExrHeaderAttributes header;
    header.allChannelsHalf = true;
    EXPECT_THROW(readTextureOpenEXR(folder.wide("missing.exr"), texture, &header), std::runtime_error);
    EXPECT_EQ(texture.data()[0], 3.0f);
    EXPECT_TRUE(header.allChannelsHalf);

    writeRaw(folder / "ok.exr", {"Y"}, Imf::HALF, Imf::NO_COMPRESSION);
    // The header pointer may be null when only the pixels are wanted. The 1 x 1 texture is
    // replaced by the file's 4 x 2 pixels.
    ASSERT_TRUE(readTextureFromHeaderReader(folder.wide("ok.exr"), texture, nullptr));
    EXPECT_EQ(texture.getChannels(), 1u);
    // Element 7 is the last pixel of the one-channel file, 7 * 0.25.
    EXPECT_EQ(texture.data()[7], 1.75f);
}

}  // namespace
}  // namespace KORVELT::utils
