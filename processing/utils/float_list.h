// The float lists of the XML descriptions (spectra, wavelengths, header vectors): numbers
// separated by white space, always with "." as the decimal point whatever the user's locale.
#pragma once

#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace KORVELT::utils {

// Appends every number of the text. A token that is not a number throws std::runtime_error
// "Meta data interpretation error: can't read floats"; trailing white space and an empty text
// are fine.
void readFloatList(const std::wstring& text, std::vector<float>& values);

// The numbers of the element's first non-empty text child, untrimmed; the same error.
std::vector<float> readFloatListOrThrow(const xercesc::DOMElement* element);

}  // namespace KORVELT::utils
