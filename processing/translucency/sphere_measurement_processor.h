// The spine of an estimation from integrating-sphere measurements of a chip: it fixes the
// channel layout of the run, turns each measured sample (or a pair over the black and the white
// half of a backing) into a data set of the sphere set-up, and runs the initializer and the
// optimizer on them into the material.
#pragma once

#include <memory>
#include <vector>

#include "processing/translucency/fitting_base.h"
#include "processing/translucency/processing_base.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/vector_operations.h"

namespace ov::measurement {
class Measurement;
class Sample;
namespace geometry {
class SampleSource;
}
}  // namespace ov::measurement

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

class BackingDefinition;
class MultiThicknessChipDefinition;
class ParameterInitializer;
class ParameterOptimizer;

class SphereMeasurementProcessor : public ProcessingBase {
public:
    using DataSetList = std::vector<std::shared_ptr<FittingBase::DataSet>>;
    using SampleList = std::vector<const ov::measurement::Sample*>;

    explicit SphereMeasurementProcessor(const TranslucentMaterial& startMaterial);

    void setMeasurement(std::shared_ptr<const ov::measurement::Measurement> value);
    // std::runtime_error "Chip definition needs to be non-empty" for none or one without pieces
    // (the pointer is stored all the same).
    void setChipDefinition(std::shared_ptr<MultiThicknessChipDefinition> value);
    void setBackingDefinition(std::shared_ptr<BackingDefinition> value);
    // Both get our debug output: "init" and "refine".
    void setInitializer(std::shared_ptr<ParameterInitializer> value);
    // Its errors are evaluated with the discretised-flux engine.
    void setOptimizer(std::shared_ptr<ParameterOptimizer> value);

    // One thickness (a reflectance and a transmittance sample), several thicknesses (one pair per
    // chip piece, found by the thickness in the sample names), or two reflectances over the
    // backing's black and white halves; then initialization and refinement into `material`.
    // std::runtime_error "Input data is not spectral", "Input data has unsupported number of
    // spectral bands" (fewer than 2 or not increasing wavelengths, or other than one value per
    // wavelength), "Unsupported sphere measurement data", "Unsupported measurement geometry",
    // "No reflectance sample found for thickness <t> mm" (or transmission), "Unsupported backing
    // definition for RoB/RoW measurement"; the services' errors pass through.
    void process(utils::ProgressListener* listener);

    // The channel layout of the measurement's first sample: at most 36 channels, the ends
    // trimmed towards 380 - 700 nm first, then the resolution reduced.
    void configureChannels(utils::ProgressListener* listener);
    // The data set of one sample at chip thickness t: a 100 x 100 mm chip of that thickness, the
    // square inscribed in the aperture, and the sphere above (reflectance, over the backing,
    // behind the aperture mask) or below (transmittance).
    std::shared_ptr<FittingBase::DataSet> createDataSet(const ov::measurement::Sample& sample, double thickness) const;
    void processSingleThickness(const ov::measurement::Sample& reflectance,
                                const ov::measurement::Sample& transmittance, utils::ProgressListener* listener);
    // Data sets R0, T0, R1, T1, ... by chip piece.
    void processMultiThickness(const SampleList& reflectances, const SampleList& transmittances,
                               utils::ProgressListener* listener);
    // One data set on our chip: the darker spectrum on the square at y < 0, over the backing's
    // black half, the brighter one on the square above it, over the white half.
    void processBlackWhiteReflectance(const ov::measurement::Sample& first, const ov::measurement::Sample& second,
                                      utils::ProgressListener* listener);
    // The data sets through initialization and refinement.
    void estimate(const DataSetList& sets, utils::ProgressListener* listener);

    // The direction of a single-direction pickup; std::runtime_error "Unsupported measurement
    // geometry" for any other pickup and for a zero or non-finite direction.
    static utils::Vector3d getPickupDirection(const ov::measurement::geometry::SampleSource& pickup);
    // Whether the first decimal number (digits, a point, digits) in the sample's name lies less
    // than 0.005 from the thickness.
    static bool matchesThickness(double thickness, const ov::measurement::Sample& sample);

    std::shared_ptr<const ov::measurement::Measurement> measurement;
    std::shared_ptr<MultiThicknessChipDefinition> chipDefinition;
    std::shared_ptr<BackingDefinition> backingDefinition;
    TranslucentMaterial material;
    std::shared_ptr<ParameterInitializer> initializer;
    std::shared_ptr<ParameterOptimizer> optimizer;
    SpectralConfig spectralConfig{true, 0, 0.0f, 0.0f};
    // Millimetres.
    double apertureRadius = 4.0;
    double sphereRadius = 75.0;
    double sphereOpeningRadius = 18.8;
};

}  // namespace KORVELT::translucency
