// A progress listener for tests: keeps every fraction and action text a loader reports, never
// cancels.
#pragma once

#include <string>
#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::utils::test {

class RecordingProgress : public utils::ProgressListener {
public:
    std::vector<double> fractions;
    std::vector<std::wstring> actions;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { fractions.push_back(fraction); }
    void setActionText(const std::wstring& text) override { actions.push_back(text); }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount::hardware(); }
};

}  // namespace KORVELT::utils::test
