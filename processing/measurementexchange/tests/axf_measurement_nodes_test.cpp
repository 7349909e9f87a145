// Measurements written into a material of a real AxF file: the transaction, reuse of device
// and geometry nodes, sample resources and their names, the short record, the rollback of a
// failed write, and the written file as h5dump reads it.
#include "processing/measurementexchange/axf_measurement_nodes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/resource_nodes.h"
#include "libs/base/tests/child_process.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "processing/measurementexchange/tests/axf_node_fixture.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::measurement {
namespace axf_measurement_nodes_test {

using namespace ov::measurement;
using namespace axf_test;

// Passed wherever a geometry factory asks for an illumination; no check in these tests looks at
// its value.
const StandardIllumination unset;

// A sample kind the AxF nodes do not store.
class OddSample : public Sample {
public:
    using Sample::Sample;
    // Copies as OddSample, so a cloned sample is still of the unsupported kind that
    // FailedWriteRollsBack relies on.
    ov::not_null<std::shared_ptr<Sample>> clone() const override { return std::make_shared<OddSample>(*this); }
};

// Each call builds a new object, so two rings with the same angle and name are equal in content
// but differ in address. The reuse tests depend on this: a writer that compared pointers would
// store "45/0" more than once.
std::shared_ptr<const AnnularSpotGeometry> ring(double view, const std::wstring& name) {
    return AnnularSpotGeometry::fromAngles(45, view, disc(4), name, unset).get();
}

// The spectrum is flat: LinSpaced puts the four wavelengths at 400, 500, 600 and 700, and each
// gets the same level.
ov::Spectrum reflectance(float level) {
    return ov::Spectrum(Eigen::VectorXf::LinSpaced(4, 400, 700), Eigen::VectorXf::Constant(4, level));
}

// The description holds a "45/0" geometry before any sample is added, so a measurement with only
// such samples ends up with one geometry node.
std::shared_ptr<SingleAngleDeviceDescription> instrument(const std::wstring& manufacturer, const std::wstring& model,
                                                         const std::wstring& serial) {
    auto description = std::make_shared<SingleAngleDeviceDescription>(manufacturer, model, serial);
    description->emplaceGeometry(ring(0, L"45/0"));
    return description;
}

// With an empty name setName is not called, and the sample then reports a derived name. The writer
// treats the two cases differently, see SampleNodesAndResourceNames.
std::shared_ptr<ReflectanceSample> sampleOn(std::shared_ptr<const AnnularSpotGeometry> geometry, float level,
                                            const std::wstring& name = L"") {
    auto sample = ReflectanceSample::fromReflectanceFactor(reflectance(level), geometry).get();
    if (!name.empty()) sample->setName(name);
    return sample;
}

// Extends the file fixture with the measurements node of material "m" and with lookups for what a
// write leaves behind. The base constructor has already opened a writable file when this one runs.
class MeasurementNodesTest : public ::testing::Test, public AxFNodeFixture {
protected:
    MeasurementNodesTest() {
        // The base fixture creates a spec node "dev". Without its removal each count and name list
        // taken from specs would include one node that no measurement wrote. The inherited device
        // pointer must not be used afterwards.
        axf::removeNode(device);
        measurements = material->getMeasurementsNode(true);
    }
    // Closes the file and opens it again, so later reads come from what was stored. Node pointers
    // a test took earlier belong to the old file object and have to be fetched again.
    void reopen(bool readOnly) {
        open(readOnly);
        // A read-only open() returns before it sets any node pointer, so the members used here are
        // looked up again by hand.
        auto* materials = file->findMaterialsNode();
        material = materials->getChild<axf::AxFMaterialNode>("m");
        measurements = material->getMeasurementsNode(!readOnly);
        specs = file->findDeviceSpecsNode();
    }
    // Turns the outcome of a write into text: the message of a std::runtime_error, or an empty
    // string for success. Any other exception type passes through and fails the test.
    std::string writeError(const Measurement& measurement) {
        try {
            writeMeasurementToAxF(measurements, measurement);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
    // Looks the collection up on each call instead of keeping a pointer, because reopen() replaces
    // the nodes. Call it after a write has stored a resource.
    axf::AxFResourceCollectionNode* measurementResources() {
        return material->findMaterialResourcesNode()->getChild<axf::AxFResourceCollectionNode>("Measurements");
    }
    // The name is that of an existing spec node, such as "Orvane.R1.42"; the lookups are not
    // checked for null.
    std::uint64_t geometryCount(const std::string& deviceName) {
        return specs->getChild<axf::AxFDeviceSpecNode>(deviceName)->findGeometriesNode()->getChildCount();
    }

    axf::AxFMeasurementEnumerationNode* measurements = nullptr;
    // Its spec node is named from manufacturer, model and serial joined by dots, here
    // "Orvane.R1.42". Tests share this one instrument to show that a second write finds the
    // existing node.
    const std::shared_ptr<SingleAngleDeviceDescription> orvane = instrument(L"Orvane", L"R1", L"42");
};

// The first write creates the spec with geometry "45/0", and both of its samples link to it, so
// the count is 1. The second write finds the same spec and "45/0" again and adds only "45/20", so
// the count becomes 2 while specs still has one child.
TEST_F(MeasurementNodesTest, SecondWriteReusesDeviceAndGeometryNodes) {
    Measurement first(orvane, L"id", L"M");
    first.addSample(sampleOn(ring(0, L"45/0"), 0.5f));
    first.addSample(sampleOn(ring(0, L"45/0"), 0.6f, L"again"));
    Measurement second(orvane, L"id2", L"N");
    second.addSample(sampleOn(ring(0, L"45/0"), 0.7f));
    second.addSample(sampleOn(ring(20, L"45/20"), 0.8f));

    // Measurement nodes are named by their index, so the first write returns "0" and the next one
    // "1".
    EXPECT_EQ(writeMeasurementToAxF(measurements, first)->getName(), "0");
    EXPECT_EQ(geometryCount("Orvane.R1.42"), 1u) << "both samples link the instrument's own geometry";
    EXPECT_EQ(writeMeasurementToAxF(measurements, second)->getName(), "1");
    EXPECT_EQ(specs->getChildCount(), 1u);
    EXPECT_EQ(geometryCount("Orvane.R1.42"), 2u);

    const std::string device = "$(DEVICESPECS)/Orvane.R1.42";
    // Links are stored as text that starts with the $(DEVICESPECS) placeholder. Geometry names
    // must be escaped in them, because the slash in "45/0" would otherwise separate two levels of
    // an HDF5 path.
    const std::string geometries = device + "/com.orvane.Geometries/";
    auto* m0 = measurements->getChild<axf::AxFMeasurementNode>("0");
    EXPECT_EQ(m0->readStringOr("Instrument", ""), device);
    EXPECT_EQ(m0->getVersion(), axf::AxFVersion(1, 8, 0));
    auto* samples = m0->getSamplesNode(false);
    ASSERT_EQ(samples->getChildCount(), 2u);
    for (const char* i : {"0", "1"}) {
        EXPECT_EQ(samples->getChild(i)->readStringOr("Geometry", ""), geometries + axf::escapeNodeName(L"45/0")) << i;
        EXPECT_EQ(samples->getChild<axf::AxFMeasurementSampleNode>(i)->getVersion(), axf::AxFVersion(1, 8, 0)) << i;
    }
    auto* m1 = measurements->getChild<axf::AxFMeasurementNode>("1");
    EXPECT_EQ(m1->getSamplesNode(false)->getChild("1")->readStringOr("Geometry", ""),
              geometries + axf::escapeNodeName(L"45/20"));
    // Only the length is compared, 20 characters for this pattern, so the result does not depend
    // on the time stored.
    EXPECT_EQ(m0->readStringOr("datetime", "").size(), std::string("2026-01-01T00:00:00Z").size());

    // From here on the data is read back from disk. The pointers m0, m1 and samples are no longer
    // valid, which is why the nodes below are fetched anew.
    reopen(true);
    const MeasurementRecord record = readDeviceRecord(measurements->getChild<axf::AxFMeasurementNode>("1"));
    EXPECT_EQ(record.name, L"N");
    EXPECT_EQ(record.version, axf::AxFVersion(1, 8, 0));
    // The short record joins manufacturer and model and leaves out the serial number "42".
    EXPECT_EQ(record.instrument, L"Orvane R1");
    // A resource is named after the measurement, a space and the sample. This sample has no name
    // of its own, so the name of its geometry, "45/20", appears instead.
    const std::string resource = axf::escapeNodeName(L"N 45/20");
    std::vector<std::string> locations;
    auto* value = measurements->getChild<axf::AxFMeasurementNode>("1")->getSamplesNode(false)->getChild("1")->getChild<
        axf::AxFResourceLookupOperatorNode>("Value");
    ASSERT_NE(value, nullptr);
    value->getResourceLocations(locations);
    EXPECT_EQ(locations, std::vector<std::string>{"Measurements/" + resource});
    ASSERT_NE(measurementResources()->getChild(resource), nullptr);
    EXPECT_EQ(measurementResources()->getChild(resource)->readWStringOr("Type", L""), L"Color");
}

// Five samples cover explicit names, derived names and collisions. Samples 0 and 1 both ask for
// the resource "M S", and samples 2 and 4 share a derived name because both sit on "45/0"; in each
// pair the later one gets "_1".
TEST_F(MeasurementNodesTest, SampleNodesAndResourceNames) {
    Measurement measurement(orvane, L"id", L"M");
    measurement.addSample(sampleOn(ring(0, L"45/0"), 0.5f, L"S"));
    measurement.addSample(sampleOn(ring(0, L"45/0"), 0.6f, L"S"));
    measurement.addSample(sampleOn(ring(0, L"45/0"), 0.7f));
    const auto gloss = GlossGeometry::fromGlossAngle(60, disc(4), L"60", unset);
    // There is no separate node type for gloss in the expectations: row 3 demands that this sample
    // is stored as a reflectance sample node.
    measurement.addSample(GlossSample::fromGlossValue(80.0f, gloss, getASTM_D523SystemResponse()).get());
    measurement.addSample(std::make_shared<TransmittanceSample>(reflectance(0.2f), ring(0, L"45/0")));
    auto* node = writeMeasurementToAxF(measurements, measurement);

    struct Row {
        const char* sample;
        const std::string& type;
        const wchar_t* name;  // null: no "Name"
        std::string resource;
    };
    // The derived name is taken from the sample itself, so the table does not repeat the rule that
    // forms it.
    const std::wstring derived = measurement.getSamples()[2]->getName();
    const std::string& reflectanceType = axf::AxFReflectanceSampleNode::getTypeName();
    const Row rows[] = {
        {"0", reflectanceType, L"S", axf::escapeNodeName(L"M S")},
        {"1", reflectanceType, L"S", axf::escapeNodeName(L"M S") + "_1"},
        {"2", reflectanceType, nullptr, axf::escapeNodeName(L"M " + derived)},
        {"3", reflectanceType, nullptr, axf::escapeNodeName(L"M " + measurement.getSamples()[3]->getName())},
        {"4", axf::AxFTransmittanceSampleNode::getTypeName(), nullptr, axf::escapeNodeName(L"M " + derived) + "_1"},
    };
    auto* samples = node->getSamplesNode(false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sample);
        auto* sample = samples->getChild(row.sample);
        EXPECT_EQ(sample->typeName(), row.type);
        // A derived name shows up in the resource name only. The "Name" dataset exists just for
        // samples that were named explicitly, so a reader can tell the two apart.
        EXPECT_EQ(sample->hasDataset("Name"), row.name != nullptr);
        if (row.name != nullptr) {
            EXPECT_EQ(sample->readWStringOr("Name", L""), row.name);
        }
        std::vector<std::string> locations;
        sample->getChild<axf::AxFResourceLookupOperatorNode>("Value")->getResourceLocations(locations);
        EXPECT_EQ(locations, std::vector<std::string>{"Measurements/" + row.resource});
        EXPECT_NE(measurementResources()->getChild(row.resource), nullptr);
    }
    // Were the derived name empty, rows 2 and 4 would only compare against the bare measurement
    // name and prove little.
    EXPECT_FALSE(derived.empty());
}

// Each case fails at its second sample, after the first has already created nodes. The file must
// then look as it did after the two good writes, apart from resources that were stored before the
// failure.
TEST_F(MeasurementNodesTest, FailedWriteRollsBack) {
    Measurement kept(orvane, L"id", L"kept");
    kept.addSample(sampleOn(ring(0, L"45/0"), 0.5f));
    writeMeasurementToAxF(measurements, kept);
    // The second write of the same measurement gives the baseline two numbered children on one
    // shared instrument.
    writeMeasurementToAxF(measurements, kept);

    struct Case {
        const char* label;
        std::shared_ptr<SingleAngleDeviceDescription> device;
        std::shared_ptr<Sample> failing;
        std::string error;
    };
    // A spectrum of no values stores nothing.
    const std::shared_ptr<Sample> empty = ReflectanceSample::fromReflectanceFactor(ov::Spectrum(), ring(40, L"45/40")).get();
    // The cases differ in what has to be undone. A new instrument must lose its whole spec node, a
    // known one only the geometry added to it, and the last case fails while storing values
    // instead of on the sample type.
    const Case cases[] = {
        {"odd sample, new instrument", instrument(L"Other", L"X", L"1"),
         std::make_shared<OddSample>(reflectance(0.1f), ring(30, L"45/30")), "unsupported sample type"},
        {"odd sample, known instrument", orvane, std::make_shared<OddSample>(reflectance(0.1f), ring(30, L"45/30")),
         "unsupported sample type"},
        {"sample without values", orvane, empty, "failed to store sample resource"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Measurement measurement(c.device, L"id", L"broken");
        // This sample is valid and comes first on purpose: its geometry "45/10" is new to the
        // instrument and its resource is stored before the failing sample is reached.
        measurement.addSample(sampleOn(ring(10, L"45/10"), 0.5f));
        measurement.addSample(c.failing);
        EXPECT_EQ(writeError(measurement), c.error);
        EXPECT_EQ(measurements->getChildNames("", false), (std::vector<std::string>{"0", "1"}));
        EXPECT_EQ(specs->getChildNames("", false), std::vector<std::string>{"Orvane.R1.42"});
        EXPECT_EQ(geometryCount("Orvane.R1.42"), 1u) << "the new geometry node is gone";
        // Resources already stored stay, as does their collection.
        EXPECT_NE(measurementResources()->getChild(axf::escapeNodeName(L"broken 45/10")), nullptr);
        // The next case stores "broken 45/10" again. Without clearing, its check above could pass
        // on the resource left by this case. The resources of the kept measurements go too, but
        // nothing below reads them.
        measurementResources()->removeChildren();
    }
    EXPECT_EQ(readDeviceRecord(measurements->getChild<axf::AxFMeasurementNode>("1")).name, L"kept");

    // On a read-only file the write already stops when it creates a node, so even the measurement
    // that was written twice above is refused.
    reopen(true);
    EXPECT_EQ(writeError(kept), "failed to create new node") << "read-only file";
}

// Uses hand-made nodes, so the transaction is tested without the writer around it.
TEST_F(MeasurementNodesTest, TransactionCommitsOnceAndRollsBackWithRenumbering) {
    auto* first = measurements->createChild<axf::AxFMeasurementNode>("0", false);
    // The name marks this node, so that it can be recognised after its number has changed.
    measurements->createChild<axf::AxFMeasurementNode>("1", false)->writeWStringDataset("Name", L"second");
    auto* spec = specs->createChild<axf::AxFSingleAngleDeviceSpecNode>("d", false);
    {
        AxFMeasurementWriteTransaction transaction(measurements, first);
        // The spec is registered together with its parent, as the removal on rollback goes through
        // the parent.
        transaction.deviceSpecNodes.emplace_back(specs, spec);
        // Committing gives up the duty to remove the nodes and returns the measurement node. When
        // the block ends, both measurements and "d" must still exist.
        EXPECT_EQ(transaction.commit(), first);
        try {
            transaction.commit();
            ADD_FAILURE() << "committed twice";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "node is already persistent");
        }
    }
    EXPECT_EQ(measurements->getChildCount(), 2u);
    EXPECT_NE(specs->getChild("d"), nullptr);
    {
        // This transaction takes the nodes that survived above and is never committed, so its
        // destructor removes them. The remaining measurement moves from "1" to "0", which keeps
        // the numbering without gaps; its name proves that it is the second one. Both first and
        // spec are invalid after the block.
        AxFMeasurementWriteTransaction transaction(measurements, first);
        transaction.deviceSpecNodes.emplace_back(specs, spec);
    }
    EXPECT_EQ(specs->getChild("d"), nullptr);
    EXPECT_EQ(measurements->getChildNames("", false), std::vector<std::string>{"0"});
    EXPECT_EQ(measurements->getChild("0")->readWStringOr("Name", L""), L"second");
}

TEST_F(MeasurementNodesTest, InstrumentTextOfTheRecord) {
    struct Case {
        std::wstring manufacturer, model, expected;
    };
    // A space is put in only between two non-empty parts: "O" and "R" give "O R", while "Orvane"
    // with an empty model stays "Orvane" without a trailing space.
    const Case cases[] = {{L"Orvane", L"", L"Orvane"}, {L"", L"R2", L"R2"}, {L"", L"", L""}, {L"O", L"R", L"O R"}};
    for (const auto& c : cases) {
        Measurement measurement(instrument(c.manufacturer, c.model, L"9"), L"id", L"m");
        measurement.addSample(sampleOn(ring(0, L"45/0"), 0.5f));
        EXPECT_EQ(readDeviceRecord(writeMeasurementToAxF(measurements, measurement)).instrument, c.expected);
    }
    // The loop has written measurements "0" to "3", so the name "9" is free. The node gets no
    // datasets, and the record must fall back to empty texts and version 1.0.0 instead of
    // throwing.
    auto* bare = measurements->createChild<axf::AxFMeasurementNode>("9", false);
    const MeasurementRecord record = readDeviceRecord(bare);
    EXPECT_EQ(record.instrument, L"");
    EXPECT_EQ(record.name, L"");
    EXPECT_EQ(record.version, axf::AxFVersion(1, 0, 0));
}

TEST_F(MeasurementNodesTest, FailedRemovalDuringUnwindIsLoggedAndTheFirstErrorLeaves) {
    specs->createChild<axf::AxFRegularNode>("victim", false);
    // The node was created while the file was writable; on the read-only file its removal is bound
    // to fail.
    reopen(true);
    (void)utils::globalLogger();
    utils::test::LogCapture log(L"");
    try {
        // The destructor of pending runs while the exception below is unwinding. A second
        // exception leaving it would end the process through std::terminate, so the failed removal
        // may only be logged and "first error" must reach the handler.
        AxFPendingNode pending(specs, specs->getChild("victim"));
        throw std::runtime_error("first error");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first error");
    }
    EXPECT_TRUE(log.has(L"error", L"failed to remove node in unwind")) << log.dump();
    EXPECT_NE(specs->getChild("victim"), nullptr);

    AxFPendingNode moved(specs, specs->getChild("victim"));
    // Moving transfers the duty to remove the node and leaves the source with null, so two objects
    // never try to remove the same one. release() then hands the node out and ends that duty.
    AxFPendingNode target(std::move(moved));
    EXPECT_EQ(moved.node, nullptr);
    EXPECT_EQ(target.release(), specs->getChild("victim"));
    EXPECT_EQ(log.count(L"failed to remove node in unwind"), 1) << "released and moved-from nodes are not removed";
}

// Checks the stored types, shapes and names with a reader that shares none of the node classes, so
// an error made the same way in writing and reading would still show.
TEST_F(MeasurementNodesTest, WrittenFileAsH5dumpReadsIt) {
    if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump is missing (hdf5-tools)";
    Measurement measurement(orvane, L"id", L"M");
    measurement.addSample(sampleOn(ring(0, L"45/0"), 0.5f));
    writeMeasurementToAxF(measurements, measurement);
    // The paths are collected as strings now, since the nodes cannot be asked once the file is
    // closed.
    const std::string devicePath = specs->getChild("Orvane.R1.42")->getPath();
    const std::string geometryPath = devicePath + "/com.orvane.Geometries/" + axf::escapeNodeName(L"45/0");
    const std::string samplePath =
        measurements->getChild<axf::AxFMeasurementNode>("0")->getSamplesNode(false)->getChild("0")->getPath();
    const std::string measurementPath = measurements->getChild("0")->getPath();
    // No measurement above has an image geometry, so its node is written directly. The sizes {4,
    // 3} are columns and rows, as the expected Rows of 3 and Columns of 4 below confirm.
    auto* imageNode = writeGeometryNode(specs->getChild<axf::AxFDeviceSpecNode>("Orvane.R1.42")->getGeometriesNode(false),
                                        *AnnularImageGeometry::fromAngles({4, 3}, {8, 6}, 45, 0, L"image", unset));
    const std::string imagePath = imageNode->getPath();
    // The file has to be closed before another process opens it, so that its content is complete
    // on disk. All node pointers are invalid from here.
    file.reset();

    // The file name goes last, after the options. The checks inside do not stop the test, so the
    // output is returned and printed even if h5dump reports an error.
    const auto dump = [this](const std::vector<std::string>& arguments) {
        std::vector<std::string> all = arguments;
        all.push_back(path.string());
        ov::test::ChildProcess h5dump("/usr/bin/h5dump", all);
        EXPECT_TRUE(h5dump.started());
        EXPECT_EQ(h5dump.waitForExit(std::chrono::seconds(60)), 0);
        return h5dump.output();
    };
    struct Case {
        std::string dataset;
        std::vector<std::string> expected;
    };
    // Each text must occur somewhere in the dump of its dataset. The diameter of 4 comes from
    // disc(4), which builds the aperture with radius 2, so the stored value is a diameter and not
    // the radius.
    const Case cases[] = {
        {geometryPath + "/Version", {"H5T_STD_I32LE", "SIMPLE { ( 3 ) / ( 3 ) }", "1, 8, 0"}},
        {geometryPath + "/Pickup/Direction", {"H5T_IEEE_F64LE", "( 3 )"}},
        {geometryPath + "/Aperture/Diameter", {"H5T_IEEE_F32LE", "SCALAR", "4"}},
        {geometryPath + "/Emitter/InclinationAngle", {"H5T_IEEE_F64LE", "SCALAR", "45"}},
        {devicePath + "/Version", {"1, 8, 0"}},
        {imagePath + "/Rows", {"H5T_STD_U32LE", "SCALAR", "3"}},
        {imagePath + "/Columns", {"H5T_STD_U32LE", "SCALAR", "4"}},
        {measurementPath + "/Instrument", {"$(DEVICESPECS)/Orvane.R1.42"}},
        {samplePath + "/Value/ResourceLocations", {"Measurements/"}},
        {samplePath + "/Geometry", {"$(DEVICESPECS)/Orvane.R1.42/com.orvane.Geometries/"}},
    };
    for (const auto& c : cases) {
        const std::string out = dump({"-d", c.dataset});
        for (const auto& text : c.expected) EXPECT_NE(out.find(text), std::string::npos) << c.dataset << "\n" << out;
    }
    struct TypeCase {
        std::string group;
        std::string type;
    };
    const TypeCase types[] = {
        {devicePath, "com.orvane.SingleAngleDeviceSpec"},
        {geometryPath, "com.orvane.MeasurementGeometry"},
        {geometryPath + "/Emitter", "com.orvane.AnnularLight"},
        {geometryPath + "/Pickup", "com.orvane.OrthographicView"},
        {geometryPath + "/Aperture", "com.orvane.DiscAperture"},
        {measurementPath, "com.orvane.Measurement"},
        {samplePath, "com.orvane.ReflectanceSample"},
        {samplePath + "/Value", "com.orvane.ResourceLookupOperator"},
    };
    for (const auto& t : types) {
        const std::string out = dump({"-a", t.group + "/axf.type"});
        // The quotes make the search match the whole attribute value. Without them
        // "com.orvane.Measurement" would also be found in "com.orvane.MeasurementGeometry".
        EXPECT_NE(out.find("\"" + t.type + "\""), std::string::npos) << t.group << "\n" << out;
    }
}

}  // namespace axf_measurement_nodes_test
}  // namespace KORVELT::measurement
