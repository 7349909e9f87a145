// Readers of model datasets beside the node types: anisotropy variants and original models with
// their defaults, transmission variants with the legacy flags, signed arrays stored as halves,
// representation children by index and the version modes of representation nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Imath/half.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using namespace KORVELT::brdf;

// Gives each test its own writable file, holding one material with an empty representations
// enumeration. `folder` is declared before `file`, so the file is destroyed first and the folder
// is still there while it closes; keep that order.
class ModelReadersTest : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so the tests use `material` and
    // `representations` without checking that the file opened.
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "readers.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        representations = material->getRepresentationsNode(true);
    }
    // Writes the flag as a single byte; rank 0 with a null shape makes it a scalar, where array
    // datasets pass their rank and extents.
    static void setFlag(AxFBaseNode* node, const std::string& name, bool value) {
        const std::uint8_t byte = value ? 1 : 0;
        node->writeBooleanDataset(name, &byte, 0, nullptr);
    }
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    // Plain pointers into the tree of `file`. The fixture never deletes them, and they must not be
    // used once `file` is reset.
    AxFMaterialNode* material = nullptr;
    AxFRepresentationEnumerationNode* representations = nullptr;
};

// Walks the sources in order of strength: text stored on the node, then a default given by the
// caller, then what the lobes imply. The steps build on each other: `ggx` stays without datasets
// until the default has been checked, and `given` serves as both default and expected value.
TEST_F(ModelReadersTest, AnisotropyVariantFallsBackOnTheLobeParametrization) {
    using A = ov::SmartEnum<EAnisotropyVariantBase>;
    auto* ward = representations->appendChild<AxFWardSpecularModelNode>();
    auto* ggx = representations->appendChild<AxFGGXSpecularModelNode>();
    EXPECT_FALSE(readAnisotropyVariant(ward).isSet()) << "no lobes: no parametrisation";
    EXPECT_FALSE(readAnisotropyVariant(ggx).isSet());
    A given;
    given.assign(EAnisotropyVariantBase::Covariance);
    EXPECT_EQ(readAnisotropyVariant(ggx, given), given) << "a set default wins over the node's";

    // Ward lobes of three values per pixel are covariances.
    auto* lobes = material->getResourcesNode(true)->getOrCreateResourceAt<AxFDataNode>("lobes", true);
    // 2 * 2 * 3 = 12 floats, the product of the extents in `shape`. The writer gets only a bare
    // pointer, so the vector and the shape have to change together.
    std::vector<float> values(2 * 2 * 3);
    const std::uint64_t shape[3] = {2, 2, 3};
    lobes->writeFloatDataset("Data", values.data(), 3, shape);
    // Ties the Ward model to the data node by name, so the text must match the "lobes" resource
    // created above. Before this link the same model gave an unset variant.
    ward->createLobesLookupOperator()->writeResourceLocation("lobes");
    EXPECT_EQ(readAnisotropyVariant(ward), given);

    // Stored text beats even a set default. "Elliptic" is no key of the enumeration, so the result
    // counts as set, keeps its spelling and reports itself as unknown instead of falling back to
    // Covariance.
    ggx->writeStringDataset("AnisotropyVariant", std::string("Elliptic"));
    const A outside = readAnisotropyVariant(ggx, given);
    EXPECT_TRUE(outside.isSetButUnknown());
    EXPECT_EQ(outside.wstring(), L"Elliptic");
    ggx->writeStringDataset("AnisotropyVariant", std::string(""));
    EXPECT_FALSE(readAnisotropyVariant(ggx, given).isSet()) << "an empty text is unset, not the default";
    EXPECT_FALSE(readAnisotropyVariant(nullptr).isSet());
}

// A Gaussian model with nothing stored reports Ward, and a default from the caller replaces that
// built-in answer. Stored text then decides: "CookTorrance" is returned as its key, and an empty
// text gives unset instead of Ward. The unstored cases have to run before the first write.
TEST_F(ModelReadersTest, OriginalSpecularModel) {
    using M = ov::SmartEnum<EBrdfModelTypeBase>;
    auto* gaussian = representations->appendChild<AxFGaussianSpecularModelNode>();
    EXPECT_EQ(readOriginalSpecularModel(gaussian).wstring(), L"Ward");
    EXPECT_EQ(readOriginalSpecularModel(gaussian, M(std::wstring(L"Phong"))).wstring(), L"Phong");
    gaussian->writeStringDataset("OriginalSpecularModel", std::string("CookTorrance"));
    EXPECT_EQ(readOriginalSpecularModel(gaussian), EBrdfModelTypeBase::CookTorrance);
    gaussian->writeStringDataset("OriginalSpecularModel", std::string(""));
    EXPECT_FALSE(readOriginalSpecularModel(gaussian).isSet());
}

// Checks the order text, default, legacy flags. With neither text nor default, flags that are
// absent or false mean NoSolidAngleCompression, while one true flag leaves the variant unset, as
// no key describes that state. An empty text also ends the search: it gives unset although a
// default was passed.
TEST_F(ModelReadersTest, TransmissionVariants) {
    using V = ov::SmartEnum<ETransmissionVariantBase>;
    V dspbr;
    dspbr.assign(ETransmissionVariantBase::DSPBR2020x);
    struct Case {
        const char* name;
        const char* text;  // null: no "TransmissionVariant"
        int noRefraction, solidAngle;  // -1: absent
        bool withDefault;
        const wchar_t* expected;  // null: unset
    };
    const Case cases[] = {
        {"legacy plain", nullptr, -1, -1, false, L"NoSolidAngleCompression"},
        {"legacy flags false", nullptr, 0, 0, false, L"NoSolidAngleCompression"},
        {"legacy no refraction", nullptr, 1, -1, false, nullptr},
        {"legacy solid angle", nullptr, -1, 1, false, nullptr},
        {"default before legacy", nullptr, 1, -1, true, L"DSPBR2020x"},
        {"text before default", "NoSolidAngleCompression", 1, -1, true, L"NoSolidAngleCompression"},
        {"empty text", "", -1, -1, true, nullptr},
        {"outside text", "Custom2024", -1, -1, false, L"Custom2024"},
    };
    // Each row gets a coat of its own, so flags written for one row cannot leak into the next. The
    // coats are named by position, "0" to "7" for the eight rows, and the lookup after the loop
    // relies on that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* coat = representations->appendChild<AxFClearCoatFilterNode>();
        if (c.text != nullptr) coat->writeStringDataset("TransmissionVariant", std::string(c.text));
        if (c.noRefraction >= 0) setFlag(coat, "NoRefraction", c.noRefraction != 0);
        if (c.solidAngle >= 0) setFlag(coat, "UseSolidAngleCompression", c.solidAngle != 0);
        const V variant = readTransmissionVariant(coat, c.withDefault ? dspbr : V());
        EXPECT_EQ(variant.isSet(), c.expected != nullptr);
        // `expected` is null for the unset rows, and comparing a wide string with a null pointer
        // would be undefined, hence the guard.
        if (c.expected != nullptr) {
            EXPECT_EQ(variant.wstring(), c.expected);
        }
    }
    // Child "7" is the coat of the last row, "outside text". Adding, removing or moving rows
    // changes which coat this finds, and a lookup without a default keeps the stored text as the
    // only source.
    const V outside = readTransmissionVariant(representations->getChild<AxFClearCoatFilterNode>("7"));
    EXPECT_EQ(static_cast<int>(outside.value()), 2) << "a text outside the keys has index 2";

    // A transmission model's "Variant" has no legacy rule.
    auto* model = representations->appendChild<AxFNonRefractiveDiracTransmissionModelNode>();
    // On a clear coat a false flag gives NoSolidAngleCompression, as in the row "legacy flags
    // false". The unset result below therefore shows that the flag is not consulted for a
    // transmission model.
    setFlag(model, "NoRefraction", false);
    EXPECT_FALSE(readTransmissionModelVariant(model).isSet());
    EXPECT_EQ(readTransmissionModelVariant(model, dspbr), dspbr);
    model->writeStringDataset("Variant", std::string("DSPBR2020x"));
    EXPECT_EQ(readTransmissionModelVariant(model), dspbr);
}

// The required version follows from the variant that the legacy rule yields. A coat without
// datasets reads as NoSolidAngleCompression and needs 1.1.0; once NoRefraction is true the variant
// is unset and the same coat needs 1.3.0.
TEST_F(ModelReadersTest, LegacyClearCoatWithoutRefractionNeedsOneThree) {
    auto* svbrdf = representations->appendChild<AxFSvbrdfNode>();
    svbrdf->writeStringDataset("RepresentationClass", std::string("SVBRDF"));
    auto* coat = svbrdf->createChild<AxFClearCoatFilterNode>("com.orvane.Input", false);
    ASSERT_NE(coat, nullptr);
    EXPECT_EQ(getRequiredVersion(coat), AxFVersion(1, 1, 0)) << "the legacy rule reads NoSolidAngleCompression";
    setFlag(coat, "NoRefraction", true);
    EXPECT_FALSE(readTransmissionVariant(coat).isSet());
    EXPECT_EQ(getRequiredVersion(coat), AxFVersion(1, 3, 0));
}

// Mode 0 returns the stored version, or -1.-1.-1 when there is none. Mode 1 ignores the stored
// one: with 2.0.0 in the node it still gives 1.0.0. Mode 2 prefers the stored version and gives
// 1.0.0 only when it is absent. Mode 7 is checked for the absent case alone and answers like 1 and
// 2 there.
TEST_F(ModelReadersTest, NodeVersionModes) {
    auto* svbrdf = representations->appendChild<AxFSvbrdfNode>();
    svbrdf->addLambertOperand();
    struct Case {
        AxFVersion stored;  // -1: absent
        int mode;
        AxFVersion expected;
        bool supported;
    };
    const AxFVersion none{-1, -1, -1};
    const Case cases[] = {
        {none, 0, none, true},
        {none, 1, {1, 0, 0}, true},
        {none, 2, {1, 0, 0}, true},
        {none, 7, {1, 0, 0}, true},
        {{2, 0, 0}, 0, {2, 0, 0}, false},
        {{2, 0, 0}, 1, {1, 0, 0}, false},
        {{2, 0, 0}, 2, {2, 0, 0}, false},
        {{1, 9, 0}, 2, {1, 9, 0}, true},
        {{0, 1, 0}, 2, {0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.major << "." << c.stored.minor << " mode " << c.mode);
        // All rows share one node, so the dataset left by the row before must be overwritten or
        // removed. For the first rows there is nothing to remove yet.
        if (c.stored == none)
            svbrdf->removeDataset("Version");
        else
            svbrdf->writeInt3Dataset("Version", c.stored.major, c.stored.minor, c.stored.revision);
        EXPECT_EQ(getNodeVersion(svbrdf, c.mode), c.expected);
        // Takes no mode, so rows with the same stored version expect the same answer: 2.0.0 is
        // refused in all three, while 1.9.0, 0.1.0 and an absent version are accepted.
        EXPECT_EQ(isVersionSupported(svbrdf), c.supported);
    }
}

TEST_F(ModelReadersTest, RepresentationChildrenByIndex) {
    auto* svbrdf = representations->appendChild<AxFSvbrdfNode>();
    AxFLambertDiffuseModelNode* lambert = svbrdf->addLambertOperand();
    AxFRepresentationEnumerationNode* operands = svbrdf->getOperandsNode();
    // Puts a node that is no representation at "1", right after the Lambert operand. Index 1 then
    // meets an existing child of the wrong class and index 2 meets none, and both must give null.
    operands->createChild("1", AxFRegularNode::getTypeName(), false);
    EXPECT_EQ(operands->getRepresentationChild(0), lambert);
    EXPECT_EQ(operands->getRepresentationChild(1), nullptr) << "a child of another class";
    EXPECT_EQ(operands->getRepresentationChild(2), nullptr) << "absent";
    EXPECT_EQ(representations->getRepresentationChild(0), svbrdf);
}

// Halves are converted by cutting towards zero: -2.75 gives -2 and -0.5 gives 0, where rounding
// down would give -3 and -1. Infinities go to the limits of int32 and NaN to 0; a bare C++ cast is
// undefined for these, so the reader has to treat them apart.
TEST_F(ModelReadersTest, SignedArraysFromHalves) {
    auto* node = representations->appendChild<AxFSvbrdfNode>();
    const float inf = std::numeric_limits<float>::infinity();
    // 65504 is the largest finite half, and the fractions are exact in that format, so storing
    // them adds no rounding of its own. `expected` pairs with this list by position, and `out` has
    // room for exactly these eight.
    const float halves[] = {-2.75f, 2.75f, -0.5f, 65504.0f, -65504.0f, inf, -inf, std::nanf("")};
    const std::int32_t expected[] = {-2, 2, 0, 65504, -65504, std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(), 0};
    std::vector<std::uint16_t> bits;
    for (const float h : halves) bits.push_back(Imath::half(h).bits());
    const std::uint64_t count = bits.size();
    node->writeHalfDataset("h", bits.data(), 1, &count);
    std::int32_t out[8] = {};
    ASSERT_TRUE(readInt32Array(node, "h", out, count));
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], expected[i]) << halves[i];
    // The caller must name the exact stored count. Asking for 7 of the 8 values fails instead of
    // returning a shortened read.
    EXPECT_FALSE(readInt32Array(node, "h", out, count - 1)) << "a count other than the stored one";

    // 123456789 has more digits than a float can hold; a detour through float would return
    // 123456792. The exact comparison shows that stored int32 values are read without one.
    const std::int32_t plain[] = {-7, 0, 123456789};
    const std::uint64_t three = 3;
    node->writeDataset("i", plain, nativeTypeId(NativeType::int32), 4, 1, &three, nullptr);
    std::int32_t read[3] = {};
    ASSERT_TRUE(readInt32Array(node, "i", read, 3));
    EXPECT_EQ(read[0], -7);
    EXPECT_EQ(read[2], 123456789);
    // An absent dataset and a null node are both reported by the return value, without an
    // exception.
    EXPECT_FALSE(readInt32Array(node, "missing", read, 1));
    EXPECT_FALSE(readInt32Array(nullptr, "i", read, 1));
}

}  // namespace
}  // namespace axf
