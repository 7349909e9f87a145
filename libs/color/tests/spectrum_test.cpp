/*
 * Pins down the wavelength grid builders, the grid queries and the spectrum containers, mostly
 * with numbers a float holds exactly so that results can be compared with ==. Grids come from a
 * count, an interval or both, and unusable requests must give an empty vector. The container tests
 * then check resizing, row access, products and assignment over small grids. The tests share no
 * state.
 */
#include "libs/color/spectrum.h"
#include "libs/color/spectrum_array_resize.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ov::SampleCount;
using ov::WavelengthInterval;

// Returning by value copies the mapped floats, so the result outlives a temporary list passed as
// v.
Eigen::VectorXf vec(const std::vector<float>& v) {
    return Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Eigen::Index>(v.size()));
}

TEST(RegularWavelengths, CountForm) {
    const Eigen::VectorXf w = ov::getRegularWavelengths(380, 780, SampleCount{81});
    ASSERT_EQ(w.size(), 81);
    // The step is 400 / 80 = 5, so every sample is a whole number and needs no tolerance.
    for (int i = 0; i < 81; ++i) EXPECT_EQ(w[i], 380.0f + 5.0f * static_cast<float>(i));
    EXPECT_EQ(ov::getRegularWavelengths(780, 380, SampleCount{5}).size(), 0);
    EXPECT_EQ(ov::getRegularWavelengths(500, 500, SampleCount{5}).size(), 0);
    EXPECT_EQ(ov::getRegularWavelengths(400, 700, SampleCount{0}).size(), 0);
    // A single sample lands on the last wavelength, not the first.
    EXPECT_EQ(ov::getRegularWavelengths(400, 700, SampleCount{1}), vec({700}));
    // The end with the larger magnitude anchors the steps from the other end.
    const Eigen::VectorXf neg = ov::getRegularWavelengths(-10, 1, SampleCount{3});
    EXPECT_EQ(neg, vec({-10.0f, -4.5f, 1.0f}));
}

TEST(RegularWavelengths, IntervalForm) {
    struct Row {
        float first, last, interval;
        Eigen::Index count;
    };
    // The interval is an upper limit: 300 / 7 = 42.9 rounds up to 43 steps, hence 44 samples, and
    // 1000 still leaves one step between the two ends. The last row would need 2e9 steps and must
    // come back empty.
    for (const Row& r : {Row{380, 780, 5, 81}, Row{400, 700, 7, 44}, Row{400, 700, 1000, 2},
                         Row{400, 700, 10, 31}, Row{780, 380, 5, 0}, Row{500, 500, 5, 0},
                         Row{400, 700, 0, 0}, Row{400, 700, -5, 0}, Row{0, 1e9f, 0.5f, 0}}) {
        const Eigen::VectorXf w = ov::getRegularWavelengths(r.first, r.last, WavelengthInterval{r.interval});
        ASSERT_EQ(w.size(), r.count) << r.first << " " << r.last << " " << r.interval;
        // An empty grid has no first or last element to index.
        if (r.count > 0) {
            EXPECT_EQ(w[0], r.first);
            EXPECT_EQ(w[r.count - 1], r.last);
        }
    }
    const Eigen::VectorXf w = ov::getRegularWavelengths(400, 700, WavelengthInterval{7});
    // The step shrinks to about 6.98 so that the grid ends exactly on 700; the subtraction rounds,
    // hence the float tolerance.
    EXPECT_FLOAT_EQ(w[1] - w[0], 300.0f / 43.0f);
}

TEST(RegularWavelengths, FirstIntervalCountForm) {
    // Unlike the first/last count form, one sample is not enough here and gives an empty grid.
    EXPECT_EQ(ov::getRegularWavelengths(400, WavelengthInterval{10}, SampleCount{1}).size(), 0);
    EXPECT_EQ(ov::getRegularWavelengths(400, WavelengthInterval{0}, SampleCount{5}).size(), 0);
    const Eigen::VectorXf w = ov::getRegularWavelengths(400, WavelengthInterval{10}, SampleCount{31});
    ASSERT_EQ(w.size(), 31);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(w[i], 400.0f + 10.0f * static_cast<float>(i));
}

TEST(WavelengthGrids, MeanIntervalAndRegularity) {
    EXPECT_EQ(ov::mean_interval(vec({400})).value, 0.0f);
    // The gaps 10 and 20 average to 15, while a lone wavelength has no gap and gives 0.
    EXPECT_EQ(ov::mean_interval(vec({400, 410, 430})).value, 15.0f);
    EXPECT_TRUE(ov::is_regular(vec({400, 410, 420})));
    EXPECT_FALSE(ov::is_regular(vec({400, 410, 421})));
    // A single gap has nothing to differ from, so two wavelengths are regular whatever their
    // distance.
    EXPECT_TRUE(ov::is_regular(vec({400, 433})));
    EXPECT_TRUE(ov::is_regular(vec({})));
}

TEST(SpectrumValues, ArrayResizeKeepsLeadingRows) {
    struct Row {
        std::size_t count;
        std::vector<float> firstValues;  // value at the first wavelength of each row
    };
    // Starting from three rows, the cases grow with zero rows, keep, shrink and empty the array.
    const Row rows[] = {{5, {1, 2, 3, 0, 0}}, {3, {1, 2, 3}}, {2, {1, 2}}, {0, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        ov::SpectrumArray array(vec({400, 500}), 3);
        for (std::size_t i = 0; i < 3; ++i) array.setSpectrum(i, vec({float(i + 1), -float(i + 1)}));
        ov::resizeSpectrumArray(array, row.count);
        ASSERT_EQ(array.getSpectrumCount(), row.count);
        ASSERT_EQ(array.values.cols(), 2);
        for (std::size_t i = 0; i < row.count; ++i) {
            EXPECT_EQ(array.values(Eigen::Index(i), 0), row.firstValues[i]);
            // For added rows this compares 0 with -0.0f, which are equal as floats.
            EXPECT_EQ(array.values(Eigen::Index(i), 1), -row.firstValues[i]);
        }
    }
}

TEST(SpectrumValues, ArraysRowsEqualityAndProducts) {
    ov::SpectrumArray array(ov::getRegularWavelengths(360, 830, SampleCount{95}), 3);
    EXPECT_EQ(array.values.rows(), 3);
    EXPECT_EQ(array.values.cols(), 95);
    EXPECT_TRUE(array.values.isZero(0));
    array.setSpectrum(1, Eigen::VectorXf::Constant(95, 2.0f));
    const ov::Spectrum s = array[1];
    EXPECT_EQ(s.wavelengths, array.wavelengths);
    EXPECT_EQ(s.values, Eigen::VectorXf::Constant(95, 2.0f));

    ov::Spectrum a(vec({400, 500}), vec({1, 2}));
    const ov::Spectrum b(vec({410, 510}), vec({3, 4}));
    // Values multiply by index, 1 * 3 and 2 * 4, although the wavelengths differ; the result keeps
    // those of the left operand.
    const ov::Spectrum p = a * b;
    EXPECT_EQ(p, ov::Spectrum(vec({400, 500}), vec({3, 8})));
    a *= 0.5f;
    EXPECT_EQ(a.values, vec({0.5f, 1.0f}));
    EXPECT_FALSE(a == ov::Spectrum(vec({400}), vec({0.5f})));
    EXPECT_TRUE(ov::Spectrum().isEmpty());
}

TEST(SpectrumValues, AssignCopiesListsOfAnyLengths) {
    ov::Spectrum s;
    s.assign({400, 410, 420}, {0.5f, 0.25f});
    EXPECT_EQ(s.wavelengths, vec({400, 410, 420}));
    EXPECT_EQ(s.values, vec({0.5f, 0.25f}));
    // Same lengths again: the storage is reused and the values replaced.
    const float* kept = s.wavelengths.data();
    s.assign({500, 510, 520}, {1, 2});
    EXPECT_EQ(s.wavelengths.data(), kept);
    EXPECT_EQ(s.wavelengths, vec({500, 510, 520}));
    EXPECT_EQ(s.values, vec({1, 2}));
    // The two lists are sized independently, so one can be emptied while the other holds a value.
    s.assign({}, {3});
    EXPECT_EQ(s.wavelengths.size(), 0);
    EXPECT_EQ(s.values, vec({3}));
}

}  // namespace
