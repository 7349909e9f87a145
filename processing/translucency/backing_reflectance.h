// How one part (black or white) of a measured backing reflects: a diffuse and a specular
// spectrum normalised to a fixed mean with their scales and two Cook-Torrance parameters, as the
// backing definitions keep it in XML, and its conversions to and from the double Cook-Torrance
// model of the simulated backing.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "libs/color/spectrum.h"
#include "processing/brdf/cook_torrance_brdf_model.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace KORVELT::translucency {

class BackingReflectance {
public:
    // Children "reflectance" (required) with "brdf" (required; attributes "F0", "diffuse",
    // "specular", "spread", absent ones unchanged), the diffuse spectrum and an optional
    // "specular" spectrum, which otherwise becomes a copy of the diffuse one. What was read
    // before a failure stays read.
    void readXML(const xercesc::DOMElement* element);
    // Finds or appends each child; "specular" only for a specular spectrum with values.
    void writeXML(xercesc::DOMElement* element) const;

    ov::Spectrum diffuseSpectrum;
    ov::Spectrum specularSpectrum;
    float diffuse = 0.0f;
    float specular = 0.0f;
    float spread = 0.5f;
    float F0 = 1.0f;
};

// The model's spectra are the record's times diffuse and times (float)(specular · pi / 4).
void applyBackingReflectance(brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model,
                             const BackingReflectance& record);
// The inverse: each scale is the mean of the model's spectrum (float sum over the count), the
// record's spectrum the model's divided by it. A spectrum whose values sum to 0, or an empty
// one, gets the scale 0 and is copied unchanged, so its zeros come back as zeros rather than
// as NaN.
BackingReflectance backingReflectanceOf(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model);
// The two spectra, the spread and F0, nothing else.
void copyBackingParameters(brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& target,
                           const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& source);

}  // namespace KORVELT::translucency
