// Feeds arbitrary bytes to the reading of nested records, polymorphic objects and exception
// pointers, as frames from the network (a byte limit) and files from disk (no limit, memory or
// stream). Whatever reads without error is written again, read back and written once more: the
// two writes must agree.
//
// Input: byte 0 chooses the reader (bit 0: limited; bit 1: stream), byte 1 the value, the rest
// is the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "libs/serialization/eigen_archiving.h"
#include "libs/serialization/polymorphic.h"

namespace {

using namespace ov::serialization;

// With a fixed underlying type every value from 0 to 255 is a valid Kind, so a byte that matches
// neither enumerator is still defined behaviour to hold and write.
enum class Kind : std::uint8_t { none, some };

struct Leaf {
    static constexpr std::int32_t archiveVersion = 2;
    std::int32_t number = 0;
    double real = 0;
    std::wstring text;
    std::string narrow;
    Kind kind = Kind::none;
    bool flag = false;
    std::optional<std::int64_t> maybe;
    std::chrono::system_clock::time_point time;
    // The braces zero the bytes, so a record below version 2, which does not carry this field, is
    // written again from defined contents.
    boost::uuids::uuid id{};
    boost::filesystem::path path;
    Eigen::VectorXf vector;

    // Ignores the version and writes every field, so input of an older version comes out in the
    // full form. The order must match unarchive exactly, as the fields carry no names.
    void archive(Archiver& a, std::int32_t) const {
        a.write(number).write(real).write(text).write(narrow).write(kind).write(flag).write(maybe);
        a.write(time).write(id).write(path).write(vector);
    }
    // Version 0 holds number and real, version 1 adds the five fields up to maybe, version 2 the
    // last four. Fields an older record lacks keep their initial values: after a version 1 record,
    // time, id, path and vector are still as constructed.
    void unarchive(Unarchiver& u, std::int32_t version) {
        u.read(number).read(real);
        if (version >= 1) u.read(text).read(narrow).read(kind).read(flag).read(maybe);
        if (version >= 2) u.read(time).read(id).read(path).read(vector);
    }
};

// The virtual destructor makes the class polymorphic, which lets a strategy tell a Circle from a
// Group behind a Shape pointer. Shape itself is not listed in strategy(), so it exercises the path
// for an object of the base type.
struct Shape {
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = sizetag::kQueueItem;
    virtual ~Shape() = default;
    std::int32_t id = 0;
    void archive(Archiver& a, std::int32_t) const { a.write(id); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(id); }
};

struct Circle : Shape {
    static constexpr std::int32_t archiveVersion = 1;
    // Declaring this constructor removes the default one, so a Circle can be created for reading
    // only through the key.
    explicit Circle(const UnarchivingKey&) {}
    float radius = 0;
    std::vector<float> samples;
    void archive(Archiver& a, std::int32_t) const {
        a.writeRecord<Shape>(*this);
        a.write(radius);
        // data() of an empty vector may or may not be null; passing null explicitly gives equal
        // values equal bytes, which the comparison in check relies on.
        a.writeRawBuffer(samples.empty() ? nullptr : samples.data(), samples.size());
    }
    // The base record must come first, because the id it fills in sets the number of samples
    // expected. The mask keeps that between 0 and 65535: id 3 expects 3 samples, id -1 expects
    // 65535, id 65536 expects none.
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Shape>(*this);
        u.read(radius);
        u.readRawBuffer(samples, static_cast<std::uint64_t>(id) & 0xFFFF);
    }
};

// Members may themselves be groups, so the input decides how deeply reading and writing recurse.
struct Group : Shape {
    static constexpr std::int32_t archiveVersion = 1;
    std::vector<std::shared_ptr<const Shape>> members;
    std::list<std::unique_ptr<Shape>> owned;
    void archive(Archiver& a, std::int32_t) const {
        a.writeRecord<Shape>(*this);
        a.write(members).write(owned);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.readRecord<Shape>(*this);
        u.read(members).read(owned);
    }
};

struct Failure : std::exception {
    static constexpr std::int32_t archiveVersion = 1;
    std::wstring reason;
    void archive(Archiver& a, std::int32_t) const { a.write(reason); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(reason); }
};

// Has a record with an empty body: the inherited reason is not written, and a Timeout read back
// has an empty one.
struct Timeout : Failure {
    static constexpr std::int32_t archiveVersion = 0;
    void archive(Archiver&, std::int32_t) const {}
    void unarchive(Unarchiver&, std::int32_t) {}
};

// Gathers the containers, pointers and variants in one record, with polymorphic objects and an
// exception nested inside, so that their encodings are also tested against one another's
// boundaries.
struct Nested {
    static constexpr std::int32_t archiveVersion = 1;
    std::vector<Leaf> leaves;
    std::map<std::string, std::variant<std::wstring, std::int32_t, float, bool>> properties;
    std::list<std::pair<std::uint16_t, std::string>> pairs;
    std::shared_ptr<Leaf> shared;
    std::unique_ptr<Leaf> unique;
    std::vector<ov::not_null<std::shared_ptr<const Shape>>> shapes;
    std::optional<std::vector<std::uint8_t>> blob;
    std::exception_ptr error;
    std::tuple<std::int16_t, std::vector<double>, std::wstring> tuple;
    Shape plain;

    void archive(Archiver& a, std::int32_t) const {
        a.write(leaves).write(properties).write(pairs).write(shared).write(unique).write(shapes);
        a.write(blob).write(error).write(tuple).write(plain);
    }
    void unarchive(Unarchiver& u, std::int32_t) {
        u.read(leaves).read(properties).read(pairs).read(shared).read(unique).read(shapes);
        u.read(blob).read(error).read(tuple).read(plain);
    }
};

std::shared_ptr<const ArchivingStrategy> strategy() {
    // List order fixes the type indices: counting from 1, Circle is 1 and Group 2, so reordering
    // changes what existing inputs mean. Timeout must precede Failure, since a handler for Failure
    // also catches a Timeout and would write it as its base.
    static const auto combined = std::make_shared<CombinedArchiving>(
        std::make_shared<PolymorphicArchiving<Shape, std::tuple<Circle, Group>>>(),
        std::make_shared<ExceptionArchiving<Timeout, Failure>>());
    return combined;
}

using Bytes = std::vector<std::uint8_t>;

// Reads one value of the chosen kind and writes it again.
template <class Read, class Write>
Bytes decodeEncode(const std::uint8_t* data, std::size_t size, unsigned mode, Read&& read, Write&& write) {
    std::size_t position = 0;
    Unarchiver memory(strategy(), [&](void* destination, std::uint64_t n) {
        // position never exceeds size, so the subtraction cannot wrap, whereas position + n could
        // for a huge n. The exception derives from std::exception, so check treats truncated input
        // as refused.
        if (n > size - position) throw std::out_of_range("end of input");
        // memcpy requires valid pointers even for zero bytes, and data may be null when the
        // archive is empty.
        if (n) std::memcpy(destination, data + position, n);
        position += n;
    });
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    StreamUnarchiver fromStream(strategy(), stream);
    // Only the low two bits of mode count, and the limit wins over the stream: 0 is unlimited
    // memory, 1 limited memory, 2 the stream, 3 limited memory again. Both readers are constructed
    // each time, but only the chosen one consumes input.
    Unarchiver& u = (mode & 2) && !(mode & 1) ? static_cast<Unarchiver&>(fromStream) : memory;
    if (mode & 1) u.setByteLimit(static_cast<std::int64_t>(size));
    auto value = read(u);
    Bytes out;
    Archiver a(strategy(), [&out](const void* p, std::uint64_t n) {
        out.insert(out.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    });
    write(a, value);
    return out;
}

template <class Read, class Write>
void check(const std::uint8_t* data, std::size_t size, unsigned mode, Read&& read, Write&& write) {
    Bytes first;
    // The try covers the first pass alone, its writing as well as its reading. An exception from
    // the second pass escapes and ends the run, because bytes just written have to be readable.
    try {
        first = decodeEncode(data, size, mode, read, write);
    } catch (const std::exception&) {
        return;  // refused input: the errors of the format
    }
    // What was written must read back and write the same bytes.
    const Bytes second = decodeEncode(first.data(), first.size(), 1, read, write);
    // The original input is not compared, since it may be an older version or have bytes left
    // over; the first write puts it into current form, and from there the result must be stable.
    if (first != second) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both selector bytes must be present before they are read; the archive after them may be
    // empty.
    if (size < 2) return 0;
    const unsigned mode = data[0];
    // The remainder maps every byte to a case: 5 selects case 1, for example.
    const unsigned which = data[1] % 4;
    data += 2;
    size -= 2;
    switch (which) {
        case 0:
            check(data, size, mode, [](Unarchiver& u) { return u.read<Nested>(); },
                  [](Archiver& a, const Nested& v) { a.write(v); });
            break;
        case 1:
            check(data, size, mode,
                  [](Unarchiver& u) {
                      std::shared_ptr<Shape> p;
                      u.readPolymorphicPointer(p);
                      return p;
                  },
                  [](Archiver& a, const std::shared_ptr<Shape>& p) {
                      // A null pointer has no object to pass to writePolymorphic, so its index, 0,
                      // is written directly. No flag byte precedes the index in this form.
                      if (p) a.writePolymorphic<Shape>(*p);
                      else a.write(std::uint64_t{0});
                  });
            break;
        case 2:
            check(data, size, mode, [](Unarchiver& u) { return u.read<std::exception_ptr>(); },
                  [](Archiver& a, const std::exception_ptr& e) { a.write(e); });
            break;
        case 3:
            // Goes through the pointer form with its flag byte, unlike case 1, and repeats it for
            // each element.
            check(data, size, mode, [](Unarchiver& u) { return u.read<std::vector<std::unique_ptr<Shape>>>(); },
                  [](Archiver& a, const std::vector<std::unique_ptr<Shape>>& v) { a.write(v); });
            break;
    }
    // Refused input also ends here with 0; a failure shows only as an abort or an escaping
    // exception.
    return 0;
}
