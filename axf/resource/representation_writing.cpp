// Writing representation items into the representation nodes of a material: the node of the
// right type at the item's entry, its class, description and processing-info link, the
// parameter datasets of its node class, its resource items, its operands or filter input, and
// last its version.
#include <string>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_item_version.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

using namespace KORVELT::brdf;

// A parameter the item doesn't have is parsed as empty text, so callers need no presence test of
// their own.
template <class E>
ov::SmartEnum<E> parsed(const AxFRepresentationItem& item, const std::string& name) {
    return parseParameterKey<E>(item.getParameter<std::wstring>(name, L""));
}

void writeBool(AxFBaseNode* node, const std::string& name, bool value) {
    const std::uint8_t flag = value ? 1 : 0;
    node->writeBooleanDataset(name, &flag, 0, nullptr);
}

// The size is checked before reading because the buffer holds a single byte. A dataset of any
// other size counts as false.
bool readBool(const AxFBaseNode* node, const std::string& name) {
    std::uint8_t value = 0;
    return node->getDatasetSize(name) == 1 && node->readDataset(name, &value, 1, nativeTypeId(NativeType::uint8)) &&
           value != 0;
}

void writeIntValue(AxFBaseNode* node, const std::string& name, std::int32_t value) {
    node->writeDataset(name, &value, nativeTypeId(NativeType::int32), 4, 0, nullptr, nullptr);
    node->clearDatasetDataType(name);
}

// An empty list removes the dataset, so that rewriting an existing node doesn't leave the values
// of an earlier write behind.
void writeFloatList(AxFBaseNode* node, const std::string& name, const std::vector<float>& values) {
    if (values.empty()) {
        node->removeDataset(name);
        return;
    }
    const std::uint64_t extent = values.size();
    node->writeFloatDataset(name, values.data(), 1, &extent);
}

// Decides what skipUneditedFilters may step over. A filter kind not listed here ends that walk and
// is written even with nothing enabled.
bool isFilterKind(std::int32_t kind) {
    return kind == AxFRepresentationKind::ClearCoatFilter || kind == AxFRepresentationKind::TransparencyFilter ||
           kind == AxFRepresentationKind::DisplacementFilter;
}

// Down the first children while the item is a filter with nothing enabled; null when such a
// filter has no input.
AxFRepresentationItem* skipUneditedFilters(AxFRepresentationItem* item) {
    // For example, a clear-coat filter with 0 enabled resources over a displacement filter with 1
    // yields the displacement filter: the walk stops at the first item that is no filter or has
    // something enabled.
    while (item != nullptr && isFilterKind(item->kind) && item->countEnabledResourceItems() == 0)
        item = item->children.empty() ? nullptr : item->children.front().get();
    return item;
}

// The link to the first model of `modelKind` among the operands of the enclosing summation.
std::string defaultModelPath(const AxFRepresentationItem& item, AxFRepresentationNode* node, std::int32_t modelKind) {
    // Two trees are walked side by side: the node's parents give the operands collection, the
    // item's ancestors give the model and its index. A model that is the second child gives a path
    // ending in "/1". This needs the operand nodes to be stored in the order of the item's
    // children. Without a summation or a matching model the path is empty.
    AxFSummationOperatorNode* sum = findEnclosingSummationOperator(node);
    AxFRepresentationEnumerationNode* operands = sum != nullptr ? sum->getOperandsNode() : nullptr;
    AxFRepresentationItem* addition = item.findAncestorOfKind(AxFRepresentationKind::AdditionOperator);
    AxFRepresentationItem* model = addition != nullptr ? addition->findChildOfKind(modelKind) : nullptr;
    if (operands == nullptr || model == nullptr) return {};
    return node->getReferencePath(operands, false, true) + "/" + std::to_string(addition->indexOfChild(model));
}

}  // namespace

// The search begins at the parent, so a summation node passed in is not its own result. The
// nearest one above wins, and a null node gives null.
AxFSummationOperatorNode* findEnclosingSummationOperator(AxFBaseNode* node) {
    for (AxFBaseNode* above = node != nullptr ? node->getParent() : nullptr; above != nullptr; above = above->getParent())
        if (auto* sum = dynamic_cast<AxFSummationOperatorNode*>(above)) return sum;
    return nullptr;
}

AxFRepresentationNode* findInputNode(AxFRepresentationFilterNode* filter) {
    return filter != nullptr ? filter->findInput() : nullptr;
}

// Without `create` this is a pure lookup and `typeName` is ignored. With it, an input of the same
// type is reused, so datasets already on it remain, while a missing input or one of another type
// is created under the fixed name.
AxFRepresentationNode* getInputNode(AxFRepresentationFilterNode* filter, bool create, const std::string& typeName) {
    if (filter == nullptr) return nullptr;
    if (!create) return findInputNode(filter);
    static const std::string kInput = "com.orvane.Input";
    AxFBaseNode* input = filter->getChild(kInput);
    if (input == nullptr || input->typeName() != typeName) input = filter->createChild(kInput, typeName, true);
    return dynamic_cast<AxFRepresentationNode*>(input);
}

// The new name comes from the child count, so a collection with 3 children gets the name for index
// 3. This relies on the children being named from 0 without gaps.
AxFRepresentationNode* appendRepresentationNode(AxFBaseNode* collection, const std::string& typeName) {
    if (collection == nullptr) return nullptr;
    const std::string name = indexToName(collection->getChildCount());
    AxFBaseNode* child = collection->createChild(name, typeName, false);
    if (child == nullptr) return nullptr;
    if (auto* representation = dynamic_cast<AxFRepresentationNode*>(child)) return representation;
    // A node that isn't a representation is taken out again; left in place it would raise the
    // child count and shift the name of the next append.
    collection->removeChild(name);
    return nullptr;
}

// `index` is both input and output: a caller asking for a new entry passes a negative value and
// finds the chosen position in it afterwards. An existing node of another type is replaced, so the
// returned node's class fits `typeName`.
AxFRepresentationNode* findOrCreateRepresentationNode(AxFMaterialNode* material, std::int32_t& index, bool toEditGroup,
                                                      const std::string& typeName) {
    if (material == nullptr || typeName.empty()) return nullptr;
    const auto count = static_cast<std::int64_t>(material->getRepresentationCount());
    if (toEditGroup) {
        AxFKorveltEditNode* edit = material->getEditNode(true);
        AxFRepresentationCollectionNode* semantics = edit != nullptr ? edit->getInputSemantics(true) : nullptr;
        if (semantics == nullptr) return nullptr;
        // The search for a free name starts after the material's stored representations, so a new
        // edit entry doesn't take the index of one of them. With 2 stored representations and edit
        // entries 2 and 3, the new index is 4.
        if (index < 0) {
            std::int64_t free = count;
            while (semantics->getChild<AxFRepresentationNode>(indexToName(free)) != nullptr) ++free;
            index = static_cast<std::int32_t>(free);
        }
        const std::string name = indexToName(index);
        AxFBaseNode* node = semantics->getChild(name);
        if (node == nullptr)
            node = semantics->createChild(name, typeName, true);
        else if (node->typeName() != typeName)
            node = node->replaceByType(typeName);
        return dynamic_cast<AxFRepresentationNode*>(node);
    }
    // Any index outside the stored range appends, and the requested number is not kept: 7 with 3
    // children becomes 3.
    if (index < 0 || index >= count) {
        AxFRepresentationEnumerationNode* representations = material->getRepresentationsNode(true);
        if (representations == nullptr) return nullptr;
        // Must be read before the append, which raises the child count. Both use the same count,
        // so the index matches the new node's name.
        index = static_cast<std::int32_t>(representations->getChildCount());
        return appendRepresentationNode(representations, typeName);
    }
    AxFBaseNode* node = material->getRepresentationByIndex(static_cast<std::uint64_t>(index));
    // An index in range can still yield no node from the lookup above. The entry is then resolved
    // by its name, and the type check below can replace it.
    if (node == nullptr) {
        AxFRepresentationEnumerationNode* representations = material->getRepresentationsNode(true);
        node = representations != nullptr ? representations->resolvePath(indexToName(index)) : nullptr;
        if (node == nullptr) return nullptr;
    }
    if (node->typeName() != typeName) node = node->replaceByType(typeName);
    return dynamic_cast<AxFRepresentationNode*>(node);
}

// Returns false for a null or read-only material before anything is changed. Pass the same
// `written` map when writing several items: writeContents uses it to notice textures shared
// between materials.
bool AxFRepresentationItem::writeToNode(AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode,
                                        bool toEditGroup, std::shared_ptr<WrittenResourceMap> written) {
    if (material == nullptr || material->isReadOnly()) return false;
    // Outside the edit group, leading filters with nothing enabled are not stored. A chain made up
    // of nothing but such filters has no target, so nothing is written.
    AxFRepresentationItem* target = toEditGroup ? this : skipUneditedFilters(this);
    if (target == nullptr) return false;
    AxFRepresentationNode* node =
        findOrCreateRepresentationNode(material, index, toEditGroup, target->getNodeTypeName());
    if (node == nullptr) {
        // Clears the position of an earlier write, since this item now has no node there.
        storageIndex = -1;
        return false;
    }
    storageIndex = index;
    // Without a map from the caller, sharing can be detected just within this one call.
    if (!written) written = std::make_shared<WrittenResourceMap>();
    // Runs before the outer item's writeInfo below, so where this item has its own class or
    // description, they replace the ones the target has just written.
    const bool result = target->writeContents(node, resourceWriteMode, *written, !toEditGroup);
    // The skipped filters' class, description and processing info go onto their input.
    if (target != this) writeInfo(node);
    if (result && node->getFile() != nullptr) node->getFile()->updateVersion();
    return result;
}

// Writes one node and, through writeChildren, recurses into its subtree. `skip` is true outside
// the edit group and leaves out filters with nothing enabled at each level.
bool AxFRepresentationItem::writeContents(AxFRepresentationNode* node, int resourceWriteMode,
                                          WrittenResourceMap& written, bool skip) {
    const bool parametersWritten = writeParameters(node, skip);
    // The call stands left of `&&` here and in the next line, so a failed step doesn't stop the
    // later ones. As much as possible is written, and the failure is still reported.
    const bool resourcesWritten = writeResourceItems(node, resourceWriteMode, written, skip) && parametersWritten;
    const bool result = writeChildren(node, resourceWriteMode, written, skip) && resourcesWritten;
    // The test can wait until here because each of the three steps checks for null itself.
    if (node == nullptr) return false;
    AxFVersion v = version;
    // A version below 0.1.0 counts as not set and is replaced by the one computed from the item's
    // content.
    if (v < AxFVersion(0, 1, 0)) v = getRequiredItemVersion(*this);
    // Textures shared between materials live in the file's resources, which needs 1.8.
    for (const auto& [data, lookups] : written) {
        if (!data || !data->isTexture || lookups.empty()) continue;
        AxFMaterialNode* first = getOwningMaterial(lookups.front());
        // Sharing means different owning materials, not several lookups. Owners A, A, B count as
        // shared; A, A do not.
        bool shared = false;
        for (AxFResourceLookupOperatorNode* lookup : lookups) shared = shared || getOwningMaterial(lookup) != first;
        if (shared) {
            // The maximum keeps an item version that is already higher. One shared texture settles
            // the matter, so the loop ends.
            v = std::max(v, AxFVersion::forFeature(21));
            break;
        }
    }
    // Set after the children are written, because their textures are in the map by then and can
    // raise this node's version too.
    node->setVersion(v, false, false);
    return result;
}

// An unset class or empty description leaves the dataset already on the node untouched. This lets
// writeToNode call it a second time for a skipped filter without wiping what the target wrote.
bool AxFRepresentationItem::writeInfo(AxFRepresentationNode* node) {
    if (node == nullptr) return false;
    if (representationClass.isSet()) node->writeWStringDataset("RepresentationClass", representationClass.wstring());
    if (!description.empty()) node->writeWStringDataset("RepresentationDescription", description);
    const std::string info = getParameter("ProcessingInfo");
    // The link is written if the path, seen from this node, leads to a processing-info node;
    // otherwise it is left out and the function still succeeds.
    if (!info.empty() && dynamic_cast<AxFProcessingInfoNode*>(node->getNodeByPath(info)) != nullptr)
        node->writeLink("ProcessingInfo", info);
    return true;
}

// The node's class, not the item's kind, selects the branch, and the first match returns. False
// means a null node or a patches table that doesn't fit.
bool AxFRepresentationItem::writeParameters(AxFRepresentationNode* node, bool skip) {
    if (node == nullptr) return false;
    writeInfo(node);
    if (auto* specular = dynamic_cast<AxFSpecularModelNode*>(node)) {
        specular->writeWStringDataset("Variant", parsed<EBrdfModelVariantBase>(*this, "Variant").wstring());
        writeBool(specular, "Normalized", getParameter<bool>("Normalized", false));
        writeBool(specular, "Anisotropic", getParameter<bool>("Anisotropic", false));
        // The flag is read back from the node, so the variant follows what is really stored there.
        if (readBool(specular, "Anisotropic"))
            specular->writeWStringDataset("AnisotropyVariant",
                                          parsed<ELobeParametrizationBase>(*this, "AnisotropyVariant").wstring());
        // These two are stored if the item has them. Otherwise no 0 is written, which keeps "not
        // given" distinct from a real zero.
        for (const char* name : {"NormalTilt", "Attenuation"})
            if (hasParameter(name)) specular->writeFloatValue(name, getParameter<float>(name, 0.0f));
        bool fresnel = getParameter<bool>("Fresnel", false);
        // A Ward model written outside the editor has Fresnel only with an enabled Fresnel texture.
        if (skip && fresnel && dynamic_cast<AxFWardSpecularModelNode*>(specular) != nullptr) {
            const auto own = resourceItems.find(Fresnel);
            fresnel = own != resourceItems.end() && own->second->hasEnabledResource();
        }
        // Flag and variant are kept in step: without Fresnel, a variant from an earlier write is
        // removed.
        writeBool(specular, "Fresnel", fresnel);
        if (fresnel)
            writeFresnelVariant(specular, parsed<EFresnelVariantBase>(*this, "FresnelVariant"));
        else
            specular->removeDataset("FresnelVariant");
        writeNumLobes(specular, getParameter<std::int32_t>("NumLobes", 0));
        if (dynamic_cast<AxFGaussianSpecularModelNode*>(specular) != nullptr) {
            specular->writeWStringDataset("OriginalSpecularModel",
                                          parseSpecularModel(getParameter<std::wstring>("OriginalModel", L"")).wstring());
            writeIntValue(specular, "NumParams", getParameter<std::int32_t>("NumGaussParams", 0));
            writeNumLobes(specular, getParameter<std::int32_t>("NumGaussLobes", 0));
            writeFloatList(specular, "Angles", getParameter<std::vector<float>>("GaussThetaAngles", {}));
            // The defaults of the two angle lists differ. Missing theta angles remove their
            // dataset, while missing phi angles are stored as the single angle 0.
            writeFloatList(specular, "PhiAngles", getParameter<std::vector<float>>("GaussPhiAngles", {0.0f}));
        }
        return true;
    }
    if (auto* sheen = dynamic_cast<AxFSheenModelNode*>(node)) {
        sheen->writeWStringDataset("Variant", parsed<ESheenVariantBase>(*this, "Variant").wstring());
        return true;
    }
    if (auto* clearCoat = dynamic_cast<AxFClearCoatFilterNode*>(node)) {
        const auto model = parsed<ETransmissionModelBase>(*this, "TransmissionModel");
        const auto variant = parsed<ETransmissionVariantBase>(*this, "TransmissionVariant");
        const RepresentationClass cls = getRepresentationClass(true);
        const bool volumetric = cls == ERepresentationClassBase::Volumetric;
        const bool noRefraction = model == ETransmissionModelBase::NonRefractiveDirac;
        // Outside volumetric representations, compression is on if the model refracts and the
        // variant doesn't forbid it. A NonRefractiveDirac model therefore has it off with any
        // variant.
        if (volumetric)
            clearCoat->removeDataset("UseSolidAngleCompression");
        else
            clearCoat->setUseSolidAngleCompression(!noRefraction &&
                                                   variant != ETransmissionVariantBase::NoSolidAngleCompression);
        // Both flags must be on the node before the next check, since getLegacyTransmissionVariant
        // derives its variant from the node.
        writeBool(clearCoat, "NoRefraction", noRefraction);
        // A variant the two flags already express is not stored twice.
        if (!volumetric && variant != getLegacyTransmissionVariant(clearCoat))
            clearCoat->setTransmissionVariant(variant);
        else
            clearCoat->removeDataset("TransmissionVariant");
        return true;
    }
    if (auto* transmission = dynamic_cast<AxFTransmissionModelNode*>(node)) {
        // An unset variant removes the dataset, so no value from an earlier write remains.
        const auto variant = parsed<ETransmissionVariantBase>(*this, "TransmissionVariant");
        if (variant.isSet())
            transmission->setVariant(variant);
        else
            transmission->removeDataset("Variant");
        writeFresnelVariant(transmission, parsed<EFresnelVariantBase>(*this, "FresnelVariant"));
        // Only GGX transmission has a geometry term, and an item without the parameter gets
        // Ross2005.
        if (auto* ggx = dynamic_cast<AxFGGXTransmissionModelNode*>(transmission))
            ggx->setGeometryTerm(
                parseParameterKey<EBrdfModelVariantBase>(getParameter<std::wstring>("GeometryTerm", L"Ross2005")));
        return true;
    }
    if (auto* flakes = dynamic_cast<AxFFlakesBtfNode*>(node)) {
        flakes->setType(parsed<EFlakesParametrizationBase>(*this, "Type"));
        flakes->setNumThetaF(getParameter<std::int32_t>("NumThetaF", 0));
        flakes->setNumThetaI(getParameter<std::int32_t>("NumThetaI", 0));
        const auto table = getParameter<std::vector<std::int32_t>>("PatchesLookupTable", {});
        // Held in 64 bits so that the product below can't overflow: 70000 x 70000 is
        // 4,900,000,000, too large for 32 bits.
        const std::int64_t rows = getParameter<std::int32_t>("MaxThetaI", 0);
        const std::int64_t columns = getParameter<std::int32_t>("MaxThetaF", 0);
        // No table and no usable dimensions is a valid state and succeeds. An empty table with
        // dimensions 3 x 4 goes on to the next check and fails there, as 12 is not 0.
        if (table.empty() && (rows <= 0 || columns <= 0)) return true;
        // Only a table of exactly rows x columns values is written; anything else would be read
        // past its end or stored with the wrong shape.
        if (rows <= 0 || columns <= 0 || static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) !=
                                             table.size())
            return false;
        return flakes->setPatchesLookupTable(table.data(), static_cast<std::uint64_t>(rows),
                                             static_cast<std::uint64_t>(columns));
    }
    if (auto* tabulated = dynamic_cast<AxFTabulatedBrdfNode*>(node)) {
        tabulated->setType(parsed<EFlakesParametrizationBase>(*this, "Type"));
        return true;
    }
    if (auto* volumetric = dynamic_cast<AxFVolumetricRepresentationNode*>(node)) {
        volumetric->setPhaseFunction(parsed<EPhaseFunctionBase>(*this, "PhaseFunction"));
        return true;
    }
    if (auto* compensation = dynamic_cast<AxFCompensationModelNode*>(node)) {
        // A path given by the item wins; otherwise the link goes to the first specular model of
        // the enclosing summation. The node must already sit below that summation for the lookup
        // to work.
        std::string path = getParameter("NonDefaultSpecularModel");
        if (path.empty()) path = defaultModelPath(*this, compensation, AxFRepresentationKind::SpecularModel);
        compensation->writeLink("SpecularModel", path);
        compensation->setVariant(parsed<EEnergyCompensationVariantBase>(*this, "Variant"));
        return true;
    }
    if (auto* sheenCompensation = dynamic_cast<AxFSheenCompensationModelNode*>(node)) {
        sheenCompensation->writeLink("SheenModel", defaultModelPath(*this, sheenCompensation, AxFRepresentationKind::SheenModel));
        return true;
    }
    // Node classes without a branch above carry no parameters beyond those of writeInfo, which is
    // no failure.
    return true;
}

bool AxFRepresentationItem::writeResourceItems(AxFRepresentationNode* node, int resourceWriteMode,
                                               WrittenResourceMap& written, bool skip) {
    if (node == nullptr) return false;
    bool ok = true;
    // The write stands before `&& ok`, so the remaining items are written even after one has
    // failed.
    for (auto& [type, item] : resourceItems) ok = item->writeToNode(node, type, skip, resourceWriteMode, written, false) && ok;
    // A compensation model on the default specular model carries that model's specular amount,
    // so a reader recognises it as the same and loads it once.
    if (dynamic_cast<AxFCompensationModelNode*>(node) != nullptr && !hasResourceItem(SpecularAmount) &&
        !hasParameter("NonDefaultSpecularModel")) {
        // The walk follows item parents and ends at the first one that isn't a representation
        // item.
        for (auto* above = dynamic_cast<AxFRepresentationItem*>(parent); above != nullptr;
             above = dynamic_cast<AxFRepresentationItem*>(above->parent)) {
            if (above->kind != AxFRepresentationKind::AdditionOperator) continue;
            AxFRepresentationItem* model = above->findChildOfKind(AxFRepresentationKind::SpecularModel);
            if (model != nullptr && model->hasResourceItem(SpecularAmount)) {
                // A temporary owner for the cloned amount: this item's own resource items stay as
                // they are, and the clone lives until it has been written.
                AxFRepresentationItem carrier;
                AxFResourceItem* amount =
                    carrier.setResourceItem(SpecularAmount, model->resourceItems.at(SpecularAmount)->clone(0));
                ok = amount->writeToNode(node, SpecularAmount, skip, resourceWriteMode, written, false) && ok;
            }
            // The nearest addition operator decides, even if its specular model has no amount;
            // operators further up are not consulted.
            break;
        }
    }
    return ok;
}

// A filter takes at most one input and an operator any number of operands. Both recurse through
// writeContents, so children receive their parameters, resources and version the same way.
bool AxFRepresentationItem::writeChildren(AxFRepresentationNode* node, int resourceWriteMode,
                                          WrittenResourceMap& written, bool skip) {
    if (node == nullptr) return false;
    if (auto* filter = dynamic_cast<AxFRepresentationFilterNode*>(node)) {
        if (children.empty()) return true;
        // Refused before the input node is touched, as a filter has a single input to write to.
        if (children.size() >= 2) return false;
        AxFRepresentationItem* child = children.front().get();
        if (skip) child = skipUneditedFilters(child);
        // The child consisted of nothing but filters with nothing enabled, so there is no input to
        // write and no error.
        if (child == nullptr) return true;
        const std::string typeName = child->getNodeTypeName();
        if (typeName.empty()) return false;
        AxFRepresentationNode* input = getInputNode(filter, true, typeName);
        return input != nullptr && child->writeContents(input, resourceWriteMode, written, skip);
    }
    if (auto* op = dynamic_cast<AxFRepresentationOperatorNode*>(node)) {
        bool result = true;
        for (std::size_t i = 0; i < children.size(); ++i) {
            AxFRepresentationItem* child = children[i].get();
            if (skip) child = skipUneditedFilters(child);
            if (child == nullptr) continue;
            const std::string typeName = child->getNodeTypeName();
            if (typeName.empty()) {
                // One operand without a node type makes the result false, but the others are still
                // written.
                result = false;
                continue;
            }
            AxFRepresentationEnumerationNode* operands = op->getOperands(false);
            AxFBaseNode* operand = operands != nullptr ? operands->getChild(indexToName(i)) : nullptr;
            // A child that isn't a representation node is treated as absent, which leads to an
            // append below.
            if (operand != nullptr && dynamic_cast<AxFRepresentationNode*>(operand) == nullptr) operand = nullptr;
            if (operand != nullptr && operand->typeName() != typeName) operand = operand->replaceByType(typeName);
            // Reached when the operand is missing or replacing it gave no node. The collection is
            // requested with `true` here, unlike the plain lookup above.
            if (operand == nullptr) operand = appendRepresentationNode(op->getOperands(true), typeName);
            auto* target = dynamic_cast<AxFRepresentationNode*>(operand);
            result = target != nullptr && child->writeContents(target, resourceWriteMode, written, skip) && result;
        }
        return result;
    }
    // Other node classes take no children, so any the item has are passed over without an error.
    return true;
}

}  // namespace axf::resource
