// Device specs, geometries, measurements and samples with their stored and required versions,
// and the scanner's capture set-up, also as h5py reads the file.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"
#include "libs/measurement/data/texture_scale_entry.h"

namespace axf {
namespace {

class MeasurementNodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
        specs = file->getDeviceSpecsNode(true);
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
    }
    // A geometry with a light as emitter and a view as pickup, the content that makes it require
    // 1.8.0 in the tests below.
    AxFMeasurementGeometryNode* addGeometry(AxFDeviceSpecNode* spec, const std::string& name) {
        auto* geometry = spec->getGeometriesNode(true)->createChild<AxFMeasurementGeometryNode>(name, false);
        geometry->createChild<AxFDirectionalLightNode>("Emitter", false);
        geometry->createChild<AxFOrthographicViewNode>("Pickup", false);
        return geometry;
    }
    // Has to be the last call of a test: it closes the file, so the node pointers of the test
    // dangle afterwards. The skip and the assertion leave this helper, not the test that called
    // it, which would go on with whatever follows. The script gets the path as sys.argv[1].
    void checkWithH5py(const std::string& script) {
        if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
        file.reset();
        ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, path.string()});
        ASSERT_TRUE(check.started());
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "devices.axf";
    std::unique_ptr<AxFFile> file;
    AxFDeviceSpecCollectionNode* specs = nullptr;
    AxFMaterialNode* material = nullptr;
};

TEST_F(MeasurementNodesTest, RequiredVersionsFollowTheContent) {
    auto* single = specs->createChild<AxFSingleAngleDeviceSpecNode>("single", false);
    EXPECT_EQ(single->getRequiredVersion(), AxFVersion(1, 8, 0)) << "without geometries";
    AxFMeasurementGeometryNode* geometry = addGeometry(single, "g");
    EXPECT_EQ(geometry->getRequiredVersion(), AxFVersion(1, 8, 0));
    EXPECT_EQ(single->getRequiredVersion(), AxFVersion(1, 8, 0));
    // Not a geometry, so it has no say in the version that the spec requires.
    single->getGeometriesNode(false)->createChild<AxFRegularNode>("foreign", false);
    // The spec needs the highest version among its own 1.8.0 and its geometries: 1.9.0 here, and
    // 1.8.0 again once the geometry is set back.
    ASSERT_TRUE(geometry->setVersion(AxFVersion(1, 9, 0)));
    EXPECT_EQ(single->getRequiredVersion(), AxFVersion(1, 9, 0));
    // 1.0.0 is what a geometry without a stored version reports, so setting it removes the 1.9.0
    // from before.
    ASSERT_TRUE(geometry->setVersion(AxFVersion(1, 0, 0)));
    EXPECT_FALSE(geometry->hasVersion()) << "1.0.0 is never stored";
    EXPECT_EQ(geometry->getVersion(), AxFVersion(1, 0, 0));
    // Stored now that the geometry is back at 1.0.0; earlier this would have written 1.9.0, and
    // the script expects 1.8.0.
    single->setVersion(single->getRequiredVersion());

    // A component of the wrong class counts as absent.
    auto* bare = single->getGeometriesNode(false)->createChild<AxFMeasurementGeometryNode>("bare", false);
    // A view stands where the light belongs, and the pickup is missing, so nothing raises the
    // version above 1.0.0.
    bare->createChild<AxFOrthographicViewNode>("Emitter", false);
    EXPECT_EQ(bare->getRequiredVersion(), AxFVersion(1, 0, 0));

    auto* vyr = specs->createChild<AxFVyrDeviceSpecNode>("vyr", false);
    EXPECT_EQ(vyr->getRequiredVersion(), AxFVersion(1, 100, 0));
    vyr->setVersion(vyr->getRequiredVersion());

    // Samples "0" and "2" of a count of 2: "1" is skipped and "2" never visited.
    auto* measurement = material->getMeasurementsNode(true)->appendChild<AxFMeasurementNode>();
    AxFMeasurementSampleEnumerationNode* samples = measurement->getSamplesNode(true);
    // appendChild names the first sample 0. The geometry is linked by its path, and its 1.8.0
    // becomes the sample's.
    auto* sample = samples->appendChild<AxFReflectanceSampleNode>();
    sample->writeLink("Geometry", geometry->getPath());
    EXPECT_EQ(sample->getRequiredVersion(), AxFVersion(1, 8, 0));
    auto* late = samples->createChild<AxFTransmittanceSampleNode>("2", false);
    // 1.9.5 would win if the walk reached it. With two children, indices 0 and 1 are tried, so the
    // result stays 1.8.0.
    late->setVersion(AxFVersion(1, 9, 5));
    EXPECT_EQ(measurement->getRequiredVersion(), AxFVersion(1, 8, 0));
    geometry->setVersion(AxFVersion(1, 9, 1));
    EXPECT_EQ(measurement->getRequiredVersion(), AxFVersion(1, 9, 1)) << "through the geometry link";
    // Puts the geometry back to no stored version, so that the measurement is stored as 1.8.0 and
    // the script finds no Version on g.
    geometry->setVersion(AxFVersion(1, 0, 0));

    AxFResourceLookupOperatorNode* value = sample->getValueNode(true);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(sample->getValueNode(false), value);
    // The script expects this instant as text in UTC, to the second and with a closing Z.
    measurement->setDateTime(AxFBaseNode::TimePoint(std::chrono::seconds(1700000000)));
    sample->getAuxiliaryDataNode(true);
    writeTextureScaleEntries(sample->getAuxiliaryDataNode(false),
                             {std::make_shared<ov::measurement::TextureScaleEntry>(L"1", L"Scale", 2.5f)});
    // The required version is computed from the content on request, so it is stored after the
    // sample and its geometry are final.
    measurement->setVersion(measurement->getRequiredVersion());
    EXPECT_EQ(measurement->getVersion(), AxFVersion(1, 8, 0));

    // Reads the stored layout from outside: type names in axf.type, versions as three int32
    // values, the link and timestamp markers, and the fields of the scale entries.
    checkWithH5py(R"(
import re, sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def text(v): return v.decode() if isinstance(v, bytes) else v
def t(node): return text(node.attrs["axf.type"])
specs = f["com.orvane.DeviceSpecs"]
single = specs["single"]
assert t(single) == "com.orvane.SingleAngleDeviceSpec", t(single)
assert single["Version"].dtype == np.int32 and list(single["Version"][()]) == [1, 8, 0], single["Version"][()]
assert t(single["com.orvane.Geometries"]) == "com.orvane.Collection<com.orvane.MeasurementGeometry>"
assert "Version" not in single["com.orvane.Geometries/g"]
assert list(specs["vyr/Version"][()]) == [1, 100, 0], specs["vyr/Version"][()]
m = f["com.orvane.Materials/m/com.orvane.Measurements/0"]
assert list(m["Version"][()]) == [1, 8, 0]
stamp = m["datetime"]
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", text(stamp[()])), stamp[()]
assert text(stamp[()]) == "2023-11-14T22:13:20Z", stamp[()]
assert text(stamp.attrs["axf.datatype"]) == "timestamp"
s = m["com.orvane.MeasurementSamples/0"]
assert t(s) == "com.orvane.ReflectanceSample", t(s)
assert text(s["Geometry"].attrs["axf.datatype"]) == "link"
assert t(s["Value"]) == "com.orvane.ResourceLookupOperator"
assert s["AuxiliaryData/TextureScaleEntries"].dtype.names == ('Name', 'Value', 'Version')
)");
}

TEST_F(MeasurementNodesTest, IlluminationSpectrumAndDeviceSpecLookup) {
    auto* multi = specs->createChild<AxFMultiAngleDeviceSpecNode>("multi", false);
    AxFMeasurementGeometryNode* geometry = addGeometry(multi, "g");
    EXPECT_EQ(geometry->getIlluminationSpectrumNode(false), nullptr);
    EXPECT_FALSE(geometry->hasDataset("StandardIllumination")) << "a find writes nothing";
    AxFSpectrumNode* spectrum = geometry->getIlluminationSpectrumNode(true);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_TRUE(geometry->hasIlluminationSpectrum());
    // A standard name contradicts the spectrum that exists. The getter with true returns the same
    // node but sets the name to Custom, so it writes even when it has no node to create.
    geometry->writeStringDataset("StandardIllumination", std::string("M1_Daylight"));
    EXPECT_EQ(geometry->getIlluminationSpectrumNode(true), spectrum);
    EXPECT_EQ(geometry->readStringOr("StandardIllumination", ""), "Custom") << "rewritten for an existing spectrum";
    EXPECT_EQ(geometry->findIlluminationSpectrumNode(), spectrum);

    auto* sphere = specs->createChild<AxFSphereGeometryDeviceSpecNode>("sphere", false);
    auto* info = material->getProcessingInfosNode(true)->createChild<AxFProcessingInfoNode>("p", false);
    EXPECT_EQ(info->getDeviceSpec(), nullptr);
    // The spec is found by name here: sphere is matched against the device specs of the file.
    info->writeStringDataset("RDeviceSpec", std::string("sphere"));
    EXPECT_EQ(info->getDeviceSpec(), sphere);
    // Both datasets are present now and point to different specs, so the result shows which one
    // wins.
    info->writeLink("DeviceSpec", multi->getPath());
    EXPECT_EQ(info->getDeviceSpec(), multi) << "the link first";
    // The link has to go, or it would still answer multi and the unknown name would not be tried.
    info->removeDataset("DeviceSpec");
    info->writeStringDataset("RDeviceSpec", std::string("missing"));
    EXPECT_EQ(info->getDeviceSpec(), nullptr);
}

TEST_F(MeasurementNodesTest, CaptureSetUp) {
    auto* vyr = specs->createChild<AxFVyrDeviceSpecNode>("vyr", false);
    EXPECT_EQ(vyr->getLEDsNode(false), nullptr);
    EXPECT_FALSE(vyr->hasChild("com.orvane.Lamps")) << "no creation without the flag";
    // Creates com.orvane.Lamps as well, a plain node that LEDs and linear lights share; the check
    // below makes sure that the second getter reuses it.
    ASSERT_NE(vyr->getLEDsNode(true), nullptr);
    AxFBaseNode* lamps = vyr->getChild("com.orvane.Lamps");
    ASSERT_NE(vyr->getLinearLightsNode(true), nullptr);
    EXPECT_EQ(vyr->getChild("com.orvane.Lamps"), lamps);
    EXPECT_EQ(vyr->findLEDsNode(), vyr->getLEDsNode(false));
    vyr->getLEDsNode(false)->appendChild<AxFLEDNode>();
    ASSERT_NE(vyr->getProjectorsNode(true), nullptr);

    EXPECT_EQ(vyr->findCamerasNode(), nullptr);
    AxFCameraNode* camera = vyr->getCamerasNode(true)->appendChild<AxFCameraNode>();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera->getResponseCurvesNode(true), nullptr);
    EXPECT_EQ(findSpectralResponseNode(camera), nullptr);
    AxFSpectrumArrayNode* response = camera->getSpectralResponseNode(true);
    EXPECT_EQ(findSpectralResponseNode(camera), response);
    // The last two values are inclusive: the file holds 10, 20, 100, 200, one past each end.
    camera->setRoi(10, 20, 99, 199);
    std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    camera->setColorMatrices({{"sRGB", identity}, {"AdobeRGB", identity}});
    // The second call replaces the whole set, so sRGB and AdobeRGB are gone from the file. The
    // changed first element lets the script tell that XYZ holds the matrix of this call.
    identity[0] = 2;
    camera->setColorMatrices({{"XYZ", identity}, {"ProPhoto", identity}});

    auto* info = material->getProcessingInfosNode(true)->createChild<AxFProcessingInfoNode>("scan", false);
    EXPECT_NE(info->getRoiNode(true), nullptr);
    EXPECT_NE(info->getTurnTableNode(true), nullptr);
    EXPECT_FALSE(info->hasTargetPos2D());
    // Having the collection isn't enough: hasTargetPos2D turns true with the first child.
    ASSERT_NE(info->getTargetPos2DNode(true), nullptr);
    EXPECT_FALSE(info->hasTargetPos2D()) << "empty";
    info->getTargetPos2DNode(false)->appendChild<AxFRegularNode>();
    EXPECT_TRUE(info->hasTargetPos2D());
    EXPECT_FALSE(info->hasTargetPos3D());
    // Four points of three coordinates, from 0 to 5.5 in steps of 0.5. Floats hold these exactly,
    // so the values read back can be compared for equality.
    float corners[12];
    for (int i = 0; i < 12; ++i) corners[i] = 0.5f * i;
    info->writeTargetPos3D(corners);
    float back[12] = {};
    ASSERT_TRUE(info->readTargetPos3D(back));
    EXPECT_EQ(std::vector<float>(back, back + 12), std::vector<float>(corners, corners + 12));
    info->setTargetPos3DRightHanded(true);
    // Half floats are widened.
    const std::uint16_t halves[12] = {0x3C00, 0x4000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBC00};
    const std::uint64_t extent[2] = {4, 3};
    auto* other = material->getProcessingInfosNode(false)->createChild<AxFProcessingInfoNode>("half", false);
    other->writeHalfDataset("com.orvane.TargetPos3D", halves, 2, extent);
    // back still holds the corners, 0.5 at index 1 and 5.5 at index 11, so 2 and -1 must come from
    // this read.
    ASSERT_TRUE(other->readTargetPos3D(back));
    EXPECT_EQ(back[1], 2.0f);
    EXPECT_EQ(back[11], -1.0f);

    // Checks what the calls above leave open: the shifted region, the flags and datatype markers,
    // the element types, and that appended children are named from 0.
    checkWithH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def text(v): return v.decode() if isinstance(v, bytes) else v
def t(node): return text(node.attrs["axf.type"])
vyr = f["com.orvane.DeviceSpecs/vyr"]
cameras = vyr["com.orvane.Cameras"]
assert t(cameras) == "com.orvane.Enumeration<com.orvane.Camera>", t(cameras)
camera = cameras["0"]
assert t(camera) == "com.orvane.Camera"
roi = camera["Roi"]
assert roi.dtype == np.int32 and list(roi[()]) == [10, 20, 100, 200], roi[()]
assert int(roi.attrs["axf.flags"]) == 1 and "axf.datatype" not in roi.attrs
matrices = camera["com.orvane.ColorMatrices"]
assert sorted(matrices.keys()) == ["ProPhoto", "XYZ"], list(matrices.keys())
xyz = matrices["XYZ"]
assert xyz.dtype == np.float32 and xyz.shape == (3, 3) and xyz[0, 0] == 2
assert int(xyz.attrs["axf.flags"]) == 1 and "axf.datatype" not in xyz.attrs
assert t(vyr["com.orvane.Lamps"]) == "com.orvane.Regular"
assert t(vyr["com.orvane.Lamps/com.orvane.LEDs"]) == "com.orvane.Enumeration<com.orvane.LED>"
assert t(vyr["com.orvane.Lamps/com.orvane.LEDs/0"]) == "com.orvane.LED"
assert t(vyr["com.orvane.Lamps/com.orvane.LinearLights"]) == "com.orvane.Enumeration<com.orvane.LinearLight>"
assert t(vyr["com.orvane.Projectors"]) == "com.orvane.Enumeration<com.orvane.Projector>"
scan = f["com.orvane.Materials/m/com.orvane.ProcessingInfos/scan"]
pos = scan["com.orvane.TargetPos3D"]
assert pos.dtype == np.float32 and pos.shape == (4, 3), pos
assert "axf.flags" not in pos.attrs and "axf.datatype" not in pos.attrs
assert text(scan["com.orvane.TargetPos3DRightHanded"].attrs["axf.datatype"]) == "boolean"
assert t(scan["com.orvane.Roi"]) == "com.orvane.Roi" and t(scan["com.orvane.TurnTable"]) == "com.orvane.TurnTable"
assert t(scan["com.orvane.TargetPos2D"]) == "com.orvane.Enumeration<com.orvane.Regular>"
)");
}

}  // namespace
}  // namespace axf
