// Collects the records of the "CxF" channel while a test runs.
#pragma once

#include <string>
#include <vector>

#include "processing/utils/tests/log_capture.h"

namespace cxf_test {

class LogCapture {
public:
    LogCapture();

    // "severity|message" of every "CxF" record so far, in order.
    std::vector<std::wstring> records() const;

private:
    KORVELT::utils::test::LogCapture capture_;
};

}  // namespace cxf_test
