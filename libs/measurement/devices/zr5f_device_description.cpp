/*
 * Describes the two editions of an instrument that measures spectral spots, trichromatic spots and
 * images. The constructor checks the type, records the name lists, creates the geometries from
 * those names and chooses a preview. Spectral and trichromatic geometries are both SpotGeometry
 * objects made by the same helper, so the stored name lists are what tells them apart in later
 * lookups. Image geometries are told apart by their class. The two small classes at the end fix
 * the edition and leave the rest to the shared base.
 */
#include "libs/measurement/devices/zr5f_device_description.h"

#include <stdexcept>

#include "libs/color/color_space.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"

template class ov::SmartEnum<ov::measurement::ZR5FInstrumentTypeBase>;

namespace ov::measurement {
namespace {

using Type = ZR5FDeviceDescription::InstrumentType;

// Wraps an enumerator in the smart enum: a default-constructed value has the enumerator assigned
// to it.
Type typeOf(ZR5FInstrumentTypeBase::value_type v) {
    Type t;
    t.assign(v);
    return t;
}

// Built when the library loads, searched in row order.
const std::vector<std::pair<Type, std::wstring>>& displayNames() {
    // A function-local static is initialised on the first call, so code that runs during static
    // initialisation also gets a filled table.
    static const std::vector<std::pair<Type, std::wstring>> table = {
        {typeOf(ZR5FInstrumentTypeBase::ZR5F_NB), L"Nebulosk"},
        {typeOf(ZR5FInstrumentTypeBase::ZR5F_OV), L"ZR-5F"},
    };
    return table;
}
// Makes that first call during static initialisation of this unit; the reference itself is not
// read.
[[maybe_unused]] const auto& g_displayNamesAtLoad = displayNames();

// These names share none with the two lists below, which lets spotKnownByList separate spectral
// from trichromatic spots by name alone.
const std::vector<std::wstring> kSpectral = {L"r45as-15", L"r45as15", L"r45as25", L"r45as45", L"r45as75", L"r45as110"};
const std::vector<std::wstring> kTrichromaticOV = {L"r15as-45", L"r15as-15", L"r15as-5", L"r15as15", L"r15as45", L"r15as80"};
// The trichromatic list without r15as-5, so this edition gets five image geometries instead of
// six.
const std::vector<std::wstring> kImageNB = {L"r15as-45", L"r15as-15", L"r15as15", L"r15as45", L"r15as80"};

}  // namespace

// The base is constructed before the type is checked, so an invalid type passes through as
// "Unknown" until the body throws. ZR5F_OV ends up with 6 image, 6 trichromatic and 6 spectral
// geometries, ZR5F_NB with 5, 0 and 6.
ZR5FDeviceDescription::ZR5FDeviceDescription(InstrumentType type, const std::wstring& serialNumber)
    : KindedMultiAngleDescription(type == ZR5FInstrumentTypeBase::ZR5F_NB   ? L"QZM"
                                  : type == ZR5FInstrumentTypeBase::ZR5F_OV ? L"Orvane"
                                                                            : L"Unknown",
                                  getModelName(type), serialNumber),
      type_(type) {
    std::vector<std::wstring> trichromatic;
    std::vector<std::wstring> image;
    if (type.isSet() && type == ZR5FInstrumentTypeBase::ZR5F_NB) {
        image = kImageNB;
    } else if (type.isSet() && type == ZR5FInstrumentTypeBase::ZR5F_OV) {
        trichromatic = kTrichromaticOV;
        image = kTrichromaticOV;
    } else {
        throw std::runtime_error("invalid instrument type");
    }
    // Both lists must be in place before the preview lookup below, because getGeometry consults
    // trichromaticNames_.
    spectralNames_ = kSpectral;
    trichromaticNames_ = trichromatic;
    for (const auto& name : image)
        emplaceGeometry(createImageGeometryFromName(name, ov::SizeT<std::size_t>(400, 320), ov::SizeT<double>(10.0, 8.0)));
    for (const auto& name : trichromaticNames_) emplaceGeometry(createTrichromaticGeometryFromName(name));
    for (const auto& name : spectralNames_) emplaceGeometry(createSpectralGeometryFromName(name));
    // During construction this resolves to the getGeometry of this class. ZR5F_OV gets its
    // trichromatic r15as-45; ZR5F_NB has none and falls back to the image geometry of that name.
    setPreviewGeometry(getGeometry(std::wstring(L"r15as-45")));
}

ZR5FDeviceDescription::ZR5FDeviceDescription(const serialization::UnarchivingKey& key) : KindedMultiAngleDescription(key) {}

std::wstring ZR5FDeviceDescription::getModelName(const InstrumentType& type) {
    for (const auto& [t, name] : displayNames())
        if (t == type) return name;
    return L"Unidentified ZR-5F";
}

std::optional<ZR5FDeviceDescription::InstrumentType> ZR5FDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    // Display names are tried first because "ZR-5F" would turn into "ZR_5F" below, which starts
    // with neither key. "ZR5F-NB" is no display name, but becomes the key "ZR5F_NB".
    for (const auto& [t, name] : displayNames())
        if (measurement::detail::equalsIgnoringCase(reported, name)) return t;
    return devices_detail::firstPrefixMatch(InstrumentType::allKnownValues(), devices_detail::replaceAll(reported, L'-', L'_'));
}

Eigen::VectorXf ZR5FDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

// The identity means that trichromatic values are already taken as XYZ.
ov::MatrixT<float, 3, 3> ZR5FDeviceDescription::getTrichromaticColorSpaceToXYZ() { return ov::MatrixT<float, 3, 3>::identity(); }

ov::MatrixT<float, 3, 3> ZR5FDeviceDescription::getImageColorSpaceToXYZ() {
    // The chromaticities of the sRGB primaries, combined below with an equal-energy white (x = y =
    // 1/3) instead of D65. The result therefore differs from the usual sRGB matrix, and white has
    // X = Y = Z.
    const std::array<ov::MatrixT<float, 2, 1>, 3> primaries = {ov::MatrixT<float, 2, 1>(0.64f, 0.33f),
                                                               ov::MatrixT<float, 2, 1>(0.30f, 0.60f),
                                                               ov::MatrixT<float, 2, 1>(0.15f, 0.06f)};
    return ov::conversion_to_XYZ(primaries, ov::MatrixT<float, 2, 1>(1.0f / 3.0f, 1.0f / 3.0f));
}

ov::not_null<std::shared_ptr<const SpotGeometry>> ZR5FDeviceDescription::createSpectralGeometryFromName(const std::wstring& name) {
    ov::MatrixT<double, 3, 1> light, view;
    devices_detail::parseNamedDirections(name, "unknown spectral geometry name", light, view);
    return devices_detail::makeSpectralGeometry(name, light, view, 3.0);
}

// Same construction as for spectral names apart from the error text; the result does not record
// which channel it belongs to.
ov::not_null<std::shared_ptr<const SpotGeometry>> ZR5FDeviceDescription::createTrichromaticGeometryFromName(const std::wstring& name) {
    ov::MatrixT<double, 3, 1> light, view;
    devices_detail::parseNamedDirections(name, "unknown trichromatic geometry name", light, view);
    return devices_detail::makeSpectralGeometry(name, light, view, 3.0);
}

ov::not_null<std::shared_ptr<const ImageGeometry>> ZR5FDeviceDescription::createImageGeometryFromName(
    const std::wstring& name, const ov::SizeT<std::size_t>& sizePixel, const ov::SizeT<double>& sizeMM) {
    ov::MatrixT<double, 3, 1> light, view;
    devices_detail::parseNamedDirections(name, "unknown image geometry name", light, view);
    return std::shared_ptr<const ImageGeometry>(
        BidirectionalImageGeometry::fromCartesianCoordinates(sizePixel, sizeMM, light, view, name, devices_detail::incandescent())
            .get());
}

std::shared_ptr<const SpotGeometry> ZR5FDeviceDescription::spotKnownByList(const std::wstring& name,
                                                                            const std::vector<std::wstring>& names) const {
    // One name can belong to an image and a spot geometry, so every candidate is examined. On
    // ZR5F_OV, asking for r15as15 with the spectral list skips the image at the cast, then rejects
    // the trichromatic spot because no listed name fits, and ends in nullptr.
    for (const auto& g : FixedGeometryDeviceDescription::getGeometries(name)) {
        auto spot = sharedGeometryCast<SpotGeometry>(*g);
        if (!spot) continue;
        for (const auto& listed : names)
            if (spot->isKnownBy(listed)) return spot;
    }
    return nullptr;
}

std::shared_ptr<const SpotGeometry> ZR5FDeviceDescription::getSpectralGeometry(const std::wstring& name) const {
    return spotKnownByList(name, spectralNames_);
}

std::shared_ptr<const SpotGeometry> ZR5FDeviceDescription::getTrichromaticGeometry(const std::wstring& name) const {
    return spotKnownByList(name, trichromaticNames_);
}

std::shared_ptr<const ImageGeometry> ZR5FDeviceDescription::getImageGeometry(const std::wstring& name) const {
    return firstOfKind<ImageGeometry>(name);
}

std::shared_ptr<const Geometry> ZR5FDeviceDescription::getGeometry(const std::wstring& name) const {
    // Images are emplaced before the spots and share their names, so a plain lookup by name could
    // return the image. The qualified call below avoids recursing into this override.
    if (auto trichromatic = getTrichromaticGeometry(name)) return trichromatic;
    return FixedGeometryDeviceDescription::getGeometry(name);
}

DeviceDescription::GeometryPtr ZR5FDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    // The flag is true here and false in the ZR5 and ZR9x families; here image and spot geometries
    // carry the same names.
    return emplaceByKind(std::move(geometry), true);
}

std::shared_ptr<const geometry::Aperture> ZR5FDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return std::make_shared<geometry::DiscAperture>(3.0, std::wstring());
}

QZMNebuloskDeviceDescription::QZMNebuloskDeviceDescription(const std::wstring& serialNumber)
    : ZR5FDeviceDescription(typeOf(ZR5FInstrumentTypeBase::ZR5F_NB), serialNumber) {}
QZMNebuloskDeviceDescription::QZMNebuloskDeviceDescription(const serialization::UnarchivingKey& key) : ZR5FDeviceDescription(key) {}

ZR5FGenericDeviceDescription::ZR5FGenericDeviceDescription(const std::wstring& serialNumber)
    : ZR5FDeviceDescription(typeOf(ZR5FInstrumentTypeBase::ZR5F_OV), serialNumber) {}
ZR5FGenericDeviceDescription::ZR5FGenericDeviceDescription(const serialization::UnarchivingKey& key) : ZR5FDeviceDescription(key) {}

}  // namespace ov::measurement
