#include "processing/utils/timer.h"

#include <chrono>
#include <locale>
#include <ostream>
#include <sstream>

#include <boost/format.hpp>

namespace KORVELT::utils {

namespace {

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stand-in for clock(), which counts milliseconds of wall time on the original platform
// (on Linux it is CPU time and never serves elapsed time).
std::int64_t clockMilliseconds() {
    static const auto epoch = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count();
}

}  // namespace

void Timer::start() {
    startTicks_ = enabled_ ? nowNanoseconds() : -1;
    totalSeconds_ = 0.0;
}

void Timer::restart() { startTicks_ = nowNanoseconds(); }

double Timer::getElapsedSeconds() const {
    if (startTicks_ == -1) return 0.0;
    return static_cast<double>(nowNanoseconds() - startTicks_) / 1e9;
}

double Timer::getTotalSeconds() const { return getElapsedSeconds() + totalSeconds_; }

double Timer::stop() {
    totalSeconds_ += getElapsedSeconds();
    startTicks_ = -1;
    return totalSeconds_;
}

ClockTimer::ClockTimer(bool enabled) : enabled_(enabled) { start(); }

void ClockTimer::start() {
    startClock_ = enabled_ ? clockMilliseconds() : -1;
    offsetSeconds_ = 0.0;
}

double ClockTimer::elapsedSeconds() const {
    if (startClock_ == -1) return offsetSeconds_;
    return static_cast<double>(clockMilliseconds() - startClock_) / 1000.0 + offsetSeconds_;
}

TimingReport::TimingReport() {
    lapTimer_.start();
    totalTimer_.start();
}

void TimingReport::add(const std::string& name, double seconds) {
    if (durations_.find(name) == durations_.end()) order_.push_back(name);
    durations_[name] = seconds;
}

double TimingReport::stopAndReport(const std::string& name) {
    const double x = lapTimer_.stop();
    add(name, x);
    lapTimer_.start();
    lapTimer_.restart();
    return x;
}

double TimingReport::getSeconds(const std::string& name) const {
    const auto it = durations_.find(name);
    return it == durations_.end() ? -1.0 : it->second;
}

double TimingReport::stop() {
    totalTimer_.stop();
    return lapTimer_.stop();
}

void TimingReport::print(std::ostream& out, const std::string& prefix) const {
    auto line = [&](const std::string& name, double seconds) {
        boost::format format("%1% %|40t|%2%", std::locale::classic());
        format % name % formatSeconds(seconds);
        out << prefix << format.str() << std::endl;
    };
    for (const std::string& name : order_) line(name, getSeconds(name));
    line("Total", totalTimer_.getTotalSeconds());
}

std::string formatSeconds(double x) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(1);
    bool written = false;
    if (x > 3600) {
        const auto h = static_cast<std::int64_t>(x) / 3600;
        out << h << " h";
        x -= static_cast<double>(h * 3600);
        written = true;
    }
    if (x > 60) {
        if (written) out << ", ";
        const auto m = static_cast<std::int64_t>(x) / 60;
        out << m << " m";
        x -= static_cast<double>(m * 60);
        written = true;
    }
    if (x > 1) {
        if (written) out << ", ";
        const auto s = static_cast<std::int64_t>(x);
        out << s << " s";
        x -= static_cast<double>(s);
        out << ", ";
    } else if (written) {
        out << ", ";
    }
    out << std::fixed << x * 1000 << " ms";
    return out.str();
}

}  // namespace KORVELT::utils
