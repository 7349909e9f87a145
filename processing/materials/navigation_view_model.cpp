#include "processing/materials/navigation_view_model.h"

#include <algorithm>
#include <mutex>

#include "processing/materials/material_descriptor_stream.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Navigation {

using namespace Libraries::Materials::Descriptor;
using Control::NavigationRequest;
using Control::NavigationRequestPtr;
using Control::NavigationStatusPtr;
using Control::ReloadStatusPtr;

namespace {

void registerNavigationMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerMaterialDescriptorMetaTypes();
        qRegisterMetaType<NavigationRequestPtr>("Libraries::Materials::Control::NavigationRequestPtr");
        qRegisterMetaType<NavigationStatusPtr>("Libraries::Materials::Control::NavigationStatusPtr");
        qRegisterMetaType<ReloadStatusPtr>("Libraries::Materials::Control::ReloadStatusPtr");
    });
}

const FileOrigin* fileOriginOf(const MaterialDescriptorPtr& d) {
    return d ? dynamic_cast<const FileOrigin*>(d->origin.get()) : nullptr;
}

}  // namespace

NavigationViewModel::NavigationViewModel(QObject* parent) : QObject(parent) { registerNavigationMetaTypes(); }

NavigationViewModel::~NavigationViewModel() = default;

void NavigationViewModel::onNavigationMaterialsLoadedUI(NavigationRequestPtr navigationRequest,
                                                        MaterialDescriptorListPtr loadedMaterials, bool continued) {
    // Batches of a navigation to another location are late: drop them.
    if (!navigationRequest || !currentDescriptor || navigationRequest->descriptor != currentDescriptor) return;
    if (navigationRequest->type == 0 && !continued) {
        selectionList.selectMaterials({}, true);
        monitoredMaterials.clearMaterials();
        emit levelChanged(!currentDescriptor);
    }
    monitoredMaterials.setMaterials(loadedMaterials, false, false);
}

void NavigationViewModel::onNavigationStatusChangedUI(NavigationStatusPtr status) { emit navigationStatusChanged(status); }

void NavigationViewModel::onReloadStatusChangedUI(ReloadStatusPtr status) { emit reloadStatusChanged(status); }

void NavigationViewModel::onMaterialAddedToCatalogUI(MaterialDescriptorPtr material) {
    const FileOrigin* shown = fileOriginOf(currentDescriptor);
    const FileOrigin* added = fileOriginOf(material);
    if (!shown || !added || !navigationWorker) return;
    if (!KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(shown->path), KORVELT::utils::toPath(added->path))) return;
    auto request = std::make_shared<NavigationRequest>(1, currentDescriptor, material);
    request->silent = true;
    navigationWorker->navigate(request);
}

void NavigationViewModel::onMaterialsRenamed(MaterialDescriptorListPtr previousMaterials,
                                             MaterialDescriptorListPtr renamedMaterials) {
    if (!currentDescriptor || !previousMaterials || !renamedMaterials) return;
    const std::size_t n = std::min(previousMaterials->size(), renamedMaterials->size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!currentDescriptor->isEqual((*previousMaterials)[i].get())) continue;
        if ((*renamedMaterials)[i]) {
            currentDescriptor = (*renamedMaterials)[i];
            emit levelChanged(!currentDescriptor);
        }
        return;
    }
}

}  // namespace Libraries::Materials::Navigation
