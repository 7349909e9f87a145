// Sample sources: the angular side of one end of a measurement geometry, the light that falls
// on the sample (emitter) or the directions it is observed from (pickup). Each answers with
// weighted directions for numerical integration and with the radiance an ideal white
// Lambertian surface returns under it at unit strength.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "libs/color/matrix.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::measurement::geometry {

class SampleSource {
public:
    struct DirectionSample {
        ov::MatrixT<double, 3, 1> direction;
        double weight = 0.0;
    };

    virtual ~SampleSource();

    // Without an engine these use the library's source engine: one thread at a time.
    virtual std::vector<DirectionSample> getDirectionSamples(std::size_t n) const;
    virtual std::vector<DirectionSample> getDirectionSamples(std::size_t n, std::mt19937& engine) const = 0;
    virtual DirectionSample getDirectionSample() const;
    virtual DirectionSample getDirectionSample(std::mt19937& engine) const;
    virtual double getIdealLambertianRadiantFlux() const = 0;

protected:
    SampleSource() = default;
    SampleSource(const SampleSource&) = default;
    SampleSource& operator=(const SampleSource&) = default;

    // A point uniformly distributed over a disc of the radius around the origin.
    static ov::MatrixT<double, 2, 1> sampleDisk(double radius, std::mt19937& engine);

    // The empty record of this base, written first in every source's body.
    static void archiveBaseRecord(serialization::Archiver& archiver);
    static void unarchiveBaseRecord(serialization::Unarchiver& unarchiver);
};

// One fixed direction, stored as given (not normalised).
class SingleDirection : public SampleSource {
public:
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = 32;

    explicit SingleDirection(const ov::MatrixT<double, 3, 1>& direction);
    // Polar angle and azimuth in degrees.
    SingleDirection(double thetaDeg, double phiDeg);
    explicit SingleDirection(const serialization::UnarchivingKey&);

    const ov::MatrixT<double, 3, 1>& getDirection() const { return direction_; }

    using SampleSource::getDirectionSamples;
    // One sample of weight 1 whatever n is; draws nothing.
    std::vector<DirectionSample> getDirectionSamples(std::size_t n, std::mt19937& engine) const override;
    DirectionSample getDirectionSample() const override;
    using SampleSource::getDirectionSample;
    double getIdealLambertianRadiantFlux() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    ov::MatrixT<double, 3, 1> direction_;
};

// A full ring of light at one inclination from the normal.
class IdealAnnularIllumination : public SampleSource {
public:
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = 16;

    explicit IdealAnnularIllumination(double inclinationDeg);
    explicit IdealAnnularIllumination(const serialization::UnarchivingKey&);

    // Degrees, reduced modulo 360.
    double getInclination() const;

    using SampleSource::getDirectionSamples;
    std::vector<DirectionSample> getDirectionSamples(std::size_t n, std::mt19937& engine) const override;
    double getIdealLambertianRadiantFlux() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    double inclination_ = 0.0;  // radians
};

// Ideal diffuse light over a hemisphere, optionally without a cone of directions (the
// specular-excluded case of integrating spheres).
class IdealDiffuseIllumination : public SampleSource {
public:
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = 56;

    enum class Orientation : std::int32_t {
        Reflection = 0,    // the light comes from the side of the pickup
        Transmission = 1,  // the light comes through the sample
    };

    class DirectionCone {
    public:
        static constexpr std::int32_t archiveVersion = 1;

        // The direction is kept as given; the apex angle is in degrees.
        DirectionCone(const ov::MatrixT<double, 3, 1>& centralDirection, double apexAngleDeg);
        explicit DirectionCone(const serialization::UnarchivingKey&);

        const ov::MatrixT<double, 3, 1>& getCentralDirection() const { return centralDirection_; }
        double getApexAngle() const;
        // Strictly inside: a direction on the boundary is not in the cone.
        bool inCone(const ov::MatrixT<double, 3, 1>& v) const;
        // The cone holds every direction of the upper hemisphere (up to a sliver of 1e-6),
        // so nothing is left to sample. So does a cone whose axis is not finite.
        bool coversUpperHemisphere() const;

        void archive(serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

    private:
        friend class IdealDiffuseIllumination;
        DirectionCone() = default;
        // The Euclidean length, also of axes whose squares would overflow or underflow; not
        // finite for an axis that is not.
        static double axisLength(const ov::MatrixT<double, 3, 1>& axis);
        ov::MatrixT<double, 3, 1> centralDirection_;
        double cosHalfApex_ = 1.0;
    };

    // Refuses a cone that excludes the whole upper hemisphere (std::invalid_argument).
    IdealDiffuseIllumination(Orientation hemisphere, const std::optional<DirectionCone>& excluded);
    explicit IdealDiffuseIllumination(const serialization::UnarchivingKey&);

    Orientation getHemisphere() const { return hemisphere_; }
    bool hasExcludedDirections() const { return excluded_.has_value(); }
    // Without a cone: axis (0, 0, 1), apex angle 0.
    DirectionCone getExcludedDirectionCone() const;

    using SampleSource::getDirectionSamples;
    // Uniform over the solid angle of the upper hemisphere, outside the excluded cone.
    std::vector<DirectionSample> getDirectionSamples(std::size_t n, std::mt19937& engine) const override;
    double getIdealLambertianRadiantFlux() const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    bool directionExcluded(const ov::MatrixT<double, 3, 1>& v) const;

private:
    Orientation hemisphere_ = Orientation::Reflection;
    std::optional<DirectionCone> excluded_;
};

}  // namespace ov::measurement::geometry
