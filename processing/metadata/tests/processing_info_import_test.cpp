// The processing info of a device header written into a real AxF file: the region, the target
// corners, the turntable poses, the pixel-size rules and their fallbacks, the header's errors,
// reuse of an equal node, and the datasets as an independent HDF5 reader sees them.
#include "processing/metadata/processing_info_import.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::xml {
namespace {

// Equal to 105/1024, so a float holds it exactly. It is expected for both axes when a header gives
// no usable scale.
constexpr float kDefault = 0.1025390625f;

// Corners 0 and 1 are 20 units apart, corners 0 and 3 30 units.
constexpr const char* kTarget = R"(<target3dpos><point x="0" y="0" z="0"/><point>20 0 0</point>
  <point x="20" y="30" z="0"/><point x="0" y="30" z="0"/><param name="Handedness" value="Left"/></target3dpos>)";

// `c0` and `c1` set image corners 0 and 1; corner 3 stays at 0,150. With "0,0" and "100,0" the
// target's 20 by 30 units span 100 by 150 pixels, so both axes come to 0.2. Passing "0,0" twice
// makes the horizontal distance zero, and a value without a comma, such as "1 2", provokes the
// corner format error.
std::string corners(const char* c0, const char* c1) {
    return std::string("<wbcorners undistorted=\"0\"><camera camera=\"2\" rotation=\"1.5\"><corner>") + c0 +
           "</corner><corner>" + c1 + "</corner><corner>0,0</corner><corner>0,150</corner></camera></wbcorners>";
}

// Members are destroyed in reverse order, so `file` closes before `folder` goes. `path` must stay
// declared ahead of `file`, whose initialiser reads it. The file sits in a unique_ptr so that a
// test can close it early.
struct ProcInfoFixture : ::testing::Test {
    ov::test::TempFolder folder;
    std::string path = (folder / "info.axf").string();
    std::unique_ptr<axf::AxFFile> file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
    axf::AxFBaseNode* infos = nullptr;

    void SetUp() override {
        ASSERT_TRUE(file->isOpen());
        // The parent of the nodes under test is Materials/M/ProcessingInfos, the same path the
        // Python check walks later. A failed assertion in SetUp keeps the test body from running
        // on a null `infos`.
        infos = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("M", false)->getProcessingInfosNode(true);
        ASSERT_NE(infos, nullptr);
    }
    // `pixelSize` may be null, and `known` is both input and output: true on entry means the
    // caller's size is to be kept. Import errors pass through to the caller as exceptions.
    axf::AxFProcessingInfoNode* import(const std::string& body, float unitMM, float* pixelSize, bool& known,
                                       bool rightHanded = true) {
        // The document is held in a local because the root element handed to the import belongs to
        // it.
        const XmlDocPtr xml = parseXmlString("<header>" + body + "</header>");
        return importProcessingInfo("VYR_0.1", infos, getRootElement(xml), unitMM, pixelSize, known, rightHanded);
    }
};

TEST_F(ProcInfoFixture, PixelSizeRules) {
    struct Case {
        const char* name;
        std::string body;
        float unitMM;
        float x;
        float y;
        bool known;
    };
    // The target spans 20 by 30 units. Without a rect the divisor is 2048, giving 20/2048 and
    // 30/2048. With unitMM 10 the same target is 200 by 300, and over a total of 4000 that gives
    // 0.05 and 0.075. A rect that is present but has no totals counts as zero instead of 2048,
    // which moves the choice on to the image corners. Once corners 0 and 1 coincide, both axes
    // take the default, although corners 0 and 3 are still 150 pixels apart.
    const Case cases[] = {
        {"nothing to infer from", "", 1.0f, kDefault, kDefault, false},
        {"target over the default totals", kTarget, 1.0f, 20.0f / 2048, 30.0f / 2048, true},
        {"target in cm over rect totals", std::string(kTarget) + "<rect total=\"4000\"/>", 10.0f, 200.0f / 4000,
         300.0f / 4000, true},
        {"zero totals fall back to the image corners", std::string(kTarget) + "<rect/>" + corners("0,0", "100,0"),
         1.0f, 0.2f, 0.2f, true},
        {"zero totals and coinciding corners give the default", std::string(kTarget) + "<rect/>" + corners("0,0", "0,0"),
         1.0f, kDefault, kDefault, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An equal node would be reused and a different one would get a suffixed name, so each
        // case starts with an empty parent.
        infos->removeChildren();
        // The comma operator runs logger() before the capture is constructed with the logger's
        // name.
        const utils::test::LogCapture log(((void)logger(), L"Xml"));
        // No case expects -1, so an element the import fails to write shows up.
        float pixelSize[2] = {-1, -1};
        bool known = false;
        ASSERT_NE(import(c.body, c.unitMM, pixelSize, known), nullptr);
        EXPECT_FLOAT_EQ(pixelSize[0], c.x);
        EXPECT_FLOAT_EQ(pixelSize[1], c.y);
        EXPECT_EQ(known, c.known);
        // The warning has to appear exactly when the size stays unknown, so a stray warning fails
        // as much as a missing one.
        EXPECT_EQ(log.has(L"warning", L"Resolution could not be inferred from XML - use default values"), !c.known)
            << log.dump();
    }
    infos->removeChildren();
    float given[2] = {0.5f, 0.5f};
    // With `known` already true, the target must not replace 0.5 by the 20/2048 it would otherwise
    // give.
    bool known = true;
    import(kTarget, 1.0f, given, known);
    EXPECT_EQ(given[0], 0.5f) << "a known pixel size stays";
}

TEST_F(ProcInfoFixture, HeaderErrors) {
    struct Case {
        std::string body;
        const char* message;
    };
    // In order: three points instead of four, a point with two numbers, a corner separated by a
    // space instead of a comma, and a camera with one corner. The texts are compared in full, so
    // rewording a message in the import breaks this table.
    const Case cases[] = {
        {"<target3dpos><point>0 0 0</point><point>0 0 0</point><point>0 0 0</point></target3dpos>",
         "Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!"},
        {"<target3dpos><point>1 2</point><point>0 0 0</point><point>0 0 0</point><point>0 0 0</point></target3dpos>",
         "Broken Vec3 in XML"},
        {corners("1 2", "0,0"), "Format of corner not understood: 1 2"},
        {"<wbcorners><camera><corner>0,0</corner></camera></wbcorners>",
         "Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!"},
    };
    for (const Case& c : cases) {
        infos->removeChildren();
        bool known = false;
        try {
            import(c.body, 1.0f, nullptr, known);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ProcInfoFixture, RegionTargetAndTurnTable) {
    const utils::test::LogCapture log(((void)logger(), L"Xml"));
    bool known = false;
    // The header carries edges, while the region node stores sizes: height is 110 - 10 = 100 and
    // width 220 - 20 = 200. Two poses share angle 90 to show which one wins, and the pose at 45.5
    // lacks its translation.
    axf::AxFProcessingInfoNode* info = import(std::string(kTarget) + R"(
      <rect top="10" left="20" bottom="110" right="220" angle="0.5" blendarea="3" totalhor="640" totalver="480" down="1.25"/>
      <turntable><rotaxis x="0" y="1" z="0"/><transformations>
        <pose angle="90"><rotation x="1" y="2" z="3"/><translation x="4" y="5" z="6"/></pose>
        <pose angle="90"><rotation x="7" y="8" z="9"/><translation x="1" y="1" z="1"/></pose>
        <pose angle="45.5"><rotation x="1" y="1" z="1"/></pose>
      </transformations></turntable>)" + corners("0,0", "100,0"),
                                              1.0f, nullptr, known);
    ASSERT_NE(info, nullptr);
    axf::AxFRoiNode* roi = info->getRoiNode(false);
    ASSERT_NE(roi, nullptr);
    struct IntCase {
        const char* name;
        std::int32_t value;
    };
    for (const IntCase c : {IntCase{"Top", 10}, IntCase{"Left", 20}, IntCase{"Height", 100}, IntCase{"Width", 200},
                            IntCase{"BlendArea", 3}, IntCase{"TotalHorizontal", 640}, IntCase{"TotalVertical", 480}}) {
        // Starts at a value no entry expects, so a read that leaves it untouched cannot pass.
        std::int32_t v = -1;
        EXPECT_TRUE(roi->readDataset(c.name, &v, 1, axf::nativeTypeId(axf::NativeType::int32))) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // Starts at 1, the opposite of the expected result, for the same reason. The import was called
    // with its default of right-handed.
    std::uint8_t right = 1;
    ASSERT_TRUE(info->readDataset("com.orvane.TargetPos3DRightHanded", &right, 1,
                                  axf::nativeTypeId(axf::NativeType::uint8)));
    EXPECT_EQ(right, 0) << "the target's Left wins over the caller's right";

    axf::AxFTurnTableNode* table = info->getTurnTableNode(false);
    ASSERT_NE(table, nullptr);
    // False asks for a lookup only, so a missing pose comes back as null instead of being created.
    axf::AxFRegularNode* pose = table->getTransformation(90.0, false);
    ASSERT_NE(pose, nullptr);
    std::vector<float> rotation;
    ASSERT_TRUE(pose->readFloatVector("Rotation", rotation));
    // The later of the two poses at 90 degrees is the one that remains.
    EXPECT_EQ(rotation, (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(table->getTransformation(45.5, false), nullptr) << "a pose without translation writes nothing";
    // NaN is unequal even to itself, so the lookup on the next line cannot find the pose this call
    // has just returned.
    EXPECT_NE(table->getTransformation(std::nan(""), true), nullptr);
    EXPECT_EQ(table->getTransformation(std::nan(""), false), nullptr);
    // An incomplete pose is logged and skipped; it neither throws nor stops the rest of the
    // import.
    EXPECT_TRUE(log.has(L"error", L"Failed to read turntable pose '45.5' from XML: tag <translation> not found"))
        << log.dump();
    std::vector<float> center;
    // The turntable in the header names an axis but no centre, and the dataset is still written,
    // as zeros.
    ASSERT_TRUE(table->readFloatVector("RotCenter", center));
    EXPECT_EQ(center, (std::vector<float>{0, 0, 0}));
}

TEST_F(ProcInfoFixture, EqualNodeIsReused) {
    bool known = false;
    axf::AxFProcessingInfoNode* first = import(kTarget, 1.0f, nullptr, known);
    axf::AxFProcessingInfoNode* second = import(kTarget, 1.0f, nullptr, known);
    // Pointer equality shows that the second import returned the existing node and not a copy with
    // the same content.
    EXPECT_EQ(first, second);
    EXPECT_EQ(infos->getChildCount(), 1u);
    // Different content under the same base name needs a node of its own. The base name is taken,
    // so the new one must start with "VYR_0.1_".
    axf::AxFProcessingInfoNode* third = import("<rect total=\"1\"/>", 1.0f, nullptr, known);
    EXPECT_NE(third, first);
    EXPECT_EQ(infos->getChildCount(), 2u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(third->getName().rfind("VYR_0.1_", 0), 0u) << third->getName();
}

TEST_F(ProcInfoFixture, IndependentReaderSeesTheDatasets) {
    bool known = false;
    // The empty rotation and translation tags are present, so this pose is written, unlike one
    // whose translation tag is absent.
    ASSERT_NE(import(std::string(kTarget) + "<rect total=\"4000\"/><turntable><transformations><pose angle=\"90\">"
                                            "<rotation/><translation/></pose></transformations></turntable>",
                     1.0f, nullptr, known),
              nullptr);
    // Closes the file, so that its contents are on disk before another process opens it.
    file.reset();
    const std::string script = (folder / "check.py").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python runs it.
    std::ofstream(script) << R"(import sys, h5py
f = h5py.File(sys.argv[1], 'r')
info = f['com.orvane.Materials/M/com.orvane.ProcessingInfos/VYR_0.1']
t = info['com.orvane.TargetPos3D']
assert t.shape == (4, 3) and t.dtype == 'float32', (t.shape, t.dtype)
assert info['com.orvane.Roi/TotalHorizontal'].dtype == 'uint32'
assert info['com.orvane.Roi/TotalHorizontal'][()] == 4000
angle = info['com.orvane.TurnTable/Transformations/0/Angle']
assert angle.dtype == 'float64' and angle[()] == 90.0
)";
    // Probes for h5py first, so a machine without it skips the check instead of reporting a
    // failure.
    if (std::system("/usr/bin/python3 -c 'import h5py' 2>/dev/null") != 0) GTEST_SKIP() << "no h5py";
    // A failed assert or a missing dataset makes Python exit with a nonzero status, which is all
    // that is tested here; the details go to its error output.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
}

}  // namespace
}  // namespace KORVELT::xml
