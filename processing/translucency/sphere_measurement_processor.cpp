/*
 * Estimates a translucent material from integrating-sphere readings. process() fixes the spectral
 * channels from the first sample, sorts the samples into reflectances and transmittances, and
 * picks one of three set-ups by their number. Each set-up turns its samples into data sets that
 * describe a virtual measurement: camera, light, chip, and for reflectance also backing and
 * aperture mask. estimate() then hands the same sets and the same material to the initializer and
 * to the optimizer. Measurement, chip definition, initializer and optimizer must be set before
 * process() is called.
 */
#include "processing/translucency/sphere_measurement_processor.h"

#include <array>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <boost/regex.hpp>

#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/text_conversion.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

// The number of channels a render spectrum can hold; configureChannels has to bring the measured
// bands down to it.
constexpr int sphereChannelLimit = RenderSpectrumT<float>::capacity;
constexpr int sphereTrimPasses = 10;
constexpr double sphereCameraDistance = 2000.0;
// The simple model sees reflectances a tenth brighter than measured.
constexpr double simpleModelReflectanceScale = 1.0 / 0.9;
// In millimetres, and half a unit of the second decimal, so names written with two decimals still
// find their piece.
constexpr double thicknessTolerance = 0.005;

// A null listener is allowed, and then nothing is formatted either.
template <class... Args>
void logSphereLine(utils::ProgressListener* listener, const wchar_t* pattern, const Args&... args) {
    if (listener != nullptr) listener->log(detail::formatClassic(pattern, args...));
}

[[noreturn]] void throwUnsupportedBands() {
    throw std::runtime_error("Input data has unsupported number of spectral bands");
}

// The sample's wavelengths and its value at pixel (0, 0). Fewer than two wavelengths give no
// step, a falling list a negative one, and a value count that differs runs past a buffer.
ov::Spectrum measuredSpectrum(const ov::measurement::Sample& sample) {
    const Eigen::VectorXf wavelengths = sample.getWavelengths().value();
    const Eigen::RowVectorXf values = sample.getValue(0, 0);
    if (wavelengths.size() < 2 || values.size() != wavelengths.size()) throwUnsupportedBands();
    // Written as a negated comparison so that NaN fails too. Equal neighbours such as 400, 400 are
    // refused like falling ones.
    for (Eigen::Index i = 1; i < wavelengths.size(); ++i)
        if (!(wavelengths[i] > wavelengths[i - 1])) throwUnsupportedBands();
    return ov::Spectrum(wavelengths, values.transpose());
}

// A square of half-side e centred at (0, cy), corners counter-clockwise from the lower left.
DataSetRegion apertureSquare(double e, double cy, double thickness) {
    // The corners are four x, y pairs in one flat list: e = 1 and cy = 0 give (-1, -1), (1, -1),
    // (1, 1), (-1, 1).
    DataSetRegion region;
    region.corners = {-e, cy - e, e, cy - e, e, cy + e, -e, cy + e};
    region.z = thickness;
    region.weight = 1.0;
    return region;
}

// One region per spectrum, each spectrum's first channels as its values.
RegionValues apertureCurve(const std::vector<DataSetRegion>& regions,
                           const std::vector<RenderSpectrumT<float>>& spectra, int channels) {
    // Needs at least one spectrum per region and at least `channels` values in each; neither is
    // checked here.
    RegionValues curve;
    curve.assignRegions(regions, static_cast<std::uint64_t>(channels));
    for (std::size_t r = 0; r < regions.size(); ++r)
        for (int c = 0; c < channels; ++c) curve.valuesOf(r)[c] = spectra[r].values[c];
    return curve;
}

// The camera far along the sample's pickup direction.
std::array<double, 3> cameraAlongPickup(const ov::measurement::Sample& sample) {
    // The direction keeps the length it was stored with, so the camera is 2000 away for a unit
    // vector and proportionally further or nearer for others.
    const utils::Vector3d d = SphereMeasurementProcessor::getPickupDirection(*sample.getGeometry().getPickup());
    return {d[0] * sphereCameraDistance, d[1] * sphereCameraDistance, d[2] * sphereCameraDistance};
}

// The reflectance set-up over a chip of thickness t: the sphere above it, the backing under it,
// the aperture mask just over its top face with a hole centred on each reading (each was taken
// through the port centred on it), and the simple model's brighter values.
void setUpReflectance(FittingBase::DataSet& set, const SphereMeasurementProcessor& processor, double t) {
    // Expects both curves and simpleModelCurves to be filled already: the holes are centred on the
    // regions of the former, and only the latter are scaled. A measured 0.45 becomes 0.5 for the
    // simple model and stays 0.45 in curves. The light starts at the chip's top face z = t and
    // opens upwards.
    set.lightSource = std::make_shared<SphereLight>(Vector3d{0.0, 0.0, t}, Vector3d{0.0, 0.0, 1.0},
                                                    processor.sphereRadius, processor.sphereOpeningRadius);
    set.backing = processor.backingDefinition;
    std::vector<std::array<double, 2>> centres;
    for (const RegionValues& curve : set.curves)
        for (const DataSetRegion& region : curve.regions) {
            const auto [x, y] = region.pointAt(0.5, 0.5);
            centres.push_back({x, y});
        }
    // The small lift of 0.01 keeps the mask from coinciding with the chip's top face.
    set.extraObjects.push_back(std::make_shared<ApertureCreator>(processor.apertureRadius, t + 0.01,
                                                                 Vector3d{0.0, 0.0, -1.0}, std::move(centres)));
    for (RegionValues& curve : set.simpleModelCurves) curve.scale(simpleModelReflectanceScale);
}

}  // namespace

SphereMeasurementProcessor::SphereMeasurementProcessor(const TranslucentMaterial& startMaterial)
    : material(startMaterial) {}

void SphereMeasurementProcessor::setMeasurement(std::shared_ptr<const ov::measurement::Measurement> value) {
    measurement = std::move(value);
}

void SphereMeasurementProcessor::setChipDefinition(std::shared_ptr<MultiThicknessChipDefinition> value) {
    chipDefinition = std::move(value);
    if (!chipDefinition || chipDefinition->getPieceCount() == 0)
        throw std::runtime_error("Chip definition needs to be non-empty");
}

void SphereMeasurementProcessor::setBackingDefinition(std::shared_ptr<BackingDefinition> value) {
    backingDefinition = std::move(value);
}

// The initializer must not be null, as it is used at once.
void SphereMeasurementProcessor::setInitializer(std::shared_ptr<ParameterInitializer> value) {
    initializer = std::move(value);
    forwardDebugOutput(*initializer, "init");
}

// The optimizer must not be null. Only engineType is changed: the settings are read, altered and
// written back, so the optimizer's other simulator settings survive.
void SphereMeasurementProcessor::setOptimizer(std::shared_ptr<ParameterOptimizer> value) {
    optimizer = std::move(value);
    EngineSettings settings = optimizer->getErrorSimulatorSettings();
    settings.engineType = 1;
    optimizer->setErrorSimulatorSettings(settings);
    forwardDebugOutput(*optimizer, "refine");
}

// Decides the channels that createDataSet later resamples each sample into, so it has to run
// before a data set is built. Only the first sample is looked at; samples with other wavelengths
// are resampled to fit.
void SphereMeasurementProcessor::configureChannels(utils::ProgressListener* listener) {
    const ov::measurement::Sample& first = measurement->getSample(0);
    if (!first.isSpectral()) throw std::runtime_error("Input data is not spectral");
    const ov::Spectrum spectrum = measuredSpectrum(first);

    int n = static_cast<int>(spectrum.wavelengths.size());
    double lo = spectrum.wavelengths[0];
    double hi = spectrum.wavelengths[n - 1];
    // The mean step. An unevenly spaced list is still described by evenly spaced channels between
    // its ends, and the values are resampled to match.
    const double step = (hi - lo) / (n - 1);
    if (n > sphereChannelLimit) {
        logSphereLine(listener, L"Input data has unsupported number of spectral bands (%d > %d)!\n", n,
                      sphereChannelLimit);
        const int before = n;
        // 41 bands from 360 to 760 in steps of 10: the first pass leaves 370 to 750 with 39, the
        // second 380 to 740 with 37, and the third takes only the upper end, leaving 380 to 730
        // with 36. Bands between 380 and 700 are not trimmed, so a fine step can still leave too
        // many.
        for (int pass = 0; pass < sphereTrimPasses && n > sphereChannelLimit; ++pass) {
            // Both ends in one pass: 37 bands can become 35.
            if (lo < 380.0) {
                lo += step;
                --n;
            }
            if (hi > 700.0) {
                hi -= step;
                --n;
            }
        }
        if (n != before)
            logSphereLine(listener, L"Truncating spectral range to %d - %d\n", static_cast<int>(lo),
                          static_cast<int>(hi));
        if (n > sphereChannelLimit) {
            // The 0.999 makes the factor slightly larger than n / 36: 61 bands from 400 to 700
            // cannot be trimmed and give 61 / 35.964, about 1.696 instead of 1.694. Should the
            // reduced configuration still be too large, fromSpectrum refuses it.
            const double factor = n / (sphereChannelLimit * 0.999);
            std::wostringstream text;
            text.imbue(std::locale::classic());
            text << L"Reducing spectral resolution by a factor of " << factor;
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text.str();
            const SpectralConfig reduced =
                SpectralConfig{false, n, static_cast<float>(lo), static_cast<float>(hi)}.downsampled(factor);
            n = reduced.channelCount;
            lo = reduced.firstWavelength;
            hi = reduced.lastWavelength;
        }
    }
    // The configuration is spectral in all cases, hence the false; the numbers are those after
    // trimming and reduction, not those of the file.
    spectralConfig = {false, n, static_cast<float>(lo), static_cast<float>(hi)};
    logSphereLine(listener, L"Configured to %d spectral channels (%.1f - %.1f nm)\n", n, lo, hi);
    if (debugEnabled) writeValueList(spectralConfig.wavelengths(), debugFilePath("wavelengths.txt"), 8);
}

void SphereMeasurementProcessor::process(utils::ProgressListener* listener) {
    configureChannels(listener);

    const std::uint64_t pieces = chipDefinition->getPieceCount();
    SampleList reflectances;
    SampleList transmittances;
    // Samples of other kinds are passed over and do not count in the choice below.
    for (const ov::measurement::Sample& sample : *measurement) {
        if (dynamic_cast<const ov::measurement::ReflectanceSample*>(&sample) != nullptr)
            reflectances.push_back(&sample);
        else if (dynamic_cast<const ov::measurement::TransmittanceSample*>(&sample) != nullptr)
            transmittances.push_back(&sample);
    }

    // One reflectance and one transmittance per piece is tested first, so two pieces with two of
    // each are fitted by thickness. Two reflectances that do not fit this pattern are read as one
    // chip over a dark and a bright backing; a two-piece chip without transmittances therefore
    // ends there as well.
    if (reflectances.size() == pieces && transmittances.size() == pieces) {
        if (pieces == 1)
            processSingleThickness(*reflectances[0], *transmittances[0], listener);
        else
            processMultiThickness(reflectances, transmittances, listener);
    } else if (reflectances.size() == 2) {
        processBlackWhiteReflectance(*reflectances[0], *reflectances[1], listener);
    } else {
        throw std::runtime_error("Unsupported sphere measurement data");
    }
}

// Only a pickup with a single direction is accepted, because the simulated camera needs one
// position. The direction is returned without normalising it.
utils::Vector3d SphereMeasurementProcessor::getPickupDirection(const ov::measurement::geometry::SampleSource& pickup) {
    const auto* single = dynamic_cast<const ov::measurement::geometry::SingleDirection*>(&pickup);
    if (single == nullptr) throw std::runtime_error("Unsupported measurement geometry");
    const auto& d = single->getDirection();
    const utils::Vector3d direction{d[0], d[1], d[2]};
    // A zero direction would put the camera on the chip.
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                    direction[2] * direction[2]);
    if (!std::isfinite(length) || length == 0.0) throw std::runtime_error("Unsupported measurement geometry");
    return direction;
}

std::shared_ptr<FittingBase::DataSet> SphereMeasurementProcessor::createDataSet(const ov::measurement::Sample& sample,
                                                                                double thickness) const {
    const bool transmission = dynamic_cast<const ov::measurement::TransmittanceSample*>(&sample) != nullptr;
    const RenderSpectrumT<float> spectrum = fromSpectrum(measuredSpectrum(sample), spectralConfig);

    auto set = std::make_shared<FittingBase::DataSet>();
    set->cameraPosition = cameraAlongPickup(sample);
    // Half the side of the square inscribed in the aperture circle: radius 10 gives 7.07, and the
    // corners (±7.07, ±7.07) lie at distance 10 from the centre, so the region stays inside the
    // hole.
    const double e = apertureRadius * 0.5 * std::sqrt(2.0);
    set->curves.push_back(apertureCurve({apertureSquare(e, 0.0, thickness)}, {spectrum}, spectralConfig.channelCount));
    // Copied before the set-up below, which scales this copy for reflectances. A transmittance
    // keeps both curves equal.
    set->simpleModelCurves = set->curves;

    // Each reading gets a chip of its own with a single piece of this thickness, so the other
    // pieces of the chip definition play no part in its simulation.
    auto chip = std::make_shared<MultiThicknessChipDefinition>(50.0);
    chip->setWidth(100.0);
    chip->addPiece(thickness, 100.0);
    set->geometry = chip;
    set->backingDetached = true;

    // For transmission the sphere sits at the bottom face z = 0 and opens downwards, so the light
    // passes through the chip to the camera. No backing or mask is set in this case.
    if (transmission)
        set->lightSource = std::make_shared<SphereLight>(Vector3d{0.0, 0.0, 0.0}, Vector3d{0.0, 0.0, -1.0},
                                                         sphereRadius, sphereOpeningRadius);
    else
        setUpReflectance(*set, *this, thickness);
    return set;
}

// The first tenth of the progress belongs to the initializer, the rest to the refinement. Both
// stages work on the same `material` member, and each gets the data and the channels through
// setData before it starts, so the order of calls matters.
void SphereMeasurementProcessor::estimate(const DataSetList& sets, utils::ProgressListener* listener) {
    const utils::SubProgress initRange(listener, 0.0, 0.1, std::wstring(), std::wstring());
    const utils::SubProgress refineRange(listener, 0.1, 1.0, std::wstring(), std::wstring());

    logSphereLine(listener, L"Parameter estimation...\n");
    forwardDebugOutput(*initializer, "init");
    initializer->setData(sets, spectralConfig);
    initializer->initialize(material, initRange.getListener());

    logSphereLine(listener, L"Parameter refinement...\n");
    forwardDebugOutput(*optimizer, "refine");
    optimizer->setData(sets, spectralConfig);
    optimizer->setDebugImageWidth(0);
    {
        // The block ends this progress range before the range of the optimization steps is opened.
        // The initial error takes the first 5 percent of the refinement.
        const utils::SubProgress initial(refineRange.getListener(), 0.0, 0.05, std::wstring(L"  "),
                                         std::wstring(L"  "));
        optimizer->computeInitialError(material, initial.getListener());
    }
    const utils::SubProgress steps(refineRange.getListener(), 0.05, 1.0, std::wstring(L"  "), std::wstring(L"  "));
    optimizer->optimize(material, steps.getListener());
}

void SphereMeasurementProcessor::processSingleThickness(const ov::measurement::Sample& reflectance,
                                                        const ov::measurement::Sample& transmittance,
                                                        utils::ProgressListener* listener) {
    // A chip of one piece needs no matching by sample name, so the names are not read here.
    const double t = chipDefinition->getPieceThickness(0);
    estimate({createDataSet(reflectance, t), createDataSet(transmittance, t)}, listener);
}

bool SphereMeasurementProcessor::matchesThickness(double thickness, const ov::measurement::Sample& sample) {
    static const boost::wregex decimal(L"[0-9]+\\.[0-9]+");
    const std::wstring name = sample.getName();
    boost::wsmatch match;
    if (!boost::regex_search(name, match, decimal)) return false;
    for (const auto& sub : match) {
        if (!sub.matched) continue;
        double value = 0.0;
        if (ov::measurement::parseNumber(sub.str(), value).ec == std::errc{})
            return std::fabs(thickness - value) < thicknessTolerance;
    }
    return false;
}

void SphereMeasurementProcessor::processMultiThickness(const SampleList& reflectances,
                                                       const SampleList& transmittances,
                                                       utils::ProgressListener* listener) {
    // Takes the first sample whose name fits, so the order of the samples in the measurement need
    // not follow the order of the pieces. A piece without a partner ends the whole estimation with
    // an error that names its thickness.
    const auto findFor = [](const SampleList& samples, double t, const char* pattern) {
        for (const ov::measurement::Sample* sample : samples)
            if (matchesThickness(t, *sample)) return sample;
        throw std::runtime_error(detail::formatClassic(pattern, t));
    };
    DataSetList sets;
    for (std::uint64_t i = 0; i < chipDefinition->getPieceCount(); ++i) {
        const double t = chipDefinition->getPieceThickness(i);
        const ov::measurement::Sample* r = findFor(reflectances, t, "No reflectance sample found for thickness %.2f mm");
        const ov::measurement::Sample* s =
            findFor(transmittances, t, "No transmission sample found for thickness %.2f mm");
        // All pieces go into one list and are fitted together, so that one material has to explain
        // the readings at every thickness.
        sets.push_back(createDataSet(*r, t));
        sets.push_back(createDataSet(*s, t));
    }
    estimate(sets, listener);
}

void SphereMeasurementProcessor::processBlackWhiteReflectance(const ov::measurement::Sample& first,
                                                              const ov::measurement::Sample& second,
                                                              utils::ProgressListener* listener) {
    const double t = chipDefinition->getPieceThickness(0);
    const ov::measurement::Sample* darker = &first;
    RenderSpectrumT<float> dark = fromSpectrum(measuredSpectrum(first), spectralConfig);
    RenderSpectrumT<float> bright = fromSpectrum(measuredSpectrum(second), spectralConfig);
    // The samples may come in either order: the lower average over the channels is taken as the
    // reading over black. On a tie the first one counts as dark.
    if (average(dark) > average(bright)) {
        std::swap(dark, bright);
        darker = &second;
    }
    // The cast also fails for a null backing, so a backing that was never set ends here too.
    if (dynamic_cast<const BlackAndWhiteBackingDefinition*>(backingDefinition.get()) == nullptr)
        throw std::runtime_error("Unsupported backing definition for RoB/RoW measurement");

    auto set = std::make_shared<FittingBase::DataSet>();
    // One camera serves both readings, and its direction comes from the darker sample alone.
    set->cameraPosition = cameraAlongPickup(*darker);
    const double e = apertureRadius * 0.5 * std::sqrt(2.0);
    // The simulated backing is black where y < 0 and white elsewhere.
    set->curves.push_back(apertureCurve({apertureSquare(e, -2.0 * e, t), apertureSquare(e, 2.0 * e, t)},
                                        {dark, bright}, spectralConfig.channelCount));
    set->simpleModelCurves = set->curves;
    // The chip definition itself is simulated here, while the thickness used for the regions, the
    // light and the mask is that of its first piece.
    set->geometry = chipDefinition;
    set->backingDetached = true;
    setUpReflectance(*set, *this, t);
    estimate({set}, listener);
}

}  // namespace KORVELT::translucency
