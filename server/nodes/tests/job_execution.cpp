#include "server/nodes/tests/job_execution.h"

#include <cmath>
#include <exception>

#include "libs/base/progress.h"
#include "postprocessing/processing_step.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"

namespace Distribution::testing {

namespace {

// One step's view of the job: its 0..1 lands in [done, done + share] of the job's total.
class StepListener : public KORVELT::utils::ProgressListener {
public:
    StepListener(JobReport& report, double done, double share, double total)
        : report_(report), done_(done), share_(share), total_(total) {}

    void log(const std::wstring& text) override { report_.didLog(LogKind::Information, text); }
    bool wasCanceled() override { return report_.stopRequested(); }
    void setProgress(double fraction) override {
        if (std::isnan(fraction)) return;
        // A step's own overshoot must not reach into the next step's share.
        fraction = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
        report_.progressDidChange((done_ + share_ * fraction) / total_);
    }
    // Action texts have no notification of their own.
    void setActionText(const std::wstring&) override {}
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount::hardware(); }

private:
    JobReport& report_;
    double done_;
    double share_;
    double total_;
};

std::wstring errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Libraries::Basics::Exceptions::Exception& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        return Libraries::Basics::utf8ToWString(e.what());
    } catch (...) {
        return L"Unknown exception";
    }
}

}  // namespace

Protocol::JobFinishType executeSteps(
    const std::vector<Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper::StepPointer>& steps,
    JobReport& report) {
    using Protocol::JobFinishType;
    // Efforts are summed as doubles: a sum of 64-bit counts may not fit 64 bits.
    std::vector<double> shares;
    double total = 0.0;
    try {
        for (const auto& step : steps) shares.push_back(static_cast<double>(step->getEstimatedEffort()));
        for (double share : shares) total += share;
    } catch (...) {
        report.didLog(LogKind::Error, errorText(std::current_exception()));
        return JobFinishType::Failed;
    }
    if (!(total > 0.0)) {
        shares.assign(shares.size(), 1.0);
        total = static_cast<double>(shares.size());
    }

    double done = 0.0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (report.stopRequested()) return JobFinishType::Aborted;
        StepListener listener(report, done, shares[i], total);
        try {
            steps[i]->logSummary(ov::Logger(&listener));
            steps[i]->checkPreconditions();
            steps[i]->execute(KORVELT::utils::Progress(&listener));
        } catch (...) {
            report.didLog(LogKind::Error, errorText(std::current_exception()));
            return JobFinishType::Failed;
        }
        if (report.stopRequested()) return JobFinishType::Aborted;
        // A step that never reported its end still completes its share.
        listener.setProgress(1.0);
        done += shares[i];
    }
    return JobFinishType::Succeeded;
}

}  // namespace Distribution::testing
