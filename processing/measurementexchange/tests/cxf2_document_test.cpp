// The CxF2 document model against files: a document with every member and alternative filled
// is written as the golden text, reads back equal and writes the same bytes again; xmllint
// reads it with our namespace; files of other formats, the CxF3 fixtures among them, and
// values outside the model are refused with a code and leave the document as it was.
#include "processing/measurementexchange/cxf2_document.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "libs/base/tests/temp_folder.h"
#include "processing/measurementexchange/tests/date_time_fields.h"

namespace {

namespace fs = std::filesystem;
using cxf_test::fields;

// OV_SOURCE_DIR gives the root of the source tree. Without it the working directory is taken, so
// the tests then have to be started from that root. With OV_SOURCE_DIR=/src, "tests/x.cxf" becomes
// /src/processing/measurementexchange/tests/x.cxf.
fs::path sourcePath(const std::string& relative) {
    const char* root = std::getenv("OV_SOURCE_DIR");
    return fs::path(root != nullptr ? root : ".") / "processing/measurementexchange" / relative;
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps line ends as they are on disk, because the tests compare files byte by
    // byte.
    std::ifstream in(path, std::ios::binary);
    // Throwing ends the test with the path in the message, where an empty text would show up as a
    // puzzling difference.
    if (!in) throw std::runtime_error("missing file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reader is a temporary that lives for this one call. Its failures, a missing file included,
// come back as the returned code.
lmx::elmx_error unmarshal(swatchml_v2::CxF& document, const fs::path& path) {
    return document.unmarshal(lmx::c_xml_reader_file(path.wstring()));
}

// Appends a spectral colour space and returns a reference into it, so that the caller can fill in
// the specification. A null name leaves the name unset, which puts both a named and an unnamed
// spectrum into the document.
swatchml_v2::ColorSpaceSpectralType& appendSpectral(swatchml_v2::ColorType& color, const wchar_t* name) {
    color.append_ColorSpace();
    // Fetching the spectral part is what chooses this alternative. A colour space that is merely
    // appended stays at kNone, like the last one in everythingDocument.
    swatchml_v2::ColorSpaceSpectralType& spectral = color.back_ColorSpace().get_ColorSpaceSpectral();
    if (name != nullptr) spectral.set_Name(name);
    spectral.append_ChangeHistory(fields(2024, 5, 6, 7, 8, 9.0f, 0));
    // 0.125 is exact in binary and 0.1 is not, so the number formatting is tried on both kinds.
    // The first element names the pair type and the second takes it over.
    for (const auto& [wavelength, value] : {std::pair{400.0, 0.125}, {410.0, 0.1}}) {
        spectral.append_ReflectancePoint();
        spectral.back_ReflectancePoint().set_Wavelength(wavelength);
        spectral.back_ReflectancePoint().set_ReflectancePointType(value);
    }
    return spectral;
}

// Every member, each alternative of the choices and each state of the nil members.
swatchml_v2::CxF everythingDocument() {
    swatchml_v2::CxF document;
    swatchml_v2::Header header;
    // The quarter second puts a fraction into the golden text, 2024-05-06T07:08:09.25Z. The
    // refusal test searches for exactly this text, so the two have to change together.
    header.set_ChangeHistory(0, fields(2024, 5, 6, 7, 8, 9.25f, 0));
    // The ampersand and angle brackets have to be escaped on writing and restored on reading for
    // the documents to compare equal.
    header.set_Creator(L"Creator & <Sons>");
    header.set_CreatorVersion(L"1.2");
    // One letter outside ASCII and one character outside the basic plane, which takes four bytes
    // in UTF-8 and may take two wchar_t units.
    header.set_Name(L"Na\u00efve \U0001F600");
    header.set_Comments(L"a: 1\nb: 2");
    swatchml_v2::Preamble preamble;
    preamble.assign_Header(header);
    document.assign_Preamble(preamble);

    document.append_ColorQualityControl();
    swatchml_v2::ColorQualityControlType& group = document.back_ColorQualityControl();
    group.set_Name(L"group");
    group.append_ChangeHistory(fields(2024, 5, 6, 7, 8, 9.0f, 0));
    group.append_StandardAndMeasurement();
    swatchml_v2::StandardAndMeasurementType& pair = group.back_StandardAndMeasurement();

    swatchml_v2::ColorType& color = pair.get_Standard().get_Color();
    color.set_ColorName(L"standard");
    color.append_ChangeHistory(fields(2024, 5, 6, 7, 8, 9.0f, 0));
    color.append_ChangeHistory(fields(2025, 1, 2, 3, 4, 5.0f, 0));
    {
        // First specification: the angle alternative, with filter and polarization both set. Its
        // values come first in the text, and the refusal test replaces the first match of each.
        auto& spec = appendSpectral(color, L"angle").get_ColorSpaceSpecificationSpectrumSpectral();
        spec.append_ChangeHistory(fields(2024, 5, 6, 7, 8, 9.0f, 0));
        spec.get_Spectrum().setenum_SpectrumType(1);
        spec.get_GeometryChoice().set_Angle(45.0);
        spec.get_DeviceFilter().setenum_DeviceFilterType(1);
        spec.get_DevicePolarization().set_DevicePolarization(true);
    }
    {
        // Second specification: the free text alternative. Filter 0 and polarization false are
        // real values here and must not turn into nil on the way through the file.
        auto& spec = appendSpectral(color, nullptr).get_ColorSpaceSpecificationSpectrumSpectral();
        spec.get_Spectrum().setenum_SpectrumType(2);
        spec.get_GeometryChoice().set_UnknownGeometry(L"0.785398, 0.000000, 0.785398, 3.141593");
        spec.get_DeviceFilter().setenum_DeviceFilterType(0);
        spec.get_DevicePolarization().set_DevicePolarization(false);
    }
    {
        // Third specification: the sphere alternative with a nil filter. Spectrum type and
        // polarization are not touched, so their initial states are written too.
        auto& spec = appendSpectral(color, L"sphere").get_ColorSpaceSpecificationSpectrumSpectral();
        spec.get_GeometryChoice().setenum_SphereGeometry(2);
        spec.setnil_DeviceFilter();
    }
    color.append_ColorSpace();  // nothing chosen
    swatchml_v2::DeviceType& device = pair.get_Standard().get_Device();
    device.set_Manufacturer(L"Maker");
    device.set_Model(L"Model 7");
    device.set_SerialNumber(L"S-1");
    device.get_DeviceSettings().set_Aperture(8);

    // The measurement gets a colour name and nothing else, which sends a device without any value
    // through the writer and the reader.
    pair.append_Measurement();
    pair.back_Measurement().get_Color().set_ColorName(L"measurement");
    return document;
}

TEST(Cxf2DocumentTest, WritesTheGoldenTextReadsItBackAndWritesItAgain) {
    ov::test::TempFolder folder;
    const swatchml_v2::CxF document = everythingDocument();
    const fs::path path = folder / "written.cxf";
    ASSERT_EQ(document.writeFile(path.wstring().c_str()), lmx::ELMX_OK);
    // The comparison is by bytes, so even a change of white space in the writer needs a new golden
    // file.
    EXPECT_EQ(readFile(path), readFile(sourcePath("tests/fixtures/cxf2_written.cxf")));

    swatchml_v2::CxF read;
    ASSERT_EQ(unmarshal(read, path), lmx::ELMX_OK);
    // Equal text says nothing about the reader. This shows that what was read matches the document
    // in memory.
    EXPECT_TRUE(read == document);
    const auto& colorSpaces = read.get_ColorQualityControl(0).get_StandardAndMeasurement(0).get_Standard().get_Color();
    // Nil and "nothing chosen" are states without a value and easily lost in reading, so they are
    // checked by name as well as through the comparison. Index 2 is the sphere specification.
    EXPECT_TRUE(colorSpaces.get_ColorSpace(2)
                    .get_ColorSpaceSpectral()
                    .get_ColorSpaceSpecificationSpectrumSpectral()
                    .isnil_DeviceFilter());
    EXPECT_EQ(colorSpaces.get_ColorSpace(3).getchosen(), swatchml_v2::sg_ColorSpace::kNone);

    // The second file is written from the document that was read, not from the built one, so a
    // difference that the comparison misses can still show in the bytes.
    const fs::path again = folder / "again.cxf";
    ASSERT_EQ(read.writeFile(again.wstring().c_str()), lmx::ELMX_OK);
    EXPECT_EQ(readFile(again), readFile(path));
}

TEST(Cxf2DocumentTest, WrittenFilesAreWellFormedInTheirNamespaceForAnotherParser) {
    // The shell returns a non-zero status when the tool is not found. The test is then skipped,
    // since the tool is not part of the build.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    ov::test::TempFolder folder;
    const fs::path path = folder / "written.cxf";
    ASSERT_EQ(everythingDocument().writeFile(path.wstring().c_str()), lmx::ELMX_OK);
    // In XPath 1.0 a plain element name matches elements in no namespace, hence local-name() and
    // namespace-uri(). The count is 1 because everythingDocument appends one group. Error output
    // is merged in, so that it appears in a failed comparison.
    const std::string query = "xmllint --noout --xpath \"count(/*[local-name()='CxF' and namespace-uri()='" +
                              std::string(swatchml_v2::kNamespace) +
                              "']/*[local-name()='ColorQualityControl'])\" '" + path.string() + "' 2>&1";
    FILE* pipe = ::popen(query.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    // One byte less than the buffer is read, so the zeroed array stays terminated.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    // pclose waits for the tool and returns its status, which is not 0 when the file cannot be
    // parsed.
    EXPECT_EQ(::pclose(pipe), 0);
    // The line end is part of the comparison, so a count of 10 does not pass for 1.
    EXPECT_EQ(std::string(buffer, n).substr(0, 2), "1\n");
}

TEST(Cxf2DocumentTest, EnumerationsAndIndexedSettersKeepToTheirRanges) {
    swatchml_v2::Spectrum spectrum;
    EXPECT_TRUE(spectrum.setenum_SpectrumType(2));
    EXPECT_FALSE(spectrum.setenum_SpectrumType(3));
    // The refused 3 must leave the 2 set before it.
    EXPECT_EQ(spectrum.getenum_SpectrumType(), 2);

    swatchml_v2::DeviceFilter filter;
    EXPECT_TRUE(filter.setenum_DeviceFilterType(5));
    EXPECT_TRUE(filter.setenum_DeviceFilterType(0)) << "0 is the filter of an unknown illumination";
    EXPECT_FALSE(filter.setenum_DeviceFilterType(6));
    EXPECT_FALSE(filter.setenum_DeviceFilterType(-1));

    swatchml_v2::GeometryChoice choice;
    EXPECT_EQ(choice.getchosen(), swatchml_v2::GeometryChoice::kNone);
    // Zero is refused here although the device filter takes it: the sphere values accepted in
    // these tests are 1 and 2.
    EXPECT_FALSE(choice.setenum_SphereGeometry(0));
    EXPECT_FALSE(choice.setenum_SphereGeometry(3));
    EXPECT_EQ(choice.getchosen(), swatchml_v2::GeometryChoice::kNone) << "a refused value chooses nothing";
    choice.set_Angle(45.0);
    EXPECT_TRUE(choice.setenum_SphereGeometry(1));
    EXPECT_EQ(choice.getchosen(), swatchml_v2::GeometryChoice::kSphereGeometry);
    EXPECT_EQ(choice.get_Angle(), 0.0) << "choosing another alternative drops the angle";

    swatchml_v2::DevicePolarization polarization;
    // A new polarization is nil without any call, unlike one that was set to false.
    EXPECT_TRUE(polarization.isnil_DevicePolarization());

    swatchml_v2::Header header;
    // An index may be at most the current size. On an empty history 1 is refused and 0 appends;
    // the second 0 then replaces the entry, which leaves one entry of 2025.
    EXPECT_NE(header.set_ChangeHistory(1, fields(2024, 1, 1, 0, 0, 0.0f, 0)), lmx::ELMX_OK);
    EXPECT_EQ(header.set_ChangeHistory(0, fields(2024, 1, 1, 0, 0, 0.0f, 0)), lmx::ELMX_OK);
    EXPECT_EQ(header.set_ChangeHistory(0, fields(2025, 1, 1, 0, 0, 0.0f, 0)), lmx::ELMX_OK);
    ASSERT_EQ(header.size_ChangeHistory(), 1u);
    EXPECT_EQ(header.get_ChangeHistory(0).year, 2025);
}

TEST(Cxf2DocumentTest, OtherFilesAreRefusedAndLeaveTheDocumentAsItWas) {
    ov::test::TempFolder folder;
    const std::string good = readFile(sourcePath("tests/fixtures/cxf2_written.cxf"));
    // Replaces the first match in the golden text. The search texts include the tag and the
    // following bracket, so they match a whole value. A text that is not found throws, which
    // points at a changed fixture instead of a wrong code.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t pos = text.find(from);
        if (pos == std::string::npos) throw std::runtime_error("test text not found: " + from);
        return text.replace(pos, from.size(), to);
    };
    struct Row {
        const char* what;
        fs::path path;
        lmx::elmx_error code;
    };
    // The files are written while this table is initialised, so they all exist before the first
    // row is read.
    const Row rows[] = {
        {"a CxF3 file", sourcePath("tests/fixtures/written.cxf"), lmx::ELMX_UNEXPECTED_ELEMENT},
        {"a CxF3 file of another program", sourcePath("tests/fixtures/real_shaped.cxf"), lmx::ELMX_UNEXPECTED_ELEMENT},
        {"no namespace", folder.write("plain.cxf", "<CxF><Preamble/></CxF>"), lmx::ELMX_UNEXPECTED_ELEMENT},
        {"another root", folder.write("root.cxf", "<Other xmlns=\"urn:korvelt:swatchml-v2\"/>"),
         lmx::ELMX_UNEXPECTED_ELEMENT},
        {"a text file", folder.write("text.cxf", "not xml at all"), lmx::ELMX_NOT_WELL_FORMED},
        {"an empty file", folder.write("empty.cxf", ""), lmx::ELMX_NOT_WELL_FORMED},
        {"a cut file", folder.write("cut.cxf", good.substr(0, good.size() / 2)), lmx::ELMX_NOT_WELL_FORMED},
        {"a missing file", folder / "missing.cxf", lmx::ELMX_NO_FILE},
        {"a directory", folder.path(), lmx::ELMX_NO_FILE},
        {"a filter type of 6",
         folder.write("filter.cxf", replaced("<DeviceFilterType>1<", "<DeviceFilterType>6<")), lmx::ELMX_BAD_VALUE},
        {"a spectrum type of 3", folder.write("type.cxf", replaced("<SpectrumType>1<", "<SpectrumType>3<")),
         lmx::ELMX_BAD_VALUE},
        {"a negative aperture", folder.write("aperture.cxf", replaced("<Aperture>8<", "<Aperture>-8<")),
         lmx::ELMX_BAD_VALUE},
        {"an angle that is no number", folder.write("angle.cxf", replaced("<Angle>45<", "<Angle>4five<")),
         lmx::ELMX_BAD_VALUE},
        {"a date that is no date",
         folder.write("date.cxf", replaced("<ChangeHistory>2024-05-06T07:08:09.25Z<", "<ChangeHistory>yesterday<")),
         lmx::ELMX_BAD_VALUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from a full document, since an empty one could not show that a failed
        // read had cleared or partly overwritten it.
        swatchml_v2::CxF document = everythingDocument();
        EXPECT_EQ(unmarshal(document, row.path), row.code);
        EXPECT_TRUE(document == everythingDocument());
    }
}

}  // namespace
