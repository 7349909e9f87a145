#include "libs/base/crash_handling.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "libs/base/detail/crash_text.h"
#include "libs/base/minidump.h"
#include "libs/base/thread_name.h"

namespace ov {

namespace CrashHandling {

namespace {

constexpr std::size_t kReportLength = 8192;
constexpr std::size_t kMessageLength = 9216;
constexpr std::size_t kLineLength = 256;
constexpr std::uint32_t kAbortCode = 0x40000015;  // the code a fatal application exit has on Windows
constexpr int kCrashExitCode = 255;

// Constant-initialised, so that a report never has to set it up.
wchar_t gMessageTemplate[kMessageLength] =
    L"A severe program crash was detected, we are sorry for the inconvenience.\n"
    L"    To get more information on the error condition, press \"Details\".\n"
    L"    For debugging purposes, a crash dump file has been generated at location \"%1\". You might want to send "
    L"it to the Orvane support team in order to help us create a fix for this error condition.";

std::atomic<CrashHandler> gDefaultHandler{&CrashHandlerConsole};
std::atomic<int> gReportFlag{0};
std::atomic<bool> gProcessGuard{false};  // InitCrashHandling ran: faults outside safe calls are reported
std::once_flag gInitOnce;
std::once_flag gSignalsOnce;

wchar_t gComposedMessage[kMessageLength];
char gComposedMessageUtf8[kMessageLength * 4];
detail::SpinFlag gMessageLock;  // the composed message is shared by every handler

const int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kGuardedSignalCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];
// What each signal did before the guard took it: a fault that no guard applies to goes there.
struct sigaction gPreviousActions[kGuardedSignalCount];

// One active safe call of this thread. The handler jumps back to the innermost one when the
// crash handler throws.
struct SafeCallFrame {
    SafeCallFrame(SafeCallData* data, SafeCallFrame* previous) : data(data), previous(previous) {}
    SafeCallData* data;
    SafeCallFrame* previous;
    sigjmp_buf jump;  // left uninitialised: sigsetjmp fills it, and clearing it costs more than the call
    std::exception_ptr pending;
};

// Plain thread-local values (no constructor, no destructor), so that the signal handler can
// read them without triggering a thread-local initialisation.
// ov-base is linked when the program loads, never opened later, so the fast TLS model holds.
#define OV_FAST_TLS __attribute__((tls_model("initial-exec")))
thread_local SafeCallFrame* tTopFrame OV_FAST_TLS = nullptr;
thread_local std::uintptr_t tStackLow OV_FAST_TLS = 0;

// Owns the thread's alternate signal stack and gives back the one it replaced at thread end.
struct AlternateStack {
    void* memory = nullptr;
    std::size_t size = 0;
    stack_t replaced{};
    ~AlternateStack() {
        if (memory == nullptr) return;
        sigaltstack(&replaced, nullptr);
        munmap(memory, size);
    }
};

constexpr std::size_t kAlternateStackSize = 256 * 1024;

std::uintptr_t context_pc(const void* context) {
    if (context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

std::uintptr_t context_sp(const void* context) {
    if (context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

bool context_is_write(const void* context) {
#if defined(__x86_64__)
    if (context == nullptr) return false;
    // Bit 1 of the page-fault error code is set for a write access.
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 0x2) != 0;
#else
    (void)context;
    return false;
#endif
}

// A fault just below the stack pointer or at the thread's stack limit is the stack running out.
bool is_stack_overflow(std::uintptr_t address, const void* context) {
    const std::uintptr_t sp = context_sp(context);
    if (sp != 0 && address + 65536 >= sp && address < sp + 4096) return true;
    const std::uintptr_t low = tStackLow;
    return low != 0 && address + 2 * 1024 * 1024 >= low && address < low + 65536;
}

void record_from_signal(int signal, const siginfo_t* info, const void* context, ExceptionRecord& record) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t pc = context_pc(context);
    record.address = pc != 0 ? pc : address;
    switch (signal) {
    case SIGSEGV:
        record.code = is_stack_overflow(address, context) ? kStackOverflow : kAccessViolation;
        record.parameterCount = 2;
        record.parameters[0] = context_is_write(context) ? 1 : 0;
        record.parameters[1] = address;
        break;
    case SIGBUS:
        record.code = info->si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        record.parameterCount = 2;
        record.parameters[0] = context_is_write(context) ? 1 : 0;
        record.parameters[1] = address;
        break;
    case SIGILL:
        record.code = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: record.code = 0xC0000094; break;
        case FPE_INTOVF: record.code = 0xC0000095; break;
        case FPE_FLTDIV: record.code = 0xC000008E; break;
        case FPE_FLTOVF: record.code = 0xC0000091; break;
        case FPE_FLTUND: record.code = 0xC0000093; break;
        case FPE_FLTRES: record.code = 0xC000008F; break;
        case FPE_FLTINV: record.code = 0xC0000090; break;
        case FPE_FLTSUB: record.code = 0xC000008C; break;
        default: record.code = 0xC0000090; break;
        }
        break;
    default:
        record.code = kAbortCode;
        break;
    }
}

// Appends "name (id)"; the name comes from the plain copy kept for signal handlers.
void append_thread_description(ov::detail::TextAppender<char>& out) {
    char name[512];
    ov::detail::copy_this_thread_name(name, sizeof name);
    out.append(name).append(" (");
    detail::append_decimal(out, ov::detail::this_thread_id());
    out.append(")");
}

// Calls the handler and hands back what it threw, if anything, after the catch has ended.
std::exception_ptr invoke_handler(CrashHandler handler, const char* text, const wchar_t* dumpPath) {
    try {
        if (handler != nullptr) handler(text, dumpPath);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The crash report: text, dump, pruning, handler. The report flag serialises reports; it is
// free again when this returns, also when the handler threw (its exception is returned).
std::exception_ptr report_crash(const ExceptionRecord* record, const void* context, const SafeCallData* data,
                                bool inSignalHandler) {
    while (gReportFlag.exchange(1) == 1) {
        const timespec pause{0, 500000000};
        nanosleep(&pause, nullptr);
    }
    char report[kReportLength];
    ov::detail::TextAppender<char> out(report, sizeof report);
    if (data->label != nullptr)
        out.append("Detected crash in ").append(data->label).append(":\n");
    else
        out.append("Detected crash:");
    out.append("Thread: ");
    append_thread_description(out);
    out.append("\n");
    GetExceptionText(record, context, out);

    wchar_t dumpPath[kDumpPathLength];
    if (inSignalHandler)
        CrashHandling::detail::MakeDumpFilePathInSignalHandler(dumpPath, kDumpPathLength);
    else
        MakeDumpFilePath(dumpPath, kDumpPathLength);
    WriteMiniDump(dumpPath, record, context, report);
    PruneOldDumps(dumpPath, kDumpFilesKept);
    std::exception_ptr thrown = invoke_handler(data->handler, report, dumpPath);
    gReportFlag.store(0);
    return thrown;
}

void signal_handler(int signal, siginfo_t* info, void* context) {
    SafeCallFrame* frame = tTopFrame;
    if (frame == nullptr && !gProcessGuard.load()) {
        // No guard applies: the signal goes where it went before (often its default action);
        // a faulting instruction faults again on return, a sent signal is sent again.
        for (int i = 0; i < kGuardedSignalCount; ++i)
            if (kGuardedSignals[i] == signal) sigaction(signal, &gPreviousActions[i], nullptr);
        if (info->si_code <= 0) raise(signal);
        return;
    }
    ExceptionRecord record;
    record_from_signal(signal, info, context, record);
    detail::DummySafeCallData unknown("unknown function", gDefaultHandler.load());
    const SafeCallData* data = frame != nullptr ? frame->data : &unknown;
    std::exception_ptr thrown = report_crash(&record, context, data, true);
    if (thrown && frame != nullptr) {
        frame->pending = std::move(thrown);
        // The jump target saved no signal mask (that would cost a system call per safe call),
        // so the signal that the kernel blocked for this handler is unblocked here.
        sigset_t handled;
        sigemptyset(&handled);
        sigaddset(&handled, signal);
        pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
        siglongjmp(frame->jump, 1);
    }
    _exit(kCrashExitCode);
}

// An exception that nothing caught is reported as a crash of unknown origin.
[[noreturn]] void terminate_handler() {
    ExceptionRecord record;
    record.code = kThrownExceptionCode;
    record.address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    record.parameterCount = 4;
    detail::DummySafeCallData unknown("unknown function", gDefaultHandler.load());
    (void)report_crash(&record, nullptr, &unknown, false);
    _exit(kCrashExitCode);
}

std::atomic<bool> gSignalsInstalled{false};

void install_signal_handlers() {
    if (gSignalsInstalled.load(std::memory_order_acquire)) return;  // the path of every safe call
    std::call_once(gSignalsOnce, [] {
        CrashHandling::detail::RefreshLocalTimeOffset();
        // The first backtrace loads the unwinder; that must not happen inside a handler.
        void* frames[2];
        (void)backtrace(frames, 2);
        struct sigaction action {};
        action.sa_sigaction = &signal_handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kGuardedSignalCount; ++i) sigaction(kGuardedSignals[i], &action, &gPreviousActions[i]);
        gSignalsInstalled.store(true, std::memory_order_release);
    });
}

// Runs the call; pops this frame on the way out, whether by return or by exception.
__attribute__((noinline)) void run_frame(SafeCallFrame* frame) {
    try {
        frame->data->call();
    } catch (...) {
        tTopFrame = frame->previous;
        throw;
    }
    tTopFrame = frame->previous;
}

// Code name table of the reports.
const char* code_name(std::uint32_t code) {
    switch (code) {
    case 0x80000001: return "EXCEPTION_GUARD_PAGE";
    case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case 0x80000003: return "EXCEPTION_BREAKPOINT";
    case 0x80000004: return "EXCEPTION_SINGLE_STEP";
    case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
    case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
    case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
    case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
    case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
    case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
    case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
    case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
    case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
    case 0xC06D007E: return "DLL_DELAYLOAD_FAILURE";
    default: return "Unknown Code";
    }
}

// Finds the mapped file that holds `address` in /proc/self/maps: its file name and the start
// of its first mapping. Reads with plain system calls, line by line.
bool find_module(std::uintptr_t address, char* name, std::size_t nameCapacity, std::uintptr_t& base) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[4096];
    char line[1024];
    std::size_t lineLength = 0;
    char currentPath[1024] = {};
    std::uintptr_t currentBase = 0;
    bool found = false;

    auto parse_hex = [](const char*& p) {
        std::uintptr_t v = 0;
        for (;; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9') v = v * 16 + static_cast<std::uintptr_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
            else break;
        }
        return v;
    };
    auto handle_line = [&](const char* text) {
        const char* p = text;
        const std::uintptr_t start = parse_hex(p);
        if (*p++ != '-') return;
        const std::uintptr_t end = parse_hex(p);
        // The path follows the permissions, offset, device and inode columns.
        for (int column = 0; column < 4; ++column) {
            while (*p == ' ') ++p;
            while (*p != ' ' && *p != '\0') ++p;
        }
        while (*p == ' ') ++p;
        if (std::strcmp(p, currentPath) != 0) {
            std::strncpy(currentPath, p, sizeof currentPath - 1);
            currentBase = start;
        }
        if (address >= start && address < end && currentPath[0] != '\0' && currentPath[0] != '[') {
            const char* slash = std::strrchr(currentPath, '/');
            std::strncpy(name, slash != nullptr ? slash + 1 : currentPath, nameCapacity - 1);
            name[nameCapacity - 1] = '\0';
            base = currentBase;
            found = true;
        }
    };
    while (!found) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] == '\n') {
                line[lineLength] = '\0';
                handle_line(line);
                lineLength = 0;
            } else if (lineLength + 1 < sizeof line) {
                line[lineLength++] = chunk[i];
            }
        }
    }
    ::close(fd);
    return found;
}

// A handler that writes to standard error holds the message lock while it does.
void write_composed_message(const wchar_t* dumpPath) {
    const wchar_t* message = ComposeCrashMessage(dumpPath);
    detail::utf8_from_wide(message, gComposedMessageUtf8, sizeof gComposedMessageUtf8);
    detail::write_text(STDERR_FILENO, gComposedMessageUtf8);
}

}  // namespace

void InitCrashHandling(CrashHandler handler) {
    std::call_once(gInitOnce, [handler] {
        gDefaultHandler.store(handler);
        install_signal_handlers();
        gProcessGuard.store(true);
        std::set_terminate(&terminate_handler);
    });
}

void SetDefaultCrashHandler(CrashHandler handler) { gDefaultHandler.store(handler); }

CrashHandler GetDefaultCrashHandler() { return gDefaultHandler.load(); }

void SafeCallImpl(SafeCallData* data) {
    install_signal_handlers();
    EnsureAlternateSignalStack();
    SafeCallFrame frame(data, tTopFrame);
    tTopFrame = &frame;
    if (sigsetjmp(frame.jump, 0) == 0) {
        run_frame(&frame);
        return;
    }
    // Back from the signal handler: the crash handler threw, and its exception goes on from here.
    tTopFrame = frame.previous;
    std::exception_ptr thrown = std::move(frame.pending);
    std::rethrow_exception(thrown);
}

void SetCrashMessage(const wchar_t* message) {
    ov::detail::TextAppender<wchar_t> out(gMessageTemplate, kMessageLength);
    out.append(message);
}

const wchar_t* ComposeCrashMessage(const wchar_t* dumpPath) {
    ov::detail::TextAppender<wchar_t> out(gComposedMessage, kMessageLength);
    const wchar_t* marker = std::wcsstr(gMessageTemplate, L"%1");
    if (marker == nullptr) {
        out.append(gMessageTemplate);
        return gComposedMessage;
    }
    for (const wchar_t* p = gMessageTemplate; p != marker; ++p) out.append(*p);
    out.append(dumpPath);
    out.append(marker + 2);
    return gComposedMessage;
}

void CrashHandlerConsole(const char* details, const wchar_t* dumpPath) {
    gMessageLock.lock();
    write_composed_message(dumpPath);
    gMessageLock.unlock();
    detail::write_text(STDERR_FILENO, "Crash details:\n");
    detail::write_text(STDERR_FILENO, details);
}

void CrashHandlerUI(const char* details, const wchar_t* dumpPath) { CrashHandlerConsole(details, dumpPath); }

void CrashHandlerCppExc(const char* details, const wchar_t* dumpPath) {
    gMessageLock.lock();
    detail::write_text(STDERR_FILENO, "OR-VANE CRASH DETECTOR\n");
    detail::write_text(STDERR_FILENO, "---------------------\n");
    write_composed_message(dumpPath);
    gMessageLock.unlock();
    detail::write_text(STDERR_FILENO, "Crash details:\n");
    detail::write_text(STDERR_FILENO, details);
    throw std::runtime_error(details != nullptr ? details : "");
}

void HandleUncaughtThreadException(const char* text, CrashHandler handler) {
    char report[kReportLength];
    ov::detail::TextAppender<char> out(report, sizeof report);
    out.append("An uncaught C++ exception occured:\n").append(text).append("\nThread: ");
    append_thread_description(out);
    wchar_t dumpPath[kDumpPathLength];
    MakeDumpFilePath(dumpPath, kDumpPathLength);
    WriteMiniDump(dumpPath, nullptr, nullptr, report);
    PruneOldDumps(dumpPath, kDumpFilesKept);
    if (handler != nullptr) handler(report, dumpPath);
}

void EnsureAlternateSignalStack() {
    thread_local bool installed OV_FAST_TLS = false;
    if (installed) return;
    installed = true;
    thread_local AlternateStack stack;

    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) tStackLow = reinterpret_cast<std::uintptr_t>(low);
        pthread_attr_destroy(&attributes);
    }

    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return;
    // One guard page below the stack keeps an overflowing handler from corrupting memory.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = kAlternateStackSize + page;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    mprotect(memory, page, PROT_NONE);
    stack_t replacement{};
    replacement.ss_sp = static_cast<char*>(memory) + page;
    replacement.ss_size = kAlternateStackSize;
    if (sigaltstack(&replacement, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    stack.memory = memory;
    stack.size = size;
    stack.replaced = current;
    if (current.ss_flags & SS_DISABLE) {
        stack.replaced = stack_t{};
        stack.replaced.ss_flags = SS_DISABLE;
    }
}

}  // namespace CrashHandling

void GetExceptionText(const ExceptionRecord* record, const void* context, detail::TextAppender<char>& out) {
    using namespace CrashHandling::detail;
    if (record == nullptr) return;
    char lineBuffer[CrashHandling::kLineLength];
    {
        detail::TextAppender<char> line(lineBuffer, sizeof lineBuffer);
        line.append("Exception code: 0x");
        append_hex(line, record->code, 8);
        line.append(" (").append(CrashHandling::code_name(record->code)).append(")\n");
        out.append(lineBuffer);
    }
    {
        detail::TextAppender<char> line(lineBuffer, sizeof lineBuffer);
        line.append("Exception address: 0x");
        append_hex(line, record->address, 16);
        line.append("\n");
        out.append(lineBuffer);
    }
    {
        char module[CrashHandling::kLineLength];
        std::uintptr_t base = 0;
        if (CrashHandling::find_module(static_cast<std::uintptr_t>(record->address), module, sizeof module, base)) {
            detail::TextAppender<char> line(lineBuffer, sizeof lineBuffer);
            line.append("Exception module: ").append(module).append(" (base: 0x");
            append_hex(line, base, 16);
            line.append(")\n");
            out.append(lineBuffer);
        }
    }
    out.append("Additional Information: ");
    if (record->code == CrashHandling::kAccessViolation && record->parameterCount >= 2) {
        detail::TextAppender<char> line(lineBuffer, sizeof lineBuffer);
        line.append("Attempt to ").append(record->parameters[0] != 0 ? "write to" : "read from").append(" address 0x");
        append_hex(line, record->parameters[1], 16);
        line.append("!\n");
        out.append(lineBuffer);
    } else {
        out.append(record->parameterCount > 0 ? "Unknown Information\n" : "None\n");
    }
    if (record->nested != nullptr) {
        out.append("\nNested Exception:\n");
        GetExceptionText(record->nested, context, out);
    }
}

int FilterAndHandleSEHException(const ExceptionPointers* pointers, detail::TextAppender<char>& out) {
    if (pointers == nullptr || pointers->record == nullptr) return 0;
    if (pointers->record->code == CrashHandling::kThrownExceptionCode) return 0;
    GetExceptionText(pointers->record, pointers->context, out);
    return 1;
}

}  // namespace ov
