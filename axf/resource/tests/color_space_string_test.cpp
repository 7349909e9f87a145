// Colour-space strings, the shared spaces and the illuminant table.
#include "axf/resource/color_space_string.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "axf/tests/axf_test_support.h"
#include "libs/color/spectrum.h"

namespace axf::resource {
namespace color_space_string_test {

// One text with its result under both parsing modes. The white point columns are compared only
// when the lenient parse is valid, so the zeros in the invalid rows are fillers.
struct ParseCase {
    const char* text;
    bool strictValid;
    bool lenientValid;
    float whiteX, whiteY;  // of the lenient result
    int warnings;          // of the lenient parse
};

constexpr float kThird = 1.0f / 3.0f;

// The rows cover spaces, letter case, swapped order and empty parts, which both modes accept.
// Surplus parts fail the strict mode but cost the lenient one a single warning. Without primaries
// both modes fail, and the lenient one does so without a warning.
TEST(ColorSpaceStringTest, ParsesPrimariesAndWhitePointInEitherOrder) {
    const ParseCase cases[] = {
        {"sRGB,E", true, true, kThird, kThird, 0},
        {" sRGB , E ", true, true, kThird, kThird, 0},
        {"srgb,e", true, true, kThird, kThird, 0},
        {"E,sRGB", true, true, kThird, kThird, 0},
        {",sRGB,,E,", true, true, kThird, kThird, 0},
        {"sRGB", true, true, 0.3127f, 0.3290f, 0},
        {"sRGB,E,foo", false, true, kThird, kThird, 1},
        {"sRGB,AdobeRGB", false, true, 0.3127f, 0.3290f, 1},
        {"", false, false, 0, 0, 0},
        {"E", false, false, 0, 0, 0},
        {"D65,foo", false, false, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The strict parse runs before the capture is opened, so the line count below belongs to
        // the lenient parse alone.
        EXPECT_EQ(parseColorSpaceString(c.text, true).valid, c.strictValid);
        test::LogCapture log;
        const RgbColorSpace lenient = parseColorSpaceString(c.text, false);
        EXPECT_EQ(lenient.valid, c.lenientValid);
        EXPECT_EQ(static_cast<int>(log.lines().size()), c.warnings) << log.dump();
        if (c.warnings > 0) {
            EXPECT_TRUE(log.has(L"warning", L"Unknown/invalid sub-strings in color space string '" +
                                                std::wstring(c.text, c.text + std::char_traits<char>::length(c.text)) +
                                                L"' ignored."));
        }
        // The remaining checks read the parsed space, which is only compared for a valid result.
        if (!lenient.valid) continue;
        EXPECT_FLOAT_EQ(lenient.space.whitePoint[0], c.whiteX);
        EXPECT_FLOAT_EQ(lenient.space.whitePoint[1], c.whiteY);
        EXPECT_FLOAT_EQ(lenient.space.primaries[0][0], 0.64f);
    }
}

TEST(ColorSpaceStringTest, DefaultWhitePointsAndXYZ) {
    EXPECT_NEAR(parseColorSpaceString("ProPhotoRGB", true).space.whitePoint[0], 0.3457f, 1e-4f);
    for (const char* text : {"XYZ", "XYZ,E"}) {
        const RgbColorSpace xyz = parseColorSpaceString(text, true);
        ASSERT_TRUE(xyz.valid) << text;
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ(xyz.toXYZ, (ov::MatrixT<float, 3, 3>::identity())) << text;
    }
    EXPECT_EQ(xyzColorSpace().toXYZ, (ov::MatrixT<float, 3, 3>::identity()));
    // Compares addresses: repeated calls have to return the same shared object and not an equal
    // copy.
    EXPECT_EQ(&sRgbEqualEnergyColorSpace(), &sRgbEqualEnergyColorSpace());
    EXPECT_FLOAT_EQ(sRgbEqualEnergyColorSpace().space.whitePoint[0], kThird);
}

TEST(ColorSpaceStringTest, IlluminantWhitePointsAndSpectra) {
    Illuminant d65(L"D65"), fl2(L"FL2");
    EXPECT_FLOAT_EQ(getIlluminantWhitePoint(d65)[0], 0.3127f);
    EXPECT_FLOAT_EQ(getIlluminantWhitePoint(d65)[1], 0.3290f);
    EXPECT_FLOAT_EQ(getIlluminantWhitePoint(fl2)[1], 0.3293f);
    // Uses try and catch because the message is checked too. It ends in a blank since a null entry
    // has an empty name.
    try {
        getIlluminantWhitePoint(Illuminant());
        FAIL() << "a null entry has no white point";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown illuminant ");
    }
    EXPECT_THROW(getIlluminantWhitePoint(Illuminant(L"Q\u00e9")), std::runtime_error);
    // The find variant reports an unknown name by an empty optional, where the get variant throws.
    EXPECT_FALSE(findIlluminantWhitePoint(Illuminant(L"nope")).has_value());

    ov::Spectrum flat;
    // Without requested wavelengths the flat spectrum has just its two end points, each with value
    // 1, hence the sum of 2.
    getIlluminantSpectrum(Illuminant(L"E"), {}, flat);
    ASSERT_EQ(flat.wavelengths.size(), 2);
    EXPECT_EQ(flat.wavelengths[0], 360.0f);
    EXPECT_EQ(flat.wavelengths[1], 830.0f);
    EXPECT_EQ(flat.values.sum(), 2.0f);
    // Reuses the filled object on purpose: the old two samples have to be replaced, giving three
    // ones and a sum of 3.
    getIlluminantSpectrum(Illuminant(L"E"), {400, 500, 600}, flat);
    EXPECT_EQ(flat.wavelengths.size(), 3);
    EXPECT_EQ(flat.values.sum(), 3.0f);
    ov::Spectrum d65Spectrum;
    getIlluminantSpectrum(d65, {400, 500, 600}, d65Spectrum);
    EXPECT_EQ(d65Spectrum.values.size(), 3);
    EXPECT_GT(d65Spectrum.values[1], d65Spectrum.values[0]) << "D65 rises from 400 to 500 nm";
    EXPECT_EQ(getIlluminantName(Illuminant()), L"");
}

}  // namespace color_space_string_test
}  // namespace axf::resource
