// How a material importer fills in the metadata document a definition file describes: values
// addressed by a path in the document or by the property name the file gives a metadata key,
// converted into document values and set, or removed when empty; plus the two identifier lists
// handed to the definition's dependency application at the end of the metadata stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "axf/document_value.h"
#include "axf/metadata_keys.h"

namespace axf {
class AxFBaseNode;
class AxFDocEntry;
}  // namespace axf

namespace KORVELT {
class AxFXmlMetaDataDefinition;
}

namespace KORVELT::import {

using MetaDataValue = axf::AxFDocValue;
using Libraries::Materials::MetaData::MetaDataKey;

// Every byte widened as a Latin-1 character.
std::wstring toWString(const std::string& text);

// The key of one enumerator, for the by-key setters.
MetaDataKey metaDataKey(Libraries::Materials::MetaData::EMetaDataKeyBase::value_type value);

// Setters return true when the value was set or removed, false when it has no place in the
// document; none throws for a missing entry or property. Times are 100-nanosecond ticks since
// 1970-01-01 UTC, stored as "%FT%TZ" texts in UTC.
class MetaDataImportCallback {
public:
    virtual bool setValueAtPath(const std::string& path, bool value) = 0;
    virtual bool setValueAtPath(const std::string& path, std::int32_t value) = 0;
    virtual bool setValueAtPath(const std::string& path, double value) = 0;
    virtual bool setTimeAtPath(const std::string& path, std::int64_t ticks) = 0;
    virtual bool setValueAtPath(const std::string& path, const std::wstring& value) = 0;
    // An empty value removes every property of the name.
    virtual bool setValueAtPath(const std::string& path, const std::optional<MetaDataValue>& value) = 0;
    virtual bool setValue(const std::wstring& propertyName, std::int32_t value) = 0;
    virtual bool setValue(const std::wstring& propertyName, bool value) = 0;
    virtual bool setValue(const std::wstring& propertyName, double value) = 0;
    virtual bool setTime(const std::wstring& propertyName, std::int64_t ticks) = 0;
    virtual bool setValue(const std::wstring& propertyName, const std::wstring& value) = 0;
    virtual bool setValue(const std::wstring& propertyName, const wchar_t* value) = 0;
    // Latin-1 bytes.
    virtual bool setValue(const std::wstring& propertyName, const char* value) = 0;
    virtual bool setValue(const std::wstring& propertyName, const std::optional<MetaDataValue>& value) = 0;
    // Empty when the definition file has no property for the key.
    virtual std::wstring propertyNameOfKey(const MetaDataKey& key) = 0;
    virtual std::wstring propertyNameOf(const std::wstring& keyText) = 0;
    virtual void addToFirstList(const std::wstring& identifier) = 0;
    virtual void addToSecondList(const std::wstring& identifier) = 0;

    // False, touching nothing, when the definition file has no property for the key.
    bool setStringForKey(const MetaDataKey& key, const std::wstring& value);
    bool setBoolForKey(const MetaDataKey& key, bool value);

protected:
    // A handler is a local object of the metadata stage, never deleted through this base.
    ~MetaDataImportCallback() = default;
};

class MetaDataImportHandler : public MetaDataImportCallback {
public:
    // The reader is not owned and must outlive the handler.
    explicit MetaDataImportHandler(AxFXmlMetaDataDefinition* definition);

    bool setValueAtPath(const std::string& path, bool value) override;
    bool setValueAtPath(const std::string& path, std::int32_t value) override;
    bool setValueAtPath(const std::string& path, double value) override;
    bool setTimeAtPath(const std::string& path, std::int64_t ticks) override;
    bool setValueAtPath(const std::string& path, const std::wstring& value) override;
    bool setValueAtPath(const std::string& path, const std::optional<MetaDataValue>& value) override;
    bool setValue(const std::wstring& propertyName, std::int32_t value) override;
    bool setValue(const std::wstring& propertyName, bool value) override;
    bool setValue(const std::wstring& propertyName, double value) override;
    bool setTime(const std::wstring& propertyName, std::int64_t ticks) override;
    bool setValue(const std::wstring& propertyName, const std::wstring& value) override;
    bool setValue(const std::wstring& propertyName, const wchar_t* value) override;
    bool setValue(const std::wstring& propertyName, const char* value) override;
    bool setValue(const std::wstring& propertyName, const std::optional<MetaDataValue>& value) override;
    std::wstring propertyNameOfKey(const MetaDataKey& key) override;
    std::wstring propertyNameOf(const std::wstring& keyText) override;
    void addToFirstList(const std::wstring& identifier) override;
    void addToSecondList(const std::wstring& identifier) override;

    // The first child of the reader's document root when it is an entry; null without one.
    axf::AxFDocEntry* getRootEntry() const { return rootEntry; }
    const std::vector<std::wstring>& getFirstList() const { return firstList; }
    const std::vector<std::wstring>& getSecondList() const { return secondList; }

    void applyDependencies();
    // The reader's document into the node, overwriting; false when the reader holds none.
    bool writeToNode(axf::AxFBaseNode* node);

private:
    AxFXmlMetaDataDefinition* definition;
    axf::AxFDocEntry* rootEntry = nullptr;
    std::vector<std::wstring> firstList;
    std::vector<std::wstring> secondList;
};

}  // namespace KORVELT::import
