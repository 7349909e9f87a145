// The coating layer's texture cache: entries shared by source, kept and dropped as settings
// change, uniform values expanded into images, concurrent lookups that build each entry once;
// and the shadow models' construction.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/resource/uniform_color.h"
#include "libs/image/image.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/shadow_models.h"
#include "processing/brdf/tests/coat_test_support.h"

namespace KORVELT::brdf {

// Seeds entries directly: under the lookup rules two items of one source always hold the same
// resource, so the case of one of them going stale cannot be reached through lookup.
struct TextureCacheTestAccess {
    // Writes both maps directly, overwriting whatever the item or the key held before. Seeding two
    // items under one key therefore leaves the source entry pointing at the resource seeded last,
    // while each item keeps its own.
    static void seed(CoatingLayer::TextureCache& cache, const axf::resource::AxFResourceItem* item,
                     const CoatResourcePtr& resource, std::uint64_t key) {
        cache.byItem[item] = {resource, key};
        cache.bySource[key] = resource;
    }
    static std::size_t sources(const CoatingLayer::TextureCache& cache) { return cache.bySource.size(); }
    static std::size_t items(const CoatingLayer::TextureCache& cache) { return cache.byItem.size(); }
};

namespace coating_texture_cache_test {

using test::key;

using axf::resource::AxFResourceItem;
using axf::resource::Resource;
using axf::resource::ResourcePtr;
using Access = TextureCacheTestAccess;
using Spec = CoatingLayer::Specification;

// The second key is left empty. The layers in these tests are set up with this combination, so
// that one layer offers a normal, an IOR, a lobe and a transmission colour texture to look up.
const Spec kRoughColored = {key<TransmissionModelEntry>(L"RefractiveDirac"),
                            {},
                            key<BrdfModelEntry>(L"GGX"),
                            key<BrdfVariantEntry>(L"Ross2005"),
                            key<FresnelVariantEntry>(L"SimpleFresnel")};

// Builds a square three-channel normal map of one piece covering 10 x 10 mm, with z = 1 in each
// texel. Because the image is constant in z, resampling it to another size must give 1 again,
// which lets tests check values without knowing the filter.
ResourcePtr normalImage(std::uint64_t size) {
    const double mm[2] = {10.0, 10.0};
    axf::ResourceType type;
    type.assign(axf::EResourceTypeBase::Normal);
    auto r = boost::make_shared<Resource>(1, type, mm, axf::ImageOrigin());
    axf::resource::Texture image(size, size, 1, 3);
    // Channels are interleaved, so p * 3 + 2 is the third float of texel p; texel 2 writes index
    // 8. The loop writes no other channel.
    for (std::uint64_t p = 0; p < size * size; ++p) image.data()[p * 3 + 2] = 1.0f;
    r->addImagePiece(image, {}, {});
    return r;
}

// Passes just a normal map and a uniform sRGB colour to setup. The IOR and lobe textures that
// tests read from this layer therefore come from the layer's own defaults.
std::unique_ptr<CoatingLayer> roughLayer(const ResourcePtr& normal) {
    auto layer = std::make_unique<CoatingLayer>();
    const ResourcePtr color =
        axf::resource::UniformColor(0.9f, 0.8f, 0.7f, axf::resource::ColorSpec::sRgbE()).toResource();
    layer->setup(kRoughColored, normal, nullptr, nullptr, nullptr, color, nullptr, axf::resource::ColorSpec::sRgbE());
    return layer;
}

TEST(CoatingTextureCacheTest, SharedSourceEntryStaysWhileAnotherItemUsesIt) {
    CoatingLayer::TextureCache cache;
    const ResourcePtr big = normalImage(8), small = normalImage(4);
    // Entries are keyed by item address, so two separate item objects are needed even where they
    // stand for the same source.
    AxFResourceItem a(big, 0), b(small, 0);
    Access::seed(cache, &a, big, 7);
    Access::seed(cache, &b, small, 7);
    CoatingLayer::SamplingOverrides overrides;
    overrides.resolution = std::array<std::uint32_t, 2>{4, 4};
    // Eviction happens inside setOverrides: the counts below are read with no lookup in between.
    // At 4 x 4 the entry of a (8 x 8) no longer fits and goes, while that of b already has the
    // size and stays, holding source 7 with it.
    cache.setOverrides(overrides);
    EXPECT_EQ(Access::items(cache), 1u) << "the 8 x 8 entry went stale";
    EXPECT_EQ(Access::sources(cache), 1u) << "the other item still uses the source";
    // At 2 x 2 the remaining 4 x 4 entry is stale as well. With its last item gone, the source
    // entry must go too, or the cache would keep a resource that no item refers to.
    overrides.resolution = std::array<std::uint32_t, 2>{2, 2};
    cache.setOverrides(overrides);
    EXPECT_EQ(Access::items(cache), 0u);
    EXPECT_EQ(Access::sources(cache), 0u);
}

TEST(CoatingTextureCacheTest, LookupReturnsTheLoadedResourceAndSharesBySource) {
    const ResourcePtr normal = normalImage(16);
    const auto layer = roughLayer(normal);
    // Pointer equality: without overrides a single-piece image is handed out as it is, with no
    // copy made.
    EXPECT_EQ(layer->getNormalTexture(false), normal) << "nothing to adapt: the loaded resource itself";

    // Two items of one source: one adapted resource, one source entry.
    CoatingLayer::TextureCache cache;
    // Both items wrap the same resource at index 0, which is what makes them one source to the
    // cache.
    AxFResourceItem a(normal, 0), b(normal, 0);
    CoatingLayer::SamplingOverrides overrides;
    overrides.resolution = std::array<std::uint32_t, 2>{4, 4};
    cache.setOverrides(overrides);
    // The first lookup has to resample 16 x 16 down to 4 x 4, so it returns a new object, and the
    // loaded resource is left alone.
    const CoatResourcePtr first = cache.lookup(&a);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, normal);
    EXPECT_EQ(first->getLevelSize(0), PixelSize(4, 4));
    // The second item finds the adapted resource through its source and gets the same pointer. It
    // still receives an entry of its own, hence two items and one source in the counts below.
    EXPECT_EQ(cache.lookup(&b), first);
    EXPECT_EQ(cache.lookup(&a), first) << "the same object on a second lookup";
    EXPECT_EQ(Access::items(cache), 2u);
    EXPECT_EQ(Access::sources(cache), 1u);
    // A null item and an item holding a null resource both answer null instead of failing. Neither
    // may leave an entry behind, so the item count stays at the 2 reached above.
    EXPECT_EQ(cache.lookup(nullptr), nullptr);
    AxFResourceItem empty(CoatResourcePtr(), 0);
    EXPECT_EQ(cache.lookup(&empty), nullptr);
    EXPECT_EQ(Access::items(cache), 2u) << "nothing is cached for an item without data";
}

TEST(CoatingTextureCacheTest, MultiPieceResourceIsCombined) {
    const ResourcePtr normal = normalImage(4);
    // Adds the first piece's image a second time, giving the resource two pieces. No override is
    // set in this test, so combining the pieces is the sole reason for lookup to return a
    // different object.
    normal->addImagePiece(normal->pieces[0]->front(), {}, {});
    CoatingLayer::TextureCache cache;
    AxFResourceItem item(normal, 0);
    const CoatResourcePtr combined = cache.lookup(&item);
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(combined, normal);
    // Users of the cache can rely on a single piece; the other tests read pieces[0] directly on
    // that basis.
    EXPECT_EQ(combined->pieces.size(), 1u);
    EXPECT_EQ(normal->pieces.size(), 2u) << "the item's data stays as it is";
}

TEST(CoatingTextureCacheTest, ResolutionOverrideAdaptsImagesAndKeepsThemWhenSetAgain) {
    const auto layer = roughLayer(normalImage(256));
    const std::uint32_t size[2] = {64, 64};
    const double noSize[2] = {0, 0};
    // The first argument is a bit mask that says which of the others apply: in these tests 1 goes
    // with the origin, 2 with the pixel size, 4 with the physical size, and 8 turns uniform values
    // into images. Here just the pixel size counts, so the zero physical size has no effect.
    layer->setSamplingOptions(2, axf::ImageOrigin(), size, noSize, nullptr);
    const CoatResourcePtr adapted = layer->getNormalTexture(false);
    ASSERT_NE(adapted, nullptr);
    EXPECT_EQ(adapted->getLevelSize(0), PixelSize(64, 64));
    EXPECT_EQ(adapted->getChannelCount(), 3u);
    // Any texel would do, as z is 1 throughout the source; the small tolerance allows for rounding
    // in the resampling weights.
    EXPECT_NEAR(adapted->pieces[0]->front().at(10, 20, 0, 2), 1.0f, 1e-6f);
    // The source image was created with the plain Normal type, yet the adapted texture carries the
    // axis labels of the transmission normal.
    EXPECT_EQ(adapted->axisNames, axf::getTextureTypeAxisLabels(axf::TransmissionNormal));
    const CoatResourcePtr ior = layer->getIORTexture(false);
    EXPECT_FALSE(ior->isTexture) << "uniform values stay uniform without bit 3";
    // Setting identical options again must not drop entries. The pointer comparisons below would
    // fail if the textures had been rebuilt, even with equal content.
    layer->setSamplingOptions(2, axf::ImageOrigin(), size, noSize, nullptr);
    EXPECT_EQ(layer->getNormalTexture(false), adapted);
    EXPECT_EQ(layer->getIORTexture(false), ior);
}

TEST(CoatingTextureCacheTest, OriginOverrideFlipsRowsAndDefaultsToBottomLeft) {
    const ResourcePtr normal = normalImage(4);
    normal->textureOrigin.assign(axf::EImageOriginBase::TOP_LEFT);
    // Marks one texel, column 1 of row 0, so that a flip can be seen in an image that is otherwise
    // uniform. The mark and the origin are set before the layer receives the resource.
    normal->pieces[0]->front().at(1, 0, 0, 0) = 0.5f;
    const auto layer = roughLayer(normal);
    const std::uint32_t none[2] = {0, 0};
    const double noSize[2] = {0, 0};
    // Bit 1 asks for an origin override, but the origin passed is unset; the layer then falls back
    // to BOTTOM_LEFT. As the source is TOP_LEFT, the rows have to be reversed.
    layer->setSamplingOptions(1, axf::ImageOrigin(), none, noSize, nullptr);
    const CoatResourcePtr flipped = layer->getNormalTexture(false);
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(flipped->textureOrigin.wstring(), L"BOTTOM_LEFT");
    // Row y moves to row 3 - y in an image of height 4, so the mark from (1, 0) is found at (1,
    // 3). The column does not change.
    EXPECT_EQ(flipped->pieces[0]->front().at(1, 3, 0, 0), 0.5f);
    EXPECT_EQ(layer->getIORTexture(false)->textureOrigin.isSet(), false) << "a uniform value has no origin to change";
}

TEST(CoatingTextureCacheTest, ExpandedUniformBecomesATenMillimetreImage) {
    const auto layer = roughLayer(normalImage(8));
    // Width and height differ so that swapping them anywhere on the way would show.
    const std::uint32_t size[2] = {6, 5};
    const double noSize[2] = {0, 0};
    // 2 | 8 asks for the pixel size and for uniform values to be expanded. Without the 8 the IOR
    // would stay a uniform value, as the resolution test shows.
    layer->setSamplingOptions(2 | 8, axf::ImageOrigin(), size, noSize, nullptr);
    const CoatResourcePtr ior = layer->getIORTexture(false);
    ASSERT_NE(ior, nullptr);
    EXPECT_TRUE(ior->isTexture);
    EXPECT_EQ(ior->getLevelSize(0), PixelSize(6, 5));
    // Neither the uniform value nor the options give a physical size here, since bit 4 is not set,
    // so the expanded image takes 10 x 10 mm.
    EXPECT_EQ(ior->physicalWidth, 10.0);
    EXPECT_EQ(ior->physicalHeight, 10.0);
    // Column 5 of row 4 is the last texel of a 6 x 5 image, so the fill must have reached the end.
    // The value 1 is the layer's default IOR, as roughLayer supplies none.
    EXPECT_EQ(ior->pieces[0]->front().at(5, 4, 0, 0), 1.0f);
    EXPECT_EQ(ior->type.wstring(), L"IOR");

    // A given physical size wins over the 10 x 10 of last resort.
    const double mm[2] = {3.0, 4.0};
    // Adding bit 4 makes the 3 x 4 mm count. The IOR image cached by the previous call has a
    // different physical size, so it must be replaced and not returned again.
    layer->setSamplingOptions(2 | 4 | 8, axf::ImageOrigin(), size, mm, nullptr);
    EXPECT_EQ(layer->getIORTexture(false)->physicalWidth, 3.0);
    EXPECT_EQ(layer->getIORTexture(false)->physicalHeight, 4.0);
}

TEST(CoatingTextureCacheTest, ColorSpecOverrideInvalidatesColourTexturesOnly) {
    const auto layer = roughLayer(normalImage(8));
    // The three pointers taken before the override are what the later comparisons rest on: an
    // unchanged pointer means the entry was kept, a different one that it was rebuilt.
    const CoatResourcePtr normal = layer->getNormalTexture(false);
    const CoatResourcePtr lobe = layer->getReflectionLobeTexture(false);
    const CoatResourcePtr color = layer->getTransmissionColorTexture(false);
    ASSERT_NE(color, nullptr);
    layer->setColorSpecOverride(axf::resource::ColorSpec::xyzE());
    // Normals and lobe parameters carry no colour, so a change of colour spec leaves their entries
    // valid.
    EXPECT_EQ(layer->getNormalTexture(false), normal);
    EXPECT_EQ(layer->getReflectionLobeTexture(false), lobe);
    const CoatResourcePtr converted = layer->getTransmissionColorTexture(false);
    ASSERT_NE(converted, nullptr);
    // The colour has to be converted from sRGB to XYZ, which gives a new resource. It stays a
    // uniform value, because converting a colour is no reason to expand it into an image.
    EXPECT_NE(converted, color);
    EXPECT_EQ(converted->getColorSpec(), axf::resource::ColorSpec::xyzE());
    EXPECT_FALSE(converted->isTexture);
    // A missing colour defaults in the override's colour spec.
    CoatingLayer defaults;
    // No colour resource and no colour spec are given, so the colour below is the layer's default,
    // and the override alone decides the spec it is expressed in.
    defaults.setup(kRoughColored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    defaults.setColorSpecOverride(axf::resource::ColorSpec::xyzE());
    EXPECT_EQ(defaults.getTransmissionColorTexture(false)->getColorSpec(), axf::resource::ColorSpec::xyzE());
}

TEST(CoatingTextureCacheTest, ConcurrentLookupsBuildEachEntryOnce) {
    const auto layer = roughLayer(normalImage(32));
    const std::uint32_t size[2] = {16, 16};
    const double noSize[2] = {0, 0};
    // Every texture needs building: images are resampled, uniform values expanded.
    layer->setSamplingOptions(2 | 8, axf::ImageOrigin(), size, noSize, axf::resource::ColorSpec::xyzE());
    // Each thread makes 20 rounds of 4 lookups and so records 80 pointers, 640 over all threads.
    constexpr int kThreads = 8, kRounds = 20;
    // The outer vector gets its full size before any thread starts. Each thread then appends to
    // its own inner vector, so recording needs no lock.
    std::vector<std::vector<CoatResourcePtr>> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds the threads until all 8 have arrived, so that their first lookups meet an
            // empty cache together. Without this, the first thread could build the entries before
            // the last one is running.
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                // The order of these four calls is fixed because the check at the end finds the
                // texture kind from the index modulo 4.
                seen[t].push_back(layer->getNormalTexture(false));
                seen[t].push_back(layer->getIORTexture(false));
                seen[t].push_back(layer->getTransmissionColorTexture(false));
                seen[t].push_back(layer->getReflectionLobeTexture(false));
                (void)layer->getResolution();
                (void)layer->getPhysicalSize();
            }
        });
    // Joining comes before any read of seen: it makes the threads' writes visible here, and no
    // assertion can leave the test while a thread is still running.
    for (std::thread& thread : threads) thread.join();
    // Thread 0's first round serves as the reference, so its four pointers are checked for null
    // before everything else is compared with them.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(seen[0][i], nullptr);
        EXPECT_TRUE(seen[0][i]->isTexture);
    }
    // Index i holds texture kind i % 4; index 6, for example, is the colour of round 1 and is
    // compared with index 2. An entry built twice and handed out both times would show as two
    // different pointers.
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < seen[t].size(); ++i)
            EXPECT_EQ(seen[t][i], seen[0][i % 4]) << "thread " << t << " lookup " << i;
}

TEST(SvbrdfShadowModelTest, ConstructionAndValueCounts) {
    const ExplicitShadowModelColor color(5, 3);
    // The largest index is the table size less one: 5 - 1 = 4.
    EXPECT_EQ(color.maxIndex, 4.0f);
    // 5 * 5 cells with 3 channels give 75, although the argument is 1. In the diffuse model below
    // 5 * 5 * 1 = 25 holds although the argument is 3, so the table's own channel count decides.
    EXPECT_EQ(color.getNumValues(1), 75);
    const ExplicitShadowModelDiffuse diffuse(5);
    EXPECT_EQ(diffuse.channels, 1);
    EXPECT_EQ(diffuse.getNumValues(3), 25);
    EXPECT_EQ(CosLobesShadowModel(2).getNumValues(3), 8);
    EXPECT_EQ(PTMShadowModel().getNumValues(3), 6);
    // The shading itself is tested with the legacy decoder that uses these classes; here only
    // that it runs.
    float colour[3] = {0, 0, 0};
    const float light[3] = {0, 0, 1};
    // Just the last coefficient is non-zero, so the expected -0.5 is -1 times a texel value of
    // 0.5, added to a colour that starts at 0.
    const float coefficients[6] = {0, 0, 0, 0, 0, -1};
    const float texel[6] = {0, 0, 0, 0.5f, 0.5f, 0.5f};
    PTMShadowModel().addShadow(colour, 3, light, coefficients, texel);
    EXPECT_FLOAT_EQ(colour[0], -0.5f);
    ov::Image<Imath::half> image;
    // 75 entries match getNumValues for this model, and the image they fill is 5 x 5 with 3
    // channels.
    std::vector<float> table(75, 1.0f);
    color.fillShadowTexture(0, image, 1, 1, table.data(), 75);
    EXPECT_EQ(image.getDimensions(), ov::ImageDimensions(5, 5, 1, 3));

    // A light that looks up the table's last cell, with more colour channels than the table:
    // the extra ones stay untouched and nothing past the table is read.
    struct Row {
        const char* what;
        int channels;
    };
    // A unit vector lying in the surface plane, with z = 0.
    const float grazing[3] = {0.6f, 0.8f, 0.0f};
    // Three leading zeros are followed by five equal values, one for each colour channel of the
    // widest case below.
    const float wide[8] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<float> cells(75);
    // Cell i holds 0.01 * i, from 0 up to 0.74 in the last one, so reading a different cell
    // changes the result.
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = 0.01f * float(i);
    // The reference run uses as many channels as the table has; the wider runs must reproduce
    // these three values exactly.
    float expected[3] = {0, 0, 0};
    color.addShadow(expected, 3, grazing, cells.data(), wide);
    for (const Row& row : {Row{"as many", 3}, Row{"one more", 4}, Row{"two more", 5}}) {
        SCOPED_TRACE(row.what);
        // The two 7s are markers in the slots beyond the table's channels. They must survive in
        // each case, including those where the channel count passed covers them.
        float shaded[5] = {0, 0, 0, 7, 7};
        color.addShadow(shaded, row.channels, grazing, cells.data(), wide);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(shaded[ch], expected[ch]) << ch;
        EXPECT_EQ(shaded[3], 7.0f);
        EXPECT_EQ(shaded[4], 7.0f);
    }
    EXPECT_GT(expected[2], 0.0f) << "the lookup reached filled cells";
}

}  // namespace coating_texture_cache_test
}  // namespace KORVELT::brdf
