// A progress listener for the step tests that remembers every progress value and action text it
// is handed.
#pragma once

#include <string>
#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting::test {

class ProgressRecorder : public KORVELT::utils::ProgressListener {
public:
    std::vector<double> values;
    std::vector<std::wstring> texts;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setActionText(const std::wstring& text) override { texts.push_back(text); }
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount::hardware(); }
};

}  // namespace KORVELT::fitting::svbrdffitting::test
