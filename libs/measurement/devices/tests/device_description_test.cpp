#include "libs/measurement/devices/device_description.h"

#include <gtest/gtest.h>

#include <cmath>

#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/portable_device_descriptions.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/devices/zu6x_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace {

using namespace ov::measurement;

StandardIllumination illum(StandardIlluminationBase::value_type v) {
    StandardIllumination i;
    i.assign(v);
    return i;
}

template <class E>
E typeOf(const wchar_t* key) {
    return E(std::wstring(key));
}

template <class E>
std::wstring guessed(const std::optional<E>& type) {
    return type ? type->wstring() : L"<none>";
}

std::wstring nameAt(const FixedGeometryDeviceDescription& d, std::size_t i) { return d.getGeometry(i)->getName(); }

TEST(DeviceDescription, DisplayNameAndSameness) {
    struct Case {
        const wchar_t *manufacturer, *model, *serial, *name;
    };
    const Case cases[] = {
        {L"Orvane", L"Zu64", L"123", L"Orvane Zu64 S/N 123"},
        {L"", L"", L"7", L"unkown device S/N 7"},
        {L"", L"Zu64", L"", L"Zu64"},
        {L"Orvane", L"", L"9", L"Orvane S/N 9"},
        {L"", L"", L"", L"unkown device"},
    };
    for (const auto& c : cases) EXPECT_EQ(MultiAngleDeviceDescription(c.manufacturer, c.model, c.serial).getName(), c.name);
    MultiAngleDeviceDescription a(L"Orvane", L"ZR", L"abc"), b(L"Orvane", L"ZR", L"ABC"), c(L"Orvane", L"ZR", L"abc");
    c.setFirmwareVersion(L"2.0");
    EXPECT_FALSE(a.isSameDevice(b));
    EXPECT_TRUE(a.isSameDevice(c));
}

TEST(FixedGeometryDeviceDescription, EmplaceQueriesAndDefaults) {
    MultiAngleDeviceDescription d(L"Orvane", L"ZR", L"1");
    const auto disc = std::shared_ptr<const geometry::Aperture>(std::make_shared<geometry::DiscAperture>(3.0, L""));
    auto make = [&](StandardIlluminationBase::value_type i) {
        return std::shared_ptr<const Geometry>(
            BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc, L"", illum(i)).get());
    };
    const auto first = d.emplaceGeometry(make(StandardIlluminationBase::M0_Incandescent));
    EXPECT_EQ(d.emplaceGeometry(make(StandardIlluminationBase::M0_Incandescent)), first);
    d.emplaceGeometry(make(StandardIlluminationBase::M1_Daylight));
    EXPECT_EQ(d.getNumGeometries(), 2u);
    EXPECT_EQ(d.getGeometries(L"45as25").size(), 2u);
    EXPECT_EQ(d.getGeometry(std::wstring(L"45as25")), first.get());
    EXPECT_FALSE(d.hasGeometry(L"45as45"));
    EXPECT_EQ(d.getGeometry(1)->getName(), L"45as25");
    try {
        d.getGeometry(2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "geometry index 2 is out of range");
    }
    EXPECT_EQ(d.createDefaultAperture(L"x")->getName(), L"4.0 mm");
    const SphereDeviceDescription sphere(L"Orvane", L"S", L"");
    EXPECT_EQ(sphere.createDefaultAperture(L"anything")->getName(), L"15.0 mm");
    EXPECT_EQ(sphere.getSphereRadiusMM(), 75.0);
    EXPECT_EQ(sphere.getSphereOpeningRadiusMM(), 20.0);
}

TEST(SharedGeometryCast, KindsThroughTheOwnerAndLooseGeometries) {
    const auto disc = std::shared_ptr<const geometry::Aperture>(std::make_shared<geometry::DiscAperture>(2.0, L""));
    const auto shared = BidirectionalSpotGeometry::fromPolarCoordinates(45, 0, 0, 0, disc, L"g", StandardIllumination());
    const Geometry& held = *shared;
    EXPECT_EQ(sharedGeometryCast<BidirectionalSpotGeometry>(held), shared.get());
    EXPECT_EQ(sharedGeometryCast<SpotGeometry>(held).get(), static_cast<const SpotGeometry*>(shared.get().get()));
    EXPECT_EQ(sharedGeometryCast<SphereGeometry>(held), nullptr);

    const BidirectionalSpotGeometry loose(shared->getLight(), shared->getView(), disc, L"loose \u00e9\u4e2d",
                                          StandardIllumination());
    try {
        sharedGeometryCast<SpotGeometry>(loose);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "trying to cast non-shared geometry loose \xe9?");
    }
}

TEST(Zu6x, GeometriesPreviewAndGetOrCreate) {
    using D = Zu6xDeviceDescription;
    const auto d = std::make_shared<D>(typeOf<D::InstrumentType>(L"ZU64"), L"1");
    EXPECT_EQ(d->getModel(), L"Zu64");
    ASSERT_EQ(d->getNumGeometries(), 18u);
    EXPECT_EQ(nameAt(*d, 0), L"d/8/spex");
    EXPECT_EQ(d->getGeometry(0)->getAperture()->getName(), L"SMALL");
    EXPECT_EQ(d->getPreviewGeometry(), d->getGeometry(0).get());
    EXPECT_EQ(nameAt(*d, 2), L"60\u00B0");

    const auto large = D::DefaultAperture(std::wstring(L"LARGE"));
    const auto listed = d->getOrCreateSpinGeometry(large, illum(StandardIlluminationBase::M2_UVExcluded));
    EXPECT_EQ(listed.get(), d->getGeometry(16).get());
    const auto created = d->getOrCreateSpexGeometry(large, illum(StandardIlluminationBase::M1_Daylight));
    EXPECT_NE(created.get(), d->getOrCreateSpexGeometry(large, illum(StandardIlluminationBase::M1_Daylight)).get());
    EXPECT_EQ(d->getNumGeometries(), 18u);
    try {
        d->getOrCreateGlossGeometry(D::DefaultAperture(std::wstring(L"HUGE")), illum(StandardIlluminationBase::M0_Incandescent));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'HUGE' is not a valid aperture");
    }
    EXPECT_THROW(d->getOrCreateGlossGeometry(D::DefaultAperture(), {}), std::invalid_argument);

    const auto medium = d->createDefaultAperture(L"MEDIUM");
    ASSERT_TRUE(medium);
    EXPECT_EQ(medium->getDiameterMM(), 8.0);
    EXPECT_FALSE(d->createDefaultAperture(L"medium"));
    EXPECT_FALSE(d->createDefaultAperture(L""));
    EXPECT_THROW(d->emplaceGeometry(DeviceDescription::GeometryPtr(
                     std::shared_ptr<const Geometry>(SphereDeviceDescription::createDirectTransmissionGeometry(medium, {}).get()))),
                 std::runtime_error);
    EXPECT_EQ(D::getWavelengths().size(), 31);
}

TEST(Zu6x, ModelNamesAndGuesses) {
    using E = Zu6xDeviceDescription::InstrumentType;
    const std::pair<const wchar_t*, const wchar_t*> names[] = {
        {L"ZU64UV_TEN", L"Zu64 UV"}, {L"ZU64LUV", L"Zu64L UV"}, {L"ZU62S_TEN", L"Zu62S"}, {L"ZU61_RTL", L"Zu61+RTL"},
        {L"ZU60", L"Zu60"},          {L"ZU99", L"Unidentified Zu6x"}};
    for (const auto& [key, name] : names) EXPECT_EQ(Zu6xDeviceDescription::getModelName(typeOf<E>(key)), name) << key;
    EXPECT_EQ(Zu6xDeviceDescription::getModelName(E()), L"Unidentified Zu6x");
    const std::pair<const wchar_t*, const wchar_t*> guesses[] = {
        {L"Zu64 UV", L"ZU64UV"}, {L"Zu62L+RTL", L"ZU62L_RTL"}, {L"Zu64L UV", L"ZU64LUV"}, {L"Zu64 UV Pro", L"ZU64UV"},
        {L"zu62s_ten", L"ZU62S_TEN"}, {L"ZU6", L"<none>"},     {L"ZU60 extra", L"ZU60"},   {L"", L"<none>"}};
    for (const auto& [text, key] : guesses) EXPECT_EQ(guessed(Zu6xDeviceDescription::guessInstrumentType(text)), key) << text;
}

TEST(Zu7x, GeometriesAndApertureRules) {
    const auto d = std::make_shared<Zu7xDeviceDescription>(L"Zu74", L"1");
    ASSERT_EQ(d->getNumGeometries(), 46u);
    EXPECT_EQ(d->getGeometry(0)->getAperture()->getName(), L"XSAV");
    EXPECT_EQ(d->getPreviewGeometry(), d->getGeometry(0).get());
    EXPECT_EQ(d->getSphereOpeningRadiusMM(), 18.8);
    const auto m2 = illum(StandardIlluminationBase::M2_UVExcluded);
    const auto total = d->getOrCreateTotalTransmissionGeometry(10.0, m2);
    EXPECT_TRUE(std::any_of(d->getGeometries().begin(), d->getGeometries().end(), [&](const auto& g) { return g.get() == total.get(); }));
    try {
        d->getOrCreateTotalTransmissionGeometry(3.5, m2);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "3.500000 mm is not among the supported apertures");
    }
    const auto direct = d->getOrCreateDirectTransmissionGeometry(25.0 + 4e-5, illum(StandardIlluminationBase::M0_Incandescent));
    EXPECT_EQ(direct->getAperture()->getName(), L"XLAV");
    EXPECT_EQ(d->getOrCreateDirectTransmissionGeometry(12.0, m2)->getAperture()->getName(), L"12.0 mm");
    EXPECT_THROW(d->getOrCreateSpexGeometry(25.0 + 1e-4, illum(StandardIlluminationBase::M1_Daylight)), std::invalid_argument);
    EXPECT_EQ(d->createDefaultAperture(L"lav")->getName(), L"lav");
    EXPECT_EQ(d->createDefaultAperture(L"lav")->getDiameterMM(), 17.0);
    EXPECT_FALSE(d->createDefaultAperture(L"USAV"));
    EXPECT_EQ(Zu7xDeviceDescription::getWavelengths()[39], 750.0f);
}

TEST(PortableFamilies, NamesGuessesAndGeometries) {
    using U = uLmorDeviceDescription;
    using U2 = uLmor2DeviceDescription;
    EXPECT_EQ(U::getModelName(typeOf<U::InstrumentType>(L"uLmor_Xp_Densitometer")), L"uLmor Basic Plus");
    EXPECT_EQ(U::getModelName(typeOf<U::InstrumentType>(L"uLmor_Xp_Basic")), L"uLmor Basic");
    EXPECT_EQ(guessed(U::guessInstrumentType(L"uLmor Xp Standard")), L"uLmor_Xp_Standard");
    EXPECT_EQ(guessed(U::guessInstrumentType(L"ULMOR ADVANCED")), L"uLmor_Advanced");
    EXPECT_EQ(guessed(U::guessInstrumentType(L"uLmor Advanced 2")), L"<none>");
    EXPECT_EQ(guessed(U2::guessInstrumentType(L"uLmor2_Plus 1234")), L"uLmor2_Plus");
    EXPECT_EQ(guessed(U2::guessInstrumentType(L"uLmor2 Plus")), L"uLmor2");
    EXPECT_EQ(guessed(U2::guessInstrumentType(L"uLmor 2")), L"<none>");

    U2 second(typeOf<U2::InstrumentType>(L"uLmor2_Xp"), L"1");
    second.setApertureDiameter(6.0);
    ASSERT_EQ(second.getNumGeometries(), 4u);
    for (const auto& g : second.getGeometries()) {
        EXPECT_EQ(g->getName(), L"45\u00B0/0\u00B0");
        EXPECT_EQ(g->getAperture()->getDiameterMM(), 6.0);
    }
    EXPECT_EQ(second.createDefaultAperture(L"")->getDiameterMM(), 6.0);

    U a(typeOf<U::InstrumentType>(L"uLmor_Basic"), L"1"), b(typeOf<U::InstrumentType>(L"uLmor_Basic"), L"1");
    EXPECT_TRUE(a.isSameDevice(b));
    b.setApertureDiameter(6.0);
    EXPECT_FALSE(a.isSameDevice(b));
    EXPECT_FALSE(a.isSameDevice(second));

    const WendixDeviceDescription wendix(L"42");
    EXPECT_EQ(wendix.getModel(), L"Wendix");
    EXPECT_EQ(wendix.getCalibrationStandard(), L"ZUBN");
    EXPECT_EQ(wendix.getNumGeometries(), 3u);
    try {
        wendix.getGeometry(illum(StandardIlluminationBase::M3_Polarized));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no geometry for illuminant M3_Polarized");
    }
    EXPECT_EQ(WendixDeviceDescription::getWavelengths()[0], 380.0f);
    EXPECT_EQ(U::getWavelengths()[30], 700.0f);
}

TEST(ZR5F, EditionsLookupsAndGuesses) {
    using D = ZR5FDeviceDescription;
    const auto ov = std::make_shared<ZR5FGenericDeviceDescription>(L"1");
    const auto nb = std::make_shared<QZMNebuloskDeviceDescription>(L"1");
    EXPECT_EQ(ov->getNumGeometries(), 18u);
    EXPECT_EQ(nb->getNumGeometries(), 11u);
    EXPECT_EQ(nb->getManufacturer(), L"QZM");
    EXPECT_TRUE(ov->hasGeometry(L"r15as-5"));
    EXPECT_FALSE(nb->hasGeometry(L"r15as-5"));
    EXPECT_TRUE(std::dynamic_pointer_cast<const SpotGeometry>(ov->getGeometry(std::wstring(L"r15as15"))));
    EXPECT_TRUE(ov->getImageGeometry(L"r15as15"));
    EXPECT_TRUE(std::dynamic_pointer_cast<const ImageGeometry>(nb->getGeometry(std::wstring(L"r15as15"))));
    EXPECT_FALSE(nb->getTrichromaticGeometry(L"r15as15"));
    EXPECT_FALSE(ov->getSpectralGeometry(L"r15as15"));
    ASSERT_TRUE(ov->getSpectralGeometry(L"r45as110"));
    EXPECT_EQ(ov->getSpectralGeometry(L"r45as110")->getApertureDiameter(), 6.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<const SpotGeometry>(ov->getPreviewGeometry()));
    EXPECT_TRUE(std::dynamic_pointer_cast<const ImageGeometry>(nb->getPreviewGeometry()));

    EXPECT_EQ(guessed(D::guessInstrumentType(L"nebulosk")), L"ZR5F_NB");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"zr-5f")), L"ZR5F_OV");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"ZR5F-NB 2019")), L"ZR5F_NB");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"ZR-5F NB")), L"<none>");
    EXPECT_EQ(D::getModelName(D::InstrumentType()), L"Unidentified ZR-5F");
    try {
        D(D::InstrumentType(), L"1");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid instrument type");
    }
    try {
        D::createImageGeometryFromName(L"bad\u00E9", {4, 3}, {1, 1});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unknown image geometry name \"bad\xE9\"");
    }
}

TEST(ZR5, TypesSetsAndGuesses) {
    using D = ZR5DeviceDescription;
    using E = D::InstrumentType;
    const D ar(typeOf<E>(L"JY3W_AR"), L"1");
    EXPECT_EQ(ar.getModel(), L"ZR-3");
    EXPECT_EQ(ar.getManufacturer(), L"Ardun");
    ASSERT_EQ(ar.getNumGeometries(), 3u);
    EXPECT_EQ(nameAt(ar, 0), L"r45as15");
    EXPECT_EQ(nameAt(ar, 2), L"r45as110");
    const D dv(typeOf<E>(L"JY3N_DV"), L"1");
    EXPECT_EQ(dv.getManufacturer(), L"Dovrek");
    EXPECT_EQ(nameAt(dv, 0), L"r45as25");
    const D zf(typeOf<E>(L"JY5A_ZF"), L"1");
    EXPECT_EQ(zf.getModel(), L"Zenoflux GO");
    EXPECT_EQ(zf.getNumGeometries(), 5u);
    EXPECT_EQ(zf.getPreviewGeometry(), zf.getSpectralGeometry(L"r45as45"));
    EXPECT_EQ(zf.getGeometry(0)->getAperture()->getDiameterMM(), 12.0);
    EXPECT_EQ(D(typeOf<E>(L"JyxolSimulation"), L"1").getManufacturer(), L"Unknown");
    EXPECT_EQ(D(typeOf<E>(L"Other"), L"1").getModel(), L"Unidentified ZR-5");
    EXPECT_EQ(D(typeOf<E>(L"Other"), {"r45as15", "r45as25", "r45as75"}, L"1").getModel(), L"Unidentified ZR-3");
    EXPECT_FALSE(D(E(), {"r45as15"}, L"1").getPreviewGeometry());
    EXPECT_THROW(D(E(), {"bogus"}, L"1"), std::runtime_error);
    const std::pair<const wchar_t*, const wchar_t*> guesses[] = {{L"JYX5A-OV", L"JY5A_OV"}, {L"JY5A_QC 123", L"JY5A_QC"},
                                                                 {L"jy5a_qc", L"JY5A_QC"},  {L"jyx5a_qc", L"<none>"},
                                                                 {L"ZR-5", L"<none>"}};
    for (const auto& [text, key] : guesses) EXPECT_EQ(guessed(D::guessInstrumentType(text)), key) << text;
}

TEST(ZR9x, ModelsGeometriesAndGuesses) {
    using D = ZR9xDeviceDescription;
    const ZR91DeviceDescription zr91(L"1");
    ASSERT_EQ(zr91.getNumGeometries(), 3u);
    EXPECT_EQ(nameAt(zr91, 0), L"45as25");
    EXPECT_EQ(nameAt(zr91, 2), L"45as75");
    EXPECT_EQ(ZR94DeviceDescription(L"1").getNumGeometries(), 5u);
    const ZR96DeviceDescription zr96(L"1");
    EXPECT_EQ(zr96.getNumGeometries(), 6u);
    EXPECT_EQ(nameAt(zr96, 0), L"45as-15");
    const ZR98DeviceDescription zr98(L"1");
    ASSERT_EQ(zr98.getNumGeometries(), 19u);
    EXPECT_EQ(nameAt(zr98, 8), L"45as60az125.3");
    EXPECT_EQ(nameAt(zr98, 18), L"15as46.9az-104.5");
    EXPECT_EQ(zr98.getGeometry(0)->getAperture(), zr98.getGeometry(9)->getAperture());
    EXPECT_EQ(zr98.getPreviewGeometry()->getName(), L"45as45");
    const ZR98UnofficialGeometriesDeviceDescription unofficial(L"1");
    ASSERT_EQ(unofficial.getNumGeometries(), 22u);
    EXPECT_EQ(nameAt(unofficial, 19), L"45as0");
    EXPECT_EQ(nameAt(unofficial, 21), L"15as-5");
    EXPECT_EQ(unofficial.getModel(), L"Unidentified ZR9x");
    EXPECT_TRUE(unofficial.getInstrumentType().isSetButUnknown());
    EXPECT_EQ(unofficial.getInstrumentType().wstring(), L"ZR98 w/ unofficial geometries");
    const D zr92(typeOf<D::InstrumentType>(L"ZR92"), L"1");
    EXPECT_EQ(zr92.getNumGeometries(), 0u);
    EXPECT_FALSE(zr92.getPreviewGeometry());
    EXPECT_EQ(D::getModelName(typeOf<D::InstrumentType>(L"QL94")), L"ZR94");
    const std::pair<const wchar_t*, const wchar_t*> guesses[] = {
        {L"ZR91+OEM", L"ZR91_OEM"}, {L"ZR91+B", L"ZR91_B"}, {L"QJ98 123", L"QJ98"}, {L"zr98", L"<none>"}, {L"ZR9", L"<none>"}};
    for (const auto& [text, key] : guesses) EXPECT_EQ(guessed(D::guessInstrumentType(text)), key) << text;
    ZR98DeviceDescription target(L"2");
    EXPECT_THROW(target.emplaceGeometry(DeviceDescription::GeometryPtr(std::shared_ptr<const Geometry>(
                     ZRKxDeviceDescription::createImageGeometryFromName(L"r15d", {4, 3}, {1, 1}).get()))),
                 std::runtime_error);
}

TEST(ZRKx, ModelsLookupsAndNames) {
    using D = ZRKxDeviceDescription;
    const ZRK12DeviceDescription k12(L"1");
    ASSERT_EQ(k12.getNumGeometries(), 19u);
    EXPECT_EQ(nameAt(k12, 0), L"r15as-15");
    EXPECT_EQ(nameAt(k12, 6), L"r15d");
    EXPECT_EQ(k12.getPreviewGeometry(), k12.getGeometry(6).get());
    const ZRK6DeviceDescription k6(L"1");
    EXPECT_EQ(k6.getNumGeometries(), 13u);
    EXPECT_FALSE(k6.getSpectralGeometry(L"r15d"));
    EXPECT_TRUE(k6.getGeometry(std::wstring(L"r15d")));
    const ZenofluxXIDeviceDescription xi(L"1");
    EXPECT_EQ(xi.getNumGeometries(), 16u);
    EXPECT_EQ(xi.getPreviewGeometry(), xi.getSpectralGeometry(L"r15as-45"));
    const Fobrano12_6DeviceDescription fobrano(L"1");
    EXPECT_EQ(fobrano.getNumGeometries(), 12u);
    EXPECT_TRUE(std::dynamic_pointer_cast<const SpotGeometry>(fobrano.getGeometry(std::wstring(L"r15as15"))));
    EXPECT_TRUE(fobrano.getImageGeometry(L"r15as15"));

    const auto spot = std::dynamic_pointer_cast<const BidirectionalSpotGeometry>(D::createSpectralGeometryFromName(L"r45as25").get());
    EXPECT_NEAR(spot->getLightDirection()[0], 0.0, 1e-12);
    EXPECT_NEAR(spot->getViewDirection()[0], 0.0, 1e-12);

    for (const wchar_t* name : {L"r15d", L"r 15d", L"r+15d"}) {
        const auto g = D::createImageGeometryFromName(name, {4, 3}, {1, 1});
        const auto& v = std::dynamic_pointer_cast<const geometry::SingleDirection>(g->getPickup().get())->getDirection();
        EXPECT_NEAR(v[1], std::sin(15.0 / 180 * 3.141592653589793), 1e-7) << name;
        EXPECT_NEAR(v[0], 0.0, 1e-12);
    }
    for (const wchar_t* name : {L"r15xd", L"rd", L"r++15d"}) EXPECT_THROW(D::createImageGeometryFromName(name, {4, 3}, {1, 1}), std::invalid_argument) << name;
    try {
        D::createImageGeometryFromName(L"r15xd", {4, 3}, {1, 1});
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "failed to interpret \"15x\" as a number of type float");
    }

    EXPECT_EQ(guessed(D::guessInstrumentType(L"zr-k12")), L"XEM11_QC");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"ZR-K5")), L"XEM6_HS");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"xem6-ez 2019")), L"XEM6_EZ");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"ZR-K 5")), L"<none>");
    EXPECT_EQ(guessed(D::guessInstrumentType(L"Jyxol2Alpha")), L"<none>");

    EXPECT_TRUE(QZMJaduscoDeviceDescription::isValidJaduscoResolution(464, 360));
    EXPECT_TRUE(QZMJaduscoDeviceDescription::isValidJaduscoResolution(478, 371));
    EXPECT_NO_THROW(QZMJaduscoDeviceDescription(L"1", 478, 371));
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{463, 360}, {464, 372}}) {
        EXPECT_FALSE(QZMJaduscoDeviceDescription::isValidJaduscoResolution(w, h));
        EXPECT_THROW(QZMJaduscoDeviceDescription(L"1", w, h), std::runtime_error);
    }
    const D empty(D::InstrumentType(), L"1", {}, {});
    EXPECT_EQ(empty.getModel(), L"Unidentified ZR-Kx");
    EXPECT_EQ(empty.getManufacturer(), L"Unknown");
    EXPECT_FALSE(empty.getPreviewGeometry());
}

TEST(Jyxol2, Models) {
    const Jyxol2AlphaDeviceDescription alpha(L"1");
    ASSERT_EQ(alpha.getNumGeometries(), 12u);
    EXPECT_EQ(nameAt(alpha, 0), L"r15as-5");
    EXPECT_EQ(nameAt(alpha, 6), L"r45as-15");
    EXPECT_TRUE(std::dynamic_pointer_cast<const ImageGeometry>(alpha.getPreviewGeometry()));
    EXPECT_EQ(alpha.getInstrumentType().wstring(), L"Jyxol2Alpha");
    EXPECT_TRUE(alpha.getInstrumentType().isSetButUnknown());
    EXPECT_EQ(ZRKxDeviceDescription::getModelName(alpha.getInstrumentType()), L"Unidentified ZR-Kx");
    EXPECT_EQ(alpha.getModel(), L"Jyxol2Alpha");
    const Jyxol2BetaDeviceDescription beta(L"1", false), betaWith(L"1", true);
    EXPECT_EQ(beta.getNumGeometries(), 10u);
    EXPECT_FALSE(beta.hasGeometry(L"r45as-15") || beta.hasGeometry(L"r15as-45"));
    EXPECT_EQ(betaWith.getNumGeometries(), 15u);
    EXPECT_TRUE(std::dynamic_pointer_cast<const SpotGeometry>(betaWith.getGeometry(std::wstring(L"r15as-15"))));
    EXPECT_TRUE(Jyxol2AlphaDeviceDescription::isValidJyxol2Resolution(400, 320));
    EXPECT_FALSE(Jyxol2AlphaDeviceDescription::isValidJyxol2Resolution(320, 400));
    EXPECT_FALSE(Jyxol2BetaDeviceDescription::isValidJyxol2Resolution(401, 320));
}

TEST(Brumali, GeometriesGetOrCreateAndRecognition) {
    using D = BrumaliDeviceDescription;
    const auto d = std::make_shared<D>(typeOf<D::InstrumentType>(L"ZN3100"), L"1");
    ASSERT_EQ(d->getNumGeometries(), 10u);
    EXPECT_EQ(d->getPreviewGeometry(), d->getGeometry(6).get());
    EXPECT_EQ(d->getCalibrationStandard(), L"OTHER");
    EXPECT_EQ(nameAt(*d, 1), L"60\u00B0");
    EXPECT_EQ(nameAt(*d, 7), L"Phi 90\u00B0");
    EXPECT_EQ(nameAt(*d, 9), L"Phi 210\u00B0");
    EXPECT_EQ(d->getGeometry(0)->getAperture(), d->getGeometry(1)->getAperture());
    EXPECT_EQ(d->getOrCreateSpectralGeometry(6.0).get(), d->getGeometry(2).get());
    EXPECT_EQ(d->getOrCreateSpectralGeometry(6.0 + 4e-5).get(), d->getGeometry(2).get());
    EXPECT_EQ(d->getOrCreateSpectralGeometry(8.0)->getAperture()->getName(), L"8.0 mm");
    EXPECT_THROW(d->getOrCreateSpectralGeometry(1.5), std::invalid_argument);
    try {
        d->getOrCreateGlossGeometry(12.5);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "12.500000 mm is outside the supported aperture range");
    }
    EXPECT_EQ(d->getOrCreateNormalImageGeometry(1)->getName(), L"Phi 330\u00B0");
    EXPECT_THROW(d->getOrCreateNormalImageGeometry(3), std::invalid_argument);
    const auto cropped = d->createCroppedImageGeometry(12.0);
    EXPECT_EQ(cropped->getWidthPixel(), 138u);
    EXPECT_EQ(d->createCroppedImageGeometry(2.0)->getWidthPixel(), 23u);
    EXPECT_EQ(d->createCroppedImageGeometry(6.0)->getWidthPixel(), 69u);
    EXPECT_DOUBLE_EQ(cropped->getWidthMM(), 12.0);
    EXPECT_THROW(d->createCroppedImageGeometry(12.0 + 1e-4), std::invalid_argument);
    EXPECT_EQ(d->createDefaultAperture(L"mav")->getName(), L"mav");
    EXPECT_FALSE(d->createDefaultAperture(L"XLAV"));

    const std::pair<const wchar_t*, const wchar_t*> guesses[] = {{L"Brumali ZN3200", L"ZN3200"}, {L"xx ZN3200 yy", L"ZN3200"},
                                                                 {L"Brumali", L"ZN3100"},        {L"ZN3100", L"ZN3100"},
                                                                 {L"brumali zn3200", L"<none>"}};
    for (const auto& [text, key] : guesses) EXPECT_EQ(guessed(D::guessInstrumentType(text)), key) << text;

    EXPECT_TRUE(D::couldBeBrumaliDeviceDescription(*d));
    D other(typeOf<D::InstrumentType>(L"ZN3200"), L"1");
    other.setManufacturer(L"orvane");
    EXPECT_FALSE(D::couldBeBrumaliDeviceDescription(other));
    EXPECT_FALSE(D::couldBeBrumaliDeviceDescription(ZR98DeviceDescription(L"1")));
    EXPECT_EQ(D::getNormalImageSystemResponse().values.size(), 31);
}

}  // namespace
