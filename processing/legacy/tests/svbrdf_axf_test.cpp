// A legacy SVBRDF stored in AxF: the errors in their order and what each leaves, textured and
// uniform maps, the specular gray value, lobe parameter counts, a shadow model, a second
// conversion, a read-only file, and the result as h5py and our SVBRDF reader see it.
#include "processing/legacy/svbrdf_axf.h"

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "processing/brdf/svbrdf.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/axf_file_fixture.h"
#include "processing/legacy/tests/btf_test_writer.h"

namespace KORVELT::legacy {
namespace {

using legacy::test::errorOf;

using btfdecode::svbrdf;

// Pixels of 0.5 x 0.25 mm.
const std::string kLeftHanded =
    "<measurement><meta><entry name=\"3DUnit\" value=\"mm\"/></meta>"
    "<pixelsize width=\"0.5\" height=\"0.25\"/></measurement>";
// The same pixels with a Handedness entry of "right". MapsAsH5pySeesThem expects the texture
// origin BOTTOM_LEFT for it, and TOP_LEFT where the entry is absent.
const std::string kRightHanded =
    "<measurement><meta><entry name=\"3DUnit\" value=\"mm\"/><entry name=\"Handedness\" value=\"right\"/></meta>"
    "<pixelsize width=\"0.5\" height=\"0.25\"/></measurement>";

// The texel values of texel t (row by row): normal (0, 0.6, 0.8), diffuse 0.1 (c + 1) + 0.01 t,
// specular (0.2 + 0.01 t, 0.4, 0.8), lobe parameter i 0.05 (i + 1) + 0.001 t, shadow values
// -0.5. The same formulas stand in the h5py checks.
float texelValue(std::uint32_t t, int field, int channels, int brdfFloats) {
    // A texel is a flat run of floats: three for the normal, one diffuse and one specular block of
    // `channels` floats, the lobe parameters up to brdfFloats, then the shadow values. The
    // branches below test these ranges in that order, so each may assume the earlier ones failed.
    const float tf = static_cast<float>(t);
    if (field < 3) return field == 0 ? 0.0f : field == 1 ? 0.6f : 0.8f;
    // Field 3 is channel 0, so field - 2 equals c + 1. With three channels, field 5 of texel 4
    // gives 0.1 x 3 + 0.04 = 0.34.
    if (field < 3 + channels) return 0.1f * static_cast<float>(field - 2) + 0.01f * tf;
    if (field < 3 + 2 * channels) {
        // Just the first specular channel varies from texel to texel. That is enough to make the
        // gray value computed from the three channels differ per texel too.
        const int c = field - 3 - channels;
        return c == 0 ? 0.2f + 0.01f * tf : c == 1 ? 0.4f : 0.8f;
    }
    // With three channels the first lobe parameter is field 9, where the factor 9 - 3 - 6 + 1 is
    // 1, so texel 2 holds 0.05 + 0.002 = 0.052.
    if (field < brdfFloats) return 0.05f * static_cast<float>(field - 3 - 2 * channels + 1) + 0.001f * tf;
    return -0.5f;
}

std::uint32_t rawOf(std::uint32_t type, std::uint32_t shadow, std::uint32_t channels) {
    // The file stores the word 6 below its decoded value. Model 6 with shadow 1 and three channels
    // is 0x31006, stored as 0x31000. For models below 6 the subtraction borrows from the higher
    // bits, so the stored word cannot be read field by field.
    return (type | shadow << 12 | channels << 16) - 6u;
}

// A decoder that has read a file of the model, shadow type and size.
std::unique_ptr<svbrdf> loaded(std::uint32_t type, std::uint32_t shadow, std::uint32_t channels, std::uint32_t width,
                               std::uint32_t height, const std::string& xml = kLeftHanded) {
    // This decoder reads nothing. It is configured for its texelSize and brdfFloatCount, so the
    // bytes written below follow the decoder's own layout instead of a second table here.
    svbrdf shape;
    shape.configure(static_cast<int>(type), static_cast<int>(shadow), static_cast<int>(channels), 1);
    btfdecode::test::Prologue prologue;
    prologue.signature = "!SVBRDFR";
    prologue.xml = xml;
    prologue.width = width;
    prologue.height = height;
    prologue.views = btfdecode::test::testDirections();
    prologue.lights = btfdecode::test::testDirections();
    std::string bytes = prologue.bytes();
    // The model word comes directly after the prologue and before the first texel.
    btfdecode::test::putU32(bytes, rawOf(type, shadow, channels));
    for (std::uint32_t t = 0; t < width * height; ++t)
        for (int k = 0; k < shape.texelSize; ++k)
            btfdecode::test::putF32(bytes, texelValue(t, k, static_cast<int>(channels), shape.brdfFloatCount));
    auto decoder = std::make_unique<svbrdf>();
    // The stream lives until the return, while the tests use the decoder and its maps long
    // afterwards. An exception from read passes through to the test that asked for the file.
    std::istringstream in(bytes);
    decoder->read(in);
    return decoder;
}

// Each test starts with a file opened for writing. The helpers look nodes up anew through `file`
// on every call, so they also work after a test has reopened it.
struct SvbrdfAxfTest : legacy::test::AxFFileTest {

    void SetUp() override { open(false); }
    axf::AxFMaterialNode* material() {
        // Every call names the same child "m", so all representations made through the helpers
        // share one material and its resources.
        return file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
    }
    // Representation `index` of the material, created when missing.
    axf::AxFSvbrdfNode* representation(std::uint64_t index = 0) {
        auto* list = material()->getRepresentationsNode(true);
        // The cast gives null for a missing child as well as for one of another class, and both go
        // on to the creation below. Finding an existing node first is what lets a test call this
        // on a file opened read-only.
        if (auto* existing = dynamic_cast<axf::AxFSvbrdfNode*>(list->getRepresentationChild(index))) return existing;
        return list->createChild<axf::AxFSvbrdfNode>(std::to_string(index), false);
    }
    const axf::AxFColorSpecNode* colorSpec() {
        // The node is written into the file that is open at the time of the call. Tests that do
        // not look at colour spaces pass a null pointer to the conversion instead.
        return axf::resource::ColorSpec::sRgbE()->writeToFile(file.get(), axf::AxFVersion(1, 0, 0));
    }
    static std::uint64_t operandCount(axf::AxFRepresentationNode* node) {
        // Without a create flag the operands node may be missing, which counts as zero operands.
        auto* operands = node->getOperandsNode();
        return operands != nullptr ? operands->getChildCount() : 0;
    }
};

// Each failure with what stands in the representation after it.
TEST_F(SvbrdfAxfTest, FailuresInTheirOrder) {
    // The flags describe what stands in the representation once the error has been thrown. The
    // decoder is a factory, so each row builds its own inside the loop, under its own trace label.
    struct Row {
        const char* label;
        std::function<std::unique_ptr<svbrdf>()> decoder;
        bool write;
        const char* message;
        bool versioned, diffuseModel, specularModel, maps;
    };
    // The rows are sorted by how far the conversion gets: nothing, then version and diffuse model,
    // then the specular model, then the maps. A flag that has turned true stays true further down,
    // so moving a check inside the conversion shows up as a changed flag.
    const Row rows[] = {
        {"one channel", [] { return loaded(6, 0, 1, 2, 1); }, true, "Not implemented yet.", false, false, false, false},
        {"VRED Plastic", [] { return loaded(21, 0, 3, 2, 1); }, true, "unsupported BRDF model (VRED Plastic)", true,
         true, false, false},
        {"no model",
         [] {
             // This decoder has read no file and so has no model. Its channel count is set by hand
             // so that the row gets past the channel check of the first row, whatever the default
             // is.
             auto d = std::make_unique<svbrdf>();
             d->channels = 3;
             return d;
         },
         true, "invalid BRDF model", true, true, false, false},
        {"write flag false", [] { return loaded(6, 0, 3, 2, 1); }, false, "Not implemented.", true, true, true, false},
        {"PTM shadow model", [] { return loaded(6, 1, 3, 2, 1); }, true, "Shadow models not implemented yet for AxF.",
         true, true, true, true},
    };
    std::uint64_t index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Every row gets a fresh representation, because the remains of one failure would
        // otherwise be taken for the work of the next.
        axf::AxFSvbrdfNode* r = representation(index++);
        ASSERT_NE(r, nullptr);
        const std::unique_ptr<svbrdf> decoder = row.decoder();
        EXPECT_EQ(errorOf([&] { writeBtfToAxF(*decoder, r, nullptr, row.write); }), row.message);
        EXPECT_EQ(r->hasVersion(), row.versioned);
        // A missing version alone would not prove that nothing was written, so the child count is
        // checked as well.
        if (!row.versioned) {
            EXPECT_EQ(r->getChildCount(), 0u) << "untouched";
        }
        EXPECT_EQ(r->getDiffuseModel() != nullptr, row.diffuseModel);
        EXPECT_EQ(r->getSpecularModel() != nullptr, row.specularModel);
        axf::AxFSpecularModelNode* specular = r->getSpecularModel();
        // The rows that fail early have no specular model, hence the null test first. The argument
        // false asks for the lookup without creating it, so the check does not produce what it
        // looks for.
        const bool lobes = specular != nullptr && specular->getLookupOperator(axf::SpecularLobes, false) != nullptr;
        EXPECT_EQ(lobes, row.maps);
        if (row.maps) {
            // The four are normal, diffuse colour, specular colour and lobes. Both models look up
            // the same normal map, and it counts once.
            std::vector<axf::AxFResourceNode*> resources;
            axf::AxFRepresentationNode::collectResourceNodes(r, resources);
            EXPECT_EQ(resources.size(), 4u) << "every map before the shadow model's error";
        }
    }
}

// Textured and uniform maps as h5py reads them; the values are the fixture's formulas.
TEST_F(SvbrdfAxfTest, MapsAsH5pySeesThem) {
    // The map size selects the kind of resource: 4 x 2 is expected as mip maps, 1 x 1 as uniform
    // values. The script below repeats these rows by hand, so a change here needs the same change
    // there.
    struct Case {
        std::uint32_t type;
        std::uint32_t width, height;
        const std::string* xml;
        int lobeParameters;
    };
    const Case cases[] = {
        {6, 4, 2, &kLeftHanded, 1},   // isotropic Ward
        {10, 4, 2, &kRightHanded, 3},  // anisotropic Ward, bottom-left origin
        {17, 1, 1, &kLeftHanded, 2},   // Cook-Torrance, uniform
    };
    for (std::uint64_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::unique_ptr<svbrdf> decoder = loaded(c.type, 0, 3, c.width, c.height, *c.xml);
        // Nine floats are the normal and two colours of three channels; the rest are lobe
        // parameters. For model 10 that is 9 + 3 = 12, and the script relies on the same 3 as its
        // channel count.
        ASSERT_EQ(decoder->brdfFloatCount, 9 + c.lobeParameters);
        // Each its own material, so the resource names do not meet.
        auto* m = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m" + std::to_string(i), false);
        auto* r = m->getRepresentationsNode(true)->createChild<axf::AxFSvbrdfNode>("0", false);
        ASSERT_NE(r, nullptr);
        // The script demands a ColorSpec on both colour resources and none on the normal and lobe
        // maps, so a spec has to be passed here.
        writeBtfToAxF(*decoder, r, colorSpec(), true);
    }
    // Arrays are compared as height x width x channels, with texel n in row-major order for either
    // origin: handedness changes the TextureOrigin label, not the order of the rows. The sizes are
    // compared exactly, which works because 4 x 0.5 = 2 and 2 x 0.25 = 0.5 have exact float
    // values. Specular colour is three equal channels; texel 5 has red 0.25 and gives (6.4 + 2.75
    // + 4) / 32 = 0.4109375.
    checkWithH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def s(v): return v.decode() if isinstance(v, bytes) else v
def t(node): return s(node.attrs["axf.type"])
def strings(d): return [s(v) for v in d[()]]
cases = [(4, 2, "TOP_LEFT", 1, "com.orvane.WardSpecularModel"),
         (4, 2, "BOTTOM_LEFT", 3, "com.orvane.WardSpecularModel"),
         (1, 1, None, 2, "com.orvane.CookTorranceSpecularModel")]
for i, (w, h, origin, p, specType) in enumerate(cases):
    m = f["com.orvane.Materials/m%d" % i]
    def floats(name, obj):
        if isinstance(obj, h5py.Dataset) and obj.dtype.kind == "f":
            assert "axf.datatype" not in obj.attrs, name
    m.visititems(floats)
    r = m["com.orvane.Representations/0"]
    dm, sm = r["com.orvane.Operands/0"], r["com.orvane.Operands/1"]
    assert t(dm) == "com.orvane.LambertDiffuseModel" and list(dm["Version"][()]) == [1, 0, 0]
    assert t(sm) == specType, t(sm)
    # 1.0.0, raised to what the specular model needs.
    assert t(r) == "com.orvane.Svbrdf", t(r)
    assert list(r["Version"][()]) == max([1, 0, 0], list(sm["Version"][()])), (r["Version"][()], sm["Version"][()])
    lookups = {"Normal": (dm, "SVBRDF/Normal"), "Color": (dm, "DiffuseModel/Color")}
    for name, (model, location) in lookups.items():
        op = model["com.orvane.Resources/" + name]
        assert t(op) == "com.orvane.ResourceLookupOperator" and strings(op["ResourceLocations"]) == [location]
    for name, location in [("Normal", "SVBRDF/Normal"), ("Color", "SpecularModel/Color"), ("Lobes", "SpecularModel/Lobes")]:
        assert strings(sm["com.orvane.Resources/" + name]["ResourceLocations"]) == [location], name
    res = m["com.orvane.Resources"]
    n = np.arange(w * h).reshape(h, w)
    expected = {
        "SVBRDF/Normal": ("Normal", False, np.stack([0 * n, 0 * n + 0.6, 0 * n + 0.8], -1)),
        "DiffuseModel/Color": ("Color", True, np.stack([0.1 * (c + 1) + 0.01 * n for c in range(3)], -1)),
        "SpecularModel/Color": ("Color", True, np.stack([(16 * 0.4 + 11 * (0.2 + 0.01 * n) + 5 * 0.8) / 32] * 3, -1)),
        "SpecularModel/Lobes": ("Lobe", False, np.stack([0.05 * (k + 1) + 0.001 * n for k in range(p)], -1)),
    }
    for location, (kind, colour, values) in expected.items():
        node = res[location]
        assert s(node["Type"][()]) == kind, (location, node["Type"][()])
        assert ("ColorSpec" in node) == colour, location
        if origin is None:
            assert t(node) == ("com.orvane.TrichromaticColor" if colour else "com.orvane.Uniform"), (location, t(node))
            data = node["Values" if colour else "Data"]
            assert data.shape == (values.shape[-1],) and data.dtype == np.float32, (location, data.shape)
            assert np.allclose(data[()], values[0, 0], atol=1e-6), (location, data[()])
            assert "TextureOrigin" not in node and "WidthMM" not in node, location
        else:
            assert t(node) == "com.orvane.MipMap", (location, t(node))
            levels = [k for k in node.keys() if isinstance(node[k], h5py.Group)]
            assert levels == ["0"] and t(node["0"]) == "com.orvane.Data", (location, levels)
            data = node["0/Data"]
            assert data.shape == values.shape and data.dtype == np.float32, (location, data.shape)
            assert np.allclose(data[()], values, atol=1e-6), location
            assert s(node["TextureOrigin"][()]) == origin, (location, node["TextureOrigin"][()])
            assert node["WidthMM"].shape == () and node["WidthMM"].dtype == np.float32
            assert node["WidthMM"][()] == w * 0.5 and node["HeightMM"][()] == h * 0.25, (location, node["WidthMM"][()], node["HeightMM"][()])
            assert len(node["Layout"][()]) > 0, (location, list(node.keys()))
)");
}

TEST_F(SvbrdfAxfTest, SpecularColourBecomesOneGrayValue) {
    // A single texel makes the colour a uniform node, whose value can be read directly. A larger
    // map would be stored as a mip map and the cast below would give null.
    const std::unique_ptr<svbrdf> decoder = loaded(6, 0, 3, 1, 1);
    writeBtfToAxF(*decoder, representation(), nullptr, true);
    auto* gray = dynamic_cast<axf::AxFTrichromaticColorNode*>(
        material()->findResourceNode(axf::composeTextureTypeLabel(axf::SpecularColor, "")));
    ASSERT_NE(gray, nullptr);
    float rgb[3];
    ASSERT_TRUE(gray->getColor3(rgb));
    // A plain mean of 0.2, 0.4 and 0.8 would be about 0.467, so this value also pins the weights
    // to their channels.
    for (float v : rgb) EXPECT_FLOAT_EQ(v, 0.39375f);  // (16 x 0.4 + 11 x 0.2 + 5 x 0.8) / 32
}

TEST_F(SvbrdfAxfTest, SecondConversionReusesTheDiffuseModelAndNormalLookup) {
    const std::unique_ptr<svbrdf> decoder = loaded(6, 0, 3, 4, 2);
    axf::AxFSvbrdfNode* r = representation();
    writeBtfToAxF(*decoder, r, nullptr, true);
    // Both node pointers are kept from the first conversion, and the checks after the second
    // compare identity, not just equal content.
    axf::AxFDiffuseModelNode* diffuse = r->getDiffuseModel();
    axf::AxFResourceLookupOperatorNode* normal = diffuse->getLookupOperator(axf::DiffuseNormal, false);
    ASSERT_NE(normal, nullptr);

    writeBtfToAxF(*decoder, r, nullptr, true);
    // Still one diffuse and one specular model: a repeated conversion must not pile up operands.
    EXPECT_EQ(operandCount(r), 2u);
    EXPECT_EQ(r->getDiffuseModel(), diffuse);
    // The lookup node is the same, but its location has moved on to the map written by the second
    // conversion.
    EXPECT_EQ(diffuse->getLookupOperator(axf::DiffuseNormal, false), normal);
    // The taken names get unique ones: the first conversion's mip maps stay, the new ones get
    // their own data children.
    EXPECT_EQ(normal->getResourceLocation(0), "0_SVBRDF/Normal");
    for (const char* location : {"SVBRDF/Normal", "0_SVBRDF/Normal", "0_DiffuseModel/Color", "0_SpecularModel/Lobes"}) {
        // The cast covers two failures at once, a location that is not found and one that holds a
        // node of another class.
        auto* mipMap = dynamic_cast<axf::AxFMipMapNode*>(material()->findResourceNode(location));
        ASSERT_NE(mipMap, nullptr) << location;
        EXPECT_NE(mipMap->getChild<axf::AxFDataNode>("0"), nullptr) << location;
    }
}

TEST_F(SvbrdfAxfTest, ReadOnlyFileFailsCreatingANode) {
    const std::unique_ptr<svbrdf> decoder = loaded(6, 0, 3, 4, 2);
    // The first conversion leaves the material and representation in the file, so the later lookup
    // finds them and the failure comes from the conversion itself and not from the test's helper.
    writeBtfToAxF(*decoder, representation(), nullptr, true);
    open(true);
    EXPECT_EQ(errorOf([&] { writeBtfToAxF(*decoder, representation(), nullptr, true); }), "Failure creating AxF node");
}

// Every legacy model through our SVBRDF reader: the description is the legacy one, and the
// colour and lobe resources hold the texel values.
TEST_F(SvbrdfAxfTest, ReadBackByTheSvbrdfReader) {
    // One colour spec node serves all conversions of the loop.
    const auto spec = colorSpec();
    // Model 21 is left out because the conversion refuses it, as FailuresInTheirOrder shows.
    for (std::uint32_t type = 0; type <= 20; ++type) {
        SCOPED_TRACE(type);
        const std::unique_ptr<svbrdf> decoder = loaded(type, 0, 3, 3, 2);
        // All models share one material, so from the second on the resource names are already
        // taken. The reader therefore has to follow the locations in the lookups and cannot count
        // on fixed names.
        axf::AxFSvbrdfNode* r = representation(type);
        ASSERT_NE(r, nullptr);
        writeBtfToAxF(*decoder, r, spec, true);

        brdf::svbrdf back;
        ASSERT_NO_THROW(brdf::loadSvbrdfFromMaterial(back, r, nullptr));
        // The cast limits the comparison to the model description, leaving out whatever else the
        // reader's object carries.
        EXPECT_TRUE(static_cast<const brdf::BrdfModelInfo&>(back) == common::legacyBrdfModelInfo(type));
        // The left-handed file has its origin at the top left. Asking for the same origin keeps
        // the rows in file order, so y can index both images below.
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::TOP_LEFT);
        const utils::Texture<float>& map = *decoder->maps[0];
        // `first` is the offset of the part within a texel: the diffuse colour follows the three
        // normal floats, and the lobes follow 3 + 3 + 3. Specular colour is not compared, since
        // the file holds one gray value in place of the three channels.
        const struct {
            std::int32_t textureType;
            int first;
        } parts[] = {{axf::DiffuseColor, 3}, {axf::SpecularLobes, 9}};
        for (const auto& part : parts) {
            const auto image = back.getParameterResourceImage(part.textureType, origin, nullptr);
            ASSERT_TRUE(image) << part.textureType;
            ASSERT_EQ(image->getWidth(), 3u);
            ASSERT_EQ(image->getHeight(), 2u);
            // The channel bound comes from the image, because the number of lobe parameters
            // depends on the model.
            for (std::uint64_t y = 0; y < 2; ++y)
                for (std::uint64_t x = 0; x < 3; ++x)
                    for (std::uint64_t k = 0; k < image->getChannels(); ++k)
                        EXPECT_NEAR(image->at(x, y, 0, k), map.at(x, y, 0, static_cast<std::uint64_t>(part.first) + k), 1e-6)
                            << part.textureType << " " << x << " " << y << " " << k;
        }
    }
}

}  // namespace
}  // namespace KORVELT::legacy
