// The AxF format version: three signed numbers compared in order, the version this system
// reads and writes fully, and the lowest version that holds each format feature.
#pragma once

#include <cstdint>
#include <string>

namespace axf {

struct AxFVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t revision = 0;

    AxFVersion() = default;
    constexpr AxFVersion(std::int32_t ma, std::int32_t mi, std::int32_t re) : major(ma), minor(mi), revision(re) {}

    static AxFVersion current() { return {1, 9, 0}; }
    static AxFVersion forFeature(std::uint32_t code);
    // The version that holds spectral colour specs.
    static AxFVersion forSpectralColorSpecs() { return forFeature(10); }

    void raiseToFeature(std::uint32_t code);
    // Whether this system's own version holds the feature.
    static bool isFeatureSupported(std::uint32_t code);
    void assign(const AxFVersion& other) { *this = other; }

    static bool less(const AxFVersion& a, const AxFVersion& b);
    bool operator==(const AxFVersion& other) const = default;
    bool operator>(const AxFVersion& other) const { return less(other, *this); }
    bool operator<(const AxFVersion& other) const { return less(*this, other); }

    // "major.minor", or "major.minor.revision" when full is 1.
    std::wstring toString(int full) const;
};

}  // namespace axf
