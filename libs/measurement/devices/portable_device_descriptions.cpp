#include "libs/measurement/devices/portable_device_descriptions.h"

#include <stdexcept>

#include "libs/color/spectrum.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"

template class ov::SmartEnum<ov::measurement::uLmorInstrumentTypeBase>;
template class ov::SmartEnum<ov::measurement::uLmor2InstrumentTypeBase>;

namespace ov::measurement {
namespace {

using I = StandardIlluminationBase;
constexpr std::initializer_list<I::value_type> kFourIlluminations = {I::M0_Incandescent, I::M1_Daylight, I::M2_UVExcluded,
                                                                     I::M3_Polarized};

using devices_detail::illumination;

}  // namespace

namespace devices_detail {

ov::not_null<std::shared_ptr<const SpotGeometry>> PortableDeviceDescription::getGeometry(StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    for (const auto& g : getGeometries())
        if (isEqualIllumination(g->getIllumination(), wanted)) return sharedCast<SpotGeometry>(*g);
    throw std::runtime_error("no geometry for illuminant " + ov::wstring_to_latin1_strict(illumination.wstring()));
}

DeviceDescription::GeometryPtr PortableDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    auto spot = std::dynamic_pointer_cast<const SpotGeometry>(geometry.get());
    if (!spot) throw std::runtime_error("invalid geometry type");
    return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const SpotGeometry>>(spot)).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> PortableDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const SpotGeometry>> geometry) {
    return sharedCast<SpotGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

void PortableDeviceDescription::buildGeometries(const ov::not_null<std::shared_ptr<const geometry::Aperture>>& aperture,
                                                std::initializer_list<StandardIlluminationBase::value_type> illuminations) {
    std::vector<GeometryPtr> list;
    for (auto i : illuminations)
        list.push_back(std::shared_ptr<const Geometry>(
            AnnularSpotGeometry::fromAngles(45.0, 0.0, aperture, L"45\u00B0/0\u00B0", illumination(i)).get()));
    setGeometries(std::move(list));
    setPreviewGeometry(getGeometry(illumination(I::M0_Incandescent)).get());
}

void ApertureDeviceDescription::setApertureDiameter(double diameterMM) {
    aperture_ = devices_detail::discOfDiameter(diameterMM, {});
    buildGeometries(aperture_, kFourIlluminations);
}

std::shared_ptr<const geometry::Aperture> ApertureDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return aperture_;
}

bool ApertureDeviceDescription::isSameDevice(const DeviceDescription& other) const {
    const auto* o = dynamic_cast<const ApertureDeviceDescription*>(&other);
    if (!o || typeid(*o) != typeid(*this) || !DeviceDescription::isSameDevice(other)) return false;
    return aperture_ && o->aperture_ && aperture_->isSameAperture(*o->aperture_);
}

}  // namespace devices_detail

// --- uLmor

uLmorDeviceDescription::uLmorDeviceDescription(const InstrumentType& type, const std::wstring& serialNumber)
    : ApertureDeviceDescription(L"Orvane", getModelName(type), serialNumber), type_(type) {
    setApertureDiameter(4.0);
}

uLmorDeviceDescription::uLmorDeviceDescription(const serialization::UnarchivingKey&) {}

std::wstring uLmorDeviceDescription::getModelName(const InstrumentType& type) {
    using T = uLmorInstrumentTypeBase;
    if (!type.isKnownValue()) return L"Unidentified uLmor";
    switch (type.value()) {
        case T::uLmor_Advanced:
        case T::uLmor_Xp_Advanced:
            return L"uLmor Advanced";
        case T::uLmor_Standard:
        case T::uLmor_Xp_Standard:
            return L"uLmor Standard";
        case T::uLmor_Densitometer:
        case T::uLmor_Xp_Densitometer:
            return L"uLmor Basic Plus";
        default:
            return L"uLmor Basic";
    }
}

std::optional<uLmorDeviceDescription::InstrumentType> uLmorDeviceDescription::guessInstrumentType(const std::wstring& reported) {
    const std::wstring text = devices_detail::replaceAll(reported, L' ', L'_');
    for (const auto& type : InstrumentType::allKnownValues())
        if (measurement::detail::equalsIgnoringCase(type.wstring(), text)) return type;
    return std::nullopt;
}

Eigen::VectorXf uLmorDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

// --- uLmor2

uLmor2DeviceDescription::uLmor2DeviceDescription(const InstrumentType& type, const std::wstring& serialNumber)
    : ApertureDeviceDescription(L"Orvane", getModelName(type), serialNumber), type_(type) {
    setApertureDiameter(4.0);
}

uLmor2DeviceDescription::uLmor2DeviceDescription(const serialization::UnarchivingKey&) {}

std::wstring uLmor2DeviceDescription::getModelName(const InstrumentType& type) {
    using T = uLmor2InstrumentTypeBase;
    if (!type.isKnownValue()) return L"Unidentified uLmor 2";
    switch (type.value()) {
        case T::uLmor2:
            return L"uLmor 2";
        case T::uLmor2_Plus:
            return L"uLmor 2 Plus";
        default:
            return L"uLmor 2 Xp";
    }
}

std::optional<uLmor2DeviceDescription::InstrumentType> uLmor2DeviceDescription::guessInstrumentType(const std::wstring& reported) {
    return devices_detail::firstPrefixMatch(devices_detail::longestKeysFirst<InstrumentType>(), reported);
}

Eigen::VectorXf uLmor2DeviceDescription::getWavelengths() { return ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}); }

// --- Wendix

WendixDeviceDescription::WendixDeviceDescription(const std::wstring& model, const std::wstring& serialNumber)
    : PortableDeviceDescription(L"Orvane", model, serialNumber) {
    buildGeometries(devices_detail::discOfDiameter(3.0, {}), {I::M0_Incandescent, I::M1_Daylight, I::M2_UVExcluded});
    setCalibrationStandard(L"ZUBN");
}

WendixDeviceDescription::WendixDeviceDescription(const std::wstring& serialNumber)
    : WendixDeviceDescription(L"Wendix", serialNumber) {}

WendixDeviceDescription::WendixDeviceDescription(const serialization::UnarchivingKey&) {}

Eigen::VectorXf WendixDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(380.0f, 730.0f, ov::SampleCount{36}); }

std::shared_ptr<const geometry::Aperture> WendixDeviceDescription::createDefaultAperture(const std::wstring&) const {
    return devices_detail::discOfDiameter(3.0, {});
}

}  // namespace ov::measurement
