// The full evaluator, the batch form and the per-sample caches, driven by a probe model whose
// lobe, Fresnel, compensation and sheen operations return known values, so that the order of
// the additions per channel is pinned exactly.
#include "processing/brdf/lambert_based_brdf_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KORVELT::brdf {
namespace {

// Each flag switches one answer of the probe. The tests fill the struct by position, in the order
// fresnel, colored, energy, sheen, so reordering the fields would silently change what the cases
// cover.
struct Flags {
    bool fresnel = false;
    bool colored = false;
    bool energy = false;
    bool sheen = false;
};

// The operations use constants that are exact in binary, such as 0.375 or 0.0625, and give each
// argument a weight of its own. Swapped arguments or a changed order of additions then alter the
// result, which the tests compare bit for bit.
template <class T>
class ProbeModel final : public LambertBasedBrdfModel<T> {
public:
    explicit ProbeModel(Flags flags) : flags_(flags) {}

    // The lobe has this value for any directions, so the cosines the evaluator passes are recorded
    // in the members below instead.
    static constexpr T lobeValue = T(0.375);

    // What the evaluator handed on; the tests are single-threaded.
    mutable int lobeCalls = 0;
    // -1 cannot come from a cosine clamped at 0, so it shows that the operation has not run. The
    // members are mutable because the overrides that write them are const.
    mutable T lastCosLight = T(-1);
    mutable T lastCosHalf = T(-1);

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override { return {}; }
    // Kept apart from the lobe value so that a missing normalization shows: with lobe[0] = 1.5 the
    // product is 0.5625 and not 0.375.
    T getSpecularNormalization(const T* lobe) const override { return lobe[0]; }
    T evaluateSpecularLobe(const T*, T, const T*, const T*, const T*, T cosLight) const override {
        ++lobeCalls;
        lastCosLight = cosLight;
        return lobeValue;
    }
    T evaluateEnergyCompensation(T cosLight, T cosView, const T*, const T* fresnel) const override {
        // The cosines enter with different weights and opposite signs, so exchanging light and
        // view changes the result.
        return T(0.625) + T(0.125) * cosLight - T(0.0625) * cosView + fresnel[0];
    }
    T evaluateEnergyCompensationWithFresnel(T, T, const T*, const T* fresnel, T specularWeight) const override {
        return T(0.03125) + T(0.0625) * specularWeight + T(0.5) * fresnel[0];
    }
    // Receives 1 as specularValue in the uncoloured case and the channel's specular colour in the
    // coloured one; expectedValues mirrors both.
    T evaluateFresnel(T cosHalf, T specularValue, const T* fresnel) const override {
        lastCosHalf = cosHalf;
        return T(0.5) * specularValue + T(0.25) * cosHalf + fresnel[0];
    }
    T evaluateSheenLobe(T* sheenAlbedo, const T*, const T*, const T*, T, const T* sheenParams) const override {
        *sheenAlbedo = T(0.125) * sheenParams[0];
        // The lobe returns 0.25, while the albedo goes out through the pointer: 0.0625 for the
        // parameter 0.5 used in the tests.
        return T(0.25);
    }
    // Reads just the first sheen colour, so the same factor holds for all channels: 1 - 0.0625 *
    // 0.4 = 0.975 for the colours in checkEvaluator.
    T getSheenAlbedoScaling(const T* sheenColor, std::uint64_t, T sheenAlbedo) const override {
        return T(1) - sheenAlbedo * sheenColor[0];
    }
    bool hasFresnel() const override { return flags_.fresnel; }
    bool hasColoredFresnel() const override { return flags_.colored; }
    bool isEnergyPreserving() const override { return flags_.energy; }
    bool hasSheenLobe() const override { return flags_.sheen; }

    // The overrides from here on return constants, pass the width through or do nothing; no
    // expectation in these tests depends on them.
    T getLobeWidth(const T*) const override { return T(0); }
    T lobeParameterFromWidth(T width) const override { return width; }
    int getNumSpecularLobeParameters() const override { return 1; }
    void initDefaultSpecularLobeParameters(T*) const override {}
    void scaleSpecularLobeParameters(T*, T, int) const override {}
    T lobeParameterFromGloss(T, int) const override { return T(0); }
    T glossFromLobeParameter(T, int) const override { return T(0); }
    T getGlossUpperBound(int) const override { return T(1); }
    T getGlossLowerBound(int) const override { return T(0); }
    void restoreParametersFromBoundedOptimization(const T*, T*, T*, int) const override {}

private:
    Flags flags_;
};

// The evaluator's steps written out for the probe's known operations.
template <class T>
std::vector<T> expectedValues(const Flags& f, const std::vector<T>& diffuse, const std::vector<T>& specular,
                              T fresnel0, T cosLight, T cosView, T cosHalf, T specularWeight, T sheenParam,
                              const std::vector<T>& sheenColor, T lobeNormalization) {
    const std::size_t n = diffuse.size();
    // The Lambert part: the clamped cosine divided by pi.
    const T d = cosLight * T(0.3183098861837907);
    const T s = ProbeModel<T>::lobeValue * lobeNormalization;
    std::vector<T> v(n), F(n);
    // Three cases: without Fresnel the specular colour itself; coloured, the Fresnel operation
    // applied to each channel's colour; uncoloured, one Fresnel value for a specular value of 1,
    // multiplied by the channel's colour.
    for (std::size_t k = 0; k < n; ++k)
        F[k] = !f.fresnel   ? specular[k]
               : f.colored ? T(0.5) * specular[k] + T(0.25) * cosHalf + fresnel0
                           : (T(0.5) * T(1) + T(0.25) * cosHalf + fresnel0) * specular[k];
    if (!f.energy) {
        for (std::size_t k = 0; k < n; ++k) {
            // The diffuse part is stored first and the lobe added in a statement of its own.
            // Results are compared exactly, so joining or reordering the additions could change
            // the rounding and fail the test.
            v[k] = d * diffuse[k];
            v[k] += s * F[k];
        }
    } else {
        // Guards the empty case, where max_element returns the end iterator, which must not be
        // read.
        const T largest = n ? *std::max_element(specular.begin(), specular.end()) : T(0);
        // In the coloured case the diffuse factor is based on the strongest channel: 0.04 * 0.9 =
        // 0.036 for the colours in checkEvaluator. All channels share this one factor, while the
        // f0 in the loop is taken per channel.
        const T e0 = f.colored ? fresnel0 * largest : fresnel0;
        const T e = T(0.625) + T(0.125) * cosLight - T(0.0625) * cosView + e0;
        for (std::size_t k = 0; k < n; ++k) {
            const T f0 = f.colored ? fresnel0 * specular[k] : fresnel0;
            const T m = T(0.03125) + T(0.0625) * specularWeight + T(0.5) * f0;
            // Blends between the compensated diffuse term and the plain one. At specular weight 0
            // the bracket is 1, so the full Lambert term remains.
            v[k] = (e * specularWeight + (T(1) - specularWeight)) * d * diffuse[k];
            v[k] += s * specularWeight * F[k];
            // Added last and without the lobe value or the specular weight as a factor; the weight
            // has already entered m.
            v[k] += m;
        }
    }
    // Sheen needs both a model that has the lobe and colours to apply; with either one missing the
    // values stay as they are.
    if (f.sheen && !sheenColor.empty()) {
        const T a = T(0.125) * sheenParam;
        const T g = T(1) - a * sheenColor[0];
        for (std::size_t k = 0; k < n; ++k) {
            // Scaling comes before the addition: the layers below are dimmed by g, the sheen
            // itself is not.
            v[k] = g * v[k];
            v[k] += T(0.25) * sheenColor[k];
        }
    }
    return v;
}

// Works in place and divides by the length without a test for zero, so callers must pass a vector
// that has one.
template <class T>
void normalize(T* v) {
    const T l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

template <class T>
T dot(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Runs one configuration in precision T and compares with expectedValues channel by channel. The
// directions are oblique and the colours differ per channel, so that no two terms coincide by
// accident.
template <class T>
void checkEvaluator(const char* name, const Flags& flags, T specularWeight, bool withSheen) {
    SCOPED_TRACE(name);
    const ProbeModel<T> model(flags);
    T normal[3] = {T(0.1), T(-0.2), T(1)};
    T light[3] = {T(0.4), T(0.3), T(0.8)};
    T view[3] = {T(-0.3), T(0.1), T(0.9)};
    normalize(normal);
    normalize(light);
    normalize(view);
    const std::vector<T> diffuse = {T(0.2), T(0.5), T(0.7)};
    const std::vector<T> specular = {T(0.9), T(0.3), T(0.6)};
    const std::vector<T> sheenColor = {T(0.4), T(0.2), T(0.1)};
    const T lobe[1] = {T(1.5)};
    const T fresnel[1] = {T(0.04)};
    const T sheenParams[1] = {T(0.5)};

    // The half vector is the normalized sum of the two directions; the Fresnel cosine is then
    // taken between it and the view direction.
    T h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
    normalize(h);
    // The cosines are clamped at 0 before they are passed on. An empty sheen vector stands for the
    // null sheen pointers in the call below.
    const std::vector<T> expected =
        expectedValues(flags, diffuse, specular, fresnel[0], std::max(dot(normal, light), T(0)),
                       std::max(dot(normal, view), T(0)), std::max(dot(view, h), T(0)), specularWeight,
                       sheenParams[0], withSheen ? sheenColor : std::vector<T>{}, lobe[0]);
    T values[3];
    model.evaluateBrdf(values, 3, normal, T(0.3), diffuse.data(), specular.data(), lobe, fresnel, light, view,
                       specularWeight, withSheen ? sheenColor.data() : nullptr, withSheen ? sheenParams : nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(values[k], expected[k]) << k;
    // The lobe does not depend on the channel, so one evaluation has to serve all three.
    EXPECT_EQ(model.lobeCalls, 1);
}

TEST(EvaluateBrdf, OrderOfTheTermsPerChannel) {
    struct Case {
        // Shown by SCOPED_TRACE when a comparison fails, since all cases run through the same
        // expectation lines.
        const char* name;
        Flags flags;
        float specularWeight;
        bool withSheen;
    };
    const Case cases[] = {
        {"lambert plus lobe", {}, 1.0f, false},
        {"fresnel", {true, false, false, false}, 1.0f, false},
        {"coloured fresnel", {true, true, false, false}, 1.0f, false},
        {"energy preserving", {true, false, true, false}, 0.7f, false},
        {"energy preserving, coloured", {true, true, true, false}, 0.7f, false},
        {"energy preserving, specular weight 0", {true, false, true, false}, 0.0f, false},
        {"sheen", {true, false, true, true}, 0.7f, true},
        {"sheen model without sheen arguments", {true, false, true, true}, 0.7f, false},
        {"sheen arguments on a model without sheen", {true, false, false, false}, 1.0f, true},
    };
    for (const Case& c : cases) {
        // Both precisions run because exact agreement in one does not imply it in the other. The
        // weight is a float in the table, so the double run gets 0.7f widened, and the expectation
        // uses that same value.
        checkEvaluator<float>(c.name, c.flags, c.specularWeight, c.withSheen);
        checkEvaluator<double>(c.name, c.flags, c.specularWeight, c.withSheen);
    }
}

TEST(EvaluateBrdf, SpecularWeightZeroLeavesDiffuseAndCompensation) {
    const ProbeModel<float> model({true, false, true, false});
    const float normal[3] = {0, 0, 1}, light[3] = {0, 0, 1}, view[3] = {0.6f, 0, 0.8f};
    const float diffuse[1] = {0.5f}, specular[1] = {0.9f}, lobe[1] = {1}, fresnel[1] = {0.04f};
    float value = 0;
    model.evaluateBrdf(&value, 1, normal, 0, diffuse, specular, lobe, fresnel, light, view, 0.0f, nullptr, nullptr);
    // The weight term of the probe drops out, which leaves 0.03125 + 0.02 = 0.05125. With the
    // diffuse part 0.5 / pi = 0.15915 the value is about 0.2104.
    const float m = 0.03125f + 0.5f * 0.04f;
    EXPECT_FLOAT_EQ(value, 0.5f * 0.31830987f + m);
}

TEST(EvaluateBrdf, DegenerateDirectionsAndChannelCounts) {
    const float normal[3] = {0, 0, 1};
    const float diffuse[1] = {0.5f}, specular[1] = {0.9f}, lobe[1] = {1}, fresnel[1] = {0.04f};

    // Light below the surface: no diffuse part, the lobe sees cosLight 0.
    const ProbeModel<float> plain({});
    // The cosine with the normal is -0.8 and gets clamped to 0. The diffuse part vanishes, and the
    // probe's constant lobe leaves 0.375 * 0.9 = 0.3375.
    const float below[3] = {0.6f, 0, -0.8f}, view[3] = {0, 0.6f, 0.8f};
    float value = -1;
    plain.evaluateBrdf(&value, 1, normal, 0, diffuse, specular, lobe, nullptr, below, view, 1, nullptr, nullptr);
    EXPECT_EQ(plain.lastCosLight, 0.0f);
    EXPECT_EQ(value, ProbeModel<float>::lobeValue * 0.9f);

    // light = -view: the half vector is zero and so is cosHalf.
    const ProbeModel<float> withFresnel({true, false, false, false});
    // Exactly the negated view direction, so the sum of the two is a zero vector. Dividing it by
    // its length would give NaN, which the finite check would catch.
    const float opposite[3] = {0, -0.6f, -0.8f};
    withFresnel.evaluateBrdf(&value, 1, normal, 0, diffuse, specular, lobe, fresnel, opposite, view, 1, nullptr,
                             nullptr);
    EXPECT_EQ(withFresnel.lastCosHalf, 0.0f);
    EXPECT_TRUE(std::isfinite(value));

    // No channels: nothing written, the lobe still evaluated once.
    const ProbeModel<float> energy({true, true, true, true});
    const float sheen[1] = {0.5f};
    // A marker: with a channel count of 0 the output must not be written, even with all features
    // switched on.
    float untouched = 42.0f;
    energy.evaluateBrdf(&untouched, 0, normal, 0, diffuse, specular, lobe, fresnel, view, view, 1, sheen, sheen);
    EXPECT_EQ(untouched, 42.0f);
    EXPECT_EQ(energy.lobeCalls, 1);
}

// Many channels, on the stack and past its capacity, give per channel what three channels give.
TEST(EvaluateBrdf, ManyChannelsMatchThreeChannels) {
    // None of these joins energy preservation with a coloured Fresnel. There the diffuse factor
    // depends on the largest specular colour of all channels, which a triple of channels would not
    // reproduce.
    const Flags configurations[] = {{}, {true, false, false, false}, {true, true, false, false},
                                    {true, false, true, true}};
    const float normal[3] = {0, 0, 1}, light[3] = {0.48f, 0, 0.8775f}, view[3] = {-0.36f, 0.48f, 0.8f};
    const float lobe[1] = {1.25f}, fresnel[1] = {0.04f}, sheenParams[1] = {0.5f};
    for (const Flags& flags : configurations) {
        const ProbeModel<float> model(flags);
        for (const std::uint64_t count : {std::uint64_t(31), LambertBasedBrdfModel<float>::inlineChannelCapacity + 7}) {
            std::vector<float> diffuse(count), specular(count), sheen(count), values(count);
            for (std::uint64_t k = 0; k < count; ++k) {
                // The periods 17, 11 and 5 have no common factor, so a combination repeats only
                // after 935 channels, and values taken from a wrong channel are likely to show.
                diffuse[k] = 0.01f * float(k % 17);
                specular[k] = 0.02f * float(k % 11);
                // Channel 0 needs a non-zero sheen colour: the modulo pattern would give 0 there,
                // and the sheen scaling would then be 1 and test nothing.
                sheen[k] = k == 0 ? 0.3f : 0.01f * float(k % 5);
            }
            model.evaluateBrdf(values.data(), count, normal, 0, diffuse.data(), specular.data(), lobe, fresnel,
                               light, view, 1, sheen.data(), sheenParams);
            // Starts at 1 because channel 0 is part of each triple as the leader.
            for (std::uint64_t k = 1; k < count; ++k) {
                // Channel 0 leads every triple: the sheen scaling reads the first sheen colour.
                const float d3[3] = {diffuse[0], diffuse[k], diffuse[k]};
                const float s3[3] = {specular[0], specular[k], specular[k]};
                const float c3[3] = {sheen[0], sheen[k], sheen[k]};
                float v3[3];
                model.evaluateBrdf(v3, 3, normal, 0, d3, s3, lobe, fresnel, light, view, 1, c3, sheenParams);
                // Exact equality: the number of channels must not affect the rounding. The
                // assertion stops at the first mismatch, so one error does not print a line for
                // each channel.
                ASSERT_EQ(values[k], v3[1]) << count << " channels, channel " << k;
            }
        }
    }
}

TEST(EvaluateBrdf, BatchAndCachesAgreeWithTheEvaluator) {
    const ProbeModel<float> model({true, false, false, false});
    const float normal[3] = {0, 0, 1};
    // Directions are packed as x, y, z per sample, which is why the loop below steps by 3 * i. The
    // second light has z = -0.6 and lies below the surface.
    const float lights[6] = {0.6f, 0, 0.8f, 0, 0.8f, -0.6f};
    const float views[6] = {0, 0.6f, 0.8f, 0.8f, 0, 0.6f};
    const float diffuse[1] = {0.5f}, specular[1] = {0.25f}, lobe[1] = {1}, fresnel[1] = {0.04f};
    float batch[2];
    // Writes one value per pair of directions, equal to a one-channel evaluation with specular
    // weight 1 and no sheen.
    model.evaluateBatch(normal, 0.2f, diffuse, specular, lobe, fresnel, lights, views, batch, 2);
    // Exact in binary, so that multiplying by it adds as little rounding as possible to the exact
    // comparison below.
    const float weight = 0.75f;
    for (int i = 0; i < 2; ++i) {
        float single;
        model.evaluateBrdf(&single, 1, normal, 0.2f, diffuse, specular, lobe, fresnel, lights + 3 * i,
                           views + 3 * i, 1, nullptr, nullptr);
        EXPECT_EQ(batch[i], single) << i;

        std::vector<unsigned char> geometry(model.getGeometryCacheSize() + 1), terms(model.getTermsCacheSize() + 1);
        // Records at odd offsets: callers pack them back to back in one byte block.
        model.precomputeGeometry(normal, 0.2f, weight, lights + 3 * i, views + 3 * i, geometry.data() + 1);
        float cached = 0;
        // The record holds the geometry and the weight; colours and lobe parameters are supplied
        // only now, so one record can serve many parameter sets.
        model.evaluateFromGeometryCache(&cached, diffuse, specular, lobe, fresnel, geometry.data() + 1);
        EXPECT_EQ(cached, weight * single) << i;

        model.precomputeTerms(normal, 0.2f, weight, lights + 3 * i, views + 3 * i, terms.data() + 1);
        float t[3];
        model.computeBrdfTermsFromCache(t, lobe, terms.data() + 1);
        const float cosLight = std::max(lights[3 * i + 2], 0.0f);
        // The first term is the weighted Lambert factor without the diffuse colour: 0.75 * 0.8 /
        // pi = 0.19099 for the first pair, and 0 for the second, whose light is below the surface.
        EXPECT_FLOAT_EQ(t[0], weight * cosLight * 0.31830987f) << i;
        // The lobe term stays even for the light below the surface, as the probe ignores the
        // cosine: 0.75 * 0.375 = 0.28125.
        EXPECT_EQ(t[1], weight * ProbeModel<float>::lobeValue) << i;
        float h[3] = {lights[3 * i] + views[3 * i], lights[3 * i + 1] + views[3 * i + 1],
                      lights[3 * i + 2] + views[3 * i + 2]};
        normalize(h);
        // The third term is the Schlick power of the half-vector cosine. It does not carry the
        // sample weight, unlike the first two.
        EXPECT_FLOAT_EQ(t[2], std::pow(1.0f - std::max(dot(h, views + 3 * i), 0.0f), 5.0f)) << i;
    }
    // Without a Fresnel factor the third term is 0.
    const ProbeModel<double> plain({});
    // The double instantiation, with a weight of 2, gives 2 * 0.8 / pi = 0.5093 for the first term
    // and 2 * 0.375 = 0.75 for the second.
    const double n[3] = {0, 0, 1}, l[3] = {0.6, 0, 0.8}, v[3] = {0, 0.6, 0.8}, lobeD[1] = {1};
    std::vector<unsigned char> record(plain.getTermsCacheSize());
    plain.precomputeTerms(n, 0, 2.0, l, v, record.data());
    double t[3];
    plain.computeBrdfTermsFromCache(t, lobeD, record.data());
    EXPECT_DOUBLE_EQ(t[0], 2.0 * 0.8 * 0.3183098861837907);
    EXPECT_EQ(t[1], 2.0 * ProbeModel<double>::lobeValue);
    EXPECT_EQ(t[2], 0.0);
}

}  // namespace
}  // namespace KORVELT::brdf
