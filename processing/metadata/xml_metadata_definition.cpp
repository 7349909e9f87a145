#include "processing/metadata/xml_metadata_definition.h"

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <list>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/regular_nodes.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/uostringstream.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/metadata/xml_material_conversion.h"

namespace KORVELT {
namespace {

using xercesc::DOMElement;

bool sameTag(const std::wstring& tag, const wchar_t* wanted) {
    return ov::utf16_equal(tag, wanted, [](char16_t c) { return ov::ascii_upper(c); });
}

bool containsIgnoringCase(const std::wstring& text, const std::wstring& part) {
    const auto fold = [](wchar_t a, wchar_t b) {
        return (a < 0x80 ? ov::ascii_upper(char(a)) : a) == (b < 0x80 ? ov::ascii_upper(char(b)) : b);
    };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), fold) != text.end();
}

bool listed(const std::vector<std::wstring>& list, const std::wstring& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

std::list<DOMElement*> childElements(const DOMElement* parent, const std::wstring& tag = {}) {
    std::list<DOMElement*> children;
    xml::findChildElements(parent, children, tag);
    return children;
}

// Separators are '/' and '\'; a run of them counts as one, so only a leading or trailing
// separator gives an empty component.
std::vector<std::string> splitNodePath(const std::wstring& text) {
    std::vector<std::string> path;
    std::wstring current;
    bool afterSeparator = false;
    for (const wchar_t c : text) {
        if (c == L'/' || c == L'\\') {
            if (!afterSeparator) path.push_back(axf::escapeNodeName(xml::trimmed(current)));
            current.clear();
            afterSeparator = true;
        } else {
            current += c;
            afterSeparator = false;
        }
    }
    path.push_back(axf::escapeNodeName(xml::trimmed(current)));
    return path;
}

std::wstring printed(const axf::AxFDocValue& value) {
    base::UOStringStream stream;
    axf::AxFDocValue::print(stream, value);
    return stream.str();
}

axf::AxFDocEntry* childEntry(axf::AxFDocEntry* parent, const std::string& name, const std::string& type) {
    if (auto* found = dynamic_cast<axf::AxFDocEntry*>(parent->findChild(name))) return found;
    return parent->addEntry(name, type, true, nullptr);
}

}  // namespace

AxFXmlMetaDataDefinition::AxFXmlMetaDataDefinition() : nodeType(axf::AxFMetaDataNode::getTypeName()) {}
AxFXmlMetaDataDefinition::~AxFXmlMetaDataDefinition() = default;

bool AxFXmlMetaDataDefinition::openFile(const std::wstring& path) {
    std::ifstream stream(std::filesystem::path(path), std::ios::binary);
    if (!stream.good()) {
        xml::log(xml::kError, L"Opening of XML file " + path + L" failed");
        return false;
    }
    // To the end of the stream: a size from the file system may be stale or zero (pipes).
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    stream.close();
    return parse(text);
}

bool AxFXmlMetaDataDefinition::parse(const std::string& text) {
    XmlDocPtr parsed;
    try {
        parsed = xml::parseXmlString(text);
    } catch (const std::exception& e) {
        xml::log(xml::kError, L"Initialization of XML document failed: " + ov::from_utf8(e.what()));
        return false;
    }
    const DOMElement* root = parsed ? xml::getRootElement(parsed) : nullptr;
    if (root == nullptr) {
        xml::log(xml::kError, L"Initialization of XML document failed");
        return false;
    }
    return readRoot(root);
}

bool AxFXmlMetaDataDefinition::readRoot(const DOMElement* root) {
    const std::wstring tag = xml::getTagName(root);
    if (!sameTag(tag, L"AxFMetaDataDefinitions")) {
        xml::log(xml::kError, L"Invalid XML tag <" + tag + L" found. Expected <AxFMetaDataDefinitions>.");
        return false;
    }
    identifier = xml::getAttribute(root, L"ID", L"");
    displayName = xml::getAttribute(root, L"DisplayName", identifier);
    const std::wstring axfNodeText = xml::getAttribute(root, L"AxFNode", L"");
    axfNode = axfNodeText.empty() ? std::string() : axf::escapeNodeName(axfNodeText);
    xmlNode = xml::getAttribute(root, L"XmlNode", axfNodeText);
    xmlEncoding = xml::getAttribute(root, L"XmlEncoding", L"utf-8");
    version = xml::getAttribute(root, L"Version", L"1.00");

    document = boost::shared_ptr<axf::AxFDocument>(new axf::AxFDocument("root", nodeType));
    if (!axfNode.empty()) {
        axf::AxFDocEntry* setEntry = document->root->addEntry(axfNode, nodeType, true, nullptr);
        if (setEntry != nullptr && containsIgnoringCase(identifier, L"Velk")) {
            if (axf::AxFDocEntry* versions = setEntry->addEntry("XMLVersion", nodeType, true, nullptr)) {
                axf::AxFDocEntry* entry = versions->addEntry("Version", nodeType, true, nullptr);
                entry->setValue(xml::xml2axfTextChannel(), axf::AxFDocValue(version), 0, false);
            }
        }
    }
    readDefinitions(root, {});
    readDependencies(root);
    if (const DOMElement* dedicated = xml::findChildElement(root, L"DedicatedProperties"))
        readDedicatedProperties(dedicated);
    return true;
}

void AxFXmlMetaDataDefinition::readDefinitions(const DOMElement* element,
                                               const std::vector<std::string>& inheritedPath) {
    const std::wstring tag = xml::getTagName(element);
    const std::wstring id = xml::getAttribute(element, L"ID", L"");
    const std::vector<std::string> path = xml::hasAttribute(element, L"AxFNode")
                                              ? splitNodePath(xml::getAttribute(element, L"AxFNode", L""))
                                              : inheritedPath;
    if (listed(identifiersToSkip, id)) {
        xml::log(xml::kInfo, L"Skipped XML-tag <" + tag + L"> with ID='" + id + L"' in MetaDataDefinitions");
        return;
    }
    if (sameTag(tag, L"AxFMetaDataDefinitions") || sameTag(tag, L"Properties") || sameTag(tag, L"Group") ||
        sameTag(tag, L"Structure")) {
        for (const DOMElement* child : childElements(element)) readDefinitions(child, path);
        return;
    }
    if (!sameTag(tag, L"Property")) {
        xml::log(xml::kInfo, L"Skipped XML-tag <" + tag + L"> in MetaDataDefinitions");
        return;
    }
    axf::AxFDocEntry* entry = document->root;
    for (const std::string& component : path) entry = childEntry(entry, component, nodeType);

    const std::wstring property = xml::getAttribute(element, L"AxFProperty", L"");
    const std::wstring dataType = xml::getAttribute(element, L"DataType", L"");
    const std::wstring defaultValue = xml::getAttribute(element, L"DefaultValue", L"");
    const std::wstring description = xml::getAttribute(element, L"Description", L"");
    entry->setValue(property, axf::AxFDocValue::fromText(defaultValue, dataType), 0, false);
    if (!description.empty()) entry->comment = description;
    if (!id.empty()) {
        entry->id = id;
        entries[id] = entry;
        propertyNames[id] = property;
    }
}

void AxFXmlMetaDataDefinition::readDedicatedProperties(const DOMElement* element) {
    for (const DOMElement* child : childElements(element)) {
        const std::wstring id = xml::getAttribute(child, L"ID", L"");
        if (!id.empty()) dedicatedProperties[xml::getTagName(child)] = id;
    }
}

void AxFXmlMetaDataDefinition::readDependencies(const DOMElement* element) {
    const std::wstring tag = xml::getTagName(element);
    if (sameTag(tag, L"AxFMetaDataDefinitions") || sameTag(tag, L"Dependencies")) {
        for (const DOMElement* child : childElements(element)) readDependencies(child);
        return;
    }
    if (!sameTag(tag, L"Dependency")) {
        xml::log(xml::kInfo, L"Skipped XML-tag <" + tag + L"> in MetaDataDefinitions");
        return;
    }
    const std::wstring sourceId = xml::getAttribute(element, L"SourceID", L"");
    if (sourceId.empty()) return;
    auto dependency = std::make_shared<Dependency>();
    dependency->sourceId = sourceId;
    dependencies[sourceId] = dependency;
    for (const DOMElement* sourceElement : childElements(element, L"SourceValue")) {
        auto source = std::make_shared<SourceValueProperties>();
        source->sourceValue = xml::getAttribute(sourceElement, L"AxFValue", L"");
        dependency->sourceValues[source->sourceValue] = source;
        for (const DOMElement* property : childElements(sourceElement, L"Property")) {
            const std::wstring target = xml::getAttribute(property, L"ID", L"");
            const axf::AxFDocEntry* entry = document->findEntry(target);
            if (entry == nullptr) continue;
            const std::wstring typeKey = entry->getValue(xml::xml2axfTextChannel()).getTypeKeyName();
            source->dependentValues.emplace_back(
                target, axf::AxFDocValue::fromText(xml::getAttribute(property, L"DefaultValue", L""), typeKey));
        }
    }
}

void AxFXmlMetaDataDefinition::applyDependencies(axf::AxFDocEntry* entry,
                                                 const std::vector<std::wstring>& sourcesToIgnore,
                                                 const std::vector<std::wstring>& targetsToKeep) {
    if (entry == nullptr) return;
    const auto dependency = dependencies.find(entry->id);
    if (dependency != dependencies.end() && !listed(sourcesToIgnore, entry->id)) {
        xml::log(xml::kInfo, L"Found dependency " + entry->id);
        const auto& sources = dependency->second->sourceValues;
        const auto source = sources.find(printed(entry->getValue(xml::xml2axfTextChannel())));
        if (source != sources.end()) {
            xml::log(xml::kInfo, L"Found matching source value " + source->second->sourceValue);
            for (const auto& [targetId, value] : source->second->dependentValues) {
                axf::AxFDocEntry* target = entry->document ? entry->document->findEntry(targetId) : nullptr;
                if (target == nullptr) continue;
                if (listed(targetsToKeep, targetId) && !printed(target->getValue(xml::xml2axfTextChannel())).empty())
                    continue;
                target->setValue(xml::xml2axfTextChannel(), value, 0, false);
                xml::log(xml::kInfo, L"Applied dependent value " + printed(value) + L" to ID " + targetId);
            }
        }
    }
    std::vector<std::string> names;
    entry->getChildNames(names, true);
    for (const std::string& name : names)
        applyDependencies(dynamic_cast<axf::AxFDocEntry*>(entry->findChild(name)), sourcesToIgnore, targetsToKeep);
}

std::wstring AxFXmlMetaDataDefinition::getPropertyName(const std::wstring& id) const {
    const auto found = propertyNames.find(id);
    return found == propertyNames.end() ? std::wstring() : found->second;
}

std::wstring AxFXmlMetaDataDefinition::getDedicatedPropertyId(const std::wstring& elementName) const {
    const auto found = dedicatedProperties.find(elementName);
    return found == dedicatedProperties.end() ? std::wstring() : found->second;
}

axf::AxFDocEntry* AxFXmlMetaDataDefinition::getEntry(const std::wstring& id) const {
    const auto found = entries.find(id);
    return found == entries.end() ? nullptr : found->second;
}

}  // namespace KORVELT
