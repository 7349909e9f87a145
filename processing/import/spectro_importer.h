// The front end of every importer of spectrophotometer measurements (CxF and CSV files,
// instrument folders): a derived importer supplies the measurements at a path, and this one
// splits them by illumination, names them uniquely, decides which representation classes each
// can become and creates the material sources. The measurement classification here is shared
// by the spectro material sources and importers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "processing/import/importer.h"
#include "processing/utils/enumerations.h"

namespace ov {
template <class T>
class Image;
}  // namespace ov

namespace ov::measurement {
class AnyMeasurement;
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::import {

class SpectroImporter : public Importer {
public:
    // The measurements of one input; getMeasurement may throw for one it cannot read.
    class FileMeasurementSource {
    public:
        virtual ~FileMeasurementSource();
        virtual std::size_t getMeasurementCount() = 0;
        virtual std::shared_ptr<ov::measurement::AnyMeasurement> getMeasurement(std::size_t index) = 0;
    };

    // A null filter gives no sources. An input that cannot be read (with the reason, when its
    // source raised one) and unreadable measurements are logged and skipped; nothing is thrown.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                    MaterialSourceFilter* filter, void* reserved,
                                                                    std::size_t* itemCount) override;

protected:
    // Null when the path cannot be read.
    virtual std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) = 0;
    // Null when the class is not supported.
    virtual std::shared_ptr<MaterialSource> createMaterialSource(const axf::RepresentationClass& representationClass,
                                                                 const std::wstring& materialName,
                                                                 const std::shared_ptr<ov::measurement::Measurement>& measurement);
};

// The measurement itself; the stored error of an unsupported one is rethrown; any other kind
// (or none) is std::runtime_error "measurement has an unexpected type".
std::shared_ptr<ov::measurement::Measurement> toMeasurement(const std::shared_ptr<ov::measurement::AnyMeasurement>& measurement);

// One measurement per illumination (in the enumeration's order) when the non-gloss samples
// were taken under several, each named "<name> <illumination key>" and holding every gloss
// sample after its own; else the measurement itself.
std::vector<std::shared_ptr<ov::measurement::Measurement>> splitByIllumination(
    const std::shared_ptr<ov::measurement::Measurement>& measurement);

using SampleFilter = std::function<bool(const ov::measurement::Sample&)>;

// The samples of every measurement (those the filter keeps, when it is set) as clones in one
// new measurement of the first one's instrument, each named "<sample>/<measurement>".
std::shared_ptr<ov::measurement::Measurement> combineSamples(
    const std::vector<std::shared_ptr<ov::measurement::Measurement>>& measurements, const SampleFilter& filter,
    const std::wstring& name);

bool isMultiAngle(const ov::measurement::Measurement& measurement);
bool isMultiAngleSpatial(const ov::measurement::Measurement& measurement);
bool isSingleAngle(const ov::measurement::Measurement& measurement);
bool isSingleAngleGloss(const ov::measurement::Measurement& measurement);
bool isSphereSpecularPair(const ov::measurement::Measurement& measurement);
bool isSphereReflectanceTransmittance(const ov::measurement::Measurement& measurement);
bool isSphereBackingPair(const ov::measurement::Measurement& measurement);
bool hasSpectralSample(const ov::measurement::Measurement& measurement);

// Whether the measurement can become a representation of the class; never for the unset class.
bool acceptsRepresentationClass(const axf::RepresentationClass& representationClass,
                                const ov::measurement::Measurement& measurement);
// True for a null filter; otherwise the filter's answer for the source-kind name
// "SpectroImport_<measurement kind>_<class part>".
bool filterAcceptsSource(const axf::RepresentationClass& representationClass,
                         const ov::measurement::Measurement& measurement, const MaterialSourceFilter* filter);

// Whether every channel of every pixel lies within `tolerance` of the pixel's first channel;
// false for an image without data, true for one channel.
bool isGreyImage(const ov::Image<float>& image, float tolerance);

}  // namespace KORVELT::import
