/*
 * Checks how objects of polymorphic classes are written and read through strategies: byte forms,
 * index arithmetic, failures and use from several threads. A written object starts with an 8-byte
 * index: 0 stands for null, all ones for the requested base type itself, and other values pick a
 * class listed in a strategy. A combined strategy gives its children consecutive ranges counted
 * from 1, so writer and reader need the same strategies in the same order. The small class
 * families feed the tests, which archive them into memory and compare the result with hand-built
 * bytes or read it back.
 */
#include "libs/serialization/polymorphic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/not_null.h"
#include "libs/serialization/tests/archive_test_support.h"

namespace ov::serialization {
namespace {

using testing::archived;
using testing::Bytes;
using testing::cat;
using testing::le;
using testing::MemoryArchiver;
using testing::MemoryUnarchiver;

// A concrete base that can take the all-ones path, two listed classes and an unlisted one.
struct Shape {
    static constexpr std::int32_t archiveVersion = 1;
    // Follows the all-ones index in the archive and is compared on reading: the tests below expect
    // 152 for a Shape and see 151 refused.
    static constexpr std::uint64_t archiveSizeTag = sizetag::kMeasurement;
    Shape() = default;
    explicit Shape(std::int32_t i) : id(i) {}
    virtual ~Shape() = default;
    std::int32_t id = 0;
    // Not virtual: derived classes hide this member instead of overriding it, so the static type
    // at the call decides which version runs. The concrete class has to be recovered before the
    // call, or only the id would be written.
    void archive(Archiver& a, std::int32_t) const { a.write(id); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(id); }
};

// Has no default constructor, so reading has to create it through the UnarchivingKey one. The
// enable_shared_from_this base lets a test check that a created object ends up tied to its shared
// owner.
struct Circle : Shape, std::enable_shared_from_this<Circle> {
    static constexpr std::int32_t archiveVersion = 2;
    explicit Circle(const UnarchivingKey&) {}
    Circle(std::int32_t i, float r) : Shape(i), radius(r) {}
    float radius = 0;
    void archive(Archiver& a, std::int32_t) const {
        // The Shape part goes in as a nested record with a version and size of its own, ahead of
        // the radius. unarchive has to read in the same order.
        a.writeRecord<Shape>(*this);
        a.write(radius);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Shape>(*this);
        u.read(radius);
    }
};

struct Square : Shape {
    static constexpr std::int32_t archiveVersion = 1;
    // Reading creates a Square through this constructor, since unlike Circle it has none that
    // takes an UnarchivingKey.
    Square() = default;
    Square(std::int32_t i, std::int32_t s) : Shape(i), side(s) {}
    std::int32_t side = 0;
    void archive(Archiver& a, std::int32_t) const {
        a.writeRecord<Shape>(*this);
        a.write(side);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Shape>(*this);
        u.read(side);
    }
};

// Inherits Square's version and archive members, so it would compile as a Square record. What it
// lacks is an index, until a strategy lists it by its own name.
struct Unlisted : Square {};

// A shape holding further shapes: nested objects re-enter the strategies.
struct Group : Shape {
    static constexpr std::int32_t archiveVersion = 1;
    // Elements may be null or of different classes, since each one is archived as a nullable
    // polymorphic pointer.
    std::vector<std::shared_ptr<const Shape>> members;
    void archive(Archiver& a, std::int32_t) const {
        a.writeRecord<Shape>(*this);
        // Each element looks up its index while the write of this Group is still in progress, so a
        // strategy must tolerate being called again from inside its own write.
        a.write(members);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Shape>(*this);
        u.read(members);
    }
};

struct Abstract {
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = 8;
    virtual ~Abstract() = default;
    // Keeps the class abstract, so a reader can't create an instance of the requested type itself.
    virtual void f() = 0;
    void archive(Archiver&, std::int32_t) const {}
    void unarchive(Unarchiver&, std::int32_t) {}
};

// Stands for a strategy with a number of types that handles nothing here.
class Placeholder : public ArchivingStrategy {
public:
    explicit Placeholder(std::uint64_t count) : count_(count) {}
    // Returning false passes the object on to the next strategy; it isn't an error by itself.
    bool write(Archiver&, const object_view&, std::uint64_t) const override { return false; }
    bool read(Unarchiver&, read_request&, std::uint64_t) const override { return false; }
    // These indices are reserved although no class stands behind them, which shifts the strategies
    // that follow. With a count of 3, the next one starts at 4.
    std::uint64_t getTypeCount() const override { return count_; }

private:
    std::uint64_t count_;
};

using ShapeArchiving = PolymorphicArchiving<Shape, std::tuple<Circle, Square>>;

// Used alone, this strategy gives Circle index 1 and Square index 2.
std::shared_ptr<const ArchivingStrategy> shapes() { return std::make_shared<ShapeArchiving>(); }

// Builds the expected record of a Circle by hand: version 2, the nested Shape record, the radius,
// then the size. The nested record takes 12 bytes (version, id and its own size of 4), and the
// radius adds 4, which gives the closing 16. Versions aren't counted in the size of their own
// record.
Bytes circleRecord(std::int32_t id, float radius) {
    return cat({le<std::int32_t>(2), le<std::int32_t>(1), le<std::int32_t>(id), le<std::int32_t>(4), le<float>(radius),
                le<std::int32_t>(16)});
}

TEST(PolymorphicTest, IndicesFollowTheOrderOfStrategies) {
    // The worked example: Square, the second listed class, after a strategy of 3 types.
    const auto combined = std::make_shared<CombinedArchiving>(std::make_shared<Placeholder>(3), shapes());
    // The placeholder takes 1 to 3 and Circle takes 4, which leaves 5 for Square.
    MemoryArchiver a(combined);
    a.writePolymorphic<Shape>(Square(1, 2));
    EXPECT_EQ(Bytes(a.bytes().begin(), a.bytes().begin() + 8), le<std::uint64_t>(5));

    // Children of 2 and 3 types take 1-2 and 3-5; a child added later starts at 6.
    auto grown = std::make_shared<CombinedArchiving>(std::make_shared<Placeholder>(2),
                                                     std::make_shared<PolymorphicArchiving<Shape, std::tuple<Square, Circle, Group>>>());
    EXPECT_EQ(grown->getTypeCount(), 5u);
    // Returns the index that the strategy assigns to the object's concrete class. writePolymorphic
    // puts no flag byte in front, so the index is the first 8 bytes.
    const auto indexOf = [](const std::shared_ptr<CombinedArchiving>& s, const Shape& shape) {
        MemoryArchiver w(s);
        w.writePolymorphic<Shape>(shape);
        std::uint64_t index = 0;
        std::memcpy(&index, w.bytes().data(), 8);
        return index;
    };
    // After the two placeholder types, Square has 3, Circle 4 and Group 5.
    EXPECT_EQ(indexOf(grown, Circle(1, 1)), 4u);
    // Only this call adds a type, 5 + 1 = 6. The strategy itself and the null pointer leave the
    // count as it is.
    grown->addStrategy(std::make_shared<PolymorphicArchiving<Shape, std::tuple<Unlisted>>>());
    grown->addStrategy(grown);  // ignored
    grown->addStrategy(nullptr);
    EXPECT_EQ(grown->getTypeCount(), 6u);
    // Adding at the end must not move earlier classes, or archives written before the addition
    // would be read as other classes.
    EXPECT_EQ(indexOf(grown, Circle(1, 1)), 4u);
    EXPECT_EQ(indexOf(grown, Unlisted()), 6u);
}

TEST(PolymorphicTest, ByteFormsOfPointers) {
    const auto strategy = std::make_shared<CombinedArchiving>(std::make_shared<Placeholder>(2), shapes());
    // The listed Circle gets index 3; a nullable pointer puts the flag byte 00 in front.
    const std::shared_ptr<const Shape> circle = std::make_shared<Circle>(7, 0.5f);
    EXPECT_EQ(archived(circle, strategy), cat({{0}, le<std::uint64_t>(3), circleRecord(7, 0.5f)}));
    const ov::not_null<std::shared_ptr<const Shape>> notNull = circle;
    // not_null writes the flag byte too, so a field can change between the two pointer kinds
    // without changing the archive.
    EXPECT_EQ(archived(notNull, strategy), archived(circle, strategy));
    // A null pointer is the flag byte 1 alone, with no index after it.
    EXPECT_EQ(archived(std::shared_ptr<Shape>(), strategy), Bytes{1});
    // A plain Shape is the all-ones index, its size tag and its record.
    EXPECT_EQ(archived(std::shared_ptr<Shape>(std::make_shared<Shape>(9)), strategy),
              cat({{0}, le<std::uint64_t>(~std::uint64_t{0}), le<std::uint64_t>(152), le<std::int32_t>(1),
                   le<std::int32_t>(9), le<std::int32_t>(4)}));
}

TEST(PolymorphicTest, ReadsIntoSharedAndUniquePointers) {
    const auto strategy = shapes();
    const Bytes bytes = archived(std::shared_ptr<const Shape>(std::make_shared<Circle>(3, 1.5f)), strategy);

    // Reading advances the position, so each destination type gets a new unarchiver over the same
    // bytes.
    MemoryUnarchiver u1(bytes, strategy);
    auto shared = u1.read<std::shared_ptr<const Shape>>();
    const auto* c = dynamic_cast<const Circle*>(shared.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(c->radius, 1.5f);
    // The created object's weak self-reference belongs to the shared owner.
    EXPECT_EQ(c->shared_from_this().get(), c);

    MemoryUnarchiver u2(bytes, strategy);
    // The bytes came from a shared pointer: the kind of pointer isn't recorded, only the object.
    auto unique = u2.read<std::unique_ptr<Shape>>();
    ASSERT_NE(dynamic_cast<Circle*>(unique.get()), nullptr);

    // Requesting the listed class itself also works.
    MemoryUnarchiver u3(bytes, strategy);
    auto exact = u3.read<std::shared_ptr<Circle>>();
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->radius, 1.5f);

    // The base type itself through the all-ones index.
    MemoryUnarchiver u4(archived(std::unique_ptr<Shape>(new Shape(4)), strategy), strategy);
    // Written from a unique pointer to a non-const Shape and read as a shared pointer to a const
    // one; neither ownership nor constness is in the bytes.
    auto plain = u4.read<ov::not_null<std::shared_ptr<const Shape>>>();
    // typeid applied to a reference to a polymorphic class gives the dynamic type, so the check
    // would notice a derived object.
    const Shape& plainShape = *plain;
    EXPECT_EQ(typeid(plainShape), typeid(Shape));
    EXPECT_EQ(plainShape.id, 4);
}

TEST(PolymorphicTest, NestedObjectsRoundTrip) {
    const auto strategy = std::make_shared<CombinedArchiving>(
        std::make_shared<PolymorphicArchiving<Shape, std::tuple<Circle, Square, Group>>>());
    auto inner = std::make_shared<Group>();
    // The null element checks that a nested pointer keeps its position and isn't dropped.
    inner->members = {std::make_shared<Square>(2, 3), nullptr};
    Group outer;
    // Covers three routes at once: a listed class that nests further, a listed leaf, and the plain
    // base type through the all-ones index.
    outer.members = {inner, std::make_shared<Circle>(4, 2.0f), std::make_shared<Shape>(5)};
    MemoryArchiver a(strategy);
    a.writePolymorphic<Shape>(outer);
    MemoryUnarchiver u(a.bytes(), strategy);
    std::unique_ptr<Shape> read;
    // Counterpart of writePolymorphic: both start at the index without a flag byte. Calling read
    // on the pointer would take the first index byte for the flag.
    u.readPolymorphicPointer(read);
    const auto& g = dynamic_cast<const Group&>(*read);
    ASSERT_EQ(g.members.size(), 3u);
    const auto& innerRead = dynamic_cast<const Group&>(*g.members[0]);
    EXPECT_EQ(dynamic_cast<const Square&>(*innerRead.members[0]).side, 3);
    EXPECT_EQ(innerRead.members[1], nullptr);
    EXPECT_EQ(dynamic_cast<const Circle&>(*g.members[1]).radius, 2.0f);
    const Shape& third = *g.members[2];
    EXPECT_EQ(typeid(third), typeid(Shape));
    // Leftover bytes would mean that some nested record was read shorter than it was written.
    EXPECT_EQ(u.remaining(), 0u);
}

// Runs f and returns the text of the std::exception it throws. Other exception types pass through.
// When nothing is thrown, the fixed text fails the prefix and suffix checks and shows up in the
// test output.
template <class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// rfind with position 0 can match only at the start, so the rest of the string isn't searched.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test has to come first: for a suffix longer than s, the unsigned subtraction would
    // wrap around.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(PolymorphicTest, WriteFailures) {
    // An unlisted class derived from a listed one is not handled through the base.
    const std::string unlisted = messageOf([] { archived(std::shared_ptr<Shape>(std::make_shared<Unlisted>()), shapes()); });
    // Only the two ends are compared, which leaves open how the qualified type name in between is
    // spelled.
    EXPECT_TRUE(startsWith(unlisted, "'") && endsWith(unlisted, "Unlisted' cannot be serialized.")) << unlisted;
    EXPECT_THROW(archived(std::shared_ptr<Shape>(std::make_shared<Unlisted>()), shapes()), unknown_type);
    // With no strategy at all only the base type itself can be written.
    EXPECT_EQ(CombinedArchiving().getTypeCount(), 0u);
    EXPECT_NO_THROW(archived(std::make_shared<Shape>()));
    // The same call as above with a Circle inside: without a strategy there is no index for a
    // derived class.
    EXPECT_THROW(archived(std::shared_ptr<Shape>(std::make_shared<Circle>(1, 1.0f))), unknown_type);

    // A polymorphic value held by value must be of its declared class.
    const Circle circle(1, 1.0f);
    // The static type is Shape and the dynamic type is Circle. Writing through it as a Shape would
    // silently lose the radius, so it has to throw.
    const Shape& asShape = circle;
    const std::string byValue = messageOf([&] { archived(asShape, shapes()); });
    // The looser second condition accepts other spellings of the type names, since the text of the
    // anonymous namespace differs between compilers.
    EXPECT_TRUE(endsWith(byValue, "Circle' cannot be serialized as a 'ov::serialization::(anonymous namespace)::Shape'.") ||
                byValue.find("' cannot be serialized as a '") != std::string::npos)
        << byValue;
    EXPECT_THROW(archived(asShape, shapes()), wrong_type);
}

TEST(PolymorphicTest, ReadFailures) {
    const auto strategy = shapes();
    // Reads one pointer without a flag byte into the given destination and returns the number of
    // bytes left. The destination is passed in so that a test can see what happened to its former
    // value.
    const auto readShape = [&](const Bytes& bytes, std::shared_ptr<const Shape>& into) {
        MemoryUnarchiver u(bytes, strategy);
        u.readPolymorphicPointer(into);
        return u.remaining();
    };
    const auto existing = std::make_shared<const Shape>(1);

    // Index 0 is a null pointer; nothing else is read.
    std::shared_ptr<const Shape> p = existing;
    // Of the 16 bytes, the index takes 8; the 99 behind it stays unread.
    EXPECT_EQ(readShape(cat({le<std::uint64_t>(0), le<std::uint64_t>(99)}), p), 8u);
    EXPECT_EQ(p, nullptr);
    // The flag byte 0 announces a pointer that isn't null, yet index 0 after it still yields null,
    // so a reader has to handle both forms.
    MemoryUnarchiver flagged(cat({{0}, le<std::uint64_t>(0)}), strategy);
    p = existing;
    flagged.read(p);
    EXPECT_EQ(p, nullptr);

    // All ones with another tag: 16 bytes consumed, the destination emptied.
    p = existing;
    // The tag is one less than Shape's 152. The 20 bytes end in a record version, which must stay
    // unread: 8 for the index and 8 for the tag make 16.
    MemoryUnarchiver wrongTag(cat({le<std::uint64_t>(~std::uint64_t{0}), le<std::uint64_t>(151), le<std::int32_t>(1)}), strategy);
    const std::string tagMessage = messageOf([&] { wrongTag.readPolymorphicPointer(p); });
    EXPECT_TRUE(startsWith(tagMessage, "'") && endsWith(tagMessage, "Shape' cannot be deserialized.")) << tagMessage;
    EXPECT_EQ(wrongTag.getBytesRead(), 16u);
    EXPECT_EQ(p, nullptr);

    // An abstract requested type never takes the all-ones path.
    MemoryUnarchiver abstract(cat({le<std::uint64_t>(~std::uint64_t{0}), le<std::uint64_t>(8)}));
    // The tag 8 in the bytes equals Abstract's own, so the refusal comes from the class being
    // abstract and not from a tag mismatch.
    std::shared_ptr<Abstract> a;
    EXPECT_THROW(abstract.readPolymorphicPointer(a), unknown_type);

    // An index no strategy owns leaves the destination as it was.
    p = existing;
    // The strategy lists two classes, so 3 is the first index without an owner.
    MemoryUnarchiver unknown(le<std::uint64_t>(3), strategy);
    EXPECT_THROW(unknown.readPolymorphicPointer(p), unknown_type);
    EXPECT_EQ(p, existing);

    // The created class does not fit the requested one.
    const Bytes square = archived(std::shared_ptr<Shape>(std::make_shared<Square>(1, 1)), strategy);
    MemoryUnarchiver mismatch(square, strategy);
    // Index 2 creates a Square, which is a Shape but not a Circle, so the failure comes after a
    // class was found for the index.
    std::shared_ptr<Circle> circle;
    const std::string mismatchMessage = messageOf([&] { mismatch.read(circle); });
    EXPECT_TRUE(startsWith(mismatchMessage, "Type mismatch: expected '") && endsWith(mismatchMessage, "Square'."))
        << mismatchMessage;
    EXPECT_EQ(circle, nullptr);

    // A polymorphic value held by value.
    Shape value;
    MemoryUnarchiver intoValue(cat({archived(std::make_shared<Shape>(5), strategy)}), strategy);
    // Takes off the flag byte that the pointer form put in front; an object held by value starts
    // at the index.
    intoValue.read<std::uint8_t>();
    intoValue.read(value);
    EXPECT_EQ(value.id, 5);
    // Skips the flag byte here by leaving it out of the copy. What remains is index 2 and the
    // Square record, which a Shape held by value can't take without slicing.
    MemoryUnarchiver derivedIntoValue(Bytes(square.begin() + 1, square.end()), strategy);
    const std::string intoMessage = messageOf([&] { derivedIntoValue.read(value); });
    EXPECT_TRUE(startsWith(intoMessage, "Attempt to deserialize '") && endsWith(intoMessage, "Shape'.")) << intoMessage;
    // Index 0 describes no object, and a value, unlike a pointer, has no null state to represent
    // that.
    MemoryUnarchiver nullValue(le<std::uint64_t>(0), strategy);
    EXPECT_THROW(nullValue.read(value), std::bad_typeid);
}

// A polymorphic library type without archive members, encoded through its codec as images are.
struct Picture {
    virtual ~Picture() = default;
    std::vector<float> values;
};
// Adds no data, only a dynamic type other than Picture, which is enough for writing by value to be
// refused.
struct Thumbnail : Picture {};

}  // namespace

// Stands between the two unnamed namespaces because a specialization has to be declared in a
// namespace that encloses its template.
template <>
struct ValueCodec<Picture> {
    static constexpr std::uint64_t archiveSizeTag = sizetag::kImageFloat;
    static void write(Archiver& a, const Picture& p) {
        // beginRecord writes the version and returns the position that endRecord needs to work out
        // the size, so the two calls have to frame the body.
        const auto start = a.beginRecord(1);
        a.write(p.values);
        a.endRecord(start);
    }
    static void read(Unarchiver& u, Picture& p) {
        u.beginRecord(1);
        // Taken after beginRecord so that the version isn't counted, which matches the size on the
        // writing side.
        const auto start = u.getBytesRead();
        u.read(p.values);
        u.endRecord(start);
    }
};

namespace {

TEST(PolymorphicTest, PolymorphicTypeThroughCodec) {
    Picture picture;
    picture.values = {0.5f};
    // The body is an 8-byte element count and one 4-byte float, hence the closing 12.
    const Bytes record = cat({le<std::int32_t>(1), le<std::uint64_t>(1), le<float>(0.5f), le<std::int32_t>(12)});
    // By value there is no flag byte. The all-ones index and the tag precede the codec's record
    // just as they would for a class with archive members.
    EXPECT_EQ(archived(picture), cat({le<std::uint64_t>(~std::uint64_t{0}), le<std::uint64_t>(48), record}));
    EXPECT_EQ(testing::unarchived<Picture>(archived(picture)).values, picture.values);
    EXPECT_EQ(archived(std::make_shared<Picture>(picture)), cat({{0}, archived(picture)}));
    const Thumbnail thumbnail;
    EXPECT_THROW(archived(static_cast<const Picture&>(thumbnail)), wrong_type);
    // Listed in a strategy, the codec's record follows the index.
    const auto listed = std::make_shared<PolymorphicArchiving<Picture, std::tuple<Picture>>>();
    // A listed class gets its index, here 1, even when it is the requested type itself, and no tag
    // is written in that case.
    EXPECT_EQ(archived(picture, listed), cat({le<std::uint64_t>(1), record}));
    EXPECT_EQ(testing::unarchived<std::unique_ptr<Picture>>(archived(std::make_unique<Picture>(picture), listed), listed)->values,
              picture.values);
}

// A strategy that hands out its object as another type than requested.
class Misleading : public ArchivingStrategy {
public:
    bool write(Archiver&, const object_view&, std::uint64_t) const override { return false; }
    bool read(Unarchiver&, read_request& request, std::uint64_t first) const override {
        // first is the index at which this strategy's range starts. With a single type, only that
        // index belongs to it.
        if (request.index != first) return false;
        // The object really is a Square, but it is handed over under the type Shape.
        request.output.set<Shape>(std::make_unique<Square>());
        return true;
    }
    std::uint64_t getTypeCount() const override { return 1; }
};

TEST(PolymorphicTest, HeldTypeMustBeTheRequestedOne) {
    MemoryUnarchiver u(le<std::uint64_t>(1), std::make_shared<Misleading>());
    // A dynamic cast to Square would succeed, so the expected failure shows that the type under
    // which the object is held is what counts.
    std::unique_ptr<Square> square;
    const std::string message = messageOf([&] { u.readPolymorphicPointer(square); });
    EXPECT_TRUE(startsWith(message, "Type mismatch: requesting type '") && endsWith(message, "Shape'.")) << message;
}

// Exceptions: a derived class listed first, a class derived from two listed classes, and an
// unlisted one.
struct Failure : std::runtime_error {
    static constexpr std::int32_t archiveVersion = 0;
    // Gives an object created on reading its text, because the archive carries none.
    Failure() : std::runtime_error("failure") {}
    explicit Failure(const std::string& m) : std::runtime_error(m) {}
    // Writes nothing, so the message is lost: a Failure made with "x" comes back with the text
    // "failure".
    void archive(Archiver&, std::int32_t) const {}
    void unarchive(Unarchiver&, std::int32_t) {}
};
// Inherits version and archive members, so its record looks just like a Failure record. Only the
// index tells them apart.
struct Timeout : Failure {
    Timeout() : Failure("timeout") {}
};
// Unrelated to std::exception, which shows that any listed class can be carried in an exception
// pointer.
struct Tagged {
    static constexpr std::int32_t archiveVersion = 1;
    std::int32_t code = 3;
    virtual ~Tagged() = default;
    void archive(Archiver& a, std::int32_t) const { a.write(code); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(code); }
};
// Matches Tagged and Failure alike, so the order of the list decides which one is written.
struct Both : Tagged, Failure {};

using Errors = ExceptionArchiving<Timeout, Tagged, Failure>;

TEST(PolymorphicTest, ExceptionPointers) {
    // The shapes take 1 and 2, so Timeout has 3, Tagged 4 and Failure 5.
    const auto strategy = std::make_shared<CombinedArchiving>(shapes(), std::make_shared<Errors>());
    EXPECT_EQ(archived(std::exception_ptr(), strategy), Bytes{1});
    // A Timeout is also a Failure, but Timeout comes first in the list. With Failure ahead of it,
    // the same object would match as its base. The empty body leaves only version 0 and size 0.
    EXPECT_EQ(archived(std::make_exception_ptr(Timeout()), strategy),
              cat({{0}, le<std::uint64_t>(3), le<std::int32_t>(0), le<std::int32_t>(0)}));
    // Derived from two listed classes: written under the first in list order.
    EXPECT_EQ(archived(std::make_exception_ptr(Both()), strategy),
              cat({{0}, le<std::uint64_t>(4), le<std::int32_t>(1), le<std::int32_t>(3), le<std::int32_t>(4)}));
    // The text "x" doesn't appear in the expected bytes.
    EXPECT_EQ(archived(std::make_exception_ptr(Failure("x")), strategy),
              cat({{0}, le<std::uint64_t>(5), le<std::int32_t>(0), le<std::int32_t>(0)}));

    const std::string unknown = messageOf([&] { archived(std::make_exception_ptr(std::logic_error("x")), strategy); });
    // The message names the exception pointer type, not the class of the exception inside it.
    EXPECT_TRUE(startsWith(unknown, "'") && endsWith(unknown, "exception_ptr' cannot be serialized.")) << unknown;

    // Reading makes an exception pointer holding a new exception of the class read.
    MemoryUnarchiver u(archived(std::make_exception_ptr(Timeout()), strategy), strategy);
    std::exception_ptr read;
    u.read(read);
    try {
        std::rethrow_exception(read);
    } catch (const Timeout& e) {
        // This text comes from Timeout's default constructor, not from the archive.
        EXPECT_STREQ(e.what(), "timeout");
    } catch (...) {
        FAIL();
    }
    MemoryUnarchiver tagged(archived(std::make_exception_ptr(Both()), strategy), strategy);
    tagged.read(read);
    // Only the Tagged part of Both was written, so what comes back is a plain Tagged.
    EXPECT_THROW(std::rethrow_exception(read), Tagged);

    // Checks the message and also how far the reader got, since a refused index must not consume
    // what follows it. 9 bytes are the flag and the index.
    const auto readFails = [&](const Bytes& bytes, std::uint64_t consumed) {
        MemoryUnarchiver r(bytes, strategy);
        std::exception_ptr e;
        const std::string message = messageOf([&] { r.read(e); });
        EXPECT_TRUE(endsWith(message, "exception_ptr' cannot be deserialized.")) << message;
        EXPECT_EQ(r.getBytesRead(), consumed);
    };
    readFails(cat({{0}, le<std::uint64_t>(~std::uint64_t{0}), le<std::uint64_t>(16)}), 9);  // no tag is read
    // The five listed types end at 5, so 6 belongs to no strategy.
    readFails(cat({{0}, le<std::uint64_t>(6)}), 9);
    // An index of another strategy's class does not fit an exception pointer.
    MemoryUnarchiver shapeIndex(cat({{0}, le<std::uint64_t>(1), circleRecord(1, 1.0f)}), strategy);
    // The index is known here, but its class isn't held as an exception; the reverse case below
    // finds no strategy willing to create a shape and throws unknown_type instead.
    EXPECT_THROW(shapeIndex.read(read), wrong_type);
    // And an exception index does not fit a shape.
    MemoryUnarchiver exceptionIndex(cat({le<std::uint64_t>(3), le<std::int32_t>(0), le<std::int32_t>(0)}), strategy);
    std::shared_ptr<Shape> shape;
    EXPECT_THROW(exceptionIndex.readPolymorphicPointer(shape), unknown_type);

    MemoryUnarchiver empty(cat({{0}, le<std::uint64_t>(0)}), strategy);
    // Starts with a pointer that isn't null, so that the null seen afterwards can only come from
    // the read.
    read = std::make_exception_ptr(1);
    empty.read(read);
    EXPECT_FALSE(read);
    // The flag byte 1 means null, which not_null can't hold.
    MemoryUnarchiver nullNotNull(Bytes{1}, strategy);
    EXPECT_THROW(nullNotNull.read<ov::not_null<std::exception_ptr>>(), std::invalid_argument);
}

// One combined strategy serves many threads writing and reading nested objects while strategies
// are added to it; a recursive shared lock could deadlock behind the waiting exclusive request.
TEST(PolymorphicTest, CombinedStrategySharedByThreads) {
    const auto strategy = std::make_shared<CombinedArchiving>(
        std::make_shared<PolymorphicArchiving<Shape, std::tuple<Circle, Square, Group>>>());
    auto nested = std::make_shared<Group>();
    // Wraps the empty innermost group eight times, so that one write or read re-enters the
    // combined strategy at every level while the outer calls are still running.
    for (int depth = 0; depth < 8; ++depth) {
        auto next = std::make_shared<Group>();
        next->members = {nested, std::make_shared<Circle>(depth, 1.0f)};
        nested = next;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Declared after everything the workers capture by reference. Futures from std::async block in
    // their destructor, so the threads end before those objects are destroyed.
    std::vector<std::future<void>> workers;
    for (int t = 0; t < 4; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 200 && !stop; ++i) {
                // A failure is counted rather than thrown, so a worker goes on with its remaining
                // rounds and the total is checked at the end.
                try {
                    MemoryArchiver a(strategy);
                    a.writePolymorphic<Shape>(*nested);
                    MemoryUnarchiver u(a.bytes(), strategy);
                    std::shared_ptr<Shape> back;
                    u.readPolymorphicPointer(back);
                    if (!dynamic_cast<Group*>(back.get())) ++failures;
                } catch (...) {
                    ++failures;
                }
            }
        }));
    }
    for (int i = 0; i < 200; ++i) {
        // Each addition goes behind the first child, whose classes keep 1 to 3. Bytes written
        // before an addition therefore still read correctly after it.
        strategy->addStrategy(std::make_shared<Placeholder>(1));
        std::this_thread::yield();
    }
    for (auto& w : workers) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        w.get();
    }
    stop = true;
    EXPECT_EQ(failures.load(), 0);
    // Three listed classes plus 200 placeholders of one type each; a lost addition would lower the
    // sum.
    EXPECT_EQ(strategy->getTypeCount(), 203u);
}

}  // namespace
}  // namespace ov::serialization
