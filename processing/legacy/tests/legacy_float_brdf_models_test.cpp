// The single-precision legacy models against their formulas evaluated again in double.
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "processing/legacy/legacy_brdf_models.h"

namespace KORVELT::legacy::common {
namespace {

using Model = LambertBasedBrdfModel<float>;
using D3 = std::array<double, 3>;
constexpr double kRefPi = std::numbers::pi;

// The factory returns a raw pointer, which is owned from here on; for a type it does not know the
// result holds null.
std::unique_ptr<Model> model(std::uint32_t type) { return std::unique_ptr<Model>(createLegacyBrdfModel(type)); }

double dotD(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes back unchanged, since dividing by its length would give NaN. H is zero when
// light and view are opposite, and so is the Ward tangent when n lies along y.
D3 normalizedD(D3 a) {
    const double len = std::sqrt(dotD(a, a));
    if (len == 0.0) return a;
    return {a[0] / len, a[1] / len, a[2] / len};
}
D3 crossD(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Operation 3 of every type, in double.
double referenceLobe(int type, const D3& n, const std::vector<double>& p, const D3& l, const D3& v) {
    // cosL is clamped but nv keeps its sign, because the families below put different floors under
    // it: 1e-6, 0.1 or 0.
    const double cosL = std::max(0.0, dotD(n, l));
    const double nv = dotD(n, v);
    const D3 h{l[0] + v[0], l[1] + v[1], l[2] + v[2]};
    const D3 hn = normalizedD(h);
    const double nhn = dotD(n, hn);
    // Types 0 and 1 take the exponent as it is, the other power lobes its base-2 logarithm: a
    // parameter of 3 means 8. The Ward and Cook-Torrance branches do not use e.
    const double e = (type <= 1) ? p[0] : std::pow(2.0, p[0]);
    // Mirror lobes: r is the light reflected about n. Returning 0 for r . v <= 0 also keeps pow
    // away from a negative base. Of the three, type 4 alone multiplies the cosine in.
    if (type == 0 || type == 2 || type == 4) {
        const D3 r{2 * dotD(n, l) * n[0] - l[0], 2 * dotD(n, l) * n[1] - l[1], 2 * dotD(n, l) * n[2] - l[2]};
        const double rv = dotD(r, v);
        if (rv <= 0) return 0;
        const double lobe = std::pow(rv, e);
        if (type == 0) return lobe / kRefPi;
        if (type == 2) return lobe * (e + 1) / (2 * kRefPi);
        return lobe * cosL * (e + 2) / (2 * kRefPi);
    }
    // Half-vector lobes. The 1e-6 floors keep the divisions by v . H and by the larger of n . v
    // and cosL finite at grazing angles.
    if (type == 1 || type == 3 || type == 5 || (type >= 14 && type <= 16)) {
        if (dotD(n, h) <= 0) return 0;
        const double vh = std::max(dotD(v, hn), 1e-6);
        const double as = std::max(std::max(nv, 1e-6), cosL) * vh;
        switch (type) {
            case 1: return std::pow(nhn, e) / kRefPi;
            case 3: return std::pow(nhn, e) * (e + 2) / (8 * kRefPi);
            case 14: return std::pow(nhn, e) * cosL * (e + 6) / (8 * kRefPi);
            case 5: return std::pow(nhn, e) / vh * (e + 1) / (8 * kRefPi);
            case 15: return std::pow(nhn, e) / as * (e + 1) / (8 * kRefPi);
            default: {
                // The squared x and y of H, divided by 1 - z * z, weigh ex against ey; parameters
                // 4 and 4 give 16 for any H off the z axis. On that axis the quotient would be 0 /
                // 0, so big is 0 there. The axes are those of the coordinates, not of a frame
                // around n.
                const double ex = std::pow(2.0, p[0]), ey = std::pow(2.0, p[1]);
                const double big = hn[2] < 1 ? (ex * hn[0] * hn[0] + ey * hn[1] * hn[1]) / (1 - hn[2] * hn[2]) : 0;
                return std::pow(nhn, big) / as * std::sqrt((ex + 1) * (ey + 1)) / (8 * kRefPi);
            }
        }
    }
    if (type >= 6 && type <= 13) {
        // H keeps its length in this branch. The length cancels in the exponent, where 1 - h . h /
        // nh^2 is minus the squared tangent of the angle between n and H, but not in case 2 of the
        // switch below, so hn cannot simply replace h.
        const double nh = dotD(n, h);
        if (nh <= 0) return 0;
        double x, norm;
        if (type <= 9) {
            const double k = 1 / (p[0] * p[0]);
            x = std::exp(k * (1 - dotD(h, h) / (nh * nh)));
            norm = k / kRefPi;
        } else {
            // t is perpendicular to n and b completes the frame. sx and sy are the slopes of H
            // along them, and their squares add up to the squared tangent of the isotropic case.
            const D3 t = normalizedD({n[2], 0, -n[0]});
            const D3 b = normalizedD(crossD(n, t));
            const double sx = dotD(h, t) / nh, sy = dotD(h, b) / nh;
            // ax2, c and ay2 form a symmetric 2 x 2 matrix whose inverse shapes the lobe, so det
            // must be positive. The set {0.2, 0.01, 0.4} gives 0.04 * 0.16 - 0.0001 = 0.0063. With
            // c = 0 and ax = ay both x and norm become the isotropic ones.
            const double ax2 = p[0] * p[0], c = p[1], ay2 = p[2] * p[2], det = ax2 * ay2 - c * c;
            x = std::exp(-(ay2 * sx * sx - 2 * c * sx * sy + ax2 * sy * sy) / det);
            norm = 1 / (kRefPi * std::sqrt(det));
        }
        double g;
        // Types 6 to 9 and 10 to 13 go through the same four factors in the same order: 12 gives 6
        // % 4 = 2, just as 8 does.
        switch ((type - 6) % 4) {
            case 0: g = 0.25 * std::sqrt(cosL / std::max(nv, 0.1)); break;
            case 1: g = 0.25 / std::max(nv, 0.1); break;
            case 2: g = dotD(h, h) * cosL / (nh * nh * nh * nh); break;
            default: g = 0.25 / std::max(std::max(nv, 1e-6), cosL); break;
        }
        return g * x * norm;
    }
    // Types 18 and 20 are expected to give 0 for every input; 17 and 19 go on to Cook-Torrance.
    if (type == 18 || type == 20) return 0;
    const double nh = std::max(0.0, nhn), vh = std::max(0.0, dotD(v, hn)), nvc = std::max(0.0, nv);
    // Both values are divisors further down, so a view at or below the horizon has to leave here.
    if (nh == 0 || nvc == 0) return 0;
    const double m2 = p[0] * p[0];
    const double dist = std::exp((nh * nh - 1) / (m2 * nh * nh)) / (m2 * nh * nh * nh * nh);
    // The smaller cosine decides whether light or view is blocked more, and 1 means no loss. At
    // the mirror direction with both cosines 0.8, nh is 1 and vh 0.8, so 2 / 0.8 * 0.8 = 2 is cut
    // to 1.
    const double geo = std::clamp(2 * nh / vh * std::min(cosL, nvc), 0.0, 1.0);
    double f;
    if (type == 19) {
        // Schlick's form: p[1] is the reflectance at vh = 1, rising to 1 as vh falls to 0.
        f = std::clamp(p[1] + (1 - p[1]) * std::pow(1 - vh, 5), 0.0, 1.0);
    } else if (vh < 0.008) {
        f = 1;
    } else {
        // en is the squared cosine of the refracted ray by Snell's law, negative beyond the
        // critical angle. With eta 0.7 and vh 0.5 it is 1 - 0.75 / 0.49 = -0.53, so everything is
        // reflected; the square root below would be NaN.
        const double eta = p[1], en = 1 - (1 - vh * vh) / (eta * eta);
        if (en < 0) {
            f = 1;
        } else {
            const double ct = std::sqrt(en);
            // Mean of the squared amplitudes of the two polarizations. At vh = 1 both are ((1 -
            // eta) / (1 + eta))^2, which is 0.04 for eta 1.5.
            f = 0.5 * (std::pow((ct - eta * vh) / (ct + eta * vh), 2) + std::pow((vh - eta * ct) / (vh + eta * ct), 2));
        }
    }
    return dist * f * geo / (kRefPi * nvc);
}

// Parameter sets per type: a few roughness or exponent values, eta below 1 for total reflection.
std::vector<std::vector<double>> parameterSets(int type) {
    // The batch test uses the first set of each type, so the order inside the braces matters. For
    // types 2 to 5, 14 and 15 the values are logarithms: 6 stands for an exponent of 64.
    if (type <= 1) return {{4}, {16}, {60}};
    if (type <= 5 || type == 14 || type == 15) return {{1}, {3}, {6}};
    if (type == 16) return {{2, 5}, {4, 4}};
    if (type <= 9) return {{0.1}, {0.35}};
    if (type <= 13) return {{0.2, 0.01, 0.4}, {0.35, 0, 0.35}, {0.3, -0.02, 0.15}};
    if (type == 17) return {{0.2, 1.5}, {0.5, 0.7}};
    if (type == 19) return {{0.2, 0.04}, {0.5, 0.9}};
    return {{0, 0.3, 0.3, 1.4}};
}

D3 direction(double theta, double phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

struct Sample {
    D3 n, l, v;
};

std::vector<Sample> sampleGrid() {
    std::vector<Sample> samples;
    // 3 normals, 4 light angles, 4 view angles and 4 azimuths make 192 samples. The light at 1.3
    // is below the horizon of the third normal, which exercises the clamped cosine. The last
    // azimuth puts the view across from the light.
    const D3 normals[] = {{0, 0, 1}, normalizedD({0.2, -0.1, 0.97}), normalizedD({-0.5, 0.3, 0.8})};
    for (const D3& n : normals)
        for (double tl : {0.05, 0.4, 0.9, 1.3})
            for (double tv : {0.0, 0.3, 0.8, 1.45})
                for (double pv : {0.0, 1.0, 2.5, 3.14159})
                    samples.push_back({n, direction(tl, 0.3), direction(tv, 0.3 + pv)});
    return samples;
}

std::array<float, 3> toFloat(const D3& a) {
    return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

TEST(LegacyFloatBrdfModels, FactoryCoversTypesZeroToTwenty) {
    const struct {
        std::uint32_t type;
        unsigned parameters;
    } rows[] = {{0, 1}, {1, 1}, {2, 1}, {5, 1}, {6, 1}, {9, 1}, {10, 3}, {13, 3}, {14, 1},
                {15, 1}, {16, 2}, {17, 2}, {18, 4}, {19, 2}, {20, 4}};
    for (const auto& row : rows) {
        const auto m = model(row.type);
        ASSERT_NE(m, nullptr) << row.type;
        EXPECT_EQ(m->getNumSpecularLobeParameters(), row.parameters) << row.type;
    }
    // Past type 20 the factory must return null; callers have to check before using the model.
    for (std::uint32_t type : {21u, 22u, 25u, 1000u}) EXPECT_EQ(createLegacyBrdfModel(type), nullptr) << type;
}

TEST(LegacyFloatBrdfModels, NormalizedLobeFollowsTheFormulaOfEveryType) {
    const std::vector<Sample> samples = sampleGrid();
    for (int type = 0; type <= 20; ++type) {
        const auto m = model(type);
        for (const auto& pd : parameterSets(type)) {
            std::vector<float> p(pd.begin(), pd.end());
            for (const Sample& s : samples) {
                const auto n = toFloat(s.n), l = toFloat(s.l), v = toFloat(s.v);
                // The model gets a cosine computed from the rounded float vectors, while the
                // reference works out its own in double.
                const float cosL = std::max(0.0f, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
                const double expected = referenceLobe(type, s.n, pd, s.l, s.v);
                const float got = m->evaluateNormalizedSpecularLobe(n.data(), p.data(), l.data(), v.data(), cosL);
                // EXPECT_NEAR fails whenever a NaN is involved, so an expected NaN is matched on
                // its own.
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got)) << type;
                    continue;
                }
                // The relative part leaves room for float rounding, which large exponents magnify;
                // the absolute part covers expected values at or near 0.
                EXPECT_NEAR(got, expected, 2e-3 * std::abs(expected) + 1e-5)
                    << "type " << type << " p0 " << pd[0] << " l " << s.l[0] << "," << s.l[2] << " v " << s.v[0]
                    << "," << s.v[1] << "," << s.v[2];
            }
        }
    }
}

TEST(LegacyFloatBrdfModels, WorkedValues) {
    const float n[3] = {0, 0, 1};
    const float l[3] = {0.6f, 0, 0.8f}, mirror[3] = {-0.6f, 0, 0.8f};
    const float pi = std::numbers::pi_v<float>;
    // mirror is l reflected about n, so r . v is 1 and its power is 1 for any exponent. What is
    // left is the scale: for type 2 the parameter 2 means e = 4, hence 5 / (2 pi).
    const struct {
        std::uint32_t type;
        std::vector<float> params;
        const float* v;
        float expected;
    } rows[] = {
        {0, {4}, mirror, 1 / pi},
        {2, {2}, mirror, 5 / (2 * pi)},
        {1, {16}, mirror, 1 / pi},  // H along n: (n . H)^e = 1
        {18, {0, 0.3f, 0.3f, 1.4f}, mirror, 0},
        {20, {0, 0.3f, 0.3f, 0.1f}, mirror, 0},
    };
    for (const auto& row : rows) {
        const auto m = model(row.type);
        EXPECT_NEAR(m->evaluateNormalizedSpecularLobe(n, row.params.data(), l, row.v, 0.8f), row.expected, 1e-6)
            << row.type;
    }
}

TEST(LegacyFloatBrdfModels, EdgeCasesOfWardAndCookTorrance) {
    const float n[3] = {0, 0, 1};
    const float a[1] = {0.35f};
    // n . H <= 0: light and view below the horizon together.
    const float below[3] = {0.6f, 0, -0.8f};
    for (std::uint32_t type : {6u, 7u, 8u, 9u})
        EXPECT_EQ(model(type)->evaluateNormalizedSpecularLobe(n, a, below, below, 0.0f), 0.0f) << type;
    // Ward92 floors n . v at 0.1: n . v = 0.01 and 0.1 give the same value at the same cosL and H.
    {
        const auto m = model(6);
        const float v1[3] = {std::sqrt(1 - 0.01f * 0.01f), 0, 0.01f};
        const float v2[3] = {std::sqrt(1 - 0.1f * 0.1f), 0, 0.1f};
        const float l[3] = {0, 0, 1};
        // Compare the factor alone: divide out the exponential by comparing through the cache record.
        float r1[3], r2[3];
        m->precomputeGeometry(n, 1, l, v1, r1);
        m->precomputeGeometry(n, 1, l, v2, r2);
        // The light lies along n, so cosL is 1 and the reference factor is 0.25 * sqrt(1 / 0.1),
        // about 0.79, for both views.
        EXPECT_FLOAT_EQ(r1[0], r2[0]);
    }
    // Anisotropic Ward with c = 0 and ax = ay equals the isotropic model, off the y axis.
    {
        const float aniso[3] = {0.35f, 0, 0.35f};
        const std::vector<Sample> samples = sampleGrid();
        for (int variant = 0; variant < 4; ++variant) {
            // Variant i pairs types 6 + i and 10 + i, which share the same factor and differ in
            // how the slope of H is weighed.
            const auto iso = model(6 + variant), an = model(10 + variant);
            for (const Sample& s : samples) {
                const auto sn = toFloat(s.n), l = toFloat(s.l), v = toFloat(s.v);
                const float cosL = std::max(0.0f, sn[0] * l[0] + sn[1] * l[1] + sn[2] * l[2]);
                const float x = iso->evaluateNormalizedSpecularLobe(sn.data(), a, l.data(), v.data(), cosL);
                const float y = an->evaluateNormalizedSpecularLobe(sn.data(), aniso, l.data(), v.data(), cosL);
                EXPECT_NEAR(x, y, 1e-4f * std::abs(x) + 1e-6f) << variant;
            }
        }
    }
    // Cook-Torrance with eta below 1 beyond the critical angle, and at a grazing v . H: F = 1,
    // so the full-Fresnel value equals Schlick's with F0 = 1.
    {
        const auto full = model(17), schlick = model(19);
        const float l[3] = {0.99f, 0, 0.141f};
        const float v[3] = {-0.99f, 0, 0.141f};  // v . H small
        // H lies along n here. For l and v, v . H is 0.141 and eta 0.7 gives 1 - 0.98 / 0.49 = -1,
        // past the critical angle; l2 and v2 give -0.53. With F0 = 1 Schlick's term is 1 at any
        // angle, so the rest of both formulas must agree.
        const float pf[2] = {0.3f, 0.7f}, ps[2] = {0.3f, 1.0f};
        const float l2[3] = {0.8660254f, 0, 0.5f}, v2[3] = {-0.8660254f, 0, 0.5f};
        EXPECT_FLOAT_EQ(full->evaluateNormalizedSpecularLobe(n, pf, l, v, l[2]),
                        schlick->evaluateNormalizedSpecularLobe(n, ps, l, v, l[2]));
        EXPECT_FLOAT_EQ(full->evaluateNormalizedSpecularLobe(n, pf, l2, v2, l2[2]),
                        schlick->evaluateNormalizedSpecularLobe(n, ps, l2, v2, l2[2]));
        // n . H = 0, or a view on the horizon, gives 0, not NaN.
        const float side[3] = {1, 0, 0};
        const float up[3] = {0, 0, 1};
        // The first call has light and view both along x, so H is perpendicular to n. In the
        // second H is halfway up and the zero comes from n . v alone.
        for (const Model* m : {full.get(), schlick.get()}) {
            EXPECT_EQ(m->evaluateNormalizedSpecularLobe(n, pf, side, side, 0.0f), 0.0f);
            EXPECT_EQ(m->evaluateNormalizedSpecularLobe(n, pf, up, side, 1.0f), 0.0f);
        }
    }
}

TEST(LegacyFloatBrdfModels, GlossDefaultsWidthsAndOptimizerValues) {
    struct Row {
        std::uint32_t type;
        float gloss;
        std::vector<float> fromGloss, defaults;
    };
    // The Ward rows follow 0.01 / (0.98 * gloss^2 + 0.02): gloss 0 gives 0.5, gloss 1 gives 0.01
    // and gloss 0.5 about 0.038. Types 0, 1, 2 and 16 expect their defaults for a gloss of 0.3.
    const Row rows[] = {
        {0, 0.3f, {4}, {4}},
        {1, 0.3f, {16}, {16}},
        {2, 0.3f, {2}, {2}},
        {16, 0.3f, {4, 4}, {4, 4}},
        {6, 0.0f, {0.5f}, {0.35f}},
        {6, 1.0f, {0.01f}, {0.35f}},
        {9, 0.5f, {static_cast<float>(0.01 / (0.98 * 0.25 + 0.02))}, {0.35f}},
        {12, 0.01f, {static_cast<float>(0.01 / (0.98 * 0.0001 + 0.02)), 0, static_cast<float>(0.01 / (0.98 * 0.0001 + 0.02))}, {0.35f, 0, 0.35f}},
        {17, 0.25f, {0.5f, 1.4f}, {0.35f, 1.4f}},
        {19, 0.25f, {0.5f, 0.1f}, {0.35f, 0.1f}},
        {18, 0.25f, {0, 0.5f, 0.5f, 1.4f}, {0, 0.35f, 0.35f, 1.4f}},
        {20, 0.25f, {0, 0.5f, 0.5f, 0.1f}, {0, 0.35f, 0.35f, 0.1f}},
    };
    for (const Row& row : rows) {
        const auto m = model(row.type);
        // No expected value is -1, so a parameter the model fails to write shows up.
        std::vector<float> p(m->getNumSpecularLobeParameters(), -1.0f);
        m->lobeParametersFromGloss(p.data(), row.gloss);
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_FLOAT_EQ(p[i], row.fromGloss[i]) << row.type;
        m->initDefaultSpecularLobeParameters(p.data());
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_FLOAT_EQ(p[i], row.defaults[i]) << row.type;
    }

    const float pi = std::numbers::pi_v<float>;
    // Power lobes divide pi / 2 by the raw parameter, not by the exponent it stands for: type 3
    // with 2 gives pi / 4, not pi / 8. Type 16 uses the mean of its two, (2 + 6) / 2 = 4. For type
    // 17, 0.8 is sqrt(1 - 0.36).
    const struct {
        std::uint32_t type;
        std::vector<float> params;
        float width;
    } widths[] = {
        {0, {4}, pi / 2 / 4},
        {3, {2}, pi / 2 / 2},
        {16, {2, 6}, pi / 2 / 4},
        {7, {0.35f}, 0.35f / 0.70710677f},
        {11, {0.2f, 0.1f, 0.4f}, std::pow(std::acos(std::sqrt(0.7f)), 2.0f)},
        {17, {0.36f, 1.5f}, std::pow(std::acos(0.8f), 2.0f)},
        {20, {0.2f, 0.52f, 0.9f, 0.1f}, std::pow(std::acos(0.8f), 2.0f)},
    };
    for (const auto& row : widths) {
        const auto m = model(row.type);
        EXPECT_NEAR(m->getLobeWidth(row.params.data()), row.width, 1e-5f) << row.type;
        // The scaled width is the plain one times 1 / sqrt(2), for every type in the table.
        EXPECT_NEAR(m->getLobeWidthScaled(row.params.data()), row.width * 0.70710677f, 1e-5f) << row.type;
    }

    // Going through the optimizer's values clamps, so restored can differ from params. Roughness
    // travels as 0.1 / a: for type 6, 0.05 gives 2, is cut to 1 and returns as 0.1, while 0.5
    // gives 0.2 and survives. Type 17 allows up to 2, so 0.01 returns as 0.05. In type 18, 1000
    // gives 0.0001, is raised to 0.001 and returns as 100. A NaN exponent becomes 0.
    const struct {
        std::uint32_t type;
        std::vector<float> params, prepared, restored;
    } optimizer[] = {
        {0, {-3}, {0}, {0}},
        {3, {std::nanf("")}, {0}, {0}},
        {16, {2, -1}, {2, 0}, {2, 0}},
        {6, {0.05f}, {1.0f}, {0.1f}},
        {8, {0.5f}, {0.2f}, {0.5f}},
        // ax = ay: b = 0 and the middle value is 0 whatever c is.
        {10, {0.4f, 0.3f, 0.4f}, {0.25f, 0, 0.25f}, {0.4f, 0, 0.4f}},
        {13, {0.2f, 0.3f, 0.5f}, {0.5f, 0.06f, 0.2f}, {0.2f, 0.06f, 0.5f}},
        {17, {0.01f, 7}, {2, 5}, {0.05f, 5}},
        {19, {0.5f, 1.5f}, {0.2f, 1}, {0.5f, 1}},
        {18, {0.7f, 0.2f, 1000, 0.5f}, {0.7f, 0.5f, 0.001f, 1}, {0.7f, 0.2f, 100, 1}},
        {20, {0.7f, 0.2f, 0.5f, -2}, {0.7f, 0.5f, 0.2f, 0}, {0.7f, 0.2f, 0.5f, 0}},
    };
    for (const auto& row : optimizer) {
        const auto m = model(row.type);
        std::vector<float> values(row.params.size()), back(row.params.size());
        m->prepareSpecularParametersForBoundedOptimization(row.params.data(), values.data());
        // Restoring starts from the values just prepared, so an error in the first step shows in
        // both comparisons below.
        m->restoreSpecularParametersFromBoundedOptimization(values.data(), back.data());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], row.prepared[i], 1e-5f * std::abs(row.prepared[i]) + 1e-7f) << row.type << " " << i;
            EXPECT_NEAR(back[i], row.restored[i], 1e-5f * std::abs(row.restored[i]) + 1e-7f) << row.type << " " << i;
        }
    }
}

TEST(LegacyFloatBrdfModels, BatchCacheAndRgbAgreeWithSingleSamples) {
    // The seed is fixed, but the order in which theta and phi are drawn inside one call of
    // direction() is up to the compiler, so a failing index may mean another sample elsewhere.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> theta(0.0f, 1.5f), phi(0.0f, 6.28f);
    const float n[3] = {0.1f, -0.2f, 0.9746794f};
    constexpr std::size_t kCount = 64;
    std::vector<float> l(3 * kCount), v(3 * kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        const D3 a = direction(theta(rng), phi(rng)), b = direction(theta(rng), phi(rng));
        for (int c = 0; c < 3; ++c) {
            l[3 * i + c] = static_cast<float>(a[c]);
            v[3 * i + c] = static_cast<float>(b[c]);
        }
    }
    const float diffuse = 0.3f, specular = 0.7f, weight = 0.5f;
    for (int type = 0; type <= 20; ++type) {
        const auto m = model(type);
        // A copy, because the outer vector is a temporary that ends with this statement; a
        // reference to its front would dangle.
        const auto pd = parameterSets(type).front();
        std::vector<float> p(pd.begin(), pd.end());
        std::vector<float> out(kCount);
        m->evaluateBatch(n, diffuse, specular, p.data(), l.data(), v.data(), out.data(), kCount);
        // The cache size is in bytes, so it is divided down to a count of floats.
        std::vector<float> record(m->getGeometryCacheSize() / sizeof(float));
        for (std::size_t i = 0; i < kCount; ++i) {
            const float* li = &l[3 * i];
            const float* vi = &v[3 * i];
            const float cosL = std::max(0.0f, n[0] * li[0] + n[1] * li[1] + n[2] * li[2]);
            // This sum is what the three other paths must reproduce: the lobe times specular plus
            // the Lambert term cosL / pi times diffuse.
            const float single =
                m->evaluateNormalizedSpecularLobe(n, p.data(), li, vi, cosL) * specular + cosL / 3.1415927f * diffuse;
            EXPECT_NEAR(out[i], single, 1e-5f * std::abs(single) + 1e-7f) << type;
            // The weight goes into the record, not into the later evaluation, so the cached result
            // is compared with half of the single one.
            m->precomputeGeometry(n, weight, li, vi, record.data());
            float cached = 0;
            m->evaluateFromGeometryCache(&cached, diffuse, specular, p.data(), record.data());
            EXPECT_NEAR(cached, single * weight, 1e-4f * std::abs(single) + 1e-6f) << type;
            // Each channel isolates a part: the first repeats the full sum, the second has no
            // specular and leaves the Lambert term, the third has no diffuse and leaves the bare
            // lobe.
            const float kd[3] = {diffuse, 0.1f, 0}, ks[3] = {specular, 0, 1};
            float rgb[3];
            m->evaluateRGB(n, kd, ks, p.data(), li, vi, rgb);
            const float lobe = m->evaluateNormalizedSpecularLobe(n, p.data(), li, vi, cosL);
            EXPECT_NEAR(rgb[0], single, 1e-5f * std::abs(single) + 1e-7f) << type;
            EXPECT_NEAR(rgb[1], 0.1f * cosL / 3.1415927f, 1e-7f) << type;
            EXPECT_FLOAT_EQ(rgb[2], lobe) << type;
        }
    }
    // These are 10, 3 and 4 floats. A change to a model's record layout has to be matched here.
    EXPECT_EQ(model(0)->getGeometryCacheSize(), 40u);
    EXPECT_EQ(model(7)->getGeometryCacheSize(), 12u);
    EXPECT_EQ(model(11)->getGeometryCacheSize(), 16u);
}

}  // namespace
}  // namespace KORVELT::legacy::common
