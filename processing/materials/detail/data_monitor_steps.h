// The data monitor's steps on its pending reports and suppressions, apart from its thread so
// that their rules can be exercised without a file system.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "processing/materials/monitoring_tree.h"

namespace Libraries::Monitoring::detail {

// Keeps reports of one kind for one path and set of owners from being emitted.
struct SuppressionEntry {
    std::wstring path;
    std::int32_t kind = 0;
    const void* owner = nullptr;  // null: all owners
    bool dropAfterUse = false;
    std::int32_t lifetime = 0;    // milliseconds
    std::chrono::steady_clock::time_point start;
};

using SuppressionEntryPtr = std::shared_ptr<SuppressionEntry>;

// Merges new reports into the pending ones (oldest first): the newest pending report of the same
// path and owners decides whether the new one is dropped, folded into it or appended.
void appendReports(std::list<FileSystemMonitoringReportPtr>& pending, const std::vector<FileSystemMonitoringReportPtr>& reports);

// Takes the reports made at least `delay` before `now` off the front, oldest first.
std::list<FileSystemMonitoringReportPtr> takeDueReports(std::list<FileSystemMonitoringReportPtr>& pending,
                                                        std::chrono::steady_clock::time_point now,
                                                        std::chrono::milliseconds delay);

// Removes the owners that suppressions take out of the report.
void applySuppressions(FileSystemMonitoringReport& report, std::list<SuppressionEntryPtr>& suppressions);

// The request's paths sorted, without repeats, and only those that exist or that we may not
// look at (EACCES: they may become readable).
std::vector<boost::filesystem::path> monitorablePaths(std::vector<boost::filesystem::path> paths);

// Drops the entries whose lifetime has run out by `now`.
void eraseExpiredSuppressions(std::list<SuppressionEntryPtr>& suppressions, std::chrono::steady_clock::time_point now);

}  // namespace Libraries::Monitoring::detail
