// Typed property lists: named values of the types "string", "float", "int", "bool", "vec3" and
// "mat33" kept as the child elements of one element (the tag names the type, the attribute
// "name" the entry, the attribute "value" or else the text the value), as the settings files
// of the translucency estimation store their parameters. Tags and names match ignoring ASCII
// case; the first match in document order wins, types tried in the order each call lists.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "processing/metadata/xml_helpers.h"

namespace KORVELT::xml {

// `types` lists tag names separated by '|'. Null when no entry matches.
xercesc::DOMElement* findTypedEntry(const xercesc::DOMElement* parent, const std::wstring& name,
                                    const std::wstring& types);

// The attribute "value" when present (even empty), else the first non-empty text, untrimmed.
std::wstring getValueText(const xercesc::DOMElement* entry);
// Into the attribute "value" when the entry carries one, else into its text.
void setValueText(xercesc::DOMElement* entry, const std::wstring& text);

// A found entry keeps its tag (a "bool" entry stays "bool" for a number); a new one gets the
// writer's own tag and the name.
xercesc::DOMElement* writeStringEntry(xercesc::DOMElement* parent, const std::wstring& name, const std::wstring& value);
// The shortest text that reads back as the same double.
xercesc::DOMElement* writeNumberEntry(xercesc::DOMElement* parent, const std::wstring& name, double value);
// "%f;%f;%f" in the classic locale.
xercesc::DOMElement* writeVec3Entry(xercesc::DOMElement* parent, const std::wstring& name, double x, double y,
                                    double z);
// Shortest texts joined by ';' in storage order.
xercesc::DOMElement* writeMat33Entry(xercesc::DOMElement* parent, const std::wstring& name,
                                     const std::array<double, 9>& value);

// Readers: false, value untouched, when no entry matches; otherwise the value is assigned and
// the result is true only when `report` is set and the value changed (a NaN always counts as
// changed). `entry`, when given, receives the entry found or null. Number texts are trimmed and
// read by parseDouble, whose errors pass through; vec3 and mat33 texts must hold exactly three
// and nine numbers (std::runtime_error otherwise, before anything changes).
bool readStringEntry(const xercesc::DOMElement* parent, const std::wstring& name, std::wstring& value, bool report,
                     xercesc::DOMElement** entry = nullptr);
// The text as Latin-1, "?" for what has no Latin-1 byte.
bool readLatin1StringEntry(const xercesc::DOMElement* parent, const std::wstring& name, std::string& value,
                           bool report, xercesc::DOMElement** entry = nullptr);
bool readNumberEntry(const xercesc::DOMElement* parent, const std::wstring& name, double& value, bool report,
                     xercesc::DOMElement** entry = nullptr);
bool readVec3Entry(const xercesc::DOMElement* parent, const std::wstring& name, std::array<double, 3>& value,
                   bool report, xercesc::DOMElement** entry = nullptr);
// With `transpose` the i-th number goes to element (i % 3) * 3 + i / 3.
bool readMat33Entry(const xercesc::DOMElement* parent, const std::wstring& name, std::array<double, 9>& value,
                    bool report, bool transpose, xercesc::DOMElement** entry = nullptr);

// The shortest text of the float.
void setFloatAttribute(xercesc::DOMElement* element, const std::wstring& name, float value);
// Absent attribute: false, value untouched. Otherwise as the entry readers.
bool readStringAttribute(const xercesc::DOMElement* element, const std::wstring& name, std::wstring& value,
                         bool report);
bool readFloatAttribute(const xercesc::DOMElement* element, const std::wstring& name, float& value, bool report);

// The maximal runs of characters not in `separators`; no empty tokens.
std::vector<std::wstring> tokenize(const std::wstring& text, const wchar_t* separators);

// The project's number rule; the whole text must be the number (trailing blanks included).
// Failures throw std::invalid_argument, std::out_of_range or std::system_error with
// "failed to interpret \"<text>\" as a number of type float|double".
float parseFloat(const std::wstring& text);
double parseDouble(const std::wstring& text);

}  // namespace KORVELT::xml
