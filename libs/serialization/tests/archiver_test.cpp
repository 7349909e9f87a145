/*
 * Pins the serialized byte layout and the reading rules of the archive classes by comparing them
 * with byte sequences assembled by hand. Most checks pass a value through archived() and match the
 * result against cat() of little-endian le() pieces, or feed such pieces to unarchived() or a
 * MemoryUnarchiver. A record is an int32 version, the body, then a 32-bit count of the body's
 * bytes, so the expected lengths here follow from adding up the body's fields. Small local classes
 * supply archive and unarchive pairs, which must handle their fields in the same order. Later
 * tests cover byte limits, false counts, stream adapters and a counting writer; the tests share no
 * mutable state.
 */
#include "libs/serialization/archiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include "libs/base/not_null.h"
#include "libs/base/string_conversion.h"
#include "libs/serialization/eigen_archiving.h"
#include "libs/serialization/tests/archive_test_support.h"

namespace ov::serialization {
namespace {

using testing::archived;
using testing::Bytes;
using testing::cat;
using testing::end_of_input;
using testing::le;
using testing::MemoryArchiver;
using testing::MemoryUnarchiver;
using testing::unarchived;

// Stands for zero-valued fields of a given width: zeros(4) for a version of 0, zeros(8) for a
// 64-bit count, row number or tick count of 0.
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The record of the format description: a base at version 1 holding an int32, a derived class at
// version 2 holding the base's record and a wide string.
struct Base {
    // The number is part of the wire form: it becomes the first four bytes of each Base record, so
    // changing it breaks the byte expectations below.
    static constexpr std::int32_t archiveVersion = 1;
    std::int32_t value = 0;
    void archive(Archiver& a, std::int32_t) const { a.write(value); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(value); }
};

struct Derived : Base {
    static constexpr std::int32_t archiveVersion = 2;
    std::wstring text;
    void archive(Archiver& a, std::int32_t) const {
        // Nests the base as a complete record with its own version and length, so Base and Derived
        // can change version independently. unarchive must open the same nested record first, or
        // the base's version would be read as text.
        a.writeRecord<Base>(*this);
        a.write(text);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Base>(*this);
        u.read(text);
    }
};

TEST(ArchiverTest, DerivedRecordIsThirtyTwoBytes) {
    Derived d;
    d.value = 7;
    d.text = L"ab";
    // Derived version 2, Base version 1, value 7, Base body length 4, character count 2 in eight
    // bytes, two UTF-16 units, outer length 0x18. The outer body is 4 + 4 + 4 + 8 + 4 = 24 bytes;
    // its own version and length field bring the total to 32.
    const Bytes expected = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x07, 0, 0, 0, 0x04, 0, 0, 0, 0x02, 0, 0, 0,
                            0,    0, 0, 0, 0x61, 0, 0x62, 0, 0x18, 0, 0, 0};
    EXPECT_EQ(archived(d), expected);
    const auto back = unarchived<Derived>(expected);
    EXPECT_EQ(back.value, 7);
    EXPECT_EQ(back.text, L"ab");
}

// Has no fields, so its record is just the version and a zero length. That lets the version checks
// run without any body data.
struct Empty {
    static constexpr std::int32_t archiveVersion = 3;
    void archive(Archiver&, std::int32_t) const {}
    void unarchive(Unarchiver&, std::int32_t) {}
};

// A class that reads a different number of fields than it wrote.
struct Sloppy {
    static constexpr std::int32_t archiveVersion = 1;
    // How many int32 values archive writes; set apart from readCount to make the bytes consumed
    // disagree with the stored length.
    int written = 1;
    int readCount = 1;
    void archive(Archiver& a, std::int32_t) const {
        for (int i = 0; i < written; ++i) a.write(std::int32_t{i});
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        for (int i = 0; i < readCount; ++i) u.read<std::int32_t>();
    }
};

TEST(ArchiverTest, RecordVersionsAndLengths) {
    // Version 3 followed directly by a body length of 0.
    const Bytes empty = {3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(archived(Empty{}), empty);
    EXPECT_NO_THROW(unarchived<Empty>(empty));

    // A stored version above the highest readable one: only the version is consumed.
    MemoryUnarchiver newer(cat({le<std::int32_t>(4), le<std::int32_t>(0)}));
    Empty e;
    try {
        newer.read(e);
        FAIL();
    } catch (const wrong_version& error) {
        EXPECT_STREQ(error.what(), "Unknown version.");
    }
    EXPECT_EQ(newer.getBytesRead(), 4u);

    // Negative and older versions reach the class.
    EXPECT_NO_THROW(unarchived<Empty>(cat({le<std::int32_t>(-5), le<std::int32_t>(0)})));

    // The record holds two values, so its stored length is 8. Reading one value makes the reader
    // take the second value, 1, as the length and compare it with 4 bytes consumed. Reading three
    // takes the 8 as data and compares the following 0 with 12.
    for (const int readCount : {1, 3}) {
        Sloppy writer;
        writer.written = 2;
        // Over-reading takes the length field as data and compares the next bytes.
        MemoryUnarchiver u(cat({archived(writer), le<std::int32_t>(0)}));
        Sloppy reader;
        reader.readCount = readCount;
        try {
            u.read(reader);
            FAIL() << readCount;
        } catch (const wrong_version& error) {
            EXPECT_STREQ(error.what(), "Serialization failed; errornous version handling?");
        }
    }
}

// The underlying type decides the width on the wire: Small takes one byte, Plain takes four. 200
// lies above the signed 8-bit range and -3 is negative, so signedness is covered too.
enum class Small : std::uint8_t { a = 1, b = 200 };
enum Plain : int { plainValue = -3 };

// Byte forms of single values.
TEST(ArchiverTest, ValueForms) {
    // Holds both byte sequences by value, so the comparison can run in one loop and a failure can
    // be labelled with the row's name.
    struct Row {
        const char* what;
        Bytes got;
        Bytes expected;
    };
    // Flag polarity differs between forms: for optionals and pointers 1 means empty and 0 means a
    // value follows, while the raw buffer inside a float vector uses 1 for present and 0 for
    // absent. String counts are in units, not characters: U+1F600 counts as 2 because it becomes
    // the surrogate pair D83D DE00. The empty float vector still stores one column, giving a body
    // of 8 + 8 + 1 = 17 bytes; with one value it is 8 + 8 + 1 + 8 + 4 = 29.
    const std::vector<Row> rows = {
        {"empty string", archived(std::string()), zeros(8)},
        {"empty wide string", archived(std::wstring()), zeros(8)},
        {"narrow string", archived(std::string("hi")), cat({le<std::uint64_t>(2), {'h', 'i'}})},
        {"wide string above U+FFFF", archived(std::wstring(L"\U0001F600")),
         cat({le<std::uint64_t>(2), {0x3D, 0xD8, 0x00, 0xDE}})},
        {"pair of int32 and empty string", archived(std::pair<std::int32_t, std::string>(9, "")),
         cat({le<std::int32_t>(9), zeros(8)})},
        {"tuple", archived(std::tuple<std::uint8_t, std::int16_t, double>(1, -2, 0.5)),
         cat({{1}, le<std::int16_t>(-2), le<double>(0.5)})},
        {"bool", archived(true), {1}},
        {"uint8 enumeration", archived(Small::b), {200}},
        {"int enumeration", archived(plainValue), le<std::int32_t>(-3)},
        {"float", archived(1.5f), le<float>(1.5f)},
        {"empty optional", archived(std::optional<std::int32_t>()), {1}},
        {"present optional", archived(std::optional<std::int32_t>(5)), cat({{0}, le<std::int32_t>(5)})},
        {"null pointer", archived(std::shared_ptr<Base>()), {1}},
        {"pointer", archived(std::make_unique<Base>(Base{4})),
         cat({{0}, le<std::int32_t>(1), le<std::int32_t>(4), le<std::int32_t>(4)})},
        {"vector", archived(std::vector<std::int16_t>{1, 2}),
         cat({le<std::uint64_t>(2), le<std::int16_t>(1), le<std::int16_t>(2)})},
        {"list of strings", archived(std::list<std::string>{"a"}), cat({le<std::uint64_t>(1), le<std::uint64_t>(1), {'a'}})},
        {"map in key order", archived(std::map<std::int32_t, bool>{{2, false}, {1, true}}),
         cat({le<std::uint64_t>(2), le<std::int32_t>(1), {1}, le<std::int32_t>(2), {0}})},
        {"variant", archived(std::variant<std::int32_t, std::string>(std::string("x"))),
         cat({le<std::uint64_t>(1), le<std::uint64_t>(1), {'x'}})},
        {"epoch time point", archived(std::chrono::system_clock::time_point()),
         cat({zeros(4), zeros(8), le<std::int32_t>(8)})},
        {"nil uuid", archived(boost::uuids::uuid{}), cat({zeros(4), zeros(16), le<std::int32_t>(16)})},
        {"empty path", archived(boost::filesystem::path()), cat({zeros(4), zeros(8), le<std::int32_t>(8)})},
        {"empty float vector", archived(Eigen::VectorXf()),
         cat({le<std::int32_t>(1), zeros(8), le<std::uint64_t>(1), {0}, le<std::int32_t>(17)})},
        {"float vector", archived(Eigen::VectorXf(Eigen::VectorXf::Constant(1, 2.0f))),
         cat({le<std::int32_t>(1), le<std::uint64_t>(1), le<std::uint64_t>(1), {1}, le<std::uint64_t>(1), le<float>(2.0f),
              le<std::int32_t>(29)})},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;
    // 4 bytes of version, 8 of ticks and 4 of length.
    EXPECT_EQ(archived(std::chrono::system_clock::time_point()).size(), 16u);
    // The 17-byte body plus 4 bytes each for version and length.
    EXPECT_EQ(archived(Eigen::VectorXf()).size(), 25u);
}

TEST(ArchiverTest, RawBufferForms) {
    MemoryArchiver a;
    const float values[] = {0.5f, 1.0f};
    // A null buffer is a single 0 byte with no count behind it, whereas a present one is 1, a
    // 64-bit count and the values.
    a.writeRawBuffer<float>(nullptr, 0);
    a.writeRawBuffer(values, 2);
    EXPECT_EQ(a.bytes(), cat({{0}, {1}, le<std::uint64_t>(2), le<float>(0.5f), le<float>(1.0f)}));

    MemoryUnarchiver u(a.bytes());
    // Starts non-empty so that the absent buffer can be seen to clear old contents, not merely to
    // return false.
    std::vector<float> read = {9.0f};
    // An absent buffer is accepted even though 2 values are expected; the caller learns of it from
    // the return value and must decide whether that is valid.
    EXPECT_FALSE(u.readRawBuffer(read, 2));
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(u.readRawBuffer(read, 2));
    EXPECT_EQ(read, (std::vector<float>{0.5f, 1.0f}));

    // The buffer says 2 and the caller asks for 3. The eight zero bytes do supply two floats, so
    // the mismatch is what fails, not a lack of data.
    MemoryUnarchiver wrongCount(cat({{1}, le<std::uint64_t>(2), zeros(8)}));
    try {
        wrongCount.readRawBuffer(read, 3);
        FAIL();
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        // Only the start and the end of the message are pinned; the text between them is left
        // free.
        EXPECT_EQ(message.rfind("Unexpected data size 2 for raw buffer of ", 0), 0u) << message;
        EXPECT_NE(message.find("'. Expected 3."), std::string::npos) << message;
    }
}

enum class Color : std::int32_t { red, green };

// Compared with the defaulted operator==, so a round trip checks both fields. Its version 4 is
// also the highest one a reader of this class accepts.
struct Record {
    static constexpr std::int32_t archiveVersion = 4;
    std::int32_t number = 0;
    std::wstring text;
    bool operator==(const Record&) const = default;
    // Chained calls run left to right, which fixes the wire order as number, then text; unarchive
    // has to mirror it.
    void archive(Archiver& a, std::int32_t) const { a.write(number).write(text); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(number).read(text); }
};

// A value that can only be made through the pass key.
class KeyOnly {
public:
    static constexpr std::int32_t archiveVersion = 0;
    // There is no default constructor, so a reader has to create the object with the key first and
    // let unarchive fill in the name afterwards.
    explicit KeyOnly(const UnarchivingKey&) {}
    explicit KeyOnly(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool operator==(const KeyOnly&) const = default;

private:
    // Both archiving methods are private, so this friendship is what lets the library call them.
    friend class ov::serialization::ArchiveAccess;
    void archive(Archiver& a, std::int32_t) const { a.write(name_); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(name_); }
    std::string name_;
};

// T needs operator== and must be readable by value. A failure prints the archived bytes, which
// helps tell a writing error from a reading one.
template <class T>
void expectRoundTrip(const T& value) {
    const Bytes bytes = archived(value);
    EXPECT_EQ(unarchived<T>(bytes), value) << ::testing::PrintToString(bytes);
}

TEST(ArchiverTest, RoundTrips) {
    expectRoundTrip(std::int8_t{-1});
    expectRoundTrip(std::uint64_t{0xFFFF'FFFF'FFFF'FFFFu});
    expectRoundTrip(-0.25);
    expectRoundTrip(Color::green);
    // The explicit length keeps the embedded zero byte; built from the literal alone the string
    // would end after "a".
    expectRoundTrip(std::string("a\0b", 3));
    expectRoundTrip(std::wstring(L"\u00e9\U0001F600x"));
    expectRoundTrip(std::vector<std::vector<std::int32_t>>{{1, 2}, {}, {3}});
    // vector<bool> has no contiguous array of bool to copy from, so it cannot take a block-copy
    // path meant for number vectors.
    expectRoundTrip(std::vector<bool>{true, false, true});
    expectRoundTrip(std::list<Record>{{1, L"one"}, {2, L""}});
    expectRoundTrip(std::map<std::string, std::vector<double>>{{"a", {1.0}}, {"b", {}}});
    // 2.5f selects the float alternative, index 2, so the index has to survive as well as the
    // value.
    expectRoundTrip(std::variant<std::wstring, std::int32_t, float, bool>(2.5f));
    expectRoundTrip(std::optional<Record>(Record{3, L"x"}));
    expectRoundTrip(std::tuple<std::int32_t, std::pair<bool, std::string>, std::optional<std::int64_t>>(
        1, {true, "s"}, std::nullopt));
    // KeyOnly has no default constructor, so neither container elements nor pair members of this
    // type can be default-constructed and then filled.
    expectRoundTrip(std::vector<KeyOnly>{KeyOnly("a"), KeyOnly("b")});
    expectRoundTrip(std::pair<KeyOnly, std::int32_t>(KeyOnly("p"), 5));

    // A whole number of 100 ns ticks, 12,345,678 of them, so nothing is lost to rounding and exact
    // equality can be expected.
    const auto time = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'234'567'800));
    expectRoundTrip(time);

    boost::uuids::uuid id{};
    // Gives 0x00, 0x11 up to 0xFF. The sixteen values differ, so any reordering of the bytes would
    // show.
    for (std::size_t i = 0; i < 16; ++i) id.data[i] = static_cast<std::uint8_t>(i * 17);
    expectRoundTrip(id);
    const Bytes idRecord = archived(id);
    // Skips the 4-byte version and stops before the length, showing that the 16 bytes are stored
    // in the uuid's own order.
    EXPECT_EQ(Bytes(idRecord.begin() + 4, idRecord.begin() + 20), Bytes(id.begin(), id.end()));

    Eigen::VectorXf v(3);
    v << 1.0f, -2.0f, 3.5f;
    EXPECT_EQ(unarchived<Eigen::VectorXf>(archived(v)), v);
    EXPECT_EQ(unarchived<Eigen::VectorXf>(archived(Eigen::VectorXf())).size(), 0);

    // Written through a pointer to Record and read through a pointer to const Record: constness of
    // the pointee does not affect the bytes.
    auto shared = unarchived<std::shared_ptr<const Record>>(archived(std::make_shared<Record>(Record{8, L"s"})));
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, (Record{8, L"s"}));
    EXPECT_FALSE(unarchived<std::unique_ptr<Record>>(archived(std::unique_ptr<Record>())));

    const ov::not_null<std::shared_ptr<const Record>> notNull = std::make_shared<const Record>(Record{1, L"n"});
    // not_null adds nothing to the wire, so it can replace a plain pointer member without changing
    // the format.
    EXPECT_EQ(archived(notNull), archived(notNull.get()));
    EXPECT_EQ(*unarchived<ov::not_null<std::shared_ptr<const Record>>>(archived(notNull)), *notNull);
    try {
        // One element whose flag byte 1 means null. The bytes are a valid plain pointer, and only
        // the not_null target makes them an error.
        unarchived<std::vector<ov::not_null<std::shared_ptr<const Record>>>>(cat({le<std::uint64_t>(1), {1}}));
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Stream contained nullptr for not_null pointer type");
    }
}

TEST(ArchiverTest, ReadingRules) {
    // Any non-zero byte is true.
    EXPECT_TRUE(unarchived<bool>({2}));

    // A repeated map key keeps the first entry; the later one is read and dropped.
    const auto map = unarchived<std::map<std::int32_t, std::int32_t>>(
        cat({le<std::uint64_t>(2), le<std::int32_t>(1), le<std::int32_t>(10), le<std::int32_t>(1), le<std::int32_t>(20)}));
    // The count of 2 still makes the reader consume both entries, although one remains.
    EXPECT_EQ(map, (std::map<std::int32_t, std::int32_t>{{1, 10}}));

    using V = std::variant<std::int32_t, std::string>;
    try {
        // Two alternatives allow the indexes 0 and 1, so 2 is the first invalid one.
        unarchived<V>(le<std::uint64_t>(2));
        FAIL();
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Unexpected data type index 2 for '", 0), 0u) << message;
        EXPECT_EQ(message.back(), '\'');
    }

    // A failed sequence, map or optional read leaves the destination as it was.
    const std::vector<std::int32_t> numbers = {7};
    auto target = numbers;
    // Claims three elements but supplies one, so the failure comes after a value has already been
    // read successfully.
    MemoryUnarchiver shortVector(cat({le<std::uint64_t>(3), le<std::int32_t>(1)}));
    EXPECT_THROW(shortVector.read(target), end_of_input);
    EXPECT_EQ(target, numbers);
    std::list<Record> records = {Record{1, L"keep"}};
    // The first record is complete and parses; only the second is missing. The old entry must
    // survive even so, meaning that parsed elements may not reach the destination until the whole
    // list is read.
    MemoryUnarchiver shortList(cat({le<std::uint64_t>(2), archived(Record{2, L"x"})}));
    EXPECT_THROW(shortList.read(records), end_of_input);
    EXPECT_EQ(records.front().text, L"keep");
}

// Paths are UTF-8 here and UTF-16 on the wire; what a peer sent must come back unchanged.
TEST(ArchiverTest, PathsKeepTheirUtf16Units) {
    // The last three texts hold unpaired or reversed surrogates. They are built from char16_t
    // values because a universal character name cannot denote a surrogate. Strict UTF-8 has no
    // form for them, so a conversion that replaced or rejected them would fail here.
    const std::vector<std::u16string> texts = {
        u"/data/m\u00e4ssung/\u6e2c\u5b9a",
        u"/emoji/\U0001F600",
        std::u16string(u"/lone/") + char16_t(0xD800) + u"x",
        std::u16string(u"/low/") + char16_t(0xDC00),
        std::u16string(u"/reversed/") + char16_t(0xDE00) + char16_t(0xD83D),
    };
    for (const auto& text : texts) {
        // The count is in UTF-16 units, while the record's closing length below is in bytes: 8 for
        // the count plus 2 per unit.
        Bytes wire = cat({le<std::uint64_t>(text.size())});
        for (const char16_t unit : text) {
            const Bytes b = le<std::uint16_t>(unit);
            wire.insert(wire.end(), b.begin(), b.end());
        }
        const Bytes record = cat({le<std::int32_t>(0), wire, le<std::int32_t>(static_cast<std::int32_t>(wire.size()))});
        const auto path = unarchived<boost::filesystem::path>(record);
        EXPECT_EQ(archived(path), record) << ::testing::PrintToString(record);
    }
    // A local UTF-8 path reaches the wire as UTF-16.
    const boost::filesystem::path local(std::string("/tmp/\xc3\xa9"));
    // The two UTF-8 bytes C3 A9 become the single unit 0x00E9. That makes 6 units, and 8 + 12 = 20
    // bytes of body.
    EXPECT_EQ(archived(local), cat({le<std::int32_t>(0), le<std::uint64_t>(6), {'/', 0, 't', 0, 'm', 0, 'p', 0, '/', 0, 0xE9, 0},
                                    le<std::int32_t>(20)}));
    EXPECT_EQ(unarchived<boost::filesystem::path>(archived(local)).native(), local.native());
}

TEST(ArchiverTest, TimePointTicks) {
    using std::chrono::system_clock;
    // Picks out the raw tick count by skipping the 4-byte version, so writing can be checked
    // without relying on the reading side.
    const auto ticks = [](const system_clock::time_point& t) {
        const Bytes b = archived(t);
        std::int64_t v = 0;
        std::memcpy(&v, b.data() + 4, 8);
        return v;
    };
    EXPECT_EQ(ticks(system_clock::time_point(std::chrono::seconds(1))), 10'000'000);
    // Half a tick before the epoch gives -1; truncation toward zero would give 0 and move the time
    // forward.
    EXPECT_EQ(ticks(system_clock::time_point(std::chrono::nanoseconds(-50))), -1);  // rounded down
    const auto record = [](std::int64_t t) { return cat({zeros(4), le<std::int64_t>(t), le<std::int32_t>(8)}); };
    // One tick is 100 ns, so -3 ticks become -300 ns.
    EXPECT_EQ(unarchived<system_clock::time_point>(record(-3)).time_since_epoch(), std::chrono::nanoseconds(-300));
    // Tick counts that this clock cannot hold keep their direction instead of overflowing.
    EXPECT_EQ(unarchived<system_clock::time_point>(record(INT64_MAX)), system_clock::time_point::max());
    EXPECT_EQ(unarchived<system_clock::time_point>(record(INT64_MIN)), system_clock::time_point::min());
}

TEST(ArchiverTest, FloatVectorRecords) {
    // Lets a test combine dimensions and buffer that contradict each other while version and
    // length stay correct, so a refusal comes from the dimension checks and not from the record
    // framing. In the overflow case 2^40 times 2^40 is 2^80, which wraps to 0 in 64 bits and could
    // pass for an empty vector if multiplied unchecked.
    const auto vectorRecord = [](std::uint64_t rows, std::uint64_t columns, Bytes buffer) {
        const Bytes body = cat({le(rows), le(columns), buffer});
        return cat({le<std::int32_t>(1), body, le<std::int32_t>(static_cast<std::int32_t>(body.size()))});
    };
    // Buffer marked absent for a non-empty vector: damaged.
    EXPECT_THROW(unarchived<Eigen::VectorXf>(vectorRecord(3, 1, {0})), std::invalid_argument);
    // Count other than rows·columns.
    EXPECT_THROW(unarchived<Eigen::VectorXf>(vectorRecord(2, 1, cat({{1}, le<std::uint64_t>(1), le<float>(1)}))),
                 std::invalid_argument);
    // rows·columns overflowing 64 bits.
    EXPECT_THROW(unarchived<Eigen::VectorXf>(vectorRecord(std::uint64_t{1} << 40, std::uint64_t{1} << 40, {1})),
                 std::invalid_argument);
    // Columns other than 1 still give all the values.
    EXPECT_EQ(unarchived<Eigen::VectorXf>(
                  vectorRecord(1, 2, cat({{1}, le<std::uint64_t>(2), le<float>(1), le<float>(2)})))
                  .size(),
              2);
}

TEST(ArchiverTest, ByteLimit) {
    // The string takes 8 + 6 = 14 bytes and the integer 4, so 18 in total.
    const Bytes bytes = cat({archived(std::wstring(L"abc")), archived(std::int32_t{5})});
    {
        MemoryUnarchiver u(bytes);
        u.setByteLimit(static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(u.read<std::wstring>(), L"abc");
        EXPECT_EQ(u.read<std::int32_t>(), 5);
        EXPECT_EQ(u.getByteLimit(), 0);
    }
    {
        MemoryUnarchiver u(bytes);
        // With 17 bytes allowed, 3 are left after the string: too few for the integer, although
        // the input itself still holds 4.
        u.setByteLimit(static_cast<std::int64_t>(bytes.size()) - 1);
        u.read<std::wstring>();
        std::int32_t value = -1;
        try {
            u.read(value);
            FAIL();
        } catch (const std::underflow_error& error) {
            EXPECT_STREQ(error.what(), "Byte stream is limited to 3 bytes; trying to read 4 bytes.");
        }
        // The limit is checked before anything is consumed: the destination, the remaining limit,
        // the input position and the byte count all stay as they were after the string.
        EXPECT_EQ(value, -1);
        EXPECT_EQ(u.getByteLimit(), 3);
        EXPECT_EQ(u.remaining(), 4u);
        EXPECT_EQ(u.getBytesRead(), 14u);
    }
    // Counted values are checked as a whole before anything is sized.
    const std::vector<std::pair<const char*, std::function<void(Unarchiver&)>>> reads = {
        {"wide string", [](Unarchiver& u) { u.read<std::wstring>(); }},
        {"string", [](Unarchiver& u) { u.read<std::string>(); }},
        {"number vector", [](Unarchiver& u) { u.read<std::vector<std::uint8_t>>(); }},
    };
    for (const auto& [what, read] : reads) {
        // Claims 2^50 elements in a 20-byte input whose limit equals its size.
        MemoryUnarchiver u(cat({le<std::uint64_t>(std::uint64_t{1} << 50), zeros(12)}));
        u.setByteLimit(20);
        EXPECT_THROW(read(u), std::underflow_error) << what;
    }
    // Ten units need 20 bytes, but only 12 of the limit remain after the count. The message names
    // the full 20, so the text is checked in one step.
    MemoryUnarchiver wide(cat({le<std::uint64_t>(10), zeros(12)}));
    wide.setByteLimit(20);
    try {
        wide.read<std::wstring>();
        FAIL();
    } catch (const std::underflow_error& error) {
        EXPECT_STREQ(error.what(), "Byte stream is limited to 12 bytes; trying to read 20 bytes.");
    }
    // A number vector beyond the limit fails as element-by-element reading would.
    MemoryUnarchiver numbers(cat({le<std::uint64_t>(5), zeros(10)}));
    numbers.setByteLimit(18);
    try {
        numbers.read<std::vector<std::int32_t>>();
        FAIL();
    } catch (const std::underflow_error& error) {
        EXPECT_STREQ(error.what(), "Byte stream is limited to 2 bytes; trying to read 4 bytes.");
    }
}

// Without a limit a count is only a claim: a short input must end in the reader's error, never
// in an allocation sized by the count.
TEST(ArchiverTest, LyingCountsWithoutLimit) {
    // Large enough that reserving it would fail or exhaust memory, yet small enough that its byte
    // size for these element types still fits 64 bits and the overflow check is not what stops it.
    constexpr std::uint64_t huge = std::uint64_t{1} << 50;
    const Bytes countThenLittle = cat({le(huge), zeros(12)});
    const std::vector<std::pair<const char*, std::function<void(Unarchiver&)>>> reads = {
        {"string", [](Unarchiver& u) { u.read<std::string>(); }},
        {"wide string", [](Unarchiver& u) { u.read<std::wstring>(); }},
        {"number vector", [](Unarchiver& u) { u.read<std::vector<double>>(); }},
        {"record vector", [](Unarchiver& u) { u.read<std::vector<Record>>(); }},
        {"map", [](Unarchiver& u) { u.read<std::map<std::int32_t, std::string>>(); }},
        {"raw buffer", [](Unarchiver& u) {
             u.read<std::uint8_t>();
             std::vector<float> values;
             u.readRawBuffer(values, huge >> 8);
         }},
        {"raw buffer into storage", [](Unarchiver& u) {
             u.read<std::uint8_t>();
             // The callback stands for the caller's allocation and must not run for this short
             // input. If it did, its length_error would match neither expected exception and the
             // test would fail.
             u.readRawBuffer<float>(huge >> 8, [](std::uint64_t n) -> float* { throw std::length_error(std::to_string(n)); });
         }},
    };
    for (const auto& [what, read] : reads) {
        Bytes input = countThenLittle;
        // The first 1 is consumed by the single-byte read in the raw buffer entries; the second is
        // the buffer's presence flag, followed by a count of 2^42, matching huge >> 8 so that the
        // count comparison passes.
        if (std::string(what).rfind("raw buffer", 0) == 0) input = cat({{1}, {1}, le<std::uint64_t>(huge >> 8), zeros(12)});
        MemoryUnarchiver memory(input);
        EXPECT_THROW(read(memory), end_of_input) << what;
        // The same bytes go through a stream as well, because the two readers report the end of
        // input with different errors.
        std::istringstream stream(std::string(input.begin(), input.end()));
        StreamUnarchiver fromStream(stream);
        try {
            read(fromStream);
            FAIL() << what;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unable to read from stream.") << what;
        }
    }
    // A count whose byte size does not fit 64 bits is refused outright.
    MemoryUnarchiver overflow(cat({le<std::uint64_t>(std::uint64_t{1} << 63), zeros(4)}));
    EXPECT_THROW(overflow.read<std::wstring>(), std::invalid_argument);
}

// Payloads larger than one piece arrive whole through the piecewise reading of unlimited readers.
TEST(ArchiverTest, LargePayloadsWithoutLimit) {
    // Over three million elements. The number is odd, so the text cannot split evenly into pieces
    // of an even size and a short last piece is exercised.
    const std::size_t n = (std::size_t{3} << 20) + 5;
    Eigen::VectorXf vector(static_cast<Eigen::Index>(n));
    std::vector<double> doubles(n / 2);
    std::string text(n, 'x');
    for (std::size_t i = 0; i < n; ++i) {
        // Indexes below 2^24 are exact as float, so each element has a distinct value and a lost,
        // repeated or misplaced piece breaks the comparison.
        vector[static_cast<Eigen::Index>(i)] = static_cast<float>(i);
        text[i] = static_cast<char>('a' + i % 26);
    }
    for (std::size_t i = 0; i < doubles.size(); ++i) doubles[i] = static_cast<double>(i) / 3.0;
    std::stringstream stream;
    {
        StreamArchiver a(stream);
        a.write(vector).write(doubles).write(text).writeRawBuffer(doubles.data(), doubles.size());
    }
    StreamUnarchiver u(stream);
    EXPECT_EQ(u.read<Eigen::VectorXf>(), vector);
    EXPECT_EQ(u.read<std::vector<double>>(), doubles);
    EXPECT_EQ(u.read<std::string>(), text);
    std::vector<double> raw;
    // The callback receives the element count, sizes the storage and returns where the values go.
    // The returned pointer has to stay valid until the read has finished, so raw must not be
    // resized elsewhere meanwhile.
    ASSERT_TRUE(u.readRawBuffer<double>(doubles.size(), [&raw](std::uint64_t count) {
        raw.resize(count);
        return raw.data();
    }));
    EXPECT_EQ(raw, doubles);
}

TEST(ArchiverTest, StreamAdapters) {
    std::stringstream stream;
    {
        StreamArchiver a(stream);
        a.write(std::int32_t{42}).write(std::string("ok"));
        // 4 bytes for the integer, 8 for the string's count and 2 for its characters.
        EXPECT_EQ(a.getBytesWritten(), 14u);
    }
    StreamUnarchiver u(stream);
    EXPECT_EQ(u.read<std::int32_t>(), 42);
    EXPECT_EQ(u.read<std::string>(), "ok");
    // -1 means that no limit is set, as opposed to 0, which means that a limit is used up.
    EXPECT_EQ(u.getByteLimit(), -1);
    // The short read leaves the stream not good; the failure surfaces at the next read.
    EXPECT_NO_THROW(u.read<std::int32_t>());
    try {
        u.read<std::int32_t>();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to read from stream.");
    }

    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    StreamArchiver toBad(bad);
    try {
        toBad.write(true);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to write to stream.");
    }

    // The archivers hold their writer and reader as std::function, so an empty one is accepted at
    // construction and fails on the first transfer.
    Archiver noWriter(nullptr);
    EXPECT_THROW(noWriter.write(1), std::bad_function_call);
    Unarchiver noReader(nullptr);
    EXPECT_THROW(noReader.read<std::int32_t>(), std::bad_function_call);
}

TEST(ArchiverTest, CountingArchiverMeasuresSize) {
    std::uint64_t counted = 0;
    // The callback only adds up sizes, so the archived size of an object can be found without
    // storing its bytes. The total matches the 32-byte Derived record above, as the value of an
    // int32 does not affect its width.
    Archiver counter([&counted](const void*, std::uint64_t size) { counted += size; });
    Derived d;
    d.text = L"ab";
    counter.write(d);
    EXPECT_EQ(counted, 32u);
    EXPECT_EQ(counter.getBytesWritten(), 32u);
}

TEST(ArchiverTest, ABodyBeyondTheUint32CountIsRefused) {
    // A counting archiver never looks at the bytes, so the size alone can be tried.
    std::uint64_t written = 0;
    ov::serialization::Archiver archiver([&written](const void*, std::uint64_t size) { written += size; });
    // Writes the 4-byte version and returns the mark from which endRecord works out the body
    // length.
    const std::uint64_t start = archiver.beginRecord(1);
    const char byte = 0;
    // Passes the address of one byte with a size of 2^32. That works only because this writer
    // never reads through the pointer; a storing writer would run past it.
    archiver.writeBytes(&byte, std::uint64_t{1} << 32);
    try {
        // The largest count a uint32 holds is 4,294,967,295, so this body is exactly one byte too
        // long.
        archiver.endRecord(start);
        FAIL() << "a body beyond the uint32 count was written";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Record body of 4294967296 bytes exceeds what its 32-bit byte count can hold.");
    }
    // Only the version and the body were counted: the error comes before the closing length is
    // written.
    EXPECT_EQ(written, 4 + (std::uint64_t{1} << 32));
}

}  // namespace
}  // namespace ov::serialization
