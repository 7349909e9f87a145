/*
 * Carries an AxF metadata document and its definition sets through a serialization archive. On the
 * way out the document's entries are first copied into a tree of MetaDataArchiveNode, which is
 * then written as nested records; on the way in the tree is rebuilt from the records and applied
 * to a new document. Definition sets travel as XML text and are parsed again on arrival. Writer
 * and reader functions come in pairs whose field order must stay the same.
 */
#include "postprocessing/metadata_archive.h"

#include <stdexcept>
#include <typeinfo>

#include "axf/document.h"
#include "axf/node_names.h"
#include "libs/serialization/archiver.h"
#include "processing/metadata/definition_reader.h"
#include "processing/metadata/definition_sets.h"
#include "processing/metadata/xml_helpers.h"

namespace Libraries::Devices::Postprocessing {

namespace {

namespace MetaData = Libraries::Materials::MetaData;

// Type given to each child entry that applyNode creates. The archive does not store the type an
// entry had in its source document.
const char* const kEntryType = "com.orvane.MetaData";

// The root counts as level 1, so a chain of 256 nested nodes passes and the 257th throws. Copying,
// writing and reading each test on entry, before they recurse, which bounds the stack used for a
// deeply nested record.
void checkDepth(std::size_t depth) {
    if (depth > kMaxMetaDataDepth)
        throw std::invalid_argument("Metadata is nested deeper than " + std::to_string(kMaxMetaDataDepth) +
                                    " levels");
}

// Maps the four document types that MetaDataArchiveValue can hold and refuses the others, so an
// unsupported property stops the whole copy instead of being dropped.
MetaDataArchiveValue toArchiveValue(const axf::AxFDocValue& value, std::int32_t flags) {
    switch (value.index()) {
        case axf::AxFDocValue::Boolean: return {std::get<bool>(value), flags};
        case axf::AxFDocValue::Integer: return {std::get<std::int32_t>(value), flags};
        case axf::AxFDocValue::Decimal: return {std::get<float>(value), flags};
        case axf::AxFDocValue::String: return {std::get<std::wstring>(value), flags};
        default: break;
    }
    // Finds the name of the type actually held, for the error message only. The cast gives
    // std::visit the underlying variant.
    const std::string type =
        std::visit([](const auto& alternative) { return ov::serialization::typeName(typeid(alternative)); },
                   static_cast<const axf::AxFDocValueBase&>(value));
    throw std::invalid_argument("Data type '" + type + "' found in axf property not supported in serialization");
}

// Flags are not part of the document value; applyNode passes them to setValue separately.
axf::AxFDocValue toDocumentValue(const MetaDataArchiveValue& value) {
    return std::visit([](const auto& alternative) { return axf::AxFDocValue(alternative); }, value.value);
}

MetaDataArchiveNode fromEntry(const axf::AxFDocBaseNode& entry, std::size_t depth) {
    checkDepth(depth);
    MetaDataArchiveNode node;
    std::vector<std::string> childNames;
    entry.getChildNames(childNames, true);
    for (const std::string& name : childNames) {
        // The cast gives null for a child that is not an AxFDocEntry; such children are left out
        // of the tree.
        const auto* child = dynamic_cast<const axf::AxFDocEntry*>(entry.findChild(name));
        if (child != nullptr) node.children.emplace(name, fromEntry(*child, depth + 1));
    }
    std::vector<std::wstring> valueNames;
    entry.getValueNames(valueNames, false);
    for (const std::wstring& name : valueNames)
        node.properties.emplace(name, toArchiveValue(entry.getValue(name), entry.getValueFlags(name)));
    return node;
}

// Layout of a node: child count, then each child's name and nested record, then property count,
// then each property's name, value and flags. A node without content still writes both counts, as
// zeros. Maps are walked in key order, so equal trees give the same sequence of writes.
void writeNode(ov::serialization::Archiver& archiver, const MetaDataArchiveNode& node, std::size_t depth) {
    checkDepth(depth);
    const std::uint64_t start = archiver.beginRecord(MetaDataArchiveNode::archiveVersion);
    archiver.write(static_cast<std::uint64_t>(node.children.size()));
    for (const auto& [name, child] : node.children) {
        archiver.writeString(name);
        writeNode(archiver, child, depth + 1);
    }
    archiver.write(static_cast<std::uint64_t>(node.properties.size()));
    for (const auto& [name, value] : node.properties) {
        archiver.writeWideString(name);
        archiver.write(value.value).write(value.flags);
    }
    archiver.endRecord(start);
}

void readNode(ov::serialization::Unarchiver& unarchiver, MetaDataArchiveNode& node, std::size_t depth) {
    checkDepth(depth);
    const std::int32_t version = unarchiver.beginRecord(MetaDataArchiveNode::archiveVersion);
    // Taken after beginRecord, so it marks the start of the record's body, which endRecord needs
    // below.
    const std::uint64_t start = unarchiver.getBytesRead();
    // Filled aside and moved into node at the very end, so a record that fails half way leaves the
    // caller's node unchanged.
    MetaDataArchiveNode fresh;
    std::uint64_t count = 0;
    unarchiver.read(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        unarchiver.readString(name);
        MetaDataArchiveNode child;
        // The child is read in full before its name is tried in the map. Even a repeated name thus
        // has its record consumed, and the next read starts at the right place.
        readNode(unarchiver, child, depth + 1);
        fresh.children.emplace(std::move(name), std::move(child));  // a repeated name keeps the first
    }
    unarchiver.read(count);
    // From version 2 on, property names are stored as wide strings. Older records hold them as
    // narrow escaped node names, which the other branch collects first and unescapes afterwards.
    if (version >= 2) {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::wstring name;
            unarchiver.readWideString(name);
            MetaDataArchiveValue value;
            unarchiver.read(value.value).read(value.flags);
            fresh.properties.emplace(std::move(name), std::move(value));
        }
    } else {
        // Narrow names first keep their first occurrence; of several that unescape to the same
        // wide name, the last in byte order wins.
        std::map<std::string, MetaDataArchiveValue> narrow;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string name;
            unarchiver.readString(name);
            MetaDataArchiveValue value;
            unarchiver.read(value.value).read(value.flags);
            narrow.emplace(std::move(name), std::move(value));
        }
        // Assignment through operator[] overwrites, unlike emplace; this is what lets the later of
        // two clashing names win.
        for (auto& [name, value] : narrow) fresh.properties[axf::unescapeNodeName(name)] = std::move(value);
    }
    unarchiver.endRecord(start);
    node = std::move(fresh);
}

// Entries are added in the order of the map, so a document that has been through the archive lists
// its children by name and not in their former order.
void applyNode(const MetaDataArchiveNode& node, axf::AxFDocEntry& entry) {
    for (const auto& [name, child] : node.children) {
        axf::AxFDocEntry* added = entry.addEntry(name, kEntryType, true, nullptr);
        if (added != nullptr) applyNode(child, *added);  // names in a map are unique; never null
    }
    for (const auto& [name, value] : node.properties) entry.setValue(name, toDocumentValue(value), value.flags, false);
}

}  // namespace

MetaDataArchiveNode MetaDataArchiveNode::fromDocumentNode(const axf::AxFDocBaseNode& entry) {
    return fromEntry(entry, 1);
}

void MetaDataArchiveNode::applyToDocumentNode(axf::AxFDocEntry& entry) const { applyNode(*this, entry); }

void MetaDataArchiveNode::write(ov::serialization::Archiver& archiver) const { writeNode(archiver, *this, 1); }

void MetaDataArchiveNode::read(ov::serialization::Unarchiver& unarchiver) { readNode(unarchiver, *this, 1); }

void writeMetaData(ov::serialization::Archiver& archiver, const axf::AxFDocument* metaData) {
    // A document without a root is treated like a null one: both give a node with no children and
    // no properties.
    const MetaDataArchiveNode node = metaData != nullptr && metaData->root != nullptr
                                         ? MetaDataArchiveNode::fromDocumentNode(*metaData->root)
                                         : MetaDataArchiveNode{};
    node.write(archiver);
}

std::shared_ptr<axf::AxFDocument> readMetaData(ov::serialization::Unarchiver& unarchiver) {
    MetaDataArchiveNode node;
    node.read(unarchiver);
    auto document = std::make_shared<axf::AxFDocument>(std::string(), std::string());
    // Relies on a newly constructed document already having its root entry.
    node.applyToDocumentNode(*document->root);
    return document;
}

void writeDefinitions(ov::serialization::Archiver& archiver, const DefinitionSetList& definitions) {
    const DefinitionSetList& sets = definitions.empty() ? MetaData::loadDefaultDefinitionSets()->sets : definitions;
    archiver.write(static_cast<std::uint64_t>(sets.size()));
    for (const auto& set : sets) {
        // The flag is 1 for a null set, and no record follows it. A list of one set and one null
        // is written as count 2, flag 0, the set's record, flag 1.
        archiver.write(static_cast<std::uint8_t>(set == nullptr ? 1 : 0));
        if (set == nullptr) continue;
        const std::uint64_t start = archiver.beginRecord(0);
        archiver.writeString(set->xmlText);
        archiver.endRecord(start);
    }
}

DefinitionSetList readDefinitionSets(ov::serialization::Unarchiver& unarchiver) {
    std::uint64_t count = 0;
    unarchiver.read(count);
    DefinitionSetList sets;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (unarchiver.read<bool>()) {
            // Null sets keep their place, so the list read has the same length and order as the
            // one written.
            sets.push_back(nullptr);
            continue;
        }
        auto set = std::make_shared<MetaData::AxFMetaDataDefinitions>();
        unarchiver.beginRecord(0);
        const std::uint64_t start = unarchiver.getBytesRead();
        readDefinitions(unarchiver, *set);
        unarchiver.endRecord(start);
        sets.push_back(std::move(set));
    }
    return sets;
}

void readDefinitions(ov::serialization::Unarchiver& unarchiver, MetaData::AxFMetaDataDefinitions& set) {
    std::string text;
    unarchiver.readString(text);
    KORVELT::XmlDocPtr document;
    // Only std::runtime_error is taken as unreadable text; other exceptions reach the caller.
    // After a caught one, document stays null and the reader is skipped.
    try {
        document = KORVELT::xml::parseXmlString(text);
    } catch (const std::runtime_error&) {
        // An unreadable text is kept as it came; the reader's problems are not reported either.
    }
    std::shared_ptr<MetaData::AxFMetaDataDefinitions> read;
    if (document) {
        MetaData::AxFMetaDataDefinitionReader reader;
        read = reader.readFile(document);
    }
    // This assignment replaces the whole set, xmlText included, so the received text has to be put
    // in afterwards.
    set = read != nullptr ? *read : MetaData::AxFMetaDataDefinitions();
    // The text as it came, not the reader's serialisation of it: pretty printing adds white space
    // to mixed content at every read, so a forwarded text would grow at each hop.
    set.xmlText = std::move(text);
}

}  // namespace Libraries::Devices::Postprocessing
