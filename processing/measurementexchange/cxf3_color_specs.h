// The colour specs the CxF3 writer shares between colour values: one per instrument,
// geometry, aperture and illumination, named by an identifier made of those four, and filled
// with the numbers the CxF3 reader maps back to geometries and illuminations.
#pragma once

#include <string>
#include <variant>

#include "libs/measurement/geometry/geometry.h"

namespace cc {
class CxF;
}
namespace ov::measurement {
class DeviceDescription;
class Sample;
namespace geometry {
class Aperture;
}
}  // namespace ov::measurement

namespace KORVELT::cxf {

// The identifier of the sample's colour spec, after creating that colour spec when the document has
// none of that identifier yet. Refusals throw std::runtime_error; a spec refused half way
// stays in the document as far as it was filled.
std::wstring ensureColorSpecification(cc::CxF& document, const ov::measurement::DeviceDescription& instrument,
                                      const ov::measurement::Sample& sample);

// Instrument name, geometry name, aperture name and illumination joined by "_", every UTF-16
// unit that is not an ASCII letter or digit replaced by "-".
std::wstring colorSpecificationId(const ov::measurement::DeviceDescription& instrument,
                                  const ov::measurement::Geometry& geometry);

// "M0" to "M3", "Flash", "LED", "Ambient", "Custom"; "Other" when unset or unknown.
std::wstring illuminationName(const ov::measurement::Illumination& illumination);

// The shortest text of the diameter when the name starts with a number, else the name.
std::wstring apertureLabel(const ov::measurement::geometry::Aperture& aperture);

}  // namespace KORVELT::cxf
