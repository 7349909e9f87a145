// A progress listener for the step tests that remembers every progress value it is handed.
#pragma once

#include <string>
#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting::test {

class ProgressRecorder : public KORVELT::utils::ProgressListener {
public:
    std::vector<double> values;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setActionText(const std::wstring&) override {}
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount::hardware(); }
};

}  // namespace KORVELT::fitting::svbrdffitting::test
