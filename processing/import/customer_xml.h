// The XML description of a customer package: the checks an import makes of it, its tile size,
// and the material-group vocabulary that turns it (or, without one, the package name) into the
// material's metadata.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "processing/metadata/xml_material_conversion.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace axf {
class AxFDocBaseNode;
class AxFDocEntry;
}  // namespace axf

namespace KORVELT::import {

class VelkMaterialImporter;

// Each output may be null. An unreadable file gives false silently; text that does not parse
// gives "checkXML: No valid version info found".
bool checkXMLFile(const VelkMaterialImporter& importer, const std::wstring& path, std::array<float, 2>* tileSize,
                  std::vector<std::wstring>* childNames, bool* multiMaterial, bool* noGroup);
// May add a "VisualMaterialGroup" element to the description. A version part that is not an
// integer leaves as parseInt's exception, a tile size that is not finite as readTileSize's.
bool checkXML(const VelkMaterialImporter& importer, xercesc::DOMElement* root, std::array<float, 2>* tileSize,
              std::vector<std::wstring>* childNames, bool* multiMaterial, bool* noGroup);
// "X", "Y" and "Unit" of a converted "TileSize" element; the defaults unless all three read.
// A size of nan or inf throws std::runtime_error as utils::requireFinite.
std::array<float, 2> readTileSize(const VelkMaterialImporter& importer, const std::array<float, 2>& defaults,
                                  axf::AxFDocEntry& tileSize);

// (entry name, element text) -> the text written instead; built per import.
xml::XmlValueMap groupTranslationTable();
// The entry at a '/'-separated path, or null when the path leads to no entry.
axf::AxFDocEntry* findEntry(axf::AxFDocBaseNode* node, const std::string& path);

}  // namespace KORVELT::import
