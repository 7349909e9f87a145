/*
 * Maps feature codes to format versions and compares, raises and prints versions; raising only
 * ever moves upward, so the order of several raises does not matter.
 */
#include "axf/version.h"

#include <tuple>

namespace axf {

// The bounds ascend, so code 5 passes the first three tests and gives 1.4.0. A code above 28 falls
// through to 1.0.0.
AxFVersion AxFVersion::forFeature(std::uint32_t code) {
    if (code <= 2) return {1, 1, 0};
    if (code == 3) return {1, 2, 0};
    if (code == 4) return {1, 3, 0};
    if (code <= 6) return {1, 4, 0};
    if (code == 7) return {1, 5, 0};
    if (code == 8) return {1, 5, 1};
    if (code == 9) return {1, 6, 0};
    if (code == 10) return {1, 6, 1};
    if (code <= 13) return {1, 7, 0};
    if (code == 14) return {1, 7, 1};
    if (code <= 22) return {1, 8, 0};
    if (code <= 24) return {1, 9, 0};
    if (code <= 28) return {1, 100, 0};
    return {1, 0, 0};
}

void AxFVersion::raiseToFeature(std::uint32_t code) {
    const AxFVersion f = forFeature(code);
    if (less(*this, f)) *this = f;
}

bool AxFVersion::less(const AxFVersion& a, const AxFVersion& b) {
    // The comparison is numeric, so 1.9.0 sorts below 1.100.0.
    return std::tie(a.major, a.minor, a.revision) < std::tie(b.major, b.minor, b.revision);
}

std::wstring AxFVersion::toString(int full) const {
    // std::to_wstring formats in the classic way (no grouping) whatever the locale.
    std::wstring text = std::to_wstring(major) + L"." + std::to_wstring(minor);
    if (full == 1) text += L"." + std::to_wstring(revision);
    return text;
}

}  // namespace axf
