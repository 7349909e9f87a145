/*
 * Computes the lowest format version that a tree of representation nodes needs, and reads, writes
 * and checks the versions stored in such trees. getRequiredVersion is the centre: it takes the
 * rule for the node's class, then raises the result by the resource operators among the node's
 * sources. The class rules for operators, filters, lookups and layered nodes call it again for
 * their inputs, so a requirement deep in the tree rises to the top. The rules that take enum
 * values instead of nodes are shared with the item rule, which keeps both in step. Computing a
 * version changes nothing in the tree; only setRepresentationVersion writes.
 */
#include "axf/nodes/required_version.h"

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

using namespace KORVELT::brdf;

// Stands for no version. It sorts below 0,1,0, the bound under which this code treats a version as
// missing, so atLeast replaces it with any real one.
const AxFVersion kNone{-1, -1, -1};
// Result for a null node, and with it for a lookup without a destination. getRequiredVersion
// returns it unchanged, and through atLeast it outweighs lower versions found elsewhere in the
// tree.
const AxFVersion kUnsupported{1, 100, 0};

AxFVersion feature(std::uint32_t code) { return AxFVersion::forFeature(code); }
AxFVersion atLeast(const AxFVersion& a, const AxFVersion& b) { return a < b ? b : a; }

// The index of a value, or -1 when unset; a key outside the list has the index N.
template <class E>
long long indexOf(const E& value) {
    // Widening to a signed type makes room for -1, so one switch can handle the unset case, the
    // known keys and, in its default branch, a key outside the list.
    return value.isSet() ? static_cast<long long>(value.value()) : -1;
}

// Groups the two classes for which the specular rule waives the extra cost of Schlick1994 and of
// several lobes. The clear coat rule does not use it and tests for CarPaint alone.
bool isCarPaintClass(const RepresentationClass& c) {
    return c == ERepresentationClassBase::CarPaint || c == ERepresentationClassBase::DodAzuze2;
}

// The version of the Fresnel term of a transmission model.
AxFVersion transmissionFresnelVersion(const ov::SmartEnum<EFresnelVariantBase>& fresnelVariant) {
    switch (indexOf(fresnelVariant)) {
        case -1: return feature(19);
        case EFresnelVariantBase::Schlick1994: return feature(2);
        case EFresnelVariantBase::Schlick1994Colored: return feature(12);
        case EFresnelVariantBase::SimpleFresnel: return feature(19);
        case EFresnelVariantBase::Schlick1994Normalized: return feature(26);
        default: return feature(28);
    }
}

// A failed read counts as false, so a flag that cannot be read means the same as one stored as 0.
// Any nonzero byte is true.
bool readFlag(AxFBaseNode* node, const std::string& name) {
    std::uint8_t value = 0;
    return node->readDataset(name, &value, 1, nativeTypeId(NativeType::uint8)) && value != 0;
}

}  // namespace

// Looks for an accepted combination of class, model and variant; what matches none keeps the
// -1,-1,-1 marker and leaves as feature 28. RefractiveDirac with no variant gives 1,0,0 in a
// CarPaint tree and feature 1 in a Volumetric one, but feature 28 elsewhere, where
// NoSolidAngleCompression must be stated.
AxFVersion getClearCoatTransmissionVersion(const ov::SmartEnum<ETransmissionModelBase>& model,
                                           const ov::SmartEnum<ETransmissionVariantBase>& variant,
                                           const RepresentationClass& representationClass) {
    const long long m = indexOf(model);
    const long long v = indexOf(variant);
    const bool plainRefraction = m == ETransmissionModelBase::RefractiveDirac &&
                                 (v == -1 || v == ETransmissionVariantBase::NoSolidAngleCompression);
    AxFVersion result = kNone;
    if (representationClass == ERepresentationClassBase::CarPaint) {
        if (plainRefraction) result = {1, 0, 0};
    } else if (representationClass == ERepresentationClassBase::Volumetric) {
        if (plainRefraction) result = feature(1);
    } else if (m == ETransmissionModelBase::RefractiveDirac) {
        if (v == ETransmissionVariantBase::NoSolidAngleCompression) result = feature(1);
    } else if (m == ETransmissionModelBase::NonRefractiveDirac) {
        // The two variant tests exclude each other, and any other variant leaves the marker in
        // place, which the last line turns into feature 28.
        if (v == -1) result = feature(4);
        if (v == ETransmissionVariantBase::DSPBR2020x) result = feature(14);
    }
    return result == kNone ? feature(28) : result;
}

// Model and variant are assigned in sequence, so a later match replaces an earlier one: GGX sets
// feature 7, and Ross2005 on top of it makes that feature 13. The Fresnel term is different, as it
// can only raise what was found so far.
AxFVersion getSpecularModelVersion(const RepresentationClass& representationClass,
                                   const ov::SmartEnum<EBrdfModelTypeBase>& model,
                                   const ov::SmartEnum<EBrdfModelVariantBase>& variant, bool fresnel,
                                   const ov::SmartEnum<EFresnelVariantBase>& fresnelVariant, std::uint64_t lobes) {
    const bool carPaint = isCarPaintClass(representationClass);
    AxFVersion version{1, 0, 0};
    const long long m = indexOf(model);
    if (m == EBrdfModelTypeBase::GGX) version = feature(7);
    if (model.isSetButUnknown()) version = feature(28);
    if (indexOf(variant) == EBrdfModelVariantBase::Ross2005) version = feature(13);
    if (variant.isSetButUnknown()) version = feature(28);
    // The variant matters only while the Fresnel flag is on. With the flag on and no variant set,
    // the term needs feature 19, the same as SimpleFresnel.
    if (fresnel) {
        AxFVersion term;
        switch (indexOf(fresnelVariant)) {
            case -1: term = feature(19); break;
            case EFresnelVariantBase::Schlick1994: term = carPaint ? AxFVersion(1, 0, 0) : feature(2); break;
            case EFresnelVariantBase::Schlick1994Colored: term = feature(12); break;
            case EFresnelVariantBase::SimpleFresnel: term = feature(19); break;
            case EFresnelVariantBase::Schlick1994Normalized: term = feature(26); break;
            default: term = feature(28); break;
        }
        version = atLeast(version, term);
    }
    // Counts of 0 and 1 both mean no extra demand. For the car paint classes the number of lobes
    // has no influence at all.
    if (lobes >= 2 && !carPaint) version = m == EBrdfModelTypeBase::GGX ? feature(27) : feature(28);
    return version;
}

AxFVersion getTabulatedBrdfTypeVersion(const ov::SmartEnum<EFlakesParametrizationBase>& type) {
    // An unset type gives 1,0,0. The known-value test keeps a key outside the list from being
    // taken for ThetaFI.
    return type == EFlakesParametrizationBase::ThetaFI && type.isKnownValue() ? feature(3) : AxFVersion(1, 0, 0);
}

// Checks for the supported combinations one by one and falls through to feature 28.
// RefractiveDirac with no variant and SimpleFresnel gives feature 20, while the same model with
// Schlick1994 gives feature 28. The geometry term matters only for GGX.
AxFVersion getTransmissionModelVersion(const ov::SmartEnum<ETransmissionModelBase>& model,
                                       const ov::SmartEnum<ETransmissionVariantBase>& variant,
                                       const ov::SmartEnum<EFresnelVariantBase>& fresnelVariant,
                                       const ov::SmartEnum<EBrdfModelVariantBase>& geometryTerm) {
    const long long m = indexOf(model);
    const long long v = indexOf(variant);
    const long long f = indexOf(fresnelVariant);
    const long long g = indexOf(geometryTerm);
    // Here the Fresnel variant does not decide whether the combination is supported; it raises the
    // version instead. With Schlick1994Normalized the result is the higher of features 20 and 26.
    if (m == ETransmissionModelBase::NonRefractiveDirac && (v == -1 || v == ETransmissionVariantBase::DSPBR2020x))
        return atLeast(feature(20), transmissionFresnelVersion(fresnelVariant));
    if (m == ETransmissionModelBase::GGX && v == -1 && (f == -1 || f == EFresnelVariantBase::SimpleFresnel) &&
        (g == -1 || g == EBrdfModelVariantBase::Ross2005))
        return feature(20);
    if (m == ETransmissionModelBase::RefractiveDirac && v == -1 && (f == -1 || f == EFresnelVariantBase::SimpleFresnel))
        return feature(20);
    return feature(28);
}

// Rates the filter by its own class, then raises that by its input, if it has one. The input goes
// through getRequiredVersion, so a chain of filters is followed to its end.
AxFVersion getRequiredFilterVersion(AxFRepresentationFilterNode* filter) {
    if (filter == nullptr) return kNone;
    AxFVersion version = kNone;
    if (dynamic_cast<AxFClearCoatFilterNode*>(filter) != nullptr) {
        ov::SmartEnum<ETransmissionModelBase> model;
        // The node stores the model as a flag: a missing or zero NoRefraction means
        // RefractiveDirac, so the model passed on is always set.
        model.assign(readFlag(filter, "NoRefraction") ? ETransmissionModelBase::NonRefractiveDirac
                                                      : ETransmissionModelBase::RefractiveDirac);
        version = getClearCoatTransmissionVersion(model, readTransmissionVariant(filter),
                                                  filter->getRootRepresentationClass());
    } else if (dynamic_cast<AxFTransparencyFilterNode*>(filter) != nullptr) {
        version = feature(6);
    } else if (dynamic_cast<AxFDisplacementFilterNode*>(filter) != nullptr) {
        version = feature(5);
    }
    if (AxFRepresentationNode* input = filter->findInput()) version = atLeast(version, getRequiredVersion(input));
    return version;
}

AxFVersion getRequiredOperatorVersion(AxFRepresentationOperatorNode* op) {
    if (op == nullptr) return kNone;
    AxFVersion version;
    // A sum or product inside a car paint is part of the base format and needs no more than 1,0,0;
    // outside it, feature 0 applies.
    const bool carPaintSum = (dynamic_cast<AxFSummationOperatorNode*>(op) != nullptr ||
                              dynamic_cast<AxFMultiplicationOperatorNode*>(op) != nullptr) &&
                             op->getRepresentationClass(true) == ERepresentationClassBase::CarPaint;
    if (dynamic_cast<AxFCarpaintNode*>(op) != nullptr || dynamic_cast<AxFSvbrdfNode*>(op) != nullptr || carPaintSum)
        version = {1, 0, 0};
    else if (dynamic_cast<AxFLayeringOperatorNode*>(op) != nullptr)
        version = feature(19);
    else
        version = feature(0);
    if (AxFRepresentationEnumerationNode* operands = op->getOperandsNode()) {
        const std::uint64_t count = operands->getChildCount();
        // Operands are looked up by the name made from their index, not by listing position. An
        // index without a representation node under its name is skipped.
        for (std::uint64_t i = 0; i < count; ++i)
            if (auto* operand = operands->getChild<AxFRepresentationNode>(indexToName(i)))
                version = atLeast(version, getRequiredVersion(operand));
    }
    return version;
}

// An arithmetic operator has no demand of its own beyond 1,0,0 and takes the highest of its
// operands, found by recursion. Any other operator is a leaf here, and it raises the version only
// if it is spectral.
AxFVersion getRequiredResourceOperatorVersion(AxFResourceOperatorNode* op) {
    if (op == nullptr) return kNone;
    AxFVersion version{1, 0, 0};
    if (dynamic_cast<AxFArithmeticResourceOperatorNode*>(op) != nullptr) {
        const std::uint64_t count = op->getOperandCount();
        for (std::uint64_t i = 0; i < count; ++i)
            if (AxFResourceOperatorNode* operand = op->getOperand(i))
                version = atLeast(version, getRequiredResourceOperatorVersion(operand));
    } else if (op->isSpectral()) {
        AxFRepresentationNode* top = op->getTopRepresentation();
        // Without a top representation the class cannot be known, and the operator is rated by the
        // general spectral rule, feature 10.
        const bool dodAzuze2 =
            top != nullptr && top->getRootRepresentationClass() == ERepresentationClassBase::DodAzuze2;
        version = atLeast(version, dodAzuze2 ? feature(22) : feature(10));
    }
    return version;
}

// The rule of the node's class alone, before its resource operators count.
static AxFVersion getRequiredClassVersion(AxFRepresentationNode* node) {
    // Tests the classes in order and lets the first match decide, so a more specific class has to
    // stand before a broader one. A class that no test knows gives feature 28.
    if (node == nullptr) return kUnsupported;
    if (auto* diffuse = dynamic_cast<AxFDiffuseModelNode*>(node)) {
        const auto model = diffuse->getModel();
        return !model.isSet() || model == EDiffuseModelBase::Lambert ? AxFVersion(1, 0, 0) : feature(28);
    }
    if (auto* specular = dynamic_cast<AxFSpecularModelNode*>(node)) {
        const int lobes = specular->getNumLobes();
        return getSpecularModelVersion(specular->getRepresentationClass(true), specular->getModel(),
                                       specular->getVariant(), readFlag(specular, "Fresnel"),
                                       readFresnelVariant(specular), lobes > 0 ? static_cast<std::uint64_t>(lobes) : 0);
    }
    if (auto* sheen = dynamic_cast<AxFSheenModelNode*>(node)) {
        const bool charlie = sheen->getModel() == ESheenModelBase::Charlie && sheen->getModel().isKnownValue();
        const auto variant = readSheenVariant(sheen);
        return charlie && variant.isKnownValue() && variant == ESheenVariantBase::Estevez2017 ? feature(23) : feature(28);
    }
    // Stands before the test for AxFCompensationModelNode, so that a node matching both gets
    // feature 23 and not 11.
    if (dynamic_cast<AxFSheenCompensationModelNode*>(node) != nullptr) return feature(23);
    if (auto* transmission = dynamic_cast<AxFTransmissionModelNode*>(node)) {
        // The geometry term is read only from GGX models; the others pass an unset value.
        const auto geometry = dynamic_cast<AxFGGXTransmissionModelNode*>(node) != nullptr ? readGeometryTerm(node)
                                                                                          : ov::SmartEnum<EBrdfModelVariantBase>();
        return getTransmissionModelVersion(transmission->getModel(), readTransmissionModelVariant(node),
                                           readFresnelVariant(node), geometry);
    }
    if (dynamic_cast<AxFVolumetricRepresentationNode*>(node) != nullptr) {
        const auto phase = readPhaseFunction(node);
        // An unset phase function is accepted like HenyeyGreenstein, but a set one that is unknown
        // or different gives feature 28, whatever the sources hold.
        if (phase.isSet() && !(phase.isKnownValue() && phase == EPhaseFunctionBase::HenyeyGreenstein)) return feature(28);
        AxFResourceOperatorCollectionNode* sources = node->findSourcesNode();
        const bool ior = sources != nullptr && sources->getChild<AxFResourceOperatorNode>(getTextureTypeName(VolumeIOR));
        return ior ? feature(19) : feature(9);
    }
    if (dynamic_cast<AxFTabulatedBrdfNode*>(node) != nullptr)
        return getTabulatedBrdfTypeVersion(KORVELT::cpa2::readFlakesParametrization(node));
    if (dynamic_cast<AxFFlakesBtfNode*>(node) != nullptr) return feature(3);
    if (dynamic_cast<AxFCarpaintFlakesNode*>(node) != nullptr) return {1, 0, 0};
    if (dynamic_cast<AxFCompensationModelNode*>(node) != nullptr) return feature(11);
    if (auto* op = dynamic_cast<AxFRepresentationOperatorNode*>(node)) return getRequiredOperatorVersion(op);
    if (auto* filter = dynamic_cast<AxFRepresentationFilterNode*>(node)) return getRequiredFilterVersion(filter);
    if (auto* lookup = dynamic_cast<AxFRepresentationLookupNode*>(node)) {
        // A lookup on its own way again counts as having no destination.
        detail::LookupGuard guard(lookup);
        // A null destination is passed on deliberately as null and yields 1,100,0, so a lookup
        // that leads nowhere is not rated as a plain node. The guard lives until the return and
        // thus covers the whole recursion below the destination.
        return getRequiredVersion(guard.entered() ? lookup->getDestination() : nullptr);
    }
    if (dynamic_cast<AxFLayeredNode*>(node) != nullptr) {
        AxFVersion version{1, 0, 0};
        if (AxFRepresentationEnumerationNode* operands = node->getOperandsNode()) {
            const std::uint64_t count = operands->getChildCount();
            for (std::uint64_t i = 0; i < count; ++i) {
                auto* lookup = operands->getChild<AxFRepresentationLookupNode>(indexToName(i));
                if (lookup == nullptr) continue;
                // Created anew for each operand, so a lookup is released before the next one is
                // followed. In contrast to a lone lookup, an operand with no destination is left
                // out and does not affect the result.
                detail::LookupGuard guard(lookup);
                AxFRepresentationNode* destination = guard.entered() ? lookup->getDestination() : nullptr;
                if (destination != nullptr) version = atLeast(version, getRequiredVersion(destination));
            }
        }
        return version;
    }
    if (dynamic_cast<AxFChunkedDataNode*>(node) != nullptr || dynamic_cast<AxFSparseRepresentationNode*>(node) != nullptr)
        return {1, 0, 0};
    return feature(28);
}

// Accepts null, which gives 1,100,0. For a lookup, the recursion has already counted the
// destination's sources; the sources read here are the node's own.
AxFVersion getRequiredVersion(AxFRepresentationNode* node) {
    AxFVersion version = getRequiredClassVersion(node);
    AxFResourceOperatorCollectionNode* sources = node != nullptr ? node->findSourcesNode() : nullptr;
    // Nothing is to be gained from the sources once the class rule has given 1,100,0, and a node
    // without sources is finished as well.
    if (version == kUnsupported || sources == nullptr) return version;
    const std::uint64_t count = sources->getChildCount();
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto* op = dynamic_cast<AxFResourceOperatorNode*>(sources->getChildByIndex(i, false)))
            version = atLeast(version, getRequiredResourceOperatorVersion(op));
    return version;
}

namespace {

// Walks all children, stamping those that are representations and passing through the others to
// reach representations below them.
void setNestedVersions(AxFBaseNode* node, const AxFVersion& version) {
    const std::uint64_t count = node->getChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        AxFBaseNode* child = node->getChildByIndex(i, false);
        // Lookups are neither stamped nor entered, so a node that is merely referred to keeps its
        // version.
        if (child == nullptr || dynamic_cast<AxFRepresentationLookupNode*>(child) != nullptr) continue;
        if (auto* representation = dynamic_cast<AxFRepresentationNode*>(child))
            representation->setVersion(version, false, false);
        setNestedVersions(child, version);
    }
}

}  // namespace

// Stamps the node, then optionally everything nested in it, and lets the file update its version
// last, when the new values are in place. A null node is ignored.
void setRepresentationVersion(AxFRepresentationNode* node, const AxFVersion& version, bool withChildren,
                              bool updateFile) {
    if (node == nullptr) return;
    // Whatever lies below 0,1,0 is stored as -1,-1,-1, so there is one form for a missing version.
    const AxFVersion written = version < AxFVersion(0, 1, 0) ? kNone : version;
    node->setVersion(written, false, false);
    if (withChildren) setNestedVersions(node, written);
    if (updateFile && node->getFile() != nullptr) node->getFile()->updateVersion();
}

// Mode 0 gives the stored version as it is, mode 2 prefers the stored one and computes only if it
// lies below 0,1,0, and any other mode always computes. For a null node, mode 0 gives -1,-1,-1 and
// the others 1,100,0.
AxFVersion getNodeVersion(AxFRepresentationNode* node, int mode) {
    if (node == nullptr) return mode == 0 ? kNone : getRequiredVersion(nullptr);
    if (mode == 0) return node->getVersion();
    if (mode == 2) {
        const AxFVersion stored = node->getVersion();
        if (!(stored < AxFVersion(0, 1, 0))) return stored;
    }
    return getRequiredVersion(node);
}

// Both ends of the range count as supported: 0,1,0 and the current version itself. Mode 2 lets a
// stored version decide before a computed one, and a null node is judged as 1,100,0.
bool isVersionSupported(AxFRepresentationNode* node) {
    const AxFVersion version = getNodeVersion(node, 2);
    return !(version < AxFVersion(0, 1, 0)) && !(AxFVersion::current() < version);
}

}  // namespace axf
