// Reloading material descriptors on a background thread: a reload controller walks a list of
// descriptors, opens each one's file again and hands the fresh descriptors back in batches (at
// most one hand-over per 500 ms) with the descriptors they replace, publishing a status per item.
// The reload worker owns the control thread and the signals through which results leave it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "libs/backgroundtasks/control_thread.h"
#include "libs/backgroundtasks/controller.h"

namespace Libraries::Materials::Descriptor {
class MaterialDescriptor;
using MaterialDescriptorPtr = std::shared_ptr<MaterialDescriptor>;
using MaterialDescriptorListPtr = std::shared_ptr<std::vector<MaterialDescriptorPtr>>;
}  // namespace Libraries::Materials::Descriptor

namespace Libraries::Materials::Control {

// State 0: the controller has begun; 1: one item is about to be processed; 3: it has ended.
class ReloadStatus {
public:
    explicit ReloadStatus(std::int32_t state) : state(state) {}

    std::int32_t state;
    std::wstring path;       // state 1: the item's file or folder; empty when it has no file origin
    std::int32_t index = 0;  // state 1: position in the list
    std::int32_t count = 0;  // state 1: length of the list
};

using ReloadStatusPtr = std::shared_ptr<ReloadStatus>;

using ReloadStatusSignal = boost::signals2::signal<void(ReloadStatusPtr)>;
using ReloadResultsSignal = boost::signals2::signal<void(const void*, Descriptor::MaterialDescriptorListPtr,
                                                         Descriptor::MaterialDescriptorListPtr)>;

class ReloadController : public ov::backgroundtasks::Controller {
public:
    // The targets are the worker's signals, shared so that a controller that outlives the
    // worker's shutdown wait never reaches freed signals.
    ReloadController(const void* context, Descriptor::MaterialDescriptorListPtr descriptors, bool allowCatalog,
                     std::shared_ptr<ReloadResultsSignal> resultsTarget, std::shared_ptr<ReloadStatusSignal> statusTarget);
    ~ReloadController() override;

    // A fresh descriptor for `descriptor` read from its file, or null when none can be built.
    static Descriptor::MaterialDescriptorPtr reloadDescriptor(const Descriptor::MaterialDescriptorPtr& descriptor,
                                                              bool allowCatalog);

protected:
    void run() override;
    void disconnect() override {}

private:
    void add(Descriptor::MaterialDescriptorPtr result, std::int32_t position);
    void handOver();

    const void* context;
    Descriptor::MaterialDescriptorListPtr descriptors;
    bool allowCatalog;
    std::shared_ptr<ReloadResultsSignal> resultsTarget;
    std::shared_ptr<ReloadStatusSignal> statusTarget;
    Descriptor::MaterialDescriptorListPtr pendingBatch;
    std::int32_t batchStart = 0;
    // Steady time, started at construction: time spent queued counts towards the first batch.
    std::chrono::steady_clock::time_point batchTimer;
};

class ReloadWorker {
public:
    ReloadWorker();
    ReloadWorker(const ReloadWorker&) = delete;
    ReloadWorker& operator=(const ReloadWorker&) = delete;
    // Receivers are let go first, then the control thread shuts down; a controller still
    // running after that publishes to no one.
    ~ReloadWorker();

    // Queues a reload behind the earlier ones; returns at once.
    void reload(const void* context, Descriptor::MaterialDescriptorListPtr descriptors, bool allowCatalog);

private:
    std::shared_ptr<ReloadStatusSignal> statusSignal;
    std::shared_ptr<ReloadResultsSignal> resultsSignal;

public:
    ReloadStatusSignal& reloadStatus;
    ReloadResultsSignal& reloadResults;
    ov::backgroundtasks::ControlThread controlThread;
};

}  // namespace Libraries::Materials::Control
