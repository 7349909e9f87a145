/*
 * Turns measured flake images into small residual patches in two stages. `extractFlakePatchData`
 * takes the spatial samples lit from a single direction, divides out the clear-coat transmission,
 * converts the colours, subtracts the channel means and files the residual under its geometry
 * name. `cutFlakePatches` then slides a window over one such group and keeps the windows that pass
 * its tests. NaN links the stages: excluded pixels carry it in the residual, and a window that
 * touches one is dropped.
 */
#include "processing/carpaint/flake_patches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/make_shared.hpp>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "libs/color/color_transform.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/carpaint/flake_image_operations.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

namespace m = ov::measurement;
using Vec3d = std::array<double, 3>;

// The defaults describe total reflection, so `refract` can return an empty value for it and the
// caller's transmission product becomes 0.
struct Refraction {
    Vec3d direction{};  // inside the coat, away from the surface; zero under total reflection
    double reflectance = 1.0;
};

// Snell's law and the Fresnel equations for a unit direction in a frame whose z axis is the
// surface normal; `eta` is the coat's index relative to the outside. The reflectance is the mean
// of both polarisations. At perpendicular incidence with eta 1.5, rs and rp are both -0.2, which
// gives 0.04.
Refraction refract(const Vec3d& d, double eta) {
    const double g = 1.0 / eta;
    const double k = 1.0 - (1.0 - d[2] * d[2]) * g * g;
    // `k` is the squared cosine inside the coat. It can be negative only for eta below 1: eta 0.5
    // with d[2] = 0.5 gives 1 - 0.75 * 4 = -2.
    if (k < 0.0) return {};
    const double c = std::sqrt(k);
    const double rs = (d[2] - eta * c) / (d[2] + eta * c);
    const double rp = (c - eta * d[2]) / (c + eta * d[2]);
    return {{g * d[0], g * d[1], c}, (rs * rs + rp * rp) / 2.0};
}

Vec3d normalized(const Vec3d& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is returned as it is, since dividing by its length would give NaN.
    if (length == 0.0) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Rounding can push the dot product of two unit vectors slightly past 1, where `acos` would return
// NaN.
double clampedAcos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

Vec3d directionOf(const m::geometry::SampleSource& source) {
    const auto d = source.getDirectionSample().direction;
    return {d(0, 0), d(1, 0), d(2, 0)};
}

std::array<float, 3> toFloat(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void warnSkipped(const std::wstring& geometry, const wchar_t* reason) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::warning))
        << L"Skipped flake image of geometry '" << geometry << L"': " << reason;
}

// The pixels (width x height x depth index) with a channel that is not a finite number.
std::vector<std::uint64_t> nonFinitePixels(const ov::Image<float>& image) {
    std::vector<std::uint64_t> found;
    const std::uint64_t channels = image.getChannels();
    const std::uint64_t pixels = image.getWidth() * image.getHeight() * image.getDepth();
    const float* v = image.data();
    for (std::uint64_t p = 0; p < pixels; ++p, v += channels)
        if (!std::all_of(v, v + channels, [](float value) { return std::isfinite(value); })) found.push_back(p);
    return found;
}

// Takes pixel indices as `nonFinitePixels` returns them and overwrites every channel of each, even
// if just one channel was not finite.
void setPixels(ov::Image<float>& image, const std::vector<std::uint64_t>& pixels, float value) {
    const std::uint64_t channels = image.getChannels();
    for (const std::uint64_t p : pixels) std::fill_n(image.data() + p * channels, channels, value);
}

}  // namespace

// An image without values counts as finite.
bool allFinite(const ov::Image<float>& image) {
    return std::all_of(image.data(), image.data() + image.getValueCount(),
                       [](float value) { return std::isfinite(value); });
}

// Appends to `groups` and `names`, which must come in with equal length because one index
// addresses both. The returned pair is the smallest and largest finite residual over all images
// used.
std::pair<float, float> extractFlakePatchData(const MeasurementList& measurements,
                                              const boost::shared_ptr<const axf::resource::ColorSpec>& target,
                                              float coatIor, std::vector<CarPaintPatchProcessingBase::PatchDataGroup>& groups,
                                              std::vector<std::wstring>& names, float imageScale, float& pixelsPerMM) {
    const std::uint64_t channels = target->getNumChannels();
    // The range starts inverted, so the first image replaces both ends. If no image contributes,
    // the pair is returned with its minimum above its maximum.
    float minimum = 3.4028235e38f;
    float maximum = -3.4028235e38f;
    for (const auto& measurement : measurements) {
        for (const m::Sample& sample : *measurement) {
            if (!sample.isSpatial()) continue;
            const m::Geometry& geometry = sample.getGeometry();
            const auto emitter = geometry.getEmitter();
            // The half vector below needs one definite light direction, so other kinds of emitters
            // are passed over without a warning.
            if (dynamic_cast<const m::geometry::SingleDirection*>(emitter.get().get()) == nullptr) continue;
            const Vec3d v = directionOf(*geometry.getPickup().get());
            const Vec3d l = directionOf(*emitter.get());

            utils::Texture<float> image(sample.getValue());
            image.rescale(imageScale, 1);

            const double spotWidth = sample.getMeasurementSpot().width;
            // Written as a negation so that a NaN width is skipped too; a plain `<= 0` would let
            // it through to the division below.
            if (!(spotWidth > 0.0)) {
                warnSkipped(geometry.getName(), L"its measurement spot has no width");
                continue;
            }
            const double eta = coatIor;
            const Refraction rv = refract(v, eta);
            const Refraction rl = refract(l, eta);
            // Total reflection (a coat index below 1) lets nothing through: the values would be
            // divided by zero.
            const double transmission = (1.0 - rl.reflectance) * (1.0 - rv.reflectance);
            if (!(transmission > 0.0)) {
                warnSkipped(geometry.getName(), L"total reflection in the clear coat");
                continue;
            }
            // The half vector is formed from the refracted directions, as the flakes lie beneath
            // the coat. `thetaF` is its angle to the surface normal, `thetaI` its angle to the
            // refracted light. With light along the normal and a refracted view at 20 degrees,
            // both are 10 degrees.
            const Vec3d h = normalized({rl.direction[0] + rv.direction[0], rl.direction[1] + rv.direction[1],
                                        rl.direction[2] + rv.direction[2]});
            const Vec3d tl = normalized(rl.direction);
            const double thetaF = clampedAcos(h[2]);
            const double thetaI = clampedAcos(tl[0] * h[0] + tl[1] * h[1] + tl[2] * h[2]);

            const auto source = axf::resource::colorSpecFromVariant(sample.getColorSpecification());
            const auto transform = source->getTransformTo(*target, 1, 1);
            if (!transform) throw std::runtime_error("No colour transform from the flake image into the target colour spec");

            // Undoes the loss at the coat surface on the way in and out. With eta 1.5 and both
            // directions perpendicular, the transmission is 0.96 * 0.96 = 0.9216, and the values
            // grow by about 1.085.
            image.scale(static_cast<float>(1.0 / transmission));
            const std::uint64_t width = image.getWidth(), height = image.getHeight();
            ov::Image<float> converted(ov::ImageDimensions(width, height, 1, channels));
            const std::uint64_t pixels = width * height;
            if (pixels > 0 && channels > 0)
                transform->apply({image.data(), static_cast<std::size_t>(image.getChannels()),
                                  image.data() + pixels * image.getChannels()},
                                 {converted.data(), static_cast<std::size_t>(channels)});

            // A pixel with a channel that is not a finite number would make its channel means, and
            // with them every residual value, NaN: it is left out of the means and the range, and
            // its residual stays NaN so that no patch is cut over it.
            const std::vector<std::uint64_t> nonFinite = nonFinitePixels(converted);
            // With every pixel excluded, the count that divides the channel sums would be 0.
            if (!nonFinite.empty() && nonFinite.size() == pixels) {
                warnSkipped(geometry.getName(), L"none of its pixels is a finite number");
                continue;
            }
            if (!nonFinite.empty()) {
                BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::warning))
                    << L"Left out " << nonFinite.size() << L" pixels of the flake image of geometry '"
                    << geometry.getName() << L"' that are not finite numbers";
                // Zeros add nothing to the channel sums, and `count` leaves the same pixels out.
                // With 2 of 100 pixels excluded, the sum of the other 98 is divided by 98.
                setPixels(converted, nonFinite, 0.0f);
            }
            // The width is read after `rescale`, so the density refers to the rescaled pixels: 512
            // pixels over a spot width of 16 give 32. Each image overwrites the value, and the
            // caller receives that of the last one used.
            pixelsPerMM = static_cast<float>(static_cast<double>(image.getWidth()) / spotWidth);

            auto data = boost::make_shared<CarPaintPatchProcessingBase::PatchData>();
            const ov::ChannelValues sums = converted.channelSum();
            std::vector<float> means(channels, 0.0f);
            float meanSum = 0.0f;
            const auto count = static_cast<float>(width * height * converted.getDepth() - nonFinite.size());
            for (std::uint64_t c = 0; c < channels && c < sums.size(); ++c) {
                means[c] = sums[c] / count;
                meanSum += means[c];
            }
            // Kept because the residual no longer shows how bright the image was;
            // `cutFlakePatches` uses it as the range floor of its drift test.
            data->meanValue = channels == 0 ? 0.0f : meanSum / static_cast<float>(channels);
            converted.subtractChannelValues(means.data());
            // The subtraction turned the placeholder zeros into minus the mean, which would pass
            // for real residuals. NaN has to be put back after it, and before the range is taken.
            setPixels(converted, nonFinite, std::numeric_limits<float>::quiet_NaN());

            const float* values = converted.data();
            const float* end = values + converted.getValueCount();
            const auto finite = [](float value) { return std::isfinite(value); };
            // Starting from the first finite value gives both extremes a real value, which is what
            // makes the `else if` below sufficient: a value cannot exceed the maximum and undercut
            // the minimum at once.
            values = std::find_if(values, end, finite);
            if (values != end) {
                float localMin = *values, localMax = *values;
                for (++values; values != end; ++values) {
                    const float value = *values;
                    if (!finite(value)) continue;
                    if (value > localMax)
                        localMax = value;
                    else if (value < localMin)
                        localMin = value;
                }
                minimum = std::min(minimum, localMin);
                maximum = std::max(maximum, localMax);
            }

            data->viewDirection = toFloat(v);
            data->lightDirection = toFloat(l);
            data->thetaF = static_cast<float>(thetaF);
            data->thetaI = static_cast<float>(thetaI);
            data->residual = utils::convertToHalfImage(converted);
            data->pixelRect = closedPixelRect(width, height);

            const std::wstring name = geometry.getName();
            // Samples with the same geometry name share a group, across measurements too. A new
            // name extends both lists together, which keeps their indices aligned.
            const auto known = std::find(names.begin(), names.end(), name);
            if (known != names.end()) {
                groups[static_cast<std::size_t>(known - names.begin())].push_back(data);
            } else {
                names.push_back(name);
                groups.push_back({data});
            }
        }
    }
    return {minimum, maximum};
}

// The corners are inclusive: a width of 512 ends at 511. An empty side has no last pixel and
// throws.
std::array<std::int64_t, 4> closedPixelRect(std::uint64_t width, std::uint64_t height) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("set cardinality of closed interval must not be less than 1");
    return {0, 0, static_cast<std::int64_t>(width) - 1, static_cast<std::int64_t>(height) - 1};
}

// Collects the accepted windows of all images in the group into one list, image by image and row
// by row. The list can be empty if every window is rejected or the images are too small.
std::deque<KORVELT::utils::Texture<float>> cutFlakePatches(
    const CarPaintPatchProcessingBase::PatchDataGroup& group, const FlakePatchSettings& settings,
    float contrastScale) {
    const std::int64_t w = settings.window;
    const std::int64_t s = settings.step;
    // A step of 0 (a patch size below 2) would never advance.
    if (w < 1 || s < 1) throw std::runtime_error("Flake patch window and step must be at least 1");

    std::deque<KORVELT::utils::Texture<float>> patches;
    for (const auto& data : group) {
        const ov::Image<float> image = data->residual.toFloatImage(ov::ValueCastType::Plain);
        const auto W = static_cast<std::int64_t>(image.getWidth());
        const auto H = static_cast<std::int64_t>(image.getHeight());
        const std::uint64_t C = image.getChannels();
        const auto uw = static_cast<std::uint64_t>(w);
        // Signed arithmetic matters here: an image smaller than the window gives a negative bound
        // and no pass, where unsigned values would wrap around. A height of 100 with window 32 and
        // step 16 starts at 0, 16, 32, 48 and 64; an image exactly as large as the window yields
        // nothing.
        for (std::int64_t y = 0; y < H - w; y += s) {
            for (std::int64_t x = 0; x < W - w; x += s) {
                KORVELT::utils::Texture<float> patch(uw, uw, 1, C);
                for (std::uint64_t py = 0; py < uw; ++py) {
                    const float* src = image.data() + ((static_cast<std::uint64_t>(y) + py) * image.getWidth() +
                                                       static_cast<std::uint64_t>(x)) * C;
                    std::copy(src, src + uw * C, patch.data() + py * uw * C);
                }
                // Over a pixel left out of its image's statistics (or one beyond half floats).
                if (!allFinite(patch)) continue;
                // Both tests rely on the minimum and maximum of the patch, which NaN would make
                // meaningless; the finiteness check has to come before them.
                if (texsynth::hasBrightClusters(patch, settings.brightFraction, settings.brightWindow,
                                                settings.brightNeighbourLimit))
                    continue;
                // Level 1 compares 3 x 3 blocks under the halved limit. Residuals scatter around
                // zero, so the mean brightness of the source image serves as the floor for their
                // range.
                if (texsynth::hasBlockVariation(patch, 1, data->meanValue, settings.uniformityFactor)) continue;
                // Contrast is applied after the tests, so that the residuals are judged on the
                // same scale as `meanValue` and the choice of windows does not depend on
                // `contrastScale`.
                for (std::uint64_t i = 0; i < patch.getValueCount(); ++i) patch.data()[i] *= contrastScale;
                patches.push_back(std::move(patch));
            }
        }
    }
    return patches;
}

}  // namespace KORVELT::fitting::carpaint::v2
