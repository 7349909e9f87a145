#include "processing/translucency/spectrum_xml.h"

#include <stdexcept>
#include <vector>

#include "libs/color/spectrum.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/float_list.h"

namespace KORVELT::utils {

namespace {

Eigen::VectorXf toVector(const std::vector<float>& values) {
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace

void readSpectrum(ov::Spectrum& spectrum, const xercesc::DOMElement* element) {
    const xercesc::DOMElement* wavelengths = xml::findChildElement(element, L"wavelengths");
    if (wavelengths == nullptr) throw std::runtime_error("Cannot find wavelengths tag");
    const xercesc::DOMElement* values = xml::findChildElement(element, L"spectrum");
    if (values == nullptr) throw std::runtime_error("Cannot find spectrum tag");
    spectrum.wavelengths = toVector(readFloatListOrThrow(wavelengths));
    spectrum.values = toVector(readFloatListOrThrow(values));
}

}  // namespace KORVELT::utils
