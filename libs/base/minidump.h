// Dump files of crash reports: "ovdump-YYYY-MM-DD-hh-mm-ss.dmp" (local time) in the temporary
// folder ($TMPDIR, else /tmp), of which at most five are kept. A dump is our own text crash
// record: the report, the registers, a backtrace and the process's memory map.
//
// Everything here may run in a signal handler: fixed buffers and system calls only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct ExceptionRecord;

namespace CrashHandling {

inline constexpr std::size_t kDumpPathLength = 2048;
inline constexpr std::size_t kDumpFilesKept = 5;

// Dump type bits: the fixed bits 0x1140, plus 0x2 with full memory.
void SetDumpWithFullMemory(bool fullMemory);
std::uint32_t GetDumpType();

// Fills `buffer` with the temporary folder and the dump name of the current local time. The
// file is created there at once, exclusively, so that two reports within the same second
// never share a file: the later one gets "-1", "-2" ... after the seconds.
void MakeDumpFilePath(wchar_t* buffer, std::size_t bufferLength);

// Writes the crash record to `path`. `record` and `context` (a ucontext_t) may be null: the
// dump then carries no exception information. Failures are silent.
void WriteMiniDump(const wchar_t* path, const ExceptionRecord* record, const void* context,
                   const char* reportText = nullptr);

// Deletes the oldest dump files in the folder of `path`, by the times in their names, until at
// most `keep` remain. Names from which the six numbers cannot be read are neither counted nor
// deleted; pruning stops at the first deletion that fails.
void PruneOldDumps(const wchar_t* path, std::size_t keep);

namespace detail {

// The cached offset of local time from UTC, read outside signal handlers.
void RefreshLocalTimeOffset();

// MakeDumpFilePath for a signal handler: uses the cached offset instead of localtime_r.
void MakeDumpFilePathInSignalHandler(wchar_t* buffer, std::size_t bufferLength);

}  // namespace detail

}  // namespace CrashHandling

}  // namespace ov
