// Settings files are edited by hand: any text must either configure an estimation (metric,
// initializer and the optimizer with its steps) or be refused with an exception. The input and
// aperture options share the file, as the importer joins them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include <boost/program_options.hpp>

#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace po = boost::program_options;
    namespace tl = KORVELT::translucency;
    tl::EstimationSettings settings;
    tl::InputOptions input;
    tl::ApertureOptions aperture;
    po::options_description description("Settings file options");
    description.add(tl::addInputOptions(input)).add(tl::addApertureOptions(aperture)).add(settings.addOptions());
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        po::variables_map values;
        po::store(po::parse_config_file(in, description), values);
        po::notify(values);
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
