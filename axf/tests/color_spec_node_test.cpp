// Colour-spec nodes: matrices, chromaticities, tristimulus settings, spectral sub-nodes, kind,
// versions and the cached colour spec that changes drop.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/color_spec_cache_entry.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

// Members are destroyed in reverse order, so the file object goes before the folder that holds
// specs.axf. The raw spec pointer comes from that file and is only used while the file is open.
class ColorSpecNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "specs.axf"), false, false, false);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test dereferences
        // a null spec.
        ASSERT_TRUE(file->isOpen());
        spec = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("s", false);
        ASSERT_NE(spec, nullptr);
    }
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFColorSpecNode* spec = nullptr;
};

TEST_F(ColorSpecNodeTest, MatricesAndChromaticities) {
    const float first[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float second[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    ASSERT_TRUE(spec->writeColorMatrix("XYZ", first, false, false));
    // With false as the third argument an existing name is refused and its values stay: element 0
    // still reads 1, not 2. Passing true further down replaces them.
    EXPECT_FALSE(spec->writeColorMatrix("XYZ", second, false, false));
    std::map<std::string, std::array<float, 9>> matrices;
    ASSERT_TRUE(spec->readColorMatrices(matrices));
    EXPECT_EQ(matrices.at("XYZ")[0], 1.0f);
    ASSERT_TRUE(spec->writeColorMatrix("XYZ", second, true, false));
    // Six values are no 3x3 matrix. The read passes over such a dataset and still succeeds, so the
    // map holds XYZ alone.
    const float six[6] = {};
    const std::uint64_t extent = 6;
    spec->getChild("com.orvane.ColorMatrices")->writeFloatDataset("short", six, 1, &extent);
    ASSERT_TRUE(spec->readColorMatrices(matrices));
    EXPECT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices.at("XYZ")[0], 2.0f);

    const float red[2] = {0.64f, 0.33f}, green[2] = {0.3f, 0.6f}, blue[2] = {0.15f, 0.06f};
    spec->writePrimaries(red, green, blue, false);
    // One missing primary makes the read answer false, yet the vector still gets three entries in
    // the order red, green, blue, with zero in the missing place.
    spec->getChild("com.orvane.Chromaticities")->removeDataset("BluePrimary");
    std::vector<std::array<float, 2>> primaries;
    EXPECT_FALSE(spec->readPrimaries(primaries));
    ASSERT_EQ(primaries.size(), 3u);
    EXPECT_EQ(primaries[1][1], 0.6f);
    EXPECT_EQ(primaries[2][0], 0.0f);
}

TEST_F(ColorSpecNodeTest, TristimulusKindAndVersion) {
    spec->setObserver(Observer(L"CIE2006"), false);
    EXPECT_EQ(spec->getObserver(), EObserverBase::CIE2006);
    // An empty observer removes the dataset instead of storing an empty text.
    spec->setObserver({}, false);
    EXPECT_FALSE(spec->getChild("com.orvane.TristimulusSpec")->hasDataset("Observer"));
    spec->setIlluminant(Illuminant(L"D60"), false);
    EXPECT_TRUE(spec->getIlluminant().isSetButUnknown());
    EXPECT_EQ(spec->getIlluminant().wstring(), L"D60");

    EXPECT_EQ(spec->getDataType(), EColorSpecKindBase::NonSpectral);
    // The version decides how the same datasets are judged: with 31 wavelengths and a Type of
    // NonSpectral, 1.6.0 gives Spectral and 1.5.0 gives NonSpectral.
    std::vector<float> wavelengths(31, 500.0f);
    const std::uint64_t count = 31;
    spec->writeFloatDataset("Wavelengths", wavelengths.data(), 1, &count);
    spec->writeStringDataset("Type", std::string("NonSpectral"));
    ASSERT_TRUE(spec->setVersion({1, 6, 0}));
    EXPECT_EQ(spec->getDataType(), EColorSpecKindBase::Spectral);
    spec->setVersion({1, 5, 0});
    EXPECT_EQ(spec->getDataType(), EColorSpecKindBase::NonSpectral);
    // Setting 1.0.0 leaves the node without a version.
    spec->setVersion({1, 0, 0});
    EXPECT_FALSE(spec->hasVersion());
    spec->writeStringDataset("Type", std::string("Spectral"));
    EXPECT_EQ(spec->getRequiredVersion(), AxFVersion(1, 6, 1));

    auto* legacy = spec->createChild<AxFSpectralSpecNode>("SpectralSpec", false);
    // The child under the short name is found and returned, so none is created under the prefixed
    // name.
    EXPECT_EQ(spec->getSpectralSpec(true, false), legacy);
    EXPECT_FALSE(spec->hasChild("com.orvane.SpectralSpec"));
    EXPECT_NE(legacy->getLightSpectrum(true), nullptr);
    EXPECT_EQ(legacy->findLightSpectrum(), legacy->getLightSpectrum(false));
}

TEST_F(ColorSpecNodeTest, ChangesDropTheCachedColorSpec) {
    auto entry = boost::make_shared<AxFColorSpecCacheEntry>();
    file->cacheColorSpec(spec->getPath(), entry);
    EXPECT_EQ(entry->getNode(file.get()), spec);
    // With false as the second argument the cached entry survives; the same method set with true
    // drops it.
    spec->setMethod(TristimulusMethod(L"Default"), false);
    EXPECT_NE(file->findCachedColorSpec(spec->getPath()), nullptr);
    spec->setMethod(TristimulusMethod(L"Default"), true);
    EXPECT_EQ(file->findCachedColorSpec(spec->getPath()), nullptr);
    // The test's own shared pointer keeps the dropped entry alive, which shows that dropping also
    // empties its path.
    EXPECT_TRUE(entry->getReferencedPath().empty());
}

}  // namespace
}  // namespace axf

namespace axf {
namespace {

TEST(ColorSpecReadOnlyTest, WritesAnswerFalse) {
    ov::test::TempFolder folder;
    const auto path = folder / "ro.axf";
    {
        // The block closes the writing file before the read-only open. The matrices group is
        // created here so that the refused write below cannot be put down to a missing group.
        AxFFile file(test::wide(path), false, false, false);
        file.getColorSpecsNode(true)->createChild<AxFColorSpecNode>("s", false)->getOrCreateChild<AxFRegularNode>(
            "com.orvane.ColorMatrices", true);
    }
    AxFFile file(test::wide(path), false, true, false);
    auto* spec = file.findColorSpecsNode()->getChild<AxFColorSpecNode>("s");
    ASSERT_NE(spec, nullptr);
    test::LogCapture log;
    const float m[9] = {};
    EXPECT_FALSE(spec->writeColorMatrix("XYZ", m, true, true));
    EXPECT_FALSE(spec->setVersion({1, 6, 1}));
}

}  // namespace
}  // namespace axf
