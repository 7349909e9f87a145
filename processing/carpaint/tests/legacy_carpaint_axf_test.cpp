// Reading a first-generation car paint from real AxF files written here: every part of the
// representation, the default preset and its refusals, the damaged tables and lobe lists, and
// the light grid kept in a writable file (h5py reads it) but never in a read-only one.
#include "processing/carpaint/legacy_carpaint_base.h"

#include <hdf5.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/utils/enumerations.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::carpaint {
namespace {

// Two views, five lights around the zenith, three patches of 4 x 4 texels and 3 channels.
CarPaintBTF smallFlakes() {
    CarPaintBTF btf;
    const std::uint64_t patch[2] = {4, 4}, image[2] = {8, 8};
    // The 8 x 8 image takes 2 x 2 patches of 4 x 4 texels, which is where the factor 4 in the
    // index count below comes from.
    btf.initialize(3, patch, image, 10.0f, false);
    btf.views = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}};
    btf.lights2D = {{0.5f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.8f}, {0.2f, 0.5f}, {0.5f, 0.2f}};
    // The directions are derived from lights2D, so whoever changes the points has to run this
    // again, as AnotherRepresentationGetsItsOwnGrid does.
    utils::pointsToDirections(btf.lights2D, 1, btf.lights);
    std::vector<HalfTexture> patches;
    for (int p = 0; p < 3; ++p) {
        HalfTexture t(4, 4, 1, 3);
        // Each patch holds 4 x 4 x 3 = 48 values, a ramp in steps of 1/64 starting at 0.1, 0.2 or
        // 0.3, so no two patches are alike.
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = Imath::half(0.1f * (p + 1) + i / 64.0f);
        patches.push_back(t);
    }
    // One index for each of 2 views, 5 lights and 4 patch places, 40 in all. The modulo below
    // keeps every index within the three patches.
    std::vector<std::uint32_t> indices(2 * 5 * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i % 3);
    btf.setPatches(patches, indices);
    return btf;
}

// One patch of one zero texel: the neutral flakes.
CarPaintBTF zeroTexel() {
    CarPaintBTF btf;
    btf.finishReading(3);
    return btf;
}

// The node pointers are raw and belong to the file that was open when they were taken. create()
// sets them all, while reopen() looks up only material and paint again. After a reopen, filter,
// table, diffuse, edit and preset are stale, so a test makes its changes through them first and
// reopens afterwards.
class LegacyCarPaintAxF : public testing::Test {
public:  // the rows of a table change the file through the fixture
    void SetUp() override { create(smallFlakes(), true); }

    // A car paint with flakes, a clear coat of index 1.6 without compression, a 2 x 3 x 4 x 3
    // table, a diffuse colour of 0.25, two lobes, a default preset "p" and, when asked, a
    // hemisphere-grid collection.
    void create(const CarPaintBTF& flakes, bool withGridCollection) {
        // The old file is closed before it is deleted and created anew. In the first call, from
        // SetUp, there is neither an open file nor one on disk; both steps then do nothing.
        file.reset();
        std::filesystem::remove(path());
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), true, false, false);
        // A failed ASSERT leaves only this function. Under SetUp, GoogleTest then skips the test
        // body; in a test that calls create() itself, the body carries on.
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
        paint = material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
        ASSERT_NE(paint, nullptr);
        flakes.writeSynthMap(paint->getFlakes(true));
        filter = paint->getClearCoatFilter(true);
        filter->writeFloatValue("BinderIOR", 1.6f);
        const std::uint8_t no = 0;
        // Rank 0 with null extents writes a scalar.
        filter->writeBooleanDataset("UseSolidAngleCompression", &no, 0, nullptr);
        table = paint->getTabulatedBrdf(true);
        table->setType(ov::SmartEnum<brdf::EFlakesParametrizationBase>(std::wstring(L"HalfDiffIsotropicNonreciprocal")));
        // The extents are theta H, theta D, phi D and channels, in the order the reader reports
        // them as numThetaH, numThetaD, numPhiD and channels.
        writeTable({2, 3, 4, 3});
        axf::AxFLambertDiffuseModelNode* diffuseModel = paint->getDiffuseModel(true);
        axf::AxFResourceLookupOperatorNode* lookup = axf::getDiffuseColorLookup(diffuseModel, true);
        // The list of locations comes first, because the resource below is created for its entry
        // 0.
        lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"CarPaint1/Diffuse"});
        axf::ResourceLocationType kind;
        kind.assign(axf::EResourceLocationTypeBase::Default);
        diffuse = lookup->createResourceForLocation<axf::AxFUniformNode>(0, false, kind);
        ASSERT_NE(diffuse, nullptr);
        diffuse->writeFloatValue("Data", 0.25f);
        // The arguments are weight, roughness and f0, and the lobes are read back in the order
        // they were added.
        ASSERT_NE(paint->addLobe(0.5f, 0.2f, 0.04f, false), nullptr);
        ASSERT_NE(paint->addLobe(0.3f, 0.4f, 0.05f, false), nullptr);
        edit = paint->createChild<axf::AxFKorveltEditNode>("korvelt.edit", true);
        ASSERT_NE(edit, nullptr);
        // The reader picks the preset by this name, so it has to match the child created on the
        // next line.
        edit->writeStringDataset("DefaultPreset", std::string("p"));
        preset = edit->createChild<axf::AxFPresetNode>("p", true);
        ASSERT_NE(preset, nullptr);
        writeFloat(preset, "rough_scale", 2.0f);
        writeFloat(preset, "Flake_Scale ", 0.5f);
        const float three[3] = {1.0f, 2.0f, 3.0f};
        const std::uint64_t n3 = 3;
        // Rank 1 with three values comes back as a vector of floats, while the scalars above come
        // back as single floats.
        preset->writeDataset("Three", three, H5T_NATIVE_FLOAT, 4, 1, &n3, nullptr);
        // Another preset, not the default, whose value must not be read.
        writeFloat(edit->createChild<axf::AxFPresetNode>("q", true), "BRDF_Scale", 9.0f);
        // This collection is what lets a writable file keep the light grid. Without it the grid is
        // built in memory only.
        if (withGridCollection) {
            ASSERT_NE(paint->getHemisphereLUTs(true), nullptr);
        }
    }
    static void writeFloat(axf::AxFBaseNode* node, const std::string& name, float value) {
        node->writeDataset(name, &value, H5T_NATIVE_FLOAT, 4, 0, nullptr, nullptr);
    }
    void writeTable(const std::vector<std::uint64_t>& extents) {
        std::uint64_t count = 1;
        // {2, 3, 4, 3} and {2, 3, 12} both give 72 values, so the row with three extents differs
        // from the accepted table in its rank alone.
        for (const std::uint64_t e : extents) count *= e;
        std::vector<float> values(count);
        // Every value tells its own position, so a shifted or reordered read shows up: entry 71,
        // the last of 72, is 0.71.
        for (std::uint64_t i = 0; i < count; ++i) values[i] = 0.01f * static_cast<float>(i);
        table->writeFloatArray("Data", values.data(), extents);
    }
    void reopen(bool readOnly) {
        // The reset cannot be left to the assignment below, which would build the new AxFFile
        // while the old one is still open. HDF5 refuses to open a file a second time with other
        // access flags, and closing also brings the pending writes to disk.
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), false, readOnly, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        // The car paint is the only representation in the file, hence child 0. The cast gives null
        // for a node of another class, which the check below reports.
        paint = dynamic_cast<axf::AxFCarpaintNode*>(material->getRepresentationsNode(false)->getRepresentationChild(0));
        ASSERT_NE(paint, nullptr);
    }
    // Reads with a small grid, so that building one stays quick.
    void read(CarPaintBase& base, CarPaintData& data, std::int32_t gridResolution = 32) {
        // The resolution is a request that counts only when a grid is built. A grid stored in the
        // file replaces it with its own.
        data.btf.lightLut.resolution = gridResolution;
        readFromAxF(base, paint, false, data, axf::resource::ColorSpec::sRgbE().get());
    }
    // The message of what reading throws, "" when it does not.
    std::string readError() {
        // Only std::runtime_error becomes a message. Anything else, such as
        // std::bad_variant_access, passes through and fails the test. The base and data are local,
        // so a caller that wants the values has to read again.
        try {
            CarPaintBase base;
            CarPaintData data;
            read(base, data);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
    std::string python(const std::string& script) {
        // The file is closed so that the other process sees all that was written. It stays closed
        // afterwards, and paint and the other nodes cannot be used until reopen() or create().
        file.reset();
        // The script stands between double quotes for the shell, so it may use only single quotes
        // itself. Error output is merged in, so a Python failure appears in the compared text
        // instead of vanishing.
        return ov::test::commandOutput("/usr/bin/python3 -c \"import h5py\nf = h5py.File('" + path().string() +
                                       "', 'r')\n" + script + "\" 2>&1");
    }
    std::string h5dump() {
        file.reset();
        return ov::test::commandOutput("h5dump '" + path().string() + "' 2>&1");
    }
    std::filesystem::path path() const { return folder / "paint.axf"; }

    // Members are destroyed in reverse order, so the file declared below is closed before the
    // folder object goes.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
    axf::AxFCarpaintNode* paint = nullptr;
    axf::AxFClearCoatFilterNode* filter = nullptr;
    axf::AxFTabulatedBrdfNode* table = nullptr;
    axf::AxFUniformNode* diffuse = nullptr;
    axf::AxFKorveltEditNode* edit = nullptr;
    axf::AxFPresetNode* preset = nullptr;
};

TEST_F(LegacyCarPaintAxF, ReadsEveryPartAndTheDefaultPreset) {
    reopen(true);
    CarPaintBase base;
    CarPaintData data;
    // An entry from before the read, to show that reading adds to the map and does not clear it.
    data.parameterMap["Kept"] = 4;
    // The comma expression calls globalLogger() first and then yields the empty text as the
    // argument, so the global logger exists before the capture is set up.
    utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    read(base, data);
    const std::vector<utils::test::LogCapture::Line> lines = log.lines();
    ASSERT_GE(lines.size(), 3u) << log.dump();
    EXPECT_EQ(lines[0].text, L"get flakes...");
    EXPECT_EQ(lines[1].text, L"read patches...");
    EXPECT_TRUE(log.has(L"info", L"get BRDF...")) << log.dump();

    EXPECT_EQ(data.binderIOR, 1.6f);
    // Model 0 is the result without compression and without a BrdfModel entry. Compression gives
    // 1, and CpaEllens gives 2 whatever the compression says.
    EXPECT_EQ(data.brdfModel, 0);
    EXPECT_EQ(data.brdf.numThetaH, 2);
    EXPECT_EQ(data.brdf.numThetaD, 3);
    EXPECT_EQ(data.brdf.numPhiD, 4);
    EXPECT_EQ(data.brdf.channels, 3);
    // The stride counts colours, not floats: one step in theta H skips 3 x 4 = 12 of them.
    EXPECT_EQ(data.brdf.strideThetaH, 12);
    EXPECT_TRUE(data.brdf.isGrid);
    ASSERT_EQ(data.brdf.colors.size(), 72u);
    EXPECT_EQ(data.brdf.colors[71], 0.01f * 71);
    EXPECT_EQ(data.diffuse, 0.25f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(base.colorMatrix[r][c], r == c ? 1.0f : 0.0f) << r << c;
    ASSERT_EQ(data.lobeCount, 2);
    EXPECT_EQ(data.lobes[1].weight, 0.3f);
    EXPECT_EQ(data.lobes[1].roughness, 0.4f);
    EXPECT_EQ(data.lobes[1].f0, 0.05f);

    // The lower-case key applies, the one with a trailing blank does not; the other preset
    // is not read and entries of other names stay.
    EXPECT_EQ(data.btf.roughScale, 2.0f);
    EXPECT_EQ(base.flakeScale, 1.0f);
    EXPECT_EQ(base.brdfScale, 1.0f);
    EXPECT_EQ(std::get<std::vector<float>>(data.parameterMap.at("Three")), (std::vector<float>{1, 2, 3}));
    // The name is kept in the map exactly as written, trailing blank included, even though it sets
    // no scale.
    EXPECT_EQ(std::get<float>(data.parameterMap.at("Flake_Scale ")), 0.5f);
    EXPECT_EQ(std::get<int>(data.parameterMap.at("Kept")), 4);
    EXPECT_EQ(data.parameterMap.count("BRDF_Scale"), 0u);

    // Prepared for decoding: views, statistics and a grid over the five lights.
    EXPECT_EQ(data.btf.patches.size(), 3u);
    EXPECT_EQ(data.btf.patchStats.size(), 3u);
    EXPECT_EQ(data.btf.viewPolarAngles.size(), 2u);
    // The number of lines equals the resolution that read() asked for.
    EXPECT_EQ(data.btf.lightLut.lines.size(), 32u);
    EXPECT_GT(base.lightSpacing, 0.0f);
}

TEST_F(LegacyCarPaintAxF, FileVariantsAndRefusals) {
    struct Row {
        const char* name;
        // Runs on the freshly created, still writable file, where all node pointers of the fixture
        // are valid.
        std::function<void(LegacyCarPaintAxF&)> change;
        std::string error;  // "" when reading succeeds
        std::function<void(const CarPaintData&)> check;
    };
    // For rows that expect an error, whose check is never called.
    const auto none = [](const CarPaintData&) {};
    const Row rows[] = {
        {"no BinderIOR", [](LegacyCarPaintAxF& t) { t.filter->removeDataset("BinderIOR"); }, "",
         [](const CarPaintData& d) { EXPECT_EQ(d.binderIOR, 1.0f); }},
        {"compression",
         [](LegacyCarPaintAxF& t) {
             const std::uint8_t yes = 1;
             t.filter->writeBooleanDataset("UseSolidAngleCompression", &yes, 0, nullptr);
         },
         "", [](const CarPaintData& d) { EXPECT_EQ(d.brdfModel, 1); }},
        {"CpaEllens over compression",
         [](LegacyCarPaintAxF& t) {
             const std::uint8_t yes = 1;
             t.filter->writeBooleanDataset("UseSolidAngleCompression", &yes, 0, nullptr);
             // Both settings are present here, so the row shows which one wins.
             t.paint->writeStringDataset("BrdfModel", std::string("CpaEllens"));
         },
         "", [](const CarPaintData& d) { EXPECT_EQ(d.brdfModel, 2); }},
        {"half table",
         [](LegacyCarPaintAxF& t) {
             // The bits of a half are written as they are. 0.75 is exact in half precision, so the
             // six floats read back can be compared for equality.
             std::vector<std::uint16_t> bits(2 * 1 * 1 * 3, Imath::half(0.75f).bits());
             const std::uint64_t extents[4] = {2, 1, 1, 3};
             t.table->writeHalfDataset("Data", bits.data(), 4, extents);
         },
         "",
         [](const CarPaintData& d) {
             EXPECT_EQ(d.brdf.colors, std::vector<float>(6, 0.75f));
             EXPECT_EQ(d.brdf.strideThetaH, 1);
         }},
        {"no Type", [](LegacyCarPaintAxF& t) { t.table->removeDataset("Type"); }, "Incompatible TabulatedBrdf Node", none},
        {"Type ThetaFI",
         [](LegacyCarPaintAxF& t) {
             t.table->setType(ov::SmartEnum<brdf::EFlakesParametrizationBase>(std::wstring(L"ThetaFI")));
         },
         "Incompatible TabulatedBrdf Node", none},
        {"no table", [](LegacyCarPaintAxF& t) { axf::removeNode(t.table); }, "Incompatible TabulatedBrdf Node", none},
        {"table of three extents", [](LegacyCarPaintAxF& t) { t.writeTable({2, 3, 12}); }, "Corrupt TabulatedBrdf Node", none},
        {"no diffuse value", [](LegacyCarPaintAxF& t) { t.diffuse->removeDataset("Data"); },
         "Diffuse color could not be read.", none},
        {"diffuse of three values",
         [](LegacyCarPaintAxF& t) {
             const float rgb[3] = {0.1f, 0.2f, 0.3f};
             const std::uint64_t n = 3;
             t.diffuse->writeFloatDataset("Data", rgb, 1, &n);
         },
         "Diffuse color could not be read.", none},
        {"a lobe of two values",
         [](LegacyCarPaintAxF& t) {
             // addLobe stores a complete lobe first; the write below then replaces its values with
             // only two.
             axf::AxFUniformNode* lobe = t.paint->addLobe(0.1f, 0.1f, 0.1f, false);
             const float two[2] = {0.1f, 0.2f};
             const std::uint64_t n = 2;
             lobe->writeFloatDataset("Data", two, 1, &n);
         },
         "Corrupt SVBRDF Node", none},
        {"2 x 2 preset value",
         [](LegacyCarPaintAxF& t) {
             // Scalars and lists are accepted as preset values, so it is the second dimension that
             // is refused here.
             const float square[4] = {1, 2, 3, 4};
             const std::uint64_t extent[2] = {2, 2};
             t.preset->writeDataset("Square", square, H5T_NATIVE_FLOAT, 4, 2, extent, nullptr);
         },
         "CarpaintBase: property not supported yet", none},
        {"text preset value", [](LegacyCarPaintAxF& t) { t.preset->writeStringDataset("Text", std::string("x")); },
         "CarpaintBase: scalar type not supported yet", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new file, so no change carries over to the next. The order
        // matters: change the file through the fixture's pointers, then reopen it read-only.
        create(smallFlakes(), false);
        row.change(*this);
        reopen(true);
        EXPECT_EQ(readError(), row.error);
        if (row.error.empty()) {
            // readError() threw its data away, so the values to check are read a second time.
            CarPaintBase base;
            CarPaintData data;
            read(base, data);
            row.check(data);
        }
    }
}

TEST_F(LegacyCarPaintAxF, SixLobesAreRefusedBeforeAnyIsRead) {
    // create() has already added two lobes, so these make six.
    for (int i = 0; i < 4; ++i) paint->addLobe(0.1f, 0.1f, 0.1f, false);
    reopen(true);
    CarPaintBase base;
    CarPaintData data;
    try {
        read(base, data);
        ADD_FAILURE() << "six lobes were read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Corrupt SVBRDF Node");
    }
    // The first lobe in the file has weight 0.5. A weight still at zero shows that the count was
    // checked before any lobe was copied.
    EXPECT_EQ(data.lobeCount, 0);
    EXPECT_EQ(data.lobes[0].weight, 0.0f);
}

TEST_F(LegacyCarPaintAxF, AnIntegerHueRotationIsNoFloat) {
    const std::int32_t hue = 5;
    preset->writeDataset("Hue_Rot", &hue, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    reopen(true);
    CarPaintBase base;
    CarPaintData data;
    // This exception does not derive from std::runtime_error, so readError() would not catch it.
    // The entry is already in the map when the read as a float fails, which the next check relies
    // on.
    EXPECT_THROW(read(base, data), std::bad_variant_access);
    EXPECT_EQ(std::get<int>(data.parameterMap.at("Hue_Rot")), 5);
}

// Extents the file's storage cannot back: datasets declared but never written.
TEST_F(LegacyCarPaintAxF, TableExtentsBeyondTheStoreOrTheGridFields) {
    // The path is taken while the node still exists, since closing the file ends the table's life.
    const std::string tablePath = table->getPath() + "/Data";
    file.reset();
    struct Row {
        const char* name;
        // The first product is 2^120, which wraps to 0 in 64 bits. The second is 3 x 10^9 floats,
        // or 12 GB. The last two begin with 0 and so hold no values at all, which leaves only the
        // field widths to refuse them: a stride of 2^16 x 2^16 = 2^32, and 2^31 channels, one more
        // than a signed 32-bit integer holds.
        std::vector<std::uint64_t> extents;
    } rows[] = {
        {"product beyond 64 bits", {1u << 30, 1u << 30, 1u << 30, 1u << 30}},
        {"more than the file holds", {1000, 1000, 1000, 3}},
        {"stride beyond 32 bits", {0, 1u << 16, 1u << 16, 3}},
        {"an extent beyond 32 bits", {0, 1, 1, 1ull << 31}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            const hid_t id = H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            ASSERT_GE(id, 0);
            // The table from create() is unlinked first, because a dataset cannot be created under
            // a name that is taken.
            H5Ldelete(id, tablePath.c_str(), H5P_DEFAULT);
            std::vector<hsize_t> dims(row.extents.begin(), row.extents.end()), chunk(4, 1);
            const hid_t space = H5Screate_simple(4, dims.data(), nullptr);
            const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
            // Chunks get space only when they are written, so the huge extents cost next to
            // nothing on disk. The empty tables keep the default layout.
            if (row.extents[0] != 0) H5Pset_chunk(plist, 4, chunk.data());
            const hid_t set = H5Dcreate2(id, tablePath.c_str(), H5T_IEEE_F32LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
            // EXPECT and not ASSERT, so that the handles below are closed even when the creation
            // fails.
            EXPECT_GE(set, 0);
            // Every handle has to go before the file's own. By default HDF5 keeps a file open
            // while objects in it are open, and the reopen below would then meet it.
            H5Dclose(set);
            H5Pclose(plist);
            H5Sclose(space);
            H5Fclose(id);
        }
        reopen(true);
        EXPECT_EQ(readError(), "Corrupt TabulatedBrdf Node");
        // The next row opens the file for writing through HDF5 itself, which fails while this
        // read-only handle exists.
        file.reset();
    }
}

TEST_F(LegacyCarPaintAxF, TheGridIsStoredInAWritableFileAndReadOnTheNextLoad) {
    // Writable, and with the collection that SetUp created: the two conditions for storing the
    // grid.
    reopen(false);
    CarPaintBase base;
    CarPaintData first;
    read(base, first, 32);
    // visit() returns the first result that is not None, here the path of the grid group. Lines
    // hold three numbers each and samples two, so the divisions give 32 lines for the resolution
    // and 5 samples for the lights.
    EXPECT_EQ(python("g = f[f.visit(lambda n: n if n.endswith('FlakesLightInterp') else None)]\n"
                     "t = g.attrs['axf.type']\n"
                     "print(t.decode() if hasattr(t, 'decode') else t, g['Lines'].size // 3, g['Samples'].size // 2, "
                     "g['Indices'].size == g['Weights'].size > 0)"),
              "com.orvane.HemisphereLUT 32 5 True\n");

    // A grid asked at another resolution is not built again: the stored one is read.
    reopen(false);
    CarPaintData second;
    read(base, second, 64);
    EXPECT_EQ(second.btf.lightLut.resolution, 32);
    // Stops the test when the sizes differ, since the loop indexes both lists by the first one's
    // size.
    ASSERT_EQ(second.btf.lightLut.entries.size(), first.btf.lightLut.entries.size());
    for (std::size_t i = 0; i < first.btf.lightLut.entries.size(); ++i) {
        EXPECT_EQ(second.btf.lightLut.entries[i].indices, first.btf.lightLut.entries[i].indices);
        EXPECT_EQ(second.btf.lightLut.entries[i].weights, first.btf.lightLut.entries[i].weights);
    }
}

TEST_F(LegacyCarPaintAxF, AReadOnlyFileOrOneWithoutGridCollectionStaysAsItWas) {
    const std::string before = h5dump();
    reopen(true);
    CarPaintBase base;
    CarPaintData data;
    read(base, data);
    // The grid is still built for use in memory; only the storing is left out.
    EXPECT_EQ(data.btf.lightLut.lines.size(), 32u);
    EXPECT_EQ(h5dump(), before);
    // The text from before the read has no grid, and the dump afterwards equals it, so none was
    // added.
    EXPECT_EQ(before.find("FlakesLightInterp"), std::string::npos);

    create(smallFlakes(), false);
    reopen(false);
    read(base, data);
    // visit() gives None when no name matches, so neither the grid nor the collection was created
    // by reading.
    EXPECT_EQ(python("print(f.visit(lambda n: n if 'HemisphereLUT' in n or 'FlakesLightInterp' in n else None))"), "None\n");
}

TEST_F(LegacyCarPaintAxF, ASingleZeroTexelHasNoLightSpacing) {
    create(zeroTexel(), true);
    reopen(true);
    CarPaintBase base;
    CarPaintData data;
    read(base, data);
    EXPECT_TRUE(data.btf.isEmpty());
    // With no lights there is no distance between neighbours to measure, and the spacing stays at
    // zero.
    EXPECT_EQ(base.lightSpacing, 0.0f);
}

// A grid built for one representation's lights is not carried into the next one read.
TEST_F(LegacyCarPaintAxF, AnotherRepresentationGetsItsOwnGrid) {
    CarPaintBTF fewer = smallFlakes();
    fewer.lights2D = {{0.5f, 0.5f}, {0.9f, 0.5f}, {0.5f, 0.9f}, {0.1f, 0.5f}};
    utils::pointsToDirections(fewer.lights2D, 1, fewer.lights);
    // Four lights now, so 2 x 4 x 4 = 32 indices, all naming patch 0.
    std::vector<std::uint32_t> indices(2 * 4 * 4, 0);
    fewer.setPatches(fewer.patches, indices);
    create(fewer, false);
    reopen(true);
    CarPaintBase base;
    // The reference: the same four lights read into fresh data, with no earlier grid that could
    // leak in.
    CarPaintData alone;
    read(base, alone);

    create(smallFlakes(), false);
    reopen(true);
    // Reads five lights and then four into the same object. A grid kept from the first read would
    // show five samples in the check below.
    CarPaintData reused;
    read(base, reused);
    create(fewer, false);
    reopen(true);
    read(base, reused);
    ASSERT_EQ(reused.btf.lightLut.samples.size(), 4u);
    ASSERT_EQ(reused.btf.lightLut.entries.size(), alone.btf.lightLut.entries.size());
    for (std::size_t i = 0; i < alone.btf.lightLut.entries.size(); ++i)
        EXPECT_EQ(reused.btf.lightLut.entries[i].indices, alone.btf.lightLut.entries[i].indices);
}

// The AxF fuzz seeds (axf/fuzz/seeds/legacy_carpaint*.axf): run with OV_WRITE_SEEDS naming the
// folder. One file builds its light grid on reading, the other has it stored.
TEST_F(LegacyCarPaintAxF, DISABLED_WriteFuzzSeeds) {
    // GoogleTest leaves out tests with the DISABLED_ prefix unless it is told to run them, so
    // ordinary runs write no seeds.
    const char* seeds = std::getenv("OV_WRITE_SEEDS");
    ASSERT_NE(seeds, nullptr);
    paint->writeStringDataset("BrdfModel", std::string("CpaEllens"));
    file.reset();
    const auto copyTo = [&](const char* name) {
        std::filesystem::copy_file(path(), std::filesystem::path(seeds) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    // Copied before the file is read in writable mode, because that read adds the grid to it.
    copyTo("legacy_carpaint.axf");
    reopen(false);
    CarPaintBase base;
    CarPaintData data;
    read(base, data, 32);
    // Closing writes the stored grid out, so the copy below contains it.
    file.reset();
    copyTo("legacy_carpaint_light_grid.axf");
}

}  // namespace
}  // namespace KORVELT::carpaint
