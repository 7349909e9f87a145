/*
 * Turns measured samples into the tuples the BRDF fits consume: converted channel values, their
 * mean, and the light and view directions. collectMeasurementTuples walks a whole measurement at
 * pixel (0, 0), undoing a clear coat through the refraction functions and gathering start values
 * and the highlight flag on the way; collectPixelTuples does the plain conversion for one pixel
 * across image samples. Both rest on transformValue, and in both a single failed conversion
 * empties the result, so a partial set is never returned.
 */
#include "processing/fitting/measurement_tuples.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "libs/color/color_transform.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/sample_conversion.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting {
namespace {

namespace m = ov::measurement;
using utils::Vector3f;

const Vector3f kUp{0.0f, 0.0f, 1.0f};

float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector comes back as it is, since dividing by its length would give NaN; the sum of light
// and view is zero when they are exactly opposite.
Vector3f normalizedOrSame(const Vector3f& v) {
    const float length = std::sqrt(dot(v, v));
    if (length == 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vector3f directionOf(const m::Geometry::SourcePtr& source) {
    const auto d = source->getDirectionSample().direction;
    return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
}

// The sample's values of one pixel in the target's channels; false when its colour spec has no
// transform to the target.
bool transformValue(const m::Sample& sample, const TargetColorSpec& target, std::size_t row, std::size_t column,
                    std::vector<float>& out) {
    const axf::resource::ColorSpecPtr source = axf::resource::colorSpecFromVariant(sample.getColorSpecification());
    const axf::resource::ColorTransformPtr transform = source->getTransformTo(*target, 1, 1);
    if (!transform) return false;
    const Eigen::RowVectorXf value = sample.getValue(row, column);
    const std::size_t in = static_cast<std::size_t>(value.size());
    // Sized by the target and not by the sample: a 31-value spectrum gives three values for a
    // three-channel target.
    out.assign(target->getNumChannels(), 0.0f);
    transform->apply(ov::StridedRange<const float*>{value.data(), in, value.data() + in},
                     ov::StridedOpenRange<float*>{out.data(), out.size()});
    return true;
}

void logConversionFailure() {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << L"failed to convert to target color space";
}

// Needs at least one value; an empty list would give 0 / 0, a NaN.
float meanOf(const std::vector<float>& values) {
    float sum = 0.0f;
    for (const float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

}  // namespace

// Throws where the tuple collectors log and return an empty list, so a caller needs no check of
// the result.
std::vector<float> convertSampleValue(const m::Sample& sample, const TargetColorSpec& target) {
    std::vector<float> values;
    if (!transformValue(sample, target, 0, 0, values))
        throw std::runtime_error("Cannot transform measurement data to target color space");
    return values;
}

bool fresnelRefraction(const Vector3f& n, const Vector3f& d, float a, float b, Vector3f& refracted, float& reflectance,
                       float& cosIncidence, float& cosTransmission) {
    const float ci = dot(n, d);
    const float r = a / b;
    // By Snell's law k is the squared cosine of the transmitted angle. It drops below zero only
    // when going into the lower index at a steep enough angle: from 1.5 into 1 at 60 degrees it is
    // 1 - 0.75 * 2.25 = -0.6875.
    const float k = 1.0f - (1.0f - ci * ci) * r * r;
    if (k < 0.0f) {
        reflectance = 1.0f;
        return true;
    }
    const float ct = std::sqrt(k);
    // One amplitude ratio per polarisation; the unpolarised reflectance is the mean of their
    // squares, so the order of the two does not matter. At normal incidence from 1 into 1.5 both
    // are -0.5 / 2.5, which gives 0.04.
    const float s = ct * a - ci * b, sSum = ct * a + ci * b;
    const float p = ci * a - ct * b, pSum = ci * a + ct * b;
    reflectance = (s * s / (sSum * sSum) + p * p / (pSum * pSum)) / 2.0f;
    // Taking this much of n away leaves a normal component of exactly -ct, so the result points to
    // the far side of the surface while its tangential part is d's scaled by r.
    const float along = r * ci + ct;
    refracted = {r * d[0] - along * n[0], r * d[1] - along * n[1], r * d[2] - along * n[2]};
    cosIncidence = ci;
    cosTransmission = ct;
    return false;
}

bool refractThroughInterface(const Vector3f& v, float a, float b, Vector3f& refracted) {
    const float r = a / b;
    const float k = 1.0f - (1.0f - v[2] * v[2]) * r * r;
    if (k < 0.0f) return true;
    refracted = {r * v[0], r * v[1], r * v[2] - (r * v[2] + std::sqrt(k))};
    return false;
}

Vector3f refractIntoCoating(const Vector3f& d, float index, bool keep, const Vector3f& n) {
    if (keep || index == 1.0f) return d;
    // An upright normal needs no frame, and one at or below the horizon is treated as upright.
    // With index 1.5, a direction 60 degrees from the normal, (0.866, 0, 0.5), becomes (0.577, 0,
    // 0.816), about 35 degrees from it.
    if (n == kUp || n[2] <= 0.0f) {
        Vector3f out = d;
        refractThroughInterface(d, 1.0f, index, out);
        out[2] = -out[2];
        return out;
    }
    // A frame around the tilted normal; the refraction itself works at z = 0.
    Vector3f t;
    const float e = n[0];
    // The tangent is normally the x axis with its part along n removed. For a normal almost
    // parallel to x next to nothing would remain to normalise, so a perpendicular is built
    // directly from two components of n.
    if (std::fabs(e) > 0.99999f) {
        if (std::fabs(n[0]) > std::fabs(n[1])) {
            const float l = std::sqrt(n[0] * n[0] + n[2] * n[2]);
            t = {-n[2] / l, 0.0f, n[0] / l};
        } else {
            const float l = std::sqrt(n[1] * n[1] + n[2] * n[2]);
            t = {0.0f, n[2] / l, -n[1] / l};
        }
    } else {
        t = normalizedOrSame({1.0f - e * n[0], -e * n[1], -e * n[2]});
    }
    // The cross product of n and t completes the frame. With n of unit length the three axes are
    // orthonormal, so dot products lead into the frame and the weighted sum of the axes at the end
    // leads back out.
    const Vector3f s = normalizedOrSame({n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]});
    const Vector3f local{dot(t, d), dot(s, d), dot(n, d)};
    Vector3f out = local;
    refractThroughInterface(local, 1.0f, index, out);
    out[2] = -out[2];
    return {out[0] * t[0] + out[1] * s[0] + out[2] * n[0], out[0] * t[1] + out[1] * s[1] + out[2] * n[1],
            out[0] * t[2] + out[1] * s[2] + out[2] * n[2]};
}

std::vector<Tuple> collectMeasurementTuples(const m::Measurement& measurement, const TargetColorSpec& target,
                                            float& diffuseStart, float& specularStart, bool& highlight,
                                            std::vector<float>* diffuseStartColor,
                                            std::vector<float>* specularStartColor, bool excludeNearSpecular,
                                            bool skipImageSamples, bool coat, float clearCoatIor,
                                            bool nonRefractiveCoat, std::vector<std::wstring>* names,
                                            TupleCounts* counts) {
    if (names) names->clear();
    TupleCounts ignored;
    // Counting is done even when the caller wants no counts, because withoutReading also steers
    // the loop and decides the result.
    TupleCounts& count = counts ? *counts : ignored;
    count = TupleCounts{};
    count.samples = measurement.getNumSamples();
    highlight = false;
    float nearSum = 0.0f, farSum = 0.0f;
    float nearCount = 0.0f, farCount = 0.0f;
    float peak = 0.0f;
    float smallestAngle = std::numeric_limits<float>::max();
    float largestHalfZ = std::numeric_limits<float>::min();

    std::vector<Tuple> tuples;
    std::vector<float> values;
    for (const m::Sample& sample : measurement) {
        if (skipImageSamples && sample.isSpatial()) {
            ++count.images;
            continue;
        }
        const m::Geometry& geometry = sample.getGeometry();
        const auto emitter = geometry.getEmitter(0, 0);
        Vector3f light = directionOf(emitter);
        Vector3f view = directionOf(geometry.getPickup(0, 0));

        float factor = 1.0f;
        if (coat) {
            if (clearCoatIor != 1.0f) {
                Vector3f unused;
                float rv = 0.0f, rl = 0.0f, ci = 0.0f, ct = 0.0f, ignored = 0.0f;
                fresnelRefraction(kUp, view, 1.0f, clearCoatIor, unused, rv, ignored, ignored);
                const bool lightReflected = fresnelRefraction(kUp, light, 1.0f, clearCoatIor, unused, rl, ci, ct);
                // A light totally reflected at a coat below index 1 has no transmission cosine.
                const float c = nonRefractiveCoat || lightReflected ? 1.0f : ct / ci;
                // The reading is divided by the coat's transmission for the light and for the
                // view, each floored at 0.05 so that neither can raise it more than 20 times near
                // grazing angles. The ratio ct / ci replaces the light cosine outside the coat by
                // the one inside. At normal incidence with index 1.5 both reflectances are 0.04
                // and the factor is 1 / 0.96 / 0.96, about 1.085.
                factor = c / std::clamp(1.0f - rl, 0.05f, 1.0f) / std::clamp(1.0f - rv, 0.05f, 1.0f);
                // A light below the surface has a negative ci and so a negative factor, which
                // would turn readings negative.
                if (factor < 0.0f) factor = 0.0f;
            }
            // Must follow the factor, which needs the directions outside the coat; from here on
            // light and view are those inside it.
            if (!nonRefractiveCoat) {
                light = refractIntoCoating(light, clearCoatIor, false, kUp);
                view = refractIntoCoating(view, clearCoatIor, false, kUp);
            }
        }

        const Vector3f half = normalizedOrSame({view[0] + light[0], view[1] + light[1], view[2] + light[2]});
        // Near means a half vector within about 8.1 degrees of the z axis. Mirror-side angles of
        // 30 and 15 degrees tilt it by 7.5 and count as near; 45 and 15 tilt it by 15 and do not.
        const bool near = half[2] >= 0.99f;
        if (near && excludeNearSpecular) {
            ++count.nearSpecular;
            continue;
        }

        // One sample that does not convert leaves no tuple; the rest are only counted, so that
        // the fit can say how many lack a reading, and change no output.
        if (!transformValue(sample, target, 0, 0, values)) {
            if (count.withoutReading++ == 0) logConversionFailure();
            continue;
        }
        if (count.withoutReading != 0) continue;
        if (factor != 1.0f)
            for (float& v : values) v *= factor;
        const float mean = meanOf(values);

        // The means of the two groups are compared after the loop: a near mean of 5 against a far
        // mean of 0.2 gives 25, above the limit of 20, and sets the highlight flag.
        if (near) {
            nearSum += mean;
            nearCount += 1.0f;
            if (mean > peak) peak = mean * m::RadianceToReflectanceFactor(*emitter).factor();
        } else {
            farSum += mean;
            farCount += 1.0f;
        }

        // A rounded dot of V = L can exceed 1, and the NaN of acos would never compare less.
        const float angle = std::acos(std::clamp(dot(view, light), -1.0f, 1.0f));
        // Only means below 1 may become start values. The comparisons are strict, so of equal
        // candidates the first sample wins; when no sample qualifies, the caller's start values
        // stay as they were passed in.
        if (mean < 1.0f) {
            if (angle < smallestAngle) {
                smallestAngle = angle;
                diffuseStart = mean;
                if (diffuseStartColor) *diffuseStartColor = values;
            }
            if (half[2] > largestHalfZ) {
                largestHalfZ = half[2];
                specularStart = mean;
                if (specularStartColor) *specularStartColor = values;
            }
        }

        Tuple tuple;
        tuple.value = mean;
        tuple.spectrum = values;
        tuple.viewDirection = view;
        tuple.lightDirection = light;
        tuples.push_back(std::move(tuple));
        if (names) names->push_back(sample.getName());
    }
    // On this path highlight is still false and kept still 0, but the start outputs may already
    // hold values from samples ahead of the first failure.
    if (count.withoutReading != 0) return {};
    // Without near samples the ratio is NaN and compares false.
    highlight = (nearSum / nearCount) / (farSum / farCount) > 20.0f || peak > 5.5f;
    count.kept = tuples.size();
    return tuples;
}

// Near-specular samples stay in the set here, and the start values and the highlight flag are
// computed but dropped.
brdffitting::BrdfInputTuples<float> makeTupleSamples(const m::Measurement& measurement, const TargetColorSpec& target,
                                                     float threshold, bool skipImageSamples, bool coat,
                                                     float clearCoatIor, bool nonRefractiveCoat,
                                                     std::vector<std::wstring>* names, TupleCounts* counts) {
    brdffitting::BrdfInputTuples<float> samples(threshold);
    float diffuseStart = 0.0f, specularStart = 0.0f;
    bool highlight = false;
    samples.setTuples(collectMeasurementTuples(measurement, target, diffuseStart, specularStart, highlight, nullptr,
                                               nullptr, false, skipImageSamples, coat, clearCoatIor,
                                               nonRefractiveCoat, names, counts));
    return samples;
}

bool pixelTuple(const m::Sample& sample, std::size_t row, std::size_t column, const TargetColorSpec& target,
                Tuple& tuple) {
    // The conversion comes first, so on failure the caller's tuple is left untouched. No coat
    // correction is applied to a pixel.
    if (!transformValue(sample, target, row, column, tuple.spectrum)) return false;
    const m::Geometry& geometry = sample.getGeometry();
    tuple.value = meanOf(tuple.spectrum);
    tuple.lightDirection = directionOf(geometry.getEmitter(row, column));
    tuple.viewDirection = directionOf(geometry.getPickup(row, column));
    return true;
}

std::vector<Tuple> collectPixelTuples(const std::vector<std::shared_ptr<const m::Sample>>& samples, std::size_t row,
                                      std::size_t column, const TargetColorSpec& target) {
    std::vector<Tuple> tuples;
    for (const auto& sample : samples) {
        if (!sample || !dynamic_cast<const m::BidirectionalImageGeometry*>(&sample->getGeometry())) continue;
        Tuple tuple;
        // An empty result can also mean that there was no bidirectional image sample; only the
        // failed conversion is logged.
        if (!pixelTuple(*sample, row, column, target, tuple)) {
            logConversionFailure();
            return {};
        }
        tuples.push_back(std::move(tuple));
    }
    return tuples;
}

}  // namespace KORVELT::fitting
