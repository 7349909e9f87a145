/*
 * Checks the behaviour shared by samples: how color data is described, how pixels are addressed,
 * what copies share, and how cropToGeometry() cuts an image. TransmittanceSample stands in for the
 * kinds because it stores its values unconverted. Copies have their own pixels but share the
 * geometry. A crop must replace pixels and geometry together or leave both alone, so the refusal
 * tests look at the sample again after the exception.
 */
#include "libs/measurement/data/sample.h"

#include <gtest/gtest.h>

#include "libs/serialization/archiver.h"

#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/data/uninitialized_geometry.h"

namespace {

using namespace fixtures;

TEST(Sample, SpectralSpotSampleFromSpectrum) {
    const ov::Spectrum spectrum = flatSpectrum(31, 0.25f);
    const m::TransmittanceSample sample(spectrum, spot(45));
    EXPECT_EQ(sample.getRows(), 1u);
    EXPECT_EQ(sample.getColumns(), 1u);
    EXPECT_EQ(sample.getValue().getChannels(), 31u);
    EXPECT_TRUE(sample.isSpectral());
    EXPECT_TRUE(sample.isUniform());
    EXPECT_FALSE(sample.isSpatial());
    ASSERT_TRUE(sample.getWavelengths());
    EXPECT_EQ(*sample.getWavelengths(), spectrum.wavelengths);
    // A sample has one kind of color description at a time, so a spectral one offers wavelengths
    // and neither a conversion to XYZ nor a system response.
    EXPECT_FALSE(sample.getConversionToXYZ());
    EXPECT_FALSE(sample.getSystemResponse());
    EXPECT_EQ(m::getNumberOfChannels(sample.getColorSpecification()), 31u);
}

TEST(Sample, TrichromaticAndIntegralSpotSamples) {
    ov::MatrixT<float, 3, 3> toXYZ = ov::MatrixT<float, 3, 3>::identity();
    // The off-diagonal entry makes the matrix asymmetric, so storing it transposed would be
    // noticed.
    toXYZ(0, 1) = 0.5f;
    const m::TransmittanceSample rgb(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f), toXYZ, spot(45));
    EXPECT_TRUE(rgb.isTrichromatic());
    // The color goes in as a column vector and comes back as a row vector, one entry per channel.
    EXPECT_EQ(rgb.getValue(0, 0), (Eigen::RowVectorXf(3) << 0.1f, 0.2f, 0.3f).finished());
    EXPECT_EQ(*rgb.getConversionToXYZ(), toXYZ);

    const ov::Spectrum response = flatSpectrum(5, 2.0f);
    const m::TransmittanceSample integral(0.5f, response, spot(45));
    EXPECT_TRUE(integral.isIntegral());
    EXPECT_EQ(integral.getValue(0, 0), (Eigen::RowVectorXf(1) << 0.5f).finished());
    EXPECT_EQ(*integral.getSystemResponse(), response);
}

TEST(Sample, PixelAccessOutsideTheImageThrows) {
    const m::TransmittanceSample sample(flatSpectrum(3, 1), spot(45));
    const struct {
        std::size_t row;
        std::size_t column;
        const char* message;
    } cases[] = {
        {1, 0, "no value for (1, 0)"},
        {0, 1, "no value for (0, 1)"},
        // Indices beyond 32 bits are printed as they are.
        {3000000000u, 0, "no value for (3000000000, 0)"},
        {0, 3000000000u, "no value for (0, 3000000000)"},
    };
    for (const auto& c : cases) {
        try {
            sample.getValue(c.row, c.column);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // where FAIL would end the test.
            ADD_FAILURE() << c.message;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Sample, ImagePixelsAreStoredRowAfterRow) {
    ov::Image<float> value(ov::ImageDimensions(4, 2, 1, 3));
    for (int i = 0; i < 24; ++i) value.data()[i] = static_cast<float>(i);
    const m::TransmittanceSample sample(std::move(value), m::ColorSpecification(std::in_place_index<1>), image(4, 2, 4, 2));
    // Channels lie next to each other and rows follow one another: row 1, column 2 starts at (1 *
    // 4 + 2) * 3 = 18. The image is wider than high, so swapping rows and columns would give 15
    // instead.
    EXPECT_EQ(sample.getValue(1, 2), (Eigen::RowVectorXf(3) << 18, 19, 20).finished());
    EXPECT_TRUE(sample.isSpatial());
}

TEST(Sample, ExplicitNames) {
    m::TransmittanceSample sample(flatSpectrum(3, 1), spot(45, L"45as0"));
    // Without a name of its own the sample reports the name of its geometry.
    EXPECT_EQ(sample.getName(), L"45as0");
    EXPECT_FALSE(sample.hasExplicitName());
    // An empty name still counts as explicitly set and does not fall back to the geometry's name.
    sample.setName(L"");
    EXPECT_TRUE(sample.hasExplicitName());
    EXPECT_EQ(sample.getName(), L"");
}

TEST(Sample, ArchivePlaceholderState) {
    // An archive starts from an empty object that is filled later. Until then it has no pixels but
    // still a geometry object, so getGeometry() can be called; that placeholder refuses to be
    // cloned or asked for its emitter.
    const auto made = ov::serialization::ArchiveAccess::create<m::TransmittanceSample>();
    const m::TransmittanceSample& sample = *made;
    EXPECT_EQ(sample.getRows(), 0u);
    EXPECT_EQ(sample.getColumns(), 0u);
    EXPECT_TRUE(sample.isSpectral());
    EXPECT_EQ(sample.getGeometry().getRows(), 0u);
    try {
        sample.getGeometry().clone();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "must not be cloned");
    }
    try {
        sample.getGeometry().getEmitter();
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "no emitter");
    }
}

TEST(Sample, MeasurementSpotOfADiscIsTheSquareAroundTheOrigin) {
    const m::TransmittanceSample sample(flatSpectrum(3, 1), spot(45));
    // The rectangle is given as x, y, width and height, so it runs from -3 to 3 on both axes, with
    // the upper edges excluded.
    EXPECT_EQ(sample.getMeasurementSpot(), ov::HalfOpenRect<double>(-3, -3, 6, 6));
}

TEST(Sample, CopiesNeverShareValueStorage) {
    m::TransmittanceSample source(flatSpectrum(3, 1), spot(45));
    m::TransmittanceSample copy(source);
    EXPECT_NE(copy.getValue().data(), source.getValue().data());
    // The geometry is shared by address, which is why a crop must swap in another geometry and not
    // alter the shared one.
    EXPECT_EQ(&copy.getGeometry(), &source.getGeometry());
    const auto clone = source.clone();
    EXPECT_NE(clone->getValue().data(), source.getValue().data());
    EXPECT_NE(dynamic_cast<const m::TransmittanceSample*>(&*clone), nullptr);
}

// One crop window, placed relative to the top left corner of the source. The expected first column
// and row are the two offsets times 10 pixels per millimetre.
struct CropCase {
    const char* label;
    double dx;        // target x offset in mm
    double dTop;      // target (y + height) below the source's, in mm
    double widthMM;
    double heightMM;
    std::size_t column;
    std::size_t row;
};

TEST(Sample, CropCopiesTheWindowOfTheTarget) {
    // 100 x 100 pixels over 10 x 10 mm: 10 pixels per millimetre.
    const auto source = image(100, 100, 10, 10);
    // Rows count downwards from the top edge while y grows upwards, hence the offset from y +
    // height. In the first case 1 mm right and 2 mm down give column 10 and row 20, and 5 x 4 mm
    // give 50 x 40 pixels.
    const CropCase cases[] = {
        {"offset", 1.0, 2.0, 5.0, 4.0, 10, 20},
        {"corner", 0.0, 0.0, 2.0, 2.0, 0, 0},
    };
    for (const auto& c : cases) {
        ov::Image<float> value(ov::ImageDimensions(100, 100, 1, 1));
        // Each pixel stores its own index, row * 100 + column, so a copied value tells where it
        // came from. All values below 10000 are exact as floats.
        for (int i = 0; i < 10000; ++i) value.data()[i] = static_cast<float>(i);
        m::TransmittanceSample sample(std::move(value), m::ColorSpecification(), source);
        const auto& r = source->getRectangle()->getRectangleMM();
        const double x = r.x + c.dx;
        const double top = r.y + r.height - c.dTop;
        // The target keeps 10 pixels per millimetre, and its aperture is given by the centre, so
        // half the size is added to the left edge and taken from the top.
        const auto target = std::make_shared<m::BidirectionalImageGeometry>(
            ov::SizeT<std::size_t>(static_cast<std::size_t>(c.widthMM * 10), static_cast<std::size_t>(c.heightMM * 10)),
            ov::not_null<std::shared_ptr<const g::RectangularAperture>>(std::make_shared<g::RectangularAperture>(
                ov::SizeT<double>(c.widthMM, c.heightMM), ov::PointT<double>(x + c.widthMM / 2, top - c.heightMM / 2), L"")),
            direction(0.5, 0, std::sqrt(0.75)), direction(0, 0, 1), L"camera", m::Illumination());
        sample.cropToGeometry(*target);
        EXPECT_EQ(sample.getColumns(), static_cast<std::size_t>(c.widthMM * 10)) << c.label;
        EXPECT_EQ(sample.getRows(), static_cast<std::size_t>(c.heightMM * 10)) << c.label;
        // For the first case this is 20 * 100 + 10 = 2010.
        EXPECT_EQ(sample.getValue(0, 0)[0], static_cast<float>(c.row * 100 + c.column)) << c.label;
        // The next pixel on the diagonal is 2111; it would be wrong if rows were copied with the
        // target's width as the source stride.
        EXPECT_EQ(sample.getValue(1, 1)[0], static_cast<float>((c.row + 1) * 100 + c.column + 1)) << c.label;
    }
}

TEST(Sample, CropToTheSameGeometryChangesNothing) {
    const auto source = image(4, 4, 4, 4);
    m::TransmittanceSample sample(ov::Image<float>(ov::ImageDimensions(4, 4, 1, 1)), m::ColorSpecification(), source);
    const float* before = sample.getValue().data();
    sample.cropToGeometry(*image(4, 4, 4, 4));
    // The target is equal in content but another object. The unchanged addresses show that neither
    // the pixels were copied nor the geometry replaced.
    EXPECT_EQ(sample.getValue().data(), before);
    EXPECT_EQ(&sample.getGeometry(), &*source);
}

TEST(Sample, CropRefusalsLeaveTheSampleUnchanged) {
    m::TransmittanceSample spotSample(flatSpectrum(3, 1), spot(45));
    try {
        spotSample.cropToGeometry(*image(4, 4, 4, 4));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sample does not have an image geometry");
    }

    // A value image that is not the geometry's size is refused before any copying.
    const auto source = image(100, 100, 10, 10);
    m::TransmittanceSample mismatched(ov::Image<float>(ov::ImageDimensions(10, 10, 1, 1)), m::ColorSpecification(), source);
    // 50 pixels over 5 mm match the source's 10 per millimetre, so the resolution gives no other
    // reason to refuse.
    const auto half = std::make_shared<m::BidirectionalImageGeometry>(
        ov::SizeT<std::size_t>(50, 50),
        ov::not_null<std::shared_ptr<const g::RectangularAperture>>(std::make_shared<g::RectangularAperture>(
            ov::SizeT<double>(5, 5), ov::PointT<double>(2.5, 2.5), L"")),
        direction(0.5, 0, std::sqrt(0.75)), direction(0, 0, 1), L"camera", m::Illumination());
    try {
        mismatched.cropToGeometry(*half);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the value image does not match the sample geometry");
    }
    EXPECT_EQ(mismatched.getColumns(), 10u);
    EXPECT_EQ(&mismatched.getGeometry(), &*source);

    // Half a pixel off the grid.
    m::TransmittanceSample sample(ov::Image<float>(ov::ImageDimensions(100, 100, 1, 1)), m::ColorSpecification(), source);
    // The resolution matches again: a shift of 0.05 mm at 10 pixels per millimetre is 0.5 pixel,
    // which a copy of whole pixels cannot represent.
    const auto offGrid = std::make_shared<m::BidirectionalImageGeometry>(
        ov::SizeT<std::size_t>(50, 50),
        ov::not_null<std::shared_ptr<const g::RectangularAperture>>(std::make_shared<g::RectangularAperture>(
            ov::SizeT<double>(5, 5), ov::PointT<double>(0.05, 0), L"")),
        direction(0.5, 0, std::sqrt(0.75)), direction(0, 0, 1), L"camera", m::Illumination());
    try {
        sample.cropToGeometry(*offGrid);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cropping with fractional integer coordinates not implemented");
    }
    EXPECT_EQ(sample.getColumns(), 100u);
}

// Geometries of billions of pixels per millimetre put the window's offset at 2^31 pixels or
// more, past what the offset may be converted to; the window is refused before that.
TEST(Sample, CropOffsetsBeyond32BitsAreRefused) {
    // 2^32 pixels over 2 mm are 2^31 per millimetre, so a 1 mm offset is 2^31 pixels, one more
    // than a signed 32-bit integer holds. With 2^33 pixels the offset is 2^32, whose low 32 bits
    // are 0 and would pass for a window at the edge.
    const struct {
        const char* label;
        std::size_t pixels;  // columns and rows of the source, over 2 x 2 mm
        double dx;           // target x offset in mm
        double dTop;         // target (y + height) below the source's, in mm
    } cases[] = {
        {"x at 2^31", std::size_t{1} << 32, 1.0, 0.0},
        {"x at 2^32", std::size_t{1} << 33, 1.0, 0.0},
        {"y at 2^32", std::size_t{1} << 33, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        const auto source = image(c.pixels, c.pixels, 2, 2);
        // The sample holds a single pixel because an image of the geometry's size could not be
        // allocated. It therefore does not match the geometry either, and the message expected
        // below shows that the offset is checked before the sizes are compared.
        m::TransmittanceSample sample(ov::Image<float>(ov::ImageDimensions(1, 1, 1, 1)), m::ColorSpecification(), source);
        const auto& r = source->getRectangle()->getRectangleMM();
        const double x = r.x + c.dx;
        const double top = r.y + r.height - c.dTop;
        // Half the pixels over half the width keep the resolution of the source, so the offset is
        // what gets refused.
        const auto target = std::make_shared<m::BidirectionalImageGeometry>(
            ov::SizeT<std::size_t>(c.pixels / 2, c.pixels / 2),
            ov::not_null<std::shared_ptr<const g::RectangularAperture>>(std::make_shared<g::RectangularAperture>(
                ov::SizeT<double>(1, 1), ov::PointT<double>(x + 0.5, top - 0.5), L"")),
            direction(0.5, 0, std::sqrt(0.75)), direction(0, 0, 1), L"camera", m::Illumination());
        try {
            sample.cropToGeometry(*target);
            ADD_FAILURE() << c.label;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the cropping window reaches beyond the value image") << c.label;
        }
        // After the refusal the sample must still point to its old geometry and keep its one
        // pixel.
        EXPECT_EQ(&sample.getGeometry(), &*source) << c.label;
        EXPECT_EQ(sample.getColumns(), 1u) << c.label;
    }
}

}  // namespace
