/*
 * Moves sample values between the stored radiance and the reflectance factors or gloss values that
 * callers see. Factories convert first and then construct the sample, while accessors and previews
 * convert a copy, so the stored image stays radiance. Reflectance depends on the emitter, which
 * may vary from pixel to pixel; gloss uses one factor from the geometry's light direction. The
 * factors come from the classes of sample_conversion.h, made afresh on each call and not cached.
 */
#include "libs/measurement/data/sample_kinds.h"

#include <typeinfo>

#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/sample_conversion.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement {

namespace {

// Multiplies every channel value alike. An empty image is left as it is, before its dimensions or
// data are used.
void scale(ov::Image<float>& image, float factor) {
    if (image.isEmpty()) return;
    float* values = image.data();
    const std::uint64_t count = ov::detail::checkedValueCount(image.getDimensions());
    for (std::uint64_t i = 0; i < count; ++i) values[i] *= factor;
}

// Multiplies each pixel by the conversion made from its emitter, or the whole image by the one
// of the overall emitter when the geometry has a spatially constant emitter.
template <class Conversion>
void convertPerPixel(ov::Image<float>& image, const Geometry& geometry) {
    // One factor serves all pixels here, so no pixel positions are derived from the geometry and
    // the size check below is not needed.
    if (geometry.hasSpatiallyConstantEmitter()) {
        scale(image, Conversion(*geometry.getEmitter()).factor());
        return;
    }
    // The loops take their bounds and offsets from the geometry but write into the image, so a
    // smaller image would be overrun without this check.
    checkImageMatchesGeometry(image, geometry);
    const std::size_t rows = geometry.getRows();
    const std::size_t columns = geometry.getColumns();
    const std::uint64_t channels = image.getChannels();
    float* values = image.data();
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const float factor = Conversion(*geometry.getEmitter(r, c)).factor();
            // Channels of a pixel lie side by side and rows follow each other. With 640 columns
            // and 3 channels, row 1, column 2 starts at value (2 + 640) * 3 = 1926.
            float* pixel = values + (c + r * columns) * channels;
            for (std::uint64_t k = 0; k < channels; ++k) pixel[k] *= factor;
        }
}

}  // namespace

ov::not_null<std::shared_ptr<ReflectanceSample>> ReflectanceSample::fromReflectanceFactor(
    ov::Image<float>&& reflectanceFactors, ColorSpecification colorSpecification,
    ov::not_null<std::shared_ptr<const ImageGeometry>> geometry) {
    // Has to run before the move below, because the constructor stores the image as it comes. It
    // works in the caller's own buffer.
    convertPerPixel<ReflectanceFactorToRadiance>(reflectanceFactors, *geometry);
    return ov::not_null<std::shared_ptr<ReflectanceSample>>(
        std::make_shared<ReflectanceSample>(std::move(reflectanceFactors), std::move(colorSpecification), geometry));
}

ov::not_null<std::shared_ptr<ReflectanceSample>> ReflectanceSample::fromReflectanceFactor(
    const ov::Spectrum& reflectanceFactors, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry) {
    const ov::Spectrum radiance = ReflectanceFactorToRadiance(*geometry).converted(reflectanceFactors);
    return ov::not_null<std::shared_ptr<ReflectanceSample>>(std::make_shared<ReflectanceSample>(radiance, geometry));
}

ov::Image<float> ReflectanceSample::getValueAsReflectanceFactor() const {
    ov::Image<float> converted(getValue());
    convertPerPixel<RadianceToReflectanceFactor>(converted, Sample::getGeometry());
    return converted;
}

// Uses the emitter of this very pixel. The value is fetched first, so a position outside the image
// throws before the geometry is asked for an emitter.
Eigen::RowVectorXf ReflectanceSample::getValueAsReflectanceFactor(std::size_t row, std::size_t column) const {
    Eigen::RowVectorXf pixel = getValue(row, column);
    pixel *= RadianceToReflectanceFactor(*Sample::getGeometry().getEmitter(row, column)).factor();
    return pixel;
}

// Takes a single factor without walking the geometry, so where the emitter varies over the image
// the result differs from getValueAsReflectanceFactor.
ov::Image<float> ReflectanceSample::getPreview() const {
    ov::Image<float> preview(getValue());
    scale(preview, RadianceToReflectanceFactor(*Sample::getGeometry().getEmitter()).factor());
    return preview;
}

// Copy-constructs the concrete kind, so the clone keeps its overrides even when called through a
// Sample reference.
ov::not_null<std::shared_ptr<Sample>> ReflectanceSample::clone() const {
    return ov::not_null<std::shared_ptr<Sample>>(std::make_shared<ReflectanceSample>(*this));
}

ov::not_null<std::shared_ptr<Sample>> TransmittanceSample::clone() const {
    return ov::not_null<std::shared_ptr<Sample>>(std::make_shared<TransmittanceSample>(*this));
}

// The pointer is upcast to the spot geometry that the base constructor takes; ownership stays
// shared with the caller.
GlossSample::GlossSample(float radiance, ov::not_null<std::shared_ptr<const GlossGeometry>> geometry,
                         ov::Spectrum systemResponse)
    : Sample(radiance, std::move(systemResponse),
             ov::not_null<std::shared_ptr<const SpotGeometry>>(std::shared_ptr<const SpotGeometry>(geometry.get()))) {}

GlossSample::GlossSample(const ov::serialization::UnarchivingKey& key) : Sample(key) {}

ov::not_null<std::shared_ptr<GlossSample>> GlossSample::fromGlossValue(
    float glossValue, ov::not_null<std::shared_ptr<const GlossGeometry>> geometry, ov::Spectrum systemResponse) {
    // For light at 60 degrees the factor is about 0.001, so a gloss value of 100 is stored as a
    // radiance of about 0.1.
    const float radiance = GlossValueToRadiance(*geometry).converted(glossValue);
    return ov::not_null<std::shared_ptr<GlossSample>>(
        std::make_shared<GlossSample>(radiance, geometry, std::move(systemResponse)));
}

float GlossSample::getRadianceValue() const { return getValue(0, 0)[0]; }

// Builds the conversion on every call, so it throws when the geometry is of another kind or fails
// the mirror direction check.
float GlossSample::getGlossValue() const { return RadianceToGlossValue(getGeometry()).converted(getRadianceValue()); }

// Hides the base method of the same name. The explicit Sample:: is needed, since an unqualified
// call would recurse.
const GlossGeometry& GlossSample::getGeometry() const { return dynamic_cast<const GlossGeometry&>(Sample::getGeometry()); }

// Casting a pointer yields null on a mismatch, so this can be asked without the exception that
// getGeometry throws.
bool GlossSample::hasGlossGeometry() const { return dynamic_cast<const GlossGeometry*>(&Sample::getGeometry()) != nullptr; }

ov::Image<float> GlossSample::getPreview() const {
    // Made before the empty check, so an unsuitable geometry throws even when there is no value to
    // show.
    const float factor = RadianceToGlossValue(getGeometry()).factor();
    ov::Image<float> preview(getValue());
    if (!preview.isEmpty()) {
        float* values = preview.data();
        const std::uint64_t count = ov::detail::checkedValueCount(preview.getDimensions());
        // A gloss value of 100 becomes 1.0 in the preview.
        for (std::uint64_t i = 0; i < count; ++i) values[i] = values[i] * factor / 100.0f;
    }
    return preview;
}

ov::not_null<std::shared_ptr<Sample>> GlossSample::clone() const {
    return ov::not_null<std::shared_ptr<Sample>>(std::make_shared<GlossSample>(*this));
}

ov::Spectrum getASTM_D523SystemResponse() {
    const ov::Spectrum illuminant = ov::getCIEIlluminantSpectrum(ov::CIEIlluminant::D65);
    const ov::Spectrum yBar = ov::getCIEXYZ_1931()[1];
    // The product pairs values by position, so y-bar is first brought onto the illuminant's
    // wavelengths.
    const ov::Spectrum resampledYBar = ov::resampled(yBar, illuminant.wavelengths);
    return resampledYBar * illuminant;
}

}  // namespace ov::measurement
