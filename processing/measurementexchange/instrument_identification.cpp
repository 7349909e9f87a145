/*
 * Maps a model text to an instrument description by trying a fixed sequence of rules, where the
 * first match returns. The rule that goes by geometry count runs only when the model is empty or
 * "N/A"; otherwise two device classes guess from the text and substring searches cover the rest.
 * Sphere models matched by substring are filled from an aperture table, which
 * createSphereGeometries expands into three geometries per row. No match gives null, and
 * createGenericInstrument then offers a plain description chosen by kind.
 */
#include "processing/measurementexchange/instrument_identification.h"

#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace KORVELT::cxf {

namespace {

namespace m = ov::measurement;

// Both the recognised sphere models and the generic sphere take these two values, so a change here
// reaches both.
constexpr double kSphereRadiusMM = 75.0;
constexpr double kSphereOpeningRadiusMM = 20.0;

const ApertureTable& firstSphereFamilyApertures() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ApertureTable table = {{L"SAV", 4.0}, {L"MAV", 8.0}, {L"LAV", 14.0}};
    return table;
}

// The two smallest rows really share one diameter.
const ApertureTable& otherSphereApertures() {
    // A vector of pairs keeps the row order and both 2.5 mm rows, which differ by name alone.
    static const ApertureTable table = {
        {L"XUSAV", 2.5}, {L"USAV", 2.5}, {L"SAV", 5.0}, {L"MAV", 16.0}, {L"LAV", 26.0}};
    return table;
}

bool contains(const std::wstring& model, const wchar_t* part) { return model.find(part) != std::wstring::npos; }

// "Zu7" followed by "x" or a digit anywhere in the model, case-sensitive.
bool isZu7xModel(const std::wstring& model) {
    // A failed candidate does not end the search: in "Zu7-Zu72" the first hit is followed by "-",
    // the second by "2", and the result is true.
    for (auto at = model.find(L"Zu7"); at != std::wstring::npos; at = model.find(L"Zu7", at + 1)) {
        // The hit ends the text, so no later one can exist and there is no next character to read.
        if (at + 3 >= model.size()) return false;
        const wchar_t next = model[at + 3];
        if (next == L'x' || (next >= L'0' && next <= L'9')) return true;
    }
    return false;
}

InstrumentPointer makeSphereInstrument(const std::wstring& manufacturer, const std::wstring& model,
                                       const std::wstring& serialNumber, const ApertureTable& table) {
    auto instrument = std::make_shared<m::SphereDeviceDescription>(manufacturer, model, serialNumber);
    instrument->setSphereRadiusMM(kSphereRadiusMM);
    instrument->setSphereOpeningRadiusMM(kSphereOpeningRadiusMM);
    for (const auto& geometry : createSphereGeometries(table))
        instrument->emplaceGeometry(ov::not_null<std::shared_ptr<const m::SphereGeometry>>(geometry));
    return instrument;
}

}  // namespace

InstrumentPointer identifyInstrument(const std::wstring& model, const std::wstring& serialNumber,
                                     std::optional<std::uint64_t> geometryCount) {
    // Without a model only the number of geometries tells the instrument apart.
    if (model.empty() || model == L"N/A") {
        // An absent count differs from a count of zero, though both end in null.
        if (!geometryCount) return nullptr;
        if (*geometryCount == 19) return std::make_shared<m::ZR98DeviceDescription>(serialNumber);
        if (*geometryCount == 22 || *geometryCount == 44)
            return std::make_shared<m::ZR98UnofficialGeometriesDeviceDescription>(serialNumber);
        return nullptr;
    }
    if (const auto type = m::ZR9xDeviceDescription::guessInstrumentType(model))
        return std::make_shared<m::ZR9xDeviceDescription>(*type, serialNumber);

    // The order of the rules matters: a text holding both "Zu7x" and "Zu6x" never reaches the
    // sphere rules below.
    if (isZu7xModel(model)) return std::make_shared<m::Zu7xDeviceDescription>(model, serialNumber);

    if (const auto type = m::BrumaliDeviceDescription::guessInstrumentType(model))
        return std::make_shared<m::BrumaliDeviceDescription>(*type, serialNumber);

    // The reported manufacturer is not kept: these models are known by their maker.
    if (contains(model, L"Zu6x")) return makeSphereInstrument(L"Orvane", model, serialNumber, firstSphereFamilyApertures());
    if (contains(model, L"QK600")) return makeSphereInstrument(L"Vimsey", model, serialNumber, otherSphereApertures());
    return nullptr;
}

InstrumentPointer createGenericInstrument(const std::wstring& manufacturer, const std::wstring& model,
                                          const std::wstring& serialNumber, int geometryKind) {
    switch (geometryKind) {
    case 1: {
        // The sphere gets its dimensions but no geometries; adding those is left to the caller.
        auto sphere = std::make_shared<m::SphereDeviceDescription>(manufacturer, model, serialNumber);
        sphere->setSphereRadiusMM(kSphereRadiusMM);
        sphere->setSphereOpeningRadiusMM(kSphereOpeningRadiusMM);
        return sphere;
    }
    case 2:
        return std::make_shared<m::SingleAngleDeviceDescription>(manufacturer, model, serialNumber);
    case 4:
        return std::make_shared<m::MultiAngleDeviceDescription>(manufacturer, model, serialNumber);
    default:
        return nullptr;
    }
}

std::vector<ov::not_null<std::shared_ptr<m::SphereGeometry>>> createSphereGeometries(const ApertureTable& apertureTable) {
    std::vector<ov::not_null<std::shared_ptr<m::SphereGeometry>>> geometries;
    // Three geometries come from each row, so a table of five rows yields 15.
    geometries.reserve(apertureTable.size() * 3);
    const m::StandardIllumination unset;
    for (const auto& [name, diameter] : apertureTable) {
        // The table holds diameters and the disc takes a radius: 8.0 becomes 4.0. The three
        // geometries of a row are all made from this one aperture.
        const m::SphereDeviceDescription::AperturePtr aperture(
            std::make_shared<m::geometry::DiscAperture>(diameter * 0.5, name));
        geometries.push_back(m::SphereDeviceDescription::createD8Spex(aperture, unset));
        geometries.push_back(m::SphereDeviceDescription::createD8Spin(aperture, unset));
        geometries.push_back(m::SphereDeviceDescription::createT0(aperture, unset));
    }
    return geometries;
}

}  // namespace KORVELT::cxf
