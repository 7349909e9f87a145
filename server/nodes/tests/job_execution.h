// How the test processing node runs a job's step list: the steps of the wrapper, in order, on
// the calling thread, each summarised, checked and executed through the step interface, with
// their progress mapped into the whole job's fraction and their log lines and failures handed to
// whoever reports the job. The node turns these reports into job notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "postprocessing/processing_parameters_wrapper.h"
#include "server/protocol/records.h"

namespace Distribution::testing {

// The `kind` the node gives its log lines.
enum class LogKind : std::uint32_t {
    Information = 0,  // a step's summary and its own log lines
    Error = 1,        // the error that failed the job
};

class JobReport {
public:
    virtual ~JobReport() = default;
    // The whole job's fraction, 0 to 1.
    virtual void progressDidChange(double fraction) = 0;
    virtual void didLog(LogKind kind, const std::wstring& text) = 0;
    // Asked between steps and by the steps that poll for cancellation.
    virtual bool stopRequested() = 0;
};

// Runs every step: logSummary, checkPreconditions, then execute. Each step's share of the job is
// its estimated effort over the sum of all efforts (equal shares when they add up to 0). The
// first step that throws fails the job with the error's text logged; a stop requested before a
// step, or during one (the step ends its work and returns), aborts it. Never throws.
Protocol::JobFinishType executeSteps(
    const std::vector<Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper::StepPointer>& steps,
    JobReport& report);

}  // namespace Distribution::testing
