/*
 * Turns a model description into one operand node in two phases. The first looks for an existing
 * specular model and, from the model kind, keeps, replaces or appends a node of the matching
 * class. The second brings the datasets of that node in line with the description and finally
 * stamps the version. Failures to obtain a node travel up as null and end the work between the
 * phases, before any dataset is touched.
 */
#include "processing/brdf/write_specular_model.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "processing/brdf/brdf_model_info.h"

namespace KORVELT::brdf {
namespace {

using axf::AxFSpecularModelNode;

// Only the first match counts; later specular models among the operands are neither read nor
// changed. A missing operand list simply means that there is no model yet.
AxFSpecularModelNode* findSpecularModel(axf::AxFRepresentationOperatorNode* representation) {
    axf::AxFRepresentationEnumerationNode* operands = representation->getOperands(false);
    if (operands == nullptr) return nullptr;
    const std::uint64_t count = operands->getChildCount();
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto* model = dynamic_cast<AxFSpecularModelNode*>(operands->getIndexedChild(i))) return model;
    return nullptr;
}

// The node of class T in the place of `existing`, or appended as the next operand.
template <class T>
AxFSpecularModelNode* placeNode(axf::AxFRepresentationOperatorNode* representation, AxFSpecularModelNode* existing) {
    // A node that already is a T is kept together with its datasets, which is why the caller has
    // to remove stale ones. After a replacement the caller must go on with the returned node, not
    // with existing.
    if (existing != nullptr) {
        if (auto* same = dynamic_cast<T*>(existing)) return same;
        return dynamic_cast<T*>(existing->replaceByType(T::getTypeName()));
    }
    axf::AxFRepresentationEnumerationNode* operands = representation->getOperands(true);
    if (operands == nullptr) return nullptr;
    // The name comes from the current child count, so with two operands present the new one gets
    // the name of index 2.
    return operands->createChild<T>(axf::indexToName(operands->getChildCount()), false);
}

void writeFlag(axf::AxFBaseNode* node, const char* name, bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    node->writeBooleanDataset(name, &byte, 0, nullptr);
}

}  // namespace

AxFSpecularModelNode* writeSpecularModel(const BrdfModelInfo& info, axf::AxFRepresentationOperatorNode* representation) {
    AxFSpecularModelNode* existing = findSpecularModel(representation);
    // This test has to come before value() is used. The lookup above it only reads, so a throw
    // leaves the representation as it was.
    if (!info.model.isKnownValue()) throw std::runtime_error("Unknown brdf specular model!");
    AxFSpecularModelNode* node = nullptr;
    // There is no default: a kind added to the enumeration but not here leaves node null, and the
    // caller sees the same result as for a refused node.
    switch (info.model.value()) {
        case EBrdfModelTypeBase::Gaussian:
            node = placeNode<axf::AxFGaussianSpecularModelNode>(representation, existing);
            break;
        case EBrdfModelTypeBase::Gaussian2:
            throw std::runtime_error("Gaussian2 model not intended for storage in AxF file");
        case EBrdfModelTypeBase::Phong:
            node = placeNode<axf::AxFPhongSpecularModelNode>(representation, existing);
            break;
        case EBrdfModelTypeBase::BlinnPhong:
            node = placeNode<axf::AxFBlinnPhongSpecularModelNode>(representation, existing);
            break;
        case EBrdfModelTypeBase::Ward:
            node = placeNode<axf::AxFWardSpecularModelNode>(representation, existing);
            break;
        case EBrdfModelTypeBase::CookTorrance:
            node = placeNode<axf::AxFCookTorranceSpecularModelNode>(representation, existing);
            break;
        case EBrdfModelTypeBase::GGX:
            node = placeNode<axf::AxFGGXSpecularModelNode>(representation, existing);
            break;
    }
    if (node == nullptr) return nullptr;

    // A reused node may hold datasets of an earlier description; the optional ones that this
    // description leaves out are removed, or they would be read back as part of it.
    const auto kind = info.model.value();
    // Removal is tried only on a dataset that exists, so a freshly created node passes through
    // without effect.
    auto writeKeyOrRemove = [node](const char* name, bool write, const std::wstring& key) {
        if (write)
            node->writeWStringDataset(name, key);
        else if (node->hasDataset(name))
            node->removeDataset(name);
    };
    // Only the Gaussian kind records which model it approximates; for another kind a leftover
    // entry is deleted.
    writeKeyOrRemove("OriginalSpecularModel", kind == EBrdfModelTypeBase::Gaussian, info.approximatedModel);
    node->writeWStringDataset("Variant", info.variant);
    // A missing "Normalized" reads as true; the Phong kinds always state it.
    if (!info.normalized || kind == EBrdfModelTypeBase::Phong || kind == EBrdfModelTypeBase::BlinnPhong)
        writeFlag(node, "Normalized", info.normalized);
    else if (node->hasDataset("Normalized"))
        node->removeDataset("Normalized");
    writeFlag(node, "Anisotropic", info.anisotropic);
    // Whether the entry is set decides, not its text: an unset variant is absent from the node
    // instead of being stored as an empty string.
    writeKeyOrRemove("AnisotropyVariant", info.anisotropyVariant.isSet(), info.anisotropyVariant);
    writeFlag(node, "Fresnel", info.hasFresnel);
    writeKeyOrRemove("FresnelVariant", info.fresnelVariant.isSet(), info.fresnelVariant);
    // The local copy makes the address, the int32 type id and the size passed below describe the
    // same four bytes, whatever type numLobes has.
    const std::int32_t lobes = info.numLobes;
    if (node->writeDataset("NumLobes", &lobes, axf::nativeTypeId(axf::NativeType::int32), sizeof lobes, 0, nullptr,
                           nullptr))
        node->clearDatasetDataType("NumLobes");

    // The required version is computed from the node itself, so this comes last, when its class
    // and datasets are final.
    node->setVersion(axf::getRequiredVersion(node), true, true);
    return node;
}

}  // namespace KORVELT::brdf
