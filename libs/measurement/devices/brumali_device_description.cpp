/*
 * Builds the geometry list of a device with a 45° light and a view along the normal, and finds or
 * makes single geometries on request. The public constructor fills the list from the tables below,
 * so a later lookup of a table diameter can return the listed object. The const getOrCreate
 * methods search that list first and hand out a new geometry, without listing it, when nothing
 * matches. Additions pass through the typed emplaceGeometry overloads to emplaceUnique. Going the
 * other way, the geometry test judges a foreign description by the same angles, sizes and
 * illuminations that the constructor uses.
 */
#include "libs/measurement/devices/brumali_device_description.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/common/detail/vector_math.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"

// The instantiation that the extern template declaration in the header refers to; without it,
// users of the enumeration would not link.
template class ov::SmartEnum<ov::measurement::BrumaliInstrumentTypeBase>;

namespace ov::measurement {
namespace {

// Must stay in ascending order, because supported() takes the first and last entries as its
// limits. Names belong to diameters by index.
constexpr std::array<double, 3> kBrumaliDiameters = {2.0, 6.0, 12.0};
constexpr std::array<const wchar_t*, 3> kBrumaliNames = {L"SAV", L"MAV", L"LAV"};
// The position here is the index that getOrCreateNormalImageGeometry takes, so reordering changes
// what callers receive.
constexpr std::array<double, 3> kNormalAzimuths = {90.0, 330.0, 210.0};
constexpr double kImageMM = 14.2609;
constexpr std::size_t kImagePixels = 164;
// Equals kImagePixels / kImageMM (164 / 14.2609), which gives cropped images the pixel pitch of
// the full image. Change the three together.
constexpr double kCroppedPixelPerMM = 11.499975457369452;

// Accepts every diameter from 2 to 12 mm, not just the table rows. The limits have no tolerance,
// and NaN fails both comparisons.
bool supported(double d) { return d >= kBrumaliDiameters.front() && d <= kBrumaliDiameters.back(); }

// What std::regex_match with L".*ZN3[12]00.*" answers, without compiling std::regex (the costliest
// part of this file's build): ECMAScript's '.' matches everything but the four line terminators.
bool namesZN3x00(const std::wstring& reported) {
    // The pattern has to cover the whole text, so a terminator anywhere, even after the model
    // number, means no match.
    if (reported.find_first_of(L"\n\r\u2028\u2029") != std::wstring::npos) return false;
    return reported.find(L"ZN3100") != std::wstring::npos || reported.find(L"ZN3200") != std::wstring::npos;
}

// 6.00001 still gives "MAV", while 8.0 matches no row and gives an empty name.
std::wstring rowName(double d) { return devices_detail::nameOfDiameter(kBrumaliDiameters, kBrumaliNames, d); }

[[noreturn]] void throwOutsideRange(double d) {
    throw std::invalid_argument(devices_detail::formatMM(d) + " mm is outside the supported aperture range");
}

ov::not_null<std::shared_ptr<const ImageGeometry>> annularImage(const ov::SizeT<std::size_t>& pixels, const ov::SizeT<double>& mm) {
    return std::shared_ptr<const ImageGeometry>(
        AnnularImageGeometry::fromAngles(pixels, mm, 45.0, 0.0, L"45\u00B0/0\u00B0", devices_detail::incandescent()).get());
}

// The shortest decimal form is used, so 90.0 becomes "Phi 90°". std::to_chars writes no
// terminating zero, hence the string is cut at r.ptr.
ov::not_null<std::shared_ptr<const ImageGeometry>> normalImage(double phi) {
    std::array<char, 50> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), phi);
    const std::wstring name = L"Phi " + measurement::detail::widen(std::string(buffer.data(), r.ptr)) + L"\u00B0";
    return std::shared_ptr<const ImageGeometry>(std::make_shared<BidirectionalImageGeometry>(
        ov::SizeT<std::size_t>(kImagePixels, kImagePixels),
        std::make_shared<const geometry::RectangularAperture>(ov::SizeT<double>(kImageMM, kImageMM), std::wstring()),
        std::make_shared<const geometry::SingleDirection>(45.0, phi),
        std::make_shared<const geometry::SingleDirection>(ov::MatrixT<double, 3, 1>(0.0, 0.0, 1.0)), name,
        Illumination(StandardIllumination())));
}

// The limits are inclusive, so the full image of 164 pixels and 14.2609 mm passes, as does any
// smaller crop.
bool smallEnough(const ImageGeometry& g) {
    return g.getWidthMM() <= kImageMM && g.getHeightMM() <= kImageMM && g.getColumns() <= kImagePixels &&
           g.getHeightPixel() <= kImagePixels;
}

// Compares exactly: a view direction one rounding step away from (0, 0, 1) fails, whereas the
// light angles are tested with a tolerance.
bool onNormal(const ov::MatrixT<double, 3, 1>& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 1.0; }

// The illumination must equal either a default StandardIllumination, as the normal images carry,
// or the incandescent one of the other geometries. After that, the first kind that fits decides
// the answer.
bool passesGeometryTest(const Geometry& g) {
    const Illumination illumination = g.getIllumination();
    if (!isEqualIllumination(illumination, Illumination(StandardIllumination())) &&
        !isEqualIllumination(illumination, Illumination(devices_detail::incandescent())))
        return false;
    // The tolerance applies to the cosine (about 0.70711), which near 45° allows roughly 0.004
    // degrees. The light's azimuth is not tested.
    if (const auto* b = dynamic_cast<const BidirectionalImageGeometry*>(&g))
        return onNormal(b->getViewDirection()) && std::abs(b->getLightDirection()[2] - std::cos(measurement::detail::pi / 4.0)) < 5e-5 &&
               smallEnough(*b);
    if (const auto* a = dynamic_cast<const AnnularImageGeometry*>(&g))
        return onNormal(a->getViewDirection()) && std::abs(a->getLightAngle() - 45.0) < 5e-5 && smallEnough(*a);
    if (const auto* gloss = dynamic_cast<const GlossGeometry*>(&g))
        return std::abs(gloss->getGlossAngle() - 60.0) < 5e-5 && supported(gloss->getApertureDiameter());
    if (const auto* a = dynamic_cast<const AnnularSpotGeometry*>(&g))
        return onNormal(a->getViewDirection()) && std::abs(a->getLightAngle() - 45.0) < 5e-5 && supported(a->getApertureDiameter());
    // A geometry of any other kind disqualifies the whole description.
    return false;
}

}  // namespace

// The base class is initialised before type_, so the model name is taken from the parameter
// through a static method.
BrumaliDeviceDescription::BrumaliDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber)
    : SingleAngleDeviceDescription(L"Orvane", getModelName(type), serialNumber), type_(type) {
    std::vector<GeometryPtr> list;
    for (std::size_t i = 0; i < kBrumaliDiameters.size(); ++i) {
        const auto aperture = devices_detail::discOfDiameter(kBrumaliDiameters[i], kBrumaliNames[i]);
        list.push_back(std::shared_ptr<const Geometry>(
            AnnularSpotGeometry::fromAngles(45.0, 0.0, aperture, L"45\u00B0/0\u00B0", devices_detail::incandescent()).get()));
        list.push_back(std::shared_ptr<const Geometry>(
            GlossGeometry::fromGlossAngle(60.0, aperture, std::wstring(), devices_detail::incandescent()).get()));
    }
    setGeometries(std::move(list));
    // The ring image is added ahead of the normal images because the preview line below asks for
    // the first listed image of any kind.
    emplaceGeometry(annularImage({kImagePixels, kImagePixels}, {kImageMM, kImageMM}));
    for (double phi : kNormalAzimuths) emplaceGeometry(normalImage(phi));
    setPreviewGeometry(getOrCreateImageGeometry().get());
    setCalibrationStandard(L"OTHER");
}

// Adds no geometries and leaves type_ default-constructed.
BrumaliDeviceDescription::BrumaliDeviceDescription(const serialization::UnarchivingKey& key) : SingleAngleDeviceDescription(key) {}

// isSet() is asked before each comparison, so an unset type falls through to the last text.
std::wstring BrumaliDeviceDescription::getModelName(const InstrumentType& type) {
    if (type.isSet() && type == BrumaliInstrumentTypeBase::ZN3100) return L"Brumali";
    if (type.isSet() && type == BrumaliInstrumentTypeBase::ZN3200) return L"Brumali ZN3200";
    return L"Unidentified Brumali";
}

// The search is case-sensitive. "Brumali" alone is enough and yields ZN3100, the choice whenever
// "ZN3200" is absent; a text with both numbers yields ZN3200.
std::optional<BrumaliDeviceDescription::InstrumentType> BrumaliDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    bool recognised = reported.find(L"Brumali") != std::wstring::npos;
    if (!recognised) recognised = namesZN3x00(reported);
    if (!recognised) return std::nullopt;
    InstrumentType type;
    type.assign(reported.find(L"ZN3200") != std::wstring::npos ? BrumaliInstrumentTypeBase::ZN3200 : BrumaliInstrumentTypeBase::ZN3100);
    return type;
}

// 31 samples span 30 intervals, giving (700 - 400) / 30 = 10 nm steps.
Eigen::VectorXf BrumaliDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

// Resampled to the same grid as getWavelengths(); keep the two calls alike so that response and
// spectra line up.
ov::Spectrum BrumaliDeviceDescription::getNormalImageSystemResponse() {
    return ov::resampled(ov::getCIEXYZ_1931()[1], ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}));
}

// The model name plays no part, and an empty geometry list passes once kind and manufacturer fit.
bool BrumaliDeviceDescription::couldBeBrumaliDeviceDescription(const DeviceDescription& description) {
    const auto* single = dynamic_cast<const SingleAngleDeviceDescription*>(&description);
    if (!single || single->getManufacturer() != L"Orvane") return false;
    for (const auto& g : single->getGeometries())
        if (!passesGeometryTest(*g)) return false;
    return true;
}

// The list is searched before the range test, so 12.00001 finds a listed 12 mm geometry although
// supported() would refuse it. With only the constructor's list, 8.0 yields a new object at each
// call and 13.0 throws.
ov::not_null<std::shared_ptr<const SpotGeometry>> BrumaliDeviceDescription::getOrCreateSpectralGeometry(double d) const {
    if (auto found = devices_detail::findSpot<AnnularSpotGeometry>(getGeometries(), d, [](const auto&) { return true; }))
        return std::shared_ptr<const SpotGeometry>(found);
    if (!supported(d)) throwOutsideRange(d);
    return std::shared_ptr<const SpotGeometry>(
        AnnularSpotGeometry::fromAngles(45.0, 0.0, devices_detail::discOfDiameter(d, rowName(d)), L"45\u00B0/0\u00B0", devices_detail::incandescent()).get());
}

// Follows the same order as the spectral lookup, but matches only GlossGeometry entries, since
// both kinds are listed for each table diameter.
ov::not_null<std::shared_ptr<const GlossGeometry>> BrumaliDeviceDescription::getOrCreateGlossGeometry(double d) const {
    if (auto found = devices_detail::findSpot<GlossGeometry>(getGeometries(), d, [](const auto&) { return true; })) return found;
    if (!supported(d)) throwOutsideRange(d);
    return std::shared_ptr<const GlossGeometry>(
        GlossGeometry::fromGlossAngle(60.0, devices_detail::discOfDiameter(d, rowName(d)), std::wstring(), devices_detail::incandescent()).get());
}

// Takes the first image in list order, whatever its kind, and makes a full-size ring image only
// when the list holds none.
ov::not_null<std::shared_ptr<const ImageGeometry>> BrumaliDeviceDescription::getOrCreateImageGeometry() const {
    for (const auto& g : getGeometries())
        if (auto image = sharedGeometryCast<ImageGeometry>(*g)) return image;
    return annularImage({kImagePixels, kImagePixels}, {kImageMM, kImageMM});
}

ov::not_null<std::shared_ptr<const ImageGeometry>> BrumaliDeviceDescription::getOrCreateNormalImageGeometry(std::size_t index) const {
    // The index is unsigned, so a negative argument wraps to a huge value and is refused here too.
    if (index > 2) throw std::invalid_argument("normal index " + std::to_string(index) + " is outside the supported range");
    const double phi = kNormalAzimuths[index];
    // Azimuths are compared in radians without wrapping: index 1 looks for 330°, about 5.7596,
    // within 0.001.
    for (const auto& g : getGeometries())
        if (auto image = sharedGeometryCast<BidirectionalImageGeometry>(*g))
            if (std::abs(image->getPolarCoordinates()[3] - phi * measurement::detail::pi / 180.0) < 0.001)
                return std::shared_ptr<const ImageGeometry>(image);
    return normalImage(phi);
}

ov::not_null<std::shared_ptr<const ImageGeometry>> BrumaliDeviceDescription::createCroppedImageGeometry(double d) const {
    if (!supported(d)) throwOutsideRange(d);
    // Rounds to the nearest pixel: 6 mm gives 68.99985 + 0.5, cut to 69. The range test above must
    // come first, as it keeps NaN and negative values out of the cast.
    const auto n = static_cast<std::size_t>(d * kCroppedPixelPerMM + 0.5);
    return annularImage({n, n}, {d, d});
}

// Sorts by dynamic type and forwards to the typed overload. Gloss is tried before spot, so a
// geometry that counted as both would take the gloss path.
DeviceDescription::GeometryPtr BrumaliDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    if (auto image = std::dynamic_pointer_cast<const ImageGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const ImageGeometry>>(image)).get());
    if (auto gloss = std::dynamic_pointer_cast<const GlossGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>>(gloss)).get());
    if (auto spot = std::dynamic_pointer_cast<const SpotGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>>(spot)).get());
    throw std::runtime_error("invalid geometry type");
}

// Returns what emplaceUnique hands back rather than the argument, so callers should continue with
// the returned pointer.
ov::not_null<std::shared_ptr<const SpotGeometry>> BrumaliDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const SpotGeometry>> geometry) {
    return devices_detail::sharedCast<SpotGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

ov::not_null<std::shared_ptr<const GlossGeometry>> BrumaliDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const GlossGeometry>> geometry) {
    return devices_detail::sharedCast<GlossGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

// The constructor's ring and normal images select this overload by their static type, without the
// dynamic casts above.
ov::not_null<std::shared_ptr<const ImageGeometry>> BrumaliDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const ImageGeometry>> geometry) {
    return devices_detail::sharedCast<ImageGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

// The aperture keeps the caller's spelling: "mav" gives a disc of radius 3 mm named "mav".
std::shared_ptr<const geometry::Aperture> BrumaliDeviceDescription::createDefaultAperture(const std::wstring& name) const {
    return devices_detail::discNamed(kBrumaliDiameters, kBrumaliNames, name);
}

}  // namespace ov::measurement
