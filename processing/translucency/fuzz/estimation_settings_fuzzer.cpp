// Settings files are edited by hand: any text must either configure an estimation (metric,
// initializer and the optimizer with its steps) or be refused with an exception, read as the
// volumetric importer reads its "translucency.sphere.settings".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tl = KORVELT::translucency;
    tl::EstimationSettings settings;
    tl::InputOptions input;
    tl::ApertureOptions aperture;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        tl::readSettingsFile(in, input, aperture, settings);
        settings.createMetric();
    } catch (const std::exception&) {
        return 0;
    }

    const auto initializer = settings.createInitializer();
    const auto optimizer = settings.createOptimizer();
    // The steps the settings ask for, nothing else.
    std::size_t expected = settings.perChannelIterations > 0 ? 1 : 0;
    for (float factor : settings.downsampleFactors) expected += factor > 1.0f ? 1 : 0;
    expected += settings.globalIterations > 0 ? 1 : 0;
    expected += settings.fineAdjustMaxAbsStep > 0.0 || settings.fineAdjustMaxRelStep > 0.0 ? 1 : 0;
    if (optimizer->steps.size() != expected || initializer->metric != settings.metric) __builtin_trap();
    return 0;
}
