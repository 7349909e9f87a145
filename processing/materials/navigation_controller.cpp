#include "processing/materials/navigation_controller.h"

#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/materials/material_origin.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Control {

using namespace Descriptor;
using Files::AxFMaterialHandler;
using Libraries::Basics::Exceptions::AxFException;

namespace {

constexpr std::chrono::milliseconds kNavigationBatchInterval{500};

template <class Origin>
std::shared_ptr<Origin> originOf(const MaterialDescriptorPtr& descriptor) {
    return descriptor ? std::dynamic_pointer_cast<Origin>(descriptor->origin) : nullptr;
}

}  // namespace

NavigationController::NavigationController(NavigationRequestPtr request, std::shared_ptr<NavigationResultsSignal> resultsTarget,
                                           std::shared_ptr<NavigationStatusSignal> statusTarget,
                                           std::shared_ptr<NavigationErrorSignal> errorTarget)
    : request(std::move(request)),
      resultsTarget(std::move(resultsTarget)),
      statusTarget(std::move(statusTarget)),
      errorTarget(std::move(errorTarget)),
      batchTimer(std::chrono::steady_clock::now()) {}

NavigationController::~NavigationController() = default;

void NavigationController::run() {
    if (request && request->type == 0) {
        loadFile();
    } else if (request && request->type == 1) {
        loadMaterial();
    }
    // A receiver that throws here leaves run; the control thread publishes its exception.
    publishBatch();
}

void NavigationController::loadFile() {
    const auto origin = originOf<FileOrigin>(request->descriptor);
    if (!origin) return;
    std::exception_ptr failure;
    try {
        const boost::filesystem::path path = KORVELT::utils::toPath(origin->path);
        AxFMaterialHandler handler(path, true, true);
        if (handler.isFormatUnsupported()) {
            failure = std::make_exception_ptr(AxFException(Libraries::Basics::Exceptions::AxFFormatNotSupported, path));
        } else {
            const std::vector<std::string> names = handler.listMaterialNames();
            for (std::size_t i = 0; i < names.size() && !isInterrupted(); ++i) {
                auto status = std::make_shared<NavigationStatus>(1);
                status->path = origin->path;
                status->index = static_cast<std::int32_t>(i);
                status->count = static_cast<std::int32_t>(names.size());
                (*statusTarget)(status);
                add(handler.makeMaterialDescriptorByName(names[i]));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportError(failure);
}

void NavigationController::loadMaterial() {
    const auto origin = originOf<FileOrigin>(request->descriptor);
    const auto targetOrigin = originOf<AxFFileMaterialOrigin>(request->target);
    if (!origin || !targetOrigin ||
        !KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(origin->path), KORVELT::utils::toPath(targetOrigin->path))) {
        return;
    }
    std::exception_ptr failure;
    try {
        const boost::filesystem::path path = KORVELT::utils::toPath(targetOrigin->path);
        AxFMaterialHandler handler(path, true, true);
        if (handler.isFormatUnsupported()) {
            failure = std::make_exception_ptr(AxFException(Libraries::Basics::Exceptions::AxFFormatNotSupported, path));
        } else {
            add(handler.makeMaterialDescriptorByName(targetOrigin->nodeName));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportError(failure);
}

void NavigationController::add(MaterialDescriptorPtr descriptor) {
    if (!descriptor) return;  // the name was not found
    if (!pendingBatch) pendingBatch = std::make_shared<std::vector<MaterialDescriptorPtr>>();
    pendingBatch->push_back(std::move(descriptor));
    if (std::chrono::steady_clock::now() - batchTimer >= kNavigationBatchInterval) {
        publishBatch();
        batchTimer = std::chrono::steady_clock::now();
    }
}

void NavigationController::publishBatch() {
    MaterialDescriptorListPtr batch = std::move(pendingBatch);
    pendingBatch.reset();
    if (!batch || batch->empty()) return;
    const bool wasContinued = continued;
    continued = true;
    (*resultsTarget)(request, batch, wasContinued);
}

void NavigationController::reportError(std::exception_ptr error) {
    if (request->silent) return;
    auto message = std::make_shared<Libraries::Control::Messages::ErrorMessage>(std::move(error), true, false, nullptr);
    (*errorTarget)(message);
    // Every error ends its loading already; the final hand-over still follows.
    if (message->cancelRequested) interrupt();
}

NavigationWorker::NavigationWorker()
    : resultsSignal(std::make_shared<NavigationResultsSignal>()),
      statusSignal(std::make_shared<NavigationStatusSignal>()),
      errorSignal(std::make_shared<NavigationErrorSignal>()),
      navigationResults(*resultsSignal),
      navigationStatus(*statusSignal),
      navigationError(*errorSignal),
      controlThread("NavigationWorker") {}

NavigationWorker::~NavigationWorker() {
    resultsSignal->disconnect_all_slots();
    statusSignal->disconnect_all_slots();
    errorSignal->disconnect_all_slots();
}

void NavigationWorker::navigate(NavigationRequestPtr request) {
    controlThread.stopAllControllers();
    auto controller = std::make_shared<NavigationController>(std::move(request), resultsSignal, statusSignal, errorSignal);
    // The slots hold the signal, not the worker.
    controller->willExecute.connect(
        [signal = statusSignal](ov::backgroundtasks::Controller&) { (*signal)(std::make_shared<NavigationStatus>(0)); });
    controller->didExecute.connect(
        [signal = statusSignal](ov::backgroundtasks::Controller&) { (*signal)(std::make_shared<NavigationStatus>(3)); });
    controlThread.enqueueController(controller);
}

}  // namespace Libraries::Materials::Control
