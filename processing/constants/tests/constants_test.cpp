#include "processing/constants/constants.h"

#include <gtest/gtest.h>

#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"

namespace {

using namespace KORVELT::constants;
namespace m = ov::measurement;

TEST(SupportedTargetDevices, ModelNamesInListOrder) {
    const wchar_t* expected[] = {L"ZR-K12", L"ZR98", L"Unidentified ZR9x", L"Zenoflux XI", L"Zenoflux GO", L"Nebulosk", L"Jadusco"};
    const auto& entries = supportedTargetDevices();
    ASSERT_EQ(entries.size(), 7u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i]->modelName(), expected[i]) << i;
}

TEST(SupportedTargetDevices, LookupByModelName) {
    const auto go = std::dynamic_pointer_cast<m::ZR5DeviceDescription>(createSupportedTargetDevice(L"zenoflux go", L"S1"));
    ASSERT_TRUE(go);
    EXPECT_EQ(go->getInstrumentType().value(), m::ZR5InstrumentTypeBase::JY5A_ZF);
    EXPECT_EQ(go->getSerialNumber(), L"S1");

    const auto jadusco = std::dynamic_pointer_cast<m::QZMJaduscoDeviceDescription>(createSupportedTargetDevice(L"Jadusco", L"S2"));
    ASSERT_TRUE(jadusco);
    EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getWidthPixel(), 478u);
    EXPECT_EQ(jadusco->getImageGeometry(L"r15as15")->getHeightPixel(), 371u);
    EXPECT_THROW(createSupportedTargetDevice(L"Jadusco", L"S2", std::make_pair(std::size_t{500}, std::size_t{371})), std::runtime_error);

    EXPECT_TRUE(std::dynamic_pointer_cast<m::ZR98UnofficialGeometriesDeviceDescription>(
        createSupportedTargetDevice(L"Unidentified ZR9x", L"S3")));
    EXPECT_FALSE(createSupportedTargetDevice(L"ZR-K13", L"S4"));
}

TEST(SupportedTargetDevices, Supports) {
    const auto& entries = supportedTargetDevices();
    const auto unofficial = std::make_shared<const m::ZR98UnofficialGeometriesDeviceDescription>(L"1");
    EXPECT_TRUE(entries[2]->supports(unofficial));
    EXPECT_FALSE(entries[1]->supports(unofficial));
    m::ZR5DeviceDescription::InstrumentType qc;
    qc.assign(m::ZR5InstrumentTypeBase::JY5A_QC);
    EXPECT_TRUE(entries[4]->supports(std::make_shared<const m::ZR5DeviceDescription>(qc, L"1")));
    EXPECT_TRUE(entries[1]->supports(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"zr98", L"1")));
    EXPECT_FALSE(entries[0]->supports(nullptr));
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
