// Device spec nodes: the three stored instrument kinds read back, child names from the three
// texts, matching by manufacturer, model and serial number, and preview geometries.
#include "processing/measurementexchange/axf_device_spec_nodes.h"

#include <gtest/gtest.h>

#include <functional>

#include "axf/nodes/measurement_nodes.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/data/uninitialized_device_description.h"
#include "processing/measurementexchange/tests/axf_node_fixture.h"

namespace KORVELT::measurement {
namespace {

using namespace ov::measurement;
using namespace axf_test;

const StandardIllumination unset;

// Works for any description type built from the three texts. The two geometries differ in their
// second angle, so a mix-up between first and last shows when the last one is made the preview.
template <class T>
std::shared_ptr<T> instrument(const std::wstring& manufacturer, const std::wstring& model, const std::wstring& serial) {
    auto description = std::make_shared<T>(manufacturer, model, serial);
    description->emplaceGeometry(AnnularSpotGeometry::fromAngles(45, 0, disc(4), L"45/0", unset));
    description->emplaceGeometry(AnnularSpotGeometry::fromAngles(45, 20, disc(4), L"45/20", unset));
    return description;
}

// GoogleTest builds a new fixture object for each test, so the constructor removes the base
// fixture's device node before every test body.
class DeviceSpecNodesTest : public ::testing::Test, public AxFNodeFixture {
protected:
    DeviceSpecNodesTest() { axf::removeNode(device); }
    AxFMeasurementNodeReader reader{axf::AxFVersion(1, 8, 0)};

    // release() takes the node out of the pending holder. The node stays in the collection once
    // the holder is gone, which the later lookups in specs rely on.
    axf::AxFDeviceSpecNode* store(const DeviceDescription& description) {
        AxFPendingNode pending = writeDeviceSpecNode(specs, description);
        return static_cast<axf::AxFDeviceSpecNode*>(pending.release());
    }
    // An empty result means that nothing was thrown. Exceptions not derived from
    // std::runtime_error pass through and fail the test.
    std::string findError(const DeviceDescription& description) {
        try {
            reader.findDeviceSpecNode(specs, description);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(DeviceSpecNodesTest, EveryKindReadsBack) {
    struct Case {
        const char* label;
        std::shared_ptr<FixedGeometryDeviceDescription> description;
        const std::string& type;
    };
    auto sphere = std::make_shared<SphereDeviceDescription>(L"Orvane", L"Sphere", L"7");
    sphere->emplaceGeometry(ov::not_null<std::shared_ptr<const SphereGeometry>>(
        SphereGeometry::createForReflectance(polar(8), disc(8), L"d/8", 10, unset).get()));
    // Dimensions other than the default radius of 75, so a reader that ignored the stored datasets
    // would be noticed.
    sphere->setSphereRadiusMM(40.0);
    sphere->setSphereOpeningRadiusMM(12.5);
    const Case cases[] = {
        {"single angle", instrument<SingleAngleDeviceDescription>(L"Orvane", L"One", L"1"),
         axf::AxFSingleAngleDeviceSpecNode::getTypeName()},
        {"multi angle", instrument<MultiAngleDeviceDescription>(L"Orvane", L"Many", L"2"),
         axf::AxFMultiAngleDeviceSpecNode::getTypeName()},
        {"sphere", sphere, axf::AxFSphereGeometryDeviceSpecNode::getTypeName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.description->setCalibrationStandard(L"tile 12");
        c.description->setSDKVersion(L"3.1");
        c.description->setFirmwareVersion(L"9");
        // The preview is the last listed geometry itself, not an equal copy, which is why the
        // child count below must not grow.
        c.description->setPreviewGeometry(c.description->getGeometries().back().get());
        axf::AxFDeviceSpecNode* node = store(*c.description);
        EXPECT_EQ(node->typeName(), c.type);
        EXPECT_EQ(node->getVersion(), axf::AxFVersion(1, 8, 0));
        EXPECT_EQ(node->getGeometriesNode(false)->getChildCount(), c.description->getGeometries().size())
            << "a listed preview adds no node";
        // The stored value is a path relative to the spec node. The name has to be escaped because
        // a name like "45/20" contains the path separator.
        EXPECT_EQ(node->readStringOr("PreviewGeometry", ""),
                  "./com.orvane.Geometries/" + axf::escapeNodeName(c.description->getGeometries().back()->getName()));

        const auto back = reader.readDeviceSpecNode(node);
        // typeid compares the exact dynamic types, where a dynamic_cast would also accept a
        // derived class.
        EXPECT_EQ(typeid(*back), typeid(*c.description));
        EXPECT_TRUE(back->isSameDevice(*c.description));
        EXPECT_EQ(back->getCalibrationStandard(), L"tile 12");
        // The SDK and firmware versions set above do not survive the round trip; the calibration
        // standard does.
        EXPECT_EQ(back->getSDKVersion(), L"");
        EXPECT_EQ(back->getFirmwareVersion(), L"");
        const auto& geometries = dynamic_cast<const FixedGeometryDeviceDescription&>(*back).getGeometries();
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(geometries.size(), c.description->getGeometries().size());
        for (std::size_t i = 0; i < geometries.size(); ++i)
            EXPECT_TRUE(geometries[i]->isSameGeometry(*c.description->getGeometries()[i])) << i;
        // Compares identity: the reader has to point at its own list entry instead of building a
        // second equal geometry.
        EXPECT_EQ(back->getPreviewGeometry(), geometries.back().get());
        // Nodes of earlier cases are still in the collection, so the search also has to pass over
        // instruments that do not match.
        EXPECT_EQ(reader.findDeviceSpecNode(specs, *c.description), node);
    }
    const auto back = reader.readDeviceSpecNode(specs->getChild("Orvane.Sphere.7"));
    EXPECT_EQ(dynamic_cast<const SphereDeviceDescription&>(*back).getSphereRadiusMM(), 40.0);
    EXPECT_EQ(dynamic_cast<const SphereDeviceDescription&>(*back).getSphereOpeningRadiusMM(), 12.5);
    // A missing radius must read as 0.0, so that an absent value is not mistaken for a measured
    // one.
    specs->getChild("Orvane.Sphere.7")->removeDataset("SphereRadiusMM");
    const auto stripped = reader.readDeviceSpecNode(specs->getChild("Orvane.Sphere.7"));
    EXPECT_EQ(dynamic_cast<const SphereDeviceDescription&>(*stripped).getSphereRadiusMM(), 0.0) << "not the default 75";
}

TEST_F(DeviceSpecNodesTest, NamesAndMatching) {
    // "a.b" with "c" and "a" with "b.c" both join to "a.b.c.s", so these two collide by node name
    // while their texts differ.
    const auto first = instrument<SingleAngleDeviceDescription>(L"a.b", L"c", L"s");
    const auto twin = instrument<SingleAngleDeviceDescription>(L"a", L"b.c", L"s");
    const auto otherSerial = instrument<SingleAngleDeviceDescription>(L"a.b", L"c", L"t");
    // Shares all three identifying texts with first and differs only in data that must not affect
    // the match.
    auto recalibrated = instrument<SingleAngleDeviceDescription>(L"a.b", L"c", L"s");
    recalibrated->setCalibrationStandard(L"new tile");
    recalibrated->setSDKVersion(L"2");

    EXPECT_EQ(store(*first)->getName(), "a.b.c.s");
    // Has to run before the twin is stored. The null shows that the search compares the separate
    // texts, since by node name alone it would have found first.
    EXPECT_EQ(reader.findDeviceSpecNode(specs, *twin), nullptr);
    EXPECT_EQ(store(*twin)->getName(), "a.b.c.s_1");
    EXPECT_EQ(reader.findDeviceSpecNode(specs, *otherSerial), nullptr);
    EXPECT_EQ(store(*otherSerial)->getName(), "a.b.c.t");
    axf::AxFDeviceSpecNode* match = reader.findDeviceSpecNode(specs, *recalibrated);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->getName(), "a.b.c.s");
    // A lookup leaves the stored node as it was; the new calibration standard is not written into
    // it.
    EXPECT_FALSE(match->hasDataset("CalibrationStandard"));

    const SingleAngleDeviceDescription empty;
    // Three empty texts joined by two dots give "..", which is then escaped. The name is requested
    // before store(empty), while it is still free.
    EXPECT_EQ(makeDeviceSpecNodeName(specs, empty), axf::escapeNodeName(L".."));
    EXPECT_NE(axf::escapeNodeName(L".."), "..") << "a trailing dot is escaped";
    axf::AxFDeviceSpecNode* blank = store(empty);
    // Empty texts are left out entirely instead of being stored as empty strings.
    EXPECT_FALSE(blank->hasDataset("Manufacturer"));
    EXPECT_FALSE(blank->hasDataset("PreviewGeometry"));
    EXPECT_EQ(blank->getGeometriesNode(false)->getChildCount(), 0u);
}

TEST_F(DeviceSpecNodesTest, PreviewOutsideTheListIsStoredAndAddedOnReading) {
    auto description = instrument<MultiAngleDeviceDescription>(L"m", L"p", L"1");
    description->setPreviewGeometry(AnnularSpotGeometry::fromAngles(45, 60, disc(4), L"preview", unset).get());
    axf::AxFDeviceSpecNode* node = store(*description);
    // Two listed geometries and the separate preview make three nodes. Reading then returns all
    // three in the list, so the description read back has one geometry more than the one written.
    EXPECT_EQ(node->getGeometriesNode(false)->getChildCount(), 3u);
    const auto back = reader.readDeviceSpecNode(node);
    const auto& geometries = dynamic_cast<const FixedGeometryDeviceDescription&>(*back).getGeometries();
    ASSERT_EQ(geometries.size(), 3u);
    ASSERT_NE(back->getPreviewGeometry(), nullptr);
    EXPECT_EQ(back->getPreviewGeometry()->getName(), L"preview");
}

TEST_F(DeviceSpecNodesTest, RefusedDescriptionsAndNodes) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string error;
    };
    const auto probe = instrument<SingleAngleDeviceDescription>(L"x", L"y", L"z");
    // Both scanner cases use the same node type and differ in version: 1.9.0 is newer than the
    // reader's 1.8.0 and gives the version error, so the version is checked before the type is
    // refused.
    const Case cases[] = {
        {"scanner spec", [this] { specs->createChild<axf::AxFVyrDeviceSpecNode>("scanner", false); },
         "unsupported device spec node type"},
        {"newer scanner spec",
         [this] { specs->createChild<axf::AxFVyrDeviceSpecNode>("scanner", false)->setVersion(axf::AxFVersion(1, 9, 0)); },
         "unsupported device spec version"},
        {"foreign child", [this] { specs->createChild<axf::AxFRegularNode>("foreign", false); },
         "invalid node 0 in device spec collection"},
        {"no geometries",
         [&] { store(*probe)->removeChild("com.orvane.Geometries"); },
         "missing geometry collection node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one collection, and the foreign child must be at index 0 for the
        // expected message to fit.
        specs->removeChildren();
        c.arrange();
        EXPECT_EQ(findError(*probe), c.error);
    }
    specs->removeChildren();
    try {
        writeDeviceSpecNode(specs, serialization_detail::UninitializedDeviceDescription());
        ADD_FAILURE() << "stored";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unsupported device description type");
    }
    // The refused write must not leave a partly built child behind.
    EXPECT_EQ(specs->getChildCount(), 0u);
}

}  // namespace
}  // namespace KORVELT::measurement
