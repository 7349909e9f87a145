// Timing of processing stages: a wall-clock stopwatch that accumulates runs, a millisecond
// clock timer for the simulated steps, and a report that collects named durations in the order
// they first occur and prints them as an aligned table with a "Total" line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace KORVELT::utils {

// Wall time from the monotonic clock. Not running until started.
class Timer {
public:
    explicit Timer(bool enabled = true) : enabled_(enabled) {}

    // Runs from now with a total of 0; a disabled timer does not run (and so measures 0).
    void start();
    // Runs from now, also when disabled; the total of earlier runs stays.
    void restart();
    double getElapsedSeconds() const;
    double getTotalSeconds() const;
    // Adds the current run to the total, stops, and returns the total.
    double stop();

    bool isEnabled() const { return enabled_; }

private:
    std::int64_t startTicks_ = -1;  // nanoseconds of the monotonic clock; -1 while not running
    double totalSeconds_ = 0.0;
    bool enabled_;
};

// Milliseconds since the process's first timer reading; started on construction.
class ClockTimer {
public:
    explicit ClockTimer(bool enabled = true);

    void start();
    double elapsedSeconds() const;

private:
    std::int64_t startClock_ = -1;  // -1 when disabled
    double offsetSeconds_ = 0.0;
    bool enabled_;
};

class TimingReport {
public:
    // Both timers run from now, the lap timer started first.
    TimingReport();

    // A later value for a known name replaces the earlier one; the name keeps its position.
    void add(const std::string& name, double seconds);
    // Records the current lap under the name and starts the next lap; returns the lap.
    double stopAndReport(const std::string& name);
    // -1 for a name never added.
    double getSeconds(const std::string& name) const;
    // Stops the total and the lap timer; returns the lap timer's total.
    double stop();
    // One line per name, prefixed, durations aligned at column 40, then the "Total" line.
    void print(std::ostream& out, const std::string& prefix) const;

private:
    std::map<std::string, double> durations_;
    std::vector<std::string> order_;
    Timer lapTimer_;
    Timer totalTimer_;
};

// "1 h, 2 m, 5 s, 500.0 ms"; each unit appears only when the remainder is strictly above it.
std::string formatSeconds(double seconds);

}  // namespace KORVELT::utils
