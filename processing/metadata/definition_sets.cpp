#include "processing/metadata/definition_sets.h"

#include <mutex>

#include <QStandardPaths>
#include <QString>

#include "processing/metadata/definition_reader.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::ExceptionList;
using Libraries::Basics::Exceptions::FileFormatException;

namespace {

void clearLinks(AxFGroupDefinition& group) {
    for (const auto& property : group.properties) {
        property->linkedProperty.reset();
        if (auto* structure = dynamic_cast<AxFStructureDefinition*>(property.get()))
            for (const auto& member : structure->members) member->linkedProperty.reset();
    }
    for (const auto& child : group.groups) clearLinks(*child);
    for (const auto& list : group.lists)
        if (list->item) clearLinks(*list->item);
}

// Two properties may link to each other, and links are shared pointers: the last owner of a
// set's tree breaks the links so that such a pair is freed too (sets read from job parameters
// come and go with every job).
void deleteTree(AxFGroupDefinition* root) {
    clearLinks(*root);
    delete root;
}

}  // namespace

AxFMetaDataDefinitions::AxFMetaDataDefinitions() : root(new AxFGroupDefinition, deleteTree) { root->id = L"Root"; }

void AxFMetaDataDefinitions::addDependency(const std::wstring& sourceId,
                                           std::shared_ptr<AxFDependencyDefinition> dependency) {
    if (dependencies.count(sourceId) != 0) {
        throw FileFormatException({}, L"More than one dependencies defined for source value \"" + sourceId + L"\"");
    }
    dependencies.emplace(sourceId, std::move(dependency));
}

void AxFMetaDataDefinitions::addDedicatedDefinition(const EMetaDataKey& key,
                                                    std::shared_ptr<AxFBaseDefinition> definition) {
    if (definition == nullptr) return;
    if (dedicatedProperties.count(key) != 0) {
        throw FileFormatException({}, L"More than one dedicated property defined for enum " + getMetaDataKeyName(key));
    }
    dedicatedProperties.emplace(key, std::move(definition));
}

std::shared_ptr<AxFPropertyDefinition> AxFMetaDataDefinitions::getDedicatedProperty(const EMetaDataKey& key) const {
    const auto found = dedicatedProperties.find(key);
    return found == dedicatedProperties.end() ? nullptr : std::dynamic_pointer_cast<AxFPropertyDefinition>(found->second);
}

std::shared_ptr<AxFListDefinition> AxFMetaDataDefinitions::getDedicatedList(const EMetaDataKey& key) const {
    const auto found = dedicatedProperties.find(key);
    return found == dedicatedProperties.end() ? nullptr : std::dynamic_pointer_cast<AxFListDefinition>(found->second);
}

bool AxFMetaDataDefinitionSets::contains(std::shared_ptr<AxFMetaDataDefinitions> set) const {
    for (const auto& held : sets)
        if (held->id == set->id || held->axfNode == set->axfNode) return true;
    return false;
}

bool AxFMetaDataDefinitionSets::add(std::shared_ptr<AxFMetaDataDefinitions> set) {
    if (contains(set)) return false;
    sets.push_back(std::move(set));
    return true;
}

std::vector<fs::path> findDefinitionFolders() {
    std::vector<fs::path> folders;
    folders.push_back(fs::path(Libraries::Basics::relativeToDataRoot(L"Data/AxF").generic_string()) / "Definitions");
    // On Linux both locations are one folder; listing it twice would refuse each of its sets as
    // a duplicate of itself.
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty()) continue;
        const fs::path folder = fs::path(base.toStdString()) / "Definitions";
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

std::shared_ptr<AxFMetaDataDefinitionSets> loadDefaultDefinitionSets() {
    static std::mutex mutex;
    static std::shared_ptr<AxFMetaDataDefinitionSets> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded == nullptr) {
        AxFMetaDataDefinitionReader reader;
        std::shared_ptr<AxFMetaDataDefinitionSets> collection = reader.readFolders(findDefinitionFolders());
        loaded = collection;
        std::vector<std::exception_ptr> errors = reader.errors();
        if (!errors.empty()) throw ExceptionList(std::move(errors));
    }
    return loaded;
}

}  // namespace Libraries::Materials::MetaData

namespace KORVELT::import {

ov::detail::from_string_result parseFloat(const std::wstring& text, float& out) { return ov::from_string(text, out); }

}  // namespace KORVELT::import
