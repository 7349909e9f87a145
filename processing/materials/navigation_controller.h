// Navigation into one AxF file on a background thread: a navigation controller loads all
// materials of the file, or one chosen material, as descriptors, hands them back in batches (at
// most one hand-over per 500 ms), publishes a status per material and turns failures into error
// messages. The navigation worker owns the control thread and the signals through which results
// leave it; a new navigation stops the one before.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "libs/backgroundtasks/control_thread.h"
#include "libs/backgroundtasks/controller.h"
#include "processing/materials/error_message.h"
#include "processing/materials/reload_controller.h"

namespace Libraries::Materials::Control {

class NavigationRequest {
public:
    NavigationRequest(std::int32_t type, Descriptor::MaterialDescriptorPtr descriptor, Descriptor::MaterialDescriptorPtr target)
        : type(type), descriptor(std::move(descriptor)), target(std::move(target)) {}

    std::int32_t type;  // 0: every material of the file; 1: the target material; others: nothing
    Descriptor::MaterialDescriptorPtr descriptor;  // its file origin names the file
    Descriptor::MaterialDescriptorPtr target;
    bool silent = false;  // failures publish no error message
};

using NavigationRequestPtr = std::shared_ptr<NavigationRequest>;

// The same record as the reload status: state 0 begun, 1 before one material, 3 ended.
class NavigationStatus {
public:
    explicit NavigationStatus(std::int32_t state) : state(state) {}

    std::int32_t state;
    std::wstring path;
    std::int32_t index = 0;
    std::int32_t count = 0;
};

using NavigationStatusPtr = std::shared_ptr<NavigationStatus>;

using NavigationResultsSignal =
    boost::signals2::signal<void(NavigationRequestPtr, Descriptor::MaterialDescriptorListPtr, bool)>;
using NavigationStatusSignal = boost::signals2::signal<void(NavigationStatusPtr)>;
using NavigationErrorSignal = boost::signals2::signal<void(Libraries::Control::Messages::ErrorMessagePtr)>;

class NavigationController : public ov::backgroundtasks::Controller {
public:
    // The targets are the worker's signals, shared so that a controller that outlives the
    // worker's shutdown wait never reaches freed signals.
    NavigationController(NavigationRequestPtr request, std::shared_ptr<NavigationResultsSignal> resultsTarget,
                         std::shared_ptr<NavigationStatusSignal> statusTarget,
                         std::shared_ptr<NavigationErrorSignal> errorTarget);
    ~NavigationController() override;

protected:
    void run() override;
    void disconnect() override {}

private:
    void loadFile();
    void loadMaterial();
    void add(Descriptor::MaterialDescriptorPtr descriptor);
    void publishBatch();
    void reportError(std::exception_ptr error);

    NavigationRequestPtr request;
    std::shared_ptr<NavigationResultsSignal> resultsTarget;
    std::shared_ptr<NavigationStatusSignal> statusTarget;
    std::shared_ptr<NavigationErrorSignal> errorTarget;
    Descriptor::MaterialDescriptorListPtr pendingBatch;
    // Steady time, started at construction: time spent queued counts towards the first batch.
    std::chrono::steady_clock::time_point batchTimer;
    bool continued = false;
};

class NavigationWorker {
public:
    NavigationWorker();
    NavigationWorker(const NavigationWorker&) = delete;
    NavigationWorker& operator=(const NavigationWorker&) = delete;
    // Receivers are let go first, then the control thread shuts down; a controller still
    // running after that publishes to no one.
    ~NavigationWorker();

    // Stops the earlier navigations, then queues this one; returns at once.
    void navigate(NavigationRequestPtr request);

private:
    std::shared_ptr<NavigationResultsSignal> resultsSignal;
    std::shared_ptr<NavigationStatusSignal> statusSignal;
    std::shared_ptr<NavigationErrorSignal> errorSignal;

public:
    NavigationResultsSignal& navigationResults;
    NavigationStatusSignal& navigationStatus;
    NavigationErrorSignal& navigationError;
    ov::backgroundtasks::ControlThread controlThread;
};

}  // namespace Libraries::Materials::Control
