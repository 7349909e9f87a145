// The first-generation car-paint BRDF: the parameter text with its refusals, the colour table
// interpolation of both layouts, the lobe values, and the texture and matrix built from them.
#include "processing/carpaint/legacy_carpaint_brdf.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/carpaint/legacy_carpaint_data.h"

namespace KORVELT::carpaint {
namespace {

constexpr double kPiD = std::numbers::pi;

// Parses into a fresh record and gives the message of the refusal, or an empty string if the text
// is accepted. A table row with an empty message therefore states that its text must parse.
std::string parseError(const std::string& text) {
    CarPaintData data;
    try {
        CarPaintBRDF::parse(text, data, data.brdf);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// 'B', the little-endian count and doubles.
std::string binaryChunk(const std::vector<double>& values, std::uint32_t announced) {
    // The announced count is independent of the values given, so that a chunk can claim more
    // doubles than follow it.
    std::string chunk = "B";
    // Lowest byte first: a count of 48 becomes the bytes 48, 0, 0, 0.
    for (int k = 0; k < 4; ++k) chunk += static_cast<char>((announced >> (8 * k)) & 0xFF);
    for (const double v : values) {
        char bytes[8];
        // The bytes are copied in the order of the host, which matches the little-endian layout
        // only on a little-endian machine.
        std::memcpy(bytes, &v, 8);
        chunk.append(bytes, 8);
    }
    return chunk;
}

// Two leading values, index of refraction and diffuse, then weight, roughness and f0 for each
// lobe: 2 + 3 x 2 = 8 values.
const std::string kLobes2 = "(1.5,0.2,0.5,0.3,0.04,0.25,0.1,0.05)";

TEST(LegacyCarPaintBrdf, ParsesTheTextIntoLobesAndTables) {
    CarPaintData data;
    CarPaintBRDF::parse("carpaint(2 lobes, rest ignored\n3 " + kLobes2 + " (-1,4,3,2) " + binaryChunk(std::vector<double>(48, 0.5), 48) + " (9)",
                        data, data.brdf);
    // The integer after the parenthesis is the lobe count and the rest of that line is skipped.
    // The next line announces three chunks, so the fourth one, (9), changes nothing checked here.
    EXPECT_EQ(data.brdfModel, 0);
    EXPECT_EQ(data.lobeCount, 2);
    EXPECT_FLOAT_EQ(data.binderIOR, 1.5f);
    EXPECT_FLOAT_EQ(data.diffuse, 0.2f);
    EXPECT_FLOAT_EQ(data.lobes[1].weight, 0.25f);
    EXPECT_FLOAT_EQ(data.lobes[1].roughness, 0.1f);
    EXPECT_FLOAT_EQ(data.lobes[1].f0, 0.05f);
    // A layout chunk that starts with -1 selects the grid, and its other three values are the
    // counts for theta h, theta d and phi d.
    EXPECT_TRUE(data.brdf.isGrid);
    EXPECT_EQ(data.brdf.numThetaH, 4);
    EXPECT_EQ(data.brdf.numThetaD, 3);
    EXPECT_EQ(data.brdf.numPhiD, 2);
    // One step in theta h skips a whole block of theta d by phi d entries, 3 x 2 = 6.
    EXPECT_EQ(data.brdf.strideThetaH, 6);
    // The channel count is not written in the text but follows from the table size: 48 / (4 x 3 x
    // 2) = 2.
    EXPECT_EQ(data.brdf.channels, 2);
    EXPECT_EQ(data.brdf.colors.size(), 48u);

    // A tagged chunk reads like the chunk alone; the Ellens model keeps the record's lobes.
    CarPaintData tagged;
    // Set before parsing, so that finding the weight 7 afterwards shows that this model leaves the
    // lobes untouched.
    tagged.lobes[0] = {7.0f, 8.0f, 9.0f};
    CarPaintBRDF::parse("M.ELLENS.V1(1)\n3 TABCD(1.2,0.3,1,2,3);(1,1,0.5,0.25,0.0,0.0);(1,2,3,4)", tagged, tagged.brdf);
    EXPECT_EQ(tagged.brdfModel, 2);
    EXPECT_FLOAT_EQ(tagged.binderIOR, 1.2f);
    EXPECT_FLOAT_EQ(tagged.lobes[0].weight, 7.0f);
    EXPECT_FALSE(tagged.brdf.isGrid);
    ASSERT_EQ(tagged.brdf.directionsA.size(), 1u);
    ASSERT_EQ(tagged.brdf.directionsB.size(), 1u);
    // One direction on each side leaves all four colours to a single pair, which makes four
    // channels.
    EXPECT_EQ(tagged.brdf.channels, 4);
}

TEST(LegacyCarPaintBrdf, HemisphereListsNeedTheirDirectionsAndColours) {
    CarPaintData data;
    // nA 2, nB 1: 2 + 4 + 2 layout values, 2 x 1 x channels colours.
    CarPaintBRDF::parse("M.RUMP.V2(0\n3 (1.4,0.5) (2,1,0.1,0.2,0.3,0.4,0.5,0.6) (1,2,3,4,5,6)", data, data.brdf);
    EXPECT_EQ(data.brdfModel, 1);
    EXPECT_FALSE(data.brdf.isGrid);
    ASSERT_EQ(data.brdf.directionsA.size(), 2u);
    ASSERT_EQ(data.brdf.directionsB.size(), 1u);
    // Six colours over 2 x 1 direction pairs give three channels.
    EXPECT_EQ(data.brdf.channels, 3);
    // After the two counts come the A directions and then the B directions, each as theta and phi.
    // The second A pair is (0.3, 0.4) and the only B pair is (0.5, 0.6).
    EXPECT_NEAR(data.brdf.directionsA[1][2], std::cos(0.3f), 1e-6f);
    EXPECT_NEAR(data.brdf.directionsB[0][0], std::cos(0.6f) * std::sin(0.5f), 1e-6f);
}

TEST(LegacyCarPaintBrdf, RefusesTextsItCannotReadWhole) {
    // With zero lobes the first chunk holds just its two leading values.
    const std::string lobes0 = "(1.5,0.5)";
    // The smallest valid remainder: a 1 x 1 x 1 grid with one colour. Rows that append it can fail
    // only in the part before it.
    const std::string grid = " (-1,1,1,1) (1)";
    // Each row breaks one rule. Sizes must divide evenly: 49 colours do not fit 4 x 3 x 2 = 24
    // entries. The grid of 65536 x 65536 x 2 has 2^33 entries, which would wrap to 0 in 32 bits. A
    // list count of 0 passes the layout check, as 2 + 0 + 2 = 4 values are there, and is refused
    // only at the colours. The row "list colours" is the valid counterpart, with three colours for
    // one pair.
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"letter after prefix", "CARPAINTx(2\n3 (1)", "Cannot understand carpaint BRDF"},
        {"no integer", "carpaint(\n3 (1)", "Cannot understand carpaint BRDF"},
        {"seven values for two lobes", "carpaint(2\n3 (1.5,0.2,0.5,0.3,0.04,0.25,0.1)" + grid,
         "First parameter chunk of car paint BRDF has wrong size"},
        {"semicolon", "carpaint(0\n3 (1.5;0.5)" + grid, "Unexpected character ; in BRDF data (chunk 0, index 1)"},
        {"bad value", "carpaint(0\n3 (1.5,x)" + grid, "Error parsing BRDF chunk 0, index 2)"},
        {"unknown chunk", "carpaint(0\n3 [1.5,0.5]" + grid, "Error in BRDF parameter chunks"},
        {"grid 49 values", "carpaint(0\n3 " + lobes0 + " (-1,4,3,2) " + binaryChunk(std::vector<double>(49, 1), 49),
         "Color table has incorrect size!"},
        {"six lobes", "carpaint(6\n3 (1)", "Car paint BRDF has 6 lobes (at most 5 supported)"},
        {"no chunks", "carpaint(0\n0 ", "Car paint BRDF needs at least 3 parameter chunks"},
        {"two chunks", "carpaint(0\n2 " + lobes0 + " (-1,1,1,1)", "Car paint BRDF needs at least 3 parameter chunks"},
        {"text ends", "carpaint(0\n3 " + lobes0 + " (-1,1,1,1)", "Error in BRDF parameter chunks"},
        {"value at end", "carpaint(0\n3 (1.5", "Unexpected end of BRDF data (chunk 0, index 1)"},
        {"empty layout", "carpaint(0\n3 " + lobes0 + " " + binaryChunk({}, 0) + " (1)",
         "Car paint BRDF has an empty colour table layout"},
        {"short grid layout", "carpaint(0\n3 " + lobes0 + " (-1,1,1) (1)", "Color table has incorrect size!"},
        {"zero grid count", "carpaint(0\n3 " + lobes0 + " (-1,0,1,1) (1)", "Color table has incorrect size!"},
        {"grid above 32 bits", "carpaint(0\n3 " + lobes0 + " (-1,65536,65536,2) (1)", "Color table has incorrect size!"},
        {"binary count beyond", "carpaint(0\n3 " + lobes0 + " (-1,1,1,1) " + binaryChunk({1.0}, 2),
         "Binary BRDF chunk 2 announces 2 values beyond the text"},
        {"negative list", "carpaint(0\n3 " + lobes0 + " (1,-1,0.1,0.2) (1)",
         "hemisphere sampling param table has incorrect size!"},
        {"huge list", "carpaint(0\n3 " + lobes0 + " (3e9,1) (1)", "hemisphere sampling param table has incorrect size!"},
        {"list size", "carpaint(0\n3 " + lobes0 + " (1,1,0.1,0.2) (1)", "hemisphere sampling param table has incorrect size!"},
        {"empty list", "carpaint(0\n3 " + lobes0 + " (0,1,0.1,0.2) (1)", "Color table has wrong size"},
        {"list colours", "carpaint(0\n3 " + lobes0 + " (1,1,0.1,0.2,0.3,0.4) (1,2,3) " , ""},
        {"list colours off", "carpaint(0\n3 " + lobes0 + " (2,1,0.1,0.2,0.3,0.4,0.5,0.6) (1,2,3)",
         "Color table has wrong size"},
    };
    // The messages are compared whole, and the name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.message) << c.name;
}

// Symmetric about the normal: the half vector is the pole and d is b itself.
void mirroredPair(float theta, float phi, Vec3f& a, Vec3f& b) {
    b = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    // The sum of the two is (0, 0, 2 cos theta), so the half vector is the pole for any theta
    // below a quarter turn.
    a = {-b[0], -b[1], b[2]};
}

// The tests divide the lobe value out or compare against it, so they hold whatever this record
// evaluates to, provided that it is not zero.
CarPaintData diffuseOnly() {
    CarPaintData data;
    data.binderIOR = 1.5f;
    data.diffuse = 1.0f;
    return data;
}

TEST(LegacyCarPaintBrdf, GridBlendsTheLastAzimuthWithTheFirst) {
    CarPaintData data = diffuseOnly();
    CarPaintBRDF& t = data.brdf;
    t.numThetaH = 2;
    t.numThetaD = 2;
    t.numPhiD = 4;
    // The fields are filled by hand here and not by parse, so the stride has to be kept equal to
    // numThetaD x numPhiD, 2 x 4.
    t.strideThetaH = 8;
    t.channels = 1;
    for (int i = 0; i < 16; ++i) t.colors.push_back(static_cast<float>(i));  // value = phi + 4 thetaD + 8 thetaH

    Vec3f a, b;
    const float phi = -0.01f;  // phi d just below 2 pi
    // Puts theta h at 0, so only entries 0 to 7 contribute, and theta d at pi / 4, halfway between
    // its two samples.
    mirroredPair(static_cast<float>(kPiD / 4), phi, a, b);
    float value = 0.0f, ra = 0.0f, rb = 0.0f;
    CarPaintBRDF::evalColor(&value, 2.0f, data, t, a, b);
    const double lobe = evalCoatedLobes(data, a, b, ra, rb);
    // The lobe value is a divisor below, so a zero would make the comparison meaningless.
    ASSERT_GT(lobe, 0.0);
    // Azimuth wraps: (2 pi - 0.01) x 4 / (2 pi) is about 3.9936, so index 0 gets the weight 0.9936
    // and index 3 the remaining 0.0064.
    const double fp = (2 * kPiD + phi) * 4 / (2 * kPiD) - 3;  // between index 3 and index 0
    const double fd = 0.5;
    // Gives 0.5 x 0.0191 + 0.5 x 4.0191, about 2.019. Holding the azimuth at index 3 without the
    // wrap would give 5.
    const double expected = (1 - fd) * ((1 - fp) * 3 + fp * 0) + fd * ((1 - fp) * 7 + fp * 4);
    EXPECT_NEAR(value / (2.0 * lobe), expected, 1e-3);

    // A table without colours gives zeros.
    CarPaintBRDF empty;
    empty.channels = 3;
    // Filled with 5 so that the zeros must have been written by the call.
    float values[3] = {5, 5, 5};
    CarPaintBRDF::evalColor(values, 1.0f, data, empty, a, b);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
}

TEST(LegacyCarPaintBrdf, HemisphereListsIndexDirectionAThenB) {
    CarPaintData data = diffuseOnly();
    CarPaintBRDF& t = data.brdf;
    t.isGrid = false;
    t.channels = 2;
    // The pole and four directions around it at theta 1, roughly a quarter turn apart. Both lists
    // are the same, so only the order of the indices can tell A from B.
    for (const auto& angles : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.6f}, {1.0f, 3.2f}, {1.0f, 4.8f}}) {
        const Vec3f d{std::sin(angles.first) * std::cos(angles.second), std::sin(angles.first) * std::sin(angles.second),
                      std::cos(angles.first)};
        t.directionsA.push_back(d);
        t.directionsB.push_back(d);
    }
    // Each colour is its own index, so a result shows which entry it came from.
    for (int i = 0; i < 5 * 5 * 2; ++i) t.colors.push_back(static_cast<float>(i));
    float ra, rb, values[2];
    // Not built: the first entries with weight 1.
    CarPaintBRDF::evalColor(values, 1.0f, data, t, t.directionsA[2], t.directionsB[3]);
    const float lobe = evalCoatedLobes(data, t.directionsA[2], t.directionsB[3], ra, rb);
    // Channel 1 of the first entry holds 1. Channel 0 holds 0 and would match a result that was
    // never looked up.
    EXPECT_NEAR(values[1], 1.0f * lobe, 1e-6f);

    t.lookupA.resolution = t.lookupB.resolution = 128;
    t.buildLookups();
    // Without entries the evaluation would fall back to the first colours, as above, so this
    // separates a failed build from a wrong index.
    ASSERT_FALSE(t.lookupA.entries.empty());
    CarPaintBRDF::evalColor(values, 1.0f, data, t, t.directionsA[2], t.directionsB[3]);
    // [a 2][b 3][channel]: (3 + 5 * 2) * 2 + channel, up to the cell's interpolation.
    EXPECT_NEAR(values[0] / lobe, 26.0f, 0.6f);
    EXPECT_NEAR(values[1] / lobe, 27.0f, 0.6f);
}

TEST(LegacyCarPaintBrdf, LobeValuesFollowTheirFormulas) {
    CarPaintData data;
    data.binderIOR = 1.5f;
    data.diffuse = 0.3f;
    data.lobeCount = 1;
    data.lobes[0] = {0.8f, 0.3f, 0.05f};
    // Both are unit vectors: 0.09 + 0.01 + 0.9 and 0.04 + 0.96. They differ in height, so
    // exchanging u and v changes the result.
    const Vec3f u{0.3f, 0.1f, std::sqrt(1.0f - 0.1f)}, v{-0.2f, 0.0f, std::sqrt(1.0f - 0.04f)};
    double h[3] = {double(u[0]) + v[0], double(u[1]) + v[1], double(u[2]) + v[2]};
    const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (double& x : h) x /= len;
    // c is the cosine between either direction and the half vector, and a2 is the square of the
    // roughness 0.3.
    const double c = u[0] * h[0] + u[1] * h[1] + u[2] * h[2], hz = h[2], a2 = 0.09;
    // Schlick's Fresnel approximation, with f0 at 0.05 and so 0.95 for the rest.
    const double f = std::pow(1 - c, 5) * 0.95 + 0.05;
    // The Beckmann distribution: the exponent is minus the squared tangent of the half angle over
    // a2. Its factor 1 / pi is left to the sum below.
    const double d = std::exp((hz * hz - 1) / (a2 * hz * hz)) / (a2 * std::pow(hz, 4));
    // Masking and shadowing of Cook and Torrance; the cap at 1 follows in the sum.
    const double g = std::min(2 * hz * v[2] / c, 2 * hz * u[2] / c);
    // The value includes the cosine of v. It multiplies the diffuse part and cancels against the
    // lobe's denominator, which keeps only the height of u.
    const double expected = 0.3 / kPiD * v[2] + 0.8 * f * d * std::min(g, 1.0) / (kPiD * u[2]);
    // The reference is computed in double and the tolerance is relative, which leaves room for
    // single precision in the function.
    EXPECT_NEAR(evalBinderLobes(data, u, v), expected, 1e-4 * expected);

    float ra = 0, rb = 0;
    const float rump0 = evalCoatedLobes(data, u, v, ra, rb);
    EXPECT_GT(ra, 0.0f);
    EXPECT_LT(ra, 0.1f);
    data.brdfModel = 1;
    // Model 1 is model 0 divided by the squared index of refraction, 1.5 x 1.5 = 2.25.
    EXPECT_NEAR(evalCoatedLobes(data, u, v, ra, rb), rump0 / 2.25f, 1e-6f * rump0);
    data.brdfModel = 2;
    // Model 2 has no coated lobes here, and the result is an exact zero.
    EXPECT_EQ(evalCoatedLobes(data, u, v, ra, rb), 0.0f);
}

TEST(LegacyCarPaintBrdf, ColourTextureAndLobeMatrix) {
    CarPaintBRDF t;
    t.numThetaH = 2;
    t.numThetaD = 3;
    t.numPhiD = 1;
    t.strideThetaH = 3;
    t.channels = 1;
    // Theta h runs along the width and theta d with phi d along the height, so texel (1, 0) is
    // entry 1 x 3 + 0.
    t.colors = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f + 3.0f / 512.0f};
    HalfTexture texture;
    CarPaintBRDF::createColorTexture(t, texture, false);
    ASSERT_EQ(texture.getWidth(), 2u);
    ASSERT_EQ(texture.getHeight(), 3u);
    EXPECT_EQ(static_cast<float>(texture.at(1, 0, 0, 0)), 3.0f);
    // Halves are 1/256 apart here: 5 + 3/512 is a tie and goes to the even 5 + 2/256.
    EXPECT_EQ(static_cast<float>(texture.at(1, 2, 0, 0)), 5.0f + 2.0f / 256.0f);
    // The flag reverses the rows: what was in row 2 is now in row 0.
    CarPaintBRDF::createColorTexture(t, texture, true);
    EXPECT_EQ(static_cast<float>(texture.at(1, 0, 0, 0)), 5.0f + 2.0f / 256.0f);

    CarPaintData data = diffuseOnly();
    utils::Texture<float> matrix;
    // The width is 2 x 3 for the first direction and the height 4 x 5 for the second.
    CarPaintBRDF::createLobeMatrix(data, matrix, 2, 3, 4, 5, false);
    ASSERT_EQ(matrix.getWidth(), 6u);
    ASSERT_EQ(matrix.getHeight(), 20u);
    // Column i P1 + j = 1 3 + 2, row k T2 + l = 3 4 + 1.
    const float theta1 = 1.5f / 2 * std::numbers::pi_v<float> / 2, phi1 = 2.5f / 3 * 6.2831855f;
    // Angles are taken at cell centres: theta 2 is 1.5 / 4 of 90 degrees, 33.75, and phi 2 is 3.5
    // / 5 of a full turn, 252.
    const float theta2 = 1.5f / 4 * std::numbers::pi_v<float> / 2, phi2 = 3.5f / 5 * 6.2831855f;
    const Vec3f w1{std::cos(phi1) * std::sin(theta1), std::sin(phi1) * std::sin(theta1), std::cos(theta1)};
    const Vec3f w2{std::cos(phi2) * std::sin(theta2), std::sin(phi2) * std::sin(theta2), std::cos(theta2)};
    float ra, rb;
    // In this mode an entry carries the sine of theta 2, because equal steps in theta cover
    // unequal solid angles.
    EXPECT_NEAR(matrix.at(5, 13, 0, 0), evalCoatedLobes(data, w1, w2, ra, rb) * std::sin(theta2), 1e-6f);

    CarPaintBRDF::createLobeMatrix(data, matrix, 2, 2, 3, 3, true);
    // Half vectors can reflect to directions below the surface; those entries too hold a small
    // positive floor and never zero.
    for (std::uint64_t i = 0; i < matrix.getValueCount(); ++i) EXPECT_GE(matrix.data()[i], 1.1920929e-7f);
}

// The lobe matrix is filled in parallel with its angles' sines and cosines taken once: every
// entry must still be exactly the evaluation at its own directions, on any thread count.
TEST(LegacyCarPaintBrdf, LobeMatrixEntriesAreTheirOwnEvaluationOnAnyThreadCount) {
    CarPaintData data;
    data.binderIOR = 1.5f;
    data.diffuse = 0.3f;
    data.lobeCount = 2;
    data.lobes[0] = {0.8f, 0.3f, 0.05f};
    data.lobes[1] = {0.2f, 0.08f, 0.1f};
    // Four different sizes, so that exchanged dimensions or indices cannot go unnoticed. The
    // matrix is 12 wide and 30 high.
    constexpr std::int32_t t1 = 3, p1 = 4, t2 = 5, p2 = 6;
    const int maxThreads = omp_get_max_threads();
    for (const bool halfVector : {true, false}) {
        std::vector<float> expected;
        // The loops follow the matrix in memory, rows k x t2 + l outside and columns i x p1 + j
        // inside. For k 1, l 2, i 1, j 3 that is row 7, column 7, entry 91.
        for (std::int32_t k = 0; k < p2; ++k)
            for (std::int32_t l = 0; l < t2; ++l)
                for (std::int32_t i = 0; i < t1; ++i)
                    for (std::int32_t j = 0; j < p1; ++j) {
                        // The comparison at the end is exact, so these expressions must keep their
                        // order of operations; an equal formula that rounds differently would
                        // fail.
                        const float theta1 = (i + 0.5f) / t1 * std::numbers::pi_v<float> / 2.0f, phi1 = (j + 0.5f) / p1 * 6.2831855f;
                        const Vec3f w1{std::cos(phi1) * std::sin(theta1), std::sin(phi1) * std::sin(theta1),
                                       std::cos(theta1)};
                        float phi2 = (k + 0.5f) / p2 * 6.2831855f, theta2 = 0.0f, weight = 1.0f;
                        if (halfVector) {
                            phi2 += phi1;
                            // The azimuth of the half vector is relative to phi 1. Both terms are
                            // below a full turn, so subtracting one turn is enough.
                            if (phi2 > 6.2831855f) phi2 -= 6.2831855f;
                            // Steps are even in the cosine here, which gives cells of equal solid
                            // angle, so the weight stays 1.
                            theta2 = std::acos((l + 0.5f) / t2);
                        } else {
                            theta2 = (l + 0.5f) / t2 * std::numbers::pi_v<float> / 2.0f;
                            weight = std::sin(theta2);
                        }
                        Vec3f s{std::cos(phi2) * std::sin(theta2), std::sin(phi2) * std::sin(theta2), std::cos(theta2)};
                        Vec3f second = s;
                        if (halfVector) {
                            // Turns the half vector to the side of the first direction before
                            // reflecting.
                            if (w1[0] * s[0] + w1[1] * s[1] + w1[2] * s[2] < 0.0f) s = {-s[0], -s[1], -s[2]};
                            const float ws = 2.0f * (w1[0] * s[0] + w1[1] * s[1] + w1[2] * s[2]);
                            // Mirrors the first direction about the half vector: 2 (w . s) s - w.
                            second = {ws * s[0] - w1[0], ws * s[1] - w1[1], ws * s[2] - w1[2]};
                            const float length =
                                std::sqrt(second[0] * second[0] + second[1] * second[1] + second[2] * second[2]);
                            // Rounding can leave the length slightly off 1, so the vector is
                            // normalised again, except for a zero one, where the division would
                            // give NaN.
                            if (length != 0.0f) second = {second[0] / length, second[1] / length, second[2] / length};
                        }
                        float ra = 0.0f, rb = 0.0f;
                        // The weight is applied before the floor, so the floor is the least value
                        // in both modes.
                        expected.push_back(second[2] > 0.0f
                                               ? std::max(1.1920929e-7f, evalCoatedLobes(data, w1, second, ra, rb) * weight)
                                               : 1.1920929e-7f);
                    }
        for (const int threads : {1, 5}) {
            omp_set_num_threads(threads);
            utils::Texture<float> matrix;
            CarPaintBRDF::createLobeMatrix(data, matrix, t1, p1, t2, p2, halfVector);
            // Restored before the assertions, since a failed ASSERT leaves the test at once and
            // later tests would run with the changed count.
            omp_set_num_threads(maxThreads);
            ASSERT_EQ(matrix.getValueCount(), expected.size());
            EXPECT_EQ(std::vector<float>(matrix.data(), matrix.data() + matrix.getValueCount()), expected)
                << (halfVector ? "half vectors" : "second directions") << " on " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace KORVELT::carpaint
