#include "postprocessing/simulated_step.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/postprocessing_exception.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"
#include "processing/utils/timer.h"

namespace Libraries::Devices::Postprocessing {

namespace {

constexpr const char* kSimulatedContext = "Libraries::Devices::Postprocessing::SimulatedProcessingStep";
constexpr const char* kFailingContext = "Libraries::Devices::Postprocessing::FailingSimulatedProcessingStep";
constexpr const char* kUnmetContext = "Libraries::Devices::Postprocessing::UnmetPreconditionSimulatedProcessingStep";

constexpr auto kPollInterval = std::chrono::milliseconds(100);

}  // namespace

SimulatedProcessingStep::SimulatedProcessingStep(std::wstring description_, double duration_)
    : description(std::move(description_)), duration(duration_) {}

SimulatedProcessingStep::~SimulatedProcessingStep() = default;

ov::LocalizableString SimulatedProcessingStep::getDescription() const { return ov::LocalizableString(description); }

std::uint64_t SimulatedProcessingStep::getEstimatedEffort() const {
    // 2^64 as a double: converting a value at or above it (or infinity) would be undefined.
    constexpr double kLimit = 18446744073709551616.0;
    if (!(duration > 1.0)) return 1;  // NaN included
    if (duration >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(duration);
}

void SimulatedProcessingStep::execute(const KORVELT::utils::Progress& progress) const {
    if (!std::isfinite(duration)) {
        throw PostprocessingException(StepNotStarted, getDescription().untranslated(),
                                      std::string("the simulated duration is not a finite number of seconds"));
    }
    // Wall time from the steady clock: a sleeping step uses no processor time.
    const KORVELT::utils::ClockTimer timer;
    ov::LocalizableString action(kSimulatedContext, "Simulate execution of step \"%1%\" for %2% seconds");
    action % getDescription() % duration;
    progress.setActionText(action);
    if (!progress.wasCanceled()) {
        for (;;) {
            const double elapsed = timer.elapsedSeconds();
            if (elapsed > duration) {
                finishSimulation(duration);
                progress.setProgress(1.0);
                progress.log(L"step finished");
                return;
            }
            // A duration of 0 is not divided by before its first millisecond has passed.
            progress.setProgress(duration > 0.0 ? elapsed / duration : 0.0);
            std::this_thread::sleep_for(kPollInterval);
            if (progress.wasCanceled()) break;
        }
    }
    progress.log(L"step was canceled");
}

void SimulatedProcessingStep::checkPreconditions() const {}

void SimulatedProcessingStep::logSummary(const ov::Logger& logger) const {
    logger.log(L"simulate execution of step \"" + getDescription().untranslated() + L"\" for " +
               detail::fixedText(duration) + L" seconds");
}

std::vector<ov::LocalizableString> SimulatedProcessingStep::getDetails() const {
    return {ov::LocalizableString(kSimulatedContext, "Wait")};
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> SimulatedProcessingStep::clone() const {
    return std::make_shared<SimulatedProcessingStep>(*this);
}

void SimulatedProcessingStep::finishSimulation(double) const {}

void SimulatedProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ProcessingStep>(*this);
    archiver.write(description).write(duration);
}

void SimulatedProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<ProcessingStep>(*this);
    unarchiver.read(description).read(duration);
}

std::vector<ov::LocalizableString> FailingSimulatedProcessingStep::getDetails() const {
    return {ov::LocalizableString(kFailingContext, "Wait"),
            ov::LocalizableString(kFailingContext, "Fail during Processing")};
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> FailingSimulatedProcessingStep::clone() const {
    return std::make_shared<FailingSimulatedProcessingStep>(*this);
}

void FailingSimulatedProcessingStep::finishSimulation(double) const {
    throw Libraries::Basics::Exceptions::InternalException(L"Simulated processing step failed");
}

void FailingSimulatedProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<SimulatedProcessingStep>(*this);
}

void FailingSimulatedProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<SimulatedProcessingStep>(*this);
}

void UnmetPreconditionSimulatedProcessingStep::checkPreconditions() const {
    throw Libraries::Basics::Exceptions::InternalException(L"Simulated precondition failed");
}

std::vector<ov::LocalizableString> UnmetPreconditionSimulatedProcessingStep::getDetails() const {
    return {ov::LocalizableString(kUnmetContext, "Fail on Precondition")};
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>
UnmetPreconditionSimulatedProcessingStep::clone() const {
    return std::make_shared<UnmetPreconditionSimulatedProcessingStep>(*this);
}

void UnmetPreconditionSimulatedProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FailingSimulatedProcessingStep>(*this);
}

void UnmetPreconditionSimulatedProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<FailingSimulatedProcessingStep>(*this);
}

}  // namespace Libraries::Devices::Postprocessing
