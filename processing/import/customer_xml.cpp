#include "processing/import/customer_xml.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <sstream>

#include <xercesc/dom/DOM.hpp>

#include "axf/document.h"
#include "axf/node_names.h"
#include "libs/base/string_conversion.h"
#include "processing/import/customer_package.h"
#include "processing/import/import_helpers.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {

namespace {

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> readWholeFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(ov::to_utf8(path)), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

XmlDocPtr parseOrNull(const std::string& text) {
    try {
        return xml::parseXmlString(text);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::wstring> splitAtDots(const std::wstring& text) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (const wchar_t c : text) {
        if (c == L'.') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<std::wstring> entryText(axf::AxFDocBaseNode& parent, const std::string& name) {
    axf::AxFDocBaseNode* child = parent.findChild(name);
    if (child == nullptr || !child->hasValue(xml::xml2axfTextChannel())) return std::nullopt;
    std::wstring text;
    if (!child->getValue(xml::xml2axfTextChannel()).toText(text)) return std::nullopt;
    return text;
}

std::optional<float> entryFloat(axf::AxFDocBaseNode& parent, const std::string& name) {
    const std::optional<std::wstring> text = entryText(parent, name);
    if (!text) return std::nullopt;
    float value = 0.0f;
    try {
        std::size_t used = 0;
        value = std::stof(*text, &used);
        if (used == 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A size of nan or inf would reach every texture's physical extent.
    return utils::requireFinite(value, *text, L"TileSize/" + ov::from_utf8(name));
}

}  // namespace

bool checkXMLFile(const VelkMaterialImporter& importer, const std::wstring& path, std::array<float, 2>* tileSize,
                  std::vector<std::wstring>* childNames, bool* multiMaterial, bool* noGroup) {
    const std::optional<std::string> text = readWholeFile(path);
    if (!text) return false;
    const XmlDocPtr document = parseOrNull(*text);
    xercesc::DOMElement* root = document ? xml::getRootElement(document) : nullptr;
    if (root == nullptr) {
        importer.log(severity::error, L"checkXML: No valid version info found");
        return false;
    }
    return checkXML(importer, root, tileSize, childNames, multiMaterial, noGroup);
}

bool checkXML(const VelkMaterialImporter& importer, xercesc::DOMElement* root, std::array<float, 2>* tileSize,
              std::vector<std::wstring>* childNames, bool* multiMaterial, bool* noGroup) {
    if (multiMaterial != nullptr) *multiMaterial = false;
    if (noGroup != nullptr) *noGroup = false;
    if (!equalsIgnoringCase(xml::getTagName(root), L"MeasuredMaterials")) {
        importer.log(severity::error, L"checkXML: No valid version info found");
        return false;
    }

    if (const xercesc::DOMElement* versionGroup = xml::findChildElement(root, L"XMLVersion")) {
        if (const xercesc::DOMElement* version = xml::findChildElement(versionGroup, L"Version")) {
            const std::vector<std::wstring> parts = splitAtDots(xml::trimmed(xml::getText(version, true)));
            bool supported = parts.size() >= 2;
            if (supported) {
                const int major = parseInt(parts[0]);
                const int minor = parseInt(parts[1]);
                supported = major > 1 || (major == 1 && minor >= 7);
            }
            if (!supported) {
                importer.log(severity::error, L"checkXML: found XML version not supported");
                return false;
            }
            importer.log(severity::info, L"checkXML: Supported XML version info found");
        }
    }

    if (tileSize != nullptr) {
        if (const xercesc::DOMElement* measurement = xml::findChildElement(root, L"Measurement")) {
            if (const xercesc::DOMElement* size = xml::findChildElement(measurement, L"TileSize")) {
                axf::AxFDocument scratch("", "");
                xml::convertXmlToDocument(size, scratch.root, {}, {}, "com.orvane.MetaData");
                *tileSize = readTileSize(importer, *tileSize, *scratch.root);
            }
        }
    }

    xercesc::DOMElement* material = xml::findChildElement(root, L"Material");
    if (material == nullptr) {
        importer.log(severity::error, L"Section <Material> not found");
        return false;
    }

    bool isMultiMaterial = false;
    if (const xercesc::DOMElement* multi = xml::findChildElement(material, L"MultiMaterial")) {
        if (childNames != nullptr) childNames->clear();
        std::list<xercesc::DOMElement*> parts;
        xml::findChildElements(multi, parts, L"Material");
        for (const xercesc::DOMElement* part : parts) {
            const xercesc::DOMElement* tugox = xml::findChildElement(part, L"TUGOX");
            if (tugox == nullptr) continue;
            const std::wstring name = xml::trimmed(xml::getText(tugox, true));
            if (name.empty()) continue;
            isMultiMaterial = true;
            if (childNames != nullptr && std::find(childNames->begin(), childNames->end(), name) == childNames->end())
                childNames->push_back(name);
        }
    }
    if (multiMaterial != nullptr) *multiMaterial = isMultiMaterial;

    if (xml::findChildElement(material, L"VisualMaterialGroup") != nullptr) return true;
    if (const xercesc::DOMElement* type = xml::findChildElement(material, L"MaterialType")) {
        xercesc::DOMElement* group = nullptr;
        try {
            group = xml::appendChildElement(material, L"VisualMaterialGroup");
            if (group != nullptr) xml::setText(group, xml::trimmed(xml::getText(type, true)));
        } catch (const std::exception&) {
            group = nullptr;
        }
        if (group == nullptr) {
            importer.log(severity::error, L"checkXML: no creation of VisualMaterialGroup node failed");
            return false;
        }
        return true;
    }
    if (noGroup != nullptr) *noGroup = isMultiMaterial;
    importer.log(isMultiMaterial ? severity::warning : severity::error, L"checkXML: no information about material type or group found");
    return isMultiMaterial;
}

std::array<float, 2> readTileSize(const VelkMaterialImporter& importer, const std::array<float, 2>& defaults,
                                  axf::AxFDocEntry& tileSize) {
    const std::optional<float> x = entryFloat(tileSize, "X");
    const std::optional<float> y = entryFloat(tileSize, "Y");
    const std::optional<std::wstring> unit = entryText(tileSize, "Unit");
    if (!x || !y || !unit) return defaults;
    if (*unit == L"cm") return {10.0f * *x, 10.0f * *y};
    if (*unit != L"mm")
        importer.log(severity::error, L"Unknown <Unit> value for TileSize " + axf::unescapeNodeName(tileSize.name));
    return {*x, *y};
}

xml::XmlValueMap groupTranslationTable() {
    struct Row {
        const char* entry;
        const wchar_t* text;
        const wchar_t* written;
    };
    static const Row rows[] = {
        {"MaterialGroup", L"Seat_Cover_Alcantara", L"Alcantara"},
        {"MaterialGroup", L"Trims_Decorative_Aluminium", L"Alu"},
        {"MaterialGroup", L"Trims_Decorative_Aluminum_Brushed", L"Alu"},
        {"MaterialGroup", L"Trims_Decorative_Cloth", L"Belt"},
        {"MaterialGroup", L"Trims_Decorative_Chrome", L"Chrome"},
        {"MaterialGroup", L"Seat_Cover_Cloth", L"Cloth"},
        {"MaterialGroup", L"Trims_Decorative_Film", L"Film"},
        {"MaterialGroup", L"Lacquer_Solid", L"Lacquer"},
        {"MaterialGroup", L"Lacquer_Metallic", L"Lacquer"},
        {"MaterialGroup", L"Lacquer_Pearlescent", L"Lacquer"},
        {"MaterialGroup", L"Lacquer_Heliochrome", L"Lacquer"},
        {"MaterialGroup", L"Seat_Cover_Leather", L"Leather"},
        {"MaterialGroup", L"Seat_Cover_Leather_Diffuse", L"Leather"},
        {"MaterialGroup", L"Trims_Decorative_Plastic", L"Plastic"},
        {"MaterialGroup", L"Trims_Decorative_Plastic_Lacquered", L"Plastic"},
        {"MaterialGroup", L"Trims_Decorative_Plastic_Lacquered_Diffuse", L"Plastic"},
        {"MaterialGroup", L"Rubber", L"Rubber"},
        {"MaterialGroup", L"Plain_Wood", L"Wood"},
        {"MaterialGroup", L"Trims_Decorative_Wood", L"Wood"},
        {"VisualMaterialGroup", L"Seat_Cover_Alcantara", L"vmg_Alcantara"},
        {"VisualMaterialGroup", L"Trims_Decorative_Aluminium", L"vmg_Alu"},
        {"VisualMaterialGroup", L"Trims_Decorative_Aluminum_Brushed", L"vmg_Alu_Brushed"},
        {"VisualMaterialGroup", L"Trims_Decorative_Cloth", L"vmg_Cloth"},
        {"VisualMaterialGroup", L"Trims_Decorative_Plastic", L"vmg_Plastic"},
        {"VisualMaterialGroup", L"Carpet", L"vmg_Carpet"},
        {"VisualMaterialGroup", L"Trims_Decorative_Chrome", L"vmg_Chrome"},
        {"VisualMaterialGroup", L"Seat_Cover_Cloth", L"vmg_Cloth"},
        {"VisualMaterialGroup", L"Trims_Decorative_Film", L"vmg_Film"},
        {"VisualMaterialGroup", L"Lacquer_Solid", L"vmg_Lacquer_Solid"},
        {"VisualMaterialGroup", L"Lacquer_Metallic", L"vmg_Lacquer_Metallic"},
        {"VisualMaterialGroup", L"Lacquer_Pearlescent", L"vmg_Lacquer_Pearlescent"},
        {"VisualMaterialGroup", L"Lacquer_Heliochrome", L"vmg_Lacquer_Heliochrome"},
        {"VisualMaterialGroup", L"Seat_Cover_Leather", L"vmg_Leather"},
        {"VisualMaterialGroup", L"Seat_Cover_Leather_Diffuse", L"vmg_Leather"},
        {"VisualMaterialGroup", L"Trims_Decorative_Plastic_Lacquered", L"vmg_Plastic"},
        {"VisualMaterialGroup", L"Trims_Decorative_Plastic_Lacquered_Diffuse", L"vmg_Plastic"},
        {"VisualMaterialGroup", L"Rubber", L"vmg_Rubber"},
        {"VisualMaterialGroup", L"Plain_Wood", L"vmg_Wood"},
        {"VisualMaterialGroup", L"Trims_Decorative_Wood", L"vmg_Wood"},
    };
    xml::XmlValueMap table;
    for (const Row& row : rows) table.emplace(std::make_pair(std::string(row.entry), std::wstring(row.text)), row.written);
    return table;
}

axf::AxFDocEntry* findEntry(axf::AxFDocBaseNode* node, const std::string& path) {
    if (node == nullptr) return nullptr;
    return dynamic_cast<axf::AxFDocEntry*>(node->findByPath(path));
}

// --- the material description ------------------------------------------------------------------

bool VelkMaterialImporter::fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) {
    std::wstring xmlFile = package.xmlFile;
    if (getLinkName() != package.name)
        for (const VelkPackageEntry& child : children)
            if (child.name == getLinkName()) {
                xmlFile = child.xmlFile;
                break;
            }
    if (rootEntry != nullptr) metaDataNodeName = rootEntry->name;
    const xml::XmlValueMap translations = groupTranslationTable();

    const auto setGroup = [&](const std::wstring& group) {
        axf::AxFDocEntry* entry = findEntry(rootEntry, "Material/MaterialGroup");
        if (entry == nullptr) {
            // The definitions give the entry; without it there is no place for the group.
            log(severity::error, L"No metadata entry Material/MaterialGroup for the material group " + group);
            return;
        }
        entry->setValue(xml::xml2axfTextChannel(),
                        axf::AxFDocValue(std::in_place_index<axf::AxFDocValue::String>, group), 0, false);
    };

    if (!xmlFile.empty()) {
        const std::optional<std::string> text = readWholeFile(xmlFile);
        if (!text) return false;
        const XmlDocPtr document = parseOrNull(*text);
        xercesc::DOMElement* root = document ? xml::getRootElement(document) : nullptr;
        if (root == nullptr) {
            log(severity::error, L"Loading XML file " + xmlFile + L" failed");
            return false;
        }
        bool multiMaterial = false, noGroup = false;
        if (!checkXML(*this, root, nullptr, nullptr, &multiMaterial, &noGroup)) return false;
        if (!noGroup) {
            try {
                xml::convertXmlToDocument(root, rootEntry, {{"MaterialType", "MaterialGroup"}}, translations,
                                          "com.orvane.MetaData");
            } catch (const std::exception& e) {
                log(severity::error, L"Encountered error during XML import: " + toWString(e.what()));
            }
        }
        if (multiMaterial) {
            setGroup(L"MultiMaterial");
        } else if (!noGroup) {
            callback.addToFirstList(L"MaterialGroup");
            callback.addToSecondList(L"VisualMaterialGroup");
        }
        return true;
    }

    std::wstring group = L"Plastic";
    const std::wstring name = axf::unescapeNodeName(getLinkName());
    const auto code = materialCodes ? materialCodes->find(name.substr(0, 3)) : MaterialCodeTable::const_iterator();
    if (materialCodes && code != materialCodes->end()) {
        group = code->second;
    } else {
        std::wstring best;
        for (const auto& [key, written] : translations) {
            const std::wstring common = longestCommonSubstring(written, name);
            if (common.size() == written.size()) {
                group = written;
                break;
            }
            if (common.size() > best.size() && 2 * common.size() > written.size()) {
                group = written;
                best = common;
            }
        }
    }
    setGroup(group);
    return true;
}

}  // namespace KORVELT::import
