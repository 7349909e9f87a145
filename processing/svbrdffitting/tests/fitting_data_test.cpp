/*
 * Checks the FittingData record: the keys of its maps, the helpers for opacity, error, normals and
 * means, masked copies, and writing to and reading from AxF files. The round trips write maps with
 * known values, read them into records whose maps already have the right size, and compare. The
 * layout of the written files is listed by a Python child process with h5py, independently of the
 * reader under test. Two kinds of mask occur and work in opposite ways: in the means a positive
 * value selects a pixel, in copyMasked a value up to the threshold does.
 */
#include "processing/svbrdffitting/fitting_data.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "axf/resource/color_spec.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace fitting_data_test {

using namespace KORVELT::fitting::svbrdffitting;
using test::errorOf;
using Texture = KORVELT::utils::Texture<float>;
using Data = FittingData;

// A w x h image of c channels; value (x, y, c) = start + (y w + x) c + c.
TexturePtr image(std::uint64_t w, std::uint64_t h, std::uint64_t c, float start = 0.0f, float step = 1.0f) {
    // The values run through channels first, then x, then y. With the default step each one is its
    // own index, so a wrong offset shows in the result.
    auto t = boost::make_shared<Texture>(w, h, 1, c);
    for (std::uint64_t i = 0; i < t->getValueCount(); ++i) t->data()[i] = start + step * static_cast<float>(i);
    return t;
}

TexturePtr uniform(std::uint64_t w, std::uint64_t h, std::uint64_t c, float value) {
    auto t = boost::make_shared<Texture>(w, h, 1, c);
    t->fill(value);
    return t;
}

// A record to read a file into: w x h maps of -1, Fresnel of `fresnelChannels`.
Data toRead(std::uint64_t w, std::uint64_t h, std::uint64_t fresnelChannels) {
    // readFromAxF fills maps that exist and returns false if, for example, the lobe map is absent
    // or of another size, so the caller has to allocate them first. The -1 stands out if a map is
    // not filled.
    Data read;
    read.normal = uniform(w, h, 3, -1.0f);
    read.diffuse = uniform(w, h, 3, -1.0f);
    read.specular = uniform(w, h, 3, -1.0f);
    read.lobe = uniform(w, h, 1, -1.0f);
    read.fresnel = uniform(w, h, fresnelChannels, -1.0f);
    return read;
}

// 4 x 3 maps of a GGX fit with a coloured Fresnel term, each pixel its own value.
Data ggxMaps() {
    Data data;
    data.normal = image(4, 3, 3, 0.0f, 0.01f);
    data.diffuse = image(4, 3, 3, 0.1f, 0.01f);
    data.specular = image(4, 3, 3, 0.3f, 0.005f);
    data.lobe = image(4, 3, 1, 0.2f, 0.01f);
    // The same value in all pixels, unlike the other maps, so that the writer can store this one
    // as a single texel.
    data.fresnel = uniform(4, 3, 3, 0.04f);
    return data;
}

std::vector<float> valuesOf(const Texture& t) { return std::vector<float>(t.data(), t.data() + t.getValueCount()); }

TEST(FittingDataKeys, ParameterMapsInByteOrderOfTheirKeys) {
    Data data;
    data.normal = image(2, 2, 3);
    data.alpha = image(2, 2, 1);
    // The result is ordered by key, and a field without a map still gets an entry with a null
    // pointer. That is why eleven keys appear although only two maps are set.
    const auto maps = getParameterMaps(data, Data::parameterFields);
    std::vector<std::string> keys;
    for (const auto& entry : maps) keys.push_back(entry.first);
    // In byte order the hyphen comes before the letters, and a key comes before a longer one that
    // starts with it: "sheen" precedes "sheen-lobe".
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "anisorot", "cc-ior", "cc-normal", "diffuse", "fresnel", "lobe",
                                              "normal", "sheen", "sheen-lobe", "specular"}));
    const std::vector<TexturePtr> list = data.getParameterMapList(Data::parameterFields);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0], data.alpha);
    // The list has the same order as the keys, so position 7 is "normal" and the empty position 1
    // is "anisorot". Code that uses the positions depends on this order.
    EXPECT_EQ(list[7], data.normal);
    EXPECT_FALSE(list[1]);
    // allFields adds three maps to the eleven parameter maps, among them the error and the
    // statistics.
    EXPECT_EQ(getParameterMaps(data, Data::allFields).size(), 14u);
    EXPECT_EQ(getParameterMaps(data, Data::Error | Data::Stats).begin()->first, "error");
}

TEST(FittingDataOperations, EdgeCases) {
    // clampOpacity: the Part's table, on and around its corners.
    const struct {
        float in, out;
    } opacities[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.03f, 0.01f}, {0.05f, 0.05f}, {0.5f, 0.5f},
                     {0.96f, 0.97f}, {0.975f, 1.0f}, {1.5f, 1.0f}};
    // Near both ends the curve has a slope of 2: 0.03 gives 2 * (0.03 - 0.025) = 0.01 and 0.96
    // gives 1 - 2 * (0.975 - 0.96) = 0.97. Between 0.05 and 0.95 the value stays, and beyond the
    // ends it is 0 or 1.
    for (const auto& o : opacities) EXPECT_NEAR(clampOpacity(o.in), o.out, 1e-6f) << o.in;
    Texture clamped;
    // The output starts as an empty texture and takes the size of the input. The temporary image
    // lives until the end of the statement, so the reference to it is valid during the call.
    clampAlphaOpacity(*image(2, 1, 1, 0.03f, 0.94f), clamped);
    EXPECT_EQ(clamped.getWidth(), 2u);
    EXPECT_NEAR(clamped.data()[0], 0.01f, 1e-6f);
    EXPECT_NEAR(clamped.data()[1], 0.99f, 1e-6f);

    // Un-premultiplying: alpha 0 gives x20, alpha 1 keeps the colour; the masked-out pixel and
    // the limit to one.
    const TexturePtr color = uniform(3, 1, 3, 0.04f);
    const TexturePtr alpha = image(3, 1, 1, 0.0f, 0.5f);  // 0, 0.5, 1
    Texture out;
    ASSERT_TRUE(unpremultiplyAlpha(color.get(), alpha.get(), &out, nullptr, false));
    EXPECT_NEAR(out.at(0, 0, 0, 0), 0.8f, 1e-6f);
    // The factor mixes 1 / (alpha + 0.05), which stays finite at alpha 0, with the nearly exact 1
    // / alpha. At 0.5 it is 0.909 + 1 = 1.909, so 0.04 becomes about 0.0764.
    const double half = (1.0 - 0.5) / (0.5 + 0.05) + 0.5 / (0.5 + 1e-8);  // s(0.5) = 0.5
    EXPECT_NEAR(out.at(1, 0, 0, 0), 0.04 * half, 1e-7);
    EXPECT_NEAR(out.at(2, 0, 0, 2), 0.04f, 1e-7f);
    const TexturePtr mask = image(3, 1, 1, 1.0f, -1.0f);  // 1, 0, -1
    const TexturePtr bright = uniform(3, 1, 3, 0.5f);
    bright->at(0, 0, 0, 1) = 0.25f;
    ASSERT_TRUE(unpremultiplyAlpha(bright.get(), alpha.get(), &out, mask.get(), true));
    // Alpha 0 turns the first pixel into 10, 5, 10. The limit divides the whole colour by its
    // largest channel and gives 1, 0.5, 1, whereas cutting each channel at 1 would lose the hue.
    // The second pixel would become 0.95, but its mask value 0 keeps it at 0.5.
    EXPECT_EQ(valuesOf(out), (std::vector<float>{1.0f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // Alpha must be a map with one channel. Two channels or a null pointer give false and no
    // exception.
    EXPECT_FALSE(unpremultiplyAlpha(color.get(), image(3, 1, 2).get(), &out, nullptr, false));
    EXPECT_FALSE(unpremultiplyAlpha(color.get(), nullptr, &out, nullptr, false));

    // RMSE: squares in float, summed in double; only negative (or non-finite) errors give -1.
    Data data;
    // The start values differ from the expected results, so the checks after the next two calls
    // show that the function really wrote to low and high.
    double low = -5.0, high = -5.0;
    EXPECT_EQ(data.computeErrorRMSE(low, high), -1.0);
    data.error = image(5, 1, 1);
    const float values[5] = {3.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 4.0f};
    std::copy(values, values + 5, data.error->data());
    // Only 3 and 4 count: (9 + 16) / 2 = 12.5. The divisor is the number of valid pixels, 2, and
    // not the 5 pixels of the map.
    EXPECT_NEAR(data.computeErrorRMSE(low, high), std::sqrt(12.5), 1e-12);
    EXPECT_EQ(low, 3.0);
    EXPECT_EQ(high, 4.0);
    data.error = uniform(2, 2, 1, -0.5f);
    EXPECT_EQ(data.computeErrorRMSE(low, high), -1.0);
    // Without a valid pixel both limits are set to 0 and do not keep the 3 and 4 of the call
    // before.
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 0.0);

    // Normal maps to unit length; a zero vector stays.
    data.normal = image(2, 1, 3);
    std::copy_n(std::vector<float>{3, 0, 4, 0, 0, 0}.data(), 6, data.normal->data());
    data.ccNormal = uniform(1, 1, 3, 2.0f);
    normalizeNormalMaps(data);
    // The length of (3, 0, 4) is 5, which gives 0.6, 0, 0.8. The zero vector has no direction, and
    // dividing by its length would fill the map with NaN.
    EXPECT_EQ(valuesOf(*data.normal), (std::vector<float>{0.6f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(data.ccNormal->data()[1], 1.0f / std::sqrt(3.0f), 1e-7f);

    // Masked mean over the positive pixels; an empty mask leaves the output alone.
    float mean[2] = {-1.0f, -1.0f};
    // The mask is 1, 0, -1, so the mean is just the first pixel with its channel values 0 and 1.
    ASSERT_TRUE(computeMaskedMean(mean, *image(3, 1, 2), *mask));
    EXPECT_EQ(mean[0], 0.0f);
    EXPECT_EQ(mean[1], 1.0f);
    mean[0] = -7.0f;
    EXPECT_FALSE(computeMaskedMean(mean, *image(3, 1, 2), *uniform(3, 1, 1, 0.0f)));
    EXPECT_EQ(mean[0], -7.0f);

    Texture filled(2, 1, 1, 3);
    filled.fill(9.0f);
    fillTexture(filled, {1.0f, 2.0f});
    // Fewer values than channels are allowed: the third channel keeps its 9. Four values for three
    // channels have no place to go and throw.
    EXPECT_EQ(valuesOf(filled), (std::vector<float>{1, 2, 9, 1, 2, 9}));
    EXPECT_THROW(fillTexture(filled, {1, 2, 3, 4}), std::invalid_argument);

    // Reset keeps bounds and stats.
    data.bounds = image(1, 1, 1);
    data.stats = image(1, 1, 1);
    data.iteration = 4;
    data.extraData.emplace_back(1, 2);
    // Bounds and stats outlive a reset, while the other maps checked here, the iteration number
    // and the extra data are cleared. A caller that wants an empty record has to drop those two
    // itself.
    data.reset();
    EXPECT_FALSE(data.normal);
    EXPECT_FALSE(data.error);
    EXPECT_TRUE(data.bounds);
    EXPECT_TRUE(data.stats);
    EXPECT_EQ(data.iteration, 0u);
    EXPECT_TRUE(data.extraData.empty());
}

TEST(FittingDataCopy, MaskedAndPlainCopies) {
    Data source;
    source.iteration = 3;
    source.diffuse = image(3, 1, 3, 100.0f);
    source.lobe = image(3, 1, 1, 50.0f);

    // Without a mask: deep copies, and an empty source empties the target.
    Data plain;
    plain.normal = image(3, 1, 3);
    plain.lobe = image(1, 1, 1);
    source.copyMasked(plain, Data::allFields, nullptr, 0.0f);
    EXPECT_EQ(plain.iteration, 3u);
    EXPECT_FALSE(plain.normal);
    ASSERT_TRUE(plain.diffuse);
    // The pointers must differ. If the copy shared the texture, a step working on the copy would
    // change the source as well.
    EXPECT_NE(plain.diffuse, source.diffuse);
    EXPECT_EQ(valuesOf(*plain.diffuse), valuesOf(*source.diffuse));
    // The target's lobe map was 1 x 1 and is now three pixels wide, so without a mask the old size
    // of the target does not matter.
    EXPECT_EQ(plain.lobe->getWidth(), 3u);

    // With a mask: a value equal to the threshold copies, a larger one keeps the target.
    const TexturePtr mask = image(3, 1, 1, 0.25f, 0.25f);  // 0.25, 0.5, 0.75
    Data masked;
    masked.diffuse = uniform(3, 1, 3, -1.0f);
    masked.lobe = uniform(3, 1, 1, -1.0f);
    masked.normal = uniform(3, 1, 3, -2.0f);  // the source has none: left alone
    // Mask values up to 0.5 let the source through, so pixels 0 and 1 are copied and pixel 2 with
    // 0.75 keeps its -1. A map the source lacks stays in the target here, while the copy without a
    // mask removes it.
    source.copyMasked(masked, Data::allFields, mask.get(), 0.5f);
    EXPECT_EQ(valuesOf(*masked.diffuse), (std::vector<float>{100, 101, 102, 103, 104, 105, -1, -1, -1}));
    EXPECT_EQ(valuesOf(*masked.lobe), (std::vector<float>{50, 51, -1}));
    EXPECT_EQ(valuesOf(*masked.normal), std::vector<float>(9, -2.0f));

    // An empty target fails; the fields before it (diffuse comes before lobe) are copied.
    Data partial;
    partial.diffuse = uniform(3, 1, 3, -1.0f);
    partial.iteration = 9;
    // The threshold 1 selects all three pixels. The missing lobe map is noticed only when its turn
    // comes, so after this exception the target holds the new diffuse map and iteration number and
    // is partly overwritten.
    EXPECT_EQ(errorOf([&] { source.copyMasked(partial, Data::allFields, mask.get(), 1.0f); }),
              "Empty target texture not allowed in masked copy!");
    EXPECT_EQ(valuesOf(*partial.diffuse), valuesOf(*source.diffuse));
    EXPECT_EQ(partial.iteration, 3u);

    // Images of another size than the mask fail before anything changes.
    const struct {
        const char* name;
        TexturePtr mask;
        TexturePtr target;
    } sizes[] = {
        {"mask wider", image(4, 1, 1), uniform(3, 1, 3, -1.0f)},
        {"mask taller", image(3, 2, 1), uniform(3, 1, 3, -1.0f)},
        {"target smaller", image(3, 1, 1), uniform(2, 1, 3, -1.0f)},
        {"target with more channels", image(3, 1, 1), uniform(3, 1, 4, -1.0f)},
    };
    // Wider and taller masks, a smaller target and a different number of channels are all refused.
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        Data target;
        target.diffuse = s.target;
        target.lobe = uniform(3, 1, 1, -1.0f);
        target.iteration = 9;
        const std::vector<float> before = valuesOf(*target.lobe);
        EXPECT_EQ(errorOf([&] { source.copyMasked(target, Data::allFields, s.mask.get(), 1.0f); }),
                  "Texture sizes do not match!");
        EXPECT_EQ(valuesOf(*target.lobe), before);
        // The iteration number is still 9, unlike after the empty target above, so the sizes are
        // compared before anything is copied.
        EXPECT_EQ(target.iteration, 9u);
    }
}

// h5py lists the texture nodes of a written file: path, shape of the data.
const char* kListTextures = R"(
import sys, h5py
def visit(name, obj):
    if isinstance(obj, h5py.Dataset) and name.endswith("/Data"):
        print(name, "x".join(str(d) for d in obj.shape))
with h5py.File(sys.argv[1], "r") as f:
    f.visititems(visit)
)";

TEST(FittingDataAxF, GgxWithFresnelAndAlphaRoundTrip) {
    ov::test::TempFolder folder;
    const std::string path = (folder / "fit.axf").string();
    const KORVELT::brdf::BrdfModelInfo model =
        KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored");

    Data written = ggxMaps();
    written.alpha = image(4, 3, 1, 0.4f, 0.05f);
    written.error = uniform(4, 3, 1, 0.5f);  // not written
    ASSERT_TRUE(writeFittingDataToAxF(written, path, "fit", {10.0, 7.5}, &model, nullptr, nullptr, false));
    // A null model and a model that was never set both give false. The writer needs one to know
    // which maps to store.
    EXPECT_FALSE(writeFittingDataToAxF(written, path, "fit", {10.0, 7.5}, nullptr, nullptr, nullptr, false));
    const KORVELT::brdf::BrdfModelInfo unset;
    EXPECT_FALSE(writeFittingDataToAxF(written, path + ".2", "fit", {10.0, 7.5}, &unset, nullptr, nullptr, false));

    // Tries the import in a separate process first, so that a machine without h5py gets a clear
    // message. The failure does not end the test, and the checks of the reader below still run.
    ov::test::ChildProcess probe("/usr/bin/python3", {"-c", "import h5py"});
    if (probe.started() && probe.waitForExit(std::chrono::seconds(30)) == 0) {
        ov::test::ChildProcess list("/usr/bin/python3", {"-c", kListTextures, path});
        ASSERT_TRUE(list.started());
        ASSERT_EQ(list.waitForExit(std::chrono::seconds(60)), 0) << list.output();
        // Rows x columns x channels; the uniform Fresnel map is one texel. The "default" preview
        // keeps the alpha channel, level by level down to one pixel.
        EXPECT_EQ(list.output(),
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/0/Data 256x256x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/1/Data 128x128x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/2/Data 64x64x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/3/Data 32x32x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/4/Data 16x16x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/5/Data 8x8x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/6/Data 4x4x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/7/Data 2x2x4\n"
                  "com.orvane.Materials/fit/com.orvane.Representations/0/com.orvane.PreviewImages/default/8/Data 1x1x4\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/DiffuseModel/Color/Data 3x4x3\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/DiffuseModel/Normal/Data 3x4x3\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/SpecularModel/Color/Data 3x4x3\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/SpecularModel/Fresnel/Data 3\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/SpecularModel/Lobes/Data 3x4x1\n"
                  "com.orvane.Materials/fit/com.orvane.Resources/TransparencyFilter/Alpha/Data 3x4x1\n");
    } else {
        ADD_FAILURE() << "h5py missing";
    }

    Data read = toRead(4, 3, 3);
    read.alpha = uniform(4, 3, 1, -1.0f);
    ASSERT_TRUE(read.readFromAxF(path, "", 0, false));
    for (const auto& [name, a, b] : {std::tuple{"normal", read.normal, written.normal},
                                     std::tuple{"diffuse", read.diffuse, written.diffuse},
                                     std::tuple{"specular", read.specular, written.specular},
                                     std::tuple{"lobe", read.lobe, written.lobe},
                                     std::tuple{"fresnel", read.fresnel, written.fresnel},
                                     std::tuple{"alpha", read.alpha, written.alpha}}) {
        SCOPED_TRACE(name);
        const std::vector<float> got = valuesOf(*a), want = valuesOf(*b);
        // The Fresnel map was stored as one texel but comes back with 4 * 3 * 3 = 36 values, so
        // the reader spreads it over the whole map.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
    }

    // Diffuse multiplied by alpha on request.
    ASSERT_TRUE(read.readFromAxF(path, "fit", 0, true));
    // The last pixel has diffuse 0.44 in channel 1 and alpha 0.95, so 0.418 is expected.
    EXPECT_NEAR(read.diffuse->at(3, 2, 0, 1), written.diffuse->at(3, 2, 0, 1) * written.alpha->at(3, 2, 0, 0), 1e-6f);

    const struct {
        const char* name;
        std::string path;
        std::string material;
        int representation;
        TexturePtr lobe;
    } failures[] = {
        {"no file", path + ".missing", "", 0, uniform(4, 3, 1, 0.0f)},
        {"no material", path, "other", 0, uniform(4, 3, 1, 0.0f)},
        {"no representation", path, "fit", 1, uniform(4, 3, 1, 0.0f)},
        {"negative representation", path, "fit", -1, uniform(4, 3, 1, 0.0f)},
        {"lobe map of another size", path, "fit", 0, uniform(2, 3, 1, 0.0f)},
        {"no lobe map", path, "fit", 0, TexturePtr()},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // The other maps of the record stay usable, so each case has one reason to fail. The last
        // case leaves the record without a lobe map.
        read.lobe = f.lobe;
        EXPECT_FALSE(read.readFromAxF(f.path, f.material, f.representation, false));
    }

    // With a mask every map is stored as its mean over the mask's positive pixels.
    const std::string meanPath = (folder / "mean.axf").string();
    TexturePtr mask = uniform(4, 3, 1, 0.0f);
    // The two chosen pixels have the lobe values 0.29 and 0.23, so all twelve pixels should read
    // 0.26.
    mask->at(1, 2, 0, 0) = 1.0f;
    mask->at(3, 0, 0, 0) = 1.0f;
    ASSERT_TRUE(writeFittingDataToAxF(written, meanPath, "fit", {10.0, 7.5}, &model, nullptr, mask.get(), false));
    // Needed again, because the failure cases above ended with a null lobe map and the read would
    // return false.
    read.lobe = uniform(4, 3, 1, 0.0f);
    ASSERT_TRUE(read.readFromAxF(meanPath, "fit", 0, false));
    const float lobeMean = (written.lobe->at(1, 2, 0, 0) + written.lobe->at(3, 0, 0, 0)) / 2.0f;
    EXPECT_EQ(valuesOf(*read.lobe), std::vector<float>(12, lobeMean));

    // A mask without a positive pixel has no mean: the maps are stored as they are.
    ASSERT_TRUE(writeFittingDataToAxF(written, meanPath, "fit", {10.0, 7.5}, &model, nullptr,
                                      uniform(4, 3, 1, 0.0f).get(), false));
    ASSERT_TRUE(read.readFromAxF(meanPath, "fit", 0, false));
    EXPECT_EQ(valuesOf(*read.lobe), valuesOf(*written.lobe));
}

// A file made by the store whose material also holds a long chain of groups linked under each
// other (each a second link of the one before): the reader answers on a small worker stack,
// false without a representation, and the fit where there is one.
TEST(FittingDataAxF, AChainOfSharedGroupsIsReadOnASmallStack) {
    ov::test::TempFolder folder;
    const std::string plain = (folder / "plain.axf").string();
    const std::string fit = (folder / "fit.axf").string();
    {
        // The block ends the life of the file object before the HDF5 calls below open the same
        // file for writing. This file has a material but no representation.
        axf::AxFFile file(ov::from_utf8(plain), true, false, false);
        ASSERT_NE(file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("fit", false), nullptr);
    }
    const KORVELT::brdf::BrdfModelInfo model =
        KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    Data written = ggxMaps();
    ASSERT_TRUE(writeFittingDataToAxF(written, fit, "fit", {10.0, 7.5}, &model, nullptr, nullptr, false));
    for (const std::string& path : {plain, fit}) {
        // The H5Id objects own the handles and close them at the end of each round, the group
        // before the file, so nothing is left open when the reader starts.
        axf::test::H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        axf::test::H5Id chain(
            H5Gcreate2(file, "/com.orvane.Materials/fit/chain", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        ASSERT_GE(chain.id, 0);
        axf::test::addSharedGroupChain(chain, 20000);
    }
    const struct {
        const std::string& path;
        bool read;
    } cases[] = {{plain, false}, {fit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Data read = toRead(4, 3, 3);
        // Starts as the opposite of what is expected, so the check below fails if the read never
        // gets as far as setting it.
        bool result = !c.read;
        // The stack has 524288 bytes, which for 20000 nested groups is about 26 bytes per level. A
        // reader that called itself once per level would run out of stack, so it has to walk the
        // chain without deep recursion.
        axf::test::runOnStack([&] { result = read.readFromAxF(c.path, "fit", 0, false); }, 512 * 1024,
                              std::chrono::seconds(120));
        EXPECT_EQ(result, c.read);
        if (c.read) {
            EXPECT_EQ(valuesOf(*read.lobe), valuesOf(*written.lobe));
        }
    }
}

// h5py lists the colour specification each resource of the file links to, and the
// specifications the file holds.
const char* kListColorLabels = R"(
import sys, h5py
def text(v):
    return v.decode() if isinstance(v, bytes) else str(v)
def visit(name, obj):
    if "/com.orvane.Resources/" in name and name.endswith("/ColorSpec") and isinstance(obj, h5py.Dataset):
        print(name.split("/com.orvane.Resources/")[1], text(obj[()]))
with h5py.File(sys.argv[1], "r") as f:
    f.visititems(visit)
    print("specs", " ".join(sorted(f["com.orvane.ColorSpecs"].keys())))
)";

// The colour textures are labelled with the space the data hold; without one, "sRGB,E" as before.
TEST(FittingDataAxF, ColourTexturesCarryTheSpaceOfTheData) {
    ov::test::TempFolder folder;
    const KORVELT::brdf::BrdfModelInfo model = KORVELT::brdf::test::describe(L"GGX", L"Schlick1994");
    Data written;
    written.normal = uniform(3, 2, 3, 0.0f);
    // Sets z to 1 in all six pixels, which makes the normals (0, 0, 1) and of unit length.
    for (std::uint64_t i = 0; i < 6; ++i) written.normal->data()[3 * i + 2] = 1.0f;
    written.diffuse = image(3, 2, 3, 0.1f, 0.01f);
    written.specular = image(3, 2, 3, 0.3f, 0.005f);
    written.lobe = image(3, 2, 1, 0.2f, 0.01f);
    written.fresnel = uniform(3, 2, 1, 0.04f);
    const struct {
        const char* file;
        axf::resource::ColorSpecPtr spec;
        const char* label;
        // The XYZ file lists two specifications, since the textures link to one and the preview to
        // the other. In the other files both are the same and the entry appears once.
        const char* specs;  // the preview is sRGB in every file
    } cases[] = {
        {"default.axf", nullptr, "sRGB,E", "sRGB,E"},
        {"xyz.axf", axf::resource::ColorSpec::xyzE(), "XYZ,E", "XYZ,E sRGB,E"},
        {"srgb.axf", axf::resource::ColorSpec::sRgbE(), "sRGB,E", "sRGB,E"},
    };
    ov::test::ChildProcess probe("/usr/bin/python3", {"-c", "import h5py"});
    // Ends the test at once, unlike the probe in the round trip test, since the labels can only be
    // checked through the script.
    ASSERT_TRUE(probe.started() && probe.waitForExit(std::chrono::seconds(30)) == 0) << "h5py missing";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (folder / c.file).string();
        ASSERT_TRUE(writeFittingDataToAxF(written, path, "fit", {10.0, 7.5}, &model, nullptr, nullptr, false, c.spec));
        ov::test::ChildProcess list("/usr/bin/python3", {"-c", kListColorLabels, path});
        ASSERT_TRUE(list.started());
        ASSERT_EQ(list.waitForExit(std::chrono::seconds(60)), 0) << list.output();
        const std::string link = std::string(" /com.orvane.ColorSpecs/") + c.label + "\n";
        // Only the diffuse and the specular colour may carry a link. A label on the normal, lobe
        // or Fresnel map would add a line and fail the comparison.
        EXPECT_EQ(list.output(), "DiffuseModel/Color/ColorSpec" + link + "SpecularModel/Color/ColorSpec" + link +
                                     "specs " + c.specs + "\n");

        // Read back, the colours are those written.
        Data read = toRead(3, 2, 1);
        ASSERT_TRUE(read.readFromAxF(path, "fit", 0, false));
        // The 3 * 2 * 3 = 18 values are the same for all three spaces. The specification is only a
        // label, and neither writing nor reading converts the colours.
        for (std::size_t i = 0; i < 18; ++i) EXPECT_NEAR(read.diffuse->data()[i], written.diffuse->data()[i], 1e-6f);
    }
}

}  // namespace fitting_data_test
