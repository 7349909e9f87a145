// The legacy measurement header: the parse of every element, its failures and the mended
// corner cases, the meta writer, and that parsing leaves the process locale alone.
#include "processing/legacy/measurement_header.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processing/metadata/xml_helpers.h"
#include "processing/utils/brdf_sampler.h"

namespace KORVELT::legacy {
namespace {

const MeasurementHeaderDefaults kDecoderDefaults{{0.05615234375f, 0.05615234375f}, 0.0f, 0};

// Reads a corpus file relative to OV_SOURCE_DIR, or to the working directory if that is unset. A
// file that cannot be opened yields empty text, which parseXml accepts without throwing, so the
// failure shows up only in the later expectations.
std::string readSeed(const std::string& name) {
    const char* source = std::getenv("OV_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/processing/legacy/fuzz/measurement_header_corpus/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wraps the body in the root element. rootAttributes is pasted straight behind the tag name and so
// must begin with a space, as the zoom case in CameraElements does. Exceptions from the parse pass
// through.
MeasurementHeader parsed(const std::string& body, const std::string& rootAttributes = "") {
    MeasurementHeader header;
    header.parseXml("<measurement" + rootAttributes + ">" + body + "</measurement>", kDecoderDefaults);
    return header;
}

// Turns a failure into its message so that tests can compare texts. Only std::runtime_error and
// its subclasses are caught; an exception of another class leaves the helper and fails the test.
std::string parseError(const std::string& body) {
    MeasurementHeader header;
    try {
        header.parseXml("<measurement>" + body + "</measurement>", kDecoderDefaults);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

void expectNear3(const utils::Vector3f& actual, const utils::Vector3f& expected) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
}

// Two cameras in XML form: a rotation of pi/2 about z with translation (1, 0, 0), and none with
// translation (0, 0, 5).
const std::string kTwoCameras = R"(<cameras>
    <camera id="4"><calib3d><zoom zoom="9"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic>
        <translation>0 0 5</translation><rotation>0 0 0</rotation></zoom></calib3d></camera>
    <camera id="1"><calib3d><zoom zoom="9"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic>
        <translation x="1"/><rotation x="0" z="1.5707964"/></zoom></calib3d></camera>
</cameras>)";

TEST(MeasurementHeader, FullHeader) {
    const MeasurementHeader h = [] {
        MeasurementHeader header;
        header.parseXml(readSeed("full_header.xml"), kDecoderDefaults);
        return header;
    }();
    EXPECT_EQ(h.measurementName, "Blue fabric");
    EXPECT_EQ(h.owner, "Lab");
    EXPECT_EQ(h.unitScale, 1.0f);
    EXPECT_TRUE(h.rightHandedMeta);
    EXPECT_FALSE(h.rightHanded);  // the target's own param wins
    ASSERT_TRUE(h.rect);
    EXPECT_EQ(h.rect->origin, (std::array<std::int32_t, 2>{10, 20}));
    // Offsets count from the origin: 99 and 49 mean 100 by 50 pixels, from x 10 to 109 and y 20 to
    // 69, both ends included.
    EXPECT_EQ(h.rect->lastOffset, (std::array<std::uint32_t, 2>{99, 49}));
    EXPECT_EQ(h.blendArea, 8);
    EXPECT_EQ(h.down, 0.5f);
    // Target corners over the image totals: 10 mm over 2048 pixels, 5 mm over 1536.
    EXPECT_FLOAT_EQ(h.pixelSize[0], 10.0f / 2048.0f);
    EXPECT_FLOAT_EQ(h.pixelSize[1], 5.0f / 1536.0f);
    EXPECT_EQ(h.phongExponent, 12.5f);
    EXPECT_EQ(h.renderQuality, 2);
    EXPECT_EQ(h.copyrightMessage, "(c) Lab");
    ASSERT_NE(h.brdfSampler, nullptr);
    EXPECT_EQ(h.brdfSampler->getComponentCount(), 1u);
    EXPECT_EQ(h.perturbationSize, 64);
    EXPECT_EQ(h.perturbationScale, 2.0f);

    ASSERT_EQ(h.cameras.size(), 2u);
    const MeasurementCamera& c1 = h.cameras.at(1);
    EXPECT_EQ(c1.sensorWidth, 4096);
    EXPECT_EQ(c1.sensorHeight, 3072);
    EXPECT_EQ(c1.theta, 10.0f);
    EXPECT_EQ(c1.intrinsicMatrix[2], 512.0f);
    EXPECT_EQ(c1.distortionCoefficients[3], 0.4f);
    expectNear3(c1.cameraPosition, {0, 1, 0});
    ASSERT_TRUE(c1.roi);
    EXPECT_EQ(c1.roi->lastOffset, (std::array<std::uint32_t, 2>{29, 39}));
    EXPECT_EQ(c1.spectralResponse.values.rows(), 1);
    EXPECT_EQ(c1.colorMatrices.count("SRGB"), 1u);
    const MeasurementCamera& c2 = h.cameras.at(2);  // id from "camera", calibration from the camera file
    EXPECT_EQ(c2.sensorWidth, 1024);
    EXPECT_EQ(c2.intrinsicMatrix[0], 2.0f);
    expectNear3(c2.cameraPosition, {0, 0, -7});

    ASSERT_EQ(h.lights.size(), 1u);
    EXPECT_EQ(h.lights.at(1).spectrum.values.size(), 2);
    ASSERT_EQ(h.linearLights.count(0), 1u);
    EXPECT_EQ(h.linearLights.at(0).angleOffset, 3.0f);
    EXPECT_EQ(h.turntableCenter, (utils::Vector3f{1, 2, 3}));
    EXPECT_FALSE(h.cornersUndistorted);
    EXPECT_EQ(h.whiteBalanceCorners.size(), 1u);

    ASSERT_EQ(h.synthMap.getWidth(), 2u);
    EXPECT_EQ(h.synthMap.at(0, 0, 0, 0), 1);
    EXPECT_EQ(h.synthMap.at(1, 1, 0, 0), 44);  // 300 keeps its low eight bits
    EXPECT_EQ(h.tileWidth, 16);
    EXPECT_EQ(h.numTilesY, 4);
    EXPECT_EQ(h.spectralResponse.values(1, 1), 2.0f);
    EXPECT_EQ(h.lightSpectrum.values[1], 0.75f);
    EXPECT_EQ(h.colorMatrices.size(), 1u);
    EXPECT_EQ(h.spectra.values.rows(), 2);
}

// Parsing into a header that was filled before must drop the old values. The stored text is the
// exception: xmlText still holds the previous document afterwards. The notice goes to standard
// output and nothing is thrown.
TEST(MeasurementHeader, EmptyTextResetsToTheDefaults) {
    MeasurementHeader h = parsed("<meta><entry name=\"Name\" value=\"x\"/></meta>");
    testing::internal::CaptureStdout();
    h.parseXml("", kDecoderDefaults);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Xml not found!");
    EXPECT_EQ(h.pixelSize, kDecoderDefaults.pixelSize);
    EXPECT_TRUE(h.measurementName.empty());
    EXPECT_TRUE(h.metaEntries.empty());
    EXPECT_EQ(h.xmlText, "<measurement><meta><entry name=\"Name\" value=\"x\"/></meta></measurement>");
}

TEST(MeasurementHeader, ElementsIgnoreCaseAttributesDoNot) {
    // Width with a capital is not found as an attribute and reads as 0, which replaces the default
    // instead of keeping it, while the element PIXELSIZE still matches. The missing attributes of
    // pertubation read as 0 too.
    const MeasurementHeader h = parsed(R"(<PIXELSIZE Width="2" height="3"/><pertubation size="5"/>
        <meta><entry name="Name" value="first"/><entry name="NAME" value="second"/>
              <entry name="3DUnit" value="MM"/></meta>)");
    EXPECT_EQ(h.pixelSize, (utils::Vector2f{0.0f, 3.0f}));  // meta is read first: millimetres
    EXPECT_EQ(h.metaEntries.size(), 2u);
    EXPECT_EQ(h.measurementName, "second");
    EXPECT_EQ(h.perturbationPersistence, 0.0f);
    EXPECT_EQ(h.perturbationOctaves, 0);
    // Sizes are held in millimetres, so M scales by 1000, while inch ends at 10. Entry names and
    // units are matched without regard to case.
    EXPECT_EQ(parsed(R"(<meta><entry name="3DUnit" value="inch"/></meta>)").unitScale, 10.0f);
    EXPECT_EQ(parsed(R"(<meta><entry name="3dunit" value="M"/></meta>)").unitScale, 1000.0f);
}

TEST(MeasurementHeader, RectTotalsAndDerivedPixelSizes) {
    const std::string target = R"(<target3dpos><point>0 0 0</point><point>10 0 0</point><point>10 5 0</point>
        <point>0 5 0</point></target3dpos><meta><entry name="3DUnit" value="mm"/></meta>)";
    const MeasurementHeader total = parsed(R"(<rect left="0" top="0" right="100" bottom="50" total="4096" totalhor="7"/>)" + target);
    EXPECT_EQ(total.totalHorizontal, 4096);
    EXPECT_EQ(total.totalVertical, 4096);
    EXPECT_FLOAT_EQ(total.pixelSize[0], 10.0f / 4096.0f);

    // A total of 0 would divide by zero: the defaults stay.
    EXPECT_EQ(parsed(R"(<rect total="0"/>)" + target).pixelSize, kDecoderDefaults.pixelSize);
    // Each direction is derived by itself: totalhor alone gives a width of 10 / 2000 = 0.005 mm,
    // and the height keeps its default.
    EXPECT_EQ(parsed(R"(<rect totalhor="2000"/>)" + target).pixelSize,
              (utils::Vector2f{10.0f / 2000.0f, kDecoderDefaults.pixelSize[1]}));

    // Without a rect the white-balance corners set it: the smallest (camera, rotation) key,
    // whatever the document order.
    const MeasurementHeader corners = parsed(target + R"(<wbcorners>
        <camera camera="2" rotation="0"><corner>0,0</corner><corner>100,0</corner><corner>100,50</corner><corner>0,50</corner></camera>
        <camera camera="1" rotation="90"><corner>0,0</corner><corner>20,0</corner><corner>20,10</corner><corner>0,10</corner></camera>
        <camera camera="1" rotation="45"><corner>0,0</corner><corner>40,0</corner><corner>40,20</corner><corner>0,20</corner></camera>
    </wbcorners>)");
    // The keys sort as (1, 45), (1, 90), (2, 0), so the third camera element is used. Its corners
    // span 40 by 20 pixels, which gives 10 / 40 and 5 / 20, both 0.25 mm. The first element in the
    // document would have given 0.1.
    EXPECT_EQ(corners.whiteBalanceCorners.begin()->first, (std::pair<std::int32_t, float>{1, 45.0f}));
    EXPECT_FLOAT_EQ(corners.pixelSize[0], 0.25f);
    EXPECT_FLOAT_EQ(corners.pixelSize[1], 0.25f);

    // Coinciding corners keep the size of the image totals; an explicit size beats both.
    const std::string same = R"(<wbcorners><camera camera="1"><corner>5,5</corner><corner>5,5</corner>
        <corner>5,5</corner><corner>5,5</corner></camera></wbcorners>)";
    EXPECT_FLOAT_EQ(parsed(target + same).pixelSize[0], 10.0f / 2048.0f);
    EXPECT_EQ(parsed(target + same + R"(<pixelsize width="0.5" height="0.25"/>)").pixelSize, (utils::Vector2f{0.5f, 0.25f}));
}

TEST(MeasurementHeader, WhiteBalanceCornerTexts) {
    // Puts the text under test into the first corner; the other three are there because a camera
    // without exactly four corners is rejected. The map then has a single entry, so begin() finds
    // it.
    const auto corner = [](const std::string& first) {
        return parsed("<wbcorners><camera><corner>" + first + "</corner><corner>0,0</corner><corner>0,0</corner>"
                      "<corner>0,0</corner></camera></wbcorners>").whiteBalanceCorners.begin()->second[0];
    };
    EXPECT_EQ(corner("1.5,2"), (utils::Vector2f{1.5f, 2.0f}));
    // A space before the comma spoils the first number, which becomes 0 without an error, and the
    // second is still read. A semicolon in place of the comma is refused, and the message quotes
    // the text.
    EXPECT_EQ(corner("1.5 ,2"), (utils::Vector2f{0.0f, 2.0f}));
    EXPECT_EQ(parseError("<wbcorners><camera><corner>1.5;2</corner><corner>0,0</corner><corner>0,0</corner>"
                         "<corner>0,0</corner></camera></wbcorners>"),
              "Format of corner not understood: 1.5;2");
    EXPECT_TRUE(parsed(R"(<wbcorners undistorted=""/>)").cornersUndistorted);
}

TEST(MeasurementHeader, SynthMapSizesAndTexts) {
    const auto map = [](const std::string& attributes, const std::string& text) {
        return parsed("<synthmap " + attributes + ">" + text + "</synthmap>").synthMap;
    };
    const auto shortText = map(R"(width="3" height="1")", "7");
    ASSERT_EQ(shortText.getWidth(), 3u);
    EXPECT_EQ(shortText.at(1, 0, 0, 0), 0);
    // Reading stops at the first token that is no number: 7 is stored, and the 9 behind the x
    // never reaches pixel 2.
    const auto badToken = map(R"(width="3" height="1")", "7 x 9");
    EXPECT_EQ(badToken.at(0, 0, 0, 0), 7);
    EXPECT_EQ(badToken.at(2, 0, 0, 0), 0);
    EXPECT_TRUE(map(R"(width="0" height="5")", "").isEmpty());
    // 65536 by 65536 is 2^32 pixels, a product that would wrap to 0 in 32 bits and look like the
    // allowed empty map above.
    for (const char* size : {R"(width="-1" height="2")", R"(width="2" height="-1")", R"(width="65536" height="65536")"})
        EXPECT_EQ(parseError(std::string("<SynthMap ") + size + "/>"), "Invalid size of 'SynthMap' in Xml-Header!") << size;
}

TEST(MeasurementHeader, Failures) {
    struct Case {
        std::string body;
        std::string message;
    };
    // Messages are compared whole, so rewording one in the parser breaks this table. A missing
    // list counts as one of length 0: two spectrum values without wavelengths fail like two
    // wavelengths with one value.
    const Case cases[] = {
        {"<target3dpos><point>0 0 0</point><point>0 0 0</point><point>0 0 0</point></target3dpos>",
         "Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!"},
        {"<wbcorners><camera><corner>0,0</corner></camera></wbcorners>",
         "Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!"},
        {"<lightspectrum><wavelengths>1 2</wavelengths><spectrum>1</spectrum></lightspectrum>",
         "Inconsistency between wavelengths and values in common light spectrum of XML"},
        {"<lightspectrum><spectrum>1 2</spectrum></lightspectrum>",
         "Inconsistency between wavelengths and values in common light spectrum of XML"},
        {R"(<cameras><camera id="7"/></cameras>)", "Camera 7: no 'calib3d' part"},
        {R"(<cameras><camera id="7"><calib3d><zoom zoom="8"/></calib3d></camera></cameras>)",
         "Camera 7: 'calib3d' does not contain information for zoom 9"},
        {R"(<cameras><camera><calib3d><zoom zoom="9"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 0</translation></zoom></calib3d></camera></cameras>)",
         "camera file invalid"},
        {"<lights><light id=\"1\"/></lights>", "Could not find <position> element in <light> element"},
        {"<lights><light><position>0 0 0</position><spectrum><wavelengths>1</wavelengths></spectrum></light></lights>",
         "Inconsistency between wavelengths and spectrum in light part of XML"},
        {"<lights><linearlight><slitx>0 0 0</slitx></linearlight></lights>",
         "Could not find one of the elements <slitlefttop>,<slitx>,<slity>,<rotaxis>,<rotcenter> in <linearlight> element"},
        {"<turntable><rotaxis>0 0</rotaxis><rotcenter>0 0 0</rotcenter></turntable>", "Broken Vec3 in XML"},
        // K from the file must not size the sampler's tables.
        {R"(<brdfsampler thetao="1" phio="1" thetah="1" phih="1" K="2000000000"><matrix name="G" M="1" N="1">1</matrix>
            <matrix name="f" M="1" N="1">1</matrix></brdfsampler>)",
         "Static data assumption violated (Density1D)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(c.body), c.message) << c.body;
    EXPECT_THROW(parsed("<meta>"), std::runtime_error);
    // A sampler element with only the G matrix is not an error: the header then carries no
    // sampler, so users of the pointer must test it.
    EXPECT_EQ(parsed(R"(<brdfsampler><matrix name="G" M="1" N="1">1</matrix></brdfsampler>)").brdfSampler, nullptr);
}

TEST(MeasurementHeader, CameraFiles) {
    MeasurementHeader header;
    header.parseXml(readSeed("camera_file.xml"), kDecoderDefaults);
    const MeasurementCamera& camera = header.cameras.at(3);
    EXPECT_EQ(camera.intrinsicMatrix[0], 800.0f);
    EXPECT_EQ(camera.distortionCoefficients[1], 0.02f);
    EXPECT_EQ(camera.rotationVector, (utils::Vector3f{0.1f, 0.2f, 0.3f}));
    const utils::Matrix3f R = camera.rotationMatrix;
    // The position is minus the transposed rotation times the translation. With a translation of
    // (0, 0, 500) only the third row of R is left, hence the indices 6, 7 and 8.
    expectNear3(camera.cameraPosition, {-R[6] * 500, -R[7] * 500, -R[8] * 500});

    // Twelve numbers, a word and eighteen numbers, one short of a full record. The 3 becomes the z
    // translation, and as the rotation is zero the camera stands at (0, 0, -3).
    const std::string numbers = "1 2 3 4 5 6 7 8 9 10 11 12 word 1 0 0 0 1 0 0 0 1 0 0 0 0 0 0 3 0 0";
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {numbers + " 0", true},  // ends right after the last number
        {numbers + " 0\n", true},
        {numbers, false},          // one number short
        {numbers + " x", false},   // a token that is no number
        {"1 2 3 4 5 6 7 8 9 10 11 12", false},
    };
    for (const Case& c : cases) {
        MeasurementCamera record;
        record.id = 9;
        std::istringstream file(c.text);
        if (c.valid) {
            record.readCameraFile(file);
            expectNear3(record.cameraPosition, {0, 0, -3});
        } else {
            EXPECT_THROW(record.readCameraFile(file), std::runtime_error) << c.text;
            // A failed read must not leave half a record: in the case that is one number short,
            // the 3 stands before the gap, yet the translation is still zero.
            EXPECT_EQ(record.translationVector, (utils::Vector3f{})) << c.text;
        }
    }
}

TEST(MeasurementHeader, CameraElements) {
    const std::string calib = R"(<calib3d><zoom zoom="9"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic>
        <translation>1 2 3</translation><rotation>0 0 1e-10</rotation></zoom></calib3d>)";
    // Three elements claim id 3, and the first one handled keeps it. The second camera has no
    // calibration, which is an error for a new id, but as a duplicate it is passed over without
    // one. The camera with no id attribute gets id 0.
    const MeasurementHeader h = parsed(R"(<cameras>
        <camera id="3"><physical><setting name="sensorwidth" value="640"/></physical><roi width="0"/>)" + calib + R"(</camera>
        <camera id="3"/>
        <camera camera="5"><physical/>)" + calib + R"(</camera>
        <camera>)" + calib + R"(</camera>
        <camconfig id="3"><physical><setting name="Theta" value="1"/><setting name="Phi" value="2"/></physical>)" + calib + R"(</camconfig>
    </cameras>)");
    ASSERT_EQ(h.cameras.size(), 3u);
    // The camconfig comes first although it stands last, so it defines id 3.
    const MeasurementCamera& three = h.cameras.at(3);
    EXPECT_EQ(three.theta, 1.0f);
    EXPECT_EQ(three.phi, 2.0f);
    EXPECT_EQ(three.sensorWidth, 2048);
    const MeasurementCamera& five = h.cameras.at(5);
    EXPECT_TRUE(five.hasPhysical);
    EXPECT_EQ(five.sensorHeight, 2048);
    EXPECT_EQ(h.cameras.count(0), 1u);
    // The rotation of 1e-10 is too small to count as a turn, so the matrix is the exact identity
    // and the position can be compared without a tolerance.
    EXPECT_EQ(five.rotationMatrix, (utils::Matrix3f{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(five.cameraPosition, (utils::Vector3f{-1, -2, -3}));

    // With no camconfig holding the id, the camera's own settings are kept: the width is 640, the
    // height falls back to 2048 by itself, and a roi of width 0 yields none, because a closed
    // interval cannot be empty.
    const MeasurementHeader lower = parsed(R"(<cameras><camera id="1"><physical><setting name="sensorwidth" value="640"/></physical>
        <roi width="0"/>)" + calib + "</camera></cameras>");
    EXPECT_EQ(lower.cameras.at(1).sensorWidth, 640);
    EXPECT_EQ(lower.cameras.at(1).sensorHeight, 2048);
    EXPECT_FALSE(lower.cameras.at(1).roi);
    // A zoom attribute on the root replaces the 9 that is looked for otherwise; without it this
    // camera would fail like the zoom 8 case in Failures.
    EXPECT_EQ(parsed(R"(<cameras><camera><calib3d><zoom zoom="4"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic>
        <translation>0 0 0</translation><rotation>0 0 0</rotation></zoom></calib3d></camera></cameras>)", R"( zoom="4")")
                  .cameras.size(), 1u);
}

TEST(MeasurementHeader, LightsFromTheFileOrFromTheCameras) {
    // No lights element: one light per camera where the camera carries it.
    const MeasurementHeader derived = parsed(kTwoCameras);
    ASSERT_EQ(derived.lights.size(), 2u);
    // The light sits at (-2.048, -3.415, 2.5) in the camera's frame. Camera 4 is unrotated at (0,
    // 0, -5), so that is added directly: z = -5 + 2.5 = -2.5. Camera 1 stands at (0, 1, 0), and
    // its quarter turn makes the offset (-3.415, 2.048, 2.5), so y = 1 + 2.048 = 3.048.
    expectNear3(derived.lights.at(1).position, {-3.415f, 3.048f, 2.5f});
    expectNear3(derived.lights.at(4).position, {-2.048f, -3.415f, -2.5f});
    EXPECT_EQ(derived.lights.at(4).spectrum.values.size(), 0);

    // Listed lights replace the derived ones, so the two cameras add none. Both light elements
    // have number 2, given once as id and once as light; here the later one wins, unlike with
    // cameras. Linear lights live in a map of their own.
    const MeasurementHeader listed = parsed(kTwoCameras + R"(<lights>
        <light id="2"><position>1 1 1</position></light>
        <light light="2"><position>2 2 2</position></light>
        <linearlight id="1"><spectrum><wavelengths>1</wavelengths><spectrum>5</spectrum></spectrum>
            <calib3d angleoffset="0.5"><slitlefttop>1 0 0</slitlefttop><slitx>0 0 0</slitx><slity>0 0 0</slity>
            <rotaxis>0 0 1</rotaxis><rotcenter>0 0 0</rotcenter></calib3d></linearlight>
    </lights>)");
    ASSERT_EQ(listed.lights.size(), 1u);
    EXPECT_EQ(listed.lights.at(2).position, (utils::Vector3f{2, 2, 2}));
    const MeasurementLinearLight& slit = listed.linearLights.at(1);
    EXPECT_EQ(slit.angleOffset, 0.5f);
    EXPECT_EQ(slit.slitLeftTop[0], 1.0f);
    EXPECT_EQ(slit.spectrum.values[0], 5.0f);
}

TEST(MeasurementHeader, WriteXmlReplacesTheMetaElements) {
    utils::CaseInsensitiveWStringMap entries{{L"Name", L"Gr\u00fcn"}, {L"Owner", L"Lab"}};
    std::string empty;
    // Empty text means a new document: the declaration, a measurement root and the meta element.
    // The last 16 characters checked below are the closing tag with a line break on each side.
    MeasurementHeader::writeXml(empty, entries);
    EXPECT_EQ(empty.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<measurement>\n<meta>", 0), 0u) << empty;
    EXPECT_EQ(empty.substr(empty.size() - 16), "\n</measurement>\n");

    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><measurement><meta><entry name="a" value="1"/></meta>
        <rect total="1"/><META/></measurement>)";
    MeasurementHeader::writeXml(text, entries);
    EXPECT_NE(text.find("Gr\xc3\xbcn"), std::string::npos) << text;  // UTF-8 now
    MeasurementHeader header;
    header.parseXml(text, kDecoderDefaults);
    EXPECT_EQ(header.metaEntries, entries);
    const XmlDocPtr document = xml::parseXmlString(text);
    std::list<xercesc::DOMElement*> all;
    xml::findChildElements(xml::getRootElement(document), all, L"");
    // Both old meta elements are gone whatever their case, the rect stays, and one new meta stands
    // last. The element pointers belong to the document, which must outlive their use.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(xml::getTagName(all.back()), L"meta");

    // Text that cannot be parsed is left exactly as it was, so a caller does not lose it.
    std::string broken = "<measurement>";
    EXPECT_THROW(MeasurementHeader::writeXml(broken, entries), std::runtime_error);
    EXPECT_EQ(broken, "<measurement>");
}

TEST(MeasurementHeader, LeavesTheProcessLocaleAlone) {
    // The string setlocale returns may be overwritten by a later call, so it is copied before the
    // parses.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    MeasurementHeader header, failing;
    header.parseXml(readSeed("full_header.xml"), kDecoderDefaults);
    // A failing parse is included because a locale switched for reading numbers would also have to
    // be restored when an exception leaves the parser.
    EXPECT_THROW(failing.parseXml("<m><cameras><camera/></cameras></m>", kDecoderDefaults), std::runtime_error);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);

    // Parses on several threads at once give the same record.
    const std::string text = readSeed("full_header.xml");
    // The vector has its full size before a thread starts, so the references stay valid. Each
    // thread writes only its own element and shares the text for reading, and all are joined
    // before the results are compared. Parsing twenty times into the same record also covers reuse
    // of a filled header.
    std::vector<MeasurementHeader> results(4);
    std::vector<std::thread> threads;
    for (MeasurementHeader& result : results)
        threads.emplace_back([&result, &text] {
            for (int i = 0; i < 20; ++i) result.parseXml(text, kDecoderDefaults);
        });
    for (std::thread& thread : threads) thread.join();
    for (const MeasurementHeader& result : results) {
        EXPECT_EQ(result.pixelSize, header.pixelSize);
        EXPECT_EQ(result.cameras.at(1).cameraPosition, header.cameras.at(1).cameraPosition);
        EXPECT_EQ(result.lights.at(1).position, header.lights.at(1).position);
        EXPECT_EQ(result.metaEntries, header.metaEntries);
    }
}

}  // namespace
}  // namespace KORVELT::legacy
