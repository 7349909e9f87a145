// The SVBRDF record's textures for the GLSL renderer: the units and their order, the packed
// parameter texture with its channel ranges, the sheen albedo table, the Gaussian lobe texture
// and the shader uniforms.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::describe;
using test::key;
using test::setPixel;

// The renderer selector the tests pass to every call that asks for units or images. Unit numbers
// below hold for this renderer, so the count and the prepare calls have to use the same value.
constexpr int kGlsl = 1;

// Looks up one channel range by uniform name. A range is half open, {begin, end}, so a parameter
// without channels has begin equal to end. A name that is missing or holds another type gives an
// empty vector instead of an exception, so a comparison then fails with a readable message, and
// callers check for size 2 before they index the result.
std::vector<int> range(const ShaderParameterMap& p, const std::string& name) {
    const auto it = p.find(name);
    if (it == p.end() || !std::holds_alternative<std::vector<int>>(it->second)) return {};
    return std::get<std::vector<int>>(it->second);
}

// Holds one record together with one texture and one parameter map that successive prepare calls
// reuse. The reuse is deliberate test ground: a unit that leaves a field of an earlier unit behind
// is noticed by the checks on the later one.
class GlslTextures : public ::testing::Test {
protected:
    // The comma expression calls globalLogger() first and then yields the wide literal as the
    // capture's argument, so the logger has been fetched before the capture is constructed.
    GlslTextures() : capture(((void)utils::globalLogger(), L"")) {}

    // Prepares one unit into the shared texture and parameters with a default image origin.
    // Neither is cleared here, so values from an earlier call stay unless prepareRenderingTextures
    // replaces them.
    bool prepare(std::size_t index) {
        return s.prepareRenderingTextures(index, kGlsl, texture, axf::ImageOrigin(), parameters);
    }
    // The names of every unit, in unit order.
    std::vector<std::string> unitNames() {
        // Each unit gets its own texture and map, so listing the names leaves the fixture's
        // members as they were. A refused unit adds "(failed)" and keeps its place, so the list is
        // as long as the unit count and the comparison shows which unit went wrong.
        std::vector<std::string> names;
        for (std::size_t i = 0; i < s.getNumRenderingTextures(kGlsl); ++i) {
            utils::TextureStruct t;
            ShaderParameterMap p;
            if (!s.prepareRenderingTextures(i, kGlsl, t, axf::ImageOrigin(), p)) names.push_back("(failed)");
            else names.push_back(t.name);
        }
        return names;
    }
    // Switches the record to a model with a sheen lobe, which brings the sheen table unit and the
    // sheen parameter ranges.
    void setSheenModel() {
        s.setModel(test::describeWithSheen(), 0);
        // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on and reports
        // its own failures after it.
        ASSERT_TRUE(s.brdfModel->hasSheenLobe());
    }

    // Declared before the record, so it is constructed first and destroyed last and is in place
    // for the whole life of the record.
    utils::test::LogCapture capture;
    svbrdf s;
    utils::TextureStruct texture;
    ShaderParameterMap parameters;
};

// Walks the packed channel sequence from front to back for a record without any resource of its
// own. Normal, diffuse colour and specular colour take three channels each, then come the lobe and
// Fresnel values, and each absent parameter is written as an empty range at the place where it
// would stand.
TEST_F(GlslTextures, PlainGgxPacksItsParametersInOrder) {
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    ASSERT_EQ(s.getNumRenderingTextures(kGlsl), 1u);
    ASSERT_TRUE(prepare(0)) << capture.dump();

    // The lobe and Fresnel channel counts depend on the model, so they are asked from the record
    // and the expected ranges are built from them.
    const int L = s.getNumParameters(axf::SpecularLobes);
    const int F = s.getNumParameters(axf::Fresnel);
    // With no Fresnel channel, 9 + L and the end of the sequence would be the same number, and the
    // check on the rotation's place below would prove nothing.
    ASSERT_GT(F, 0);
    EXPECT_EQ(range(parameters, "PARAM_DIFFUSEMODEL_NORMAL"), (std::vector<int>{0, 3}));
    EXPECT_EQ(range(parameters, "PARAM_DIFFUSEMODEL_COLOR"), (std::vector<int>{3, 6}));
    EXPECT_EQ(range(parameters, "PARAM_SPECULARMODEL_COLOR"), (std::vector<int>{6, 9}));
    EXPECT_EQ(range(parameters, "PARAM_SPECULARMODEL_LOBE"), (std::vector<int>{9, 9 + L}));
    EXPECT_EQ(range(parameters, "PARAM_SPECULARMODEL_FRESNEL"), (std::vector<int>{9 + L, 9 + L + F}));
    // The model has no rotation, so the range is empty, but it begins at 9 + L and not at the end:
    // the rotation's place is between the lobe and the Fresnel values.
    EXPECT_EQ(range(parameters, "PARAM_SPECULARMODEL_ANISOROT"), (std::vector<int>{9 + L, 9 + L}));
    // One past the last channel in use. The absent parameters that follow the Fresnel values all
    // collapse to this point, because an empty range does not advance the sequence.
    const int end = 9 + L + F;
    for (const char* name : {"PARAM_TRANSPARENCY_ALPHA",
                             "PARAM_COMPENSATIONMODEL_SPECULARAMOUNT", "PARAM_TRANSMISSION_COLOR",
                             "PARAM_COATING_INTERNALREFLAMOUNT", "PARAM_SHEENMODEL_COLOR", "PARAM_SHEENMODEL_LOBE"})
        EXPECT_EQ(range(parameters, name), (std::vector<int>{end, end})) << name << " is written although absent";
    // No image has been set, so each parameter comes from a default and one texel is enough.
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("textureSize")), (std::vector<float>{1.0f, 1.0f}));

    EXPECT_EQ(texture.name, "svbrdfTex");
    EXPECT_EQ(texture.arrayTexture, 1);
    EXPECT_EQ(texture.minFilter, 9987u);
    EXPECT_EQ(texture.magFilter, 9729u);
    EXPECT_EQ(texture.wrapS, 10497u);
    EXPECT_EQ(texture.wrapT, 10497u);
    // The packed texture is delivered as half floats. Only one of the two level lists is filled,
    // and a consumer can tell the format from which one that is.
    EXPECT_TRUE(texture.floatLevels.empty());
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    const auto& packed = texture.halfLevels[0];
    // Four channels go into each layer, so the depth is the channel count divided by four and
    // rounded up. With 13 channels, (13 + 3) / 4 gives 4 layers, and the last layer uses one of
    // its components.
    ASSERT_EQ(packed.getDimensions(), ov::ImageDimensions(1, 1, static_cast<std::uint64_t>((end + 3) / 4), 4));
    // Layer 0 begins with the default flat normal.
    EXPECT_EQ(float(packed.data()[0]), 0.0f);
    EXPECT_EQ(float(packed.data()[1]), 0.0f);
    EXPECT_EQ(float(packed.data()[2]), 1.0f);

    // The index equals the unit count here, the first value past the end, and must be refused with
    // a logged error rather than an exception.
    EXPECT_FALSE(prepare(1));
    EXPECT_TRUE(capture.has(L"error", L"Invalid texture index")) << capture.dump();
}

// Mixes one 4 x 2 image with single pixel resources. The packed texture takes the size of the
// larger image, and the single pixels have to be spread over all eight texels.
TEST_F(GlslTextures, PackedImagesShareTheLargestResourceSize) {
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    // A constant image, so each texel of the diffuse channels has the same known value whatever
    // the row order. 0.25, 0.5 and 0.75 are exact in half precision, which lets the checks below
    // compare with EXPECT_EQ.
    ov::Image<float> colour(ov::ImageDimensions(4, 2, 1, 3));
    for (std::uint64_t i = 0; i < colour.getValueCount(); ++i) colour.data()[i] = 0.25f;
    s.setParameterImage(axf::DiffuseColor, colour, axf::ImageOrigin(), false);
    setPixel(s, axf::SpecularColor, {0.5f});  // a grey colour fills all three channels
    setPixel(s, axf::TransparencyAlpha, {0.75f});
    ASSERT_TRUE(prepare(0)) << capture.dump();
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("textureSize")), (std::vector<float>{4.0f, 2.0f}));
    // Where the alpha channel starts depends on the model's lobe and Fresnel counts, so its place
    // is taken from the written map and reused as the index further down.
    const std::vector<int> alpha = range(parameters, "PARAM_TRANSPARENCY_ALPHA");
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[1] - alpha[0], 1);
    // The following parameter is absent, so its empty range begins where alpha ends. This shows
    // that a present alpha moves everything after it by one channel.
    EXPECT_EQ(range(parameters, "PARAM_COMPENSATIONMODEL_SPECULARAMOUNT"), (std::vector<int>{alpha[1], alpha[1]}));

    const auto& packed = texture.halfLevels.at(0);
    ASSERT_EQ(packed.getWidth(), 4u);
    ASSERT_EQ(packed.getHeight(), 2u);
    // Channel k of the packed sequence is component k % 4 of layer k / 4.
    const auto channel = [&](int k, std::uint64_t pixel) {
        const auto u = static_cast<std::uint64_t>(k);
        // A layer has 4 x 2 = 8 texels of four components. Channel 6 of pixel 3 lies in layer 1,
        // component 2, which is value (1 * 8 + 3) * 4 + 2 = 46.
        return float(packed.data()[(u / 4 * 8 + pixel) * 4 + u % 4]);
    };
    for (std::uint64_t pixel = 0; pixel < 8; ++pixel) {
        // Channel 3 is the first diffuse colour channel, after the three of the normal. Channels 6
        // to 8 are the specular colour, where the single grey value must appear three times.
        EXPECT_EQ(channel(3, pixel), 0.25f) << pixel;
        for (int k = 6; k < 9; ++k) EXPECT_EQ(channel(k, pixel), 0.5f) << k;
        EXPECT_EQ(channel(alpha[0], pixel), 0.75f);
    }
}

// Parameters that need no conversion are packed from the resources' own images, the others from
// converted copies: either way each channel must be the half of the copy that
// getParameterImageOrDefault delivers (for a grey colour, repeated), for both origins and with a
// colour factor.
TEST_F(GlslTextures, SharedParameterImagesPackAsTheirCopies) {
    // Pairs each parameter with the uniform that holds its range, so the loop below finds the
    // channels through the map and needs no fixed offsets.
    const std::pair<std::int32_t, const char*> packedTypes[] = {{axf::DiffuseNormal, "PARAM_DIFFUSEMODEL_NORMAL"},
                                                                {axf::DiffuseColor, "PARAM_DIFFUSEMODEL_COLOR"},
                                                                {axf::SpecularColor, "PARAM_SPECULARMODEL_COLOR"},
                                                                {axf::SpecularLobes, "PARAM_SPECULARMODEL_LOBE"},
                                                                {axf::Fresnel, "PARAM_SPECULARMODEL_FRESNEL"}};
    // One run of the test: the origin asked for and whether a diffuse colour factor is set. The
    // images are stored as TOP_LEFT in each run, so BOTTOM_LEFT is the run in which the rows have
    // to be turned over.
    struct Case {
        const wchar_t* origin;
        bool factor;
    };
    for (const Case c : {Case{L"TOP_LEFT", false}, Case{L"BOTTOM_LEFT", false}, Case{L"TOP_LEFT", true}}) {
        // A new record for each case, so a colour factor or an image from one case cannot reach
        // the next. The texture and the parameter map are the fixture's and are overwritten.
        svbrdf r;
        r.setModel(describe(L"GGX", L"Schlick1994"), 0);
        // Fills an image with a scattered pattern. Since 37 and 61 have no common factor, any 61
        // values in a row differ: the steps run 0, 37, 13 and so on. A swapped channel, a shifted
        // pixel or an unflipped row therefore shows up, which a constant image would hide. The
        // offset keeps the parameters apart.
        const auto filled = [](std::uint64_t w, std::uint64_t h, std::uint64_t channels, float offset) {
            ov::Image<float> image(ov::ImageDimensions(w, h, 1, channels));
            for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
                image.data()[i] = offset + 0.01f * static_cast<float>((i * 37) % 61);
            return image;
        };
        const auto stored = key<axf::ImageOrigin>(L"TOP_LEFT");
        r.setParameterImage(axf::DiffuseNormal, filled(6, 4, 3, 0.1f), stored, false);
        r.setParameterImage(axf::DiffuseColor, filled(6, 4, 3, 0.2f), stored, false);
        // One channel for a range of three: the packer has to repeat the value, and the comparison
        // below reads the copy accordingly.
        r.setParameterImage(axf::SpecularColor, filled(6, 4, 1, 0.3f), stored, false);  // grey
        r.setParameterImage(axf::SpecularLobes, filled(3, 2, static_cast<std::uint64_t>(r.getNumParameters(axf::SpecularLobes)), 0.4f),
                            stored, false);  // resampled to the largest size
        // The three factors differ, so a factor applied to the wrong channel changes the result.
        if (c.factor) r.setDiffuseColorFactor(0.5f, 0.25f, 2.0f, axf::resource::ColorSpec::sRgbE());
        const auto origin = key<axf::ImageOrigin>(c.origin);
        ASSERT_TRUE(r.prepareRenderingTextures(0, kGlsl, texture, origin, parameters)) << capture.dump();
        // This reference stays valid during the comparison because getParameterImageOrDefault
        // below writes into its own copy and not into the fixture's texture.
        const auto& packed = texture.halfLevels.at(0);
        ASSERT_EQ(packed.getWidth(), 6u);
        ASSERT_EQ(packed.getHeight(), 4u);
        // The same layout as in the test above with 6 x 4 = 24 texels per layer. It returns the
        // half itself, not a float, so that the bits can be compared.
        const auto channel = [&](int k, std::uint64_t pixel) {
            const auto u = static_cast<std::uint64_t>(k);
            return packed.data()[(u / 4 * 24 + pixel) * 4 + u % 4];
        };
        for (const auto& [type, name] : packedTypes) {
            const std::vector<int> span = range(parameters, name);
            ASSERT_EQ(span.size(), 2u) << name;
            // The number of channels comes from the written range, so the copy is requested with
            // exactly the shape that was packed.
            const auto channels = static_cast<std::uint64_t>(span[1] - span[0]);
            utils::Texture<float> copy;
            const ov::ImageDimensions size(6, 4, 1, channels);
            // Asks for the reference at the packed size. The lobe image is 3 x 2 and needs
            // resampling here as well; without the common size the two pixel counts would not
            // match.
            r.getParameterImageOrDefault(kGlsl, type, copy, origin, &size);
            ASSERT_EQ(copy.getWidth() * copy.getHeight(), 24u) << name;
            // A grey resource may come back with a single channel. Any other count would make the
            // index below read the wrong values.
            ASSERT_TRUE(copy.getChannels() == channels || copy.getChannels() == 1) << name;
            for (std::uint64_t pixel = 0; pixel < 24; ++pixel)
                for (std::uint64_t k = 0; k < channels; ++k) {
                    // A copy with one channel is read at component 0 for each packed channel;
                    // otherwise the components match one to one.
                    const float expected = copy.data()[pixel * copy.getChannels() + (copy.getChannels() == 1 ? 0 : k)];
                    // Compares bit patterns after a single rounding of the float copy to half. A
                    // packer that rounded twice or computed in another order could differ in the
                    // last bit, which a tolerance would let pass.
                    EXPECT_EQ(channel(span[0] + static_cast<int>(k), pixel).bits(), Imath::half(expected).bits())
                        << name << " pixel " << pixel << " channel " << k << " origin " << c.origin
                        << (c.factor ? " with factor" : "");
                }
        }
    }
}

// Goes through all three units with the same texture structure: the packed parameters, the height
// map and the sheen table. Filters, sizes and level lists differ between them, so the order of the
// prepare calls also checks that each unit resets what the previous one set.
TEST_F(GlslTextures, HeightAndSheenUnits) {
    setSheenModel();
    ov::Image<float> height(ov::ImageDimensions(3, 2, 1, 1));
    for (std::uint64_t i = 0; i < 6; ++i) height.data()[i] = 0.1f * static_cast<float>(i);
    s.setParameterImage(axf::DisplacementHeight, height, axf::ImageOrigin(), false);
    // The physical size belongs to the resource and is set after setParameterImage has created it.
    // It reappears below as the texture's width and height in millimetres.
    s.parameterResources[axf::DisplacementHeight]->physicalWidth = 30.0;
    s.parameterResources[axf::DisplacementHeight]->physicalHeight = 20.0;
    ASSERT_EQ(s.getNumRenderingTextures(kGlsl), 3u);
    EXPECT_EQ(unitNames(), (std::vector<std::string>{"svbrdfTex", "displacementTex", "sheenETex"}));

    ASSERT_TRUE(prepare(0));
    // The start of the sheen colour depends on the channels before it, so the test checks the
    // width of the range and then that the one lobe channel follows directly.
    const std::vector<int> colour = range(parameters, "PARAM_SHEENMODEL_COLOR");
    ASSERT_EQ(colour.size(), 2u);
    EXPECT_EQ(colour[1] - colour[0], 3);
    EXPECT_EQ(range(parameters, "PARAM_SHEENMODEL_LOBE"), (std::vector<int>{colour[1], colour[1] + 1}));

    ASSERT_TRUE(prepare(1));
    EXPECT_EQ(texture.name, "displacementTex");
    EXPECT_EQ(texture.arrayTexture, 0);
    EXPECT_EQ(texture.minFilter, 9987u);
    EXPECT_EQ(texture.widthMM, 30.0f);
    EXPECT_EQ(texture.heightMM, 20.0f);
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    EXPECT_TRUE(texture.floatLevels.empty()) << "a texture reused from unit 0 keeps no other level list";
    // The height map keeps its own 3 x 2 size and its single channel; it is not brought to the
    // size or the four components of the packed texture.
    EXPECT_EQ(texture.halfLevels[0].getDimensions(), ov::ImageDimensions(3, 2, 1, 1));
    // Value 5 is the last texel, 0.1 * 5 = 0.5. The tolerance leaves room for the rounding to
    // half.
    EXPECT_NEAR(float(texture.halfLevels[0].data()[5]), 0.5f, 1e-3f);

    ASSERT_TRUE(prepare(2));
    EXPECT_EQ(texture.name, "sheenETex");
    EXPECT_EQ(texture.arrayTexture, 0);
    EXPECT_EQ(texture.minFilter, 9729u);
    EXPECT_EQ(texture.magFilter, 9729u);
    EXPECT_EQ(texture.wrapS, 33071u);
    EXPECT_EQ(texture.wrapT, 33071u);
    // Unit 1 has just left 30 in this structure. The table has no physical size, so the field has
    // to be set back to zero.
    EXPECT_EQ(texture.widthMM, 0.0f);
    // The table is delivered as floats, and the half level of the height map that was in the
    // structure before must be gone.
    EXPECT_TRUE(texture.halfLevels.empty());
    ASSERT_EQ(texture.floatLevels.size(), 1u);
    const utils::Texture<float>& e = texture.floatLevels[0];
    ASSERT_EQ(e.getDimensions(), ov::ImageDimensions(16, 16, 1, 1));
    // An expected table value with its two indices, in the order in which at() takes them.
    struct Entry {
        std::uint64_t i, j;
        float value;
    };
    // Samples the first, a middle and the last row at both ends. The comparison is exact, so the
    // table has to arrive at full float precision. The row starts run 0.84, 0.73, 0.89, so the
    // values neither rise nor fall steadily with i.
    for (const Entry& x : {Entry{0, 0, 0.841437f}, Entry{0, 15, 0.000701739f}, Entry{7, 0, 0.729035f},
                           Entry{7, 15, 0.0257328f}, Entry{15, 0, 0.890016f}, Entry{15, 15, 0.167505f}})
        EXPECT_EQ(e.at(x.i, x.j, 0, 0), x.value) << x.i << ", " << x.j;
    for (std::uint64_t i = 0; i < 16; ++i)
        for (std::uint64_t j = 0; j < 16; ++j) {
            EXPECT_GT(e.at(i, j, 0, 0), 0.0f);
            EXPECT_LT(e.at(i, j, 0, 0), 1.0f);
            // Only the second index is tested for order. The first entry of a row has no
            // predecessor, hence the condition, and the first index has no steady direction to
            // test.
            if (j > 0) {
                EXPECT_LT(e.at(i, j, 0, 0), e.at(i, j - 1, 0, 0)) << "row " << i << " falls";
            }
            // The CPU sheen albedo reads the same table at its grid points.
            EXPECT_EQ(e.at(i, j, 0, 0), lookupSheenAlbedo(static_cast<float>(i) / 15, static_cast<float>(j) / 15));
        }

    EXPECT_FALSE(prepare(3));
    EXPECT_TRUE(capture.has(L"error", L"Invalid texture index")) << capture.dump();
}

// Covers a record without a model first and then a target colour that the renderer cannot use.
// Both kinds of refusal return false and log an error instead of throwing.
TEST_F(GlslTextures, RefusalsAreLoggedErrors) {
    // Without a model there are no units at all, so even index 0 is out of range, and the message
    // has its own wording for this case.
    EXPECT_EQ(s.getNumRenderingTextures(kGlsl), 0u);
    EXPECT_FALSE(prepare(0));
    EXPECT_TRUE(capture.has(L"error", L"Invalid texture index (no textures available)")) << capture.dump();

    setSheenModel();
    setPixel(s, axf::DisplacementHeight, {0.5f});
    // A spectral target with three wavelengths. Having three samples does not make it
    // trichromatic, so it must still be refused.
    s.targetColorSpec = axf::resource::ColorSpec::createSpectral(std::vector<float>{400, 500, 600}, "spectral");
    // The count does not depend on the target colour: the three units are still announced, and the
    // refusal comes when each one is prepared.
    const std::size_t units = s.getNumRenderingTextures(kGlsl);
    ASSERT_EQ(units, 3u);
    for (std::size_t i = 0; i < units; ++i) {
        // The same message is logged for each unit, so the count is taken before the call and has
        // to grow by exactly one. The height and sheen units are refused too, although neither
        // holds a colour.
        const std::size_t before = static_cast<std::size_t>(
            capture.count(L"ID_KORVELT_GLSL requires trichromatic target color spec"));
        EXPECT_FALSE(prepare(i));
        EXPECT_EQ(static_cast<std::size_t>(capture.count(L"ID_KORVELT_GLSL requires trichromatic target color spec")),
                  before + 1)
            << i;
    }
    EXPECT_TRUE(capture.has(L"error", L"ID_KORVELT_GLSL requires trichromatic target color spec"));
    // The map has been handed to four refused calls by now, so one early write in any of them
    // would show here.
    EXPECT_TRUE(parameters.empty()) << "nothing is written before the checks pass";
}

// Builds a rough, refracting coat over a GGX base. The coat adds a channel to the packed texture
// and a unit of its own, and a further unit once its Gaussian table exists.
TEST_F(GlslTextures, CoatingUnitAndInternalReflectionAmount) {
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    CoatingLayer::Specification coat;
    coat.transmissionModel.assign(ETransmissionModelBase::RefractiveDirac);
    coat.reflectionModel.assign(EBrdfModelTypeBase::GGX);
    coat.reflectionVariant = key<BrdfVariantEntry>(L"Ross2005");
    coat.fresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
    s.setCoating(coat, true);
    ASSERT_TRUE(s.needsInternalReflectionAmount());
    // The lobe resource gives the coat its roughness. It has to be in place before
    // hasRoughCoatingTexture and the unit list are asked.
    s.coatingParameterResources[axf::SpecularLobes] = axf::resource::makeUniformResource(0.3f);
    ASSERT_TRUE(s.hasRoughCoatingTexture());
    EXPECT_EQ(unitNames(), (std::vector<std::string>{"svbrdfTex", "clearcoatTex"}))
        << "no coating Gaussian unit without its table";

    ASSERT_TRUE(prepare(0));
    const std::vector<int> amount = range(parameters, "PARAM_COATING_INTERNALREFLAMOUNT");
    ASSERT_EQ(amount.size(), 2u);
    ASSERT_EQ(amount[1] - amount[0], 1);
    const auto& packed = texture.halfLevels.at(0);
    // The packed image is a single texel, so a channel number is also the index of its value: the
    // layer k / 4 and the component k % 4 add up to k again. The expected default is rounded to
    // half in the same way as the packed one.
    EXPECT_EQ(float(packed.data()[amount[0]]),
              float(Imath::half(axf::getTextureTypeDefault(axf::InternalReflectionAmount, 1))))
        << "the coat's default amount stands in for a missing resource";

    ASSERT_TRUE(prepare(1));
    EXPECT_EQ(texture.name, "clearcoatTex");
    // Normal, index and the rough coat's lobe: two layers.
    EXPECT_EQ(texture.halfLevels.at(0).getDepth(), 2u);

    // Any table that is not empty makes the extra unit appear, so its values need not be set. The
    // new unit comes after the coat's own texture and leaves the earlier unit numbers unchanged.
    s.clearCoatGaussianTexture = utils::Texture<float>(1, 1, 20, 2);
    EXPECT_EQ(unitNames(), (std::vector<std::string>{"svbrdfTex", "clearcoatTex", "cc_gaussianTex"}));

    ShaderParameterMap uniforms;
    // The coat was given RefractiveDirac above, so the flag that switches refraction off must be
    // 0.
    s.getShaderParameters(0, uniforms);
    EXPECT_EQ(std::get<int>(uniforms.at("cc_no_refraction")), 0);
}

// Adds a Gaussian model and a matching lobe piece to the fixture. The two helpers are separate so
// that a test can describe one table and supply another.
class GlslGaussianLobes : public GlslTextures {
protected:
    // A texel has to supply lobes times angles times parameters values. The defaults with two
    // angles need 1 * 2 * 4 = 8, which is what setLobe delivers.
    void describeGaussian(std::vector<float> angles, std::uint32_t lobes = 1, std::uint32_t params = 4) {
        BrdfModelInfo info;
        info.model = key<BrdfModelEntry>(L"Gaussian");
        // The table fields count in a description only with the model they approximate.
        info.approximatedModel = key<BrdfModelEntry>(L"GGX");
        info.numGaussLobes = lobes;
        info.numGaussParams = params;
        info.gaussThetaAngles = std::move(angles);
        s.setModel(info, 0);
    }
    // One lobe piece of 2 x 2 texels, depth 2 and 4 channels: the value of (x, y, layer, c) is
    // 1000 y + 100 layer + 10 c + x, times scale for channel 3.
    void setLobe(float scale, const axf::ImageOrigin& origin = axf::ImageOrigin()) {
        // Each index has its own decimal place, so a wrong texel or channel can be read off the
        // value. Texel (1, 1) of layer 1 holds 1000 + 100 + 20 + 1 = 1121 in channel 2 and, at
        // scale 1, 1131 in channel 3, the largest value of the piece.
        ov::Image<float> lobe(ov::ImageDimensions(2, 2, 2, 4));
        for (std::uint64_t z = 0; z < 2; ++z)
            for (std::uint64_t y = 0; y < 2; ++y)
                for (std::uint64_t x = 0; x < 2; ++x)
                    for (std::uint64_t c = 0; c < 4; ++c)
                        lobe.data()[((z * 2 + y) * 2 + x) * 4 + c] =
                            static_cast<float>(1000 * y + 100 * z + 10 * c + x) * (c == 3 ? scale : 1.0f);
        s.setParameterImage(axf::SpecularGaussianLobes, lobe, origin, false);
    }
};

// The precision of the lobe texture follows its content: half floats as long as the largest value
// fits, full floats otherwise.
TEST_F(GlslGaussianLobes, HalfOrFloatByTheLargestLobeValue) {
    describeGaussian({0.0f, 0.5f});
    setLobe(1.0f);
    ASSERT_EQ(unitNames(), (std::vector<std::string>{"svbrdfTex", "gaussianTex"}));
    ASSERT_TRUE(prepare(1)) << capture.dump();
    EXPECT_EQ(texture.arrayTexture, 1);
    EXPECT_TRUE(texture.floatLevels.empty());
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    // Layer k holds angle k; texel (1, 1) of angle 1, channel 2.
    const auto& half = texture.halfLevels[0];
    ASSERT_EQ(half.getDimensions(), ov::ImageDimensions(2, 2, 2, 4));
    EXPECT_EQ(float(half.data()[((1 * 2 + 1) * 2 + 1) * 4 + 2]), 1121.0f);

    // 70000 does not fit a half float: the float list takes the table.
    setLobe(70000.0f / 1131.0f);
    ASSERT_TRUE(prepare(1)) << capture.dump();
    // The same structure held a half level a moment ago, so changing the format also has to clear
    // the other list.
    EXPECT_TRUE(texture.halfLevels.empty());
    ASSERT_EQ(texture.floatLevels.size(), 1u);
    EXPECT_NEAR(texture.floatLevels[0].data()[((1 * 2 + 1) * 2 + 1) * 4 + 3], 70000.0f, 0.1f);
    EXPECT_EQ(capture.count(L"Invalid size of Gaussian lobe resource."), 0) << capture.dump();
}

// Three mismatches between description and resource. In each of them prepare returns true and
// names the unit, so a renderer that binds units by number still finds its texture, and the
// problem shows only in the log.
TEST_F(GlslGaussianLobes, ResourceProblemsAreWarningsAndTheTextureIsDelivered) {
    describeGaussian({0.0f, 0.5f, 1.0f});  // 12 values per texel; the piece holds 8
    setLobe(1.0f);
    ASSERT_TRUE(prepare(1)) << capture.dump();
    EXPECT_EQ(texture.name, "gaussianTex");
    EXPECT_TRUE(capture.has(L"warning", L"Invalid size of Gaussian lobe resource.")) << capture.dump();
    EXPECT_TRUE(capture.has(L"warning",
                            L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, "
                            L"only resource lookups with exactly one resource per lobe are supported yet.)"));

    // Two lobes described, one piece given.
    describeGaussian({0.0f, 0.5f}, 2);
    setLobe(1.0f);
    // The first case has already logged this text, so finding it again would prove nothing. The
    // count before the call makes the new message visible.
    const int before = capture.count(
        L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, only resource "
        L"lookups with exactly one resource per lobe are supported yet.)");
    ASSERT_TRUE(prepare(1));
    EXPECT_EQ(capture.count(L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, "
                            L"only resource lookups with exactly one resource per lobe are supported yet.)"),
              before + 1);
    EXPECT_EQ(texture.name, "gaussianTex");

    // Two parameters per angle in a piece of depth 2 and 2 channels: the sizes agree, but the
    // lobe packer refuses the table. The warning comes and the texture is still delivered.
    describeGaussian({0.0f, 0.5f}, 1, 2);
    ov::Image<float> narrow(ov::ImageDimensions(2, 2, 2, 2));
    s.setParameterImage(axf::SpecularGaussianLobes, narrow, axf::ImageOrigin(), false);
    const int refusedBefore = capture.count(
        L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, only resource "
        L"lookups with exactly one resource per lobe are supported yet.)");
    ASSERT_TRUE(prepare(1)) << capture.dump();
    EXPECT_EQ(texture.name, "gaussianTex");
    EXPECT_EQ(capture.count(L"Invalid or unsupported resources for Gaussian model encountered. (For Gaussian lobes, "
                            L"only resource lookups with exactly one resource per lobe are supported yet.)"),
              refusedBefore + 1);
    // The level list has one entry, but the image in it is empty. Code that reads the level has to
    // test for that and not just for the number of levels.
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    EXPECT_TRUE(texture.halfLevels[0].isEmpty());
}

TEST_F(GlslGaussianLobes, RowsFlipForTheOtherOrigin) {
    describeGaussian({0.0f, 0.5f});
    // The piece is stored bottom row first and requested top row first, so the packer must turn
    // the rows over.
    setLobe(1.0f, key<axf::ImageOrigin>(L"BOTTOM_LEFT"));
    ASSERT_TRUE(s.prepareRenderingTextures(1, kGlsl, texture, key<axf::ImageOrigin>(L"TOP_LEFT"), parameters));
    const auto& half = texture.halfLevels.at(0);
    // Texel (1, 0) of angle 0 reads row 1 of the piece.
    EXPECT_EQ(float(half.data()[(0 * 2 + 1) * 4 + 0]), 1001.0f);
}

// Checks the uniforms that accompany the textures. The exaggeration is written by the call with 1
// and not by the call with 0, and the refraction flag follows the coat's transmission model.
TEST_F(GlslGaussianLobes, ShaderParameters) {
    describeGaussian({0.1f, 0.5f});
    s.normalExaggeration = 0.25f;
    ShaderParameterMap p;
    s.getShaderParameters(0, p);
    EXPECT_EQ(p.count("normalExaggeration"), 0u);
    // The shader receives four angles in any case, so a description with two is filled up with
    // zeros.
    EXPECT_EQ(std::get<std::vector<float>>(p.at("gaussian_thetas")), (std::vector<float>{0.1f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(std::get<int>(p.at("cc_no_refraction")), 0) << "the record's default coat refracts";
    s.coatingTransmissionModel.assign(ETransmissionModelBase::NonRefractiveDirac);
    // Writes into the map of the first call, so the flag's change from 0 to 1 also shows that
    // existing entries are replaced.
    s.getShaderParameters(1, p);
    EXPECT_EQ(std::get<float>(p.at("normalExaggeration")), 0.25f);
    EXPECT_EQ(std::get<int>(p.at("cc_no_refraction")), 1);

    // Five theta angles: no unit, no thetas, one warning per count.
    describeGaussian({0.0f, 0.2f, 0.4f, 0.6f, 0.8f});
    // A new map is needed here: the old one still holds gaussian_thetas from the two angle model
    // and would hide that the entry is no longer written.
    ShaderParameterMap five;
    s.getShaderParameters(0, five);
    EXPECT_EQ(five.count("gaussian_thetas"), 0u);
    EXPECT_EQ(s.getNumRenderingTextures(kGlsl), 1u);
    EXPECT_TRUE(capture.has(L"warning", L"Unsupported Gaussian model with 5 theta angles encountered. (Only up to 4 "
                                        L"angles are supported.)"))
        << capture.dump();
}

// The Gaussian2 table goes into one four component texel, so up to four channels are taken as they
// are, and five lead to a warning and an empty level.
TEST_F(GlslTextures, Gaussian2TableOfAtMostFourChannels) {
    BrdfModelInfo info;
    info.model = key<BrdfModelEntry>(L"Gaussian2");
    info.approximatedModel = key<BrdfModelEntry>(L"GGX");
    info.numGaussLobes = 1;
    info.numGaussParams = 2;
    info.gaussThetaAngles = {0.0f, 0.5f};
    info.hasFresnel = true;
    info.fresnelVariant = key<FresnelVariantEntry>(L"Schlick1994");
    s.setModel(info, 0);
    ASSERT_TRUE(s.brdfModel);
    // Multiples of 0.125 are exact in half precision. With two channels the image has eight
    // values, and the last is 7 * 0.125 = 0.875.
    const auto table = [&](std::uint64_t channels) {
        ov::Image<float> image(ov::ImageDimensions(2, 2, 1, channels));
        for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = 0.125f * static_cast<float>(i);
        s.setParameterImage(axf::SpecularGaussianLobes, image, axf::ImageOrigin(), false);
    };
    table(2);
    ASSERT_EQ(unitNames(), (std::vector<std::string>{"svbrdfTex", "gaussianTex"}));
    ASSERT_TRUE(prepare(1));
    EXPECT_EQ(texture.arrayTexture, 1);
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    EXPECT_EQ(texture.halfLevels[0].getDimensions(), ov::ImageDimensions(2, 2, 1, 2));
    EXPECT_EQ(float(texture.halfLevels[0].data()[7]), 0.875f);

    const wchar_t* const refused = L"Invalid or unsupported resources for Gaussian2 model encountered.";
    table(5);
    ASSERT_TRUE(prepare(1));
    EXPECT_TRUE(capture.has(L"warning", refused)) << capture.dump();
    ASSERT_EQ(texture.halfLevels.size(), 1u);
    EXPECT_TRUE(texture.halfLevels[0].isEmpty()) << "the level stays empty";

    // Too many angles are a fault of the description and not of the table, so the whole unit
    // disappears and only the packed parameters remain. The warning names both counts, 5 and 3.
    info.gaussThetaAngles.assign(5, 0.1f);
    info.integralThetaAngles.assign(3, 0.2f);
    s.setModel(info, 0);
    EXPECT_EQ(s.getNumRenderingTextures(kGlsl), 1u);
    EXPECT_TRUE(capture.has(L"warning",
                            L"Unsupported Gaussian2 model with 5 regular and 3 integral theta angles encountered."))
        << capture.dump();
}

}  // namespace
}  // namespace KORVELT::brdf
