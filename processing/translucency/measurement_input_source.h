// The entry of one estimation: the inputs it can run on, and the source of sphere measurements
// that checks a measurement against the chip and the instrument, takes chip thicknesses from
// measurement names when asked to, and hands everything to the sphere measurement processing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/regex_fwd.hpp>

#include "libs/base/string_conversion.h"
#include "processing/translucency/processing_base.h"

namespace ov {
class ProgressListener;
}

namespace ov::measurement {
class Measurement;
}

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

struct ApertureOptions;
struct InputOptions;
class BackingDefinition;
class MultiThicknessChipDefinition;
class ParameterInitializer;
class ParameterOptimizer;
class SampleGeometryDefinition;
class TranslucentMaterial;

class InputSource : public ProcessingBase {
public:
    // Instrument information, one log line per item.
    virtual void printInfo(ov::ProgressListener* listener) const = 0;
    virtual std::uint64_t getCount() const = 0;
    // The input's name as an AxF node name.
    virtual std::string getNodeName(std::uint64_t index) const = 0;
    virtual void getAuxiliaryText(std::uint64_t index, const std::string& name, std::string& text) const = 0;
    virtual void prepare() = 0;
    // The estimation of input `index` into `material`.
    virtual void run(std::uint64_t index, std::shared_ptr<SampleGeometryDefinition> geometry,
                     std::shared_ptr<ParameterInitializer> initializer, std::shared_ptr<ParameterOptimizer> optimizer,
                     TranslucentMaterial& material, utils::ProgressListener* listener) = 0;
};

class MeasurementInputSource : public InputSource {
public:
    using MeasurementList = std::vector<std::shared_ptr<const ov::measurement::Measurement>>;

    // The input options are not used.
    MeasurementInputSource(const ApertureOptions& apertureOptions, const InputOptions& inputOptions);

    void setMeasurements(const MeasurementList& value);
    void setBacking(std::shared_ptr<BackingDefinition> value);

    // Model, manufacturer and serial number of the first measurement's instrument.
    void printInfo(ov::ProgressListener* listener) const override;
    std::uint64_t getCount() const override { return measurements.size(); }
    std::string getNodeName(std::uint64_t index) const override;
    // Always empty.
    void getAuxiliaryText(std::uint64_t index, const std::string& name, std::string& text) const override;
    void prepare() override {}
    // std::runtime_error "Unsupported sample geometry" for a geometry that is no chip,
    // "Unsupported instrument type" for an instrument that is no sphere, one whose radii are not
    // finite and positive with the opening inside the sphere, a sample count other than twice
    // the pieces, or an aperture diameter that is not finite and positive; the processing's
    // errors pass through. `material` is assigned only after a successful processing.
    void run(std::uint64_t index, std::shared_ptr<SampleGeometryDefinition> geometry,
             std::shared_ptr<ParameterInitializer> initializer, std::shared_ptr<ParameterOptimizer> optimizer,
             TranslucentMaterial& material, utils::ProgressListener* listener) override;

    MeasurementList measurements;
    std::shared_ptr<BackingDefinition> backing;
    // Millimetres; the run takes the diameter from the measurement instead.
    double aperture = 0.0;
    std::wstring autoThickness;
};

// A copy of the chip whose piece thicknesses come from the names: the measurement's own for a
// measurement of two samples, else the samples' distinct values in order of first appearance.
// std::runtime_error "Auto-thickness expression did not extract required number of thickness
// values (<pieces>)" for another count; boost::regex_error for an invalid expression.
std::shared_ptr<MultiThicknessChipDefinition> chipFromAutoThickness(
    const std::shared_ptr<MultiThicknessChipDefinition>& chip, const ov::measurement::Measurement& measurement,
    const std::wstring& expression);

// The first sub-match (the whole match first) of a full match that reads as a finite positive
// number; no value, with a warning on the library logger, otherwise.
std::optional<double> thicknessFromName(const boost::wregex& expression, const std::wstring& name);

// The measurement library's number rule; success only when the whole text is read.
ov::detail::from_string_result parseDouble(const std::wstring& text, double& value);

}  // namespace KORVELT::translucency
