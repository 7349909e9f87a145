// The interface of one post-processing step of a job's processing description. Processing
// nodes describe, check, execute and log steps through it; the server only holds, copies and
// archives them (see processing_step_archiving.h), so every step is a plain value behind a
// shared pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/base/localizable_string.h"

namespace ov {
class Logger;
}
namespace ov::serialization {
class Archiver;
class Unarchiver;
}  // namespace ov::serialization
namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::measurement::postprocessing {

class ProcessingStep {
public:
    // An empty record: it only marks where the step part of a derived record lies.
    static constexpr std::int32_t archiveVersion = 1;

    virtual ~ProcessingStep();

    // One line that says what the step does.
    virtual ov::LocalizableString getDescription() const = 0;
    // The step's share of the job's work, relative to the other steps.
    virtual std::uint64_t getEstimatedEffort() const = 0;
    // Runs the step on the calling thread until it is done or cancelled through the reporter;
    // throws on failure.
    virtual void execute(const KORVELT::utils::Progress& progress) const = 0;
    // Throws when the step cannot run.
    virtual void checkPreconditions() const = 0;
    // Writes one line that describes the step.
    virtual void logSummary(const ov::Logger& logger) const = 0;
    // Lines shown under the description; none by default.
    virtual std::vector<ov::LocalizableString> getDetails() const;
    virtual std::shared_ptr<ProcessingStep> clone() const = 0;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    ProcessingStep() = default;
    ProcessingStep(const ProcessingStep&) = default;
    ProcessingStep& operator=(const ProcessingStep&) = default;
};

}  // namespace KORVELT::measurement::postprocessing
