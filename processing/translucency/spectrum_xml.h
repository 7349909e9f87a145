// A measured spectrum in the XML descriptions of the translucency estimation: an element with
// a child "wavelengths" and a child "spectrum", each a list of numbers.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace ov {
struct Spectrum;
}

namespace KORVELT::utils {

// The first child of each name gives the wavelengths and the values. The two lists are not
// compared here; the conversions into channel values refuse a mismatch. Errors: "Cannot find
// wavelengths tag", "Cannot find spectrum tag", and those of readFloatListOrThrow.
void readSpectrum(ov::Spectrum& spectrum, const xercesc::DOMElement* element);
// Into the first child of each name, appended when missing: the numbers as the shortest texts
// that read back as the same floats, separated by one blank.
void writeSpectrum(const ov::Spectrum& spectrum, xercesc::DOMElement* element);

}  // namespace KORVELT::utils
