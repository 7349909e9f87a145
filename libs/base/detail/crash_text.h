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

inline void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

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
        char32_t cp = static_cast<char32_t>(*text);
        if (cp > 0x10FFFF) cp = 0xFFFD;
        char bytes[4];
        std::size_t count;
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            count = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 4;
        }
        if (n + count + 1 > capacity) break;
        for (std::size_t i = 0; i < count; ++i) out[n++] = bytes[i];
    }
    out[n] = '\0';
    return n;
}

// Appends UTF-8 bytes as wide text; bytes that do not form a character give U+FFFD.
inline void append_wide_from_utf8(ov::detail::TextAppender<wchar_t>& out, const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (s != nullptr && *s != 0) {
        const unsigned char b = *s;
        int need = 0;
        char32_t cp = 0, min = 0;
        if (b < 0x80) {
            out.append(static_cast<wchar_t>(b));
            ++s;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1; cp = b & 0x1F; min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; cp = b & 0x0F; min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; cp = b & 0x07; min = 0x10000;
        } else {
            out.append(L'\uFFFD');
            ++s;
            continue;
        }
        int k = 1;
        for (; k <= need && (s[k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[k] & 0x3F);
        if (k != need + 1 || cp < min || cp > 0x10FFFF) {
            out.append(L'\uFFFD');
            s += k;
            continue;
        }
        out.append(static_cast<wchar_t>(cp));
        s += need + 1;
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
