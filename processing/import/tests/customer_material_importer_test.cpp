/*
 * Checks the customer material importer by writing small package folders, importing them into AxF
 * files and reading back the stored nodes, the importer's maps and the log. The Import struct
 * carries most tests along this path: a test fills the package folder with pictures, an XML
 * description or a CxF file, then run() scans it, validates it and imports it, in that order.
 * Tests that need special conditions put their own file or importer in place before calling run().
 * The texture, depth and path rules are also tested directly, without a package. The child
 * material tests look at several material nodes in one file and at what remains of them after a
 * failed import. The importers share one code table, and a global environment prepares the
 * start-up folder before the tests run.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/required_version.h"
#include "axf/nodes/resource_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/layered_cpu.h"
#include "processing/import/customer_package.h"
#include "processing/import/tests/startup_folder.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/logging.h"
#include "processing/utils/paths.h"
#include "processing/utils/tests/log_capture.h"

// A hostile picture file makes FreeImage ask malloc for its declared size; outside AddressSanitizer
// malloc answers null and the load fails, which is what the tests check, so it does here too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;
namespace m = ov::measurement;
using utils::test::LogCapture;

// The start-up folder with the customer definitions file in it.
class CustomerStartupFolder : public test::StartupFolder {
public:
    // The definitions file goes to a path relative to the working folder, after the base class has
    // done its own set-up. The folders are created first because an ofstream does not create them.
    // The stream is a temporary, so the file is flushed and closed by the end of the statement.
    void SetUp() override {
        test::StartupFolder::SetUp();
        fs::create_directories("Data/AxF");
        // The property maps to XML2AXF.text, the same dataset name that metadataText and
        // metadataFloat read back below, so the two must change together.
        std::ofstream("Data/AxF/VelkMetaDataDefinitions.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<AxFMetaDataDefinitions ID="Velk" AxFNode="com.orvane.Velk" Version="1.00">
  <Properties>
    <Property ID="Name" AxFProperty="XML2AXF.text" DataType="String" DefaultValue="none"/>
  </Properties>
</AxFMetaDataDefinitions>)";
    }
};

// Registered during static initialisation, since googletest wants its environments before
// RUN_ALL_TESTS starts. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kStartupFolder = ::testing::AddGlobalTestEnvironment(new CustomerStartupFolder);

// The table is built on the first call and then shared as a const object, so the importers of
// different tests use the same one without building it again.
std::shared_ptr<const MaterialCodeTable> codes() {
    static const auto table = std::make_shared<const MaterialCodeTable>(buildMaterialCodeTable());
    return table;
}

void writeFile(const fs::path& path, const std::string& text) {
    // The parent folders are made here, so tests can name a file in a package folder that does not
    // exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A picture file through FreeImage: width x height pixels of `channels` values each, filled
// with `value` unless `values` gives them all.
void writeTexture(const fs::path& path, std::uint64_t width, std::uint64_t height, std::uint64_t channels, float value,
                  const std::vector<float>& values = {}, const std::uint32_t* dotsPerMeter = nullptr) {
    fs::create_directories(path.parent_path());
    // When `values` is given it must hold width x height x channels numbers, as the buffer is
    // passed on with those dimensions. An empty vector means that `value` fills the picture.
    std::vector<float> pixels = values.empty() ? std::vector<float>(width * height * channels, value) : values;
    // A failed ASSERT leaves this helper but not the test that called it. The test goes on and
    // fails again later, usually at the import.
    ASSERT_TRUE(utils::saveBufferFreeImage(path.wstring(), pixels.data(), width, height, 1, channels, false, false,
                                           dotsPerMeter, true))
        << path;
}

// A baseline TIFF written byte by byte: one strip of 8-bit grey, with whatever size it claims.
std::string handMadeTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    // The explicit length keeps the zero byte, at which the constructor would otherwise stop. The
    // mark II announces little-endian data, and the lambdas below append numbers in the byte order
    // of the host, so the two agree on a little-endian machine.
    std::string out("II*\0", 4);
    const auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    // The directory starts at offset 8, right after the four mark bytes and this number.
    u32(8);
    const std::uint16_t entries = 9;
    // Offset of the pixel bytes: 8 for the header, 2 for the entry count, 9 x 12 for the entries
    // and 4 for the closing zero, which makes 122. The count in `entries` must match the number of
    // entry() calls below, or this offset and the directory are both wrong.
    const std::uint32_t data = 8 + 2 + entries * 12 + 4;
    u16(entries);
    // Each entry takes 12 bytes: tag, type, a count of one and a four-byte value field. A value of
    // type 3 has 16 bits, so it fills the first half of the field and two zero bytes pad the rest.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(static_cast<std::uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    // Entries stand in ascending order of their tag, as TIFF requires, so a new one has to go in
    // at its place.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, data);
    entry(277, 3, 1);
    entry(278, 4, height);
    // The strip length is whatever the caller claims. It is not checked against the picture size
    // or against the 16 bytes appended below, which lets the tests build files that contradict
    // themselves.
    entry(279, 4, stripBytes);
    u32(0);
    // Sixteen pixel bytes follow whatever the claimed size, so the file is 138 bytes long even
    // when it declares a billion rows.
    out.append(16, '\x40');
    return out;
}

std::string description(const std::string& material, const std::string& extra = "") {
    // `extra` lands beside the Material element and `material` inside it. Tags and Measurement
    // therefore belong in `extra`, and the tests look them up by paths such as Tags/Roughness.
    return "<?xml version=\"1.0\"?>\n<MeasuredMaterials><XMLVersion><Version>1.7</Version></XMLVersion>" + extra +
           "<Material>" + material + "</Material></MeasuredMaterials>";
}
std::string maxHeight(const std::string& height, const std::string& unit) {
    // Height and unit stay plain text, so a test can also pass values that are no number or no
    // known unit, such as nan or inch. The result is meant for the `extra` argument of
    // description().
    return "<Measurement><MaxHeight><Height>" + height + "</Height><Unit>" + unit + "</Unit></MaxHeight></Measurement>";
}

// The importer with its record in reach.
class Importer : public VelkMaterialImporter {
public:
    using VelkMaterialImporter::VelkMaterialImporter;
    using SvbrdfImporter::svbrdf;
};

// One package folder imported into a file of its own.
struct Import {
    // Declared first because `package` is initialised from it, and because members are destroyed
    // in reverse order: the file and the importer are gone before the folder object is.
    ov::test::TempFolder folder;
    fs::path package = folder / "pkg";
    std::unique_ptr<axf::AxFFile> file;
    std::unique_ptr<Importer> importer;
    // The logging core is set up before the capture joins it.
    LogCapture capture{((void)utils::globalLogger(), L"")};

    // Importer and file are created only when the test has not supplied them, which is how tests
    // bring in a file with existing nodes or an importer that fails on purpose. When validation
    // fails the function returns before creating a file, so `file` may still be null afterwards.
    // An empty `directory` means the package folder.
    bool run(bool preview = false, const std::wstring& directory = L"") {
        if (!importer) importer = std::make_unique<Importer>(L"pkg", codes());
        importer->package.scan(directory.empty() ? package.wstring() : directory, importer->getLinkName(), *importer);
        if (!validatePackage(*importer, importer->package, importer->children)) return false;
        if (!file) file = std::make_unique<axf::AxFFile>((folder / "out.axf").wstring(), true, false, false);
        return importer->importMaterial(*file, false, preview, nullptr, nullptr);
    }
    // Needs an existing `file`. Child materials are found here too, under their own names, because
    // they lie in the same collection as the package. The tests treat null as "no such material".
    axf::AxFMaterialNode* material(const std::string& name = "pkg") {
        return file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>(name);
    }
    // A parameter without a map shows up as an empty pointer, which the tests check with
    // EXPECT_FALSE. Check it before using the result, as image() below does not.
    const brdf::SvbrdfResourcePtr& map(axf::AxFTextureType type) {
        return importer->svbrdf.parameterResources.at(type);
    }
    // The first `count` values of the map at the top-left texel.
    std::vector<float> texel(axf::AxFTextureType type, std::size_t count) {
        // The filler -99 is a value no test expects. If the map is absent the vector comes back
        // full of it, and the comparison in the test fails with readable numbers instead of a null
        // access.
        std::vector<float> values(count, -99.0f);
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::TOP_LEFT);
        if (map(type)) map(type)->sample(values.data(), count, 0.0f, 0.0f, origin, 0, false, false, 0);
        return values;
    }
    // The whole map as a picture, in contrast to the single texel above. toImage returns a pointer
    // that may or may not be `out`, so the result is copied through that pointer, and null turns
    // into a default-constructed texture. Callers check the value count before they index into it.
    axf::resource::Texture image(axf::AxFTextureType type) {
        axf::resource::Texture out;
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::TOP_LEFT);
        const axf::resource::Texture* t = map(type)->toImage(&out, origin, 0, true, nullptr, nullptr, nullptr, true);
        return t != nullptr ? *t : axf::resource::Texture();
    }
    // The model code as a plain int, so that tests can compare it with a number and googletest
    // prints it on failure. It is worked out from the importer's own SVBRDF, not read from the
    // file.
    int model() { return static_cast<int>(brdf::getSpecularModelCode(importer->svbrdf)); }
    std::wstring metadataText(const std::string& path) {
        axf::AxFBaseNode* node = material()->getMetaDataEntry(importer->metaDataNodeName, false)->getNodeByPath(path);
        std::wstring text;
        if (node != nullptr) node->readWString("XML2AXF.text", text);
        return text;
    }
    // A missing node gives NaN, which equals nothing, not even itself, so a float comparison in
    // the test cannot pass by accident. metadataText above gives an empty string in the same case.
    float metadataFloat(const std::string& path) {
        axf::AxFBaseNode* node = material()->getMetaDataEntry(importer->metaDataNodeName, false)->getNodeByPath(path);
        float value = NAN;
        if (node != nullptr) node->readDataset("XML2AXF.text", &value, 1, axf::nativeTypeId(axf::NativeType::float32));
        return value;
    }
};

// sRGB to linear by the IEC 61966-2-1 curve, worked out by python3 apart from our code.
std::vector<float> linearisedByPython(const std::string& values) {
    ov::test::ChildProcess python(
        "/usr/bin/python3",
        {"-c", "import sys\nfor c in sys.argv[1:]:\n  v = int(c) / 255.0\n"
               "  print(v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4)",
         "242", "139", "32"});
    // Neither check ends the function. If python cannot be started, the vector comes back empty or
    // short, which is why the caller asserts its size before indexing.
    EXPECT_TRUE(python.started());
    EXPECT_EQ(python.waitForExit(std::chrono::seconds(60)), 0);
    std::istringstream lines(python.output());
    std::vector<float> out;
    // The numbers are read in double precision and narrowed once at the end, so the reference
    // carries no more than one float rounding.
    double v = 0;
    while (lines >> v) out.push_back(static_cast<float>(v));
    (void)values;
    return out;
}

TEST(CustomerTextureRules, TypesDepthsAndExtents) {
    struct TypeRow {
        const wchar_t* stem;
        const char* type;
    };
    // The type comes from the whole part after the last underscore, in either case: a_b_DIF is
    // diffuse because of DIF, while x_d2 is nothing because d2 is not d. A stem without an
    // underscore and one ending in a non-ASCII letter both give the empty string.
    for (const TypeRow& row : {TypeRow{L"a_D", "diffuse"}, TypeRow{L"a_b_DIF", "diffuse"}, TypeRow{L"x_s", "specular"},
                               TypeRow{L"x_a", "alpha"}, TypeRow{L"x_N", "normal"}, TypeRow{L"x_ccn", "cc_normal"},
                               TypeRow{L"x_h", "height"}, TypeRow{L"x_Height", "height"}, TypeRow{L"x_r", "lobe"},
                               TypeRow{L"x_q", ""}, TypeRow{L"x_d2", ""}, TypeRow{L"plain", ""},
                               TypeRow{L"x_\u00C4", ""}}) {
        SCOPED_TRACE(ov::to_utf8(row.stem));
        EXPECT_EQ(velk::textureType(row.stem), row.type);
    }

    const std::uint32_t none[2] = {0, 0}, fine[2] = {11811, 0};
    // A resolution of zero uses a fallback of about 0.1693 mm per pixel, so 1000 pixels make
    // 169.348 mm. The comparison is exact: the expected numbers are floats widened to double, and
    // the function has to return just those.
    EXPECT_EQ(velk::textureExtent(1000, 1000, none), (std::array<double, 2>{169.348f, 169.348f}));
    // At 11811 dots per metre, 1181 pixels are 1181 / 11811 x 1000 = 99.9915 mm, rounded to
    // 99.992. The height has no resolution and uses the fallback, so the choice is made for each
    // axis on its own.
    EXPECT_EQ(velk::textureExtent(1181, 1000, fine), (std::array<double, 2>{99.992f, 169.348f}));

    struct DepthRow {
        const wchar_t* stem;
        float depth;
        const wchar_t* severity;  // of the line logged, none when null
        const wchar_t* text;
    };
    // The number before "um" is in micrometres: 250 becomes 0.25 mm, with or without an underscore
    // before the unit. A name that has no such part after an underscore, like 250_um_h, gets a
    // warning. A name that has the part but no finite float in it, like x, 2x, nan or 1e40, gets
    // an error. Both keep the default of 0.5.
    const DepthRow rows[] = {
        {L"sample_250_um_h", 0.25f, nullptr, nullptr},
        {L"s_12.5um_h", 0.0125f, nullptr, nullptr},
        {L"a_1_um_b_300_um_h", 0.3f, nullptr, nullptr},  // the last occurrence
        {L"sample_h", 0.5f, L"warning",
         L"Measured maximum depth could not be inferred from filename sample_h assume default value of 0.5 mm"},
        {L"250_um_h", 0.5f, L"warning",
         L"Measured maximum depth could not be inferred from filename 250_um_h assume default value of 0.5 mm"},
        {L"s_x_um_h", 0.5f, L"error", L"Problem with filename parsing: s_x_um_h"},
        {L"s_2x_um_h", 0.5f, L"error", L"Problem with filename parsing: s_2x_um_h"},
        {L"s_nan_um_h", 0.5f, L"error", L"Problem with filename parsing: s_nan_um_h"},
        {L"s_1e40_um_h", 0.5f, L"error", L"Problem with filename parsing: s_1e40_um_h"},
    };
    VelkMaterialImporter importer(L"pkg", codes());
    for (const DepthRow& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.stem));
        // A new capture for each row, so that a line logged for an earlier stem cannot satisfy the
        // check for this one.
        LogCapture capture(L"");
        EXPECT_FLOAT_EQ(velk::depthFromStem(row.stem, 0.5f, importer), row.depth);
        if (row.text != nullptr) {
            EXPECT_TRUE(capture.has(row.severity, row.text)) << capture.dump();
        }
    }
}

TEST(CustomerSourcePaths, RelativePaths) {
    struct Row {
        const wchar_t* base;
        const wchar_t* target;
        const wchar_t* workingFolder;
        const wchar_t* expected;
    };
    // An empty base means the working folder, and relative paths are resolved against it: ./a/./b
    // becomes /w/a/b, from which /w/a/c is ../c. A target equal to the base gives an empty string,
    // not a dot, even with a trailing slash.
    for (const Row& row : {Row{L"", L"sub/pkg", L"/data", L"sub/pkg"}, Row{L"", L"/data/pkg", L"/srv", L"../data/pkg"},
                           Row{L"", L"/data/pkg/", L"/data/pkg", L""}, Row{L"./a/./b", L"/w/a/c", L"/w", L"../c"},
                           Row{L"/x/y", L"/x/y/z/\u00E4", L"/", L"z/\u00E4"}}) {
        SCOPED_TRACE(ov::to_utf8(row.target));
        EXPECT_EQ(relativePath(row.base, row.target, row.workingFolder), row.expected);
    }
}

TEST(CustomerMaterialImporter, OnlyANormalMap) {
    Import run;
    // The zeros are written on purpose to reach the fallback size. Leaving the pointer out gives
    // another extent: the 2 x 1 pictures of the height map test come out at 0.705 x 0.353 mm,
    // about 0.353 mm per pixel.
    const std::uint32_t noResolution[2] = {0, 0};
    writeTexture(run.package / "pkg_n.tif", 1000, 2, 3, 0.5f, {}, noResolution);
    ASSERT_TRUE(run.run()) << run.capture.dump();
    EXPECT_EQ(run.model(), 8);
    // Stored values from 0 to 1 are mapped to -1 to 1, so 0.5 becomes 2 x 0.5 - 1 = 0 in each
    // channel.
    EXPECT_EQ(run.texel(axf::DiffuseNormal, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(run.map(axf::DiffuseNormal)->physicalWidth, 169.348, 1e-4);

    // The package has no diffuse map, so the importer fills in a constant colour, given here as
    // 8-bit sRGB and compared in linear values.
    const std::vector<float> expected = linearisedByPython("242 139 32");
    ASSERT_EQ(expected.size(), 3u);
    const std::vector<float> diffuse = run.texel(axf::DiffuseColor, 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(diffuse[c], expected[c], 1e-5f) << c;
    EXPECT_FALSE(run.map(axf::SpecularColor)) << "roughness 1 makes no specular estimate";
    EXPECT_EQ(run.texel(axf::SpecularLobes, 1), std::vector<float>{1.0f});
    EXPECT_FALSE(run.map(axf::Fresnel));

    // Both source paths on the material; here the package was given as an absolute folder.
    std::wstring absolute, relative;
    ASSERT_TRUE(run.material()->readWString("RawSourcePathAbsolute", absolute));
    ASSERT_TRUE(run.material()->readWString("RawSourcePathRelative", relative));
    EXPECT_EQ(absolute, run.package.wstring());
    EXPECT_EQ(relative, relativePath(L"", run.package.wstring(), fs::current_path().wstring()));
}

TEST(CustomerMaterialImporter, ExtentsFromTheStoredResolution) {
    Import run;
    const std::uint32_t resolution[2] = {11811, 11811};
    writeTexture(run.package / "pkg_d.tif", 1181, 1, 3, 0.5f, {}, resolution);
    ASSERT_TRUE(run.run()) << run.capture.dump();
    EXPECT_NEAR(run.map(axf::DiffuseColor)->physicalWidth, 99.992, 1e-4);
    // One row at 11811 dots per metre is 0.0847 mm and is stored as 0.085. The tolerance of 1e-4
    // is tight enough to tell the rounded value from the unrounded one.
    EXPECT_NEAR(run.map(axf::DiffuseColor)->physicalHeight, 0.085, 1e-4);
}

TEST(CustomerMaterialImporter, HeightMapsAndTheirDepth) {
    struct Case {
        const char* what;
        const char* file;
        std::string xml;
        float largest;  // of the stored heights
        const wchar_t* line;
    };
    // The name comes first, then the metadata, then 0.5 mm. In the last case 300 micrometres
    // become a default of 0.3 mm, and the warning is still logged because the name itself gives no
    // depth.
    const Case cases[] = {
        {"depth from the name", "sample_250_um_h.tif", "", 0.25f, L"Loaded map sample_250_um_h successfully (0.705 x 0.353 mm)"},
        {"default depth", "sample_h.tif", "", 0.5f,
         L"Measured maximum depth could not be inferred from filename sample_h assume default value of 0.5 mm"},
        {"depth from the metadata", "sample_h.tif", description("<MaterialType>Rubber</MaterialType>", maxHeight("300", "\xC2\xB5m")),
         0.3f, L"Measured maximum depth could not be inferred from filename sample_h assume default value of 0.3 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import run;
        // The heights 1 and 2 are scaled so that the largest equals the depth. With 0.25 mm they
        // are stored as 0.125 and 0.25, so the ratio between them is kept.
        writeTexture(run.package / c.file, 2, 1, 1, 0.0f, {1.0f, 2.0f});
        if (!c.xml.empty()) writeFile(run.package / "pkg.xml", c.xml);
        ASSERT_TRUE(run.run()) << run.capture.dump();
        const axf::resource::Texture heights = run.image(axf::DisplacementHeight);
        ASSERT_EQ(heights.getValueCount(), 2u);
        EXPECT_FLOAT_EQ(heights.data()[0], c.largest / 2.0f);
        EXPECT_FLOAT_EQ(heights.data()[1], c.largest);
        EXPECT_TRUE(run.capture.has(L"info", L"Computed normalmap from height"));
        // Counts the line instead of just looking for it, so a message logged twice for one map
        // fails the test.
        EXPECT_TRUE(run.capture.count(c.line) == 1) << run.capture.dump();
    }
}

TEST(CustomerMaterialImporter, MaxHeightIsWrittenBackInItsUnit) {
    struct Case {
        const char* unit;
        const char* height;
        float written;
        const wchar_t* unitAfter;
    };
    // The height must read back as it was given, although the importer works in millimetres: 300
    // µm is 0.3 mm inside and 300 again in the file. Units are matched without regard to case and
    // keep their spelling, hence CM. An unknown unit such as inch leaves the number alone and is
    // replaced by mm.
    for (const Case& c : {Case{"\xC2\xB5m", "300", 300.0f, L"\u00B5m"}, Case{"CM", "0.02", 0.02f, L"CM"},
                          Case{"nm", "250000", 250000.0f, L"nm"}, Case{"inch", "0.4", 0.4f, L"mm"}}) {
        SCOPED_TRACE(c.unit);
        Import run;
        writeTexture(run.package / "pkg_d.tif", 1, 1, 3, 0.5f);
        writeFile(run.package / "pkg.xml", description("<MaterialType>Rubber</MaterialType>", maxHeight(c.height, c.unit)));
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_FLOAT_EQ(run.metadataFloat("Measurement/MaxHeight/Height"), c.written);
        EXPECT_EQ(run.metadataText("Measurement/MaxHeight/Unit"), c.unitAfter);
    }
}

TEST(CustomerMaterialImporter, MetadataParameters) {
    {
        SCOPED_TRACE("roughness 0.3");
        Import run;
        writeTexture(run.package / "pkg_d.tif", 2, 1, 3, 0.0f, {0.2f, 0.2f, 0.2f, 0.6f, 0.6f, 0.6f});
        writeFile(run.package / "pkg.xml", description("<MaterialType>Rubber</MaterialType>",
                                                       "<Tags><Roughness>0.3</Roughness></Tags>"));
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_EQ(run.texel(axf::SpecularLobes, 1), std::vector<float>{0.3f});
        // The expected grey is one minus the mean of the stored diffuse values, here 1 - (0.2 +
        // 0.6) / 2 = 0.6. The sum runs in double and is narrowed before the subtraction, because
        // the result is compared exactly and another order could differ in the last bit.
        const axf::resource::Texture diffuse = run.image(axf::DiffuseColor);
        double sum = 0;
        for (std::size_t i = 0; i < diffuse.getValueCount(); ++i) sum += diffuse.data()[i];
        const float grey = 1.0f - static_cast<float>(sum / static_cast<double>(diffuse.getValueCount()));
        EXPECT_EQ(run.texel(axf::SpecularColor, 3), (std::vector<float>{grey, grey, grey}));
        EXPECT_FLOAT_EQ(run.metadataFloat("Tags/Roughness"), 0.3f);
        EXPECT_FALSE(run.material()->getMetaDataEntry(run.importer->metaDataNodeName, false)->getNodeByPath("Tags/Coated"))
            << "nothing is created";
    }
    {
        SCOPED_TRACE("a diffuse map without a mean");
        Import run;
        // NaN pixels make the mean NaN. The roughness would otherwise lead to a specular estimate,
        // as in the block above, so the absent map comes from the mean alone.
        writeTexture(run.package / "pkg_d.tif", 2, 1, 3, NAN);
        writeFile(run.package / "pkg.xml", description("<MaterialType>Rubber</MaterialType>",
                                                       "<Tags><Roughness>0.3</Roughness></Tags>"));
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_FALSE(run.map(axf::SpecularColor)) << "no NaN estimate";
    }
    {
        SCOPED_TRACE("metallic lacquer");
        Import run;
        writeTexture(run.package / "pkg_d.tif", 1, 1, 3, 0.5f);
        // The visual material group is enough to choose the metallic setup: there are no tags, yet
        // the model and the Fresnel value differ from the defaults, and no clear coat is added.
        writeFile(run.package / "pkg.xml", description("<VisualMaterialGroup>vmg_Lacquer_METALLIC</VisualMaterialGroup>"));
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_EQ(run.model(), 23);
        EXPECT_EQ(run.texel(axf::Fresnel, 1), std::vector<float>{0.75f});
        EXPECT_FALSE(run.map(axf::ClearCoatIOR));
    }
    {
        SCOPED_TRACE("coated, with anisotropy");
        Import run;
        writeTexture(run.package / "pkg_d.tif", 1, 1, 3, 0.5f);
        writeFile(run.package / "pkg.xml",
                  description("<MaterialType>Rubber</MaterialType>",
                              "<Tags><Coated>1</Coated><Fresnel0>0.9</Fresnel0><Roughness>0.5</Roughness>"
                              "<Anisotropy>0.5</Anisotropy></Tags>"));
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_EQ(run.texel(axf::ClearCoatIOR, 1), std::vector<float>{1.4f});
        EXPECT_EQ(run.texel(axf::Fresnel, 1), std::vector<float>{0.25f}) << "Fresnel0 is not read when coated";
        EXPECT_EQ(run.model(), 27);
        // With anisotropy the lobe map holds two values. Roughness 0.5 stays the first, and
        // anisotropy 0.5 halves it to 0.25 for the second.
        EXPECT_EQ(run.texel(axf::SpecularLobes, 2), (std::vector<float>{0.5f, 0.25f}));
    }
}

// Reflectance at 45 degrees over 400-700 nm, one measurement per name.
void writeCxF(const fs::path& path, const std::vector<std::wstring>& names) {
    const auto writer = cxf::createCxFWriteAdaptor(cxf::CxFVersion::CxF3);
    ASSERT_NE(writer, nullptr);
    const auto meter = std::make_shared<m::SingleAngleDeviceDescription>(L"Meter", L"1", L"");
    const auto geometry = fixtures::spot(45, L"45");
    int id = 0;
    for (const std::wstring& name : names) {
        // The id is raised here, before the spectrum below uses it. The first measurement is
        // therefore called m0 and has a reflectance of 0.25 + 0.25 x 1 = 0.5, and the second is m1
        // with 0.75, so the two colours can be told apart.
        m::Measurement measurement(meter, L"m" + std::to_wstring(id++), name);
        measurement.addSample(ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::ReflectanceSample>(
            fixtures::flatSpectrum(31, 0.25f + 0.25f * static_cast<float>(id)),
            ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry.get()))));
        writer->addMeasurement(measurement);
    }
    fs::create_directories(path.parent_path());
    writer->writeFile(path.wstring());
}

TEST(CustomerMaterialImporter, TheCxFColourIsStoredAndFitted) {
    Import run;
    // The matching colour comes second on purpose: an importer that simply took the first one
    // would store "other" and fail the checks below.
    writeCxF(run.package / "colours.cxf", {L"other", L"pkg"});
    ASSERT_TRUE(run.run()) << run.capture.dump();
    EXPECT_TRUE(run.capture.has(L"warning", L"Multiple colors found"));
    axf::AxFResourceCollectionNode* resources = run.material()->findResourcesNode();
    ASSERT_NE(resources, nullptr);
    EXPECT_NE(resources->getChild("pkg"), nullptr) << "the colour named like the material";
    EXPECT_EQ(resources->getChild("other"), nullptr);
    EXPECT_EQ(run.model(), 45) << "the fit's GGX model, not the formula's";

    Import broken;
    writeFile(broken.package / "colours.cxf", "<CxF><unclosed");
    // The unreadable CxF file costs only its colour. The diffuse map carries the import, and the
    // model is 8, as in the test with just a normal map, instead of the fitted 45.
    writeTexture(broken.package / "pkg_d.tif", 1, 1, 3, 0.5f);
    ASSERT_TRUE(broken.run()) << broken.capture.dump();
    EXPECT_TRUE(broken.capture.has(L"warning", L"Failed to open CxF file " + (broken.package / "colours.cxf").wstring()))
        << broken.capture.dump();
    EXPECT_EQ(broken.model(), 8);
}

TEST(CustomerMaterialImporter, HostileFilesAreSkipped) {
    Import run;
    writeTexture(run.package / "good_d.tif", 4, 4, 3, 0.5f);
    const fs::path good = run.package / "good_d.tif";
    std::ifstream in(good, std::ios::binary);
    // The finished picture is read back so that cut_s.tif can be its first third: a real header
    // with the rest of the data gone.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writeFile(run.package / "cut_s.tif", bytes.substr(0, bytes.size() / 3));
    writeFile(run.package / "noise_n.tif", std::string(300, '\x5a'));
    // Claims 2^60 pixels in a file of 138 bytes, so the load has to fail at the allocation or
    // earlier. The sanitizer option at the top exists for such requests.
    writeFile(run.package / "huge_h.tif", handMadeTiff(1u << 30, 1u << 30, 16));
    writeFile(run.package / "empty_ccn.tif", handMadeTiff(0, 0, 16));
    // Overwrites the four pixels at offset 122, the data offset computed in handMadeTiff, with
    // zeros. This file loads well, but its largest height is 0 and nothing can be scaled by that,
    // so it gets a warning where the others get an error.
    writeFile(run.package / "zeros_h.tif", handMadeTiff(2, 2, 4).replace(8 + 2 + 9 * 12 + 4, 4, std::string(4, '\0')));
    writeFile(run.package / "pkg.xml", description("<MaterialType>Rubber</MaterialType>",
                                                   maxHeight("nan", "mm") + "<Tags><Roughness>nan</Roughness></Tags>"));
    ASSERT_TRUE(run.run()) << run.capture.dump();
    for (const char* name : {"cut_s.tif", "noise_n.tif", "huge_h.tif", "empty_ccn.tif"}) {
        EXPECT_TRUE(run.capture.has(L"error", L"Failed to load texture file " + (run.package / name).wstring()))
            << name << "\n" << run.capture.dump();
    }
    EXPECT_TRUE(run.capture.has(L"warning", L"Height map " + (run.package / "zeros_h.tif").wstring() +
                                                L" has no positive largest value and is not scaled"))
        << run.capture.dump();
    EXPECT_TRUE(run.capture.has(L"warning", L"Metadata value Tags/Roughness is not a finite number and is ignored"));
    EXPECT_TRUE(run.capture.has(L"warning",
                                L"Metadata value Measurement/MaxHeight/Height is not a finite number and is ignored"));
    // The ignored roughness leaves the default of 1, the same value as in a package without
    // metadata.
    EXPECT_EQ(run.texel(axf::SpecularLobes, 1), std::vector<float>{1.0f});
    EXPECT_TRUE(run.map(axf::DiffuseColor));
}

// A package of two children, each with a diffuse map of its own.
void writeMultiMaterial(const fs::path& package) {
    // The TUGOX values, the subfolder names and the names of the child materials in the file are
    // the same strings, M1 and M2. The tests rely on this when they look up children and their
    // source paths.
    writeFile(package / "pkg.xml", description("<MultiMaterial><Material><TUGOX>M1</TUGOX></Material>"
                                               "<Material><TUGOX>M2</TUGOX></Material></MultiMaterial>"));
    writeTexture(package / "M1" / "m1_d.tif", 2, 2, 3, 0.2f);
    writeTexture(package / "M2" / "m2_d.tif", 2, 2, 3, 0.8f);
}

TEST(CustomerChildMaterials, TwoChildrenUnderALayeredRepresentation) {
    Import run;
    writeMultiMaterial(run.package);
    // Run with the preview on, because the check of the preview image further down needs one to be
    // rendered.
    ASSERT_TRUE(run.run(true)) << run.capture.dump();
    EXPECT_TRUE(run.capture.has(L"info", L"START: IMPORTING CHILD MATERIALS"));
    EXPECT_TRUE(run.capture.has(L"info", L"END: IMPORTING CHILD MATERIALS"));

    axf::AxFMaterialNode* package = run.material();
    auto* layered = dynamic_cast<axf::AxFLayeredNode*>(package->getRepresentationByIndex(0));
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->getName(), "0");
    EXPECT_EQ(layered->typeName(), "com.orvane.Layered");
    EXPECT_EQ(layered->getVersion(), axf::getRequiredVersion(layered));
    axf::AxFRepresentationEnumerationNode* operands = layered->getOperandsNode();
    ASSERT_NE(operands, nullptr);
    ASSERT_EQ(operands->getChildCount(), 2u);
    for (const char* child : {"M1", "M2"}) {
        SCOPED_TRACE(child);
        axf::AxFMaterialNode* childMaterial = run.material(child);
        ASSERT_NE(childMaterial, nullptr);
        // The lookup nodes are named by position, the materials by their own name. The std::string
        // makes this a comparison of text; two plain char pointers would be compared by address.
        auto* lookup = operands->getChild<axf::AxFRepresentationLookupNode>(child == std::string("M1") ? "0" : "1");
        ASSERT_NE(lookup, nullptr);
        // The operand refers to the child's own first representation node, so the layered material
        // points at its children and holds no copy of them.
        EXPECT_EQ(lookup->getDestination(), childMaterial->getRepresentationByIndex(0));
        std::wstring absolute, relative;
        ASSERT_TRUE(childMaterial->readWString("RawSourcePathAbsolute", absolute));
        EXPECT_EQ(absolute, (run.package / child).wstring());
        ASSERT_TRUE(childMaterial->readWString("RawSourcePathRelative", relative));
        EXPECT_EQ(relative, relativePath(L"", absolute, fs::current_path().wstring()));
    }
    std::string defaultItem;
    ASSERT_TRUE(run.file->getMaterialsNode(false)->readString("DefaultItemName", defaultItem));
    // The children are in the same collection, but the package has to be the default item.
    EXPECT_EQ(defaultItem, "pkg");

    // The preview was rendered through the layered decoder, which loads again from the file.
    EXPECT_NE(layered->getDefaultPreviewImage(0), nullptr);
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    const auto decoder = decode::createCPUDecoder(decode::CPUDecoderRegistry::instance(), layered,
                                                  axf::resource::ColorSpec::sRgbE(), origin, nullptr);
    ASSERT_NE(decoder, nullptr);
    const auto* layeredDecoder = dynamic_cast<const decode::LayeredCPU*>(decoder.get());
    ASSERT_NE(layeredDecoder, nullptr);
    EXPECT_EQ(layeredDecoder->getOperandCount(), 2u);
}

TEST(CustomerChildMaterials, ExistingChildrenAreSkippedAndNoneLeavesNoLayeredNode) {
    {
        Import run;
        writeMultiMaterial(run.package);
        run.file = std::make_unique<axf::AxFFile>((run.folder / "out.axf").wstring(), true, false, false);
        // Occupies the name M1 before the import, so creating that child fails while M2 goes
        // through.
        run.file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("M1", false);
        ASSERT_TRUE(run.run()) << run.capture.dump();
        EXPECT_TRUE(run.capture.has(L"error", L"Creation of child material M1 in axf file failed"));
        auto* layered = dynamic_cast<axf::AxFLayeredNode*>(run.material()->getRepresentationByIndex(0));
        ASSERT_NE(layered, nullptr);
        ASSERT_EQ(layered->getOperandsNode()->getChildCount(), 1u);
        // M2 is the second child but gets the lookup name 0: numbering counts the children that
        // were imported, not their place in the package.
        EXPECT_EQ(layered->getOperandsNode()->getChild<axf::AxFRepresentationLookupNode>("0")->getDestination(),
                  run.material("M2")->getRepresentationByIndex(0));
        EXPECT_EQ(run.material("M1")->findRepresentationsNode(), nullptr) << "the existing node is left alone";
    }
    {
        Import run;
        writeMultiMaterial(run.package);
        run.file = std::make_unique<axf::AxFFile>((run.folder / "out.axf").wstring(), true, false, false);
        for (const char* name : {"M1", "M2"})
            run.file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>(name, false);
        EXPECT_FALSE(run.run()) << run.capture.dump();
        EXPECT_TRUE(run.capture.has(L"error", L"No child material of pkg could be imported")) << run.capture.dump();
        EXPECT_EQ(run.material(), nullptr) << "a failed import writes no material";
    }
    {
        // The Layered node's name is taken: nothing of the children is imported.
        Import run;
        writeMultiMaterial(run.package);
        // The steps of run() are done by hand up to the validation, because the material node must
        // exist and hold a representation before importRepresentation is called on it.
        run.importer = std::make_unique<Importer>(L"pkg", codes());
        run.importer->package.scan(run.package.wstring(), "pkg", *run.importer);
        ASSERT_TRUE(validatePackage(*run.importer, run.importer->package, run.importer->children));
        run.file = std::make_unique<axf::AxFFile>((run.folder / "out.axf").wstring(), true, false, false);
        auto* material = run.file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("pkg", false);
        // In an empty node the layered representation is called 0, as the first test of this group
        // shows. With one representation present its name would be 1, so this node takes exactly
        // that name.
        material->getRepresentationsNode(true)->createChild<axf::AxFDfmfNode>("1", false);
        EXPECT_FALSE(run.importer->importRepresentation(material, nullptr, nullptr));
        EXPECT_TRUE(run.capture.has(L"error", L"Creation of the layered representation of pkg failed"));
        EXPECT_EQ(run.material("M1"), nullptr);
    }
}

// An importer whose named children fail: the SVBRDF write of some is refused (a coat of a
// transmission model that no coating layer takes), the resources of others cannot be collected.
class FailingChildren : public Importer {
public:
    FailingChildren(std::set<std::string> refusedWrites, std::set<std::string> throwingCollections)
        : Importer(L"pkg", codes()), refused(std::move(refusedWrites)), throwing(std::move(throwingCollections)) {}
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override {
        // Throws before the base class collects anything, so the child's material node exists at
        // that moment but has no resources from this call.
        if (throwing.count(material->getName()) != 0) throw std::runtime_error("disk full");
        const bool collected = Importer::collectResources(material, filter, progress);
        if (refused.count(material->getName()) != 0) {
            // Set after the base call, so that collecting the resources cannot overwrite it. The
            // collection itself reports success, and the failure comes later, when the SVBRDF is
            // written.
            svbrdf.hasCoating = true;
            svbrdf.coatingTransmissionModel.assign(brdf::ETransmissionModelBase::GGX);
        }
        return collected;
    }
    // Both sets hold names of material nodes. The package's own name is in neither of them in
    // these tests, so its own collection works normally.
    std::set<std::string> refused, throwing;
};

TEST(CustomerChildMaterials, AFailedImportLeavesNoChildAndNoDefaultItem) {
    const auto materialNames = [](Import& run) { return run.file->getMaterialsNode(false)->getChildNames("", false); };
    for (const bool earlierDefault : {false, true}) {
        SCOPED_TRACE(earlierDefault ? "the collection had a default item" : "the collection had none");
        // The material "earlier" is there in both rounds, so a clean-up that removed too much
        // would be noticed as well as one that removed too little.
        const auto prepare = [&](Import& run) {
            writeMultiMaterial(run.package);
            run.file = std::make_unique<axf::AxFFile>((run.folder / "out.axf").wstring(), true, false, false);
            axf::AxFMaterialCollectionNode* materials = run.file->getMaterialsNode(true);
            materials->createChild<axf::AxFMaterialNode>("earlier", false);
            if (earlierDefault) materials->writeStringDataset("DefaultItemName", std::string("earlier"));
        };
        const auto expectAsBefore = [&](Import& run) {
            EXPECT_EQ(materialNames(run), std::vector<std::string>{"earlier"});
            std::string defaultItem;
            // readString reports whether the dataset exists. Without an earlier default it must
            // still be absent after the failure, not merely empty.
            EXPECT_EQ(run.file->getMaterialsNode(false)->readString("DefaultItemName", defaultItem), earlierDefault);
            if (earlierDefault) {
                EXPECT_EQ(defaultItem, "earlier");
            }
        };
        {
            // Every child's SVBRDF write is refused: M1 and M2 were made and are taken back.
            Import run;
            prepare(run);
            run.importer = std::make_unique<FailingChildren>(std::set<std::string>{"M1", "M2"}, std::set<std::string>{});
            EXPECT_FALSE(run.run()) << run.capture.dump();
            EXPECT_TRUE(run.capture.has(L"error", L"Importing of child representation failed"));
            expectAsBefore(run);
        }
        {
            // M1 is imported whole, then M2's collection throws.
            Import run;
            prepare(run);
            run.importer = std::make_unique<FailingChildren>(std::set<std::string>{}, std::set<std::string>{"M2"});
            // The exception passes through run() to the test, so the clean-up has to work during
            // unwinding as well. M1 was already complete and must go too.
            EXPECT_THROW(run.run(), std::runtime_error);
            expectAsBefore(run);
        }
        {
            // Only M2 fails: the package is imported over M1, and M2 leaves no material behind.
            Import run;
            prepare(run);
            run.importer = std::make_unique<FailingChildren>(std::set<std::string>{"M2"}, std::set<std::string>{});
            ASSERT_TRUE(run.run()) << run.capture.dump();
            // The names come back in byte order, not in order of creation: the capital M sorts
            // before the small letters, although "earlier" was made first.
            EXPECT_EQ(materialNames(run), (std::vector<std::string>{"M1", "earlier", "pkg"}));
            auto* layered = dynamic_cast<axf::AxFLayeredNode*>(run.material()->getRepresentationByIndex(0));
            ASSERT_NE(layered, nullptr);
            EXPECT_EQ(layered->getOperandsNode()->getChildCount(), 1u);
            // A successful import replaces the default item, whether or not there was one before.
            EXPECT_EQ(run.file->getMaterialsNode(false)->readStringOr("DefaultItemName", ""), "pkg");
        }
    }
}

TEST(CustomerChildMaterials, APackageGivenRelativeToTheWorkingFolder) {
    Import run;
    writeTexture(run.package / "pkg_d.tif", 1, 1, 3, 0.5f);
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so other tests would see the change. Until
    // it is restored below, results go into local variables and no ASSERT is used that could leave
    // the test early.
    ASSERT_EQ(::chdir(run.folder.path().c_str()), 0);
    const bool imported = run.run(false, L"pkg");
    std::wstring absolute, relative;
    if (imported) {
        run.material()->readWString("RawSourcePathAbsolute", absolute);
        run.material()->readWString("RawSourcePathRelative", relative);
    }
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_TRUE(imported) << run.capture.dump();
    // The path is stored as it was given, without being resolved against the working folder, so
    // both entries read pkg here. With an absolute folder, as in the other tests, they differ.
    EXPECT_EQ(absolute, L"pkg");
    EXPECT_EQ(relative, L"pkg");
}

}  // namespace
}  // namespace KORVELT::import
