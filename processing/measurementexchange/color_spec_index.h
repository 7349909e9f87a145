// What a CxF3 document's colour specs say, worked out once when the document is opened: for
// every colour spec identifier the instrument, the one spot geometry of that instrument and the
// wavelength grid of its spectra. The CxF3 reader asks it for each colour value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/not_null.h"
#include "libs/base/utf16_units.h"
#include "processing/measurementexchange/instrument_identification.h"

namespace cc {
class CxF;
class ColorSpecification;
class Device;
}  // namespace cc

namespace ov {
struct Spectrum;
}
namespace ov::measurement {
class SpotGeometry;
}

namespace KORVELT::cxf {

class ColorSpecificationIndex {
public:
    using GeometryPointer = std::shared_ptr<const ov::measurement::SpotGeometry>;
    // startWL, increment in nm, as the document gives them.
    using WavelengthRange = std::pair<std::uint16_t, std::int16_t>;

    // Every colour spec of the document in document order. What a spec lacks is logged on the
    // "CxF" channel and skipped; only the document and measurement classes throw.
    explicit ColorSpecificationIndex(const cc::CxF& document);

    void addColorSpecification(const cc::ColorSpecification& spec);

    // std::runtime_error "No instrument for \"" + identifier + "\"".
    ov::not_null<InstrumentPointer> getInstrument(const std::wstring& identifier) const;
    // std::runtime_error "No geometry for \"" + identifier + "\"", or the refusal of a colour spec
    // whose aperture or angles describe no geometry ("CxF3 aperture diameter out of range",
    // "CxF3 geometry angle out of range").
    ov::not_null<GeometryPointer> getGeometry(const std::wstring& identifier) const;
    // The values on the identifier's wavelength grid. std::runtime_error "No wavelength range
    // information for \"" + identifier + "\"", or "Invalid wavelength range for \"" ... when
    // the grid has fewer wavelengths than there are values.
    ov::Spectrum getSpectrum(const std::wstring& identifier, const std::vector<float>& values) const;

private:
    // Identifiers order by UTF-16 unit, as the documents' text does.
    std::map<std::wstring, InstrumentPointer, ov::Utf16Less> instruments;
    std::map<std::wstring, GeometryPointer, ov::Utf16Less> geometries;
    std::map<std::wstring, WavelengthRange, ov::Utf16Less> wavelengthRanges;
    std::map<std::wstring, std::string, ov::Utf16Less> refusals;

    // The first kept instrument (in identifier order) whose texts equal those the device sets.
    InstrumentPointer findKnownInstrument(const cc::Device& device) const;
};

}  // namespace KORVELT::cxf
