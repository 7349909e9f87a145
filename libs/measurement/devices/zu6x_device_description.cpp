/*
 * Describes d/8 sphere instruments that also measure gloss. The constructor crosses the aperture
 * table with two illuminations and installs a specular-excluded, a specular-included and a gloss
 * geometry for each pair, 18 in total. The getOrCreate methods search the installed list first and
 * build a new geometry where nothing matches. The same table answers the diameter queries and
 * decides which aperture names are valid. Instrument types and model names are mapped both ways by
 * text rules on the enum keys.
 */
#include "libs/measurement/devices/zu6x_device_description.h"

#include <stdexcept>

#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"

template class ov::SmartEnum<ov::measurement::Zu6InstrumentTypeBase>;
template class ov::SmartEnum<ov::measurement::Zu6DefaultApertureBase>;

namespace ov::measurement {
namespace {

using Aperture = Zu6xDeviceDescription::DefaultAperture;

// The default-aperture table: an optional diameter per aperture value, filled from the list
// of pairs in order; an aperture already present keeps its first diameter.
struct ApertureTable {
    // The index is the enum value of the aperture. An empty slot means that the aperture has no
    // default diameter.
    std::array<std::optional<double>, 3> diameters;
    std::size_t present = 0;

    ApertureTable() {
        const std::pair<const wchar_t*, double> pairs[] = {{L"SMALL", 4.0}, {L"MEDIUM", 8.0}, {L"LARGE", 14.0}};
        for (const auto& [key, diameter] : pairs) {
            const Aperture aperture(key);
            // An unknown key has no valid index, so it must be skipped before value() is used
            // below.
            if (!aperture.isKnownValue()) continue;
            auto& slot = diameters[static_cast<std::size_t>(aperture.value())];
            if (slot) continue;
            slot = diameter;
            ++present;
        }
    }

    std::optional<double> find(const Aperture& aperture) const {
        // Apertures made from a caller's text reach this point, hence the test before indexing; a
        // name outside the enum gives an empty result.
        if (!aperture.isKnownValue()) return std::nullopt;
        return diameters.at(static_cast<std::size_t>(aperture.value()));
    }
};

const ApertureTable& apertureTable() {
    // Built on the first call and shared from then on; the language makes that first construction
    // thread-safe.
    static const ApertureTable table;
    return table;
}


using devices_detail::illumination;

}  // namespace

Zu6xDeviceDescription::Zu6xDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber)
    : SphereDeviceDescription(L"Orvane", getModelName(type), serialNumber), type_(type) {
    std::vector<GeometryPtr> list;
    const auto& table = apertureTable();
    for (std::size_t value = 0; value < table.diameters.size(); ++value) {
        if (!table.diameters[value]) continue;
        // Turns the index back into the enum so that the disc carries the aperture's key as its
        // name, such as "MEDIUM" for 8.0 mm.
        Aperture key;
        key.assign(static_cast<Zu6DefaultApertureBase::value_type>(value));
        const AperturePtr aperture = devices_detail::discOfDiameter(*table.diameters[value], key.wstring());
        // Gives six geometries per aperture, three under M0 and then three under M2, with the
        // specular-excluded one first in each three.
        for (auto i : {StandardIlluminationBase::M0_Incandescent, StandardIlluminationBase::M2_UVExcluded}) {
            list.push_back(std::shared_ptr<const Geometry>(createD8Spex(aperture, illumination(i)).get()));
            list.push_back(std::shared_ptr<const Geometry>(createD8Spin(aperture, illumination(i)).get()));
            list.push_back(std::shared_ptr<const Geometry>(
                GlossGeometry::fromGlossAngle(60.0, aperture, std::wstring(), illumination(i)).get()));
        }
    }
    // Must come before the preview is chosen: getOrCreateSpexGeometry searches this list and would
    // otherwise make a separate object that is not part of the device.
    setGeometries(std::move(list));
    // These are radii, unlike the diameters in the aperture table: the sphere is 150 mm across and
    // its opening 40 mm.
    setSphereRadiusMM(75.0);
    setSphereOpeningRadiusMM(20.0);
    // Finds the lowest enum value that has a diameter, because validDiameter throws for an
    // aperture without one.
    Aperture first;
    for (std::size_t value = 0; value < table.diameters.size(); ++value)
        if (table.diameters[value]) {
            first.assign(static_cast<Zu6DefaultApertureBase::value_type>(value));
            break;
        }
    setPreviewGeometry(getOrCreateSpexGeometry(first, illumination(StandardIlluminationBase::M0_Incandescent)).get());
}

Zu6xDeviceDescription::Zu6xDeviceDescription(const serialization::UnarchivingKey& key) : SphereDeviceDescription(key) {}

std::wstring Zu6xDeviceDescription::getModelName(const InstrumentType& type) {
    using T = Zu6InstrumentTypeBase;
    if (!type.isKnownValue()) return L"Unidentified Zu6x";
    const std::wstring replaced = devices_detail::replaceAll(type.wstring(), L"ZU", L"Zu");
    switch (type.value()) {
        // Spelled out because the name needs a space: cutting "_TEN" from ZU64UV_TEN would give
        // "Zu64UV".
        case T::ZU64UV:
        case T::ZU64UV_TEN:
            return L"Zu64 UV";
        case T::ZU64LUV:
            return L"Zu64L UV";
        case T::ZU64L_TEN:
        case T::ZU64_TEN:
        case T::ZU62L_TEN:
        case T::ZU62S_TEN:
        case T::ZU62_TEN:
            // Drops the four characters of "_TEN": "Zu62L_TEN" has 9, so the first 5 remain,
            // "Zu62L". A type added to this group needs a suffix of that length.
            return replaced.substr(0, replaced.size() - 4);
        case T::ZU62L_RTL:
        case T::ZU61_RTL:
            return devices_detail::replaceAll(replaced, L'_', L'+');
        default:
            return replaced;
    }
}

std::optional<Zu6xDeviceDescription::InstrumentType> Zu6xDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    // Undoes the changes of getModelName: "Zu61+RTL" becomes "Zu61_RTL" and "Zu64 UV" becomes
    // "Zu64UV". A dropped "_TEN" cannot be recovered, so a model name need not lead back to the
    // type it came from.
    const std::wstring text = devices_detail::removeAll(devices_detail::replaceAll(reported, L'+', L'_'), L' ');
    // Longer keys are tried first because one key can start another: "ZU64UV" would otherwise
    // catch a text that begins with "ZU64UV_TEN".
    return devices_detail::firstPrefixMatch(devices_detail::longestKeysFirst<InstrumentType>(), text);
}

// Steps of 10 nm from 400 to 700 give 31 values.
Eigen::VectorXf Zu6xDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::WavelengthInterval{10.0f}); }

std::optional<double> Zu6xDeviceDescription::getDefaultApertureDiameter(const DefaultAperture& aperture) {
    return apertureTable().find(aperture);
}

std::shared_ptr<const geometry::Aperture> Zu6xDeviceDescription::createDefaultAperture(const std::wstring& name) const {
    // Empty and unknown names give null, in contrast to validDiameter, which throws.
    if (name.empty()) return nullptr;
    const auto diameter = apertureTable().find(DefaultAperture(name));
    if (!diameter) return nullptr;
    return devices_detail::discOfDiameter(*diameter, name);
}

DeviceDescription::GeometryPtr Zu6xDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    // Wrapping the pointer in the type that was found makes overload resolution pick the typed
    // emplaceGeometry; passing the plain GeometryPtr on would call this function again.
    if (auto gloss = std::dynamic_pointer_cast<const GlossGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>>(gloss)).get());
    if (auto sphere = std::dynamic_pointer_cast<const SphereGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const SphereGeometry>>(sphere)).get());
    throw std::runtime_error("invalid geometry type");
}

ov::not_null<std::shared_ptr<const GlossGeometry>> Zu6xDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const GlossGeometry>> geometry) {
    // The pointer is widened to Geometry for emplaceUnique, and its result is cast back for the
    // caller.
    return devices_detail::sharedCast<GlossGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

double Zu6xDeviceDescription::validDiameter(const DefaultAperture& aperture) const {
    const auto diameter = apertureTable().find(aperture);
    if (!diameter) throw std::invalid_argument("'" + ov::wstring_to_latin1_strict(aperture.wstring()) + "' is not a valid aperture");
    return *diameter;
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu6xDeviceDescription::getOrCreateSpexGeometry(
    const DefaultAperture& aperture, StandardIllumination illumination) const {
    const double d = validDiameter(aperture);
    const Illumination wanted(illumination);
    // A match needs the diameter, the illumination and the specular mode; the predicate does not
    // look at the aperture's name.
    if (auto found = devices_detail::findSpot<SphereGeometry>(getGeometries(), d, [&](const SphereGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted) && g.isSpecularExcluded();
        }))
        return std::shared_ptr<const SpotGeometry>(found);
    const AperturePtr disc = devices_detail::discOfDiameter(d, aperture.wstring());
    // The new geometry is returned and not stored here, so two calls for a combination that is not
    // installed give two separate objects.
    return std::shared_ptr<const SpotGeometry>(createD8Spex(disc, wanted).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu6xDeviceDescription::getOrCreateSpinGeometry(
    const DefaultAperture& aperture, StandardIllumination illumination) const {
    const double d = validDiameter(aperture);
    const Illumination wanted(illumination);
    // The excluded geometry of the same aperture and illumination is installed earlier in the
    // list, so without the test for specular inclusion it would be returned here.
    if (auto found = devices_detail::findSpot<SphereGeometry>(getGeometries(), d, [&](const SphereGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted) && g.isSpecularIncluded();
        }))
        return std::shared_ptr<const SpotGeometry>(found);
    const AperturePtr disc = devices_detail::discOfDiameter(d, aperture.wstring());
    return std::shared_ptr<const SpotGeometry>(createD8Spin(disc, wanted).get());
}

ov::not_null<std::shared_ptr<const GlossGeometry>> Zu6xDeviceDescription::getOrCreateGlossGeometry(
    const DefaultAperture& aperture, StandardIllumination illumination) const {
    const double d = validDiameter(aperture);
    const Illumination wanted(illumination);
    // Searches gloss geometries alone, so no specular test is needed; diameter and illumination
    // decide.
    if (auto found = devices_detail::findSpot<GlossGeometry>(getGeometries(), d, [&](const GlossGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted);
        }))
        return found;
    const AperturePtr disc = devices_detail::discOfDiameter(d, aperture.wstring());
    // Uses the same 60 degrees as the constructor, so a created geometry agrees in angle with the
    // installed ones.
    return std::shared_ptr<const GlossGeometry>(GlossGeometry::fromGlossAngle(60.0, disc, std::wstring(), wanted).get());
}

}  // namespace ov::measurement
