/*
 * Checks the CIE colour tables, the illuminants, a reflectance chart and the integration weights
 * against known figures. The tables are tested for grid and peaks first, then combined: illuminant
 * spectra are summed against the matching functions and the resulting chromaticities compared with
 * listed ones. The sums pair samples by index, so they depend on the grid offsets, 360 nm for the
 * 1931 and 1960 functions and 380 nm for the illuminants. The last test works out integration
 * widths on a small uneven grid.
 */
#include "libs/color/cie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cie_test {

using ov::CIEIlluminant;

// The returned vector owns a copy of the data, so it outlives the temporary list that a braced
// call creates.
Eigen::VectorXf vec(const std::vector<float>& v) {
    return Eigen::Map<const Eigen::VectorXf>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// XYZ of a spectrum on 380-780 nm at 5 nm with the 1931 functions (equal widths cancel).
Eigen::Vector3d tristimulus(const ov::Spectrum& s) {
    const ov::SpectrumArray cmf = ov::getCIEXYZ_1931();
    Eigen::Vector3d xyz = Eigen::Vector3d::Zero();
    for (Eigen::Index i = 0; i < s.wavelengths.size(); ++i) {
        // Turns a wavelength into a column of the table, which starts at 360 nm: 380 gives 20 / 5
        // = 4. Rounding keeps a small float error from selecting the column below.
        const Eigen::Index c = static_cast<Eigen::Index>(std::lround((s.wavelengths[i] - 360.0f) / 5.0f));
        // Confirms that the computed column really holds this wavelength; a spectrum on another
        // grid would otherwise give a wrong sum silently.
        EXPECT_EQ(cmf.wavelengths[c], s.wavelengths[i]);
        for (int k = 0; k < 3; ++k) xyz[k] += double(s.values[i]) * double(cmf.values(k, c));
    }
    return xyz;
}

TEST(CieTables, ColourMatchingFunctionGrids) {
    struct Row {
        ov::SpectrumArray (*get)();
        float first;
        Eigen::Index count;
    };
    // The counts follow from the shared end at 830 nm: 360 + 94 * 5 and 390 + 88 * 5.
    for (const Row& r : {Row{ov::getCIEXYZ_1931, 360, 95}, Row{ov::getCIEXYZ_1960, 360, 95},
                         Row{ov::getCIEXYZ_2006, 390, 89}}) {
        const ov::SpectrumArray a = r.get();
        // Stops the test on a wrong size, because the code after it indexes up to count - 1.
        ASSERT_EQ(a.wavelengths.size(), r.count);
        EXPECT_EQ(a.values.rows(), 3);
        EXPECT_EQ(a.wavelengths[0], r.first);
        EXPECT_EQ(a.wavelengths[r.count - 1], 830.0f);
        EXPECT_TRUE(ov::is_regular(a.wavelengths));
        EXPECT_EQ(ov::mean_interval(a.wavelengths).value, 5.0f);
    }
}

TEST(CieTables, The1931TableSumsPeakAndZeros) {
    const ov::SpectrumArray cmf = ov::getCIEXYZ_1931();
    // The matrix has one row per wavelength and one column per function, the transpose of the
    // table's own layout.
    const ov::RowMajorMatrixXf m = ov::rectangularIntegrationMatrix(cmf, false);
    ASSERT_EQ(m.rows(), 95);
    ASSERT_EQ(m.cols(), 3);
    // Column sums times 5 nm, to the three decimals given.
    EXPECT_NEAR(m.col(0).cast<double>().sum(), 106.866, 5e-4);
    EXPECT_NEAR(m.col(1).cast<double>().sum(), 106.857, 5e-4);
    EXPECT_NEAR(m.col(2).cast<double>().sum(), 106.894, 5e-4);
    // maxCoeff writes the position of the maximum here, which is then looked up in the
    // wavelengths.
    Eigen::Index peak = 0;
    EXPECT_FLOAT_EQ(cmf.values.row(1).maxCoeff(&peak), 0.9994484f);
    EXPECT_EQ(cmf.wavelengths[peak], 555.0f);
    // Column 58 is 360 + 58 * 5 = 650 nm. From there on z-bar is exactly 0, and the sample before
    // it, at 645 nm, is the last positive one.
    for (Eigen::Index i = 58; i < 95; ++i) EXPECT_EQ(cmf.values(2, i), 0.0f) << cmf.wavelengths[i];
    EXPECT_GT(cmf.values(2, 57), 0.0f);
}

TEST(CieTables, PublishedObserversPeakWhereExpected) {
    // y-bar of the 10-degree observer peaks at 555 nm (1.0), of the 2006 functions at 555 nm too.
    for (const ov::SpectrumArray& a : {ov::getCIEXYZ_1960(), ov::getCIEXYZ_2006()}) {
        Eigen::Index peak = 0;
        EXPECT_NEAR(a.values.row(1).maxCoeff(&peak), 1.0f, 2e-3f);
        // The tolerance of 5 nm lets the peak fall one sample to either side.
        EXPECT_NEAR(a.wavelengths[peak], 555.0f, 5.0f);
    }
}

TEST(CieTables, TenDegreeObserverGivesThePublishedWhites) {
    // CIE 015 lists the 10-degree chromaticities of D65 and A as (0.31382, 0.33100) and
    // (0.45117, 0.40594).
    const ov::SpectrumArray cmf = ov::getCIEXYZ_1960();
    struct Row {
        CIEIlluminant illuminant;
        double x, y;
    };
    for (const Row& r : {Row{CIEIlluminant::D65, 0.31382, 0.33100}, Row{CIEIlluminant::A, 0.45117, 0.40594}}) {
        const ov::Spectrum s = ov::getCIEIlluminantSpectrum(r.illuminant);
        Eigen::Vector3d xyz = Eigen::Vector3d::Zero();
        // The illuminant starts at 380 nm and the functions at 360, hence the shift of 4 samples.
        // The 81 samples reach column 84, which is 780 nm.
        for (Eigen::Index i = 0; i < 81; ++i)
            for (int k = 0; k < 3; ++k) xyz[k] += double(s.values[i]) * double(cmf.values(k, i + 4));
        // Dividing by X + Y + Z cancels the 5 nm width and the scale of the illuminant, so neither
        // has to be applied to the sums.
        EXPECT_NEAR(xyz[0] / xyz.sum(), r.x, 1e-4);
        EXPECT_NEAR(xyz[1] / xyz.sum(), r.y, 1e-4);
    }
}

TEST(CieIlluminants, SpectraHaveMeanOne) {
    // Each value from 0 to 23 must have a spectrum, including those for which the chromaticity
    // lookup below throws.
    for (int v = 0; v <= 23; ++v) {
        const ov::Spectrum s = ov::getCIEIlluminantSpectrum(static_cast<CIEIlluminant>(v));
        ASSERT_EQ(s.wavelengths.size(), 81);
        EXPECT_EQ(s.wavelengths[0], 380.0f);
        EXPECT_EQ(s.wavelengths[80], 780.0f);
        // Summing in double keeps rounding over 81 floats well below the 1e-6 tolerance.
        EXPECT_NEAR(s.values.cast<double>().mean(), 1.0, 1e-6) << v;
    }
    // A flat spectrum with mean 1 is 1 at every sample, so an exact comparison is possible.
    EXPECT_EQ(ov::getCIEIlluminantSpectrum(CIEIlluminant::E).values, Eigen::VectorXf::Ones(81));
    // 560 nm is sample 36.
    EXPECT_NEAR(ov::getCIEIlluminantSpectrum(CIEIlluminant::D65).values[36], 1.14202f, 5e-6f);
    EXPECT_NEAR(ov::getCIEIlluminantSpectrum(CIEIlluminant::A).values[36], 0.847128f, 5e-7f);
}

TEST(CieIlluminants, ChromaticitiesAgreeWithSpectra) {
    struct Row {
        CIEIlluminant illuminant;
        // The tolerance applies to the value computed from the spectrum; the looked-up
        // chromaticity has to match x and y exactly.
        float x, y, tolerance;
    };
    const Row rows[] = {
        {CIEIlluminant::A, 0.4476f, 0.4074f, 2e-4f},   {CIEIlluminant::D65, 0.3127f, 0.3290f, 2e-4f},
        {CIEIlluminant::D50, 0.3457f, 0.3585f, 2e-4f}, {CIEIlluminant::D75, 0.2990f, 0.3149f, 2e-4f},
        {CIEIlluminant::F1, 0.3131f, 0.3373f, 2e-4f},  {CIEIlluminant::F4, 0.4402f, 0.4033f, 2e-4f},
        {CIEIlluminant::F8, 0.3459f, 0.3588f, 2e-4f},  {CIEIlluminant::F12, 0.4370f, 0.4044f, 2e-4f},
        {CIEIlluminant::D55, 0.3324f, 0.3474f, 2e-4f}, {CIEIlluminant::F2, 0.3721f, 0.3753f, 1e-4f},
        {CIEIlluminant::F7, 0.3129f, 0.3293f, 2e-4f},  {CIEIlluminant::F11, 0.3805f, 0.3771f, 2e-4f},
        {CIEIlluminant::E, 1.0f / 3.0f, 1.0f / 3.0f, 2e-4f},
    };
    for (const Row& r : rows) {
        const ov::MatrixT<float, 2, 1> c = ov::getCIEIlluminantChromaticity(r.illuminant);
        EXPECT_EQ(c[0], r.x);
        EXPECT_EQ(c[1], r.y);
        // Ties two separate sources together: the listed chromaticity and the one that follows
        // from the illuminant's own spectrum.
        const Eigen::Vector3d xyz = tristimulus(ov::getCIEIlluminantSpectrum(r.illuminant));
        EXPECT_NEAR(xyz[0] / xyz.sum(), r.x, r.tolerance) << int(r.illuminant);
        EXPECT_NEAR(xyz[1] / xyz.sum(), r.y, r.tolerance) << int(r.illuminant);
    }
}

TEST(CieIlluminants, UnsupportedValues) {
    // The failure is recorded only if the call returns normally. An exception of another type
    // isn't caught here and fails the test through the framework.
    auto expectUnsupported = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unsupported CIE Illuminant value");
        }
    };
    // Apart from 24 and -1, these values do have a spectrum, so the two lookups accept different
    // sets of illuminants.
    for (int v : {8, 9, 11, 13, 14, 15, 17, 18, 20, 21, 22, 24, -1})
        expectUnsupported([v] { ov::getCIEIlluminantChromaticity(static_cast<CIEIlluminant>(v)); });
    // Only values outside 0 to 23 are rejected for spectra, one just past each end.
    for (int v : {24, -1})
        expectUnsupported([v] { ov::getCIEIlluminantSpectrum(static_cast<CIEIlluminant>(v)); });
    EXPECT_EQ(ov::getCIEIlluminantSpectrum(CIEIlluminant::C).values.size(), 81);
    EXPECT_EQ(ov::getCIEIlluminantSpectrum(CIEIlluminant::HP1).values.size(), 81);
}

TEST(ReferenceChart, RowsGiveTheirLuminanceUnderD65) {
    const ov::SpectrumArray chart = ov::getFundasyClassic();
    ASSERT_EQ(chart.wavelengths.size(), 36);
    ASSERT_EQ(chart.values.rows(), 24);
    EXPECT_EQ(chart.wavelengths[35], 730.0f);
    EXPECT_EQ(chart.values(0, 0), 0.0339f);
    EXPECT_EQ(chart.values(0, 35), 0.0323f);
    EXPECT_EQ(chart.values(20, 0), 0.1391f);
    EXPECT_EQ(chart.values(20, 35), 0.9370f);
    EXPECT_GE(chart.values.minCoeff(), 0.0f);
    EXPECT_LE(chart.values.maxCoeff(), 1.0f);

    const double expectedY[24] = {0.032, 0.202, 0.420, 0.428, 0.090, 0.197, 0.445, 0.234,
                                  0.192, 0.596, 0.064, 0.134, 0.366, 0.121, 0.183, 0.186,
                                  0.597, 0.238, 0.117, 0.340, 0.928, 0.063, 0.297, 0.105};
    const ov::Spectrum d65 = ov::getCIEIlluminantSpectrum(CIEIlluminant::D65);
    const ov::SpectrumArray cmf = ov::getCIEXYZ_1931();
    double totalError = 0.0;
    for (Eigen::Index k = 0; k < 24; ++k) {
        double num = 0.0, den = 0.0;
        for (Eigen::Index i = 0; i < 36; ++i) {
            // The chart is sampled every 10 nm from 380, so every second sample of the 5 nm tables
            // is used. For i = 35 that is illuminant sample 70 and function column 74, both at 730
            // nm.
            const double w = double(d65.values[2 * i]) * double(cmf.values(1, 4 + 2 * i));
            num += w * chart.values(k, i);
            den += w;
        }
        // Dividing by the summed weights scales the luminance so that a reflectance of 1 at every
        // wavelength would give 1.
        const double y = num / den;
        EXPECT_NEAR(y, expectedY[k], 0.016) << "row " << k;
        totalError += std::fabs(y - expectedY[k]);
    }
    // A single row may be off by 0.016, but the mean limit leaves a total of 0.096 for the 24
    // rows, so they can't all use their full tolerance.
    EXPECT_LT(totalError / 24.0, 0.004);
}

TEST(RectangularIntegration, SampleWidths) {
    const ov::Spectrum s(vec({400, 410, 430}), vec({1, 1, 1}));
    // An inner sample gets half of the gaps on both sides, (10 + 20) / 2 = 15, and an end sample
    // the whole of its one gap. With the flag set, each sample gets the mean interval, 30 / 2 =
    // 15.
    EXPECT_EQ(ov::rectangularIntegrationVector(s, false), vec({10, 15, 20}));
    EXPECT_EQ(ov::rectangularIntegrationVector(s, true), vec({15, 15, 15}));
    // A single sample has no gap to measure; its value comes back with a width of 1.
    EXPECT_EQ(ov::rectangularIntegrationVector(ov::Spectrum(vec({500}), vec({3})), false), vec({3}));
    EXPECT_EQ(ov::rectangularIntegrationVector(ov::Spectrum(vec({500}), vec({3})), true), vec({3}));

    ov::SpectrumArray a(vec({400, 410, 430}), 2);
    a.setSpectrum(0, vec({1, 2, 3}));
    a.setSpectrum(1, vec({0, 1, 0}));
    const ov::RowMajorMatrixXf m = ov::rectangularIntegrationMatrix(a, false);
    ASSERT_EQ(m.rows(), 3);
    ASSERT_EQ(m.cols(), 2);
    // Spectrum 0 has the value 3 at 430 nm, where the width is 20, which gives 60. Spectrum 1 has
    // 1 at 410 nm with width 15.
    EXPECT_EQ(m(2, 0), 60.0f);
    EXPECT_EQ(m(1, 1), 15.0f);
}

}  // namespace cie_test
