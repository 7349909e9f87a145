// What a data set knows of the backing its chip was measured on, read from and written to XML,
// and how to place a simulated backing of that kind in a scene. The black-and-white backing is
// the kind in use: two measured parts, each kept as its XML record and as the model built from
// it.
#pragma once

#include <memory>

#include "processing/translucency/backing_reflectance.h"
#include "processing/translucency/definition_base.h"

namespace KORVELT::translucency {

class Backing;
struct Pose;
struct SpectralConfig;

class BackingDefinition : public DefinitionBase {
public:
    BackingDefinition() = default;

    // A new backing in the configuration's channels, placed at the pose.
    virtual std::shared_ptr<Backing> createBacking(const SpectralConfig& config, const Pose& pose) const = 0;
};

// The definition's "serial" is the base's one text.
class BlackAndWhiteBackingDefinition : public BackingDefinition {
public:
    BlackAndWhiteBackingDefinition() = default;

    // The model is kept, and the record made from it.
    void setWhite(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model);
    void setBlack(const brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>& model);

    // "serial" when present, the white record from the element itself, the black one from its
    // first child "black" (any case), then both models from the records. A missing "black"
    // fails with "Cannot find black part of backing definition in XML" after the serial and the
    // white record were read, the models unchanged.
    void readXML(const xercesc::DOMElement* element) override;
    // The black part goes into the first "black" child, appended when there is none.
    void writeXML(xercesc::DOMElement* element) const override;
    // A measured back with white where v >= 0 and black elsewhere, its plane through the pose's
    // translation with the rotation's third column as normal and its first column as up.
    std::shared_ptr<Backing> createBacking(const SpectralConfig& config, const Pose& pose) const override;

    BackingReflectance white;
    BackingReflectance black;
    brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> whiteModel;
    brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> blackModel;
};

// A perfectly diffuse backing known by its reflectance alone, which the Kubelka-Munk start reads.
// It has no XML form and no simulated backing: those operations throw std::logic_error "not
// available for perfectly diffuse backings".
class PerfectlyDiffuseBackingDefinition : public BackingDefinition {
public:
    void readXML(const xercesc::DOMElement* element) override;
    void writeXML(xercesc::DOMElement* element) const override;
    std::shared_ptr<Backing> createBacking(const SpectralConfig& config, const Pose& pose) const override;

    ov::Spectrum reflectance;
};

}  // namespace KORVELT::translucency
