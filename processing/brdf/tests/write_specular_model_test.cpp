// Writing model descriptions as specular-model operands of a real file: reading them back,
// reusing and replacing the node, which datasets are written and in which order (checked with
// h5dump as an outside reader), and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/tests/brdf_model_info_print.h"
#include "processing/brdf/write_specular_model.h"

namespace KORVELT::brdf {
namespace write_specular_model_test {

// Null gives a default-constructed value, since std::wstring must not be built from a null
// pointer. The tests use that as the case of a missing name.
template <class E>
E key(const wchar_t* text) {
    return text == nullptr ? E() : E(std::wstring(text));
}

// Each test gets its own folder and file, with the representation "0" of material "m" ready for
// writing. svbrdf is a plain pointer obtained through file, so it may be used only while that file
// object exists.
class WriteSpecularModelTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // Looks for representation "0" before appending one, so a call on a file that already has it
    // picks it up instead of adding a second. A failed ASSERT leaves only this function, but as it
    // runs from SetUp, gtest then skips the test body.
    void open() {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), false, false, false);
        ASSERT_TRUE(file->isOpen());
        auto* representations = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true)
                                    ->getRepresentationsNode(true);
        svbrdf = representations->getChild<axf::AxFSvbrdfNode>("0");
        if (svbrdf == nullptr) svbrdf = representations->appendChild<axf::AxFSvbrdfNode>();
        ASSERT_NE(svbrdf, nullptr);
    }
    std::filesystem::path path() const { return folder / "specular.axf"; }
    // Null until an operand has been written, which the refusal test relies on. Code that
    // dereferences the result needs a successful write first.
    axf::AxFRepresentationEnumerationNode* operands() { return svbrdf->getOperandsNode(); }
    // The order of the names is kept: PresenceRules compares it as a sequence, while the reuse
    // test puts the names into a set.
    static std::vector<std::string> datasets(axf::AxFBaseNode* node) {
        std::vector<std::string> names;
        node->getDatasetNames(names, true);
        return names;
    }
    static bool flag(axf::AxFBaseNode* node, const char* name) {
        // 2 is neither stored truth value, so a read that fails or leaves the byte alone is never
        // taken for true. The EXPECT reports the failed read and the result is then false.
        std::uint8_t value = 2;
        EXPECT_TRUE(node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::uint8))) << name;
        return value == 1;
    }
    static std::wstring text(axf::AxFBaseNode* node, const char* name) {
        // The marker survives a read that writes nothing, so such a read shows up as a mismatch in
        // the comparison.
        std::wstring out = L"<absent>";
        node->readWString(name, out);
        return out;
    }
    // The dataset lines h5dump prints for a group, in creation order.
    std::vector<std::string> dumpDatasets(const std::string& group) {
        // The file object has to go before another process opens the same file. Afterwards file is
        // null and svbrdf must not be used until open() has run again, so callers fetch paths and
        // other node data beforehand.
        file.reset();
        // -H prints the structure without the values. Error output is merged into the same stream;
        // such text does not start with DATASET, so a failed run ends as an empty order in the
        // caller's comparison.
        const std::string command =
            "h5dump --sort_by=creation_order -H -g '" + group + "' '" + path().string() + "' 2>&1";
        std::vector<std::string> lines;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                std::string line(buffer);
                // Strips the indentation that reflects nesting depth, and the line end, so callers
                // can match at position 0: an indented DATASET "Variant" { line is kept from its D
                // to its brace.
                const auto start = line.find_first_not_of(' ');
                if (start != std::string::npos) lines.push_back(line.substr(start, line.find_last_not_of(" \n") + 1 - start));
            }
            ::pclose(pipe);
        }
        return lines;
    }

    // Declared before file, because members are destroyed in reverse order: the file is closed
    // before its folder goes.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFSvbrdfNode* svbrdf = nullptr;
};

// With null the approximated model stays a default key. PresenceRules expects the
// OriginalSpecularModel dataset even then.
BrdfModelInfo gaussianTable(const wchar_t* approximated) {
    BrdfModelInfo info;
    info.model.assign(EBrdfModelTypeBase::Gaussian);
    info.approximatedModel = key<ov::SmartEnum<EBrdfModelTypeBase>>(approximated);
    // What a reader finds on a node that holds no table: one lobe of four parameters.
    info.numGaussLobes = 1;
    info.numGaussParams = 4;
    return info;
}

// All descriptions go to the same representation in turn, so each write after the first also has
// to cope with the node its predecessor left behind.
TEST_F(WriteSpecularModelTest, EveryModelNameReadsBackAsTheDescription) {
    std::vector<BrdfModelInfo> descriptions;
    // Every code without energy compensation or sheen, which other nodes carry.
    for (int code = 0; code <= 58; ++code)
        if (code < 55) descriptions.emplace_back(static_cast<BRDFModel>(code));
    descriptions.push_back(gaussianTable(L"GGX"));
    descriptions.push_back(gaussianTable(nullptr));
    BrdfModelInfo anisotropic = gaussianTable(L"Ward");
    anisotropic.anisotropic = true;
    anisotropic.anisotropyVariant.assign(EAnisotropyVariantBase::Covariance);
    descriptions.push_back(anisotropic);
    BrdfModelInfo multiLobe(static_cast<BRDFModel>(45));
    multiLobe.numLobes = 3;
    descriptions.push_back(multiLobe);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        // Up to 54 the traced index equals the model code; 55 to 58 are the two isotropic tables,
        // the anisotropic table and the three-lobe model appended above.
        SCOPED_TRACE(i);
        const BrdfModelInfo& info = descriptions[i];
        axf::AxFSpecularModelNode* node = writeSpecularModel(info, svbrdf);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getModel(), info.model);
        // Builds a second description from the node alone and compares it as a whole, so a field
        // lost or altered in writing fails here.
        EXPECT_EQ(BrdfModelInfo(node), info);
        EXPECT_EQ(operands()->getChildCount(), 1u) << "one specular operand, replaced or reused";
        EXPECT_EQ(node->getVersion(), axf::getRequiredVersion(node));
    }
}

TEST_F(WriteSpecularModelTest, ReusesOrReplacesTheFirstSpecularOperand) {
    // The Lambert operand takes the name "0", so the specular one becomes "1" and the count stays
    // at 2 through every later step.
    svbrdf->addLambertOperand();
    const BrdfModelInfo ward(IsotropicWardVRay);
    axf::AxFSpecularModelNode* first = writeSpecularModel(ward, svbrdf);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "1") << "appended as the next operand";
    BrdfModelInfo anisotropic(AnisotropicWardVRay);
    // The same pointer shows that the node is reused: both descriptions are Ward models and differ
    // in their parameters, not in the node class.
    EXPECT_EQ(writeSpecularModel(anisotropic, svbrdf), first);
    EXPECT_EQ(operands()->getChildCount(), 2u);
    EXPECT_TRUE(flag(first, "Anisotropic")) << "the datasets are rewritten";
    // Optional datasets of the earlier description do not survive into the next one.
    anisotropic.normalized = false;
    anisotropic.anisotropyVariant.assign(EAnisotropyVariantBase::Covariance);
    anisotropic.hasFresnel = true;
    anisotropic.fresnelVariant.assign(EFresnelVariantBase::Schlick1994);
    ASSERT_EQ(writeSpecularModel(anisotropic, svbrdf), first);
    EXPECT_EQ(BrdfModelInfo(first), anisotropic);
    // The write before this one stored Normalized, AnisotropyVariant and FresnelVariant. Going
    // back to the plain description has to remove all three, or the reader would pick up stale
    // settings.
    ASSERT_EQ(writeSpecularModel(ward, svbrdf), first);
    const std::vector<std::string> names = datasets(first);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Variant", "Anisotropic", "Fresnel", "NumLobes", "Version"}));
    EXPECT_EQ(BrdfModelInfo(first), ward);

    const BrdfModelInfo cookTorrance(IsotropicCookTorranceFSchlick);
    axf::AxFSpecularModelNode* replaced = writeSpecularModel(cookTorrance, svbrdf);
    // Checked by class and not by comparing with first, since the Ward node has been replaced and
    // its address proves nothing. first must not be dereferenced from here on.
    ASSERT_NE(dynamic_cast<axf::AxFCookTorranceSpecularModelNode*>(replaced), nullptr);
    const BrdfModelInfo ggx(static_cast<BRDFModel>(47));
    axf::AxFSpecularModelNode* node = writeSpecularModel(ggx, svbrdf);
    ASSERT_NE(dynamic_cast<axf::AxFGGXSpecularModelNode*>(node), nullptr);
    // The replacement takes the old position and name: still "1", with the Lambert operand beside
    // it.
    EXPECT_EQ(node->getName(), "1");
    EXPECT_EQ(operands()->getChildCount(), 2u);
    EXPECT_EQ(node->typeName(), "com.orvane.GGXSpecularModel");
    EXPECT_EQ(BrdfModelInfo(node), ggx);
    EXPECT_EQ(svbrdf->getSpecularModel(), node);
}

TEST_F(WriteSpecularModelTest, PresenceRules) {
    struct Case {
        const char* name;
        BrdfModelInfo info;
        std::vector<std::string> datasets;
    };
    BrdfModelInfo plainGgx(static_cast<BRDFModel>(45));
    // Variant is still expected in the list below, so an unset variant does not suppress its
    // dataset.
    plainGgx.variant.reset();
    BrdfModelInfo denormalizedWard(IsotropicWard92);
    // For the Ward model Normalized appears only when it is false, as the covariance case without
    // it shows; the Phong and Blinn cases list it as well.
    denormalizedWard.normalized = false;
    BrdfModelInfo anisotropicWard(AnisotropicWard92);
    anisotropicWard.anisotropyVariant.assign(EAnisotropyVariantBase::Covariance);
    const Case cases[] = {
        {"ggx", plainGgx, {"Variant", "Anisotropic", "Fresnel", "FresnelVariant", "NumLobes"}},
        {"phong", BrdfModelInfo(PhongNormalized), {"Variant", "Normalized", "Anisotropic", "Fresnel", "NumLobes"}},
        {"blinn", BrdfModelInfo(BlinnPhong77), {"Variant", "Normalized", "Anisotropic", "Fresnel", "NumLobes"}},
        {"ward plain", denormalizedWard, {"Variant", "Normalized", "Anisotropic", "Fresnel", "NumLobes"}},
        {"ward covariance", anisotropicWard, {"Variant", "Anisotropic", "AnisotropyVariant", "Fresnel", "NumLobes"}},
        {"ct full fresnel", BrdfModelInfo(IsotropicCookTorrance), {"Variant", "Anisotropic", "Fresnel", "NumLobes"}},
        {"gaussian", gaussianTable(nullptr),
         {"OriginalSpecularModel", "Variant", "Anisotropic", "Fresnel", "NumLobes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh representation each time, so that the datasets come in writing order.
        auto* representation = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")
                                   ->getRepresentationsNode(false)->appendChild<axf::AxFSvbrdfNode>();
        axf::AxFSpecularModelNode* node = writeSpecularModel(c.info, representation);
        ASSERT_NE(node, nullptr);
        std::vector<std::string> names = datasets(node);
        // Version is not part of the description; the read-back test checks it through getVersion.
        std::erase_if(names, [](const std::string& n) { return n == "Version"; });
        EXPECT_EQ(names, c.datasets);
        // Whether the dataset should exist is settled by the list comparison above; here only the
        // value of an existing one is checked.
        if (node->hasDataset("Normalized")) {
            EXPECT_EQ(flag(node, "Normalized"), c.info.normalized);
        }
        EXPECT_EQ(flag(node, "Fresnel"), c.info.hasFresnel);
        EXPECT_EQ(text(node, "Variant"), c.info.variant.wstring());
        EXPECT_FALSE(node->getDatasetDataType("NumLobes").has_value()) << "no data-type marker";
        EXPECT_TRUE(node->getDatasetDataType("Fresnel").has_value()) << "booleans are marked";
    }
    // Complements the gaussian case, which has no approximated model and checks only that the
    // dataset exists. The loop wrote to other representations, so svbrdf is still unused here.
    EXPECT_EQ(text(writeSpecularModel(gaussianTable(L"GGX"), svbrdf), "OriginalSpecularModel"), L"GGX");
}

// The description sets every optional part, so all eight datasets occur in one node and their
// complete order can be checked at once.
TEST_F(WriteSpecularModelTest, OutsideReaderSeesTheTableOrder) {
    BrdfModelInfo info = gaussianTable(L"Ward");
    info.variant.assign(EBrdfModelVariantBase::Ward1992);
    info.normalized = false;
    info.anisotropic = true;
    info.anisotropyVariant.assign(EAnisotropyVariantBase::Covariance);
    info.hasFresnel = true;
    info.fresnelVariant.assign(EFresnelVariantBase::Schlick1994);
    info.numLobes = 2;
    // Only the path is kept, because dumpDatasets closes the file and the node with it.
    const std::string group = writeSpecularModel(info, svbrdf)->getPath();
    std::vector<std::string> order;
    std::string numLobesType;
    const std::vector<std::string> lines = dumpDatasets(group);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("DATASET \"", 0) != 0) continue;
        // 9 is the length of the prefix up to and including the opening quote. In DATASET
        // "Variant" { the closing quote is at 16, which leaves 16 - 9 = 7 characters.
        order.push_back(line.substr(9, line.find('"', 9) - 9));
        // h5dump prints a dataset's type on the line after its name; the bound covers output that
        // stops early.
        if (order.back() == "NumLobes" && i + 1 < lines.size()) numLobesType = lines[i + 1];
    }
    const std::vector<std::string> expected = {"OriginalSpecularModel", "Variant", "Normalized", "Anisotropic",
                                               "AnisotropyVariant", "Fresnel", "FresnelVariant", "NumLobes"};
    std::erase_if(order, [](const std::string& n) { return n == "Version"; });
    EXPECT_EQ(order, expected) << group;
    // A 32-bit signed little-endian integer as stored in the file. The two blanks are h5dump's own
    // spacing.
    EXPECT_EQ(numLobesType, "DATATYPE  H5T_STD_I32LE");
}

TEST_F(WriteSpecularModelTest, RefusalsWriteNothing) {
    struct Case {
        const wchar_t* model;
        const char* refusal;
    };
    const Case cases[] = {
        {nullptr, "Unknown brdf specular model!"},
        {L"Lambert", "Unknown brdf specular model!"},
        {L"Gaussian2", "Gaussian2 model not intended for storage in AxF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Starts from a description that can be written and changes only the model, so the refusal
        // can come from nothing else.
        BrdfModelInfo info(IsotropicCookTorrance);
        info.model = key<ov::SmartEnum<EBrdfModelTypeBase>>(c.model);
        try {
            writeSpecularModel(info, svbrdf);
            // Reached only if nothing was thrown. The failure is not fatal, so the check for
            // leftovers below still runs.
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
        // Not even the empty operands node may exist, so the model has to be checked before
        // anything is created. The cases share svbrdf, so a leftover would also show in the later
        // ones.
        EXPECT_EQ(operands(), nullptr);
    }
    // The second half starts with an operand in place: a refused write must leave that node and
    // its datasets as they were, so the refusal has to come before any removal.
    axf::AxFSpecularModelNode* node = writeSpecularModel(BrdfModelInfo(PhongNormalized), svbrdf);
    const std::vector<std::string> before = datasets(node);
    BrdfModelInfo gaussian2 = gaussianTable(L"GGX");
    gaussian2.model.assign(EBrdfModelTypeBase::Gaussian2);
    EXPECT_THROW(writeSpecularModel(gaussian2, svbrdf), std::runtime_error);
    EXPECT_EQ(svbrdf->getSpecularModel(), node);
    EXPECT_EQ(datasets(node), before);
}

}  // namespace write_specular_model_test
}  // namespace KORVELT::brdf
