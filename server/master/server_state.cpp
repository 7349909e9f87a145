/*
 * Saves the master's identifier, job queue and node list to an archive and restores them in the
 * same order. Each read matches one write, so the two functions must change together, and both
 * sides need an archiver set up through addStateArchiving.
 */
#include "server/master/server_state.h"

#include <stdexcept>

#include "libs/serialization/polymorphic.h"
#include "server/master/job_queue.h"

namespace Distribution {

void addStateArchiving(ov::serialization::CombinedArchiving& target,
                       std::shared_ptr<const ov::serialization::ArchivingStrategy> nodeArchiving) {
    target.addStrategy(std::move(nodeArchiving));
    target.addStrategy(std::make_shared<ov::serialization::PolymorphicArchiving<JobQueue::QueueItem, std::tuple<JobData>>>());
}

void writeServerState(ov::serialization::Archiver& archiver, const boost::uuids::uuid& identifier,
                      const JobQueue& queue, const std::vector<Protocol::SlaveInfo>& nodes) {
    archiver.write(stateFormatNumber);
    archiver.write(identifier);
    const std::uint64_t start = archiver.beginRecord(1);
    queue.archive(archiver);
    archiver.endRecord(start);
    archiver.write(nodes);
}

void readServerState(ov::serialization::Unarchiver& unarchiver, boost::uuids::uuid& identifier, JobQueue& queue,
                     std::vector<Protocol::SlaveInfo>& nodes) {
    if (unarchiver.read<std::uint32_t>() != stateFormatNumber) throw std::runtime_error("Wrong version.");
    const auto readIdentifier = unarchiver.read<boost::uuids::uuid>();
    unarchiver.beginRecord(1);
    const std::uint64_t start = unarchiver.getBytesRead();
    queue.unarchive(unarchiver);
    unarchiver.endRecord(start);
    // If this read throws, the queue already holds the archived jobs, while the caller's
    // identifier and nodes are still the old ones.
    auto readNodes = unarchiver.read<std::vector<Protocol::SlaveInfo>>();
    // Only assignments remain from here, so identifier and nodes change together.
    identifier = readIdentifier;
    nodes = std::move(readNodes);
}

}  // namespace Distribution
