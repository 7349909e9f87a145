// Writing DodAzuze2 into AxF: the node tree and its types, versions, lobe locations, the
// compositing threshold, stored amounts, optional datasets, existing representations, the log
// lines and refusals, read back by h5dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "axf/nodes/required_version.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/carpaint/carpaint_encoder.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::cpa2 {
namespace writer_test {

using test::kMaterialPath;

// Fixture for the writer tests: the base class opens a new writable file with material "m" before
// each test, and log captures what the writer reports so that a test can search it.
class CarPaintWriter : public test::CarPaintFile {
protected:
    // The comma operator calls utils::globalLogger() and drops its result, so that call has
    // finished by the time the LogCapture constructor runs.
    CarPaintWriter() : log(((void)utils::globalLogger(), L"")) {}
    utils::test::LogCapture log;
};

// Paths of the first representation of material "m" and of the node below its coat. kMaterialPath
// is an inline variable defined earlier in this translation unit, so it is initialised before
// kRep, and kRep before kSum.
const std::string kRep = kMaterialPath + "/0";
const std::string kSum = kRep + "/com.orvane.Input";
// Calls nest to walk down the tree: operand(operand(kSum, 1), 0) is operand 0 of operand 1 of the
// outer sum.
std::string operand(const std::string& parent, int index) {
    return parent + "/com.orvane.Operands/" + std::to_string(index);
}

// The group's "axf.type" as h5dump prints it.
#define EXPECT_TYPE(group, type)                                                         \
    do {                                                                                 \
        const std::string out = dump("-a '" + std::string(group) + "/axf.type'");       \
        EXPECT_NE(out.find("\"com.orvane." + std::string(type) + "\""), std::string::npos) \
            << (group) << ":\n" << out;                                                  \
    } while (0)

// The expected tree is a coat over a sum. That sum holds the optional flakes and a product of the
// colour table with an inner sum, which adds the Lambert and the specular model.
TEST_F(CarPaintWriter, NodeTreeTypesAndVersions) {
    struct Row {
        int model;
        bool flakes;
        // Position of the product among the operands of the outer sum: flakes take operand 0 when
        // present and move it to 1.
        int multiplicationIndex;
        const char* specularType;
        axf::AxFVersion specularVersion, representationVersion, fileVersion;
    };
    const Row rows[] = {
        {0, false, 0, "CookTorranceSpecularModel", {1, 0, 0}, {1, 2, 0}, {1, 2, 0}},
        {0, true, 1, "CookTorranceSpecularModel", {1, 0, 0}, {1, 2, 0}, {1, 2, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.specularType + std::string(row.flakes ? " with flakes" : ""));
        // dump() in the previous row closed the file and set material to null, so a row has to
        // open a new file before it can write.
        fresh();
        CarPaintData data;
        test::fillRecord(data, row.model, 1, row.flakes);
        axf::AxFRepresentationNode* written = data.writeToAxF(material, "", nullptr);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->getPath(), kRep);
        EXPECT_EQ(written->getVersion(), row.representationVersion);
        const std::string mul = operand(kSum, row.multiplicationIndex);
        const std::string inner = operand(mul, 1);
        auto* specular =
            dynamic_cast<axf::AxFRepresentationNode*>(file->getRootNode()->resolvePath(operand(inner, 1)));
        ASSERT_NE(specular, nullptr);
        EXPECT_EQ(specular->getVersion(), row.specularVersion);
        EXPECT_EQ(file->readVersion(), row.fileVersion);

        // From here on the nodes must not be touched: the first EXPECT_TYPE runs dump(), which
        // closes the file that written and specular belong to. Checks through the store therefore
        // come first.
        EXPECT_TYPE(kRep, "ClearCoatFilter");
        EXPECT_TYPE(kSum, "SummationOperator");
        if (row.flakes) EXPECT_TYPE(operand(kSum, 0), "FlakesBtf");
        EXPECT_TYPE(mul, "MultiplicationOperator");
        EXPECT_TYPE(operand(mul, 0), "TabulatedBrdf");
        EXPECT_TYPE(inner, "SummationOperator");
        EXPECT_TYPE(operand(inner, 0), "LambertDiffuseModel");
        EXPECT_TYPE(operand(inner, 1), row.specularType);
        EXPECT_NE(dump("-d '" + kRep + "/RepresentationClass'").find("\"DodAzuze2\""), std::string::npos);
        // Nothing may follow the product: operand 1 is absent without flakes, operand 2 with them.
        // The error text can be found because dump() redirects the error stream of h5dump into its
        // output.
        EXPECT_NE(dump("-g '" + operand(kSum, row.multiplicationIndex + 1) + "'").find("unable to open"),
                  std::string::npos);
    }
}

TEST_F(CarPaintWriter, LobeLocationsThresholdAndScalars) {
    struct Row {
        int model, lobes;
        bool flakes;
        // A single lobe sits at the bare "Lobes" location, while three lobes get numbered
        // locations 0 to 2. Code that looks up lobes by path has to handle both forms.
        std::vector<std::string> locations;  // of the "Lobes" lookup
        float threshold;                     // 0: no threshold resource
    };
    const Row rows[] = {
        {0, 1, false, {"DodAzuze2/SpecularModel/Lobes"}, 0.3f},
        {0, 3, true,
         {"DodAzuze2/SpecularModel/Lobes/0", "DodAzuze2/SpecularModel/Lobes/1", "DodAzuze2/SpecularModel/Lobes/2"},
         0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lobes);
        fresh();
        CarPaintData data;
        test::fillRecord(data, row.model, row.lobes, row.flakes);
        axf::AxFRepresentationNode* written = data.writeToAxF(material, "", nullptr);
        axf::AxFSpecularModelNode* specular = findSpecularModel(written);
        ASSERT_NE(specular, nullptr);
        axf::AxFResourceLookupOperatorNode* lobes = axf::getResourceLookup(specular, axf::SpecularLobes, false);
        ASSERT_NE(lobes, nullptr);
        std::vector<std::string> locations;
        lobes->getResourceLocations(locations);
        EXPECT_EQ(locations, row.locations);
        for (int i = 0; i < row.lobes; ++i) {
            std::vector<float> values;
            ASSERT_TRUE(getUniformAt(lobes, i)->readFloatVector("Data", values));
            // The order in the file is amount, roughness, f0; lobe 2 holds about {0.3, 0.4, 0.7}.
            // The comparison is exact because the amounts are stored unscaled here, unlike with
            // the normalized Fresnel variant tested below.
            EXPECT_EQ(values, (std::vector<float>{data.lobes[i].amount, data.lobes[i].roughness, data.lobes[i].f0}));
            EXPECT_FALSE(getUniformAt(lobes, i)->getDatasetDataType("Data").has_value());
        }
        auto* threshold = getUniformAt(axf::getResourceLookup(specular, axf::DiffuseRoughnessThreshold, false), 0);
        ASSERT_NE(threshold, nullptr);
        EXPECT_EQ(readUniformValue(threshold, -1.0f), row.threshold);
        // fillRecord() leaves normalTilt and attenuation at their defaults, for which the writer
        // creates no dataset.
        EXPECT_FALSE(specular->hasDataset("NormalTilt"));
        EXPECT_FALSE(specular->hasDataset("Attenuation"));
        std::wstring variant;
        ASSERT_TRUE(specular->readWString("FresnelVariant", variant));
        EXPECT_EQ(variant, L"Schlick1994");
        // The paths are copied into strings while the nodes are alive, since the first dump()
        // closes their file. h5dump prints SIMPLE for a one-element array, so looking for SCALAR
        // tells the two apart.
        const std::string scalars[] = {threshold->getPath() + "/Data", specular->getPath() + "/NumLobes"};
        for (const std::string& scalar : scalars)
            EXPECT_NE(dump("-d '" + scalar + "'").find("DATASPACE  SCALAR"), std::string::npos) << scalar;
    }
}

TEST_F(CarPaintWriter, NormalizedAmountsAndOptionalDatasets) {
    // With an amount of 0.5, f0 = 0.25 is stored as 0.5 / 0.25 = 2, and f0 = 0 as 0.5 / 1e-8 =
    // 5e7, where the lower bound avoids a division by zero.
    struct Row {
        float f0;
        float stored;  // amount in the file
    };
    // Index 3 stores amount / f0, bounded below by 1e-8.
    const Row rows[] = {{0.0f, 0.5f / 1e-8f}, {0.25f, 2.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "f0 " << row.f0);
        fresh();
        CarPaintData data;
        test::fillRecord(data, 0, 1, false);
        data.fresnelVariant.assign(brdf::EFresnelVariantBase::Schlick1994Normalized);
        data.lobes[0].amount = 0.5f;
        data.lobes[0].f0 = row.f0;
        data.normalTilt = 0.125f;
        data.attenuation = 0.5f;
        axf::AxFSpecularModelNode* specular = findSpecularModel(data.writeToAxF(material, "", nullptr));
        std::vector<float> values;
        ASSERT_TRUE(getUniformAt(axf::getResourceLookup(specular, axf::SpecularLobes, false), 0)
                        ->readFloatVector("Data", values));
        EXPECT_FLOAT_EQ(values.at(0), row.stored);
        float tilt = 0, attenuation = 0;
        EXPECT_TRUE(specular->readDataset("NormalTilt", &tilt, 1, axf::nativeTypeId(axf::NativeType::float32)));
        EXPECT_TRUE(specular->readDataset("Attenuation", &attenuation, 1, axf::nativeTypeId(axf::NativeType::float32)));
        EXPECT_EQ(tilt, 0.125f);
        EXPECT_EQ(attenuation, 0.5f);
        std::wstring variant;
        ASSERT_TRUE(specular->readWString("FresnelVariant", variant));
        // The file names the plain variant although the record holds the normalized one; the
        // difference survives only in the scaled amount. For the second row, 2 times f0 gives back
        // the 0.5 set above.
        EXPECT_EQ(variant, L"Schlick1994");
        const std::string model = specular->getPath();
        EXPECT_NE(dump("-d '" + model + "/NormalTilt'").find("DATASPACE  SCALAR"), std::string::npos);
    }
}

TEST_F(CarPaintWriter, ExistingRepresentations) {
    // A single first-generation car paint stays at 0 beside the new representation.
    material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
    CarPaintData data;
    test::fillRecord(data, 0, 1, false);
    // Index 0 is taken by the older node, so the new one is appended and named "1".
    axf::AxFRepresentationNode* written = data.writeToAxF(material, "", nullptr);
    EXPECT_EQ(written->getName(), "1");
    EXPECT_NE(dynamic_cast<axf::AxFCarpaintNode*>(representation(0)), nullptr);
    EXPECT_TRUE(log.has(L"info", L"Found existing CPA1 representation - will create a co-existing CPA2 representation"))
        << log.dump();
    // Two representations are replaced; the new one is 0.
    written = data.writeToAxF(material, "", nullptr);
    // The file held two representations before this call. Both are dropped, so numbering restarts
    // at 0 and the count falls to 1; the node returned by the first write no longer exists.
    EXPECT_EQ(written->getName(), "0");
    EXPECT_EQ(material->getRepresentationsNode(false)->getChildCount(), 1u);
    EXPECT_TRUE(log.has(L"info", L"Replace existing representations")) << log.dump();
}

TEST_F(CarPaintWriter, Refusals) {
    CarPaintData data;
    // A null material gives a null return, whereas the cases below throw.
    EXPECT_EQ(data.writeToAxF(nullptr, "", nullptr), nullptr);
    struct Row {
        int model, lobes;
        const char* message;
    };
    // Nothing is written before a refusal.
    const Row rows[] = {
        {0, 6, "Unsupported number of lobes"},
        {1, 1, kGgxNotWritable},
        {2, 1, "Model not supported for AxF writing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        fresh();
        // One record serves all rows, because fillRecord() sets the model and lobe count anew. It
        // fills kMaxLobes entries whatever the count, so the row with 6 lobes changes only
        // numLobes and writes no further entries.
        test::fillRecord(data, row.model, row.lobes, false);
        try {
            data.writeToAxF(material, "", nullptr);
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        // The argument false looks the collection up without creating it, so null shows that the
        // refusal came before even this parent node was made.
        EXPECT_EQ(material->getRepresentationsNode(false), nullptr);
    }
    // A read-only file makes no node: the writer names the first one it cannot make.
    reopen(true);
    // The material exists because the last fresh() created it; a read-only open just looks it up.
    ASSERT_NE(material, nullptr);
    test::fillRecord(data, 0, 1, false);
    try {
        data.writeToAxF(material, "", nullptr);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create AxF node"), std::string::npos) << e.what();
    }
}

// A GGX paint into a file of three materials, by the writer and by the encoder: refused before
// the file is touched, so the file keeps its bytes and still opens with h5py.
TEST_F(CarPaintWriter, GgxPaintLeavesTheFileAsItWas) {
    // SetUp() already made "m", which getOrCreateChild() returns; the other two are new. The
    // Cook-Torrance paints give the file real content that a half-finished write would change.
    for (const char* name : {"m", "m1", "m2"}) {
        auto* target = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>(name, true);
        CarPaintData paint;
        test::fillRecord(paint, 0, 2, true);
        ASSERT_NE(paint.writeToAxF(target, "", nullptr), nullptr);
    }
    // The file is fed through standard input, so the output carries no file name.
    const std::string sha256 = "sha256sum < '" + path().string() + "'";
    file.reset();
    const std::string before = ov::test::commandOutput(sha256);
    // Opened for writing, so that a refusal cannot come from a read-only file. This also points
    // material into the open file again, which the reset above had left dangling.
    open(false);

    CarPaintData ggx;
    test::fillRecord(ggx, 1, 2, true);
    fitting::carpaint::v2::CarPaintEncoder encoder({}, L"");
    // The encoder owns its record. It differs from ggx in lobe count and flakes, so the shared
    // refusal follows from the model alone.
    test::fillRecord(encoder.carPaintData, 1, 1, false);
    const std::function<void()> writers[] = {[&] { ggx.writeToAxF(material, "", nullptr); },
                                             [&] { encoder.writeRepresentation(material, "", nullptr); }};
    for (const auto& write : writers) {
        try {
            write();
            ADD_FAILURE() << "a GGX paint was written";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), kGgxNotWritable);
        }
    }
    // Closing first lets anything a refused write had left pending reach the disk before the
    // second hash.
    file.reset();
    const std::string after = ov::test::commandOutput(sha256);
    EXPECT_EQ(after, before);
    RecordProperty("sha256_before", before);
    RecordProperty("sha256_after", after);

    // For each material the script prints its name, the number of representations and the type of
    // the first. h5py may return a string attribute as bytes or as str, hence the decode.
    static const char* script = R"(import sys, h5py
f = h5py.File(sys.argv[1], "r")
print("version", *(int(f.attrs["axf.version." + k]) for k in ("major", "minor", "revision")))
for name in sorted(f["com.orvane.Materials"]):
    reps = f["com.orvane.Materials"][name]["com.orvane.Representations"]
    kind = reps["0"].attrs["axf.type"]
    print(name, len(reps), kind.decode() if isinstance(kind, bytes) else kind)
)";
    // A count of 1 for "m" shows that the refused writes added no representation there.
    EXPECT_EQ(brdf::test::h5pyOutput(script, path().string()),
              "version 1 2 0\n"
              "m 1 com.orvane.ClearCoatFilter\n"
              "m1 1 com.orvane.ClearCoatFilter\n"
              "m2 1 com.orvane.ClearCoatFilter\n");
}

}  // namespace writer_test
}  // namespace KORVELT::cpa2
