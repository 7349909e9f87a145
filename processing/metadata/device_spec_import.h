// The device part of the scanner's measurement header as a device spec node: cameras with
// their calibrations, spectral responses, response curves and colour matrices, LEDs and linear
// lights, projectors and the white and glass reference quads; and the pixel size when the
// header states it.
#pragma once

#include <map>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "libs/base/utf16_units.h"
#include "libs/color/spectrum.h"
#include "processing/legacy/measurement_camera.h"

namespace axf {
class AxFBaseNode;
class AxFVyrDeviceSpecNode;
}  // namespace axf

namespace KORVELT::xml {

// Meta entry name (lower case) -> value, in the UTF-16 order of the names.
using MetaEntryMap = std::map<std::wstring, std::wstring, ov::Utf16Less>;

// Writes the device spec below `deviceSpecs`; an equal node stored before under `name` is kept
// and returned instead. `pixelSize` (two floats, may be null) is set from "pixelsize".
// Errors: std::runtime_error with the header's messages, std::out_of_range for a response
// curve channel outside its rows.
axf::AxFVyrDeviceSpecNode* importDeviceSpec(const std::string& name, axf::AxFBaseNode* deviceSpecs,
                                            const xercesc::DOMElement* root, const MetaEntryMap& metaEntries,
                                            float* pixelSize, bool& pixelSizeKnown);

// A "zoom" element: its intrinsic, translation and rotation children, else its text as a
// camera file.
legacy::MeasurementCamera readCalibration(const xercesc::DOMElement* element);

// The wavelengths and one row per "response", placed by its "channel" (a channel that does not
// parse keeps the previous row); short rows are zero-filled, long ones cut. A channel outside
// the rows raises std::out_of_range.
ov::SpectrumArray readSpectralResponse(const xercesc::DOMElement* element);

}  // namespace KORVELT::xml
