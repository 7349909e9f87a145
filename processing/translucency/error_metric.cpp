/*
 * Compares measured and simulated region lists pair by pair. Each region yields one error, from a
 * metric averaged over channels, from a colour difference or from a single channel, and an
 * ErrorAccumulator combines these using the measured region's weight. The accumulator belongs to
 * the caller and is not reset here, so passing the same one to several calls pools their regions,
 * and each call returns the result over everything added so far. The compute functions start with
 * a fresh one.
 */
#include "processing/translucency/error_metric.h"

#include <cmath>
#include <stdexcept>

#include "processing/translucency/detail/ascii_case.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/lab_converter.h"
#include "processing/translucency/region_values.h"

namespace KORVELT::translucency {
namespace {

// The single-precision 0.0001, as the stored thresholds were tuned with it.
constexpr double relativeEpsilon = static_cast<double>(0.0001f);

// The CIE lightness function: a cube root, with a straight line near black where the root would be
// too steep. Both branches give about 0.2069 at the threshold, so the error has no jump there.
double lightnessF(double t) {
    return t > 0.008856451679 ? std::cbrt(t) : 7.787 * t + 0.137931034483;
}

// The walk shared by the metric and colour errors; perRegion gets both channel arrays and their
// common length. Sizes are checked pair by pair, so when a later pair throws, the regions before
// it are already in acc.
template <class PerRegion>
double walkRegions(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                   ErrorAccumulator& acc, PerRegion&& perRegion) {
    if (measured.size() != simulated.size()) {
        throw std::runtime_error("Curve sizes do not match");
    }
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const RegionValues& m = measured[i];
        const RegionValues& s = simulated[i];
        if (m.regions.size() != s.regions.size() || m.channels != s.channels) {
            throw std::runtime_error("Curve sizes do not match");
        }
        for (std::size_t r = 0; r < m.regions.size(); ++r) {
            acc.add(perRegion(m.valuesOf(r), s.valuesOf(r), static_cast<std::size_t>(m.channels)),
                    m.regions[r].weight);
        }
    }
    return acc.result();
}

}  // namespace

Metric::~Metric() = default;

// Calls the virtual computeError for each channel, so a metric need only define the error of one
// value. A count of 0 would divide 0 by 0 and give NaN.
double Metric::computeMeanError(const float* measured, const float* simulated, std::size_t count) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += computeError(measured[i], simulated[i]);
    }
    return sum / static_cast<double>(count);
}

// Measured 0.5 against simulated 0.45 gives 100 * 0.05 / 0.5001, about 10 %. The epsilon keeps a
// measured 0 finite: simulated 0.001 then gives about 1000 %.
double RelativeErrorMetric::computeError(double measured, double simulated) const {
    return 100.0 * std::abs(measured - simulated) / (std::abs(measured) + relativeEpsilon);
}

// The same mean as the base class would give, up to rounding, but without a virtual call per
// channel and with the factor 100 applied once at the end.
double RelativeErrorMetric::computeMeanError(const float* measured, const float* simulated, std::size_t count) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double m = measured[i];
        sum += std::abs(m - static_cast<double>(simulated[i])) / (std::abs(m) + relativeEpsilon);
    }
    return 100.0 * (sum / static_cast<double>(count));
}

double L1Metric::computeError(double measured, double simulated) const { return std::abs(measured - simulated); }

double DeltaLMetric::computeError(double measured, double simulated) const {
    constexpr double pi = 3.14159265358979323846;
    // L* is 116 f - 16, and the 16 cancels in the difference. For 1/pi against 0.18/pi, f is 1 and
    // about 0.565, a difference of about 50.5.
    return 116.0 * std::abs(lightnessF(pi * measured) - lightnessF(pi * simulated));
}

// Each call makes a new object with its default thresholds. The error message quotes the name as
// it was passed, not in upper case.
std::shared_ptr<const Metric> createMetricByName(const std::string& name) {
    const std::string upper = detail::upperAscii(name);
    if (upper == "REL") {
        return std::make_shared<RelativeErrorMetric>();
    }
    if (upper == "L1") {
        return std::make_shared<L1Metric>();
    }
    if (upper == "DELTAL") {
        return std::make_shared<DeltaLMetric>();
    }
    throw std::runtime_error("Unsupported metric: " + name);
}

void ErrorAccumulator::add(double error, double weight) {
    weightSum += weight;
    weightedSum += error * weight;
    // The weight plays no part in the maximum: a region of weight 0 leaves the average alone but
    // can still set it.
    if (!(error < maximum)) {
        maximum = error;
    }
}

double ErrorAccumulator::result() const {
    // Errors 1 and 3 with weights 3 and 1 give an average of 6 / 4 = 1.5, a maximum of 3 and a
    // balanced value of 0.375 + 2.25 = 2.625. The average and balanced types need a total weight
    // other than 0; with nothing added they give NaN, while the maximum gives 0.
    switch (type) {
    case 0:
        return weightedSum / weightSum;
    case 1:
        return maximum;
    case 2:
        return 0.25 * weightedSum / weightSum + 0.75 * maximum;
    default:
        return 1e10;
    }
}

double accumulateMetricError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                             const Metric& metric, ErrorAccumulator& acc) {
    return walkRegions(measured, simulated, acc, [&metric](const float* m, const float* s, std::size_t n) {
        return metric.computeMeanError(m, s, n);
    });
}

double computeMetricError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                          const Metric& metric, int accumulationType) {
    ErrorAccumulator acc(accumulationType);
    return accumulateMetricError(measured, simulated, metric, acc);
}

// The simulated lists hold the model of this one channel, so their value is read at index 0 while
// the measured one is read at `channel`. That is why the channel counts need not match here,
// unlike in walkRegions.
double accumulateChannelError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                              int channel, const Metric& metric, ErrorAccumulator& acc) {
    if (measured.size() != simulated.size()) throw std::runtime_error("Curve sizes do not match");
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const RegionValues& m = measured[i];
        const RegionValues& s = simulated[i];
        // A channel past the measured values or a model without one would be read past its end.
        if (m.regions.size() != s.regions.size() || channel < 0 ||
            static_cast<std::uint64_t>(channel) >= m.channels || (s.channels == 0 && !s.regions.empty()))
            throw std::runtime_error("Curve sizes do not match");
        for (std::size_t r = 0; r < m.regions.size(); ++r) {
            const double model = s.valuesOf(r)[0];
            // Checked before anything is added, since one NaN would spoil the weighted sum for
            // good. The second check catches what a finite model leaves open, such as a measured
            // value that is not finite.
            if (!std::isfinite(model))
                throw std::runtime_error(detail::formatClassic("Model value for channel %d is not finite!", channel));
            const double error = metric.computeError(m.valuesOf(r)[channel], model);
            if (!std::isfinite(error))
                throw std::runtime_error(detail::formatClassic("Error value for channel %d is not finite!", channel));
            acc.add(error, m.regions[r].weight);
        }
    }
    return acc.result();
}

double accumulateDeltaE(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                        const LabConverter& converter, ErrorAccumulator& acc) {
    // The converter turns a region's whole spectrum into one colour difference, so no mean over
    // channels is taken.
    return walkRegions(measured, simulated, acc, [&converter](const float* m, const float* s, std::size_t n) {
        return static_cast<double>(converter.deltaE94(m, s, n));
    });
}

double computeDeltaE(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                     const SpectralConfig& config) {
    // 1/pi is the radiance of a perfect white diffuser under unit irradiance, the same scale that
    // DeltaLMetric undoes with its factor pi.
    const float white[3] = {0.31830987f, 0.31830987f, 0.31830987f};
    const LabConverter converter(config, white);
    ErrorAccumulator acc(0);
    return accumulateDeltaE(measured, simulated, converter, acc);
}

}  // namespace KORVELT::translucency
