#include "processing/metadata/xml_import_values.h"

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "libs/base/ascii.h"
#include "libs/base/utf16_units.h"
#include "processing/legacy/number_parsing.h"
#include "processing/metadata/xml_helpers.h"

namespace KORVELT::xml::detail {
namespace {

void writeScalar(axf::AxFBaseNode* node, const std::string& name, const void* value, axf::NativeType type) {
    node->writeDataset(name, value, axf::nativeTypeId(type), 4, 0, nullptr, nullptr);
    node->clearDatasetDataType(name);
}

}  // namespace

std::list<xercesc::DOMElement*> children(const xercesc::DOMElement* parent, const wchar_t* tag) {
    std::list<xercesc::DOMElement*> found;
    if (parent != nullptr) findChildElements(parent, found, tag);
    return found;
}

std::int32_t intAttribute(const xercesc::DOMElement* e, const wchar_t* name, const wchar_t* fallback) {
    return utils::parseInt(e != nullptr ? getAttribute(e, name, fallback) : std::wstring(fallback));
}

double realAttribute(const xercesc::DOMElement* e, const wchar_t* name, const wchar_t* fallback) {
    return utils::parseDoubleOrZero(e != nullptr ? getAttribute(e, name, fallback) : std::wstring(fallback));
}

bool sameWord(const std::wstring& text, const wchar_t* word) {
    return ov::utf16_equal(text, word, [](char16_t c) { return ov::ascii_upper(c); });
}

void writeInt32(axf::AxFBaseNode* node, const std::string& name, std::int64_t value) {
    const auto stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    writeScalar(node, name, &stored, axf::NativeType::int32);
}

void writeUInt32(axf::AxFBaseNode* node, const std::string& name, std::uint32_t value) {
    writeScalar(node, name, &value, axf::NativeType::uint32);
}

void writeFloat(axf::AxFBaseNode* node, const std::string& name, double value) {
    const auto stored = static_cast<float>(value);
    writeScalar(node, name, &stored, axf::NativeType::float32);
}

void writeFloats(axf::AxFBaseNode* node, const std::string& name, const float* values, std::uint64_t count) {
    node->writeFloatDataset(name, values, 1, &count);
}

}  // namespace KORVELT::xml::detail
