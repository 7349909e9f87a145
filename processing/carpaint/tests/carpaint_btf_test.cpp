// The flakes BTF: how the encoder sizes it, its slices, the neutral form, and its AxF form
// written and read back from nodes and items, the older rank-5 form and damaged files.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>
#include <vector>

#include "axf/resource/representation_item.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::cpa2 {
namespace btf_test {

// A one-layer image, because setSlice replaces a single depth layer of a patch. Width, height and
// channels must equal those of the target patch, or the call throws.
ov::Image<Imath::half> sliceOf(std::uint64_t w, std::uint64_t h, std::uint64_t c, float value) {
    ov::Image<Imath::half> slice(ov::ImageDimensions(w, h, 1, c));
    slice.fill(Imath::half(value));
    return slice;
}

// Reads one value by its flat position. The slices of a row lie one after another in one depth
// image, each width * height * channels values long. In a 2 x 3 patch of 3 channels, slice 1 and
// index 17 give 1 * 18 + 17 = 35, the last value of a patch two slices deep.
float at(const CarpaintBTF& btf, std::uint64_t row, std::uint64_t slice, std::uint64_t index) {
    const ov::Image<Imath::half>& patch = btf.patches.at(row);
    return static_cast<float>(patch.data()[slice * patch.getWidth() * patch.getHeight() * patch.getChannels() + index]);
}

TEST(CarpaintBTF, InitializeClampsCountsAndLogs) {
    (void)utils::globalLogger();
    utils::test::LogCapture log(L"");
    struct Row {
        std::uint64_t nF, nI, mF, mI;
        std::uint64_t numThetaI, maxThetaF, maxThetaI;
    };
    // The first row passes through unchanged. In the last row the limits fall from 6 and 5 to 4,
    // yet five patches of depth 6 are allocated, so the patch count can be larger than maxThetaI.
    const Row rows[] = {
        {8, 4, 3, 2, 4, 3, 2},
        {8, 16, 3, 2, 8, 3, 2},    // nI above nF: numThetaI becomes nF
        {4, 4, 6, 5, 4, 4, 4},     // mF and mI above the steps: clamped, patches still sized as passed
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.nF << " " << row.nI << " " << row.mF << " " << row.mI);
        CarpaintBTF btf;
        btf.initialize(6, 4, 2.0f, row.nF, row.nI, row.mF, row.mI, axf::resource::ColorSpec::sRgbE());
        EXPECT_EQ(btf.numThetaF, row.nF);
        EXPECT_EQ(btf.numThetaI, row.numThetaI);
        EXPECT_EQ(btf.maxThetaF, row.maxThetaF);
        EXPECT_EQ(btf.maxThetaI, row.maxThetaI);
        // The extent is the pixel count divided by the resolution argument of 2.0: 6 / 2 = 3 and 4
        // / 2 = 2.
        EXPECT_EQ(btf.widthMM, 3.0f);
        EXPECT_EQ(btf.heightMM, 2.0f);
        ASSERT_EQ(btf.patches.size(), row.mI);
        EXPECT_EQ(btf.patches[0].getDimensions(), ov::ImageDimensions(6, 4, row.mF, 3));
        // The first value of the very last slice, addressed with the counts as passed, shows that
        // a fresh BTF reads as zero there. The write tests rely on this, since zero slices count
        // as empty.
        EXPECT_EQ(at(btf, row.mI - 1, row.mF - 1, 0), 0.0f);
    }
    // The line reports the limits as passed, 6 and 5, although the fields hold 4 and 4 by then.
    // The space before the comma is part of the expected text.
    EXPECT_TRUE(log.has(L"info", L"Initialized cpa2::CarpaintBTF (Width: 6, Height: 4, NumThetaF: 4, NumThetaI: 4, "
                                 L"MaxThetaF: 6 , MaxThetaI: 5)"))
        << log.dump();
}

TEST(CarpaintBTF, SlicesAndNeutralForm) {
    CarpaintBTF btf;
    btf.initialize(2, 3, 1.0f, 4, 4, 2, 2, axf::resource::ColorSpec::sRgbE());
    // setSlice takes the slice first and the patch second, the reverse of at(), which takes the
    // patch row first.
    btf.patches.setSlice(1, 1, sliceOf(2, 3, 3, 0.5f));
    EXPECT_EQ(at(btf, 1, 1, 17), 0.5f);
    EXPECT_EQ(at(btf, 1, 0, 17), 0.0f);
    struct Row {
        std::uint64_t slice, patch, w, h, c;
        const char* message;
    };
    // With two patches of two slices, index 2 is the first one out of range in either position.
    // The 3 x 2 image holds the same 18 values as the 2 x 3 patch, so the check has to compare the
    // extents and not just the total size.
    const Row rows[] = {
        {2, 0, 2, 3, 3, "Out of bounds of image array"},
        {0, 2, 2, 3, 3, "Out of bounds of image array"},
        {0, 0, 3, 2, 3, "Incompatible slice size"},
        {0, 0, 2, 3, 1, "Incompatible slice size"},
    };
    for (const Row& row : rows) {
        try {
            btf.patches.setSlice(row.slice, row.patch, sliceOf(row.w, row.h, row.c, 1.0f));
            ADD_FAILURE() << row.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }

    // Set by hand so that the later check can show that makeEmpty leaves the origin alone.
    btf.textureOrigin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    // The argument is the channel count. What remains is a single zero patch of 1 x 1 with one
    // slice, which still counts as data; only clear() makes holdsData() false.
    btf.makeEmpty(3);
    ASSERT_EQ(btf.patches.size(), 1u);
    EXPECT_EQ(btf.patches[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
    EXPECT_EQ(at(btf, 0, 0, 2), 0.0f);
    // A sum of 4 is what the four counts give when each is 1, the smallest consistent form.
    EXPECT_EQ(btf.numThetaF + btf.numThetaI + btf.maxThetaF + btf.maxThetaI, 4u);
    EXPECT_EQ(btf.widthMM, 1.0f);
    EXPECT_EQ(btf.heightMM, 1.0f);
    EXPECT_EQ(btf.textureOrigin, axf::EImageOriginBase::BOTTOM_LEFT) << "the origin stays";
    EXPECT_TRUE(btf.holdsData());
    btf.clear();
    EXPECT_FALSE(btf.holdsData());
    EXPECT_TRUE(btf.colorSpec) << "the colour spec stays";
}

class FlakesFile : public test::CarPaintFile {
protected:
    axf::AxFFlakesBtfNode* makeNode() {
        return material->getRepresentationsNode(true)->appendChild<axf::AxFFlakesBtfNode>();
    }
    // The cast gives null when the representation at this index is of another type.
    axf::AxFFlakesBtfNode* node(int index) { return dynamic_cast<axf::AxFFlakesBtfNode*>(representation(index)); }
    // The table comes back flat, row after row: for 2 rows of 3 slices, entry 4 is row 1, slice 1.
    // The vector takes its size from the stored dataset, so a comparison with the expected vector
    // also checks the number of entries.
    std::vector<std::int32_t> table(axf::AxFBaseNode* flakes) {
        std::vector<std::int32_t> out(flakes->getDatasetSize("PatchesLookupTable"));
        EXPECT_TRUE(axf::readInt32Array(flakes, "PatchesLookupTable", out.data(), out.size()));
        return out;
    }
    // The item the resource model reads for the node.
    static std::unique_ptr<axf::resource::AxFRepresentationItem> itemOf(axf::AxFFlakesBtfNode* flakes) {
        return std::make_unique<axf::resource::AxFRepresentationItem>(flakes, nullptr);
    }
};

TEST_F(FlakesFile, RoundTripWithEmptySlicesAndNumbering) {
    CarpaintBTF btf;
    test::fillFlakes(btf, 2, 3);
    // Row 0: slice 1 empty, slice 2 not; row 1 numbers on after row 0.
    btf.patches.setSlice(1, 0, sliceOf(2, 3, 3, 0.0f));
    btf.textureOrigin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    axf::AxFFlakesBtfNode* flakes = makeNode();
    btf.writeToAxF(flakes, nullptr, true);
    // An empty slice is stored as -1 and uses up no patch number. Row 0 therefore holds 0, -1, 1
    // and row 1 goes on with 2, 3, 4, which makes five locations for six slices.
    EXPECT_EQ(table(flakes), (std::vector<std::int32_t>{0, -1, 1, 2, 3, 4}));
    std::vector<std::string> locations;
    getFlakesLookup(flakes, false)->getResourceLocations(locations);
    ASSERT_EQ(locations.size(), 5u);
    EXPECT_EQ(locations[4], "DodAzuze2/Flakes/Patch4");

    // The node reader and the item reader are separate ways into the same data and have to agree
    // on every value below.
    for (const bool fromItem : {false, true}) {
        SCOPED_TRACE(fromItem ? "item" : "node");
        CarpaintBTF read;
        if (fromItem)
            read.readFromItem(itemOf(flakes).get());
        else
            read.readFromAxF(flakes, nullptr);
        EXPECT_EQ(read.maxThetaI, 2u);
        // The column count comes back as 3 even though row 0 is read with only one slice, so a
        // patch can be shallower than maxThetaF. Code that walks the slices has to go by the depth
        // of each patch.
        EXPECT_EQ(read.maxThetaF, 3u);
        EXPECT_EQ(read.numThetaF, 8u);
        EXPECT_EQ(read.numThetaI, 8u);
        EXPECT_FLOAT_EQ(read.widthMM, 0.2f);
        EXPECT_FLOAT_EQ(read.heightMM, 0.3f);
        EXPECT_EQ(read.textureOrigin, axf::EImageOriginBase::BOTTOM_LEFT);
        ASSERT_EQ(read.patches.size(), 2u);
        EXPECT_EQ(read.patches[0].getDimensions(), ov::ImageDimensions(2, 3, 1, 3)) << "the row ends at its -1";
        EXPECT_EQ(read.patches[1].getDimensions(), ov::ImageDimensions(2, 3, 3, 3));
        // Row 1 has no empty slice, so all 3 slices of 2 * 3 * 3 = 18 values must come back. Of
        // row 0 only slice 0 can be compared: its third slice was written as patch 1 but lies
        // behind the -1.
        for (std::uint64_t c = 0; c < 3; ++c)
            for (std::uint64_t i = 0; i < 18; ++i) ASSERT_EQ(at(read, 1, c, i), at(btf, 1, c, i)) << c << " " << i;
        EXPECT_EQ(at(read, 0, 0, 5), at(btf, 0, 0, 5));
    }
    // Looks at the stored table with a dump of the file, independently of the readers. Coordinates
    // (0,0) at the start show a table of rank 2.
    const std::string dumped = dump("-d '" + flakes->getPath() + "/PatchesLookupTable'");
    EXPECT_NE(dumped.find("(0,0): 0, -1, 1,"), std::string::npos) << dumped;
}

TEST_F(FlakesFile, AllSlicesEmpty) {
    CarpaintBTF btf;
    btf.initialize(2, 2, 1.0f, 4, 4, 2, 2, axf::resource::ColorSpec::sRgbE());
    axf::AxFFlakesBtfNode* flakes = makeNode();
    btf.writeToAxF(flakes, nullptr, true);
    // initialize leaves zero slices, so a table of 2 x 2 becomes four times -1. The lookup node is
    // still created, only without locations.
    EXPECT_EQ(table(flakes), (std::vector<std::int32_t>(4, -1)));
    axf::AxFResourceLookupOperatorNode* lookup = getFlakesLookup(flakes, false);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->getResourceLocationCount(), 0u);
    EXPECT_EQ(material->findResourcesNode(), nullptr) << "no shared properties";
    // Both readers take that form as no flakes, whatever counts the file gives.
    for (const bool fromItem : {false, true}) {
        SCOPED_TRACE(fromItem ? "item" : "node");
        CarpaintBTF read;
        // The target holds data beforehand, so the checks also show that reading the empty form
        // clears what was there instead of leaving it.
        read.initialize(1, 1, 1.0f, 2, 2, 1, 1, axf::resource::ColorSpec::sRgbE());
        if (fromItem)
            read.readFromItem(itemOf(flakes).get());
        else
            read.readFromAxF(flakes, nullptr);
        EXPECT_FALSE(read.holdsData());
        EXPECT_TRUE(read.patches.empty());
        EXPECT_EQ(read.numThetaF + read.numThetaI + read.maxThetaF + read.maxThetaI, 0u);
    }
    // A table that names a patch the lookup does not hold stays refused.
    const std::int32_t named[4] = {0, -1, -1, -1};
    flakes->setPatchesLookupTable(named, 2, 2);
    CarpaintBTF read;
    EXPECT_THROW(read.readFromAxF(flakes, nullptr), std::runtime_error);
    EXPECT_THROW(read.readFromItem(itemOf(flakes).get()), std::runtime_error);
    try {
        // Writing to a null node throws, whereas reading from a null node or item just leaves the
        // BTF empty.
        btf.writeToAxF(nullptr, nullptr, true);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No valid AxFFlakesBtfNode given");
    }
}

TEST_F(FlakesFile, TypesAndThetaCounts) {
    CarpaintBTF btf;
    test::fillFlakes(btf, 1, 8);
    axf::AxFFlakesBtfNode* flakes = makeNode();
    btf.writeToAxF(flakes, nullptr, true);
    // With the count gone the reader has to derive it from the table: 8 columns give 2 * 8 = 16.
    flakes->removeDataset("NumThetaF");
    struct Row {
        const wchar_t* type;  // null: no "Type"
        bool accepted;
    };
    // The type is compared without regard to case, and a missing "Type" is accepted as well. The
    // rows share one node, so each row replaces or removes what the previous one left.
    const Row rows[] = {{nullptr, true}, {L"ThetaFI", true}, {L"thetaFI", true}, {L"THETAFI", true},
                        {L"", false}, {L"HalfDiffIsotropicNonreciprocal", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type != nullptr ? row.type : L"(none)");
        if (row.type == nullptr)
            flakes->removeDataset("Type");
        else
            flakes->writeWStringDataset("Type", row.type);
        CarpaintBTF read;
        try {
            read.readFromAxF(flakes, nullptr);
            EXPECT_TRUE(row.accepted);
            EXPECT_EQ(read.numThetaF, 16u) << "absent: twice the columns";
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(row.accepted);
            EXPECT_STREQ(e.what(), "Only ThetaFI type supported");
        }
    }
    CarpaintBTF none;
    none.readFromAxF(nullptr, nullptr);
    none.readFromItem(nullptr);
    EXPECT_EQ(none.numThetaF + none.numThetaI + none.maxThetaF + none.maxThetaI, 0u);
    EXPECT_TRUE(none.patches.empty());
}

TEST_F(FlakesFile, OlderRankFiveForm) {
    // Written as another program would: halves in one dataset, slice 1 of row 0 empty.
    axf::AxFFlakesBtfNode* flakes = makeNode();
    // Two rows of three slices; the last three extents make 1 * 2 * 1 = 2 values per slice. Slice
    // s of row r thus starts at r * 6 + s * 2, which puts row 1, slice 1 at index 8.
    const std::uint64_t dims[5] = {2, 3, 1, 2, 1};
    std::vector<std::uint16_t> bits(12, 0);
    // Emptiness has to be decided on the stored halves: a NaN and the smallest denormal both
    // differ from zero and must keep their slices.
    const std::uint16_t one = 0x3C00, nan = 0x7E00, tiny = 0x0001;
    bits[0] = one;                   // row 0 slice 0
    bits[4] = one;                   // row 0 slice 2 (after the empty one)
    bits[6] = nan;                   // row 1 slice 0: a NaN is not empty
    bits[8] = tiny;                  // row 1 slice 1: a denormal is not empty
    bits[11] = one;                  // row 1 slice 2
    // The path is copied before the file is closed, because the node belongs to the open file.
    // After reopening, the node is fetched again with node(0) instead of using the old pointer.
    const std::string at = flakes->getPath();
    file.reset();
    {
        // Turns off HDF5's automatic printing of errors on the default error stack; failing calls
        // still return their error codes.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        test::H5File h5(path());
        h5.writeUInt16(at + "/Data", dims, 5, bits.data());
        h5.writeFloat(at + "/WidthMM", 4.0f);
        h5.writeFloat(at + "/HeightMM", 5.0f);
    }
    open(false);
    CarpaintBTF read;
    read.readFromAxF(node(0), nullptr);
    EXPECT_EQ(read.maxThetaI, 2u);
    EXPECT_EQ(read.maxThetaF, 3u);
    ASSERT_EQ(read.patches.size(), 2u);
    // Row 0 ends at its empty slice 1, as in the newer form, so the value at bits[4] is not read
    // back.
    EXPECT_EQ(read.patches[0].getDepth(), 1u);
    EXPECT_EQ(read.patches[1].getDepth(), 3u);
    // The bits are compared because a NaN never equals itself as a float. Index 2 is the start of
    // slice 1, at two values per slice.
    EXPECT_EQ(read.patches[1].data()[0].bits(), nan);
    EXPECT_EQ(read.patches[1].data()[2].bits(), tiny);
    EXPECT_EQ(read.widthMM, 4.0f);
    EXPECT_EQ(read.heightMM, 5.0f);
    // The file has no NumThetaF, so it is twice the 3 columns.
    EXPECT_EQ(read.numThetaF, 6u);
}

TEST_F(FlakesFile, DamagedFilesAreRefused) {
    struct Row {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers. Each one damages
        // a file that was written correctly just before.
        void (*damage)(axf::AxFFlakesBtfNode* flakes);
        const char* message;
    };
    // A missing or malformed lookup table: the DodAzuze2 readers' test of both readers.
    const Row rows[] = {
        {"entry beyond the locations",
         [](axf::AxFFlakesBtfNode* f) {
             // Only entry 7 is wrong; the table keeps its 2 x 2 extent, so the reader gets as far
             // as looking up the patch.
             const std::int32_t values[4] = {0, 7, 2, 3};
             f->setPatchesLookupTable(values, 2, 2);
         },
         "Missing patch data!"},
        {"patch of another extent",
         [](axf::AxFFlakesBtfNode* f) {
             const std::uint16_t values[4] = {};
             const std::uint64_t extent[3] = {2, 2, 1};
             getDataNodeAt(getFlakesLookup(f, false), 3)->writeHalfDataset("Data", values, 3, extent);
         },
         "Unexpected dimensions of data property"},
        {"first patch of rank 2",
         [](axf::AxFFlakesBtfNode* f) {
             const std::uint16_t values[4] = {};
             const std::uint64_t extent[2] = {2, 2};
             getDataNodeAt(getFlakesLookup(f, false), 0)->writeHalfDataset("Data", values, 2, extent);
         },
         "Unexpected dimensions of data property"},
        {"first location unresolved",
         [](axf::AxFFlakesBtfNode* f) {
             getFlakesLookup(f, false)->writeStringArray("ResourceLocations", std::vector<std::string>{"nowhere"});
         },
         "Patch not found!"},
        {"huge table extent",
         [](axf::AxFFlakesBtfNode* f) {
             // One row naming a large patch 0 many times would make far more than the file holds.
             const std::vector<std::uint16_t> patch(256 * 256 * 3, 0x3C00);
             // One patch is 256 * 256 * 3 = 196608 halves, or 393216 bytes. Named 20000 times it
             // would expand to about 7.9 GB, so the reader must refuse the table before it
             // allocates the row.
             const std::uint64_t extent[3] = {256, 256, 3};
             getDataNodeAt(getFlakesLookup(f, false), 0)->writeHalfDataset("Data", patch.data(), 3, extent);
             const std::vector<std::int32_t> values(20000, 0);
             f->setPatchesLookupTable(values.data(), 1, values.size());
         },
         "Unexpected dimensions of data property"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The damage is written into the file, so each case starts with a new one.
        fresh();
        CarpaintBTF btf;
        test::fillFlakes(btf);
        axf::AxFFlakesBtfNode* flakes = makeNode();
        btf.writeToAxF(flakes, nullptr, true);
        row.damage(flakes);
        CarpaintBTF read;
        try {
            read.readFromAxF(flakes, nullptr);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST_F(FlakesFile, ItemRefusals) {
    CarpaintBTF btf;
    test::fillFlakes(btf);
    axf::AxFFlakesBtfNode* flakes = makeNode();
    btf.writeToAxF(flakes, nullptr, true);
    struct Row {
        const char* name;
        void (*change)(axf::resource::AxFRepresentationItem& item);
        const char* message;
    };
    // A null message marks a change that must still be accepted. The changes are made to the
    // item's parameters and resources, after the node has been read into it.
    const Row rows[] = {
        {"type of other case",
         [](axf::resource::AxFRepresentationItem& i) { i.setParameter<std::wstring>("Type", L"thetafi"); }, nullptr},
        {"other type",
         [](axf::resource::AxFRepresentationItem& i) { i.setParameter<std::wstring>("Type", L"HalfDiffIsotropicNonreciprocal"); },
         "Only ThetaFI type supported"},
        {"no flakes resource",
         [](axf::resource::AxFRepresentationItem& i) { i.removeResourceItem(axf::FlakesData); }, "Flakes not found!"},
        {"entry beyond the pieces",
         [](axf::resource::AxFRepresentationItem& i) {
             i.setParameter<std::vector<std::int32_t>>("PatchesLookupTable", {0, 1, 2, 9});
         },
         "Missing patch data!"},
        {"table shorter than its counts",
         [](axf::resource::AxFRepresentationItem& i) {
             // Two values against counts of 2 x 2 = 4: the length has to be checked before the
             // table is indexed.
             i.setParameter<std::vector<std::int32_t>>("PatchesLookupTable", {0, 1});
         },
         "Missing or malformed flakes lookup table \"PatchesLookupTable\" (int32, rank 2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = itemOf(flakes);
        row.change(*item);
        CarpaintBTF read;
        try {
            read.readFromItem(item.get());
            // Reached only when reading succeeded, which is right just for the row without a
            // message.
            EXPECT_EQ(row.message, nullptr);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(row.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

}  // namespace btf_test
}  // namespace KORVELT::cpa2
