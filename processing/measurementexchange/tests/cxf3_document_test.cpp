// The CxF3 document model against files: a hand-written file shaped like other programs'
// exports (prefixed, default namespace, with a byte order mark, in UTF-16), a document filled
// the way the writer fills one and its golden text, texts and numbers that must survive the
// trip, and files that must be refused with a code.
#include "processing/measurementexchange/cxf3_document.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/measurementexchange/cxf_adaptor.h"
#include "processing/measurementexchange/tests/date_time_fields.h"

namespace {

namespace fs = std::filesystem;

// Paths resolve against OV_SOURCE_DIR, or against the working directory when it is not set. A file
// that cannot be opened throws with its path, so a test stops there instead of comparing with an
// empty text.
std::string sourceFile(const std::string& relative) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    const fs::path path = fs::path(root != nullptr ? root : ".") / "processing/measurementexchange" / relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing test file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Does not throw, unlike sourceFile: a file that cannot be opened reads as an empty string, and
// the caller's comparison has to notice it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// Starts with the byte order mark FF FE and then writes each 16-bit unit low byte first: "A"
// (0x0041) becomes 41 00 and U+00FC becomes FC 00.
std::string utf16le(const std::string& utf8) {
    const std::u16string units = ov::to_u16string(ov::from_utf8(utf8));
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

using cxf_test::fields;

// Copies the list out through the indexed getters, so that one EXPECT_EQ compares length, order
// and exact values together.
std::vector<double> valuesOf(const cc::ReflectanceSpectrum& s) {
    std::vector<double> values;
    for (std::size_t i = 0; i < s.size_ReflectanceSpectrum(); ++i) values.push_back(s.get_ReflectanceSpectrum(i));
    return values;
}

std::vector<double> valuesOf(const cc::TransmittanceSpectrum& s) {
    std::vector<double> values;
    for (std::size_t i = 0; i < s.size_TransmittanceSpectrum(); ++i)
        values.push_back(s.get_TransmittanceSpectrum(i));
    return values;
}

// Every member of tests/fixtures/real_shaped.cxf as the model must give it.
void expectRealShapedContent(const cc::CxF& document) {
    // The document is const here, so these checks use the const getters and cannot add elements
    // while looking. A failed ASSERT leaves this function only; the calling test goes on with its
    // next form.
    const cc::FileInformation& info = document.get_FileInformation();
    EXPECT_EQ(info.get_Creator(), L"Spectro Suite 4.2");
    // The last argument is an offset in minutes with the sign turned round: +01:00 is -60. Adding
    // it to the local time gives UTC, here 05:06 - 60 min = 04:06.
    EXPECT_EQ(info.get_CreationDate(), fields(2021, 3, 4, 5, 6, 7.0f, -60));
    // The line before compares the fields as they stand in the file; this one compares the
    // instant, which must be the same for both ways of stating it.
    EXPECT_EQ(KORVELT::cxf::toTimePoint(info.get_CreationDate()),
              KORVELT::cxf::toTimePoint(fields(2021, 3, 4, 4, 6, 7.0f, 0)))
        << "05:06:07+01:00 is 04:06:07 UTC";
    ASSERT_TRUE(info.isset_Description());
    EXPECT_EQ(info.get_Description(), L"Panels & targets, Fr\u00FChjahr batch 17");
    ASSERT_EQ(info.size_Tag(), 2u);
    EXPECT_EQ(info.get_Tag(0).get_Name(), L"Operator");
    EXPECT_EQ(info.get_Tag(0).get_Value(), L"J. Doe");
    EXPECT_EQ(info.get_Tag(1).get_Name(), L"ApplicationVersion");
    EXPECT_EQ(info.get_Tag(1).get_Value(), L"4.2.1");

    ASSERT_TRUE(document.isset_Resources());
    const cc::Resources& resources = document.get_Resources();
    ASSERT_TRUE(resources.isset_ObjectCollection());
    const cc::ObjectCollection& objects = resources.get_ObjectCollection();
    ASSERT_EQ(objects.size_Object(), 2u) << "objects of the vendor namespace are not CxF objects";

    const cc::Object& panel1 = objects.get_Object(0);
    EXPECT_EQ(panel1.get_ObjectType(), L"Standard");
    EXPECT_EQ(panel1.get_Name(), L"Panel 1");
    EXPECT_EQ(panel1.get_Id(), L"o1");
    // The seconds are a float literal. Near 30 floats lie about 0.000002 apart, so the seventh
    // decimal is beyond their precision, and the text read must round to this same float.
    EXPECT_EQ(panel1.get_CreationDate(), fields(2019, 11, 30, 22, 15, 30.1234567f, 0));
    ASSERT_TRUE(panel1.isset_ColorValues());
    const cc::ColorValues& values1 = panel1.get_ColorValues();
    ASSERT_EQ(values1.size_inner_ColorValues(), 2u);
    const cc::inner_ColorValues& lab = values1.get_inner_ColorValues(0);
    // getchosen gives the number of the alternative, not its place in the list: 0 is the
    // reflectance spectrum, 1 the transmittance spectrum, 6 ColorCIELab. The list itself keeps the
    // order of the file, which is why number 6 stands at index 0 here.
    EXPECT_EQ(lab.getchosen(), 6) << "ColorCIELab comes first in the file";
    EXPECT_EQ(lab.get_ColorCIELab().get_ColorSpecification(), L"CS_45as15");
    EXPECT_EQ(lab.get_ColorCIELab().get_Name(), L"Lab D65/10");
    const cc::inner_ColorValues& reflectance = values1.get_inner_ColorValues(1);
    EXPECT_EQ(reflectance.getchosen(), 0);
    EXPECT_EQ(reflectance.get_ReflectanceSpectrum().get_ColorSpecification(), L"CS_45as15");
    EXPECT_FALSE(reflectance.get_ReflectanceSpectrum().isset_Name());
    EXPECT_EQ(reflectance.get_ReflectanceSpectrum().get_StartWL(), 400);
    // Exact comparison is intended: a correctly parsed decimal text gives the same nearest double
    // as the literal in this source.
    EXPECT_EQ(valuesOf(reflectance.get_ReflectanceSpectrum()), (std::vector<double>{0.05, 0.1, 0.125, 0.25}));
    EXPECT_EQ(reflectance.get_TransmittanceSpectrum().size_TransmittanceSpectrum(), 0u)
        << "an alternative not chosen reads as empty";
    ASSERT_TRUE(panel1.isset_PhysicalAttributes());
    const cc::PhysicalAttributes& physical = panel1.get_PhysicalAttributes();
    ASSERT_EQ(physical.size_Gloss(), 2u);
    EXPECT_EQ(physical.get_Gloss(0).get_Gloss(), 87.5);
    EXPECT_EQ(physical.get_Gloss(0).get_Method(), L"60.0_Degrees-ASTM_D523_Gloss");
    EXPECT_EQ(physical.get_Gloss(1).get_Gloss(), 12.0);
    EXPECT_FALSE(physical.get_Gloss(1).isset_Method());

    const cc::Object& panel2 = objects.get_Object(1);
    EXPECT_EQ(panel2.get_Name(), L"Panel 2");
    EXPECT_EQ(panel2.get_CreationDate(), lmx::c_datetime{}) << "a date that does not read is the default";
    EXPECT_FALSE(panel2.isset_PhysicalAttributes());
    const cc::ColorValues& values2 = panel2.get_ColorValues();
    ASSERT_EQ(values2.size_inner_ColorValues(), 2u) << "the vendor's spectrum is not a CxF colour value";
    const cc::TransmittanceSpectrum& transmittance = values2.get_inner_ColorValues(0).get_TransmittanceSpectrum();
    EXPECT_EQ(values2.get_inner_ColorValues(0).getchosen(), 1);
    EXPECT_EQ(transmittance.get_Name(), L"front");
    EXPECT_EQ(transmittance.get_StartWL(), 380);
    EXPECT_EQ(valuesOf(transmittance), (std::vector<double>{0.5, 0.75}));
    // Only the range of the number is checked. What matters is that a kind of value the test does
    // not look into still takes its place in the list, so the count above stays 2.
    EXPECT_GT(values2.get_inner_ColorValues(1).getchosen(), 13) << "PrivateSpectrum";

    ASSERT_TRUE(resources.isset_ColorSpecificationCollection());
    const cc::ColorSpecificationCollection& specs = resources.get_ColorSpecificationCollection();
    ASSERT_EQ(specs.size_ColorSpecification(), 3u);

    const cc::ColorSpecification& multi = specs.get_ColorSpecification(0);
    EXPECT_EQ(multi.get_Id(), L"CS_45as15");
    const cc::MeasurementSpec& ms1 = multi.get_MeasurementSpec();
    // Enumerations are read as numbers. 0 stands for no value, whether the element is absent or
    // its text is not in the list, so real values begin at 1.
    EXPECT_EQ(ms1.getenum_MeasurementType(), 1);
    ASSERT_TRUE(ms1.isset_GeometryChoice());
    // The numbers of the geometry alternatives seen in this function are 1 for SphereGeometry, 2
    // for SingleAngle and 4 for MultiAngle.
    EXPECT_EQ(ms1.get_GeometryChoice().getchosen(), 4);
    const cc::MultiAngle& angles = ms1.get_GeometryChoice().get_MultiAngle();
    ASSERT_EQ(angles.size_inner_MultiAngleType(), 1u);
    const cc::inner_MultiAngleType& group = angles.get_inner_MultiAngleType(0);
    ASSERT_EQ(group.size_BRDFAngle(), 2u);
    EXPECT_EQ(group.get_BRDFAngle(0).get_Notation(), L"45as15");
    EXPECT_EQ(group.get_BRDFAngle(0).get_IlluminationAngle(), 45.0);
    EXPECT_EQ(group.get_BRDFAngle(0).get_Aspecular(), 15.0);
    // An absent azimuth has to stay distinguishable from an azimuth of 0, which the getter alone
    // could not show.
    EXPECT_FALSE(group.get_BRDFAngle(0).isset_Azimuth());
    EXPECT_EQ(group.get_BRDFAngle(1).get_Aspecular(), -15.0);
    EXPECT_EQ(group.get_BRDFAngle(1).get_Azimuth(), 90.0);
    ASSERT_TRUE(ms1.isset_WavelengthRange());
    EXPECT_EQ(ms1.get_WavelengthRange().get_StartWL(), 400);
    EXPECT_EQ(ms1.get_WavelengthRange().get_Increment(), 10);
    EXPECT_EQ(ms1.getenum_LuminanceUnitsType(), 0);
    EXPECT_EQ(ms1.get_CalibrationStandard(), L"XRGA");
    EXPECT_EQ(ms1.get_Aperture(), L"12 mm");
    ASSERT_TRUE(ms1.isset_Device());
    const cc::Device& device1 = ms1.get_Device();
    EXPECT_EQ(device1.get_Manufacturer(), L"Vimsey");
    EXPECT_EQ(device1.get_Model(), L"MA-5");
    EXPECT_EQ(device1.get_SerialNumber(), L"10042");
    EXPECT_EQ(device1.getenum_DeviceClass(), 1);
    EXPECT_EQ(device1.getenum_DeviceFilter(), 2);
    EXPECT_EQ(device1.getenum_DeviceIllumination(), 2);
    // The optional boolean has three states. isset must be true here although the value is false,
    // otherwise "not polarized" and "not stated" would be the same.
    ASSERT_TRUE(device1.isset_DevicePolarization());
    EXPECT_FALSE(device1.get_DevicePolarization());

    const cc::MeasurementSpec& ms2 = specs.get_ColorSpecification(1).get_MeasurementSpec();
    EXPECT_EQ(ms2.getenum_MeasurementType(), 2);
    EXPECT_EQ(ms2.get_GeometryChoice().getchosen(), 1);
    EXPECT_EQ(ms2.get_GeometryChoice().getenum_SphereGeometry(), 3);
    EXPECT_EQ(ms2.get_WavelengthRange().get_Increment(), 5);
    EXPECT_EQ(ms2.getenum_LuminanceUnitsType(), 1);
    EXPECT_FALSE(ms2.isset_CalibrationStandard());
    EXPECT_FALSE(ms2.isset_Aperture());
    const cc::Device& device2 = ms2.get_Device();
    EXPECT_FALSE(device2.isset_Manufacturer());
    EXPECT_EQ(device2.get_Model(), L"QK600");
    EXPECT_FALSE(device2.isset_SerialNumber());
    EXPECT_FALSE(device2.isset_DeviceIllumination()) << "a text outside the list is 0";
    EXPECT_EQ(device2.getenum_DeviceIllumination(), 0);
    EXPECT_FALSE(device2.isset_DeviceFilter());
    EXPECT_TRUE(device2.get_DevicePolarization());

    const cc::MeasurementSpec& ms3 = specs.get_ColorSpecification(2).get_MeasurementSpec();
    EXPECT_EQ(ms3.getenum_MeasurementType(), 0);
    EXPECT_FALSE(ms3.isset_WavelengthRange());
    EXPECT_FALSE(ms3.isset_Device());
    EXPECT_EQ(ms3.get_GeometryChoice().getchosen(), 2);
    const cc::SingleAngle& single = ms3.get_GeometryChoice().get_SingleAngle();
    EXPECT_EQ(single.getenum_SingleAngleConfiguration(), 1);
    EXPECT_EQ(single.get_IlluminationAngle(), 45.0);
    EXPECT_EQ(single.get_MeasurementAngle(), 0.0);
}

// One source file is turned into four byte forms that mean the same, and all go through the same
// content check. A failure in a single form therefore points at prefix or encoding handling, not
// at the model.
TEST(Cxf3DocumentReadTest, RealShapedFileInEveryEncodingAndPrefixForm) {
    const std::string prefixed = sourceFile("tests/fixtures/real_shaped.cxf");
    // Opening and closing tags need separate passes, because the slash keeps "<cc:" from matching
    // "</cc:". The last pass turns the prefix declaration into a default namespace, so the bare
    // element names still belong to CxF3.
    const std::string defaultNamespace =
        replaceAll(replaceAll(replaceAll(prefixed, "<cc:", "<"), "</cc:", "</"), "xmlns:cc=", "xmlns=");
    // A prefix left over would no longer be declared, and the form would then fail for a reason
    // this test is not about.
    ASSERT_EQ(defaultNamespace.find("cc:"), std::string::npos);
    // The UTF-16 form also changes the encoding named in the XML declaration, so that the
    // declaration agrees with the bytes.
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"prefixed", prefixed},
        {"default namespace", defaultNamespace},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF" + prefixed},
        {"UTF-16", utf16le(replaceAll(defaultNamespace, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""))},
    };
    ov::test::TempFolder folder;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const fs::path path = folder.write("real.cxf", form.bytes);
        // A new document for each form, so nothing read from the form before can satisfy the
        // checks.
        cc::CxF document;
        ASSERT_EQ(document.unmarshal(path.wstring().c_str()), lmx::ELMX_OK);
        expectRealShapedContent(document);
    }
}

// A document filled member by member as the CxF3 writer and its `ColorSpecification` elements fill
// one. With `reversed`, every element's members are set in the opposite order.
cc::CxF writerShapedDocument(bool reversed) {
    // Takes the steps by value so that it can turn them round: {a, b, c} runs as c, b, a when
    // `reversed` is set. The steps run before it returns, so they may capture locals by reference.
    // Steps that depend on each other's order must not go into one call.
    auto run = [reversed](std::vector<std::function<void()>> steps) {
        if (reversed) std::reverse(steps.begin(), steps.end());
        for (auto& step : steps) step();
    };
    cc::CxF document;
    cc::FileInformation& info = document.get_FileInformation();
    // The date goes to a time point and back, as a converted date would. 9.25 seconds is exact in
    // binary, so the conversion has no rounding to hide behind when the test compares the fields
    // later.
    run({[&] { info.clear_Tag(); },
         [&] { info.set_CreationDate(KORVELT::cxf::toCxFDateTime(KORVELT::cxf::toTimePoint(
                   fields(2024, 5, 6, 7, 8, 9.25f, 0)))); },
         [&] { info.set_Creator(L"Job Runner"); },
         [&] { info.set_Description(L"Panels <A> & \"B\""); }});
    // The tags are appended outside `run` on purpose: in reversed order clear_Tag is the last step
    // and would remove them again.
    info.append_Tag();
    info.back_Tag().set_Name(L"ApplicationVersion");
    info.back_Tag().set_Value(L"2.0");
    info.append_Tag();
    info.back_Tag().set_Name(L"Customer");
    info.back_Tag().set_Value(L"\u00D8rsted \"north\"");

    cc::Resources& resources = document.get_Resources();
    // Appends one specification. The callbacks fill the device and geometry parts; an illumination
    // of 0 and a null aperture mean that the member is not set at all.
    auto addSpecification = [&](const std::wstring& id, const std::function<void(cc::MeasurementSpec&)>& device,
                                const std::function<void(cc::MeasurementSpec&)>& geometry, int illumination,
                                const wchar_t* aperture, int type, int luminance) {
        cc::ColorSpecificationCollection& specs = resources.get_ColorSpecificationCollection();
        specs.append_ColorSpecification();
        // Taken after the append, so it refers to the new last element. It is used only inside
        // this call, before another specification can be appended.
        cc::ColorSpecification& spec = specs.back_ColorSpecification();
        spec.set_Id(id);
        cc::MeasurementSpec& ms = spec.get_MeasurementSpec();
        run({[&] { device(ms); },
             [&] { geometry(ms); },
             [&] {
                 // get_Device creates the device element when there is none. In reversed order
                 // this step comes before the `device` callback, which then has to add to the same
                 // element and not replace it.
                 if (illumination != 0) {
                     EXPECT_TRUE(ms.get_Device().setenum_DeviceIllumination(illumination));
                 }
             },
             [&] {
                 if (aperture != nullptr) ms.set_Aperture(aperture);
             },
             [&] {
                 // The setters return false for a number outside the list, so the expectation
                 // catches a wrong argument here, before it shows up as a difference in the
                 // written text.
                 EXPECT_TRUE(ms.setenum_MeasurementType(type));
                 EXPECT_TRUE(ms.setenum_LuminanceUnitsType(luminance));
             },
             [&] {
                 // Built apart and handed over with assign, so this way of filling a member is
                 // covered as well as filling in place through a getter.
                 cc::WavelengthRange range;
                 range.set_StartWL(400);
                 range.set_Increment(10);
                 ms.assign_WavelengthRange(range);
             }});
    };
    // Returns a callback that keeps its own copies of the two pointers, which callers give as
    // string literals or null, but refers to `run`. It must therefore be called before
    // writerShapedDocument returns.
    auto device = [&](const wchar_t* model, const wchar_t* calibration) {
        return [=, &run](cc::MeasurementSpec& ms) {
            cc::Device& d = ms.get_Device();
            // The serial number is set to an empty text, so the comparison after reading covers
            // that case too.
            run({[&] { d.set_Manufacturer(L"Vimsey"); },
                 [&] { d.set_Model(model); },
                 [&] { d.set_SerialNumber(L""); },
                 [&] { EXPECT_TRUE(d.setenum_DeviceClass(1)); },
                 [&] {
                     // The calibration standard belongs to the measurement specification and not
                     // to the device, although it is filled together with it. Null leaves it
                     // unset.
                     if (calibration != nullptr) ms.set_CalibrationStandard(calibration);
                 }});
        };
    };
    // The returned reference points into the collection. `m1` is not used any more once `m2` has
    // been appended, so nothing here depends on a reference outliving a later append; keep that
    // order when adding objects.
    auto addObject = [&](const wchar_t* id, const wchar_t* name) -> cc::Object& {
        cc::ObjectCollection& objects = resources.get_ObjectCollection();
        objects.append_Object();
        cc::Object& object = objects.back_Object();
        run({[&] { object.set_ObjectType(L"Measurement"); },
             [&] { object.set_Id(id); },
             [&] { object.set_Name(name); },
             [&] { object.set_CreationDate(fields(2024, 5, 6, 7, 0, 0.0f, 0)); }});
        return object;
    };
    // `choice` 0 makes a reflectance spectrum, anything else a transmittance spectrum. `spec` is
    // the Id of a specification, which is the only link between the two, and a null `name` leaves
    // the name unset.
    auto addSpectrum = [&](cc::Object& object, int choice, const wchar_t* spec, const wchar_t* name,
                           std::vector<double> values) {
        object.get_ColorValues().append_inner_ColorValues();
        cc::inner_ColorValues& inner = object.get_ColorValues().back_inner_ColorValues();
        // Both spectrum types share the setters used here but name their append method
        // differently, so the caller passes that one in. The values are a single step, which keeps
        // their own order even when the steps are reversed.
        auto fill = [&](auto& spectrum, auto append) {
            run({[&] { spectrum.set_StartWL(400); },
                 [&] {
                     if (name != nullptr) spectrum.set_Name(name);
                 },
                 [&] { spectrum.set_ColorSpecification(spec); },
                 [&] {
                     for (const double v : values) append(spectrum, v);
                 }});
        };
        if (choice == 0) {
            cc::ReflectanceSpectrum spectrum;
            fill(spectrum, [](cc::ReflectanceSpectrum& s, double v) { s.append_ReflectanceSpectrum(v); });
            // Assigning the alternative also chooses it. A colour value that was appended but has
            // nothing chosen cannot be written.
            inner.assign_ReflectanceSpectrum(spectrum);
        } else {
            cc::TransmittanceSpectrum spectrum;
            fill(spectrum, [](cc::TransmittanceSpectrum& s, double v) { s.append_TransmittanceSpectrum(v); });
            inner.assign_TransmittanceSpectrum(spectrum);
        }
    };

    cc::Object& m1 = addObject(L"m1", L"Panel 1");
    addSpecification(
        L"Vimsey-MA-5-45as15-8-0-mm-M1", device(L"MA-5", L"XRGA"),
        [&](cc::MeasurementSpec& ms) {
            // The angle goes into a group and the group into the geometry. Asking the geometry
            // choice for its MultiAngle is what selects that alternative.
            cc::BRDFAngle angle;
            run({[&] { angle.set_Notation(L"45as15"); },
                 [&] { angle.set_IlluminationAngle(45.0); },
                 [&] { angle.set_Aspecular(15.0); },
                 [&] { angle.set_Azimuth(90.0); }});
            cc::inner_MultiAngleType group;
            group.assign_BRDFAngle(angle);
            ms.get_GeometryChoice().get_MultiAngle().assign_inner_MultiAngleType(group);
        },
        2, L"8", 1, 1);
    // The first three values are exact in binary and have short texts. 1/3 has no finite decimal
    // form, so it survives only if enough digits are written.
    addSpectrum(m1, 0, L"Vimsey-MA-5-45as15-8-0-mm-M1", nullptr, {0.5, 0.25, 0.125, 1.0 / 3.0});
    m1.get_PhysicalAttributes().append_Gloss();
    m1.get_PhysicalAttributes().back_Gloss().set_Gloss(87.5);
    m1.get_PhysicalAttributes().back_Gloss().set_Method(L"60.0_Degrees-ASTM_D523_Gloss");

    cc::Object& m2 = addObject(L"m2", L"Panel 2");
    addSpecification(
        L"Vimsey-QK600-d-8-8-0-mm-Other", device(L"QK600", nullptr),
        [](cc::MeasurementSpec& ms) { EXPECT_TRUE(ms.get_GeometryChoice().setenum_SphereGeometry(3)); }, 0,
        nullptr, 3, 0);
    addSpectrum(m2, 1, L"Vimsey-QK600-d-8-8-0-mm-Other", L"front", {0.75, 1.5});
    // A second specification for the same object: `m2` ends up with one transmittance and one
    // reflectance spectrum, each naming its own specification.
    addSpecification(
        L"Vimsey-Meter-45-0-6-0-mm-LED", device(L"Meter", nullptr),
        [&](cc::MeasurementSpec& ms) {
            cc::SingleAngle& angle = ms.get_GeometryChoice().get_SingleAngle();
            run({[&] { EXPECT_TRUE(angle.setenum_SingleAngleConfiguration(1)); },
                 [&] { angle.set_IlluminationAngle(45.0); },
                 [&] { angle.set_MeasurementAngle(0.0); }});
        },
        6, L"6.0 mm", 5, 0);
    addSpectrum(m2, 0, L"Vimsey-Meter-45-0-6-0-mm-LED", L"ring", {0.0625});
    // A geometry that has no CxF3 form and a sample of no known type: both left out.
    addSpecification(L"Vimsey-Cam-image-Other", device(L"Cam", nullptr), [](cc::MeasurementSpec&) {}, 0, nullptr, 0,
                     0);
    return document;
}

// The writer leaves an empty collection out, so it reads back as absent.
cc::CxF withoutEmptyCollections(cc::CxF document) {
    // Works on its own copy, so the caller's document stays as it was filled. It expects a
    // document that has objects, because the getters on this line would create resources and
    // collection where there are none.
    cc::ObjectCollection& objects = document.get_Resources().get_ObjectCollection();
    for (std::size_t i = 0; i < objects.size_Object(); ++i) {
        cc::Object& object = objects.get_Object(i);
        // isset has to be asked first. The non-const getter creates an absent collection, so
        // asking for its size directly would add the very element this function removes.
        if (object.isset_ColorValues() && object.get_ColorValues().size_inner_ColorValues() == 0)
            object.unset_ColorValues();
        if (object.isset_PhysicalAttributes() && object.get_PhysicalAttributes().size_Gloss() == 0)
            object.unset_PhysicalAttributes();
    }
    return document;
}

// Both fill orders must give the same bytes, which shows that the order of elements in the file
// comes from the model and not from the calls. The second round writes over the file of the first,
// so replacing an existing file is covered too.
TEST(Cxf3DocumentWriteTest, WritesTheGoldenTextWhateverTheFillOrderAndReadsItBack) {
    ov::test::TempFolder folder;
    const std::string golden = sourceFile("tests/fixtures/written.cxf");
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed fill order" : "writer's fill order");
        const cc::CxF document = writerShapedDocument(reversed);
        const fs::path path = folder / "written.cxf";
        ASSERT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
        // A byte comparison, so element order, white space, escapes and number texts are all
        // pinned. Any intended change of the output needs a new golden file.
        EXPECT_EQ(readFile(path), golden);

        cc::CxF read;
        ASSERT_EQ(read.unmarshal(path.wstring().c_str()), lmx::ELMX_OK);
        EXPECT_TRUE(read == withoutEmptyCollections(document));
        // The comparison above would pass if writing and the filled document carried the same
        // wrong date; this one is against the fields given at the start.
        EXPECT_EQ(read.get_FileInformation().get_CreationDate(), fields(2024, 5, 6, 7, 8, 9.25f, 0));
    }
    // Comparing the full listing and not just a count makes a stray file appear by name in the
    // failure message.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              std::vector<fs::path>{folder / "written.cxf"})
        << "no temporary file stays behind";
}

TEST(Cxf3DocumentWriteTest, WrittenFilesAreWellFormedForAnotherParser) {
    // The shell's "command -v" returns non-zero when the program is not found, and the test is
    // then skipped, not failed.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    ov::test::TempFolder folder;
    const fs::path path = folder / "written.cxf";
    ASSERT_EQ(writerShapedDocument(false).writeFile(path.wstring().c_str()), lmx::ELMX_OK);
    // xmllint checks well-formedness here, not the CxF schema; --noout keeps it from printing the
    // document, and exit status 0 means it parsed.
    const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Each text is written in two places, as the creator and as a tag name, because XML treats element
// content and attributes differently. Parsers turn a bare tab or line break in an attribute into a
// space and a bare CR LF in content into LF, so such characters survive only as character
// references.
TEST(Cxf3DocumentWriteTest, TextsXmlCannotCarryAsTheyAreComeBack) {
    struct Row {
        const char* what;
        std::wstring written;
        std::wstring readBack;
    };
    // The first three rows must come back unchanged. XML 1.0 cannot hold a lone surrogate, U+0001
    // or U+FFFE even as a character reference, so each of them becomes one U+FFFD: two bad
    // characters in the last row give two replacements.
    const Row rows[] = {
        {"markup characters", L"a & b < c > d \"e\" 'f'", L"a & b < c > d \"e\" 'f'"},
        {"white space an attribute would fold", L"tab\there\nline\r\nend ", L"tab\there\nline\r\nend "},
        {"characters above the basic plane", L"\U0001F600 \u6E2C\u00FC", L"\U0001F600 \u6E2C\u00FC"},
        {"a lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", L"a\uFFFDb"},
        {"control characters and non-characters", std::wstring(L"x") + wchar_t(1) + wchar_t(0xFFFE) + L"y",
         L"x\uFFFD\uFFFDy"},
    };
    ov::test::TempFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cc::CxF document;
        document.get_FileInformation().set_Creator(row.written);
        document.get_FileInformation().append_Tag();
        document.get_FileInformation().back_Tag().set_Name(row.written);
        const fs::path path = folder / "texts.cxf";
        ASSERT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
        cc::CxF read;
        ASSERT_EQ(read.unmarshal(path.wstring().c_str()), lmx::ELMX_OK);
        EXPECT_EQ(read.get_FileInformation().get_Creator(), row.readBack);
        EXPECT_EQ(read.get_FileInformation().get_Tag(0).get_Name(), row.readBack);
    }
}

// Writing picks the shortest digits that identify the value, and a double that is exactly a float
// counts as that float. 0.1f widened is 0.10000000149..., is written as "0.1" and reads back as
// the double 0.1, which is another double but narrows to the same float.
TEST(Cxf3DocumentWriteTest, NumbersAreTheShortestTextsThatReadBack) {
    struct Row {
        double value;
        const char* text;
        double readBack;  // the double the text gives
    };
    // The infinities use the XML Schema spellings INF and -INF, not the "inf" of the C++ streams.
    // Whole numbers carry no decimal point.
    const Row rows[] = {
        {0.5, "0.5", 0.5},
        {400.0, "400", 400.0},
        {1.0 / 3.0, "0.3333333333333333", 1.0 / 3.0},
        // A float widened to double is written as the float's digits.
        {static_cast<double>(0.1f), "0.1", 0.1},
        {static_cast<double>(0.7234f), "0.7234", 0.7234},
        {0.1, "0.1", 0.1},
        {1e-300, "1e-300", 1e-300},
        {-2.5e20, "-2.5e+20", -2.5e20},
        {std::numeric_limits<double>::infinity(), "INF", std::numeric_limits<double>::infinity()},
        {-std::numeric_limits<double>::infinity(), "-INF", -std::numeric_limits<double>::infinity()},
    };
    ov::test::TempFolder folder;
    const fs::path path = folder / "numbers.cxf";
    cc::CxF document;
    // The comma operator runs the append first and then yields the reference to the new element.
    cc::Object& object = (document.get_Resources().get_ObjectCollection().append_Object(),
                          document.get_Resources().get_ObjectCollection().back_Object());
    object.get_ColorValues().append_inner_ColorValues();
    // On a new colour value the non-const getter chooses the reflectance alternative, so no assign
    // is needed.
    cc::ReflectanceSpectrum& spectrum = object.get_ColorValues().back_inner_ColorValues().get_ReflectanceSpectrum();
    std::string expected;
    // Collects the expected element text along the way, with one space between values and none in
    // front: "0.5 400 0.3333333333333333 ...".
    for (const Row& row : rows) {
        spectrum.append_ReflectanceSpectrum(row.value);
        expected += (expected.empty() ? "" : " ") + std::string(row.text);
    }
    // NaN is not a row because it compares unequal to itself, so the EXPECT_EQ in the loop below
    // could not pass for it.
    spectrum.append_ReflectanceSpectrum(std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
    // The bracket in front and the closing tag behind make this match the whole content of the
    // element, so an extra value or space at either end fails.
    EXPECT_NE(readFile(path).find(">" + expected + " NaN</cc:ReflectanceSpectrum>"), std::string::npos)
        << readFile(path);

    cc::CxF read;
    ASSERT_EQ(read.unmarshal(path.wstring().c_str()), lmx::ELMX_OK);
    const cc::ReflectanceSpectrum& back =
        read.get_Resources().get_ObjectCollection().get_Object(0).get_ColorValues().get_inner_ColorValues(0).get_ReflectanceSpectrum();
    // The one extra value is the NaN. The count must hold before the loop may use the indexes.
    ASSERT_EQ(back.size_ReflectanceSpectrum(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(back.get_ReflectanceSpectrum(i), rows[i].readBack) << rows[i].text;
        // The first check allows the double to change where a row says so; this one holds for all
        // rows. 1e-300 is too small for a float and becomes 0 on both sides.
        EXPECT_EQ(static_cast<float>(back.get_ReflectanceSpectrum(i)), static_cast<float>(rows[i].value))
            << "what the reader narrows to float is unchanged";
    }
    EXPECT_TRUE(std::isnan(back.get_ReflectanceSpectrum(std::size(rows))));
}

TEST(Cxf3DocumentWriteTest, LeavesOutWhatIsEmptyOrUnset) {
    cc::CxF document;
    cc::Resources& resources = document.get_Resources();
    // Called only for its effect: the getter creates an empty collection, which must not reach the
    // file.
    resources.get_ObjectCollection();
    resources.get_ColorSpecificationCollection().append_ColorSpecification();
    cc::MeasurementSpec& ms = resources.get_ColorSpecificationCollection().back_ColorSpecification().get_MeasurementSpec();
    // 0 is accepted and means "no value", so nothing may be written for it. 9 is outside the list:
    // the setter returns false, and the text below must not show the element either.
    EXPECT_TRUE(ms.setenum_MeasurementType(0));
    EXPECT_FALSE(ms.setenum_MeasurementType(9));
    // The illumination is refused, but get_Device has already created the device, which is why its
    // element is expected at the end of this test.
    EXPECT_FALSE(ms.get_Device().setenum_DeviceIllumination(9));
    ov::test::TempFolder folder;
    const fs::path path = folder / "empty.cxf";
    ASSERT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
    const std::string text = readFile(path);
    // A plain search for the name finds opening tags, closing tags and attributes alike.
    for (const char* absent : {"ObjectCollection", "MeasurementType", "GeometryChoice", "WavelengthRange",
                               "DeviceIllumination", "Description", "Tag"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    }
    // Besides the device itself, this shows that a real text was read; the searches above would
    // all pass on an empty string.
    EXPECT_NE(text.find("<cc:Device>"), std::string::npos);
}

TEST(Cxf3DocumentWriteTest, FailuresAreCodesAndLeaveTheTargetAlone) {
    ov::test::TempFolder folder;
    const fs::path target = folder.write("kept.cxf", "old content");

    // A colour value is appended but no alternative is assigned or asked for, so there is nothing
    // it could be written as.
    cc::CxF unchosen;
    unchosen.get_Resources().get_ObjectCollection().append_Object();
    unchosen.get_Resources().get_ObjectCollection().back_Object().get_ColorValues().append_inner_ColorValues();
    cc::CxF badDate;
    // 30 February can be stored in the model without complaint; it is the write that has to refuse
    // it.
    badDate.get_FileInformation().set_CreationDate(fields(2021, 2, 30, 0, 0, 0.0f, 0));
    fs::create_directory(folder / "folder.cxf");

    struct Row {
        const char* what;
        // The rows only refer to the documents, so these must be declared before the table and
        // live as long as it does.
        const cc::CxF& document;
        fs::path path;
        lmx::elmx_error code;
    };
    const cc::CxF fine;
    // The first two rows aim at the existing file, so its old content can show whether a failed
    // write touched it. The last two use an empty document that can be written, so only the path
    // can be the cause.
    const Row rows[] = {
        {"a colour value with nothing chosen", unchosen, target, lmx::ELMX_VALUE_NOT_SET},
        {"a date that does not exist", badDate, target, lmx::ELMX_VALUE_NOT_SET},
        {"a folder that does not exist", fine, folder / "missing" / "a.cxf", lmx::ELMX_WRITE_FAILED},
        {"a folder in the way", fine, folder / "folder.cxf", lmx::ELMX_WRITE_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as ELMX_OK, so that a call that throws before the assignment also fails the
        // comparison of codes.
        lmx::elmx_error code = lmx::ELMX_OK;
        EXPECT_NO_THROW(code = row.document.writeFile(row.path.wstring().c_str()));
        EXPECT_EQ(code, row.code);
    }
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_TRUE(fs::is_directory(folder / "folder.cxf"));
    // The two entries are kept.cxf and folder.cxf. A "missing" folder created on the way would be
    // counted as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
        << "no temporary file stays behind";
}

// Counts connections on 127.0.0.1 and closes each at once, so a parser that did connect fails
// quickly instead of waiting for an answer.
class LoopbackListener {
public:
    // The port in the zeroed address is 0, so the system picks a free one and parallel test runs
    // do not collide. The thread starts last, when descriptor and port are set.
    LoopbackListener() {
        // The socket must be non-blocking: acceptAll loops until accept fails, and on a blocking
        // socket that last call would wait for another connection.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        // getsockname has replaced the 0 in `address` with the port the system chose, in network
        // byte order.
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // Connections are taken in the background because the test thread is busy inside
            // unmarshal meanwhile. The wait of 20 ms bounds how long the thread needs to notice
            // `stop_`.
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) acceptAll();
            }
        });
    }
    // The order matters: the thread has to end before the descriptor is closed, or it could go on
    // polling a number the system has given to something else.
    ~LoopbackListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // Takes what is still queued before answering, so a connection made just before the call is
    // counted even if the thread has not woken up yet.
    int connections() {
        acceptAll();
        return connections_;
    }

private:
    // Runs on both the listener's thread and the test's thread. The system hands each connection
    // to one of them only, and the counter is atomic, so none is lost or counted twice.
    void acceptAll() {
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ++connections_;
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Each bad file is read into a document that already holds good content. The read has to return
// the expected code without throwing, finish in time and leave that content as it was.
TEST(Cxf3DocumentReadTest, RefusedFilesGiveCodesAndLeaveTheDocumentAsItWas) {
    ov::test::TempFolder folder;
    LoopbackListener listener;
    // An external entity in one row names this file. If a parser did load it, the text would land
    // in the creator, and both the code and the unchanged document would tell.
    const fs::path secret = folder.write("secret.txt", "SECRET-CONTENT");
    const std::string valid = sourceFile("tests/fixtures/real_shaped.cxf");
    const std::string head = "<?xml version=\"1.0\"?>\n";
    const std::string open = "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\">";
    // inObject and inSpec wrap a fragment in a complete, well-formed document, so the value inside
    // is the only thing left to refuse.
    auto inObject = [&](const std::string& inner) {
        return head + open + "<cc:Resources><cc:ObjectCollection><cc:Object>" + inner +
               "</cc:Object></cc:ObjectCollection></cc:Resources></cc:CxF>";
    };
    auto inSpec = [&](const std::string& inner) {
        return head + open +
               "<cc:Resources><cc:ColorSpecificationCollection><cc:ColorSpecification><cc:MeasurementSpec>" + inner +
               "</cc:MeasurementSpec></cc:ColorSpecification></cc:ColorSpecificationCollection></cc:Resources></cc:CxF>";
    };
    // Every entity consists of ten references to the one before, so each level multiplies the
    // length by ten: a is 10 characters, b 100, c 1000. The file itself stays small, and only
    // expanding it would take the memory and time.
    std::string bomb = head + "<!DOCTYPE cc:CxF [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        const std::string previous(1, static_cast<char>(c - 1));
        bomb += std::string("<!ENTITY ") + c + " \"" + [&] {
            std::string ten;
            for (int i = 0; i < 10; ++i) ten += "&" + previous + ";";
            return ten;
        }() + "\">";
    }
    bomb += "]>" + open + "<cc:FileInformation><cc:Creator>&k;</cc:Creator></cc:FileInformation></cc:CxF>";
    // Goes into the addresses of the rows below, so that a parser following them would reach the
    // listener.
    const std::string port = std::to_string(listener.port());

    struct Row {
        const char* what;
        std::string bytes;  // written as the file unless `path` is given
        fs::path path;
        lmx::elmx_error code;
    };
    // An unreadable file, a wrong root and a wrong value each have their own code, and all rows
    // with a document type declaration expect ELMX_NOT_WELL_FORMED. The increment 40000 would fit
    // 16 bits without a sign, so its refusal shows the limit is 32767. In "0,25" the leading 0
    // must not be taken as the number.
    const Row rows[] = {
        {"a text file", "Panel 1: 0.5 0.25\n", {}, lmx::ELMX_NOT_WELL_FORMED},
        {"an empty file", "", {}, lmx::ELMX_NOT_WELL_FORMED},
        {"a cut file", valid.substr(0, valid.size() / 2), {}, lmx::ELMX_NOT_WELL_FORMED},
        {"a missing file", {}, folder / "missing.cxf", lmx::ELMX_NO_FILE},
        {"a folder", {}, folder.path(), lmx::ELMX_NO_FILE},
        {"the CxF root in no namespace", head + "<CxF/>", {}, lmx::ELMX_UNEXPECTED_ELEMENT},
        {"the CxF root in another namespace", head + "<CxF xmlns=\"http://colorexchangeformat.com/CxF2\"/>", {},
         lmx::ELMX_UNEXPECTED_ELEMENT},
        {"another root", head + "<cc:Palette xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"/>", {},
         lmx::ELMX_UNEXPECTED_ELEMENT},
        {"a gloss that is no number", inObject("<cc:PhysicalAttributes><cc:Gloss>high</cc:Gloss></cc:PhysicalAttributes>"),
         {}, lmx::ELMX_BAD_VALUE},
        {"a spectrum value that is no number",
         inObject("<cc:ColorValues><cc:ReflectanceSpectrum StartWL=\"400\">0.5 0,25</cc:ReflectanceSpectrum></cc:ColorValues>"),
         {}, lmx::ELMX_BAD_VALUE},
        {"a start wavelength beyond 16 bits",
         inObject("<cc:ColorValues><cc:ReflectanceSpectrum StartWL=\"70000\">0.5</cc:ReflectanceSpectrum></cc:ColorValues>"),
         {}, lmx::ELMX_BAD_VALUE},
        {"a negative start wavelength", inSpec("<cc:WavelengthRange StartWL=\"-400\" Increment=\"10\"/>"), {},
         lmx::ELMX_BAD_VALUE},
        {"an increment beyond 16 bits", inSpec("<cc:WavelengthRange StartWL=\"400\" Increment=\"40000\"/>"), {},
         lmx::ELMX_BAD_VALUE},
        {"an angle with a decimal comma",
         inSpec("<cc:GeometryChoice><cc:SingleAngle><cc:IlluminationAngle>4,5</cc:IlluminationAngle></cc:SingleAngle></cc:GeometryChoice>"),
         {}, lmx::ELMX_BAD_VALUE},
        {"a polarization that is no boolean",
         inSpec("<cc:Device><cc:DevicePolarization>yes</cc:DevicePolarization></cc:Device>"), {},
         lmx::ELMX_BAD_VALUE},
        {"an external entity naming a local file",
         head + "<!DOCTYPE cc:CxF [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]>" + open +
             "<cc:FileInformation><cc:Creator>&s;</cc:Creator></cc:FileInformation></cc:CxF>",
         {}, lmx::ELMX_NOT_WELL_FORMED},
        {"an external entity naming an address",
         head + "<!DOCTYPE cc:CxF [<!ENTITY s SYSTEM \"http://127.0.0.1:" + port + "/e\">]>" + open +
             "<cc:FileInformation><cc:Creator>&s;</cc:Creator></cc:FileInformation></cc:CxF>",
         {}, lmx::ELMX_NOT_WELL_FORMED},
        {"an external document type", head + "<!DOCTYPE cc:CxF SYSTEM \"http://127.0.0.1:" + port + "/cxf.dtd\">" + open +
                                          "</cc:CxF>",
         {}, lmx::ELMX_NOT_WELL_FORMED},
        {"nested entities that would expand to ten billion characters", bomb, {}, lmx::ELMX_NOT_WELL_FORMED},
    };

    const fs::path good = folder.write("good.cxf", valid);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows without a path get their bytes written to a file, even when there are none, as for
        // the empty file. The others name something on disk directly.
        const fs::path path = row.path.empty() ? folder.write("case.cxf", row.bytes) : row.path;
        cc::CxF document;
        // Filled first, so that a refused read has something to lose; with an empty document a
        // half-done or cleared result could go unnoticed.
        ASSERT_EQ(document.unmarshal(good.wstring().c_str()), lmx::ELMX_OK);
        const cc::CxF before = document;
        const auto start = std::chrono::steady_clock::now();
        lmx::elmx_error code = lmx::ELMX_OK;
        EXPECT_NO_THROW(code = document.unmarshal(path.wstring().c_str()));
        EXPECT_EQ(code, row.code);
        // A generous bound that catches expanded entities or waiting for a network answer, not
        // small changes in speed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(document == before);
    }
    // Asked once after all rows, so it covers the external entity and the external document type
    // together.
    EXPECT_EQ(listener.connections(), 0);

    // The size limit is checked before anything is read; a sparse file costs no disk space.
    const fs::path large = folder.write("large.cxf", valid);
    // One byte over the limit, to test its edge. The file starts with a valid document and goes on
    // with zero bytes, so the code below shows that the size decided and not the parser.
    fs::resize_file(large, lmx::c_xml_reader_file::kMaxFileSize + 1);
    cc::CxF document;
    EXPECT_EQ(document.unmarshal(large.wstring().c_str()), lmx::ELMX_FILE_TOO_LARGE);
    EXPECT_EQ(document.unmarshal(nullptr), lmx::ELMX_NO_FILE);
}

}  // namespace
