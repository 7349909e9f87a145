/*
 * Tests resampling of spectra between wavelength grids and the choice of a grid common to two
 * spectra. Towards finer grids the resampler uses a cubic spline, towards coarser ones it smooths
 * with Gaussian weights, and targets outside the source range get 0. The resampler is built once
 * from two grids and then applied to values, either directly or through the helpers for single
 * spectra and arrays. Grids that do not rise strictly, and value counts that do not match the
 * grid, are refused with std::invalid_argument.
 */
#include "libs/color/spectrum_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace spectrum_resampler_test {

using ov::SampleCount;
using ov::WavelengthInterval;

// The map only views the vector's memory; returning a VectorXf copies it, so the result outlives a
// temporary argument.
Eigen::VectorXf vec(const std::vector<float>& v) {
    return Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Eigen::Index>(v.size()));
}

Eigen::VectorXf grid(float first, float last, float step) {
    return ov::getRegularWavelengths(first, last, WavelengthInterval{step});
}

TEST(SpectrumResampler, CubicSplineWorkedValues) {
    const ov::SpectrumResampler r(vec({400, 500, 600}), vec({400, 450, 500, 600, 650}));
    EXPECT_FALSE(r.isSmoothing());
    // The spline has zero curvature at its ends. For 0, 1, 0 the middle curvature is -3 per
    // squared step, which at 450 adds 3 / 6 * 0.375 = 0.1875 to the linear 0.5 and gives 0.6875.
    // 650 lies past the last sample and gives 0.
    EXPECT_EQ(r.resample(vec({0, 1, 0})), vec({0, 0.6875f, 1, 0, 0}));
    // Two samples interpolate on a straight line; targets below the range give 0.
    const ov::SpectrumResampler line(vec({400, 500}), vec({350, 425, 500}));
    // 425 is a quarter of the way from 2 to 6, hence 3, and 350 lies below the range.
    EXPECT_EQ(line.resample(vec({2, 6})), vec({0, 3, 6}));
}

TEST(SpectrumResampler, OwnGridAndInPlace) {
    const Eigen::VectorXf g = grid(400, 700, 10);
    const Eigen::VectorXf values = Eigen::VectorXf::LinSpaced(31, 0.1f, 0.9f).array().sin();
    const ov::SpectrumResampler same(g, g);
    // Equal grids must hand the values through unchanged, so the comparison is exact.
    EXPECT_EQ(same.resample(values), values);

    const ov::SpectrumResampler up(g, grid(400, 700, 5));
    // For work in place the buffer must hold the larger of the two sizes: 31 values go in, 61 come
    // out. The input has to be read in full before outputs overwrite it.
    std::vector<float> buffer(61);
    std::copy(values.data(), values.data() + 31, buffer.begin());
    up.resample(buffer.data(), buffer.data());
    const Eigen::VectorXf separate = up.resample(values);
    for (int i = 0; i < 61; ++i) EXPECT_EQ(buffer[static_cast<std::size_t>(i)], separate[i]);

    // The smoothed path in place too.
    const ov::SpectrumResampler down(grid(400, 700, 1), g);
    std::vector<float> fine(301);
    for (int i = 0; i < 301; ++i) fine[static_cast<std::size_t>(i)] = std::sin(0.05f * static_cast<float>(i));
    // The expected values are taken before the in-place call, which overwrites the first 31
    // entries of its own input.
    const Eigen::VectorXf expected =
        down.resample(Eigen::Map<const Eigen::VectorXf>(fine.data(), 301));
    down.resample(fine.data(), fine.data());
    for (int i = 0; i < 31; ++i) EXPECT_EQ(fine[static_cast<std::size_t>(i)], expected[i]);
}

TEST(SpectrumResampler, SmoothingOnlyTowardsCoarserGrids) {
    EXPECT_TRUE(ov::SpectrumResampler(grid(400, 700, 1), grid(400, 700, 10)).isSmoothing());
    EXPECT_FALSE(ov::SpectrumResampler(grid(400, 700, 10), grid(400, 700, 1)).isSmoothing());
    // The Gaussian weights sum to 1 in every row: a constant stays constant.
    const ov::SpectrumResampler down(grid(400, 700, 1), grid(400, 700, 10));
    const Eigen::VectorXf out = down.resample(Eigen::VectorXf::Constant(301, 0.25f));
    for (int i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.25f, 1e-6f);
    // An impulse spreads over sigma = 10/3 samples: at 10 nm distance exp(-4.5) of the peak.
    Eigen::VectorXf impulse = Eigen::VectorXf::Zero(301);
    // Sample 150 is 550 nm, the same as target 15. Target 16 is 560 nm, 10 samples off, so the
    // exponent is 100 / (2 * (10/3) * (10/3)) = 4.5. Both rows lie far from the ends, so their
    // weight sums agree and cancel in the ratio.
    impulse[150] = 1.0f;
    const Eigen::VectorXf spread = down.resample(impulse);
    EXPECT_NEAR(spread[16] / spread[15], std::exp(-4.5f), 1e-3f);
}

TEST(SpectrumResampler, RefusesUnusableSourceGrids) {
    // The cases are no sample, one sample, a repeated wavelength, a falling grid and a NaN. The
    // NaN needs care, because a test for "next is not greater" written with <= is false for it and
    // would let it pass.
    for (const Eigen::VectorXf& source : {vec({}), vec({500}), vec({400, 400, 500}), vec({500, 400}),
                                          vec({400, std::nanf(""), 600})}) {
        try {
            ov::SpectrumResampler r(source, vec({400, 500}));
            ADD_FAILURE() << "accepted a source of " << source.size() << " wavelengths";
        } catch (const std::invalid_argument&) {
        }
    }
}

TEST(SpectrumResample, SpectraAndArrays) {
    ov::Spectrum empty(vec({400, 500}), vec({}));
    // A spectrum without values is left alone, wavelengths included. An array without rows behaves
    // differently, as shown below: it does take over the new grid.
    ov::resample(empty, vec({450}));
    EXPECT_EQ(empty.wavelengths, vec({400, 500}));

    ov::Spectrum s(vec({400, 500, 600}), vec({0, 1, 0}));
    ov::resample(s, vec({400, 500, 600}));
    EXPECT_EQ(s.values, vec({0, 1, 0}));
    const ov::Spectrum r = ov::resampled(s, vec({450, 500}));
    EXPECT_EQ(r.wavelengths, vec({450, 500}));
    EXPECT_EQ(r.values, vec({0.6875f, 1}));
    // The resampled form returns a new spectrum, so s keeps its three values; resample changes its
    // argument.
    EXPECT_EQ(s.values.size(), 3);

    ov::SpectrumArray noRows(vec({400, 500}), 0);
    ov::resample(noRows, grid(400, 500, 10));
    EXPECT_EQ(noRows.wavelengths.size(), 11);
    EXPECT_EQ(noRows.values.cols(), 11);

    ov::SpectrumArray two(vec({400, 500, 600}), 2);
    two.setSpectrum(0, vec({0, 1, 0}));
    two.setSpectrum(1, vec({1, 1, 1}));
    const ov::SpectrumArray out = ov::resampled(two, vec({450, 500, 650}));
    // Each row of the array is one spectrum and is resampled by itself. The constant second row
    // also drops to 0 at 650, because nothing is extended past the source range.
    EXPECT_EQ(out.values.row(0), vec({0.6875f, 1, 0}).transpose());
    EXPECT_EQ(out.values.row(1), vec({1, 1, 0}).transpose());
}

// A spectrum whose value count differs from its wavelength count (as a file can hold it) is
// refused, never read or written past either end.
TEST(SpectrumResample, RefusesValuesThatDoNotMatchTheWavelengths) {
    const ov::SpectrumResampler r(vec({400, 500, 600}), vec({450, 500}));
    // One slot for two target wavelengths: the output vector is checked and not resized to fit.
    Eigen::VectorXf shortOut(1);
    const struct {
        const char* what;
        std::function<void()> call;
    } rows[] = {
        {"fewer values", [&] { (void)r.resample(vec({0, 1})); }},
        {"more values", [&] { (void)r.resample(vec({0, 1, 0, 1, 0})); }},
        {"short output", [&] { r.resample(vec({0, 1, 0}), shortOut); }},
        {"spectrum", [] { (void)ov::resampled(ov::Spectrum(vec({400, 500, 600, 700, 800}), vec({0, 1})), vec({450})); }},
        {"array", [] {
             ov::SpectrumArray a(vec({400, 500, 600}), 1);
             // The constructor makes values match the wavelengths, so the mismatch of 2 columns
             // against 3 wavelengths has to be forced afterwards.
             a.values.resize(1, 2);
             (void)ov::resampled(a, vec({450}));
         }},
    };
    for (const auto& row : rows) EXPECT_THROW(row.call(), std::invalid_argument) << row.what;
}

TEST(CommonWavelengths, TableOfGrids) {
    using Resolution = std::optional<WavelengthInterval>;
    struct Row {
        Eigen::VectorXf first, second;
        Resolution resolution;
        bool firstSubset, secondSubset;
        Eigen::VectorXf expected;
    };
    // The common grid covers the overlap of both ranges with the finest step among the inputs and
    // the optional resolution: 10, 5 and 1 give 1, while 0.5, 5 and 1 keep 0.5. Ranges that do not
    // overlap give an empty grid. A subset flag is set just in the first two rows, where that
    // input serves as the common grid and no resolution is given.
    const Row rows[] = {
        {grid(400, 700, 5), grid(380, 780, 10), std::nullopt, true, false, grid(400, 700, 5)},
        {grid(380, 780, 10), grid(400, 700, 5), std::nullopt, false, true, grid(400, 700, 5)},
        {grid(400, 700, 10), grid(380, 780, 5), std::nullopt, false, false, grid(400, 700, 5)},
        {grid(400, 700, 10), grid(380, 780, 5), WavelengthInterval{1}, false, false, grid(400, 700, 1)},
        {grid(400, 700, 5), grid(380, 780, 10), WavelengthInterval{1}, false, false, grid(400, 700, 1)},
        {grid(400, 700, 0.5f), grid(380, 780, 5), WavelengthInterval{1}, false, false, grid(400, 700, 0.5f)},
        {grid(400, 500, 10), grid(600, 700, 10), std::nullopt, false, false, vec({})},
    };
    for (const Row& r : rows) {
        const ov::CommonWavelengths c(r.first, r.second, r.resolution);
        EXPECT_EQ(c.isFirstSubsetOfSecond(), r.firstSubset);
        EXPECT_EQ(c.isSecondSubsetOfFirst(), r.secondSubset);
        EXPECT_EQ(c.getCommonWavelengths(), r.expected);
        // The free function must agree with the class for the same arguments, so both are checked
        // against one expected grid.
        EXPECT_EQ(ov::getCommonWavelengths(r.first, r.second, r.resolution), r.expected);
    }
    // The overlap 400 to 700 in steps of 5 has 300 / 5 + 1 = 61 wavelengths; asking for 1 nm
    // raises that to 301.
    EXPECT_EQ(ov::getCommonWavelengths(grid(400, 700, 10), grid(380, 780, 5)).size(), 61);
    EXPECT_EQ(ov::getCommonWavelengths(grid(400, 700, 10), grid(380, 780, 5), WavelengthInterval{1}).size(), 301);
}

}  // namespace spectrum_resampler_test
