// Resources as whole images, region rendering, comparison, arithmetic, uniform colours and
// the colour specs of measurement samples.
#include "axf/resource/resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "axf/resource/uniform_color.h"

namespace axf::resource {
namespace resource_images_test {

ResourceType colour() {
    ResourceType t;
    t.assign(EResourceTypeBase::Color);
    return t;
}

ImageOrigin originOf(EImageOriginBase::value_type value) {
    ImageOrigin o;
    o.assign(value);
    return o;
}

LookupMode op(ELookupModeBase::value_type value) {
    LookupMode m;
    m.assign(value);
    return m;
}

// The value spells out its position: row 2, column 3, channel 1 holds 231. This is unique while x
// and the channel stay below 10; in wider images values recur, as (10, 0) and (0, 1) both hold
// 100.
Texture image(std::uint64_t w, std::uint64_t h, std::uint64_t c) {
    Texture t(w, h, 1, c);
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
            for (std::uint64_t k = 0; k < c; ++k) t.at(x, y, 0, k) = static_cast<float>(100 * y + 10 * x + k);
    return t;
}

// Two textures made with the default size cover the same 10 by 10 extent whatever their pixel
// counts, which the combining tests rely on. No colour spec is set, so tests that convert colours
// must add one.
ResourcePtr textureOf(const Texture& t, double w = 10.0, double h = 10.0) {
    const double size[2] = {w, h};
    auto r = boost::make_shared<Resource>(1, colour(), size, originOf(EImageOriginBase::TOP_LEFT));
    r->addImagePiece(t, {}, {});
    return r;
}

TEST(ResourceImagesTest, ToImageSizesChannelsAndOrigins) {
    const ResourcePtr r = textureOf(image(4, 4, 3));
    Texture out;
    // When nothing has to change, the result points to the stored image and `out` stays empty.
    // Callers must therefore read the returned pointer and not `out`, and that pointer depends on
    // the piece staying alive.
    EXPECT_EQ(r->toImage(&out, ImageOrigin(), 0, false, nullptr, nullptr, nullptr, false), &r->pieces[0]->front());
    EXPECT_TRUE(out.isEmpty());
    // The fourth argument demands a copy, so the result is now `out` itself even though the pixels
    // are unchanged.
    EXPECT_EQ(r->toImage(&out, ImageOrigin(), 0, true, nullptr, nullptr, nullptr, false), &out);
    EXPECT_EQ(out.at(3, 2, 0, 1), 231.0f);
    // Without an output image the call returns null, even where the stored image could have been
    // handed back. Piece index 1 fails as well, since the resource has a single piece.
    EXPECT_EQ(r->toImage(nullptr, ImageOrigin(), 0, false, nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(r->toImage(&out, ImageOrigin(), 1, false, nullptr, nullptr, nullptr, false), nullptr);

    const ResourcePtr grey = textureOf(image(4, 4, 1));
    const ov::ImageDimensions three(4, 4, 1, 3), two(4, 4, 1, 2);
    // One channel may be spread over three: channel 2 reads 110, the grey value at (1, 1), not
    // 112. Reducing three channels to two is refused.
    ASSERT_NE(grey->toImage(&out, ImageOrigin(), 0, false, &three, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(out.at(1, 1, 0, 2), 110.0f);
    EXPECT_EQ(r->toImage(&out, ImageOrigin(), 0, false, &two, nullptr, nullptr, false), nullptr);

    const double none[2] = {0, 0};
    auto uniform = boost::make_shared<Resource>(0, colour(), none, ImageOrigin());
    uniform->setValues({0.5f, 0.25f, 0.125f});
    const ov::ImageDimensions big(256, 256, 1, 3);
    // Asking for 256 by 256 does not enlarge a uniform value by itself; the last argument decides.
    // With false the image stays one pixel wide, with true it is filled to the requested size.
    const Texture* single = uniform->toImage(&out, ImageOrigin(), 0, false, &big, nullptr, nullptr, false);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getWidth(), 1u);
    const Texture* spread = uniform->toImage(&out, ImageOrigin(), 0, false, &big, nullptr, nullptr, true);
    ASSERT_NE(spread, nullptr);
    EXPECT_EQ(spread->getWidth(), 256u);
    EXPECT_EQ(spread->at(200, 100, 0, 2), 0.125f);

    // Mirroring swaps rows only from a height of 2.
    const ResourcePtr row = textureOf(image(3, 1, 1)), rows = textureOf(image(3, 2, 1));
    EXPECT_EQ(row->toImage(&out, originOf(EImageOriginBase::BOTTOM_LEFT), 0, false, nullptr, nullptr, nullptr, false),
              &row->pieces[0]->front());
    // After mirroring, the top row holds the former row 1, so (2, 0) reads 100 + 20 = 120. The
    // one-row image above needs no change and comes back as the stored image.
    ASSERT_NE(rows->toImage(&out, originOf(EImageOriginBase::BOTTOM_LEFT), 0, false, nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(out.at(2, 0, 0, 0), 120.0f);

    // Colour conversion into XYZ.
    r->setColorSpec(ColorSpec::sRgbE());
    ASSERT_NE(r->toImage(&out, ImageOrigin(), 0, false, nullptr, nullptr, ColorSpec::xyzE(), false), nullptr);
    float xyz[3];
    // Sampling serves as an independent check of the converted image. In a 4 by 4 image, (0.6,
    // 0.1) scales to (2.4, 0.4), which lies in pixel (2, 0).
    r->sampleInColorSpec(xyz, 3, 0.6f, 0.1f, ImageOrigin(), 0, false, ColorSpec::xyzE(), false, 0);
    EXPECT_NEAR(out.at(2, 0, 0, 1), xyz[1], 1e-4f);
}

TEST(ResourceImagesTest, PhysicalExtentRepeatsTheTexture) {
    const ResourcePtr r = textureOf(image(100, 100, 1), 10.0, 10.0);
    Texture out;
    const double wide[2] = {20.0, 10.0};
    // The pixel density is kept: 100 pixels over 10 mm make 200 over 20 mm. Column 150 is column
    // 50 of the second repeat, with the value 100 * 7 + 10 * 50 = 1200.
    ASSERT_NE(r->toImage(&out, ImageOrigin(), 0, false, nullptr, wide, nullptr, false), nullptr);
    EXPECT_EQ(out.getWidth(), 200u);
    EXPECT_EQ(out.getHeight(), 100u);
    EXPECT_EQ(out.at(150, 7, 0, 0), out.at(50, 7, 0, 0));
    EXPECT_EQ(out.at(150, 7, 0, 0), 1200.0f);

    // Ratios from files that would make enormous images are refused.
    const double huge[2] = {1e12, 1e12}, nan[2] = {std::nan(""), 10.0};
    EXPECT_EQ(r->toImage(&out, ImageOrigin(), 0, false, nullptr, huge, nullptr, false), nullptr);
    // The target starts with a known size, so a refused resampling shows as a target left at 2 by
    // 2.
    Texture untouched(2, 2, 1, 1);
    const double x[2] = {10.0, 10.0};
    resampleImageToExtent(r->pieces[0]->front(), x, huge, untouched, nullptr);
    EXPECT_EQ(untouched.getWidth(), 2u);
    EXPECT_NE(r->toImage(&out, ImageOrigin(), 0, false, nullptr, nan, nullptr, false), nullptr);
}

TEST(ResourceImagesTest, CombineLevelByLevel) {
    const double none[2] = {0, 0};
    // These operands have no type, no extent and no colour spec. The textures below have their
    // type cleared to match.
    auto value = [&](std::vector<float> v) {
        auto u = boost::make_shared<Resource>(0, ResourceType(), none, ImageOrigin());
        u->setValues(v);
        return u;
    };
    const ResourcePtr t3 = textureOf(image(4, 4, 3));
    t3->setColorSpec(nullptr);
    t3->type = ResourceType();
    ASSERT_TRUE(t3->combine(*value({1, 2, 3}), op(ELookupModeBase::add)));
    // A uniform value with as many channels as the texture is applied channel by channel: channel
    // 2 gets the 3, not the 1.
    EXPECT_EQ(t3->pieces[0]->front().at(1, 1, 0, 2), 112.0f + 3.0f);
    const ResourcePtr t4 = textureOf(image(4, 4, 4));
    t4->type = ResourceType();
    // Asked for four channels, the three-channel value has no image, so nothing is combined.
    EXPECT_FALSE(t4->combine(*value({1, 2, 3}), op(ELookupModeBase::add)));
    // A refused combination leaves the left operand as it was: 100 + 10 + 3 = 113.
    EXPECT_EQ(t4->pieces[0]->front().at(1, 1, 0, 3), 113.0f);
    // A single value would fit four channels, so the refusal here is down to the modes, which are
    // not arithmetic.
    EXPECT_FALSE(t4->combine(*value({1}), op(ELookupModeBase::lookup)));
    EXPECT_FALSE(t4->combine(*value({1}), op(ELookupModeBase::chunklookup)));

    // A uniform value times a texture becomes that texture's shape.
    const ResourcePtr u = value({2});
    const ResourcePtr grey = textureOf(image(4, 2, 1), 20.0, 10.0);
    grey->type = ResourceType();
    grey->axisNames = {L"V", L"U", L"Y"};
    // The left operand is changed in place and takes over the texture flag, size and axis names of
    // the right one. Pixel (3, 1) becomes 2 * (100 + 30) = 260.
    ASSERT_TRUE(u->combine(*grey, op(ELookupModeBase::mul)));
    EXPECT_TRUE(u->isTexture);
    EXPECT_EQ(u->physicalWidth, 20.0);
    EXPECT_EQ(u->axisNames.size(), 3u);
    EXPECT_EQ(u->pieces[0]->front().at(3, 1, 0, 0), 2.0f * 130.0f);

    // Different pixel sizes over the same extent: the smaller is enlarged.
    const ResourcePtr big = textureOf(image(100, 100, 1)), small = textureOf(image(50, 50, 1));
    big->type = small->type = ResourceType();
    ASSERT_TRUE(big->combine(*small, op(ELookupModeBase::sub)));
    EXPECT_EQ(big->getWidth(0), 100u);
    // Different extents: the larger is taken and the smaller repeated.
    const ResourcePtr tenMm = textureOf(image(10, 10, 1), 10.0, 10.0), twentyMm = textureOf(image(20, 10, 1), 20.0, 10.0);
    tenMm->type = twentyMm->type = ResourceType();
    // Both images have one pixel per millimetre, so the common extent of 20 mm gives 20 columns.
    // At column 15 the repeated left image supplies its column 5, which is 50, and the right one
    // supplies 150.
    ASSERT_TRUE(tenMm->combine(*twentyMm, op(ELookupModeBase::add)));
    EXPECT_EQ(tenMm->physicalWidth, 20.0);
    EXPECT_EQ(tenMm->getWidth(0), 20u);
    EXPECT_EQ(tenMm->pieces[0]->front().at(15, 0, 0, 0), 50.0f + 150.0f);

    // A common extent from far-apart file values would make an enormous image: refused.
    const ResourcePtr tiny = textureOf(image(4, 4, 1), 1e-9, 1e-9), vast = textureOf(image(4, 4, 1), 1e9, 1e9);
    tiny->type = vast->type = ResourceType();
    EXPECT_FALSE(tiny->combine(*vast, op(ELookupModeBase::mul)));

    // Shared pieces are not changed behind another resource's back.
    const ResourcePtr original = textureOf(image(2, 2, 1));
    Resource sharer;
    // The piece is added by pointer, so both resources refer to the same levels until scale()
    // writes. The write has to go to a copy of its own: the sharer reads 220 while the original
    // keeps 110.
    sharer.addPiece(original->pieces[0], {}, {});
    sharer.scale(2.0f);
    EXPECT_EQ(original->pieces[0]->front().at(1, 1, 0, 0), 110.0f);
    EXPECT_EQ(sharer.pieces[0]->front().at(1, 1, 0, 0), 220.0f);
}

TEST(ResourceImagesTest, MergeCompareAndColourSpecs) {
    // The second pass has a zero extent, so merging must not depend on a physical size to bring
    // the pieces together.
    for (const double mm : {10.0, 0.0}) {
        const ResourcePtr r = textureOf(image(4, 4, 3), mm, mm);
        r->addImagePiece(image(4, 4, 1), {}, {});
        ASSERT_TRUE(r->mergePieces()) << mm;
        ASSERT_EQ(r->pieces.size(), 1u);
        EXPECT_EQ(r->getChannelCount(), 4u);
        // Channels follow the order of the pieces: 0 to 2 come from the first, and channel 3 is
        // channel 0 of the second. At (2, 3) that gives 321 for channel 1 and 320 for channel 3.
        EXPECT_NEAR(r->pieces[0]->front().at(2, 3, 0, 1), 321.0f, 1e-3f) << mm;
        EXPECT_NEAR(r->pieces[0]->front().at(2, 3, 0, 3), 320.0f, 1e-3f) << mm;
    }
    const ResourcePtr a = textureOf(image(2, 2, 1)), b = textureOf(image(2, 2, 1));
    b->pieces[0]->front().at(0, 0, 0, 0) = std::nanf("");
    EXPECT_TRUE(a->equals(b)) << "a difference that is not a number does not count";
    // The value here was 10, so this is a real difference. It has to be found although the pixel
    // before it, still not a number, is passed over.
    b->pieces[0]->front().at(1, 0, 0, 0) = 5.0f;
    EXPECT_FALSE(a->equals(b));
    EXPECT_FALSE(a->equals(nullptr));

    const ColorSpecPtr s1 = ColorSpec::createSpectral(std::vector<float>{400, 500}, "spectral");
    const ColorSpecPtr s2 = ColorSpec::createSpectral(std::vector<float>{450, 550}, "spectral");
    a->setColorSpec(s1);
    b->setColorSpec(s2);
    // The two specs share no wavelength list, yet a common spectral one is found. Once one side is
    // sRGB,E, the common spec is sRGB,E instead.
    const ColorSpecPtr common = getCommonColorSpec(*a, *b);
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->isSpectral());
    b->setColorSpec(ColorSpec::sRgbE());
    EXPECT_EQ(getCommonColorSpec(*a, *b), ColorSpec::sRgbE()) << "sRGB,E stores no basis";
}

TEST(ResourceImagesTest, UniformColours) {
    const double none[2] = {0, 0};
    auto r = boost::make_shared<Resource>(0, colour(), none, ImageOrigin());
    r->setValues({0.1f});
    // The three channels are spread over two pieces, 1 + 2, so component 2 of the colour is
    // channel 1 of the second piece. Reading the first piece alone would not fill the colour.
    r->addPiece(boost::make_shared<Levels>(1, Texture(1, 1, 1, 2)), {}, {});
    r->pieces[1]->front().data()[1] = 0.3f;
    r->setColorSpec(ColorSpec::sRgbE());
    const UniformColor c(*r);
    EXPECT_EQ(c.getValue()[0], 0.1f);
    EXPECT_EQ(c.getValue()[2], 0.3f);
    EXPECT_TRUE(c.getSpectrum().isEmpty());
    // Going to a resource and back must keep both the spec and the values.
    const auto back = c.toResource();
    const UniformColor again(*back);
    EXPECT_EQ(again.getColorSpec(), c.getColorSpec());
    EXPECT_EQ(again.getValue(), c.getValue());

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"texture", [&] { r->isTexture = true; UniformColor x(*r); r->isTexture = false; },
         "Non uniform resource cannot be loaded into UniformColor object"},
        {"four", [&] {
             // Three values meet a four-channel spec, so the counts disagree. In the next case the
             // constructor taking three numbers refuses a two-channel spec with a slightly
             // different message.
             const ColorSpecPtr four = ColorSpec::createSpectral(std::vector<float>{1, 2, 3, 4}, "spectral");
             auto m = boost::make_shared<Resource>(0, colour(), none, ImageOrigin());
             m->setValues({1, 2, 3});
             m->setColorSpec(four);
             UniformColor x(*m);
         }, "Color spec and channel count do not match in resource"},
        {"triple", [&] { UniformColor x(1, 2, 3, ColorSpec::createSpectral(std::vector<float>{1, 2}, "s")); },
         "Color spec and channel count do not match"},
        {"no spec", [&] { Resource empty; UniformColor x(empty); },
         "Resource without color spec cannot be loaded into UniformColor object"},
    };
    for (const Case& k : cases) {
        try {
            k.make();
            // This line is reached when the constructor did not throw, which is itself a failure.
            ADD_FAILURE() << k.what;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), k.message) << k.what;
        }
    }
    // In the "texture" case the constructor throws before the lambda can clear the flag, so the
    // flag is cleared here.
    r->isTexture = false;
    Resource empty;
    // A spec with no wavelengths has zero channels and so agrees with a resource that has no
    // pieces. The result is an empty colour, whereas the same resource without any spec throws.
    empty.setColorSpec(ColorSpec::createSpectral(std::vector<float>{}, "spectral"));
    EXPECT_EQ(UniformColor(empty).getValue().size(), 0);
    // From 380 to 730 in steps of 10 there are 350 / 10 + 1 = 36 wavelengths, which must equal the
    // length of the constant vector.
    const ov::Spectrum spectrum(ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f}),
                                Eigen::VectorXf::Constant(36, 0.5f));
    const UniformColor spectral(spectrum);
    EXPECT_EQ(spectral.getSpectrum().values.size(), 36);
    EXPECT_EQ(spectral.getWavelengths().size(), 36u);
}

TEST(ResourceImagesTest, MeasurementColourSpecs) {
    using Variant = std::variant<Eigen::VectorXf, ov::MatrixT<float, 3, 3>, ov::Spectrum>;
    // The alternative held by the variant selects the kind of spec. Among matrices, the two known
    // ones give the shared sRGB,E and XYZ specs; changing a single entry of the identity is enough
    // to get a "custom" spec.
    EXPECT_EQ(colorSpecFromVariant(Variant(sRgbEqualEnergyColorSpace().toXYZ)), ColorSpec::sRgbE());
    EXPECT_EQ(colorSpecFromVariant(Variant(ov::MatrixT<float, 3, 3>::identity())), ColorSpec::xyzE());
    ov::MatrixT<float, 3, 3> other = ov::MatrixT<float, 3, 3>::identity();
    other(0, 1) = 0.3f;
    EXPECT_EQ(colorSpecFromVariant(Variant(other))->getName(), "custom");
    const ColorSpecPtr spectral =
        colorSpecFromVariant(Variant(ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f})));
    EXPECT_EQ(spectral->getName(), "spectral");
    EXPECT_EQ(spectral->getNumChannels(), 36u);
    // A bare wavelength vector gives one channel per wavelength, but a spectrum, which also
    // carries weights, gives a single channel in spite of its 31 entries.
    const ColorSpecPtr system = colorSpecFromVariant(Variant(ov::Spectrum(
        ov::getRegularWavelengths(400.0f, 700.0f, ov::WavelengthInterval{10.0f}), Eigen::VectorXf::Ones(31))));
    EXPECT_EQ(system->getName(), "system");
    EXPECT_EQ(system->getNumChannels(), 1u);
}

}  // namespace resource_images_test
}  // namespace axf::resource
