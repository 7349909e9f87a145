// What the refinement steps share: their minimizer settings, which iterations they log, the
// channel-by-channel run with its labels and progress shares, and the channel error of a
// one-channel material over the data-set simulators.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

class HomogeneousTranslucentMaterial;
class Metric;
class ParameterDataSetSimulator;
struct NonlinearOptimBase;
struct SpectralConfig;

// The downhill simplex with gradient step 0.01, trust region 0.001 to 0.05, stopping at the
// metric's stop threshold.
void useStepMinimizerSettings(NonlinearOptimBase& settings, const Metric& metric);

// Whether iteration n is logged: every logInterval-th, every one for an interval of 0 or less.
inline bool loggedIteration(int n, int logInterval) { return logInterval <= 0 || n % logInterval == 0; }

// The values with 5 significant digits, joined by ",".
std::string joinSignificant(const float* values, int count);

// "X", "Y", "Z", then "Channel<index>" in a tristimulus configuration, else "<wavelength> nm" in
// whole nanometres.
std::wstring channelName(const SpectralConfig& config, int channel);

// The channel's label line: its name in a tristimulus configuration, else "Channel <name>\n".
void logChannelLabel(utils::ProgressListener* listener, const SpectralConfig& config, int channel);

// refine(channel, listener) for every channel in order, each under its share of the listener's
// range with texts indented by two blanks, after its label; the progress is set to the end of
// each share. The errors in channel order.
std::vector<double> refineEachChannel(utils::ProgressListener* listener, const SpectralConfig& config,
                                      const std::function<double(int, utils::ProgressListener*)>& refine);

// Accumulated over the simulators (weight 1 each): each one's channel error of its data set's
// measured curves against the material simulated over their regions.
double channelErrorOfSimulators(const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                                const HomogeneousTranslucentMaterial& material, int channel, const Metric& metric,
                                int accumulationType);

}  // namespace KORVELT::translucency
