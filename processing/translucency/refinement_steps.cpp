/*
 * Holds the code that refinement steps have in common. refineEachChannel drives a step through the
 * channels one after another, labelling each and giving it an equal slice of the progress range,
 * while the caller's function does the fitting and returns the error. channelErrorOfSimulators can
 * supply such an error by simulating a material over the measured regions of each data set. The
 * listener may be null throughout.
 */
#include "processing/translucency/refinement_steps.h"

#include <locale>
#include <sstream>

#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/nonlinear_optim_base.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/spectral_config.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

void useStepMinimizerSettings(NonlinearOptimBase& settings, const Metric& metric) {
    settings.gradientStep = 0.01;
    settings.trustRegionStart = 0.001;
    settings.trustRegionMax = 0.05;
    settings.useDownhillSimplex = true;
    settings.stopError = metric.getStopThreshold();
}

std::string joinSignificant(const float* values, int count) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(5);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out << ',';
        out << values[i];
    }
    return out.str();
}

std::wstring channelName(const SpectralConfig& config, int channel) {
    if (config.isTristimulus)
        return channel < 3 ? std::wstring(1, L"XYZ"[channel]) : L"Channel" + std::to_wstring(channel);
    // The cast cuts off the fraction and does not round: a first wavelength of 452.7 is shown as
    // 452 nm.
    return detail::formatClassic(L"%d nm", static_cast<int>(config.channel(channel).firstWavelength));
}

void logChannelLabel(utils::ProgressListener* listener, const SpectralConfig& config, int channel) {
    if (listener == nullptr) return;
    listener->log(config.isTristimulus ? channelName(config, channel) : L"Channel " + channelName(config, channel) + L"\n");
}

std::vector<double> refineEachChannel(utils::ProgressListener* listener, const SpectralConfig& config,
                                      const std::function<double(int, utils::ProgressListener*)>& refine) {
    std::vector<double> errors;
    const int n = config.channelCount;
    for (int c = 0; c < n; ++c) {
        logChannelLabel(listener, config, c);
        // With four channels, channel 1 reports within 0.25 to 0.5 of the caller's range. The
        // progress set after refine closes the slice even if the step stopped reporting early.
        const utils::SubProgress share(listener, static_cast<double>(c) / n, static_cast<double>(c + 1) / n,
                                       std::wstring(L"  "), std::wstring(L"  "));
        errors.push_back(refine(c, share.getListener()));
        if (listener != nullptr) listener->setProgress(static_cast<double>(c + 1) / n);
    }
    return errors;
}

double channelErrorOfSimulators(const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                                const HomogeneousTranslucentMaterial& material, int channel, const Metric& metric,
                                int accumulationType) {
    // Errors are accumulated on two levels: a fresh accumulator inside each data set, then this
    // one over the sets. Each set enters with weight 1, however many curves it holds.
    ErrorAccumulator overSets(accumulationType);
    for (const auto& simulator : simulators) {
        const std::shared_ptr<FittingBase::DataSet> set = simulator->getDataSet();
        std::vector<RegionValues> model;
        // Simulating over the regions of the measured curves makes model list i belong to curve i,
        // region by region, which the comparison below relies on.
        simulator->simulate(model, material, extractRegions(set->curves));
        ErrorAccumulator acc(accumulationType);
        overSets.add(accumulateChannelError(set->curves, model, channel, metric, acc), 1.0);
    }
    return overSets.result();
}

}  // namespace KORVELT::translucency
