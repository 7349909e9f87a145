/*
 * Turns a measurement header in XML into nodes of an open AxF file and reports the path of the
 * resulting processing info. importMeasurementXml drives the rest: it gathers the header's meta
 * entries in one map, sets the known ones in a freshly loaded definitions document, then writes
 * metadata, example spectra, device spec, processing info and system colour spec in that order.
 * The order matters, because the device's name is passed on to the processing info, the example
 * spectra feed the colour spec adaptation, and the links must be in place before the new
 * processing info is compared with a stored one.
 */
#include "processing/metadata/measurement_xml_import.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "processing/legacy/header_values.h"
#include "processing/metadata/device_spec_import.h"
#include "processing/metadata/processing_info_import.h"
#include "processing/metadata/system_color_spec.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_import_values.h"
#include "processing/metadata/xml_logger.h"
#include "processing/metadata/xml_metadata_definition.h"

namespace KORVELT::xml {
namespace {

using xercesc::DOMElement;
namespace res = axf::resource;

// Becomes part of the device node's name: a header without a measurement date gives "VYR_0.1"
// before escaping.
const char* const kDeviceName = "0.1";

// Header fields that go into the built-in definitions, by meta entry name.
struct MetaField {
    // Compared through sameWord, because the map's keys are already folded to lower case; it also
    // names the field in the exception text.
    const wchar_t* entry;
    // Path that findByPath resolves below the definitions' top entry.
    const char* group;
    const wchar_t* property;
};
// The MeasDate row has to stay first: importMeasurementXml recognises the measurement date by the
// address of element 0.
constexpr MetaField kMetaFields[] = {
    {L"MeasDate", "MaterialIdentification", L"TimeStamp"},
    {L"Owner", "MaterialIdentification", L"MaterialOwner"},
    {L"Operator", "MaterialIdentification", L"MaterialCreator"},
    {L"DeviceType", "MeasuringDevice", L"DeviceType"},
    {L"DeviceRevision", "MeasuringDevice", L"DeviceRevision"},
    {L"DeviceSerialNumber", "MeasuringDevice", L"DeviceSerialNumber"},
    {L"DeviceModel", "MeasuringDevice", L"DeviceModel"},
};

// Keys fold ASCII letters only, whatever the process locale says.
MetaEntryMap readMetaEntries(const DOMElement* root) {
    MetaEntryMap entries;
    for (const DOMElement* entry : detail::children(findChildElement(root, L"meta"), L"entry")) {
        std::wstring key = getAttribute(entry, L"name", L"");
        for (wchar_t& c : key)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        // When a name repeats, also in another case such as "Owner" and "OWNER", the last value
        // wins.
        entries[key] = getAttribute(entry, L"value", L"");
    }
    return entries;
}

// The key must be given in lower case, as readMetaEntries stores it. Null means the entry is
// absent, which callers keep apart from an entry with an empty value. The pointer refers into the
// map.
const std::wstring* findEntry(const MetaEntryMap& entries, const wchar_t* key) {
    const auto found = entries.find(key);
    return found != entries.end() ? &found->second : nullptr;
}

// The single-byte form of a node name: Latin-1, with the Windows-1252 characters for the bytes
// 0x80-0x9F; any other character has none.
std::optional<std::string> nodeNameBytes(const std::wstring& name) {
    std::string bytes;
    for (const wchar_t c : name) {
        // These characters have the same number in Latin-1, so U+00E9 becomes the byte 0xE9
        // directly.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes += static_cast<char>(c);
            continue;
        }
        // Searches the remaining 32 bytes for the one that stands for this character: the euro
        // sign U+20AC stops at 0x80. U+FFFD is kept from matching, so a replacement character
        // counts as having no byte.
        unsigned byte = 0x80;
        while (byte <= 0x9F && (ov::latin1_to_wchar(static_cast<unsigned char>(byte)) != c || c == 0xFFFD)) ++byte;
        // One character without a byte rejects the whole name; nothing is substituted, so two
        // different keys cannot collapse into one through a placeholder.
        if (byte > 0x9F) return std::nullopt;
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// A custom key becomes one HDF5 link name: no separators and no names of the link itself.
bool isSingleLinkName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// `custom` belongs to the caller's loop: the first custom field creates the shared parent entry
// and later ones reuse it. If creation fails it stays null, and the next field tries again.
void addCustomField(axf::AxFDocEntry* definitionsRoot, axf::AxFDocEntry*& custom, const std::wstring& key,
                    const std::wstring& value) {
    const std::string& metaDataType = axf::AxFMetaDataNode::getTypeName();
    if (custom == nullptr) {
        custom = definitionsRoot->addEntry("Custom", metaDataType, true, nullptr);
        if (custom == nullptr) return;
        log(kWarning, L"Custom metadata node created");
    }
    const std::optional<std::string> name = nodeNameBytes(key);
    // An unusable key is logged and skipped, and the import continues with the next entry.
    axf::AxFDocEntry* field =
        name && isSingleLinkName(*name) ? custom->addEntry(*name, metaDataType, true, nullptr) : nullptr;
    if (field == nullptr) {
        log(kError, L"Custom metadata field " + key + L" does not have a valid name");
        return;
    }
    // Each custom field is an entry of its own, and its text is stored there under this one
    // property name.
    field->setValue(L"XML2AXF.text", axf::AxFDocValue(value), 3, false);
    log(kWarning, L"Custom metadata field " + key + L" created");
}

// Element by element; a NaN differs from everything and another shape is a mismatch, so a
// stored array is never read beyond what the header's array holds.
bool storedSpectraEqual(axf::AxFBaseNode* node, const std::uint64_t* extent, const ov::SpectrumArray& spectra) {
    const auto rows = static_cast<std::uint64_t>(spectra.values.rows());
    const auto columns = static_cast<std::uint64_t>(spectra.values.cols());
    // The shape is checked before the buffer is sized, so the element count read from the file
    // equals the count in the header's array.
    if (extent[0] != rows || extent[1] != columns) return false;
    std::vector<float> stored(rows * columns);
    if (!node->readFloatOrHalf("Data", stored.data(), stored.size())) return false;
    // The comparison is exact, without a tolerance: a stored value that lost precision counts as
    // different.
    for (std::uint64_t i = 0; i < stored.size(); ++i)
        if (!(stored[i] == spectra.values.data()[i])) return false;
    return true;
}

// Example spectra are written once per material; a later import must bring the same ones. A header
// without a "spectra" element gives an empty array and leaves stored spectra alone.
ov::SpectrumArray importExampleSpectra(axf::AxFMaterialNode* material, const DOMElement* root) {
    const DOMElement* element = findChildElement(root, L"spectra");
    if (element == nullptr) return {};
    const ov::SpectrumArray spectra = legacy::readSpectrumArray(element, L"spectrum");
    axf::AxFBaseNode* node = material->getExampleSpectraNode(true);
    if (node == nullptr) throw std::runtime_error("axf node creation failed");
    std::uint64_t extent[2] = {0, 0};
    if (node->getDatasetExtent("Data", 2, extent) && extent[0] != 0 && extent[1] != 0) {
        if (!storedSpectraEqual(node, extent, spectra))
            throw std::runtime_error("xml import aborted: material example spectra do not match");
    } else {
        // Reached when the extent cannot be read or one of its dimensions is zero, so an empty
        // dataset counts as not yet written.
        res::writeSpectrumArray(node, spectra);
    }
    return spectra;
}

float storedUnitMM(axf::AxFBaseNode* device) {
    float unit = 1.0f;
    // Setting the default again after a failed read discards whatever the call may have left in
    // the variable.
    if (!device->readDataset("3DUnitMM", &unit, 1, axf::nativeTypeId(axf::NativeType::float32))) unit = 1.0f;
    return unit;
}

// A colour spec node that cannot be created is logged and does not stop the import; the processing
// info then gets no "SystemColorSpec" link.
void writeSystemColorSpec(axf::AxFFile* file, const res::ColorSpecPtr& system, axf::AxFProcessingInfoNode* info) {
    axf::AxFColorSpecNode* node = system->writeToFile(file, axf::AxFVersion(1, 0, 0));
    if (node == nullptr) {
        log(kError, L"Problem creating AxF ColorSpec node <" + ov::latin1_to_wstring(system->getName()) + L">");
        return;
    }
    if (info != nullptr) info->writeLink("SystemColorSpec", info->getReferencePath(node, false, true));
}

// The reserved words are tested before the colour space parser sees the name. The result is null
// when the name asks for the system spec and the header gave none. Adaptation to the example
// spectra applies only to parsed colour spaces.
res::ColorSpecPtr inputColorSpec(const std::wstring& name, const res::ColorSpecPtr& system,
                                 const ov::SpectrumArray& exampleSpectra, bool adaptToExampleSpectra) {
    using detail::sameWord;
    if (sameWord(name, L"system") || sameWord(name, L"cRGB") || sameWord(name, L"ccRGB")) return system;
    // With both ends included, 31 samples from 400 to 700 lie 300 / 30 = 10 apart.
    if (sameWord(name, L"spectral"))
        return res::ColorSpec::createSpectral(ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}),
                                              "spectral");
    const std::string ascii = ov::to_plain_ascii_string(name, '?');
    const res::RgbColorSpace space = res::parseColorSpaceString(ascii, true);
    if (!space.valid) throw std::runtime_error("unsupported color space \"" + ascii + "\"");
    const res::ColorSpecPtr custom = customColorSpec(space);
    return adaptToExampleSpectra ? custom->adaptToSpectra(exampleSpectra, 1, false) : custom;
}

void collectInputColorSpecs(InputColorSpecs& specs, const MetaEntryMap& entries, const res::ColorSpecPtr& system,
                            const ov::SpectrumArray& exampleSpectra, bool adaptToExampleSpectra) {
    // Entries from an earlier import do not survive in the caller's map.
    specs.clear();
    const std::wstring* spectral = findEntry(entries, L"spectral_colorspace");
    const std::wstring* plain = findEntry(entries, L"colorspace");
    const bool both = spectral != nullptr && plain != nullptr;
    // With both entries present the pair is spectral, then plain; with one it is that entry, then
    // "system"; with none it is "sRGB,E", then "system".
    const std::wstring names[2] = {spectral != nullptr ? *spectral : plain != nullptr ? *plain : L"sRGB,E",
                                   both ? *plain : L"system"};
    for (const std::wstring& name : names) {
        const res::ColorSpecPtr spec = inputColorSpec(name, system, exampleSpectra, adaptToExampleSpectra);
        if (!spec) continue;
        // emplace keeps the first spec for a channel count. If both specs have three channels, the
        // second is not stored, and the note is logged only when both names came from the header
        // and the specs differ.
        const auto [stored, inserted] = specs.emplace(spec->getNumChannels(), spec);
        if (!inserted && both && !stored->second->isEqual(*spec))
            log(kInfo, L"Note: Both XML color spaces, spectral_colorspace='" + *spectral + L"' and colorspace='" +
                           *plain +
                           L"', have the same number of primaries. Only the first one of them is considered as "
                           L"default input color space.");
    }
}

}  // namespace

boost::shared_ptr<axf::AxFDocument> loadBuiltInMetaDataDefinitions() {
    std::string text = ov::to_utf8(ov::to_wstring(std::u16string(builtInMetaDataDefinitions())));
    // The text is UTF-8 by now, so the encoding named in its XML declaration has to change too, or
    // the parser would read the bytes as UTF-16.
    const std::size_t declared = text.find("utf-16");
    if (declared != std::string::npos) text.replace(declared, 6, "utf-8");
    // The byte-order mark takes three bytes in UTF-8, which puts the first '<' at index 3; the
    // mark is cut so that the text starts with the markup.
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
    // Upper-casing makes "NAME" and "name" match as well. The first match decides, even if its
    // value is empty. The name comes back escaped, the form importMeasurementXml expects for
    // `materialName`.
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
    // Only a non-empty text that differs is a conflict: with "A" stored, setting "B" fails, while
    // setting "A" again or replacing an empty text succeeds.
    if (group->hasValue(fieldName) && group->getValue(fieldName).toText(current) && !current.empty() &&
        current != value) {
        log(kError, L"xml import aborted: timestamps do not match");
        return false;
    }
    group->setValue(fieldName, axf::AxFDocValue(value), 0, false);
    return true;
}

res::ColorSpecPtr customColorSpec(const res::RgbColorSpace& space) {
    return res::ColorSpec::fromColorSpace(space, false, "custom");
}

bool importMeasurementXml(const std::string& xmlText, axf::AxFFile* file, const std::string& materialName,
                          std::string& procInfoPath, InputColorSpecs* inputColorSpecs, bool adaptToExampleSpectra,
                          float* pixelSize, bool createCustomMetaData) {
    if (file == nullptr || !file->isOpen() || file->getRootNode() == nullptr) {
        log(kError, L"AxF file not open - xml is not read.");
        return false;
    }
    // Parsing comes before the first node is requested, so malformed XML throws with the file
    // still untouched.
    const XmlDocPtr parsed = parseXmlString(xmlText);
    const DOMElement* root = getRootElement(parsed);
    const MetaEntryMap entries = readMetaEntries(root);

    // A name passed in is used as it stands, since it is already a node name; only one taken from
    // the header is escaped here.
    std::string material = materialName;
    if (material.empty()) {
        const std::wstring* name = findEntry(entries, L"name");
        material = name != nullptr ? axf::escapeNodeName(*name) : "UnnamedMaterial";
    }
    axf::AxFBaseNode* deviceSpecs = file->getDeviceSpecsNode(true);
    axf::AxFBaseNode* materials = file->getMaterialsNode(true);
    axf::AxFMaterialNode* materialNode =
        materials != nullptr ? materials->getOrCreateChild<axf::AxFMaterialNode>(material, true) : nullptr;
    if (deviceSpecs == nullptr || materialNode == nullptr) throw std::runtime_error("axf node creation failed");

    const boost::shared_ptr<axf::AxFDocument> definitions = loadBuiltInMetaDataDefinitions();
    // The groups named in kMetaFields lie below the first child of the document's root, not below
    // the root itself.
    auto* definitionsRoot = dynamic_cast<axf::AxFDocEntry*>(definitions->root->getChildAt(0, true));
    if (definitionsRoot == nullptr) throw std::runtime_error("Loading of Metadatadefinitions failed");

    std::wstring measurementDate;
    bool haveMeasurementDate = false;
    bool rightHanded = false;
    axf::AxFDocEntry* custom = nullptr;
    // Each entry takes one branch: known field, handedness, or custom field if requested. Entries
    // read elsewhere, such as "name" or "colorspace", also reach the custom branch.
    for (const auto& [key, value] : entries) {
        const MetaField* field = nullptr;
        for (const MetaField& f : kMetaFields)
            if (detail::sameWord(key, f.entry)) field = &f;
        if (field != nullptr) {
            // The check runs against the document loaded just above, not against metadata already
            // in the file.
            if (!setMetaDataChecked(definitionsRoot, field->group, field->property, value))
                throw std::runtime_error("Metadata field '" + ov::to_utf8(field->entry) + "' not matched");
            if (field == &kMetaFields[0]) {
                measurementDate = value;
                haveMeasurementDate = true;
            }
        } else if (detail::sameWord(key, L"Handedness")) {
            // Every value other than "right" leaves the flag false.
            rightHanded = detail::sameWord(value, L"right");
        } else if (createCustomMetaData) {
            addCustomField(definitionsRoot, custom, key, value);
        }
    }
    // Written once, after the loop has set all fields.
    if (axf::AxFBaseNode* metaData = materialNode->getMetaDataNode(true))
        definitions->writeToNode(metaData, true);

    const ov::SpectrumArray exampleSpectra = importExampleSpectra(materialNode, root);

    // A measurement date is appended after an underscore, with '?' requested as the substitute
    // character, so measurements with different dates ask for different device nodes.
    std::string deviceName = std::string("VYR_") + kDeviceName;
    if (haveMeasurementDate) deviceName += "_" + ov::to_plain_ascii_string(measurementDate, '?');
    bool pixelSizeKnown = false;
    axf::AxFVyrDeviceSpecNode* device =
        importDeviceSpec(axf::escapeNodeName(ov::from_utf8(deviceName)), deviceSpecs, root, entries, pixelSize,
                         pixelSizeKnown);
    // From here on the name is that of the node actually returned, so the processing info and its
    // link follow the device in use.
    const std::string& storedDeviceName = device->getName();

    axf::AxFBaseNode* procInfos = materialNode->getProcessingInfosNode(true);
    if (procInfos == nullptr) throw std::runtime_error("axf node creation failed");
    // The stored node already holds the links and the flag this import adds, so the reuse rule
    // compares it with the new node only once the new one is complete as well.
    axf::AxFProcessingInfoNode* stored = procInfos->getChild<axf::AxFProcessingInfoNode>(storedDeviceName);
    axf::AxFProcessingInfoNode* info = writeProcessingInfo(storedDeviceName, procInfos, root, storedUnitMM(device),
                                                           pixelSize, pixelSizeKnown, rightHanded);
    // Captures `info` by reference: after the switch to the stored node below, a second call gives
    // that node's path.
    const auto pathOf = [&] { return "$(MATERIAL)/" + procInfos->getName() + "/" + info->getName(); };
    // The dataset is written only for right-handed data; its absence stands for the other case.
    if (rightHanded) {
        const std::uint8_t yes = 1;
        info->writeBooleanDataset("RightHanded", &yes, 0, nullptr);
    }
    info->writeLink("DeviceSpec", "$(DEVICESPECS)/" + storedDeviceName);
    procInfoPath = pathOf();

    if (findChildElement(root, L"avgbrdf") != nullptr) log(kInfo, L"Skip deprecated attribute avgbrdf");
    if (findChildElement(root, L"renderquality") != nullptr) log(kInfo, L"Skip deprecated attribute renderquality");

    res::ColorSpecPtr system = deriveSystemColorSpec(root, device, "system");
    if (system) {
        // The system spec stays unadapted only if adaptation was not requested, the header has no
        // example spectra and the channel count is not three.
        if (adaptToExampleSpectra || exampleSpectra.getSpectrumCount() > 0 || system->getNumChannels() == 3)
            system = system->adaptToSpectra(exampleSpectra, 1, false);
        writeSystemColorSpec(file, system, info);
    }
    // When the rule finds both equal, `info` must not be used any more, so the pointer and the
    // reported path both move to the stored node.
    if (removeWhenEqualToStored(procInfos, stored, info)) {
        info = stored;
        procInfoPath = pathOf();
    }

    // Runs last because "system" names and the default pair refer to the system spec in its
    // adapted form.
    if (inputColorSpecs != nullptr)
        collectInputColorSpecs(*inputColorSpecs, entries, system, exampleSpectra, adaptToExampleSpectra);
    return true;
}

}  // namespace KORVELT::xml
