/*
 * Keeps each part of a black-and-white backing twice, as an XML record and as a BRDF model, and
 * keeps the two in step. The setters derive the record from the model, and readXML derives the
 * model from the record. writeXML uses only the records and createBacking only the models, so code
 * that assigns one of these members directly must update its counterpart as well.
 */
#include "processing/translucency/backing_definition.h"

#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "processing/metadata/typed_property_lists.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/sample_geometry_definition.h"

namespace KORVELT::translucency {

void BlackAndWhiteBackingDefinition::setWhite(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model) {
    whiteModel = model;
    white = backingReflectanceOf(model);
}

void BlackAndWhiteBackingDefinition::setBlack(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model) {
    blackModel = model;
    black = backingReflectanceOf(model);
}

void BlackAndWhiteBackingDefinition::readXML(const xercesc::DOMElement* element) {
    xml::readStringAttribute(element, L"serial", name, false);
    white.readXML(element);
    const xercesc::DOMElement* blackElement = xml::findChildElement(element, L"black");
    if (blackElement == nullptr) throw std::runtime_error("Cannot find black part of backing definition in XML");
    black.readXML(blackElement);
    // Applied only once both records have been read, so an exception from reading the black part
    // cannot leave one model new and the other old.
    applyBackingReflectance(whiteModel, white);
    applyBackingReflectance(blackModel, black);
}

void BlackAndWhiteBackingDefinition::writeXML(xercesc::DOMElement* element) const {
    xml::setAttribute(element, L"serial", name);
    white.writeXML(element);
    xercesc::DOMElement* blackElement = xml::findChildElement(element, L"black");
    // An existing child is reused, so writing twice to the same element does not add a second one
    // that readXML would pass over.
    if (blackElement == nullptr) blackElement = xml::appendChildElement(element, L"black");
    black.writeXML(blackElement);
}

std::shared_ptr<Backing> BlackAndWhiteBackingDefinition::createBacking(const SpectralConfig& config,
                                                                       const Pose& pose) const {
    auto back = std::make_shared<MeasuredBRDFTwoColorBack>(config);
    back->setBrdfPositive(whiteModel);
    back->setBrdfNegative(blackModel);
    const std::array<double, 9>& r = pose.rotation;
    back->setPosition({pose.translation[0], pose.translation[1], pose.translation[2]});
    // The rotation is stored row by row, so a column is every third element. The identity gives
    // the normal (0, 0, 1) and the up direction (1, 0, 0).
    back->setNormal({r[2], r[5], r[8]});
    back->setUp({r[0], r[3], r[6]});
    return back;
}

namespace {

// Marked noreturn so that createBacking below can end in this call without a return statement.
[[noreturn]] void notAvailable() { throw std::logic_error("not available for perfectly diffuse backings"); }

}  // namespace

void PerfectlyDiffuseBackingDefinition::readXML(const xercesc::DOMElement*) { notAvailable(); }

void PerfectlyDiffuseBackingDefinition::writeXML(xercesc::DOMElement*) const { notAvailable(); }

std::shared_ptr<Backing> PerfectlyDiffuseBackingDefinition::createBacking(const SpectralConfig&, const Pose&) const {
    notAvailable();
}

}  // namespace KORVELT::translucency
