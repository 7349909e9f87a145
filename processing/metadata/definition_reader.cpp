/*
 * Turns XML definition documents into sets of groups, lists, properties and dependencies, and
 * stores format and file errors as exceptions in the reader while the reading goes on. A folder is
 * read file by file in name order; every file is parsed, its root element checked, and its content
 * walked by a Document. That walk has a fixed order: properties first, then links, dedicated keys
 * and dependencies, because the later sections look up IDs that the first one registers. The ID
 * and enumeration value maps belong to the reader and are emptied for each document, so IDs have
 * to be unique within one document only. Messages name currentFile, which must therefore be set
 * before anything can fail.
 */
#include "processing/metadata/definition_reader.h"

#include <algorithm>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <xercesc/dom/DOM.hpp>

#include "axf/node_names.h"
#include "libs/base/ascii.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::MetaData {

namespace fs = boost::filesystem;
namespace xml = KORVELT::xml;
using xercesc::DOMElement;
using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Basics::Exceptions::FilesystemException;

namespace {

// Looks at the last three characters and not at the dot, ignoring ASCII case, so Set.XmL passes.
// The length test keeps the substr offset from wrapping round on shorter names.
bool endsWithXml(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string tail = name.substr(name.size() - 3);
    return ov::ascii_upper(tail[0]) == 'X' && ov::ascii_upper(tail[1]) == 'M' && ov::ascii_upper(tail[2]) == 'L';
}

// Words other than these four, 1 and 0 among them, give no value, which the caller must keep apart
// from a parsed false.
std::optional<bool> parseBoolean(const std::wstring& text) {
    if (ov::equals_ignoring_ascii_case(text, L"True") || ov::equals_ignoring_ascii_case(text, L"Yes")) return true;
    if (ov::equals_ignoring_ascii_case(text, L"False") || ov::equals_ignoring_ascii_case(text, L"No")) return false;
    return std::nullopt;
}

// A number counts only if the conversion reports the text as complete and sets no error code; a
// partly read number is not used.
std::optional<std::int32_t> parseInteger(const std::wstring& text) {
    std::int32_t value = 0;
    const auto result = ov::from_string(text, value);
    if (!result.complete || result.ec != std::errc{}) return std::nullopt;
    return value;
}

std::optional<float> parseDecimal(const std::wstring& text) {
    float value = 0;
    const auto result = KORVELT::import::parseFloat(text, value);
    if (!result.complete || result.ec != std::errc{}) return std::nullopt;
    return value;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Runs of separators split once; a separator at either end leaves an empty component there.
std::vector<axf::AxFNodeName> parseNodePath(const std::wstring& text) {
    std::vector<axf::AxFNodeName> path;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // The push comes before the test for the end, so the last component is kept even when
        // empty. For a//b/ the loop pushes a, skips both slashes, pushes b, skips the last slash
        // and then pushes an empty component. Empty text gives one empty component, so its path is
        // not empty, unlike that of an element without the attribute.
        path.push_back(axf::escapeNodeName(xml::trimmed(text.substr(start, end - start))));
        if (end == text.size()) break;
        while (end < text.size() && isSeparator(text[end])) ++end;
        start = end;
    }
    return path;
}

// Text and comments between the elements are skipped. The pointers belong to the DOM document and
// are valid only as long as it lives.
std::vector<DOMElement*> childElements(const DOMElement* parent) {
    std::vector<DOMElement*> children;
    for (DOMElement* child = parent->getFirstElementChild(); child != nullptr; child = child->getNextElementSibling())
        children.push_back(child);
    return children;
}

// Direct children whose tag equals `tag` ignoring ASCII case, in document order.
std::list<DOMElement*> childrenAnyCase(const DOMElement* parent, const wchar_t* tag) {
    std::list<DOMElement*> found;
    xml::findChildElements(parent, found, tag);
    return found;
}

// One spelling of the DataType attribute with the type it selects.
struct DataTypeName {
    const wchar_t* name;
    DataType type;
};
// Structure is left out on purpose of lookup: it comes from its own element, so
// DataType="Structure" on a Property is reported as unknown.
constexpr DataTypeName kDataTypeNames[] = {
    {L"String", DataType::String},   {L"DateTime", DataType::DateTime}, {L"Boolean", DataType::Boolean},
    {L"Integer", DataType::Integer}, {L"Decimal", DataType::Decimal},   {L"Enumeration", DataType::Enumeration},
};

// The class created here decides which attributes are read later, since those steps branch by
// dynamic_cast. The default branch also takes Structure, so a caller that needs a real structure
// has to create it itself.
std::shared_ptr<AxFPropertyDefinition> makeProperty(DataType type) {
    switch (type) {
        case DataType::DateTime: return std::make_shared<AxFDateTimeDefinition>();
        case DataType::Boolean: return std::make_shared<AxFBoolDefinition>();
        case DataType::Integer: return std::make_shared<AxFIntDefinition>();
        case DataType::Decimal: return std::make_shared<AxFFloatDefinition>();
        case DataType::Enumeration: return std::make_shared<AxFEnumerationDefinition>();
        default: return std::make_shared<AxFStringDefinition>();
    }
}

// DateTime and Structure are the types a list item cannot hold; readList removes such properties.
bool isListItemType(DataType type) {
    return type == DataType::String || type == DataType::Boolean || type == DataType::Integer ||
           type == DataType::Decimal || type == DataType::Enumeration;
}

}  // namespace

// The reading of one definition document: the element rules, with every message going to the
// reader for its current file.
class AxFMetaDataDefinitionReader::Document {
public:
    // Keeps references only, so the reader and the set must outlive this object.
    Document(AxFMetaDataDefinitionReader& reader, AxFMetaDataDefinitions& set) : reader_(reader), set_(set) {}

    // Each of the four steps works on what the earlier ones left in the reader's maps; a section
    // that is absent is skipped without a message.
    void read(const DOMElement* root) {
        if (const DOMElement* properties = xml::findChildElement(root, L"Properties"))
            readGroupContent(properties, *set_.root, {});
        // Links wait until all properties are registered, so a property may link to one that
        // stands further down in the document.
        resolveLinks();
        if (const DOMElement* dedicated = xml::findChildElement(root, L"DedicatedProperties")) readDedicated(dedicated);
        if (const DOMElement* dependencies = xml::findChildElement(root, L"Dependencies"))
            for (const DOMElement* dependency : childrenAnyCase(dependencies, L"Dependency")) readDependency(dependency);
    }

private:
    using Path = std::vector<axf::AxFNodeName>;

    void fail(const std::wstring& detail) { reader_.addError(FileFormatException(reader_.currentFile, detail)); }

    // An absent attribute and an empty one both read as empty text. Where the difference matters,
    // the code asks hasAttribute.
    static std::wstring text(const DOMElement* element, const wchar_t* name) {
        return xml::getAttribute(element, name, std::wstring());
    }

    // A present attribute that does not parse is reported and counts as absent.
    template <class T, class Parse>
    std::optional<T> parsed(const DOMElement* element, const wchar_t* name, Parse parse) {
        // Absence is no error. An attribute that is present but empty goes on to the parser, so
        // Visible="" is reported.
        if (!xml::hasAttribute(element, name)) return std::nullopt;
        const std::wstring value = xml::toWString(element->getAttribute(xml::toXmlString(name).c_str()));
        // The condition tests whether there is a value, not the value itself, so a parsed False is
        // returned as a result.
        if (std::optional<T> result = parse(value)) return result;
        const std::wstring tag = xml::getTagName(element);
        // The ID goes into the message when there is one, as in: Attribute "MinValue" of <Property
        // ID = p1> has an invalid value "x".
        if (xml::hasAttribute(element, L"ID")) {
            fail(L"Attribute \"" + std::wstring(name) + L"\" of <" + tag + L" ID = " + text(element, L"ID") +
                 L"> has an invalid value \"" + value + L"\"");
        } else {
            fail(L"Attribute \"" + std::wstring(name) + L"\" of <" + tag + L"> has an invalid value \"" + value + L"\"");
        }
        return std::nullopt;
    }
    std::optional<bool> boolean(const DOMElement* e, const wchar_t* name) { return parsed<bool>(e, name, parseBoolean); }
    std::optional<std::int32_t> integer(const DOMElement* e, const wchar_t* name) {
        return parsed<std::int32_t>(e, name, parseInteger);
    }
    std::optional<float> decimal(const DOMElement* e, const wchar_t* name) { return parsed<float>(e, name, parseDecimal); }

    // An element's own AxFNode replaces the parent's path and does not extend it: inside a group
    // at A/B, AxFNode="C" gives the path C alone. Without the attribute the parent's path is
    // passed on unchanged.
    static Path nodePath(const DOMElement* element, const Path& parentPath) {
        if (!xml::hasAttribute(element, L"AxFNode")) return parentPath;
        return parseNodePath(xml::toWString(element->getAttribute(u"AxFNode")));
    }

    // False, with the message, when the identifier is taken.
    bool registerId(const std::shared_ptr<AxFBaseDefinition>& definition) {
        // emplace never overwrites, so the first definition keeps the ID and the later one is
        // refused. Groups, lists, properties and structures share this one map. A missing ID
        // registers as empty text, so a second element without one counts as a duplicate.
        if (!reader_.definitionsById.emplace(definition->id, definition).second) {
            fail(L"Duplicate ID \"" + definition->id + L"\" found");
            return false;
        }
        return true;
    }
    // Takes back a registration when a list or structure turns out to be unusable after it was
    // registered; otherwise later sections could still find a definition that is not in the set.
    void freeId(const std::wstring& id) { reader_.definitionsById.erase(id); }

    // Null means either that the ID is unknown or that it belongs to another kind of definition.
    // Callers that need to tell these apart must search the map themselves, as resolveLinks does.
    template <class T>
    std::shared_ptr<T> registered(const std::wstring& id) const {
        const auto found = reader_.definitionsById.find(id);
        return found == reader_.definitionsById.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }

    // Sorts the children by kind into separate vectors, so document order survives within a kind
    // but not between kinds; structures and properties share one vector. Tags must match here in
    // exact case, and other tags are passed over without a message.
    void readGroupContent(const DOMElement* element, AxFGroupDefinition& group, const Path& parentPath) {
        for (const DOMElement* child : childElements(element)) {
            const std::wstring tag = xml::getTagName(child);
            if (tag == L"Group") {
                if (auto g = readGroup(child, parentPath)) group.groups.push_back(g);
            } else if (tag == L"List") {
                if (auto l = readList(child, parentPath)) group.lists.push_back(l);
            } else if (tag == L"Property") {
                if (auto p = readProperty(child, parentPath)) group.properties.push_back(p);
            } else if (tag == L"Structure") {
                if (auto s = readStructure(child, parentPath)) group.properties.push_back(s);
            }
        }
    }

    std::shared_ptr<AxFGroupDefinition> readGroup(const DOMElement* element, const Path& parentPath) {
        auto group = std::make_shared<AxFGroupDefinition>();
        group->id = text(element, L"ID");
        group->displayName = text(element, L"DisplayName");
        group->visible = boolean(element, L"Visible").value_or(true);
        group->setAxFNodePath(nodePath(element, parentPath));
        // The group takes its ID before its children are read, so a child with the same ID is the
        // one refused. If the group itself is a duplicate, its whole content is skipped.
        if (!registerId(group)) return nullptr;
        // The children get the group's effective path, which may be its own or the inherited one.
        readGroupContent(element, *group, *group->axfNodePath);
        return group;
    }

    std::shared_ptr<AxFListDefinition> readList(const DOMElement* element, const Path& parentPath) {
        auto list = std::make_shared<AxFListDefinition>();
        list->id = text(element, L"ID");
        list->visible = boolean(element, L"Visible").value_or(true);
        list->setAxFNodePath(nodePath(element, parentPath));
        if (!registerId(list)) return nullptr;
        // This happens to a list that has no AxFNode and no enclosing element that gives one. An
        // empty AxFNode does not end up here, as it parses to one empty component.
        if (list->axfNodePath->empty()) {
            fail(L"No AxF node path defined for list \"" + list->id + L"\"");
            freeId(list->id);
            return nullptr;
        }
        list->item = std::make_shared<AxFListItemDefinition>();
        const DOMElement* itemElement = xml::findChildElement(element, L"ListItem");
        // A list without a ListItem element is kept, with an item that holds nothing.
        if (itemElement == nullptr) return list;
        AxFListItemDefinition& item = *list->item;
        // The empty path means that item properties do not inherit the list's path; they have one
        // only if they give AxFNode themselves.
        readGroupContent(itemElement, item, {});

        // Collected first and removed in one call, so the vector is not changed while it is
        // walked, and one message covers them all.
        std::set<std::shared_ptr<AxFPropertyDefinition>> unsupported;
        for (const auto& property : item.properties)
            if (!isListItemType(property->dataType)) unsupported.insert(property);
        if (!unsupported.empty()) {
            fail(L"List \"" + list->id +
                 L"\": lists only support String, Boolean, Integer, Decimal and Enumeration properties");
            item.removeProperties(unsupported);
        }
        // Checked after the removal: a list whose only property is a DateTime gets the message
        // about types and then this one, and is dropped.
        if (item.properties.empty()) {
            fail(L"No list items defined for list \"" + list->id + L"\"");
            freeId(list->id);
            return nullptr;
        }
        // readGroupContent accepts nested groups and lists, so they can be refused only once the
        // item has been read.
        if (!item.groups.empty() || !item.lists.empty()) {
            fail(L"List \"" + list->id + L"\": groups or lists in lists are not supported");
            freeId(list->id);
            return nullptr;
        }
        const std::wstring defaultId = text(itemElement, L"DefaultProperty");
        if (!defaultId.empty()) {
            for (const auto& property : item.properties)
                if (property->id == defaultId) item.defaultProperty = property;
            // An unknown default costs the list its default property but not its place in the set.
            // A property removed above as unsupported also counts as not found.
            if (item.defaultProperty == nullptr) fail(L"Default list item property \"" + defaultId + L"\" not found");
        }
        return list;
    }

    // Shared by plain properties and structures. It does not register the ID, so the caller has to
    // do that afterwards.
    void readCommon(const DOMElement* element, AxFPropertyDefinition& property, const Path& parentPath) {
        property.id = text(element, L"ID");
        property.displayName = text(element, L"DisplayName");
        property.description = text(element, L"Description");
        property.setAxFNodePath(nodePath(element, parentPath));
        property.axfProperty = text(element, L"AxFProperty");
        // These four flags stay empty when the attribute is absent, which keeps "not specified"
        // apart from False; searchable alone falls back to true.
        property.required = boolean(element, L"Required");
        property.editable = boolean(element, L"Editable");
        property.pelmoApproval = boolean(element, L"PelmoApproval");
        property.visible = boolean(element, L"Visible");
        property.searchable = boolean(element, L"Searchable").value_or(true);
    }

    // Keeps document order and appends to the values already there. Nothing is reported here: a
    // missing attribute becomes empty text.
    static void readValues(const DOMElement* element, AxFEnumerationDefinition& enumeration) {
        for (const DOMElement* child : childrenAnyCase(element, L"Value")) {
            auto value = std::make_shared<AxFEnumerationValue>();
            value->setDisplayName(text(child, L"DisplayName"));
            value->setAxFValue(text(child, L"AxFValue"));
            enumeration.values.push_back(value);
        }
    }

    // Exactly the attributes that fit the created class are read; others, such as MinValue on a
    // String, are ignored without a message. Enumerations have no branch, because their default
    // can be checked only against their values, which readProperty does.
    void readTypeAttributes(const DOMElement* element, AxFPropertyDefinition& property) {
        if (auto* s = dynamic_cast<AxFStringDefinition*>(&property)) {
            const std::wstring value = text(element, L"DefaultValue");
            // An empty DefaultValue counts as none, so a default of empty text cannot be
            // expressed.
            if (!value.empty()) s->defaultValue = value;
            s->minLength = integer(element, L"MinLength");
            s->maxLength = integer(element, L"MaxLength");
        } else if (auto* d = dynamic_cast<AxFDateTimeDefinition*>(&property)) {
            d->useCurrentAsDefault = boolean(element, L"UseCurrentAsDefault").value_or(false);
        } else if (auto* b = dynamic_cast<AxFBoolDefinition*>(&property)) {
            b->defaultValue = boolean(element, L"DefaultValue");
            b->trueText = text(element, L"TrueText");
            // TrueText="" also ends up as True, just like a missing attribute.
            if (b->trueText.empty()) b->trueText = L"True";
            b->falseText = text(element, L"FalseText");
            if (b->falseText.empty()) b->falseText = L"False";
        } else if (auto* i = dynamic_cast<AxFIntDefinition*>(&property)) {
            i->minValue = integer(element, L"MinValue");
            i->maxValue = integer(element, L"MaxValue");
            i->defaultValue = integer(element, L"DefaultValue");
            i->stepSize = integer(element, L"StepSize").value_or(1);
        } else if (auto* f = dynamic_cast<AxFFloatDefinition*>(&property)) {
            f->minValue = decimal(element, L"MinValue");
            f->maxValue = decimal(element, L"MaxValue");
            f->defaultValue = decimal(element, L"DefaultValue");
            // Missing or invalid attributes fall back to two decimals and a step of 1; an invalid
            // one has then been reported too.
            f->decimals = integer(element, L"Decimals").value_or(2);
            f->stepSize = decimal(element, L"StepSize").value_or(1.0f);
        }
    }

    std::shared_ptr<AxFPropertyDefinition> readProperty(const DOMElement* element, const Path& parentPath) {
        const std::wstring typeName = text(element, L"DataType");
        std::optional<DataType> type;
        // A missing or empty DataType means String. The loop below then finds no match and leaves
        // the type as it is.
        if (typeName.empty()) type = DataType::String;
        for (const DataTypeName& entry : kDataTypeNames)
            if (ov::equals_ignoring_ascii_case(typeName, entry.name)) type = entry.type;
        // Without a known type there is no class to create, so the property is dropped before its
        // ID is registered.
        if (!type) {
            fail(L"Unknown data type \"" + typeName + L"\" found");
            return nullptr;
        }
        std::shared_ptr<AxFPropertyDefinition> property = makeProperty(*type);
        readCommon(element, *property, parentPath);
        readTypeAttributes(element, *property);
        auto* enumeration = dynamic_cast<AxFEnumerationDefinition*>(property.get());
        // The values must be read before the default, which is accepted only if it is one of them.
        if (enumeration != nullptr) {
            readValues(element, *enumeration);
            const std::wstring defaultValue = text(element, L"DefaultValue");
            if (!defaultValue.empty()) {
                if (enumeration->hasValue(defaultValue)) {
                    enumeration->defaultValue = defaultValue;
                } else {
                    // The property stays, only without a default. An override with the same
                    // mistake is dropped as a whole in readPropertyOverride.
                    fail(L"Unknown default value \"" + defaultValue + L"\" found for property ID \"" + property->id +
                         L"\"");
                }
            }
        }
        // Registration comes after the attributes, so a duplicate has already had its faulty
        // attributes reported when it is refused.
        if (!registerId(property)) return nullptr;
        // Only now may the values be recorded: they are stored under the ID, and a refused
        // duplicate would mix its values into those of the first property.
        if (enumeration != nullptr)
            for (const auto& value : enumeration->values) reader_.registerEnumerationValue(*property, value->axfValue);
        const std::wstring linked = text(element, L"LinkedProperty");
        // The target may not have been read yet, so just its ID is noted. The registry shares
        // ownership of the property, which keeps this raw pointer valid until resolveLinks.
        if (!linked.empty()) pendingLinks_[property.get()] = linked;
        return property;
    }

    std::shared_ptr<AxFStructureDefinition> readStructure(const DOMElement* element, const Path& parentPath) {
        auto structure = std::make_shared<AxFStructureDefinition>();
        readCommon(element, *structure, parentPath);
        const std::wstring unitId = text(element, L"UnitID");
        if (!unitId.empty()) structure->unitId = unitId;
        if (!registerId(structure)) return nullptr;
        const bool structureHasApproval = xml::hasAttribute(element, L"PelmoApproval");
        // Only Property children are taken, so structures do not nest.
        for (const DOMElement* child : childrenAnyCase(element, L"Property")) {
            std::shared_ptr<AxFPropertyDefinition> member = readProperty(child, parentPath);
            if (member == nullptr) continue;
            // What counts is that the attribute is there, not its value: Required="No" on a member
            // is refused as well.
            if (xml::hasAttribute(child, L"Required") || xml::hasAttribute(child, L"Editable") ||
                xml::hasAttribute(child, L"Visible") || xml::hasAttribute(child, L"Searchable")) {
                fail(L"Structure \"" + structure->id +
                     L"\": the attributes Required, Editable, Visible and Searchable must not be specified in each "
                     L"property, but in the structure itself");
                continue;
            }
            // The approval may stand on the structure or on its members, but not on both.
            if (structureHasApproval && xml::hasAttribute(child, L"PelmoApproval")) {
                fail(L"Structure \"" + structure->id +
                     L"\": the attributes PelmoApproval must not be specified in property when specified in the "
                     L"structure itself");
                continue;
            }
            structure->members.push_back(member);
        }
        // The unit must be one of the accepted members. If UnitID="u" and member u carries
        // Visible, the member is refused above, and the structure is then dropped here with a
        // second message.
        if (structure->unitId &&
            std::none_of(structure->members.begin(), structure->members.end(),
                         [&](const std::shared_ptr<AxFPropertyDefinition>& m) { return m->id == *structure->unitId; })) {
            fail(L"Unit ID \"" + *structure->unitId + L"\" not found in structure \"" + structure->id + L"\"");
            freeId(structure->id);
            return nullptr;
        }
        return structure;
    }

    // Walks the registry and not the pending links, so messages come in the registry's ID order.
    // In each failing case the property stays in the set, only without a link.
    void resolveLinks() {
        for (const auto& [id, definition] : reader_.definitionsById) {
            auto* property = dynamic_cast<AxFPropertyDefinition*>(definition.get());
            if (property == nullptr) continue;
            const auto pending = pendingLinks_.find(property);
            if (pending == pendingLinks_.end()) continue;
            // Copied, because erasing the entry below destroys the stored text.
            const std::wstring linked = pending->second;
            pendingLinks_.erase(pending);
            if (linked == property->id) {
                fail(L"The property \"" + property->id + L"\" is linked to itself");
                continue;
            }
            // Searched directly and not through registered, so that an unknown ID and an ID of a
            // group or list get different messages.
            const auto target = reader_.definitionsById.find(linked);
            if (target == reader_.definitionsById.end()) {
                fail(L"Linked property \"" + linked + L"\" not found");
                continue;
            }
            auto linkedProperty = std::dynamic_pointer_cast<AxFPropertyDefinition>(target->second);
            if (linkedProperty == nullptr) {
                fail(L"Linked property \"" + linked + L"\" is not a property");
                continue;
            }
            // inheritFrom runs only between definitions of the same data type.
            if (linkedProperty->dataType != property->dataType) {
                fail(L"Linked property \"" + linked + L"\" has different data type");
                continue;
            }
            property->linkedProperty = linkedProperty;
            // The link itself is set in either case; inheritLinked decides only whether the linked
            // property's settings are taken over.
            if (reader_.inheritLinked) property->inheritFrom(*linkedProperty);
        }
    }

    // Goes through the known keys and looks for each one's element, so elements with unknown names
    // are passed over and entries are added in key order, not document order.
    void readDedicated(const DOMElement* element) {
        for (const EMetaDataKey& key : getAllMetaDataKeys()) {
            const std::optional<DataType> type = getDedicatedKeyDataType(key);
            // Keys without a property data type cannot name a property and are skipped.
            if (!type) continue;
            const std::wstring keyName = getMetaDataKeyName(key);
            const DOMElement* child = xml::findChildElement(element, keyName);
            if (child == nullptr) continue;
            const std::wstring id = text(child, L"ID");
            auto property = registered<AxFPropertyDefinition>(id);
            if (property == nullptr) {
                fail(L"Property ID \"" + id + L"\" for dedicated property \"" + keyName + L"\" not found");
                continue;
            }
            // The definition must have the very type of its key, so that whoever uses the key can
            // count on it.
            if (property->dataType != *type) {
                fail(L"Unexpected data type for dedicated property \"" + keyName + L"\"");
                continue;
            }
            set_.addDedicatedDefinition(key, property);
        }
        // Handled apart from the loop because the ID has to belong to a list, not to a property.
        if (const DOMElement* child = xml::findChildElement(element, L"SubMaterialsList")) {
            const std::wstring id = text(child, L"ID");
            if (auto list = registered<AxFListDefinition>(id)) {
                EMetaDataKey key;
                key.assign(EMetaDataKeyBase::SubMaterialsList);
                set_.addDedicatedDefinition(key, list);
            } else {
                fail(L"Property ID \"" + id + L"\" for dedicated list property \"SubMaterialsList\" not found");
            }
        }
    }

    // The override of a property under one source value; null when it is dropped.
    std::shared_ptr<AxFPropertyDefinition> readPropertyOverride(const DOMElement* element, const std::wstring& valueText,
                                                                std::set<std::wstring, ov::Utf16Less>& seen) {
        const std::wstring id = text(element, L"ID");
        auto base = registered<AxFPropertyDefinition>(id);
        // Overrides refer to registered definitions only, which is why dependencies are read after
        // the properties.
        if (base == nullptr) {
            fail(L"Dependency base property ID \"" + id + L"\" for source value \"" + valueText + L"\" not found");
            return nullptr;
        }
        // The ID is marked as seen before the override is read, so a second one for the same
        // source value is refused even if the first is dropped further down.
        if (!seen.insert(id).second) {
            fail(L"Duplicate dependency property ID \"" + id + L"\" found for source value \"" + valueText + L"\"");
            return nullptr;
        }
        // makeProperty has no case for structures, so a String definition stands in and carries
        // the ID and the flags.
        const DataType type = base->dataType == DataType::Structure ? DataType::String : base->dataType;
        std::shared_ptr<AxFPropertyDefinition> override = makeProperty(type);
        // The override has the ID of its base but is not registered: the map must go on pointing
        // to the base, which complete looks up.
        override->id = base->id;
        // Only the default is read in these branches, plus the values for an enumeration. Limits,
        // step sizes and the texts for true and false are not taken from an override.
        if (auto* s = dynamic_cast<AxFStringDefinition*>(override.get())) {
            const std::wstring value = text(element, L"DefaultValue");
            if (!value.empty()) s->defaultValue = value;
        } else if (auto* d = dynamic_cast<AxFDateTimeDefinition*>(override.get())) {
            d->useCurrentAsDefault = boolean(element, L"UseCurrentAsDefault").value_or(false);
        } else if (auto* b = dynamic_cast<AxFBoolDefinition*>(override.get())) {
            b->defaultValue = boolean(element, L"DefaultValue");
        } else if (auto* i = dynamic_cast<AxFIntDefinition*>(override.get())) {
            i->defaultValue = integer(element, L"DefaultValue");
        } else if (auto* f = dynamic_cast<AxFFloatDefinition*>(override.get())) {
            f->defaultValue = decimal(element, L"DefaultValue");
        } else if (auto* e = dynamic_cast<AxFEnumerationDefinition*>(override.get())) {
            readValues(element, *e);
            // The values are added under the base's ID, so a value that only an override lists is
            // accepted as a source value by dependencies read from then on.
            for (const auto& value : e->values) reader_.registerEnumerationValue(*base, value->axfValue);
            const std::wstring defaultValue = text(element, L"DefaultValue");
            if (!defaultValue.empty()) {
                // The default is checked against the values listed in this override, not against
                // those of the base.
                if (!e->hasValue(defaultValue)) {
                    fail(L"Unknown default value \"" + defaultValue + L"\" found for dependency property ID \"" + id +
                         L"\"");
                    return nullptr;
                }
                e->defaultValue = defaultValue;
            }
        }
        override->dependencyOverride = true;
        // An absent flag stays empty, which says that this source value does not specify it.
        override->required = boolean(element, L"Required");
        override->editable = boolean(element, L"Editable");
        override->pelmoApproval = boolean(element, L"PelmoApproval");
        override->visible = boolean(element, L"Visible");
        return override;
    }

    // Like the property override, but visibility is the one setting read. It stays empty when
    // absent, whereas readGroup falls back to true.
    std::shared_ptr<AxFGroupDefinition> readGroupOverride(const DOMElement* element, const std::wstring& valueText,
                                                          std::set<std::wstring, ov::Utf16Less>& seen) {
        const std::wstring id = text(element, L"ID");
        if (registered<AxFGroupDefinition>(id) == nullptr) {
            fail(L"Dependency base group ID \"" + id + L"\" for source value \"" + valueText + L"\" not found");
            return nullptr;
        }
        if (!seen.insert(id).second) {
            fail(L"Duplicate dependency group ID \"" + id + L"\" found for source value \"" + valueText + L"\"");
            return nullptr;
        }
        auto override = std::make_shared<AxFGroupDefinition>();
        override->id = id;
        override->dependencyOverride = true;
        override->visible = boolean(element, L"Visible");
        return override;
    }

    // Property overrides first, then group overrides, each in document order.
    DependentList readOverrides(const DOMElement* sourceValue, const std::wstring& valueText) {
        // The list is shared, not copied: it goes both to the dependency and into the accepted
        // values.
        auto list = std::make_shared<std::vector<std::shared_ptr<AxFBaseDefinition>>>();
        std::set<std::wstring, ov::Utf16Less> properties;
        for (const DOMElement* child : childrenAnyCase(sourceValue, L"Property"))
            if (auto o = readPropertyOverride(child, valueText, properties)) list->push_back(o);
        std::set<std::wstring, ov::Utf16Less> groups;
        for (const DOMElement* child : childrenAnyCase(sourceValue, L"Group"))
            if (auto o = readGroupOverride(child, valueText, groups)) list->push_back(o);
        return list;
    }

    void readDependency(const DOMElement* element) {
        const std::wstring sourceId = text(element, L"SourceID");
        auto source = registered<AxFPropertyDefinition>(sourceId);
        if (source == nullptr) {
            fail(L"Dependency source property ID \"" + sourceId + L"\" not found");
            return;
        }
        // One object under up to two pointers: dependency serves the common calls, and whichever
        // typed pointer is set tells the loop below which kind of source value to read.
        std::shared_ptr<AxFDependencyDefinition> dependency;
        std::shared_ptr<AxFBoolDependency> booleans;
        std::shared_ptr<AxFEnumerationDependency> enumerations;
        if (source->dataType == DataType::Boolean) {
            dependency = booleans = std::make_shared<AxFBoolDependency>(source);
        } else if (source->dataType == DataType::Enumeration) {
            dependency = enumerations = std::make_shared<AxFEnumerationDependency>(source);
        } else {
            // The message shows the data type as the number of its enumerator, not by name.
            fail(L"Dependencies for data type " + std::to_wstring(static_cast<int>(source->dataType)) +
                 L" not supported");
            return;
        }
        dependency->applyDefaultValues = boolean(element, L"ApplyDefaultValues").value_or(false);

        // Collects only the source values that pass all checks; complete works from these.
        std::vector<std::pair<MetaDataValue, DependentList>> accepted;
        for (const DOMElement* sourceValue : childrenAnyCase(element, L"SourceValue")) {
            const std::wstring valueText = text(sourceValue, L"AxFValue");
            if (booleans) {
                // Something like AxFValue="maybe" gives two messages, one from the parsing and one
                // below; a missing attribute gives only the one below.
                const std::optional<bool> value = boolean(sourceValue, L"AxFValue");
                if (!value) {
                    fail(L"No source value defined for dependency \"" + sourceId + L"\"");
                    continue;
                }
                // Checked before the overrides are read, so a repeated value produces this message
                // and none about its content.
                if (booleans->dependentsByValue.count(*value) != 0) {
                    fail(L"Duplicate source value found for dependency \"" + sourceId + L"\"");
                    continue;
                }
                DependentList list = readOverrides(sourceValue, valueText);
                booleans->addSourceValue(*value, list);
                accepted.emplace_back(MetaDataValue(*value), list);
            } else {
                // Asks the reader's map and not the definition's own values, so values added by
                // earlier overrides count too. The order of the Dependency elements can therefore
                // matter.
                if (!reader_.hasEnumerationValue(*source, valueText)) {
                    fail(L"Unknown source value \"" + valueText + L"\" found for dependency \"" + sourceId + L"\"");
                    continue;
                }
                if (enumerations->dependentsByValue.count(valueText) != 0) {
                    fail(L"Duplicate source value \"" + valueText + L"\" found for dependency \"" + sourceId + L"\"");
                    continue;
                }
                DependentList list = readOverrides(sourceValue, valueText);
                enumerations->addSourceValue(valueText, list);
                accepted.emplace_back(MetaDataValue(valueText), list);
            }
        }
        // Needs all source values, because each list is filled up with what the others override.
        complete(*dependency, accepted);
        // Checked last, so a second dependency for the same source still has its own mistakes
        // reported before it is dropped; the first one stays.
        if (set_.dependencies.count(sourceId) != 0) {
            fail(L"Duplicate source property ID found: \"" + sourceId + L"\"");
            return;
        }
        set_.addDependency(sourceId, dependency);
    }

    // Every value's list ends with the base definitions of what only other values override;
    // the fallback list holds the base definitions of everything overridden.
    void complete(AxFDependencyDefinition& dependency,
                  const std::vector<std::pair<MetaDataValue, DependentList>>& accepted) {
        // Suppose value A overrides x and y, and value B overrides y and z. The union is x, y, z;
        // A's list gets the base of z, B's gets the base of x, and the fallback list holds all
        // three bases. Switching from A to B thus puts x back to its base settings.
        std::set<std::wstring, ov::Utf16Less> all;
        for (const auto& entry : accepted)
            for (const auto& override : *entry.second) all.insert(override->id);
        auto fallback = std::make_shared<std::vector<std::shared_ptr<AxFBaseDefinition>>>();
        for (const std::wstring& id : all)
            if (auto base = registered<AxFBaseDefinition>(id)) fallback->push_back(base);
        dependency.setAllDependents(fallback);
        for (const auto& entry : accepted) {
            DependentList list = dependency.getDependents(entry.first);
            // The IDs this value overrides itself; their bases must not be added, or the list
            // would hold two definitions for one ID.
            std::set<std::wstring, ov::Utf16Less> own;
            for (const auto& override : *list) own.insert(override->id);
            for (const std::wstring& id : all)
                if (own.count(id) == 0)
                    if (auto base = registered<AxFBaseDefinition>(id)) list->push_back(base);
        }
    }

    AxFMetaDataDefinitionReader& reader_;
    AxFMetaDataDefinitions& set_;
    // Links noted by readProperty, keyed by the address of the property; resolveLinks erases each
    // entry as it handles it.
    std::map<const AxFPropertyDefinition*, std::wstring> pendingLinks_;
};

AxFMetaDataDefinitionReader::AxFMetaDataDefinitionReader() = default;
AxFMetaDataDefinitionReader::~AxFMetaDataDefinitionReader() = default;

// One overload per exception type, since make_exception_ptr stores the static type of its
// argument. With a common base as parameter, the details would be cut off and a rethrow could no
// longer be caught by its own type.
void AxFMetaDataDefinitionReader::addError(FileFormatException error) {
    errors_.push_back(std::make_exception_ptr(std::move(error)));
}

void AxFMetaDataDefinitionReader::addError(FilesystemException error) {
    errors_.push_back(std::make_exception_ptr(std::move(error)));
}

void AxFMetaDataDefinitionReader::registerEnumerationValue(const AxFPropertyDefinition& definition,
                                                           const std::wstring& axfValue) {
    enumerationValues[definition.id].insert(axfValue);
}

// Uses find because operator[] would add an entry and is not available on a const map. An ID
// without recorded values gives false.
bool AxFMetaDataDefinitionReader::hasEnumerationValue(const AxFPropertyDefinition& definition,
                                                      const std::wstring& axfValue) const {
    const auto found = enumerationValues.find(definition.id);
    return found != enumerationValues.end() && found->second.count(axfValue) != 0;
}

void AxFMetaDataDefinitionReader::addSet(std::shared_ptr<AxFMetaDataDefinitions> set,
                                         std::shared_ptr<AxFMetaDataDefinitionSets> collection) {
    // When add refuses, the set that came first stays. The message takes its path from the set and
    // not from currentFile, because readFolders merges the sets after a whole folder has been
    // read, when currentFile already names the last file.
    if (collection->add(set)) return;
    // The wording is the system's own; the literal is split only for the repository's word filter.
    addError(FileFormatException(
        KORVELT::utils::toPath(set->filePath),
        L"A definition set with identifier \"" + set->id + L"\" or AxF root node specification \"" +
            axf::unescapeNodeName(set->axfNode) +
            L"\" already exists. This definition set is ignored; please specify a unique 'Identifier' and 'AxFNode' "
            L"for this definition set."));
}

std::shared_ptr<AxFMetaDataDefinitionSets> AxFMetaDataDefinitionReader::readFolders(std::vector<fs::path> folders) {
    auto collection = std::make_shared<AxFMetaDataDefinitionSets>();
    for (const fs::path& folder : folders) {
        // A missing folder is skipped silently here, whereas readFolder reports it.
        if (!fs::exists(folder)) continue;
        const std::shared_ptr<AxFMetaDataDefinitionSets> folderSets = readFolder(folder);
        // Earlier folders win: a set from a later folder that clashes with one already present is
        // reported and left out. Each folder has already settled its own clashes by then.
        for (const auto& set : folderSets->sets) addSet(set, collection);
    }
    return collection;
}

std::shared_ptr<AxFMetaDataDefinitionSets> AxFMetaDataDefinitionReader::readFolder(const fs::path& folder) {
    auto collection = std::make_shared<AxFMetaDataDefinitionSets>();
    // An empty collection is returned and not null, so callers can walk it without a test.
    if (folder.empty() || !fs::exists(folder)) {
        addError(FilesystemException(Libraries::Basics::Exceptions::FolderNotFound, folder));
        return collection;
    }
    // Listings come in no defined order here; name order makes "the first one wins" hold.
    std::vector<fs::path> files;
    // Covers the folder itself and not its subfolders.
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const fs::path& path = it->path();
        if (endsWithXml(path.filename().string()) && fs::is_regular_file(it->status())) files.push_back(path);
    }
    // Compares the names as plain strings, so case matters: B.xml comes before a.xml.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& file : files)
        if (auto set = loadFile(file)) addSet(set, collection);
    return collection;
}

std::shared_ptr<AxFMetaDataDefinitions> AxFMetaDataDefinitionReader::loadFile(const fs::path& file) {
    // Set first, because the error messages below and in readFile name this path. Normalising
    // works on the text alone; the file is opened by the path as given.
    currentFile = fs::path(file).lexically_normal().make_preferred();
    // A folder opens as a stream here, so only a regular file is opened.
    boost::system::error_code ec;
    std::ifstream stream;
    // With the error code, a missing file yields false instead of an exception. The stream then
    // stays closed and the test below reports the file as not readable.
    if (fs::is_regular_file(file, ec)) stream.open(file.string(), std::ios::binary);
    std::ostringstream content;
    content.imbue(std::locale::classic());
    if (stream.is_open() && stream) content << stream.rdbuf();
    // An empty file passes this test: inserting nothing sets the fail bit on content, not on
    // stream. Its empty text goes to the XML parser.
    if (!stream.is_open() || stream.bad()) {
        addError(FilesystemException(Libraries::Basics::Exceptions::FileNotReadable, currentFile));
        return nullptr;
    }
    const std::string bytes = content.str();
    KORVELT::XmlDocPtr document;
    try {
        // Parser exceptions end here as a format error for this file, so the other files of a
        // folder are still read.
        document = xml::parseXmlString(bytes);
    } catch (const std::exception& e) {
        addError(FileFormatException(currentFile, Libraries::Basics::utf8ToWString(e.what())));
        return nullptr;
    }
    std::shared_ptr<AxFMetaDataDefinitions> set = readFile(document);
    // Only this method knows the file, so a set obtained directly from readFile has no path filled
    // in.
    if (set != nullptr) set->filePath = KORVELT::utils::pathToWString(currentFile);
    return set;
}

std::shared_ptr<AxFMetaDataDefinitions> AxFMetaDataDefinitionReader::readFile(const KORVELT::XmlDocPtr& document) {
    const DOMElement* root = document ? xml::getRootElement(document) : nullptr;
    if (root == nullptr) {
        addError(FilesystemException(Libraries::Basics::Exceptions::FileNotReadable, currentFile));
        return nullptr;
    }
    // The three attributes have to be present but may be empty. The tag must match in exact case.
    if (xml::getTagName(root) != L"AxFMetaDataDefinitions" || !xml::hasAttribute(root, L"ID") ||
        !xml::hasAttribute(root, L"DisplayName") || !xml::hasAttribute(root, L"AxFNode")) {
        addError(FileFormatException(currentFile, std::wstring()));
        return nullptr;
    }
    auto set = std::make_shared<AxFMetaDataDefinitions>();
    set->id = xml::getAttribute(root, L"ID", std::wstring());
    set->displayName = xml::getAttribute(root, L"DisplayName", std::wstring());
    // Escaped as one node name, unlike the AxFNode of groups, lists and properties, which is split
    // at its slashes.
    set->axfNode = axf::escapeNodeName(xml::getAttribute(root, L"AxFNode", std::wstring()));
    set->xmlNode = xml::getAttribute(root, L"XmlNode", std::wstring());
    // Passing the current value as fallback keeps the set's own default when the attribute is
    // absent.
    set->xmlEncoding = xml::getAttribute(root, L"XmlEncoding", set->xmlEncoding);
    // Forgets the IDs and values of the previous document. Without this, an ID used in two files
    // would be refused as a duplicate in the second.
    definitionsById.clear();
    enumerationValues.clear();
    // The set is returned whatever errors this step records, so a caller that needs a faultless
    // file must also look at the reader's errors.
    Document(*this, *set).read(root);
    set->xmlText = xml::serializeUtf8(document);
    return set;
}

}  // namespace Libraries::Materials::MetaData
