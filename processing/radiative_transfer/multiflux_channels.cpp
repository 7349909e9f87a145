/*
 * Lays 27 polar-angle bounds across 0 to pi, symmetric about pi/2, and cuts them into the inner
 * channels; the outer ones come from refracting the first 13 inner channels back out. The
 * constructor does all the work in a fixed order, since reflectances need solid angles and mean
 * cosines, and outward channels copy reflectances from inward ones. The free functions below it
 * are the quadratures it uses, while findBin later maps an outside direction to a channel index
 * valid in both vectors.
 */
#include "processing/radiative_transfer/multiflux_channels.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace KORVELT::multiflux {

namespace {

constexpr double kPi = 3.141592653589793;

// Outside directions of the first nine bounds; the inner bounds are their refracted angles.
constexpr std::array<double, 9> kSeedAngles = {
    0, 0.08726646259971647, 0.40996911464720803, 0.6981317007977318, 0.8726646259971648,
    1.1857871657804595, 1.4284996328797988, 1.5092176201260328, 1.5707963267948966};

// The fixed bounds from 52 to 128 degrees, beyond the critical angle of any admitted index.
constexpr std::array<double, 9> kFixedAngles = {
    0.9075712110370514, 1.0995574287564276, 1.2740903539558606, 1.4311699866353502, 1.5707963267948966,
    1.710422666954443,  1.8675022996339325, 2.0420352248333655, 2.234021442552742};

}  // namespace

Channels::Channels(double n) : refractiveIndex(n) {
    // At 1/sin 52 degrees the critical angle meets the first fixed bound.
    if (!std::isfinite(n) || !(n >= 1 / std::sin(kFixedAngles[0])))
        throw std::invalid_argument("Refractive index out of range");
    const double inverse = 1 / n;

    // Three runs of nine: refracted bounds at 0 to 8, fixed ones at 9 to 17, and the first run
    // reflected about pi/2 at 18 to 26. Bound 13 is pi/2, so channels 0 to 12 point inward and 13
    // to 25 outward.
    std::array<double, 27> bounds{};
    for (std::size_t k = 0; k < kSeedAngles.size(); ++k) {
        const double c = std::cos(kSeedAngles[k]);
        // Snell's law as a squared cosine. The last seed, pi/2, yields the critical angle: for n =
        // 1.5 it is about 0.730 rad, or 41.8 degrees.
        const double r = 1 - (1 - c * c) * (inverse * inverse);
        bounds[k] = r > 0 ? std::acos(std::sqrt(r)) : std::acos(0.0);
    }
    for (std::size_t k = 0; k < kFixedAngles.size(); ++k) bounds[9 + k] = kFixedAngles[k];
    for (std::size_t m = 0; m <= 8; ++m) bounds[18 + m] = kPi - bounds[8 - m];

    inner.resize(26);
    for (std::size_t j = 0; j < inner.size(); ++j) {
        Channel& ch = inner[j];
        ch.lowerAngle = bounds[j];
        ch.upperAngle = bounds[j + 1];
        // The average of the cosine over the channel's solid angle, exact for any bounds;
        // centerAngle is the angle of this mean, not the midpoint of the bounds.
        ch.meanCosine = (std::cos(ch.lowerAngle) + std::cos(ch.upperAngle)) / 2;
        ch.centerAngle = std::acos(ch.meanCosine);
        ch.mirror = 25 - j;
        ch.solidAngle = channelSolidAngle(ch.lowerAngle, ch.upperAngle);
    }
    for (std::size_t j = 0; j < 13; ++j) {
        Channel& ch = inner[j];
        // The cosine-weighted mean of the Fresnel reflectance. Quadrature error can leave a
        // totally reflecting channel slightly off 1, so values from 0.999 up become exactly 1; a
        // NaN from a zero-width channel fails the comparison and also becomes 1.
        const double rho =
            integrateFresnelCosSin(ch.lowerAngle, ch.upperAngle, inverse, n) / (ch.solidAngle * ch.meanCosine);
        ch.reflectance = rho < 0.999 ? rho : 1.0;
    }
    for (std::size_t j = 13; j < inner.size(); ++j) inner[j].reflectance = inner[25 - j].reflectance;

    outer.resize(13);
    for (std::size_t j = 0; j < outer.size(); ++j) {
        Channel& ch = outer[j];
        // Snell's law outwards. An angle past the critical one has no outside direction, so it is
        // flagged and set to pi/2; channels beyond it collapse to zero width and zero solid angle.
        auto outside = [n](double theta, bool& beyond) {
            const double c = std::cos(theta);
            const double r = 1 - n * n * (1 - c * c);
            beyond = r < 0;
            return r >= 0 ? std::acos(std::sqrt(r)) : std::acos(0.0);
        };
        bool lowerBeyond = false, upperBeyond = false;
        ch.lowerAngle = outside(inner[j].lowerAngle, lowerBeyond);
        ch.upperAngle = outside(inner[j].upperAngle, upperBeyond);
        ch.meanCosine = (std::cos(ch.lowerAngle) + std::cos(ch.upperAngle)) / 2;
        ch.centerAngle = std::acos(ch.meanCosine);
        ch.totalReflection = lowerBeyond && upperBeyond;
        ch.solidAngle = channelSolidAngle(ch.lowerAngle, ch.upperAngle);
    }
}

// With half-open intervals a shared bound belongs to the upper channel, and zero-width channels
// never match. For example, 0.5 rad lies between the seeds 0.41 and 0.698 and gives 2, while pi/2,
// a negative angle or NaN gives 12.
std::size_t Channels::findBin(double angle) const {
    for (std::size_t j = 0; j < outer.size(); ++j)
        if (outer[j].lowerAngle <= angle && angle < outer[j].upperAngle) return j;
    return outer.size() - 1;
}

double channelSolidAngle(double lower, double upper) {
    const double h = (upper - lower) / 20;
    double sum = 0;
    for (int i = 0; i < 20; ++i) {
        // Runs 0.5, 1.5, ... 19.5, the middle of each of the 20 panels.
        const double s = (1 - i / 19.0) * 0.5 + (i / 19.0) * 19.5;
        sum += std::sin(lower + h * s);
    }
    return 2 * kPi * h * sum;
}

std::vector<double> fresnelCosSin(const std::vector<double>& angles, double inverseIndex, double index) {
    std::vector<double> values;
    values.reserve(angles.size());
    for (const double theta : angles) {
        const double c = std::cos(theta);
        const double r = 1 - index * index * (1 - c * c);
        double reflectance = 1;
        if (r > 0) {
            const double ct = std::sqrt(r);
            const double cn = c * inverseIndex, ctn = ct * inverseIndex;
            // The mean of the parallel and perpendicular polarisations, both fractions divided
            // through by the index. At normal incidence with n = 1.5 each term is 0.04.
            reflectance = 0.5 * ((ct - cn) * (ct - cn) / ((cn + ct) * (cn + ct)) +
                                 (c - ctn) * (c - ctn) / ((ctn + c) * (ctn + c)));
        }
        values.push_back(reflectance * c * std::sin(theta));
    }
    return values;
}

double integrateFresnelCosSin(double lower, double upper, double inverseIndex, double index) {
    constexpr int kPanels = 50;
    std::vector<double> nodes(kPanels + 1), midpoints(kPanels);
    for (int i = 0; i <= kPanels; ++i)
        nodes[i] = (1 - static_cast<double>(i) / kPanels) * lower + (static_cast<double>(i) / kPanels) * upper;
    for (int i = 0; i < kPanels; ++i) midpoints[i] = (nodes[i] + nodes[i + 1]) / 2;
    const std::vector<double> g = fresnelCosSin(nodes, inverseIndex, index);
    const std::vector<double> gm = fresnelCosSin(midpoints, inverseIndex, index);
    double interior = 0, middle = 0;
    for (int i = 1; i < kPanels; ++i) interior += g[i];
    for (int i = 0; i < kPanels; ++i) middle += gm[i];
    // Simpson weights 1, 4, 2 over six times the panel count: the 300 is 6 * kPanels and must
    // change with it.
    return 2 * kPi * (upper - lower) / 300 * (g[0] + g[kPanels] + 2 * interior + 4 * middle);
}

}  // namespace KORVELT::multiflux
