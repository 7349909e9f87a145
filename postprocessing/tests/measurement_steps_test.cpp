// The measurement storage steps on real files: a CxF3 document read back by our reader and by
// Python's XML parser, and measurements added to AxF files made with the AxF store and read back
// with h5py; the order of what the steps report, and the exceptions that pass through them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "postprocessing/measurement_steps.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/cxf_file_check.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

namespace m = ov::measurement;
namespace Post = Libraries::Devices::Postprocessing;
using Libraries::Basics::Exceptions::AxFException;
using Libraries::Basics::Exceptions::FilesystemException;
using MeasurementPointer = std::shared_ptr<m::Measurement>;

// Three aspecular angles of a multi-angle instrument, 31 bands each.
MeasurementPointer multiAngleMeasurement(const std::wstring& name) {
    auto instrument = std::make_shared<m::MultiAngleDeviceDescription>(L"Vimsey", L"MA-5", L"9");
    auto measurement = std::make_shared<m::Measurement>(instrument, name + L"-id", name);
    // Each sample gets a level of its own, about 0.2, 0.3 and 0.4, which keeps the three spectra
    // apart.
    float level = 0.2f;
    for (const double aspecular : {15.0, 45.0, 110.0}) {
        // The angle goes into the label as a whole number: 15.0 gives "45as15".
        const auto geometry = m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates(
            {45, aspecular, std::nullopt}, fixtures::disc(12), L"45as" + std::to_wstring(int(aspecular)), {});
        measurement->addSample(m::ReflectanceSample::fromReflectanceFactor(fixtures::flatSpectrum(31, level),
                                                                           std::shared_ptr<const m::SpotGeometry>(
                                                                               geometry.get()))
                                   .get());
        level += 0.1f;
    }
    return measurement;
}

// A camera's 2 x 2 pixels: not one value per sample.
MeasurementPointer imageMeasurement() {
    auto instrument = std::make_shared<m::SingleAngleDeviceDescription>(L"Cam", L"1", L"");
    auto measurement = std::make_shared<m::Measurement>(instrument, L"img", L"Image");
    // The dimensions make 2 * 2 * 1 * 3 = 12 floats, the bound of the loop below. The last one
    // matches the three wavelengths passed with the factors.
    ov::Image<float> factors(ov::ImageDimensions(2, 2, 1, 3));
    for (int i = 0; i < 12; ++i) factors.data()[i] = 0.5f;
    measurement->addSample(m::ReflectanceSample::fromReflectanceFactor(std::move(factors), Eigen::Vector3f(400, 410, 420),
                                                                       fixtures::image(2, 2, 1, 1))
                               .get());
    return measurement;
}

// A sample kind that the AxF nodes do not store.
class OddSample : public m::Sample {
public:
    using m::Sample::Sample;
    // Copies the object as an OddSample, so that a clone keeps the kind the AxF nodes refuse.
    ov::not_null<std::shared_ptr<m::Sample>> clone() const override { return std::make_shared<OddSample>(*this); }
};

std::string utf8(const std::wstring& text) { return ov::to_utf8(text); }

// --- CxF

TEST(WriteMeasurementsToCxFFileStep, WritesCreatorVersionNameTagsAndMeasurementsInOrder) {
    TemporaryFolder folder;
    Post::WriteMeasurementsToCxFFileStep step;
    step.name = L"Panels";
    step.cxfFile = folder / "out.cxf";
    step.measurements = {multiAngleMeasurement(L"Panel A")};
    // Names are Latin-1 bytes: 0xE9 is "é".
    step.tags = {{"Customer", L"\u00d8rsted"}, {"Batch", L"7"}, {"Customer", L"again"}, {"Caf\xe9", L"x"}};
    RecordingListener listener;
    step.execute(ListenedProgress(listener));

    // Flattens the events to pairs of one type, so that a single comparison covers their order as
    // well as their content. Progress becomes text with six decimals on both sides, 0.5 for
    // instance "0.500000".
    std::vector<std::pair<Event::Kind, std::wstring>> reported;
    for (const Event& e : listener.events)
        reported.emplace_back(e.kind, e.kind == Event::Progress ? std::to_wstring(e.progress) : e.text);
    EXPECT_EQ(reported, (std::vector<std::pair<Event::Kind, std::wstring>>{
                            {Event::Action, L"Writing \"out.cxf\""},
                            {Event::Log, L"Assembling CxF data"},
                            {Event::Progress, std::to_wstring(0.5)},
                            {Event::Log, L"Writing CxF file to disk"},
                            {Event::Progress, std::to_wstring(1.0)},
                        }));

    const std::string path = step.cxfFile.string();
    cc::CxF document;
    ASSERT_EQ(document.unmarshal(ov::from_utf8(path).c_str()), lmx::ELMX_OK);
    const cc::FileInformation& info = document.get_FileInformation();
    EXPECT_EQ(info.get_Creator(), Libraries::Basics::applicationName());
    EXPECT_EQ(info.get_Description(), L"Panels");
    std::vector<std::pair<std::wstring, std::wstring>> tags;
    for (std::size_t i = 0; i < info.size_Tag(); ++i) tags.emplace_back(info.get_Tag(i).get_Name(), info.get_Tag(i).get_Value());
    // Four tags were given and five come back: the application version is put in front. Tags form
    // a list and not a map, so the second "Customer" keeps its place and its own value.
    EXPECT_EQ(tags, (std::vector<std::pair<std::wstring, std::wstring>>{
                        {L"ApplicationVersion", Libraries::Basics::applicationVersion()},
                        {L"Customer", L"\u00d8rsted"},
                        {L"Batch", L"7"},
                        {L"Customer", L"again"},
                        {L"Caf\u00e9", L"x"}}));
    const auto reader = KORVELT::cxf::readCxF3File(ov::from_utf8(path));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getNumMeasurements(), 1u);
    const auto read = reader->getMeasurement(0);
    // The cast yields a raw pointer to an object that read holds, so read has to stay in scope as
    // long as back is used.
    const auto* back = dynamic_cast<const m::Measurement*>(read.get().get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), L"Panel A");
    EXPECT_EQ(back->getNumSamples(), 3u);

    // The same file through a parser independent of our reader. The expected text is UTF-8 here,
    // so Ø is C3 98 and é is C3 A9, and the application version is a field of its own instead of
    // the first tag.
    expectCxFFileReadsAsPython(path, {utf8(Libraries::Basics::applicationName()),
                                      utf8(Libraries::Basics::applicationVersion()),
                                      "Panels",
                                      {{"Customer", "\xc3\x98rsted"}, {"Batch", "7"}, {"Customer", "again"},
                                       {"Caf\xc3\xa9", "x"}},
                                      {"Panel A"}});
}

// Neither list is required: with both empty the step succeeds, and the document still carries
// creator, version and name.
TEST(WriteMeasurementsToCxFFileStep, WithoutTagsAndMeasurementsStillNamesTheDocument) {
    TemporaryFolder folder;
    Post::WriteMeasurementsToCxFFileStep step;
    step.name = L"Nothing";
    step.cxfFile = folder / "empty.cxf";
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    expectCxFFileReadsAsPython(step.cxfFile.string(), {utf8(Libraries::Basics::applicationName()),
                                                       utf8(Libraries::Basics::applicationVersion()),
                                                       "Nothing",
                                                       {},
                                                       {}});
}

// The adaptor's exceptions pass unchanged, and nothing is written.
TEST(WriteMeasurementsToCxFFileStep, FailuresOfTheAdaptorPassThrough) {
    TemporaryFolder folder;
    // The two rows fail at different points: the missing folder lets the data be assembled and
    // fails at the write, while the image samples fail during assembly.
    const struct {
        const char* label;
        std::string file;
        MeasurementPointer measurement;
        std::string error;  // the start of the adaptor's text
    } rows[] = {
        {"a folder that does not exist", "missing/out.cxf", multiAngleMeasurement(L"A"), "CxF error: "},
        {"image samples", "image.cxf", imageMeasurement(), "Unsupported sample"},
    };
    for (const auto& row : rows) {
        Post::WriteMeasurementsToCxFFileStep step;
        step.name = L"N";
        step.cxfFile = folder / row.file;
        step.measurements = {row.measurement};
        RecordingListener listener;
        try {
            step.execute(ListenedProgress(listener));
            ADD_FAILURE() << row.label << ": written";
        } catch (const std::runtime_error& e) {
            // A search with rfind from position 0 can match only at the start, so a result of 0
            // means that the text begins with the expected prefix.
            EXPECT_EQ(std::string(e.what()).rfind(row.error, 0), 0u) << row.label << ": " << e.what();
        }
        EXPECT_FALSE(fs::exists(step.cxfFile)) << row.label;
        // Both sides are truth values: progress has to be absent for the image samples, which fail
        // before the first report, and present for the missing folder, which fails after it.
        EXPECT_EQ(listener.progressValues().empty(), row.error == "Unsupported sample") << row.label;
    }
}

// --- AxF

class AddMeasurementsToAxFFileStepTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so every test starts from two materials without
    // measurements.
    AddMeasurementsToAxFFileStepTest() {
        step.axfFile = folder / "materials.axf";
        // "B" comes first in creation order, "A" in name order.
        writeAxFMaterials(step.axfFile, {"B", "A"});
    }

    // Opens the file afresh, so it counts what is stored there and not what the step holds. A
    // missing material and one without a measurements node both give 0, so 0 does not show that
    // the material exists.
    std::uint64_t measurementCount(const std::string& material) {
        axf::AxFFile file(ov::from_utf8(step.axfFile.string()), false, true, true);
        auto* node = file.findMaterialsNode()->getChild<axf::AxFMaterialNode>(material);
        auto* measurements = node ? node->findMeasurementsNode() : nullptr;
        return measurements ? measurements->getChildCount() : 0;
    }

    // The skip and assertion macros return from this helper only and the calling test goes on, so
    // the call belongs at a test's end. The script gets the file's path as sys.argv[1]; a failed
    // assert in it ends Python with a code other than 0. A wait that times out yields no code and
    // fails the comparison too.
    void checkWithH5py(const std::string& script) {
        if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
        ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, step.axfFile.string()});
        ASSERT_TRUE(check.started());
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    }

    TemporaryFolder folder;
    Post::AddMeasurementsToAxFFileStep step;
    // Collects the events of each run it is passed to, so a test that checks several runs one by
    // one takes a new listener for each.
    RecordingListener listener;
};

TEST_F(AddMeasurementsToAxFFileStepTest, AddsMeasurementsToTheNamedMaterial) {
    step.materialName = L"B";
    step.measurements = {multiAngleMeasurement(L"First"), multiAngleMeasurement(L"Second")};
    step.execute(ListenedProgress(listener));
    EXPECT_EQ(listener.actions(), std::vector<std::wstring>{L"Adding measurement data to \"materials.axf\""});
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{L"adding measurement First", L"adding measurement Second"}));
    // Two measurements give 1/2 and 2/2, and the end of the step reports 1.0 once more.
    EXPECT_EQ(listener.progressValues(), (std::vector<double>{0.5, 1.0, 1.0}));
    // "A" comes first in name order, so a step that ignored the given name would have put the
    // measurements there.
    EXPECT_EQ(measurementCount("A"), 0u);

    // The script pins the layout on disk: children numbered from "0" in the order given, and an
    // Instrument that is a link rather than a copy. It cuts the prefix "$(DEVICESPECS)/" off the
    // target and looks the rest up among the device specs, which proves that the link leads to an
    // existing node. Its text() takes bytes as well as arrays of character codes, from which it
    // drops the zeros.
    checkWithH5py(R"(
import sys, h5py
def text(value):
    if hasattr(value, 'shape') and value.shape == ():
        value = value[()]
    if isinstance(value, bytes):
        return value.decode('utf-8')
    if hasattr(value, 'dtype') and value.dtype.kind in 'iu':
        return ''.join(chr(c) for c in value.ravel() if c)
    return str(value)
f = h5py.File(sys.argv[1], 'r')
materials = f['com.orvane.Materials']
assert 'com.orvane.Measurements' not in materials['A'], list(materials['A'])
ms = materials['B/com.orvane.Measurements']
assert text(ms.attrs['axf.type']) == 'com.orvane.Enumeration<com.orvane.Measurement>', ms.attrs['axf.type']
assert sorted(ms.keys()) == ['0', '1'], list(ms.keys())
for key, name in (('0', 'First'), ('1', 'Second')):
    node = ms[key]
    assert text(node.attrs['axf.type']) == 'com.orvane.Measurement', node.attrs['axf.type']
    assert text(node['Name']) == name, text(node['Name'])
    link = node['Instrument']
    assert text(link.attrs['axf.datatype']) == 'link', dict(link.attrs)
    target = text(link)
    assert target.startswith('$(DEVICESPECS)/'), target
    device = f['com.orvane.DeviceSpecs/' + target[len('$(DEVICESPECS)/'):]]
    assert text(device.attrs['axf.type']) == 'com.orvane.MultiAngleDeviceSpec', device.attrs['axf.type']
    assert sorted(node['com.orvane.MeasurementSamples'].keys()) == ['0', '1', '2'], list(node['com.orvane.MeasurementSamples'])
)");
}

TEST_F(AddMeasurementsToAxFFileStepTest, ReportsEachMeasurementToTheListener) {
    step.materialName = L"A";
    step.measurements = {multiAngleMeasurement(L"1"), multiAngleMeasurement(L"2"), multiAngleMeasurement(L"3")};
    EXPECT_EQ(step.getEstimatedEffort(), 3u);
    step.execute(ListenedProgress(listener));
    const std::vector<double> values = listener.progressValues();
    // Three measurements give four values, because the closing 1.0 follows the one of the last
    // measurement. The size is asserted first, since the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_DOUBLE_EQ(values[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(values[1], 2.0 / 3.0);
    EXPECT_EQ(values[2], 1.0);
    EXPECT_EQ(values[3], 1.0);
    EXPECT_EQ(measurementCount("A"), 3u);

    // Without a listener nothing is reported and the measurements still go in.
    step.execute(KORVELT::utils::Progress());
    // A second run appends and does not replace, even for measurements with the same ids: 3 + 3 =
    // 6.
    EXPECT_EQ(measurementCount("A"), 6u);
}

// The rows run in turn on one file and the counts are running totals, so the order of the rows
// matters. The first puts one measurement into "A", the unknown name changes nothing and raises no
// error, and the last adds one to "B" while "A" keeps its own.
TEST_F(AddMeasurementsToAxFFileStepTest, TheMaterialNameDecidesWhereTheyGo) {
    const struct {
        const char* label;
        std::wstring materialName;
        std::uint64_t a, b;
    } rows[] = {
        {"empty: the first in name order", L"", 1, 0},
        {"unknown: nowhere", L"C", 1, 0},
        {"by name", L"B", 1, 1},
    };
    for (const auto& row : rows) {
        RecordingListener heard;
        step.materialName = row.materialName;
        step.measurements = {multiAngleMeasurement(L"M")};
        step.execute(ListenedProgress(heard));
        EXPECT_EQ(measurementCount("A"), row.a) << row.label;
        EXPECT_EQ(measurementCount("B"), row.b) << row.label;
        // Has to stop the test here, as back() on an empty vector is undefined. The unknown
        // material also ends at 1.0, so the progress does not tell a caller that nothing was
        // stored.
        ASSERT_FALSE(heard.progressValues().empty()) << row.label;
        EXPECT_EQ(heard.progressValues().back(), 1.0) << row.label;
    }
}

TEST_F(AddMeasurementsToAxFFileStepTest, NoMeasurementsOpenTheFileAndAddNothing) {
    step.materialName = L"A";
    EXPECT_EQ(step.getEstimatedEffort(), 0u);
    step.execute(ListenedProgress(listener));
    // With nothing to add, only the closing report remains.
    EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
    EXPECT_TRUE(listener.logs().empty());
    EXPECT_EQ(measurementCount("A"), 0u);

    // The file is opened for writing: a write-protected one refuses the empty step too.
    ::chmod(step.axfFile.c_str(), 0444);
    EXPECT_THROW(step.execute(ListenedProgress(listener)), FilesystemException);
}

// Files the handler refuses fail the step before any measurement is logged or written.
TEST_F(AddMeasurementsToAxFFileStepTest, RefusedFilesFailBeforeAnyMeasurement) {
    const fs::path protectedFile = folder / "protected.axf";
    writeAxFMaterials(protectedFile, {"A"});
    ::chmod(protectedFile.c_str(), 0444);
    const fs::path old = folder / "v06.axf";
    {
        // The handle lives only in this block, so it is gone before the step tries to open the
        // file.
        axf::test::H5Id file(axf::test::createPlainFile(old.string()));
        axf::test::writeVersionAttributes(file, 0, 6, 0);
    }
    const struct {
        const char* label;
        fs::path file;
        // A code has a meaning only together with its exception class, so kind records which of
        // the two was caught.
        std::string kind;
        int code;
    } rows[] = {
        {"missing", folder / "missing.axf", "fs", 1},
        {"mode 0444", protectedFile, "fs", 4},
        {"version 0.6", old, "axf", 3},
    };
    for (const auto& row : rows) {
        RecordingListener heard;
        step.axfFile = row.file;
        step.materialName = L"A";
        step.measurements = {multiAngleMeasurement(L"M")};
        // An empty kind and -1 mean that nothing was caught, so a run that succeeds by mistake
        // fails both comparisons below.
        std::string kind;
        int code = -1;
        try {
            step.execute(ListenedProgress(heard));
        } catch (const FilesystemException& e) {
            kind = "fs";
            code = e.getCode();
        } catch (const AxFException& e) {
            kind = "axf";
            code = e.getCode();
        }
        EXPECT_EQ(kind, row.kind) << row.label;
        EXPECT_EQ(code, row.code) << row.label;
        EXPECT_TRUE(heard.logs().empty()) << row.label;
        EXPECT_TRUE(heard.progressValues().empty()) << row.label;
    }
}

TEST_F(AddMeasurementsToAxFFileStepTest, AFailedWriteKeepsTheEarlierMeasurementsAndLeavesNoNode) {
    auto broken = multiAngleMeasurement(L"Broken");
    // The odd sample is added behind three that can be stored, and the measurement itself goes
    // between two good ones. The test thus covers what was stored before the failure, the failing
    // measurement and one that must no longer be tried.
    broken->addSample(std::make_shared<OddSample>(fixtures::flatSpectrum(31, 0.5f), fixtures::spot(30)));
    step.materialName = L"A";
    step.measurements = {multiAngleMeasurement(L"Kept"), broken, multiAngleMeasurement(L"Never")};
    try {
        step.execute(ListenedProgress(listener));
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 11);
        EXPECT_EQ(e.getMaterialName(), L"A");
        // The message names the material and the file but not the measurement; the last log line
        // tells which one failed.
        EXPECT_EQ(e.getMessage(), L"A measurement for material \"A\" could not be added to the file \"" +
                                      ov::from_utf8(step.axfFile.string()) + L"\".");
    }
    // The log line comes before the write, so "Broken" is logged although it is not stored.
    // Progress follows the write, so the 1/3 for "Kept" is the last value, and "Never" leaves no
    // trace in either.
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{L"adding measurement Kept", L"adding measurement Broken"}));
    EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0 / 3.0});

    axf::AxFFile file(ov::from_utf8(step.axfFile.string()), false, true, true);
    auto* measurements = file.findMaterialsNode()->getChild<axf::AxFMaterialNode>("A")->findMeasurementsNode();
    ASSERT_NE(measurements, nullptr);
    // A child "1" would be the broken measurement's node, left behind incomplete.
    EXPECT_EQ(measurements->getChildNames("", false), std::vector<std::string>{"0"});
    EXPECT_EQ(measurements->getChild("0")->readWStringOr("Name", L""), L"Kept");
}

}  // namespace
}  // namespace postprocessing_test
