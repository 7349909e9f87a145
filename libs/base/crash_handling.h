// The crash guard. Long-running work runs as a *safe call*: a fault inside it (a bad memory
// access, stack overflow, illegal instruction, division by zero, abort) becomes a crash report
// -- a text and a dump file -- handed to a crash handler, after which the process ends with
// exit code 255. Thrown exceptions pass the guard untouched.
//
// On Linux the guard is a set of signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on
// an alternate signal stack, with a thread-local stack of the active safe calls giving the
// label and handler of a report. Reports are built with async-signal-safe code only.
//
// Typical use:
//     ov::CrashHandling::InitCrashHandling(ov::CrashHandling::CrashHandlerConsole);
//     return ov::CrashHandling::SafeCall("Program Main Function", [&] { return realMain(argc, argv); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ov {

namespace detail {

// A bounded text builder over a caller-owned buffer: what does not fit before the last byte is
// dropped silently, and the text stays zero-terminated. Allocates nothing (usable in a signal
// handler).
template <class Char>
class TextAppender {
public:
    TextAppender(Char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity), length_(0) {
        if (buffer_ != nullptr && capacity_ != 0) buffer_[0] = Char(0);
    }

    TextAppender& append(const Char* text) {
        if (text == nullptr || buffer_ == nullptr || capacity_ == 0) return *this;
        while (*text != Char(0) && length_ + 1 < capacity_) buffer_[length_++] = *text++;
        buffer_[length_] = Char(0);
        return *this;
    }

    TextAppender& append(Char c) {
        const Char text[2] = {c, Char(0)};
        return append(text);
    }

    const Char* c_str() const { return buffer_; }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return capacity_; }

private:
    Char* buffer_;
    std::size_t capacity_;  // bytes (characters) including the terminating zero
    std::size_t length_;
};

}  // namespace detail

// The Linux form of a structured-exception record: the signal mapped to the exception code
// that reports use, the faulting instruction's address and the code's parameters (for an
// access violation: 1 for a write or 0 for a read, then the data address).
struct ExceptionRecord {
    std::uint32_t code = 0;
    const ExceptionRecord* nested = nullptr;
    std::uint64_t address = 0;
    std::uint32_t parameterCount = 0;
    std::uint64_t parameters[15] = {};
};

// The record and the machine context (a ucontext_t, may be null) of a fault.
struct ExceptionPointers {
    const ExceptionRecord* record = nullptr;
    const void* context = nullptr;
};

namespace CrashHandling {

// Exception codes of the reports.
inline constexpr std::uint32_t kThrownExceptionCode = 0xE06D7363;
inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;

// Receives the report text (at most 8191 characters) and the dump file's full path; neither is
// owned, both are valid only during the call.
using CrashHandler = void (*)(const char* details, const wchar_t* dumpPath);

// The record of one guarded call, usually built on the caller's stack.
class SafeCallData {
public:
    SafeCallData(const char* label, CrashHandler handler) : label(label), handler(handler) {}
    virtual ~SafeCallData() = default;
    virtual void call() = 0;

    const char* label;     // the name of the guarded work, not owned; may be null
    CrashHandler handler;  // receives a crash report of this call
};

template <class F, class R = std::invoke_result_t<F&>>
class TemplSafeCallData : public SafeCallData {
public:
    static_assert(std::is_default_constructible_v<R>, "a safe call's result is stored in a default-constructed value");
    TemplSafeCallData(const char* label, CrashHandler handler, F& callable)
        : SafeCallData(label, handler), callable(&callable) {}
    void call() override { result = (*callable)(); }

    F* callable;
    R result{};
};

template <class F>
class TemplSafeCallData<F, void> : public SafeCallData {
public:
    TemplSafeCallData(const char* label, CrashHandler handler, F& callable)
        : SafeCallData(label, handler), callable(&callable) {}
    void call() override { (*callable)(); }

    F* callable;
};

namespace detail {
// Carries a label and a handler for reports that do not come from a safe call.
class DummySafeCallData : public SafeCallData {
public:
    using SafeCallData::SafeCallData;
    void call() override {}
};
}  // namespace detail

// On the first call: installs the process-wide guard (faults outside any safe call are reported
// as "unknown function", and so is std::terminate) and makes `handler` the default handler.
// Later calls change nothing.
void InitCrashHandling(CrashHandler handler);

void SetDefaultCrashHandler(CrashHandler handler);
CrashHandler GetDefaultCrashHandler();

// Runs data->call() under the guard. Returns when the call returns; thrown exceptions pass
// unchanged; after a fault it never returns -- unless the handler throws, in which case that
// exception leaves here (the frames between the fault and this call are abandoned, not unwound).
void SafeCallImpl(SafeCallData* data);

// Runs `f` as a safe call with `label` and returns its result.
template <class F>
std::invoke_result_t<std::remove_reference_t<F>&> SafeCall(const char* label, CrashHandler handler, F&& f) {
    using Callable = std::remove_reference_t<F>;
    TemplSafeCallData<Callable> data(label, handler, f);
    SafeCallImpl(&data);
    if constexpr (!std::is_void_v<std::invoke_result_t<Callable&>>) return std::move(data.result);
}

template <class F>
std::invoke_result_t<std::remove_reference_t<F>&> SafeCall(const char* label, F&& f) {
    return SafeCall(label, GetDefaultCrashHandler(), std::forward<F>(f));
}

// The message template that handlers show; "%1" stands for the dump path. At most 9215
// characters are kept.
void SetCrashMessage(const wchar_t* message);

// The template with `dumpPath` (nothing for null) in place of its first "%1", cut at 9215
// characters, in a buffer shared by all handlers.
const wchar_t* ComposeCrashMessage(const wchar_t* dumpPath);

// Dumps record the full memory flag in their dump type (see minidump.h).
void SetDumpWithFullMemory(bool fullMemory);

// Ready-made handlers. The console handler writes the composed message, "Crash details:\n" and
// the details to standard error. There is no window system on the server, so the dialog
// handler gives the console report. The throwing handler prints a banner, the message and the
// details, then throws std::runtime_error(details), which leaves the safe call.
void CrashHandlerConsole(const char* details, const wchar_t* dumpPath);
void CrashHandlerUI(const char* details, const wchar_t* dumpPath);
void CrashHandlerCppExc(const char* details, const wchar_t* dumpPath);

// Reports a thrown exception that left a thread's work: "An uncaught C++ exception occured:\n",
// `text`, "\nThread: " and the thread description; writes a dump without exception
// information and calls `handler`. Takes no report flag and returns to its caller.
void HandleUncaughtThreadException(const char* text, CrashHandler handler);

// Gives the calling thread an alternate signal stack (freed when the thread ends), so that a
// stack overflow can still be reported. Safe calls and safe threads do this themselves.
void EnsureAlternateSignalStack();

}  // namespace CrashHandling

// Appends the exception text of a record: code and its name, address, the module holding the
// address, additional information, and any nested record.
void GetExceptionText(const ExceptionRecord* record, const void* context, detail::TextAppender<char>& out);

// For a thrown exception returns 0 and appends nothing; for any other record appends its
// exception text and returns 1. Writes no report and no dump.
int FilterAndHandleSEHException(const ExceptionPointers* pointers, detail::TextAppender<char>& out);

}  // namespace ov
