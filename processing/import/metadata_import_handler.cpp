// The metadata import handler.
#include "processing/import/metadata_import_handler.h"

#include <locale.h>
#include <time.h>

#include <utility>

#include "axf/document.h"
#include "axf/node_names.h"
#include "libs/base/string_conversion.h"
#include "processing/metadata/xml_metadata_definition.h"

namespace KORVELT::import {

namespace {

// These helpers name the alternative by index, so no implicit conversion between bool, integer and
// float can select a different one.
MetaDataValue boolValue(bool value) { return MetaDataValue(std::in_place_index<MetaDataValue::Boolean>, value); }
MetaDataValue intValue(std::int32_t value) {
    return MetaDataValue(std::in_place_index<MetaDataValue::Integer>, value);
}
// Decimals are held in single precision, so a double loses digits here: 0.1 is stored as roughly
// 0.100000001.
MetaDataValue floatValue(double value) {
    return MetaDataValue(std::in_place_index<MetaDataValue::Decimal>, static_cast<float>(value));
}
MetaDataValue textValue(const std::wstring& value) {
    return MetaDataValue(std::in_place_index<MetaDataValue::String>, value);
}

// The formatting must not follow the process locale, which Qt sets from the environment.
locale_t classicLocale() {
    // Created once, on the first call, and kept for the life of the process; initialisation of a
    // local static is thread-safe.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Empty when the ticks name no calendar time.
std::optional<std::wstring> timeText(std::int64_t ticks) {
    // Ten million ticks make a second and the division truncates toward zero, so 15,000,000 ticks
    // become second 1 and the text "1970-01-01T00:00:01Z".
    const auto seconds = static_cast<time_t>(ticks / 10000000);
    struct tm calendar {};
    // gmtime_r returns null when the year does not fit its int field, which very large tick counts
    // could otherwise carry into the text.
    if (::gmtime_r(&seconds, &calendar) == nullptr) return std::nullopt;
    char text[64];
    const std::size_t length = ::strftime_l(text, sizeof text, "%FT%TZ", &calendar, classicLocale());
    // strftime_l reports 0 when the text does not fit the buffer, whose contents are then
    // unspecified and must not be read.
    if (length == 0) return std::nullopt;
    return toWString(std::string(text, length));
}

// Sets the property, or removes every property of the name for an empty value.
bool place(axf::AxFDocEntry& entry, const std::wstring& name, const std::optional<MetaDataValue>& value) {
    if (value) return entry.setValue(name, *value, 0, false);
    entry.removeValue(name);
    return true;
}

}  // namespace

std::wstring toWString(const std::string& text) { return ov::latin1_to_wstring(text); }

MetaDataKey metaDataKey(Libraries::Materials::MetaData::EMetaDataKeyBase::value_type value) {
    MetaDataKey key;
    key.assign(value);
    return key;
}

// Both steps are virtual calls, so a subclass decides how a key maps to a name and where the value
// goes. The empty-name test comes first to keep an unmapped key from reaching setValue.
bool MetaDataImportCallback::setStringForKey(const MetaDataKey& key, const std::wstring& value) {
    const std::wstring name = propertyNameOfKey(key);
    return !name.empty() && setValue(name, value);
}

bool MetaDataImportCallback::setBoolForKey(const MetaDataKey& key, bool value) {
    const std::wstring name = propertyNameOfKey(key);
    return !name.empty() && setValue(name, value);
}

// The root entry is looked up once, here. It stays null when the definition, its document or the
// root is missing, or when the first child is of another kind, and every by-path setter then
// returns false.
MetaDataImportHandler::MetaDataImportHandler(AxFXmlMetaDataDefinition* definition_) : definition(definition_) {
    if (definition != nullptr && definition->document && definition->document->root != nullptr)
        rootEntry = dynamic_cast<axf::AxFDocEntry*>(definition->document->root->getChildAt(0, true));
}

// Wrapping the value in an optional selects the overload that does the work; passing the plain
// bool on would call this same method again. The other typed setters follow the same pattern.
bool MetaDataImportHandler::setValueAtPath(const std::string& path, bool value) {
    return setValueAtPath(path, std::optional<MetaDataValue>(boolValue(value)));
}

bool MetaDataImportHandler::setValueAtPath(const std::string& path, std::int32_t value) {
    return setValueAtPath(path, std::optional<MetaDataValue>(intValue(value)));
}

bool MetaDataImportHandler::setValueAtPath(const std::string& path, double value) {
    return setValueAtPath(path, std::optional<MetaDataValue>(floatValue(value)));
}

// Ticks without a calendar time return false before the setter is reached. Passing the empty
// result on would instead mean removal and would delete an existing value.
bool MetaDataImportHandler::setTimeAtPath(const std::string& path, std::int64_t ticks) {
    const std::optional<std::wstring> text = timeText(ticks);
    return text && setValueAtPath(path, std::optional<MetaDataValue>(textValue(*text)));
}

bool MetaDataImportHandler::setValueAtPath(const std::string& path, const std::wstring& value) {
    return setValueAtPath(path, std::optional<MetaDataValue>(textValue(value)));
}

// All by-path setters end here. The last component is the property name and those before it are
// nested entries below the root entry: for components A, B, C the walk goes to A, then B, and
// places property C there.
bool MetaDataImportHandler::setValueAtPath(const std::string& path, const std::optional<MetaDataValue>& value) {
    if (rootEntry == nullptr) return false;
    std::vector<std::string> components;
    axf::splitPath(path, components);
    if (components.empty()) return false;
    axf::AxFDocEntry* entry = rootEntry;
    // With a single component the loop does not run and the property lands on the root entry
    // itself. Missing intermediate entries are not created; the call fails instead.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        entry = dynamic_cast<axf::AxFDocEntry*>(entry->findChild(components[i]));
        if (entry == nullptr) return false;
    }
    return place(*entry, toWString(components.back()), value);
}

bool MetaDataImportHandler::setValue(const std::wstring& propertyName, std::int32_t value) {
    return setValue(propertyName, std::optional<MetaDataValue>(intValue(value)));
}

bool MetaDataImportHandler::setValue(const std::wstring& propertyName, bool value) {
    return setValue(propertyName, std::optional<MetaDataValue>(boolValue(value)));
}

bool MetaDataImportHandler::setValue(const std::wstring& propertyName, double value) {
    return setValue(propertyName, std::optional<MetaDataValue>(floatValue(value)));
}

bool MetaDataImportHandler::setTime(const std::wstring& propertyName, std::int64_t ticks) {
    const std::optional<std::wstring> text = timeText(ticks);
    return text && setValue(propertyName, std::optional<MetaDataValue>(textValue(*text)));
}

bool MetaDataImportHandler::setValue(const std::wstring& propertyName, const std::wstring& value) {
    return setValue(propertyName, std::optional<MetaDataValue>(textValue(value)));
}

// Without the pointer overloads a string literal would prefer the built-in pointer-to-bool
// conversion over std::wstring and be stored as true. A null pointer returns false and leaves the
// document unchanged.
bool MetaDataImportHandler::setValue(const std::wstring& propertyName, const wchar_t* value) {
    return value != nullptr && setValue(propertyName, std::wstring(value));
}

bool MetaDataImportHandler::setValue(const std::wstring& propertyName, const char* value) {
    return value != nullptr && setValue(propertyName, toWString(value));
}

// All by-name setters end here. The definition supplies both the entry that holds the property and
// the name used inside that entry, and both lookups must succeed before anything is changed. The
// root entry plays no part.
bool MetaDataImportHandler::setValue(const std::wstring& propertyName, const std::optional<MetaDataValue>& value) {
    axf::AxFDocEntry* entry = definition != nullptr ? definition->getEntry(propertyName) : nullptr;
    if (entry == nullptr) return false;
    const std::wstring name = definition->getPropertyName(propertyName);
    if (name.empty()) return false;
    return place(*entry, name, value);
}

// An unset key is looked up as empty text instead of being asked for its string.
std::wstring MetaDataImportHandler::propertyNameOfKey(const MetaDataKey& key) {
    return propertyNameOf(key.isSet() ? key.wstring() : std::wstring());
}

std::wstring MetaDataImportHandler::propertyNameOf(const std::wstring& keyText) {
    return definition != nullptr ? definition->getDedicatedPropertyId(keyText) : std::wstring();
}

// Identifiers keep their call order, and duplicates are kept too.
void MetaDataImportHandler::addToFirstList(const std::wstring& identifier) { firstList.push_back(identifier); }

void MetaDataImportHandler::addToSecondList(const std::wstring& identifier) { secondList.push_back(identifier); }

// Hands over both lists as they stand, so call it after the last identifier has been added.
void MetaDataImportHandler::applyDependencies() {
    if (definition != nullptr) definition->applyDependencies(rootEntry, firstList, secondList);
}

bool MetaDataImportHandler::writeToNode(axf::AxFBaseNode* node) {
    if (definition == nullptr || !definition->document) return false;
    return definition->document->writeToNode(node, true);
}

}  // namespace KORVELT::import
