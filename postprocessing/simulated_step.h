// Steps that exercise the processing chain without doing work: a wait of a configured number of
// seconds with progress and cancellation, a wait that fails at its end, and a step that already
// fails its precondition check.
#pragma once

#include <string>

#include "postprocessing/processing_step.h"

namespace Libraries::Devices::Postprocessing {

class SimulatedProcessingStep : public KORVELT::measurement::postprocessing::ProcessingStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    SimulatedProcessingStep() = default;
    SimulatedProcessingStep(std::wstring description, double duration);
    SimulatedProcessingStep(const SimulatedProcessingStep&) = default;
    ~SimulatedProcessingStep() override;

    // The stored description, without translation context.
    ov::LocalizableString getDescription() const override;
    // max(duration, 1) without its fraction (a NaN duration counts as 1), saturated at the
    // largest count.
    std::uint64_t getEstimatedEffort() const override;
    // Waits in sleeps of 100 ms on the steady clock until the duration has passed, reporting
    // elapsed / duration, then calls finishSimulation; a cancellation ends the wait normally.
    // A duration that is not a finite number is refused (PostprocessingException StepNotStarted)
    // instead of waiting for ever.
    void execute(const KORVELT::utils::Progress& progress) const override;
    void checkPreconditions() const override;
    void logSummary(const ov::Logger& logger) const override;
    std::vector<ov::LocalizableString> getDetails() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    // Called once the simulated time has passed; does nothing here.
    virtual void finishSimulation(double duration) const;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring description;
    double duration = 0.0;  // seconds
};

class FailingSimulatedProcessingStep : public SimulatedProcessingStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    using SimulatedProcessingStep::SimulatedProcessingStep;
    FailingSimulatedProcessingStep() = default;
    FailingSimulatedProcessingStep(const FailingSimulatedProcessingStep&) = default;

    std::vector<ov::LocalizableString> getDetails() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;
    // InternalException "Simulated processing step failed".
    void finishSimulation(double duration) const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
};

class UnmetPreconditionSimulatedProcessingStep : public FailingSimulatedProcessingStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    using FailingSimulatedProcessingStep::FailingSimulatedProcessingStep;
    UnmetPreconditionSimulatedProcessingStep() = default;
    UnmetPreconditionSimulatedProcessingStep(const UnmetPreconditionSimulatedProcessingStep&) = default;

    // InternalException "Simulated precondition failed".
    void checkPreconditions() const override;
    std::vector<ov::LocalizableString> getDetails() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
};

}  // namespace Libraries::Devices::Postprocessing
