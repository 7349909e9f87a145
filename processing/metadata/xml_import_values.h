// The small readers and dataset writers the device header's importers share: attributes as
// locale-free numbers, child lists, ASCII-folded words, and scalar datasets without their
// data-type marker.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace axf {
class AxFBaseNode;
}

namespace KORVELT::xml::detail {

// Direct children by tag (any case); none for a null parent.
std::list<xercesc::DOMElement*> children(const xercesc::DOMElement* parent, const wchar_t* tag);
std::int32_t intAttribute(const xercesc::DOMElement* e, const wchar_t* name, const wchar_t* fallback = L"");
double realAttribute(const xercesc::DOMElement* e, const wchar_t* name, const wchar_t* fallback = L"");
bool sameWord(const std::wstring& text, const wchar_t* word);

// 32-bit values wrap as the stored int32 would.
void writeInt32(axf::AxFBaseNode* node, const std::string& name, std::int64_t value);
void writeUInt32(axf::AxFBaseNode* node, const std::string& name, std::uint32_t value);
void writeFloat(axf::AxFBaseNode* node, const std::string& name, double value);
void writeFloats(axf::AxFBaseNode* node, const std::string& name, const float* values, std::uint64_t count);

}  // namespace KORVELT::xml::detail
