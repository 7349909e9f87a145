// The material property getters: colours against an independent double-precision reference
// (tests/material_colors.py, its output in tests/data/material_colors.txt) and the rules for
// when a value is handed out.
#include "processing/materials/material_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace Libraries::Materials {
namespace {

using Color = MaterialProperties::Color;

// Falls back to the working directory when OV_SOURCE_DIR is not set, so the test then has to be
// started from the source root.
std::string dataPath() {
    const char* root = std::getenv("OV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/processing/materials/tests/data/material_colors.txt";
}

void expectNear(const Color& got, const double* want, double tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

TEST(MaterialProperties, ColoursMatchTheReference) {
    std::ifstream in(dataPath());
    ASSERT_TRUE(in) << dataPath();
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        // Each line holds four triples: the input colour, then L*a*b* for D65, sRGB for D65 and
        // sRGB for D50, starting at 0, 3, 6 and 9.
        double v[12];
        for (double& x : v) fields >> x;
        // One missing or unreadable number leaves the stream in a failed state, so a short line
        // stops the test instead of comparing leftover values.
        ASSERT_TRUE(fields) << line;
        MaterialProperties p;
        p.dominantColor = Color{float(v[0]), float(v[1]), float(v[2])};
        // Float matrices against double: L*a*b* within 2e-3, encoded values within 2e-5 (one
        // part in 50000 of the unit, far below an 8-bit step).
        expectNear(*p.getDominantColorLabD65(), v + 3, 2e-3, "Lab " + line);
        expectNear(*p.getDominantColorRgbD65(), v + 6, 2e-5, "sRGB D65 " + line);
        expectNear(*p.getDominantColorRgbD50(), v + 9, 2e-5, "sRGB D50 " + line);
        ++rows;
    }
    // Without the count, a file that was empty or cut short would pass with too few comparisons.
    EXPECT_EQ(rows, 7);
}

TEST(MaterialProperties, WhiteGivesLightnessHundred) {
    MaterialProperties p;
    // Without a dominant colour there is nothing to convert, and each getter returns an empty
    // value.
    EXPECT_FALSE(p.getDominantColorLabD65() || p.getDominantColorRgbD65() || p.getDominantColorRgbD50());
    p.dominantColor = Color{1, 1, 1};
    const Color lab = *p.getDominantColorLabD65();
    EXPECT_NEAR(lab[0], 100.0f, 1e-4f);
    EXPECT_NEAR(lab[1], 0.0f, 1e-4f);
    EXPECT_NEAR(lab[2], 0.0f, 1e-4f);
}

TEST(MaterialProperties, SizesNeedAnAreaAndUnitsASetUnit) {
    MaterialProperties p;
    p.materialName = L"M";
    EXPECT_EQ(p.getMaterialName(), std::optional<std::wstring>(L"M"));
    EXPECT_FALSE(p.getSizeUnit() || p.getDisplacementUnit() || p.getWidth() || p.getDisplacementMaxValue());
    p.width = 10;
    // Width is handed out only if the area is not 0: 10 x 0 keeps it back, 10 x 5 lets it through.
    EXPECT_FALSE(p.getWidth()) << "width x height is 0";
    // NaN compares unequal to everything, so 10 x NaN passes the test against 0 and the width is
    // handed out.
    p.height = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(p.getWidth(), std::optional<float>(10.0f)) << "a NaN product counts as not 0";
    p.height = 5;
    EXPECT_EQ(p.getHeight(), std::optional<float>(5.0f));

    p.mapSizes[MaterialProperties::Normal] = {5, 5};
    EXPECT_EQ(p.getMapWidth(MaterialProperties::Normal), std::optional<float>(5.0f));
    // A map has a size of its own but takes its unit from the material's size unit, so the size
    // can be known while the unit is not.
    EXPECT_FALSE(p.getMapUnit(MaterialProperties::Normal)) << "no size unit yet";
    EXPECT_FALSE(p.getMapWidth(MaterialProperties::Diffuse));
    p.sizeUnit.assign(ELengthUnitBase::mm);
    ASSERT_TRUE(p.getMapUnit(MaterialProperties::Normal));
    EXPECT_EQ(p.getMapUnit(MaterialProperties::Normal)->wstring(), L"mm");

    p.displacementUnit.assign(ELengthUnitBase::um);
    p.displacementMaxValue = 0.0f;
    // A displacement of 0 is a valid value and is handed out, unlike a width whose area is 0.
    EXPECT_EQ(p.getDisplacementMaxValue(), std::optional<float>(0.0f)) << "no zero test";
    EXPECT_EQ(p.getDisplacementUnit()->wstring(), L"um");
}

}  // namespace
}  // namespace Libraries::Materials
