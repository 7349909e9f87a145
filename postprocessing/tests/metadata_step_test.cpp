// The metadata step's document and definition sets in its record: hand-written byte tables,
// the orders of names, older versions, refused values, the nesting bound, definition texts that
// yield no set, and the deep copy of the document.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "axf/document.h"
#include "postprocessing/metadata_archive.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/tests/sample_steps.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/metadata/definition_reader.h"
#include "processing/metadata/definition_sets.h"
#include "processing/metadata/xml_helpers.h"

namespace postprocessing_test {
namespace {

namespace MetaData = Libraries::Materials::MetaData;
using Post::MetaDataArchiveNode;
using Post::SetMetadataInAxFFileProcessingStep;
using Wrapper = Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper;

// Calls the document writer directly, with no step or job parameters around it, so the result is
// the bare document record. Null is a valid argument and gives the same bytes as an empty
// document.
Bytes writtenDocument(const axf::AxFDocument* document) {
    MemoryArchiver archiver;
    Post::writeMetaData(archiver, document);
    return archiver.bytes();
}

std::shared_ptr<axf::AxFDocument> readDocument(const Bytes& bytes) {
    MemoryUnarchiver unarchiver(bytes, nullptr, ByteLimit::input);
    auto document = Post::readMetaData(unarchiver);
    // A reader that stopped early could still return a plausible document, so the record must use
    // up the whole input. This is an EXPECT because gtest's ASSERT macros return without a value,
    // which a function with a result cannot do.
    EXPECT_EQ(unarchiver.remaining(), 0u);
    return document;
}

std::unique_ptr<axf::AxFDocument> newDocument() { return std::make_unique<axf::AxFDocument>("", ""); }

// One child "child" with Name = "v" (flags 3) and a root property k = 7.
std::unique_ptr<axf::AxFDocument> childDocument() {
    auto document = newDocument();
    axf::AxFDocEntry* child = document->root->addEntry("child", "com.orvane.MetaData", true, nullptr);
    // The two values use different archive alternatives, 0 for text and 1 for a 32-bit integer,
    // and sit at different levels, so this small document exercises both the recursion and the
    // choice of value form.
    child->setValue(L"Name", axf::AxFDocValue(std::wstring(L"v")), 3, false);
    document->root->setValue(L"k", axf::AxFDocValue(std::int32_t{7}), 0, false);
    return document;
}

// Turns the outcome of a call into one string, so a single comparison checks both the exception's
// type and its message. An exception of type E, or derived from it, gives its plain text; any
// other std::exception gets a prefix that makes the comparison fail. With E = std::exception the
// type is not narrowed and only the text counts.
template <class E, class F>
std::string failureText(F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return dynamic_cast<const E*>(&e) != nullptr ? e.what() : std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// The expected bytes are spelled out by hand, so a change made alike in writer and reader still
// shows up. A record is a version, a body and the body's length, which counts neither itself nor
// the version. The body holds the children, each a name and a nested record, and then the
// properties, each a wide name, an alternative index, a value and flags.
TEST(MetadataArchive, HandWrittenRecords) {
    // Null and empty documents: version 2, two zero counts, body length 16.
    const Bytes empty = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(writtenDocument(nullptr), empty);
    EXPECT_EQ(writtenDocument(newDocument().get()), empty);
    const auto read = readDocument(empty);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->root->getChildCount(), 0u);
    EXPECT_TRUE(read->root->properties.empty());

    // The child's body: no children (8), one property (8), "Name" (16), alternative 0 (8),
    // "v" (10), flags (4): 54 bytes. The root's: 8 + "child" 13 + record 62 + 8 + "k" 10 + 8 + 4 + 4.
    const Bytes child = ByteBuilder()
                            .i32(2)
                            .u64(1)
                            .narrow("child")
                            .i32(2)
                            .u64(0)
                            .u64(1)
                            .wide(u"Name")
                            .u64(0)
                            .wide(u"v")
                            .i32(3)
                            .i32(54)
                            .u64(1)
                            .wide(u"k")
                            .u64(1)
                            .i32(7)
                            .i32(0)
                            .i32(117)
                            .get();
    EXPECT_EQ(writtenDocument(childDocument().get()), child);
    const auto restored = readDocument(child);
    EXPECT_TRUE(restored->root->isEqual(*childDocument()->root, true));
    const auto* entry = restored->root->findChild("child");
    ASSERT_NE(entry, nullptr);
    // The bytes above hold no type name for the child, so this one is supplied while reading.
    EXPECT_EQ(entry->typeName, "com.orvane.MetaData");
    EXPECT_EQ(entry->getValueFlags(L"Name"), 3);
    EXPECT_EQ(restored->root->getValue(L"k"), axf::AxFDocValue(std::int32_t{7}));
    EXPECT_EQ(writtenDocument(restored.get()), child);
}

// Pins the order in which names are written, whatever order they were added in. The byte
// comparison depends on it: the same content must give the same record.
TEST(MetadataArchive, NamesInUtf16AndByteOrderWithPrefixesFirst) {
    // The document keeps U+E000 before U+10000 (UTF-32 order); UTF-16 puts the surrogate pair
    // D800 DC00 first. Children go by unsigned bytes: 0x7F before 0x80.
    auto document = newDocument();
    // Added out of order on purpose. Compared as signed char, 0x80 would be -128 and come before
    // 0x7F; the expected record has it last.
    for (const char* name : {"x\x80", "x", "x\x7F"}) document->root->addEntry(name, "T", true, nullptr);
    document->root->setValue(L"\uE000", axf::AxFDocValue(true), 0, false);
    document->root->setValue(L"\U00010000", axf::AxFDocValue(1.5f), 0, false);
    document->root->setValue(L"ab", axf::AxFDocValue(std::int32_t{-1}), 0, false);
    document->root->setValue(L"a", axf::AxFDocValue(std::int32_t{2}), 1, false);
    // A whole empty record takes 24 bytes: 4 for the version, 16 for the two zero counts and 4 for
    // the body length.
    const auto emptyChild = [](ByteBuilder& b) { b.i32(2).u64(0).u64(0).i32(16); };
    ByteBuilder b;
    b.i32(2).u64(3);
    b.narrow("x"), emptyChild(b);
    b.narrow("x\x7F"), emptyChild(b);
    b.narrow("x\x80"), emptyChild(b);
    b.u64(4);
    b.wide(u"a").u64(1).i32(2).i32(1);
    b.wide(u"ab").u64(1).i32(-1).i32(0);
    // One code point but two UTF-16 units, so the name takes 8 + 4 bytes, as "ab" does. Compared
    // by units, 0xD800 is below 0xE000 and this property goes first, although its code point is
    // the larger.
    b.wide(std::u16string{char16_t(0xD800), char16_t(0xDC00)}).u64(2).number(1.5f).i32(0);
    b.wide(std::u16string{char16_t(0xE000)}).u64(3).u8(1).i32(0);
    // Counts 8 + 8; children "x" 9 + 24, the others 10 + 24; properties 26, 28, 28 and 23.
    b.i32(8 + 33 + 34 + 34 + 8 + 26 + 28 + 28 + 23);
    EXPECT_EQ(writtenDocument(document.get()), b.get());
    // Reading and writing again must give the same bytes, so the order survives a trip through the
    // document's own, different order.
    EXPECT_EQ(writtenDocument(readDocument(b.get()).get()), b.get());
}

// Older records are read but not written: whatever version comes in, the document goes out in
// version 2. The later parts cover names that collide once they are read.
TEST(MetadataArchive, OlderVersionsReadIntoTheSameDocument) {
    const Bytes current = writtenDocument(childDocument().get());
    // The child gets the other old version, which shows that each nested record is read by its own
    // version and not by its parent's.
    for (const std::int32_t version : {0, 1}) {
        // Narrow property names; the child record may be of another old version.
        const Bytes old = ByteBuilder()
                              .i32(version)
                              .u64(1)
                              .narrow("child")
                              .record(version == 0 ? 1 : 0,
                                      [](ByteBuilder& c) { c.u64(0).u64(1).narrow("Name").u64(0).wide(u"v").i32(3); })
                              .u64(1)
                              .narrow("k")
                              .u64(1)
                              .i32(7)
                              .i32(0)
                              .i32(8 + 13 + (4 + 50 + 4) + 8 + 9 + 8 + 4 + 4)
                              .get();
        // Compared through the writer, so equality covers names, values, flags and nesting at
        // once. The old body is 112 bytes against 117 in the current form, because narrow names
        // save 4 bytes on "Name" and 1 on "k".
        EXPECT_EQ(writtenDocument(readDocument(old).get()), current) << version;
    }

    // Three narrow names unescape to "A": the last in byte order wins, wherever it stands;
    // a repeated narrow name keeps its first value; escapes become wide text.
    const auto property = [](ByteBuilder& b, const std::string& name, std::int32_t value) {
        b.narrow(name).u64(1).i32(value).i32(0);
    };
    const Bytes collisions = ByteBuilder()
                                 .record(1,
                                         [&](ByteBuilder& b) {
                                             b.u64(0).u64(6);
                                             property(b, "A", 1);
                                             property(b, "<U+41>", 2);
                                             property(b, "<U+0041>", 3);
                                             property(b, "k", 4);
                                             property(b, "k", 5);
                                             property(b, "K<U+00F6>ln", 6);
                                         })
                                 .get();
    const auto read = readDocument(collisions);
    // Six entries leave three properties. In byte order '<' (0x3C) is below 'A' (0x41), and
    // "<U+0041>" is below "<U+41>" because '0' is below '4'. The plain "A" is therefore last and
    // its value 1 wins, although it stands first in the record.
    EXPECT_EQ(read->root->properties.size(), 3u);
    EXPECT_EQ(read->root->getValue(L"A"), axf::AxFDocValue(std::int32_t{1}));
    EXPECT_EQ(read->root->getValue(L"k"), axf::AxFDocValue(std::int32_t{4}));
    EXPECT_EQ(read->root->getValue(L"K\u00F6ln"), axf::AxFDocValue(std::int32_t{6}));

    // In version 2 a repeated name keeps its first value too, as a repeated child does.
    const Bytes repeated = ByteBuilder()
                               .record(2,
                                       [](ByteBuilder& b) {
                                           b.u64(2);
                                           b.narrow("c").record(2, [](ByteBuilder& c) {
                                               c.u64(0).u64(1).wide(u"p").u64(1).i32(1).i32(0);
                                           });
                                           b.narrow("c").record(2, [](ByteBuilder& c) { c.u64(0).u64(0); });
                                           b.u64(2).wide(u"k").u64(1).i32(1).i32(0).wide(u"k").u64(1).i32(2).i32(0);
                                       })
                               .get();
    // The second "c" has no properties, so finding "p" proves that the first child was kept and
    // neither replaced nor emptied. The second record still has to be read through, or the
    // property count after it would be misread.
    const auto first = readDocument(repeated);
    EXPECT_EQ(first->root->getValue(L"k"), axf::AxFDocValue(std::int32_t{1}));
    ASSERT_NE(first->root->findChild("c"), nullptr);
    EXPECT_TRUE(first->root->findChild("c")->hasValue(L"p"));
}

// Each row breaks one rule of the record and names the message expected for it. Failures are
// matched by text, so rewording a message in the reader means changing it here too.
TEST(MetadataArchive, DamagedRecordsAreRefused) {
    const Bytes empty = writtenDocument(nullptr);
    Bytes longer = empty;
    // The extra zero goes in front of the 4-byte length, and the length's low byte then rises from
    // 16 to 17. The length thus agrees with the bytes present, and the record fails only because
    // the reader consumes 16 of the 17.
    longer.insert(longer.end() - 4, 0);
    longer[longer.size() - 4] = 17;
    const struct {
        const char* name;
        Bytes bytes;
        std::string before;  // the message, or its part before the type name
        std::string after;
    } rows[] = {
        {"version 3", ByteBuilder().i32(3).u64(0).u64(0).i32(16).get(), "Unknown version.", ""},
        {"child of version 3",
         ByteBuilder().i32(2).u64(1).narrow("").i32(3).u64(0).u64(0).i32(16).u64(0).i32(40).get(), "Unknown version.",
         ""},
        {"a body one byte longer", longer, "Serialization failed; errornous version handling?", ""},
        {"alternative 4", ByteBuilder().i32(2).u64(0).u64(1).wide(u"k").u64(4).i32(0).i32(0).i32(38).get(),
         "Unexpected data type index 4 for '", "'"},
    };
    for (const auto& row : rows) {
        const std::string text = failureText<std::exception>([&] {
            MemoryUnarchiver unarchiver(row.bytes, nullptr, ByteLimit::input);
            Post::readMetaData(unarchiver);
        });
        EXPECT_EQ(text.substr(0, row.before.size()), row.before) << row.name << ": " << text;
        // Where a type name stands in the message, its spelling is not compared. The text must
        // begin and end as given and be longer than both parts together, so that something stands
        // between them.
        if (!row.after.empty()) {
            EXPECT_GT(text.size(), row.before.size() + row.after.size()) << row.name;
            EXPECT_EQ(text.substr(text.size() - row.after.size()), row.after) << row.name;
        } else {
            EXPECT_EQ(text, row.before) << row.name;
        }
    }
}

// The document can hold more kinds of value than the record can carry. Such a value is accepted by
// setValue and refused only at writing, with std::invalid_argument, at whatever depth it sits.
TEST(MetadataArchive, ValuesWithoutAnArchiveFormAreRefusedAnywhere) {
    const std::string before = "Data type '";
    const std::string after = "' found in axf property not supported in serialization";
    const struct {
        const char* name;
        axf::AxFDocValue value;
    } rows[] = {
        {"ArrayInt1D", std::vector<std::int32_t>{1}},     {"ArrayDec1D", std::vector<float>{1.0f}},
        {"ArrayDec2D", axf::AxFDocArray2D({1, 1})},       {"ArrayDec3D", axf::AxFDocArray3D({1, 1, 1})},
        {"MultiDimArrayFloat", axf::AxFDocFloatArray()}, {"ArrayString", std::vector<std::wstring>{L"a"}},
        {"Mat33", axf::AxFDocMat33{}},                   {"Vec2D", axf::AxFDocVec3{}},
        {"SizeInt", axf::AxFDocSizeInt{}},
    };
    for (const auto& row : rows) {
        auto document = childDocument();
        // Two levels below the root, so the writer has to descend through "child" before it meets
        // the value. A check of the root's properties alone would miss it.
        axf::AxFDocEntry* deep = static_cast<axf::AxFDocEntry*>(document->root->findChild("child"))
                                     ->addEntry("deeper", "T", true, nullptr);
        deep->setValue(L"refused", row.value, 0, false);
        const std::string text =
            failureText<std::invalid_argument>([&] { writtenDocument(document.get()); });
        ASSERT_GT(text.size(), before.size() + after.size()) << row.name << ": " << text;
        EXPECT_EQ(text.substr(0, before.size()), before) << row.name;
        EXPECT_EQ(text.substr(text.size() - after.size()), after) << row.name;
    }

    // Inside job parameters: the step's record stops after its version, and the parameters fail.
    SetMetadataInAxFFileProcessingStep step;
    step.metaData = newDocument();
    step.metaData->root->setValue(L"m", axf::AxFDocValue(axf::AxFDocMat33{}), 0, false);
    MemoryArchiver archiver;
    const std::string text = failureText<std::invalid_argument>([&] { archiver.writeRecord(step); });
    EXPECT_EQ(text.substr(0, before.size()), before) << text;
    EXPECT_NE(text.find(after), std::string::npos) << text;
    // The 4 bytes are the step's version. Neither the base record nor any part of the document has
    // reached the archive when the exception leaves.
    EXPECT_EQ(archiver.getBytesWritten(), 4u);
    auto wrapper = std::make_shared<Wrapper>();
    // The wrapper gets a copy of the step. Copying takes the document along with its refused
    // value, so the failure comes from archiving and not from building the parameters.
    wrapper->steps.emplace_back(std::make_shared<SetMetadataInAxFFileProcessingStep>(step));
    EXPECT_THROW(ov::serialization::testing::archived(std::shared_ptr<Distribution::Protocol::ProcessingParameters>(wrapper),
                                                      processingArchiving()),
                 std::invalid_argument);
}

// `levels` records nested in each other, each a child named "" of its parent; the innermost is
// empty.
Bytes nested(std::size_t levels) {
    // The bytes are built in loops and not by recursion, so the helper itself can produce a
    // million levels without using up the stack.
    Bytes bytes;
    // Each outer level adds 20 opening and 12 closing bytes, and the innermost record takes 24, so
    // the total is 32 * levels - 8 and the reservation is enough.
    bytes.reserve(levels * 32);
    ByteBuilder piece;
    piece.i32(2).u64(1).narrow("");
    const Bytes opening = piece.get();
    for (std::size_t i = 1; i < levels; ++i) bytes.insert(bytes.end(), opening.begin(), opening.end());
    const Bytes innermost = ByteBuilder().i32(2).u64(0).u64(0).i32(16).get();
    bytes.insert(bytes.end(), innermost.begin(), innermost.end());
    // Closing from the inside out: the parent's property count, then its body length.
    std::uint64_t body = 16;
    for (std::size_t i = 1; i < levels; ++i) {
        // Child count, empty name, the child's whole record, property count. Each level adds 32 to
        // the length, giving 16, 48, 80 and so on. At a million levels it is 31,999,984, which
        // still fits the 32-bit length field.
        body = 8 + 8 + (4 + body + 4) + 8;
        const Bytes closing = ByteBuilder().u64(0).i32(static_cast<std::int32_t>(body)).get();
        bytes.insert(bytes.end(), closing.begin(), closing.end());
    }
    return bytes;
}

// The root counts as the first level. Reader and writer share the limit and the message, so a
// document that can be written can also be read back as far as depth goes.
TEST(MetadataArchive, NestingIsBounded) {
    const std::string message = "Metadata is nested deeper than 256 levels";
    EXPECT_EQ(readDocument(nested(Post::kMaxMetaDataDepth))->root->getChildCount(), 1u);
    // One level too many checks the exact edge. The million levels check that the reader gives up
    // at the bound instead of recursing to the end of the input, where the stack could run out
    // first.
    for (const std::size_t levels : {Post::kMaxMetaDataDepth + 1, std::size_t{1000000}}) {
        EXPECT_EQ(failureText<std::invalid_argument>([&] { readDocument(nested(levels)); }), message) << levels;
    }

    auto document = newDocument();
    axf::AxFDocEntry* entry = document->root;
    // Starting at 1 accounts for the root: the loop adds kMaxMetaDataDepth - 1 entries, which
    // makes exactly the deepest document allowed. The entry added after the comparison is the
    // first one too deep.
    for (std::size_t i = 1; i < Post::kMaxMetaDataDepth; ++i) entry = entry->addEntry("", "T", true, nullptr);
    EXPECT_EQ(writtenDocument(document.get()), nested(Post::kMaxMetaDataDepth));
    entry->addEntry("", "T", true, nullptr);
    EXPECT_EQ(failureText<std::invalid_argument>([&] { writtenDocument(document.get()); }), message);
}

const std::string kDefinitionText =
    "<AxFMetaDataDefinitions ID='Test' DisplayName='Test' AxFNode='com.test'><Properties>"
    "<Property ID='p' DataType='String' DisplayName='P' AxFProperty='p'/></Properties>"
    "</AxFMetaDataDefinitions>";

// A set as the reader makes it, with its text in the serialiser's form.
std::shared_ptr<MetaData::AxFMetaDataDefinitions> definitionSet() {
    // Going through the real reader matters because it fills xmlText with its own serialisation,
    // which may differ from the literal above. Expected bytes are therefore built from
    // set->xmlText and not from kDefinitionText.
    MetaData::AxFMetaDataDefinitionReader reader;
    auto set = reader.readFile(KORVELT::xml::parseXmlString(kDefinitionText));
    EXPECT_NE(set, nullptr);
    return set;
}

// An empty list does not give a zero count: the default sets are written in its place.
Bytes writtenSets(const Post::DefinitionSetList& sets) {
    MemoryArchiver archiver;
    Post::writeDefinitions(archiver, sets);
    return archiver.bytes();
}

Post::DefinitionSetList readSets(const Bytes& bytes) {
    MemoryUnarchiver unarchiver(bytes, nullptr, ByteLimit::input);
    auto sets = Post::readDefinitionSets(unarchiver);
    EXPECT_EQ(unarchiver.remaining(), 0u);
    return sets;
}

// A set is archived as its XML text alone, and its id, node and properties are derived again by
// parsing on arrival. In the list each entry starts with a byte, 1 for null and 0 for a set that
// follows, so null entries keep their positions.
TEST(MetadataArchive, DefinitionSetsTravelAsTheirText) {
    const auto set = definitionSet();
    const Bytes bytes = ByteBuilder()
                            .u64(2)
                            .u8(1)
                            .u8(0)
                            .record(0, [&](ByteBuilder& b) { b.narrow(set->xmlText); })
                            .get();
    EXPECT_EQ(writtenSets({nullptr, set}), bytes);
    const auto read = readSets(bytes);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], nullptr);
    ASSERT_NE(read[1], nullptr);
    EXPECT_EQ(read[1]->id, L"Test");
    EXPECT_EQ(read[1]->axfNode, "com.test");
    EXPECT_EQ(read[1]->xmlText, set->xmlText);
    ASSERT_EQ(read[1]->root->properties.size(), 1u);
    EXPECT_EQ(read[1]->root->properties[0]->id, L"p");

    // A text in another form (here with text between elements, where the reader's serialiser
    // would add white space at every read) is read and forwarded as it came.
    const std::size_t at = kDefinitionText.find("<Properties>");
    // The declaration and the stray " !" make the text differ from what the serialiser would
    // produce. Keeping the received text is what lets the bytes match after reading and writing;
    // serialising the parsed set again would change them.
    const std::string mixed = "<?xml version='1.0'?>\n" + kDefinitionText.substr(0, at) + " !" + kDefinitionText.substr(at);
    const Bytes mixedBytes = ByteBuilder().u64(1).u8(0).record(0, [&](ByteBuilder& b) { b.narrow(mixed); }).get();
    const auto mixedSets = readSets(mixedBytes);
    ASSERT_EQ(mixedSets.size(), 1u);
    EXPECT_EQ(mixedSets[0]->id, L"Test");
    EXPECT_EQ(mixedSets[0]->root->properties.size(), 1u);
    EXPECT_EQ(writtenSets(mixedSets), mixedBytes);

    // Texts that yield no set stay as they came and define nothing; the next set still reads.
    for (const std::string text : {"<not xml", "<Other ID='x'/>", ""}) {
        const Bytes odd = ByteBuilder()
                              .u64(2)
                              .u8(0)
                              .record(0, [&](ByteBuilder& b) { b.narrow(text); })
                              .u8(0)
                              .record(0, [&](ByteBuilder& b) { b.narrow(set->xmlText); })
                              .get();
        const auto sets = readSets(odd);
        ASSERT_EQ(sets.size(), 2u) << text;
        ASSERT_NE(sets[0], nullptr);
        EXPECT_EQ(sets[0]->xmlText, text);
        EXPECT_TRUE(sets[0]->id.empty());
        EXPECT_TRUE(sets[0]->root->properties.empty());
        ASSERT_NE(sets[1], nullptr);
        EXPECT_EQ(sets[1]->id, L"Test");
        EXPECT_EQ(writtenSets(sets), odd) << text;
    }

    // An empty list is written as the process's default sets.
    EXPECT_EQ(writtenSets({}), writtenSets(MetaData::loadDefaultDefinitionSets()->sets));

    // Sets have a version of their own, separate from the document's: 0 is accepted here and 1 is
    // refused, even with an otherwise well-formed record.
    const Bytes version1 = ByteBuilder().u64(1).u8(0).record(1, [&](ByteBuilder& b) { b.narrow(""); }).get();
    EXPECT_EQ(failureText<std::exception>([&] { readSets(version1); }), "Unknown version.");
}

// Checks how the step's record is put together: null flag, type index, base record, then path,
// material name, encoder name, document and sets. Any change to this order needs a new version,
// because archived steps carry no field names.
TEST(MetadataArchive, StepRecordsRoundTripByteForByte) {
    auto step = std::make_shared<SetMetadataInAxFFileProcessingStep>();
    step->requiredFiles = {{"in.axf", 1}};
    step->axfFilePath = "/out/m.axf";
    step->materialName = L"M\u00e9";
    step->encoderProgramName = L"enc.exe";
    step->metaData = childDocument();
    step->definitions = {nullptr, definitionSet()};
    // Taken from the writers and not spelled out, since the tests above pin those layouts by hand.
    // Only the position of the two blocks is at stake here.
    const Bytes documentBytes = writtenDocument(step->metaData.get());
    const Bytes setBytes = writtenSets(step->definitions);
    const auto fields = [&](ByteBuilder& b) {
        b.path(u"/out/m.axf").wide(u"M\u00e9").wide(u"enc.exe").bytes(documentBytes).bytes(setBytes);
    };
    const Bytes bytes =
        ByteBuilder()
            .u8(0)
            .u64(typeIndex(2, kConnectionTypes))
            .record(2,
                    [&](ByteBuilder& b) {
                        b.record(1, [](ByteBuilder& f) { f.stepRecord().u64(1).path(u"in.axf").u64(1).u64(0).u64(0); });
                        fields(b);
                    })
            .get();
    EXPECT_EQ(archivedStep(*step), bytes);
    const auto read = unarchivedStep<SetMetadataInAxFFileProcessingStep>(bytes);
    EXPECT_EQ(read->materialName, L"M\u00e9");
    EXPECT_TRUE(read->metaData->root->isEqual(*step->metaData->root, true));
    EXPECT_EQ(archivedStep(*read), bytes);

    // Version 1 has a dropped text after the base record.
    const Bytes version1 = ByteBuilder()
                               .u8(0)
                               .u64(typeIndex(2, kConnectionTypes))
                               .record(1,
                                       [&](ByteBuilder& b) {
                                           b.emptyFilesystemRecord().wide(u"old");
                                           fields(b);
                                       })
                               .get();
    // The path comes directly after the dropped text, so a reader that failed to skip that text
    // would take its bytes for the path.
    EXPECT_EQ(unarchivedStep<SetMetadataInAxFFileProcessingStep>(version1)->axfFilePath, "/out/m.axf");
}

// A copied step must be free to change its document without touching the step it came from. The
// definition sets are held by shared pointers, and copies point to the same objects.
TEST(MetadataStep, CopiesOwnTheirDocumentAndShareTheSets) {
    SetMetadataInAxFFileProcessingStep step;
    step.axfFilePath = "/a.axf";
    step.metaData = childDocument();
    step.definitions = {definitionSet(), nullptr};
    const auto clone = std::dynamic_pointer_cast<SetMetadataInAxFFileProcessingStep>(step.clone());
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->metaData, nullptr);
    EXPECT_NE(clone->metaData, step.metaData);
    EXPECT_TRUE(clone->metaData->root->isEqual(*step.metaData->root, true));
    // Compares pointers and not contents, so equality means that the very same sets are shared,
    // with the null entry kept in place.
    EXPECT_EQ(clone->definitions, step.definitions);
    EXPECT_EQ(clone->axfFilePath, "/a.axf");
    // Changes a value and adds a child, because a copy that duplicated the root but shared what
    // lies beneath could pass the equality check above. The original must still have k = 7 and no
    // "new".
    clone->metaData->root->setValue(L"k", axf::AxFDocValue(std::int32_t{8}), 0, false);
    clone->metaData->root->addEntry("new", "T", true, nullptr);
    EXPECT_EQ(step.metaData->root->getValue(L"k"), axf::AxFDocValue(std::int32_t{7}));
    EXPECT_FALSE(step.metaData->root->hasChild("new"));

    SetMetadataInAxFFileProcessingStep copy(step);
    EXPECT_NE(copy.metaData, step.metaData);
    EXPECT_TRUE(copy.metaData->root->isEqual(*step.metaData->root, true));
    // Assigning through a reference to the step itself is the critical case for a deep copy: an
    // assignment that released the old document before copying would have nothing left to copy.
    // The earlier copy serves as the reference for what the document must still contain.
    SetMetadataInAxFFileProcessingStep& self = step;
    step = self;  // keeps the fields and an equal document
    EXPECT_EQ(step.axfFilePath, "/a.axf");
    EXPECT_TRUE(step.metaData->root->isEqual(*copy.metaData->root, true));

    SetMetadataInAxFFileProcessingStep bare;
    // A step without a document is valid, and cloning must pass the null on instead of copying
    // through it.
    bare.metaData = nullptr;
    EXPECT_EQ(std::dynamic_pointer_cast<SetMetadataInAxFFileProcessingStep>(bare.clone())->metaData, nullptr);
}

// Writes the fuzz seeds of this step: run with --gtest_also_run_disabled_tests and
// OV_WRITE_SEEDS=<folder>. A seed whose name ends in "-old" holds older record versions, which
// read back in the current ones.
TEST(MetadataStep, DISABLED_WriteFuzzSeeds) {
    const char* folder = std::getenv("OV_WRITE_SEEDS");
    ASSERT_NE(folder, nullptr);
    // The folder must already exist, since std::ofstream creates files but not directories. Binary
    // mode keeps a 0x0A byte from being expanded to two bytes on Windows, which would shift the
    // rest of the record.
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(fs::path(folder) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    auto step = std::make_shared<SetMetadataInAxFFileProcessingStep>();
    step->axfFilePath = "/out/m.axf";
    step->materialName = L"Material";
    step->metaData = childDocument();
    auto* deeper = static_cast<axf::AxFDocEntry*>(step->metaData->root->findChild("child"))
                       ->addEntry("deeper", "T", true, nullptr);
    // With the bool and the float here, and the text and integer from childDocument, the seed
    // holds all four value alternatives. The next name adds a surrogate pair and the extra level a
    // deeper nesting.
    deeper->setValue(L"on", axf::AxFDocValue(true), 1, false);
    deeper->setValue(L"\u00e9\U00010000", axf::AxFDocValue(0.25f), 2, false);
    step->definitions = {nullptr, definitionSet()};
    // Built by hand in the state that reading gives to a text yielding no set: empty, but with its
    // text. The list thus holds a null, a valid and an unparsable entry.
    step->definitions.push_back(std::make_shared<MetaData::AxFMetaDataDefinitions>());
    step->definitions.back()->xmlText = "<not xml";
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = L"metadata";
    wrapper->steps.emplace_back(step);
    write("SetMetadataInAxFFileProcessingStep",
          ov::serialization::testing::archived(std::shared_ptr<Distribution::Protocol::ProcessingParameters>(wrapper),
                                               processingArchiving()));

    // A version-1 step with a version-1 document of narrow names and a version-0 child.
    const Bytes old =
        ByteBuilder()
            .u8(0)
            .u64(kConnectionTypes + 1)
            .record(1,
                    [&](ByteBuilder& w) {
                        w.record(1, [](ByteBuilder&) {}).wide(u"old").u64(1);
                        w.u8(0).u64(typeIndex(2, kConnectionTypes)).record(1, [&](ByteBuilder& b) {
                            b.emptyFilesystemRecord().wide(u"dropped").path(u"/m.axf").wide(u"M").wide(u"");
                            b.record(1, [](ByteBuilder& d) {
                                d.u64(1).narrow("c").record(0, [](ByteBuilder& c) {
                                    c.u64(0).u64(1).narrow("K<U+00F6>ln").u64(0).wide(u"x").i32(1);
                                });
                                // Both names become "A". The plain one is last in byte order, so
                                // the flag true with flags 0 is kept and the integer 5 with flags
                                // 2 is dropped.
                                d.u64(2).narrow("A").u64(3).u8(1).i32(0).narrow("<U+41>").u64(1).i32(5).i32(2);
                            });
                            b.u64(2).u8(1).u8(0).record(0, [](ByteBuilder& t) { t.narrow("<x/>"); });
                        });
                        w.path(u"/jobs/old");
                    })
            .get();
    write("SetMetadataInAxFFileProcessingStep-old", old);
}

}  // namespace
}  // namespace postprocessing_test
