// Spectrum arrays into the channel values of a colour spec, row by row.
#include "axf/resource/color_spec.h"

#include <gtest/gtest.h>

#include "libs/color/cie.h"

namespace axf::resource {
namespace spectra_to_colors_test {

TEST(SpectraToColorsTest, OneColourPerRowOrNothing) {
    const ov::SpectrumArray chart = ov::getFundasyClassic();
    ov::SpectrumArray infrared = chart;
    // A sample at 400 moves to 1100, far outside the visible range, so there is nothing to project
    // onto XYZ and no transform can be made.
    infrared.wavelengths.array() += 700.0f;
    const Eigen::VectorXf grid = ov::getRegularWavelengths(400.0f, 700.0f, ov::WavelengthInterval{10.0f});
    const struct {
        const char* name;
        ov::SpectrumArray spectra;
        ColorSpecPtr spec;
        int channels;  // 0: refused
    } cases[] = {
        {"XYZ", chart, ColorSpec::xyzE(), 3},
        {"sRGB", chart, ColorSpec::sRgbE(), 3},
        {"spectral", chart, ColorSpec::createSpectral(grid, "spectral"), static_cast<int>(grid.size())},
        {"no rows", ov::SpectrumArray(chart.wavelengths, 0), ColorSpec::xyzE(), 0},
        {"no transform", infrared, ColorSpec::xyzE(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with one vector of two sevens, a shape none of the successful cases
        // produces. A refusal must leave it exactly so, while a success must replace both the
        // number of vectors and their sizes.
        std::vector<Eigen::VectorXf> out(1, Eigen::VectorXf::Constant(2, 7.0f));
        const bool converted = spectraToColors(c.spectra, *c.spec, out, 1);
        if (c.channels == 0) {
            EXPECT_FALSE(converted);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], Eigen::VectorXf::Constant(2, 7.0f));
            continue;
        }
        ASSERT_TRUE(converted);
        ASSERT_EQ(out.size(), c.spectra.getSpectrumCount());
        for (std::size_t i = 0; i < out.size(); ++i) {
            Eigen::VectorXf single;
            // Converting row by row is the reference. The comparison is exact, so the array path
            // may not round differently from the single one.
            ASSERT_TRUE(spectrumToColor(c.spectra[i], *c.spec, single, 1));
            EXPECT_EQ(out[i].size(), c.channels);
            EXPECT_EQ(out[i], single) << "row " << i;
        }
    }
}

}  // namespace spectra_to_colors_test
}  // namespace axf::resource
