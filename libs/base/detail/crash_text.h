// Text helpers of the crash handling that allocate nothing and call only async-signal-safe
// functions, so that reports can be built inside a signal handler.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "libs/base/crash_handling.h"
#include "libs/base/utf8.h"
#include "libs/base/write_all.h"

namespace ov::CrashHandling::detail {

template <class Char>
void append_decimal(ov::detail::TextAppender<Char>& out, std::uint64_t value) {
    Char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<Char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Char text[25];
    int k = 0;
    while (n > 0) text[k++] = digits[--n];
    text[k] = Char(0);
    out.append(text);
}

// Zero-padded to `width` digits, with more digits where the value needs them.
template <class Char>
void append_decimal_padded(ov::detail::TextAppender<Char>& out, std::uint64_t value, int width) {
    std::uint64_t limit = 1;
    for (int i = 1; i < width; ++i) {
        limit *= 10;
        if (value < limit) out.append(Char('0'));
    }
    append_decimal(out, value);
}

// Upper-case hexadecimal with exactly `digits` digits.
inline void append_hex(ov::detail::TextAppender<char>& out, std::uint64_t value, int digits) {
    char text[17];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    text[digits] = '\0';
    out.append(text);
}

// A report has nowhere to say that its own output failed.
inline void write_all(int fd, const char* data, std::size_t length) { (void)ov::writeAll(fd, data, length); }

inline void write_text(int fd, const char* text) {
    if (text == nullptr) return;
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    write_all(fd, text, length);
}

// UTF-8 of wide text, lone surrogates in their three-byte form (as ov::to_utf8 writes them).
// Returns the bytes written, the terminating zero not counted; cuts at a character boundary.
inline std::size_t utf8_from_wide(const wchar_t* text, char* out, std::size_t capacity) {
    std::size_t n = 0;
    if (capacity == 0) return 0;
    for (; text != nullptr && *text != L'\0'; ++text) {
        char bytes[4];
        const std::size_t count = ov::detail::encode_utf8(static_cast<char32_t>(*text), bytes);
        if (n + count + 1 > capacity) break;
        for (std::size_t i = 0; i < count; ++i) out[n++] = bytes[i];
    }
    out[n] = '\0';
    return n;
}

// Appends UTF-8 bytes as wide text; bytes that do not form a character give U+FFFD.
inline void append_wide_from_utf8(ov::detail::TextAppender<wchar_t>& out, const char* text) {
    if (text == nullptr) return;
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const auto step = ov::detail::decode_utf8(s + i, length - i);
        out.append(step.valid ? static_cast<wchar_t>(step.codePoint) : L'\uFFFD');
        i += step.length;
    }
}

// A lock for the few shared buffers of the reports that do not take the report flag: spins
// with short sleeps, since a signal handler may not block on a mutex.
class SpinFlag {
public:
    void lock() {
        while (value_.exchange(1, std::memory_order_acquire) != 0) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    void unlock() { value_.store(0, std::memory_order_release); }

private:
    std::atomic<int> value_{0};
};

}  // namespace ov::CrashHandling::detail
