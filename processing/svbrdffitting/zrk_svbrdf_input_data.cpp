/*
 * Selects the spatial images of a measurement that have a bidirectional image geometry and answers
 * per-pixel questions about them: radiance, directions, colour space, weight and luminance
 * response. The constructor does all the preparation and fills several lists that share one index
 * per image; the query methods afterwards only read them. A query names an image, a pixel and a
 * colour type, and canDeliver decides whether that image can supply that type. Building a
 * spectralizer changes those answers, since trichromatic images then count as spectral ones.
 * Luminance and reconstructed spectra both pass through "XYZ,E", using the transform stored for
 * the image.
 */
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"

#include <cmath>
#include <stdexcept>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "axf/resource/spectral_projection.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/fitting/utils/measurement_spectra.h"
#include "processing/fitting/utils/spectralizer.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

namespace m = ov::measurement;
using ColorSpec = axf::resource::ColorSpec;

// The length is computed in double and narrowed to float at the end. A zero vector is returned
// unchanged, because dividing by its length would give NaN.
std::array<float, 3> directionOf(const m::Geometry::SourcePtr& source, bool normalize) {
    const auto d = source->getDirectionSample().direction;
    double x = d[0], y = d[1], z = d[2];
    if (normalize) {
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 0.0) {
            x /= length;
            y /= length;
            z /= length;
        }
    }
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// The ȳ row of "XYZ,E" at the wavelengths, as a column.
void luminanceResponse(const std::vector<float>& wavelengths, SvbrdfInputData<float>::ResponseMatrix& out) {
    // The cast yields null when the colour space is not of the non-spectral kind, so the test
    // below covers a wrong type as well as an absent projection.
    const auto* xyz = dynamic_cast<const axf::resource::NonSpectralColorSpec*>(ColorSpec::xyzEConst().get());
    if (xyz == nullptr || !xyz->getProjection() || !xyz->getProjection()->canonical)
        throw std::runtime_error("encountered invalid color space");
    const Eigen::VectorXf grid = Eigen::Map<const Eigen::VectorXf>(wavelengths.data(),
                                                                    static_cast<Eigen::Index>(wavelengths.size()));
    // Row 1 is the second of the X, Y, Z rows. Transposing it gives one weight per wavelength, so
    // 31 wavelengths produce a 31x1 matrix.
    const ov::SpectrumArray response = xyz->getProjection()->canonical->getObserverResponse(grid);
    out = response.values.row(1).transpose().cast<double>();
}

// A 3x1 column that keeps the second channel and drops the other two.
void trichromaticResponse(SvbrdfInputData<float>::ResponseMatrix& out) {
    out = Eigen::Vector3d(0.0, 1.0, 0.0);
}

[[noreturn]] void throwNoSample() { throw std::runtime_error("there is no sample for the given color index!"); }
[[noreturn]] void throwInvalidLightType() { throw std::runtime_error("invalid light type"); }

bool isKnownLightType(LightType type) {
    return type == LightType::AllLights || type == LightType::DirectionalLight || type == LightType::SecondaryLight;
}

// The affine map of a correction mode from the image mean m to the reference s, or nothing when
// the mode's arithmetic breaks down (a zero mean or reference would fill the image with inf or
// NaN: such an image is better left as measured).
std::optional<Eigen::Matrix4d> correctionMatrix(ColorCorrectionMode mode, const Eigen::Vector3d& s,
                                                const Eigen::Vector3d& mean) {
    // Starting from identity means that a mode without a case of its own leaves the pixels
    // unchanged.
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    switch (mode) {
        case ColorCorrectionMode::DampedRotationScale: {
            const double ms = mean.norm();
            // Written as a negated comparison so that a NaN norm is rejected along with zero.
            if (!(ms > 0.0)) return std::nullopt;
            // The rotation stays identity when the reference is black or already parallel to the
            // mean; only the scale then acts.
            Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
            const double ss = s.norm();
            if (ss > 0.0) {
                // Rounding can push the dot product of two unit vectors slightly past 1, where
                // acos would return NaN.
                const double cosine = std::clamp(mean.normalized().dot(s.normalized()), -1.0, 1.0);
                const double angle = std::acos(cosine);
                // Parallel and opposite vectors have a cross product near zero, which gives no
                // usable rotation axis, so both cases skip the rotation.
                if (std::abs(std::abs(cosine) - 1.0) > 1e-5 && angle >= 1e-5)
                    rotation = Eigen::AngleAxisd(angle, mean.cross(s).normalized()).toRotationMatrix();
            }
            // The brightness moves 60 percent of the way to the reference. With ms = 0.4 and ss =
            // 0.5, k is 0.4 + 0.6 * 1.25 = 1.15, so a mean parallel to the reference grows from
            // 0.4 to 0.46.
            const double k = 0.4 + 0.6 * ss / ms;
            // The hue turn is damped as well: nine tenths of the full rotation are mixed with one
            // tenth of the unrotated colour.
            matrix.topLeftCorner<3, 3>() = k * (0.1 * Eigen::Matrix3d::Identity() + 0.9 * rotation);
            break;
        }
        // Gives the mean the channel proportions of the reference but keeps its own channel sum.
        // For s = (0.2, 0.4, 0.2) and mean = (0.4, 0.4, 0.4), scale is 1.2 / 0.8 = 1.5 and the
        // gains are 0.75, 1.5 and 0.75. The corrected mean is (0.3, 0.6, 0.3), whose sum is still
        // 1.2.
        case ColorCorrectionMode::ChromaticGain: {
            const double scale = mean.sum() / s.sum();
            for (int c = 0; c < 3; ++c) matrix(c, c) = s[c] / mean[c] * scale;
            break;
        }
        // A pure translation that puts the image mean exactly on the reference. The linear part
        // stays identity, so differences between pixels are kept.
        case ColorCorrectionMode::Offset:
            matrix.topRightCorner<3, 1>() = s - mean;
            break;
        default:
            break;
    }
    // ChromaticGain has no guard of its own: a zero channel in the mean, or a zero reference sum,
    // turns up here as inf or NaN.
    if (!matrix.allFinite()) return std::nullopt;
    return matrix;
}

// The spot reference of an image: the first uniform spectral reflectance sample of its geometry.
std::shared_ptr<const m::ReflectanceSample> spotReference(const m::Measurement& measurement, const m::Sample& image) {
    // Image and spot are paired by geometry name alone. If several candidates qualify, the first
    // one returned wins.
    for (const auto& candidate : measurement.getSamplesByGeometryName(image.getGeometry().getName())) {
        auto reflectance = std::dynamic_pointer_cast<const m::ReflectanceSample>(candidate.get());
        // The image shares the geometry name, so the spatial test is what keeps it from being
        // chosen as its own reference.
        if (reflectance && reflectance->isSpectral() && reflectance->isUniform() && !reflectance->isSpatial())
            return reflectance;
    }
    return nullptr;
}

}  // namespace

// The order of the steps matters. Colour specifications and transforms must be stored before
// correctColors uses them, and the spectralizer's wavelengths must be set before the spectral
// images narrow them. Each image takes the same position in samples, sampleColorSpecs,
// toXyzTransforms and directions, so no step may drop or reorder an entry later.
ZRKSvbrdfInputData<float>::ZRKSvbrdfInputData(const m::Measurement& measurement, ZRKSvbrdfInputOptions options) {
    for (const auto& sample : measurement.getSamples()) {
        if (sample->isSpatial() && dynamic_cast<const m::BidirectionalImageGeometry*>(&sample->getGeometry()) != nullptr)
            samples.push_back(sample.get());
    }

    // The first image sets the size and each later one must match it exactly, millimetres
    // included, with no tolerance. One width and height then serve the bounds checks for all
    // images.
    bool sized = false;
    for (const auto& sample : samples) {
        const std::shared_ptr<const m::ImageGeometry> geometry =
            m::sharedGeometryCast<m::ImageGeometry>(sample->getGeometry());
        const auto pixels = geometry->getSizePixel();
        const auto mm = geometry->getSizeMM();
        if (!sized) {
            width = pixels.width;
            height = pixels.height;
            widthMM = mm.width;
            heightMM = mm.height;
            sized = true;
        } else if (pixels.width != width || pixels.height != height || mm.width != widthMM || mm.height != heightMM) {
            throw std::runtime_error(
                "unsupported measurement: spatial samples must have identical size (in pixel and mm)");
        }
    }
    if (!sized) throw std::runtime_error("unsupported measurement: no spatial samples");

    bool trichromaticImages = false;
    for (const auto& sample : samples) {
        // Emplacing a colour specification that the set already holds returns the existing record,
        // so images with equal specifications share one colour space and one transform.
        const auto inserted =
            colorSpecs.emplace(axf::resource::colorSpecFromVariant(sample->getColorSpecification()));
        const brdffitting::InputColorSpace& record = *inserted.first;
        // Testing only new records is enough, because a repeated specification was already
        // examined when it first went in.
        if (inserted.second && !record.colorSpec->isSpectral()) trichromaticImages = true;
        if (!record.toXyz) throw std::runtime_error("encountered invalid color space");
        sampleColorSpecs.push_back(record.colorSpec);
        toXyzTransforms.push_back(record.toXyz);
    }

    // Spectral images need no reconstruction, so a purely spectral measurement gets no
    // spectralizer even when the option is set.
    if (trichromaticImages && options.spectral) {
        const std::optional<ov::SpectrumArray> spectra = utils::resampleMeasurementSpectra(measurement);
        if (!spectra || spectra->getSpectrumCount() == 0)
            throw std::runtime_error(
                "unsupported measurement for spectralization / spectral fit: the measurement has no uniform spectral "
                "samples, and its image samples are not all spectral either");
        // From here on a non-null spectralizer is also the switch that canDeliver reads:
        // trichromatic images become available as spectra and stop being available as trichromatic
        // values.
        spectralizer = std::make_unique<utils::LookupSpectralizer>(*spectra);
        wavelengths = std::vector<float>(spectra->wavelengths.data(),
                                         spectra->wavelengths.data() + spectra->wavelengths.size());
    }

    // Any mode other than None enters the correction. Identity therefore still rebuilds the images
    // from reflectance factors, with a round trip through "XYZ,E".
    if (dynamic_cast<const m::ZRKxDeviceDescription*>(&measurement.getInstrument()) != nullptr && trichromaticImages &&
        options.colorCorrection != ColorCorrectionMode::None)
        correctColors(measurement, options.colorCorrection);

    // Reduces the wavelengths to those shared by the spectral images and, if there is one, the
    // spectralizer. With neither present the member stays unset, which getSpectralResponse reports
    // as an error.
    for (const brdffitting::InputColorSpace& record : colorSpecs) {
        const auto* spectral = dynamic_cast<const axf::resource::SpectralColorSpec*>(record.colorSpec.get());
        if (spectral == nullptr) continue;
        if (!wavelengths) {
            wavelengths = spectral->getWavelengths();
            continue;
        }
        const Eigen::VectorXf current =
            Eigen::Map<const Eigen::VectorXf>(wavelengths->data(), static_cast<Eigen::Index>(wavelengths->size()));
        const Eigen::VectorXf common = ov::getCommonWavelengths(current, spectral->wavelengthVector());
        wavelengths = std::vector<float>(common.data(), common.data() + common.size());
    }

    // The pickup gives the view direction with its stored length, while the emitter gives the
    // light direction scaled to unit length.
    for (const auto& sample : samples)
        directions.push_back({directionOf(sample->getGeometry().getPickup(), false),
                              directionOf(sample->getGeometry().getEmitter(), true)});
}

// Defined here because the header only forward-declares LookupSpectralizer, and unique_ptr needs
// the complete type to delete it.
ZRKSvbrdfInputData<float>::~ZRKSvbrdfInputData() = default;

// Per image: convert the spot value and the pixels to "XYZ,E", fit the affine map from the image
// mean to the spot, apply it, convert back and replace the entry in samples. The measurement
// itself is not modified. An image that is skipped keeps its entry.
void ZRKSvbrdfInputData<float>::correctColors(const m::Measurement& measurement, ColorCorrectionMode mode) {
    const ColorSpecPtr& xyz = ColorSpec::xyzEConst();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto* image = dynamic_cast<const m::ReflectanceSample*>(samples[i].get());
        if (image == nullptr) continue;
        const std::shared_ptr<const m::ReflectanceSample> reference = spotReference(measurement, *image);
        // Without a reference the image stays as measured, so the per-sample lists stay aligned.
        if (!reference) continue;

        // The reference is uniform, so its value at (0, 0) stands for the whole sample.
        const Eigen::RowVectorXf spot = reference->getValueAsReflectanceFactor(0, 0);
        const auto spotTransform =
            axf::resource::colorSpecFromVariant(reference->getColorSpecification())->getTransformTo(*xyz, 1, 1);
        if (!spotTransform) throw std::runtime_error("encountered invalid color space");
        std::array<float, 3> spotXyz{};
        spotTransform->apply(ov::StridedRange<const float*>{spot.data(), static_cast<std::size_t>(spot.size()),
                                                            spot.data() + spot.size()},
                             ov::StridedOpenRange<float*>{spotXyz.data(), 3});
        const Eigen::Vector3d s(spotXyz[0], spotXyz[1], spotXyz[2]);

        ov::Image<float> factors = image->getValueAsReflectanceFactor();
        // The loops below step through the buffer three floats at a time, so another channel count
        // would misread the pixels.
        if (factors.getChannels() != 3)
            throw std::invalid_argument("number of elements between begin and end do not match Matrix dimension");
        const std::uint64_t pixels = factors.getWidth() * factors.getHeight() * factors.getDepth();
        const std::uint64_t count = pixels * 3;
        const ov::ColorTransform& forward = *toXyzTransforms[i];
        // Source and destination are the same buffer; from here to the inverse transform, factors
        // holds XYZ values.
        forward.apply(ov::StridedRange<const float*>{factors.data(), 3, factors.data() + count},
                      ov::StridedOpenRange<float*>{factors.data(), 3});
        // Summed in double, because adding up a large image in float would lose the small
        // contributions.
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        for (std::uint64_t p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c) sum[c] += factors.data()[p * 3 + c];
        // An image without pixels keeps the zero sum instead of dividing by zero.
        const Eigen::Vector3d mean = pixels > 0 ? Eigen::Vector3d(sum / static_cast<double>(pixels)) : sum;

        const std::optional<Eigen::Matrix4d> matrix = correctionMatrix(mode, s, mean);
        if (!matrix) continue;
        const Eigen::Matrix3f linear = matrix->topLeftCorner<3, 3>().cast<float>();
        const Eigen::Vector3f offset = matrix->topRightCorner<3, 1>().cast<float>();
        for (std::uint64_t p = 0; p < pixels; ++p) {
            // The map writes straight into the image buffer. Eigen evaluates the matrix product
            // into a temporary first, so pixel can stand on both sides of the assignment.
            Eigen::Map<Eigen::Vector3f> pixel(factors.data() + p * 3);
            pixel = linear * pixel + offset;
        }
        // The new sample keeps the old colour specification, so its values must return to that
        // space. This also keeps sampleColorSpecs[i] and toXyzTransforms[i] valid for it.
        const auto inverse = toXyzTransforms[i]->getInverse(toXyzTransforms[i]);
        if (!inverse) throw std::runtime_error("encountered invalid color space");
        inverse->apply(ov::StridedRange<const float*>{factors.data(), 3, factors.data() + count},
                       ov::StridedOpenRange<float*>{factors.data(), 3});

        const auto geometry = m::sharedGeometryCast<m::ImageGeometry>(image->getGeometry());
        samples[i] = m::ReflectanceSample::fromReflectanceFactor(std::move(factors), image->getColorSpecification(),
                                                                 ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry))
                         .get();
    }
}

// Each image has one directional light, so AllLights and DirectionalLight give the same count.
std::uint64_t ZRKSvbrdfInputData<float>::getNumSamples(LightType lightType) const {
    switch (lightType) {
        case LightType::AllLights:
        case LightType::DirectionalLight: return samples.size();
        case LightType::SecondaryLight: return 0;
    }
    // Reached only by a value outside the enumeration; the helper never returns, so no return
    // value is needed.
    throwInvalidLightType();
}

// The caller must have checked the sample index. For a trichromatic image, Spectral is true only
// with a spectralizer and Trichromatic only without one, so it is never offered as both.
bool ZRKSvbrdfInputData<float>::canDeliver(std::size_t sample, ColorType colorType) const {
    const m::Sample& s = *samples[sample];
    switch (colorType) {
        case ColorType::Unspecific:
        case ColorType::Luminance: return true;
        case ColorType::Spectral: return sampleColorSpecs[sample]->isSpectral() || (spectralizer && s.isTrichromatic());
        case ColorType::Trichromatic: return s.isTrichromatic() && !spectralizer;
    }
    throw std::runtime_error("invalid color type");
}

// The last parameter, skipExcluded in the header, has no effect here. With three trichromatic
// images and a spectralizer, Spectral counts 3 and Trichromatic counts 0.
std::uint64_t ZRKSvbrdfInputData<float>::getNumValidSamples(ColorType colorType, LightType lightType, bool) const {
    if (!isKnownLightType(lightType)) throwInvalidLightType();
    if (lightType == LightType::SecondaryLight) return 0;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) count += canDeliver(i, colorType) ? 1 : 0;
    return count;
}

// These are the colour spaces of the images themselves; the spectralizer's colour space is not
// added.
void ZRKSvbrdfInputData<float>::getColorSpecs(ColorSpaceSet& out) const { out = colorSpecs; }

// The sample range is tested before canDeliver, which indexes without a check. Flags pass when
// they are zero or have bit 0 set: 3 passes, 2 does not. An unknown light type raises an exception
// from getNumSamples once the pixel position has passed.
bool ZRKSvbrdfInputData<float>::isValid(const SampleIndex& index, std::uint64_t flags) const {
    return index.x < width && index.y < height && index.sample < getNumSamples(index.lightType) && index.light == 0 &&
           (flags == 0 || (flags & 1) != 0) && canDeliver(static_cast<std::size_t>(index.sample), index.colorType);
}

// AllLights answers false, although it covers the same images as DirectionalLight.
bool ZRKSvbrdfInputData<float>::isDirectional(const SampleIndex& index) const {
    return index.lightType == LightType::DirectionalLight;
}

// The shared bounds check. Several methods call it only for its exception, before they index the
// parallel lists.
const m::Sample& ZRKSvbrdfInputData<float>::sampleAt(const SampleIndex& index) const {
    if (index.sample >= samples.size()) throw std::out_of_range("sample index out of range");
    return *samples[static_cast<std::size_t>(index.sample)];
}

std::uint64_t ZRKSvbrdfInputData<float>::getNumChannels(const SampleIndex& index) const {
    switch (index.colorType) {
        case ColorType::Unspecific: throw std::runtime_error("cannot obtain radiance for unspecific color type");
        case ColorType::Spectral: {
            sampleAt(index);
            const auto sample = static_cast<std::size_t>(index.sample);
            if (!canDeliver(sample, ColorType::Spectral)) throwNoSample();
            if (sampleColorSpecs[sample]->isSpectral()) return sampleColorSpecs[sample]->getNumChannels();
            // The spectralizer cannot be null here: canDeliver accepted an image that is not
            // spectral itself, which requires one.
            return spectralizer->getColorSpec()->getNumChannels();
        }
        case ColorType::Trichromatic:
            sampleAt(index);
            if (!canDeliver(static_cast<std::size_t>(index.sample), ColorType::Trichromatic)) throwNoSample();
            return 3;
        // Luminance is one value for whatever image is asked for, so the sample index is not
        // checked.
        case ColorType::Luminance: return 1;
    }
    throw std::runtime_error("the given sample index does not have a valid color type");
}

// One direction serves the whole image, so the pixel position is neither used nor checked.
SvbrdfInputData<float>::Vector3 ZRKSvbrdfInputData<float>::getViewDirection(const SampleIndex& index, bool) const {
    sampleAt(index);
    return directions[static_cast<std::size_t>(index.sample)].view;
}

void ZRKSvbrdfInputData<float>::getLights(const SampleIndex& index, LightList<float>& lights, bool) const {
    sampleAt(index);
    // Callers may reuse the list, so earlier entries are removed before the single light of
    // intensity 1 is added.
    lights.clear();
    lights.directions.push_back(directions[static_cast<std::size_t>(index.sample)].light);
    lights.intensities.push_back(1.0f);
}

void ZRKSvbrdfInputData<float>::readPixel(const SampleIndex& index, std::vector<float>& values) const {
    const m::Sample& sample = sampleAt(index);
    // This must come before the row flip. With height 4, y = 0 reads row 3, but y = 4 would make
    // the unsigned expression 4 - 1 - 4 wrap to a huge row number.
    if (index.x >= width || index.y >= height) throw std::out_of_range("pixel index out of range");
    // Pixel rows count from the bottom, image rows from the top.
    const Eigen::RowVectorXf pixel =
        sample.getValue(static_cast<std::size_t>(height - 1 - index.y), static_cast<std::size_t>(index.x));
    values.assign(pixel.data(), pixel.data() + pixel.size());
}

std::array<float, 3> ZRKSvbrdfInputData<float>::toXyz(std::size_t sample, const std::vector<float>& values) const {
    std::array<float, 3> xyz{};
    const ov::ColorTransform& transform = *toXyzTransforms[sample];
    // The transform works on raw ranges and the result has room for exactly three floats, so both
    // channel counts are verified first.
    if (transform.getInputChannelCount() != values.size() || transform.getOutputChannelCount() != 3)
        throw std::invalid_argument("number of elements between begin and end do not match Matrix dimension");
    transform.apply(ov::StridedRange<const float*>{values.data(), values.size(), values.data() + values.size()},
                    ov::StridedOpenRange<float*>{xyz.data(), 3});
    return xyz;
}

// Spectral and trichromatic requests throw when canDeliver refuses the image. The output vector is
// overwritten, and its size then depends on the colour type and the image.
void ZRKSvbrdfInputData<float>::getRadiance(const SampleIndex& index, std::vector<float>& values) const {
    switch (index.colorType) {
        case ColorType::Unspecific: throw std::runtime_error("cannot obtain radiance for unspecific color type");
        case ColorType::Spectral:
        case ColorType::Trichromatic: {
            sampleAt(index);
            const auto sample = static_cast<std::size_t>(index.sample);
            if (!canDeliver(sample, index.colorType)) throwNoSample();
            readPixel(index, values);
            // A trichromatic image reaches this point only when a spectralizer exists. The pixel
            // goes to "XYZ,E" and is replaced by the spectrum reconstructed from it.
            if (index.colorType == ColorType::Spectral && !sampleColorSpecs[sample]->isSpectral())
                values = spectralizer->spectralize(toXyz(sample, values));
            return;
        }
        case ColorType::Luminance: {
            const auto sample = static_cast<std::size_t>(index.sample);
            // This call also validates the sample index, so it has to precede the direct access to
            // samples below.
            readPixel(index, values);
            // An integral sample needs no colour conversion; its first value is taken as the
            // luminance.
            if (samples[sample]->isIntegral()) {
                values.resize(1);
                return;
            }
            ResponseMatrix response;
            trichromaticResponse(response);
            if (response.rows() != 3 || response.cols() != 1)
                throw std::invalid_argument("Dynamic Eigen Matrix dimensions do not match the conversion template");
            // Works for spectral and trichromatic images alike, since each has its own transform.
            // With the weights (0, 1, 0), an XYZ of (0.3, 0.5, 0.2) gives 0.5.
            const std::array<float, 3> xyz = toXyz(sample, values);
            double y = 0.0;
            for (int c = 0; c < 3; ++c) y += xyz[c] * response(c, 0);
            values.assign(1, static_cast<float>(y));
            return;
        }
    }
    throw std::runtime_error("the given sample index does not have a valid color type");
}

// Reports an unusable request with a null pointer where getRadiance would throw. Luminance has no
// colour specification and also gives null.
SvbrdfInputData<float>::ColorSpecPtr ZRKSvbrdfInputData<float>::getColorSpec(const SampleIndex& index) const {
    if (index.sample >= samples.size() || index.colorType == ColorType::Luminance) return {};
    const auto sample = static_cast<std::size_t>(index.sample);
    switch (index.colorType) {
        case ColorType::Unspecific:
        case ColorType::Spectral:
        case ColorType::Trichromatic:
            if (!canDeliver(sample, index.colorType)) return {};
            // Must match what getRadiance delivers: reconstructed spectra are described by the
            // spectralizer's colour space, not by that of the image. Unspecific requests follow
            // the same rule.
            if (spectralizer && samples[sample]->isTrichromatic()) return spectralizer->getColorSpec();
            return sampleColorSpecs[sample];
        default: return {};
    }
}

// The weight is all or nothing: 1 for an image that can deliver the colour type, and 0 otherwise,
// including for a sample index out of range.
float ZRKSvbrdfInputData<float>::getWeight(const SampleIndex& index) const {
    if (index.sample >= samples.size()) return 0.0f;
    switch (index.colorType) {
        case ColorType::Unspecific:
        case ColorType::Spectral:
        case ColorType::Trichromatic:
        case ColorType::Luminance: return canDeliver(static_cast<std::size_t>(index.sample), index.colorType) ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// Yields a column of luminance weights, one per channel. For spectra these belong to the common
// wavelength list, not to a particular image.
void ZRKSvbrdfInputData<float>::getSpectralResponse(ColorType colorType, ResponseMatrix& response) const {
    switch (colorType) {
        case ColorType::Unspecific:
            throw std::runtime_error("cannot obtain spectral response for unspecific color type");
        case ColorType::Spectral:
            // The list is unset when there are only trichromatic images and no spectralizer, and
            // it can be empty when the spectral images share no wavelength.
            if (!wavelengths || wavelengths->empty())
                throw std::runtime_error("cannot obtain spectral response for the given color type");
            luminanceResponse(*wavelengths, response);
            return;
        case ColorType::Trichromatic: trichromaticResponse(response); return;
        case ColorType::Luminance: response = Eigen::MatrixXd::Constant(1, 1, 1.0); return;
    }
    throw std::runtime_error("invalid color type");
}

// For spectra the weights follow the image's own wavelengths, so they fit the length of its
// getRadiance result. An image with 31 wavelengths gets 31 weights even if only 20 are common to
// all images.
void ZRKSvbrdfInputData<float>::getSampleSpectralResponse(const SampleIndex& index, ResponseMatrix& response) const {
    if (index.colorType != ColorType::Spectral) {
        getSpectralResponse(index.colorType, response);
        return;
    }
    const ColorSpecPtr spec = index.sample < samples.size() ? getColorSpec(index) : ColorSpecPtr();
    const auto* spectral = dynamic_cast<const axf::resource::SpectralColorSpec*>(spec.get());
    // An index out of range, or an image that cannot deliver spectra, gives a null specification;
    // the cast passes null on and the request ends here.
    if (spectral == nullptr || spectral->getNumChannels() == 0)
        throw std::runtime_error("cannot obtain spectral response for the given color type");
    luminanceResponse(spectral->getWavelengths(), response);
}

}  // namespace KORVELT::fitting::svbrdffitting
