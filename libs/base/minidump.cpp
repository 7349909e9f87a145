/*
 * Reserves time-stamped names for crash records, writes the records as text and deletes the oldest
 * ones. Both path makers end in make_dump_path, which leaves an empty file behind; WriteMiniDump
 * opens that path again to fill it, and PruneOldDumps takes a path only to find its folder. The
 * signal handler variant reads the UTC offset cached by RefreshLocalTimeOffset, so that must have
 * run earlier for the name to show local time. Offset and dump type are atomics shared by all
 * threads, and a spin flag admits one pruning thread at a time.
 */
#include "libs/base/minidump.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "libs/base/crash_handling.h"
#include "libs/base/detail/crash_text.h"
#include "libs/base/thread_name.h"

namespace ov::CrashHandling {

namespace {

constexpr std::uint32_t kFixedDumpBits = 0x1140;  // indirectly referenced memory, thread data, thread info
constexpr std::uint32_t kFullMemoryBit = 0x2;
// A 32-bit wide character takes at most four bytes in UTF-8, so a full path of 2047 characters
// needs 8188 bytes and its terminator still fits.
constexpr std::size_t kUtf8PathLength = kDumpPathLength * 4;

std::atomic<std::uint32_t> gDumpType{0};
std::atomic<long> gLocalTimeOffset{0};  // seconds east of UTC
detail::SpinFlag gPruneLock;

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
CivilTime civil_from_seconds(long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of the counted year. For
    // 1970-01-01 this is 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of
    // that year.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them from March on span 153 days. Day 306 gives mp
    // 10, hence month 1 and day 1; January and February then add one to the year, 369 + 1600 + 1 =
    // 1970.
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

// The folder part of a UTF-8 path, without its last separator ("" for none).
std::size_t folder_length(const char* path) {
    // A result of 0 means either no slash or one at the very start; PruneOldDumps tells them apart
    // by the first character. "/tmp/x.dmp" gives 4.
    std::size_t cut = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '/') cut = i;
    return cut;
}

void make_dump_path(wchar_t* buffer, std::size_t bufferLength, const CivilTime& t) {
    if (buffer == nullptr || bufferLength == 0) return;
    ov::detail::TextAppender<wchar_t> out(buffer, bufferLength);
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the slash added below would put the dump in the
    // root folder.
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    detail::append_wide_from_utf8(out, folder);
    if (out.length() == 0 || buffer[out.length() - 1] != L'/') out.append(L'/');
    const std::size_t nameStart = out.length();

    char utf8[kUtf8PathLength];
    for (unsigned suffix = 0; suffix < 1000; ++suffix) {
        // Starts again right after the folder, so each attempt overwrites the previous name and
        // leaves the folder part alone.
        ov::detail::TextAppender<wchar_t> name(buffer + nameStart, bufferLength - nameStart);
        name.append(L"ovdump-");
        detail::append_decimal_padded(name, static_cast<std::uint64_t>(t.year), 4);
        const int fields[] = {t.month, t.day, t.hour, t.minute, t.second};
        // Padding gives names such as "ovdump-2024-03-05-07-08-09.dmp", whose field widths are
        // those parse_dump_name reads back.
        for (const int f : fields) {
            name.append(L'-');
            detail::append_decimal_padded(name, static_cast<std::uint64_t>(f), 2);
        }
        if (suffix != 0) {
            name.append(L'-');
            detail::append_decimal(name, suffix);
        }
        name.append(L".dmp");
        detail::utf8_from_wide(buffer, utf8, sizeof utf8);
        // Created here, exclusively: a second report in the same second takes the next suffix.
        const int fd = ::open(utf8, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The empty file stays behind to hold the name, which is why WriteMiniDump opens without
        // O_EXCL.
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EEXIST) return;  // the folder is unusable; the report keeps the plain name
    }
}

CivilTime local_now(bool inSignalHandler) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r may take locks and is not async-signal-safe, so a handler makes do with the
    // cached offset, while clock_gettime is permitted there.
    if (!inSignalHandler) {
        detail::RefreshLocalTimeOffset();
    }
    return civil_from_seconds(static_cast<long long>(now.tv_sec) + gLocalTimeOffset.load());
}

// Dereferences `context` without a test; WriteMiniDump calls it only when the pointer is set.
// Lines are built on the stack and written one by one.
void write_registers(int fd, const void* context) {
    detail::write_text(fd, "\nRegisters:\n");
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    static const struct {
        const char* name;
        int index;
    } registers[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
    };
    for (const auto& r : registers) {
        char line[64];
        ov::detail::TextAppender<char> out(line, sizeof line);
        out.append(r.name).append(" 0x");
        detail::append_hex(out, static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]), 16);
        out.append('\n');
        detail::write_text(fd, line);
    }
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    for (int i = 0; i < 31; ++i) {
        char line[64];
        ov::detail::TextAppender<char> out(line, sizeof line);
        out.append('x');
        detail::append_decimal(out, static_cast<std::uint64_t>(i));
        out.append(" 0x");
        detail::append_hex(out, uc->uc_mcontext.regs[i], 16);
        out.append('\n');
        detail::write_text(fd, line);
    }
    // These two are separate members of the machine context, outside the regs array of x0 to x30.
    char line[128];
    ov::detail::TextAppender<char> out(line, sizeof line);
    out.append("sp 0x");
    detail::append_hex(out, uc->uc_mcontext.sp, 16);
    out.append("\npc 0x");
    detail::append_hex(out, uc->uc_mcontext.pc, 16);
    out.append('\n');
    detail::write_text(fd, line);
#else
    (void)context;
    detail::write_text(fd, "(not recorded on this architecture)\n");
#endif
}

// Reads until end of file instead of asking for the size, since files under /proc report a size of
// zero. A file that cannot be opened adds nothing.
void copy_file_into(int fd, const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        detail::write_all(fd, chunk, static_cast<std::size_t>(n));
    }
    ::close(in);
}

// A name in the form of the dump pattern, read the way a formatted-input scan reads
// "ovdump-%04d-%02d-%02d-%02d-%02d-%02d": what follows the sixth number plays no part, except
// that a "-N" collision suffix orders dumps of the same second.
struct DumpName {
    // Year first and second last, so comparing in index order compares times.
    int fields[6];
    unsigned long suffix;
};

// Advances `p` past what it reads. A sign counts toward the width, as in scanf: "-05" with width 2
// reads "-0" and leaves "5". On failure `p` may already have moved, so the caller gives up on the
// name.
bool read_field(const char*& p, int width, int& value) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    int used = 0;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        ++used;
    }
    int digits = 0;
    long v = 0;
    while (used < width && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        ++p;
        ++used;
        ++digits;
    }
    if (digits == 0) return false;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

bool parse_dump_name(const char* name, DumpName& out) {
    const char* p = name;
    for (const char* lit = "ovdump-"; *lit != '\0'; ++lit, ++p)
        if (*p != *lit) return false;
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p != '-') return false;
            ++p;
        }
        if (!read_field(p, widths[i], out.fields[i])) return false;
    }
    out.suffix = 0;
    // A dash without a digit after it is no suffix: "...-09-2.dmp" gives 2, "...-09-old.dmp"
    // leaves 0.
    if (p[0] == '-' && p[1] >= '0' && p[1] <= '9') {
        for (++p; *p >= '0' && *p <= '9'; ++p) out.suffix = out.suffix * 10 + static_cast<unsigned long>(*p - '0');
    }
    return true;
}

// Earlier time first; within one second the collision suffix, then the name.
bool is_older(const DumpName& a, const char* nameA, const DumpName& b, const char* nameB) {
    for (int i = 0; i < 6; ++i)
        if (a.fields[i] != b.fields[i]) return a.fields[i] < b.fields[i];
    // Compared as numbers, "-2" comes before "-10", which a plain string comparison would reverse.
    // The name as last resort makes the choice independent of the listing order.
    if (a.suffix != b.suffix) return a.suffix < b.suffix;
    return std::strcmp(nameA, nameB) < 0;
}

bool matches_dump_glob(const char* name) {
    const std::size_t length = std::strlen(name);
    // Ten is the six characters of the prefix plus the four of the extension, so the two cannot
    // overlap and the pointer to the last four stays inside the name.
    return length >= 10 && std::strncmp(name, "ovdump", 6) == 0 && std::strcmp(name + length - 4, ".dmp") == 0;
}

// Mirrors the record the kernel writes for getdents64, so field order and sizes must not change.
// The name runs on past its declared one character, within d_reclen bytes.
struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

}  // namespace

void SetDumpWithFullMemory(bool fullMemory) {
    if (fullMemory)
        gDumpType.fetch_or(kFullMemoryBit);
    else
        gDumpType.fetch_and(~kFullMemoryBit);
}

// The fixed bits join only on reading, so the setter cannot clear them: the result is 0x1140 or
// 0x1142.
std::uint32_t GetDumpType() { return gDumpType.load() | kFixedDumpBits; }

void MakeDumpFilePath(wchar_t* buffer, std::size_t bufferLength) {
    make_dump_path(buffer, bufferLength, local_now(false));
}

void WriteMiniDump(const wchar_t* path, const ExceptionRecord* record, const void* context, const char* reportText) {
    char utf8[kUtf8PathLength];
    detail::utf8_from_wide(path, utf8, sizeof utf8);
    const int fd = ::open(utf8, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;

    char header[256];
    ov::detail::TextAppender<char> out(header, sizeof header);
    out.append("Crash record\nDump type: 0x");
    detail::append_hex(out, GetDumpType(), 8);
    out.append("\nProcess: ");
    detail::append_decimal(out, static_cast<std::uint64_t>(::getpid()));
    out.append("\nRequesting thread: ");
    detail::append_decimal(out, ov::detail::this_thread_id());
    out.append("\n\n");
    detail::write_text(fd, header);
    detail::write_text(fd, reportText);
    detail::write_text(fd, "\n");

    // The record serves only as a sign that an exception is being reported; the registers come
    // from the context.
    if (record != nullptr && context != nullptr) {
        write_registers(fd, context);  // the report above already holds the exception text
    } else {
        detail::write_text(fd, "\nNo exception information.\n");
    }

    detail::write_text(fd, "\nBacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result with
    // malloc, which may be unusable after a crash.
    backtrace_symbols_fd(frames, count, fd);

    detail::write_text(fd, "\nMemory map:\n");
    // With the load addresses from the map, raw frame addresses can be traced to a module and an
    // offset.
    copy_file_into(fd, "/proc/self/maps");
    ::fsync(fd);
    ::close(fd);
}

void PruneOldDumps(const wchar_t* path, std::size_t keep) {
    char folder[kUtf8PathLength];
    detail::utf8_from_wide(path, folder, sizeof folder);
    const std::size_t cut = folder_length(folder);
    if (cut == 0 && folder[0] != '/') return;  // no folder in the path
    // "/x.dmp" has its cut at 0 and must keep the slash, giving "/" as the folder.
    folder[cut == 0 ? 1 : cut] = '\0';

    gPruneLock.lock();
    // Each pass lists the folder anew and deletes the oldest counted file by its listed name.
    for (;;) {
        const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) break;
        std::size_t counted = 0;
        // Keeping only the minimum avoids a list of unknown length. With eight dumps and `keep` 5,
        // three passes delete one file each and a fourth finds nothing to do.
        DumpName oldest{};
        char oldestName[256] = {};
        alignas(8) char entries[8192];
        for (;;) {
            // The raw system call fills a stack buffer, whereas opendir would allocate memory.
            const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (n <= 0) break;
            for (long offset = 0; offset < n;) {
                const auto* entry = reinterpret_cast<const linux_dirent64*>(entries + offset);
                // Moves on before the name is tested, so the `continue` below cannot stay on the
                // same record.
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                DumpName parsed;
                if (!matches_dump_glob(name) || !parse_dump_name(name, parsed)) continue;
                // The first match is taken unconditionally, because the zeroed `oldest` would sort
                // before real dates.
                if (counted == 0 || is_older(parsed, name, oldest, oldestName)) {
                    oldest = parsed;
                    std::strncpy(oldestName, name, sizeof oldestName - 1);
                }
                ++counted;
            }
        }
        const bool done = counted <= keep;
        bool deleted = false;
        if (!done) deleted = ::unlinkat(dir, oldestName, 0) == 0;
        ::close(dir);
        // After a failed deletion another pass would pick the same file again, without end.
        if (done || !deleted) break;
    }
    gPruneLock.unlock();
}

namespace detail {

void RefreshLocalTimeOffset() {
    const time_t now = time(nullptr);
    tm local{};
    // If the conversion fails, the earlier offset stays in force.
    if (localtime_r(&now, &local) != nullptr) gLocalTimeOffset.store(local.tm_gmtoff);
}

void MakeDumpFilePathInSignalHandler(wchar_t* buffer, std::size_t bufferLength) {
    make_dump_path(buffer, bufferLength, local_now(true));
}

}  // namespace detail

}  // namespace ov::CrashHandling
