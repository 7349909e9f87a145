// Collects one log channel's records while a test runs: adds a sink, enables the logging core
// that the processing loggers switch off, and undoes both at the end. Boost.Log stays in the
// source file, so the many tests that include this compile without its sink headers.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KORVELT::utils::test {

class LogCapture {
public:
    struct Line {
        std::wstring severity;
        std::wstring text;
    };

    // The channel's logger must exist before this, so that its switching the core off comes
    // first.
    explicit LogCapture(std::wstring channel);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    bool has(const std::wstring& severity, const std::wstring& text) const;
    int count(const std::wstring& text) const;
    // The lines whose text contains `text`.
    int countContaining(const std::wstring& text) const;
    // "severity: text" lines, for failure messages.
    std::string dump() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KORVELT::utils::test
