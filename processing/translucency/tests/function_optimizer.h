// An optimizer for the refinement-step tests whose data-set simulators give a known smooth
// function of (sigma_a, sigma_s, g) per channel, with data sets measured at known parameters.
#pragma once

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/parameter_optimizer.h"

namespace KORVELT::translucency::test_support {

inline const double kTrueG = 0.3;

inline double trueSigmaA(int c) { return 0.2 + 0.1 * c; }
// Falls by 0.2 a channel and is still 0.1 at channel 7; from channel 8 on it would be negative, so
// configurations used with it need at most eight channels.
inline double trueSigmaS(int c) { return 1.5 - 0.2 * c; }

// Three kinds of region: two that tell sigma_a and sigma_s apart and one that tells g.
inline double response(std::size_t region, double a, double s, double g) {
    // With channel 0's truth (a = 0.2, s = 1.5, g = 0.3) the three kinds give 1 / 1.5 = 0.667, 1.5
    // / 2.7 = 0.556 and 0.5 + 0.135 / 2.5 = 0.554. For non-negative a and s no denominator falls
    // below 1. The third kind does not depend on a, and at s = 0 it is 0.5 for any g, so g cannot
    // be told there.
    switch (region % 3) {
        case 0:
            return 1.0 / (1.0 + a + 0.2 * s);
        case 1:
            return s / (1.0 + s + a);
        default:
            return 0.5 + 0.3 * g * s / (1.0 + s);
    }
}

// Evaluates response() in place of a light simulation and notes each call in a list it does not
// own; that list has to outlive the simulator.
class FunctionSimulator : public ParameterDataSetSimulator {
public:
    FunctionSimulator(std::shared_ptr<FittingBase::DataSet> set_, std::vector<std::pair<float, float>>* seen_)
        : set(std::move(set_)), seen(seen_) {}
    void renderImage(utils::Texture<float>&, const HomogeneousTranslucentMaterial&, utils::ProgressListener*) override {
    }
    void simulate(std::vector<RegionValues>& out, const HomogeneousTranslucentMaterial& material,
                  const std::vector<std::vector<DataSetRegion>>& regionLists) override {
        // A material with another phase function, or with none, is evaluated at g = 0 rather than
        // rejected.
        const auto* hg = dynamic_cast<const HenyeyGreenstein*>(material.phaseFunction.get());
        const double g = hg != nullptr ? hg->getG() : 0.0;
        out.clear();
        // One entry per call, however many curves are asked for, so the list's length counts the
        // simulations. It reads channel 0, so the material needs at least one channel.
        seen->emplace_back(material.sigmaA.values[0], material.sigmaS.values[0]);
        for (const auto& regions : regionLists) {
            RegionValues curve;
            curve.assignRegions(regions, static_cast<std::uint64_t>(material.channelCount));
            // The region's position in its curve picks the kind of response; its corners and
            // height play no part.
            for (std::size_t r = 0; r < regions.size(); ++r)
                for (int c = 0; c < material.channelCount; ++c)
                    curve.valuesOf(r)[c] =
                        static_cast<float>(response(r, material.sigmaA.values[c], material.sigmaS.values[c], g));
            out.push_back(std::move(curve));
        }
    }
    std::shared_ptr<FittingBase::DataSet> getDataSet() const override { return set; }

    std::shared_ptr<FittingBase::DataSet> set;
    // Channel 0's pair of every simulation, in order.
    std::vector<std::pair<float, float>>* seen;
};

// Hands refinement steps a smooth, repeatable error surface with a known minimum. The data sets
// given at construction serve as input, working and band sets alike.
class FunctionOptimizer : public ParameterOptimizerInterface {
public:
    FunctionOptimizer(DataSetList sets_, SpectralConfig config_) : sets(std::move(sets_)), config(config_) {}
    std::vector<std::shared_ptr<ParameterDataSetSimulator>> createSimulators(
        const DataSetList& list, const SpectralConfig&, const HomogeneousTranslucentMaterial&) const override {
        std::vector<std::shared_ptr<ParameterDataSetSimulator>> out;
        // Every simulator, from this call or an earlier one, appends to the same `seen`, so the
        // optimizer must outlive them all. They come in the order of the list.
        for (const auto& set : list) out.push_back(std::make_shared<FunctionSimulator>(set, &seen));
        return out;
    }
    const SpectralConfig& getSpectralConfig() const override { return config; }
    const DataSetList& getInputDataSets() const override { return sets; }
    const DataSetList& getDataSets() const override { return sets; }
    // Equal parameters give equal readings here, so there is no noise for a caller to allow for.
    bool usesStochasticEngine() const override { return false; }
    DataSetList getBandDataSets() const override { return sets; }

    DataSetList sets;
    SpectralConfig config;
    // Mutable because the const createSimulators passes out a pointer through which the simulators
    // write.
    mutable std::vector<std::pair<float, float>> seen;
};

// Six regions per curve, measured at the true parameters (or at channel 0's in every channel).
inline std::shared_ptr<FittingBase::DataSet> measuredSet(const SpectralConfig& config, bool allLikeChannel0 = false) {
    auto set = std::make_shared<FittingBase::DataSet>();
    RegionValues curve;
    // Default regions are enough, since only the index counts; six of them give each of the three
    // kinds twice.
    curve.assignRegions(std::vector<DataSetRegion>(6), static_cast<std::uint64_t>(config.channelCount));
    for (std::size_t r = 0; r < 6; ++r)
        for (int c = 0; c < config.channelCount; ++c) {
            const int like = allLikeChannel0 ? 0 : c;
            // The same function and the same cast to float as in the simulator, so at the true
            // parameters the error vanishes up to float rounding.
            curve.valuesOf(r)[c] = static_cast<float>(response(r, trueSigmaA(like), trueSigmaS(like), kTrueG));
        }
    set->curves = {curve, curve};
    return set;
}

// A metric with the value error of another and thresholds of its own.
class ThresholdMetric : public Metric {
public:
    // The three limits are taken as given, with no order enforced among them, so a test can set
    // off stopping, retrying or rejection separately.
    ThresholdMetric(double stop_, double retry_, double max_) : stop(stop_), retry(retry_), max(max_) {}
    double computeError(double m, double s) const override { return std::abs(m - s); }
    double getStopThreshold() const override { return stop; }
    double getRetryThreshold() const override { return retry; }
    double getMaxAcceptableError() const override { return max; }
    double stop, retry, max;
};

}  // namespace KORVELT::translucency::test_support
