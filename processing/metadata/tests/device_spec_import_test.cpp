// The device part of a header written into a real AxF file: the node tree and its values, the
// cameras standing in for missing lights, reuse of an equal node, the header's errors, the
// response-curve and spectral-response rows, and the datasets as an independent reader sees them.
#include "processing/metadata/device_spec_import.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/measurement_nodes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::xml {
namespace device_spec_import_test {

// The fixture tests build a header as text, let DeviceFixture::import parse it and pass it to
// importDeviceSpec with the device-specs node of a temporary AxF file, and read the written nodes
// back through the same open file. The last test closes the file first, so that a Python process
// can open it. readSpectralResponse is tested on its own, without a file. The helpers paste XML
// unescaped, so their arguments must already be well-formed.
constexpr const char* kCalib =
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d>";

std::string camera(const std::string& id, const std::string& inner) {
    return "<camera id=\"" + id + "\">" + inner + "</camera>";
}

// The count is a parameter so that quad(4) passes the four-point check and quad(3) trips it; point
// i lies at (i, 0, 0).
std::string quad(int points) {
    std::string text = "<whitequad name=\"W\" F0=\"0.04\" diffuse=\"0.8\">";
    for (int i = 0; i < points; ++i) text += "<point x=\"" + std::to_string(i) + "\" y=\"0\" z=\"0\"/>";
    return text + "</whitequad>";
}

// The members are initialised in this order: the path needs the folder, and the file needs the
// path. specs is a bare pointer obtained from file, so it must not be used after file.reset().
struct DeviceFixture : ::testing::Test {
    ov::test::TempFolder folder;
    std::string path = (folder / "device.axf").string();
    std::unique_ptr<axf::AxFFile> file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
    axf::AxFBaseNode* specs = nullptr;

    void SetUp() override {
        ASSERT_TRUE(file->isOpen());
        specs = file->getDeviceSpecsNode(true);
    }
    // The parsed document lives until the end of this call, while the returned node is reached
    // through the open file. The known flag is dropped; a test sees reuse by comparing the
    // returned pointers.
    axf::AxFVyrDeviceSpecNode* import(const std::string& body, const MetaEntryMap& meta = {},
                                      float* pixelSize = nullptr) {
        const XmlDocPtr xml = parseXmlString("<header zoom=\"9\">" + body + "</header>");
        bool known = false;
        return importDeviceSpec("VYR_0.1", specs, getRootElement(xml), meta, pixelSize, known);
    }
};

float readFloat(axf::AxFBaseNode* node, const std::string& name) {
    // A failed read is recorded without ending the test; the start value keeps the returned number
    // defined in that case.
    float v = -1;
    EXPECT_TRUE(node->readDataset(name, &v, 1, axf::nativeTypeId(axf::NativeType::float32))) << name;
    return v;
}
std::int32_t readInt(axf::AxFBaseNode* node, const std::string& name) {
    std::int32_t v = -1;
    EXPECT_TRUE(node->readDataset(name, &v, 1, axf::nativeTypeId(axf::NativeType::int32))) << name;
    return v;
}

TEST_F(DeviceFixture, NodeTreeAndCamerasAsLights) {
    // The comma expression makes logger() run before the capture for the name Xml is constructed.
    const utils::test::LogCapture log(((void)logger(), L"Xml"));
    axf::AxFVyrDeviceSpecNode* device = import(
        quad(4) + "<projectors><projector projector=\"3\" type=\"DLP\"><physical><setting name=\"resolutiony\" "
                  "value=\"999\"/></physical></projector></projectors>"
                  "<CAMERAS>" +
            camera("0", std::string("<physical><setting name=\"SensorWidth\" value=\"4096\"/></physical>"
                                    "<roi left=\"1\" top=\"2\" width=\"30\" height=\"40\"/>") + kCalib) +
            camera("5", std::string("<roi width=\"0\"/>") + kCalib) + "</CAMERAS>",
        {{L"3dunit", L"CM"}});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(readFloat(device, "FocalLength"), 9.0f);
    EXPECT_EQ(readFloat(device, "3DUnitMM"), 10.0f);
    EXPECT_EQ(device->readWStringOr("Manufacturer", L""), L"OrVane");

    auto* projector = device->getProjectorsNode(false)->getChild("0");
    // Nodes are named by their position and the number from the XML goes into Id: projector 3 is
    // child "0", and the LED made from camera 5 is child "1".
    EXPECT_EQ(readInt(projector, "Id"), 3);
    // The XML gives no width for this projector, so the fallback of 1024 is stored.
    EXPECT_EQ(readInt(projector, "SensorWidth"), 1024);
    EXPECT_EQ(readInt(projector, "SensorHeight"), 768) << "the height setting reads its height attribute";
    // A projector without calibration is a warning and the import goes on, whereas a camera
    // without one throws, as HeaderErrors shows.
    EXPECT_TRUE(log.has(L"warning", L"Projector 3: no 'calib3d' part")) << log.dump();

    auto* cameras = device->getCamerasNode(false);
    ASSERT_EQ(cameras->getChildCount(), 2u);
    auto* first = cameras->getChild("0");
    EXPECT_EQ(readInt(first, "SensorWidth"), 4096);
    // Only the width is set for this camera, so the height falls back to 2048.
    EXPECT_EQ(readInt(first, "SensorHeight"), 2048);
    EXPECT_EQ(first->getDatasetFlags("Id"), 1);
    std::vector<std::int32_t> roi;
    ASSERT_TRUE(first->readIntVector("Roi", roi));
    EXPECT_EQ(roi, (std::vector<std::int32_t>{1, 2, 30, 40}));
    EXPECT_FALSE(cameras->getChild("1")->hasDataset("Roi")) << "a roi of width 0 writes nothing";

    auto* leds = device->getLEDsNode(false);
    ASSERT_NE(leds, nullptr);
    // The header has no lights part, so each of the two cameras yields one LED, which takes over
    // the camera's id.
    ASSERT_EQ(leds->getChildCount(), 2u);
    EXPECT_EQ(readInt(leds->getChild("1"), "Id"), 5);
    EXPECT_TRUE(leds->getChild("0")->hasDataset("Position"));
}

TEST_F(DeviceFixture, EqualDeviceIsReusedAndADifferentOneKept) {
    const std::string body = "<cameras>" + camera("0", kCalib) + "</cameras>";
    axf::AxFVyrDeviceSpecNode* first = import(body);
    // The same pointer must come back: an equal device is found among the stored ones, not written
    // a second time.
    EXPECT_EQ(import(body), first);
    EXPECT_EQ(specs->getChildCount(), 1u);
    axf::AxFVyrDeviceSpecNode* other = import("<cameras>" + camera("1", kCalib) + "</cameras>");
    EXPECT_NE(other, first);
    EXPECT_EQ(specs->getChildCount(), 2u);
    // rfind with start 0 tests for a prefix. The plain name belongs to the first device, so the
    // second one gets a suffix after an underscore.
    EXPECT_EQ(other->getName().rfind("VYR_0.1_", 0), 0u);
}

TEST_F(DeviceFixture, HeaderErrors) {
    struct Case {
        std::string body;
        const char* message;
    };
    // The second row has four points, so it passes the count check and fails on its incomplete
    // first point. The two num_pvs rows, 2000000000 and 3 for a text of two values, must end in
    // the same error.
    const Case cases[] = {
        {quad(3), "Number of point elements in 'whitequad' not FOUR (4) in Xml-Header!"},
        {"<whitequad><point>1 2</point><point/><point/><point/></whitequad>", "Broken Vec3 in XML"},
        {"<cameras>" + camera("7", "") + "</cameras>", "Camera 7: no 'calib3d' part"},
        {"<lights><light id=\"1\"/></lights>", "Could not find <position> element in <light> element"},
        {"<lights><light><position>0 0 1</position><spectrum><wavelengths>400 500</wavelengths>"
         "<spectrum>1</spectrum></spectrum></light></lights>",
         "Inconsistency between wavelengths and spectrum in light part of XML"},
        {"<cameras>" + camera("0", std::string(kCalib) + "<responsecurves><iso iso=\"100\"><channel c=\"0\" "
                                                         "num_pvs=\"2000000000\">1 2</channel></iso></responsecurves>") +
             "</cameras>",
         "response curve channel holds fewer values than num_pvs"},
        {"<cameras>" + camera("0", std::string(kCalib) + "<responsecurves><iso iso=\"100\"><channel c=\"0\" "
                                                         "num_pvs=\"3\">1 2</channel></iso></responsecurves>") +
             "</cameras>",
         "response curve channel holds fewer values than num_pvs"},
    };
    for (const Case& c : cases) {
        // An import that throws can leave a partly written device behind, as ResponseCurveRows
        // shows, so each row starts without a stored device.
        specs->removeChildren();
        try {
            import(c.body);
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(DeviceFixture, ResponseCurveRows) {
    const std::string curves =
        "<responsecurves><iso iso=\"100\"><channel c=\"1\" num_pvs=\"2\">1 2 3</channel><channel c=\"0\">4 5</channel>"
        "</iso><iso iso=\"200\"/><iso iso=\"400\"><channel c=\"2\" num_pvs=\"1\">1</channel></iso></responsecurves>";
    // The iso 400 has one channel and therefore one row, so c=2 lies outside it. The nodes written
    // before the throw stay in the file, and the rest of the test reads them.
    EXPECT_THROW(import("<cameras>" + camera("0", kCalib + curves) + "</cameras>"), std::out_of_range);
    auto* curveNodes = specs->getChild<axf::AxFVyrDeviceSpecNode>("VYR_0.1")
                           ->getCamerasNode(false)
                           ->getChild<axf::AxFCameraNode>("0")
                           ->getResponseCurvesNode(false);
    ASSERT_EQ(curveNodes->getChildCount(), 3u);
    std::vector<std::uint64_t> dims;
    ASSERT_TRUE(curveNodes->getChild("0")->getDatasetDims("Spectrum", dims));
    EXPECT_EQ(dims, (std::vector<std::uint64_t>{2, 2}));
    // Row 0 holds "4 5" from c=0, although that channel comes second in the XML, and row 1 holds
    // the first two values of "1 2 3" from c=1.
    std::array<float, 4> values{};
    ASSERT_TRUE(curveNodes->getChild("0")->readDataset("Spectrum", values.data(), 4,
                                                      axf::nativeTypeId(axf::NativeType::float32)));
    EXPECT_EQ(values, (std::array<float, 4>{4, 5, 1, 2})) << "rows by c, a long list cut to num_pvs";
    EXPECT_EQ(readFloat(curveNodes->getChild("1"), "Gain"), 200.0f);
    EXPECT_FALSE(curveNodes->getChild("1")->hasDataset("Spectrum")) << "an iso without channels";
}

TEST(ReadSpectralResponse, RowsByChannel) {
    const XmlDocPtr xml = parseXmlString(
        "<spectralresp><wavelengths>400 500 600</wavelengths><response channel=\"1\">1 2 3 4</response>"
        "<response channel=\"x\">7</response><response>5 6 7</response></spectralresp>");
    // Three responses make three rows. The first fills row 1, "x" cannot be parsed and replaces
    // row 1 with 7 0 0, and the response without a channel goes to row 0 as 5 6 7. Row 2 is not
    // addressed and stays zero.
    const ov::SpectrumArray array = readSpectralResponse(getRootElement(xml));
    ASSERT_EQ(array.getSpectrumCount(), 3u);
    EXPECT_EQ(array.values(0, 0), 5.0f);
    EXPECT_EQ(array.values(1, 0), 7.0f) << "an unparsable channel keeps the previous row";
    EXPECT_EQ(array.values(1, 1), 0.0f) << "short rows are zero-filled";
    EXPECT_EQ(array.values(2, 2), 0.0f);

    // One response makes one row, so channel 3 is out of range.
    const XmlDocPtr outside =
        parseXmlString("<s><wavelengths>400</wavelengths><response channel=\"3\">1</response></s>");
    EXPECT_THROW(readSpectralResponse(getRootElement(outside)), std::out_of_range);
    // Without wavelengths the result is empty, even though a response is present.
    const XmlDocPtr empty = parseXmlString("<s><response>1</response></s>");
    EXPECT_EQ(readSpectralResponse(getRootElement(empty)).getSpectrumCount(), 0u);
}

TEST_F(DeviceFixture, PixelSizeInTheHeaderUnit) {
    float pixelSize[2] = {0, 0};
    import("<pixelsize width=\"0.05\" height=\"0.1\"/>", {{L"3dunit", L"cm"}}, pixelSize);
    // The sizes are stored in millimetres: 0.05 cm times 10 gives 0.5.
    EXPECT_FLOAT_EQ(pixelSize[0], 0.5f);
    EXPECT_FLOAT_EQ(pixelSize[1], 1.0f);
}

TEST_F(DeviceFixture, IndependentReaderSeesTheDatasets) {
    ASSERT_NE(import(quad(4) + "<cameras>" + camera("0", std::string("<roi width=\"3\" height=\"4\"/>") + kCalib) +
                     "</cameras>"),
              nullptr);
    // The file is closed here so that its content is on disk and another process can open it.
    file.reset();
    const std::string script = (folder / "check.py").string();
    // The stream is a temporary that is destroyed at the end of this statement, so the script is
    // completely written before Python starts.
    std::ofstream(script) << R"(import sys, h5py
f = h5py.File(sys.argv[1], 'r')
d = f['com.orvane.DeviceSpecs/VYR_0.1']
t = d['com.orvane.WhiteQuads/0/TargetPos3D']
assert t.shape == (4, 3) and t.dtype == 'float32', (t.shape, t.dtype)
cam = d['com.orvane.Cameras/0']
assert cam['Roi'].dtype == 'int32' and list(cam['Roi'][()]) == [0, 0, 3, 4], cam['Roi'][()]
for name in ('Id', 'SensorWidth', 'SensorHeight', 'BayerOffsetX', 'BayerOffsetY', 'Roi'):
    assert cam[name].attrs['axf.flags'] == 1, name
assert d['com.orvane.Lamps/com.orvane.LEDs/0/Position'].shape == (3,)
)";
    // The import itself has already been checked at this point; only the outside reading is
    // skipped where h5py cannot be imported.
    if (std::system("/usr/bin/python3 -c 'import h5py' 2>/dev/null") != 0) GTEST_SKIP() << "no h5py";
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
}

}  // namespace device_spec_import_test
}  // namespace KORVELT::xml
