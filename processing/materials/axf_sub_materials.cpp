// The sub-materials list of a combined material: one entry per layer below the combined
// material's metadata, holding copies of the layers' own values as the definition sets link
// them; and the metadata values read on the way.
#include "processing/materials/axf_material_handler.h"

#include <memory>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::Files {

using Libraries::Basics::Exceptions::InternalException;
using MetaData::DataType;
using MetaData::EMetaDataKey;
using MetaData::EMetaDataKeyBase;
using MetaData::MetaDataValue;

namespace {

EMetaDataKey keyOf(EMetaDataKeyBase::value_type value) {
    EMetaDataKey key;
    key.assign(value);
    return key;
}

// Creates a throwaway node by the registered type name and checks its dynamic type; the unique_ptr
// deletes it again. False means that the registry gives nothing, or another class, for that name.
bool registryMakesMetaDataNode() {
    const std::unique_ptr<axf::AxFBaseNode> probe(
        axf::AxFNodeRegistry::instance().create(axf::AxFMetaDataNode::getTypeName()));
    return dynamic_cast<axf::AxFMetaDataNode*>(probe.get()) != nullptr;
}

// One unsigned byte as a truth value; nothing when it cannot be read.
std::optional<bool> readByte(const axf::AxFBaseNode& node, const std::string& name) {
    std::uint8_t byte = 0;
    if (!node.readDataset(name, &byte, 1, axf::nativeTypeId(axf::NativeType::uint8))) return std::nullopt;
    return byte != 0;
}

}  // namespace

// Does nothing when no materials are open or the default name matches no material.
void AxFMaterialHandler::refreshSubMaterialsList() {
    if (!materials) return;
    if (axf::AxFMaterialNode* combined = findMaterial(getDefaultMaterialName())) updateSubMaterialsList(combined);
}

// For each definition set it walks or creates the path to the list node, empties that node and
// adds one entry per layer. The values come from the layers through readLinkedValue and are
// written by writeListItemProperty, so the list holds copies that go stale until this runs again.
void AxFMaterialHandler::updateSubMaterialsList(axf::AxFMaterialNode* combined) {
    if (combined == nullptr || !materials) return;
    axf::AxFBaseNode* metaNode = combined->getMetaDataNode(true);
    if (metaNode == nullptr) return;

    const EMetaDataKey key = keyOf(EMetaDataKeyBase::SubMaterialsList);
    for (const auto& set : MetaData::loadDefaultDefinitionSets()->sets) {
        const auto list = set ? set->getDedicatedList(key) : nullptr;
        // The empty path must be refused: listNode would then stay the metadata node itself, and
        // the clearing below would delete all metadata of the combined material.
        if (!list || list->axfNodePath->empty() || !list->item) continue;

        const auto cannotCreate = [&list] {
            return InternalException(L"Could not create list node for \"" + list->id + L"\"");
        };
        // Descends one path element at a time, creating what is missing. A null child ends the
        // loop and is reported after it.
        axf::AxFBaseNode* listNode = metaNode;
        for (std::size_t i = 0; i < list->axfNodePath->size() && listNode != nullptr; ++i) {
            const std::string& name = (*list->axfNodePath)[i];
            axf::AxFBaseNode* child = listNode->getChild<axf::AxFMetaDataNode>(name);
            if (child == nullptr) {
                // The registry is probed only before the first element has to be created, and
                // before createChild can touch the file's tree.
                if (i == 0 && !registryMakesMetaDataNode()) throw cannotCreate();
                // Overwriting is on here, unlike for the groups below an entry, so a node of
                // another kind under this name gives way to the list.
                child = listNode->createChild<axf::AxFMetaDataNode>(name, true);
            }
            listNode = child;
        }
        if (listNode == nullptr) throw cannotCreate();

        const std::string defaultName = getDefaultMaterialName();
        // Clearing first keeps entries of removed or renamed layers from surviving and makes
        // repeated runs give the same list.
        listNode->removeChildren();
        listNode->removeDatasets();
        for (const std::string& name : materials->getChildNames("", false)) {
            axf::AxFMaterialNode* layer = findMaterial(name);
            // The combined material is a child of the same collection and must not list itself.
            // With children "Base", "Coat" and "Stack" and the default "Stack", the entries are
            // "Base" and "Coat".
            if (layer == nullptr || name == defaultName) continue;
            axf::AxFBaseNode* entry = listNode->createChild<axf::AxFMetaDataNode>(name, false);
            for (const auto& property : list->item->properties) {
                if (!property || !property->linkedProperty) continue;
                // Two definitions are in play: the linked property says where and as what type the
                // value is read in the layer, and the item's property says where and as what type
                // it is stored below the entry. A value is written only if the two types agree.
                writeListItemProperty(entry, property, readLinkedValue(layer, property->linkedProperty));
            }
        }
    }
}

// Walks the definition's path below the material's metadata and returns its last node, or null as
// soon as one step is missing. It creates nothing. An empty path also gives null and does not
// stand for the metadata root.
axf::AxFMetaDataNode* AxFMaterialHandler::findMetaDataNode(
    axf::AxFMaterialNode* material_, const std::shared_ptr<MetaData::AxFPropertyDefinition>& definition) const {
    if (material_ == nullptr || !definition || definition->getAxFNodePath().empty()) return nullptr;
    axf::AxFBaseNode* node = material_->findMetaDataNode();
    axf::AxFMetaDataNode* found = nullptr;
    for (const std::string& name : definition->getAxFNodePath()) {
        if (node == nullptr) return nullptr;
        found = node->getChild<axf::AxFMetaDataNode>(name);
        node = found;
    }
    return found;
}

std::optional<MetaDataValue> AxFMaterialHandler::readLinkedValue(
    axf::AxFMaterialNode* material_, const std::shared_ptr<MetaData::AxFPropertyDefinition>& definition) const {
    // A node is found only for a non-null definition, so the definition can be used without a
    // further check below.
    const axf::AxFMetaDataNode* node = findMetaDataNode(material_, definition);
    if (node == nullptr) return std::nullopt;
    const std::string name = definition->getAxFPropertyNodeName();
    if (!node->hasDataset(name)) return std::nullopt;
    switch (definition->dataType) {
        case DataType::Boolean:
            if (const auto value = readByte(*node, name)) return MetaDataValue(*value);
            return std::nullopt;
        case DataType::Integer: {
            std::int32_t value = 0;
            if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::int32))) return std::nullopt;
            return MetaDataValue(value);
        }
        case DataType::Decimal: {
            float value = 0.0f;
            if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::float32))) return std::nullopt;
            return MetaDataValue(value);
        }
        // Every type other than the three above is read as text; writeListItemProperty makes the
        // same split when it stores the value.
        default: {
            std::wstring text;
            if (!node->readWString(name, text)) return std::nullopt;
            return MetaDataValue(text);
        }
    }
}

// Nothing is returned when the set, the property, its node or its dataset is absent, or when the
// byte cannot be read. Callers can thus tell "not stated" from a stored false.
std::optional<bool> AxFMaterialHandler::readApproval(
    axf::AxFMaterialNode* material_, const std::shared_ptr<MetaData::AxFMetaDataDefinitions>& definitionSet) const {
    if (!definitionSet) return std::nullopt;
    const auto definition = definitionSet->getDedicatedProperty(keyOf(EMetaDataKeyBase::Approved));
    // The definition may be null when the set has no such property; findMetaDataNode answers that
    // with null, which is why the node is checked before the definition is used.
    const axf::AxFMetaDataNode* node = findMetaDataNode(material_, definition);
    if (node == nullptr) return std::nullopt;
    const std::string name = definition->getAxFPropertyNodeName();
    if (!node->hasDataset(name)) return std::nullopt;
    return readByte(*node, name);
}

// Creates the property's path below the entry first and looks at the value afterwards. With an
// empty path the value goes directly onto the entry, whereas findMetaDataNode treats an empty path
// as not found.
void AxFMaterialHandler::writeListItemProperty(axf::AxFBaseNode* entry,
                                               const std::shared_ptr<MetaData::AxFPropertyDefinition>& property,
                                               const std::optional<MetaDataValue>& value) {
    if (entry == nullptr || !property) return;
    axf::AxFBaseNode* node = entry;
    for (const std::string& name : property->getAxFNodePath()) {
        axf::AxFBaseNode* child = node->getChild<axf::AxFMetaDataNode>(name);
        // Without overwriting: a foreign node of that name is not ours to replace.
        if (child == nullptr) child = node->createChild<axf::AxFMetaDataNode>(name, false);
        node = child;
        if (node == nullptr) break;
    }
    // Reached when a group could neither be found nor created, for instance because a node of
    // another kind holds the name.
    if (node == nullptr) throw InternalException(L"Could not create node for property \"" + property->id + L"\"");
    if (!value) return;

    const std::string name = property->getAxFPropertyNodeName();
    const DataType type = property->dataType;
    // The property's type and the type held by the value must both match, and nothing is
    // converted. An Integer value 3 for a Decimal property passes through all branches without a
    // dataset being written.
    if (type == DataType::Boolean && value->index() == MetaDataValue::Boolean) {
        // Stored as exactly 1 or 0, while readByte accepts any nonzero byte as true.
        const std::uint8_t byte = std::get<bool>(*value) ? 1 : 0;
        node->writeBooleanDataset(name, &byte, 0, nullptr);
    } else if (type == DataType::Integer && value->index() == MetaDataValue::Integer) {
        const std::int32_t number = std::get<std::int32_t>(*value);
        if (node->writeDataset(name, &number, axf::nativeTypeId(axf::NativeType::int32), 4, 0, nullptr, nullptr))
            node->clearDatasetDataType(name);
    } else if (type == DataType::Decimal && value->index() == MetaDataValue::Decimal) {
        node->writeFloatValue(name, std::get<float>(*value));
    } else if (type != DataType::Boolean && type != DataType::Integer && type != DataType::Decimal &&
               value->index() == MetaDataValue::String) {
        node->writeWStringDataset(name, std::get<std::wstring>(*value));
    }
    node->setDatasetFlags(name, 1);
}

}  // namespace Libraries::Materials::Files
