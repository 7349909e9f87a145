/*
 * Stores a spectrum as two text lists in child elements and reads it back. Reading looks up both
 * children before it parses, so a missing tag leaves the spectrum untouched.
 */
#include "processing/translucency/spectrum_xml.h"

#include <stdexcept>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/text_conversion.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/float_list.h"

namespace KORVELT::utils {

namespace {

// Blanks stand only between numbers, and an empty vector gives an empty text.
std::wstring numberList(const Eigen::VectorXf& values) {
    std::string text;
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        if (i > 0) text += ' ';
        text += ov::toString(values[i]);
    }
    return ov::latin1_to_wstring(text);
}

// Reusing an existing child matters because readSpectrum takes the first one of each name: a new
// list appended behind an old one would not be read.
void writeListChild(xercesc::DOMElement* parent, const std::wstring& tag, const Eigen::VectorXf& values) {
    xercesc::DOMElement* child = xml::findChildElement(parent, tag);
    if (child == nullptr) child = xml::appendChildElement(parent, tag);
    xml::setText(child, numberList(values));
}

Eigen::VectorXf toVector(const std::vector<float>& values) {
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace

// Both lists are replaced as a whole, so whatever the spectrum held before does not mix with the
// new numbers.
void readSpectrum(ov::Spectrum& spectrum, const xercesc::DOMElement* element) {
    const xercesc::DOMElement* wavelengths = xml::findChildElement(element, L"wavelengths");
    if (wavelengths == nullptr) throw std::runtime_error("Cannot find wavelengths tag");
    const xercesc::DOMElement* values = xml::findChildElement(element, L"spectrum");
    if (values == nullptr) throw std::runtime_error("Cannot find spectrum tag");
    spectrum.wavelengths = toVector(readFloatListOrThrow(wavelengths));
    spectrum.values = toVector(readFloatListOrThrow(values));
}

void writeSpectrum(const ov::Spectrum& spectrum, xercesc::DOMElement* element) {
    writeListChild(element, L"wavelengths", spectrum.wavelengths);
    writeListChild(element, L"spectrum", spectrum.values);
}

}  // namespace KORVELT::utils
