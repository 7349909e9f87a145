// The one kind of a job's processing description: a name, the ordered steps and a path that
// travel with the job. The server stores, loads and forwards it through the archive only and
// never looks at its steps.
//
// Record, version 1: the empty processing-parameters record (int32 1, int32 0), the name as a
// wide string, the step count (uint64) and each step as a polymorphic pointer (null flag 0, type
// index, the step's record), then the path record. An empty wrapper is 48 bytes after its type
// index, with a body count of 40.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "libs/base/not_null.h"
#include "server/protocol/records.h"

namespace KORVELT::measurement::postprocessing {
class ProcessingStep;
}

namespace Libraries::Devices::Postprocessing::Distributed {

class ProcessingParametersWrapper : public Distribution::Protocol::ProcessingParameters {
public:
    using StepPointer = ov::not_null<std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>>;

    static constexpr std::int32_t archiveVersion = 1;

    ProcessingParametersWrapper();
    explicit ProcessingParametersWrapper(const ov::serialization::UnarchivingKey& key);
    ProcessingParametersWrapper(const ProcessingParametersWrapper&);
    ProcessingParametersWrapper& operator=(const ProcessingParametersWrapper&);
    ~ProcessingParametersWrapper() override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring name;
    std::vector<StepPointer> steps;  // in execution order
    boost::filesystem::path path;    // carried, never interpreted
};

// The strategy of the processing parameters: one type, the wrapper.
std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingParametersArchiving();

}  // namespace Libraries::Devices::Postprocessing::Distributed

namespace Libraries::Devices::Postprocessing {

// Adds, in this order, the strategies of the processing parameters (1 type), the generic steps
// (11) and the scanner steps (14). The order fixes the type indices: after the 14 packet, RPC
// and protocol error types of a connection the wrapper is 15, the generic steps 16 to 26 and the
// scanner steps 27 to 40; after the 5 protocol errors of the state file they are 6, 7 to 17 and
// 18 to 31.
void addProcessingArchiving(ov::serialization::CombinedArchiving& archiving);

}  // namespace Libraries::Devices::Postprocessing
