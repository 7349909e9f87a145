// The per-sample input parameters: block layout and contents from the SVBRDF fitting data and
// from a fit record, the slot groups, and the refusal of slots that have no block.
#include "processing/fitting/brdffitting/brdf_input_parameters.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <stdexcept>
#include <vector>

#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting {
namespace {

using svbrdffitting::ColorType;
using svbrdffitting::LightType;
using svbrdffitting::SampleIndex;
using Parameters = BrdfInputParameters<float>;
using Texture = utils::Texture<float>;

// A 3 x 2 image whose value at (x, y, c) is base + 10 x + 100 y + c.
svbrdffitting::TexturePtr image(std::uint64_t channels, float base) {
    // The third size of 1 pairs with the fixed 0 in at(x, y, 0, c). Different bases tell the
    // images apart: image(1, 0.25f) holds 0.25 + 20 + 100 = 120.25 at (2, 1).
    auto t = boost::make_shared<Texture>(3, 2, 1, channels);
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x)
            for (std::uint64_t c = 0; c < channels; ++c)
                t->at(x, y, 0, c) = base + 10.0f * float(x) + 100.0f * float(y) + float(c);
    return t;
}

SampleIndex sample(std::uint64_t x, std::uint64_t y, ColorType colour, LightType light) {
    SampleIndex s;
    s.x = x;
    s.y = y;
    s.colorType = colour;
    s.lightType = light;
    return s;
}

float meanOf3(float first) { return first + 1.0f; }  // mean of first, first + 1, first + 2

class InputParametersTest : public ::testing::Test {
protected:
    boost::shared_ptr<svbrdffitting::ColorConverter<float>> converter =
        boost::make_shared<svbrdffitting::ColorConverter<float>>();
    // Blocks are built for these two of the six image pixels. A sample elsewhere, such as (1, 0),
    // still takes a slot but has no block behind it.
    std::vector<Parameters::SpatialIndex> pixels{{0, 0, 1.0f}, {2, 1, 1.0f}};
};

// The expected block order is diffuse, specular, Fresnel, lobe, rotation. The sample lies at (2,
// 1), so its position adds 120 to each image's base, and the fraction shows which image an entry
// came from.
TEST_F(InputParametersTest, PerPixelBlocksWithoutSheen) {
    svbrdffitting::FittingData data;
    data.diffuse = image(3, 0.0f);
    data.lobe = image(2, 0.5f);
    data.fresnel = image(1, 0.25f);
    data.anisorot = image(1, 0.75f);
    // No specular image: position 1 stays 0.
    Parameters p;
    p.setFromFittingData(data, pixels, {sample(2, 1, ColorType::Luminance, LightType::DirectionalLight)}, converter);
    ASSERT_EQ(p.getBlockSize(), 2u + 1u + 2u + 1u);
    const float* b = p.getParameters(0);
    // The three diffuse channels collapse to one number, (120 + 121 + 122) / 3 = 121, while the
    // two lobe channels stay separate as 120.5 and 121.5.
    const std::vector<float> expected{meanOf3(120.0f), 0.0f, 120.25f, 120.5f, 121.5f, 120.75f};
    EXPECT_EQ(std::vector<float>(b, b + 6), expected);
}

// An absent diffuse image keeps position 0 with the value 0, whereas absent Fresnel and rotation
// images take no room. The lobe therefore follows specular directly, and the sheen lobe parameter
// and sheen amount close the block.
TEST_F(InputParametersTest, SheenPartAndAbsentDiffuse) {
    svbrdffitting::FittingData data;
    data.specular = image(3, 1.0f);
    data.lobe = image(1, 0.5f);
    data.sheen = image(3, 2.0f);
    data.sheenLobe = image(1, 0.125f);
    Parameters p;
    p.setFromFittingData(data, pixels, {sample(0, 0, ColorType::Luminance, LightType::DirectionalLight)}, converter);
    ASSERT_EQ(p.getBlockSize(), 2u + 1u + 2u);
    ASSERT_EQ(p.sheenAmountOffset(), 4u);
    const float* b = p.getParameters(0);
    const std::vector<float> expected{0.0f, meanOf3(1.0f), 0.5f, 0.125f, meanOf3(2.0f)};
    EXPECT_EQ(std::vector<float>(b, b + 5), expected);
}

// The slots of the samples that get one: four groups, each in list order.
TEST_F(InputParametersTest, SlotGroups) {
    struct Row {
        const char* name;
        std::vector<SampleIndex> samples;
        std::vector<std::uint64_t> slotPixelX;  // pixel x of each slot's block, by slot
    };
    // The group order is directional luminance, secondary luminance, directional colour, secondary
    // colour; trichromatic and spectral samples both count as colour. The second row lists its
    // samples in exactly the reverse order, so pixels 2, 0, 2, 0 come out as 0, 2, 0, 2.
    const Row rows[] = {
        {"secondary then directional luminance: directional first",
         {sample(0, 0, ColorType::Luminance, LightType::SecondaryLight),
          sample(2, 1, ColorType::Luminance, LightType::DirectionalLight)},
         {2, 0}},
        {"colour after luminance, directional before secondary",
         {sample(2, 1, ColorType::Trichromatic, LightType::SecondaryLight),
          sample(0, 0, ColorType::Spectral, LightType::DirectionalLight),
          sample(2, 1, ColorType::Luminance, LightType::SecondaryLight),
          sample(0, 0, ColorType::Luminance, LightType::DirectionalLight)},
         {0, 2, 0, 2}},
        {"unspecific colour and all-lights samples get none",
         {sample(0, 0, ColorType::Unspecific, LightType::DirectionalLight),
          sample(2, 1, ColorType::Luminance, LightType::AllLights),
          sample(2, 1, ColorType::Spectral, LightType::DirectionalLight)},
         {2}},
        {"only samples without slot", {sample(0, 0, ColorType::Unspecific, LightType::AllLights)}, {}},
    };
    svbrdffitting::FittingData data;
    data.diffuse = image(1, 0.0f);  // block[0] = 10 x + 100 y
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parameters p;
        p.setFromFittingData(data, pixels, row.samples, converter);
        // The count is asserted before the loop because reading a slot past the end throws. The
        // last row expects no slots, so its loop body does not run.
        ASSERT_EQ(p.getNumSlots(), row.slotPixelX.size());
        for (std::size_t slot = 0; slot < row.slotPixelX.size(); ++slot) {
            // The slots here belong to (0, 0) or (2, 1), so x alone fixes y: x = 2 means y = 1 and
            // a value of 120, x = 0 means 0.
            const float x = float(row.slotPixelX[slot]);
            EXPECT_EQ(p.getParameters(slot)[0], 10.0f * x + (x > 0 ? 100.0f : 0.0f)) << "slot " << slot;
        }
    }
}

TEST_F(InputParametersTest, SlotsWithoutBlockAreRefused) {
    svbrdffitting::FittingData data;
    data.diffuse = image(1, 0.0f);
    Parameters p;
    // The inner handler checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception. A call that returns normally fails the test as well.
    EXPECT_THROW(
        {
            try {
                p.getParameters(0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid use of BrdfInputParameters!");
                throw;
            }
        },
        std::runtime_error);
    // (1, 0) is not in the pixel list.
    p.setFromFittingData(data, pixels,
                         {sample(1, 0, ColorType::Luminance, LightType::DirectionalLight),
                          sample(0, 0, ColorType::Luminance, LightType::DirectionalLight)},
                         converter);
    // Both samples are directional luminance, so slots follow list order: slot 0 is assigned but
    // its pixel has no block, slot 1 is usable and slot 2 is past the end.
    EXPECT_THROW(p.getParameters(0), std::runtime_error);
    EXPECT_NO_THROW(p.getParameters(1));
    EXPECT_THROW(p.getParameters(2), std::runtime_error);
    p.clear();
    // Slot 1 was readable just before clear(), so the throw shows that the earlier contents are
    // gone.
    EXPECT_THROW(p.getParameters(1), std::runtime_error);
}

TEST_F(InputParametersTest, SingleModeFromFitRecord) {
    float lobe[2] = {0.3f, 0.4f}, fresnel[1] = {0.04f}, sheenLobe[1] = {0.6f};
    data::FittingData record;
    record.diffuseAmount = 0.1f;
    record.specularAmount = 0.2f;
    record.specularLobeParameters = lobe;
    record.fresnelParameters = fresnel;
    record.rotation = 0.5f;
    record.sheenLobeParameters = sheenLobe;
    record.sheenAmount = 0.7f;

    Parameters p;
    // The counts are those of the lobe, Fresnel and sheen lobe parameters, in that order. The
    // sheen count of 1 brings two entries, the lobe parameter and the sheen amount.
    p.setFromFitRecord(record, 2, 1, 1);
    ASSERT_EQ(p.getBlockSize(), 2u + 1u + 2u + 1u + 2u);
    // Every slot shares the one block.
    EXPECT_EQ(p.getParameters(0), p.getParameters(12345));
    const float* b = p.getParameters(0);
    EXPECT_EQ(std::vector<float>(b, b + 8), (std::vector<float>{0.1f, 0.2f, 0.04f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}));

    record.fresnelParameters = nullptr;
    // A Fresnel count of 1 with a null pointer keeps position 2 and fills it with 0. A sheen count
    // of 0 drops both sheen entries although the record still has them set, so the size falls from
    // 8 to 6.
    p.setFromFitRecord(record, 2, 1, 0);
    ASSERT_EQ(p.getBlockSize(), 6u);
    b = p.getParameters(0);
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{0.1f, 0.2f, 0.0f, 0.3f, 0.4f, 0.5f}));
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
