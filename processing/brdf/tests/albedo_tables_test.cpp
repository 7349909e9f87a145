// Albedo tables and their lookups: the quoted entries, clamping and interpolation, the sheen
// shadowing fit, and sample cells recomputed by an independent quadrature over light
// directions with the model family's own lobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/detail/albedo_table_data.h"
#include "processing/brdf/ggx_brdf_model.h"

namespace KORVELT::brdf {
namespace {

namespace data = albedo_data;

// Coordinates 0 and 1 land on the first and last entry of an axis, so interpolation plays no part
// and each literal is compared with one stored cell. The argument order follows the index order in
// the case name, which would expose a transposed or shifted table. The average at 16/31 does the
// same for an inner entry, index 16 of 32.
TEST(AlbedoTables, QuotedEntries) {
    struct Case {
        const char* name;
        float got, expected;
    };
    const Case cases[] = {
        {"dspbr [0][0][0]", lookupDspbrAlbedo(0, 0, 0), 0.8422f},
        {"dspbr [0][0][15]", lookupDspbrAlbedo(0, 0, 1), 0.0312f},
        {"dspbr [15][0][0]", lookupDspbrAlbedo(1, 0, 0), 1.0f},
        {"dspbr [15][15][15]", lookupDspbrAlbedo(1, 1, 1), 0.9273f},
        {"dspbr average [0][0]", lookupDspbrAverageAlbedo(0, 0), 0.0776f},
        {"dspbr average [0][15]", lookupDspbrAverageAlbedo(0, 1), 0.0182f},
        {"dspbr average [15][0]", lookupDspbrAverageAlbedo(1, 0), 0.9703f},
        {"dspbr average [15][15]", lookupDspbrAverageAlbedo(1, 1), 0.9337f},
        {"sheen [0][0]", lookupSheenAlbedo(0, 0), 0.841437f},
        {"sheen [0][15]", lookupSheenAlbedo(0, 1), 0.000701739f},
        {"sheen [15][0]", lookupSheenAlbedo(1, 0), 0.890016f},
        {"sheen [15][15]", lookupSheenAlbedo(1, 1), 0.167505f},
        {"ggx [0][0]", lookupGgxAlbedo(0, 0), 0.9636f},
        {"ggx [0][31]", lookupGgxAlbedo(0, 1), 1.0f},
        {"ggx [31][0]", lookupGgxAlbedo(1, 0), 0.9372f},
        {"ggx [31][31]", lookupGgxAlbedo(1, 1), 0.3258f},
        {"ggx average [0]", lookupGgxAverageAlbedo(0), 0.9999f},
        {"ggx average [16]", lookupGgxAverageAlbedo(16.0f / 31), 0.8713f},
        {"ggx average [31]", lookupGgxAverageAlbedo(1), 0.4228f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-6f) << c.name;
    // These two tables carry their own row and column counts; the flat indexing i * 16 + j used in
    // the tests below relies on 16 columns.
    EXPECT_EQ(data::sheenAlbedo.rows, 16);
    EXPECT_EQ(data::sheenAlbedo.cols, 16);
    EXPECT_EQ(data::dspbrAverageAlbedo.rows, 16);
    EXPECT_EQ(data::dspbrAverageAlbedo.cols, 16);
}

TEST(AlbedoTables, ClampingAndInterpolation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Entries are stored row by row, so [10][20] sits at 10 * 32 + 20 = 340.
    const auto ggx = [](int i, int j) { return data::ggxAlbedo[i * 32 + j]; };
    const auto sheen = [](int i, int j) { return data::sheenAlbedo.values[i * 16 + j]; };
    struct Case {
        const char* name;
        float got, expected;
    };
    // A coordinate x sits at position x * (n - 1): 10.5/31 lies midway between rows 10 and 11. The
    // sheen table differs below 0, where position -0.5 must give the mean of rows 0 and 1 instead
    // of row 0 alone.
    const Case cases[] = {
        // Outside [0, 1] the edge values; NaN reads as 0.
        {"ggx below and above", lookupGgxAlbedo(-1, 2), ggx(0, 31)},
        {"ggx infinite", lookupGgxAlbedo(inf, -inf), ggx(31, 0)},
        {"ggx NaN", lookupGgxAlbedo(nan, 1), ggx(0, 31)},
        {"ggx average NaN", lookupGgxAverageAlbedo(nan), data::ggxAverageAlbedo[0]},
        {"dspbr clamped", lookupDspbrAlbedo(-0.5f, 1.5f, 7), data::dspbrAlbedo[15 * 16 + 15]},
        {"dspbr NaN", lookupDspbrAlbedo(nan, nan, nan), data::dspbrAlbedo[0]},
        {"dspbr average NaN", lookupDspbrAverageAlbedo(1, nan), data::dspbrAverageAlbedo.values[15 * 16]},
        // A grid point uses its entry alone; half way, the mean of two.
        {"ggx grid point", lookupGgxAlbedo(10.0f / 31, 20.0f / 31), ggx(10, 20)},
        {"ggx half way", lookupGgxAlbedo(10.5f / 31, 20.0f / 31), (ggx(10, 20) + ggx(11, 20)) / 2},
        {"ggx average half way", lookupGgxAverageAlbedo(3.5f / 31),
         (data::ggxAverageAlbedo[3] + data::ggxAverageAlbedo[4]) / 2},
        {"dspbr half way in the cosine", lookupDspbrAlbedo(1, 0, 2.5f / 15),
         (data::dspbrAlbedo[15 * 256 + 2] + data::dspbrAlbedo[15 * 256 + 3]) / 2},
        // The sheen table clamps its indices but not its weights.
        {"sheen beyond 1", lookupSheenAlbedo(1.5f, 0), sheen(15, 0)},
        {"sheen below 0", lookupSheenAlbedo(-0.5f / 15, 0), (sheen(0, 0) + sheen(1, 0)) / 2},
        {"sheen NaN", lookupSheenAlbedo(nan, nan), sheen(0, 0)},
        {"sheen infinite", lookupSheenAlbedo(inf, 0), sheen(15, 0)},
        {"sheen grid point", lookupSheenAlbedo(7.0f / 15, 4.0f / 15), sheen(7, 4)},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 2e-6f) << c.name;
}

TEST(AlbedoTables, CharlieLambda) {
    // Both branches meet at 0.5, where the second gives exp(2 L(0.5) - L(0.5)).
    EXPECT_NEAR(charlieLambda(0.5f, 0), 2.4601276f, 2e-6f);
    // The largest float below 0.5 takes the other branch; the same expected value shows there is
    // no jump at the switch.
    EXPECT_NEAR(charlieLambda(std::nextafter(0.5f, 0.0f), 0), 2.4601276f, 2e-5f);
    // Below 0.5 the fit itself, exp(A / (1 + B x^C) + D x + E).
    const float x = 0.49f;
    // The five constants are the ones that apply when the second argument is 0, so this reference
    // holds for that value alone.
    const float first = std::exp(25.3245f / (1 + 3.32435f * std::pow(x, 0.16801f)) - 1.27393f * x - 4.85967f);
    EXPECT_NEAR(charlieLambda(x, 0), first, 1e-5f * first);
    // Cosines are clamped to [0, 1].
    EXPECT_EQ(charlieLambda(-1, 0.3f), charlieLambda(0, 0.3f));
    // Exact equality is right here, because a clamped cosine must enter the fit as the very same
    // number.
    EXPECT_EQ(charlieLambda(2, 0.3f), charlieLambda(1, 0.3f));
}

// Midpoint of cell i of n, as in (10 + 0.5) / 32 = 0.328125. The quadrature tests place table
// cells here, whereas the lookups above place entry i at i / (n - 1).
double centre(int i, int n) {
    return (i + 0.5) / n;
}

// Integral of f(light) over the upper hemisphere, uniform in the light's cosine and azimuth;
// the generator sampled half vectors (GGX) or the polar angle (sheen) instead.
template <class F>
double overLights(F f) {
    // Solid angle is the product of the steps in cosine and azimuth, so equal steps in both give
    // every sample the same weight. No cosine factor is added, so f has to contain the light's
    // cosine itself.
    constexpr int cosines = 256, azimuths = 256;
    double sum = 0;
    for (int i = 0; i < cosines; ++i) {
        // Midpoints keep the cosine between 1/512 and 511/512, so no sample falls on the horizon,
        // where a lobe could divide by zero.
        const double c = centre(i, cosines), s = std::sqrt(1 - c * c);
        for (int j = 0; j < azimuths; ++j) {
            const double phi = 2 * 3.14159265358979323846 * centre(j, azimuths);
            const float light[3] = {float(s * std::cos(phi)), float(s * std::sin(phi)), float(c)};
            sum += f(light);
        }
    }
    // For f = 1 the sum is 65536 and the result 2 pi, the solid angle of the hemisphere.
    return sum * 2 * 3.14159265358979323846 / (double(cosines) * azimuths);
}

// With the normal along z, the third component of a direction is its cosine; the code below reads
// light[2] and view[2] that way.
const float normal[3] = {0, 0, 1};

// The view stays in the xz plane, which loses nothing for an isotropic lobe integrated over the
// full azimuth. mu must lie in [0, 1] for the square root and the upper hemisphere.
void viewAt(double mu, float* view) {
    view[0] = float(std::sqrt(1 - mu * mu));
    view[1] = 0;
    view[2] = float(mu);
}

// Directional albedo of a GGX model's lobe (times the Schlick factor of f0 when f0 >= 0, plus
// its multiple-scattering lobe when the model has one).
double modelAlbedo(const LambertBasedBrdfModel<float>& m, float alpha, double mu, float f0) {
    float view[3];
    viewAt(mu, view);
    return overLights([&](const float* light) {
        const float cosLight = light[2];
        double value = m.evaluateNormalizedSpecularLobe(normal, 0, &alpha, light, view, cosLight);
        // A negative f0 means no Fresnel factor at all, as for the GGX table, whose cells are
        // compared with the bare lobe.
        if (f0 >= 0) {
            const float h[3] = {light[0] + view[0], light[1], light[2] + view[2]};
            const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            // The y product is left out because view[1] is 0. Schlick's factor for f0 = 0.5 and x
            // = 0.5 is 0.5 + 0.5 * 0.03125 = 0.515625.
            const float x = 1 - (h[0] * view[0] + h[2] * view[2]) / length;
            value *= f0 + (1 - f0) * x * x * x * x * x;
            // Added after the multiplication: this term receives f0 itself and must not be scaled
            // by the Schlick factor as well.
            value += m.evaluateEnergyCompensationWithFresnel(cosLight, view[2], &alpha, &f0, 1);
        }
        return value;
    });
}

TEST(AlbedoTables, SampleCellsMatchASecondQuadrature) {
    const GGXBrdfModelHeightCorrelatedSmithFSchlick<float, 1, 0> ggx;
    const EPGGXBrdfModel<float, 1, GGXTabulated> dspbr;
    const CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0> sheen;
    // Cells with lobes wide enough for a plain grid of light directions; the tolerance covers
    // both quadratures and the tables' four decimals.
    struct Cell {
        // k is used by the three-dimensional table alone; the other two loops pass 0.
        int i, j, k;
    };
    for (const Cell& c : {Cell{20, 10, 0}, Cell{31, 25, 0}, Cell{14, 30, 0}}) {
        const auto [i, j, k] = c;
        // The table axis is the square root of the lobe's alpha: row 20 gives r = 20.5 / 32 =
        // 0.640625 and alpha = 0.4104.
        const double r = centre(i, 32);
        EXPECT_NEAR(modelAlbedo(ggx, float(r * r), centre(j, 32), -1), data::ggxAlbedo[i * 32 + j], 0.002)
            << "ggx [" << i << "][" << j << "]";
    }
    for (const Cell& c : {Cell{8, 8, 5}, Cell{3, 10, 12}, Cell{13, 9, 4}}) {
        const auto [i, j, k] = c;
        // Indices run f0, roughness, cosine. Cell {8, 8, 5} means f0 = r = 8.5 / 16 = 0.53125 and
        // a view cosine of 5.5 / 16 = 0.34375, stored at (8 * 16 + 8) * 16 + 5 = 2181.
        const double f0 = centre(i, 16), r = centre(j, 16);
        EXPECT_NEAR(modelAlbedo(dspbr, float(r * r), centre(k, 16), float(f0)),
                    data::dspbrAlbedo[(i * 16 + j) * 16 + k], 0.002)
            << "dspbr [" << i << "][" << j << "][" << k << "]";
    }
    for (const Cell& c : {Cell{7, 8, 0}, Cell{12, 2, 0}, Cell{3, 14, 0}}) {
        const auto [i, j, k] = c;
        // Sheen rows are spaced i / 15 with both ends included, while its columns use cell
        // midpoints. Row 7 gives (7/15)^2 = 0.218; row 3 would give 0.04 and is raised to 0.07.
        const float roughness = std::max(0.07f, float((i / 15.0) * (i / 15.0)));
        float view[3];
        viewAt(centre(j, 16), view);
        const double albedo = overLights([&](const float* light) {
            float unused = 0;
            return sheen.evaluateSheenLobe(&unused, normal, light, view, light[2], &roughness);
        });
        EXPECT_NEAR(albedo, data::sheenAlbedo.values[i * 16 + j], 0.002) << "sheen [" << i << "][" << j << "]";
    }
}

// The average is 2 times the integral of albedo * cosine over [0, 1], taken here by the midpoint
// rule on the table's own columns. With all entries 1 the cosines sum to 16 and 2 * 16 / 32 = 1,
// so the factor 2 normalises the weight. A change to a directional table therefore needs its
// average table changed too.
TEST(AlbedoTables, AverageAlbedoIsTheCosineWeightedMeanOfTheDirectionalOne) {
    for (int i = 0; i < 32; ++i) {
        double sum = 0;
        for (int j = 0; j < 32; ++j) sum += data::ggxAlbedo[i * 32 + j] * centre(j, 32);
        EXPECT_NEAR(data::ggxAverageAlbedo[i], 2 * sum / 32, 0.002) << i;
    }
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            // The cosine is the last axis, so the 16 values averaged for one f0 and roughness are
            // contiguous.
            double sum = 0;
            for (int k = 0; k < 16; ++k) sum += data::dspbrAlbedo[(i * 16 + j) * 16 + k] * centre(k, 16);
            EXPECT_NEAR(data::dspbrAverageAlbedo.values[i * 16 + j], 2 * sum / 16, 0.002) << i << " " << j;
        }
}

}  // namespace
}  // namespace KORVELT::brdf
