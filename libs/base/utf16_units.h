// Wide text seen as its UTF-16 code units, for the formats and orderings that the system
// defines on UTF-16: a character above U+FFFF is two units (a surrogate pair), so it orders
// before U+E000..U+FFFF as it does on the original platform.
//
// Header-only, so libraries that do not link ov-base can walk text this way too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ov {

// Yields the units one by one without building the UTF-16 form. A value that is no code point
// (a lone surrogate, anything above U+10FFFF) gives its low 16 bits, as to_u16string does for
// lone surrogates.
class Utf16Units {
public:
    explicit Utf16Units(const std::wstring& text) : text_(text) {}
    bool done() const { return index_ == text_.size() && pendingLow_ == 0; }
    char16_t next() {
        if (pendingLow_ != 0) {
            const char16_t low = pendingLow_;
            pendingLow_ = 0;
            ++index_;
            return low;
        }
        std::uint32_t c = static_cast<std::uint32_t>(text_[index_]);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            pendingLow_ = char16_t(0xDC00 + (c & 0x3FF));
            return char16_t(0xD800 + (c >> 10));
        }
        ++index_;
        return char16_t(c);
    }

private:
    const std::wstring& text_;
    std::size_t index_ = 0;
    char16_t pendingLow_ = 0;
};

// Unit by unit after `fold`; a shorter prefix orders first.
template <class Fold>
bool utf16_less(const std::wstring& left, const std::wstring& right, Fold fold) {
    Utf16Units a(left);
    Utf16Units b(right);
    while (!a.done() && !b.done()) {
        const char16_t x = fold(a.next());
        const char16_t y = fold(b.next());
        if (x != y) return x < y;
    }
    return a.done() && !b.done();
}

// The same units after `fold`, so the UTF-16 lengths are equal too.
template <class Fold>
bool utf16_equal(const std::wstring& left, const std::wstring& right, Fold fold) {
    Utf16Units a(left);
    Utf16Units b(right);
    while (!a.done() && !b.done())
        if (fold(a.next()) != fold(b.next())) return false;
    return a.done() && b.done();
}

// Plain order by UTF-16 code unit, for maps whose keys come from UTF-16 formats.
struct Utf16Less {
    bool operator()(const std::wstring& left, const std::wstring& right) const {
        return utf16_less(left, right, [](char16_t c) { return c; });
    }
};

}  // namespace ov
