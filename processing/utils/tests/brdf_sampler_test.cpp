/*
 * Checks the sampler of a factorized BRDF, from its one-dimensional densities up to a complete
 * factorization. lobes() and outgoing() make the factors G and F, which build() turns into theta
 * and phi densities and weight tables. componentDensity() then makes the choice of component for
 * one outgoing direction, and sample() and pdf() both need that choice. The lobes are products of
 * a theta term and a phi term, so densities and weights can be worked out by hand. The last test
 * goes the other way and has buildFromData() factorize the product of G and F.
 */
#include "processing/utils/brdf_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "libs/base/progress.h"

namespace KORVELT::utils {
namespace {

// G has 16 x 8 = 128 rows, one per half-vector cell, and F has 4 x 8 = 32 columns, one per
// outgoing cell.
constexpr int kThetaO = 4, kPhiO = 8, kThetaH = 16, kPhiH = 8;

// G of rank-one half-vector lobes: u(theta) = 1 + theta index, v(phi) = 1 + (phi index mod 2),
// times (j + 1); F of component j is its `weights` entry for every outgoing direction.
FactorMatrix lobes(int J) {
    // Stored row by row with theta running fastest: phi 1, theta 2 is row 18, and its component 0
    // is 3 * 2 * 1 = 6.
    FactorMatrix G{kThetaH * kPhiH, J, std::vector<float>(static_cast<std::size_t>(kThetaH * kPhiH * J))};
    for (int phi = 0; phi < kPhiH; ++phi)
        for (int theta = 0; theta < kThetaH; ++theta)
            for (int j = 0; j < J; ++j)
                G.values[static_cast<std::size_t>((phi * kThetaH + theta) * J + j)] =
                    static_cast<float>((1 + theta) * (1 + phi % 2) * (j + 1));
    return G;
}

FactorMatrix outgoing(const std::vector<float>& weights) {
    const int J = static_cast<int>(weights.size());
    // One row per component, so the values of a component lie together, unlike in G.
    FactorMatrix F{J, kThetaO * kPhiO, {}};
    for (int j = 0; j < J; ++j)
        for (int i = 0; i < kThetaO * kPhiO; ++i) F.values.push_back(weights[static_cast<std::size_t>(j)]);
    return F;
}

TEST(Density1DTest, WorkedValues) {
    Density1D<128> d;
    const float values[] = {1, 3};
    // Two bins of width 1/2: the integral is (1 + 3) / 2 = 2, and the first bin holds a quarter of
    // it.
    d.setValues(values, 2);
    EXPECT_EQ(d.cdf[0], 0.0f);
    EXPECT_EQ(d.cdf[1], 0.25f);
    EXPECT_EQ(d.cdf[2], 1.0f);
    EXPECT_EQ(d.funcInt, 2.0f);
    float pdf = 0;
    // 0.5 lies in the second bin, (0.5 - 0.25) / 0.75 = 1/3 of the way through, so x = (1 + 1/3) /
    // 2 = 2/3 with density 3 / 2. Likewise 0.1 lies 0.4 into the first bin, giving 0.2 with
    // density 1 / 2.
    EXPECT_NEAR(d.sampleContinuous(0.5f, pdf), 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(pdf, 1.5f);
    EXPECT_EQ(d.sampleContinuous(0.1f, pdf), 0.2f);
    EXPECT_EQ(pdf, 0.5f);

    // An all-zero function shrinks to one bin with an inverse integral of 0. Sampling it then
    // gives density 0 instead of a division by zero.
    const float zeros[] = {0, 0, 0};
    d.setValues(zeros, 3);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.invFuncInt, 0.0f);
    d.sampleContinuous(0.7f, pdf);
    EXPECT_EQ(pdf, 0.0f);

    const std::vector<float> many(129, 1.0f);
    // 128 values fill the capacity exactly; one more is refused.
    EXPECT_NO_THROW(d.setValues(many.data(), 128));
    try {
        d.setValues(many.data(), 129);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Static data assumption violated (Density1D)");
    }
}

TEST(FactorizedBRDFSamplerTest, DensitiesFollowTheLobe) {
    FactorizedBRDFSampler sampler;
    sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(1), outgoing({1.0f}));
    ASSERT_EQ(sampler.getComponentCount(), 1u);
    const Density1D<128>& theta = sampler.getThetaDensities()[0];
    const Density1D<128>& phi = sampler.getPhiDensities()[0];
    ASSERT_EQ(theta.count, kThetaH);
    ASSERT_EQ(phi.count, kPhiH);
    // func * invFuncInt is the normalized density. The mean of 1 to 16 is 8.5 and that of 1 and 2
    // is 1.5, so theta bin 0 expects 1 / 8.5.
    for (int i = 0; i < kThetaH; ++i)
        EXPECT_NEAR(theta.func[i] * theta.invFuncInt, (1.0f + i) / 8.5f, 2e-3f) << i;
    for (int i = 0; i < kPhiH; ++i) EXPECT_NEAR(phi.func[i] * phi.invFuncInt, (1.0f + i % 2) / 1.5f, 2e-3f) << i;
    // The weight is the lobe's integral: mean(u) * mean(v) * 2 pi.
    for (float w : sampler.getWeightTables()[0]) EXPECT_NEAR(w, 8.5f * 1.5f * 6.2831855f, 0.1f);
}

TEST(FactorizedBRDFSamplerTest, BuildsAreDeterministic) {
    FactorizedBRDFSampler a;
    FactorizedBRDFSampler b;
    a.build(kThetaO, kPhiO, kThetaH, kPhiH, 2, lobes(2), outgoing({1.0f, 0.5f}));
    b.build(kThetaO, kPhiO, kThetaH, kPhiH, 2, lobes(2), outgoing({1.0f, 0.5f}));
    // Two lobes with two components per lobe.
    ASSERT_EQ(a.getComponentCount(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        // Compared bit for bit, so a build must not depend on random numbers that change from one
        // run to the next.
        EXPECT_EQ(a.getThetaDensities()[c].func, b.getThetaDensities()[c].func);
        EXPECT_EQ(a.getThetaDensities()[c].cdf, b.getThetaDensities()[c].cdf);
        EXPECT_EQ(a.getPhiDensities()[c].func, b.getPhiDensities()[c].func);
        EXPECT_EQ(a.getWeightTables()[c], b.getWeightTables()[c]);
    }
}

TEST(FactorizedBRDFSamplerTest, SizesAreChecked) {
    FactorizedBRDFSampler sampler;
    // 17 x 8 = 136 cells against the 128 rows of G.
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, kThetaH + 1, kPhiH, 1, lobes(1), outgoing({1.0f})), std::invalid_argument);
    EXPECT_THROW(sampler.build(kThetaO + 1, kPhiO, kThetaH, kPhiH, 1, lobes(1), outgoing({1.0f})), std::invalid_argument);
    // G has two components, F one.
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(2), outgoing({1.0f})), std::invalid_argument);
    FactorMatrix shortG = lobes(1);
    // The stated size still fits, but one value is missing from the storage.
    shortG.values.pop_back();
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, shortG, outgoing({1.0f})), std::invalid_argument);
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 0, lobes(1), outgoing({1.0f})), std::invalid_argument);
    // Resolutions whose product leaves int (from a file) are a mismatch, not an overflow.
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, 99999, 99999, 1, lobes(1), outgoing({1.0f})), std::invalid_argument);
    EXPECT_THROW(sampler.build(99999, 99999, kThetaH, kPhiH, 1, lobes(1), outgoing({1.0f})), std::invalid_argument);
    // Refused builds leave the sampler empty.
    EXPECT_EQ(sampler.getComponentCount(), 0u);
    // More than 128 bins: the densities refuse it.
    FactorMatrix wide{129 * 1, 1, std::vector<float>(129, 1.0f)};
    // The sizes agree this time, so the error comes from Density1D and has another type than the
    // mismatches above.
    EXPECT_THROW(sampler.build(kThetaO, kPhiO, 129, 1, 1, wide, outgoing({1.0f})), std::runtime_error);
}

TEST(FactorizedBRDFSamplerTest, ComponentChoice) {
    FactorizedBRDFSampler sampler;
    sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(2), outgoing({1.0f, 3.0f}));
    Density1D<8> choice;
    sampler.componentDensity({0, 0, 1}, choice);
    ASSERT_EQ(choice.count, 2);
    // Component 1 has twice the lobe and three times the outgoing weight.
    EXPECT_NEAR(choice.func[1] / choice.func[0], 6.0f, 0.01f);

    Density1D<8> below;
    Density1D<8> horizon;
    // Both directions have phi 0. One below the surface must get the same choice as the one on the
    // horizon.
    sampler.componentDensity({0.8f, 0.0f, -0.6f}, below);
    sampler.componentDensity({1.0f, 0.0f, 0.0f}, horizon);
    EXPECT_EQ(below.func, horizon.func);

    // More than the choice's eight components are refused when built, before the tables are
    // sized (K comes from files): 9 lobes, or 2e9 components per lobe.
    FactorizedBRDFSampler many;
    EXPECT_THROW(many.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(9), outgoing(std::vector<float>(9, 1.0f))),
                 std::runtime_error);
    EXPECT_THROW(many.build(kThetaO, kPhiO, kThetaH, kPhiH, 2000000000, lobes(1), outgoing({1.0f})), std::runtime_error);
    EXPECT_EQ(many.getComponentCount(), 0u);
}

TEST(FactorizedBRDFSamplerTest, SamplesMatchTheirPdf) {
    FactorizedBRDFSampler sampler;
    sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(2), outgoing({1.0f, 2.0f}));
    // Has unit length: 0.09 + 0.01 + 0.9 = 1.
    const Vector3f wo{0.3f, 0.1f, 0.9486833f};
    Density1D<8> choice;
    sampler.componentDensity(wo, choice);
    std::mt19937 engine(5489u);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int drawn = 0;
    int matching = 0;
    for (int i = 0; i < 2000; ++i) {
        // 9 cannot be a component of a unit vector, so it marks a direction that was not written.
        Vector3f wi{9, 9, 9};
        const float p = sampler.sample(choice, wo, u(engine), u(engine), u(engine), wi);
        // Density 0 means that there is no usable direction, so such draws are left out of both
        // counts.
        if (p <= 0.0f) continue;
        ++drawn;
        EXPECT_GT(wi[2], 0.0f);
        EXPECT_NEAR(wi[0] * wi[0] + wi[1] * wi[1] + wi[2] * wi[2], 1.0f, 1e-5f);
        // pdf() has to find the bins again from the direction alone, which makes this an
        // independent check of the density that sample() returned.
        if (std::fabs(sampler.pdf(choice, wo, wi) - p) <= 1e-3f * p) ++matching;
    }
    // Keeps the share below from being met by a handful of samples.
    EXPECT_GT(drawn, 800);
    // A sample near a bin edge may land in the neighbouring bin when recomputed.
    EXPECT_GT(matching, drawn * 95 / 100);
    EXPECT_EQ(sampler.pdf(choice, wo, {0.0f, 0.6f, -0.8f}), 0.0f);
}

TEST(FactorizedBRDFSamplerTest, ZeroChoiceAndBelowSurface) {
    FactorizedBRDFSampler sampler;
    sampler.build(kThetaO, kPhiO, kThetaH, kPhiH, 1, lobes(2), outgoing({0.0f, 1.0f}));
    const Vector3f wo{0, 0, 1};
    Density1D<8> choice;
    sampler.componentDensity(wo, choice);
    Vector3f wi{9, 9, 9};
    // u0 = 0 stays in the first bin, whose component has no weight.
    EXPECT_EQ(sampler.sample(choice, wo, 0.0f, 0.5f, 0.5f, wi), 0.0f);
    EXPECT_EQ(wi, (Vector3f{9, 9, 9})) << "a zero-probability component writes nothing";

    // At grazing outgoing angles some half vectors reflect below the surface.
    const Vector3f grazing{0.999f, 0.0f, 0.0447101f};
    // Component 0 has weight 0 and takes no part of [0, 1], so u0 = 0.1 picks component 1. The
    // second number then runs from 0.05 to 0.8375 to try many half vectors.
    sampler.componentDensity(grazing, choice);
    bool found = false;
    for (int i = 0; i < 64 && !found; ++i) {
        Vector3f w{9, 9, 9};
        const float p = sampler.sample(choice, grazing, 0.1f, 0.05f + i / 80.0f, 0.4f, w);
        // A direction can be written although the returned density is 0. Callers must therefore go
        // by the density and not by whether wi has changed.
        if (w[2] != 9 && w[2] <= 0.0f) {
            EXPECT_EQ(p, 0.0f);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// Keeps the reported fractions in order, ignores texts and does not cancel, so a build runs to its
// end.
class ProgressRecorder : public ov::ProgressListener {
public:
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { fractions.push_back(fraction); }
    void setActionText(const std::wstring&) override {}
    std::vector<double> fractions;
};

TEST(FactorizedBRDFSamplerTest, BuildFromData) {
    // The full table of two separable terms.
    const FactorMatrix G = lobes(2);
    const FactorMatrix F = outgoing({1.0f, 0.5f});
    // The product G * F, 128 x 32 and stored row by row. Entry (0, 0) is 1 * 1 + 2 * 0.5 = 2.
    FactorMatrix data{G.rows, F.cols, std::vector<float>(static_cast<std::size_t>(G.rows * F.cols), 0.0f)};
    for (int r = 0; r < G.rows; ++r)
        for (int c = 0; c < F.cols; ++c)
            for (int j = 0; j < 2; ++j)
                data.values[static_cast<std::size_t>(r * F.cols + c)] +=
                    G.values[static_cast<std::size_t>(r * 2 + j)] * F.values[static_cast<std::size_t>(j * F.cols + c)];
    FactorizedBRDFSampler sampler;
    FactorMatrix gOut, fOut;
    ProgressRecorder progress;
    sampler.buildFromData(kThetaO, kPhiO, kThetaH, kPhiH, 2, 1, data, &gOut, &fOut, &progress);
    // Only the shapes of the factors are compared, because a factorization is not unique: a scale
    // can move from one factor to the other.
    EXPECT_EQ(gOut.rows, G.rows);
    EXPECT_EQ(gOut.cols, 2);
    EXPECT_EQ(fOut.rows, 2);
    EXPECT_EQ(fOut.cols, F.cols);
    EXPECT_EQ(sampler.getComponentCount(), 2u);
    ASSERT_GE(progress.fractions.size(), 2u);
    // Fixes the number of steps in the progress report at 3002; a change to the steps of
    // buildFromData() shows up here.
    EXPECT_DOUBLE_EQ(progress.fractions.front(), 1.0 / 3002.0);
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);

    FactorizedBRDFSampler again;
    // The factors and the listener are optional, and leaving them out must not change the tables.
    again.buildFromData(kThetaO, kPhiO, kThetaH, kPhiH, 2, 1, data, nullptr, nullptr, nullptr);
    EXPECT_EQ(again.getWeightTables(), sampler.getWeightTables());
    // 16 x 9 = 144 cells do not fit the 128 rows of the data.
    EXPECT_THROW(again.buildFromData(kThetaO, kPhiO, kThetaH, kPhiH + 1, 2, 1, data, nullptr, nullptr, nullptr),
                 std::invalid_argument);
}

}  // namespace
}  // namespace KORVELT::utils
