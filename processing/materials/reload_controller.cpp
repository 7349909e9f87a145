/*
 * Re-reads the files behind a list of material descriptors on a control thread and publishes the
 * results in batches. The worker wraps each request in a controller, connects its begin and end
 * statuses and then enqueues it. The controller walks the list in order: it publishes a status,
 * rebuilds one descriptor according to its kind and adds the result, null or not, to the pending
 * batch. A batch leaves when the interval has passed or the walk ends, paired with the slice of
 * old descriptors at the same positions.
 */
#include "processing/materials/reload_controller.h"

#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/materials/material_origin.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Control {

using namespace Descriptor;
using Files::AxFMaterialHandler;

namespace {

constexpr std::chrono::milliseconds kReloadBatchInterval{500};

// Null descriptors are accepted because run() publishes a status before reloadDescriptor() gets to
// turn them down.
std::wstring fileOriginPath(const MaterialDescriptorPtr& descriptor) {
    if (!descriptor) return {};
    const auto origin = std::dynamic_pointer_cast<FileOrigin>(descriptor->origin);
    return origin ? origin->path : std::wstring();
}

// Each rule opens the file read-only with old versions accepted and closes it on return.
MaterialDescriptorPtr reloadSingle(const MaterialDescriptor& old, bool allowCatalog) {
    const auto origin = std::dynamic_pointer_cast<AxFFileMaterialOrigin>(old.origin);
    if (!origin) return {};
    AxFMaterialHandler handler(KORVELT::utils::toPath(origin->path), true, true);
    // A single descriptor can come back as a catalogue: with allowCatalog set, a file of 2
    // materials gives a catalogue, while a file of 1 still gives the material looked up by its
    // stored node name.
    if (allowCatalog && handler.materialCount() > 1) return handler.makeCatalogDescriptor();
    return handler.makeMaterialDescriptorByName(origin->nodeName);
}

MaterialDescriptorPtr reloadMultiLayered(const MaterialDescriptor& old) {
    const auto origin = std::dynamic_pointer_cast<AxFMultiLayeredFileOrigin>(old.origin);
    if (!origin) return {};
    AxFMaterialHandler handler(KORVELT::utils::toPath(origin->path), true, true);
    // The file decides, not the old kind: one that no longer counts as combined comes back as a
    // catalogue.
    if (handler.isCombinedMaterialFile()) return handler.makeMultiLayeredDescriptor();
    return handler.makeCatalogDescriptor();
}

MaterialDescriptorPtr reloadCatalog(const MaterialDescriptor& old) {
    const auto origin = std::dynamic_pointer_cast<AxFCatalogFileOrigin>(old.origin);
    if (!origin) return {};
    AxFMaterialHandler handler(KORVELT::utils::toPath(origin->path), true, true);
    // The count is tested first, so a file with 0 or 1 materials never reaches the catalogue
    // branch; from 2 on, a combined file is described with its layers and another one as a
    // catalogue.
    if (handler.materialCount() < 2) return handler.makeMaterialDescriptorByName(std::string());
    if (handler.isCombinedMaterialFile()) return handler.makeMultiLayeredDescriptor();
    return handler.makeCatalogDescriptor();
}

MaterialDescriptorPtr reloadFolder(const MaterialDescriptor& old) {
    const auto origin = std::dynamic_pointer_cast<FileOrigin>(old.origin);
    if (!origin) return {};
    return FileSystemFolderDescriptor::create(KORVELT::utils::toPath(origin->path));
}

}  // namespace

ReloadController::ReloadController(const void* context, MaterialDescriptorListPtr descriptors, bool allowCatalog,
                                   std::shared_ptr<ReloadResultsSignal> resultsTarget,
                                   std::shared_ptr<ReloadStatusSignal> statusTarget)
    : context(context),
      descriptors(std::move(descriptors)),
      allowCatalog(allowCatalog),
      resultsTarget(std::move(resultsTarget)),
      statusTarget(std::move(statusTarget)),
      batchTimer(std::chrono::steady_clock::now()) {}

ReloadController::~ReloadController() = default;

MaterialDescriptorPtr ReloadController::reloadDescriptor(const MaterialDescriptorPtr& descriptor, bool allowCatalog) {
    if (!descriptor) return {};
    // A file that is gone, unreadable or no AxF file gives no fresh descriptor; the pass goes on.
    try {
        // The old kind picks the origin type to look for; each helper returns null when the cast
        // to it fails.
        switch (descriptor->kind) {
            case 0:
            case 4:
            case 5:
                return reloadSingle(*descriptor, allowCatalog);
            case 3:
                return reloadMultiLayered(*descriptor);
            case 2:
                return reloadCatalog(*descriptor);
            case 7:
                return reloadFolder(*descriptor);
            default:
                return {};
        }
    } catch (...) {
        return {};
    }
}

void ReloadController::run() {
    const std::size_t size = descriptors ? descriptors->size() : 0;
    try {
        for (std::size_t i = 0;; ++i) {
            // Interruption is looked at between items, so a file being read is finished first.
            // Both ways out hand over what is pending; a null list has size 0 and leaves here with
            // no batch.
            if (isInterrupted() || i >= size) {
                handOver();
                return;
            }
            const MaterialDescriptorPtr old = (*descriptors)[i];
            auto status = std::make_shared<ReloadStatus>(1);
            status->path = fileOriginPath(old);
            status->index = static_cast<std::int32_t>(i);
            status->count = static_cast<std::int32_t>(size);
            (*statusTarget)(status);

            MaterialDescriptorPtr fresh = reloadDescriptor(old, allowCatalog);
            // The fresh descriptor gets its own copy of the old sync parameters instead of sharing
            // the object.
            if (fresh && old && old->syncParameters) {
                fresh->syncParameters = std::make_shared<MaterialSyncParameters>(*old->syncParameters);
            }
            // Null results are added too, because the batch is matched to the old descriptors by
            // position alone.
            add(std::move(fresh), static_cast<std::int32_t>(i));
        }
    } catch (...) {
        // A receiver threw: the pass ends and what was gathered since the last hand-over goes.
        pendingBatch.reset();
    }
}

void ReloadController::add(MaterialDescriptorPtr result, std::int32_t position) {
    // Positions arrive without gaps, so the first one places the whole batch: results for 4, 5 and
    // 6 have batchStart 4 and cover the old items from 4 up to, but not including, 7.
    if (!pendingBatch) {
        pendingBatch = std::make_shared<std::vector<MaterialDescriptorPtr>>();
        batchStart = position;
    }
    pendingBatch->push_back(std::move(result));
    if (std::chrono::steady_clock::now() - batchTimer >= kReloadBatchInterval) {
        handOver();
        // Restarted after the receivers return, so the time they take does not count towards the
        // next batch.
        batchTimer = std::chrono::steady_clock::now();
    }
}

void ReloadController::handOver() {
    // Taken out of the member before the receivers run: whichever way this returns, the next
    // result opens a new batch.
    MaterialDescriptorListPtr batch = std::move(pendingBatch);
    pendingBatch.reset();
    if (!batch || batch->empty()) return;
    const std::size_t start = static_cast<std::size_t>(batchStart);
    // The list is shared with the caller and may be shorter by now than when run() took its size;
    // a batch that reaches past its end is dropped.
    if (start + batch->size() > descriptors->size()) return;
    auto materialsToReload = std::make_shared<std::vector<MaterialDescriptorPtr>>(
        descriptors->begin() + static_cast<std::ptrdiff_t>(start),
        descriptors->begin() + static_cast<std::ptrdiff_t>(start + batch->size()));
    (*resultsTarget)(context, materialsToReload, batch);
}

// The two public references point into the shared signals, which are declared before them and so
// exist when they are bound.
ReloadWorker::ReloadWorker()
    : statusSignal(std::make_shared<ReloadStatusSignal>()),
      resultsSignal(std::make_shared<ReloadResultsSignal>()),
      reloadStatus(*statusSignal),
      reloadResults(*resultsSignal),
      controlThread("ReloadWorker") {}

ReloadWorker::~ReloadWorker() {
    statusSignal->disconnect_all_slots();
    resultsSignal->disconnect_all_slots();
}

void ReloadWorker::reload(const void* context, MaterialDescriptorListPtr descriptors, bool allowCatalog) {
    auto controller = std::make_shared<ReloadController>(context, std::move(descriptors), allowCatalog, resultsSignal,
                                                         statusSignal);
    // The slots hold the signals, not the worker.
    controller->willExecute.connect(
        [signal = statusSignal](ov::backgroundtasks::Controller&) { (*signal)(std::make_shared<ReloadStatus>(0)); });
    controller->didExecute.connect(
        [signal = statusSignal](ov::backgroundtasks::Controller&) { (*signal)(std::make_shared<ReloadStatus>(3)); });
    // Enqueued last, since the thread may start the controller at once and a slot connected later
    // could miss the beginning.
    controlThread.enqueueController(controller);
}

}  // namespace Libraries::Materials::Control
