// A progress listener for tests that remembers every progress value and action text it is
// handed.
#pragma once

#include <string>
#include <vector>

#include "processing/utils/progress.h"

namespace KORVELT::utils::test {

class ProgressRecorder : public ProgressListener {
public:
    std::vector<double> values;
    std::vector<std::wstring> texts;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setActionText(const std::wstring& text) override { texts.push_back(text); }
    ThreadCount getThreadCount() override { return ThreadCount::hardware(); }
};

}  // namespace KORVELT::utils::test
