// The process-wide watcher of material folders. Material lists send it the folders they want
// watched; its thread "FileMonitoringThread" applies the requests to the folder monitoring tree,
// waits for changes, holds each report back for 200 ms so that bursts collapse, and emits it
// on fileOrDirectoryChanged (on that thread: listeners hand it to their own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>

#include "processing/materials/error_message.h"
#include "processing/materials/monitoring_tree.h"

namespace axf {
using AxFNodeName = std::string;
}

namespace Libraries::Monitoring {

namespace Descriptor {
class MonitorableDescriptor;
}
class MaterialsAboutToBeDeletedResults;

using PathPtr = std::shared_ptr<boost::filesystem::path>;
using PathListPtr = std::shared_ptr<std::vector<PathPtr>>;

class FileSystemMonitoringRequest {
public:
    FileSystemMonitoringRequest(PathListPtr paths, const void* owner, std::int32_t kind)
        : paths(std::move(paths)), owner(owner), kind(kind) {}

    PathListPtr paths;  // shared with the sender
    const void* owner;
    std::int32_t kind;  // 0: the owner's folders become these; 1: these are added
};

class DataMonitor {
    struct State;

public:
    using DescriptorPtr = std::shared_ptr<Descriptor::MonitorableDescriptor>;
    using DescriptorListPtr = std::shared_ptr<std::vector<DescriptorPtr>>;

    // The process's monitor, made (and its thread started) by the first call.
    static std::shared_ptr<DataMonitor> getInstance();

    DataMonitor(const DataMonitor&) = delete;
    DataMonitor& operator=(const DataMonitor&) = delete;
    // Stops the thread and waits for it, so that it never outlives the members it uses.
    ~DataMonitor();

    // Queued; takes effect in the thread's next pass. Any thread may call it.
    void requestMonitoring(const PathListPtr& paths, const void* owner, std::int32_t kind = 0);

    // Offered to listeners; the monitor itself emits only fileOrDirectoryChanged.
    boost::signals2::signal<void(DescriptorListPtr, bool, std::shared_ptr<MaterialsAboutToBeDeletedResults>)> materialsAboutToBeDeleted;
    boost::signals2::signal<void(DescriptorListPtr)> materialsDeleted;
    boost::signals2::signal<void(DescriptorPtr)> materialAdded;
    boost::signals2::signal<void(DescriptorPtr)> materialUpdated;
    boost::signals2::signal<void(DescriptorPtr, std::wstring, axf::AxFNodeName)> materialRenamed;
    boost::signals2::signal<void(PathPtr)> folderAdded;
    boost::signals2::signal<void(PathPtr)> folderRemoved;
    boost::signals2::signal<void(PathPtr)> folderUpdated;
    boost::signals2::signal<void(PathListPtr)> foldersRemoved;
    boost::signals2::signal<void(DescriptorPtr)> materialConverted;
    boost::signals2::signal<void(FileSystemMonitoringReportPtr)> fileOrDirectoryChanged;
    boost::signals2::signal<void(Control::Messages::ErrorMessagePtr)> errorOccurred;

private:
    DataMonitor();

    void doFileSystemMonitoring();
    void appendReports(const FileSystemMonitoringReportList& reports);
    void emitDueReports();
    void processRequests();
    void applyRequest(const FileSystemMonitoringRequest& request);
    void applySuppressions(FileSystemMonitoringReport& report);

    std::unique_ptr<State> state;
};

}  // namespace Libraries::Monitoring
