// The legacy car-paint chunk file on byte fixtures: a whole file, the flags, every refusal of
// the format and of its damaged sizes, and streams that end early.
#include "processing/carpaint/legacy_carpaint_file.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/utils/tests/recording_progress.h"

namespace KORVELT::carpaint {
namespace {

using namespace test;

using utils::test::RecordingProgress;

// Parses the bytes from memory and returns the result by value. Exceptions pass through, so a test
// that calls this directly also asserts that the reader accepts its input.
CarPaintData read(const std::string& bytes, bool skipPatches = false, bool withoutFlakes = false,
                  utils::ProgressListener* progress = nullptr) {
    std::istringstream in(bytes);
    CarPaintData data;
    legacy::readCarPaintFile(in, data, skipPatches, withoutFlakes, progress);
    return data;
}

// Turns a refusal into its message. An accepted file gives "", which differs from every message in
// the table of refusals, so a missing refusal shows up as a mismatch. Exceptions of other types
// than runtime_error escape and fail the test.
std::string readError(const std::string& bytes) {
    try {
        read(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(LegacyCarPaintFile, ReadsEveryChunkOfAWholeFile) {
    RecordingProgress progress;
    CarPaintData data = read(carPaintFile(fixtureChunks()), false, false, &progress);
    EXPECT_EQ(data.xmlHeader, "<Measurement/>");
    EXPECT_EQ(data.lobeCount, 1);
    // The weight is the third number in the first parenthesis of the fixture's BRDF text,
    // (1.5,0.1,0.6,0.2,0.04).
    EXPECT_FLOAT_EQ(data.lobes[0].weight, 0.6f);
    EXPECT_EQ(data.brdf.channels, 3);
    const CarPaintBTF& btf = data.btf;
    EXPECT_EQ(btf.channels, 3u);
    EXPECT_FLOAT_EQ(btf.pixelsPerMm, 20.0f);
    EXPECT_FALSE(btf.foreshortened);
    // The grid counts cells, not texels: a 4 x 4 image over patches of 2 x 2 texels gives 2 x 2
    // cells.
    EXPECT_EQ(btf.synthWidth, 2u);
    EXPECT_EQ(btf.synthHeight, 2u);
    ASSERT_EQ(btf.views.size(), 1u);
    ASSERT_EQ(btf.lights.size(), 5u);
    // Light 1 is stored as (0.8, 0.5). The pair maps to the disc as 2 * 0.8 - 1 = 0.6 and 0, and
    // the inverse stereographic projection gives x = 2 * 0.6 / (1 + 0.36), about 0.882.
    EXPECT_NEAR(btf.lights[1][0], 2 * 0.6f / 1.36f, 1e-6f);
    ASSERT_EQ(btf.synthTable.size(), 5u);
    // Entry 2 belongs to light 2 of the single view, and the fixture writes its cells as {l % 4,
    // (l + 1) % 4, 3, 0}.
    EXPECT_EQ(btf.synthTable[2].cells, (std::vector<std::uint32_t>{2, 3, 3, 0}));
    ASSERT_EQ(btf.patches.size(), 4u);
    EXPECT_EQ(data.patchCount, 4u);
    // Channels run fastest in the body, then x, then y: value (1 + 2 * 1) * 3 + 2 = 11 of patch 3.
    // The sum 3.6875 is exact in half precision, so the comparison can be exact too.
    EXPECT_EQ(static_cast<float>(btf.patches[3].at(1, 1, 0, 2)), 3.0f + 11.0f / 16.0f);
    EXPECT_EQ(btf.lightLut.lines.size(), 4u);
    EXPECT_EQ(btf.lightLut.entries.size(), 12u);
    EXPECT_EQ(btf.lightLut.samples.size(), 5u);
    EXPECT_EQ(std::get<float>(data.parameterMap.at("Rough_Scale")), 2.0f);
    EXPECT_EQ(data.parameterMap.size(), 2u);
    // One report for each of the eight chunks, and the last one reaches exactly 1.0 because the
    // chunks add up to the total in the file header.
    ASSERT_EQ(progress.fractions.size(), 8u);
    EXPECT_EQ(progress.fractions.back(), 1.0);

    // The light grid came with the file and stays; the rest is prepared.
    data.btf.prepareDecoding(true, nullptr);
    EXPECT_EQ(data.btf.lightLut.entries.size(), 12u);
    EXPECT_EQ(data.btf.patchStats.size(), 4u);
    // A 2 x 2 patch can be halved once, to a single texel. Level 0 is the patches themselves and
    // isn't counted here.
    EXPECT_EQ(data.btf.mipLevels.size(), 1u);
}

TEST(LegacyCarPaintFile, FlagsSkipTheFlakes) {
    const std::string file = carPaintFile(fixtureChunks());
    // Skipping the patches also drops the synthesis table, whose cells would name patches that
    // aren't there. The count still comes out as 96 body bytes / (2 * 2 * 3 values * 2 bytes) = 4.
    const CarPaintData skipped = read(file, true, false);
    EXPECT_TRUE(skipped.btf.patches.empty());
    EXPECT_TRUE(skipped.btf.synthTable.empty());
    EXPECT_EQ(skipped.patchCount, 4u);  // from the body size

    // Leaving out the flakes makes the BTF empty but keeps what the other chunks gave: channel
    // count, views, BRDF and edit parameters.
    const CarPaintData neutral = read(file, false, true);
    EXPECT_TRUE(neutral.btf.isEmpty());
    EXPECT_EQ(neutral.btf.channels, 3u);
    EXPECT_EQ(neutral.btf.views.size(), 1u);
    EXPECT_EQ(neutral.brdf.channels, 3);
    EXPECT_EQ(neutral.parameterMap.size(), 2u);

    // No chunk at all.
    const CarPaintData empty = read(carPaintFile({}), false, true);
    EXPECT_TRUE(empty.btf.isEmpty());
    // Even a file without chunks ends with one placeholder patch of three channels, so an empty
    // BTF still has a patch to work with.
    ASSERT_EQ(empty.btf.patches.size(), 1u);
    EXPECT_EQ(empty.btf.patches[0].getChannels(), 3u);
}

// A chunk of an unknown tag is passed over by its stated size. Its bytes still count, or the
// fractions would fall short of the total.
TEST(LegacyCarPaintFile, UnknownChunksCountInTheProgress) {
    RecordingProgress progress;
    const CarPaintData data =
        read(carPaintFile({chunk("HEAD", headBody(2, 3)), chunk("ABCD", std::string(10, 'x')), chunk("EDIT", editBody({}))}),
             false, false, &progress);
    ASSERT_EQ(progress.fractions.size(), 3u);
    // A chunk counts with its 12 header bytes: HEAD is 12 + 36 = 48, ABCD is 12 + 10 = 22 and EDIT
    // is 12 + 4 = 16, together 86.
    EXPECT_DOUBLE_EQ(progress.fractions[0], 48.0 / 86.0);
    EXPECT_DOUBLE_EQ(progress.fractions[1], 70.0 / 86.0);
    EXPECT_TRUE(data.parameterMap.empty());  // the version alone
}

TEST(LegacyCarPaintFile, EditEntriesReplaceEarlierOnesOfTheSameName) {
    const CarPaintData data = read(carPaintFile({chunk("EDIT", editBody({{"Hue_Rot", 1.0f}, {"Hue_Rot", 3.0f}}))}));
    ASSERT_EQ(data.parameterMap.size(), 1u);
    EXPECT_EQ(std::get<float>(data.parameterMap.at("Hue_Rot")), 3.0f);
}

// The layout mode decides how many rows of cells a view has. Mode 4 keeps all of them, while mode
// 0 shortens the height by the cosine of the view's polar angle.
TEST(LegacyCarPaintFile, LayoutModeFourKeepsTheFullHeightForObliqueViews) {
    // A view 60 degrees off the normal (the stored form whose cosine comes back at most one
    // half: one float further down it comes back a hair above, and ceil gives 6); the image is
    // 10 cells high.
    const Uv oblique{0.7886752f, 0.5f};
    for (const std::uint32_t mode : {4u, 0u}) {
        // The image is 20 texels high and a patch 2, which makes 10 rows; mode 0 gives ceil(10 *
        // 0.5) = 5. The record must state the same height as the reader derives, or the SYNT chunk
        // is refused.
        const std::uint32_t rows = mode == 4 ? 10 : 5;
        const std::string file = carPaintFile({
            chunk("HEAD", headBody(2, 1)),
            chunk("META", metaBody(2, 10.0f, "", 4, 20, mode)),
            chunk("SMPL", sampleBody({oblique}, {{0.5f, 0.5f}})),
            chunk("SYNT", synthBody({{0, 0, 2, rows, std::vector<std::uint32_t>(2 * rows, 0)}})),
        });
        const CarPaintData data = read(file);
        EXPECT_EQ(data.btf.foreshortened, mode != 4);
        ASSERT_EQ(data.btf.synthTable.size(), 1u) << mode;
        EXPECT_EQ(data.btf.synthTable[0].height, rows);
        EXPECT_TRUE(data.xmlHeader.empty());  // a version 2 block has no text
    }
}

// Messages are compared whole, so the table also fixes the order of the checks. One SYNT record of
// the wrong height is refused for its count, since 1 view * 5 lights needs 5 records; five such
// records get as far as the width and height check.
TEST(LegacyCarPaintFile, RefusesDamagedFiles) {
    // The valid chunks head, meta and smpl are the prefix that brings the reader to the check
    // under test. Leaving one out tests the required order of chunks.
    const std::string head = chunk("HEAD", headBody(2, 3));
    const std::string meta = chunk("META", metaBody(3, 20.0f, "", 4, 4, 4));
    const std::string smpl = chunk("SMPL", sampleBody({{0.5f, 0.5f}}, fixtureLights()));
    // Twelve entries match a grid of resolution 4, so a case that changes just the resolution to 5
    // fails on the count. They name lights 0 to 2, hence the LIPL cases that put smpl first.
    const std::vector<GridEntry> gridEntries(12, GridEntry{{0, 1, 2}, {1, 0, 0}});
    std::vector<SynthRecord> lightOneFirst;
    // The record count is right and the lights run 1, 1, 2, 3, 4, so what fails is the index check
    // on the first record and not the count.
    for (std::uint32_t l = 0; l < 5; ++l) lightOneFirst.push_back({0, l == 0 ? 1 : l, 2, 2, {0, 0, 0, 0}});
    // Sizes are computed in 64 bits: 0xFFFFFFFF views and 1 light need 12 + 2^32 * 8 = 34359738380
    // bytes, where 32-bit sums would wrap to a small number. For 2^60 grid entries of 24 bytes
    // even 64 bits overflow, and the expected size stays at the largest value,
    // 18446744073709551615.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"magic", "CPAX" + carPaintFile({}).substr(4), "No carpaint file"},
        {"head of 32", carPaintFile({chunk("HEAD", std::string(32, '\0'))}), "Header chunk has wrong size: 32 (36 expected)"},
        {"head patch size 0", carPaintFile({chunk("HEAD", headBody(0, 3))}),
         "Header chunk has invalid patch size 0 or channel count 3"},
        {"meta first", carPaintFile({meta}), "META chunk before HEAD chunk"},
        {"meta after no channels", carPaintFile({chunk("HEAD", headBody(2, 0)), meta}), "META chunk before HEAD chunk"},
        {"synt before smpl", carPaintFile({head, meta, chunk("SYNT", synthBody({}))}),
         "Cannot read SYNT chunk before being initialized"},
        {"synt before meta", carPaintFile({head, smpl, chunk("SYNT", synthBody({}))}),
         "Cannot read SYNT chunk before being initialized"},
        {"synt light 1 first", carPaintFile({head, meta, smpl, chunk("SYNT", synthBody(lightOneFirst))}),
         "SYNT data broken (view,light index)"},
        {"synt height", carPaintFile({head, meta, smpl, chunk("SYNT", synthBody({{0, 0, 2, 1, {0, 0}}}))}),
         "SYNT chunk has 1 dirs, SMPL chunk provides 5"},
        {"synt width and height", carPaintFile({head, meta, smpl, chunk("SYNT", synthBody(std::vector<SynthRecord>(5, SynthRecord{0, 0, 2, 1, {0, 0}})))}),
         "SYNT data broken (width,height)"},
        {"ptch 1.5 patches", carPaintFile({head, meta, chunk("PTCH", std::string(36, '\0'))}), "PTCH chunk has wrong size"},
        {"ptch first", carPaintFile({chunk("PTCH", std::string(24, '\0'))}), "PTCH chunk before HEAD chunk"},
        {"ptch before meta", carPaintFile({head, chunk("PTCH", std::string(24, '\0'))}), "PTCH chunk before META chunk"},
        {"smpl not isotropic", carPaintFile({chunk("SMPL", sampleBody({}, {}, 0) + "extra")}),
         "Cannot read non-isotropic carpaint files"},
        {"smpl size", carPaintFile({chunk("SMPL", sampleBody({{0.5f, 0.5f}}, {}) + "x")}),
         "SMPL chunk has wrong size: 21 (20 expected)"},
        {"smpl 2^32 directions", carPaintFile({chunk("SMPL", Bytes().u32(0xFFFFFFFF).u32(1).u32(1).data)}),
         "SMPL chunk has wrong size: 12 (34359738380 expected)"},
        {"edit past end", carPaintFile({chunk("EDIT", Bytes().u32(1).u32(9).raw("Hue").f32(1).data)}), "EDIT chunk broken"},
        {"edit length wraps", carPaintFile({chunk("EDIT", Bytes().u32(1).u32(0xFFFFFFFF).f32(1).data)}), "EDIT chunk broken"},
        {"edit short entry", carPaintFile({chunk("EDIT", Bytes().u32(1).u32(0).data)}), "EDIT chunk broken"},
        {"edit version", carPaintFile({chunk("EDIT", Bytes().u32(2).data)}), "Unsupported version of EDIT chunk"},
        {"lipl version", carPaintFile({chunk("LIPL", lightGridBody(4, gridEntries, 2))}), "Wrong LIPL version"},
        {"lipl size", carPaintFile({chunk("LIPL", lightGridBody(4, gridEntries) + "x")}),
         "LIPL chunk has wrong size: 305 (304 expected)"},
        {"lipl entry count overflows", carPaintFile({chunk("LIPL", Bytes().u32(1).u32(4).u64(1ull << 60).data)}),
         "LIPL chunk has wrong size: 16 (18446744073709551615 expected)"},
        {"lipl resolution", carPaintFile({smpl, chunk("LIPL", lightGridBody(5, gridEntries))}),
         "LIPL chunk has 12 entries, a grid of 5 holds others"},
        {"lipl huge resolution", carPaintFile({smpl, chunk("LIPL", lightGridBody(0xFFFFFFFF, {}))}),
         "LIPL chunk has 0 entries, a grid of 4294967295 holds others"},
        {"lipl light index", carPaintFile({smpl, chunk("LIPL", lightGridBody(4, std::vector<GridEntry>(12, GridEntry{{0, 5, 1}, {1, 0, 0}})))}),
         "LIPL chunk names light 5 of 5"},
        {"lipl before smpl", carPaintFile({chunk("LIPL", lightGridBody(4, gridEntries))}), "LIPL chunk names light 0 of 0"},
        {"meta text beyond its block",
         carPaintFile({head, chunk("META", Bytes().u32(272).u32(3).zeros(256).u32(0).u32(100).zeros(100).u32(4).u32(4).u32(4).data)}),
         "Header text exceeds the header size"},
        {"meta block short", carPaintFile({head, chunk("META", Bytes().u32(272).u32(3).zeros(20).data)}), "Unexpected end of file"},
        {"synt cells beyond the body",
         carPaintFile({chunk("HEAD", headBody(1, 1)), chunk("META", metaBody(1, 1.0f, "", 0xFFFFFFFF, 1, 4)),
                       chunk("SMPL", sampleBody({{0.5f, 0.5f}}, {{0.5f, 0.5f}})),
                       chunk("SYNT", Bytes().u32(1).u32(0).u32(0).u32(0xFFFFFFFF).u32(1).data)}),
         "Synth chunk has wrong size"},
        {"brdf text", carPaintFile({chunk("BRDF", "CARPAINT(x")}), "Cannot understand carpaint BRDF"},
        {"chunk beyond the total", "CPAC" + Bytes().u64(20).data + chunk("HEAD", headBody(2, 3)),
         "Chunk size 36 exceeds leftover size 8"},
        {"fewer than 12 bytes left", "CPAC" + Bytes().u64(53).data + head + chunk("EDIT", editBody({})),
         "Chunk size 4 exceeds leftover size 5"},
    };
    // EXPECT lets the loop go on, so one run lists every failing case by its name.
    for (const auto& c : cases) EXPECT_EQ(readError(c.bytes), c.message) << c.name;
}

// Reading past the end of the stream between or inside these late chunks is no error: the reader
// returns with the chunks that were complete. The same early end inside a META block is refused in
// the test above.
TEST(LegacyCarPaintFile, AStreamThatEndsEarlyEndsTheReading) {
    const std::string file = carPaintFile(fixtureChunks());
    // Cut inside the patch body, and inside the header of the chunk after the patches.
    const std::size_t patches = file.find("PTCH");
    // A chunk header has 12 bytes and the patch body 96. The first cut leaves 18 body bytes, less
    // than one patch of 24; the second leaves 6 bytes of the LIPL header.
    for (const std::size_t cut : {patches + 30, patches + 12 + 96 + 6}) {
        const CarPaintData data = read(file.substr(0, cut));
        // Half-read patches must not stay behind. With the second cut the PTCH chunk is whole, so
        // its patches may be present.
        EXPECT_TRUE(data.btf.patches.size() == 0 || cut > patches + 12 + 96) << cut;
        EXPECT_EQ(data.btf.synthTable.size(), 5u);
        EXPECT_TRUE(data.btf.lightLut.entries.empty());
        EXPECT_TRUE(data.parameterMap.empty());
    }
    // A stream already failed reads nothing.
    std::istringstream in(file);
    in.setstate(std::ios::failbit);
    CarPaintData data;
    // A stream that fails before the first byte throws, unlike the cut streams above, which return
    // what they had.
    EXPECT_THROW(legacy::readCarPaintFile(in, data, false, false, nullptr), std::runtime_error);
}

}  // namespace
}  // namespace KORVELT::carpaint
