/*
 * Fills the per-value dependent lists of a Boolean or Enumeration source property; the typed
 * addSourceValue overloads refuse a repeated value, where the inherited overload replaces the
 * earlier list.
 */
#include "processing/metadata/metadata_dependencies.h"

#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {

using Libraries::Basics::Exceptions::FileFormatException;

AxFBoolDependency::AxFBoolDependency(std::shared_ptr<AxFPropertyDefinition> source_)
    : AxFKeyedDependency(std::move(source_)) {}

void AxFBoolDependency::addSourceValue(bool value, DependentList dependents) {
    // The test comes before the write, so a throw leaves the earlier list in place.
    if (dependentsByValue.count(value) != 0) {
        throw FileFormatException({}, L"Duplicate source value found in dependency \"" + source->id + L"\"");
    }
    dependentsByValue[value] = std::move(dependents);
}

std::shared_ptr<AxFDependencyDefinition> AxFBoolDependency::clone() const {
    // A memberwise copy: the clone has its own map, but shares the source and the list vectors
    // with the original, so an edit inside a list shows in both.
    return std::make_shared<AxFBoolDependency>(*this);
}

AxFEnumerationDependency::AxFEnumerationDependency(std::shared_ptr<AxFPropertyDefinition> source_)
    : AxFKeyedDependency(std::move(source_)) {}

void AxFEnumerationDependency::addSourceValue(const std::wstring& axfValue, DependentList dependents) {
    if (dependentsByValue.count(axfValue) != 0) {
        throw FileFormatException({}, L"Duplicate source value \"" + axfValue + L"\" found in dependency \"" +
                                          source->id + L"\"");
    }
    dependentsByValue[axfValue] = std::move(dependents);
}

std::shared_ptr<AxFDependencyDefinition> AxFEnumerationDependency::clone() const {
    return std::make_shared<AxFEnumerationDependency>(*this);
}

}  // namespace Libraries::Materials::MetaData
