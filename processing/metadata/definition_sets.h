// Definition sets: everything one metadata definition file defines (its identity, the AxF node
// of its metadata, the definition tree, dependencies and the definitions that serve the
// well-known metadata keys), the collection of the sets loaded from the definition folders, and
// the once-per-process loading of that collection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "processing/metadata/metadata_definitions.h"
#include "processing/metadata/metadata_dependencies.h"

namespace Libraries::Materials::MetaData {

class AxFMetaDataDefinitions {
public:
    AxFMetaDataDefinitions();
    AxFMetaDataDefinitions(const AxFMetaDataDefinitions&) = default;
    // Shares root, dependencies and dedicated definitions with `other`.
    AxFMetaDataDefinitions& operator=(const AxFMetaDataDefinitions&) = default;

    // Both throw FileFormatException (no file) for a second entry of the same key.
    void addDependency(const std::wstring& sourceId, std::shared_ptr<AxFDependencyDefinition> dependency);
    void addDedicatedDefinition(const EMetaDataKey& key, std::shared_ptr<AxFBaseDefinition> definition);

    // Null unless the key's entry is of that class.
    std::shared_ptr<AxFPropertyDefinition> getDedicatedProperty(const EMetaDataKey& key) const;
    std::shared_ptr<AxFListDefinition> getDedicatedList(const EMetaDataKey& key) const;

    std::wstring id;
    std::wstring displayName;
    std::string axfNode;  // escaped
    std::wstring xmlNode;
    std::wstring xmlEncoding = L"utf-8";
    // When the last owner lets the tree go, the links of its properties are cleared.
    std::shared_ptr<AxFGroupDefinition> root;
    std::map<std::wstring, std::shared_ptr<AxFDependencyDefinition>, ov::Utf16Less> dependencies;
    std::map<EMetaDataKey, std::shared_ptr<AxFBaseDefinition>> dedicatedProperties;
    std::string xmlText;    // the definition document again, as UTF-8
    std::wstring filePath;  // empty for a set read from text
};

class AxFMetaDataDefinitionSets {
public:
    // The same id or the same AxF node as a held set.
    bool contains(std::shared_ptr<AxFMetaDataDefinitions> set) const;
    // False, changing nothing, when contains() is true.
    bool add(std::shared_ptr<AxFMetaDataDefinitions> set);

    std::vector<std::shared_ptr<AxFMetaDataDefinitions>> sets;  // loading order
};

// The data root's "Data/AxF/Definitions", then "Definitions" in the per-user application data
// locations that Qt names, each folder once. Existence is not tested.
std::vector<boost::filesystem::path> findDefinitionFolders();

// Loads the sets of the definition folders on the first call (serialised; thread-safe) and
// returns that collection from then on. The first call throws ExceptionList with every error
// of the files, after the collection is stored; later calls never do.
std::shared_ptr<AxFMetaDataDefinitionSets> loadDefaultDefinitionSets();

}  // namespace Libraries::Materials::MetaData

namespace KORVELT::import {

// The number rule of ov::from_string for a float; a number only when the result is complete
// and without error.
ov::detail::from_string_result parseFloat(const std::wstring& text, float& out);

}  // namespace KORVELT::import
