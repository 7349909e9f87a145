// The BRDF models against plain loops of their own formulas, in one run: each model's
// evaluateBatch over 100000 random direction pairs, and evaluateBrdf with 3 and 31 channels,
// against a scalar loop written here (and, for two models, an Eigen array form). Prints
// time(model) / time(plain loop), then the largest relative difference of the values.
// The microfacet and Ward models follow with their own rows, including the per-sample caches.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/brdf/gaussian_brdf_model.h"
#include "processing/brdf/ggx_brdf_model.h"
#include "processing/brdf/phong_brdf_models.h"
#include "processing/brdf/ward_brdf_model.h"
#include "processing/utils/tangent_frame.h"

namespace {

using namespace KORVELT::brdf;
using Model = LambertBasedBrdfModel<float>;

// Output buffers, record arrays and loops are sized from this one count, so a pass of a model and
// a pass of its baseline cover the same pairs.
constexpr int pairCount = 100000;
constexpr float invPi = 0.31830987f, inv2Pi = 0.15915494f, inv8Pi = 0.039788734f;

// One normal is shared by every pair. Lights and views are packed as x, y, z, so pair i starts at
// element 3 * i in both vectors.
struct Directions {
    float normal[3];
    std::vector<float> lights, views;  // pairCount triples each
};

// The data is built once, on the first call, and then shared by the models and their baselines.
// The fixed seed keeps the pairs the same from run to run on one build. The cache rows that main
// registers already call this, so the pairs exist before the first timed loop.
const Directions& directions() {
    static const Directions d = [] {
        Directions r;
        // The normal is slightly tilted from z and has length sqrt(1.0125), about 1.0062, before
        // the division below. The sampled directions fill the hemisphere around z instead, so some
        // have a negative cosine with the normal and reach the clamped branches of the formulas.
        const float n[3] = {0.1f, -0.05f, 1.0f};
        const float ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i) r.normal[i] = n[i] / ln;
        std::mt19937 rng(47);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        const auto sample = [&](std::vector<float>& out) {
            // A uniform z with a uniform angle spreads the directions evenly over the hemisphere's
            // area. z is drawn before phi, and u stays within 0 and 1, so the root's argument is
            // not negative.
            const float z = u(rng), phi = 6.2831855f * u(rng), s = std::sqrt(1 - z * z);
            out.insert(out.end(), {s * std::cos(phi), s * std::sin(phi), z});
        };
        // Light and view draws alternate on one generator. Changing this order, or drawing
        // anything in between, changes every pair that follows.
        for (int i = 0; i < pairCount; ++i) {
            sample(r.lights);
            sample(r.views);
        }
        return r;
    }();
    return d;
}

inline float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The normalised lobes written out plainly, one function per model.
float phongCos(const float* n, const float* l, const float* v) {
    // Mirrors the light about the normal, r = 2 (n.l) n - l, and returns its cosine with the view.
    // n.l is not clamped here and the result can be negative, so callers test it before raising it
    // to a power.
    const float k = 2 * dot(n, l);
    const float r[3] = {k * n[0] - l[0], k * n[1] - l[1], k * n[2] - l[2]};
    return dot(r, v);
}
// Here c is the cosine with the normal multiplied by length, because h is left unnormalised; only
// vh is already divided. blinn performs the missing division, and only where the lobe is not zero.
struct HalfPlain {
    float c, length, vh;
};
HalfPlain halfPlain(const float* n, const float* l, const float* v) {
    const float h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
    const float len = std::sqrt(dot(h, h));
    // Opposite light and view directions give a zero half vector. vh then becomes 0 instead of 0 /
    // 0, and c is 0 as well, so blinn returns 0.
    const float vh = len != 0 ? dot(v, h) / len : 0.0f;
    return {dot(n, h), len, vh};
}
// A positive c implies a nonzero length, so the test protects the division as well as the power of
// a negative base.
float blinn(const HalfPlain& h, float e) { return h.c > 0 ? std::pow(h.c / h.length, e) : 0.0f; }

float plainPhong75(const float* n, const float* l, const float* v, const float* p) {
    // The parameter is the exponent itself in this lobe, while the normalised lobes below take its
    // base-2 logarithm. The factor 1 / pi does not depend on the exponent.
    const float c = phongCos(n, l, v);
    return (c > 0 ? std::pow(c, p[0]) : 0.0f) * invPi;
}
float plainPhongNormalized(const float* n, const float* l, const float* v, const float* p) {
    // A parameter of 3.5 means an exponent of 2^3.5, about 11.31. At the peak, c = 1, the lobe is
    // (11.31 + 1) / (2 pi), about 1.96.
    const float e = std::exp2(p[0]), c = phongCos(n, l, v);
    return (c > 0 ? std::pow(c, e) : 0.0f) * ((e + 1) * inv2Pi);
}
float plainPhongCosineLobe93(const float* n, const float* l, const float* v, const float* p) {
    const float e = std::exp2(p[0]), c = phongCos(n, l, v);
    // The light cosine belongs to this lobe, so it is multiplied in here and the normalisation
    // uses e + 2. It is clamped at 0, which removes the lobe for lights below the surface even
    // where the mirrored cosine is positive.
    return (c > 0 ? std::pow(c, e) : 0.0f) * std::max(dot(n, l), 0.0f) * ((e + 2) * inv2Pi);
}
float plainBlinnPhong77(const float* n, const float* l, const float* v, const float* p) {
    return blinn(halfPlain(n, l, v), p[0]) * invPi;
}
float plainBlinnPhongNormalized(const float* n, const float* l, const float* v, const float* p) {
    const float e = std::exp2(p[0]);
    // With the parameter 4.5 the exponent is about 22.63, and the peak value is (22.63 + 2) / (8
    // pi), about 0.98.
    return blinn(halfPlain(n, l, v), e) * ((e + 2) * inv8Pi);
}
float plainBlinnPhongCosineLobeLike(const float* n, const float* l, const float* v, const float* p) {
    const float e = std::exp2(p[0]);
    return blinn(halfPlain(n, l, v), e) * std::max(dot(n, l), 0.0f) * ((e + 6) * inv8Pi);
}
float plainBlinnPhongVRay(const float* n, const float* l, const float* v, const float* p) {
    const float e = std::exp2(p[0]);
    const HalfPlain h = halfPlain(n, l, v);
    const float d = blinn(h, e);
    // The lobe is divided by the cosine between view and half vector, floored at 1e-6. A zero lobe
    // skips the division.
    return (d == 0 ? 0.0f : d / std::max(h.vh, 1e-6f)) * ((e + 1) * inv8Pi);
}
float plainBlinnPhongAS(const float* n, const float* l, const float* v, const float* p) {
    const float e = std::exp2(p[0]);
    const HalfPlain h = halfPlain(n, l, v);
    // The larger of the view and light cosines divides the lobe, together with vh. The floors of
    // 1e-6 on the view cosine and on vh keep the product above zero even when both directions lie
    // below the surface.
    const float denominator = std::max(std::max(dot(n, v), 1e-6f), std::max(dot(n, l), 0.0f)) * std::max(h.vh, 1e-6f);
    return blinn(h, e) / denominator * ((e + 1) * inv8Pi);
}
float plainBlinnPhongASAnisotropic(const float* n, const float* l, const float* v, const float* p) {
    const float ex = std::exp2(p[0]), ey = std::exp2(p[1]);
    const HalfPlain h = halfPlain(n, l, v);
    // These are the half vector's own x, y and z components, not its components in a frame around
    // the tilted normal; the normal enters through blinn and the denominator. For a zero half
    // vector they are NaN, but the comparison below then fails, e becomes 0 and blinn still
    // returns 0 because c is 0.
    const float hx = (l[0] + v[0]) / h.length, hy = (l[1] + v[1]) / h.length, hz = (l[2] + v[2]) / h.length;
    const float sin2 = 1 - hz * hz;
    // Blends the two exponents by the azimuth of the half vector. With parameters 3.5 and 5.5 the
    // exponents are about 11.31 and 45.25, and a half vector with hx * hx equal to hy * hy gets
    // their mean, 28.28. A half vector along z has no azimuth, so the quotient is avoided.
    const float e = sin2 > 0 ? (hx * hx * ex + hy * hy * ey) / sin2 : 0.0f;
    const float denominator = std::max(std::max(dot(n, v), 1e-6f), std::max(dot(n, l), 0.0f)) * std::max(h.vh, 1e-6f);
    return blinn(h, e) / denominator * (std::sqrt((ex + 1) * (ey + 1)) * inv8Pi);
}

// One-angle table of two lobes (x, y, sigma, w), as the Gaussian model evaluates it.
const float gaussianTable[8] = {0.05f, -0.02f, 0.2f, 0.8f, -0.1f, 0.05f, 0.4f, 0.3f};
float plainGaussian(const float* n, const float* l, const float* v, const float* p) {
    // This start tangent is perpendicular to the normal by construction, since n.t = nx nz - nz nx
    // = 0. It is made perpendicular to the mirrored view r further down, because the lobes are
    // placed around r and not around the normal.
    float t[3] = {n[2], 0, -n[0]};
    float len = std::sqrt(dot(t, t));
    for (float& x : t) x /= len;
    const float k = 2 * dot(n, v);
    // The view is mirrored here, not the light as in phongCos, so the frame depends on the view
    // alone and the light is then expressed in it.
    const float r[3] = {k * n[0] - v[0], k * n[1] - v[1], k * n[2] - v[2]};
    const float tr = dot(t, r);
    // When t is almost parallel to r, subtracting its part along r would leave a vector dominated
    // by rounding. A tangent is then built from r alone, using the larger of its x and y
    // components so that the length is not zero.
    if (std::fabs(tr) > 0.99999f) {
        if (std::fabs(r[0]) > std::fabs(r[1])) {
            len = std::sqrt(r[0] * r[0] + r[2] * r[2]);
            t[0] = -r[2] / len, t[1] = 0, t[2] = r[0] / len;
        } else {
            len = std::sqrt(r[1] * r[1] + r[2] * r[2]);
            t[0] = 0, t[1] = r[2] / len, t[2] = -r[1] / len;
        }
    } else {
        // One Gram-Schmidt step: the part of t along r is removed and the rest is rescaled to unit
        // length. tr was computed before the loop and must stay fixed while t changes.
        for (int i = 0; i < 3; ++i) t[i] -= tr * r[i];
        len = std::sqrt(dot(t, t));
        for (float& x : t) x /= len;
    }
    float b[3] = {r[1] * t[2] - r[2] * t[1], r[2] * t[0] - r[0] * t[2], r[0] * t[1] - r[1] * t[0]};
    len = std::sqrt(dot(b, b));
    for (float& x : b) x /= len;
    // The light in the frame (t, b, r); a light exactly along the mirrored view becomes (0, 0, 1).
    const float m[3] = {dot(l, t), dot(l, b), dot(l, r)};
    float sum = 0;
    for (int j = 0; j < 2; ++j) {
        const float x = p[4 * j], y = p[4 * j + 1], sigma = p[4 * j + 2], w = p[4 * j + 3];
        // A lobe centre is stored as x and y only, and z is rebuilt on the unit sphere. The clamp
        // to 0 covers a centre whose x and y lie outside the unit circle.
        const float d[3] = {x, y, std::sqrt(std::max(1 - x * x - y * y, 0.0f))};
        // Rounding can push the cosine above 1, where acos is undefined. The lower bound treats
        // lights more than 90 degrees from the centre as if they were at 90 degrees.
        const float c = std::clamp(dot(m, d), 0.0f, 1.0f);
        const float q = std::acos(c) / sigma;
        const float s2 = sigma * sigma;
        // This polynomial in sigma yields the lobe's normalisation. For sigma = 0.2 it is about
        // 0.16572, so the divisor below is 6.28319 - 6.03438, about 0.249, close to the flat
        // Gaussian's 2 pi sigma^2 = 0.251.
        const float poly = 0.099737905f * s2 * s2 + 0.007946787f * s2 * sigma + 0.15842627f * s2 +
                           0.0000097003694f * sigma + 0.15915492f;
        sum += w * std::exp(-0.5f * q * q) / (6.2831855f - 1 / poly);
    }
    return sum;
}

using PlainLobe = float (*)(const float*, const float*, const float*, const float*);

// Declared ahead because the two function pointer types take a Row and are in turn members of it.
struct Row;
using PlainBatch = void (*)(const Row&, std::vector<float>&);
using PlainChannels = void (*)(const Row&, int, std::vector<float>&);

// Ties a model to its plain loops and to the lobe parameters that both sides receive, so the pair
// is timed and compared on equal input.
struct Row {
    std::string name;
    std::shared_ptr<Model> model;
    PlainBatch plainBatch;
    PlainChannels plainChannels;
    std::vector<float> lobe;
};

// Both templates are declared here and defined further down, because rows() already needs their
// addresses.
template <PlainLobe F>
void plainBatchOf(const Row& row, std::vector<float>& out);
template <PlainLobe F>
void plainChannelsOf(const Row& row, int channels, std::vector<float>& out);
// Each plain loop is instantiated for its lobe, so the formula is inlined into it.
#define PLAIN(F) plainBatchOf<F>, plainChannelsOf<F>

// The benchmarks keep pointers to these elements, so the vector is static and must not change
// after registration. The order matters too: main picks elements 1 and 4 for the comparison with
// the Eigen form.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = [] {
        // Shared with the Gaussian2 row, which wraps this same model. That row uses the plain loop
        // and parameter of PhongNormalized, so the wrapper is expected to reproduce the wrapped
        // model's values.
        const auto phongNormalized = std::make_shared<PhongNormalizedBrdfModel<float>>();
        return std::vector<Row>{
            {"Phong75", std::make_shared<Phong75BrdfModel<float>>(), PLAIN(plainPhong75), {12.0f}},
            {"PhongNormalized", phongNormalized, PLAIN(plainPhongNormalized), {3.5f}},
            {"PhongCosineLobe93", std::make_shared<PhongCosineLobe93BrdfModel<float>>(), PLAIN(plainPhongCosineLobe93), {3.5f}},
            {"BlinnPhong77", std::make_shared<BlinnPhong77BrdfModel<float>>(), PLAIN(plainBlinnPhong77), {24.0f}},
            {"BlinnPhongNormalized", std::make_shared<BlinnPhongNormalizedBrdfModel<float>>(),
             PLAIN(plainBlinnPhongNormalized), {4.5f}},
            {"BlinnPhongCosineLobeLike", std::make_shared<BlinnPhongCosineLobeLikeBrdfModel<float>>(),
             PLAIN(plainBlinnPhongCosineLobeLike), {4.5f}},
            {"BlinnPhongNormalizedVRay", std::make_shared<BlinnPhongNormalizedVRayBrdfModel<float>>(),
             PLAIN(plainBlinnPhongVRay), {4.5f}},
            {"BlinnPhongNormalizedAS", std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 1>>(),
             PLAIN(plainBlinnPhongAS), {4.5f}},
            {"BlinnPhongNormalizedASAnisotropic", std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(),
             PLAIN(plainBlinnPhongASAnisotropic), {3.5f, 5.5f}},
            {"Gaussian", std::make_shared<GaussianBrdfModel<float, 1>>(2, 4, std::vector<float>{0.0f}), PLAIN(plainGaussian),
             std::vector<float>(gaussianTable, gaussianTable + 8)},
            {"Gaussian2", std::make_shared<Gaussian2BrdfModelWrapper<float>>(phongNormalized, 2, 3, 5),
             PLAIN(plainPhongNormalized), {3.5f}},
        };
    }();
    return r;
}

struct Colours {
    std::vector<float> diffuse, specular;
};
// The diffuse values repeat after 13 channels and the specular ones after 7, so no two of the 31
// channels have the same pair. Channels 0 and 13 both have diffuse 0.1, but specular 0.30 and
// 0.36; a mix-up of channels therefore shows in the difference.
Colours colours(int channels) {
    Colours c;
    for (int k = 0; k < channels; ++k) {
        c.diffuse.push_back(0.1f + 0.02f * float(k % 13));
        c.specular.push_back(0.3f + 0.01f * float(k % 7));
    }
    return c;
}

// evaluateBatch: one channel, all pairs.
void modelBatch(const Row& row, std::vector<float>& out) {
    const Directions& d = directions();
    // The same 0.25 and 0.5 stand in plainBatchOf and as literals in eigenBatch. They must be
    // changed together or the printed differences lose their meaning.
    const float diffuse = 0.25f, specular = 0.5f;
    row.model->evaluateBatch(d.normal, 0.0f, &diffuse, &specular, row.lobe.data(), nullptr, d.lights.data(),
                             d.views.data(), out.data(), pairCount);
}
template <PlainLobe F>
void plainBatchOf(const Row& row, std::vector<float>& out) {
    // Fetching the parameters and directions once keeps the loop body down to the formula and the
    // final sum.
    const float* lobe = row.lobe.data();
    const Directions& d = directions();
    const float diffuse = 0.25f, specular = 0.5f;
    for (int i = 0; i < pairCount; ++i) {
        const float* l = &d.lights[3 * i];
        const float* v = &d.views[3 * i];
        const float s = F(d.normal, l, v, lobe);
        // The diffuse term is the clamped light cosine over pi. The specular lobe gets no cosine
        // here, because the lobes that have one already include it.
        out[i] = std::max(dot(d.normal, l), 0.0f) * invPi * diffuse + s * specular;
    }
}

// evaluateBrdf with several channels, over all pairs.
void modelChannels(const Row& row, int channels, std::vector<float>& out) {
    const Directions& d = directions();
    const Colours c = colours(channels);
    // The model is called once per pair and writes that pair's channels next to each other, so out
    // needs pairCount * channels elements, 3.1 million for 31 channels.
    for (int i = 0; i < pairCount; ++i)
        row.model->evaluateBrdf(&out[std::size_t(i) * channels], channels, d.normal, 0.0f, c.diffuse.data(),
                                c.specular.data(), row.lobe.data(), nullptr, &d.lights[3 * i], &d.views[3 * i], 1.0f,
                                nullptr, nullptr);
}
template <PlainLobe F>
void plainChannelsOf(const Row& row, int channels, std::vector<float>& out) {
    const float* lobe = row.lobe.data();
    const Directions& d = directions();
    const Colours c = colours(channels);
    for (int i = 0; i < pairCount; ++i) {
        const float* l = &d.lights[3 * i];
        const float* v = &d.views[3 * i];
        // The lobe does not depend on the channel, so it is evaluated once per pair and only the
        // weighted sum runs per channel. This makes the baseline strict for 31 channels: a model
        // that repeated its lobe for each channel would show a large ratio.
        const float s = F(d.normal, l, v, lobe);
        const float diffuseTerm = std::max(dot(d.normal, l), 0.0f) * invPi;
        float* o = &out[std::size_t(i) * channels];
        for (int k = 0; k < channels; ++k) o[k] = diffuseTerm * c.diffuse[k] + s * c.specular[k];
    }
}

// The Eigen array form of the two normalised lobes, over the pairs as columns.
struct EigenDirections {
    // One array per component, where Directions interleaves them, so that an Eigen expression can
    // process neighbouring pairs together.
    Eigen::ArrayXf lx, ly, lz, vx, vy, vz;
};
const EigenDirections& eigenDirections() {
    static const EigenDirections e = [] {
        // The components are copied from the same pairs as the scalar loops use, which makes the
        // two forms comparable element by element.
        const Directions& d = directions();
        EigenDirections r;
        for (Eigen::ArrayXf* a : {&r.lx, &r.ly, &r.lz, &r.vx, &r.vy, &r.vz}) a->resize(pairCount);
        for (int i = 0; i < pairCount; ++i) {
            r.lx[i] = d.lights[3 * i], r.ly[i] = d.lights[3 * i + 1], r.lz[i] = d.lights[3 * i + 2];
            r.vx[i] = d.views[3 * i], r.vy[i] = d.views[3 * i + 1], r.vz[i] = d.views[3 * i + 2];
        }
        return r;
    }();
    return e;
}
void eigenBatch(bool blinn, float p, Eigen::ArrayXf& out) {
    const Directions& d = directions();
    const EigenDirections& e = eigenDirections();
    const float* n = d.normal;
    // p is the base-2 logarithm of the exponent, as in the plain normalised lobes.
    const float exponent = std::exp2(p);
    // Left unclamped because the mirrored direction needs the signed cosine; the clamp is applied
    // only in the diffuse term at the end.
    const Eigen::ArrayXf nl = n[0] * e.lx + n[1] * e.ly + n[2] * e.lz;
    Eigen::ArrayXf c;
    if (!blinn) {
        const Eigen::ArrayXf k = 2 * nl;
        // The dot product of the mirrored light and the view, written out by component; it matches
        // phongCos.
        c = (k * n[0] - e.lx) * e.vx + (k * n[1] - e.ly) * e.vy + (k * n[2] - e.lz) * e.vz;
    } else {
        const Eigen::ArrayXf hx = e.lx + e.vx, hy = e.ly + e.vy, hz = e.lz + e.vz;
        const Eigen::ArrayXf length = (hx * hx + hy * hy + hz * hz).sqrt();
        // The floor on the length turns the 0 / 0 of opposite directions into 0, which the
        // selection below maps to an empty lobe.
        c = (n[0] * hx + n[1] * hy + n[2] * hz) / length.max(1e-30f);
    }
    const float normalization = blinn ? (exponent + 2) * inv8Pi : (exponent + 1) * inv2Pi;
    // The power is written as exp(e log c). The logarithm may be computed for elements that are
    // not selected, so its argument is floored at 1e-30 to stay positive, and c > 0 decides which
    // results count.
    const Eigen::ArrayXf lobe = (c > 0).select((exponent * c.max(1e-30f).log()).exp(), 0.0f);
    out = nl.max(0.0f) * invPi * 0.25f + lobe * normalization * 0.5f;
}

void BM_Batch(benchmark::State& state, const Row* row) {
    // The buffer is allocated before the timed loop, so only the evaluation is measured.
    // DoNotOptimize stops the compiler from dropping results that nobody reads.
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        modelBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_PlainBatch(benchmark::State& state, const Row* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        // The function pointer is called once per pass, not once per pair, so its cost vanishes
        // among the 100000 evaluations.
        row->plainBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_Channels(benchmark::State& state, const Row* row, int channels) {
    // Sized for pairs times channels, matching the stride used by modelChannels and
    // plainChannelsOf.
    std::vector<float> out(std::size_t(pairCount) * channels);
    for (auto _ : state) {
        modelChannels(*row, channels, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_PlainChannels(benchmark::State& state, const Row* row, int channels) {
    std::vector<float> out(std::size_t(pairCount) * channels);
    for (auto _ : state) {
        row->plainChannels(*row, channels, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_EigenBatch(benchmark::State& state, bool blinn, float p) {
    // Reused by the passes, so assigning the result in eigenBatch finds an array that already has
    // the right size.
    Eigen::ArrayXf out(pairCount);
    for (auto _ : state) {
        eigenBatch(blinn, p, out);
        benchmark::DoNotOptimize(out.data());
    }
}


// Microfacet models with their Fresnel factor: one channel, weight 1, through evaluateBatch
// (the root's loop over evaluateBrdf, or the fast batch of the normalised anisotropic class),
// against the formulas written out here.
constexpr float grazing = 0.008726535f, f0Value = 0.04f;

// Unlike HalfPlain this stores h normalised, and both cosines keep their sign, because
// plainGgxLobe rejects negative values itself.
struct HalfVector {
    float h[3], nh, vh;
};
HalfVector halfVectorOf(const float* n, const float* l, const float* v) {
    HalfVector r{{l[0] + v[0], l[1] + v[1], l[2] + v[2]}, 0, 0};
    const float len = std::sqrt(dot(r.h, r.h));
    // A zero half vector stays zero, which gives nh = vh = 0 and ends the GGX and Cook-Torrance
    // lobes at their grazing tests.
    if (len != 0)
        for (float& x : r.h) x /= len;
    r.nh = dot(n, r.h);
    r.vh = dot(v, r.h);
    return r;
}
float pow5(float x) { return x * x * x * x * x; }
// Smith masking for one direction, with a the squared roughness. For mu = 0.5 and a = 0.0625 the
// root is about 0.545 and the result 1 / 1.045, about 0.957; for a = 0 and a positive mu it is 1.
float g1(float mu, float a) { return 2 * mu / (mu + std::sqrt(mu * mu * (1 - a) + a)); }
// With f0 = 0.04 this gives 0.04 at vh = 1, 0.07 at vh = 0.5 and 1 at vh = 0. The clamp keeps a
// negative cosine from raising the result above 1.
float schlick(float vh) { return f0Value + (1 - f0Value) * pow5(1 - std::max(vh, 0.0f)); }

// GGX lobe times cosLight; anisotropic when two roughness values are given.
float plainGgxLobe(const float* n, const float* l, const float* v, const float* p, bool anisotropic,
                   bool heightCorrelated) {
    // Only the light cosine is clamped. The view cosine is tested next, which also keeps the
    // division by cv at the end away from zero.
    const float cl = std::max(dot(n, l), 0.0f), cv = dot(n, v);
    if (cv < grazing) return 0;
    const HalfVector h = halfVectorOf(n, l, v);
    if (h.nh < grazing || h.vh < 0) return 0;
    float piD, aV, aL, axy = 1;
    if (!anisotropic) {
        // k * k / a equals a / (c2 (a - 1) + 1)^2, the GGX distribution times pi. For roughness
        // 0.25, a is 0.0625 and the peak at c2 = 1 is 16.
        const float a = p[0] * p[0], c2 = h.nh * h.nh, k = a / (c2 * a + 1 - c2);
        piD = k * k / a;
        aV = aL = a;
    } else {
        float X[3], Y[3];
        KORVELT::utils::buildTangentFrame(n, 0.0f, X, Y);
        const float ax = p[0], ay = p[1], hx = dot(h.h, X), hy = dot(h.h, Y);
        // The half vector is stretched by the roughness along each tangent axis. With ax = ay this
        // reduces to the isotropic distribution.
        const float s = hx * hx / (ax * ax) + hy * hy / (ay * ay) + h.nh * h.nh;
        axy = ax * ay;
        piD = 1 / (s * s) / axy;
        const float vx = dot(v, X), vy = dot(v, Y), lx = dot(l, X), ly = dot(l, Y);
        // The effective squared roughness in the direction's azimuth: the tangent components
        // weighted by ax^2 and ay^2, over the squared sine. A light on the normal has no azimuth
        // and a zero sine, so aL is set to 1, and the masking factor is 1 there for any roughness.
        aV = (vx * vx * ax * ax + vy * vy * ay * ay) / (1 - cv * cv);
        aL = cl >= 1 ? 1 : (lx * lx * ax * ax + ly * ly * ay * ay) / (1 - cl * cl);
    }
    float G;
    if (!heightCorrelated) {
        G = g1(cv, aV) * g1(cl, aL);
    } else {
        // These are squared tangents. A light cosine of 0 makes tL infinite, so the denominator is
        // infinite and G becomes 0 without a separate branch.
        const float tV = std::max(1 / (cv * cv) - 1, 0.0f), tL = std::max(1 / (cl * cl) - 1, 0.0f);
        G = 2 / (std::sqrt(1 + aV * tV) + std::sqrt(1 + aL * tL));
    }
    // The usual denominator 4 cl cv has lost its cl, because the lobe is returned already
    // multiplied by the light cosine. piD still contains the factor pi, which invPi removes.
    return 0.25f / cv * invPi * piD * G;
}

float plainGgx(const float* n, const float* l, const float* v, const float* p) {
    const HalfVector h = halfVectorOf(n, l, v);
    // plainGgxLobe does not return its half vector, so it is computed again for the Fresnel
    // factor. The weights 0.25 and 0.5 are the ones microfacetModelBatch passes to the model.
    return std::max(dot(n, l), 0.0f) * invPi * 0.25f + plainGgxLobe(n, l, v, p, false, false) * schlick(h.vh) * 0.5f;
}
float plainGgxAnisotropic(const float* n, const float* l, const float* v, const float* p) {
    const HalfVector h = halfVectorOf(n, l, v);
    return std::max(dot(n, l), 0.0f) * invPi * 0.25f + plainGgxLobe(n, l, v, p, true, false) * schlick(h.vh) * 0.5f;
}
float plainGgxNormalizedAnisotropic(const float* n, const float* l, const float* v, const float* p) {
    const HalfVector h = halfVectorOf(n, l, v);
    // Dividing by f0 makes the factor 1 when the view is along the half vector. It can then grow
    // to 1 / 0.04 = 25 at grazing angles, so the clamp has to come before the division.
    const float F = std::clamp(schlick(h.vh), 0.0f, 1.0f) / f0Value;
    return std::max(dot(n, l), 0.0f) * invPi * 0.25f + plainGgxLobe(n, l, v, p, true, false) * F * 0.5f;
}
// Height-correlated GGX with coloured Fresnel and the analytic DSPBR energy terms.
float plainEnergyPreservingGgx(const float* n, const float* l, const float* v, const float* p) {
    const float specular = 0.5f, diffuse = 0.25f, alpha = p[0];
    const float cl = std::max(dot(n, l), 0.0f), cv = std::max(dot(n, v), 0.0f);
    const HalfVector h = halfVectorOf(n, l, v);
    // The specular colour is folded into the reflectance, 0.04 * 0.5 = 0.02, so the lobe in the
    // return statement is not multiplied by specular again.
    const float f0 = f0Value * specular;
    const float F = f0 + (1 - f0) * pow5(1 - std::max(h.vh, 0.0f));
    // Diffuse factor.
    float e = 0;
    const float d = std::max(0.0f, 1 - ((-0.33263f * alpha - 0.072359f) * (1 - f0) * f0 + f0));
    // Where almost nothing is left for the diffuse part, e stays 0 and the division by a vanishing
    // d is avoided.
    if (d >= 1e-5f) {
        const float q = 1 - pow5(1 - alpha), average = 0.95238f * f0 + 0.04762f;
        // The share of energy left after specular reflection for one direction. q mixes the
        // angular Fresnel value with its average: at alpha = 0.3 it is 1 - 0.7^5, about 0.832, so
        // the average dominates. Applying the function to both light and view keeps the diffuse
        // factor symmetric.
        const auto loss = [&](float mu) { return std::max(0.0f, 1 - ((f0 + (1 - f0) * pow5(1 - mu)) * (1 - q) + average * q)); };
        e = loss(cl) * loss(cv) / d;
    }
    // Multiple scattering.
    float m = 0;
    const float eAvg = 1 + alpha * (-0.113f + alpha * (-1.8695f + alpha * (2.2268f - 0.83397f * alpha)));
    // The energy a single bounce loses on average. At alpha = 0.3 the polynomial gives about
    // 0.851, so g is about 0.149; at alpha = 0 it is 0 and the multiple scattering term is
    // skipped.
    const float g = 1 - std::min(1.0f, eAvg);
    if (g >= 1e-5f) {
        const float k = ((0.73343f * alpha - 2.6175f) * alpha + 2.772f) * alpha - 0.20277f;
        const auto loss = [&](float mu) {
            const float poly = (((4.51786f * mu - 13.70343f) * mu + 15.8884f) * mu - 9.11369f) * mu + 3.09507f;
            return std::clamp(1.4594f * alpha * mu * k * poly, 0.0f, 1.0f);
        };
        const float q = loss(cv) * loss(cl);
        const float f = q < 1e-5f ? 0.0f : q / g * invPi;
        const float average = std::min(1.0f, 0.952381f * f0 + 0.047619f);
        const float denominator = 1 - average * g;
        // The fraction sums repeated bounces as a geometric series with ratio average * g, which
        // is why a denominator close to 0 has to be caught. The term carries its own light cosine
        // and is added without a further colour.
        m = f * (denominator < 1e-5f ? 0.0f : average * average * (1 - g) / denominator) * cl;
    }
    return e * cl * invPi * diffuse + plainGgxLobe(n, l, v, p, false, true) * F + m;
}
float plainCookTorrance(const float* n, const float* l, const float* v, const float* p) {
    const float cl = std::max(dot(n, l), 0.0f), cv = std::max(dot(n, v), 0.0f);
    const HalfVector h = halfVectorOf(n, l, v);
    float lobe = 0;
    const float c = std::max(h.nh, 0.0f);
    // Both cosines divide further down, c to the fourth power, so grazing values leave the lobe at
    // 0.
    if (cv >= grazing && c >= grazing) {
        const float m2 = p[0] * p[0], c2 = c * c;
        // The two shadowing ratios share the factor 2 c / vh, so taking the smaller of the light
        // and view cosines covers both. The clamp supplies the upper limit of 1.
        const float G = std::clamp(2 * c * std::min(cl, cv) / std::max(h.vh, 0.0f), 0.0f, 1.0f);
        // The Beckmann distribution times the shadowing. The light cosine has cancelled as in
        // plainGgxLobe, but the divisor here is pi cv, without the factor 4.
        lobe = std::exp((c2 - 1) / (m2 * c2)) / (m2 * c2 * c2) * G / (3.14159265f * cv);
    }
    return cl * invPi * 0.25f + lobe * std::clamp(schlick(h.vh), 0.0f, 1.0f) * 0.5f;
}

struct MicrofacetRow {
    std::string name;
    std::shared_ptr<Model> model;
    PlainLobe plain;  // the whole value of one pair
    std::vector<float> lobe;
    // The highest acceptable time ratio. It is only printed beside the measured one and does not
    // influence the exit code.
    double goal;
};

const std::vector<MicrofacetRow>& microfacetRows() {
    // The lobe parameters are roughness values as they are, not logarithms. Two values select the
    // anisotropic formulas.
    static const std::vector<MicrofacetRow> r = {
        {"GGX", std::make_shared<GGXBrdfModelSmithFSchlick<float, 1, 0>>(), plainGgx, {0.25f}, 2},
        {"GGXAnisotropic", std::make_shared<GGXBrdfModelSmithFSchlick<float, 0, 0>>(), plainGgxAnisotropic,
         {0.15f, 0.35f}, 2},
        {"GGXSmithFSchlickNormalizedAnisotropic", std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>>(),
         plainGgxNormalizedAnisotropic, {0.15f, 0.35f}, 1.25},
        {"EPGGXDassault", std::make_shared<EPGGXBrdfModel<float, 1, GGXDassault>>(), plainEnergyPreservingGgx, {0.3f}, 2},
        {"CookTorrance", std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 1>>(), plainCookTorrance, {0.3f}, 2},
    };
    return r;
}

void microfacetModelBatch(const MicrofacetRow& row, std::vector<float>& out) {
    const Directions& d = directions();
    const float diffuse = 0.25f, specular = 0.5f, f0 = f0Value;
    row.model->evaluateBatch(d.normal, 0.0f, &diffuse, &specular, row.lobe.data(), &f0, d.lights.data(),
                             d.views.data(), out.data(), pairCount);
}
void microfacetPlainBatch(const MicrofacetRow& row, std::vector<float>& out) {
    const Directions& d = directions();
    // One loop serves the microfacet rows, so the formula is called through a pointer for each
    // pair, unlike in plainBatchOf, where it is a template argument.
    const PlainLobe f = row.plain;
    for (int i = 0; i < pairCount; ++i) out[i] = f(d.normal, &d.lights[3 * i], &d.views[3 * i], row.lobe.data());
}

// The per-sample caches: operation 63 of a normalised Smith class and operation 66 of a
// separable class, against loops over the same records.
struct IsotropicRecord {
    // The field order must match the bytes that the model writes, because cachePlain copies the
    // record straight into this struct. The same layout is read for operations 63 and 66. fresnel
    // is the weight of 1 - f0, not the finished factor.
    float diffuse, factor, cosView, cosLight, cosHalf2, fresnel;
};
struct AnisotropicRecord {
    // Twelve floats under the same layout rule. The tangent components are stored squared, so a
    // new pair of roughness values needs only multiplications and additions under the roots.
    float diffuse, factor, fresnel, cosHalf2, halfX2, halfY2, viewX2, viewY2, lightX2, lightY2, cosView, cosLight;
};

struct CacheRow {
    std::string name;
    std::shared_ptr<Model> model;
    bool terms;  // operation 66, else 63
    std::vector<float> lobe;
    // Holds pairCount records of size bytes each, back to back. Both the model and the plain loop
    // read them, so a difference between the two comes from the evaluation and not from the
    // precomputation.
    std::vector<unsigned char> records;
    int size;
};

std::vector<CacheRow>& cacheRows() {
    static std::vector<CacheRow> r = [] {
        std::vector<CacheRow> rows = {
            {"Cache63/GGXSmithFSchlickNormalizedIsotropic",
             std::make_shared<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>>(), false, {0.25f}, {}, 0},
            {"Cache63/GGXSmithFSchlickNormalizedAnisotropic",
             std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>>(), false, {0.15f, 0.35f}, {}, 0},
            {"Terms66/GGX", std::make_shared<GGXBrdfModelSmithFSchlick<float, 1, 0>>(), true, {0.25f}, {}, 0},
            {"Terms66/GGXAnisotropic", std::make_shared<GGXBrdfModelSmithFSchlick<float, 0, 0>>(), true,
             {0.15f, 0.35f}, {}, 0},
        };
        const Directions& d = directions();
        for (CacheRow& row : rows) {
            // The record size comes from the model and differs by operation, so the buffer can
            // only be sized at run time. The rows start with no records and size 0, and are
            // complete once this loop has finished.
            row.size = row.terms ? row.model->getTermsCacheSize() : row.model->getGeometryCacheSize();
            row.records.resize(std::size_t(row.size) * pairCount);
            // The records depend on the directions but take no roughness. This is the purpose of
            // the cache: the lobe parameters arrive only at evaluation, and the same records serve
            // any of them.
            for (int i = 0; i < pairCount; ++i) {
                unsigned char* rec = &row.records[std::size_t(i) * row.size];
                if (row.terms)
                    row.model->precomputeTerms(d.normal, 0.0f, 1.0f, &d.lights[3 * i], &d.views[3 * i], rec);
                else
                    row.model->precomputeGeometry(d.normal, 0.0f, 1.0f, &d.lights[3 * i], &d.views[3 * i], rec);
            }
        }
        return rows;
    }();
    return r;
}

// One output per record: the value (63) or terms[1] (66).
void cacheModel(const CacheRow& row, std::vector<float>& out) {
    const float diffuse = 0.25f, specular = 0.5f, f0 = f0Value;
    float terms[3];
    for (int i = 0; i < pairCount; ++i) {
        const unsigned char* rec = &row.records[std::size_t(i) * row.size];
        if (row.terms) {
            // Of the three terms only index 1 is compared, since it corresponds to the bare
            // specular value that cachePlain computes for these rows.
            row.model->computeBrdfTermsFromCache(terms, row.lobe.data(), rec);
            out[i] = terms[1];
        } else {
            row.model->evaluateFromGeometryCache(&out[i], &diffuse, &specular, row.lobe.data(), &f0, rec);
        }
    }
}
void cachePlain(const CacheRow& row, std::vector<float>& out) {
    const float diffuse = 0.25f, specular = 0.5f;
    // The number of lobe parameters also decides the record layout: two values mean the
    // twelve-float record.
    const bool anisotropic = row.lobe.size() == 2;
    const float ax = row.lobe[0], ay = anisotropic ? row.lobe[1] : 0.0f;
    for (int i = 0; i < pairCount; ++i) {
        const unsigned char* rec = &row.records[std::size_t(i) * row.size];
        float spec = 0, diffuseTerm;
        if (!anisotropic) {
            IsotropicRecord r;
            // The byte buffer has no guaranteed alignment for floats at a record's start, so the
            // record is copied out instead of being read through a cast pointer.
            std::memcpy(&r, rec, sizeof r);
            diffuseTerm = r.diffuse;
            // A zero factor marks a pair without a specular part, and spec keeps its initial 0.
            if (r.factor != 0) {
                const float a = ax * ax;
                const float qL = std::sqrt((1 - a) * r.cosLight * r.cosLight + a);
                const float qV = std::sqrt((1 - a) * r.cosView * r.cosView + a);
                // At a squared half cosine of 1, e is 1 and the distribution 1 / (a e e) is 1 /
                // 0.0625 = 16, the same peak as in plainGgxLobe.
                const float e = (1 - r.cosHalf2) / a + r.cosHalf2;
                // Each bracket is a Smith factor already divided by twice its own cosine, so no
                // separate division by the view or light cosine is needed.
                spec = r.factor / (a * e * e) / ((r.cosView + qV) * (r.cosLight + qL));
                if (!row.terms) spec *= std::clamp(f0Value + (1 - f0Value) * r.fresnel, 0.0f, 1.0f) / f0Value;
            }
        } else {
            AnisotropicRecord r;
            std::memcpy(&r, rec, sizeof r);
            diffuseTerm = r.diffuse;
            if (r.factor != 0) {
                const float qL = std::sqrt(ax * ax * r.lightX2 + ay * ay * r.lightY2 + r.cosLight * r.cosLight);
                const float qV = std::sqrt(ax * ax * r.viewX2 + ay * ay * r.viewY2 + r.cosView * r.cosView);
                // The same stretched half vector as in plainGgxLobe, taken from the stored
                // squares.
                const float s = r.halfY2 / (ay * ay) + r.halfX2 / (ax * ax) + r.cosHalf2;
                spec = r.factor / (ax * ay * s * s) / ((r.cosView + qV) * (r.cosLight + qL));
                if (!row.terms) spec *= std::clamp(f0Value + (1 - f0Value) * r.fresnel, 0.0f, 1.0f) / f0Value;
            }
        }
        // Operation 66 delivers the lobe without Fresnel, colours or diffuse part, so those are
        // applied for operation 63 only.
        out[i] = row.terms ? spec : spec * specular + diffuseTerm * diffuse;
    }
}

void BM_MicrofacetBatch(benchmark::State& state, const MicrofacetRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        microfacetModelBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_MicrofacetPlainBatch(benchmark::State& state, const MicrofacetRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        microfacetPlainBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_Cache(benchmark::State& state, const CacheRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        // The records were filled when the rows were built in main, so the timed loop contains
        // only the evaluation from them.
        cacheModel(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_CachePlain(benchmark::State& state, const CacheRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        cachePlain(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Ward models with their Fresnel factor, one channel: evaluateBatch and the two cached
// operations against loops of the same formulas written here, with the lobe matrix and the
// tangent frame computed once per call as a plain loop would.
enum class WardForm { Ward92, Balanced10, VRay };

// h2 and d belong to the unnormalised half vector. With light and view both along the normal, h2 =
// 4 and d = 2, and the three forms agree: 0.25, 4 / 16 = 0.25 and 0.25.
float wardFactor(WardForm form, float cl, float cv, float h2, float d) {
    switch (form) {
        case WardForm::Ward92: return 0.25f * std::sqrt(cl / std::max(cv, 0.1f));
        // The powers of the half vector's length do not cancel in this form, so h must be the
        // plain sum of light and view; passing a normalised one would change the result.
        case WardForm::Balanced10: return cl * h2 / (d * d * d * d);
        case WardForm::VRay: return 0.25f / std::max(std::max(cv, 1e-6f), cl);
    }
    return 0;
}

// rotation is an angle in radians. The model gets it as an argument, while the plain loop puts it
// into the lobe matrix.
struct WardRow {
    std::string name;
    std::shared_ptr<Model> model;
    WardForm form;
    int parameters;  // 1: alpha; 2: alpha_x, alpha_y; 3: alpha_x, c, alpha_y
    bool normalizedFresnel;
    std::vector<float> lobe;
    float rotation;
};

const std::vector<WardRow>& wardRows() {
    // The cache rows store pointers to these elements, so the vector has to live for the whole run
    // and keep its size.
    static const std::vector<WardRow> r = {
        {"Ward92", std::make_shared<Ward92BrdfModel<float, 0, 1, 0>>(), WardForm::Ward92, 1, false, {0.2f}, 0},
        {"WardBalanced10Anisotropic", std::make_shared<WardBalanced10BrdfModel<float, 1, 1, 1>>(),
         WardForm::Balanced10, 2, true, {0.1f, 0.3f}, 0.4f},
        {"WardVRayCovariance", std::make_shared<WardVRayBrdfModel<float, 2, 1, 0>>(), WardForm::VRay, 3, false,
         {0.15f, 0.01f, 0.3f}, 0.4f},
    };
    return r;
}

float wardFresnel(const WardRow& row, float vh) {
    const float F = f0Value + (1 - f0Value) * pow5(1 - std::max(vh, 0.0f));
    // The normalised variant is 1 at vh = 1, so the specular colour alone sets the strength there.
    return row.normalizedFresnel ? F / f0Value : F;
}

// M = (M00, M01, M11) and 1 / (pi s) of the row's lobe.
void wardMatrix(const WardRow& row, float* m, float& normalization) {
    const float c = std::cos(row.rotation), s = std::sin(row.rotation);
    if (row.parameters == 1) {
        // Without anisotropy the rotation has no effect. For alpha = 0.2, k is 25, the matrix is
        // 25 times the identity and the normalisation is 25 / pi, about 7.96.
        const float k = 1 / (row.lobe[0] * row.lobe[0]);
        m[0] = m[2] = k;
        m[1] = 0;
        normalization = k * invPi;
    } else if (row.parameters == 2) {
        const float x = 1 / (row.lobe[0] * row.lobe[0]), y = 1 / (row.lobe[1] * row.lobe[1]);
        // Rotates the diagonal matrix of inverse squared roughnesses. For 0.1 and 0.3 at an angle
        // of 0.4, x = 100 and y = 11.11 give about 86.5, -31.9 and 24.6; the determinant stays x *
        // y = 1111.
        m[0] = c * c * x + s * s * y;
        m[1] = s * c * (y - x);
        m[2] = s * s * x + c * c * y;
        normalization = invPi / (row.lobe[0] * row.lobe[1]);
    } else {
        const float a = std::clamp(row.lobe[0], 0.003f, 0.6f), b = std::clamp(row.lobe[2], 0.003f, 0.6f);
        const float A = a * a, B = b * b;
        // Bounds the off-diagonal entry so that the covariance matrix stays invertible: |a - b| is
        // below the larger roughness, hence off^2 is below A * B. For 0.15 and 0.3 the variance
        // ratio is 4 and the limit 0.0225, so the row's 0.01 passes unchanged. A ratio above 10
        // forces the entry to 0.
        const float limit = std::max(A, B) > 10 * std::min(A, B) ? 0.0f : std::fabs(a - b) * std::min(a, b);
        const float off = std::clamp(row.lobe[1], -limit, limit);
        const float det = A * B - off * off;
        // The covariance is rotated first and inverted afterwards. Rotation leaves the determinant
        // unchanged, so det can be taken from the unrotated entries, here 0.002025 - 0.0001 =
        // 0.001925.
        const float rxx = A * c * c + 2 * off * s * c + B * s * s, ryy = A * s * s - 2 * off * s * c + B * c * c;
        const float rxy = off * (c * c - s * s) - (A - B) * s * c;
        // The inverse of a symmetric two by two matrix: the diagonal entries trade places and the
        // other one changes sign.
        m[0] = ryy / det;
        m[1] = -rxy / det;
        m[2] = rxx / det;
        normalization = invPi / std::sqrt(det);
    }
}

void wardModelBatch(const WardRow& row, std::vector<float>& out) {
    const Directions& d = directions();
    const float diffuse = 0.25f, specular = 0.5f, f0 = f0Value;
    row.model->evaluateBatch(d.normal, row.rotation, &diffuse, &specular, row.lobe.data(), &f0, d.lights.data(),
                             d.views.data(), out.data(), pairCount);
}
void wardPlainBatch(const WardRow& row, std::vector<float>& out) {
    const Directions& dirs = directions();
    const float* n = dirs.normal;
    float m[3], normalization;
    // The matrix and the frame depend only on the row and the normal, so they are prepared before
    // the loop over the pairs.
    wardMatrix(row, m, normalization);
    // The frame itself is not rotated; the rotation is already contained in m, and applying it
    // here too would count it twice.
    float t[3] = {n[2], 0, -n[0]};
    const float tl = std::sqrt(dot(t, t));
    for (float& x : t) x /= tl;
    float b[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    const float bl = std::sqrt(dot(b, b));
    for (float& x : b) x /= bl;
    for (int i = 0; i < pairCount; ++i) {
        const float* l = &dirs.lights[3 * i];
        const float* v = &dirs.views[3 * i];
        const float cl = std::max(dot(n, l), 0.0f);
        float value = 0.25f * cl * invPi;
        const float h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
        const float d = dot(n, h);
        // The lobe needs a light above the surface and a half vector on the normal's side.
        // Otherwise only the diffuse value is stored, and the divisions by d are not reached.
        if (cl > 0 && d > 0) {
            const float h2 = dot(h, h);
            // The slopes of the half vector in the tangent plane. Its length cancels in both
            // quotients, so no square root is needed for them.
            const float u = dot(h, t) / d, w = dot(h, b) / d;
            // The isotropic exponent uses 1 - h2 / (d * d), which is minus the squared tangent of
            // the half angle, and so needs no tangent frame.
            const float e = row.parameters == 1 ? std::exp(m[0] * (1 - h2 / (d * d)))
                                                : std::exp(-(m[0] * u * u + 2 * m[1] * u * w + m[2] * w * w));
            // Far from the peak the exponential underflows to 0. Leaving early saves the remaining
            // work and avoids multiplying 0 by a factor that a tiny d could have made infinite.
            if (e != 0) {
                const float vh = dot(v, h) / std::sqrt(h2);
                value += 0.5f * normalization * wardFactor(row.form, cl, dot(n, v), h2, d) * e * wardFresnel(row, vh);
            }
        }
        out[i] = value;
    }
}

// Operation 63 from the geometry records and operation 66 from the terms records.
struct WardCacheRow {
    // Points into the static vector of wardRows(), which supplies the model and the lobe; only the
    // records belong to this object.
    const WardRow* row;
    bool terms;
    std::vector<unsigned char> records;
    int size;
    std::string name() const { return std::string(terms ? "Terms66/" : "Cache63/") + row->name; }
};

std::vector<WardCacheRow>& wardCacheRows() {
    static std::vector<WardCacheRow> r = [] {
        std::vector<WardCacheRow> rows;
        const Directions& d = directions();
        for (const WardRow& w : wardRows())
            for (const bool terms : {false, true}) {
                // Each Ward row yields two entries, geometry first and terms second, so three
                // models give six cache rows.
                WardCacheRow row{&w, terms, {}, terms ? w.model->getTermsCacheSize() : w.model->getGeometryCacheSize()};
                row.records.resize(std::size_t(row.size) * pairCount);
                for (int i = 0; i < pairCount; ++i) {
                    unsigned char* rec = &row.records[std::size_t(i) * row.size];
                    if (terms)
                        w.model->precomputeTerms(d.normal, w.rotation, 1.0f, &d.lights[3 * i], &d.views[3 * i], rec);
                    else
                        w.model->precomputeGeometry(d.normal, w.rotation, 1.0f, &d.lights[3 * i], &d.views[3 * i], rec);
                }
                // Moving hands over the record buffer instead of copying it; at this size that
                // would be a large copy.
                rows.push_back(std::move(row));
            }
        return rows;
    }();
    return r;
}

void wardCacheModel(const WardCacheRow& c, std::vector<float>& out) {
    const float diffuse = 0.25f, specular = 0.5f, f0 = f0Value;
    // The roughness enters only here; the rotation is fixed in the records, because the
    // precomputation received it.
    const float* lobe = c.row->lobe.data();
    float terms[3];
    for (int i = 0; i < pairCount; ++i) {
        const unsigned char* rec = &c.records[std::size_t(i) * c.size];
        if (c.terms) {
            c.row->model->computeBrdfTermsFromCache(terms, lobe, rec);
            out[i] = terms[1];
        } else {
            c.row->model->evaluateFromGeometryCache(&out[i], &diffuse, &specular, lobe, &f0, rec);
        }
    }
}
void wardCachePlain(const WardCacheRow& c, std::vector<float>& out) {
    const float diffuse = 0.25f, specular = 0.5f;
    const WardRow& row = *c.row;
    for (int i = 0; i < pairCount; ++i) {
        const unsigned char* rec = &c.records[std::size_t(i) * c.size];
        float spec, w, hv;
        if (row.parameters == 1) {
            // The four fields mirror the start of the record written by the one-parameter model,
            // in this order.
            struct {
                float factor, exponent, w, hv;
            } r;
            std::memcpy(&r, rec, sizeof r);
            const float k = 1 / (row.lobe[0] * row.lobe[0]);
            // The stored exponent is free of the roughness, so scaling it by k is enough to
            // evaluate another alpha from the same record.
            spec = std::exp(k * r.exponent) * k * r.factor;
            w = r.w;
            hv = r.hv;
        } else {
            struct {
                // cc, ss and sc take the places that c * c, s * s and s * c have in wardMatrix, so
                // the matrix is rebuilt below without trigonometric calls. The field order is
                // again that of the record's bytes.
                float cc, ss, sc, factor, w, u, v, hv;
            } r;
            std::memcpy(&r, rec, sizeof r);
            // With three parameters the second roughness is at index 2, behind the off-diagonal
            // entry.
            const float ax = row.lobe[0], ay = row.lobe[row.parameters == 2 ? 1 : 2];
            const float x = 1 / (ax * ax), y = 1 / (ay * ay);
            const float m0 = r.cc * x + r.ss * y, m1 = r.sc * (y - x), m2 = r.ss * x + r.cc * y;
            spec = std::exp(-(m0 * r.u * r.u + 2 * m1 * r.u * r.v + m2 * r.v * r.v)) / (ax * ay) * r.factor;
            w = r.w;
            hv = r.hv;
        }
        // For operation 63 the Fresnel factor is computed from the stored cosine hv, and w takes
        // the place that the clamped light cosine has in wardPlainBatch.
        out[i] = c.terms ? spec : spec * wardFresnel(row, hv) * specular + diffuse * (w * invPi);
    }
}

void BM_WardBatch(benchmark::State& state, const WardRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        // The matrix and frame setup of the plain loop falls inside its own timed pass, as the
        // model's setup does in this one.
        wardModelBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_WardPlainBatch(benchmark::State& state, const WardRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        wardPlainBatch(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_WardCache(benchmark::State& state, const WardCacheRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        wardCacheModel(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_WardCachePlain(benchmark::State& state, const WardCacheRow* row) {
    std::vector<float> out(pairCount);
    for (auto _ : state) {
        wardCachePlain(*row, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Largest |a - b| / max(1, |b|).
double largestDifference(const float* a, const float* b, std::size_t n) {
    // The measure is absolute for small values and relative above 1: 0.02 against 0.01 gives 0.01,
    // and 101 against 100 gives 0.01 too.
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(double(a[i]) - double(b[i])) / std::max(1.0, std::abs(double(b[i]))));
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    // Registration comes first, then the run, then the ratios, which look up times by the names
    // given here. A name changed in one place must be changed in the printing loops as well. The
    // row addresses stay valid because the vectors are static.
    for (const Row& row : rows()) {
        benchmark::RegisterBenchmark(("Batch/" + row.name).c_str(), BM_Batch, &row)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlainBatch/" + row.name).c_str(), BM_PlainBatch, &row)
            ->Unit(benchmark::kMillisecond);
        for (const int channels : {3, 31}) {
            const std::string suffix = "/" + row.name + "/" + std::to_string(channels);
            benchmark::RegisterBenchmark(("Channels" + suffix).c_str(), BM_Channels, &row, channels)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("PlainChannels" + suffix).c_str(), BM_PlainChannels, &row, channels)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const MicrofacetRow& row : microfacetRows()) {
        benchmark::RegisterBenchmark(("Batch/" + row.name).c_str(), BM_MicrofacetBatch, &row)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlainBatch/" + row.name).c_str(), BM_MicrofacetPlainBatch, &row)
            ->Unit(benchmark::kMillisecond);
    }
    // The first call to cacheRows() computes the records, so this work is done before any
    // benchmark starts.
    for (const CacheRow& row : cacheRows()) {
        benchmark::RegisterBenchmark(row.name.c_str(), BM_Cache, &row)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Plain" + row.name).c_str(), BM_CachePlain, &row)
            ->Unit(benchmark::kMillisecond);
    }
    for (const WardRow& row : wardRows()) {
        benchmark::RegisterBenchmark(("Batch/" + row.name).c_str(), BM_WardBatch, &row)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlainBatch/" + row.name).c_str(), BM_WardPlainBatch, &row)
            ->Unit(benchmark::kMillisecond);
    }
    for (const WardCacheRow& row : wardCacheRows()) {
        benchmark::RegisterBenchmark(row.name().c_str(), BM_WardCache, &row)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Plain" + row.name()).c_str(), BM_WardCachePlain, &row)
            ->Unit(benchmark::kMillisecond);
    }
    // The parameters 3.5 and 4.5 repeat those of the matching rows, as the ratios below pair these
    // runs with the Batch runs of the same names.
    benchmark::RegisterBenchmark("EigenBatch/PhongNormalized", BM_EigenBatch, false, 3.5f)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EigenBatch/BlinnPhongNormalized", BM_EigenBatch, true, 4.5f)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    // Collects the measured times during the run so that ratios can be formed once it has
    // finished.
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // With --benchmark_repetitions the medians are compared: the machine is shared.
    const auto printRatio = [&](const std::string& name, const std::string& baseline) {
        // Median entries exist only when repetitions were requested. Without them the lookup
        // yields nothing and the plain ratio is printed instead.
        if (const auto r = reporter.ratio(name + "_median", baseline + "_median"))
            std::printf("%s / %s: %.2f (medians)\n", name.c_str(), baseline.c_str(), *r);
        else
            reporter.printRatio(name, baseline);
    };
    std::printf("\ntime(model) / time(plain loop) (goal: at most 1.5)\n");
    for (const Row& row : rows()) {
        printRatio("Batch/" + row.name, "PlainBatch/" + row.name);
        for (const int channels : {3, 31}) {
            const std::string suffix = "/" + row.name + "/" + std::to_string(channels);
            printRatio("Channels" + suffix, "PlainChannels" + suffix);
        }
    }
    printRatio("Batch/PhongNormalized", "EigenBatch/PhongNormalized");
    printRatio("Batch/BlinnPhongNormalized", "EigenBatch/BlinnPhongNormalized");

    std::printf("\nmicrofacet models: time(model) / time(plain loop)\n");
    for (const MicrofacetRow& row : microfacetRows()) {
        std::printf("(goal: at most %.2f) ", row.goal);
        printRatio("Batch/" + row.name, "PlainBatch/" + row.name);
    }
    for (const CacheRow& row : cacheRows()) {
        std::printf("(goal: at most 1.25) ");
        printRatio(row.name, "Plain" + row.name);
    }

    std::printf("\nWard models: time(model) / time(plain loop) (goal: at most 1.25)\n");
    for (const WardRow& row : wardRows()) printRatio("Batch/" + row.name, "PlainBatch/" + row.name);
    for (const WardCacheRow& row : wardCacheRows()) printRatio(row.name(), "Plain" + row.name());

    // These comparisons evaluate models and baselines once more outside the timing, so they do not
    // depend on which benchmarks were selected.
    std::printf("\nlargest relative difference to the plain loop (goal: at most 1e-5)\n");
    for (const Row& row : rows()) {
        std::vector<float> a(pairCount), b(pairCount);
        modelBatch(row, a);
        row.plainBatch(row, b);
        double worst = largestDifference(a.data(), b.data(), a.size());
        for (const int channels : {3, 31}) {
            std::vector<float> c(std::size_t(pairCount) * channels), e(c.size());
            modelChannels(row, channels, c);
            row.plainChannels(row, channels, e);
            // A row reports one number, the worst of the single-channel batch and the runs with 3
            // and 31 channels.
            worst = std::max(worst, largestDifference(c.data(), e.data(), c.size()));
        }
        // Exceeding the limit adds a mark to the output but does not stop the run or change the
        // exit code.
        std::printf("%s: %.3g%s\n", row.name.c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    for (const MicrofacetRow& row : microfacetRows()) {
        std::vector<float> a(pairCount), b(pairCount);
        microfacetModelBatch(row, a);
        microfacetPlainBatch(row, b);
        const double worst = largestDifference(a.data(), b.data(), a.size());
        std::printf("%s: %.3g%s\n", row.name.c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    for (const CacheRow& row : cacheRows()) {
        std::vector<float> a(pairCount), b(pairCount);
        cacheModel(row, a);
        cachePlain(row, b);
        const double worst = largestDifference(a.data(), b.data(), a.size());
        std::printf("%s: %.3g%s\n", row.name.c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    for (const WardRow& row : wardRows()) {
        std::vector<float> a(pairCount), b(pairCount);
        wardModelBatch(row, a);
        wardPlainBatch(row, b);
        const double worst = largestDifference(a.data(), b.data(), a.size());
        std::printf("%s: %.3g%s\n", row.name.c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    for (const WardCacheRow& row : wardCacheRows()) {
        std::vector<float> a(pairCount), b(pairCount);
        wardCacheModel(row, a);
        wardCachePlain(row, b);
        const double worst = largestDifference(a.data(), b.data(), a.size());
        std::printf("%s: %.3g%s\n", row.name().c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    for (const bool blinn : {false, true}) {
        // Index 4 is BlinnPhongNormalized and index 1 is PhongNormalized, so these numbers depend
        // on the order of the list in rows().
        const Row& row = rows()[blinn ? 4 : 1];
        std::vector<float> a(pairCount);
        modelBatch(row, a);
        Eigen::ArrayXf e(pairCount);
        // The exponent parameter comes from the row itself, so the model and the Eigen form are
        // evaluated for the same lobe.
        eigenBatch(blinn, row.lobe[0], e);
        const double worst = largestDifference(a.data(), e.data(), a.size());
        std::printf("%s (Eigen form): %.3g%s\n", row.name.c_str(), worst, worst <= 1e-5 ? "" : "  EXCEEDS 1e-5");
    }
    benchmark::Shutdown();
    return 0;
}
