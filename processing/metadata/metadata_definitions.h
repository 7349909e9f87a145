// The metadata definitions: which properties a material's metadata may hold, with their data
// types, limits, defaults and display texts, grouped into groups, lists and structures, and
// where in the material's metadata node each value lives. Definition files fill them (see
// definition_reader.h); the metadata writer places typed values through them.
//
// Definitions are always shared: children, members, values and links are shared pointers that
// clones keep pointing at, never copies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "axf/document_value.h"
#include "axf/metadata_keys.h"

namespace axf {
class AxFDocument;
using AxFNodeName = std::string;  // escaped with escapeNodeName
}  // namespace axf

namespace Libraries::Materials::MetaData {

using MetaDataValue = axf::AxFDocValue;
using EMetaDataKey = MetaDataKey;

// Paths are never changed in place, so clones and every fresh definition share them.
using AxFNodePath = std::shared_ptr<const std::vector<axf::AxFNodeName>>;
// The one empty path every new definition starts with.
const AxFNodePath& sharedEmptyPath();

class AxFBaseDefinition {
public:
    virtual ~AxFBaseDefinition() = default;

    virtual const std::wstring& getDisplayName() const;
    virtual std::shared_ptr<AxFBaseDefinition> clone() const = 0;
    // Fills what this one leaves empty or unset from `other` (a linked property).
    virtual void inheritFrom(const AxFBaseDefinition& other);
    // Takes what `other` sets (a dependency's override).
    virtual void overrideFrom(const AxFBaseDefinition& other);

    std::wstring id;
    std::wstring displayName;
    std::optional<bool> visible;
    bool dependencyOverride = false;

protected:
    AxFBaseDefinition() = default;
    AxFBaseDefinition(const AxFBaseDefinition&) = default;
};

class AxFPropertyDefinition : public AxFBaseDefinition {
public:
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    virtual std::optional<MetaDataValue> getDefaultValue() const = 0;

    void setAxFNodePath(const std::vector<axf::AxFNodeName>& path);
    const std::vector<axf::AxFNodeName>& getAxFNodePath() const { return *axfNodePath; }
    const std::wstring& getAxFProperty() const { return axfProperty; }
    // axfProperty escaped as a node name: the dataset that holds a dedicated property's value.
    std::string getAxFPropertyNodeName() const;

    std::wstring description;
    AxFNodePath axfNodePath = sharedEmptyPath();
    std::wstring axfProperty;
    const DataType dataType;
    std::optional<bool> required;
    std::optional<bool> editable;
    std::optional<bool> pelmoApproval = false;
    bool searchable = false;
    std::shared_ptr<AxFPropertyDefinition> linkedProperty;

protected:
    explicit AxFPropertyDefinition(DataType type) : dataType(type) {}
    AxFPropertyDefinition(const AxFPropertyDefinition&) = default;
};

class AxFStringDefinition : public AxFPropertyDefinition {
public:
    AxFStringDefinition() : AxFPropertyDefinition(DataType::String) {}
    AxFStringDefinition(const AxFStringDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    std::optional<MetaDataValue> getDefaultValue() const override;
    void setDefaultValue(const std::optional<std::wstring>& value) { defaultValue = value; }

    std::optional<std::wstring> defaultValue;
    std::optional<std::int32_t> minLength;
    std::optional<std::int32_t> maxLength;
};

class AxFDateTimeDefinition : public AxFPropertyDefinition {
public:
    AxFDateTimeDefinition() : AxFPropertyDefinition(DataType::DateTime) {}
    AxFDateTimeDefinition(const AxFDateTimeDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    // Always empty: using the current time is no stored value.
    std::optional<MetaDataValue> getDefaultValue() const override { return std::nullopt; }

    bool useCurrentAsDefault = false;
};

class AxFBoolDefinition : public AxFPropertyDefinition {
public:
    AxFBoolDefinition() : AxFPropertyDefinition(DataType::Boolean) {}
    AxFBoolDefinition(const AxFBoolDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    std::optional<MetaDataValue> getDefaultValue() const override;

    std::optional<bool> defaultValue;
    std::wstring falseText;
    std::wstring trueText;
};

class AxFIntDefinition : public AxFPropertyDefinition {
public:
    AxFIntDefinition() : AxFPropertyDefinition(DataType::Integer) {}
    AxFIntDefinition(const AxFIntDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    std::optional<MetaDataValue> getDefaultValue() const override;

    std::optional<std::int32_t> minValue;
    std::optional<std::int32_t> maxValue;
    std::optional<std::int32_t> defaultValue;
    std::int32_t stepSize = 1;
};

class AxFFloatDefinition : public AxFPropertyDefinition {
public:
    AxFFloatDefinition() : AxFPropertyDefinition(DataType::Decimal) {}
    AxFFloatDefinition(const AxFFloatDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    std::optional<MetaDataValue> getDefaultValue() const override;

    std::optional<float> minValue;
    std::optional<float> maxValue;
    std::optional<float> defaultValue;
    std::int32_t decimals = 2;
    float stepSize = 1.0f;
};

class AxFEnumerationValue {
public:
    virtual ~AxFEnumerationValue() = default;
    void setDisplayName(const std::wstring& text) { displayName = text; }
    void setAxFValue(const std::wstring& text) { axfValue = text; }

    std::wstring displayName;
    std::wstring axfValue;  // stored in files; what defaults and dependencies compare
};

class AxFEnumerationDefinition : public AxFPropertyDefinition {
public:
    AxFEnumerationDefinition() : AxFPropertyDefinition(DataType::Enumeration) {}
    AxFEnumerationDefinition(const AxFEnumerationDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    void inheritFrom(const AxFBaseDefinition& other) override;
    void overrideFrom(const AxFBaseDefinition& other) override;
    std::optional<MetaDataValue> getDefaultValue() const override;

    // Case-sensitive.
    bool hasValue(const std::wstring& axfValue) const;
    void setDefaultValue(const std::optional<std::wstring>& value) { defaultValue = value; }

    std::optional<std::wstring> defaultValue;
    std::vector<std::shared_ptr<AxFEnumerationValue>> values;  // file order, repeats allowed
};

class AxFStructureDefinition : public AxFPropertyDefinition {
public:
    AxFStructureDefinition() : AxFPropertyDefinition(DataType::Structure) {}
    AxFStructureDefinition(const AxFStructureDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;
    std::optional<MetaDataValue> getDefaultValue() const override { return std::nullopt; }

    std::optional<std::wstring> unitId;
    std::vector<std::shared_ptr<AxFPropertyDefinition>> members;
};

class AxFListDefinition;

class AxFGroupDefinition : public AxFBaseDefinition {
public:
    AxFGroupDefinition() = default;
    AxFGroupDefinition(const AxFGroupDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;

    void setAxFNodePath(const std::vector<axf::AxFNodeName>& path);
    // Keeps the order of the rest.
    void removeProperties(std::set<std::shared_ptr<AxFPropertyDefinition>> remove);

    std::vector<std::shared_ptr<AxFGroupDefinition>> groups;
    std::vector<std::shared_ptr<AxFListDefinition>> lists;
    std::vector<std::shared_ptr<AxFPropertyDefinition>> properties;  // structures too
    AxFNodePath axfNodePath = sharedEmptyPath();
};

class AxFListItemDefinition : public AxFGroupDefinition {
public:
    AxFListItemDefinition() = default;
    AxFListItemDefinition(const AxFListItemDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;

    std::shared_ptr<AxFPropertyDefinition> defaultProperty;
};

class AxFListDefinition : public AxFBaseDefinition {
public:
    AxFListDefinition() = default;
    AxFListDefinition(const AxFListDefinition&) = default;
    std::shared_ptr<AxFBaseDefinition> clone() const override;

    void setAxFNodePath(const std::vector<axf::AxFNodeName>& path);

    AxFNodePath axfNodePath = sharedEmptyPath();
    std::shared_ptr<AxFListItemDefinition> item;
};

// Puts `value` where the definition says, below the document's root entry. An absent value
// with `overwrite` removes a stored one; without `overwrite` a stored value stays. Throws
// InternalException when the document has no root entry or an entry cannot be added.
void writePropertyValue(std::shared_ptr<axf::AxFDocument> document, const AxFPropertyDefinition* definition,
                        const std::optional<MetaDataValue>& value, bool overwrite);

}  // namespace Libraries::Materials::MetaData
