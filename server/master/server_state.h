// The layout of the server state file: what the master writes and reads back before it starts.
//
//   uint32 format number 1 | uuid record of the server identifier | versioned record (version 1)
//   of the job queue | uint64 node count | one SlaveInfo record per node
//
// The strategies in force are the master node's whole archiving (protocol errors, then the kinds
// the application registered) followed by the queue items, so a file reads back only with the
// same registrations in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "libs/serialization/archiver.h"
#include "server/protocol/records.h"

namespace Distribution {

class JobQueue;

inline constexpr std::uint32_t stateFormatNumber = 1;

// Adds the state file's strategies to an archiver's or unarchiver's own combined strategy.
void addStateArchiving(ov::serialization::CombinedArchiving& target,
                       std::shared_ptr<const ov::serialization::ArchivingStrategy> nodeArchiving);

void writeServerState(ov::serialization::Archiver& archiver, const boost::uuids::uuid& identifier,
                      const JobQueue& queue, const std::vector<Protocol::SlaveInfo>& nodes);

// Raises std::runtime_error "Wrong version." for another format number, and the archive errors
// for damaged content. The queue is replaced only once its record was read whole; the identifier
// and the nodes are set only when everything was read.
void readServerState(ov::serialization::Unarchiver& unarchiver, boost::uuids::uuid& identifier, JobQueue& queue,
                     std::vector<Protocol::SlaveInfo>& nodes);

}  // namespace Distribution
