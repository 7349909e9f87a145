/*
 * Takes one measurement from a list through a sphere instrument's parameter estimation. run checks
 * the chip geometry and the instrument, optionally replaces the chip's thicknesses with values
 * read from names, then configures a processor and copies its material back. The measurements and
 * the backing have to be set before run, which reads both. The free functions at the end extract
 * the thicknesses: one collects a value per piece, using another that reads a single name.
 */
#include "processing/translucency/measurement_input_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <boost/regex.hpp>

#include "axf/node_names.h"
#include "libs/base/progress.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/text_conversion.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/geometry.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/sphere_measurement_processor.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

void warnAutoThickness(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text;
}

// The finiteness test is there for infinity, which would pass the comparison; NaN, zero and
// negative values fail either way.
bool isPositiveLength(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

// An empty autoThickness expression makes run keep the thicknesses the chip already has.
MeasurementInputSource::MeasurementInputSource(const ApertureOptions& apertureOptions, const InputOptions&)
    : aperture(apertureOptions.aperture), autoThickness(apertureOptions.autoThickness) {}

void MeasurementInputSource::setMeasurements(const MeasurementList& value) {
    if (&value != &measurements) measurements = value;
}

void MeasurementInputSource::setBacking(std::shared_ptr<BackingDefinition> value) { backing = std::move(value); }

// The first measurement's instrument stands for the whole list.
void MeasurementInputSource::printInfo(ov::ProgressListener* listener) const {
    if (measurements.empty() || listener == nullptr) return;
    const ov::measurement::DeviceDescription& instrument = measurements.front()->getInstrument();
    listener->log(L"Instrument:   " + instrument.getModel() + L"\n");
    listener->log(L"Manufacturer: " + instrument.getManufacturer() + L"\n");
    listener->log(L"Serial no.:   " + instrument.getSerialNumber() + L"\n");
}

// An index past the end throws std::out_of_range.
std::string MeasurementInputSource::getNodeName(std::uint64_t index) const {
    return axf::escapeNodeName(measurements.at(index)->getName());
}

void MeasurementInputSource::getAuxiliaryText(std::uint64_t, const std::string&, std::string& text) const {
    // Clears the caller's string so that text from an earlier call does not remain in it.
    text.clear();
}

void MeasurementInputSource::run(std::uint64_t index, std::shared_ptr<SampleGeometryDefinition> geometry,
                                 std::shared_ptr<ParameterInitializer> initializer,
                                 std::shared_ptr<ParameterOptimizer> optimizer, TranslucentMaterial& material,
                                 utils::ProgressListener* listener) {
    const std::shared_ptr<const ov::measurement::Measurement> measurement = measurements.at(index);
    // A null geometry also ends in the error below, since the cast of a null pointer is null.
    std::shared_ptr<MultiThicknessChipDefinition> chip =
        std::dynamic_pointer_cast<MultiThicknessChipDefinition>(geometry);
    if (!chip) throw std::runtime_error("Unsupported sample geometry");

    if (!autoThickness.empty()) {
        // The thicknesses go into a copy held by the local pointer, so the caller's geometry keeps
        // its own values.
        chip = chipFromAutoThickness(chip, *measurement, autoThickness);
        std::wstring thicknesses;
        for (std::uint64_t i = 0; i < chip->getPieceCount(); ++i) {
            if (i > 0) thicknesses += L"; ";
            thicknesses += detail::formatClassic(L"%f", chip->getPieceThickness(i)) + L" mm";
        }
        if (listener != nullptr)
            listener->log(detail::formatClassic(L"Automatic chip thickness from name: %s\n", thicknesses));
    }

    const ov::measurement::DeviceDescription& instrument = measurement->getInstrument();
    if (listener != nullptr)
        listener->log(detail::formatClassic(L"Found instrument type '%s' in CxF\n", instrument.getName()));
    // The cast gives null for other instruments, so the null test has to stay first in the
    // condition: the later terms dereference the pointer. Two samples are required per piece, so a
    // chip of three pieces needs exactly six. A wrong count or unusable radii raise the same error
    // as a wrong instrument.
    const auto* sphere = dynamic_cast<const ov::measurement::SphereDeviceDescription*>(&instrument);
    // Radii that are not lengths, or an opening as wide as the sphere, give a NaN sphere light.
    if (sphere == nullptr || measurement->getNumSamples() != 2 * chip->getPieceCount() ||
        !isPositiveLength(sphere->getSphereRadiusMM()) || !isPositiveLength(sphere->getSphereOpeningRadiusMM()) ||
        !(sphere->getSphereOpeningRadiusMM() < sphere->getSphereRadiusMM()))
        throw std::runtime_error("Unsupported instrument type");

    // The aperture of the first sample is taken for the whole measurement.
    const double diameter = measurement->getSample(0).getGeometry().getAperture()->getDiameterMM();
    // The aperture squares would be degenerate.
    if (!isPositiveLength(diameter)) throw std::runtime_error("Unsupported instrument type");
    if (listener != nullptr)
        listener->log(detail::formatClassic(L"Using aperture diameter %.1f mm from CxF\n", diameter));

    // Everything the processor needs is set before process starts. The initializer and the
    // optimizer are moved into it and must not be used here afterwards.
    SphereMeasurementProcessor processor(material);
    if (debugEnabled) processor.setDebugOutput(debugFolder, debugLevel);
    processor.setMeasurement(measurement);
    processor.setChipDefinition(chip);
    processor.sphereRadius = sphere->getSphereRadiusMM();
    processor.sphereOpeningRadius = sphere->getSphereOpeningRadiusMM();
    // The processor takes a radius: an 8 mm aperture becomes 4.
    processor.apertureRadius = diameter * 0.5;
    processor.setBackingDefinition(backing);
    processor.setInitializer(std::move(initializer));
    processor.setOptimizer(std::move(optimizer));
    processor.process(listener);
    // Reached only when process returns without throwing; until then no result is assigned to the
    // caller's material.
    material = processor.material;
}

// Collects distinct thicknesses in the order the names first show them and assigns them to the
// pieces by index. Samples reading 0.5, 0.5, 1, 1 give piece 0 a thickness of 0.5 and piece 1 a
// thickness of 1. Because repeats are dropped, two pieces of equal thickness yield a single value
// and end in the count error.
std::shared_ptr<MultiThicknessChipDefinition> chipFromAutoThickness(
    const std::shared_ptr<MultiThicknessChipDefinition>& chip, const ov::measurement::Measurement& measurement,
    const std::wstring& expression) {
    // Compiled once for all names; a malformed expression throws boost::regex_error here.
    const boost::wregex compiled(expression);
    std::vector<double> values;
    // Two samples are what run requires for a single piece, so the measurement's own name may hold
    // the value. If it gives none, the sample names are tried next.
    if (measurement.getNumSamples() == 2) {
        if (const std::optional<double> value = thicknessFromName(compiled, measurement.getName())) values = {*value};
    }
    if (values.empty()) {
        for (const ov::measurement::Sample& sample : measurement) {
            const std::optional<double> value = thicknessFromName(compiled, sample.getName());
            if (value && std::find(values.begin(), values.end(), *value) == values.end()) values.push_back(*value);
        }
    }

    const std::uint64_t pieces = chip->getPieceCount();
    // Too many values are refused as well as too few. The check also keeps values[i] below within
    // bounds.
    if (values.size() != pieces)
        throw std::runtime_error(detail::formatClassic(
            "Auto-thickness expression did not extract required number of thickness values (%d)", pieces));
    auto copy = std::make_shared<MultiThicknessChipDefinition>(*chip);
    for (std::uint64_t i = 0; i < pieces; ++i) copy->setPieceThickness(i, values[i]);
    return copy;
}

// The expression must match the entire name, not just a part of it. A name that does not match and
// a match without a usable number both return nothing, but log different warnings.
std::optional<double> thicknessFromName(const boost::wregex& expression, const std::wstring& name) {
    boost::wsmatch match;
    if (!boost::regex_match(name, match, expression)) {
        warnAutoThickness(L"Auto-thickness expression (" + expression.str() + L") is set, but the sample name (" + name +
                          L") does not match");
        return std::nullopt;
    }
    // The first entry is the whole match, followed by the groups. For the name "Chip 1.5mm" and
    // the expression "Chip ([0-9.]+)mm" the whole text is not a number, so the group's 1.5 is
    // returned. An expression without groups works when the name is itself a number.
    for (const auto& sub : match) {
        // Groups in an alternative that was not taken have no text to parse.
        if (!sub.matched) continue;
        double value = 0.0;
        const ov::detail::from_string_result read = parseDouble(sub.str(), value);
        // "nan", "inf" and lengths of 0 or less read as numbers, but are no thickness.
        if (read.ec == std::errc{} && read.complete && isPositiveLength(value)) return value;
    }
    warnAutoThickness(L"Auto-thickness expression matched the name, but did not return any valid subexpression");
    return std::nullopt;
}

ov::detail::from_string_result parseDouble(const std::wstring& text, double& value) {
    return ov::measurement::parseNumber(text, value);
}

}  // namespace KORVELT::translucency
