/*
 * Moves a backing's reflectance between XML, the record and the Cook-Torrance model. The record
 * keeps each spectrum apart from its scale, while the model holds only their product, so going to
 * the model multiplies and coming back has to derive the scale again from the mean. Going from
 * model to record and back restores the model up to float rounding; the record's own scales
 * survive the opposite trip only if its spectra have the expected means, 1 for the diffuse and 4 /
 * pi for the specular one.
 */
#include "processing/translucency/backing_reflectance.h"

#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "processing/metadata/typed_property_lists.h"
#include "processing/translucency/spectrum_xml.h"

namespace KORVELT::translucency {

namespace {

constexpr double backingReflectancePi = 3.14159265358979323846;

// The specular scale as the record stores it: the Cook-Torrance lobe is normalised to pi / 4.
float specularFactor(float specular) { return static_cast<float>(specular * backingReflectancePi / 4.0); }

// The empty case returns 0 instead of dividing 0 by 0, and dividedBy takes that 0 as its sign to
// leave the spectrum alone.
float meanOf(const Eigen::VectorXf& values) {
    float sum = 0.0f;
    for (Eigen::Index i = 0; i < values.size(); ++i) sum += values[i];
    return values.size() > 0 ? sum / static_cast<float>(values.size()) : 0.0f;
}

// The spectrum with every value divided by `scale`; a zero scale leaves it as it is.
ov::Spectrum dividedBy(const ov::Spectrum& spectrum, float scale) {
    // Starting from a copy gives the result the right number of values and keeps whatever else the
    // spectrum holds; the loop overwrites the values only.
    ov::Spectrum out = spectrum;
    if (scale != 0.0f)
        for (Eigen::Index i = 0; i < out.values.size(); ++i) out.values[i] = spectrum.values[i] / scale;
    return out;
}

ov::Spectrum times(const ov::Spectrum& spectrum, float scale) {
    ov::Spectrum out = spectrum;
    for (Eigen::Index i = 0; i < out.values.size(); ++i) out.values[i] = spectrum.values[i] * scale;
    return out;
}

// Reusing a child that is already there makes a second write update the same element instead of
// adding a twin beside it.
xercesc::DOMElement* findOrAppend(xercesc::DOMElement* parent, const std::wstring& tag) {
    xercesc::DOMElement* child = xml::findChildElement(parent, tag);
    return child != nullptr ? child : xml::appendChildElement(parent, tag);
}

}  // namespace

void BackingReflectance::readXML(const xercesc::DOMElement* element) {
    const xercesc::DOMElement* reflectance = xml::findChildElement(element, L"reflectance");
    if (reflectance == nullptr) throw std::runtime_error("Cannot find reflectance tag for black and white backing");
    const xercesc::DOMElement* brdf = xml::findChildElement(reflectance, L"brdf");
    const xercesc::DOMElement* specularElement = xml::findChildElement(reflectance, L"specular");
    // Both required tags are checked before the first field is assigned, so a missing one leaves
    // the record as it was.
    if (brdf == nullptr) throw std::runtime_error("Cannot find brdf tag for black and white backing");
    xml::readFloatAttribute(brdf, L"F0", F0, false);
    xml::readFloatAttribute(brdf, L"diffuse", diffuse, false);
    xml::readFloatAttribute(brdf, L"specular", specular, false);
    xml::readFloatAttribute(brdf, L"spread", spread, false);
    // The diffuse spectrum sits directly in the reflectance element, not in brdf. It has to be
    // read before the fallback below, which copies it.
    utils::readSpectrum(diffuseSpectrum, reflectance);
    if (specularElement != nullptr)
        utils::readSpectrum(specularSpectrum, specularElement);
    else
        specularSpectrum = diffuseSpectrum;
}

void BackingReflectance::writeXML(xercesc::DOMElement* element) const {
    xercesc::DOMElement* reflectance = findOrAppend(element, L"reflectance");
    xercesc::DOMElement* brdf = findOrAppend(reflectance, L"brdf");
    // Looked up but not yet created: an empty "specular" element would make readXML read it
    // instead of falling back to the diffuse spectrum.
    xercesc::DOMElement* specularElement = xml::findChildElement(reflectance, L"specular");
    xml::setFloatAttribute(brdf, L"F0", F0);
    xml::setFloatAttribute(brdf, L"diffuse", diffuse);
    xml::setFloatAttribute(brdf, L"specular", specular);
    xml::setFloatAttribute(brdf, L"spread", spread);
    utils::writeSpectrum(diffuseSpectrum, reflectance);
    if (specularSpectrum.values.size() > 0) {
        if (specularElement == nullptr) specularElement = xml::appendChildElement(reflectance, L"specular");
        utils::writeSpectrum(specularSpectrum, specularElement);
    }
}

void applyBackingReflectance(brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model,
                             const BackingReflectance& record) {
    model.diffuseSpectrum = times(record.diffuseSpectrum, record.diffuse);
    // With specular 0.5 the factor is 0.5 · pi / 4 = 0.3927, so a record spectrum of mean 4 / pi =
    // 1.273 gives the model a mean of 0.5.
    model.specularSpectrum = times(record.specularSpectrum, specularFactor(record.specular));
    model.spread = record.spread;
    model.F0 = record.F0;
}

BackingReflectance backingReflectanceOf(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model) {
    BackingReflectance out;
    out.diffuse = meanOf(model.diffuseSpectrum.values);
    out.diffuseSpectrum = dividedBy(model.diffuseSpectrum, out.diffuse);
    out.specular = meanOf(model.specularSpectrum.values);
    // The scale kept is the plain mean, but the divisor includes pi / 4. A model mean of 0.5 gives
    // specular 0.5, divisor 0.3927 and a record spectrum of mean 1.273, which
    // applyBackingReflectance multiplies back to 0.5.
    out.specularSpectrum = dividedBy(model.specularSpectrum, specularFactor(out.specular));
    out.spread = static_cast<float>(model.spread);
    out.F0 = static_cast<float>(model.F0);
    return out;
}

void copyBackingParameters(brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& target,
                           const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& source) {
    target.diffuseSpectrum = source.diffuseSpectrum;
    target.specularSpectrum = source.specularSpectrum;
    target.spread = source.spread;
    target.F0 = source.F0;
}

}  // namespace KORVELT::translucency
