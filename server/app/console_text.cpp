#include "server/app/console_text.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>

#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"
#include "server/app/debug_categories.h"
#include "server/rpc/errors.h"

namespace Distribution::console {

namespace {

// Columns of the index: one less than the digits of the count from 10 entries on, at least 1.
int indexWidth(qsizetype count) {
    return std::max(1, static_cast<int>(std::floor(std::log10(static_cast<double>(count)))));
}

std::wostringstream classicStream() {
    std::wostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

const wchar_t* jobStateText(std::uint32_t state) {
    static const wchar_t* const texts[] = {L"unknown", L"pending*", L"pending", L"running*", L"running",
                                           L"done",    L"failed",   L"aborted*", L"aborted"};
    return state < std::size(texts) ? texts[state] : L"?";
}

const wchar_t* nodeStateText(std::int32_t state) {
    static const wchar_t* const texts[] = {L"unknown", L"offline", L"synchronizing", L"idle", L"processing"};
    return state >= 0 && state < static_cast<std::int32_t>(std::size(texts)) ? texts[state] : L"unknown";
}

const wchar_t* finishTypeText(std::uint32_t finishType) {
    static const wchar_t* const texts[] = {L"succeeded", L"failed", L"aborted"};
    return finishType < std::size(texts) ? texts[finishType] : L"unknown";
}

std::wstring debugCategoryName(DebugCategory category) {
    for (const auto& row : debugCategoryNames)
        if (row.first == category) return row.second;
    return L"Uncategorized";
}

std::vector<std::wstring> nodeListRows(const QList<DistributionServerApplication::NodeEntry>& nodes) {
    if (nodes.isEmpty()) return {L"    (no processing nodes available)"};
    const int width = indexWidth(nodes.size());
    std::vector<std::wstring> rows;
    int index = 1;
    for (const auto& node : nodes) {
        auto row = classicStream();
        row << L"    " << std::left << std::setw(width) << index++ << L' ' << std::setw(10) << nodeStateText(node.state)
            << std::setw(0) << L' ' << node.identifier.toStdWString() << L" (" << node.host.toStdWString() << L", "
            << node.secondName.toStdWString() << L")";
        rows.push_back(row.str());
    }
    return rows;
}

std::vector<std::wstring> jobListRows(const QList<DistributionServerApplication::JobEntry>& jobs,
                                      const QList<DistributionServerApplication::NodeEntry>& nodes) {
    if (jobs.isEmpty()) return {L"    (no jobs available)"};
    std::map<QString, DistributionServerApplication::NodeEntry> nodesById;
    for (const auto& node : nodes) nodesById.emplace(node.identifier, node);
    const int width = indexWidth(jobs.size());
    std::vector<std::wstring> rows;
    int index = 1;
    for (const auto& job : jobs) {
        QString placement;
        if (!job.node.isEmpty()) {
            const auto found = nodesById.find(job.node);
            const QString host = found == nodesById.end() ? QString() : found->second.host;
            const QString secondName = found == nodesById.end() ? QString() : found->second.secondName;
            const QString name = !host.isEmpty() ? host : !secondName.isEmpty() ? secondName : QString("processing node");
            // Both replaced in one pass: a percent sign inside a name stays as it is.
            placement = QString(" (on %1, %2)").arg(name, job.node);
        }
        auto row = classicStream();
        row << L"    " << std::left << std::setw(width) << index++ << L' ' << std::setw(8)
            << jobStateText(static_cast<std::uint32_t>(job.progress.state)) << std::setw(0) << L' ' << std::right
            << std::fixed << std::setprecision(1) << std::setw(5) << job.progress.progress * 100.0 << std::setw(0)
            << L"% " << job.identifier.toStdWString() << L' ' << placement.toStdWString();
        rows.push_back(row.str());
    }
    return rows;
}

std::wstring progressText(double progress) {
    auto out = classicStream();
    out << std::setprecision(2) << progress;
    return out.str();
}

std::wstring serverFailureText(const std::exception_ptr& e) {
    if (!e) return L"Application error.";
    try {
        std::rethrow_exception(e);
    } catch (const Rpc::Exception& error) {
        return widen(error.what());
    } catch (const ov::serialization::unknown_type&) {
        return L"Serialization failed.";
    } catch (const std::exception& error) {
        return widen(error.what());
    } catch (...) {
        return L"Application error.";
    }
}

std::wstring backupFailureText(const std::exception_ptr& e) {
    if (e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            return L"Backup error: " + widen(error.what());
        } catch (...) {
        }
    }
    return L"Backup error: unknown failure.";
}

std::wstring widen(const std::string& text) { return ov::from_utf8(text); }

}  // namespace Distribution::console
