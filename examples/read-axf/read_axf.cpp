// Reads the AxF file that import-csv writes, and fits one panel of the CSV file anew:
//   read-axf panels.axf examples/zr98-panels.csv fitted.axf [MODEL]
// lists the file's materials, decodes the first one and evaluates it at a few directions, then
// fits the first measurement of the CSV file (the readers' order: by sample name) with the BRDF
// model of code MODEL (45, isotropic GGX, when not given; processing/brdf/brdf_model_code.h
// names the codes) and writes the fit as the only material of a new AxF file. A measurement of
// one geometry row is refused, as import-csv refuses it: the multi-angle fit needs two or more.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <boost/log/core.hpp>
#include <boost/log/utility/setup/console.hpp>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/decoder_registry.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/import/csv_importer.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The light at 45 degrees from the normal; the view in the same plane, `aspecular` degrees from
// the mirror direction towards the light (the ZR98's geometry names, "45as15" and so on).
void directions(double aspecular, float light[3], float view[3]) {
    const double viewAngle = (45.0 - aspecular) * kDegree;
    light[0] = static_cast<float>(-std::sin(45.0 * kDegree)), light[1] = 0.0f, light[2] = static_cast<float>(std::cos(45.0 * kDegree));
    view[0] = static_cast<float>(std::sin(viewAngle)), view[1] = 0.0f, view[2] = static_cast<float>(std::cos(viewAngle));
}

constexpr double kAspecular[] = {0, 15, 25, 45, 75, 110};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return std::fprintf(stderr, "usage: read-axf IN.axf IN.csv OUT.axf [MODEL]\n"), 2;
    int model = KORVELT::brdf::IsotropicGGXFSchlick;
    if (argc == 5) {
        char* end = nullptr;
        errno = 0;
        const long code = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || errno != 0 || code < INT_MIN || code > INT_MAX)
            return std::fprintf(stderr, "usage: read-axf IN.axf IN.csv OUT.axf [MODEL]: MODEL is a number, not %s\n",
                                argv[4]), 2;
        model = static_cast<int>(code);
    }
    // Failures are reported only in the library's log: switch it on before anything else. The
    // sink is narrow: once a wide stream has written to standard error, the narrow writes below
    // would be lost.
    KORVELT::utils::loggingCore();
    boost::log::core::get()->set_logging_enabled(true);
    boost::log::add_console_log(std::clog);

    // Read: the file loaded whole, read-only.
    axf::AxFFile in(ov::from_utf8(argv[1]), false, true, false);
    if (!in.isOpen()) return std::fprintf(stderr, "%s could not be opened (see the log)\n", argv[1]), 1;
    for (std::uint64_t i = 0; i < in.getMaterialCount(); ++i)
        std::printf("material %llu: %s\n", static_cast<unsigned long long>(i),
                    ov::to_utf8(axf::unescapeNodeName(in.getMaterialByIndex(i, true)->getName())).c_str());
    axf::AxFMaterialNode* material = in.getMaterialByIndex(0, true);
    if (material == nullptr) return std::fprintf(stderr, "no material in %s\n", argv[1]), 1;

    // Decode into linear sRGB; the texture origin must be given (a default one loads nothing).
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    const auto srgb = axf::resource::ColorSpec::sRgbE();
    const auto decoder = KORVELT::decode::createCPUDecoder(material->getPreferredRepresentation(), srgb, origin, nullptr);
    if (!decoder) return std::fprintf(stderr, "the material could not be decoded (see the log)\n"), 1;
    const float uv[2] = {0.5f, 0.5f};
    for (const double aspecular : kAspecular) {
        float light[3], view[3], rgb[3], alpha;
        directions(aspecular, light, view);
        decoder->eval(rgb, &alpha, light, view, uv, nullptr);  // BRDF x cos(light), linear sRGB
        std::printf("decoded 45as%g: %.4f %.4f %.4f\n", aspecular, rgb[0], rgb[1], rgb[2]);
    }

    // Fit the first measurement of the CSV file with the model asked for.
    KORVELT::import::CSVReader reader;
    std::shared_ptr<ov::measurement::Measurement> measurement;
    try {  // a malformed file is refused with an exception
        if (!reader.read(ov::from_utf8(argv[2])) || reader.getMeasurementCount() == 0)
            return std::fprintf(stderr, "%s holds no measurement\n", argv[2]), 1;
        measurement = KORVELT::import::toMeasurement(reader.getMeasurement(0));
    } catch (const std::exception& e) {
        return std::fprintf(stderr, "%s cannot be read: %s\n", argv[2], e.what()), 1;
    }
    if (measurement->getNumSamples() == 1)
        return std::fprintf(stderr, "%s cannot be fitted: %s has one geometry row, and a multi-angle fit needs two or more\n",
                            argv[2], ov::to_utf8(measurement->getName()).c_str()), 1;
    KORVELT::fitting::MeasurementFittingOptions options;
    options.brdfModel = model;
    KORVELT::brdf::svbrdf fitted;
    try {
        if (!KORVELT::fitting::fitMeasurement(*measurement, nullptr, fitted, srgb, options, KORVELT::utils::Progress())) {
            // A file without wavelength columns: the fit has said so in the log.
            bool readings = false;
            for (const ov::measurement::Sample& sample : *measurement)
                readings = readings || sample.getValue().getValueCount() != 0;
            if (!readings)
                return std::fprintf(stderr, "%s holds no reading to fit; %s is left as it was\n", argv[2], argv[3]), 1;
            return std::fprintf(stderr, "the fit failed (see the log)\n"), 1;
        }
    } catch (const std::exception& e) {  // a code without a model among them
        return std::fprintf(stderr, "the fit with model %d failed: %s\n", model, e.what()), 1;
    }
    const double centre[2] = {0.5, 0.5};
    for (const double aspecular : kAspecular) {
        float light[3], view[3], rgb[3];
        directions(aspecular, light, view);
        fitted.evaluate(rgb, 3, centre, origin, false, true, nullptr, nullptr, light, view, false);
        std::printf("fit %d 45as%g: %.4f %.4f %.4f\n", model, aspecular, rgb[0], rgb[1], rgb[2]);
    }

    // Write the fit as the only material of a new file, beside OUT under another name, renamed
    // over it once written: a write that fails keeps what OUT held.
    const std::wstring name = measurement->getName() + L" fit " + std::to_wstring(model);
    const std::string output = argv[3], partial = output + ".partial";
    bool written = false;
    {
        axf::AxFFile out(ov::from_utf8(partial), true, false, false);  // overwrite, writable
        auto* materials = out.isOpen() ? out.getMaterialsNode(true) : nullptr;
        auto* node = materials == nullptr ? nullptr
                                          : dynamic_cast<axf::AxFMaterialNode*>(materials->createChild(
                                                axf::escapeNodeName(name), axf::AxFMaterialNode::getTypeName(), false));
        std::int32_t index = -1;
        written = node != nullptr && fitted.writeRepresentation(node, index, fitted.getRequiredVersion(), 0);
        if (written) out.updateVersion();
    }  // closed here, before it takes the place of the output
    if (!written) {
        std::remove(partial.c_str());
        return std::fprintf(stderr, "%s could not be written (see the log); %s is left as it was\n", partial.c_str(),
                            output.c_str()), 1;
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        const int error = errno;
        std::remove(partial.c_str());
        return std::fprintf(stderr, "%s could not be replaced: %s\n", output.c_str(), std::strerror(error)), 1;
    }
    std::printf("wrote %s\n", ov::to_utf8(name).c_str());
    return 0;
}
