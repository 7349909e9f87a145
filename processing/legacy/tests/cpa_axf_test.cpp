// A legacy car-paint file stored in AxF: the errors in their order, material naming and
// overwriting, flakes present or not, the model kinds, the colour spec by channel count, the
// lobes, a read-only file, and the result as h5py and our own car-paint reader see it.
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
#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/cpa_decoder.h"
#include "processing/legacy/tests/axf_file_fixture.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using legacy::test::errorOf;

const std::string kCamera =
    "<cameras><camera id=\"0\"><physical><setting name=\"SensorWidth\" value=\"4096\"/></physical>"
    "<calib3d><zoom zoom=\"9\"><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>0 0 10</translation>"
    "<rotation x=\"0\" y=\"0\" z=\"0\"/></zoom></calib3d></camera></cameras>";
// Places the given entries in front of the measuring date, so an empty argument yields a header
// that is complete except for the material name.
std::string header(const std::string& meta) {
    return "<header zoom=\"9\"><meta>" + meta + "<entry name=\"MeasDate\" value=\"2024-01-02T03:04:05\"/></meta>" +
           kCamera + "</header>";
}
// Has to stay below kCamera: header() reads that string while the globals of this file are being
// initialised, which happens from top to bottom.
const std::string kNamed = header("<entry name=\"Name\" value=\"M1\"/>");
const std::string kUnnamed = header("");

// Each test starts from a decoder filled with the fixture paint and an open, writable AxF file;
// the tests then change decoder.data and write it again.
struct CpaAxfTest : legacy::test::AxFFileTest {
    cpa decoder;

    void SetUp() override {
        std::istringstream in(carpaint::test::carPaintFile(carpaint::test::fixtureChunks()));
        // The file is read from memory, so the path is only a name and nothing has to exist under
        // it.
        decoder.read(in, L"unused.cpa", 0, nullptr, false);
        // Replaces whatever XML came with the fixture, so that the material name is known to be
        // M1.
        decoder.data.xmlHeader = kNamed;
        open(false);
    }
    // The defaults leave the naming to the XML header and allow an existing material to be
    // replaced. writeToAxF is static and works on the data alone, so edits to decoder.data take
    // effect without reading again.
    axf::AxFCarpaintNode* write(const std::string& name = "", bool overwrite = true) {
        return cpa::writeToAxF(*file, decoder.data, name, overwrite, nullptr);
    }
    // Gives null both when the file has no material collection and when the collection lacks this
    // name, so it also serves to check that nothing was written.
    axf::AxFMaterialNode* material(const std::string& name) {
        axf::AxFMaterialCollectionNode* materials = file->getMaterialsNode(false);
        return materials != nullptr ? materials->getChild<axf::AxFMaterialNode>(name) : nullptr;
    }
    // A missing material or a missing list counts as 0, the same as an empty list.
    std::uint64_t representationCount(const std::string& name) {
        axf::AxFMaterialNode* m = material(name);
        auto* list = m != nullptr ? m->getRepresentationsNode(false) : nullptr;
        return list != nullptr ? list->getChildCount() : 0;
    }
};

TEST_F(CpaAxfTest, NamesMaterialsAndReplacesRepresentations) {
    // Empty XML: the first check, before anything is written.
    decoder.data.xmlHeader.clear();
    EXPECT_EQ(errorOf([&] { write("X"); }), "Cannot save to AxF without having XML infos");
    // The refusal must come before the material is created, or a failed call would leave an empty
    // X behind.
    EXPECT_EQ(material("X"), nullptr);

    decoder.data.xmlHeader = kUnnamed;
    ASSERT_NE(write(), nullptr);
    // With neither a given name nor one in the header, the writer falls back to a fixed name.
    EXPECT_EQ(representationCount("UnnamedMaterial"), 1u);

    decoder.data.xmlHeader = kNamed;
    ASSERT_NE(write(), nullptr);
    EXPECT_EQ(representationCount("M1"), 1u) << "the header's name";
    ASSERT_NE(write("Given"), nullptr);
    EXPECT_EQ(representationCount("Given"), 1u) << "the given name wins";

    // Existing material: refused without overwrite and left as it was; replaced with it.
    auto* extra = material("M1")->getRepresentationsNode(false)->createChild<axf::AxFCarpaintNode>("1", false);
    // The second representation tells the outcomes apart: a refused write leaves the count at 2,
    // while a replacing write brings it down to 1. With a single representation both would end at
    // 1.
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(errorOf([&] { write("M1", false); }), "Materialname already exists");
    EXPECT_EQ(representationCount("M1"), 2u);
    axf::AxFCarpaintNode* paint = write("M1", true);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(representationCount("M1"), 1u);
    // Replacing clears the whole list and starts numbering again, so the new node is "0" and not
    // the next free number after "1".
    EXPECT_EQ(paint->getName(), "0");
}

TEST_F(CpaAxfTest, UnmatchedChannelCountFailsAfterTheTable) {
    carpaint::CarPaintBRDF& brdf = decoder.data.brdf;
    brdf.channels = 2;
    // The table is resized along with the channel count so that its length still matches its
    // dimensions. What fails is then the choice of a colour space for two channels, not the table.
    brdf.colors.resize(static_cast<std::size_t>(brdf.numThetaH * brdf.numThetaD * brdf.numPhiD * 2));
    // The error does not undo earlier steps: the material, its paint node and the table remain in
    // the file, and the checks below rely on that to show how far the writer came.
    EXPECT_EQ(errorOf([&] { write(); }), "No suitable input color space found in XML");
    auto* paint = dynamic_cast<axf::AxFCarpaintNode*>(material("M1")->getRepresentationsNode(false)->getRepresentationChild(0));
    ASSERT_NE(paint, nullptr);
    axf::AxFTabulatedBrdfNode* table = paint->getTabulatedBrdf(false);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->hasDataset("Data"));
    EXPECT_FALSE(paint->hasDataset("BrdfModel")) << "nothing after the colour spec";
}

TEST_F(CpaAxfTest, ReadOnlyFileEndsTheConversion) {
    // M1 has to be stored while the file is still writable, because the second half of the test
    // needs an existing material in the reopened file.
    ASSERT_NE(write(), nullptr);
    open(true);
    // A new material is the first node the store refuses.
    EXPECT_EQ(errorOf([&] { write("New"); }), "Failure creating AxF node");
    EXPECT_EQ(material("New"), nullptr);
    // For an existing one the XML import is the first to want a node; its error passes through.
    EXPECT_EQ(errorOf([&] { write(); }), "axf node creation failed");
    // Overwriting is allowed by the default argument, yet the stored representation has to survive
    // the failed attempt.
    EXPECT_EQ(representationCount("M1"), 1u);
}

// The lobes, the colour table and the diffuse value come back through our reader; the rest as
// h5py sees it.
struct FileCase {
    const char* label;
    // Kind 2 is stored as the model name "CpaEllens", the other kinds as "CookTorrance_FSchlick".
    // Kind 1 is the one that sets UseSolidAngleCompression.
    std::int32_t modelKind;
    bool flakes;
    int lobes;
};

TEST_F(CpaAxfTest, ReadBackByOurReaderAndH5py) {
    const FileCase cases[] = {
        {"model 0, flakes, one lobe", 0, true, 1},
        {"model 1, no flakes, three lobes", 1, false, 3},
        {"model 2, flakes, three lobes", 2, true, 3},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The framework has already called this once for the test. Calling it again gives each
        // case fresh paint data; without it the flakes cleared for the second case would be
        // missing in the third.
        SetUp();
        carpaint::CarPaintData& data = decoder.data;
        data.brdfModel = c.modelKind;
        // Empty flake data is what makes the writer leave out the flake nodes; the script also
        // expects WidthMM and HeightMM to be 0 then.
        if (!c.flakes) data.btf.clear();
        data.lobeCount = c.lobes;
        // Lobe 0 keeps the values of the fixture. The others get distinct ones, 0.1, 0.3, 0.03 for
        // i = 1 and 0.2, 0.4, 0.06 for i = 2, so swapped lobes or fields show up.
        for (int i = 1; i < c.lobes; ++i)
            data.lobes[static_cast<std::size_t>(i)] = {0.1f * static_cast<float>(i), 0.2f + 0.1f * static_cast<float>(i),
                                                       0.03f * static_cast<float>(i)};
        ASSERT_NE(write(), nullptr);
        ASSERT_EQ(data.btf.isEmpty(), !c.flakes);

        {
            // A second, empty decoder takes the result, so a value that the reader fails to fill
            // cannot pass by being left over from the source.
            cpa back;
            auto* paint = material("M1")->getRepresentationsNode(false)->getRepresentationChild(0);
            carpaint::readFromAxF(back, paint, false, back.data, nullptr);
            // Compared exactly, without a tolerance: the values are stored as 32-bit floats and
            // must return bit for bit.
            EXPECT_EQ(back.data.brdf.colors, data.brdf.colors);
            EXPECT_EQ(back.data.brdf.channels, data.brdf.channels);
            EXPECT_EQ(back.data.diffuse, data.diffuse);
            EXPECT_EQ(back.data.binderIOR, data.binderIOR);
            EXPECT_EQ(back.data.brdfModel, c.modelKind);
            // Fatal, because the loop below indexes the lobes by the expected count.
            ASSERT_EQ(back.data.lobeCount, c.lobes);
            for (int i = 0; i < c.lobes; ++i) {
                const auto& a = back.data.lobes[static_cast<std::size_t>(i)];
                const auto& b = data.lobes[static_cast<std::size_t>(i)];
                EXPECT_EQ(a.weight, b.weight) << i;
                EXPECT_EQ(a.roughness, b.roughness) << i;
                EXPECT_EQ(a.f0, b.f0) << i;
            }
            EXPECT_EQ(back.data.btf.isEmpty(), !c.flakes);
        }

        const auto& brdf = data.brdf;
        // The script is pieced together from raw strings with the values of the case between them.
        // For the first case the line reads "flakes, kind, lobes = True, 0, 1, ", where the
        // trailing comma still gives a tuple of three. The string with "shape = (" ends on the
        // open bracket, and the next raw string begins with the closing one, so edits must keep
        // both.
        checkWithH5py(std::string(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
flakes, kind, lobes = )") + (c.flakes ? "True" : "False") + ", " + std::to_string(c.modelKind) + ", " +
                      std::to_string(c.lobes) + ", " + R"(
shape = ()" + std::to_string(brdf.numThetaH) + "," + std::to_string(brdf.numThetaD) + "," +
                      std::to_string(brdf.numPhiD) + "," + std::to_string(brdf.channels) + R"()
def s(v): return v.decode() if isinstance(v, bytes) else v
def t(node): return s(node.attrs["axf.type"])
m = f["com.orvane.Materials/M1"]
assert list(m["com.orvane.Representations"].keys()) == ["0"]
cp = m["com.orvane.Representations/0"]
assert t(cp) == "com.orvane.Carpaint", t(cp)
assert list(cp["Version"][()]) == [1, 0, 0]
assert s(cp["BrdfModel"][()]) == ("CpaEllens" if kind == 2 else "CookTorrance_FSchlick"), cp["BrdfModel"][()]
assert "ProcessingInfo" in cp
# Every float dataset below the material: no type marker.
def visit(name, obj):
    if isinstance(obj, h5py.Dataset) and obj.dtype.kind == "f":
        assert "axf.datatype" not in obj.attrs, name
m.visititems(visit)
found = {}
def find(name, obj):
    if isinstance(obj, h5py.Group) and "axf.type" in obj.attrs: found.setdefault(t(obj), []).append(obj)
cp.visititems(find)
cc = found["com.orvane.ClearCoatFilter"][0]
assert cc["BinderIOR"].shape == () and cc["BinderIOR"].dtype == np.float32
u = cc["UseSolidAngleCompression"]
assert u.dtype == np.uint8 and s(u.attrs["axf.datatype"]) == "boolean" and u[()] == (1 if kind == 1 else 0)
tb = found["com.orvane.TabulatedBrdf"][0]
assert list(tb["Version"][()]) == [1, 0, 0]
assert s(tb["Type"][()]) == "HalfDiffIsotropicNonreciprocal"
assert tb["Data"].ndim == 4 and tb["Data"].shape == shape and tb["Data"].dtype == np.float32, tb["Data"].shape
assert ("com.orvane.CarpaintFlakes" in found) == flakes, list(found)
assert ("com.orvane.HemisphereLUT" in found) == flakes, list(found)
if flakes:
    fl = found["com.orvane.CarpaintFlakes"][0]
    assert fl["PatchesWidthMM"].shape == () and fl["PatchesWidthMM"][()] > 0
color = m["com.orvane.Resources/CarPaint1/Diffuse/Color"]
assert t(color) == "com.orvane.Uniform" and color["Data"].shape == (1,) and color["Data"].dtype == np.float32
assert "ColorSpec" in color
c1 = m["com.orvane.Resources/CarPaint1"]
assert (c1["WidthMM"][()] > 0) == flakes and (c1["HeightMM"][()] > 0) == flakes, (c1["WidthMM"][()], flakes)
sp = found["com.orvane.CookTorranceSpecularModel"][0]
assert s(sp["Variant"][()]) == s(cp["BrdfModel"][()]), sp["Variant"][()]
assert sp["Fresnel"][()] == 1 and s(sp["Fresnel"].attrs["axf.datatype"]) == "boolean"
assert s(sp["FresnelVariant"][()]) == "Schlick1994"
names = sorted(m["com.orvane.Resources/CarPaint1/Specular/Lobes"].keys())
assert names == [str(i) for i in range(lobes)], names
for i in range(lobes):
    assert m["com.orvane.Resources/CarPaint1/Specular/Lobes/%d/Data" % i].shape == (3,)
)");
        // A fatal failure or a skip inside a helper only leaves that helper. Without this check
        // the loop would go on to the next case after h5py had rejected the file or the check had
        // been skipped.
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
