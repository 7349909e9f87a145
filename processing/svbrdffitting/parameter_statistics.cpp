/*
 * Flattens one pixel's fitted maps into a record of fourteen floats and two colours, and keeps
 * running statistics of such records per cluster. The operators all go through combine, so
 * RunningStatistics can treat a record as one component-wise number. computeParameterStatistics
 * walks the provider's clusters, reads each pixel with readDatum, pushes its value and its change
 * since an optional stored copy, and notes the cluster in a map. It has to run before
 * clusterIndexAt and statisticsAt, which look pixels up in that map.
 */
#include "processing/svbrdffitting/parameter_statistics.h"

#include "processing/utils/cie_lab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace KORVELT::fitting::svbrdffitting {

namespace {

using D = ParameterDatum;

// The position in this table is the k of datumComponent, so the order must match the record's
// field order. combine touches only the floats listed here; one left out would stay 0 in every
// result.
constexpr float D::*floatFields[] = {
    &D::normalChange,   &D::normalTheta,          &D::normalPhi,          &D::anisotropyRotation, &D::diffuse,
    &D::specular,       &D::lobeParameter1,       &D::lobeParameter2,     &D::fresnelF0,          &D::clearCoatNormalTheta,
    &D::clearCoatNormalPhi, &D::clearCoatIor,     &D::diffuseDeltaE,      &D::specularDeltaE,
};

// r = f(a, b) on every float and every colour value.
template <class FloatOp, class DoubleOp>
D combine(const D& a, const D& b, FloatOp floatOp, DoubleOp doubleOp) {
    D r;
    for (float D::*field : floatFields) r.*field = floatOp(a.*field, b.*field);
    // The colours take their own operation so that they stay in double and are not rounded to
    // float on the way.
    for (int c = 0; c < 3; ++c) {
        r.diffuseColor[c] = doubleOp(a.diffuseColor[c], b.diffuseColor[c]);
        r.specularColor[c] = doubleOp(a.specularColor[c], b.specularColor[c]);
    }
    return r;
}

// Passes a twice and ignores the second argument, so unary and scalar operations cover exactly the
// fields that combine covers.
template <class FloatOp, class DoubleOp>
D transform(const D& a, FloatOp floatOp, DoubleOp doubleOp) {
    return combine(a, a, [&](float x, float) { return floatOp(x); }, [&](double x, double) { return doubleOp(x); });
}

// acos of a rounded cosine slightly beyond 1 would be NaN.
float clampedAcos(float x) { return std::acos(std::min(std::max(x, -1.0f), 1.0f)); }

// Polar angle and azimuth of the 3-channel map's vector at (x, y).
void anglesOf(const TexturePtr& map, std::uint64_t x, std::uint64_t y, float& theta, float& phi) {
    // The vector is not normalised here: theta comes from z alone, so the map must hold unit
    // vectors. (0, 0.6, 0.8) gives theta = acos(0.8) = 0.644 and phi = atan2(0.6, 0) = 1.571.
    const float nx = map->at(x, y, 0, 0), ny = map->at(x, y, 0, 1), nz = map->at(x, y, 0, 2);
    theta = clampedAcos(nz);
    phi = std::atan2(ny, nx);
}

float channelMean(const TexturePtr& map, std::uint64_t x, std::uint64_t y) {
    if (!map || map->getChannels() == 0) return 0.0f;
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < map->getChannels(); ++c) sum += map->at(x, y, 0, c);
    return sum / static_cast<float>(map->getChannels());
}

void colorOf(const TexturePtr& map, std::uint64_t x, std::uint64_t y, double (&out)[3]) {
    // Leaves out untouched for a missing map or another channel count, so the caller's zeros
    // stand.
    if (!map || map->getChannels() != 3) return;
    for (int c = 0; c < 3; ++c) out[c] = map->at(x, y, 0, c);
}

float firstChannel(const TexturePtr& map, std::uint64_t x, std::uint64_t y) {
    return map ? map->at(x, y, 0, 0) : 0.0f;
}

}  // namespace

// k is used as an index without a check. For example, k = 3 yields anisotropyRotation.
float datumComponent(const D& d, int k) { return d.*floatFields[k]; }

D operator+(const D& a, const D& b) {
    return combine(a, b, [](float x, float y) { return x + y; }, [](double x, double y) { return x + y; });
}

D operator-(const D& a, const D& b) {
    return combine(a, b, [](float x, float y) { return x - y; }, [](double x, double y) { return x - y; });
}

D operator*(const D& a, const D& b) {
    return combine(a, b, [](float x, float y) { return x * y; }, [](double x, double y) { return x * y; });
}

D operator*(const D& a, float s) {
    const double sd = s;
    return transform(a, [s](float x) { return x * s; }, [sd](double x) { return x * sd; });
}

// A zero s yields infinities or NaN, which sanitize can turn into 0. RunningStatistics divides by
// counts of at least 1.
D operator/(const D& a, float s) {
    const double inverse = 1.0 / static_cast<double>(s);
    return transform(a, [s](float x) { return x / s; }, [inverse](double x) { return x * inverse; });
}

D abs(const D& a) {
    return transform(a, [](float x) { return std::fabs(x); }, [](double x) { return std::fabs(x); });
}

D sanitize(const D& a) {
    return transform(a, [](float x) { return std::isfinite(x) ? x : 0.0f; },
                     [](double x) { return std::isfinite(x) ? x : 0.0; });
}

D readDatum(const FittingData& maps, std::uint64_t x, std::uint64_t y) {
    if (!maps.normal) throw std::runtime_error("No normal data found?!");
    // Checked first because anglesOf dereferences the map without a test of its own; the other
    // maps may be missing and then leave 0.
    D d;
    anglesOf(maps.normal, x, y, d.normalTheta, d.normalPhi);
    d.anisotropyRotation = firstChannel(maps.anisorot, x, y);
    d.diffuse = channelMean(maps.diffuse, x, y);
    colorOf(maps.diffuse, x, y, d.diffuseColor);
    d.specular = channelMean(maps.specular, x, y);
    colorOf(maps.specular, x, y, d.specularColor);
    d.lobeParameter1 = firstChannel(maps.lobe, x, y);
    d.lobeParameter2 = maps.lobe && maps.lobe->getChannels() > 1 ? maps.lobe->at(x, y, 0, 1) : 0.0f;
    d.fresnelF0 = firstChannel(maps.fresnel, x, y);
    if (maps.ccNormal && maps.ccIor) {
        anglesOf(maps.ccNormal, x, y, d.clearCoatNormalTheta, d.clearCoatNormalPhi);
        d.clearCoatIor = maps.ccIor->at(x, y, 0, 0);
    }
    return d;
}

void normalFromAngles(float theta, float phi, float (&n)[3]) {
    n[0] = std::sin(theta) * std::cos(phi);
    n[1] = std::sin(theta) * std::sin(phi);
    n[2] = std::cos(theta);
    // sin and cos round, so the length can be slightly off 1; dividing by it keeps the later dot
    // products true cosines.
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        for (float& v : n) v /= length;
}

float angleBetween(const float (&a)[3], const float (&b)[3]) {
    return clampedAcos(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

// Goes through vectors because azimuths wrap: at theta = pi/2, phi = 3.1 and phi = -3.1 differ by
// 6.2 as numbers, yet the normals are only 0.083 radians apart.
float angleBetweenNormals(float theta1, float phi1, float theta2, float phi2) {
    float a[3], b[3];
    normalFromAngles(theta1, phi1, a);
    normalFromAngles(theta2, phi2, b);
    return angleBetween(a, b);
}

float colorDifference94(const double (&first)[3], const double (&second)[3]) {
    std::array<double, 3> lab1, lab2;
    KORVELT::utils::xyzToLab({first[0], first[1], first[2]}, lab1);
    KORVELT::utils::xyzToLab({second[0], second[1], second[2]}, lab2);
    return static_cast<float>(KORVELT::utils::deltaE94(lab1, lab2));
}

D datumDifference(const D& a, const D& b, std::uint32_t flags) {
    // The difference is signed. Without NormalAngle, normalChange is merely the difference of the
    // two stored values.
    D d = b - a;
    if ((flags & NormalAngle) != 0) d.normalChange = angleBetweenNormals(a.normalTheta, a.normalPhi, b.normalTheta, b.normalPhi);
    if ((flags & ColorDeltaE) != 0) {
        d.diffuseDeltaE = colorDifference94(a.diffuseColor, b.diffuseColor);
        d.specularDeltaE = colorDifference94(a.specularColor, b.specularColor);
    }
    return d;
}

void ParameterStatistics::computeParameterStatistics(const FittingData* buffer, SampleIndexProvider<float>& clusters,
                                                     const SvbrdfInputData<float>&, const FittingData& current) {
    if (!current.normal) throw std::runtime_error("No normal data found?!");
    KORVELT::utils::Texture<int> map(current.normal->getWidth(), current.normal->getHeight(), 1, 1);
    map.fill(-1);
    const std::uint64_t count = clusters.getNumWorkItems();
    // Results are built in locals and moved into the members at the end, so an exception on the
    // way leaves the previous statistics and map as they were.
    std::vector<Statistics> values(count), changes(count);
    for (Statistics& s : values) s.reset();
    for (Statistics& s : changes) s.reset();

    // Starts the hand-out again from the beginning, since an earlier pass may have used up the
    // provider's items.
    clusters.reset();
    std::uint64_t item = 0;
    std::vector<SpatialIndex> pixels;
    while (clusters.nextWorkItem(item)) {
        if (item >= count) throw std::runtime_error("Invalid cluster index!");
        clusters.getSpatialIndices(item, pixels);
        // The running mean rounds at each push, so a fixed row-then-column order makes the result
        // independent of how the pixels were collected.
        std::stable_sort(pixels.begin(), pixels.end(), [](const SpatialIndex& a, const SpatialIndex& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        for (const SpatialIndex& p : pixels) {
            // A pixel outside the maps would be written out of range.
            if (p.x >= map.getWidth() || p.y >= map.getHeight())
                throw std::runtime_error("ParameterStatistics: Mismatch cluster map size and pixel coordinates!");
            // If a pixel belongs to several clusters, the one handled last stays in the map, while
            // each of them counts the pixel in its statistics.
            map.at(p.x, p.y, 0, 0) = static_cast<int>(item);
            const D v = readDatum(current, p.x, p.y);
            D change;
            if (buffer != nullptr) {
                const D previous = readDatum(*buffer, p.x, p.y);
                change = abs(v - previous);
                // readDatum leaves normalChange at 0 on both sides, so the subtraction says
                // nothing about it and the angle has to be filled in separately.
                change.normalChange =
                    angleBetweenNormals(previous.normalTheta, previous.normalPhi, v.normalTheta, v.normalPhi);
            }
            values[item].push(v);
            // Pushed even without a stored copy, as a zero record, so both statistics of a cluster
            // have the same count.
            changes[item].push(change);
        }
    }
    valueStatistics = std::move(values);
    changeStatistics = std::move(changes);
    clusterMap = std::move(map);
    clusterCount = count;
}

int ParameterStatistics::clusterIndexAt(std::uint64_t x, std::uint64_t y) const {
    if (clusterMap.data() == nullptr) throw std::runtime_error("ParameterStatistics: Invalid cluster map!");
    if (x >= clusterMap.getWidth() || y >= clusterMap.getHeight())
        throw std::runtime_error("ParameterStatistics: Mismatch cluster map size and pixel coordinates!");
    return clusterMap.at(x, y, 0, 0);
}

// The index from the map is checked against the vector passed in. The returned reference holds
// only until that vector is replaced, as computeParameterStatistics does with both member vectors.
ParameterStatistics::Statistics& ParameterStatistics::statisticsAt(std::vector<Statistics>& statistics,
                                                                   std::uint64_t x, std::uint64_t y) const {
    const int index = clusterIndexAt(x, y);
    if (index < 0 || static_cast<std::uint64_t>(index) >= statistics.size())
        throw std::runtime_error("ParameterStatistics: Encountered invalid cluster index!");
    return statistics[static_cast<std::size_t>(index)];
}

}  // namespace KORVELT::fitting::svbrdffitting
