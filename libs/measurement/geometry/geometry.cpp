/*
 * Holds the name and illumination common to geometries and decides when two illuminations count as
 * the same. hasSameIllumination is tolerant and rounds spectra to a fixed step before comparing,
 * while isEqualIllumination wants equal elements. isSameGeometry first asks the other object about
 * this one's name, then compares illuminations.
 */
#include "libs/measurement/geometry/geometry.h"

#include <cstdint>

#include "libs/measurement/common/detail/text.h"

namespace ov::measurement {
namespace {

// Truncation to a 64-bit integer as the processor does it: NaN and values out of range give
// the "integer indefinite" value instead of undefined behaviour.
std::int64_t truncated(float x) {
    // Both literals round to 2^63 as floats, so whatever passes fits the integer. The negated form
    // also catches NaN, for which both comparisons are false.
    if (!(x > -9.2233720e18f && x < 9.2233720e18f)) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// Agree at a scale when the rounded single-precision products truncate to one integer.
bool agreeAtScale(const Eigen::VectorXf& a, const Eigen::VectorXf& b, float scale) {
    if (a.size() != b.size()) return false;
    for (Eigen::Index i = 0; i < a.size(); ++i) {
        // At scale 10, 400.0 and 400.04 give 4000.5 and 4000.9 and agree at 4000; 400.06 gives
        // 4001.1 and differs. Two NaNs agree, since both truncate to INT64_MIN.
        const float x = a[i] * scale + 0.5f;
        const float y = b[i] * scale + 0.5f;
        if (truncated(x) != truncated(y)) return false;
    }
    return true;
}

}  // namespace

Geometry::Geometry(const std::wstring& name, const Illumination& illumination) : name_(name), illumination_(illumination) {}

Geometry::Geometry(const serialization::UnarchivingKey&) {}

Geometry::~Geometry() = default;

std::wstring Geometry::getName() const { return name_; }

void Geometry::setName(const std::wstring& name) { name_ = name; }

bool Geometry::isKnownBy(const std::wstring& name) const { return detail::equalsIgnoringCase(name, name_); }

Illumination Geometry::getIllumination() const { return illumination_; }

void Geometry::setIllumination(const Illumination& illumination) { illumination_ = illumination; }

StandardGeometry Geometry::getStandard() const { return {}; }

bool Geometry::isSameGeometry(const Geometry& other) const {
    // One-sided: the other object's isKnownBy decides, so swapping the operands can change the
    // answer.
    return other.isKnownBy(getName()) && hasSameIllumination(other);
}

bool Geometry::hasSameIllumination(const Geometry& other) const {
    // The getter returns by value; these named copies keep the get_if pointers below valid.
    const Illumination mine = getIllumination();
    const Illumination theirs = other.getIllumination();
    if (const auto* a = std::get_if<StandardIllumination>(&mine)) {
        const auto* b = std::get_if<StandardIllumination>(&theirs);
        return b && *a == *b;
    }
    const auto* a = std::get_if<ov::Spectrum>(&mine);
    const auto* b = std::get_if<ov::Spectrum>(&theirs);
    // Steps are 1e-8 for values and 0.1 for wavelengths. A valueless variant gives a null pointer
    // and so false.
    return a && b && agreeAtScale(a->values, b->values, 100000000.0f) && agreeAtScale(a->wavelengths, b->wavelengths, 10.0f);
}

bool isEqualIllumination(const Illumination& a, const Illumination& b) {
    // Two valueless variants have equal indices, so without this test they would reach std::get
    // and throw.
    if (a.valueless_by_exception() || b.valueless_by_exception())
        return a.valueless_by_exception() && b.valueless_by_exception();
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<StandardIllumination>(&a)) return *x == std::get<StandardIllumination>(b);
    const auto& x = std::get<ov::Spectrum>(a);
    const auto& y = std::get<ov::Spectrum>(b);
    if (x.values.size() != y.values.size() || x.wavelengths.size() != y.wavelengths.size()) return false;
    for (Eigen::Index i = 0; i < x.values.size(); ++i)
        if (!(x.values[i] == y.values[i])) return false;
    for (Eigen::Index i = 0; i < x.wavelengths.size(); ++i)
        if (!(x.wavelengths[i] == y.wavelengths[i])) return false;
    return true;
}

}  // namespace ov::measurement
