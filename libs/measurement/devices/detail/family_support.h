// Routines that every instrument family uses: the checked shared cast of a listed geometry, the
// get-or-create walk over the geometry list, the tables of named disc apertures, and the
// matching of reported model texts.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/measurement/common/detail/text.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"

namespace ov::measurement::devices_detail {

// A listed geometry that must be of kind T, through its own owner.
template <class T>
ov::not_null<std::shared_ptr<const T>> sharedCast(const Geometry& geometry) {
    auto cast = sharedGeometryCast<T>(geometry);
    if (!cast) throw std::runtime_error("invalid geometry type");
    return cast;
}

// Diameters within 5e-5 mm of each other are the same aperture.
inline bool sameDiameter(double a, double b) { return std::abs(a - b) < 5e-5; }

// The first listed geometry of kind T whose aperture has the diameter d and that satisfies the
// predicate; null when none.
template <class T, class List, class Predicate>
std::shared_ptr<const T> findSpot(const List& geometries, double diameter, Predicate&& predicate) {
    for (const auto& listed : geometries) {
        auto candidate = sharedGeometryCast<T>(*listed);
        if (candidate && sameDiameter(candidate->getApertureDiameter(), diameter) && predicate(*candidate))
            return candidate;
    }
    return nullptr;
}

// A disc aperture given by its diameter, as the instruments list them.
inline std::shared_ptr<const geometry::Aperture> discOfDiameter(double diameterMM, const std::wstring& name) {
    return std::make_shared<geometry::DiscAperture>(diameterMM * 0.5, name);
}

// In a table of named disc diameters: the name of the row of diameter d, empty when none.
template <std::size_t N>
std::wstring nameOfDiameter(const std::array<double, N>& diameters, const std::array<const wchar_t*, N>& names,
                            double d) {
    for (std::size_t i = 0; i < N; ++i)
        if (sameDiameter(diameters[i], d)) return names[i];
    return {};
}

// The disc of the row named `name`, ignoring case, with that name; null when no row has it.
template <std::size_t N>
std::shared_ptr<const geometry::Aperture> discNamed(const std::array<double, N>& diameters,
                                                    const std::array<const wchar_t*, N>& names,
                                                    const std::wstring& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (measurement::detail::equalsIgnoringCase(name, names[i])) return discOfDiameter(diameters[i], name);
    return nullptr;
}

// Enumeration values sorted by key length, longest first, equal lengths in value order.
template <class E>
std::vector<E> longestKeysFirst() {
    auto values = E::allKnownValues();
    std::stable_sort(values.begin(), values.end(),
                     [](const E& a, const E& b) { return a.wstring().size() > b.wstring().size(); });
    return values;
}

// The first value whose key is a prefix of the text, ignoring case.
template <class E>
std::optional<E> firstPrefixMatch(const std::vector<E>& candidates, const std::wstring& text) {
    for (const auto& candidate : candidates)
        if (measurement::detail::startsWithIgnoringCase(text, candidate.wstring())) return candidate;
    return std::nullopt;
}

inline std::wstring replaceAll(std::wstring text, wchar_t from, wchar_t to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

inline std::wstring replaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

inline std::wstring removeAll(std::wstring text, wchar_t c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

inline StandardIllumination illumination(StandardIlluminationBase::value_type v) {
    StandardIllumination i;
    i.assign(v);
    return i;
}

inline StandardIllumination incandescent() { return illumination(StandardIlluminationBase::M0_Incandescent); }

// "%f": six decimals with a full stop.
inline std::string formatMM(double diameter) { return measurement::detail::formatFixed(diameter, 6); }

}  // namespace ov::measurement::devices_detail
