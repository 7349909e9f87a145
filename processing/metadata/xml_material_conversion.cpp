#include "processing/metadata/xml_material_conversion.h"

#include <cstdio>
#include <list>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/document.h"
#include "axf/nodes/regular_nodes.h"
#include "libs/base/ascii.h"
#include "libs/base/utf16_units.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::xml {
namespace {

using xercesc::DOMElement;

bool isName(const std::string& name, const char* special) { return ov::equals_ignoring_ascii_case(name, special); }

bool isText(const std::wstring& text, const wchar_t* wanted) {
    return ov::utf16_equal(text, wanted, [](char16_t c) { return ov::ascii_upper(c); });
}

const std::string& deeperType() { return axf::AxFMetaDataNode::getTypeName(); }

std::string entryName(const DOMElement* element, const XmlTagMap& tags) {
    const std::string name = utils::toLatin1String(getTagName(element));
    const auto mapped = tags.find(name);
    return mapped == tags.end() ? name : mapped->second;
}

std::wstring replaced(const XmlValueMap& values, const std::string& name, const std::wstring& value) {
    const auto found = values.find({name, value});
    return found == values.end() ? value : found->second;
}

// "%s_%02d" of the name and a count; no locale affects these conversions.
std::string numbered(const std::string& name, std::uint64_t count) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%02llu", static_cast<unsigned long long>(count));
    return name + suffix;
}

bool sameValue(const axf::AxFDocValue& a, const axf::AxFDocValue& b) { return a.index() == b.index() && a == b; }

std::list<DOMElement*> childElements(const DOMElement* parent) {
    std::list<DOMElement*> children;
    findChildElements(parent, children, L"");
    return children;
}

axf::AxFDocEntry* entryChild(const axf::AxFDocEntry* parent, const std::string& name) {
    return dynamic_cast<axf::AxFDocEntry*>(parent->findChild(name));
}

// Sets the description from the comments and returns the type name they give.
std::wstring readComments(const DOMElement* element, axf::AxFDocEntry* entry) {
    std::vector<std::wstring> comments;
    getComments(element, comments, true);
    std::wstring joined;
    for (const std::wstring& comment : comments) joined += (joined.empty() ? L"" : L";;") + comment;
    if (!comments.empty()) entry->comment = joined;
    return joined;
}

axf::AxFDocEntry* deprecatedEntry(axf::AxFDocEntry* entry, const std::string& nodeType) {
    std::vector<std::string> names;
    entry->getChildNames(names, true);
    for (const std::string& name : names)
        if (isName(name, "Tag_Marked_Deprecated"))
            if (axf::AxFDocEntry* found = entryChild(entry, name)) return found;
    return entry->addEntry("Tag_Marked_Deprecated", nodeType, true, nullptr);
}

}  // namespace

bool XmlValueKeyLess::operator()(const std::pair<std::string, std::wstring>& left,
                                 const std::pair<std::string, std::wstring>& right) const {
    if (left.first != right.first) return left.first < right.first;
    return ov::Utf16Less{}(left.second, right.second);
}

std::wstring xml2axfTextChannel() { return L"XML2AXF.text"; }

void convertXmlToDocument(const DOMElement* element, axf::AxFDocEntry* entry, const XmlTagMap& tags,
                          const XmlValueMap& values, const std::string& nodeType) {
    if (entry == nullptr || element == nullptr) return;
    const std::string& name = entry->name;
    const std::wstring typeName = readComments(element, entry);

    const std::wstring text = getText(element, true);
    if (!text.empty())
        entry->setValue(xml2axfTextChannel(), axf::AxFDocValue::fromText(replaced(values, name, text), typeName), 0,
                        false);

    std::vector<std::wstring> attributes;
    getAttributeNames(element, attributes);
    for (const std::wstring& attribute : attributes) {
        const std::wstring value = replaced(values, name, getAttribute(element, attribute, L""));
        entry->setValue(attribute, axf::AxFDocValue::fromText(value, L""), 0, false);
    }

    for (const DOMElement* child : childElements(element)) {
        std::string childName = entryName(child, tags);
        if (!entry->hasChild(childName)) {
            convertXmlToDocument(child, entry->addEntry(childName, nodeType, true, nullptr), tags, values,
                                 deeperType());
        } else if (isName(name, "MultiMaterial") && isName(childName, "Material")) {
            childName = numbered(childName, entry->getChildCount());
            if (!entry->hasChild(childName))
                convertXmlToDocument(child, entry->addEntry(childName, nodeType, true, nullptr), tags, values,
                                     deeperType());
        } else {
            log(kWarning, L"duplicate tag name -> cannot be dealt with currently");
        }
    }
}

void updateDocumentFromXml(const DOMElement* element, axf::AxFDocEntry* entry, const XmlTagMap& tags,
                           const XmlValueMap& values, const std::string& nodeType) {
    if (entry == nullptr || element == nullptr) return;
    const std::string& name = entry->name;
    const std::wstring typeName = readComments(element, entry);

    const std::wstring rawText = getText(element, true);
    if (!rawText.empty()) {
        const std::wstring text = replaced(values, name, rawText);
        const axf::AxFDocValue value = axf::AxFDocValue::fromText(text, typeName);
        if (!sameValue(value, entry->getValue(xml2axfTextChannel()))) {
            // A design sample only ever takes one of its three states.
            const bool accepted = !isName(name, "DesignSample") || isText(text, L"Prototype") ||
                                  isText(text, L"DesignSample") || isText(text, L"Serial");
            if (accepted) entry->setValue(xml2axfTextChannel(), value, 0, true);
        }
    }

    std::vector<std::wstring> attributes;
    getAttributeNames(element, attributes);
    for (const std::wstring& attribute : attributes) {
        const std::wstring text = replaced(values, name, getAttribute(element, attribute, L""));
        if (!entry->hasValue(attribute)) continue;
        const axf::AxFDocValue value = axf::AxFDocValue::fromText(text, L"");
        if (!sameValue(value, entry->getValue(attribute))) entry->setValue(attribute, value, 0, false);
    }

    std::uint64_t materials = 0;
    for (const DOMElement* child : childElements(element)) {
        std::string childName = entryName(child, tags);
        if (entry->hasChild(childName)) {
            if (isName(name, "MultiMaterial") && isName(childName, "Material")) {
                if (materials > 0) childName = numbered(childName, materials);
                ++materials;
            }
            if (!isName(childName, "XMLVersion"))
                updateDocumentFromXml(child, entryChild(entry, childName), tags, values, nodeType);
        } else if (!nodeType.empty()) {
            axf::AxFDocEntry* deprecated = deprecatedEntry(entry, nodeType);
            if (deprecated == nullptr) continue;
            convertXmlToDocument(child, deprecated->addEntry(childName, nodeType, true, nullptr), tags, values,
                                 deeperType());
        }
    }
}

}  // namespace KORVELT::xml
