#include "processing/measurementexchange/tests/log_capture.h"

#include "processing/measurementexchange/cxf_adaptor.h"

namespace cxf_test {

// The logger is made first, so that its switching the core off comes before ours.
LogCapture::LogCapture() : capture_(((void)KORVELT::cxf::logger(), L"CxF")) {}

std::vector<std::wstring> LogCapture::records() const {
    std::vector<std::wstring> records;
    for (const auto& line : capture_.lines()) records.push_back(line.severity + L"|" + line.text);
    return records;
}

}  // namespace cxf_test
