// The node type catalogue: every name, the class it creates, the legacy names, and the names as
// an independent reader sees them in a file.
#include "axf/nodes/node_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace {

// The element names with their forms: a plain name borne by a class, a collection name and an
// enumeration name.
struct CatalogueRow {
    const char* name;
    // Each flag adds one registered name. An element with `plain` false, such as Representation,
    // appears only inside container names and cannot be created itself.
    bool plain, collection, enumeration;
};
// Kept by hand and apart from the registry, so that a class added or dropped there makes the
// comparison fail. A change here also has to be carried into the total asserted in
// EveryCatalogueNameCreatesItsOwnClass.
constexpr CatalogueRow kCatalogue[] = {
    {"Regular", true, true, true}, {"Material", true, true, true}, {"MetaData", true, true, true},
    {"FileInfo", true, true, true}, {"ProcessingInfo", true, true, true}, {"RepresentationInfo", true, true, true},
    {"ColorSpec", true, true, true}, {"SpectralSpec", true, true, true}, {"SpectrumArray", true, true, true},
    {"Preset", true, true, false}, {"PreviewImageParameters", true, true, false}, {"AuxiliaryData", true, false, false},
    {"KorveltTool", false, true, true}, {"KorveltEdit", true, true, true}, {"KorveltEditSDK", true, true, true},
    {"Data", true, true, true}, {"Image", true, true, true}, {"Jp2kCompressedData", true, true, true},
    {"PcaCompressedData", true, true, true}, {"MipMap", true, true, false}, {"Uniform", true, true, true},
    {"Spectrum", true, true, true}, {"TrichromaticColor", true, true, true}, {"ResourceCollection", true, false, false},
    {"ResourceEnumeration", true, false, false}, {"ResourceOperator", false, true, true},
    {"ArithmeticResourceOperator", true, true, true}, {"ChunkLookupOperator", true, true, true},
    {"ResourceLookupOperator", true, true, true}, {"Representation", false, true, true},
    {"Lookup<com.orvane.Representation>", true, true, true}, {"Svbrdf", true, true, true},
    {"Carpaint", true, true, true}, {"Layered", true, true, true}, {"Volumetric", true, true, true},
    {"TabulatedBrdf", true, true, true}, {"SparseRepresentation", true, true, true},
    {"CarpaintFlakes", true, true, true}, {"FlakesBtf", true, true, true}, {"ChunkedData", true, true, true},
    {"Dfmf", true, true, true}, {"Dpvf", true, true, true}, {"Bdi", true, true, true},
    {"LambertDiffuseModel", true, true, true}, {"BlinnPhongSpecularModel", true, true, true},
    {"CookTorranceSpecularModel", true, true, true}, {"GaussianSpecularModel", true, true, true},
    {"GGXSpecularModel", true, true, true}, {"PhongSpecularModel", true, true, true},
    {"WardSpecularModel", true, true, true}, {"CharlieSheenModel", true, true, true},
    {"DiffuseCompensationModel", true, true, true}, {"SpecularCompensationModel", true, true, true},
    {"SheenCompensationModel", true, true, true}, {"GGXTransmissionModel", true, true, true},
    {"NonRefractiveDiracTransmissionModel", true, true, true}, {"RefractiveDiracTransmissionModel", true, true, true},
    {"ClearCoatFilter", true, true, true}, {"DisplacementFilter", true, true, true},
    {"TransparencyFilter", true, true, true}, {"AxFSubtractionOperator", true, true, true},
    {"DivisionOperator", true, true, true}, {"LayeringOperator", true, true, true},
    {"MultiplicationOperator", true, true, true}, {"SummationOperator", true, true, true},
    {"FactorizedSampler", true, true, true}, {"WardSampler", true, true, true}, {"GGXSampler", true, false, false},
    {"HemisphereLUT", true, true, true}, {"SparseMatrix", true, true, true}, {"SparseChannel", true, true, true},
    {"DeviceSpec", false, true, true}, {"MultiAngleDeviceSpec", true, false, false},
    {"SingleAngleDeviceSpec", true, false, false}, {"SphereGeometryDeviceSpec", true, false, false},
    {"VyrDeviceSpec", true, false, false}, {"Measurement", true, false, true}, {"MeasurementGeometry", true, true, false},
    {"MeasurementSample", false, false, true}, {"ReflectanceSample", true, false, false},
    {"TransmittanceSample", true, false, false}, {"AnnularLight", true, false, false},
    {"DirectionalLight", true, false, false}, {"SphereGeometry", true, false, false},
    {"OrthographicView", true, false, false}, {"DiscAperture", true, false, false},
    {"RectangularAperture", true, false, false}, {"Camera", true, false, true}, {"LED", true, false, true},
    {"LinearLight", true, false, true}, {"Projector", true, false, true}, {"PerspectiveProjection", true, false, true},
    {"ResponseCurve", true, true, true}, {"TurnTable", true, true, true}, {"Roi", true, true, true},
};

// Expands the rows to full names. "Material" with all three flags gives com.orvane.Material,
// com.orvane.Collection<com.orvane.Material> and com.orvane.Enumeration<com.orvane.Material>. The
// enumeration with two arguments fits no row and is therefore put in first.
std::set<std::string> catalogueNames() {
    std::set<std::string> names{"com.orvane.Enumeration<com.orvane.Regular,com.orvane.Regular>"};
    for (const auto& row : kCatalogue) {
        // The prefix goes in front of the whole element name. The row
        // "Lookup<com.orvane.Representation>" already carries the inner prefix, so its enumeration
        // becomes com.orvane.Enumeration<com.orvane.Lookup<com.orvane.Representation>>.
        const std::string plain = std::string("com.orvane.") + row.name;
        if (row.plain) names.insert(plain);
        if (row.collection) names.insert("com.orvane.Collection<" + plain + ">");
        if (row.enumeration) names.insert("com.orvane.Enumeration<" + plain + ">");
    }
    return names;
}

// Shows that names and classes match one to one. The registered names must equal the table, each
// name must create a node that reports that same name, and the number of distinct classes must
// equal the number of names.
TEST(NodeRegistryTest, EveryCatalogueNameCreatesItsOwnClass) {
    const std::set<std::string> names = catalogueNames();
    // A set silently drops a repeated name, so a doubled row would go unnoticed without this
    // total. It is an assertion because the later comparisons mean little when the table is wrong.
    ASSERT_EQ(names.size(), 238u) << "the catalogue table itself";
    const auto& entries = AxFNodeRegistry::instance().entries();
    std::set<std::string> registered;
    for (const auto& entry : entries) registered.insert(entry.first);
    // Comparing whole sets catches both directions: a registered name without a row, and a row
    // whose class is not registered.
    EXPECT_EQ(registered, names);
    std::set<std::string> classes;
    for (const std::string& name : names) {
        std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(name));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->typeName(), name);
        // Compares addresses, not text: `typeName` must return a reference to one lasting string,
        // so callers may keep the reference.
        EXPECT_EQ(&node->typeName(), &node->typeName()) << "one string per class";
        EXPECT_TRUE(node->getName().empty());
        EXPECT_EQ(node->getFile(), nullptr);
        EXPECT_EQ(node->getParent(), nullptr);
        EXPECT_EQ(node->getGroup(), -1);
        EXPECT_EQ(node->getRefCount(), 0);
        // Only a representation lookup stands for another node (none, when detached).
        const bool lookup = name == "com.orvane.Lookup<com.orvane.Representation>";
        EXPECT_EQ(node->resolve(), lookup ? nullptr : node.get()) << name;
        // `typeid` on the dereferenced pointer gives the class actually created, not the base
        // class. If two names shared a creator, the set would end up smaller than `names`.
        classes.insert(typeid(*node).name());
    }
    EXPECT_EQ(classes.size(), names.size()) << "no class is registered under two names";
}

// `create` wants the exact registered name and returns null otherwise, including for an empty
// text, a trailing blank or different case. It applies no legacy rules: com.orvane.uniform fails
// here, although `resolveTypeName` turns it into com.orvane.Uniform. Stored names therefore have
// to be resolved before they are created.
TEST(NodeRegistryTest, NamesThatAreNotRegistered) {
    auto& registry = AxFNodeRegistry::instance();
    for (const std::string name :
         {"com.orvane.Representation", "com.orvane.ResourceOperator", "com.orvane.DeviceSpec", "com.orvane.KorveltTool",
          "com.orvane.MeasurementSample", "com.orvane.uniform", "", "com.orvane.Uniform ",
          "com.orvane.material", "com.orvane.Collection<com.orvane.Resource>"}) {
        EXPECT_EQ(registry.create(name), nullptr) << name;
    }
    // This name comes from a free function, so its text is checked against the literal; the
    // catalogue row "GGXSampler" covers its creation.
    EXPECT_EQ(getGGXSamplerTypeName(), "com.orvane.GGXSampler");
}

// `resolveTypeName` rewrites an older name to the registered one and reports whether that worked.
// A current name resolves to itself. On failure the text must come back untouched, as the rows
// with false expect.
TEST(NodeRegistryTest, LegacyNames) {
    struct Case {
        std::string stored;
        bool resolves;
        std::string resolved;
    };
    // Some names need a mapping of their own: dropping "legacy." from com.orvane.legacy.CarpaintV1
    // would leave CarpaintV1, which is not registered, yet it has to become Carpaint. The
    // lower-case "uniform" is likewise a single known spelling and no sign of case being ignored,
    // since UNIFORM fails.
    const Case cases[] = {
        {"com.orvane.RepresentationLookup", true, "com.orvane.Lookup<com.orvane.Representation>"},
        {"com.orvane.CarpaintV1Flakes", true, "com.orvane.CarpaintFlakes"},
        {"com.orvane.legacy.CarpaintV1", true, "com.orvane.Carpaint"},
        {"com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>", true, "com.orvane.ResourceCollection"},
        {"com.orvane.Enumeration<com.orvane.Resource>", true, "com.orvane.ResourceEnumeration"},
        {"com.orvane.ResourceLookup", true, "com.orvane.ResourceLookupOperator"},
        {"com.orvane.Collection<com.orvane.ResourceLookup>", true, "com.orvane.Collection<com.orvane.ResourceOperator>"},
        {"com.orvane.ChunkLookup", true, "com.orvane.ChunkLookupOperator"},
        {"com.orvane.uniform", true, "com.orvane.Uniform"},
        // The generic rule drops the first "legacy." only.
        {"com.orvane.legacy.Svbrdf", true, "com.orvane.Svbrdf"},
        {"com.orvane.legacy.legacy.Svbrdf", false, "com.orvane.legacy.legacy.Svbrdf"},
        {"com.orvane.Collection<com.orvane.legacy.Material>", true, "com.orvane.Collection<com.orvane.Material>"},
        {"com.orvane.Uniform", true, "com.orvane.Uniform"},
        {"com.orvane.Representation", false, "com.orvane.Representation"},
        {"com.orvane.UNIFORM", false, "com.orvane.UNIFORM"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // A copy, because the call changes its argument and the original is still needed for the
        // messages.
        std::string name = c.stored;
        EXPECT_EQ(AxFNodeRegistry::instance().resolveTypeName(name), c.resolves) << c.stored;
        EXPECT_EQ(name, c.resolved) << c.stored;
        // A resolved name must also be one that `create` accepts; otherwise resolving would report
        // success for a node that cannot be made.
        if (c.resolves) {
            std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(name));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->typeName(), c.resolved);
        }
    }
    std::string name = "com.orvane.uniform";
    ASSERT_TRUE(AxFNodeRegistry::instance().resolveTypeName(name));
    std::unique_ptr<AxFBaseNode> uniform(AxFNodeRegistry::instance().create(name));
    // The loop compares names only; the cast also proves that the object has the expected class.
    EXPECT_NE(dynamic_cast<AxFUniformNode*>(uniform.get()), nullptr);
}

// A name that is already taken is refused with false and keeps its creator. The registry is one
// instance shared by the whole process, so if the second creator won, later tests would get data
// nodes in place of uniforms.
TEST(NodeRegistryTest, AddKeepsTheFirstCreator) {
    auto& registry = AxFNodeRegistry::instance();
    // The cast fixes the lambda's return type to the base pointer. The creator deliberately makes
    // another class, so a replacement would show in the check below.
    EXPECT_FALSE(registry.add(AxFUniformNode::getTypeName(), [] { return static_cast<AxFBaseNode*>(new AxFDataNode); }));
    std::unique_ptr<AxFBaseNode> node(registry.create(AxFUniformNode::getTypeName()));
    EXPECT_NE(dynamic_cast<AxFUniformNode*>(node.get()), nullptr);
}

// The kind flags follow the class and not the look of the name. Lookup<com.orvane.Representation>
// has angle brackets but is a representation and no container, while ResourceCollection has none
// and is a collection. Here too, a container of representations is not itself a representation.
TEST(NodeRegistryTest, IrregularNamesAndKinds) {
    struct Case {
        std::string name;
        bool collection, enumeration, representation, resource;
    };
    const Case cases[] = {
        {"com.orvane.AxFSubtractionOperator", false, false, true, false},
        {"com.orvane.Collection<com.orvane.AxFSubtractionOperator>", true, false, false, false},
        {"com.orvane.Volumetric", false, false, true, false},
        {"com.orvane.Lookup<com.orvane.Representation>", false, false, true, false},
        {"com.orvane.Enumeration<com.orvane.Lookup<com.orvane.Representation>>", false, true, false, false},
        {"com.orvane.ResourceCollection", true, false, false, true},
        {"com.orvane.ResourceEnumeration", false, true, false, true},
        {"com.orvane.MipMap", false, true, false, true},
        {"com.orvane.Collection<com.orvane.Preset>", true, false, false, false},
        {"com.orvane.Enumeration<com.orvane.Camera>", false, true, false, false},
        {"com.orvane.Collection<com.orvane.Representation>", true, false, false, false},
        {"com.orvane.Enumeration<com.orvane.Regular>", false, true, false, false},
        {"com.orvane.Enumeration<com.orvane.Regular,com.orvane.Regular>", false, true, false, false},
        {"com.orvane.Material", false, false, false, false},
        {"com.orvane.Image", false, false, false, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(c.name));
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->isCollection(), c.collection) << c.name;
        EXPECT_EQ(node->isEnumeration(), c.enumeration) << c.name;
        EXPECT_EQ(node->isRepresentation(), c.representation) << c.name;
        EXPECT_EQ(node->isResource(), c.resource) << c.name;
    }
    // Comparing names could not tell a derived container class from the plain template, as both
    // would report the same text. The casts make sure that callers get the class with its own
    // members.
    std::unique_ptr<AxFBaseNode> presets(AxFNodeRegistry::instance().create("com.orvane.Collection<com.orvane.Preset>"));
    EXPECT_NE(dynamic_cast<AxFPresetCollectionNode*>(presets.get()), nullptr) << "the derived class, not the template";
    std::unique_ptr<AxFBaseNode> cameras(AxFNodeRegistry::instance().create("com.orvane.Enumeration<com.orvane.Camera>"));
    EXPECT_NE(dynamic_cast<AxFCameraEnumerationNode*>(cameras.get()), nullptr);
    // The derived class must give the same static name that the template form has, since this is
    // the name it is registered and stored under.
    EXPECT_EQ(AxFPerspectiveProjectionEnumerationNode::getTypeName(),
              "com.orvane.Enumeration<com.orvane.PerspectiveProjection>");
}

// Both kinds of slash separate the parts of a path, so a name that contained one could not be
// reached by path. Each becomes an underscore, and a null parent is accepted for a detached node.
TEST(NodeRegistryTest, InitializeReplacesSeparatorsInTheName) {
    std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(AxFRegularNode::getTypeName()));
    node->initialize(nullptr, "a/b\\c");
    EXPECT_EQ(node->getName(), "a_b_c");
}

// h5py is installed for the system python only.
constexpr const char* kPython = "/usr/bin/python3";

// Writes one group for each catalogue name and has h5py read the type names back, so that the
// stored form is judged without the code that wrote it. Where h5py cannot be loaded the test is
// skipped, not failed.
TEST(NodeRegistryTest, AnIndependentReaderSeesEveryTypeName) {
    ov::test::ChildProcess probe(kPython, {"-c", "import h5py"});
    // `started` is asked first, so nothing waits for a process that never ran. The skip also
    // returns from the test before any file is written.
    if (!probe.started() || probe.waitForExit(std::chrono::seconds(30)) != 0) GTEST_SKIP() << "h5py is not importable";
    ov::test::TempFolder folder;
    const auto path = folder / "types.axf";
    const std::set<std::string> names = catalogueNames();
    {
        // Lives in a block of its own so that the file is closed before the other process opens
        // it; until then, data might not have reached the disk.
        AxFFile file(test::wide(path), false, false, false);
        ASSERT_TRUE(file.isOpen());
        // The groups are called g0, g1 and so on. The type name is then found only in the
        // attribute, and its brackets and dots play no part in naming the link.
        int i = 0;
        for (const std::string& name : names)
            ASSERT_NE(file.getRootNode()->createChild("g" + std::to_string(i++), name, false), nullptr) << name;
    }
    // Visits all links in the root, so a group with an unlisted type would make the comparison
    // fail as well. Depending on how the string is stored, h5py returns bytes or text, so bytes
    // are decoded first; a missing attribute raises an error and ends the script with a nonzero
    // code.
    const char* script =
        "import sys, h5py\n"
        "with h5py.File(sys.argv[1], 'r') as f:\n"
        "    for k in f:\n"
        "        t = f[k].attrs['axf.type']\n"
        "        print(t.decode() if isinstance(t, bytes) else t)\n";
    // With -c, Python puts the argument after the script into sys.argv[1], which is where the
    // script expects the path.
    ov::test::ChildProcess reader(kPython, {"-c", script, path.string()});
    ASSERT_TRUE(reader.started());
    // Checked before the output is parsed, so a script error shows up with its own message and not
    // as a long difference between two sets.
    ASSERT_EQ(reader.waitForExit(std::chrono::seconds(60)), 0) << reader.output();
    std::istringstream lines(reader.output());
    std::set<std::string> seen;
    // Splits the output into one name per line and leaves out blank lines, which would otherwise
    // enter the set as an empty name.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) seen.insert(line);
    // Both sides are sets, so the order in which h5py lists the groups does not matter.
    EXPECT_EQ(seen, names);
}

}  // namespace
}  // namespace axf
