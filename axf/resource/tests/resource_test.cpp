// Resource data: pieces and levels, point sampling, the colour-transform cache and lists of
// resources.
#include "axf/resource/resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/tests/axf_test_support.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace resource_test {

// Fills a default-constructed wrapper through assign, so a test can name a type within a single
// expression.
ResourceType typeOf(EResourceTypeBase::value_type value) {
    ResourceType t;
    t.assign(value);
    return t;
}

ImageOrigin originOf(EImageOriginBase::value_type value) {
    ImageOrigin o;
    o.assign(value);
    return o;
}

// A w x h texture whose value at (x, y, c) is 100 y + 10 x + c.
PiecePtr ramp(std::uint64_t w, std::uint64_t h, std::uint64_t c, std::size_t levels = 1) {
    // Level l halves both sides, never below one texel, and adds 1000 l to its values. A 4 x 4
    // ramp with 3 levels thus has sides 4, 2 and 1, and the value 1110 can only be level 1, row 1,
    // column 1, channel 0.
    auto piece = boost::make_shared<Levels>();
    for (std::size_t l = 0; l < levels; ++l) {
        Texture t(std::max<std::uint64_t>(w >> l, 1), std::max<std::uint64_t>(h >> l, 1), 1, c);
        for (std::uint64_t y = 0; y < t.getHeight(); ++y)
            for (std::uint64_t x = 0; x < t.getWidth(); ++x)
                for (std::uint64_t k = 0; k < c; ++k) t.at(x, y, 0, k) = static_cast<float>(100 * y + 10 * x + k + 1000 * l);
        piece->push_back(t);
    }
    return piece;
}

ResourcePtr texture(PiecePtr piece, ResourceType type = typeOf(EResourceTypeBase::Color),
                    ImageOrigin origin = originOf(EImageOriginBase::TOP_LEFT)) {
    // Textures built here measure 10 by 10, so the position (5, 5) given to sampleAtPosition
    // further down lies halfway along both sides.
    const double size[2] = {10.0, 10.0};
    auto r = boost::make_shared<Resource>(1, type, size, origin);
    r->addPiece(piece, {}, {});
    return r;
}

TEST(ResourceTest, NearestSamplingWrapsOrClamps) {
    const ResourcePtr r = texture(ramp(4, 4, 1));
    struct Case {
        float u, v;
        bool wrap;
        float expected;
    };
    // With v = 0.1 the row is 0 (0.1 * 4 = 0.4), so the expected value is ten times the column. u
    // = 1 gives column 4, one past the end: clamping makes it 3 (30), wrapping 0. u = -0.1 gives
    // column -1: clamping makes it 0, wrapping 3. NaN and wrapped infinity must read texel 0, and
    // 1e30 must clamp to the last column without overflowing.
    const Case cases[] = {
        {1.0f, 0.1f, false, 30.0f}, {1.0f, 0.1f, true, 0.0f},  {-0.1f, 0.1f, false, 0.0f},
        {-0.1f, 0.1f, true, 30.0f}, {NAN, 0.1f, false, 0.0f},   {INFINITY, INFINITY, true, 0.0f},
        {1e30f, 0.1f, false, 30.0f},
    };
    for (const Case& c : cases) {
        // No ramp holds -1, so a call that reports success but writes nothing cannot pass as a
        // read of texel 0.
        float out = -1.0f;
        ASSERT_TRUE(r->sample(&out, 1, c.u, c.v, ImageOrigin(), 0, false, c.wrap, 0)) << c.u;
        EXPECT_EQ(out, c.expected) << c.u << " " << c.wrap;
    }
    // Mirrored rows: v = 0.25 against a bottom-left store reads the row of v = 0.75.
    const ResourcePtr bottom = texture(ramp(4, 4, 1), typeOf(EResourceTypeBase::Color), originOf(EImageOriginBase::BOTTOM_LEFT));
    // Both ways must reach row 3, since 0.75 * 4 = 3. Mirroring is applied only when the caller
    // names an origin that differs from the stored one; a default ImageOrigin reads the rows as
    // stored. 0.75 lies inside the image, so wrapping must not change the result.
    float mirrored = 0, plain = 0, wrapped = 0;
    bottom->sample(&mirrored, 1, 0.1f, 0.25f, originOf(EImageOriginBase::TOP_LEFT), 0, false, false, 0);
    bottom->sample(&plain, 1, 0.1f, 0.75f, ImageOrigin(), 0, false, false, 0);
    bottom->sample(&wrapped, 1, 0.1f, 0.25f, originOf(EImageOriginBase::TOP_LEFT), 0, false, true, 0);
    EXPECT_EQ(mirrored, plain);
    EXPECT_EQ(wrapped, plain);

    // Blending angles goes wrong across a full turn: the mean of 359 and 1 degrees is 180, the
    // opposite direction. For this type sample therefore has to ignore the request for
    // interpolation.
    const ResourcePtr angles = texture(ramp(4, 4, 1), typeOf(EResourceTypeBase::AnisoRotation));
    float nearest = 0;
    // 0.3 * 4 = 1.2 picks column 1 and row 1, hence the exact texel value 100 + 10 = 110.
    angles->sample(&nearest, 1, 0.3f, 0.3f, ImageOrigin(), 0, true, false, 0);
    EXPECT_EQ(nearest, 110.0f) << "rotation angles are never interpolated";
    // The same position in the colour texture is blended with its neighbours, which moves it off
    // 110. This shows that the check above depends on the type and not on the position.
    float bilinear = 0;
    r->sample(&bilinear, 1, 0.3f, 0.3f, ImageOrigin(), 0, true, false, 0);
    EXPECT_NE(bilinear, 110.0f);
}

// A texture coordinate far outside makes a pixel position beyond the 32-bit range: clamping
// reads the edge texel, wrapping some texel of the row.
TEST(ResourceTest, BilinearSamplingFarOutside) {
    // 1e7 * 1024 is about 1.02e10, while a signed 32-bit integer ends near 2.1e9. The pixel
    // position must therefore be brought into range before it is narrowed to an integer.
    const ResourcePtr r = texture(ramp(1024, 1, 1));
    for (const float u : {1e7f, -1e7f}) {
        float clamped = -1.0f, wrapped = -1.0f;
        ASSERT_TRUE(r->sample(&clamped, 1, u, 0.5f, ImageOrigin(), 0, true, false, 0));
        // The last of the 1024 columns holds 10 * 1023 = 10230, the first holds 0.
        EXPECT_EQ(clamped, u > 0 ? 10230.0f : 0.0f) << u;
        ASSERT_TRUE(r->sample(&wrapped, 1, u, 0.5f, ImageOrigin(), 0, true, true, 0));
        // The exact column is left open. A float near 1e10 moves in steps of 1024, so no fraction
        // is left to blend by, and the result has to be a single texel, that is a multiple of ten.
        EXPECT_TRUE(wrapped >= 0.0f && wrapped <= 10230.0f && std::fmod(wrapped, 10.0f) == 0.0f) << u << " " << wrapped;
    }
}

TEST(ResourceTest, PiecesLevelsAndUniformValues) {
    // A single stored value serves as many channels as are asked for: three are requested from
    // one, and the third still reads 0.25.
    const ResourcePtr uniform = makeUniformResource({0.25f}, typeOf(EResourceTypeBase::Alpha));
    float three[3] = {};
    ASSERT_TRUE(uniform->sample(three, 3, 0.7f, 0.7f, ImageOrigin(), 0, true, false, 0));
    EXPECT_EQ(three[2], 0.25f);
    EXPECT_FALSE(uniform->isTexture);

    // The pieces fill the output one after the other: channels 0 to 2 come from the first piece as
    // 0, 1, 2, and channel 3 from the second. A buffer of three is accepted as well and takes the
    // first three channels.
    const ResourcePtr two = texture(ramp(4, 4, 3, 3));
    two->addPiece(ramp(2, 2, 1, 1), {}, {});
    float four[4] = {};
    ASSERT_TRUE(two->sample(four, 4, 0.0f, 0.0f, ImageOrigin(), 0, false, false, 0));
    EXPECT_EQ(four[2], 2.0f);
    EXPECT_EQ(four[3], 0.0f);
    EXPECT_TRUE(two->sample(four, 3, 0.0f, 0.0f, ImageOrigin(), 0, false, false, 0));
    EXPECT_EQ(two->getChannelCount(), 4u);
    // Level 2 of the first piece is 1 x 1. The second piece has one level and stands in with that,
    // 2 x 2. The result is 2 x 2, with the channels added up as 3 + 1 = 4.
    EXPECT_EQ(two->getLevelExtent(2), ov::ImageDimensions(2, 2, 1, 4)) << "level 2 of the first, 0 of the second";
    // Once no piece has the level, the extent is an empty one and not an exception; the level
    // count is that of the longest chain.
    EXPECT_EQ(two->getLevelExtent(3), ov::ImageDimensions());
    EXPECT_EQ(two->getLevelCount(), 3u);

    // Null pieces from resizing count as pieces without levels.
    two->resizePieceList(3);
    EXPECT_EQ(two->getChannelCount(), 4u);
    // Counting channels tolerates a null piece, but reading texels or extents throws. After
    // resizePieceList the new entries must be filled before the resource is sampled.
    EXPECT_THROW(two->sample(four, 4, 0.0f, 0.0f, ImageOrigin(), 0, false, false, 0), std::out_of_range);
    EXPECT_THROW(two->getLevelExtent(0), std::out_of_range);

    // The mean is that of the last level of each piece.
    const ResourcePtr chain = texture(ramp(2, 2, 1, 2));
    EXPECT_EQ(chain->getMeanValue(), 1000.0f);
    EXPECT_EQ(chain->getMaximum(), 110.0f);
    EXPECT_TRUE(chain->differsFrom(0.0f, 0));
    EXPECT_FALSE(makeUniformResource({2.0f, 2.0f}, ResourceType())->differsFrom(2.0f, 0));

    // assign makes a deep copy: the piece pointers differ while the texel values agree, so later
    // edits to one resource do not reach the other.
    Resource copy;
    copy.assign(*chain);
    EXPECT_NE(copy.pieces.front(), chain->pieces.front());
    EXPECT_EQ(copy.pieces.front()->front().data()[3], chain->pieces.front()->front().data()[3]);
}

TEST(ResourceTest, BuildersAndChannelCopies) {
    const double size[2] = {3.0, 4.0};
    // The plain integers are turned into the enum wrappers: type 0 becomes Color and origin 1
    // becomes BOTTOM_LEFT.
    const ResourcePtr made = makeResourceFromValues(1, 0, size, 1);
    EXPECT_TRUE(made->isTexture);
    EXPECT_EQ(made->type, EResourceTypeBase::Color);
    EXPECT_EQ(made->textureOrigin, EImageOriginBase::BOTTOM_LEFT);
    EXPECT_EQ(made->physicalHeight, 4.0);
    // Numbers outside the enums, 99 and -1, do not fail the call. They leave the wrapper unset, so
    // isSet has to be asked before the value is relied on.
    const ResourcePtr unset = makeResourceFromValues(0, 99, size, -1);
    EXPECT_FALSE(unset->type.isSet());
    EXPECT_FALSE(unset->textureOrigin.isSet());

    Texture target(2, 2, 1, 4);
    const Texture source = ramp(2, 2, 3)->front();
    // Channels 1 and 2 of the source land in channels 1 and 2 of the target. At (1, 1) the source
    // holds 110 + c, hence 111 and 112, while channels 0 and 3 keep the zeros the target was
    // created with.
    copyChannels(target, 1, 1, 2, source);
    EXPECT_EQ(target.at(1, 1, 0, 0), 0.0f);
    EXPECT_EQ(target.at(1, 1, 0, 1), 111.0f);
    EXPECT_EQ(target.at(1, 1, 0, 2), 112.0f);
    EXPECT_EQ(target.at(1, 1, 0, 3), 0.0f);
}

TEST(ResourceTest, LoadedTextureHoldsACopyOfTheImageWithItsSizeOriginAndSpec) {
    Texture image = ramp(3, 2, 3)->front();
    // 12.5 and 7.25 are exact in binary, so the widening from float to double loses nothing and
    // the sizes can be compared for equality.
    const ResourcePtr r = loadTexture(image, 12.5f, 7.25f, originOf(EImageOriginBase::TOP_LEFT), ColorSpec::sRgbE());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isTexture);
    EXPECT_EQ(r->type, EResourceTypeBase::Color);
    EXPECT_EQ(r->textureOrigin, EImageOriginBase::TOP_LEFT);
    EXPECT_EQ(r->physicalWidth, 12.5);
    EXPECT_EQ(r->physicalHeight, 7.25);
    EXPECT_EQ(r->getColorSpec(), ColorSpec::sRgbE());
    ASSERT_EQ(r->pieces.size(), 1u);
    ASSERT_EQ(r->getLevelCount(), 1u);
    const ov::ImageDimensions extent = r->getLevelExtent(0);
    EXPECT_EQ(extent.width, 3u);
    EXPECT_EQ(extent.height, 2u);
    EXPECT_EQ(extent.channels, 3u);
    // The caller's image is altered after loading; the resource must still hold 100 + 10 + 2 =
    // 112.
    image.at(1, 1, 0, 2) = -1.0f;
    EXPECT_EQ(r->pieces[0]->front().at(1, 1, 0, 2), 112.0f) << "the resource keeps its own copy";

    // A colour resource: sampled in another spec, its values go through its own spec.
    float direct[3];
    // u = 0.5 on three columns gives column 1, and v = 0.25 on two rows gives row 0, so the raw
    // values are 10, 11 and 12.
    ASSERT_TRUE(r->sample(direct, 3, 0.5f, 0.25f, ImageOrigin(), 0, false, false, 0));
    float xyz[3];
    ASSERT_TRUE(r->sampleInColorSpec(xyz, 3, 0.5f, 0.25f, ImageOrigin(), 0, false, ColorSpec::xyzE(), false, 0));
    const auto toXyz = ColorSpec::sRgbE()->getTransformTo(*ColorSpec::xyzE(), 1, 1);
    ASSERT_NE(toXyz, nullptr);
    float expected[3];
    // The input is passed as begin, count and end, the output as begin and count. This path
    // bypasses the resource and gives an independent reference.
    toXyz->apply({direct, 3, direct + 3}, {expected, 3});
    // The relative part of the tolerance follows the size of the value, and the absolute part
    // keeps the check usable near zero.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], expected[k], 1e-3f * std::abs(expected[k]) + 1e-4f) << k;
    EXPECT_GT(std::abs(xyz[0] - direct[0]), 0.1f) << "a conversion, not the values as they are";
}

TEST(ResourceTest, ListsOfResources) {
    auto sized = [](double w, double h) {
        const double size[2] = {w, h};
        return boost::make_shared<Resource>(1, ResourceType(), size, ImageOrigin());
    };
    double out[2] = {-1, -1};
    // An entry with a zero side and a null entry are passed over, so the two 10 x 10 resources
    // decide the common size.
    ResourceList list = {sized(10, 10), sized(0, 5), sized(10, 10), nullptr};
    EXPECT_TRUE(getResourcesCommonPhysicalSize(list, out));
    EXPECT_EQ(out[0], 10.0);
    list.push_back(sized(20, 10));
    // One differing width is enough to refuse, and the output is then reset to zero instead of
    // keeping the 10 from the call before.
    EXPECT_FALSE(getResourcesCommonPhysicalSize(list, out));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(getResourcesMaxPhysicalWidth(list), 20.0);

    // Channels are laid out in list order: 1 and 2 from the first resource, 3 from the second. The
    // buffer must hold the sum, 2 + 1 = 3; with room for two the call is refused.
    ResourceList sampled = {makeUniformResource({1, 2}, ResourceType()), makeUniformResource({3}, ResourceType())};
    float values[3] = {};
    EXPECT_TRUE(sampleResources(sampled, values, 3, 0, 0, ImageOrigin(), 0, false, false));
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_FALSE(sampleResources(sampled, values, 2, 0, 0, ImageOrigin(), 0, false, false));
    EXPECT_EQ(getResourcesChannelCount(sampled), 3u);
}

TEST(ResourceTest, LevelSizesAndLevelCounts) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;
        bool common;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"equal", {{4, 2}, {4, 2}}, true, 4, 2},
        {"different", {{4, 2}, {2, 4}}, false, 0, 0},
        {"a resource without the level is skipped", {{4, 2}, {0, 0}}, true, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceList list;
        // A size of zero stands for a resource without pieces, which therefore has no level 0.
        for (const auto& [w, h] : c.sizes) list.push_back(w > 0 ? texture(ramp(w, h, 1)) : boost::make_shared<Resource>());
        // The sevens show that a failed comparison writes zeros and does not merely leave the
        // output alone.
        std::uint32_t size[2] = {7, 7};
        EXPECT_EQ(getResourcesCommonLevelSize(list, 0, size), c.common);
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
    }

    // Every piece gets the count: surplus levels go, new ones are empty.
    const ResourcePtr r = texture(ramp(8, 8, 1, 3));
    r->addPiece(ramp(4, 4, 1, 1), {}, {});
    // The chains have 3 and 1 levels. With a count of 2 the first loses its 2 x 2 level and keeps
    // 8 and 4, while the second gains a level without texels.
    r->setLevelCount(2);
    EXPECT_EQ(r->pieces[0]->size(), 2u);
    EXPECT_EQ(r->pieces[1]->size(), 2u);
    EXPECT_EQ((*r->pieces[0])[1].getWidth(), 4u);
    EXPECT_TRUE((*r->pieces[1])[1].isEmpty());
    // Growing adds places only; no smaller image is computed for them. Existing levels stay, as
    // the width of 8 at level 0 shows.
    r->setLevelCount(4);
    EXPECT_EQ(r->getLevelCount(), 4u);
    EXPECT_TRUE((*r->pieces[0])[3].isEmpty());
    EXPECT_EQ((*r->pieces[0])[0].getWidth(), 8u);
}

TEST(ResourceTest, ColourTransformCache) {
    const ResourcePtr r = texture(ramp(2, 2, 3));
    r->setColorSpec(ColorSpec::sRgbE());
    const auto toXYZ = r->getColorTransform(ColorSpec::xyzE());
    ASSERT_NE(toXYZ, nullptr);
    EXPECT_EQ(r->getColorTransform(ColorSpec::xyzE()), toXYZ);
    // Another spec over the same projection object shares the entry.
    EXPECT_EQ(r->getColorTransform(ColorSpec::createNonSpectral("other", xyzEProjection())), toXYZ);
    // Null stands for two situations: here source and target agree and no conversion is needed,
    // while the two-channel case below gives null because none can be made.
    EXPECT_EQ(r->getColorTransform(ColorSpec::sRgbE()), nullptr) << "identities are not kept";
    r->setColorSpec(ColorSpec::sRgbE());
    EXPECT_EQ(r->getColorTransform(ColorSpec::sRgbE()), nullptr);

    float rgb[3] = {}, xyz[3] = {};
    ASSERT_TRUE(r->sampleInColorSpec(xyz, 3, 0.0f, 0.0f, ImageOrigin(), 0, false, ColorSpec::xyzE(), false, 0));
    r->sample(rgb, 3, 0.0f, 0.0f, ImageOrigin(), 0, false, false, 0);
    // The texel at (0, 0) is 0, 1, 2, so Y should equal m(1, 1) + 2 m(1, 2), taken from the second
    // row of the matrix.
    const ov::MatrixT<float, 3, 3>& m = sRgbEqualEnergyColorSpace().toXYZ;
    EXPECT_NEAR(xyz[1], m(1, 0) * rgb[0] + m(1, 1) * rgb[1] + m(1, 2) * rgb[2], 1e-4f);
    // XYZ has three channels, so an output of two is refused and not cut short.
    EXPECT_FALSE(r->sampleInColorSpec(xyz, 2, 0.0f, 0.0f, ImageOrigin(), 0, false, ColorSpec::xyzE(), false, 0));
    const double mm[2] = {5.0, 5.0};
    EXPECT_TRUE(r->sampleAtPosition(xyz, 3, mm, ImageOrigin(), 0, false, ColorSpec::xyzE(), false, 0));

    struct Case {
        std::uint64_t channels;
        const wchar_t* warning;
        bool converts;
    };
    // Four wavelengths make a four-channel spec, which fits neither texture below. sRGB,E can only
    // replace it for the texture with three channels.
    const ColorSpecPtr four = ColorSpec::createSpectral(std::vector<float>{400, 500, 600, 700}, "spectral");
    for (const Case c : {Case{3, L"Resource (3 channels) has a non-matching color spec (4 channels), assuming sRGB,E instead", true},
                         Case{2, L"Resource (2 channels) has a non-matching color spec (4 channels)", false}}) {
        const ResourcePtr mismatched = texture(ramp(2, 2, c.channels));
        mismatched->setColorSpec(four);
        // The capture starts after setColorSpec, so the warning has to come from the request for
        // the transform.
        test::LogCapture log;
        EXPECT_EQ(mismatched->getColorTransform(ColorSpec::xyzE()) != nullptr, c.converts) << c.channels;
        EXPECT_TRUE(log.has(L"warning", c.warning)) << log.dump();
    }
}

// Forwards to sRGB,E and counts the transforms it is asked for.
class CountingSpec final : public ColorSpec {
public:
    CountingSpec() : ColorSpec("counting") {}
    // The counter is mutable because the overload that raises it is const, and atomic because
    // sampling threads may call it at the same time.
    mutable std::atomic<int> transforms{0};
    const ColorSpec& inner() const { return *ColorSpec::sRgbE(); }
    bool hasSpectralDefinition() const override { return inner().hasSpectralDefinition(); }
    bool hasReconstructionBasis(bool s) const override { return inner().hasReconstructionBasis(s); }
    bool isSpectral() const override { return false; }
    bool canProduceNegativeValues() const override { return true; }
    std::size_t getNumChannels() const override { return 3; }
    bool isSupportedBy(const AxFVersion& v, std::wstring* m) const override { return inner().isSupportedBy(v, m); }
    bool getRequiredVersion(AxFVersion& v) const override { return inner().getRequiredVersion(v); }
    ColorSpecPtr adaptToSpectra(const ov::SpectrumArray& s, int m, bool f) const override {
        return inner().adaptToSpectra(s, m, f);
    }
    ColorTransformPtr getTransformTo(const ProjectionPtr& p, int m) const override { return inner().getTransformTo(p, m); }
    // Only this overload, with a colour spec as its target, is counted; the one taking a
    // projection forwards without counting.
    ColorTransformPtr getTransformTo(const ColorSpec& t, int m, int a) const override {
        ++transforms;
        return inner().getTransformTo(t, m, a);
    }
    ColorTransformPtr getTransformFromSpectra(const Eigen::VectorXf& w, int m) const override {
        return inner().getTransformFromSpectra(w, m);
    }
    ColorTransformPtr getTransformToSpectra(const Eigen::VectorXf& w) const override {
        return inner().getTransformToSpectra(w);
    }
    // All three comparisons go by address. The spec converts like sRGB,E but is never taken for
    // it.
    bool isIdentical(const ColorSpec& o) const override { return &o == this; }
    bool isEqual(const ColorSpec& o) const override { return &o == this; }
    bool isEquivalent(const ColorSpec& o) const override { return &o == this; }
    bool writeToNode(AxFColorSpecNode*) const override { return false; }
};

TEST(ResourceTest, TransformComputedOnceAcrossThreads) {
    const ResourcePtr r = texture(ramp(8, 8, 3));
    // The typed pointer is kept beside the resource so that the counter can still be read at the
    // end.
    const auto spec = boost::make_shared<const CountingSpec>();
    r->setColorSpec(spec);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                float xyz[3];
                // Failures are counted, since a fatal assertion inside the lambda would only
                // return from the lambda and not end the test.
                if (!r->sampleInColorSpec(xyz, 3, 0.3f, 0.6f, ImageOrigin(), 0, true, ColorSpec::xyzE(), false, 0))
                    ++failures;
            }
        });
    // Joining comes first, so both counters are final when they are read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Eight threads may all find the cache empty, yet 16000 samples must lead to one computation.
    // If looking up and storing the transform were not guarded together, two threads could both
    // compute it and the count would be above 1.
    EXPECT_EQ(spec->transforms.load(), 1);
}

}  // namespace resource_test
}  // namespace axf::resource
