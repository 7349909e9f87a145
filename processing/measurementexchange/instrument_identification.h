// Turning the free text with which a CxF file names its instrument (model, serial number and,
// where the model is missing, the number of measured geometries) into one of the system's
// instrument descriptions, and the generic descriptions used when no rule knows the model.
// Both CxF readers use it; it keeps no state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/not_null.h"

namespace ov::measurement {
class FixedGeometryDeviceDescription;
class SphereGeometry;
}  // namespace ov::measurement

namespace KORVELT::cxf {

using InstrumentPointer = std::shared_ptr<ov::measurement::FixedGeometryDeviceDescription>;

// Rows of (aperture name, diameter in mm).
using ApertureTable = std::vector<std::pair<std::wstring, double>>;

// A new description for every call, or null when no rule identifies the model.
InstrumentPointer identifyInstrument(const std::wstring& model, const std::wstring& serialNumber,
                                     std::optional<std::uint64_t> geometryCount);

// Only the reported texts, no geometries: 1 sphere, 2 single angle, 4 multi angle (the CxF3
// geometry choice numbers); null for any other kind.
InstrumentPointer createGenericInstrument(const std::wstring& manufacturer, const std::wstring& model,
                                          const std::wstring& serialNumber, int geometryKind);

// Per row a disc named by the row, then d/8 specular excluded, d/8 included and total
// transmission on it, all with the unset illumination.
std::vector<ov::not_null<std::shared_ptr<ov::measurement::SphereGeometry>>> createSphereGeometries(
    const ApertureTable& apertureTable);

}  // namespace KORVELT::cxf
