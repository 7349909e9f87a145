// Dependencies: the settings of other definitions that change with the value of one Boolean or
// Enumeration property, the source. Each listed source value has its list of dependents (its
// overrides, then the base definitions of what other values override); every other value, and
// no value, gets the fallback list.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/utf16_units.h"
#include "processing/metadata/metadata_definitions.h"

namespace Libraries::Materials::MetaData {

using DependentList = std::shared_ptr<std::vector<std::shared_ptr<AxFBaseDefinition>>>;

class AxFDependencyDefinition {
public:
    virtual ~AxFDependencyDefinition() = default;

    virtual std::vector<MetaDataValue> getSourceValues() const = 0;
    // The value's list; else the fallback list; else a new empty list.
    virtual DependentList getDependents(const std::optional<MetaDataValue>& value) const = 0;
    // False, storing nothing, for a value of the wrong kind; an earlier list of the value is replaced.
    virtual bool addSourceValue(const MetaDataValue& value, DependentList dependents) = 0;
    virtual void setAllDependents(DependentList dependents) = 0;
    // Searches the value lists only, not the fallback list.
    virtual bool hasDependent(const std::wstring& id) const = 0;
    virtual void clear() = 0;
    virtual std::shared_ptr<AxFDependencyDefinition> clone() const = 0;

    const std::shared_ptr<AxFPropertyDefinition>& getSource() const { return source; }

    std::shared_ptr<AxFPropertyDefinition> source;
    bool applyDefaultValues = false;

protected:
    explicit AxFDependencyDefinition(std::shared_ptr<AxFPropertyDefinition> source_) : source(std::move(source_)) {}
    AxFDependencyDefinition(const AxFDependencyDefinition&) = default;
};

// The value lists and fallback of one key type; the two dependencies differ in key and kind.
template <class Key, class Less>
class AxFKeyedDependency : public AxFDependencyDefinition {
public:
    std::vector<MetaDataValue> getSourceValues() const override {
        std::vector<MetaDataValue> values;
        for (const auto& entry : dependentsByValue) values.emplace_back(entry.first);
        return values;
    }
    DependentList getDependents(const std::optional<MetaDataValue>& value) const override {
        if (value && std::holds_alternative<Key>(*value)) {
            const auto found = dependentsByValue.find(std::get<Key>(*value));
            if (found != dependentsByValue.end()) return found->second;
        }
        if (allDependents) return allDependents;
        return std::make_shared<std::vector<std::shared_ptr<AxFBaseDefinition>>>();
    }
    bool addSourceValue(const MetaDataValue& value, DependentList dependents) override {
        if (!std::holds_alternative<Key>(value)) return false;
        dependentsByValue[std::get<Key>(value)] = std::move(dependents);
        return true;
    }
    void setAllDependents(DependentList dependents) override { allDependents = std::move(dependents); }
    bool hasDependent(const std::wstring& id) const override {
        for (const auto& entry : dependentsByValue)
            for (const auto& definition : *entry.second)
                if (definition->id == id) return true;
        return false;
    }
    void clear() override {
        dependentsByValue.clear();
        allDependents.reset();
    }

    std::map<Key, DependentList, Less> dependentsByValue;
    DependentList allDependents;

protected:
    using AxFDependencyDefinition::AxFDependencyDefinition;
    AxFKeyedDependency(const AxFKeyedDependency&) = default;
};

class AxFBoolDependency : public AxFKeyedDependency<bool, std::less<bool>> {
public:
    explicit AxFBoolDependency(std::shared_ptr<AxFPropertyDefinition> source);
    AxFBoolDependency(const AxFBoolDependency&) = default;
    using AxFKeyedDependency::addSourceValue;
    // Throws FileFormatException "Duplicate source value found in dependency ..." for a repeat.
    void addSourceValue(bool value, DependentList dependents);
    std::shared_ptr<AxFDependencyDefinition> clone() const override;
};

class AxFEnumerationDependency : public AxFKeyedDependency<std::wstring, ov::Utf16Less> {
public:
    explicit AxFEnumerationDependency(std::shared_ptr<AxFPropertyDefinition> source);
    AxFEnumerationDependency(const AxFEnumerationDependency&) = default;
    using AxFKeyedDependency::addSourceValue;
    // Throws FileFormatException "Duplicate source value ... found in dependency ..." for a repeat.
    void addSourceValue(const std::wstring& axfValue, DependentList dependents);
    std::shared_ptr<AxFDependencyDefinition> clone() const override;
};

}  // namespace Libraries::Materials::MetaData
