/*
 * Describes the ZR9x family, whose geometries come from angle tables instead of parsed names.
 * buildGroup turns a table into named spot geometries, the main constructor combines or thins out
 * the groups by type, and installGeometries stores the list and sets the preview. The filters work
 * on the generated names, so the naming helpers and the constructor must stay in step. The classes
 * at the end mostly choose a type; the one with unofficial geometries builds its own list.
 */
#include "libs/measurement/devices/zr9x_device_description.h"

#include <cmath>
#include <optional>

#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"

template class ov::SmartEnum<ov::measurement::ZR9xInstrumentTypeBase>;

namespace ov::measurement {
namespace {

using Z9Type = ZR9xInstrumentTypeBase;

// One table row, with angles in degrees. Since an azimuth of 0 stands for none, a row cannot ask
// for an explicit azimuth of zero.
struct Angles {
    double theta;
    double aspecular;
    double azimuth;  // 0 for none
};

// Ten rows, of which the last four leave the plane through an azimuth. The constructor drops rows
// by their generated names, so changing an angle here can also change which types keep the row.
constexpr Angles kAt45[] = {{45, -15, 0}, {45, 15, 0},   {45, 25, 0},    {45, 45, 0},     {45, 75, 0},
                            {45, 110, 0}, {45, 25, 90},  {45, 25, -90},  {45, 60, 125.3}, {45, 60, -125.3}};
constexpr Angles kAt15[] = {{15, -15, 0},   {15, 15, 0},    {15, -45, 0},     {15, 45, 0},     {15, 80, 0},
                            {15, 38.3, 43}, {15, 38.3, -43}, {15, 46.9, 104.5}, {15, 46.9, -104.5}};
constexpr Angles kUnofficial[] = {{45, 0, 0}, {15, -30, 0}, {15, -5, 0}};

// "%d" of the value itself when its fractional part is below 0.01, else "%.1f".
std::string angleText(double value) {
    // std::fmod keeps the sign: -125.3 gives about -0.3, which would pass the < 0.01 test without
    // std::abs and be treated as a whole number. With it, 45 gives "45" and 38.3 gives "38.3".
    if (std::abs(std::fmod(value, 1.0)) < 0.01) return measurement::detail::formatGeneral(value);
    return measurement::detail::formatFixed(value, 1);
}

// The row {45, 60, -125.3} becomes "45as60az-125.3" and {45, 25, 0} becomes "45as25". Unlike the
// ZR5 names, these have no leading "r".
std::wstring nameOf(const Angles& a) {
    std::string name = measurement::detail::formatGeneral(a.theta) + "as" + angleText(a.aspecular);
    if (a.azimuth != 0.0) name += "az" + angleText(a.azimuth);
    return measurement::detail::widen(name);
}

std::wstring keyOf(const ZR9xDeviceDescription::InstrumentType& type) { return type.wstring(); }

}  // namespace

ZR9xDeviceDescription::ZR9xDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber)
    : KindedMultiAngleDescription(L"Orvane", getModelName(type), serialNumber), type_(type) {
    // Unknown types and ZR92 leave early, with a model name but no geometries and no preview.
    if (!type.isKnownValue()) return;
    const int v = type.value();
    if (v == Z9Type::ZR92) return;
    std::vector<GeometryPtr> list = buildGroup(Group::At45);
    // These two types keep both groups complete: 10 + 9 = 19 geometries.
    if (v == Z9Type::ZR98 || v == Z9Type::QJ98) {
        auto at15 = buildGroup(Group::At15);
        list.insert(list.end(), at15.begin(), at15.end());
    } else {
        // Replaces list with the entries whose name passes the predicate, in unchanged order. The
        // calls below add up, each working on what the previous one left.
        auto keep = [&list](auto&& predicate) {
            std::vector<GeometryPtr> kept;
            for (const auto& g : list)
                if (predicate(g->getName())) kept.push_back(g);
            list = std::move(kept);
        };
        // Removes the four out-of-plane rows, leaving six. The "as" in each name cannot match
        // "AZ".
        keep([](const std::wstring& name) { return measurement::detail::toUpper(name).find(L"AZ") == std::wstring::npos; });
        // ZR96 and QJ96 stay at six geometries; the other types go down to five.
        if (v != Z9Type::ZR96 && v != Z9Type::QJ96) keep([](const std::wstring& name) { return name != L"45as-15"; });
        // Leaves 45as25, 45as45 and 45as75. The test relies on the enumerator order: the ZR91
        // types must not lie above ZR91_OEM, and types that keep five geometries must not lie
        // below it.
        if (v <= Z9Type::ZR91_OEM) keep([](const std::wstring& name) { return name != L"45as15" && name != L"45as110"; });
    }
    installGeometries(std::move(list));
}

ZR9xDeviceDescription::ZR9xDeviceDescription(const serialization::UnarchivingKey& key) : KindedMultiAngleDescription(key) {}

// The list has to be set before the preview, which is looked up in it by name. The lists passed in
// this file contain 45as45, since no filter removes it.
void ZR9xDeviceDescription::installGeometries(std::vector<GeometryPtr> geometries) {
    setGeometries(std::move(geometries));
    setPreviewGeometry(FixedGeometryDeviceDescription::getGeometry(std::wstring(L"45as45")));
}

std::vector<DeviceDescription::GeometryPtr> ZR9xDeviceDescription::buildGroup(Group group) {
    // At45 is the default range; the other groups replace both pointers together.
    const Angles* begin = kAt45;
    const Angles* end = std::end(kAt45);
    if (group == Group::At15) {
        begin = kAt15;
        end = std::end(kAt15);
    } else if (group == Group::Unofficial) {
        begin = kUnofficial;
        end = std::end(kUnofficial);
    }
    // One aperture object is created per call and passed to every geometry of the group.
    const SpotGeometry::AperturePtr aperture = std::shared_ptr<const geometry::Aperture>(std::make_shared<geometry::DiscAperture>(3.0, std::wstring()));
    std::vector<GeometryPtr> list;
    for (const Angles* a = begin; a != end; ++a) {
        BidirectionalGeometry::ThetaAspecular ta{a->theta, a->aspecular, std::nullopt};
        // The azimuth stays std::nullopt for in-plane rows, so "none" is passed on instead of a
        // zero angle.
        if (a->azimuth != 0.0) ta.azimuth = a->azimuth;
        list.push_back(std::shared_ptr<const Geometry>(
            BidirectionalSpotGeometry::fromThetaAspecularCoordinates(ta, aperture, nameOf(*a), devices_detail::incandescent()).get()));
    }
    return list;
}

std::wstring ZR9xDeviceDescription::getModelName(const InstrumentType& type) {
    if (!type.isKnownValue()) return L"Unidentified ZR9x";
    switch (type.value()) {
        case Z9Type::ZR91:
        case Z9Type::ZR91_B:
        case Z9Type::ZR91_OEM:
            return L"ZR91";
        case Z9Type::ZR92:
            return L"ZR92";
        case Z9Type::ZR94:
        case Z9Type::QJ94:
        case Z9Type::QL94:
            return L"ZR94";
        case Z9Type::ZR96:
        case Z9Type::QJ96:
            return L"ZR96";
        // Catches ZR98 and QJ98, and also any known type without a case above, so a new type needs
        // its own case unless it is a ZR98.
        default:
            return L"ZR98";
    }
}

std::optional<ZR9xDeviceDescription::InstrumentType> ZR9xDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    const std::wstring text = devices_detail::replaceAll(reported, L'+', L'_');
    // A key may appear anywhere in the text, with matching case. Longer keys go first because
    // "ZR91+B" becomes "ZR91_B", which also contains "ZR91" and would otherwise be taken for the
    // plain type.
    for (const auto& type : devices_detail::longestKeysFirst<InstrumentType>())
        if (text.find(keyOf(type)) != std::wstring::npos) return type;
    return std::nullopt;
}

// From 400 to 700 nm, 31 samples with both ends counted lie 300 / 30 = 10 nm apart.
Eigen::VectorXf ZR9xDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

DeviceDescription::GeometryPtr ZR9xDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    return emplaceByKind(std::move(geometry), false);
}

std::shared_ptr<const geometry::Aperture> ZR9xDeviceDescription::createDefaultAperture(const std::wstring&) const {
    // The name is ignored; the argument 3.0 is the same as for the built-in geometries in
    // buildGroup.
    return std::make_shared<geometry::DiscAperture>(3.0, std::wstring());
}

namespace {
ZR9xDeviceDescription::InstrumentType typeOf(Z9Type::value_type v) {
    ZR9xDeviceDescription::InstrumentType t;
    t.assign(v);
    return t;
}
}  // namespace

ZR91DeviceDescription::ZR91DeviceDescription(const std::wstring& serial) : ZR9xDeviceDescription(typeOf(Z9Type::ZR91), serial) {}
// The type is passed on unchecked, here and in the sibling classes. Geometries and model name
// follow the type and not the class, so callers should pass one that belongs to the class.
ZR91DeviceDescription::ZR91DeviceDescription(const InstrumentType& type, const std::wstring& serial) : ZR9xDeviceDescription(type, serial) {}
ZR91DeviceDescription::ZR91DeviceDescription(const serialization::UnarchivingKey& key) : ZR9xDeviceDescription(key) {}
ZR94DeviceDescription::ZR94DeviceDescription(const std::wstring& serial) : ZR9xDeviceDescription(typeOf(Z9Type::ZR94), serial) {}
ZR94DeviceDescription::ZR94DeviceDescription(const InstrumentType& type, const std::wstring& serial) : ZR9xDeviceDescription(type, serial) {}
ZR94DeviceDescription::ZR94DeviceDescription(const serialization::UnarchivingKey& key) : ZR9xDeviceDescription(key) {}
ZR96DeviceDescription::ZR96DeviceDescription(const std::wstring& serial) : ZR9xDeviceDescription(typeOf(Z9Type::ZR96), serial) {}
ZR96DeviceDescription::ZR96DeviceDescription(const InstrumentType& type, const std::wstring& serial) : ZR9xDeviceDescription(type, serial) {}
ZR96DeviceDescription::ZR96DeviceDescription(const serialization::UnarchivingKey& key) : ZR9xDeviceDescription(key) {}
ZR98DeviceDescription::ZR98DeviceDescription(const std::wstring& serial) : ZR9xDeviceDescription(typeOf(Z9Type::ZR98), serial) {}
ZR98DeviceDescription::ZR98DeviceDescription(const InstrumentType& type, const std::wstring& serial) : ZR9xDeviceDescription(type, serial) {}
ZR98DeviceDescription::ZR98DeviceDescription(const serialization::UnarchivingKey& key) : ZR9xDeviceDescription(key) {}

// The type is given as descriptive text. When that is not a known value, the base constructor
// returns before building geometries, and the list installed here is the first one.
ZR98UnofficialGeometriesDeviceDescription::ZR98UnofficialGeometriesDeviceDescription(const std::wstring& serial)
    : ZR9xDeviceDescription(InstrumentType(std::wstring(L"ZR98 w/ unofficial geometries")), serial) {
    std::vector<GeometryPtr> list = buildGroup(Group::At45);
    // Appends to the ten At45 rows the nine of At15 and the three unofficial ones, 22 in all, with
    // the out-of-plane rows kept.
    for (auto group : {Group::At15, Group::Unofficial}) {
        auto more = buildGroup(group);
        list.insert(list.end(), more.begin(), more.end());
    }
    installGeometries(std::move(list));
}

ZR98UnofficialGeometriesDeviceDescription::ZR98UnofficialGeometriesDeviceDescription(const serialization::UnarchivingKey& key)
    : ZR9xDeviceDescription(key) {}

}  // namespace ov::measurement
