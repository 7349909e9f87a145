// The built-in metadata definitions (what they declare, not how they are laid out), the
// material name of a header, the checked setting of a field, and whole headers imported into a
// real AxF file: metadata, example spectra, device spec, processing info, the system and input
// colour specs, the pixel size, the errors, the untouched process locale and the file as an
// independent HDF5 reader sees it.
#include "processing/metadata/measurement_xml_import.h"

#include <hdf5.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/metadata/xml_logger.h"
#include "processing/metadata/xml_metadata_definition.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::xml {
namespace {

// The tests go from the built-in definitions and single helpers to whole headers passed through
// importMeasurementXml. Small functions assemble the header text, and ImportFixture holds the
// writable AxF file together with the outputs of an import: the processing-info path, the input
// colour specs and the pixel size. Each import overwrites these outputs, so a test checks them
// before it imports again. Table tests call reopen() where a row must not see what an earlier one
// stored. Where the file is read from outside, through HDF5 or Python, it is closed first, which
// invalidates the node pointers taken from it.
std::string builtInAsUtf8() {
    std::string text;
    for (const char16_t* c = builtInMetaDataDefinitions(); *c != 0; ++c) text += static_cast<char>(*c);
    return text;  // the text is ASCII apart from its byte-order mark
}

TEST(BuiltInMetaDataDefinitions, DeclareTheSetAndItsProperties) {
    EXPECT_EQ(builtInMetaDataDefinitions()[0], u'\uFEFF');
    AxFXmlMetaDataDefinition set;
    // The byte-order mark is one character after the narrowing, so substr(1) removes it and
    // positions found in the full text move down by one. The encoding named in the text must
    // become utf-8, because the parser now receives single bytes.
    ASSERT_TRUE(set.parse(builtInAsUtf8().substr(1).replace(builtInAsUtf8().find("utf-16") - 1, 6, "utf-8")));
    EXPECT_EQ(set.identifier, L"Orvane");
    EXPECT_EQ(set.displayName, L"Orvane");
    EXPECT_EQ(set.version, L"1.03");
    EXPECT_EQ(set.axfNode, "com.orvane");
    // The id under which an entry is looked up and the property name stored in the file can
    // differ: CreationTimeStamp is stored as TimeStamp, and MaterialID as MaterialId.
    struct Case {
        const wchar_t* id;
        const char* group;
        const wchar_t* property;
    };
    const Case cases[] = {
        {L"MaterialVendor", "MaterialIdentification", L"MaterialVendor"},
        {L"MaterialID", "MaterialIdentification", L"MaterialId"},
        {L"MaterialType", "MaterialIdentification", L"Type"},
        {L"CreationTimeStamp", "MaterialIdentification", L"TimeStamp"},
        {L"CreationPlace", "MaterialIdentification", L"Place"},
        {L"MaterialPartNumber", "MaterialIdentification", L"MaterialPartNumber"},
        {L"DeviceSDKVersion", "MeasuringDevice", L"DeviceSDKVersion"},
        {L"EncoderVersion", "ProcessingSoftware", L"EncoderVersion"},
        {L"ProcessingMaterialClass", "ProcessingOptions", L"ProcessingMaterialClass"},
        {L"ProcessingSampleThickness", "ProcessingOptions", L"ProcessingSampleThickness"},
        {L"ProcessingAxFCompatibility", "ProcessingOptions", L"ProcessingAxFCompatibility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const axf::AxFDocEntry* entry = set.getEntry(c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getPath(), std::string("/com.orvane/") + c.group);
        EXPECT_EQ(set.getPropertyName(c.id), c.property);
    }
    // The table above covers a part of the entries; this total notices one that is added or lost.
    EXPECT_EQ(set.entries.size(), 33u);
    const axf::AxFDocEntry* vendor = set.getEntry(L"MaterialVendor");
    // The vendor already has a value in the definitions, which is why an imported header without a
    // vendor entry still yields one in HeaderIntoANewFile.
    EXPECT_EQ(vendor->getValue(L"MaterialVendor"), axf::AxFDocValue(std::wstring(L"Orvane")));
    EXPECT_EQ(set.getEntry(L"ProcessingSampleThickness")->comment, L"The thickness of the material sample in mm");
    EXPECT_EQ(set.document->root->findByPath("com.orvane/XMLVersion"), nullptr);
}

TEST(BuiltInMetaDataDefinitions, LoadAndSetFieldsChecked) {
    const boost::shared_ptr<axf::AxFDocument> document = loadBuiltInMetaDataDefinitions();
    // The cast gives null for a missing child as well as for one of another type, so the single
    // check below covers both.
    auto* root = dynamic_cast<axf::AxFDocEntry*>(document->root->findChild("com.orvane"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findByPath("MeasuringDevice"), nullptr);

    const utils::test::LogCapture log(((void)logger(), L"Xml"));
    EXPECT_TRUE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2024-01-02T03:04:05"));
    // Setting the same value again is accepted and logs nothing; the check concerns a differing
    // value.
    EXPECT_TRUE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2024-01-02T03:04:05"));
    EXPECT_EQ(root->findByPath("MaterialIdentification")->getValue(L"TimeStamp"),
              axf::AxFDocValue(std::wstring(L"2024-01-02T03:04:05")));
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // The field now holds the 2024 date, so another date is refused with an error in the log and a
    // false result, without an exception.
    EXPECT_FALSE(setMetaDataChecked(root, "MaterialIdentification", L"TimeStamp", L"2025-01-01T00:00:00"));
    EXPECT_TRUE(log.has(L"error", L"xml import aborted: timestamps do not match")) << log.dump();
    // An unknown node name is reported in the same way, by a false result and a log entry.
    EXPECT_FALSE(setMetaDataChecked(root, "Nowhere", L"Owner", L"x"));
    EXPECT_TRUE(log.has(L"error", L"MetaData-Node Nowhere not found")) << log.dump();
}

TEST(MaterialNameFromXml, FirstNameEntryIgnoringCase) {
    struct Case {
        const char* xml;
        const char* name;
    };
    // NAME comes before Name, so M1 is returned: here the first match wins, while for the metadata
    // fields the later of two entries wins. A slash would separate node names in a path, so it is
    // replaced by its code point in angle brackets.
    const Case cases[] = {
        {R"(<h><meta><entry name="Owner" value="o"/><entry name="NAME" value="M1"/><entry name="Name" value="M2"/></meta></h>)",
         "M1"},
        {R"(<h><meta><entry name="Owner" value="o"/></meta></h>)", ""},
        {R"(<h/>)", ""},
        {R"(<h><meta><entry name="name" value="a/b"/></meta></h>)", "a<U+002F>b"},
    };
    for (const Case& c : cases) EXPECT_EQ(materialNameFromXml(c.xml), c.name) << c.xml;
}

// The calibration alone, for tests that build their own camera element with further parts before
// or after it.
constexpr const char* kCalib =
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d>";
// A complete camera with a width of 4096 and no height. It is enough for an import to succeed, and
// since no lights are given it also supplies the LED.
constexpr const char* kDefaultCamera =
    "<cameras><camera id=\"0\"><physical><setting name=\"SensorWidth\" value=\"4096\"/></physical>"
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d></camera></cameras>";
// Expected for both axes when a header gives neither a pixel size nor target corners.
constexpr float kDefaultPixelSize = 0.1025390625f;

// The value is pasted without escaping, so it must not contain quotes or markup characters.
std::string entry(const char* name, const char* value) {
    return std::string("<entry name=\"") + name + "\" value=\"" + value + "\"/>";
}
// The zoom of 9 matches the zoom in kCalib and kDefaultCamera.
std::string header(const std::string& meta, const std::string& body) {
    return "<header zoom=\"9\"><meta>" + meta + "</meta>" + body + "</header>";
}
// `rows` responses over four wavelengths and a flat light.
std::string colourData(int rows) {
    // The number of rows becomes the channel count of the system colour spec. The rows differ in
    // their first value: for i = 1 the text is "2 1 0.5 0.25" on channel 1.
    std::string text = "<spectralresp><wavelengths>400 500 600 700</wavelengths>";
    for (int i = 0; i < rows; ++i)
        text += "<response channel=\"" + std::to_string(i) + "\">" + std::to_string(i + 1) + " 1 0.5 0.25</response>";
    return text + "</spectralresp><lightspectrum><wavelengths>400 500 600 700</wavelengths>"
                  "<spectrum>1 1 1 1</spectrum></lightspectrum>";
}
// Three wavelengths are fixed here, so a matching spectrum element holds three values.
std::string spectra(const char* rows) {
    return std::string("<spectra><wavelengths>400 500 600</wavelengths>") + rows + "</spectra>";
}
// The date ends up both in the TimeStamp field and in the device name, and the unit CM is stored
// as 10 mm.
const std::string kM1 = header(entry("Name", "M1") + entry("MeasDate", "2024-01-02T03:04:05") + entry("3DUnit", "CM"),
                               kDefaultCamera);

// The path needs the folder and the file needs the path, so the order of these members matters.
// The pixel size starts at -1, so an import that leaves it alone cannot pass for one that sets it.
struct ImportFixture : ::testing::Test {
    ov::test::TempFolder folder;
    std::string path = (folder / "import.axf").string();
    std::unique_ptr<axf::AxFFile> file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
    std::string procInfoPath;
    InputColorSpecs specs;
    float pixelSize[2] = {-1, -1};
    std::string localeBefore;

    void SetUp() override {
        ASSERT_TRUE(file->isOpen());
        (void)logger();
        // The text is copied because a later setlocale call may overwrite the string behind the
        // returned pointer. With nullptr the call only queries. logger() has run before, so its
        // set-up is outside the comparison.
        localeBefore = std::setlocale(LC_ALL, nullptr);
    }
    // This runs after each test of the fixture, also after one that ended early at an ASSERT, so
    // each import here is checked for a changed locale.
    void TearDown() override { EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore) << "the import set a locale"; }
    // A device part that differs from the stored one within the same second finds no free name:
    // table rows start from an empty file.
    void reopen() {
        // The old file must be closed before the new one is constructed on the same path; a plain
        // assignment would construct the new one first. Node pointers taken earlier are invalid
        // afterwards.
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
        ASSERT_TRUE(file->isOpen());
    }
    // A material name that is not empty takes precedence over the Name entry of the header. The
    // outputs go to the members of the fixture.
    bool import(const std::string& xml, const std::string& material = "", bool adapt = true, bool custom = false) {
        return importMeasurementXml(xml, file.get(), material, procInfoPath, &specs, adapt, pixelSize, custom);
    }
    // The materials node is requested without creating it and then dereferenced, so an import must
    // have stored a material before this is called.
    axf::AxFMaterialNode* material(const std::string& name) { return file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>(name); }
    axf::AxFBaseNode* devices() { return file->getDeviceSpecsNode(false); }
};

float readFloat(axf::AxFBaseNode* node, const std::string& name) {
    // The start value keeps the result defined when the read fails, which is recorded without
    // ending the test.
    float v = -1;
    EXPECT_TRUE(node->readDataset(name, &v, 1, axf::nativeTypeId(axf::NativeType::float32))) << name;
    return v;
}

TEST_F(ImportFixture, HeaderIntoANewFile) {
    const utils::test::LogCapture log(L"Xml");
    ASSERT_TRUE(import(kM1));
    axf::AxFMaterialNode* m1 = material("M1");
    ASSERT_NE(m1, nullptr);
    auto* identification = m1->getMetaDataNode(false)->getChild("com.orvane")->getChild("MaterialIdentification");
    ASSERT_NE(identification, nullptr);
    EXPECT_EQ(identification->readWStringOr("TimeStamp", L""), L"2024-01-02T03:04:05");
    // The header has no vendor entry; the value comes from the built-in definitions.
    EXPECT_EQ(identification->readWStringOr("MaterialVendor", L""), L"Orvane");

    ASSERT_EQ(devices()->getChildCount(), 1u);
    // The measurement date is appended to the base name with an underscore, and each colon is
    // written as <U+003A>.
    const std::string deviceName = "VYR_0.1_2024-01-02T03<U+003A>04<U+003A>05";
    auto* device = devices()->getChild<axf::AxFVyrDeviceSpecNode>(deviceName);
    ASSERT_NE(device, nullptr) << devices()->getChildNameByIndex(0, false);
    // The manufacturer is spelled with a capital V, unlike the vendor above; both comparisons are
    // exact.
    EXPECT_EQ(device->readWStringOr("Manufacturer", L""), L"OrVane");
    EXPECT_EQ(readFloat(device, "3DUnitMM"), 10.0f);
    // The header names no lights, so the single LED stands for camera 0 and carries its id.
    ASSERT_EQ(device->getLEDsNode(false)->getChildCount(), 1u);
    std::int32_t ledId = -1;
    ASSERT_TRUE(device->getLEDsNode(false)->getChild("0")->readDataset("Id", &ledId, 1,
                                                                       axf::nativeTypeId(axf::NativeType::int32)));
    EXPECT_EQ(ledId, 0);

    // The path starts with a placeholder for the material instead of the material's own path, and
    // the info node has the same name as the device it belongs to.
    EXPECT_EQ(procInfoPath, "$(MATERIAL)/com.orvane.ProcessingInfos/" + deviceName);
    auto* info = m1->getProcessingInfosNode(false)->getChild<axf::AxFProcessingInfoNode>(deviceName);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getDeviceSpec(), device);
    // The dataset is written when the header states a right-handed system; without an entry it is
    // absent instead of zero.
    EXPECT_FALSE(info->hasDataset("RightHanded"));
    EXPECT_FLOAT_EQ(pixelSize[0], kDefaultPixelSize);
    EXPECT_FLOAT_EQ(pixelSize[1], kDefaultPixelSize);
    EXPECT_TRUE(log.has(L"warning", L"Resolution could not be inferred from XML - use default values")) << log.dump();
    // The missing system spec is logged as an error, yet the import above returned true: the rest
    // of the header is stored without the link.
    EXPECT_TRUE(log.has(L"error", L"XML does not contain sufficient information to derive the system color spec. No "
                                  L"system color spec will be imported to the AxF file."))
        << log.dump();
    EXPECT_FALSE(info->hasDataset("SystemColorSpec"));
    // The specs are keyed by channel count, so sRGB,E is found under 3.
    ASSERT_EQ(specs.size(), 1u) << "sRGB,E alone without a system spec";
    EXPECT_EQ(specs.at(3)->getName(), "sRGB,E");

    ASSERT_TRUE(import(kM1)) << "the same header again";
    EXPECT_EQ(devices()->getChildCount(), 1u);
    // Only the start of the path is compared here; that the same node is reused is checked in
    // RepeatedImportsReuseTheProcessingInfo.
    EXPECT_EQ(procInfoPath.rfind("$(MATERIAL)/com.orvane.ProcessingInfos/", 0), 0u);

    // The check of a field looks at the fresh definitions only: another date overwrites.
    ASSERT_TRUE(import(header(entry("Name", "M1") + entry("MeasDate", "2025-06-07T08:09:10"), kDefaultCamera)));
    EXPECT_EQ(m1->getMetaDataNode(false)->getChild("com.orvane")->getChild("MaterialIdentification")
                  ->readWStringOr("TimeStamp", L""),
              L"2025-06-07T08:09:10");
}

// Every dataset below `group` of the closed file at `path`, read through the HDF5 C API: its
// path below the group, and its values as bytes (variable-length strings as their text).
std::map<std::string, std::string> datasetsBelow(const std::string& path, const std::string& group) {
    std::map<std::string, std::string> out;
    // The file is opened read-only by a second user of the library, so the AxFFile on this path
    // has to be closed before the call.
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    // A failed open is passed on as -1, so that no group is opened on an invalid handle and the
    // single check of root below reports both failures.
    const hid_t root = file < 0 ? -1 : H5Gopen2(file, group.c_str(), H5P_DEFAULT);
    // The lambda captures nothing because HDF5 takes a plain function pointer; the map reaches it
    // through the data argument.
    const auto visit = [](hid_t g, const char* name, const H5L_info_t*, void* data) -> herr_t {
        H5O_info_t info;
        // A negative result ends the visit and makes H5Lvisit fail, while 0 goes on to the next
        // link. Groups are passed over with 0, and their members are still visited.
        if (H5Oget_info_by_name2(g, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
        if (info.type != H5O_TYPE_DATASET) return 0;
        const hid_t set = H5Dopen2(g, name, H5P_DEFAULT);
        const hid_t type = H5Dget_type(set);
        const hid_t space = H5Dget_space(set);
        const auto points = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
        std::string bytes;
        herr_t status = 0;
        // Variable-length strings are read as pointers, and comparing those would compare
        // addresses. The texts are therefore copied out one by one.
        if (H5Tis_variable_str(type) > 0) {
            const hid_t text = H5Tcopy(H5T_C_S1);
            H5Tset_size(text, H5T_VARIABLE);
            std::vector<char*> strings(points, nullptr);
            status = H5Dread(set, text, H5S_ALL, H5S_ALL, H5P_DEFAULT, strings.data());
            // A null pointer counts as an empty text. The terminating zero keeps the borders
            // between strings: "ab","c" and "a","bc" give different bytes.
            for (const char* t : strings) bytes += std::string(t != nullptr ? t : "") + '\0';
            // HDF5 allocated these strings during the read, so they are handed back after copying
            // and while the dataspace is still open.
            if (status >= 0) H5Dvlen_reclaim(text, space, H5P_DEFAULT, strings.data());
            H5Tclose(text);
        } else {
            // The type stored in the file also serves as the memory type, so the bytes arrive
            // unconverted: a dataset of 12 points with 4 bytes each gives 48 bytes.
            bytes.resize(points * H5Tget_size(type));
            status = H5Dread(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Dclose(set);
        (*static_cast<std::map<std::string, std::string>*>(data))[name] = bytes;
        return status;
    };
    // A failure here does not stop the test, and the returned map is empty; the caller therefore
    // asserts that its first result holds something.
    EXPECT_GE(root, 0) << path << " " << group;
    if (root >= 0) {
        // H5Lvisit descends into subgroups and passes names relative to root, such as
        // "group/dataset", which become the keys of the map.
        EXPECT_GE(H5Lvisit(root, H5_INDEX_NAME, H5_ITER_INC, visit, &out), 0);
        H5Gclose(root);
    }
    // The handle is closed before returning, because the caller opens the same path again as an
    // AxFFile.
    if (file >= 0) H5Fclose(file);
    return out;
}

// One header imported again and again into one file: the stored processing info is reused,
// compared as the import completes the new one (links and flag included). A header whose
// processing part differs keeps its own, time-stamped node, and the stored one stays as it was.
TEST_F(ImportFixture, RepeatedImportsReuseTheProcessingInfo) {
    const std::string target = R"(<target3dpos><point x="0" y="0" z="0"/><point x="20" y="0" z="0"/>
      <point x="20" y="30" z="0"/><point x="0" y="30" z="0"/><param name="handedness" value="right"/></target3dpos>)";
    const std::string colour = header(entry("Name", "M1") + entry("colorspace", "sRGB,E"), colourData(3) + kDefaultCamera);
    const std::string rect = "<rect top=\"1\" left=\"2\" bottom=\"11\" right=\"22\" angle=\"0\" blendarea=\"0\"/>";
    // This differs from rect in the top value alone, 3 instead of 1. The device part of both
    // headers is the same, so one device and two infos are expected.
    const std::string otherRect = "<rect top=\"3\" left=\"2\" bottom=\"11\" right=\"22\" angle=\"0\" blendarea=\"0\"/>";
    struct Row {
        const char* what;
        std::vector<std::string> headers;  // imported back to back
        // The number of processing infos expected after the last header. It also selects the
        // checks below: 1 means reuse, more means that a second node was stored beside the first.
        std::size_t infos;
        bool rightHanded;
        bool systemSpec;
    };
    const Row rows[] = {
        {"M1 three times", {kM1, kM1, kM1}, 1, false, false},
        {"right-handed twice",
         {header(entry("Name", "M1") + entry("Handedness", "right"), target + kDefaultCamera),
          header(entry("Name", "M1") + entry("Handedness", "right"), target + kDefaultCamera)},
         1, true, false},
        {"system colour spec twice", {colour, colour}, 1, false, true},
        {"M1, then M1 with another rect", {header(entry("Name", "M1"), rect + kDefaultCamera),
                                           header(entry("Name", "M1"), otherRect + kDefaultCamera)},
         2, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row counts nodes, so it must not see those of the row before.
        reopen();
        std::vector<std::string> paths;
        std::map<std::string, std::string> firstDatasets;
        for (const std::string& xml : row.headers) {
            ASSERT_TRUE(import(xml));
            paths.push_back(procInfoPath);
            // This applies once, after the first import of a row that expects a second node,
            // because that node is later compared with what is read here.
            if (paths.size() == 1 && row.infos > 1) {
                // The first node as it was written, read apart from the store.
                const std::string name = procInfoPath.substr(procInfoPath.rfind('/') + 1);
                file.reset();
                firstDatasets = datasetsBelow(path, "/com.orvane.Materials/M1/com.orvane.ProcessingInfos/" + name);
                // The first argument is false here, so the existing content is kept for the second
                // import; reopen() passes true and starts afresh.
                file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, false, false);
                ASSERT_TRUE(file->isOpen());
                // Two empty maps would compare equal at the end, so the first one must hold
                // something.
                ASSERT_FALSE(firstDatasets.empty());
            }
        }
        // Repeated headers share one device in each row, also where the processing infos differ.
        ASSERT_EQ(devices()->getChildCount(), 1u);
        auto* device = devices()->getChild<axf::AxFVyrDeviceSpecNode>(devices()->getChildNameByIndex(0, false));
        axf::AxFBaseNode* infos = material("M1")->getProcessingInfosNode(false);
        ASSERT_EQ(infos->getChildCount(), row.infos);
        // The part after the last slash is the node name; the path itself begins with the
        // $(MATERIAL) placeholder, which is not a child of any node here.
        const std::string first = paths.front().substr(paths.front().rfind('/') + 1);
        auto* info = infos->getChild<axf::AxFProcessingInfoNode>(first);
        ASSERT_NE(info, nullptr) << paths.front();
        EXPECT_EQ(info->getDeviceSpec(), device);

        if (row.infos == 1) {
            // With reuse, every import of the row reports the path of the first node.
            for (const std::string& p : paths) EXPECT_EQ(p, paths.front());
            EXPECT_EQ(info->hasDataset("RightHanded"), row.rightHanded);
            if (row.rightHanded) {
                std::uint8_t right = 0;
                ASSERT_TRUE(info->readDataset("RightHanded", &right, 1, axf::nativeTypeId(axf::NativeType::uint8)));
                EXPECT_EQ(right, 1);
            }
            // Without a stored link the cast yields null, and the next line compares that with
            // what the row expects.
            auto* spec = dynamic_cast<axf::AxFColorSpecNode*>(info->followLink("SystemColorSpec", ""));
            EXPECT_EQ(spec != nullptr, row.systemSpec);
            if (spec != nullptr) {
                EXPECT_EQ(spec->getParent(), file->findColorSpecsNode());
                EXPECT_EQ(file->findColorSpecsNode()->getChildCount(), 1u) << "the stored spec is reused too";
            }
            continue;
        }
        ASSERT_EQ(paths.size(), 2u);
        const std::string second = paths[1].substr(paths[1].rfind('/') + 1);
        // The headers of this row have no date, so both infos would have the same name; the second
        // one is told apart by a suffix after an underscore.
        EXPECT_EQ(second.rfind(first + "_", 0), 0u) << second << ": time-stamped";
        ASSERT_NE(infos->getChild<axf::AxFProcessingInfoNode>(second), nullptr);
        // info, infos and device point into the file that is closed here and are not used after
        // this line.
        file.reset();
        // Names and bytes of the datasets must be the same as after the first import, so the
        // second import may not have touched the first node.
        EXPECT_EQ(datasetsBelow(path, "/com.orvane.Materials/M1/com.orvane.ProcessingInfos/" + first), firstDatasets);
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, false, false);
    }
}

TEST_F(ImportFixture, MaterialNameAndMetaEntries) {
    struct Case {
        std::string meta;
        const char* material;  // the caller's, may be empty
        const char* expected;
    };
    // Without a name on either side a fixed name is used. The slash in the second row is encoded,
    // and in the third the caller's name beats the header's.
    const Case cases[] = {
        {"", "", "UnnamedMaterial"},
        {entry("NAME", "a/b"), "", "a<U+002F>b"},
        {entry("Name", "ignored"), "Given", "Given"},
    };
    for (const Case& c : cases) {
        // The rows share one file without reopening: their camera is the same, so the device can
        // be reused while each row adds its own material.
        ASSERT_TRUE(import(header(c.meta, kDefaultCamera), c.material)) << c.expected;
        EXPECT_NE(material(c.expected), nullptr) << c.expected;
    }

    // The later of two entries that differ only in case wins, and handedness reaches the info.
    ASSERT_TRUE(import(header(entry("Owner", "first") + entry("owner", "second") + entry("Handedness", "RIGHT"),
                              kDefaultCamera),
                       "Owners"));
    auto* owners = material("Owners");
    EXPECT_EQ(owners->getMetaDataNode(false)->getChild("com.orvane")->getChild("MaterialIdentification")
                  ->readWStringOr("MaterialOwner", L""),
              L"second");
    // The info nodes are kept per material, so the plain name is still free here, although the
    // materials before used it too.
    auto* info = owners->getProcessingInfosNode(false)->getChild("VYR_0.1");
    ASSERT_NE(info, nullptr) << "no measurement date: VYR_0.1";
    std::uint8_t right = 0;
    ASSERT_TRUE(info->readDataset("RightHanded", &right, 1, axf::nativeTypeId(axf::NativeType::uint8)));
    // RIGHT in capitals is accepted, and the flag is stored as a single byte with the value 1.
    EXPECT_EQ(right, 1);
}

TEST_F(ImportFixture, CustomMetaData) {
    const utils::test::LogCapture log(L"Xml");
    // The last argument switches the custom fields on; each key of the meta part then becomes a
    // node below Custom, provided that it can be a node name.
    ASSERT_TRUE(import(header(entry("Site", "Lab 4") + entry("a/b", "x") + entry("Name", "M"), kDefaultCamera), "",
                       true, true));
    auto* custom = material("M")->getMetaDataNode(false)->getChild("com.orvane")->getChild("Custom");
    ASSERT_NE(custom, nullptr);
    // The key Site is stored in lower case, and so is Name further down.
    auto* site = custom->getChild("site");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->readWStringOr("XML2AXF.text", L""), L"Lab 4");
    EXPECT_EQ(site->getDatasetFlags("XML2AXF.text"), 3);
    // Three entries went in and two nodes come out, site and name, because a/b is refused. The
    // refusal is logged and the import still succeeds.
    EXPECT_EQ(custom->getChildCount(), 2u) << "a key with a separator is no node name";
    EXPECT_NE(custom->getChild("name"), nullptr) << "every other key, the material's name included";
    // The Custom node is created once and then shared by the fields.
    EXPECT_EQ(log.count(L"Custom metadata node created"), 1) << log.dump();
    EXPECT_TRUE(log.has(L"warning", L"Custom metadata field site created")) << log.dump();
    EXPECT_TRUE(log.has(L"error", L"Custom metadata field a/b does not have a valid name")) << log.dump();
    // The header has no 3DUnit entry, so no custom field may appear for it.
    EXPECT_FALSE(log.has(L"warning", L"Custom metadata field 3dunit created"));
}

TEST_F(ImportFixture, ExampleSpectra) {
    const std::string two = spectra("<spectrum>0.1 0.2 0.3</spectrum><spectrum>0.4 0.5 0.6</spectrum>");
    ASSERT_TRUE(import(header(entry("Name", "S"), two + kDefaultCamera)));
    axf::AxFBaseNode* stored = material("S")->findExampleSpectraNode();
    ASSERT_NE(stored, nullptr);
    std::vector<std::uint64_t> dims;
    ASSERT_TRUE(stored->getDatasetDims("Data", dims));
    // Two spectra by three wavelengths, with one row for each spectrum.
    EXPECT_EQ(dims, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(stored->getDatasetSize("Wavelengths"), 3u);
    // The material already holds these spectra; equal ones are accepted without an error.
    EXPECT_TRUE(import(header(entry("Name", "S"), two + kDefaultCamera))) << "equal spectra again";

    struct Case {
        const char* name;
        std::string spectra;
    };
    // The first row changes a single value, 0.6 to 0.7; the others change the shape. A spectra
    // element without a spectrum also counts as a mismatch.
    const Case mismatches[] = {
        {"other values", spectra("<spectrum>0.1 0.2 0.3</spectrum><spectrum>0.4 0.5 0.7</spectrum>")},
        {"more rows", spectra("<spectrum>1 2 3</spectrum><spectrum>4 5 6</spectrum><spectrum>7 8 9</spectrum>")},
        {"fewer wavelengths", "<spectra><wavelengths>400 500</wavelengths><spectrum>1 2</spectrum>"
                              "<spectrum>3 4</spectrum></spectra>"},
        {"no rows", spectra("")},
    };
    // There is no reopen() in this loop: each row has to meet the spectra that the first import
    // stored for material S.
    for (const Case& c : mismatches) {
        try {
            import(header(entry("Name", "S"), c.spectra + kDefaultCamera));
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "xml import aborted: material example spectra do not match") << c.name;
        }
    }
}

TEST_F(ImportFixture, PixelSizeThroughTheImport) {
    const std::string target = R"(<target3dpos><point x="0" y="0" z="0"/><point x="20" y="0" z="0"/>
      <point x="20" y="30" z="0"/><point x="0" y="30" z="0"/></target3dpos>)";
    struct Case {
        const char* name;
        std::string xml;
        float x;
        float y;
        bool defaulted;
    };
    // The pixel size comes out in millimetres: 0.05 cm becomes 0.5. The corners span 20 by 30 mm,
    // and divided by 2048 that gives 0.009765625 and 0.0146484375. If the header offers neither,
    // the default applies and a warning is logged.
    const Case cases[] = {
        {"nothing to infer from", header("", kDefaultCamera), kDefaultPixelSize, kDefaultPixelSize, true},
        {"pixelsize in cm", header(entry("3DUnit", "cm"), "<pixelsize width=\"0.05\" height=\"0.1\"/>" + std::string(kDefaultCamera)),
         0.5f, 1.0f, false},
        {"target corners in mm", header(entry("3DUnit", "mm"), target + kDefaultCamera), 20.0f / 2048, 30.0f / 2048,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        const utils::test::LogCapture log(L"Xml");
        // The values of the previous row are cleared, so a size that is not written cannot go
        // unnoticed.
        pixelSize[0] = pixelSize[1] = -1;
        ASSERT_TRUE(import(c.xml, c.name));
        EXPECT_FLOAT_EQ(pixelSize[0], c.x);
        EXPECT_FLOAT_EQ(pixelSize[1], c.y);
        // Both directions are checked: the warning must be there for the default and absent when
        // the size was derived.
        EXPECT_EQ(log.has(L"warning", L"Resolution could not be inferred from XML - use default values"), c.defaulted)
            << log.dump();
    }
    // Both outputs are optional and may be null.
    EXPECT_TRUE(importMeasurementXml(header("", kDefaultCamera), file.get(), "NoSize", procInfoPath, nullptr, true,
                                     nullptr, false))
        << "no pixel-size output, no input colour specs";
}

TEST_F(ImportFixture, SystemAndInputColorSpecs) {
    const utils::test::LogCapture log(L"Xml");
    ASSERT_TRUE(import(header(entry("Name", "C") + entry("colorspace", "sRGB,E"), colourData(3) + kDefaultCamera)));
    auto* info = dynamic_cast<axf::AxFBaseNode*>(material("C")->getProcessingInfosNode(false)->getChild("VYR_0.1"));
    ASSERT_NE(info, nullptr);
    // The processing info holds a link, not a copy. It is followed to the node, and the next check
    // shows that the spec lies in the file's common colour-spec node instead of the material.
    auto* stored = dynamic_cast<axf::AxFColorSpecNode*>(info->followLink("SystemColorSpec", ""));
    ASSERT_NE(stored, nullptr) << info->readStringOr("SystemColorSpec", "");
    EXPECT_EQ(stored->getParent(), file->findColorSpecsNode());
    const axf::resource::ColorSpecPtr read = axf::resource::ColorSpec::readFromNode(stored, false);
    ASSERT_NE(read, nullptr);
    // colourData(3) supplies three responses, hence three channels.
    EXPECT_EQ(read->getNumChannels(), 3u);
    // sRGB,E and the system spec both have three channels and the map has one place for each
    // count, so a single entry remains.
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs.at(3)->getName(), "sRGB,E") << "the first spec for a channel count wins";
    // The header has its own spectralresp element, so the average over the cameras is not needed.
    EXPECT_FALSE(log.has(L"info", L"Note: XML does not contain a global 'spectralresp' element. Using the average "
                                  L"spectral response from all cameras instead."));

    // The rows describe which spec ends up under which channel count. A system with six channels
    // fits beside sRGB,E, while one with three competes with it for the same key.
    struct Case {
        const char* name;
        std::string meta;
        int channels;
        std::vector<std::pair<std::size_t, std::string>> specs;  // channel count, name
        bool note;
        bool systemAdapted;  // for a row with the system spec
    };
    // No example spectra and no adaptation asked for: only a three-channel system is adapted.
    const Case cases[] = {
        {"six channels and sRGB", entry("colorspace", "sRGB,E"), 6, {{3, "sRGB,E"}, {6, "system"}}, false, false},
        {"spectral and the system", entry("spectral_colorspace", "spectral") + entry("colorspace", "ccRGB"), 6,
         {{6, "system"}, {31, "spectral"}}, false, false},
        {"the system first", entry("colorspace", "system"), 3, {{3, "system"}}, false, true},
        {"two of three primaries", entry("spectral_colorspace", "sRGB,E") + entry("colorspace", "XYZ,E"), 3,
         {{3, "sRGB,E"}}, true, false},
        {"defaults", "", 3, {{3, "sRGB,E"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        const utils::test::LogCapture caseLog(L"Xml");
        // The adaptation argument is false here, unlike in the import above, which is what the
        // systemAdapted column depends on.
        ASSERT_TRUE(import(header(c.meta, colourData(c.channels) + kDefaultCamera), c.name, false));
        // The map is the fixture's and reopen() does not clear it, so this size also shows that an
        // import replaces the earlier result: the row with the keys 6 and 31 is followed by one
        // with the key 3 alone.
        ASSERT_EQ(specs.size(), c.specs.size());
        for (const auto& [channels, name] : c.specs) {
            ASSERT_EQ(specs.count(channels), 1u) << channels;
            EXPECT_EQ(specs.at(channels)->getName(), name);
            EXPECT_EQ(specs.at(channels)->getNumChannels(), channels);
            // The check for a reconstruction basis concerns the system spec; in the row "the
            // system first" it has three channels and must have one, with six it must not.
            if (name == "system") {
                EXPECT_EQ(specs.at(channels)->hasReconstructionBasis(false), c.systemAdapted);
            }
        }
        // With sRGB,E as spectral_colorspace and XYZ,E as colorspace the first one is kept and the
        // note is logged; in the other rows it must be absent.
        EXPECT_EQ(caseLog.has(L"info", L"Note: Both XML color spaces, spectral_colorspace='sRGB,E' and "
                                       L"colorspace='XYZ,E', have the same number of primaries. Only the first "
                                       L"one of them is considered as default input color space."),
                  c.note)
            << caseLog.dump();
    }
}

TEST_F(ImportFixture, HeaderErrors) {
    // The camera element is left open so that a row can add parts after the calibration; such a
    // row closes camera and cameras itself.
    const std::string camera0 = "<cameras><camera id=\"0\">" + std::string(kCalib);
    struct Case {
        const char* name;
        std::string body;
        const char* message;
        // For these rows the type of the exception is checked and not its text, so their message
        // is null.
        bool outOfRange;
    };
    // The rows with a broken point and a broken corner have the full four elements, so that the
    // count is right and the content of the first one is what fails.
    const Case cases[] = {
        {"three whitequad points",
         "<whitequad><point>0 0 0</point><point>1 0 0</point><point>1 1 0</point></whitequad>",
         "Number of point elements in 'whitequad' not FOUR (4) in Xml-Header!", false},
        {"broken point", "<whitequad><point>1 2</point><point/><point/><point/></whitequad>", "Broken Vec3 in XML",
         false},
        {"broken corner",
         std::string(kDefaultCamera) +
             "<wbcorners><camera camera=\"0\"><corner>1 2</corner><corner>0,0</corner><corner>0,0</corner>"
             "<corner>0,0</corner></camera></wbcorners>",
         "Format of corner not understood: 1 2", false},
        {"camera without calib3d", "<cameras><camera id=\"0\"/></cameras>", "Camera 0: no 'calib3d' part", false},
        {"light spectrum without values",
         std::string(kDefaultCamera) + "<lightspectrum><wavelengths>400 500</wavelengths></lightspectrum>",
         "Inconsistency between wavelengths and values in common light spectrum of XML", false},
        {"light spectrum without wavelengths",
         std::string(kDefaultCamera) + "<lightspectrum><spectrum>1 1</spectrum></lightspectrum>",
         "Inconsistency between wavelengths and values in common light spectrum of XML", false},
        {"response curve row outside",
         camera0 + "<responsecurves><iso iso=\"1\"><channel c=\"5\" num_pvs=\"1\">1</channel></iso>"
                   "</responsecurves></camera></cameras>",
         nullptr, true},
        {"spectral response channel outside",
         camera0 + "<spectralresp><wavelengths>400</wavelengths><response channel=\"2\">1</response></spectralresp>"
                   "</camera></cameras>",
         nullptr, true},
        {"response curve longer than its text",
         camera0 + "<responsecurves><iso iso=\"1\"><channel c=\"0\" num_pvs=\"2147483647\">1</channel></iso>"
                   "</responsecurves></camera></cameras>",
         "response curve channel holds fewer values than num_pvs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row can throw after part of its nodes has been written, so the next one starts with an
        // empty file.
        reopen();
        try {
            import(header("", c.body), c.name);
            // std::out_of_range is a logic_error and not a runtime_error, so the handler below
            // would not catch it. Each handler also fails the row if the other kind was expected.
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range&) {
            EXPECT_TRUE(c.outOfRange);
        } catch (const std::runtime_error& e) {
            // A null message marks a row that should have thrown out_of_range; stopping here also
            // keeps the null pointer out of the string comparison.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
    }

    // The colour spaces are read last: the file holds everything else already.
    reopen();
    try {
        import(header(entry("colorspace", "Foo"), colourData(3) + kDefaultCamera), "Foo");
        ADD_FAILURE() << "no error for Foo";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unsupported color space \"Foo\"");
    }
    // The import threw, but material, processing info and colour specs were stored before that and
    // are not rolled back.
    EXPECT_NE(material("Foo")->getProcessingInfosNode(false)->getChild("VYR_0.1"), nullptr);
    EXPECT_NE(file->findColorSpecsNode(), nullptr);

    // Malformed XML is reported by an exception, unlike a file that is not open, which gives
    // false.
    EXPECT_THROW(import("<header><unclosed></header>"), std::runtime_error);
    // The shared parser's bound on entity text: one 2 MB entity, referenced 99 times.
    std::string references;
    // The 99 references to 2,000,000 characters would expand to 198,000,000, far beyond the bound
    // of 1,048,576; a single one already exceeds it.
    for (int i = 0; i < 99; ++i) references += "&big;";
    try {
        import("<!DOCTYPE header [<!ENTITY big \"" + std::string(2'000'000, 'x') + "\">]>" +
               header(entry("Name", "M1"), "<note>" + references + "</note>" + kDefaultCamera));
        ADD_FAILURE() << "no error for the entity file";
    } catch (const std::runtime_error& e) {
        // Only a part of the text is compared.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Entity references expand to more than 1048576 characters"));
    }
    const utils::test::LogCapture log(L"Xml");
    // A null file and, further down, a file that failed to open are handled alike: one log entry,
    // the result false and no exception.
    EXPECT_FALSE(importMeasurementXml(kM1, nullptr, "", procInfoPath, &specs, true, pixelSize, false));
    EXPECT_TRUE(log.has(L"error", L"AxF file not open - xml is not read.")) << log.dump();
    // The folder "missing" does not exist, so opening fails and the object stays closed.
    axf::AxFFile closed(ov::from_utf8((folder / "missing" / "x.axf").string()), false, true, false);
    ASSERT_FALSE(closed.isOpen());
    EXPECT_FALSE(importMeasurementXml(kM1, &closed, "", procInfoPath, &specs, true, pixelSize, false));
    // One entry from the null file and one from the closed file.
    EXPECT_EQ(log.count(L"AxF file not open - xml is not read."), 2) << log.dump();
}

// Qt sets the process locale; an import must leave whatever is set alone.
TEST_F(ImportFixture, ProcessLocaleIsLeftAlone) {
    // setlocale returns null and changes nothing when the locale is not installed, so the skip
    // leaves the process as it was.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string set = std::setlocale(LC_ALL, nullptr);
    EXPECT_TRUE(import(kM1));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), set);
    // The locale must also be unchanged when the import ends with an exception.
    EXPECT_THROW(import(header(entry("colorspace", "Foo"), colourData(3) + kDefaultCamera), "F"), std::runtime_error);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), set);
    // TearDown compares with the locale from SetUp, so the one set by this test has to be taken
    // back. The checks above use EXPECT, so this line is reached even if one of them fails.
    std::setlocale(LC_ALL, localeBefore.c_str());
}

TEST_F(ImportFixture, IndependentReaderSeesTheFile) {
    // The second corner is given as text and the others as attributes; both forms must end up in
    // the same 4 by 3 dataset.
    const std::string body = colourData(3) + R"(<target3dpos><point x="0" y="0" z="0"/><point>20 0 0</point>
      <point x="20" y="30" z="0"/><point x="0" y="30" z="0"/></target3dpos>
      <cameras><camera id="0"><roi left="1" top="2" width="3" height="4"/>)" + kCalib + "</camera></cameras>";
    ASSERT_TRUE(import(header(entry("Name", "M1"), body)));
    // The file must be closed before the Python process opens it by its path.
    file.reset();
    const std::string script = (folder / "check.py").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before it is run.
    std::ofstream(script) << R"(import sys, h5py
f = h5py.File(sys.argv[1], 'r')
info = f['com.orvane.Materials/M1/com.orvane.ProcessingInfos/VYR_0.1']
t = info['com.orvane.TargetPos3D']
assert t.shape == (4, 3) and t.dtype == 'float32', (t.shape, t.dtype)
cam = f['com.orvane.DeviceSpecs/VYR_0.1/com.orvane.Cameras/0']
assert cam['Roi'].dtype == 'int32' and list(cam['Roi'][()]) == [1, 2, 3, 4], cam['Roi'][()]
for name in ('Id', 'SensorWidth', 'Roi'):
    assert cam[name].attrs['axf.flags'] == 1, name
def text(d):
    v = d[()]
    return v.decode() if isinstance(v, bytes) else v
def attr(d, name):
    v = d.attrs[name]
    return v.decode() if isinstance(v, bytes) else str(v)
link = info['DeviceSpec']
assert text(link) == '$(DEVICESPECS)/VYR_0.1', text(link)
assert attr(link, 'axf.datatype') == 'link'
spec = text(info['SystemColorSpec'])
assert attr(info['SystemColorSpec'], 'axf.datatype') == 'link'
assert spec.startswith('$(COLORSPECS)/') or spec.startswith('/com.orvane.ColorSpecs/'), spec
name = spec.split('/')[-1]
assert attr(f['com.orvane.ColorSpecs/' + name], 'axf.type') == 'com.orvane.ColorSpec'
)";
    if (std::system("/usr/bin/python3 -c 'import h5py' 2>/dev/null") != 0) GTEST_SKIP() << "no h5py";
    // A failed assert in the script ends Python with a nonzero status, so 0 means that each check
    // in it passed.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
}

}  // namespace
}  // namespace KORVELT::xml
