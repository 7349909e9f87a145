// The texts of the console that depend only on values: state and finish-type names, the rows of
// the node and job lists, the progress figure and the failure reports. Kept apart from the
// logger so that they can be checked without one.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <QList>

#include "server/app/distribution_server_application.h"

namespace Distribution::console {

// "unknown", "pending*", "pending", "running*", "running", "done", "failed", "aborted*",
// "aborted"; "?" for any other value.
const wchar_t* jobStateText(std::uint32_t state);
// "unknown", "offline", "synchronizing", "idle", "processing"; "unknown" for any other value.
const wchar_t* nodeStateText(std::int32_t state);
// "succeeded", "failed", "aborted"; "unknown" for any other value.
const wchar_t* finishTypeText(std::uint32_t finishType);
// The category's name, "Uncategorized" for a value without a name.
std::wstring debugCategoryName(DebugCategory category);

// The rows below a list's heading, without the level and time stamp: one per entry, or the
// single "    (no ... available)" row.
std::vector<std::wstring> nodeListRows(const QList<DistributionServerApplication::NodeEntry>& nodes);
std::vector<std::wstring> jobListRows(const QList<DistributionServerApplication::JobEntry>& jobs,
                                      const QList<DistributionServerApplication::NodeEntry>& nodes);

// A progress fraction with two significant digits in the default notation: 0.33, 1, 1e-05.
std::wstring progressText(double progress);

// What the console writes for a server failure and for a failed backup.
std::wstring serverFailureText(const std::exception_ptr& e);
std::wstring backupFailureText(const std::exception_ptr& e);

// Narrow text of this program (exception texts, host names) is UTF-8.
std::wstring widen(const std::string& text);

}  // namespace Distribution::console
