/*
 * Checks the conversions between measured spectra, colours and the fixed-size channel arrays of
 * the renderer, which a SpectralConfig lays out. Two small helpers turn plain float lists into
 * those arrays and into spectra, so that a test can state its numbers inline. Spline results are
 * compared with an independent double-precision solution, box filtering with overlaps worked out
 * by hand, and tristimulus results with the equal-energy white. Refused inputs sit in one table
 * that pins the exact message of each, which also fixes the order in which competing checks run.
 */
#include "processing/translucency/spectrum_conversions.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/spectrum.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::translucency {
namespace {

using Values = RenderSpectrumT<float>;
using axf::resource::ColorSpec;
using axf::resource::UniformColor;

// Appends through count, so it relies on a fresh Values starting at zero. Nothing here checks the
// capacity: a list has to fit the array, and the longest one passed in this file has 31 entries.
Values make(const std::vector<float>& values) {
    Values s;
    for (float v : values) s.values[s.count++] = v;
    return s;
}

Eigen::VectorXf vec(const std::vector<float>& values) {
    // The Map only views the vector's memory; the VectorXf return type forces a copy, so a
    // temporary list may be passed.
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// Lengths are deliberately not compared here, because RefusedConversions builds a spectrum with
// five wavelengths and four values through it.
ov::Spectrum spectrumOf(const std::vector<float>& wavelengths, const std::vector<float>& values) {
    return ov::Spectrum(vec(wavelengths), vec(values));
}

// The natural cubic spline through (x, y) at t, in double: second derivatives from the
// tridiagonal system with zero curvature at both ends.
double naturalSpline(const std::vector<double>& x, const std::vector<double>& y, double t) {
    // Needs at least two points: with one, n - 2 below would wrap around. With exactly two, both
    // curvatures stay zero and the result is the straight line.
    const std::size_t n = x.size();
    // Row 0 is the identity row (diag 1, rhs 0), and m keeps its zeros at both ends, which is the
    // natural boundary condition.
    std::vector<double> m(n, 0.0), diag(n, 1.0), rhs(n, 0.0), upper(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double lower = h0;
        diag[i] = 2.0 * (h0 + h1);
        upper[i] = h1;
        // Six times the change of slope across point i. For i = 1 in the test data the slopes are
        // 0.25 / 50 = 0.005 and -0.05 / 50 = -0.001, so rhs is -0.036 against a diagonal of 200.
        rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        // Forward elimination against row i - 1 (row 0 is m0 = 0).
        const double f = i == 1 ? 0.0 : lower / diag[i - 1];
        diag[i] -= f * upper[i - 1];
        rhs[i] -= f * rhs[i - 1];
    }
    // Back substitution has to run downwards, as m[i] needs m[i + 1]; the first step uses the zero
    // at the far end. Stopping at 1 leaves m[0] at zero and keeps the unsigned index from
    // wrapping.
    for (std::size_t i = n - 2; i >= 1; --i) m[i] = (rhs[i] - upper[i] * m[i + 1]) / diag[i];
    // k becomes the right end of the interval that holds t. It starts at 1 so that k - 1 is valid
    // and stops at n - 1, so a t beyond the last point would be extrapolated.
    std::size_t k = 1;
    while (k < n - 1 && x[k] < t) ++k;
    const double h = x[k] - x[k - 1];
    // The weights a and b add up to 1. At a knot one is 1 and the other 0, the cubic terms vanish,
    // and the sample itself comes back: t = 450 gives y[1] = 0.35.
    const double a = (x[k] - t) / h;
    const double b = (t - x[k - 1]) / h;
    return a * y[k - 1] + b * y[k] + ((a * a * a - a) * m[k - 1] + (b * b * b - b) * m[k]) * h * h / 6.0;
}

// Passes only for a std::runtime_error whose text matches exactly. Another exception type is not
// caught here and leaves the helper.
void expectFailure(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        // ADD_FAILURE records without throwing or returning, so the remaining rows of a table
        // still run.
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(SpectrumConversionsTest, SpectraFollowANaturalCubicSplineAndGiveZeroOutsideTheirRange) {
    const std::vector<double> x = {400, 450, 500, 550, 600, 650, 700};
    const std::vector<double> y = {0.10, 0.35, 0.30, 0.80, 0.55, 0.20, 0.60};
    // The source is handed over in single precision while the reference spline keeps the doubles;
    // the tolerance below has to cover that rounding as well.
    const ov::Spectrum spectrum(vec(std::vector<float>(x.begin(), x.end())),
                                vec(std::vector<float>(y.begin(), y.end())));
    // Grids no coarser than the source's, so the resampler does not smooth first.
    for (const SpectralConfig& config : {SpectralConfig{false, 31, 400, 700}, SpectralConfig{false, 16, 380, 680},
                                         SpectralConfig{false, 1, 525, 525}}) {
        SCOPED_TRACE(config.channelCount);
        const Values out = fromSpectrum(spectrum, config);
        // Fatal on purpose, since the loops below use out.count to index the wavelengths of the
        // configuration.
        ASSERT_EQ(out.count, config.channelCount);
        const std::vector<float> wavelengths = config.wavelengths();
        for (int i = 0; i < out.count; ++i) {
            const double w = wavelengths[static_cast<std::size_t>(i)];
            // Only the lower end needs a case: none of the three layouts goes past 700 nm, and the
            // single wavelength below 400 is the 380 nm start of the 16-channel one.
            const double expected = w < 400.0 ? 0.0 : naturalSpline(x, y, w);
            // Single-precision spline arithmetic on values below 1.
            EXPECT_NEAR(out.values[i], expected, 1e-5) << w;
        }
        // A spectral colour over the same samples converts alike.
        const Values fromColor = fromUniformColor(UniformColor(spectrum), config);
        // Exact equality, not a tolerance: the colour carries the same samples, so its route must
        // end in the same arithmetic.
        for (int i = 0; i < out.count; ++i) EXPECT_EQ(fromColor.values[i], out.values[i]);
    }
}

TEST(SpectrumConversionsTest, TristimulusConfigurationsIntegrateIntoXyzE) {
    std::vector<float> wavelengths, flat, sloped;
    // Steps of 5 from 380 are exact in float, so the loop reliably includes 780 and yields 81
    // samples.
    for (float w = 380; w <= 780; w += 5) {
        wavelengths.push_back(w);
        flat.push_back(1.0f);
        // Rises linearly from 0.025 at 380 nm to 1.025 at 780 nm, so X, Y and Z differ and a
        // mixed-up component would show.
        sloped.push_back((w - 370.0f) / 400.0f);
    }
    // The equal-energy white is X = Y = Z = 1 in "XYZ,E".
    const Values white = fromSpectrum(spectrumOf(wavelengths, flat), {true, 3, 0, 0});
    ASSERT_EQ(white.count, 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(white.values[c], 1.0f, 2e-3f) << c;

    const ov::Spectrum spectrum = spectrumOf(wavelengths, sloped);
    const Values xyz = fromSpectrum(spectrum, {true, 3, 0, 0});
    // Z gathers its weight at short wavelengths, where this spectrum is smallest, so X has to come
    // out larger.
    EXPECT_GT(xyz.values[0], xyz.values[2]) << "a red-leaning spectrum";
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // One channel: the component that firstWavelength names; 1 is Y.
        const Values single = fromSpectrum(spectrum, SpectralConfig{true, 3, 0, 0}.channel(c));
        ASSERT_EQ(single.count, 1);
        EXPECT_EQ(single.values[0], xyz.values[c]);
    }
    // The same selection written out by hand instead of through channel(): a firstWavelength of 1
    // picks Y, index 1 of the full triple.
    const Values y = fromSpectrum(spectrum, {true, 1, 1.0f, 0.0f});
    EXPECT_EQ(y.values[0], xyz.values[1]);

    // A spectral colour goes through its colour spec's converter to the same values; an XYZ
    // colour arrives unchanged.
    const Values fromColor = fromUniformColor(UniformColor(spectrum), {true, 3, 0, 0});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromColor.values[c], xyz.values[c], 1e-6f);
    const Values same = fromUniformColor(UniformColor(0.2f, 0.3f, 0.4f, ColorSpec::xyzE()), {true, 3, 0, 0});
    EXPECT_NEAR(same.values[0], 0.2f, 1e-6f);
    EXPECT_NEAR(same.values[1], 0.3f, 1e-6f);
    EXPECT_NEAR(same.values[2], 0.4f, 1e-6f);
}

TEST(SpectrumConversionsTest, ColoursAndSpectraOfAConfiguration) {
    // Four channels from 400 to 700 nm lie 100 nm apart, which gives the wavelengths expected
    // below.
    const SpectralConfig config{false, 4, 400, 700};
    const Values values = make({1, 2, 3, 4});
    const UniformColor color = toUniformColor(values, config);
    ASSERT_TRUE(color.isSpectral());
    EXPECT_EQ(color.getWavelengths(), (std::vector<float>{400, 500, 600, 700}));
    EXPECT_EQ(color.getValue(), vec({1, 2, 3, 4}));
    const ov::Spectrum spectrum = toSpectrum(values, config);
    EXPECT_EQ(spectrum.wavelengths, vec({400, 500, 600, 700}));
    EXPECT_EQ(spectrum.values, vec({1, 2, 3, 4}));
    // An XYZ configuration keeps "XYZ,E".
    EXPECT_EQ(toUniformColor(make({1, 2, 3}), {true, 3, 0, 0}).getColorSpec(), ColorSpec::xyzE());
}

TEST(SpectrumConversionsTest, RefusedConversions) {
    const SpectralConfig xyz{true, 3, 0, 0};
    const SpectralConfig spectral{false, 4, 400, 700};
    // Five wavelengths but four values, so that the mismatch is reported by both the spectral and
    // the XYZ route.
    const ov::Spectrum shortValues = spectrumOf({400, 450, 500, 550, 600}, {1, 2, 3, 4});
    const ov::Spectrum good = spectrumOf({400, 500, 600, 700}, {1, 2, 3, 4});
    const std::string tooMany = "Too many spectral channels (81 > 36)";
    const std::string mismatch = "Spectrum values do not match wavelengths";
    // A material with 5 nm spectra reaches the preview with 81 channels.
    const SpectralConfig wide{false, 81, 380, 780};
    // std::function lets lambdas of different types share one array. They capture the locals above
    // by reference, so they must be called within this test.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // Where two refusals apply, the row fixes which comes first: two values with an XYZ
    // configuration fail on the count, not on the unsupported XYZ conversion.
    const Case cases[] = {
        {"toUniformColor count", [&] { toUniformColor(make({1, 2, 3}), spectral); },
         "Spectral config does not match spectrum"},
        {"toSpectrum count before XYZ", [&] { toSpectrum(make({1, 2}), xyz); }, "Spectral config does not match spectrum"},
        {"toSpectrum XYZ", [&] { toSpectrum(make({1, 2, 3}), xyz); }, "Currently, conversion XYZ -> spectrum unsupported"},
        {"resample from XYZ", [&] { resampleChannels(make({1, 2, 3}), xyz, spectral); },
         "Spectral resampling not allowed for XYZ values"},
        {"resample to XYZ", [&] { resampleChannels(make({1, 2, 3, 4}), spectral, xyz); },
         "Spectral resampling not allowed for XYZ values"},
        {"resample count", [&] { resampleChannels(make({1, 2, 3}), spectral, spectral); },
         "Source config does not match in resampling"},
        {"colour to spectrum", [&] { fromUniformColor(UniformColor(0.2f, 0.3f, 0.4f, ColorSpec::sRgbE()), spectral); },
         "Currently, conversion color -> spectrum in translucency lib unsupported"},
        {"spectrum to 81", [&] { fromSpectrum(good, wide); }, tooMany},
        {"colour to 81", [&] { fromUniformColor(UniformColor(good), wide); }, tooMany},
        {"resample to 81", [&] { resampleChannels(make({1, 2, 3, 4}), spectral, wide); }, tooMany},
        {"spectrum 5/4 spectral", [&] { fromSpectrum(shortValues, spectral); }, mismatch},
        {"spectrum 5/4 XYZ", [&] { fromSpectrum(shortValues, xyz); }, mismatch},
        {"colour 5/4 spectral", [&] { fromUniformColor(UniformColor(shortValues), spectral); }, mismatch},
        {"colour 5/4 XYZ", [&] { fromUniformColor(UniformColor(shortValues), xyz); }, mismatch},
        // Nothing to integrate: refused rather than read from an empty result.
        {"empty spectrum XYZ", [&] { fromSpectrum(ov::Spectrum(), xyz); }, "Cannot convert spectrum to XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(c.call, c.message);
    }
    // 36 channels still fit.
    EXPECT_EQ(fromSpectrum(good, {false, 36, 400, 700}).count, 36);
}

TEST(SpectrumConversionsTest, ResamplingBoxFiltersTheBands) {
    // Bands are 10 nm wide here and 300 / 15 = 20 nm wide in the coarse layout, both centred on
    // their wavelengths.
    const SpectralConfig fine{false, 31, 400, 700};
    const SpectralConfig coarse{false, 16, 400, 700};
    std::vector<float> s;
    // Neighbouring values differ and stay between 1 and 3, so a wrong overlap weight changes the
    // result.
    for (int j = 0; j < 31; ++j) s.push_back(static_cast<float>(std::sin(j * 0.7) + 2.0));
    const Values source = make(s);

    const Values out = resampleChannels(source, fine, coarse);
    ASSERT_EQ(out.count, 16);
    // Source band j covers [395 + 10j, 405 + 10j]; target band 0 [390, 410], band 1 [410, 430].
    EXPECT_FLOAT_EQ(out.values[0], static_cast<float>((10.0 * s[0] + 5.0 * s[1]) / 15.0));
    // Band 1 is fully covered, so its weights 5 + 10 + 5 add up to 20. Band 0 above is divided by
    // the 15 nm the source covers, not by its own 20 nm width.
    EXPECT_FLOAT_EQ(out.values[1], static_cast<float>((5.0 * s[1] + 10.0 * s[2] + 5.0 * s[3]) / 20.0));

    Values constant;
    // A constant has to survive unchanged, which holds only if the weights are normalised, in the
    // partly covered end bands too.
    constant.fill(0.75f, 31);
    const Values flat = resampleChannels(constant, fine, coarse);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(flat.values[i], 0.75f) << i;

    // Equal configurations give the source back.
    const Values same = resampleChannels(source, fine, fine);
    ASSERT_EQ(same.count, 31);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(same.values[i], source.values[i]) << i;

    // Bands beyond the source range get 0; the one straddling its end only what it overlaps.
    const Values beyond = resampleChannels(source, fine, {false, 3, 700, 720});
    EXPECT_EQ(beyond.values[0], source.values[30]);
    EXPECT_EQ(beyond.values[1], 0.0f);
    EXPECT_EQ(beyond.values[2], 0.0f);

    // One source channel fills every target channel.
    const Values spread = resampleChannels(make({0.5f}), {false, 1, 550, 550}, coarse);
    ASSERT_EQ(spread.count, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(spread.values[i], 0.5f);

    // One target channel is read off the spline, exact for straight-line data.
    std::vector<float> line;
    // The value equals the wavelength, so reading at 455 nm, halfway between two samples, must
    // give 455.
    for (int j = 0; j < 31; ++j) line.push_back(400.0f + 10.0f * static_cast<float>(j));
    const Values one = resampleChannels(make(line), fine, {false, 1, 455, 455});
    ASSERT_EQ(one.count, 1);
    EXPECT_NEAR(one.values[0], 455.0f, 1e-3f);
}

}  // namespace
}  // namespace KORVELT::translucency
