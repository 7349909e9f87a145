#include "libs/measurement/geometry/sample_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/geometry/detail/random_engines.h"

namespace ov::measurement::geometry {

using measurement::detail::clampUnit;
using measurement::detail::dot;
using measurement::detail::pi;
using measurement::detail::toDegrees;
using measurement::detail::toRadians;
using measurement::detail::Vector3;

SampleSource::~SampleSource() = default;

std::vector<SampleSource::DirectionSample> SampleSource::getDirectionSamples(std::size_t n) const {
    return getDirectionSamples(n, detail::sampleSourceEngine());
}

SampleSource::DirectionSample SampleSource::getDirectionSample() const {
    return getDirectionSample(detail::sampleSourceEngine());
}

SampleSource::DirectionSample SampleSource::getDirectionSample(std::mt19937& engine) const {
    const auto samples = getDirectionSamples(1, engine);
    if (samples.empty()) throw std::out_of_range("no direction sample");
    return samples.front();
}

ov::MatrixT<double, 2, 1> SampleSource::sampleDisk(double radius, std::mt19937& engine) {
    const double s = std::sqrt(detail::uniform(engine)) * radius;
    const double phi = 2.0 * pi * detail::uniform(engine);
    return ov::MatrixT<double, 2, 1>(s * std::cos(phi), s * std::sin(phi));
}

// --- SingleDirection

SingleDirection::SingleDirection(const Vector3& direction) : direction_(direction) {}

SingleDirection::SingleDirection(double thetaDeg, double phiDeg)
    : direction_(measurement::detail::fromPolar(toRadians(thetaDeg), toRadians(phiDeg))) {}

SingleDirection::SingleDirection(const serialization::UnarchivingKey&) {}

std::vector<SampleSource::DirectionSample> SingleDirection::getDirectionSamples(std::size_t, std::mt19937&) const {
    return {DirectionSample{direction_, 1.0}};
}

SampleSource::DirectionSample SingleDirection::getDirectionSample() const { return DirectionSample{direction_, 1.0}; }

double SingleDirection::getIdealLambertianRadiantFlux() const { return direction_[2] / pi; }

// --- IdealAnnularIllumination

IdealAnnularIllumination::IdealAnnularIllumination(double inclinationDeg) : inclination_(toRadians(inclinationDeg)) {}

IdealAnnularIllumination::IdealAnnularIllumination(const serialization::UnarchivingKey&) {}

double IdealAnnularIllumination::getInclination() const { return std::fmod(toDegrees(inclination_), 360.0); }

std::vector<SampleSource::DirectionSample> IdealAnnularIllumination::getDirectionSamples(std::size_t n,
                                                                                          std::mt19937& engine) const {
    std::vector<DirectionSample> samples;
    if (n == 0) return samples;
    samples.reserve(n);
    const double weight = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phi = 2.0 * pi * detail::uniform(engine);
        samples.push_back({measurement::detail::fromPolar(inclination_, phi), weight});
    }
    return samples;
}

double IdealAnnularIllumination::getIdealLambertianRadiantFlux() const { return std::cos(inclination_) / pi; }

// --- IdealDiffuseIllumination

IdealDiffuseIllumination::DirectionCone::DirectionCone(const Vector3& centralDirection, double apexAngleDeg)
    : centralDirection_(centralDirection), cosHalfApex_(std::cos(apexAngleDeg * 0.5 / 180.0 * pi)) {}

IdealDiffuseIllumination::DirectionCone::DirectionCone(const serialization::UnarchivingKey&) {}

double IdealDiffuseIllumination::DirectionCone::getApexAngle() const {
    return 2.0 * std::fmod(toDegrees(std::acos(cosHalfApex_)), 360.0);
}

bool IdealDiffuseIllumination::DirectionCone::inCone(const Vector3& v) const {
    return dot(centralDirection_, v) > cosHalfApex_;
}

double IdealDiffuseIllumination::DirectionCone::axisLength(const Vector3& axis) {
    // Scaled by the largest component first, so that no square overflows or underflows.
    const double largest = std::max({std::abs(axis[0]), std::abs(axis[1]), std::abs(axis[2])});
    if (!(largest > 0.0) || !std::isfinite(largest)) return largest;
    return largest * measurement::detail::norm(Vector3(axis[0] / largest, axis[1] / largest, axis[2] / largest));
}

bool IdealDiffuseIllumination::DirectionCone::coversUpperHemisphere() const {
    // Nothing assumes a unit axis: with u the axis divided by its length L, a direction v is
    // excluded when u . v > cosine / L. The smallest u . v over the closed upper hemisphere is
    // at -u when that lies in the hemisphere, else on the horizon. A cone that leaves only a
    // sliver below 1e-6 of it (an apex of 180 degrees around the normal leaves the horizon
    // alone) counts as covering it.
    const double length = axisLength(centralDirection_);
    if (!std::isfinite(length)) return true;
    if (length == 0.0) return cosHalfApex_ < 0.0;  // every dot product is 0
    const Vector3 u(centralDirection_[0] / length, centralDirection_[1] / length, centralDirection_[2] / length);
    const double smallest = u[2] <= 0.0 ? -1.0 : -std::sqrt(u[0] * u[0] + u[1] * u[1]);
    return smallest > cosHalfApex_ / length - 1e-6;
}

IdealDiffuseIllumination::IdealDiffuseIllumination(Orientation hemisphere, const std::optional<DirectionCone>& excluded)
    : hemisphere_(hemisphere), excluded_(excluded) {
    if (excluded_ && excluded_->coversUpperHemisphere())
        throw std::invalid_argument("the excluded cone covers every direction of the hemisphere");
}

IdealDiffuseIllumination::IdealDiffuseIllumination(const serialization::UnarchivingKey&) {}

IdealDiffuseIllumination::DirectionCone IdealDiffuseIllumination::getExcludedDirectionCone() const {
    if (excluded_) return *excluded_;
    DirectionCone none;
    none.centralDirection_ = Vector3(0.0, 0.0, 1.0);
    none.cosHalfApex_ = 1.0;
    return none;
}

bool IdealDiffuseIllumination::directionExcluded(const Vector3& v) const {
    return excluded_ && dot(excluded_->getCentralDirection(), v) > excluded_->cosHalfApex_;
}

std::vector<SampleSource::DirectionSample> IdealDiffuseIllumination::getDirectionSamples(std::size_t n,
                                                                                          std::mt19937& engine) const {
    std::vector<DirectionSample> samples;
    if (n == 0) return samples;
    // Rejection sampling would never end; an archive can carry such a cone.
    if (excluded_ && excluded_->coversUpperHemisphere())
        throw std::invalid_argument("the excluded cone covers every direction of the hemisphere");
    samples.reserve(n);
    const double weight = 1.0 / static_cast<double>(n);
    // A cone that passes the check above may still leave a sliver that uniform draws almost
    // never hit; a run of misses this long ends the sampling instead of spinning.
    constexpr std::size_t maximumMissesInARow = 1000000;
    std::size_t misses = 0;
    while (samples.size() < n) {
        const double z = detail::uniform(engine);
        const double r = std::sqrt(std::max(1.0 - z * z, 0.0));
        const double phi = 2.0 * pi * detail::uniform(engine);
        const Vector3 v(r * std::cos(phi), r * std::sin(phi), z);
        if (directionExcluded(v)) {
            if (++misses == maximumMissesInARow)
                throw std::runtime_error("the excluded cone leaves too few directions of the hemisphere to sample");
            continue;
        }
        misses = 0;
        samples.push_back({v, weight});
    }
    return samples;
}

double IdealDiffuseIllumination::getIdealLambertianRadiantFlux() const { return 1.0; }

}  // namespace ov::measurement::geometry
