// Reading DodAzuze2 back: both readers on our own files (also read-only, beside a first-
// generation car paint, with swapped operands), every refusal on a written file changed on
// purpose, and the decoder loading with its transforms and neutral flakes.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "axf/nodes/required_version.h"
#include "axf/resource/representation_item.h"
#include "libs/color/color_transform.h"
#include "processing/carpaint/carpaint_base.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/utils/progress.h"

namespace KORVELT::cpa2 {
namespace readers_test {

// Keeps every fraction it is given, in call order, so that a test can look at the last one. It
// reports no cancellation, so a read that asks it runs on to its end.
class RecordingListener : public utils::ProgressListener {
public:
    // Stays empty until setProgress is called, so check that it has entries before using back().
    std::vector<double> reported;
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(1, 0); }
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { reported.push_back(fraction); }
    void setActionText(const std::wstring&) override {}
};

using Item = axf::resource::AxFRepresentationItem;

// Builds a new item at each call. ItemReaderRefusals can therefore change an item's parameters
// without disturbing other items made from the same node.
std::shared_ptr<Item> itemOf(axf::AxFRepresentationNode* node) { return std::make_shared<Item>(node, nullptr); }

// Compares with exact equality, no tolerance, because the values are stored and read back
// unchanged. Of the flakes only the patch count and maxThetaF are checked here; a test that cares
// about the patch values has to compare them itself. An ASSERT that fails here leaves this helper,
// not the test that called it.
void expectSameRecord(const CarPaintData& read, const CarPaintData& written) {
    EXPECT_EQ(read.model, written.model);
    EXPECT_EQ(read.numLobes, written.numLobes);
    EXPECT_EQ(read.diffuse, written.diffuse);
    for (int i = 0; i < written.numLobes; ++i) {
        EXPECT_EQ(read.lobes[i].amount, written.lobes[i].amount) << i;
        EXPECT_EQ(read.lobes[i].roughness, written.lobes[i].roughness) << i;
        EXPECT_EQ(read.lobes[i].f0, written.lobes[i].f0) << i;
    }
    // Has to stop the helper on a mismatch: the loop below indexes the read table by the written
    // table's value count.
    ASSERT_EQ(read.colorTable.getDimensions(), written.colorTable.getDimensions());
    for (std::uint64_t i = 0; i < written.colorTable.getValueCount(); ++i)
        ASSERT_EQ(read.colorTable.data()[i], written.colorTable.data()[i]) << i;
    // The next line dereferences this pointer, so a missing colour spec must end the helper here.
    ASSERT_TRUE(read.colorTableColorSpec);
    EXPECT_TRUE(read.colorTableColorSpec->isEqual(*written.colorTableColorSpec));
    // Written flakes that hold no data are expected back as no flakes at all: zero patches and a
    // maxThetaF of 0, whatever the written object says.
    EXPECT_EQ(read.flakes.patches.size(), written.flakes.holdsData() ? written.flakes.patches.size() : 0u);
    EXPECT_EQ(read.flakes.maxThetaF, written.flakes.holdsData() ? written.flakes.maxThetaF : 0u);
    // Checked against a constant, not against the written record: each record that passes here
    // reads as Schlick1994.
    EXPECT_EQ(read.fresnelVariant, brdf::EFresnelVariantBase::Schlick1994);
}

class CarPaintReaders : public test::CarPaintFile {
protected:
    // Writes a record as representation 0 (or beside a first-generation car paint).
    axf::AxFRepresentationNode* write(int model, int lobes, bool flakes, bool besideCarpaint = false) {
        // Appended before the record is written, so the first-generation node takes index 0 and
        // the record lands at index 1.
        if (besideCarpaint) material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
        test::fillRecord(written, model, lobes, flakes);
        return test::writeRecord(written, material);
    }
    // The record last filled and written, which the tests compare against. write() refills it, so
    // a test that needs special content must fill it and call test::writeRecord itself.
    CarPaintData written;
};

TEST_F(CarPaintReaders, BothReadersAgreeOnOurFiles) {
    struct Row {
        int model, lobes;
        bool flakes, besideCarpaint;
    };
    // The lobe counts include both ends of the accepted range, 1 and 5; NodeReaderRefusals and
    // ItemReaderRefusals cover 0 and 6. Both model values occur with and without flakes.
    const Row rows[] = {{0, 3, true, false}, {1, 2, false, false}, {0, 1, false, true}, {1, 5, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.model << " " << row.lobes << (row.flakes ? " flakes" : "")
                                        << (row.besideCarpaint ? " beside CPA1" : ""));
        fresh();
        CarPaintData source;
        axf::AxFRepresentationNode* node = write(row.model, row.lobes, row.flakes, row.besideCarpaint);
        // Confirms the index as well as the write: beside a first-generation car paint the record
        // is representation 1, otherwise 0.
        ASSERT_EQ(node, representation(row.besideCarpaint ? 1 : 0));
        RecordingListener progress;
        CarPaintData fromNode;
        // The listener goes to this reader only. The item reader below gets null in its place, so
        // a read without progress reporting is covered too.
        fromNode.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, &progress);
        expectSameRecord(fromNode, written);
        // back() on an empty vector is undefined, so the test stops here if no progress came in.
        ASSERT_FALSE(progress.reported.empty());
        // The last report has to be exactly 1.0; the fractions before it are not checked.
        EXPECT_EQ(progress.reported.back(), 1.0);
        CarPaintData fromItem;
        fromItem.readFromItem(itemOf(node), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
        expectSameRecord(fromItem, written);
        // expectSameRecord stops at the number of patches, so the values are compared here. The
        // two readers are held against each other through bits(), not against the written record.
        if (row.flakes) {
            for (std::uint64_t r = 0; r < written.flakes.patches.size(); ++r)
                for (std::uint64_t i = 0; i < written.flakes.patches[r].getValueCount(); ++i)
                    ASSERT_EQ(fromNode.flakes.patches[r].data()[i].bits(), fromItem.flakes.patches[r].data()[i].bits());
        }
    }
}

// A paint whose flakes hold only zeros is written with a "FlakesBtf" that names no patch; every
// reader takes it as a paint without flakes, and writing what was read gives the same paint.
TEST_F(CarPaintReaders, UnflakedPaintsReadBack) {
    struct Row {
        const char* name;
        // Runs after fillRecord has filled the record without flakes, and puts the row's zero
        // flakes in their place.
        std::function<void(CarpaintBTF&)> flakes;
    };
    const Row rows[] = {
        {"neutral flakes", [](CarpaintBTF& btf) { btf.makeEmpty(3); }},
        {"zero slices", [](CarpaintBTF& btf) { btf.initialize(2, 3, 10.0f, 8, 8, 2, 2, axf::resource::ColorSpec::sRgbE()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        test::fillRecord(written, 1, 2, false);
        row.flakes(written.flakes);
        // Calls test::writeRecord directly because write() would fill the record anew before
        // writing it.
        axf::AxFRepresentationNode* node = test::writeRecord(written, material);
        // Proves that the file does contain a flakes node. Without this check the empty flakes
        // below could simply mean that nothing was written.
        ASSERT_NE(axf::findOperandOfClass<axf::AxFFlakesBtfNode>(getInputSummation(
                      dynamic_cast<axf::AxFClearCoatFilterNode*>(node), false)),
                  nullptr)
            << "the writer keeps its form";
        CarPaintData fromNode, fromItem;
        fromNode.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
        fromItem.readFromItem(itemOf(node), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
        for (const CarPaintData* read : {&fromNode, &fromItem}) {
            // The expected record is filled with the same arguments but never given flakes. This
            // works because fillRecord yields equal values for equal arguments.
            CarPaintData unflaked;
            test::fillRecord(unflaked, 1, 2, false);
            expectSameRecord(*read, unflaked);
            EXPECT_FALSE(read->flakes.holdsData());
        }
        // Decoders load it with neutral flakes, as a paint written without any.
        for (const bool viaItem : {false, true}) {
            // Both objects are new for each route, so neutral flakes found below cannot be left
            // over from the previous load.
            CarPaintBase base;
            CarPaintData data;
            if (viaItem)
                validateColorSpecs(base, itemOf(node), data, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            else
                validateColorSpecs(base, node, data, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            // The plain readers leave flakes that hold no data, while validateColorSpecs leaves
            // neutral ones in the same record. DecoderLoading shows their shape.
            EXPECT_TRUE(data.flakes.isNeutral());
        }
        // Written again and read back: the same record.
        fresh();
        // Writes the record that was read, not the original, so whatever the node reader drops or
        // alters would show up in the second read.
        axf::AxFRepresentationNode* again = test::writeRecord(fromNode, material);
        CarPaintData second;
        second.readFromAxF(again, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
        expectSameRecord(second, fromNode);
    }
}

TEST_F(CarPaintReaders, ReadOnlyFileStaysUnchanged) {
    write(0, 2, true);
    // Taken before the reopen, so the final comparison covers the reopening as well as both reads.
    const std::string before = dump("");
    // The node returned by write() was not kept; after the reopen the nodes are fetched again
    // through representation(0).
    reopen(true);
    ASSERT_NE(material, nullptr);
    CarPaintData fromNode, fromItem;
    fromNode.readFromAxF(representation(0), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
    fromItem.readFromItem(itemOf(representation(0)), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
    expectSameRecord(fromNode, written);
    expectSameRecord(fromItem, written);
    EXPECT_EQ(dump(""), before);
}

TEST_F(CarPaintReaders, OperandsInEitherOrder) {
    // Flakes are needed here because they give the summation a second operand to swap with.
    axf::AxFRepresentationNode* node = write(0, 1, true);
    axf::AxFRepresentationEnumerationNode* operands = getInputSummation(
        dynamic_cast<axf::AxFClearCoatFilterNode*>(node), false)->getOperands(false);
    ASSERT_TRUE(operands->reindexEnumeration({1, 0}));
    // Confirms that the swap took effect. In a file with flakes the multiplication starts at index
    // 1, so finding it at 0 means the order really changed and the read below does not just repeat
    // the usual case.
    ASSERT_NE(operands->getChild<axf::AxFMultiplicationOperatorNode>("0"), nullptr);
    CarPaintData read;
    read.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
    expectSameRecord(read, written);
}

// A change made to a written file and the node reader's refusal. The clear coat's layer reads
// the whole tree through the resource model, whose own errors come first for damaged resources,
// so most rows read from the summation below it (a root the reader takes as well).
struct Damage {
    const char* name;
    // Receives the clear coat node at the top of the written representation, also when the read
    // later starts from the summation.
    std::function<void(axf::AxFRepresentationNode* root)> change;
    // NodeReaderRefusals takes this as the beginning of the expected text,
    // BothReadersRefuseDamagedTables as the whole of it.
    std::string message;
    // Rows that damage the clear coat itself, or remove its input, set this to false, since a read
    // from the summation would not pass the damaged place. BothReadersRefuseDamagedTables does not
    // look at it and reads from the clear coat.
    bool fromInput = true;
};

// Takes a path relative to root and resolves it from the file's root node. A path that leads
// nowhere records a test failure and gives null; a node that is not a representation node gives
// null without a failure.
axf::AxFRepresentationNode* at(axf::AxFRepresentationNode* root, const std::string& path) {
    axf::AxFBaseNode* found = root->getFile()->getRootNode()->resolvePath(root->getPath() + path);
    EXPECT_NE(found, nullptr) << path;
    return dynamic_cast<axf::AxFRepresentationNode*>(found);
}
// These paths go by operand position and fit files written without flakes, where the
// multiplication is operand 0. With flakes it is operand 1, and the helpers that search by class
// are needed instead. Each constant builds on an earlier one, so their order of definition
// matters.
const std::string kMul = "/com.orvane.Input/com.orvane.Operands/0";
const std::string kTable = kMul + "/com.orvane.Operands/0";
const std::string kSummation = kMul + "/com.orvane.Operands/1";
const std::string kDiffuse = kSummation + "/com.orvane.Operands/0";
const std::string kSpecular = kSummation + "/com.orvane.Operands/1";

void writeVersion(axf::AxFRepresentationNode* node, int major, int minor, int revision) {
    node->writeInt3Dataset("Version", major, minor, revision);
}

// Names the same lobe resource count times, so the number of lobes changes while every entry still
// resolves. A count of 0 writes an empty array.
void setLobeCount(axf::AxFRepresentationNode* specular, std::size_t count) {
    std::vector<std::string> locations(count, "DodAzuze2/SpecularModel/Lobes");
    axf::getResourceLookup(specular, axf::SpecularLobes, false)->writeStringArray("ResourceLocations", locations);
}

TEST_F(CarPaintReaders, NodeReaderRefusals) {
    const Damage rows[] = {
        {"class", [](auto* r) { r->writeWStringDataset("RepresentationClass", L"CarPaint"); },
         "Invalid representation class. Should be 'DodAzuze2'", false},
        {"solid angle compression",
         [](auto* r) {
             const std::uint8_t on = 1;
             // Rank 0 with a null extent writes a single scalar value.
             r->writeBooleanDataset("UseSolidAngleCompression", &on, 0, nullptr);
         },
         "Solid angle compression not supported", false},
        {"no input", [](auto* r) { r->removeChild("com.orvane.Input"); }, "Expected a SummationOperatorNode (for now)", false},
        {"no multiplication",
         [](auto* r) { at(r, "/com.orvane.Input")->getOperandsNode()->removeChild("0"); },
         "Expected a MultiplicationOperatorNode (for now)"},
        {"table type",
         [](auto* r) { at(r, kTable)->writeWStringDataset("Type", L"HalfDiffIsotropicNonreciprocal"); },
         "Expected a TabulatedBrdfNode with at least AxF Version 1.1.0"},
        {"table version", [](auto* r) { writeVersion(at(r, kTable), 1, 0, 0); },
         "Expected a TabulatedBrdfNode with at least AxF Version 1.1.0"},
        {"table data unresolved",
         [](auto* r) {
             axf::getResourceLookup(at(r, kTable), axf::TabulatedBrdfData, false)
                 ->writeStringArray("ResourceLocations", std::vector<std::string>{"nowhere"});
         },
         "Cannot look-up the resource data for node "},
        {"diffuse of three values",
         [](auto* r) {
             // Only the uniform's data is replaced and the lookup still resolves, so the refusal
             // comes from the number of values.
             const float values[3] = {1, 2, 3};
             const std::uint64_t extent = 3;
             getUniformAt(axf::getDiffuseColorLookup(at(r, kDiffuse), false), 0)->writeFloatDataset("Data", values, 1, &extent);
         },
         "Diffuse color could not be read."},
        {"no specular model", [](auto* r) { at(r, kSummation)->getOperandsNode()->removeChild("1"); },
         "Expected a CookTorrance- or GGXSpecularModelNode"},
        {"no lobes", [](auto* r) { setLobeCount(at(r, kSpecular), 0); }, "Unsupported number of lobes"},
        {"six lobes", [](auto* r) { setLobeCount(at(r, kSpecular), 6); }, "Unsupported number of lobes"},
        {"lobe of two values",
         [](auto* r) {
             const float values[2] = {1, 2};
             const std::uint64_t extent = 2;
             getUniformAt(axf::getResourceLookup(at(r, kSpecular), axf::SpecularLobes, false), 0)
                 ->writeFloatDataset("Data", values, 1, &extent);
         },
         "Expected uniform lobe resource with 3 channels"},
        {"normalized Fresnel",
         [](auto* r) { at(r, kSpecular)->writeWStringDataset("FresnelVariant", L"Schlick1994Normalized"); },
         "Fresnel Parameters not compliant with specification"},
        {"no Fresnel flag", [](auto* r) { at(r, kSpecular)->removeDataset("Fresnel"); },
         "Fresnel Parameters not compliant with specification"},
    };
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        axf::AxFRepresentationNode* node = write(0, 1, false);
        // Fetched before the change, because the "no input" row removes this very node and at()
        // would then report a failure. That row reads from the clear coat, so the pointer is not
        // used afterwards.
        axf::AxFRepresentationNode* input = at(node, "/com.orvane.Input");
        row.change(node);
        CarPaintData read;
        try {
            read.readFromAxF(row.fromInput ? input : node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            // Reached only if the reader accepted the damaged file. The failure is recorded and
            // the loop goes on with the next row.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            // Compares only as many characters as the row gives. "Cannot look-up the resource data
            // for node " has 42, so whatever follows them in the message is left out. A message
            // shorter than that is not cut and compares as different.
            EXPECT_EQ(std::string(e.what()).substr(0, row.message.size()), row.message);
        }
    }
    // Without a "Type" the tabulated BRDF counts as ThetaFI for the node reader.
    fresh();
    axf::AxFRepresentationNode* node = write(0, 1, false);
    at(node, kTable)->removeDataset("Type");
    CarPaintData read;
    // The item reader is stricter: its "no table type" row expects a refusal for the same missing
    // "Type".
    EXPECT_NO_THROW(read.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr));

    // A table whose extent is far beyond what the file holds (a chunked dataset that was never
    // filled) is refused before anything is sized by it.
    const std::string data = getDataNodeAt(axf::getResourceLookup(at(node, kTable), axf::TabulatedBrdfData, false), 0)
                                 ->getPath() + "/Data";
    const std::string rep = node->getPath();
    // The file is let go before test::H5File opens the same path. The dataset is remembered as a
    // path string because the nodes belong to the file being closed.
    file.reset();
    {
        // Turns off HDF5's automatic printing of errors, which would otherwise clutter the test
        // output. The block around it closes the file again before open() below.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        test::H5File h5(path());
        // 1,048,576 x 1,048,576 x 3 is about 3.3 trillion floats, or 12 TiB. A reader that sized a
        // buffer by this extent would fail with an allocation error instead of the expected
        // message.
        const std::uint64_t huge[3] = {1u << 20, 1u << 20, 3};
        h5.createChunkedFloat(data, huge, 3);
    }
    open(false);
    try {
        // Reads from the summation for the same reason as most rows above, and fetches it again
        // from the reopened file.
        read.readFromAxF(at(representation(0), "/com.orvane.Input"), axf::resource::ColorSpec::sRgbE(), 0, nullptr,
                         nullptr);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Corrupt TabulatedBrdfNode");
    }
}

// The rows change the item tree in memory after it was built from an undamaged file. The two
// readers differ in places: this one accepts a Fresnel variant that the node reader refuses, and
// refuses a missing table "Type" that the node reader accepts.
TEST_F(CarPaintReaders, ItemReaderRefusals) {
    using Kind = axf::AxFRepresentationKind;
    struct Row {
        const char* name;
        std::function<void(Item& root)> change;
        const char* message;  // null: accepted
    };
    // The explicit reference return type matters: a plain lambda would return a copy, and a row's
    // change would be lost. The child has to exist, as the result is dereferenced unchecked.
    auto child = [](Item& item, std::int32_t kind) -> Item& { return *item.findChildOfKind(kind); };
    // Walks from the clear coat through the input summation and the multiplication to the inner
    // summation, whose child is the specular model. It searches by kind, so operand order plays no
    // part.
    auto specular = [child](Item& root) -> Item& {
        Item& mul = child(child(root, Kind::AdditionOperator), Kind::MultiplicationOperator);
        return child(child(mul, Kind::AdditionOperator), Kind::SpecularModel);
    };
    // Stops one level higher than specular: the table is a direct child of the multiplication.
    auto table = [child](Item& root) -> Item& {
        return child(child(child(root, Kind::AdditionOperator), Kind::MultiplicationOperator), Kind::TabulatedBrdf);
    };
    const Row rows[] = {
        {"our file", [](Item&) {}, nullptr},
        {"any Fresnel variant",
         [specular](Item& r) { specular(r).setParameter<std::wstring>("FresnelVariant", L"Schlick1994Normalized"); },
         nullptr},
        {"solid angle compression",
         [](Item& r) { r.setParameter<std::wstring>("TransmissionVariant", L"DSPBR2020x"); },
         "Solid angle compression not supported"},
        {"no transmission variant", [](Item& r) { r.parameters.erase("TransmissionVariant"); },
         "Solid angle compression not supported"},
        {"other root", [](Item& r) { r.kind = Kind::MultiplicationOperator; }, "Expected a SummationOperatorNode (for now)"},
        {"version", [](Item& r) { r.version = axf::AxFVersion(1, 0, 0); },
         "Invalid representation version. Should be at least 1.1.0"},
        {"no table type", [table](Item& r) { table(r).parameters.erase("Type"); },
         "Expected a TabulatedBrdfNode with at least AxF Version 1.1.0"},
        {"table type in other case", [table](Item& r) { table(r).setParameter<std::wstring>("Type", L"thetafi"); },
         "Expected a TabulatedBrdfNode with at least AxF Version 1.1.0"},
        {"no table data", [table](Item& r) { table(r).removeResourceItem(axf::TabulatedBrdfData); },
         "Corrupt TabulatedBrdfNode"},
        {"other model", [specular](Item& r) { specular(r).setParameter<std::wstring>("Model", L"Ward"); },
         "Expected a CookTorranceSpecularModelNode or GGXSpecularModelNode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        auto item = itemOf(write(0, 2, false));
        // Changes the same object that is passed to the reader below, so the file itself keeps its
        // valid content.
        row.change(*item);
        CarPaintData read;
        try {
            read.readFromItem(item, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            // Reached when nothing was thrown, which is right only for rows without a message; for
            // the others this check is what reports the missing refusal.
            EXPECT_EQ(row.message, nullptr);
        } catch (const std::runtime_error& e) {
            // A row that should be accepted has no text to compare, so an exception there ends the
            // test and prints what was thrown.
            ASSERT_NE(row.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // Lobe counts come from the lobe resource's pieces; without lobes there is none.
    for (const std::size_t lobes : {std::size_t{0}, std::size_t{6}}) {
        fresh();
        // For 0 the record itself is written without lobes. For 6 a one-lobe record is written
        // first and its single location is then repeated six times.
        axf::AxFRepresentationNode* node = write(0, lobes == 0 ? 0 : 1, false);
        if (lobes != 0) setLobeCount(at(node, kSpecular), lobes);
        CarPaintData read;
        try {
            read.readFromItem(itemOf(node), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            ADD_FAILURE() << lobes;
        } catch (const std::runtime_error& e) {
            // With no lobes this reader already stops at the missing uniform resource, before it
            // counts. The node reader gives "Unsupported number of lobes" for an empty location
            // list as well as for six.
            EXPECT_STREQ(e.what(), lobes == 0 ? "Expected uniform lobe resource" : "Unsupported number of lobes");
        }
    }
}

// The colour table and the flakes' lookup table damaged in a written file: the node reader and
// the item reader refuse each case with one text.
axf::AxFSummationOperatorNode* inputOf(axf::AxFRepresentationNode* root) {
    // Expects the clear coat node as root; for another class the cast hands on null.
    return getInputSummation(dynamic_cast<axf::AxFClearCoatFilterNode*>(root), false);
}
axf::AxFResourceLookupOperatorNode* colorTableLookup(axf::AxFRepresentationNode* root) {
    // Searches by class instead of using kTable, because these files are written with flakes and
    // the multiplication is then not operand 0.
    auto* table = axf::findOperandOfClass<axf::AxFTabulatedBrdfNode>(
        axf::findOperandOfClass<axf::AxFMultiplicationOperatorNode>(inputOf(root)));
    return axf::getResourceLookup(table, axf::TabulatedBrdfData, false);
}
axf::AxFDataNode* colorTableData(axf::AxFRepresentationNode* root) { return getDataNodeAt(colorTableLookup(root), 0); }
// The extent must multiply to 12, the number of values supplied: 4 x 3, 12 and 1 x 4 x 3 x 1 all
// do. Only the rank is then wrong, not the amount of data.
void writeTable(axf::AxFRepresentationNode* root, std::vector<std::uint64_t> extent) {
    const std::vector<float> values(12, 0.5f);
    colorTableData(root)->writeFloatDataset("Data", values.data(), static_cast<int>(extent.size()), extent.data());
}
// Here the extent must multiply to 4, as 4 and 2 x 2 x 1 do. The type stays int32, so the rank
// alone causes the refusal.
void writeLookupTable(axf::AxFRepresentationNode* root, std::vector<std::uint64_t> extent) {
    const std::vector<std::int32_t> values(4, 0);
    axf::findOperandOfClass<axf::AxFFlakesBtfNode>(inputOf(root))
        ->writeDataset("PatchesLookupTable", values.data(), axf::nativeTypeId(axf::NativeType::int32), 4,
                       static_cast<int>(extent.size()), extent.data(), nullptr);
}

TEST_F(CarPaintReaders, BothReadersRefuseDamagedTables) {
    const std::string corrupt = "Corrupt TabulatedBrdfNode";
    const std::string lookup = "Missing or malformed flakes lookup table \"PatchesLookupTable\" (int32, rank 2)";
    const Damage rows[] = {
        {"colour table removed", [](auto* r) { colorTableData(r)->removeDataset("Data"); }, corrupt},
        {"colour table of rank 2", [](auto* r) { writeTable(r, {4, 3}); }, corrupt},
        {"colour table of rank 1", [](auto* r) { writeTable(r, {12}); }, corrupt},
        {"colour table of rank 4", [](auto* r) { writeTable(r, {1, 4, 3, 1}); }, corrupt},
        // Read from the clear coat, the node reader meets this in the coat's items first.
        {"colour table nowhere",
         [](auto* r) {
             // The same damage gives "Cannot look-up the resource data for node " in
             // NodeReaderRefusals, where the read starts below the clear coat.
             colorTableLookup(r)->writeStringArray("ResourceLocations", std::vector<std::string>{"nowhere"});
         },
         "Initialization of resource \"TabulatedBrdf/Color\" failed."},
        {"lookup table removed",
         [](auto* r) {
             axf::findOperandOfClass<axf::AxFFlakesBtfNode>(inputOf(r))->removeDataset("PatchesLookupTable");
         },
         lookup},
        {"lookup table of rank 1", [](auto* r) { writeLookupTable(r, {4}); }, lookup},
        {"lookup table of rank 3", [](auto* r) { writeLookupTable(r, {2, 2, 1}); }, lookup},
    };
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        // Written with flakes, as the lookup table rows need a flakes node to damage.
        axf::AxFRepresentationNode* node = write(0, 2, true);
        row.change(node);
        const std::function<void(CarPaintData&)> readers[] = {
            [&](CarPaintData& read) { read.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr); },
            [&](CarPaintData& read) {
                // The item is built inside the lambda, so an exception thrown while building it is
                // caught and compared just like one from the reader.
                read.readFromItem(itemOf(node), axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            }};
        for (const auto& readWith : readers) {
            // Each reader starts with an empty record, so nothing a refused read left behind
            // reaches the next one.
            CarPaintData read;
            try {
                readWith(read);
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error& e) {
                // Compares the whole message, since row.message is a std::string; both readers
                // must give exactly this text.
                EXPECT_EQ(e.what(), row.message);
            }
        }
    }
}

TEST_F(CarPaintReaders, DecoderLoading) {
    for (const bool flakes : {false, true}) {
        SCOPED_TRACE(flakes);
        fresh();
        // Written once and loaded by both routes, so the node route and the item route are held to
        // the same expectations.
        axf::AxFRepresentationNode* node = write(1, 1, flakes);
        for (const bool fromItem : {false, true}) {
            CarPaintBase base;
            CarPaintData data;
            if (fromItem)
                validateColorSpecs(base, itemOf(node), data, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            else
                validateColorSpecs(base, node, data, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
            ASSERT_TRUE(base.colorTableTransform);
            ASSERT_TRUE(base.flakesTransform);
            if (flakes) {
                // A quarter turn in 8 steps, about 0.19635. The division is done in double and
                // rounded to float once at the end, and the comparison is exact, so the decoder's
                // result must round to the same float.
                EXPECT_EQ(base.thetaFStep, static_cast<float>(std::numbers::pi / 2.0 / 8.0));
            } else {
                // Without flakes of its own the paint reuses the colour table's transform, and the
                // step below falls back to 1 instead of being derived from an angle.
                EXPECT_EQ(base.flakesTransform, base.colorTableTransform);
                EXPECT_EQ(base.thetaFStep, 1.0f);
                // Neutral flakes are one patch of a single texel with three channels, not an empty
                // list. The size is asserted first because patches[0] is used next.
                ASSERT_EQ(data.flakes.patches.size(), 1u);
                EXPECT_EQ(data.flakes.patches[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
            }
        }
    }
    // The file from the last pass is still open here, so representation 0 is a written record with
    // flakes.
    EXPECT_TRUE(CarPaintBase::supportsRepresentation(representation(0)));
    EXPECT_FALSE(CarPaintBase::supportsRepresentation(nullptr));
    auto* carpaint = material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
    EXPECT_FALSE(CarPaintBase::supportsRepresentation(carpaint));
    // A DodAzuze2 node that needs only 1.0.0.
    auto* bare = material->getRepresentationsNode(true)->appendChild<axf::AxFLambertDiffuseModelNode>();
    bare->writeWStringDataset("RepresentationClass", L"DodAzuze2");
    bare->setVersion(axf::AxFVersion(1, 0, 0), false, false);
    // Checks the precondition of the last line: the class name matches and the required version is
    // below 1.1.0, so the version is what makes the answer false.
    EXPECT_LT(axf::getRequiredVersion(bare), axf::AxFVersion(1, 1, 0));
    EXPECT_FALSE(CarPaintBase::supportsRepresentation(bare));
}

}  // namespace readers_test
}  // namespace KORVELT::cpa2
