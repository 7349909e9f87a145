/*
 * Builds multi-angle imaging devices from lists of geometry names. A model constructor passes a
 * type and two name lists to the ZRKxDeviceDescription constructor, which turns the names into
 * geometries, installs them and then picks a preview from what was installed. The static lookups
 * map an instrument type to its display name and manufacturer, and a reported name back to a type,
 * through tables whose order matters. Since an image and a spot geometry may share a name, the
 * lookups have to decide which kind comes first.
 */
#include "libs/measurement/devices/zrkx_device_description.h"

#include <cmath>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/color/color_space.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"

// Pairs with the extern template line in the header: the member bodies from smart_enum_impl.h are
// instantiated here, and other files link to them.
template class ov::SmartEnum<ov::measurement::ZRKxInstrumentTypeBase>;

namespace ov::measurement {
namespace {

using KType = ZRKxInstrumentTypeBase;
using KxType = ZRKxDeviceDescription::InstrumentType;
using Vector3 = ov::MatrixT<double, 3, 1>;

KxType typeOf(KType::value_type v) {
    KxType t;
    t.assign(v);
    return t;
}

// Rows in the order 8, 9, 10, 0, 1, ..., 7; searched in that order.
const std::vector<std::pair<KxType, std::wstring>>& kxDisplayNames() {
    // Three rows carry the name "ZR-K5". A search by name stops at the first, so "ZR-K5" gives
    // XEM6_HS and not XEM6_ZE or XEM6_DA; moving rows can change that answer. A search by type
    // does not depend on the order, as a type has one row.
    static const std::vector<std::pair<KxType, std::wstring>> table = {
        {typeOf(KType::XEM6_HS), L"ZR-K5"},          {typeOf(KType::XEM11_QC), L"ZR-K12"},     {typeOf(KType::XEM6_QC), L"ZR-K6"},
        {typeOf(KType::XEM11_ZF), L"Zenoflux XI"},   {typeOf(KType::XEM6_DX), L"Fobrano 12/6"}, {typeOf(KType::XEM6_EJ), L"Tesmik 12/6"},
        {typeOf(KType::XEM6_EZ), L"Hasmeer 12/6"},   {typeOf(KType::XEM6_IY), L"PELUM Scan 12/6"}, {typeOf(KType::XEM6_ZE), L"ZR-K5"},
        {typeOf(KType::XEM6_DA), L"ZR-K5"},          {typeOf(KType::XEM6_TB), L"ZGV-6"},
    };
    return table;
}
// Binding this reference calls kxDisplayNames while the globals of this file are initialised, so
// the table does not have to wait for the first lookup.
[[maybe_unused]] const auto& g_kxDisplayNamesAtLoad = kxDisplayNames();

// Indexed by the enum value, so the order must follow ZRKxInstrumentTypeBase and not the display
// table above: value 5, XEM6_ZE, gives Zelmo and value 8, XEM6_HS, gives Orvane.
constexpr std::array<const wchar_t*, 11> kZRKxManufacturers = {L"QZM",   L"DRUX",         L"DRUX",         L"DRUX",
                                                           L"DRUX",  L"Zelmo",        L"Dalvor Paint", L"Tamben Paint",
                                                           L"Orvane", L"Orvane",      L"Orvane"};

// The quarter turn about the normal, with cos(pi/2) as computed (about 6.1e-17, not 0).
Vector3 quarterTurn(const Vector3& v) {
    // Light at 15 degrees, (0.2588, 0, 0.9659), becomes about (1.6e-17, 0.2588, 0.9659): the x
    // part moves to y and z stays. The tiny x remains, so an exact comparison with 0 fails.
    const double c = std::cos(measurement::detail::pi / 2.0);
    const double s = std::sin(measurement::detail::pi / 2.0);
    return Vector3(c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]);
}

const ZRKxDeviceDescription::SpectralGeometryList kK6Spectral = {"r15as-15", "r15as15", "r15as-30", "r15as-45", "r15as45", "r15as80"};
// The six names of kK6Spectral plus the diffuse "r15d", which the preview choice looks for first.
const ZRKxDeviceDescription::ImageGeometryList kK6Images = {"r15as-15", "r15as15", "r15as-30", "r15as-45",
                                                            "r15as45",  "r15as80", "r15d"};
// The six names of kK6Spectral followed by six lit at 45 degrees.
const ZRKxDeviceDescription::SpectralGeometryList kK12Spectral = {"r15as-15", "r15as15",  "r15as-30", "r15as-45",
                                                                  "r15as45",  "r15as80",  "r45as-15", "r45as110",
                                                                  "r45as15",  "r45as25",  "r45as45",  "r45as75"};
// The twelve names of kK12Spectral without "r15as-30".
const ZRKxDeviceDescription::SpectralGeometryList kXISpectral = {"r15as-15", "r15as15",  "r15as-45", "r15as45",
                                                                 "r15as80",  "r45as-15", "r45as110", "r45as15",
                                                                 "r45as25",  "r45as45",  "r45as75"};
// Has no "r15d", so devices with this list use "r15as-45" for the preview.
const ZRKxDeviceDescription::ImageGeometryList kXIImages = {"r15as-15", "r15as15", "r15as-45", "r15as45", "r15as80"};

}  // namespace

// The names are looked up from the parameter, because type_ is initialised after the base class
// and cannot be read yet in that call.
ZRKxDeviceDescription::ZRKxDeviceDescription(InstrumentType type, const std::wstring& serialNumber,
                                             const SpectralGeometryList& spectral, const ImageGeometryList& images)
    : KindedMultiAngleDescription(getManufacturerName(type), getModelName(type), serialNumber), type_(type) {
    // 480 x 360 pixels over 12.0 x 9.0 mm give 40 pixels per millimetre both ways. This must run
    // before the preview is chosen, because previewCandidate searches the installed geometries.
    buildGeometries(spectral, images, ov::SizeT<std::size_t>(480, 360), ov::SizeT<double>(12.0, 9.0));
    // ZRK6 and ZRK12 get the image "r15d" here; ZenofluxXI and Fobrano12_6 have none and take the
    // spot geometry "r15as-45". With empty lists, as passed by the Jadusco constructor, neither is
    // found and no preview is set.
    auto preview = previewCandidate(L"r15d");
    if (!preview) preview = previewCandidate(L"r15as-45");
    if (preview) setPreviewGeometry(preview);
}

ZRKxDeviceDescription::ZRKxDeviceDescription(const serialization::UnarchivingKey& key) : KindedMultiAngleDescription(key) {}

void ZRKxDeviceDescription::buildGeometries(const SpectralGeometryList& spectral, const ImageGeometryList& images,
                                            const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM) {
    std::vector<GeometryPtr> list;
    // Images go in first, so where a name is in both lists, a plain search by name meets the image
    // before the spot. That is why the spectral lookup is asked first wherever the spot is wanted.
    for (const auto& name : images)
        list.push_back(std::shared_ptr<const Geometry>(createImageGeometryFromName(ov::latin1_to_wstring(name), sizePixel, sizeMM).get()));
    for (const auto& name : spectral)
        list.push_back(std::shared_ptr<const Geometry>(createSpectralGeometryFromName(ov::latin1_to_wstring(name)).get()));
    // Reached after the whole of both lists has been converted, so a name that throws leaves the
    // installed geometries as they were.
    setGeometries(std::move(list));
}

std::shared_ptr<const Geometry> ZRKxDeviceDescription::previewCandidate(const std::wstring& name) const {
    if (auto spot = getSpectralGeometry(name)) return spot;
    return FixedGeometryDeviceDescription::getGeometry(name);
}

std::wstring ZRKxDeviceDescription::getModelName(const InstrumentType& type) {
    for (const auto& [t, name] : kxDisplayNames())
        if (t == type) return name;
    return L"Unidentified ZR-Kx";
}

std::wstring ZRKxDeviceDescription::getManufacturerName(const InstrumentType& type) {
    // The test guards the array index; a type outside the enum gets "Unknown" instead.
    return type.isKnownValue() ? kZRKxManufacturers[static_cast<std::size_t>(type.value())] : L"Unknown";
}

std::optional<ZRKxDeviceDescription::InstrumentType> ZRKxDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    // Display names are compared whole and before hyphens are replaced, because some contain
    // hyphens themselves: "zr-k12" gives XEM11_QC here.
    for (const auto& [t, name] : kxDisplayNames())
        if (measurement::detail::equalsIgnoringCase(reported, name)) return t;
    // Keys use underscores, so a report such as "XEM6-QC 12" becomes "XEM6_QC 12" and matches by
    // its start. No key is the start of another, so the order of this search does not matter.
    const std::wstring text = devices_detail::replaceAll(reported, L'-', L'_');
    for (const auto& type : InstrumentType::allKnownValues())
        if (measurement::detail::startsWithIgnoringCase(text, measurement::detail::widen(type.string()))) return type;
    return std::nullopt;
}

// 31 samples with both ends included lie 10 nm apart: 300 / 30.
Eigen::VectorXf ZRKxDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

ov::MatrixT<float, 3, 3> ZRKxDeviceDescription::getImageColorSpaceToXYZ() {
    // These are the sRGB primaries, but the white point below is x = y = 1/3, equal energy, and
    // not the D65 of sRGB. The standard sRGB matrix is therefore no substitute for this one.
    const std::array<ov::MatrixT<float, 2, 1>, 3> primaries = {ov::MatrixT<float, 2, 1>(0.64f, 0.33f),
                                                               ov::MatrixT<float, 2, 1>(0.30f, 0.60f),
                                                               ov::MatrixT<float, 2, 1>(0.15f, 0.06f)};
    return ov::conversion_to_XYZ(primaries, ov::MatrixT<float, 2, 1>(1.0f / 3.0f, 1.0f / 3.0f));
}

ov::not_null<std::shared_ptr<const SpotGeometry>> ZRKxDeviceDescription::createSpectralGeometryFromName(const std::wstring& name) {
    Vector3 light, view;
    devices_detail::parseNamedDirections(name, "unknown spectral geometry name", light, view);
    // Light and view are turned alike, so the angle between them stays as parsed.
    return devices_detail::makeSpectralGeometry(name, quarterTurn(light), quarterTurn(view), 3.0);
}

ov::not_null<std::shared_ptr<const ImageGeometry>> ZRKxDeviceDescription::createImageGeometryFromName(
    const std::wstring& name, const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM) {
    // The empty test comes first because front and back must not be called on an empty string.
    // "r15d" enters this branch with the middle "15"; "r15as-45" ends in a digit and goes on to
    // the direction parser below.
    if (!name.empty() && name.front() == L'r' && name.back() == L'd' && name.size() >= 2) {
        const std::wstring middle = name.substr(1, name.size() - 2);
        const std::string ascii = ov::to_plain_ascii_string(middle, '?');
        float theta = 0.0f;
        const auto result = ov::detail::parse_number(ascii, theta);
        // A middle part that is no number, or a number followed by something else as in "r15xd",
        // throws with that part in the message.
        if (result.ec != std::errc{} || !result.complete) ov::detail::throw_number_error(ov::to_utf8(middle), result, typeid(float));
        // The division is done in float and the product in double, then rounded to float: 15 gives
        // about 0.261799. Changing the precision of a step can alter the last digits of the
        // direction.
        const float radians = static_cast<float>(static_cast<double>(theta / 180.0f) * measurement::detail::pi);
        // The light lies in the x-z plane at theta from the normal and is then turned like the
        // bidirectional directions, so both kinds of image share one orientation.
        const Vector3 direction = quarterTurn(Vector3(std::sin(radians), 0.0, std::cos(radians)));
        return std::shared_ptr<const ImageGeometry>(
            DiffuseOrthoImageGeometry::fromCartesianCoordinates(sizePixel, sizeMM, direction, name, devices_detail::incandescent())
                .get());
    }
    Vector3 light, view;
    devices_detail::parseNamedDirections(name, "unknown image geometry name", light, view);
    return std::shared_ptr<const ImageGeometry>(BidirectionalImageGeometry::fromCartesianCoordinates(
                                                    sizePixel, sizeMM, quarterTurn(light), quarterTurn(view), name,
                                                    devices_detail::incandescent())
                                                    .get());
}

std::shared_ptr<const SpotGeometry> ZRKxDeviceDescription::getSpectralGeometry(const std::wstring& name) const {
    return firstOfKind<SpotGeometry>(name);
}

std::shared_ptr<const ImageGeometry> ZRKxDeviceDescription::getImageGeometry(const std::wstring& name) const {
    return firstOfKind<ImageGeometry>(name);
}

std::shared_ptr<const Geometry> ZRKxDeviceDescription::getGeometry(const std::wstring& name) const {
    if (auto spot = getSpectralGeometry(name)) return spot;
    // The base class is named on purpose: an unqualified call would come back to this override
    // without end.
    return FixedGeometryDeviceDescription::getGeometry(name);
}

DeviceDescription::GeometryPtr ZRKxDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    return emplaceByKind(std::move(geometry), true);
}

std::shared_ptr<const geometry::Aperture> ZRKxDeviceDescription::createDefaultAperture(const std::wstring&) const {
    // The argument is the radius, 3.0 for a 6.0 mm disc. The requested name is ignored, and a call
    // makes a new object.
    return std::make_shared<geometry::DiscAperture>(3.0, std::wstring());
}

// --- models

ZRK6DeviceDescription::ZRK6DeviceDescription(const std::wstring& serial)
    : ZRKxDeviceDescription(typeOf(KType::XEM6_QC), serial, kK6Spectral, kK6Images) {}
ZRK6DeviceDescription::ZRK6DeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

ZRK12DeviceDescription::ZRK12DeviceDescription(const std::wstring& serial)
    : ZRKxDeviceDescription(typeOf(KType::XEM11_QC), serial, kK12Spectral, kK6Images) {}
ZRK12DeviceDescription::ZRK12DeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

ZenofluxXIDeviceDescription::ZenofluxXIDeviceDescription(const std::wstring& serial)
    : ZRKxDeviceDescription(typeOf(KType::XEM11_ZF), serial, kXISpectral, kXIImages) {}
ZenofluxXIDeviceDescription::ZenofluxXIDeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

// Passes the spectral list as the image list too, so its six names exist as both kinds and there
// is no diffuse image.
Fobrano12_6DeviceDescription::Fobrano12_6DeviceDescription(const std::wstring& serial)
    : ZRKxDeviceDescription(typeOf(KType::XEM6_DX), serial, kK6Spectral, kK6Spectral) {}
Fobrano12_6DeviceDescription::Fobrano12_6DeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

// The base gets a default type and empty lists; the names, geometries and preview that count are
// set in this body for the given resolution.
QZMJaduscoDeviceDescription::QZMJaduscoDeviceDescription(const std::wstring& serial, std::size_t width, std::size_t height)
    : ZRKxDeviceDescription(KxType(), serial, {}, {}) {
    // Checked before the size reaches a geometry. Throwing here abandons the construction, so this
    // constructor yields no device with a size out of range.
    if (!isValidJaduscoResolution(width, height)) throw std::runtime_error("invalid Jadusco resolution");
    setModel(L"Jadusco");
    setManufacturer(L"QZM");
    buildGeometries(kXISpectral, kXIImages, ov::SizeT<std::size_t>(width, height), ov::SizeT<double>(12.0, 9.0));
    // Must follow buildGeometries. The result is not tested here, so "r15as-45" has to stay in the
    // lists used above.
    setPreviewGeometry(previewCandidate(L"r15as-45"));
}

QZMJaduscoDeviceDescription::QZMJaduscoDeviceDescription(const serialization::UnarchivingKey& key) : ZRKxDeviceDescription(key) {}

bool QZMJaduscoDeviceDescription::isValidJaduscoResolution(std::size_t width, std::size_t height) {
    // Both ends are included: 464 x 360 and 478 x 371 pass, while the 480 x 360 of the other
    // models fails on its width.
    return width >= 464 && width <= 478 && height >= 360 && height <= 371;
}

}  // namespace ov::measurement
