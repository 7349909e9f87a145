// What the step tests share: the strategies a server registers behind a given number of earlier
// types, steps archived in memory with them, byte builders for hand-made records, a progress
// listener and a logger that record what a step reports, and temporary folders.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "libs/serialization/tests/archive_test_support.h"
#include "postprocessing/processing_parameters_wrapper.h"
#include "postprocessing/processing_step.h"
#include "processing/utils/progress.h"

namespace postprocessing_test {

namespace fs = boost::filesystem;
using ov::serialization::testing::ByteLimit;
using ov::serialization::testing::Bytes;
using ov::serialization::testing::MemoryArchiver;
using ov::serialization::testing::MemoryUnarchiver;
using KORVELT::measurement::postprocessing::ProcessingStep;

// Takes the indices of the types that come before the processing strategies in a real archive.
class PlaceholderArchiving : public ov::serialization::ArchivingStrategy {
public:
    // The count is how many type numbers this strategy uses up; the strategies added after it are
    // numbered behind them.
    explicit PlaceholderArchiving(std::uint64_t count) : count_(count) {}
    // Returns false and leaves the archive untouched, as read does, so the placeholder takes
    // numbers but never handles an object.
    bool write(ov::serialization::Archiver&, const object_view&, std::uint64_t) const override { return false; }
    bool read(ov::serialization::Unarchiver&, read_request&, std::uint64_t) const override { return false; }
    std::uint64_t getTypeCount() const override { return count_; }

private:
    std::uint64_t count_;
};

// A connection numbers 14 types before the wrapper, the server state file 5.
inline constexpr std::uint64_t kConnectionTypes = 14;
// Passed as the number of earlier types, this moves the indices down by 9 against a connection:
// position 0 then has typeIndex 5 + 2 + 0 = 7 instead of 16.
inline constexpr std::uint64_t kStateFileTypes = 5;

// The order of the two additions matters: the placeholder must come first, or the processing types
// would not start behind the given count. Reading needs the same count as writing, since the type
// index in the bytes depends on it.
inline std::shared_ptr<ov::serialization::CombinedArchiving> processingArchiving(std::uint64_t before =
                                                                                     kConnectionTypes) {
    auto archiving = std::make_shared<ov::serialization::CombinedArchiving>();
    archiving->addStrategy(std::make_shared<PlaceholderArchiving>(before));
    Libraries::Devices::Postprocessing::addProcessingArchiving(*archiving);
    return archiving;
}

// A step through its base: null flag, type index, record.
inline Bytes archivedStep(const ProcessingStep& step, std::uint64_t before = kConnectionTypes) {
    // Uses the aliasing constructor with an empty owner: the pointer is not null, so the step is
    // archived as present, but it owns nothing and never deletes the step. This lets callers pass
    // a step from the stack.
    const std::shared_ptr<const ProcessingStep> pointer(std::shared_ptr<const ProcessingStep>{}, &step);
    return ov::serialization::testing::archived(pointer, processingArchiving(before));
}

// Read as a frame's reader does, limited to the input.
template <class T = ProcessingStep>
std::shared_ptr<T> unarchivedStep(const Bytes& bytes, std::uint64_t before = kConnectionTypes) {
    using Pointer = ov::not_null<std::shared_ptr<T>>;
    // T may be a concrete step class if the test wants its fields without a cast. The pointer is
    // read as not_null, so a null step is not an acceptable result.
    return ov::serialization::testing::readWhole<Pointer>(bytes, processingArchiving(before)).get();
}

// Little-endian building blocks of expected records.
class ByteBuilder {
public:
    // Copies the bytes of the value as they lie in memory, so the result is little-endian only on
    // a little-endian machine. The width follows from the type of the argument: a plain 5 adds 4
    // bytes. The helpers below fix the width by their parameter types.
    template <class T>
    ByteBuilder& number(T value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
        return *this;
    }
    ByteBuilder& i32(std::int32_t value) { return number(value); }
    ByteBuilder& u64(std::uint64_t value) { return number(value); }
    ByteBuilder& u8(std::uint8_t value) { return number(value); }
    ByteBuilder& f64(double value) { return number(value); }
    // The leading count is in UTF-16 units, neither characters nor bytes. A text with one accented
    // letter and one character beyond U+FFFF has 3 units and adds 8 + 6 = 14 bytes.
    ByteBuilder& wide(const std::u16string& units) {
        u64(units.size());
        for (const char16_t unit : units) number(static_cast<std::uint16_t>(unit));
        return *this;
    }
    // The count is in bytes and no terminator is added, so texts with embedded zero bytes come
    // through whole.
    ByteBuilder& narrow(const std::string& text) {
        u64(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    ByteBuilder& path(const std::u16string& units) {
        // A path is a record of version 0 whose trailing size covers the 8 bytes of the count and
        // 2 per unit, but neither the version nor itself. For "ab" the size is 12 and the whole
        // record takes 4 + 12 + 4 = 20 bytes.
        return i32(0).wide(units).i32(static_cast<std::int32_t>(8 + 2 * units.size()));
    }
    // Adds the bytes as they are, without a count, for parts that were built elsewhere.
    ByteBuilder& bytes(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // A versioned record around what the function adds.
    template <class F>
    ByteBuilder& record(std::int32_t version, F&& body) {
        i32(version);
        // Remembered as an offset, because the vector may move its storage while the body adds to
        // it. It is taken after the version, so the version is not part of the size.
        const std::size_t start = bytes_.size();
        // The body writes to this same builder, so a nested record counts in the outer size with
        // its own version and size fields.
        body(*this);
        return i32(static_cast<std::int32_t>(bytes_.size() - start));
    }
    // The empty step record and an empty file-system step record.
    ByteBuilder& stepRecord() { return i32(1).i32(0); }
    ByteBuilder& emptyFilesystemRecord() {
        // The inner step record takes 8 bytes and the three zero counts 24, so the size written at
        // the end is 32 and the whole record has 40 bytes.
        return record(1, [](ByteBuilder& b) { b.stepRecord().u64(0).u64(0).u64(0); });
    }
    // Refers to the builder's own bytes, so it must not be kept longer than the builder.
    const Bytes& get() const { return bytes_; }

private:
    Bytes bytes_;
};

// Everything a step reports, in order.
struct Event {
    // The kind decides which field counts: progress for Progress, text for Action and Log. The
    // other one keeps an empty value.
    enum Kind { Progress, Action, Log } kind;
    double progress = 0.0;
    std::wstring text;
};

// Keeps all reports in one list, so a test can check their order across kinds. The list has no
// lock: another thread may set canceled during a step, but should read the events only after the
// step has ended.
class RecordingListener : public KORVELT::utils::ProgressListener {
public:
    bool wasCanceled() override { return canceled.load(); }
    void setProgress(double fraction) override { events.push_back({Event::Progress, fraction, {}}); }
    void setActionText(const ov::LocalizableString& text) override {
        // Records the untranslated text, so expectations do not depend on the language in use.
        events.push_back({Event::Action, 0.0, text.untranslated()});
    }
    void setActionText(const std::wstring& text) override { events.push_back({Event::Action, 0.0, text}); }
    void log(const std::wstring& text) override { events.push_back({Event::Log, 0.0, text}); }
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount::hardware(); }

    std::vector<double> progressValues() const {
        std::vector<double> values;
        for (const Event& e : events)
            if (e.kind == Event::Progress) values.push_back(e.progress);
        return values;
    }
    std::vector<std::wstring> texts(Event::Kind kind) const {
        std::vector<std::wstring> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
    std::vector<std::wstring> logs() const { return texts(Event::Log); }
    std::vector<std::wstring> actions() const { return texts(Event::Action); }

    std::atomic<bool> canceled{false};
    std::vector<Event> events;
};

// A reporter over a listener.
class ListenedProgress : public KORVELT::utils::Progress {
public:
    explicit ListenedProgress(RecordingListener& listener) : Progress(&listener) {}
};

class RecordingLogger : public ov::LoggingListener {
public:
    void log(const std::wstring& text) override { lines.push_back(text); }
    std::vector<std::wstring> lines;
};

inline std::vector<std::wstring> summaryOf(const ProcessingStep& step) {
    RecordingLogger lines;
    step.logSummary(ov::Logger(&lines));
    return lines.lines;
}

// A fresh folder below $TMPDIR (else /tmp), removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ov-post-XXXXXX";
        // mkdtemp replaces the six X in the string's own buffer, which is why the path is taken
        // from it only afterwards. If it fails, the constructor throws and the destructor does not
        // run, so nothing is removed.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, possibly while the first owner still uses
    // it. Declaring the copy operations also rules out moves.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        boost::system::error_code ignored;
        // Gives the owner full rights on the top folder again, in case a test took them away,
        // since removal needs them. The error code is dropped because a destructor must not throw.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::add_perms, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT leaves only this function, which must return void for it. The calling test is marked
    // as failed but runs on.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

inline std::string readFile(const fs::path& path) {
    std::string content;
    FILE* file = std::fopen(path.c_str(), "rb");
    // The marker keeps a file that can't be opened apart from an empty one, which gives an empty
    // string.
    if (file == nullptr) return "<missing>";
    char buffer[4096];
    // Reads in pieces until one is empty: a file of 5000 bytes arrives as 4096 and 904. Binary
    // mode and the explicit length keep zero bytes.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    std::fclose(file);
    return content;
}

// Gives forward slashes and wide text, the form in which the steps put paths into their arguments.
inline std::wstring generic(const fs::path& path) { return ov::from_utf8(path.generic_string()); }

}  // namespace postprocessing_test
