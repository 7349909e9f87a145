/*
 * Fills a translucent material from an XML description: three optional entries first, then each
 * coefficient element in turn, with its name deciding which colour it replaces. Writing is refused
 * with an exception.
 */
#include "processing/translucency/translucent_material.h"

#include <list>
#include <stdexcept>

#include "libs/base/ascii.h"
#include "libs/color/spectrum.h"
#include "processing/metadata/typed_property_lists.h"
#include "processing/translucency/spectrum_xml.h"

namespace KORVELT::translucency {

// The remaining choices stay unset until a coat is read.
CoatingSettings::CoatingSettings() {
    transmissionModel.assign(brdf::ETransmissionModelBase::RefractiveDirac);
    fresnelVariant.assign(brdf::EFresnelVariantBase::SimpleFresnel);
}

void TranslucentMaterial::readXML(const xercesc::DOMElement* element) {
    xml::readNumberEntry(element, L"IOR", ior, false);
    xml::readNumberEntry(element, L"phaseg", phaseG, false);
    xml::readLatin1StringEntry(element, L"phasefunc", phaseFunction, false);

    std::list<xercesc::DOMElement*> coefficients;
    xml::findChildElements(element, coefficients, L"coefficient");
    for (const xercesc::DOMElement* coefficient : coefficients) {
        const std::wstring coefficientName = xml::getAttribute(coefficient, L"name", std::wstring());
        // The name is settled before the spectrum is parsed, so an unknown name is reported even
        // if its contents are malformed.
        axf::resource::UniformColor* target = nullptr;
        if (ov::equals_ignoring_ascii_case(coefficientName, L"sigmaa")) {
            target = &sigmaA;
        } else if (ov::equals_ignoring_ascii_case(coefficientName, L"sigmas")) {
            target = &sigmaS;
        } else {
            throw std::runtime_error("Unsupported coefficient in translucent material description");
        }
        ov::Spectrum spectrum;
        // Read into a local spectrum first: when this throws, the target keeps its previous
        // colour.
        utils::readSpectrum(spectrum, coefficient);
        *target = axf::resource::UniformColor(spectrum);
    }
}

void TranslucentMaterial::writeXML(xercesc::DOMElement*) const {
    throw std::runtime_error("Writing TranslucentMaterial to XML not implemented");
}

}  // namespace KORVELT::translucency
