/*
 * Checks how a model name, a serial number and an optional geometry count are turned into a device
 * description, and how a generic instrument is built from a number that picks its kind. The first
 * test runs one table through identifyInstrument to pin down the precedence of its rules. The
 * second looks inside the sphere instruments at their apertures and measuring modes, and the last
 * covers createGenericInstrument. A null pointer is the answer for no match, so results are tested
 * before they are dereferenced.
 */
#include "processing/measurementexchange/instrument_identification.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace KORVELT::cxf {
namespace {

namespace m = ov::measurement;

// True for T and for classes derived from it, since dynamic_cast accepts both. A null instrument
// gives false, so a failed identification shows up as a failed check and not as a crash.
template <class T>
bool is(const InstrumentPointer& instrument) {
    return dynamic_cast<const T*>(instrument.get()) != nullptr;
}

TEST(IdentifyInstrumentTest, RulesInTheirOrder) {
    struct Row {
        const wchar_t* model;
        std::optional<std::uint64_t> count;
        std::function<bool(const InstrumentPointer&)> expected;
        const char* what;
    };
    const auto none = [](const InstrumentPointer& p) { return p == nullptr; };
    // The inner lambda captures by copy because it outlives this call; the copied manufacturer
    // pointer stays valid as it points to a string literal. The Zu7x test is needed because a
    // sphere check alone would also accept a description derived from the sphere one.
    const auto sphereOf = [](const wchar_t* manufacturer, std::size_t geometries) {
        return [=](const InstrumentPointer& p) {
            return is<m::SphereDeviceDescription>(p) && !is<m::Zu7xDeviceDescription>(p) &&
                   p->getManufacturer() == manufacturer && p->getNumGeometries() == geometries;
        };
    };
    // Several rows match more than one rule, and the expected type shows which one wins. "ZR98
    // Zu7x" fits both the ZR9x guess and the Zu7x text and must give ZR9x. In "Zu7a Zu7x" the
    // first Zu7 is followed by a letter that does not count, so the search has to go on to the
    // second. The count decides only where the model is empty or "N/A": "n/a" with 19 gives null.
    const Row rows[] = {
        {L"N/A", 19, is<m::ZR98DeviceDescription>, "N/A and 19"},
        {L"", 19, is<m::ZR98DeviceDescription>, "no model and 19"},
        {L"N/A", 22, is<m::ZR98UnofficialGeometriesDeviceDescription>, "22"},
        {L"N/A", 44, is<m::ZR98UnofficialGeometriesDeviceDescription>, "44"},
        {L"N/A", 20, none, "another count"},
        {L"N/A", std::nullopt, none, "no count"},
        {L"n/a", 19, none, "lower case is a model name that no rule knows"},
        {L"ZR98 Zu7x", std::nullopt, is<m::ZR9xDeviceDescription>, "the family guess before the Zu7x text"},
        {L"Zu75 spectro", std::nullopt, is<m::Zu7xDeviceDescription>, "Zu7 and a digit"},
        {L"Zu7a Zu7x", std::nullopt, is<m::Zu7xDeviceDescription>, "a later Zu7 followed by x"},
        {L"Meter\nZu7x", std::nullopt, is<m::Zu7xDeviceDescription>, "Zu7x after a line break"},
        {L"Meter Zu7", std::nullopt, none, "Zu7 at the end"},
        {L"Zu7X", std::nullopt, none, "Zu7 and a capital X"},
        {L"Brumali Zu6x", std::nullopt, is<m::BrumaliDeviceDescription>, "the Brumali guess before the Zu6x text"},
        {L"Model Zu6x-2", std::nullopt, sphereOf(L"Orvane", 9), "Zu6x anywhere"},
        {L"QK600", 19, sphereOf(L"Vimsey", 12), "QK600; the count plays no part"},
        {L"qk600", std::nullopt, none, "the QK600 text in lower case"},
        {L"Meter", std::nullopt, none, "unknown"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.expected(identifyInstrument(row.model, L"42", row.count))) << row.what;
    }
}

TEST(IdentifyInstrumentTest, SphereFamiliesGetTheirApertureTables) {
    const auto zu6x = identifyInstrument(L"Zu6x", L"1001", std::nullopt);
    ASSERT_TRUE(zu6x);
    EXPECT_EQ(zu6x->getModel(), L"Zu6x");
    EXPECT_EQ(zu6x->getSerialNumber(), L"1001");
    // The reference form of dynamic_cast throws std::bad_cast on a wrong type, so there is no null
    // result to check here.
    const auto& sphere = dynamic_cast<const m::SphereDeviceDescription&>(*zu6x);
    EXPECT_EQ(sphere.getSphereRadiusMM(), 75.0);
    EXPECT_EQ(sphere.getSphereOpeningRadiusMM(), 20.0);
    const struct {
        const wchar_t* name;
        double radius;
    } apertures[] = {{L"SAV", 2.0}, {L"MAV", 4.0}, {L"LAV", 7.0}};
    // Three apertures times three modes. This is an ASSERT because the loop below indexes all
    // nine.
    ASSERT_EQ(zu6x->getNumGeometries(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        // Geometries are grouped by aperture: i / 3 picks the aperture and i % 3 the mode. For i =
        // 5 that is aperture 1 (MAV) and mode 2, total transmission.
        const auto& geometry = dynamic_cast<const m::SphereGeometry&>(*zu6x->getGeometry(i));
        const auto& disc = dynamic_cast<const m::geometry::DiscAperture&>(*geometry.getAperture());
        EXPECT_EQ(disc.getName(), apertures[i / 3].name) << i;
        EXPECT_EQ(disc.getRadiusMM(), apertures[i / 3].radius) << i;
        // Specular excluded, included, then total transmission.
        EXPECT_EQ(geometry.isForTransmission(), i % 3 == 2) << i;
        // The specular flag is compared for the two reflection modes only; mode 2 is left out.
        if (i % 3 != 2) {
            EXPECT_EQ(geometry.isSpecularExcluded(), i % 3 == 0) << i;
        }
        EXPECT_EQ(std::get<m::StandardIllumination>(geometry.getIllumination()), m::StandardIllumination()) << i;
    }

    // XUSAV and USAV are both 2.5 mm: the USAV geometries equal the XUSAV ones, and the
    // instrument keeps the first of each.
    const auto qk600 = identifyInstrument(L"QK600", L"", std::nullopt);
    ASSERT_TRUE(qk600);
    const double diameters[] = {2.5, 5.0, 16.0, 26.0};
    const wchar_t* names[] = {L"XUSAV", L"SAV", L"MAV", L"LAV"};
    // Four distinct apertures times three modes; the three USAV duplicates would have made it 15.
    ASSERT_EQ(qk600->getNumGeometries(), 12u);
    for (std::size_t row = 0; row < 4; ++row) {
        // Steps to the first geometry of each aperture group, at indexes 0, 3, 6 and 9.
        const auto aperture = qk600->getGeometry(row * 3)->getAperture();
        EXPECT_EQ(aperture->getName(), names[row]);
        EXPECT_EQ(aperture->getDiameterMM(), diameters[row]);
    }
    // The factory function itself keeps duplicates: two apertures give six geometries, with USAV
    // starting at index 3. Equality ignores the aperture name, as both[3] equals both[0] although
    // one is USAV and the other XUSAV.
    const auto both = createSphereGeometries({{L"XUSAV", 2.5}, {L"USAV", 2.5}});
    ASSERT_EQ(both.size(), 6u);
    EXPECT_EQ(both[3]->getAperture()->getName(), L"USAV");
    EXPECT_TRUE(both[3]->isSameGeometry(*both[0]));
}

// The kinds in use are 1 for sphere, 2 for single angle and 4 for multi angle. A generic
// instrument takes over the maker and serial number it is given but starts without geometries,
// unlike the identified sphere instruments above.
TEST(CreateGenericInstrumentTest, KindsByGeometryChoice) {
    const auto sphere = createGenericInstrument(L"Maker", L"Globe", L"7", 1);
    ASSERT_TRUE(is<m::SphereDeviceDescription>(sphere));
    EXPECT_EQ(dynamic_cast<const m::SphereDeviceDescription&>(*sphere).getSphereRadiusMM(), 75.0);
    EXPECT_EQ(dynamic_cast<const m::SphereDeviceDescription&>(*sphere).getSphereOpeningRadiusMM(), 20.0);
    const auto single = createGenericInstrument(L"Maker", L"Meter", L"7", 2);
    ASSERT_TRUE(is<m::SingleAngleDeviceDescription>(single));
    const auto multi = createGenericInstrument(L"Maker", L"Multi", L"7", 4);
    ASSERT_TRUE(is<m::MultiAngleDeviceDescription>(multi));
    for (const auto& made : {sphere, single, multi}) {
        EXPECT_EQ(made->getManufacturer(), L"Maker");
        EXPECT_EQ(made->getSerialNumber(), L"7");
        EXPECT_EQ(made->getNumGeometries(), 0u);
    }
    // 3 lies between two accepted values, so a plain range check on the kind would not pass this.
    for (const int kind : {0, 3, 5, -1}) EXPECT_EQ(createGenericInstrument(L"Maker", L"X", L"7", kind), nullptr) << kind;
}

}  // namespace
}  // namespace KORVELT::cxf
