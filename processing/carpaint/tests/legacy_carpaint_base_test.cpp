// Edit parameters of the first-generation car paint: the keys and their letter case, the
// light spacing at the zenith (and its guard against grid indices beyond the points), and
// preset values read from a real AxF file.
#include "processing/carpaint/legacy_carpaint_base.h"

#include <hdf5.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <variant>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/carpaint/legacy_carpaint_file.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"

namespace KORVELT::carpaint {
namespace {

// Reads the fixture text anew on each call, so a test may alter the returned record without
// touching what another test gets.
CarPaintData fixturePaint() {
    std::istringstream in(test::carPaintFile(test::fixtureChunks()));
    CarPaintData data;
    legacy::readCarPaintFile(in, data, false, false, nullptr);
    return data;
}

TEST(LegacyCarPaintBase, KeysFoldAsciiCaseAndNeedFloats) {
    CarPaintData data = fixturePaint();
    // "Other" holds an int and still raises nothing, so a key that is not recognised is passed
    // over before its type matters. Mixed case in "flake_SCALE" still matches.
    data.parameterMap = {{"rough_scale", 2.0f}, {"Spatial_Scale ", 7.0f}, {"flake_SCALE", 0.25f}, {"Other", 1}};
    CarPaintBase base;
    applyEditParameters(base, false, data, nullptr);
    EXPECT_EQ(data.btf.roughScale, 2.0f);
    EXPECT_EQ(data.btf.spatialScale, 1.0f);  // a trailing blank is another key
    EXPECT_EQ(base.flakeScale, 0.25f);
    // The grid's zenith entry blends lights 0, 1 and 2 (the pole and two at 0.3 off centre).
    const float off = std::acos((1.0f - 0.36f) / 1.36f);
    // The two off-centre lights lie a quarter turn apart in azimuth, so the cosine of the angle
    // between them is the product of their polar cosines: off is acos(0.4706) = 1.081 and between
    // is acos(0.2215) = 1.348.
    const float between = std::acos(std::cos(off) * std::cos(off));
    // The spacing is the mean of the three pairwise angles, here (2 x 1.081 + 1.348) / 3, about
    // 1.170 radians.
    EXPECT_NEAR(base.lightSpacing, (2 * off + between) / 3, 1e-5f);

    // A recognised key is read as the float alternative of the variant without conversion, so the
    // int 3 throws.
    data.parameterMap = {{"Hue_Rot", 3}};
    EXPECT_THROW(applyEditParameters(base, false, data, nullptr), std::bad_variant_access);
}

TEST(LegacyCarPaintBase, LightSpacingWithoutFlakesOrPoints) {
    CarPaintBase base;
    CarPaintData neutral;
    // The neutral form has a single light, so there are no pairs of lights to measure and the
    // spacing is zero.
    neutral.btf.finishReading(3);
    applyEditParameters(base, false, neutral, nullptr);
    EXPECT_EQ(base.lightSpacing, 0.0f);

    // Grid indices from the file beyond its points.
    CarPaintData data = fixturePaint();
    for (auto& entry : data.btf.lightLut.entries) entry.indices = {0, 9, 1};
    // A value other than zero goes in first, so the zero below proves that the call resets the
    // spacing and does not merely leave it alone.
    base.lightSpacing = 1.0f;
    applyEditParameters(base, false, data, nullptr);
    EXPECT_EQ(base.lightSpacing, 0.0f);
}

TEST(LegacyCarPaintBase, PresetValuesFromAnAxFFile) {
    ov::test::TempFolder folder;
    const std::filesystem::path path = folder / "preset.axf";
    axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
    ASSERT_TRUE(file.isOpen());
    // The cast also yields null when the created node is of another class, and the assertion then
    // ends the test before the pointer is used.
    auto* preset = dynamic_cast<axf::AxFPresetNode*>(file.getRootNode()->createChild("p", axf::AxFPresetNode::getTypeName(), true));
    ASSERT_NE(preset, nullptr);
    const float two = 2.0f, three[3] = {1.0f, 2.0f, 3.0f}, square[4] = {1, 2, 3, 4};
    const std::int32_t hue = 5, ints[2] = {7, 8};
    const std::uint64_t one = 1, n3 = 3, n2 = 2, s2[2] = {2, 2};
    preset->writeDataset("rough_scale", &two, H5T_NATIVE_FLOAT, 4, 0, nullptr, nullptr);
    // Rank 1 with a single element must come back as a plain int, not as a vector of one;
    // "rough_scale" above covers rank 0 with null dimensions.
    preset->writeDataset("Hue_Rot", &hue, H5T_NATIVE_INT32, 4, 1, &one, nullptr);
    preset->writeDataset("Three", three, H5T_NATIVE_FLOAT, 4, 1, &n3, nullptr);
    preset->writeDataset("Ints", ints, H5T_NATIVE_INT32, 4, 1, &n2, nullptr);
    preset->writeDataset("Square", square, H5T_NATIVE_FLOAT, 4, 2, s2, nullptr);
    preset->writeStringDataset("Text", std::string("x"));

    VariantType value;
    readPresetProperty(preset, "rough_scale", value);
    EXPECT_EQ(std::get<float>(value), 2.0f);
    readPresetProperty(preset, "Hue_Rot", value);
    EXPECT_EQ(std::get<int>(value), 5);
    readPresetProperty(preset, "Three", value);
    EXPECT_EQ(std::get<std::vector<float>>(value), (std::vector<float>{1, 2, 3}));
    readPresetProperty(preset, "Ints", value);
    EXPECT_EQ(std::get<std::vector<int>>(value), (std::vector<int>{7, 8}));
    // Gives an empty string when nothing is thrown, so a property that is wrongly accepted shows
    // up as a differing message.
    const auto error = [&](const char* name) {
        try {
            readPresetProperty(preset, name, value);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The two refusals are distinct: a rank 2 dataset fails on its shape, a string on its element
    // type.
    EXPECT_EQ(error("Square"), "CarpaintBase: property not supported yet");
    EXPECT_EQ(error("Text"), "CarpaintBase: scalar type not supported yet");
}

}  // namespace
}  // namespace KORVELT::carpaint
