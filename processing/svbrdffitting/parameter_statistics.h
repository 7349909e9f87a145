// What the parameter-space outlier handling compares: a pixel's fitted parameters as one flat
// record, the record's arithmetic, and per-cluster running statistics of the parameter values
// and of their changes since a stored copy of the maps, with the map of each pixel's cluster.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/running_statistics.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
struct ParameterSpaceDatum;

// The fourteen floats lead (bits 1 .. 2048 of a comparison mask, then 4096 for both colour
// differences); the colours are kept in double.
template <>
struct ParameterSpaceDatum<float> {
    float normalChange = 0.0f;  // radians between two normals; 0 when read from maps
    float normalTheta = 0.0f;
    float normalPhi = 0.0f;
    float anisotropyRotation = 0.0f;
    float diffuse = 0.0f;   // mean over the channels
    float specular = 0.0f;  // mean over the channels
    float lobeParameter1 = 0.0f;
    float lobeParameter2 = 0.0f;
    float fresnelF0 = 0.0f;
    float clearCoatNormalTheta = 0.0f;
    float clearCoatNormalPhi = 0.0f;
    float clearCoatIor = 0.0f;
    float diffuseDeltaE = 0.0f;
    float specularDeltaE = 0.0f;
    double diffuseColor[3] = {0.0, 0.0, 0.0};   // of three-channel maps only
    double specularColor[3] = {0.0, 0.0, 0.0};  // of three-channel maps only
};

using ParameterDatum = ParameterSpaceDatum<float>;

// The k-th of the fourteen floats, in field order (k in [0, 14)).
float datumComponent(const ParameterDatum& d, int k);

ParameterDatum operator+(const ParameterDatum& a, const ParameterDatum& b);
ParameterDatum operator-(const ParameterDatum& a, const ParameterDatum& b);
// Component-wise.
ParameterDatum operator*(const ParameterDatum& a, const ParameterDatum& b);
ParameterDatum operator*(const ParameterDatum& a, float s);
// The colours are multiplied by 1 / s computed in double.
ParameterDatum operator/(const ParameterDatum& a, float s);
ParameterDatum abs(const ParameterDatum& a);
// Every infinite or NaN component becomes 0.
ParameterDatum sanitize(const ParameterDatum& a);

// The datum of pixel (x, y) of the maps (fitting data or a stored copy of them); std::runtime_error
// "No normal data found?!" without a normal map. The clear-coat fields only when both clear-coat
// maps exist.
ParameterDatum readDatum(const FittingData& maps, std::uint64_t x, std::uint64_t y);

enum DatumDifferenceFlags : std::uint32_t {
    NormalAngle = 1,  // normalChange: the angle between the two normals
    ColorDeltaE = 2,  // diffuseDeltaE, specularDeltaE: CIE94 of the colours
};
// b - a, with the flags' fields computed from both.
ParameterDatum datumDifference(const ParameterDatum& a, const ParameterDatum& b, std::uint32_t flags);

// The unit normal of a polar angle and an azimuth.
void normalFromAngles(float theta, float phi, float (&n)[3]);
// acos of the dot product of two normals, its argument clamped to [-1, 1].
float angleBetween(const float (&a)[3], const float (&b)[3]);
// The angle between the normals that the polar angles and azimuths describe.
float angleBetweenNormals(float theta1, float phi1, float theta2, float phi2);
// CIE94 (unit weights) of two colours taken as XYZ, converted to L*a*b* with the white
// (0.9505, 1.0, 1.089); in double.
float colorDifference94(const double (&first)[3], const double (&second)[3]);

class ParameterStatistics {
public:
    using Statistics = KORVELT::fitting::utils::RunningStatistics<ParameterDatum>;

    // Per cluster of the provider: the values of the current maps and, with a stored copy of the
    // maps, the absolute changes since it (zero without). std::runtime_error "Invalid cluster
    // index!" for an item beyond the provider's count, "ParameterStatistics: Mismatch cluster
    // map size and pixel coordinates!" for a pixel outside the maps.
    void computeParameterStatistics(const FittingData* buffer, SampleIndexProvider<float>& clusters,
                                    const SvbrdfInputData<float>& input, const FittingData& current);

    // -1 for a pixel of no cluster. "ParameterStatistics: Invalid cluster map!" before any
    // computation.
    int clusterIndexAt(std::uint64_t x, std::uint64_t y) const;
    // "ParameterStatistics: Encountered invalid cluster index!" for a pixel of no cluster.
    Statistics& statisticsAt(std::vector<Statistics>& statistics, std::uint64_t x, std::uint64_t y) const;

    std::vector<Statistics> valueStatistics;
    std::vector<Statistics> changeStatistics;
    KORVELT::utils::Texture<int> clusterMap;
    std::uint64_t clusterCount = 0;
};

}  // namespace KORVELT::fitting::svbrdffitting
