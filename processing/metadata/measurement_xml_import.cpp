#include "processing/metadata/measurement_xml_import.h"

#include <stdexcept>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/document.h"
#include "axf/node_names.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/metadata/xml_metadata_definition.h"

namespace KORVELT::xml {

boost::shared_ptr<axf::AxFDocument> loadBuiltInMetaDataDefinitions() {
    std::string text = ov::to_utf8(ov::to_wstring(std::u16string(builtInMetaDataDefinitions())));
    const std::size_t declared = text.find("utf-16");
    if (declared != std::string::npos) text.replace(declared, 6, "utf-8");
    if (text.size() > 3 && text[3] == '<') text.erase(0, 3);
    AxFXmlMetaDataDefinition definitions;
    definitions.parse(text);
    if (!definitions.document || definitions.document->root->getChildCount() == 0)
        throw std::runtime_error("Loading of Metadatadefinitions failed");
    return definitions.document;
}

std::string materialNameFromXml(const std::string& xmlText) {
    const XmlDocPtr parsed = parseXmlString(xmlText);
    const xercesc::DOMElement* meta = findChildElement(getRootElement(parsed), L"meta");
    if (meta == nullptr) return {};
    std::list<xercesc::DOMElement*> entries;
    findChildElements(meta, entries, L"entry");
    for (const xercesc::DOMElement* entry : entries)
        if (ov::utf16_equal(getAttribute(entry, L"name", L""), L"Name",
                            [](char16_t c) { return ov::ascii_upper(c); }))
            return axf::escapeNodeName(getAttribute(entry, L"value", L""));
    return {};
}

bool setMetaDataChecked(axf::AxFDocEntry* definitionsRoot, const std::string& groupName,
                        const std::wstring& fieldName, const std::wstring& value) {
    auto* group = definitionsRoot ? dynamic_cast<axf::AxFDocEntry*>(definitionsRoot->findByPath(groupName)) : nullptr;
    if (group == nullptr) {
        log(kError, L"MetaData-Node " + ov::from_utf8(groupName) + L" not found");
        return false;
    }
    std::wstring current;
    if (group->hasValue(fieldName) && group->getValue(fieldName).toText(current) && !current.empty() &&
        current != value) {
        log(kError, L"xml import aborted: timestamps do not match");
        return false;
    }
    group->setValue(fieldName, axf::AxFDocValue(value), 0, false);
    return true;
}

}  // namespace KORVELT::xml
