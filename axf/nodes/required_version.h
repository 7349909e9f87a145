// The lowest AxF version a representation needs: the rules for single model configurations and
// the rule over a representation's node subtree. 1.100.0 marks what no version supports,
// -1,-1,-1 that nothing was required.
#pragma once

#include <cstdint>

#include "axf/version.h"
#include "processing/utils/enumerations.h"

namespace axf {

class AxFRepresentationNode;
class AxFRepresentationFilterNode;
class AxFRepresentationOperatorNode;
class AxFResourceOperatorNode;

AxFVersion getRequiredVersion(AxFRepresentationNode* node);
// Writes the version into the node (removes it for one below 0.1.0); withChildren does the same
// for the representations nested below it, but not through lookups, which stand for
// representations elsewhere; updateFile recomputes the file's version afterwards.
void setRepresentationVersion(AxFRepresentationNode* node, const AxFVersion& version, bool withChildren,
                              bool updateFile);
// Mode 0 the stored version (-1,-1,-1 when absent), 2 the stored one or else the required
// one, any other mode the required one.
AxFVersion getNodeVersion(AxFRepresentationNode* node, int mode);
// Whether this system reads it: its stored or else its required version lies in 0.1.0..1.9.0.
bool isVersionSupported(AxFRepresentationNode* node);
AxFVersion getRequiredFilterVersion(AxFRepresentationFilterNode* filter);
AxFVersion getRequiredOperatorVersion(AxFRepresentationOperatorNode* op);
// An arithmetic operator needs what its operands need; any other needs 1.6.1 when spectral,
// 1.8.0 below a DodAzuze2 representation.
AxFVersion getRequiredResourceOperatorVersion(AxFResourceOperatorNode* op);

// Every argument may be unset.
AxFVersion getClearCoatTransmissionVersion(const ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>& model,
                                           const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant,
                                           const RepresentationClass& representationClass);
AxFVersion getSpecularModelVersion(const RepresentationClass& representationClass,
                                   const ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase>& model,
                                   const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& variant, bool fresnel,
                                   const ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase>& fresnelVariant,
                                   std::uint64_t lobes);
AxFVersion getTabulatedBrdfTypeVersion(const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& type);
// The geometry term is a model variant.
AxFVersion getTransmissionModelVersion(const ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>& model,
                                       const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant,
                                       const ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase>& fresnelVariant,
                                       const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& geometryTerm);

}  // namespace axf
