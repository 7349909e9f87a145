// The angular channels of the multi-flux slab engine: 26 polar-angle bands inside the medium,
// the 13 inward ones also as seen from outside after refraction, each with its bounds, mean
// cosine, solid angle and mean Fresnel reflectance. Built once from the refractive index and
// then shared read-only by the engine and its phase functions, boundaries, illuminations and
// pickups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KORVELT::multiflux {

// One channel; angles in radians. Fields a record kind does not use stay zero.
struct Channel {
    double lowerAngle = 0;
    double upperAngle = 0;
    double centerAngle = 0;
    double meanCosine = 0;
    double reflectance = 0;     // inner records only
    std::uint64_t mirror = 0;   // inner records only
    double solidAngle = 0;
    bool totalReflection = false;  // outer records only
};

class Channels {
public:
    // Throws std::invalid_argument "Refractive index out of range" below 1/sin 52 degrees (where
    // the refracted bounds overtake the fixed ones and a channel turns inside out), for NaN and
    // for infinity.
    explicit Channels(double refractiveIndex);

    // The first outer record with lowerAngle <= angle < upperAngle, else the last one (12).
    std::size_t findBin(double angle) const;

    double refractiveIndex;
    std::vector<Channel> inner;
    std::vector<Channel> outer;
};

// 2 pi times the integral of sin over [lower, upper], by the 20-node midpoint rule.
double channelSolidAngle(double lower, double upper);
// R(theta) cos theta sin theta for each angle, R the unpolarised Fresnel reflectance of light
// inside the medium of index n meeting the interface with air (1 beyond the critical angle).
std::vector<double> fresnelCosSin(const std::vector<double>& angles, double inverseIndex, double index);
// 2 pi times the integral of fresnelCosSin over [lower, upper], Simpson's rule on 50 panels.
double integrateFresnelCosSin(double lower, double upper, double inverseIndex, double index);

}  // namespace KORVELT::multiflux
