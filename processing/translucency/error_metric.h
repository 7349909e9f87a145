// How far simulated region values lie from measured ones: the metrics chosen by name in the
// estimation settings, the ways weighted errors are combined, and the errors of whole lists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace KORVELT::translucency {

class RegionValues;
class LabConverter;
struct SpectralConfig;

// Immutable once configured; one object is shared by the optimizer and every step.
class Metric {
public:
    virtual ~Metric();
    virtual double computeError(double measured, double simulated) const = 0;
    // Mean over the channels of one region; count is at least 1.
    virtual double computeMeanError(const float* measured, const float* simulated, std::size_t count) const;
    // Good enough: optimisations stop at or below it.
    virtual double getStopThreshold() const = 0;
    // Still too bad: a step tries again above it.
    virtual double getRetryThreshold() const = 0;
    // The data are broken above it.
    virtual double getMaxAcceptableError() const = 0;
};

// 100 |m - s| / (|m| + eps), relative to the measured value.
class RelativeErrorMetric : public Metric {
public:
    double computeError(double measured, double simulated) const override;
    double computeMeanError(const float* measured, const float* simulated, std::size_t count) const override;
    double getStopThreshold() const override { return 0.5; }
    double getRetryThreshold() const override { return 30.0; }
    double getMaxAcceptableError() const override { return 1000.0; }
};

class L1Metric : public Metric {
public:
    double computeError(double measured, double simulated) const override;
    double getStopThreshold() const override { return 0.0; }
    double getRetryThreshold() const override { return 0.1; }
    double getMaxAcceptableError() const override { return 5.0; }
};

// The difference of CIE L* of pi * m and pi * s: values of 1/pi are a perfect white diffuser.
class DeltaLMetric : public Metric {
public:
    double computeError(double measured, double simulated) const override;
    double getStopThreshold() const override { return stopThreshold; }
    double getRetryThreshold() const override { return retryThreshold; }
    double getMaxAcceptableError() const override { return 100.0; }
    void setStopThreshold(double value) { stopThreshold = value; }
    void setRetryThreshold(double value) { retryThreshold = value; }

private:
    double stopThreshold = 0.05;
    double retryThreshold = 1.5;
};

// "rel", "l1" or "deltal" in any ASCII letter case; std::runtime_error "Unsupported metric: "
// and the name otherwise.
std::shared_ptr<const Metric> createMetricByName(const std::string& name);

struct ErrorAccumulator {
    // 0 average, 1 maximum, 2 balanced (a quarter average, three quarters maximum).
    explicit ErrorAccumulator(int type_) : type(type_) {}
    void add(double error, double weight);
    // 1e10 for an unknown type.
    double result() const;

    double weightedSum = 0.0;
    double maximum = 0.0;
    double weightSum = 0.0;
    int type = 0;
};

// Every region of every pair, weighted by the region's weight. std::runtime_error "Curve sizes do
// not match" when the lists or a pair differ in size, raised as the walk reaches it.
double accumulateMetricError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                             const Metric& metric, ErrorAccumulator& acc);
double computeMetricError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                          const Metric& metric, int accumulationType);
// Channel `channel` of the measured lists against the one value per region of the simulated
// ones, by the metric's value error and the region weights. std::runtime_error "Curve sizes do
// not match" (also for a channel the measured lists lack), "Model value for channel <c> is not
// finite!" and "Error value for channel <c> is not finite!".
double accumulateChannelError(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                              int channel, const Metric& metric, ErrorAccumulator& acc);
double accumulateDeltaE(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                        const LabConverter& converter, ErrorAccumulator& acc);
// The region-weighted mean CIE94 difference against the white (1/pi, 1/pi, 1/pi).
double computeDeltaE(const std::vector<RegionValues>& measured, const std::vector<RegionValues>& simulated,
                     const SpectralConfig& config);

}  // namespace KORVELT::translucency
