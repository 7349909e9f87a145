// The material handler: the open rules with their codes and texts, selection by name and by
// creation order, and renaming.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/document_value.h"
#include "axf/resource/tree_view_item.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/utils/exceptions.h"
#include "processing/materials/tests/materials_test_support.h"

namespace Libraries::Materials::Files {
namespace {

using Libraries::Basics::Exceptions::AxFException;
using Libraries::Basics::Exceptions::FilesystemException;

// The code of the handler's exception, or nothing when the open succeeds.
struct Outcome {
    std::string kind;  // "fs", "axf" or "" (opened)
    // -1 marks an open that raised nothing, since 0 is itself a code of the handler, seen below
    // for the file that is not HDF5.
    int code = -1;
    std::wstring message;
    std::wstring version;
};

// The handler lives only inside the try block, so it is gone before the outcome is returned and
// the next call can open the path again. Other exception types are not caught and fail the test.
// The filesystem branch has no version to report and leaves it empty.
Outcome tryOpen(const std::filesystem::path& path, bool readOnly, bool ignoreVersion) {
    try {
        AxFMaterialHandler handler(path.wstring(), readOnly, ignoreVersion);
        return {};
    } catch (const FilesystemException& e) {
        return {"fs", e.getCode(), e.getMessage(), {}};
    } catch (const AxFException& e) {
        return {"axf", e.getCode(), e.getMessage(), e.getVersion()};
    }
}

// Makes a file with version attributes and no materials, which is enough to reach the version
// rules: major 0 and minor 6 are stored as 0.6.0 and reported by the handler as "0.6".
void writeVersionedFile(const std::filesystem::path& path, std::int32_t major, std::int32_t minor) {
    axf::test::H5Id file(axf::test::createPlainFile(path));
    axf::test::writeVersionAttributes(file, major, minor, 0);
}

class AxFMaterialHandlerTest : public ::testing::Test {
protected:
    // Materials created in the given order, each with one representation of `version`.
    void writeMaterials(const std::vector<std::string>& names, const axf::AxFVersion& version = {1, 2, 0}) {
        // The file closes when the helper returns, and has to: the cases then open the same path
        // through the handler, some of them for writing.
        axf::AxFFile file(axf::test::wide(path), true, false, false);
        // A failing ASSERT_TRUE leaves only this helper, not the case that called it.
        ASSERT_TRUE(file.isOpen());
        for (const std::string& name : names) {
            auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>(name, false);
            if (version == axf::AxFVersion(-1, -1, -1)) continue;
            material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion(version, false, false);
        }
    }

    ov::test::TempFolder folder;
    // Just a name until a case writes the file.
    std::filesystem::path path = folder / "materials.axf";
};

TEST_F(AxFMaterialHandlerTest, OpenRules) {
    const auto missing = folder / "missing.axf";
    // These are the most lenient flags, read-only with old versions accepted, so only the absence
    // of the file can refuse the opening.
    Outcome o = tryOpen(missing, true, true);
    EXPECT_EQ(o.kind, "fs");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.message, L"The file \"" + missing.wstring() + L"\" was not found.");

    writeMaterials({"A"});
    // 0444 leaves no write bit. A trial opening would not notice this when the tests run as root,
    // which the system lets write regardless.
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    o = tryOpen(path, false, false);
    EXPECT_EQ(o.kind, "fs") << "the bit decides, also for root";
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(o.message, L"The file \"" + path.wstring() + L"\" is write protected.");
    EXPECT_EQ(tryOpen(path, true, false).kind, "") << "read-only skips the bit";

    const auto v05 = folder / "v05.axf";
    const auto v06 = folder / "v06.axf";
    // The two versions lie on either side of a boundary: asked for editing, 0.5 is refused as no
    // longer supported (code 2), while 0.6 is refused with code 3 and its version.
    writeVersionedFile(v05, 0, 5);
    writeVersionedFile(v06, 0, 6);
    o = tryOpen(v05, false, false);
    EXPECT_EQ(o.kind, "axf");
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.message, L"The AxF format of the file \"" + v05.wstring() + L"\" is not supported any more.");
    o = tryOpen(v06, false, false);
    EXPECT_EQ(o.kind, "axf");
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.version, L"0.6");
    EXPECT_NE(o.message.find(L"\" has version 0.6. Editing"), std::wstring::npos);

    // Read-only with old versions accepted opens both files; the unsupported flag is then what
    // still tells 0.5 from 0.6.
    for (const auto& [file, unsupported] : {std::pair{v05, true}, std::pair{v06, false}}) {
        AxFMaterialHandler handler(file.wstring(), true, true);
        EXPECT_TRUE(handler.isReadOnly());
        EXPECT_EQ(handler.isFormatUnsupported(), unsupported);
        EXPECT_EQ(handler.materialCount(), 0);
        try {
            handler.throwReadOnly();
        } catch (const AxFException& e) {
            EXPECT_EQ(e.getCode(), 3);
            EXPECT_EQ(e.getVersion(), unsupported ? L"0.5" : L"0.6");
        }
    }

    const auto garbage = folder / "garbage.axf";
    { std::ofstream(garbage) << "not hdf5"; }
    // Old versions are accepted here, so the refusal cannot come from the version rules. The
    // content cannot be opened for reading either, which separates this file from one that merely
    // refuses writing and gets code 4.
    o = tryOpen(garbage, false, true);
    EXPECT_EQ(o.kind, "axf") << "readable by nobody either: not the write-protection code";
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.message, L"The file \"" + garbage.wstring() + L"\" is not a valid AxF file.");
}

// Root-owned 0644 opened for writing by `nobody`: the owner bit passes, HDF5 refuses the write
// opening, the read-only one succeeds.
TEST_F(AxFMaterialHandlerTest, ReadableButNotWritableIsWriteProtected) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
    writeMaterials({"A"});
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    // Giving up root cannot be undone, so it happens in a child process and the parent keeps its
    // rights for the remaining cases.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once setuid() has dropped root, setgid() would be refused. Status
        // 90 reports that the switch failed, which the parent turns into a skip.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        const Outcome o = tryOpen(path, false, false);
        // The exit status carries the outcome: a filesystem code as it is, so 4 for write
        // protection, and an AxF code plus 50, so 53 for code 3. _exit() runs no destructors or
        // exit handlers, which leaves the fixture's cleanup to the parent.
        if (o.kind == "fs") ::_exit(o.code);
        if (o.kind == "axf") ::_exit(50 + o.code);
        ::_exit(80);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS() is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot switch to nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 4) << "50 + code: an AxF exception; 80: opened";
}

TEST_F(AxFMaterialHandlerTest, EmptyFile) {
    axf::test::makeAxFFile(path, [](hid_t) {});
    AxFMaterialHandler handler(path.wstring(), false, false);
    EXPECT_FALSE(handler.isReadOnly());
    EXPECT_EQ(handler.getVersion(), axf::AxFVersion(1, 9, 0));
    EXPECT_EQ(handler.materialCount(), 0);
    EXPECT_TRUE(handler.listMaterialNames().empty());
    EXPECT_EQ(handler.getDefaultMaterialName(), "");
    // The flag picks how a missing material is told: false makes the call return false, true makes
    // it raise code 4. As no name was asked for, the exception carries an empty one.
    EXPECT_FALSE(handler.selectFirstMaterial(false));
    try {
        handler.selectFirstMaterial(true);
        // Reached only when the call returns normally; without this line a missing exception would
        // go unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 4);
        EXPECT_EQ(e.getMaterialName(), L"");
    }
}

TEST_F(AxFMaterialHandlerTest, SelectionByNameAndByCreationOrder) {
    // B, C, A is not name order, so a list in this order can only follow creation.
    writeMaterials({"B", "C", "A"});
    AxFMaterialHandler handler(path.wstring(), false, false);
    EXPECT_EQ(handler.materialCount(), 3);
    EXPECT_EQ(handler.listMaterialNames(), (std::vector<std::string>{"B", "C", "A"}));
    // The default material and the first created one differ here, A against B, so the selections
    // below show which of the two each call follows.
    EXPECT_EQ(handler.getDefaultMaterialName(), "A");
    EXPECT_EQ(handler.getCombinedMaterialName(), "B");

    ASSERT_TRUE(handler.selectMaterial("", true));
    EXPECT_EQ(handler.getMaterial()->getName(), "A");
    EXPECT_NE(handler.getRepresentation(), nullptr);
    ASSERT_TRUE(handler.selectFirstMaterial(true));
    EXPECT_EQ(handler.getMaterial()->getName(), "B");
    EXPECT_EQ(handler.getMaterialDisplayName(handler.getMaterial()), L"B");

    // A failed selection also drops the earlier one: B was selected before, yet material and
    // representation are null afterwards.
    EXPECT_FALSE(handler.selectMaterial("Z", false));
    EXPECT_EQ(handler.getMaterial(), nullptr);
    EXPECT_EQ(handler.getRepresentation(), nullptr);
    try {
        handler.selectMaterial("Z", true);
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 4);
        EXPECT_EQ(e.getMaterialName(), L"Z");
        EXPECT_EQ(std::wstring(e.getMessage()), L"Material \"Z\" not found in file \"" + path.wstring() + L"\".");
    }
}

TEST_F(AxFMaterialHandlerTest, UnsupportedRepresentationsAndNone) {
    {
        axf::AxFFile file(axf::test::wide(path), true, false, false);
        auto* materials = file.getMaterialsNode(true);
        auto* newer = materials->createChild<axf::AxFMaterialNode>("Newer", false);
        // Appended in this order, 9.0.0 gets index 0 and 9.1.0 gets index 1.
        for (const axf::AxFVersion& v : {axf::AxFVersion(9, 0, 0), axf::AxFVersion(9, 1, 0)})
            newer->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion(v, false, false);
        materials->createChild<axf::AxFMaterialNode>("Bare", false);
    }
    AxFMaterialHandler handler(path.wstring(), false, false);
    ASSERT_TRUE(handler.selectMaterial("Newer", true));
    // The order holds indices, the preferred one first: {1, 0} puts 9.1.0 before 9.0.0.
    ASSERT_EQ(handler.getRepresentationOrder(), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(handler.getRepresentation(), handler.getMaterial()->getRepresentationByIndex(1))
        << "the first in preferred order, though none is supported";

    // Unlike with an unknown name, the material stays selected here; false only tells that it has
    // no representation to use. With true the same state raises code 5, where an unknown name
    // raises code 4.
    EXPECT_FALSE(handler.selectMaterial("Bare", false));
    EXPECT_NE(handler.getMaterial(), nullptr);
    EXPECT_EQ(handler.getRepresentation(), nullptr);
    try {
        handler.selectMaterial("Bare", true);
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 5);
        EXPECT_EQ(e.getMessage(), L"No representation found for material \"Bare\" in file \"" + path.wstring() + L"\".");
    }
}

TEST_F(AxFMaterialHandlerTest, Renaming) {
    writeMaterials({"A", "B"});
    {
        // A read-only handler shows that an unchanged name writes nothing: a write would fail.
        AxFMaterialHandler handler(path.wstring(), true, false);
        ASSERT_TRUE(handler.selectMaterial("A", true));
        EXPECT_EQ(handler.setMaterialName(L"A"), "A");
        try {
            // A real change needs write access: the read-only handler raises code 8 with both the
            // current and the wanted name, and the selected node keeps its name.
            handler.setMaterialName(L"C");
            ADD_FAILURE() << "no exception";
        } catch (const AxFException& e) {
            EXPECT_EQ(e.getCode(), 8);
            EXPECT_EQ(e.getMaterialName(), L"A");
            EXPECT_EQ(e.getNewMaterialName(), L"C");
        }
        EXPECT_EQ(handler.getMaterial()->getName(), "A");
    }
    // The read-only handler went out of scope with its block, so the path is free to be opened for
    // writing.
    AxFMaterialHandler handler(path.wstring(), false, false);
    // An empty result stands for a missing selection and comes without an exception, unlike a name
    // that is already taken.
    EXPECT_EQ(handler.setMaterialName(L"X"), "") << "nothing selected";
    ASSERT_TRUE(handler.selectMaterial("A", true));
    try {
        // A taken name raises code 6 and leaves both materials in place, as the list of names
        // after it shows.
        handler.setMaterialName(L"B");
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 6);
        EXPECT_EQ(e.getMessage(), L"The material name \"B\" already exists in the file \"" + path.wstring() + L"\".");
    }
    EXPECT_EQ(handler.listMaterialNames(), (std::vector<std::string>{"A", "B"}));

    // A slash separates path elements in HDF5 and cannot be part of a link name, so such a name is
    // stored escaped and decoded again for display.
    const std::wstring odd = L"R\u00e9d/1";
    // The return value is the stored name, and that is the one to search by: findMaterial() takes
    // node names, not display names.
    const std::string stored = handler.setMaterialName(odd);
    EXPECT_EQ(stored, axf::escapeNodeName(odd));
    EXPECT_EQ(handler.getMaterial()->getName(), stored) << "the selection keeps the node";
    EXPECT_EQ(handler.getMaterialDisplayName(handler.getMaterial()), odd);
    EXPECT_NE(handler.findMaterial(stored), nullptr);
    EXPECT_EQ(handler.findMaterial("A"), nullptr);
}

TEST_F(AxFMaterialHandlerTest, MetaDataDocuments) {
    writeMaterials({"A"});
    {
        AxFMaterialHandler handler(path.wstring(), false, false);
        EXPECT_EQ(handler.readMetaDataDocument(), nullptr) << "nothing selected";
        EXPECT_EQ(handler.makeTreeViewMaterialItem(false), nullptr);
        ASSERT_TRUE(handler.selectFirstMaterial(true));
        EXPECT_NE(handler.makeTreeViewMaterialItem(false), nullptr);
        // Null is kept for a missing selection. A selected material without metadata gives a
        // document whose root has no children, so a caller can tell the two states apart.
        const auto none = handler.readMetaDataDocument();
        ASSERT_NE(none, nullptr);
        ASSERT_NE(none->root, nullptr) << "an empty document, not a missing one";
        EXPECT_EQ(none->root->getChildCount(), 0u);

        // create() returns a plain pointer, which the shared pointer takes over at once.
        std::shared_ptr<axf::AxFDocument> document(axf::AxFDocument::create());
        document->root->addEntry("Identification", axf::AxFMetaDataNode::getTypeName(), true, nullptr)
            ->setValue(L"Number", 7, 0, false);
        handler.setMetaData(document);
        // Null after a real document leaves the stored metadata alone: the reading below still
        // finds Identification with its Number.
        handler.setMetaData(nullptr);
    }
    // A second handler opens the path again, so the value has to come from the file and not from
    // memory that the first one held.
    AxFMaterialHandler handler(path.wstring(), true, false);
    ASSERT_TRUE(handler.selectFirstMaterial(true));
    const auto read = handler.readMetaDataDocument();
    ASSERT_NE(read, nullptr);
    const auto* entry = read->root->findChild("Identification");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeName, axf::AxFMetaDataNode::getTypeName());
    EXPECT_TRUE(entry->hasValue(L"Number"));

    const auto old = folder / "v06.axf";
    {
        // This file is built from HDF5 groups directly and holds one collection with a single
        // empty material, M.
        axf::test::H5Id file(axf::test::createPlainFile(old));
        axf::test::writeVersionAttributes(file, 0, 6, 0);
        axf::test::H5Id root(H5Gopen2(file, "/", H5P_DEFAULT));
        axf::test::H5Id materials(axf::test::makeGroup(root, "com.orvane.Materials", "com.orvane.Collection<com.orvane.Material>"));
        axf::test::H5Id material(axf::test::makeGroup(materials, "M", "com.orvane.Material"));
    }
    // Writable with old versions accepted: version 0.6 does not stop this opening as it does in
    // OpenRules, and the refusal comes with the write itself.
    AxFMaterialHandler oldHandler(old.wstring(), false, true);
    ASSERT_EQ(oldHandler.materialCount(), 1);
    ASSERT_NE(oldHandler.findMaterial("M"), nullptr);
    // M has no representation, so the strict form would raise code 5. With false the material is
    // still selected, as with Bare above.
    oldHandler.selectFirstMaterial(false);
    std::shared_ptr<axf::AxFDocument> document(axf::AxFDocument::create());
    document->root->addEntry("E", axf::AxFMetaDataNode::getTypeName(), true, nullptr);
    const auto instrument = std::make_shared<ov::measurement::SingleAngleDeviceDescription>(L"Meter", L"1", L"");
    const ov::measurement::Measurement measurement(instrument, L"id", L"M");
    // Both ways of writing are held to the same result: code 3 with the file's version, just as
    // when an opening for editing is refused.
    for (const auto& [label, write] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"metadata", [&] { oldHandler.setMetaData(document); }},
             {"measurement", [&] { oldHandler.addMeasurement(measurement); }}}) {
        try {
            write();
            ADD_FAILURE() << label << ": no exception";
        } catch (const AxFException& e) {
            EXPECT_EQ(e.getCode(), 3) << label;
            EXPECT_EQ(e.getVersion(), L"0.6") << label;
        }
    }
}

// A sample kind that the AxF nodes do not store.
class OddSample : public ov::measurement::Sample {
public:
    using ov::measurement::Sample::Sample;
    // Copies as OddSample, so the kind that cannot be stored survives cloning.
    ov::not_null<std::shared_ptr<ov::measurement::Sample>> clone() const override {
        return std::make_shared<OddSample>(*this);
    }
};

TEST_F(AxFMaterialHandlerTest, AddingMeasurements) {
    // The slash cannot stand in a node name, so display name and stored name differ, and the
    // exception below shows which of them it carries.
    const std::wstring display = L"Blue/Gr\u00fcn";
    writeMaterials({axf::escapeNodeName(display)});
    AxFMaterialHandler handler(path.wstring(), false, false);
    namespace m = ov::measurement;
    auto instrument = std::make_shared<m::SingleAngleDeviceDescription>(L"Meter", L"1", L"");
    const auto geometry = m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates(
        {45, 15, std::nullopt}, std::make_shared<m::geometry::DiscAperture>(2.0, L""), L"45as15", {});
    const ov::not_null<std::shared_ptr<const m::SpotGeometry>> spot(geometry.get());
    // Four points at 400, 500, 600 and 700, each with the value 0.5.
    const ov::Spectrum spectrum(Eigen::VectorXf::LinSpaced(4, 400, 700), Eigen::VectorXf::Constant(4, 0.5f));
    m::Measurement good(instrument, L"g", L"Good");
    good.addSample(std::make_shared<m::ReflectanceSample>(spectrum, spot));
    m::Measurement broken(instrument, L"b", L"Broken");
    broken.addSample(std::make_shared<m::ReflectanceSample>(spectrum, spot));
    // The sample that cannot be stored comes second, after one that can, so the failure may strike
    // when part of the measurement is already written.
    broken.addSample(std::make_shared<OddSample>(spectrum, spot));

    handler.addMeasurement(good);
    EXPECT_EQ(handler.findMaterial(axf::escapeNodeName(display))->findMeasurementsNode(), nullptr)
        << "nothing without a selection";

    ASSERT_TRUE(handler.selectFirstMaterial(true));
    handler.addMeasurement(good);
    try {
        handler.addMeasurement(broken);
        ADD_FAILURE() << "no exception";
    } catch (const AxFException& e) {
        EXPECT_EQ(e.getCode(), 11);
        EXPECT_EQ(e.getMaterialName(), display) << "the decoded name";
        EXPECT_EQ(e.getMessage(), L"A measurement for material \"" + display +
                                      L"\" could not be added to the file \"" + path.wstring() + L"\".");
    }
    auto* measurements = handler.getMaterial()->findMeasurementsNode();
    ASSERT_NE(measurements, nullptr);
    EXPECT_EQ(measurements->getChildNames("", false), std::vector<std::string>{"0"}) << "the failed one left no node";
    // The new node is named 1 and not 2: the failed attempt used up no number.
    handler.addMeasurement(good);
    EXPECT_EQ(measurements->getChildNames("", false), (std::vector<std::string>{"0", "1"}));
}

// "Z" is the combined material of layers "A" and "B"; `extra` is a material no lookup names.
void writeCombinedFile(const std::filesystem::path& path, const char* extra) {
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    materials_test::writeCombinedMaterial(file, {"A", "B"});
    // A material that is neither Z nor one of its layers keeps the file from counting as combined;
    // null leaves it out.
    if (extra) file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>(extra, false);
}

std::vector<std::string> operandTargets(AxFMaterialHandler& handler) {
    std::vector<std::string> out;
    auto* operands = handler.getDefaultLayeredRepresentation()->getOperandsNode();
    for (std::uint64_t i = 0; i < operands->getChildCount(); ++i) {
        // Operands are named by their index, so the loop asks for each by number. A child that is
        // no lookup, or one that leads nowhere, shows as "?" and keeps its place in the list.
        auto* lookup = operands->getChild<axf::AxFRepresentationLookupNode>(axf::indexToName(i));
        out.push_back(lookup && lookup->getDestination() ? lookup->getDestination()->getMaterial()->getName() : "?");
    }
    return out;
}

TEST_F(AxFMaterialHandlerTest, CombinedFiles) {
    writeCombinedFile(path, nullptr);
    {
        AxFMaterialHandler handler(path.wstring(), false, false);
        EXPECT_TRUE(handler.isCombinedMaterialFile());
        EXPECT_EQ(operandTargets(handler), (std::vector<std::string>{"A", "B"}));
        ASSERT_TRUE(handler.selectMaterial("B", true));
        // The digit 0 sorts before the letter A, so the renamed layer moves from the second
        // operand to the first: {A, B} becomes {0B, A}. The lookup still reaches the layer under
        // its new name.
        EXPECT_EQ(handler.setMaterialName(L"0B"), "0B");
        EXPECT_EQ(operandTargets(handler), (std::vector<std::string>{"0B", "A"})) << "renumbered in name order";
        EXPECT_TRUE(handler.isCombinedMaterialFile());

        // Renaming the default material rewrites "DefaultItemName" and rebuilds nothing.
        ASSERT_TRUE(handler.selectMaterial("Z", true));
        EXPECT_EQ(handler.setMaterialName(L"All"), "All");
        EXPECT_EQ(handler.getDefaultMaterialName(), "All");
        EXPECT_EQ(operandTargets(handler), (std::vector<std::string>{"0B", "A"}));
    }
    const auto other = folder / "other.axf";
    writeCombinedFile(other, "C");
    AxFMaterialHandler handler(other.wstring(), true, false);
    EXPECT_FALSE(handler.isCombinedMaterialFile()) << "C is no layer";
}

// Opening again on the same handler releases the old file first: its lock would refuse the
// new writable opening of the same path.
TEST_F(AxFMaterialHandlerTest, OpeningAgainOnTheSamePath) {
    writeMaterials({"A"});
    AxFMaterialHandler handler(path.wstring(), false, false);
    ASSERT_TRUE(handler.selectFirstMaterial(true));
    // open() starts over: the selection is gone and has to be made again, while the material is
    // found anew in the same file.
    handler.open(path.wstring(), false, false);
    EXPECT_EQ(handler.getMaterial(), nullptr);
    EXPECT_EQ(handler.materialCount(), 1);
    EXPECT_TRUE(handler.selectFirstMaterial(true));
    // The test does not know the exact write time, so it uses a coarse bound, which still rules
    // out a time left at the 1970 epoch.
    EXPECT_GT(handler.getLastWriteTime(), boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1)));
}

}  // namespace
}  // namespace Libraries::Materials::Files
