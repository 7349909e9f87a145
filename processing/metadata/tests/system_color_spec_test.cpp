// The system colour spec from a header: global response and light, the averages over the
// device's cameras and LEDs, the colour matrices by channel count, and the missing-data cases.
#include "processing/metadata/system_color_spec.h"

#include <memory>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/color/color_transform.h"
#include "processing/metadata/device_spec_import.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::xml {
namespace system_color_spec_test {

namespace res = axf::resource;

// Each camera in the tests carries this block. Its zoom of 9 matches the zoom on the header that
// derive() builds.
constexpr const char* kCalib =
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d>";
// Flat light on the wavelengths that most responses here use.
constexpr const char* kLight =
    "<lightspectrum><wavelengths>400 500 600</wavelengths><spectrum>1 1 1</spectrum></lightspectrum>";
// The three texts are matched whole, so they have to change together with the messages in the
// import.
const std::wstring kNoResponse = L"Note: XML does not contain a global 'spectralresp' element. Using the average "
                                 L"spectral response from all cameras instead.";
const std::wstring kNoLight = L"Note: XML does not contain a global 'lightspectrum' element. Using the average light "
                              L"spectrum from all LEDs instead.";
const std::wstring kInsufficient = L"XML does not contain sufficient information to derive the system color spec. No "
                                   L"system color spec will be imported to the AxF file.";

// `rows` responses of the constant `value` over `wavelengths`.
std::string response(int rows, const std::string& wavelengths, float value, int count) {
    // `count` must equal the number of entries in `wavelengths`; nothing here checks it.
    std::string text = "<spectralresp><wavelengths>" + wavelengths + "</wavelengths>";
    for (int r = 0; r < rows; ++r) {
        text += "<response channel=\"" + std::to_string(r) + "\">";
        // to_string writes 0.5 as "0.500000", and the space after each number separates the list.
        for (int i = 0; i < count; ++i) text += std::to_string(value) + " ";
        text += "</response>";
    }
    return text + "</spectralresp>";
}

// Nine values, row by row, for one matrix that maps to `space`.
std::string matrices(const char* space, const char* values) {
    return std::string("<colormatrices><colormatrix space=\"") + space + "\">" + values +
           "</colormatrix></colormatrices>";
}

// The file is declared after the folder and is therefore closed before the folder is removed.
// derive() can be called repeatedly in one test, but device specs pile up in the file unless the
// test removes them.
struct SystemFixture : ::testing::Test {
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file =
        std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "system.axf").string()), true, false, false);
    // Keeps the parsed document beyond derive(), until the next call replaces it.
    XmlDocPtr xml;

    // Calling logger() here lets the tests open a capture by name alone.
    void SetUp() override {
        ASSERT_TRUE(file->isOpen());
        (void)logger();
    }
    // The header's device part written first, as the import does.
    res::ColorSpecPtr derive(const std::string& body, bool withDevice = true) {
        xml = parseXmlString("<header zoom=\"9\">" + body + "</header>");
        // Stays null without a device, which leaves the header's global elements as the only
        // source.
        axf::AxFVyrDeviceSpecNode* device = nullptr;
        if (withDevice) {
            bool known = false;
            // Cameras and LEDs reach the derivation through this node, so it has to be imported
            // before deriveSystemColorSpec runs.
            device = importDeviceSpec("VYR_0.1", file->getDeviceSpecsNode(true), getRootElement(xml), {}, nullptr, known);
        }
        return deriveSystemColorSpec(getRootElement(xml), device, "system");
    }
};

// Only for non-spectral specs, since the cast result is used unchecked. The reference leads into
// the spec's projection, so the caller keeps the spec while using it.
const ov::SpectrumArray& responseOf(const res::ColorSpecPtr& spec) {
    return boost::dynamic_pointer_cast<const res::NonSpectralColorSpec>(spec)->getProjection()->canonical->spectralResponse;
}

// With both global elements present no average is needed, so not even an info line may be logged.
// The four response rows become four channels.
TEST_F(SystemFixture, GlobalResponseAndLight) {
    const utils::test::LogCapture log(L"Xml");
    const res::ColorSpecPtr spec = derive(response(4, "400 500 600", 0.5f, 3) + kLight);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->getName(), "system");
    EXPECT_EQ(spec->getNumChannels(), 4u);
    EXPECT_FALSE(spec->isSpectral());
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(SystemFixture, CameraResponsesAveragedOverEqualRowCounts) {
    // The first two cameras have three rows, with values 1 and 3; the third has four rows of 9.
    // Averaging the matching pair gives (1 + 3) / 2 = 2. The second camera is sampled at 450
    // instead of 500, but its response is constant, so moving it to other wavelengths inside its
    // range leaves the 3 unchanged.
    const std::string cameras = "<cameras><camera id=\"0\">" + std::string(kCalib) + response(3, "400 500 600", 1, 3) +
                                "</camera><camera id=\"1\">" + kCalib + response(3, "400 450 600", 3, 3) +
                                "</camera><camera id=\"2\">" + kCalib + response(4, "400 500 600", 9, 3) +
                                "</camera></cameras>";
    const utils::test::LogCapture log(L"Xml");
    const res::ColorSpecPtr spec = derive(cameras + kLight);
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(log.has(L"info", kNoResponse)) << log.dump();
    const ov::SpectrumArray& average = responseOf(spec);
    ASSERT_EQ(average.getSpectrumCount(), 3u) << "the four-row camera is left out";
    ASSERT_EQ(average.wavelengths.size(), 3);
    // 500 comes from the first camera; 450 here would mean the second one had set the grid.
    EXPECT_EQ(average.wavelengths[1], 500.0f) << "on the first camera's wavelengths";
    for (Eigen::Index r = 0; r < 3; ++r)
        for (Eigen::Index i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(average.values(r, i), 2.0f) << r << "," << i;
}

TEST_F(SystemFixture, LightFromTheLeds) {
    // The first two LEDs average to (1 + 3) / 2 = 2 at 400 and (3 + 5) / 2 = 4 at 600. The third
    // has a position but no spectrum and must not count: taken as zero, it would pull the first
    // value down to 4/3.
    const std::string lights =
        "<lights><light id=\"0\"><position>0 0 1</position><spectrum><wavelengths>400 500 600</wavelengths>"
        "<spectrum>1 2 3</spectrum></spectrum></light><light id=\"1\"><position>0 0 1</position><spectrum>"
        "<wavelengths>400 500 600</wavelengths><spectrum>3 4 5</spectrum></spectrum></light>"
        "<light id=\"2\"><position>0 0 1</position></light></lights>";
    const utils::test::LogCapture log(L"Xml");
    const res::ColorSpecPtr spec = derive(response(3, "400 500 600", 1, 3) + lights);
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(log.has(L"info", kNoLight)) << log.dump();
    const ov::Spectrum& light =
        boost::dynamic_pointer_cast<const res::NonSpectralColorSpec>(spec)->getProjection()->canonical->lightSpectrum;
    ASSERT_EQ(light.values.size(), 3);
    EXPECT_FLOAT_EQ(light.values[0], 2.0f);
    EXPECT_FLOAT_EQ(light.values[2], 4.0f);
}

TEST_F(SystemFixture, MissingData) {
    struct Case {
        const char* name;
        std::string body;
        bool withDevice;
        std::vector<std::wstring> lines;
    };
    // The first case has a camera response but no LED spectrum, so both fallbacks are announced
    // before the derivation gives up. Without a device there is nothing to average, hence no
    // notes, only the final message. Empty wavelength and value lists agree in length, so they
    // count as missing data and do not raise the inconsistency error.
    const Case cases[] = {
        {"no light anywhere",
         "<cameras><camera id=\"0\">" + std::string(kCalib) + response(3, "400 500 600", 1, 3) +
             "</camera></cameras><lights><light><position>0 0 1</position></light></lights>",
         true, {kNoResponse, kNoLight, kInsufficient}},
        {"no device and no global data", "", false, {kInsufficient}},
        {"empty light lists", response(3, "400 500 600", 1, 3) +
                                  "<lightspectrum><wavelengths/><spectrum/></lightspectrum>",
         false, {kInsufficient}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the device spec of the previous case, so that the next import starts from an
        // empty parent.
        file->getDeviceSpecsNode(true)->removeChildren();
        const utils::test::LogCapture log(L"Xml");
        EXPECT_EQ(derive(c.body, c.withDevice), nullptr);
        // The total together with one hit per expected text rules out both extra lines and
        // repeated ones.
        EXPECT_EQ(log.lines().size(), c.lines.size()) << log.dump();
        for (const std::wstring& line : c.lines) EXPECT_EQ(log.count(line), 1) << log.dump();
    }
}

TEST_F(SystemFixture, ColourMatricesByChannelCount) {
    const char* twice = "2 0 0 0 2 0 0 0 2";
    const char* identity = "1 0 0 0 1 0 0 0 1";
    struct Case {
        const char* name;
        std::string body;
        const wchar_t* line;  // null: no line
    };
    // "system" and "cRGB" are both treated as the system's own space. An identity there is
    // accepted silently, anything else is ignored with a message. The XYZ entry may hold any
    // matrix, but only for three channels; with six it is ignored even when it is the identity.
    const Case cases[] = {
        {"identity self entry", response(3, "400 500 600", 1, 3) + kLight + matrices("system", identity), nullptr},
        {"xyz entry", response(3, "400 500 600", 1, 3) + kLight + matrices("XYZ", twice), nullptr},
        {"non-identity self entry", response(3, "400 500 600", 1, 3) + kLight + matrices("cRGB", twice),
         L"XML 'colormatrices' for system color spec: Non-identity self-referring (system) color matrix "
         L"encountered. Ignored."},
        {"six channels", response(6, "400 500 600", 1, 3) + kLight + matrices("XYZ", identity),
         L"Note: XML contains trichromatic 'colormatrices' for non-trichromatic system color spec. Ignored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const utils::test::LogCapture log(L"Xml");
        const res::ColorSpecPtr spec = derive(c.body, false);
        // An ignored matrix does not cost the spec: it is still derived in all four cases.
        ASSERT_NE(spec, nullptr);
        // A null `line` demands complete silence, not just the absence of one message.
        if (c.line == nullptr)
            EXPECT_TRUE(log.lines().empty()) << log.dump();
        else
            EXPECT_EQ(log.count(c.line), 1) << log.dump();
    }

    // The XYZ entry maps the system's values to XYZ; the colour spec reports that transform.
    const res::ColorSpecPtr spec = derive(response(3, "400 500 600", 1, 3) + kLight + matrices("XYZ", "1 2 0 0 1 0 0 0 1"), false);
    // The matrix given above is asymmetric on purpose: its only off-diagonal value, 2, stands in
    // row 0, column 1.
    const res::ColorTransformPtr toXyz = spec->getTransformTo(res::xyzEProjection(), 1);
    ov::MatrixT<float, 3, 3> m;
    ASSERT_TRUE(toXyz && toXyz->getTrichromaticMatrix(m));
    // If rows and columns were swapped on reading, the 2 would turn up at (1, 0) and both checks
    // would fail.
    EXPECT_FLOAT_EQ(m(0, 1), 2.0f) << "row by row as written";
    EXPECT_FLOAT_EQ(m(1, 0), 0.0f);
}

TEST_F(SystemFixture, LightSpectrumErrors) {
    const char* message = "Inconsistency between wavelengths and values in common light spectrum of XML";
    // Two wavelengths against one value, then no value list, then no wavelength list. One list
    // without the other is an error with the same text as a length mismatch, whereas two empty
    // lists only yield a null spec.
    const std::string cases[] = {
        "<lightspectrum><wavelengths>400 500</wavelengths><spectrum>1</spectrum></lightspectrum>",
        "<lightspectrum><wavelengths>400 500</wavelengths></lightspectrum>",
        "<lightspectrum><spectrum>1 1</spectrum></lightspectrum>",
    };
    for (const std::string& body : cases) {
        try {
            // The response is complete and no device is passed, so the light element is the only
            // part that can raise the error.
            derive(response(3, "400 500 600", 1, 3) + body, false);
            ADD_FAILURE() << "no error for " << body;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message) << body;
        }
    }
    // A wavelength that is not a number must also throw. Only the exception type is checked here,
    // not its text.
    EXPECT_THROW(derive(response(3, "400 500 600", 1, 3) +
                            "<lightspectrum><wavelengths>400 x</wavelengths><spectrum>1 1</spectrum></lightspectrum>",
                        false),
                 std::runtime_error);
}

}  // namespace system_color_spec_test
}  // namespace KORVELT::xml
