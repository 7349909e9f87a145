// Legacy BTF files written by the tests from the legacy layouts (prologue, factor blocks, the
// SVBRDF texel map): the front end, the preparation by decoder kind, the DFMF and DPVF
// representations as h5py reads them (the transform against numpy's M X), the colour spec, the
// replacement of an earlier import, the SVBRDF, the CPU decoders of the imported representations
// against the legacy decoders' own evaluation, the stored sampler, and damaged files.
#include "processing/import/btf_importer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/tests/child_process.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/decode/cpu_samplers.h"
#include "processing/decode/decoder_interfaces.h"
#include "processing/decode/decoder_registry.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/legacy_import_support.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/btf_test_writer.h"

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;
namespace bt = legacy::btfdecode::test;
using test::LogCapture;
using test::wide;

// Positive factors a half holds exactly, chroma a sixteenth of luminance, so that every decoded
// colour stays positive (the legacy decoders clamp negative channels). The same formula stands
// in the h5py check.
double positiveFactor(int band, int matrix, std::uint64_t row, std::uint32_t k) {
    // The remainder runs from 0 to 8, so values lie between 0.125 and 0.625 in steps of 1/16. Band
    // 0, matrix 0, row 2, k 1 gives 13 % 9 = 4 and so 0.375.
    const double value = 0.125 + static_cast<double>((row * 5 + k * 3 + static_cast<std::uint64_t>(band) * 7 +
                                                      static_cast<std::uint64_t>(matrix) * 2) %
                                                     9) /
                                     16.0;
    // Bands count through the chunks in threes, so band 3 is the luminance of the second chunk and
    // is not divided.
    return band % 3 == 0 ? value : value / 16.0;
}

// A header sampler spares the legacy handle computing one on the fly, which takes seconds.
const std::string kSampler =
    R"(<brdfsampler thetao="1" phio="1" thetah="1" phih="1" K="1"><matrix name="G" M="1" N="1">1</matrix>)"
    R"(<matrix name="F" M="1" N="1">1</matrix></brdfsampler>)";
// Has to stand below kSampler: strings at namespace scope are constructed in the order of their
// definitions, and this one reads the other.
const std::string kPlainHeader = "<measurement>" + kSampler + "</measurement>";

// Components per band within the legacy decoders' caps at render quality 0 (DFMF: chroma 4,
// which the AxF decoder also needs; DPVF: luminance 4, chroma 3), so both decoders use them all.
bt::FileShape shapeOf(std::array<std::uint32_t, 3> components, std::uint32_t colourModel = 1,
                      const std::string& xml = kPlainHeader) {
    bt::FileShape shape;
    shape.bandComponents = components;
    // Band 0 has the largest count in both shapes below, 6 of {6, 4, 4} and 4 of {4, 3, 3}. A
    // shape with more components in a chroma band would need the real maximum here.
    shape.maxComponents = components[0];
    shape.colourModel = colourModel;
    shape.xml = xml;
    return shape;
}
// The h5py script repeats the counts 6, 4, 4 in its own factor check, so both have to change
// together.
bt::FileShape dfmfShape(std::uint32_t colourModel = 1, const std::string& xml = kPlainHeader) {
    return shapeOf({6, 4, 4}, colourModel, xml);
}
// DpvfChunksInOrder expects these counts again, 4 for each luminance factor and 3 for each chroma
// factor.
bt::FileShape dpvfShape(std::uint32_t colourModel = 1) { return shapeOf({4, 3, 3}, colourModel); }

// Tiles of 2 x 1 texels, 2 x 2 of them measured; a map of 3 x 2 tiles.
const std::string kSynthHeader =
    R"(<measurement><synthmap width="3" height="2" tilewidth="2" tileheight="1" numtilesX="2" numtilesY="2">)"
    R"(0 1 3 2 3 1</synthmap>)" + kSampler + "</measurement>";

// A legacy SVBRDF of isotropic Ward with `channels` colour channels over 2 x 1 texels.
std::string svbrdfFile(std::uint32_t channels) {
    legacy::btfdecode::svbrdf shape;
    // Comes before the texels are written, because the loop below takes their size from the
    // configured shape.
    shape.configure(6, 0, static_cast<int>(channels), 1);
    bt::Prologue prologue;
    prologue.signature = "!SVBRDFR";
    prologue.xml = "<measurement/>";
    prologue.width = 2;
    prologue.height = 1;
    prologue.views = bt::testDirections();
    prologue.lights = bt::testDirections();
    std::string bytes = prologue.bytes();
    // The shift binds before the or: three channels give 0x30006, and less 6 the file gets
    // 0x30000, with the channel count in the upper half and zero in the lower.
    bt::putU32(bytes, (6u | channels << 16) - 6u);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < shape.texelSize; ++k) bt::putF32(bytes, k == 2 ? 1.0f : k < 2 ? 0.0f : 0.3f);
    return bytes;
}

std::string carPaintWithSampler() {
    namespace cp = carpaint::test;
    std::vector<std::string> chunks = cp::fixtureChunks();
    // Replaces the fixture's META chunk with one whose header carries the sampler, so that loading
    // this file is quick too. The other chunks stay as the fixture made them.
    chunks[1] = cp::chunk("META", cp::metaBody(3, 20.0f, kPlainHeader, 4, 4, 4));
    return cp::carPaintFile(chunks);
}

// The stem of the name becomes the material's name, so the files of one test need different stems
// to share an output file.
struct LegacyFile {
    const char* name;
    std::string bytes;
};

struct BtfImportTest : ::testing::Test {
    // The order of these members matters. The output path is built from the folder, and since
    // members are destroyed in reverse, the file is closed before the folder is removed.
    ov::test::TempFolder folder;
    fs::path output = folder / "out.axf";
    std::unique_ptr<axf::AxFFile> file;

    void SetUp() override {
        file = std::make_unique<axf::AxFFile>(wide(output), true, false, false);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the file
        // without checking it.
        ASSERT_TRUE(file->isOpen());
    }

    // Takes the same way as a real import: write the file, let the front end find it, ask the
    // source for an importer. Null means that there was not exactly one source or that the
    // preparation refused the file. Errors thrown by the legacy reader pass through, which
    // HostileFiles relies on.
    std::shared_ptr<BTFMaterialImporter> importer(const std::string& name, const std::string& bytes) {
        const fs::path input = folder.write(name, bytes);
        BTFImporter front;
        const auto sources = front.getMaterialSources(wide(input), nullptr, nullptr, nullptr);
        if (sources.size() != 1) return nullptr;
        return std::dynamic_pointer_cast<BTFMaterialImporter>(sources.front()->createImporter(nullptr));
    }
    // Imports the file as the material of its stem; false when there is no importer.
    bool import(const std::string& name, const std::string& bytes, LogCapture* log = nullptr) {
        const auto made = importer(name, bytes);
        if (made == nullptr) return false;
        const bool done = made->importMaterial(*file, true, false, nullptr, nullptr);
        // Passing a log turns a failed import into a test failure that shows the messages. Tests
        // that expect the failure leave it out.
        if (!done && log != nullptr) ADD_FAILURE() << log->dump();
        return done;
    }
    axf::AxFMaterialNode* material(const std::string& name) {
        return file->getMaterialsNode(true)->getChild<axf::AxFMaterialNode>(name);
    }
    // Null when the material or its list of representations is missing, so a test can check for an
    // import that wrote nothing.
    axf::AxFRepresentationNode* representation(const std::string& materialName, std::uint64_t index = 0) {
        axf::AxFMaterialNode* m = material(materialName);
        auto* list = m != nullptr ? m->getRepresentationsNode(false) : nullptr;
        return list != nullptr ? list->getRepresentationChild(index) : nullptr;
    }
    void decodeAsLegacy(const std::vector<LegacyFile>& files);
    void checkWithH5py(const std::string& script) {
        // Skipping returns only from this helper, not from the test that called it. The call
        // therefore belongs at the end of a test.
        if (!ov::test::systemPythonHas("h5py") || !ov::test::systemPythonHas("numpy"))
            GTEST_SKIP() << "h5py or numpy is missing";
        // Closes the file so that the other process reads it complete. The pointer is null from
        // here on, and material() and representation() must not be called any more.
        file.reset();
        // With -c the first extra argument is sys.argv[1], which is where the script takes the
        // path of the output file from.
        ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, output.string()});
        ASSERT_TRUE(check.started());
        // A failed assert in the script ends Python with a non-zero code, and its traceback is
        // shown through the output.
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    }
};

// Needs no output file and so does without the fixture. Only the last extension is dropped, so
// "a.b.btf" becomes "a.b", and a link gives its own name rather than its target's. A null name in
// the table means that no source may be offered.
TEST(BtfFrontEnd, RegularFilesOnlyLinksFollowed) {
    ov::test::TempFolder folder;
    const fs::path file = folder.write("a.b.btf", bt::dfmfFile(dfmfShape()));
    fs::create_directories(folder / "dir.btf");
    fs::create_symlink(file, folder / "link.btf");
    fs::create_directory_symlink(folder / "dir.btf", folder / "dirlink.btf");
    test::checkFrontEnd<BTFImporter, BTFMaterialSource>({
        {"a file", file, L"a.b"},
        {"a link to a file", folder / "link.btf", L"link"},
        {"a directory", folder / "dir.btf", nullptr},
        {"a link to a directory", folder / "dirlink.btf", nullptr},
        {"a missing path with \" and &", folder / "mi\"ss&ing.btf", nullptr},
        {"a missing relative path", "missing.btf", nullptr},
    });
}

// The preparation keeps only the three imported kinds; a vanished file gives no message.
TEST_F(BtfImportTest, PreparationByDecoderKind) {
    const struct {
        const char* name;
        std::string bytes;
        const wchar_t* message;  // null: an importer
    } rows[] = {
        {"dfmf.btf", bt::dfmfFile(dfmfShape()), nullptr},
        {"dpvf.btf", bt::dpvfFile(dpvfShape()), nullptr},
        {"svbrdf.btf", svbrdfFile(3), nullptr},
        {"bwf.btf", bt::bwfFile(dpvfShape()), L"Found internal BTF format not supported for import."},
        {"carpaint.btf", carPaintWithSampler(), L"Found internal BTF format not supported for import."},
        {"garbage.btf", "!DFMF08FCR but nothing more", L"Loading the BTF file failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stands before the call to importer(), because the messages checked below are logged
        // while the importer is being prepared.
        LogCapture log(L"");
        const auto made = importer(row.name, row.bytes);
        if (row.message == nullptr) {
            ASSERT_NE(made, nullptr) << log.dump();
            EXPECT_EQ(made->path, wide(folder / row.name));
            continue;
        }
        EXPECT_EQ(made, nullptr);
        std::wstring text = row.message;
        // A message ending in a space is completed with the path of the row's file. The others are
        // compared as they stand.
        if (text.back() == L' ') text += wide(folder / row.name);
        EXPECT_TRUE(log.has(L"error", text)) << log.dump();
    }

    const fs::path input = folder.write("gone.btf", bt::dfmfFile(dfmfShape()));
    BTFImporter front;
    const auto sources = front.getMaterialSources(wide(input), nullptr, nullptr, nullptr);
    ASSERT_EQ(sources.size(), 1u);
    // The file vanishes between the listing and the preparation, so the source exists but has
    // nothing left to load.
    fs::remove(input);
    // A fresh capture, so that the check for no messages covers the preparation alone.
    LogCapture log(L"");
    EXPECT_EQ(sources.front()->createImporter(nullptr), nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // Built directly instead of through a source, so it knows a path but has loaded nothing. The
    // import must answer false with an error naming that path.
    BTFMaterialImporter unprepared(L"u");
    unprepared.path = L"/nowhere.btf";
    axf::AxFMaterialNode* m = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("u", false);
    EXPECT_FALSE(unprepared.importRepresentation(m, nullptr, nullptr));
    EXPECT_TRUE(log.has(L"error", L"BTF importer has not been prepared: /nowhere.btf")) << log.dump();
    MetaDataImportHandler handler(nullptr);
    // Metadata that is not migrated counts as a warning, not a failure: the answer is true, even
    // with a null root entry.
    EXPECT_TRUE(unprepared.fillMetaData(nullptr, handler));
    EXPECT_TRUE(log.has(L"warning", L"Migration of *.btf metadata into Orvane AxF metadata definition not implemented yet"));
}

// The DFMF result as h5py reads it, with the tile synthesis map and the square-rooted variant;
// the transform is checked against numpy's M X over sRGB with equal-energy white computed from
// the chromaticities.
TEST_F(BtfImportTest, DfmfAsH5pySeesIt) {
    LogCapture log(L"");
    // Colour model 3 brings the "SqrtY" variant and the header brings the tiles, so one file
    // covers both. The factors must come from positiveFactor, as the script computes the same
    // values again.
    ASSERT_TRUE(import("syn.btf", bt::dfmfFile(dfmfShape(3, kSynthHeader), positiveFactor), &log));
    EXPECT_TRUE(log.has(L"info", L"Loaded BTF file " + wide(folder / "syn.btf"))) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Import of DFMF BTF successful")) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Import finished.")) << log.dump();
    // This header names no colour space, so there is nothing that could differ from the output's.
    EXPECT_FALSE(log.has(L"warning", L"Output color space (sRGB,E) is different from color space specified in XML"));
    // The sizes in the script follow from the file. The map of 3 x 2 tiles with 2 x 1 texels each
    // gives 6 x 2 pixels. MatrixU has 16 rows, 4 lights times 4 views, and MatrixSxV has 8, the
    // texels of the 2 x 2 measured tiles. The factors must match to the last bit, while the
    // transform is allowed a small tolerance.
    checkWithH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def s(v): return v.decode() if isinstance(v, bytes) else v
def t(node): return s(node.attrs["axf.type"])
def strings(d): return [s(v) for v in d[()]]
def unmarked(d): assert "axf.datatype" not in d.attrs, d.name
m = f["com.orvane.Materials/syn"]
r = m["com.orvane.Representations/0"]
assert t(r) == "com.orvane.Dfmf", t(r)
assert list(r["Version"][()]) == [1, 0, 0]
assert s(r["Variant"][()]) == "SqrtY"
D = r["DecorrelatingTransform"]
assert D.shape == (3, 3) and D.dtype == np.float32
unmarked(D)
# sRGB primaries with the equal-energy white; the matrix's storage position 3k + j is row j,
# column k of the RGB-to-XYZ matrix, so X is its transpose.
P = np.array([[x / y, 1.0, (1 - x - y) / y] for x, y in [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]]).T
toXyz = P * np.linalg.solve(P, np.array([1.0, 1.0, 1.0]))
M = np.array([[1, 1, 1], [0, -0.39465, 2.03211], [1.13983, -0.5806, 0]])
assert np.allclose(D[()], M @ toXyz.T, rtol=1e-5, atol=1e-6), (D[()], M @ toXyz.T)
assert s(r["ProcessingInfo"][()]).startswith("$(MATERIAL)/"), r["ProcessingInfo"][()]
directions = [(0.0, 0.0), (0.6, 0.0), (0.6, 2.1), (0.6, 4.2)]
for table, key in (("Views", "CameraID"), ("Lights", "LampID")):
    rows = r[table][()]
    assert set(rows.dtype.names) == {key, "Theta", "Phi"}, rows.dtype.names
    assert list(rows[key]) == [0, 1, 2, 3]
    assert np.allclose(rows["Theta"], [d[0] for d in directions]) and np.allclose(rows["Phi"], [d[1] for d in directions])
for name in ("NumTilesX", "NumTilesY", "TileWidthPixel", "TileHeightPixel"):
    unmarked(r[name])
assert [r[n][()] for n in ("NumTilesX", "NumTilesY", "TileWidthPixel", "TileHeightPixel")] == [2, 2, 2, 1]
res = r["com.orvane.Resources"]
chunks = res["Chunks"]
assert t(chunks) == "com.orvane.ChunkLookupOperator"
assert strings(chunks["ResourceLocations"]) == ["DFMF/Chunks/0", "DFMF/Chunks/1", "DFMF/Chunks/2"]
pairs = chunks["ChannelChunkPairs"][()]
assert list(pairs["Channel"]) == [0, 1, 2] and list(pairs["Chunk"]) == [0, 0, 0]
lut = res["SynthLUT"]
assert t(lut) == "com.orvane.ResourceLookupOperator" and strings(lut["ResourceLocations"]) == ["DFMF/SynthLUT"]
mres = m["com.orvane.Resources"]
e = mres["DFMF/Chunks"]
assert t(e) == "com.orvane.ResourceEnumeration"
unmarked(e["WidthPixel"]); unmarked(e["HeightPixel"])
assert e["WidthPixel"][()] == 6 and e["HeightPixel"][()] == 2
assert abs(e["WidthMM"][()] - 6 * 0.05615234375) < 1e-6 and abs(e["HeightMM"][()] - 2 * 0.05615234375) < 1e-6
assert s(e["ColorSpec"][()]).startswith("$("), e["ColorSpec"][()]
def factor(band, matrix, row, k):
    v = 0.125 + ((row * 5 + k * 3 + band * 7 + matrix * 2) % 9) / 16.0
    return v if band % 3 == 0 else v / 16.0
for band, k in enumerate([6, 4, 4]):
    c = e[str(band)]
    assert t(c) == "com.orvane.PcaCompressedData"
    assert s(c["Layout"][()]) == "lv xy"
    for name, rows, matrix in (("MatrixU", 16, 0), ("MatrixSxV", 8, 1)):
        d = c[name]
        unmarked(d)
        assert d.shape == (rows, k) and d.dtype == np.float32, (name, d.shape)
        want = np.array([[factor(band, matrix, i, j) for j in range(k)] for i in range(rows)], dtype=np.float32)
        assert np.array_equal(d[()], want), name
synth = mres["DFMF/SynthLUT"]
assert t(synth) == "com.orvane.Data"
assert synth["Data"].shape == (3, 2) and synth["Data"].dtype == np.int32
unmarked(synth["Data"])
assert list(synth["Data"][()].ravel()) == [0, 1, 3, 2, 3, 1]
)");
}

// T 1 has no variant, T 3 "SqrtY", T 2 fails after the transform and leaves no material; no
// synthesis map, no SynthLUT and no tile values.
TEST_F(BtfImportTest, DecorrelationTypes) {
    for (const std::uint32_t type : {1u, 2u, 3u}) {
        SCOPED_TRACE(type);
        const std::string name = "t" + std::to_string(type);
        LogCapture log(L"");
        // No log is passed, because type 2 is meant to fail and import() would report that as a
        // failure of the test.
        const bool done = import(name + ".btf", bt::dfmfFile(dfmfShape(type)));
        EXPECT_EQ(done, type != 2) << log.dump();
        if (type == 2) {
            EXPECT_TRUE(log.has(L"error", L"Caught exception 'DecorrelationType not supported in AxF' during BTF import"))
                << log.dump();
            EXPECT_EQ(representation(name), nullptr) << "a failed import writes no material";
            continue;
        }
        auto* node = dynamic_cast<axf::AxFDfmfNode*>(representation(name));
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->hasDataset("DecorrelatingTransform"));
        // The variant is written for type 3 only, so its absence is how a reader recognises the
        // plain transform.
        EXPECT_EQ(node->hasDataset("Variant"), type == 3);
        if (type == 3) {
            EXPECT_EQ(node->readWStringOr("Variant", L""), L"SqrtY");
        }
        // The plain header has no synthesis map, so neither the operator nor any of the four tile
        // values may appear.
        EXPECT_EQ(node->getSynthLUTOperator(), nullptr);
        for (const char* tile : {"NumTilesX", "NumTilesY", "TileWidthPixel", "TileHeightPixel"})
            EXPECT_FALSE(node->hasDataset(tile)) << tile;
        EXPECT_NE(node->findSamplerNode(), nullptr) << "the sampler is stored";
    }
}

// "colorspace" is looked up without regard to case: an XYZ header keeps its space and the data
// get the material's sRGB,E with the warning.
TEST_F(BtfImportTest, TheHeadersColourSpaceInAnyCase) {
    LogCapture log(L"");
    // The entry is spelled with capitals, which a lookup that respects case would miss. The
    // warning would then not appear.
    const std::string xyz =
        R"(<measurement><meta><entry name="ColorSpace" value="XYZ,E"/></meta>)" + kSampler + "</measurement>";
    ASSERT_TRUE(import("xyz.btf", bt::dfmfFile(dfmfShape(1, xyz)), &log));
    EXPECT_TRUE(log.has(L"warning", L"Output color space (sRGB,E) is different from color space specified in XML"))
        << log.dump();
    auto* chunks = axf::AxFResourceNode::getOrCreateResourceEnumeration(material("xyz")->getResourcesNode(false),
                                                                         "DFMF/Chunks", false);
    ASSERT_NE(chunks, nullptr);
    axf::AxFColorSpecNode* spec = chunks->getColorSpec(false);
    ASSERT_NE(spec, nullptr);
    // Compares with the output space rather than the header's XYZ: the header's entry leads to the
    // warning but does not change what is stored.
    EXPECT_TRUE(axf::resource::ColorSpec::readFromNode(spec, false)->isEqual(*axf::resource::ColorSpec::sRgbE()));
}

// A second import into the material replaces every representation and resource; the new one is 0.
TEST_F(BtfImportTest, AnEarlierImportIsReplaced) {
    const std::string bytes = bt::dpvfFile(dpvfShape());
    const auto made = importer("twice.btf", bytes);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->importMaterial(*file, true, false, nullptr, nullptr));
    axf::AxFMaterialNode* m = material("twice");
    ASSERT_NE(m, nullptr);
    // Plants a second representation of another class and a resource that no import writes. Both
    // must be gone after the next import, which shows that everything is cleared and not just the
    // names being written again.
    m->getRepresentationsNode(false)->createChild<axf::AxFDfmfNode>("1", false);
    m->getResourcesNode(false)->createChild<axf::AxFDataNode>("stray", false);
    // Opened after the first import, so the success message checked below can only come from the
    // second.
    LogCapture log(L"");
    // Uses the same importer again, so it has to keep its decoder after the first import.
    ASSERT_TRUE(made->importRepresentation(m, nullptr, nullptr)) << log.dump();
    EXPECT_EQ(m->getRepresentationsNode(false)->getChildCount(), 1u);
    EXPECT_NE(dynamic_cast<axf::AxFDpvfNode*>(representation("twice", 0)), nullptr);
    EXPECT_FALSE(m->getResourcesNode(false)->hasChild("stray"));
    EXPECT_TRUE(log.has(L"info", L"Import of PVF BTF successful")) << log.dump();
}

// Two chunks: factor nodes 0 to 5, chunk 0's channels first, light rows as "MatrixU".
TEST_F(BtfImportTest, DpvfChunksInOrder) {
    bt::FileShape shape = dpvfShape();
    // Two views instead of the usual four make two chunks, because a DPVF factor covers lights by
    // texels for a single view.
    shape.views = {{0.0f, 0.0f}, {0.6f, 0.0f}};
    LogCapture log(L"");
    ASSERT_TRUE(import("two.btf", bt::dpvfFile(shape), &log));
    auto* node = dynamic_cast<axf::AxFDpvfNode*>(representation("two"));
    ASSERT_NE(node, nullptr);
    std::vector<std::string> locations;
    std::vector<axf::ChannelChunkPair> pairs;
    ASSERT_TRUE(axf::getChunkedDataNode(node, false)->getChannelChunkPairs(locations, pairs));
    EXPECT_EQ(locations, (std::vector<std::string>{"DPVF/Chunks/0", "DPVF/Chunks/1", "DPVF/Chunks/2", "DPVF/Chunks/3",
                                                   "DPVF/Chunks/4", "DPVF/Chunks/5"}));
    // Each pair is channel, then chunk, and its position is the factor's number, chunk * 3 +
    // channel. The pair {1, 1} stands at position 4 and so belongs to "DPVF/Chunks/4".
    EXPECT_EQ(pairs, (std::vector<axf::ChannelChunkPair>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    auto* chunks =
        axf::AxFResourceNode::getOrCreateResourceEnumeration(material("two")->getResourcesNode(false), "DPVF/Chunks", false);
    ASSERT_NE(chunks, nullptr);
    for (std::uint64_t i = 0; i < 6; ++i) {
        auto* factor = chunks->getChild<axf::AxFPcaCompressedDataNode>(std::to_string(i));
        ASSERT_NE(factor, nullptr) << i;
        EXPECT_EQ(factor->readWStringOr("Layout", L""), L"l xy");
        std::uint64_t u[2] = {0, 0}, sxv[2] = {0, 0};
        ASSERT_TRUE(factor->getDatasetExtent("MatrixU", 2, u));
        ASSERT_TRUE(factor->getDatasetExtent("MatrixSxV", 2, sxv));
        // Every third factor, 0 and 3, is a luminance with 4 components. The others are chroma
        // with 3.
        const std::uint64_t k = i % 3 == 0 ? 4 : 3;
        EXPECT_EQ(u[0], 4u) << "lights";
        EXPECT_EQ(sxv[0], 8u) << "texels";
        EXPECT_EQ(u[1], k);
        EXPECT_EQ(sxv[1], k);
    }
    EXPECT_NE(node->findSamplerNode(), nullptr);
}

TEST_F(BtfImportTest, DpvfWithoutChunksWritesNoFactors) {
    // A decoder built in memory, with a colour model but no chunks. The writer is called directly,
    // as there is no file to go through the front end with.
    legacy::btfdecode::DecoderT<legacy::btfdecode::pvf> decoder;
    decoder.payload.colourModel = 1;
    axf::AxFMaterialNode* m = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("empty", false);
    auto* node = m->getRepresentationsNode(true)->createChild<axf::AxFDpvfNode>("0", false);
    ASSERT_NE(node, nullptr);
    // Having no chunks is not an error: the writer answers true and still creates the lookup
    // operator and an empty enumeration.
    ASSERT_TRUE(writeDpvfRepresentation(node, decoder, nullptr));
    axf::AxFChunkLookupOperatorNode* chunks = axf::getChunkedDataNode(node, false);
    ASSERT_NE(chunks, nullptr);
    // The datasets are left out altogether rather than written with no entries, so readers have to
    // allow for their absence.
    EXPECT_FALSE(chunks->hasDataset("ResourceLocations"));
    EXPECT_FALSE(chunks->hasDataset("ChannelChunkPairs"));
    EXPECT_EQ(axf::AxFResourceNode::getOrCreateResourceEnumeration(m->getResourcesNode(false), "DPVF/Chunks", false)
                  ->getChildCount(),
              0u);
}

TEST_F(BtfImportTest, SvbrdfNeedsTheColourSpecOfItsChannels) {
    LogCapture log(L"");
    // Both files come from the same function with the same header, which names no colour space.
    // Only the channel count decides: three channels find a colour spec, one does not.
    ASSERT_TRUE(import("rgb.btf", svbrdfFile(3), &log));
    EXPECT_TRUE(log.has(L"info", L"Import of SVBRDF successful")) << log.dump();
    axf::AxFRepresentationNode* node = representation("rgb");
    ASSERT_NE(dynamic_cast<axf::AxFSvbrdfNode*>(node), nullptr);
    EXPECT_TRUE(node->hasDataset("ProcessingInfo"));

    EXPECT_FALSE(import("gray.btf", svbrdfFile(1)));
    EXPECT_TRUE(log.has(L"error", L"Caught exception 'No suitable input color space found in XML' during BTF import"))
        << log.dump();
}

// What the legacy decoder makes of a file and what the CPU decoder of the imported
// representation makes of it, at the measured directions and every texel.
void compareWithLegacy(BTFMaterialImporter& importer, axf::AxFRepresentationNode* node) {
    // The importer keeps the decoder it read the file with, so the comparison needs the importer
    // itself and not only the written node.
    legacy::btfdecode::DecodeWrapper& legacyDecoder = *importer.btf->decoder;
    axf::ImageOrigin origin;
    // Both decoders get the same uv below, so the row order has to be the one the legacy decoder
    // uses.
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    const auto decoder = decode::createCPUDecoder(node, axf::resource::ColorSpec::sRgbE(), origin, nullptr);
    ASSERT_NE(decoder, nullptr);
    const std::uint32_t width = legacyDecoder.getWidth(), height = legacyDecoder.getHeight();
    // Checked before the loop, since a uv computed from one size would mean another texel in an
    // image of a different size.
    ASSERT_EQ(decoder->getWidth(), static_cast<int>(width));
    ASSERT_EQ(decoder->getHeight(), static_cast<int>(height));
    // Directions are stored as theta from the z axis and phi around it, while both decoders take
    // unit vectors: (0.6, 0) becomes about (0.565, 0, 0.825).
    const auto unit = [](const std::array<float, 2>& d) {
        return legacy::btfdecode::Vector3f{std::sin(d[0]) * std::cos(d[1]), std::sin(d[0]) * std::sin(d[1]),
                                           std::cos(d[0])};
    };
    int compared = 0;
    for (const auto& view : *legacyDecoder.getViewDirections())
        for (const auto& light : *legacyDecoder.getLightDirections())
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    // A quarter into the texel keeps the position clear of its edges, where
                    // rounding could pick a neighbour. In an image 6 wide, x = 2 gives 2.25 / 6 =
                    // 0.375.
                    const legacy::btfdecode::Vector2f uv{(static_cast<float>(x) + 0.25f) / static_cast<float>(width),
                                                         (static_cast<float>(y) + 0.25f) / static_cast<float>(height)};
                    const legacy::btfdecode::Vector3f v = unit(view), l = unit(light);
                    legacy::btfdecode::Vector3f expected{};
                    legacyDecoder.evaluate(expected, nullptr, v, l, uv, false);
                    // Starting at -1 makes a decoder that writes nothing fail, because the
                    // expected values are positive.
                    float got[3] = {-1, -1, -1};
                    // The order differs between the two calls: the legacy decoder takes the view
                    // first, this one the light first.
                    decoder->eval(got, nullptr, l.data(), v.data(), uv.data(), nullptr);
                    for (int c = 0; c < 3; ++c) {
                        // The tolerance below is a thousandth of the expected value, so it needs a
                        // value above zero to mean anything. positiveFactor provides for that.
                        ASSERT_GT(expected[c], 0.0f);
                        ASSERT_NEAR(got[c], expected[c], 1e-3f * expected[c])
                            << "view " << view[0] << "," << view[1] << " light " << light[0] << "," << light[1]
                            << " texel " << x << "," << y << " channel " << c;
                    }
                    ++compared;
                }
    // Four views times four lights for each texel. Without this count an empty list of directions
    // would pass unnoticed.
    EXPECT_EQ(compared, 16 * static_cast<int>(width * height));
}

// Each file imported, then decoded by both sides; the stored sampler loads.
void BtfImportTest::decodeAsLegacy(const std::vector<LegacyFile>& files) {
    for (const LegacyFile& f : files) {
        SCOPED_TRACE(f.name);
        // Uses importer() instead of import(), because the comparison needs the importer and its
        // decoder after the file has been written.
        const auto made = importer(f.name, f.bytes);
        ASSERT_NE(made, nullptr);
        LogCapture log(L"");
        ASSERT_TRUE(made->importMaterial(*file, true, false, nullptr, nullptr)) << log.dump();
        axf::AxFRepresentationNode* node = representation(fs::path(f.name).stem().string());
        ASSERT_NE(node, nullptr);
        // A fatal failure inside the comparison returns only from that function, so the sampler
        // and the remaining files are still checked.
        compareWithLegacy(*made, node);
        decode::FactorizedSamplerCPU sampler;
        EXPECT_TRUE(sampler.loadFromNode(node, nullptr)) << "the stored sampler loads";
    }
}

TEST_F(BtfImportTest, ImportedDfmfDecodesAsTheLegacyFile) {
    // Both supported decorrelation types, and the tile synthesis, where a texel has to be found
    // through the map before its factors can be read.
    decodeAsLegacy({
        {"dfmf.btf", bt::dfmfFile(dfmfShape(1), positiveFactor)},
        {"sqrty.btf", bt::dfmfFile(dfmfShape(3), positiveFactor)},
        {"synth.btf", bt::dfmfFile(dfmfShape(1, kSynthHeader), positiveFactor)},
    });
}

// This pins which factor of a record is the angular one.
TEST_F(BtfImportTest, ImportedDpvfDecodesAsTheLegacyFile) {
    // Swapping the angular and the spatial factor would change the decoded colours, so a mix-up in
    // the writer shows here for both decorrelation types.
    decodeAsLegacy({
        {"dpvf.btf", bt::dpvfFile(dpvfShape(1), positiveFactor)},
        {"dpvfsqrty.btf", bt::dpvfFile(dpvfShape(3), positiveFactor)},
    });
}

// Damaged files give no importer (or the legacy reader's refusal), never a crash or an
// allocation the file cannot back (the sanitizer build checks that).
TEST_F(BtfImportTest, HostileFiles) {
    const std::string good = bt::dfmfFile(dfmfShape());
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"a wrong signature", "!DFMF09FCR" + good.substr(10)},
        {"a header XML that does not parse", bt::dfmfFile(dfmfShape(1, "<measurement><meta>"))},
    };
    // The cuts fall inside the signature, just behind it, further into the file, at half its
    // length and right before the last byte.
    for (std::size_t cut : {4ul, 14ul, 300ul, good.size() / 2, good.size() - 1})
        files.emplace_back("truncated to " + std::to_string(cut), good.substr(0, cut));
    // The view count, the first factor block's component count and its row count made huge.
    bt::Prologue prologue = bt::prologueOf(dfmfShape(), "!DFMF08FCR");
    bt::Prologue directionless = prologue;
    // Without views the prologue ends right after the view count and the three values behind it,
    // which locates that count from the end. The offset holds for the good file too, because the
    // directions only follow after the count.
    directionless.views.clear();
    // The view count, then width, height and the record count close the prologue.
    const std::size_t views = directionless.bytes().size() - 16;
    // Counted from the end of the complete prologue, so the shape given to prologueOf must be the
    // one the good file was made from.
    const std::size_t block = prologue.bytes().size() + 4 + 4 + 48;
    for (const auto& [what, offset] : std::vector<std::pair<std::string, std::size_t>>{
             {"a view count", views}, {"a component count", block + 1}, {"a row count", block + 5}}) {
        std::string bytes = good;
        // Read as little-endian this is 0x7fffffff, the largest signed 32-bit number. Four bytes
        // replace four, so the file keeps its length and everything behind the count stays in
        // place.
        bytes.replace(offset, 4, std::string("\xff\xff\xff\x7f", 4));
        files.emplace_back(what + " far beyond the file", bytes);
    }
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        // A new capture in each round. All the files share one name, so an error left from the
        // round before would otherwise satisfy the check.
        LogCapture log(L"");
        std::shared_ptr<BTFMaterialImporter> made;
        // A damaged file may end in one of two ways: an exception from the legacy reader, or no
        // importer together with an error naming the file. Getting an importer fails the test.
        try {
            made = importer("hostile.btf", bytes);
        } catch (const std::exception&) {
            continue;  // the legacy reader's own error
        }
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(log.has(L"error", L"Loading the BTF file failed: " + wide(folder / "hostile.btf"))) << log.dump();
    }
}

}  // namespace
}  // namespace KORVELT::import
