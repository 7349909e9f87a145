// Records of the processing parameters and of every step class: type indices of the three
// strategies, the worked sizes and layouts, byte-exact round trips, older versions and the
// failures of damaged records.
#include <cstdlib>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "postprocessing/appearance_import_step.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/tests/sample_steps.h"
#include "postprocessing/tests/step_test_support.h"

namespace postprocessing_test {
namespace {

using Wrapper = Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper;
using Distribution::Protocol::ProcessingParameters;

// Writes the pointer and not just the object: a null flag byte, a uint64 type index, then the
// record. `before` shifts the indices: the wrapper gets before + 1 and the step at position p gets
// before + 2 + p. With kConnectionTypes, which is 14, that makes 15 for the wrapper and 16 for the
// first step.
Bytes archivedParameters(const std::shared_ptr<ProcessingParameters>& parameters,
                         std::uint64_t before = kConnectionTypes) {
    return ov::serialization::testing::archived(parameters, processingArchiving(before));
}

// `before` has to be the value the bytes were written with, since an index has a meaning only
// relative to it.
std::shared_ptr<ProcessingParameters> unarchivedParameters(const Bytes& bytes, std::uint64_t before = kConnectionTypes) {
    using Pointer = std::shared_ptr<ProcessingParameters>;
    return ov::serialization::testing::readWhole<Pointer>(bytes, processingArchiving(before));
}

// Returns the bare text only for an E and marks other outcomes with a different text, so an
// equality check on the message also checks the exception's type.
template <class E>
std::string failureOf(const Bytes& bytes) {
    try {
        unarchivedStep(bytes);
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// The name that the archive's failure texts use for the step base class; NullAndUnknownStepsFail
// builds its expected messages from it.
const std::string kStepName = "KORVELT::measurement::postprocessing::ProcessingStep";

// Of the 48 bytes, 4 are the version and 4 the closing count, which covers only what lies between
// them: 8 for the base step record, 8 for the name's length, 8 for the number of steps and 16 for
// the empty path, 40 in all. The path is itself a record of version, length and count, 4 + 8 + 4.
TEST(ProcessingParametersRecord, EmptyWrapperIs48BytesWithBodyCount40) {
    for (const std::uint64_t before : {kConnectionTypes, kStateFileTypes}) {
        const Bytes bytes = archivedParameters(std::make_shared<Wrapper>(), before);
        const Bytes expected = ByteBuilder()
                                   .u8(0)
                                   .u64(before + 1)
                                   .record(1, [](ByteBuilder& b) { b.stepRecord().wide(u"").u64(0).path(u""); })
                                   .get();
        EXPECT_EQ(bytes, expected);
        ASSERT_EQ(bytes.size(), 1u + 8u + 48u);
        // The count is the last little-endian int32, so its low byte stands four from the end.
        EXPECT_EQ(bytes[bytes.size() - 4], 40);
        const auto back = std::dynamic_pointer_cast<Wrapper>(unarchivedParameters(bytes, before));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->name.empty() && back->steps.empty() && back->path.empty());
    }
}

TEST(ProcessingParametersRecord, NameAndPathAreUtf16WithTheirCounts) {
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = L"abc";
    wrapper->path = "d";
    const Bytes bytes = archivedParameters(wrapper);
    // Spelled out in plain integers and bytes, this layout does not depend on the builder's record
    // and text helpers. The name takes 8 + 3 * 2 = 14 bytes. The path takes 4 + 8 + 2 + 4 = 18, of
    // which its own count covers 10. The outer count is 48: base record 8, name 14, number of
    // steps 8, path 18.
    const Bytes expected =
        ByteBuilder()
            .u8(0)
            .u64(15)
            .i32(1)
            .i32(1).i32(0)
            .u64(3).u8(0x61).u8(0).u8(0x62).u8(0).u8(0x63).u8(0)
            .u64(0)
            .i32(0).u64(1).u8(0x64).u8(0).i32(10)
            .i32(4 + 4 + 8 + 6 + 8 + 18)
            .get();
    EXPECT_EQ(bytes, expected);
}

TEST(ProcessingParametersRecord, WrapperWithEveryStepRoundTripsByteExact) {
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = L"Job \u00e9";
    wrapper->path = "/jobs/one";
    for (const SampleStep& sample : sampleSteps()) wrapper->steps.emplace_back(sample.step);
    const Bytes bytes = archivedParameters(wrapper);
    const auto back = std::dynamic_pointer_cast<Wrapper>(unarchivedParameters(bytes));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->steps.size(), wrapper->steps.size());
    // Comparing the classes one by one names the step that came back wrong; the byte comparison
    // below would only show that something differs.
    for (std::size_t i = 0; i < back->steps.size(); ++i)
        EXPECT_EQ(typeid(*back->steps[i]), typeid(*wrapper->steps[i])) << i;
    // Writing the result again compares the written fields without needing an equality operator on
    // the steps.
    EXPECT_EQ(archivedParameters(back), bytes);
}

TEST(ProcessingParametersRecord, JobParametersCarryTheWrapper) {
    Distribution::Protocol::JobParameters job;
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->steps.emplace_back(std::make_shared<Post::SimulatedProcessingStep>(L"W", 1.0));
    job.processingParameters = wrapper;
    MemoryArchiver archiver(processingArchiving());
    archiver.write(job);
    // Inside the job's record the parameters stand exactly as archivedParameters writes them
    // alone: flag, index and wrapper record, followed by the job's own count.
    const Bytes expected = ByteBuilder().record(1, [&](ByteBuilder& b) { b.bytes(archivedParameters(wrapper)); }).get();
    EXPECT_EQ(archiver.bytes(), expected);

    MemoryUnarchiver unarchiver(archiver.bytes(), processingArchiving(), ByteLimit::input);
    const auto back = unarchiver.read<Distribution::Protocol::JobParameters>();
    const auto* read = dynamic_cast<const Wrapper*>(back.processingParameters.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->steps.size(), 1u);
    // The cast to a reference throws std::bad_cast if another step class came back, which fails
    // the test as well.
    EXPECT_EQ(dynamic_cast<const Post::SimulatedProcessingStep&>(*read->steps[0]).duration, 1.0);
}

// The writer goes by the exact dynamic type. Extended adds no field, yet writing it as a wrapper
// would silently lose its type, so it is refused.
TEST(ProcessingParametersRecord, ASubclassOfTheWrapperIsNotWrittenAsTheWrapper) {
    struct Extended : Wrapper {};
    EXPECT_THROW(archivedParameters(std::make_shared<Extended>()), ov::serialization::unknown_type);
}

// Offsets into the 57 bytes of the empty wrapper: 0 the null flag, 1 the index, 9 the wrapper
// version, 13 and 17 the version and count of the base record, 21 the name's length, 29 the number
// of steps, 37 the path's version and 53 the closing count. The values replaced are 1, 1, 0, 0 and
// 40.
TEST(ProcessingParametersRecord, DamagedWrappersFail) {
    const Bytes good = archivedParameters(std::make_shared<Wrapper>());
    struct Row {
        const char* name;
        std::size_t offset;  // of the int32 to replace
        std::int32_t value;
        const char* message;
    };
    const Row rows[] = {
        {"wrapper version 2", 9, 2, "Unknown version."},
        {"base version 2", 13, 2, "Unknown version."},
        {"base body count 1", 17, 1, "Serialization failed; errornous version handling?"},
        {"path version 1", 37, 1, "Unknown version."},
        {"body count 39", good.size() - 4, 39, "Serialization failed; errornous version handling?"},
    };
    for (const Row& row : rows) {
        Bytes bytes = good;
        // Overwriting four bytes in place keeps the total length, so only the changed value can
        // cause the failure. The host's byte order is copied as it is, which fits the archive on a
        // little-endian machine.
        std::memcpy(bytes.data() + row.offset, &row.value, 4);
        try {
            unarchivedParameters(bytes);
            // This records a failure without leaving the loop, so the remaining rows still run. An
            // exception of another type is not caught here and ends the test.
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const ov::serialization::wrong_version& e) {
            EXPECT_STREQ(e.what(), row.message) << row.name;
        }
    }
}

TEST(StepRecords, EveryClassHasItsTypeIndexOnTheWireAndInTheStateFile) {
    for (const SampleStep& sample : sampleSteps()) {
        for (const std::uint64_t before : {kConnectionTypes, kStateFileTypes}) {
            const Bytes bytes = archivedStep(*sample.step, before);
            std::uint64_t index = 0;
            // The index is taken straight from the bytes behind the flag, so the check does not go
            // through a reader that could share a numbering error with the writer.
            std::memcpy(&index, bytes.data() + 1, 8);
            EXPECT_EQ(bytes[0], 0) << sample.name;
            EXPECT_EQ(index, typeIndex(sample.position, before)) << sample.name;
        }
    }
    // The ends of both families as the server numbers them.
    EXPECT_EQ(typeIndex(0, kConnectionTypes), 16u);
    EXPECT_EQ(typeIndex(10, kConnectionTypes), 26u);
    EXPECT_EQ(typeIndex(11, kConnectionTypes), 27u);
    EXPECT_EQ(typeIndex(24, kConnectionTypes), 40u);
    // The two numberings differ only in where they start: 16 and 7 for position 0, 40 and 31 for
    // position 24, 9 apart at both ends. Inserting a step anywhere but at the end would shift the
    // later indices, and records written earlier would then name other classes.
    EXPECT_EQ(typeIndex(0, kStateFileTypes), 7u);
    EXPECT_EQ(typeIndex(24, kStateFileTypes), 31u);
}

TEST(StepRecords, EveryClassAndItsCloneRoundTripByteExact) {
    for (const SampleStep& sample : sampleSteps()) {
        const Bytes bytes = archivedStep(*sample.step);
        const auto back = unarchivedStep(bytes);
        EXPECT_EQ(typeid(*back), typeid(*sample.step)) << sample.name;
        EXPECT_EQ(archivedStep(*back), bytes) << sample.name;
        // The clone has to be a separate object that writes the same bytes. A field that has no
        // place in the record is not compared by this.
        const auto copy = sample.step->clone();
        EXPECT_NE(copy.get(), sample.step.get()) << sample.name;
        EXPECT_EQ(archivedStep(*copy), bytes) << sample.name;
    }
}

TEST(StepRecords, StepsMadeForReadingRoundTrip) {
    for (const auto& step : defaultSteps()) {
        const Bytes bytes = archivedStep(*step);
        EXPECT_EQ(archivedStep(*unarchivedStep(bytes)), bytes) << typeid(*step).name();
    }
    // Generic is what a new step of these two classes starts with, and also what their version 1
    // records yield, so it has to survive the current format as a value of its own.
    const auto images = unarchivedStep<Vyr7::ProcessImagesStep>(archivedStep(Vyr7::ProcessImagesStep()));
    EXPECT_EQ(images->kind, Vyr7::ProcessImagesStep::Kind::Generic);
    const auto clear = unarchivedStep<Vyr7::ClearIntermediateDataStep>(archivedStep(Vyr7::ClearIntermediateDataStep()));
    EXPECT_EQ(clear->kind, Vyr7::ClearIntermediateDataStep::Kind::Generic);
}

TEST(StepRecords, WorkedLayouts) {
    // ClearIntermediateDataStep of kind 2, error mode 1, one folder "a" with ".*" removed after.
    Vyr7::ClearIntermediateDataStep clear;
    clear.kind = Vyr7::ClearIntermediateDataStep::Kind::PreviousIntermediateData;
    clear.errorMode = Vyr7::ClearIntermediateDataStep::ErrorMode::Fail;
    clear.folders = {{Vyr7::ClearIntermediateDataStep::FolderMode::RemoveFolder, L".*", "a"}};
    // The body adds up to 78 bytes: base record 8, kind 8, error mode 8, folder count 8, the
    // folder's path 18, its filter 12 and its mode 8, and 8 for the empty file list. Each enum
    // takes two int32, a 0 followed by the value.
    const Bytes clearBytes = archivedStep(clear);
    EXPECT_EQ(clearBytes, ByteBuilder()
                              .u8(0)
                              .u64(29)
                              .i32(2)
                              .stepRecord()
                              .i32(0).i32(2)
                              .i32(0).i32(1)
                              .u64(1).path(u"a").wide(u".*").i32(0).i32(0)
                              .u64(0)
                              .i32(78)
                              .get());

    // CopyAxFSimulationDataStep: offset 3, nesting the complete copy, file-system and step records.
    Post::CopyAxFSimulationDataStep copy;
    copy.source = "s";
    copy.target = "t";
    copy.description = L"D";
    copy.materialName = L"M";
    // Both the outer and the inner record have version 2 and a count of their own. The inner one
    // ends after the two paths, and the description and material name follow it, so the derived
    // class's fields come after the whole base record. Index 19 is 16 + 3.
    EXPECT_EQ(archivedStep(copy), ByteBuilder()
                                      .u8(0)
                                      .u64(19)
                                      .record(2,
                                              [](ByteBuilder& b) {
                                                  b.record(2, [](ByteBuilder& c) {
                                                       c.emptyFilesystemRecord().path(u"s").path(u"t");
                                                   }).wide(u"D").wide(u"M");
                                              })
                                      .get());

    // UnmetPreconditionSimulatedProcessingStep: three versions 1, the empty step record, the
    // fields, then the three byte counts, innermost first.
    const Bytes unmet = archivedStep(Post::UnmetPreconditionSimulatedProcessingStep(L"x", 0.5));
    // Only the innermost of the three levels has fields. Its body is 8 + 10 + 8 = 26 bytes; each
    // level around it adds 4 for the version and 4 for the count, which gives 34 and then 42.
    EXPECT_EQ(unmet, ByteBuilder()
                         .u8(0)
                         .u64(22)
                         .i32(1).i32(1).i32(1)
                         .i32(1).i32(0)
                         .wide(u"x").f64(0.5)
                         .i32(8 + 10 + 8).i32(4 + 26 + 4).i32(4 + 34 + 4)
                         .get());

    // MultiAngleSpectrometerCPAPostProcessingStep: three flag bytes and three 4-byte values, no
    // padding.
    Post::MultiAngleSpectrometerCPAPostProcessingStep cpa;
    cpa.effectPigments = true;
    cpa.clearCoat = false;
    cpa.rgbColor = true;
    // The test assigns no float, so the 7.5 and 1.0 in the expected bytes pin the values that a
    // new step starts with. Changing those defaults changes this layout.
    cpa.flakeTextureSize = 512;
    EXPECT_EQ(archivedStep(cpa), ByteBuilder()
                                     .u8(0)
                                     .u64(26)
                                     .record(1,
                                             [](ByteBuilder& b) {
                                                 b.emptyFilesystemRecord().wide(u"").path(u"").u64(0);
                                                 b.u8(1).u8(0).u8(1).i32(512).number(7.5f).number(1.0f);
                                             })
                                     .get());

    // WriteTargetXmlFilesStep: the description text, the folder, then content and name per file.
    Vyr7::WriteTargetXmlFilesStep targets;
    targets.targetFolder = "f";
    // The length is passed because a string built from the literal alone would end at the NUL. The
    // byte 0x80 by itself is not valid UTF-8, so the content has to travel as raw bytes and must
    // not be converted like a text.
    targets.targetFiles = {{std::string("\0\x80", 2), L"n"}};
    EXPECT_EQ(archivedStep(targets), ByteBuilder()
                                         .u8(0)
                                         .u64(40)
                                         .record(1,
                                                 [](ByteBuilder& b) {
                                                     // The test sets no description; this text comes from
                                                     // the class and is part of the record all the same.
                                                     b.emptyFilesystemRecord().wide(u"Store chip data").path(u"f");
                                                     b.u64(1).narrow(std::string("\0\x80", 2)).wide(u"n");
                                                 })
                                         .get());
}

// The old records are built by hand because the writer emits the current version. Together they
// cover fields that were dropped, added or replaced between versions.
TEST(StepRecords, OlderVersionsReadIntoTheCurrentFields) {
    // CopyFileStep version 1 with the description text of its time.
    const auto copy = unarchivedStep<Post::CopyFileStep>(
        ByteBuilder()
            .u8(0)
            .u64(16)
            .record(1, [](ByteBuilder& b) { b.emptyFilesystemRecord().wide(u"old text").path(u"s").path(u"t"); })
            .get());
    // The old text has no field to go to, but the reader still has to consume it, or the two paths
    // would be taken from the wrong bytes.
    EXPECT_EQ(copy->source, fs::path("s"));
    EXPECT_EQ(copy->target, fs::path("t"));

    // ExpertExternalProgramProcessingStep version 1 over an external-program record of version 1.
    const auto expert = unarchivedStep<Post::ExpertExternalProgramProcessingStep>(
        ByteBuilder()
            .u8(0)
            .u64(17)
            .record(1,
                    [](ByteBuilder& b) {
                        b.record(1, [](ByteBuilder& c) {
                             c.emptyFilesystemRecord().wide(u"dropped").u64(9).u64(1).wide(u"-x");
                         }).wide(u"prog");
                    })
            .get());
    // Both levels are old here. The inner text is read and dropped, then come the effort 9 and a
    // list of one argument, and "prog" follows the inner record. Nothing in these versions fills
    // the description, so it stays empty.
    EXPECT_EQ(expert->description, L"");
    EXPECT_EQ(expert->programName, L"prog");
    EXPECT_EQ(expert->estimatedEffort, 9u);
    EXPECT_EQ(expert->arguments, std::vector<std::wstring>{L"-x"});

    // CopyAxFSimulationDataStep version 1 has no description.
    const auto copyAxF = unarchivedStep<Post::CopyAxFSimulationDataStep>(
        ByteBuilder()
            .u8(0)
            .u64(19)
            .record(1,
                    [](ByteBuilder& b) {
                        b.record(2, [](ByteBuilder& c) { c.emptyFilesystemRecord().path(u"s").path(u"t"); })
                            .wide(u"M");
                    })
            .get());
    // In version 1 the only text after the inner record is the material name, while version 2 puts
    // the description in front of it. Reading by version is what keeps "M" out of the description.
    EXPECT_EQ(copyAxF->description, L"");
    EXPECT_EQ(copyAxF->materialName, L"M");

    // Body of an external-program record of version 2: unlike version 1 it has no text, only an
    // effort of 0 and an empty argument list.
    const auto externalBody = [](ByteBuilder& b) { b.emptyFilesystemRecord().u64(0).u64(0); };
    // ProcessImagesStep version 1 keeps kind 5; a kind field with a first word of 1 reads as 0.
    const auto images1 = unarchivedStep<Vyr7::ProcessImagesStep>(
        ByteBuilder().u8(0).u64(34).record(1, [&](ByteBuilder& b) { b.record(2, externalBody); }).get());
    EXPECT_EQ(images1->kind, Vyr7::ProcessImagesStep::Kind::Generic);
    EXPECT_EQ(images1->getDescription().untranslated(), L"Image processing");
    const auto images2 = unarchivedStep<Vyr7::ProcessImagesStep>(
        ByteBuilder().u8(0).u64(34).record(2, [&](ByteBuilder& b) { b.record(2, externalBody).i32(1); }).get());
    // The first word of a kind field decides whether a second one follows: 0 is followed by the
    // value, as in the worked layout, while 1 stands alone and means the value 0, here Texture.
    EXPECT_EQ(images2->kind, Vyr7::ProcessImagesStep::Kind::Texture);

    // ClearIntermediateDataStep version 1: a description text in place of the kind.
    const auto clear = unarchivedStep<Vyr7::ClearIntermediateDataStep>(
        ByteBuilder()
            .u8(0)
            .u64(29)
            .record(1,
                    [](ByteBuilder& b) {
                        b.stepRecord().wide(u"old").i32(0).i32(1).u64(1).path(u"f").wide(u"x").i32(0).i32(3);
                        b.u64(1).path(u"g");
                    })
            .get());
    // Without a kind in the record the step gets Generic. The other fields have the same order as
    // in version 2: error mode, folders with path, filter and mode, then the files.
    EXPECT_EQ(clear->kind, Vyr7::ClearIntermediateDataStep::Kind::Generic);
    EXPECT_EQ(clear->errorMode, Vyr7::ClearIntermediateDataStep::ErrorMode::Fail);
    ASSERT_EQ(clear->folders.size(), 1u);
    EXPECT_EQ(clear->folders[0].folder, fs::path("f"));
    EXPECT_EQ(clear->folders[0].fileFilter, L"x");
    EXPECT_EQ(static_cast<int>(clear->folders[0].folderMode), 3);
    EXPECT_EQ(clear->files, std::vector<fs::path>{"g"});
}

TEST(StepRecords, PathMapsKeepTheFirstCountAndEntriesOfCountZero) {
    const auto step = unarchivedStep<Post::CopyFileStep>(
        ByteBuilder()
            .u8(0)
            .u64(16)
            .record(2,
                    [](ByteBuilder& b) {
                        b.record(1, [](ByteBuilder& c) {
                             c.stepRecord().u64(3).path(u"b").u64(0).path(u"a").u64(5).path(u"a").u64(7);
                             c.u64(0).u64(0);
                         }).path(u"").path(u"");
                    })
            .get());
    // The stream holds "b" with 0, "a" with 5 and "a" again with 7. The second "a" is neither
    // added to the first nor put in its place, and "b" stays although its count is 0. An
    // implementation that assigns through operator[] would end with 7.
    const Post::FilesystemAccessStep::PathCounts expected{{"a", 5}, {"b", 0}};
    EXPECT_EQ(step->requiredFiles, expected);
}

TEST(StepRecords, VersionsAndLengthsThatDoNotFitFail) {
    for (const SampleStep& sample : sampleSteps()) {
        const Bytes good = archivedStep(*sample.step);
        Bytes newer = good;
        // Offset 9 is the low byte of the outermost version, behind the flag and the 8-byte index.
        // Once a class reaches version 3, this number has to grow.
        newer[9] = 3;
        EXPECT_EQ(failureOf<ov::serialization::wrong_version>(newer), "Unknown version.") << sample.name;

        // One byte more in the outer body than its fields, counted.
        Bytes longer = good;
        std::int32_t count = 0;
        std::memcpy(&count, longer.data() + longer.size() - 4, 4);
        ++count;
        // The extra byte goes in front of the count and the count grows with it, so the two agree.
        // What fails is that the class's fields end one byte before the counted end.
        longer.insert(longer.end() - 4, std::uint8_t{0});
        std::memcpy(longer.data() + longer.size() - 4, &count, 4);
        EXPECT_EQ(failureOf<ov::serialization::wrong_version>(longer),
                  "Serialization failed; errornous version handling?")
            << sample.name;

        // Only the closing count is cut short, so the fields can still be read and the stream runs
        // out at the very end.
        Bytes shorter(good.begin(), good.end() - 1);
        EXPECT_NE(failureOf<std::underflow_error>(shorter).find("Byte stream is limited to"), std::string::npos)
            << sample.name;
    }
}

TEST(StepRecords, NullAndUnknownStepsFail) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    const std::string null = "Stream contained nullptr for not_null pointer type";
    const std::string unknown = "'" + kStepName + "' cannot be deserialized.";
    // A set null flag and index 0 both stand for null, which a step pointer may not be. Index 41
    // is one past the last step, 40, and the all-ones index names no known class either. Index 15
    // does exist, so the wrapper is found and then refused for not being a step; its record is
    // complete, which leaves the type as the only cause.
    const Row rows[] = {
        {"null flag", ByteBuilder().u8(1).get(), null},
        {"index 0", ByteBuilder().u8(0).u64(0).get(), null},
        {"one past the scanner steps", ByteBuilder().u8(0).u64(41).get(), unknown},
        {"all ones", ByteBuilder().u8(0).u64(~std::uint64_t{0}).u64(8).get(), unknown},
        {"the wrapper's index",
         ByteBuilder().u8(0).u64(15).record(1, [](ByteBuilder& b) { b.stepRecord().wide(u"").u64(0).path(u""); }).get(),
         "Type mismatch: expected '" + kStepName +
             "', got 'Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper'."},
    };
    for (const Row& row : rows) {
        try {
            unarchivedStep(row.bytes);
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), row.message) << row.name;
        }
    }
}

TEST(StepRecords, OnlyTheClassItselfIsMatched) {
    struct LongerWait : Post::SimulatedProcessingStep {};
    try {
        archivedStep(LongerWait());
        ADD_FAILURE() << "a subclass was written";
    } catch (const ov::serialization::unknown_type& e) {
        // How the name of a local class is spelled depends on the platform, so only the fixed end
        // of the message is checked.
        EXPECT_NE(std::string(e.what()).find("' cannot be serialized."), std::string::npos);
    }

    // Through the static type of an intermediate base, nothing matches either.
    const Vyr7::CarpaintEncoderStep carpaint;
    MemoryArchiver archiver(processingArchiving());
    EXPECT_THROW(archiver.writePolymorphic<Post::ExternalProgramProcessingStep>(carpaint),
                 ov::serialization::unknown_type);

    // Asking for one class where another was stored.
    Vyr7::CoatingEncoderStep coating;
    // The stored index says which class the bytes hold, and the requested type is checked against
    // it, so the message can name both. A shared base class is not enough.
    try {
        unarchivedStep<Vyr7::CarpaintEncoderStep>(archivedStep(coating));
        ADD_FAILURE() << "no type mismatch";
    } catch (const ov::serialization::wrong_type& e) {
        EXPECT_STREQ(e.what(),
                     "Type mismatch: expected 'Quarvel::Devices::VYR7::Postprocessing::CarpaintEncoderStep', got "
                     "'Quarvel::Devices::VYR7::Postprocessing::CoatingEncoderStep'.");
    }
}

TEST(StepRecords, PathsAndTextsKeepTheirExactUtf16Units) {
    // Lone high and low surrogates, a pair, a NUL and a replacement character, as a client may
    // send them; the server must forward the same units.
    const std::u16string units = {u'a', 0xD800, u'b', 0xDFFF, 0xD83D, 0xDE00, 0x0000, 0xFFFD, 0xDBFF};
    const Bytes bytes = ByteBuilder()
                            .u8(0)
                            .u64(16)
                            .record(2, [&](ByteBuilder& b) { b.emptyFilesystemRecord().path(units).path(units); })
                            .get();
    EXPECT_EQ(archivedStep(*unarchivedStep(bytes)), bytes);

    // Paths and texts are held in different types, so the same units make a second round trip as a
    // text.
    const Bytes simulated =
        ByteBuilder().u8(0).u64(20).record(1, [&](ByteBuilder& b) { b.stepRecord().wide(units).f64(1.0); }).get();
    EXPECT_EQ(archivedStep(*unarchivedStep(simulated)), simulated);
}

// The forms in which a material source could stand in an appearance import record, each with
// the failure it meets: no strategy of this system reads a material source.
struct SourceForm {
    const char* name;
    std::function<void(ByteBuilder&)> pointer;  // what follows the path in the record
    std::string expected;                        // a prefix of the failure's text
    int kind;                                    // 0 invalid_argument, 1 unknown_type, 2 wrong_type
};

std::vector<SourceForm> sourceForms() {
    const std::string source = "'KORVELT::import::MaterialSource' cannot be deserialized.";
    const std::string nullText = "Stream contained nullptr for not_null pointer type";
    const std::uint64_t allOnes = ~std::uint64_t{0};
    // The first two forms are the two ways to write null. The next two have an index without a
    // class behind it, and the last one names a class that exists but is of the wrong kind. Only
    // that one gives just the start of its message, which goes on with more detail.
    return {
        {"null-flag", [](ByteBuilder& b) { b.u8(1); }, nullText, 0},
        {"index-0", [](ByteBuilder& b) { b.u8(0).u64(0); }, nullText, 0},
        {"unregistered-base",
         [=](ByteBuilder& b) { b.u8(0).u64(allOnes).u64(88).record(1, [](ByteBuilder&) {}); }, source, 1},
        {"unknown-index", [](ByteBuilder& b) { b.u8(0).u64(1000); }, source, 1},
        // The wrapper's own index reads a wrapper, which is no material source.
        {"wrapper-index",
         [](ByteBuilder& b) {
             b.u8(0).u64(kConnectionTypes + 1).record(1, [](ByteBuilder& w) {
                 w.stepRecord().wide(u"").u64(0).path(u"");
             });
         },
         "Type mismatch", 2},
    };
}

// The index is 25, that is 16 + 9. The path stands before the pointer, so the step is recognised
// and its path read before the source can fail.
Bytes appearanceImportRecord(const SourceForm& form) {
    return ByteBuilder()
        .u8(0)
        .u64(typeIndex(9, kConnectionTypes))
        .record(1, [&](ByteBuilder& b) {
            b.emptyFilesystemRecord().path(u"out.axf");
            form.pointer(b);
        })
        .get();
}

// The failure's kind as in `SourceForm`, -1 for none or another, and its text.
std::pair<int, std::string> readingFailure(const std::function<void()>& read) {
    // The general handler has to come last, since placed first it would catch the three specific
    // failures too and every result would be -1.
    try {
        read();
    } catch (const std::invalid_argument& e) {
        return {0, e.what()};
    } catch (const ov::serialization::unknown_type& e) {
        return {1, e.what()};
    } catch (const ov::serialization::wrong_type& e) {
        return {2, e.what()};
    } catch (const std::exception& e) {
        return {-1, e.what()};
    }
    return {-1, "no exception"};
}

TEST(StepRecords, AppearanceImportMaterialSourcesNeverCrossAnArchive) {
    try {
        archivedStep(Post::AppearanceImportFromMaterialSourceStep());
        ADD_FAILURE() << "written";
    } catch (const ov::serialization::unknown_type& e) {
        // The message names the source held by the step and not the step, so the step's own class
        // was found and its content is what cannot be written.
        EXPECT_NE(std::string(e.what()).find("EmptyMaterialSourceForUnarchiving' cannot be serialized."),
                  std::string::npos)
            << e.what();
    }
    for (const SourceForm& form : sourceForms()) {
        const auto [kind, text] = readingFailure([&] { unarchivedStep(appearanceImportRecord(form)); });
        EXPECT_EQ(kind, form.kind) << form.name << ": " << text;
        // With position 0 rfind can match only at the start of the text, which makes this a test
        // for a prefix.
        EXPECT_EQ(text.rfind(form.expected, 0), 0u) << form.name << ": " << text;
    }
}

TEST(StepRecords, MeasurementListsNeedNonNullMeasurements) {
    // The list announces one measurement, and the 1 behind that count is its null flag. Nothing
    // follows the flag, as reading stops there.
    const Bytes bytes = ByteBuilder()
                            .u8(0)
                            .u64(24)
                            .record(2, [](ByteBuilder& b) { b.emptyFilesystemRecord().wide(u"").path(u"").u64(1).u8(1); })
                            .get();
    try {
        unarchivedStep(bytes);
        ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Stream contained nullptr for not_null pointer type");
    }
}

// Every seed of the fuzz target is a valid wrapper that reads and writes back unchanged.
TEST(StepRecords, FuzzSeedsAreValidWrappers) {
    const char* source = std::getenv("OV_SOURCE_DIR");
    // The corpus is located through this variable alone, so without it there is nothing to check
    // and the test is skipped, not failed.
    if (source == nullptr) GTEST_SKIP() << "OV_SOURCE_DIR is not set";
    const fs::path corpus = fs::path(source) / "postprocessing/fuzz/corpus";
    std::size_t seeds = 0;
    for (fs::directory_iterator it(corpus), end; it != end; ++it) {
        const std::string content = readFile(it->path());
        const Bytes bytes(content.begin(), content.end());
        const std::string name = it->path().filename().string();
        // The file name decides what a seed has to fulfil, with the byte-exact round trip as the
        // default. readingFailure gives -1 for a successful read as well as for an unexpected
        // exception, so a refused seed passes only with one of the three known failures.
        if (name.find("-refused-") != std::string::npos) {
            // Records that every reader refuses, with an error of the archive's failure table.
            EXPECT_NE(readingFailure([&] { unarchivedParameters(bytes); }).first, -1) << it->path();
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, "-old") == 0) {
            // Older versions come back in the current ones, which then stay.
            const Bytes current = archivedParameters(unarchivedParameters(bytes));
            // Equal bytes would mean that the seed holds no older version and belongs under a name
            // without the suffix.
            EXPECT_NE(current, bytes) << it->path();
            EXPECT_EQ(archivedParameters(unarchivedParameters(current)), current) << it->path();
        } else {
            EXPECT_EQ(archivedParameters(unarchivedParameters(bytes)), bytes) << it->path();
        }
        ++seeds;
    }
    // An empty folder would otherwise pass without a single seed being read.
    EXPECT_GT(seeds, 0u);
}

// Writes the fuzz seeds: run with --gtest_also_run_disabled_tests and OV_WRITE_SEEDS=<folder>.
TEST(StepRecords, DISABLED_WriteFuzzSeeds) {
    // The folder has to exist already, as std::ofstream creates files but no directories.
    const char* folder = std::getenv("OV_WRITE_SEEDS");
    ASSERT_NE(folder, nullptr);
    const auto write = [&](const std::string& name, const std::shared_ptr<Wrapper>& wrapper) {
        const Bytes bytes = archivedParameters(wrapper);
        // Binary mode keeps a byte such as 0x0A from being translated on Windows. The stream is a
        // temporary, so the file is flushed and closed at the end of the statement.
        std::ofstream(fs::path(folder) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("empty", std::make_shared<Wrapper>());
    auto all = std::make_shared<Wrapper>();
    all->name = L"all steps";
    all->path = "/jobs/all";
    // Each sample goes into the common wrapper and into one of its own, whose file is named after
    // it, so a failing seed points to its step class.
    for (const SampleStep& sample : sampleSteps()) {
        all->steps.emplace_back(sample.step);
        auto one = std::make_shared<Wrapper>();
        one->name = ov::from_utf8(sample.name);
        one->steps.emplace_back(sample.step);
        write(sample.name, one);
    }
    write("all", all);
    // These seeds are assembled by hand because `write` archives real objects, and the writer
    // refuses a step with such a source. The step bytes bring their own flag and index, so they
    // stand directly behind the step count of 1. The "-refused-" in the name is what
    // FuzzSeedsAreValidWrappers looks for.
    for (const SourceForm& form : sourceForms()) {
        const Bytes step = appearanceImportRecord(form);
        const Bytes bytes = ByteBuilder()
                                .u8(0)
                                .u64(kConnectionTypes + 1)
                                .record(1, [&](ByteBuilder& b) { b.stepRecord().wide(u"import").u64(1).bytes(step).path(u""); })
                                .get();
        std::ofstream(fs::path(folder) / (std::string("AppearanceImportFromMaterialSourceStep-refused-") + form.name),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A multi-angle step whose one measurement is null.
    const Bytes cpa = ByteBuilder()
                          .u8(0)
                          .u64(typeIndex(10, kConnectionTypes))
                          .record(1, [](ByteBuilder& b) {
                              // The list count is 1 and the element's null flag is set. The fields
                              // after it are complete, so the null measurement is the one reason
                              // to refuse the record.
                              b.emptyFilesystemRecord().wide(u"paint").path(u"p.axf").u64(1).u8(1);
                              b.u8(1).u8(0).u8(1).i32(512).number(7.5f).number(1.0f);
                          })
                          .get();
    const Bytes bytes = ByteBuilder()
                            .u8(0)
                            .u64(kConnectionTypes + 1)
                            .record(1, [&](ByteBuilder& b) { b.stepRecord().wide(u"cpa").u64(1).bytes(cpa).path(u""); })
                            .get();
    std::ofstream(fs::path(folder) / "MultiAngleSpectrometerCPAPostProcessingStep-refused-null-measurement",
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace postprocessing_test
