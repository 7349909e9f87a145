/*
 * Keeps a list of materials in step with their files. Folder requests go to the data monitor with
 * the list as their owner, and a report makes the list reload, remove or rename the entries at or
 * below the reported path. A reload is only handed to the worker here; the entries change when the
 * reloaded descriptors are delivered to their own slot. Slots that change the list do so first,
 * then renew the folder request where folders may differ, and emit last, so receivers find the new
 * state.
 */
#include "processing/materials/monitored_material_list.h"

#include <mutex>

#include "processing/materials/data_monitor.h"
#include "processing/materials/material_descriptor_stream.h"
#include "processing/materials/reload_controller.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::MaterialLists {

using namespace Libraries::Materials::Descriptor;
using Libraries::Monitoring::FileSystemMonitoringReportPtr;
namespace fs = boost::filesystem;

namespace {

void registerMonitoredListMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerMaterialDescriptorMetaTypes();
        qRegisterMetaType<FileSystemMonitoringReportPtr>("Libraries::Monitoring::FileSystemMonitoringReportPtr");
        qRegisterMetaType<std::wstring>("std::wstring");
        qRegisterMetaType<axf::AxFNodeName>("axf::AxFNodeName");
    });
}

MaterialDescriptorListPtr newList() { return std::make_shared<std::vector<MaterialDescriptorPtr>>(); }

// Gives the parent folder of each descriptor with a file origin, so /m/a.axf yields /m. Null
// descriptors and other origins are skipped, and two files in one folder yield it twice.
Monitoring::PathListPtr foldersOf(const std::vector<MaterialDescriptorPtr>& descriptors) {
    auto folders = std::make_shared<std::vector<Monitoring::PathPtr>>();
    for (const MaterialDescriptorPtr& d : descriptors) {
        const auto* file = d ? dynamic_cast<const FileOrigin*>(d->origin.get()) : nullptr;
        if (file) folders->push_back(std::make_shared<fs::path>(KORVELT::utils::toPath(file->path).parent_path()));
    }
    return folders;
}

// The path and node name of a material or combined-material origin.
const std::string* nodeNameOf(const MaterialOrigin* origin) {
    // The result points into the origin and is valid only while that origin lives and keeps its
    // type; null means that the origin has no node name.
    if (const auto* m = dynamic_cast<const AxFFileMaterialOrigin*>(origin)) return &m->nodeName;
    if (const auto* c = dynamic_cast<const AxFMultiLayeredFileOrigin*>(origin)) return &c->nodeName;
    return nullptr;
}

}  // namespace

MonitoredMaterialList::MonitoredMaterialList(bool sorted, QObject* parent) : QObject(parent), sorted(sorted) {
    registerMonitoredListMetaTypes();
}

MonitoredMaterialList::~MonitoredMaterialList() = default;

// The list must not be null. With replace, the folders stand for everything this list wants
// watched; otherwise they come on top of earlier requests.
void MonitoredMaterialList::watchFoldersOf(const MaterialDescriptorListPtr& descriptors, bool replace) {
    Monitoring::DataMonitor::getInstance()->requestMonitoring(foldersOf(*descriptors), this, replace ? 0 : 1);
}

// Builds the request from the entries as they are now, so it has to run after a change to the
// list; called before it, it would ask for the old folders.
void MonitoredMaterialList::updateWatchedFolders() {
    std::vector<MaterialDescriptorPtr> all;
    for (const MaterialListEntryPtr& entry : *materials.entries) all.push_back(entry->descriptor);
    Monitoring::DataMonitor::getInstance()->requestMonitoring(foldersOf(all), this, 0);
}

void MonitoredMaterialList::reload(const MaterialDescriptorListPtr& descriptors, bool allowCatalog) {
    // Without a worker the request is dropped. The list does not own the worker.
    if (reloadWorker) reloadWorker->reload(this, descriptors, allowCatalog);
}

void MonitoredMaterialList::setMaterials(MaterialDescriptorListPtr descriptors, bool clear, bool unique) {
    if (clear) materials.clear();
    const bool add = descriptors && !descriptors->empty();
    if (add) materials.addMaterials(descriptors, sorted, unique);
    // Clearing with a null or empty list still sends a request, an empty one that replaces the
    // folders watched before. Without clear, a null or empty list changes nothing.
    if (clear || add) watchFoldersOf(descriptors ? descriptors : newList(), clear);
}

void MonitoredMaterialList::clearMaterials() {
    materials.clear();
    updateWatchedFolders();
}

bool MonitoredMaterialList::isSameMaterial(const MaterialDescriptorPtr& material, const MaterialDescriptorPtr& candidate) {
    if (!material || !candidate) return false;
    if (candidate->isEqual(material.get())) return true;
    const MaterialOrigin* a = material->origin.get();
    const MaterialOrigin* b = candidate->origin.get();
    // Equality has failed, so only the mixed case is left: one side combined, the other a plain
    // material, in either order.
    const bool pair = (dynamic_cast<const AxFMultiLayeredFileOrigin*>(a) && dynamic_cast<const AxFFileMaterialOrigin*>(b)) ||
                      (dynamic_cast<const AxFFileMaterialOrigin*>(a) && dynamic_cast<const AxFMultiLayeredFileOrigin*>(b));
    if (!pair) return false;
    const auto* fa = dynamic_cast<const FileOrigin*>(a);
    const auto* fb = dynamic_cast<const FileOrigin*>(b);
    // The pair test guarantees that both origins have a node name, so the pointers can be
    // dereferenced. With the same file, nodes "red" and "red" match, while "red" and "blue" do
    // not.
    return KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(fa->path), KORVELT::utils::toPath(fb->path)) &&
           *nodeNameOf(a) == *nodeNameOf(b);
}

void MonitoredMaterialList::renameClone(MaterialDescriptor& clone, const std::wstring& newDisplayName,
                                        const std::string& newNodeName) {
    // The display name changes for any origin, the node name only for the two origin types that
    // have one.
    clone.name = newDisplayName;
    if (auto* m = dynamic_cast<AxFFileMaterialOrigin*>(clone.origin.get()))
        m->nodeName = newNodeName;
    else if (auto* c = dynamic_cast<AxFMultiLayeredFileOrigin*>(clone.origin.get()))
        c->nodeName = newNodeName;
}

void MonitoredMaterialList::onFileOrDirectoryChangedUI(FileSystemMonitoringReportPtr report) {
    if (!report || report->owners.count(this) == 0) return;
    const fs::path reported = KORVELT::utils::toPath(report->path);
    auto affected = newList();
    bool fileMatch = false;
    bool folderMatch = false;
    for (const MaterialListEntryPtr& entry : *materials.entries) {
        const MaterialDescriptorPtr& d = entry->descriptor;
        if (!d) continue;
        // The file test comes first and excludes the folder test, so an entry is collected once at
        // most.
        if (d->hasFilePath(reported)) {
            affected->push_back(d);
            fileMatch = true;
        } else if (d->isInFolder(reported)) {
            affected->push_back(d);
            folderMatch = true;
        }
    }
    if (affected->empty()) return;

    switch (report->kind) {
    case 1:
        // A changed folder alone reloads nothing. The monitoring tree adds such a report whenever
        // something directly in a watched folder is created, removed or renamed, and the files of
        // the other entries there are untouched.
        if (fileMatch) reload(affected, false);
        break;
    case 3:
        materials.removeMaterials(affected);
        updateWatchedFolders();
        emit materialsRemoved(affected);
        break;
    case 2: {
        const fs::path newPath = KORVELT::utils::toPath(report->newPath);
        auto renamed = newList();
        for (const MaterialDescriptorPtr& d : *affected) {
            // The entry's descriptor stays as it was and the clone takes the new path, so affected
            // and renamed pair old and new by position.
            auto clone = std::dynamic_pointer_cast<MaterialDescriptor>(d->clone());
            fs::path target = newPath;
            if (auto* file = dynamic_cast<FileOrigin*>(clone->origin.get())) {
                if (folderMatch) {
                    // The part of the entry's path below the renamed folder moves along.
                    const fs::path old = KORVELT::utils::toPath(file->path);
                    // Skips as many elements as the reported folder has, then appends the rest.
                    // With /m/old renamed to /m/new, the entry /m/old/sub/a.axf skips "/", "m" and
                    // "old" and becomes /m/new/sub/a.axf.
                    auto it = old.begin();
                    for (auto r = reported.begin(); r != reported.end() && it != old.end(); ++r) ++it;
                    for (; it != old.end(); ++it) target /= *it;
                }
                file->path = KORVELT::utils::pathToWString(target);
                // Names taken from the file follow it: kind 7 shows "paint.axf" in full, file
                // kinds 0 and 3 show "paint". Other entries keep their name.
                if (clone->kind == 7)
                    clone->name = KORVELT::utils::pathToWString(target.filename());
                else if (file->kind == 0 || file->kind == 3)
                    clone->name = KORVELT::utils::pathToWString(target.filename().stem());
            }
            renamed->push_back(clone);
        }
        materials.updateMaterials(affected, renamed, sorted);
        if (folderMatch) updateWatchedFolders();
        emit materialsRenamed(affected, renamed);
        break;
    }
    // Kind 0, a new file or folder, ends here, because the list holds only materials it was given.
    default:
        break;
    }
}

void MonitoredMaterialList::onMaterialConvertedUI(MaterialDescriptorPtr material) {
    auto collected = newList();
    for (const MaterialListEntryPtr& entry : *materials.entries) {
        // The list's own descriptors are collected, not the one passed in, so the worker gets
        // objects that are in the list.
        if (material && material->isEqual(entry->descriptor.get())) collected->push_back(entry->descriptor);
    }
    if (!collected->empty()) reload(collected, true);
}

void MonitoredMaterialList::onMaterialsDeletedUI(MaterialDescriptorListPtr given) {
    // Matches are gathered before the removal, since afterwards the entries could no longer be
    // found. The signal is emitted even when nothing matched.
    auto removed = newList();
    if (given) {
        for (const MaterialDescriptorPtr& material : *given) {
            for (const MaterialListEntryPtr& entry : *materials.entries) {
                if (material && material->isEqual(entry->descriptor.get())) removed->push_back(entry->descriptor);
            }
        }
    }
    materials.removeMaterials(given);
    updateWatchedFolders();
    emit materialsRemoved(removed);
}

void MonitoredMaterialList::onMaterialRenamedUI(MaterialDescriptorPtr material, std::wstring newMaterialDisplayName,
                                                axf::AxFNodeName newMaterialNodeName) {
    auto previous = newList();
    auto renamed = newList();
    for (const MaterialListEntryPtr& entry : *materials.entries) {
        // Both a combined material and the entry of its default material can match, so one rename
        // may change several entries. The file path stays, so the watched folders need no update.
        if (!isSameMaterial(material, entry->descriptor)) continue;
        previous->push_back(entry->descriptor);
        auto clone = std::dynamic_pointer_cast<MaterialDescriptor>(entry->descriptor->clone());
        renameClone(*clone, newMaterialDisplayName, newMaterialNodeName);
        renamed->push_back(clone);
    }
    if (previous->empty()) return;
    materials.updateMaterials(previous, renamed, sorted);
    emit materialsRenamed(previous, renamed);
}

void MonitoredMaterialList::onMaterialsReloadedUI(MaterialDescriptorListPtr materialsToReload,
                                                  MaterialDescriptorListPtr reloadedMaterials) {
    materials.updateMaterials(materialsToReload, reloadedMaterials, sorted);
    // Runs after the update because the request is built from the entries that are now in the
    // list.
    updateWatchedFolders();
    emit materialsReloaded(reloadedMaterials);
}

}  // namespace Libraries::Materials::MaterialLists
