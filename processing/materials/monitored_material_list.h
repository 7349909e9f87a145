// A material list kept in step with its entries' files: it has the data monitor watch their
// folders, and updates, removes or reloads entries when files change or other parts of the
// application report deleted, converted or renamed materials. The slots are the user-interface
// ends of notifications from other threads and are meant to be invoked queued.
#pragma once

#include <string>

#include <QObject>

#include "processing/materials/material_descriptor.h"
#include "processing/materials/material_list.h"
#include "processing/materials/monitoring_tree.h"

namespace axf {
using AxFNodeName = std::string;
}

namespace Libraries::Materials::Control {
class ReloadWorker;
}

namespace Libraries::Materials::MaterialLists {

class MonitoredMaterialList : public QObject {
    Q_OBJECT

public:
    explicit MonitoredMaterialList(bool sorted = true, QObject* parent = nullptr);
    ~MonitoredMaterialList() override;

    void setReloadWorker(Control::ReloadWorker* worker) { reloadWorker = worker; }
    void setMaterials(Descriptor::MaterialDescriptorListPtr descriptors, bool clear, bool unique);
    void clearMaterials();

    const MaterialList& getMaterials() const { return materials; }
    MaterialList& getMaterials() { return materials; }

    // A combined material and the entry of its default material count as one material.
    static bool isSameMaterial(const Descriptor::MaterialDescriptorPtr& material,
                               const Descriptor::MaterialDescriptorPtr& candidate);
    static void renameClone(Descriptor::MaterialDescriptor& clone, const std::wstring& newDisplayName,
                            const std::string& newNodeName);

signals:
    void materialsRenamed(Libraries::Materials::Descriptor::MaterialDescriptorListPtr previousMaterials,
                          Libraries::Materials::Descriptor::MaterialDescriptorListPtr renamedMaterials);
    void materialsReloaded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);
    void materialsRemoved(Libraries::Materials::Descriptor::MaterialDescriptorListPtr removedMaterials);

protected slots:
    void onMaterialsDeletedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materials);
    void onMaterialConvertedUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material);
    void onMaterialRenamedUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material,
                             std::wstring newMaterialDisplayName, axf::AxFNodeName newMaterialNodeName);
    void onFileOrDirectoryChangedUI(Libraries::Monitoring::FileSystemMonitoringReportPtr report);
    void onMaterialsReloadedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materialsToReload,
                               Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);

private:
    void watchFoldersOf(const Descriptor::MaterialDescriptorListPtr& descriptors, bool replace);
    void updateWatchedFolders();
    void reload(const Descriptor::MaterialDescriptorListPtr& descriptors, bool allowCatalog);

    Control::ReloadWorker* reloadWorker = nullptr;
    MaterialList materials;
    bool sorted;
};

}  // namespace Libraries::Materials::MaterialLists
