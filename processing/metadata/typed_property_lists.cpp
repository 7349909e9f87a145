/*
 * Reads and writes named values kept as child elements of a DOM element, where the tag gives the
 * type and a name attribute identifies the entry. Writers reuse a matching entry or append one,
 * then store the value as text. Readers find the entry, convert its text, compare it with the
 * caller's variable and overwrite that variable. Their result is true only if the caller asked for
 * a report and the value changed, so false also covers a missing entry, which leaves the variable
 * as it was. Malformed numbers and wrong value counts throw.
 */
#include "processing/metadata/typed_property_lists.h"

#include <iomanip>
#include <list>
#include <sstream>
#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/uostringstream.h"
#include "libs/base/utf16_units.h"
#include "libs/measurement/data/text_conversion.h"
#include "processing/legacy/number_format_error.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::xml {

namespace {

// Each list names the tags accepted for one kind of value, in order of preference. Strings may be
// read from a mat33 entry but are not written into one: writing under such a name appends a string
// entry, which later reads find first because string precedes mat33.
constexpr const wchar_t* kStringTypes = L"string|float|vec3|int|bool";
constexpr const wchar_t* kStringReadTypes = L"string|float|vec3|int|bool|mat33";
constexpr const wchar_t* kNumberTypes = L"float|int|bool";
constexpr const wchar_t* kVec3Types = L"floats|vec3";
constexpr const wchar_t* kMat33Types = L"floats|mat33";

bool sameName(const std::wstring& a, const std::wstring& b) {
    return ov::utf16_equal(a, b, [](char16_t c) { return ov::ascii_upper(c); });
}

// NaN never equals itself, so it always reports a change.
bool changed(double before, double after) { return !(before == after); }

// Throws unless the whole text is a number: with "12abc" the conversion stops early, complete is
// false and the text is rejected. Callers trim surrounding blanks beforehand.
template <class T>
T parseNumber(const std::wstring& text) {
    T value{};
    const auto result = ov::from_string(text, value);
    if (!result.complete || result.ec != std::errc{}) {
        KORVELT::utils::throwNumberFormatError<T>(static_cast<int>(result.ec), ov::to_utf8(text));
    }
    return value;
}

// The tag is used only for a new entry. An existing one of any accepted type keeps its own, so
// writing a number to an int entry leaves it an int entry.
xercesc::DOMElement* findOrAppend(xercesc::DOMElement* parent, const std::wstring& name, const wchar_t* types,
                                  const wchar_t* tag) {
    xercesc::DOMElement* entry = findTypedEntry(parent, name, types);
    if (entry == nullptr) {
        entry = appendChildElement(parent, tag);
        setAttribute(entry, L"name", name);
    }
    return entry;
}

// Fills the optional out parameter even when nothing is found, so the caller then sees null and
// not an old pointer.
xercesc::DOMElement* lookUp(const xercesc::DOMElement* parent, const std::wstring& name, const wchar_t* types,
                            xercesc::DOMElement** entry) {
    xercesc::DOMElement* found = findTypedEntry(parent, name, types);
    if (entry != nullptr) *entry = found;
    return found;
}

template <std::size_t N>
bool readNumbers(const xercesc::DOMElement* found, std::array<double, N>& value, bool report, bool transpose,
                 const char* error) {
    const std::vector<std::wstring> tokens = tokenize(getValueText(found), L";");
    // Checked before the loop, so a wrong number of values leaves the caller's array untouched.
    if (tokens.size() != N) throw std::runtime_error(error);
    bool anyChange = false;
    for (std::size_t i = 0; i < N; ++i) {
        // Swaps row and column of a 3x3 matrix stored row by row: token 1 goes to (1 % 3) * 3 + 1
        // / 3 = 3, token 5 to 7, while 0, 4 and 8 stay. It makes sense only for nine values; the
        // vec3 reader passes false.
        const std::size_t target = transpose ? (i % 3) * 3 + i / 3 : i;
        const double number = parseDouble(trimmed(tokens[i]));
        // Compares against the slot that is about to be overwritten, so it has to come before the
        // assignment.
        anyChange |= changed(value[target], number);
        value[target] = number;
    }
    return report && anyChange;
}

}  // namespace

xercesc::DOMElement* findTypedEntry(const xercesc::DOMElement* parent, const std::wstring& name,
                                    const std::wstring& types) {
    // The type list is the outer loop, so its order outranks the position of entries: for
    // "string|float" a string entry is returned even if a float entry of the same name stands
    // before it. Names match regardless of ASCII case.
    for (const std::wstring& type : tokenize(types, L"|")) {
        std::list<xercesc::DOMElement*> entries;
        findChildElements(parent, entries, type);
        for (xercesc::DOMElement* entry : entries)
            if (sameName(getAttribute(entry, L"name", std::wstring()), name)) return entry;
    }
    return nullptr;
}

// A value attribute wins over the element's text: <float name="a" value="2">3</float> reads as 2.
std::wstring getValueText(const xercesc::DOMElement* entry) {
    if (hasAttribute(entry, L"value")) return toWString(entry->getAttribute(u"value"));
    return getText(entry, false);
}

// Writes to the place getValueText() reads from. Setting the text of an entry that has a value
// attribute would leave readers with the old value.
void setValueText(xercesc::DOMElement* entry, const std::wstring& text) {
    if (hasAttribute(entry, L"value")) {
        setAttribute(entry, L"value", text);
    } else {
        setText(entry, text);
    }
}

xercesc::DOMElement* writeStringEntry(xercesc::DOMElement* parent, const std::wstring& name, const std::wstring& value) {
    xercesc::DOMElement* entry = findOrAppend(parent, name, kStringTypes, L"string");
    setValueText(entry, value);
    return entry;
}

xercesc::DOMElement* writeNumberEntry(xercesc::DOMElement* parent, const std::wstring& name, double value) {
    xercesc::DOMElement* entry = findOrAppend(parent, name, kNumberTypes, L"float");
    setValueText(entry, ov::latin1_to_wstring(ov::toString(value)));
    return entry;
}

xercesc::DOMElement* writeVec3Entry(xercesc::DOMElement* parent, const std::wstring& name, double x, double y,
                                    double z) {
    xercesc::DOMElement* entry = findOrAppend(parent, name, kVec3Types, L"vec3");
    // A stream in the classic locale, not printf: Qt sets the process locale from the environment.
    base::UOStringStream text;
    // Keeps six decimals, so 0.1234567 is stored as 0.123457 and smaller differences are lost on
    // reading back.
    text << std::fixed << std::setprecision(6) << x << L';' << y << L';' << z;
    setValueText(entry, text.str());
    return entry;
}

xercesc::DOMElement* writeMat33Entry(xercesc::DOMElement* parent, const std::wstring& name,
                                     const std::array<double, 9>& value) {
    xercesc::DOMElement* entry = findOrAppend(parent, name, kMat33Types, L"mat33");
    base::UOStringStream text;
    // Writes the nine numbers in array order without transposing. Only the reader offers that, so
    // a caller who reads with transpose gets rows and columns exchanged compared with what was
    // written here.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i != 0) text << L';';
        text << ov::latin1_to_wstring(ov::toString(value[i]));
    }
    setValueText(entry, text.str());
    return entry;
}

bool readStringEntry(const xercesc::DOMElement* parent, const std::wstring& name, std::wstring& value, bool report,
                     xercesc::DOMElement** entry) {
    const xercesc::DOMElement* found = lookUp(parent, name, kStringReadTypes, entry);
    if (found == nullptr) return false;
    std::wstring text = getValueText(found);
    // The comparison must precede the move, which replaces the old value and empties the new text.
    const bool differs = text != value;
    value = std::move(text);
    return report && differs;
}

bool readLatin1StringEntry(const xercesc::DOMElement* parent, const std::wstring& name, std::string& value,
                           bool report, xercesc::DOMElement** entry) {
    const xercesc::DOMElement* found = lookUp(parent, name, kStringReadTypes, entry);
    if (found == nullptr) return false;
    // Converts first and compares in Latin-1, the form the caller holds, so a change is judged on
    // the converted text.
    std::string text = KORVELT::utils::toLatin1String(getValueText(found));
    const bool differs = text != value;
    value = std::move(text);
    return report && differs;
}

bool readNumberEntry(const xercesc::DOMElement* parent, const std::wstring& name, double& value, bool report,
                     xercesc::DOMElement** entry) {
    const xercesc::DOMElement* found = lookUp(parent, name, kNumberTypes, entry);
    if (found == nullptr) return false;
    const double number = parseDouble(trimmed(getValueText(found)));
    const bool differs = changed(value, number);
    value = number;
    return report && differs;
}

bool readVec3Entry(const xercesc::DOMElement* parent, const std::wstring& name, std::array<double, 3>& value,
                   bool report, xercesc::DOMElement** entry) {
    const xercesc::DOMElement* found = lookUp(parent, name, kVec3Types, entry);
    if (found == nullptr) return false;
    return readNumbers(found, value, report, false, "Entry for vec3 does not contain three values");
}

// The transpose flag applies to the comparison too: each number is checked against the slot it
// will occupy, not the one at its position in the text.
bool readMat33Entry(const xercesc::DOMElement* parent, const std::wstring& name, std::array<double, 9>& value,
                    bool report, bool transpose, xercesc::DOMElement** entry) {
    const xercesc::DOMElement* found = lookUp(parent, name, kMat33Types, entry);
    if (found == nullptr) return false;
    return readNumbers(found, value, report, transpose, "Entry for mat33 does not contain nine values");
}

void setFloatAttribute(xercesc::DOMElement* element, const std::wstring& name, float value) {
    setAttribute(element, name, ov::latin1_to_wstring(ov::toString(value)));
}

bool readStringAttribute(const xercesc::DOMElement* element, const std::wstring& name, std::wstring& value,
                         bool report) {
    if (!hasAttribute(element, name)) return false;
    std::wstring text = getAttribute(element, name, std::wstring());
    const bool differs = text != value;
    value = std::move(text);
    return report && differs;
}

bool readFloatAttribute(const xercesc::DOMElement* element, const std::wstring& name, float& value, bool report) {
    if (!hasAttribute(element, name)) return false;
    const float number = parseFloat(trimmed(getAttribute(element, name, std::wstring())));
    // Both floats widen to double without loss, so the shared comparison stays exact.
    const bool differs = changed(value, number);
    value = number;
    return report && differs;
}

// Splits both the type lists and the semicolon-separated numbers, so a change in how it splits
// affects entry lookup as well as vector and matrix reading.
std::vector<std::wstring> tokenize(const std::wstring& text, const wchar_t* separators) {
    return ov::measurement::splitString(text, separators);
}

float parseFloat(const std::wstring& text) { return parseNumber<float>(text); }

double parseDouble(const std::wstring& text) { return parseNumber<double>(text); }

}  // namespace KORVELT::xml
