// The spectra of a measurement's uniform spectral samples on their common grid.
#include "processing/fitting/utils/measurement_spectra.h"

#include <gtest/gtest.h>

#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/device_description.h"

namespace KORVELT::fitting::utils {
namespace {

namespace m = ov::measurement;
using SamplePtr = ov::not_null<std::shared_ptr<const m::Sample>>;

// A measurement is constructed with a device description; this one knows no geometries, as the
// samples here bring their own.
class TestInstrument : public m::DeviceDescription {
public:
    std::vector<GeometryPtr> getGeometries(const std::wstring&) const override { return {}; }
    std::shared_ptr<const m::Geometry> getGeometry(const std::wstring&) const override { return nullptr; }
};

// Values rising linearly with the wavelength, which resampling keeps.
ov::Spectrum ramp(float first, float last, float step, float slope) {
    // The value at wavelength w is slope * w, so 400 to 700 with slope 0.001 runs from 0.4 to 0.7.
    // The expected value at any other grid point can thus be computed directly.
    const Eigen::VectorXf grid = ov::getRegularWavelengths(first, last, ov::WavelengthInterval{step});
    return ov::Spectrum(grid, grid * slope);
}

SamplePtr spectral(const ov::Spectrum& s) {
    return SamplePtr(std::make_shared<m::ReflectanceSample>(s, fixtures::spot(45)));
}

// Uniform but without wavelengths, so it must be skipped by the wavelength condition.
SamplePtr trichromatic() {
    return SamplePtr(std::make_shared<m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.2f, 0.3f, 0.4f),
                                                            ov::MatrixT<float, 3, 3>::identity(), fixtures::spot(45)));
}

// The counterpart: it has three wavelengths but is a 2 x 2 image, so only the uniformity condition
// can exclude it.
SamplePtr spectralImage() {
    return SamplePtr(std::make_shared<m::ReflectanceSample>(ov::Image<float>(ov::ImageDimensions(2, 2, 1, 3)),
                                                            m::ColorSpecification(Eigen::VectorXf::LinSpaced(3, 400, 600)),
                                                            fixtures::image(2, 2, 2, 2)));
}

// A spot sample whose value has fewer channels than its grid has wavelengths.
SamplePtr truncated() {
    // Two values against sixteen wavelengths. The sample still passes both selection conditions
    // and is caught only by the later size check.
    return SamplePtr(std::make_shared<m::ReflectanceSample>(Eigen::RowVectorXf::Constant(2, 0.5f),
                                                            m::ColorSpecification(Eigen::VectorXf::LinSpaced(16, 400, 700)),
                                                            fixtures::spot(45)));
}

std::optional<ov::SpectrumArray> spectraOf(const std::vector<SamplePtr>& samples) {
    m::Measurement measurement(ov::not_null<std::shared_ptr<const m::DeviceDescription>>(std::make_shared<TestInstrument>()),
                               L"M");
    // Samples are added in list order, which the tests rely on when they match rows to samples.
    for (const SamplePtr& s : samples) measurement.addSample(s);
    return resampleMeasurementSpectra(measurement);
}

TEST(MeasurementSpectraTest, NoUniformSpectralSampleGivesNothing) {
    EXPECT_FALSE(spectraOf({}));
    EXPECT_FALSE(spectraOf({trichromatic(), trichromatic()}));
    // Each sample fails a different condition here, so dropping either check would make this case
    // return spectra.
    EXPECT_FALSE(spectraOf({spectralImage(), trichromatic()}));
}

TEST(MeasurementSpectraTest, OneGridIsKeptAsItIs) {
    const ov::Spectrum a = ramp(400, 700, 10, 0.001f), b = ramp(400, 700, 10, 0.0005f);
    // The two skipped samples sit between the spectral ones, so the expected two rows show that
    // they leave no gap: row 1 belongs to the fourth sample.
    const auto spectra = spectraOf({spectral(a), trichromatic(), spectralImage(), spectral(b)});
    ASSERT_TRUE(spectra);
    EXPECT_EQ(spectra->wavelengths, a.wavelengths);
    ASSERT_EQ(spectra->values.rows(), 2);
    // Compared exactly, without tolerance: resampling onto an identical grid must not alter the
    // values.
    EXPECT_EQ(Eigen::VectorXf(spectra->values.row(0).transpose()), a.values);
    EXPECT_EQ(Eigen::VectorXf(spectra->values.row(1).transpose()), b.values);
}

TEST(MeasurementSpectraTest, DifferingGridsMeetOnTheirCommonGrid) {
    const struct {
        const char* name;
        std::vector<ov::Spectrum> spectra;
    } cases[] = {
        {"finer second", {ramp(400, 700, 10, 0.001f), ramp(380, 730, 5, 0.002f)}},
        {"narrower second", {ramp(380, 780, 5, 0.001f), ramp(420, 680, 20, 0.002f)}},
        {"three grids", {ramp(400, 700, 10, 0.001f), ramp(380, 730, 5, 0.002f), ramp(410, 690, 20, 0.0005f)}},
    };
    for (const auto& c : cases) {
        // Builds the expected grid by the same pairwise folding in sample order as the tested
        // function, starting from the first spectrum.
        Eigen::VectorXf common = c.spectra[0].wavelengths;
        std::vector<SamplePtr> samples;
        for (const ov::Spectrum& s : c.spectra) {
            // The sizes are compared first because Eigen's == requires vectors of equal length.
            if (!(s.wavelengths.size() == common.size() && s.wavelengths == common))
                common = ov::getCommonWavelengths(common, s.wavelengths);
            samples.push_back(spectral(s));
        }
        const auto spectra = spectraOf(samples);
        ASSERT_TRUE(spectra) << c.name;
        EXPECT_EQ(spectra->wavelengths, common) << c.name;
        // Fatal on a mismatch, since the loop below indexes one row per spectrum.
        ASSERT_EQ(spectra->values.rows(), static_cast<Eigen::Index>(c.spectra.size())) << c.name;
        for (std::size_t i = 0; i < c.spectra.size(); ++i) {
            // Recovers the slope from the first point, 0.4 / 400 = 0.001 for the first ramp, and
            // evaluates that line on the common grid. The tolerance allows for float rounding in
            // the interpolation.
            const float slope = c.spectra[i].values[0] / c.spectra[i].wavelengths[0];
            const Eigen::VectorXf expected = common * slope;
            EXPECT_TRUE(spectra->values.row(static_cast<Eigen::Index>(i)).transpose().isApprox(expected, 1e-5f))
                << c.name << ", sample " << i;
        }
    }
}

// The short sample's grid runs from 400 to 700 in steps of 20. It still takes part in forming the
// common grid and keeps its row, yet the first spectrum must come back unchanged.
TEST(MeasurementSpectraTest, ARowWhoseValuesMissTheirGridStaysZero) {
    const ov::Spectrum a = ramp(400, 700, 10, 0.001f);
    const auto spectra = spectraOf({spectral(a), truncated()});
    ASSERT_TRUE(spectra);
    ASSERT_EQ(spectra->values.rows(), 2);
    EXPECT_EQ(Eigen::VectorXf(spectra->values.row(0).transpose()), a.values);
    // A tolerance of 0 demands exact zeros, so values written even partly into the row would fail.
    EXPECT_TRUE(spectra->values.row(1).isZero(0.0f));
}

}  // namespace
}  // namespace KORVELT::fitting::utils
