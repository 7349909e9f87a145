// The remote functions and notifications of the distribution protocol: one stateless class per
// function, naming its wire name and fixing its signature. The registry keys implementations by
// the wire name and the caller puts it into the Invocation packet.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "server/protocol/records.h"
#include "server/rpc/function.h"

namespace Distribution::Protocol {

using Uuid = boost::uuids::uuid;

#define OV_RPC_FUNCTION(Class, WireName, ...)                      \
    struct Class : Rpc::Function<__VA_ARGS__> {                    \
        static constexpr const char* wireName = WireName;          \
        const char* name() const override { return WireName; }     \
    };

// Node functions: served by every node.
OV_RPC_FUNCTION(GetNodeInformation, "GetNodeInformation", std::tuple<std::string, int, std::vector<std::string>>())
OV_RPC_FUNCTION(Ping, "Ping", int(int))

namespace Master {
OV_RPC_FUNCTION(AddProcessingJob, "MasterAddProcessingJob", Uuid(Uuid, JobParameters))
OV_RPC_FUNCTION(RemoveJob, "MasterRemoveJob", void(Uuid, Uuid))
OV_RPC_FUNCTION(StartJob, "MasterStartJob", void(Uuid, Uuid))
OV_RPC_FUNCTION(StopJob, "MasterStopJob", bool(Uuid, Uuid))
OV_RPC_FUNCTION(MoveJobInQueue, "MoveJobInQueue", void(Uuid, Uuid, int))
OV_RPC_FUNCTION(GetProcessingJobInformation, "GetProcessingJobInformation",
                std::shared_ptr<std::pair<Uuid, JobProgress>>(Uuid))
OV_RPC_FUNCTION(GetProcessingJobParameters, "GetProcessingJobParameters", std::shared_ptr<JobParameters>(Uuid))
OV_RPC_FUNCTION(GetAllProcessingJobInformation, "GetAllProcessingJobInformation",
                std::vector<std::tuple<Uuid, Uuid, JobProgress>>())
OV_RPC_FUNCTION(GetAllProcessingJobParameters, "GetAllProcessingJobParameters",
                std::vector<std::pair<Uuid, JobParameters>>())
OV_RPC_FUNCTION(GetAllLogMessages, "GetAllLogMessages", std::vector<LogMessage>(Uuid))
OV_RPC_FUNCTION(GetAllLogMessagesFromIndex, "GetAllLogMessagesFromIndex", std::vector<LogMessage>(Uuid, unsigned long long))
OV_RPC_FUNCTION(AddSlave, "AddSlave", void(const std::string&, unsigned short, unsigned short))
OV_RPC_FUNCTION(RemoveSlaveByHost, "RemoveSlaveByHost", bool(const std::string&, unsigned short))
OV_RPC_FUNCTION(RemoveSlaveByIdentifier, "RemoveSlaveByIdentifier", bool(Uuid))
OV_RPC_FUNCTION(GetAllSlaveInfo, "GetAllSlaveInfo", std::vector<SlaveInfo>())
OV_RPC_FUNCTION(GetSlaveTimeout, "GetSlaveTimeout", std::chrono::milliseconds())
OV_RPC_FUNCTION(SetSlaveTimeout, "SetSlaveTimeout", void(std::chrono::milliseconds))
OV_RPC_FUNCTION(GenerateEndpointIdentifier, "GenerateEndpointIdentifier", Uuid())

// Client notifications about the queue.
namespace Notifications {
OV_RPC_FUNCTION(JobAdded, "JobAdded", void(Uuid, Uuid, JobParameters))
OV_RPC_FUNCTION(JobRemoved, "JobRemoved", void(Uuid, Uuid))
OV_RPC_FUNCTION(JobStarted, "JobStarted", void(Uuid, Uuid))
OV_RPC_FUNCTION(JobStopped, "JobStopped", void(Uuid, Uuid, JobFinishType))
OV_RPC_FUNCTION(JobMoved, "JobMoved", void(Uuid, Uuid, int, int))
}  // namespace Notifications
}  // namespace Master

// Functions of a processing node, called by the server.
namespace Slave {
OV_RPC_FUNCTION(GetIdentifier, "SlaveGetIdentifier", Uuid())
OV_RPC_FUNCTION(GetHandshakeInfo, "SlaveGetHandshakeInfo", std::tuple<Uuid, int, Uuid, JobProgress>(std::string, Uuid))
OV_RPC_FUNCTION(GetCurrentJobDetails, "SlaveGetCurrentJobDetails",
                std::shared_ptr<std::tuple<Uuid, JobParameters, JobProgress, std::vector<LogMessage>>>())
OV_RPC_FUNCTION(StartProcessingJob, "SlaveStartProcessingJob", void(Uuid, JobParameters))
OV_RPC_FUNCTION(StopJob, "SlaveStopJob", void())
}  // namespace Slave

// Job notifications: the first uuid names the sender, the second the job.
namespace Notifications {
OV_RPC_FUNCTION(JobCannotBegin, "JobCannotBegin", void(Uuid, Uuid))
OV_RPC_FUNCTION(JobDidBegin, "JobDidBegin", void(Uuid, Uuid, const std::string&, int))
OV_RPC_FUNCTION(JobProgressDidChange, "JobProgressDidChange", void(Uuid, Uuid, double))
OV_RPC_FUNCTION(JobDidLogMessage, "JobDidLogMessage", void(Uuid, Uuid, unsigned long long, const LogMessage&))
OV_RPC_FUNCTION(JobDidLogMessages, "JobDidLogMessages",
                void(Uuid, Uuid, unsigned long long, const std::vector<LogMessage>&))
OV_RPC_FUNCTION(JobDidFinish, "JobDidFinish", void(Uuid, Uuid, JobFinishType))
OV_RPC_FUNCTION(JobDidUpdate, "JobDidUpdate", void(Uuid, Uuid))
}  // namespace Notifications

#undef OV_RPC_FUNCTION

}  // namespace Distribution::Protocol
