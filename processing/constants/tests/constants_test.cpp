/*
 * Pins the instrument list, the lookup by model name and the constants to literal values, so a
 * changed entry or string fails here. Lookups are checked by casting the result to a concrete
 * description class, where null means either that no entry answered or that the class is wrong.
 * The support checks pick entries by number and so depend on the order that the first test fixes.
 */
#include "processing/constants/constants.h"

#include <gtest/gtest.h>

#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"

namespace {

using namespace KORVELT::constants;
namespace m = ov::measurement;

TEST(SupportedDevices, ModelNamesInListOrder) {
    const wchar_t* expected[] = {L"ZR-K12", L"ZR98", L"Unidentified ZR9x", L"Zenoflux XI", L"Zenoflux GO", L"Nebulosk", L"Jadusco"};
    const auto& entries = supportedDevices();
    // Ends the test on a wrong size, because the loop uses positions in entries to index the seven
    // expected names.
    ASSERT_EQ(entries.size(), 7u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i]->getModelName(), expected[i]) << i;
}

TEST(SupportedDevices, LookupByModelName) {
    const auto go = std::dynamic_pointer_cast<m::ZR5DeviceDescription>(createSupportedDeviceDescription(L"zenoflux go", L"S1"));
    ASSERT_TRUE(go);
    EXPECT_EQ(go->getInstrumentType().value(), m::ZR5InstrumentTypeBase::JY5A_ZF);
    EXPECT_EQ(go->getSerialNumber(), L"S1");

    const auto jadusco = std::dynamic_pointer_cast<m::QZMJaduscoDeviceDescription>(createSupportedDeviceDescription(L"Jadusco", L"S2"));
    ASSERT_TRUE(jadusco);
    EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getWidthPixel(), 478u);
    EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getHeightPixel(), 371u);
    // Without a resolution the image is 478 x 371. A width of 500 with the matching height throws,
    // whereas an unknown model name gives null.
    EXPECT_THROW(createSupportedDeviceDescription(L"Jadusco", L"S2", std::make_pair(std::size_t{500}, std::size_t{371})), std::runtime_error);

    EXPECT_TRUE(std::dynamic_pointer_cast<m::ZR98UnofficialGeometriesDeviceDescription>(
        createSupportedDeviceDescription(L"Unidentified ZR9x", L"S3")));
    EXPECT_FALSE(createSupportedDeviceDescription(L"ZR-K13", L"S4"));
}

TEST(SupportedDevices, LookupIgnoresCaseButNotLength) {
    const auto k12 = createSupportedDeviceDescription(L"zr-k12", L"S5");
    ASSERT_TRUE(std::dynamic_pointer_cast<m::ZRK12DeviceDescription>(k12));
    EXPECT_EQ(k12->getSerialNumber(), L"S5");
    // A prefix, a trailing blank and the empty name must all miss, so a comparison that stopped at
    // the end of the shorter string would fail here.
    for (const wchar_t* name : {L"ZR-K1", L"ZR-K12 ", L"Zenoflux", L"Jadusco ", L""})
        EXPECT_FALSE(createSupportedDeviceDescription(name, L"S6")) << std::wstring(name).size();
}

TEST(SupportedDevices, Supports) {
    const auto& entries = supportedDevices();
    const auto unofficial = std::make_shared<const m::ZR98UnofficialGeometriesDeviceDescription>(L"1");
    EXPECT_TRUE(entries[2]->isSupported(unofficial));
    // The unofficial geometries belong to entry 2 alone of these two; the ZR98 entry must not
    // claim them as well.
    EXPECT_FALSE(entries[1]->isSupported(unofficial));
    m::ZR5DeviceDescription::InstrumentType qc;
    qc.assign(m::ZR5InstrumentTypeBase::JY5A_QC);
    // Support is wider than creation: this entry creates type JY5A_ZF, yet it also accepts a
    // description of type JY5A_QC.
    EXPECT_TRUE(entries[4]->isSupported(std::make_shared<const m::ZR5DeviceDescription>(qc, L"1")));
    // A description of the general class is accepted by its model name, again ignoring case but
    // not a trailing blank.
    EXPECT_TRUE(entries[1]->isSupported(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"zr98", L"1")));
    EXPECT_TRUE(entries[0]->isSupported(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"zr-k12", L"1")));
    EXPECT_FALSE(entries[0]->isSupported(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"zr-k12 ", L"1")));
    EXPECT_FALSE(entries[0]->isSupported(nullptr));
}

TEST(ProcessingConstants, Values) {
    const auto& stamp = previewCreatorStamp();
    EXPECT_EQ(stamp.creator.value(), ApplicationIdentityBase::Korvelt);
    EXPECT_EQ(stamp.creator.wstring(), L"Korvelt");
    EXPECT_EQ(stamp.creatorVersion, (std::array<std::int32_t, 3>{1, 9, 3}));
    EXPECT_EQ(stamp.creatorVersionSuffix, L" SP1");
    EXPECT_EQ(roughnessTablesPath, L"./Data/VYR7/Postprocessing/RoughnessTables");
    EXPECT_EQ(translucencySettingsPath, L"Data/VYR7/Postprocessing/Config/translucency.vyr7.settings");
    EXPECT_EQ(tagMarkedDeprecatedEntryName, "Tag_Marked_Deprecated");
    EXPECT_EQ(valueEntryName, "Value");
    EXPECT_EQ(versionEntryName, "Version");
}

}  // namespace
