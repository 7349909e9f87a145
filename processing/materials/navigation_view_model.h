// The model behind a material browser that navigates into AxF files: the location shown, the
// navigations it starts on the navigation worker, the materials they load, and the statuses of
// navigations and reloads passed on to the view. The slots are the user-interface ends of the
// workers' notifications and are meant to be invoked queued.
#pragma once

#include <QObject>

#include "processing/materials/material_descriptor.h"
#include "processing/materials/material_list.h"
#include "processing/materials/monitored_material_list.h"
#include "processing/materials/navigation_controller.h"

namespace Libraries::Materials::Navigation {

class NavigationViewModel : public QObject {
    Q_OBJECT

public:
    explicit NavigationViewModel(QObject* parent = nullptr);
    ~NavigationViewModel() override;

    void setNavigationWorker(Control::NavigationWorker* worker) { navigationWorker = worker; }
    // The location shown; empty at the top level.
    void setCurrentDescriptor(Descriptor::MaterialDescriptorPtr descriptor) { currentDescriptor = std::move(descriptor); }
    const Descriptor::MaterialDescriptorPtr& getCurrentDescriptor() const { return currentDescriptor; }
    MaterialLists::MaterialList& getSelectionList() { return selectionList; }
    MaterialLists::MonitoredMaterialList& getMonitoredMaterials() { return monitoredMaterials; }

signals:
    void levelChanged(bool isTopLevelVisible);
    void navigationOptionsChanged(bool backwardNavigationEnabled, bool forwardNavigationEnabled, bool upNavigationEnabled);
    void navigationStatusChanged(Libraries::Materials::Control::NavigationStatusPtr status);
    void reloadStatusChanged(Libraries::Materials::Control::ReloadStatusPtr status);
    void materialCountChanged();
    void selectedMaterialsChanged();
    void materialsReloaded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);
    void materialsRemoved(Libraries::Materials::Descriptor::MaterialDescriptorListPtr removedMaterials);

protected slots:
    void onNavigationMaterialsLoadedUI(Libraries::Materials::Control::NavigationRequestPtr navigationRequest,
                                       Libraries::Materials::Descriptor::MaterialDescriptorListPtr loadedMaterials,
                                       bool continued);
    void onNavigationStatusChangedUI(Libraries::Materials::Control::NavigationStatusPtr status);
    void onReloadStatusChangedUI(Libraries::Materials::Control::ReloadStatusPtr status);
    void onMaterialAddedToCatalogUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material);
    void onMaterialsRenamed(Libraries::Materials::Descriptor::MaterialDescriptorListPtr previousMaterials,
                            Libraries::Materials::Descriptor::MaterialDescriptorListPtr renamedMaterials);

private:
    Control::NavigationWorker* navigationWorker = nullptr;
    MaterialLists::MaterialList selectionList;
    MaterialLists::MonitoredMaterialList monitoredMaterials;
    Descriptor::MaterialDescriptorPtr currentDescriptor;
};

}  // namespace Libraries::Materials::Navigation
