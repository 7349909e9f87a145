/*
 * Builds the description of a ZR5 instrument from its type: manufacturer, model name, spot
 * geometries and a preview geometry. The constructor without names picks a geometry set by type
 * and delegates to the second one, which parses each name into directions and stores the result
 * through emplaceGeometry. Several lookups compare raw enumerator values, so the enumerator order
 * in the header is part of the logic. guessInstrumentType works the other way, from a reported
 * model text to a type.
 */
#include "libs/measurement/devices/zr5_device_description.h"

#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"

// The extern template declaration in the header keeps other units from instantiating this class,
// so the definitions they link against come from here.
template class ov::SmartEnum<ov::measurement::ZR5InstrumentTypeBase>;

namespace ov::measurement {
namespace {

const std::vector<std::string> kSetA = {"r45as25", "r45as45", "r45as75"};
const std::vector<std::string> kSetB = {"r45as15", "r45as45", "r45as110"};
const std::vector<std::string> kSetC = {"r45as15", "r45as25", "r45as45", "r45as75", "r45as110"};

// Indexed by enumerator value, so a new enumerator needs its string at the same position: JY3W_BV
// is 11 and reads the twelfth entry.
constexpr std::array<const wchar_t*, 30> kManufacturers = {
    L"Dovrek", L"Fenrolo Paint", L"Solbrin Paint", L"ZJBody", L"OZUM", L"PEVRA", L"WuKa", L"Grubak", L"Hyvoro Paint",
    L"Hennac", L"Orvane", L"Bevanti", L"Ardun", L"Orvane", L"DRUX", L"Bevanti", L"MUQDash", L"OZUM", L"Zelmo",
    L"Ruvanel", L"Tamben Paint", L"Wenquo", L"Gormi", L"Orvane", L"Orvane", L"QZM", L"Fandelu", L"Orvane", L"Oskum",
    L"Unknown"};

}  // namespace

ZR5DeviceDescription::ZR5DeviceDescription(InstrumentType type, const std::wstring& serialNumber)
    : ZR5DeviceDescription(type, getGeometryNames(type), serialNumber) {}

ZR5DeviceDescription::ZR5DeviceDescription(InstrumentType type, const std::vector<std::string>& geometryNames,
                                           const std::wstring& serialNumber)
    : KindedMultiAngleDescription(getManufacturerName(type), getModelName(type, geometryNames.size()), serialNumber), type_(type) {
    for (const auto& name : geometryNames) emplaceGeometry(createSpectralGeometryFromName(ov::latin1_to_wstring(name)));
    // Found by name, so this has to follow the loop. The three built-in sets contain r45as45; a
    // custom list must name it too for the lookup to find it.
    setPreviewGeometry(FixedGeometryDeviceDescription::getGeometry(std::wstring(L"r45as45")));
}

ZR5DeviceDescription::ZR5DeviceDescription(const serialization::UnarchivingKey& key) : KindedMultiAngleDescription(key) {}

std::wstring ZR5DeviceDescription::getModelName(const InstrumentType& type, std::size_t n) {
    using T = ZR5InstrumentTypeBase;
    // The count matters only here: five geometry names give "Unidentified ZR-5".
    if (!type.isKnownValue()) return L"Unidentified ZR-" + std::to_wstring(n);
    const int v = type.value();
    // Covers the values 0 to 13, the three-angle types; the exceptions among the later values are
    // tested before the general name.
    if (v <= T::JY3W_OV) return L"ZR-3";
    if (v == T::JY5A_QC) return L"ZR-5 QC";
    if (v == T::JY5A_ZF) return L"Zenoflux GO";
    if (v == T::JyxolSimulation) return L"SDK Simulated ZR-5";
    return L"ZR-5";
}

std::wstring ZR5DeviceDescription::getManufacturerName(const InstrumentType& type) {
    return type.isKnownValue() ? kManufacturers[static_cast<std::size_t>(type.value())] : L"Unknown";
}

std::vector<std::string> ZR5DeviceDescription::getGeometryNames(const InstrumentType& type) {
    // Values 0 to 10 take kSetA and 11 to 13 kSetB, so JY3W_AR (12) gets the wide set. Unset and
    // unknown types fail both tests.
    if (type.isKnownValue() && type.value() <= ZR5InstrumentTypeBase::JY3N_OV) return kSetA;
    if (type.isKnownValue() && type.value() <= ZR5InstrumentTypeBase::JY3W_OV) return kSetB;
    return kSetC;
}

std::optional<ZR5DeviceDescription::InstrumentType> ZR5DeviceDescription::guessInstrumentType(const std::wstring& reported) {
    std::wstring text = devices_detail::replaceAll(reported, L'-', L'_');
    // "JYX5A-QC" becomes "JY5A_QC" and matches that key. The comparison is case-sensitive, which
    // leaves "JyxolSimulation" intact for its own key.
    if (text.compare(0, 3, L"JYX") == 0) text.replace(0, 3, L"JY");
    // A prefix is enough, so text after the key is ignored. No key is a prefix of another, so the
    // order of the types does not affect the result.
    for (const auto& type : InstrumentType::allKnownValues())
        if (measurement::detail::startsWithIgnoringCase(text, measurement::detail::widen(type.string()))) return type;
    return std::nullopt;
}

Eigen::VectorXf ZR5DeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

ov::not_null<std::shared_ptr<const SpotGeometry>> ZR5DeviceDescription::createSpectralGeometryFromName(const std::wstring& name) {
    ov::MatrixT<double, 3, 1> light, view;
    devices_detail::parseNamedDirections(name, "unknown spectral geometry name", light, view);
    return devices_detail::makeSpectralGeometry(name, light, view, 6.0);
}

std::shared_ptr<const SpotGeometry> ZR5DeviceDescription::getSpectralGeometry(const std::wstring& name) const {
    return firstOfKind<SpotGeometry>(name);
}

DeviceDescription::GeometryPtr ZR5DeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    return emplaceByKind(std::move(geometry), false);
}

std::shared_ptr<const geometry::Aperture> ZR5DeviceDescription::createDefaultAperture(const std::wstring&) const {
    return std::make_shared<geometry::DiscAperture>(6.0, std::wstring());
}

}  // namespace ov::measurement
