// The system's binary archive format: Archiver writes values, Unarchiver reads them back in the
// same order. There is no header and no self-description; classes evolve through versioned
// records (int32 version, body, int32 body length). Everything is little-endian.
//
// Archivable classes
// ------------------
// A class whose values are written as versioned records provides
//
//     static constexpr std::int32_t archiveVersion = N;          // its current version
//     static constexpr std::int32_t archiveReadVersion = M;      // optional: highest readable,
//                                                                //   defaults to archiveVersion
//     void archive(ov::serialization::Archiver&, std::int32_t version) const;
//     void unarchive(ov::serialization::Unarchiver&, std::int32_t version);
//
// `archive` writes the body of the given (current) version; `unarchive` reads a body of the
// version that was stored and decides itself how to read or refuse older ones. A class whose
// archivable base class comes first in its body writes `archiver.writeRecord<Base>(*this)`
// and reads `unarchiver.readRecord<Base>(*this)` (the members are called non-virtually, so a
// virtual `archive` is fine). The members may be private when the class befriends
// `ov::serialization::ArchiveAccess`.
//
// A class that a polymorphic read creates has a public constructor
// `explicit T(const ov::serialization::UnarchivingKey&)` (else its default constructor is
// used). A concrete class that is written through a pointer to itself without being listed in
// any strategy (the all-ones index) has `static constexpr std::uint64_t archiveSizeTag = tag;`
// (the format's tags are in `sizetag` below).
//
// Library types that cannot get members are encoded through a specialisation of
// `ov::serialization::ValueCodec<T>` with
//
//     static void write(Archiver&, const T&);
//     static void read(Unarchiver&, T&);
//
// which takes precedence over every built-in encoding. For a polymorphic T the codec encodes
// T's record (version, body, length) and may carry `archiveSizeTag`; the framework puts the
// type index in front, as for classes with members.
//
// Values: `write(value)` / `read(value)` handle bool, integers and enumerations at their width,
// float, double, std::string, std::wstring (UTF-16LE code units), pairs and tuples (members in
// order), std::vector and std::list (count, elements), std::map (count, entries in key order),
// std::variant (index, alternative), std::optional and owning pointers (flag byte 1 = absent),
// ov::not_null, std::exception_ptr, system-clock time points, boost::uuids::uuid,
// boost::filesystem::path, archivable classes (their record) and polymorphic classes held by
// value (type index and record). Raw number buffers have writeRawBuffer / readRawBuffer.
// Eigen::VectorXf is in "libs/serialization/eigen_archiving.h".
//
// Reading never allocates by a count before the bytes for it are known to remain: with a byte
// limit the count is checked against it; without one, counted payloads are read in bounded
// pieces, so a lying count ends in an error of the reader instead of a huge allocation.
//
// Nothing here is thread-safe; one thread uses an archiver or unarchiver at a time. The
// strategies they share are (see archiving_strategy.h, polymorphic.h).
#pragma once

#include <cassert>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "libs/serialization/archiving_strategy.h"
#include "libs/serialization/detail/archive_traits.h"

namespace boost::uuids {
struct uuid;
}
namespace boost::filesystem {
class path;
}

namespace ov::serialization {

// A polymorphic type that no strategy handles.
class unknown_type : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored type that does not fit the requested one.
class wrong_type : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record's version or body length does not match.
class wrong_version : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArchiveAccess;

// Marks the constructors that make an empty object for the archive reader to fill. Only the
// library's reading code creates one.
class UnarchivingKey {
    UnarchivingKey() = default;
    friend class ArchiveAccess;
};

// The size tags of the format's classes that can take the all-ones index path. A reader
// compares the tag only with the tag of the class it requests, so tags may repeat.
namespace sizetag {
inline constexpr std::uint64_t kRpcPacket = 16;
inline constexpr std::uint64_t kRpcResultValue = 16;
inline constexpr std::uint64_t kRpcResultException = 16;
inline constexpr std::uint64_t kIdealAnnularIllumination = 16;
inline constexpr std::uint64_t kSingleDirection = 32;
inline constexpr std::uint64_t kImageFloat = 48;
inline constexpr std::uint64_t kRpcInvocation = 48;
inline constexpr std::uint64_t kRpcResultInternalError = 56;
inline constexpr std::uint64_t kIdealDiffuseIllumination = 56;
inline constexpr std::uint64_t kRectangularAperture = 72;
inline constexpr std::uint64_t kQueueItem = 80;
inline constexpr std::uint64_t kMeasurement = 152;
}  // namespace sizetag

// Customisation point for types that cannot carry archive members (see the file comment).
template <class T>
struct ValueCodec {};

// The readable (demangled) name of a type, for messages.
std::string typeName(const std::type_info& type);

class Archiver;
class Unarchiver;

template <class T>
concept HasValueCodec = requires(Archiver& archiver, Unarchiver& unarchiver, const T& in, T& out) {
    ValueCodec<T>::write(archiver, in);
    ValueCodec<T>::read(unarchiver, out);
};

// Reaches the archive members of classes, which may be private to befriend this class only,
// and makes the objects that reading fills.
class ArchiveAccess {
    template <class T>
    static auto checkArchive(int)
        -> decltype(std::declval<const T&>().T::archive(std::declval<Archiver&>(), std::int32_t{}),
                    std::integral_constant<std::int32_t, T::archiveVersion>{}, std::true_type{});
    template <class T>
    static std::false_type checkArchive(...);

    template <class T>
    static auto checkUnarchive(int)
        -> decltype(std::declval<T&>().T::unarchive(std::declval<Unarchiver&>(), std::int32_t{}),
                    std::integral_constant<std::int32_t, T::archiveVersion>{}, std::true_type{});
    template <class T>
    static std::false_type checkUnarchive(...);

    template <class T>
    static auto checkReadVersion(int)
        -> decltype(std::integral_constant<std::int32_t, T::archiveReadVersion>{}, std::true_type{});
    template <class T>
    static std::false_type checkReadVersion(...);

    template <class T>
    static auto checkSizeTag(int)
        -> decltype(std::integral_constant<std::uint64_t, T::archiveSizeTag>{}, std::true_type{});
    template <class T>
    static std::false_type checkSizeTag(...);

public:
    // T has the archive members (for writing, for reading).
    template <class T>
    static constexpr bool hasArchive = decltype(checkArchive<T>(0))::value;
    template <class T>
    static constexpr bool hasUnarchive = decltype(checkUnarchive<T>(0))::value;

    // T's record can be written or read: members, or a codec (which then encodes the record).
    template <class T>
    static constexpr bool writesRecord = HasValueCodec<T> || hasArchive<T>;
    template <class T>
    static constexpr bool readsRecord = HasValueCodec<T> || hasUnarchive<T>;

    template <class T>
    static constexpr std::int32_t version() {
        return T::archiveVersion;
    }
    template <class T>
    static constexpr std::int32_t readVersion() {
        if constexpr (decltype(checkReadVersion<T>(0))::value) {
            return T::archiveReadVersion;
        } else {
            return T::archiveVersion;
        }
    }

    template <class T>
    static constexpr bool hasSizeTag = [] {
        if constexpr (HasValueCodec<T>) {
            return decltype(checkSizeTag<ValueCodec<T>>(0))::value;
        } else {
            return decltype(checkSizeTag<T>(0))::value;
        }
    }();
    template <class T>
    static constexpr std::uint64_t sizeTag() {
        if constexpr (HasValueCodec<T>) {
            return ValueCodec<T>::archiveSizeTag;
        } else {
            return T::archiveSizeTag;
        }
    }

    template <class T>
    static void archive(const T& object, Archiver& archiver, std::int32_t version) {
        object.T::archive(archiver, version);
    }
    template <class T>
    static void unarchive(T& object, Unarchiver& unarchiver, std::int32_t version) {
        object.T::unarchive(unarchiver, version);
    }

    // Archivable classes may have an UnarchivingKey constructor; other types (library types
    // with converting constructor templates among them) are default-constructed.
    template <class T>
    static constexpr bool usesKey = (hasUnarchive<T> || (HasValueCodec<T> && std::is_polymorphic_v<T>)) &&
                                    std::is_constructible_v<T, const UnarchivingKey&>;

    template <class T>
    static constexpr bool creatable = usesKey<T> || std::is_default_constructible_v<T>;

    // A concrete class with a size tag and a record can be written and read through a pointer
    // to itself without a strategy (the all-ones index).
    template <class T>
    static constexpr bool writesBaseTypePath = !std::is_abstract_v<T> && hasSizeTag<T> && writesRecord<T>;
    template <class T>
    static constexpr bool readsBaseTypePath =
        !std::is_abstract_v<T> && hasSizeTag<T> && readsRecord<T> && creatable<T>;

    // An empty object for reading: through its UnarchivingKey constructor where it has one,
    // else its default constructor.
    template <class T>
    static std::unique_ptr<T> create() {
        if constexpr (usesKey<T>) {
            return std::unique_ptr<T>(new T(UnarchivingKey{}));
        } else {
            return std::unique_ptr<T>(new T());
        }
    }
    template <class T>
    static T make() {
        if constexpr (usesKey<T>) {
            return T(UnarchivingKey{});
        } else {
            return T();
        }
    }
};

namespace detail {

// Counted payloads of an unlimited reader are read in pieces of at most this size (growing
// with what has arrived), so memory follows the bytes that really exist.
inline constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

// count · unit, refused when it does not fit 64 bits.
std::uint64_t byteSize(std::uint64_t count, std::uint64_t unit);
[[noreturn]] void throwCountTooLarge(std::uint64_t count, std::uint64_t unit);

[[noreturn]] void throwVariantIndex(std::uint64_t index, const std::type_info& variant);
[[noreturn]] void throwRawBufferSize(std::uint64_t stored, const std::type_info& element, std::uint64_t expected);
[[noreturn]] void throwNullNotNull();
[[noreturn]] void throwCannotSerialize(const std::type_info& type);
[[noreturn]] void throwCannotDeserialize(const std::type_info& type);
[[noreturn]] void throwCannotSerializeAs(const std::type_info& dynamic, const std::type_info& declared);
[[noreturn]] void throwDeserializeInto(const std::type_info& created, const std::type_info& declared);
[[noreturn]] void throwRequestingHolding(const std::type_info& requested, const std::type_info* held);

std::int64_t timePointTicks(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timePointFromTicks(std::int64_t ticks);

// Paths are native UTF-8 here and UTF-16 on the wire.
void writeNativePath(Archiver& archiver, const std::string& native);
std::string readNativePath(Unarchiver& unarchiver);

void writeUuidBytes(Archiver& archiver, const unsigned char* bytes);
void readUuidBytes(Unarchiver& unarchiver, unsigned char* bytes);

}  // namespace detail

class Archiver {
public:
    // Receives the bytes and must consume all of them; reports failure by throwing.
    using Writer = std::function<void(const void* data, std::uint64_t size)>;

    explicit Archiver(Writer writer);
    // The strategy becomes the first child of the archiver's own CombinedArchiving (a null
    // strategy leaves it empty).
    Archiver(std::shared_ptr<const ArchivingStrategy> strategy, Writer writer);

    Archiver(const Archiver&) = delete;
    Archiver& operator=(const Archiver&) = delete;
    Archiver(Archiver&&) noexcept = default;
    Archiver& operator=(Archiver&&) noexcept = default;
    ~Archiver();

    // The archiver's own combined strategy, to which users add strategies before writing.
    const std::shared_ptr<CombinedArchiving>& getStrategy() const { return strategy_; }

    // The primitive under every other write.
    void writeBytes(const void* data, std::uint64_t size);
    std::uint64_t getBytesWritten() const { return bytesWritten_; }

    // Any value of the encoding table, in its form; returns the archiver so that writes chain.
    template <class T>
    Archiver& write(const T& value);

    // uint64 byte count, then the bytes.
    Archiver& writeString(std::string_view text);
    // uint64 count of UTF-16 code units, then the units as UTF-16LE.
    Archiver& writeWideString(std::wstring_view text);

    // Writes the int32 version and returns the start position for endRecord.
    std::uint64_t beginRecord(std::int32_t version);
    // Writes the int32 body length (bytes written since start, modulo 2^32).
    void endRecord(std::uint64_t start);

    // T's versioned record (its current version, its body, the body length), never a type
    // index; this is how a base class's record is written inside a derived body.
    template <class T>
    Archiver& writeRecord(const T& object);

    // Flag byte 1, uint64 count, the numbers raw; a null data pointer writes only the flag 0.
    template <class T>
    Archiver& writeRawBuffer(const T* data, std::uint64_t count);

    // A polymorphic object that exists, written through its base type T: type index and record,
    // or the all-ones index, T's size tag and T's record when T itself is its class.
    template <class T>
    Archiver& writePolymorphic(const T& object);

    // A polymorphic value held by value (declared type T): its class must be T itself.
    template <class T>
    Archiver& writePolymorphicValue(const T& object);

private:
    template <class T>
    void writeScalar(T value);
    template <class T>
    void writeScalars(const T* values, std::uint64_t count);
    void writeFlag(bool set) { writeScalar<std::uint8_t>(set ? 1 : 0); }
    void writeExceptionPointer(const std::exception_ptr& exception);

    std::shared_ptr<CombinedArchiving> strategy_;
    Writer writer_;
    std::uint64_t bytesWritten_ = 0;
};

class Unarchiver {
public:
    // Fills the destination with exactly that many bytes; reports failure by throwing.
    using Reader = std::function<void(void* destination, std::uint64_t size)>;

    explicit Unarchiver(Reader reader);
    Unarchiver(std::shared_ptr<const ArchivingStrategy> strategy, Reader reader);

    Unarchiver(const Unarchiver&) = delete;
    Unarchiver& operator=(const Unarchiver&) = delete;
    Unarchiver(Unarchiver&&) noexcept = default;
    Unarchiver& operator=(Unarchiver&&) noexcept = default;
    ~Unarchiver();

    const std::shared_ptr<CombinedArchiving>& getStrategy() const { return strategy_; }

    // Fails with std::underflow_error if a limit is set and fewer bytes remain.
    void checkAvailable(std::uint64_t size) const;
    // The primitive under every other read: limit check, then the reader, then the counter.
    // A failed check consumes nothing and leaves the limit unchanged.
    void readBytes(void* destination, std::uint64_t size);

    // -1 for unlimited, else the number of bytes that may still be read.
    void setByteLimit(std::int64_t limit) { limit_ = limit; }
    std::int64_t getByteLimit() const { return limit_; }
    bool isLimited() const { return limit_ != -1; }
    std::uint64_t getBytesRead() const { return bytesRead_; }
    void resetBytesRead() { bytesRead_ = 0; }

    // Reads any value of the encoding table into the object; returns the unarchiver.
    template <class T>
    Unarchiver& read(T& value);
    // Reads a new value of type T (also for types without a default constructor).
    template <class T>
    T read();

    Unarchiver& readString(std::string& text);
    Unarchiver& readWideString(std::wstring& text);

    // Reads the int32 version, failing with wrong_version "Unknown version." above the highest
    // readable one; the caller takes getBytesRead() right after it as the start.
    std::int32_t beginRecord(std::int32_t highestReadableVersion);
    // Reads the body length and compares it with the bytes read since start (modulo 2^32).
    void endRecord(std::uint64_t start);

    // T's versioned record into an existing object.
    template <class T>
    Unarchiver& readRecord(T& object);

    // Reads a raw buffer: false (nothing allocated) for the flag 0; otherwise the stored count
    // must equal the expected one, allocate(count) returns the T* to fill, and true.
    template <class T, class Allocate>
    bool readRawBuffer(std::uint64_t expectedCount, Allocate&& allocate);
    // The same into a vector, which is cleared for the flag 0.
    template <class T>
    bool readRawBuffer(std::vector<T>& values, std::uint64_t expectedCount);

    // Type index and object into a shared or unique pointer of T (no flag byte); the index 0
    // gives a null pointer.
    template <class P>
    Unarchiver& readPolymorphicPointer(P& destination);

    // A polymorphic value held by value (declared type T): the object read must be a T itself.
    template <class T>
    Unarchiver& readPolymorphicValue(T& value);

private:
    template <class T>
    void readScalar(T& value);
    template <class T>
    void readScalars(T* values, std::uint64_t count);
    bool readFlag() {
        std::uint8_t flag = 0;
        readScalar(flag);
        return flag != 0;
    }
    // Reads count units into a contiguous container, resizing it; see kPieceBytes.
    template <class C>
    void readUnitsInto(C& container, std::uint64_t count);
    template <class T>
    void readNumberSequence(std::vector<T>& values);
    void readExceptionPointer(std::exception_ptr& exception);

    std::shared_ptr<CombinedArchiving> strategy_;
    Reader reader_;
    std::int64_t limit_ = -1;
    std::uint64_t bytesRead_ = 0;
};

// An archiver writing to a stream (referenced, not owned); fails with std::runtime_error
// "Unable to write to stream." when the stream is not good before a write.
class StreamArchiver : public Archiver {
public:
    explicit StreamArchiver(std::ostream& stream);
    StreamArchiver(std::shared_ptr<const ArchivingStrategy> strategy, std::ostream& stream);
};

// An unarchiver reading from a stream (referenced, not owned), without byte limit; fails with
// std::runtime_error "Unable to read from stream." when the stream is not good before a read.
// A read that runs short leaves the stream not good, so the failure surfaces at the next read.
class StreamUnarchiver : public Unarchiver {
public:
    explicit StreamUnarchiver(std::istream& stream);
    StreamUnarchiver(std::shared_ptr<const ArchivingStrategy> strategy, std::istream& stream);
};

// --- codecs of library types

// Record of version 0 whose body is one int64: ticks of 100 ns since 1970-01-01 00:00:00 UTC.
// Ticks beyond what the clock can hold read as its earliest or latest time.
template <>
struct ValueCodec<std::chrono::system_clock::time_point> {
    static void write(Archiver& archiver, const std::chrono::system_clock::time_point& time);
    static void read(Unarchiver& unarchiver, std::chrono::system_clock::time_point& time);
};

// Record of version 0 whose body is the 16 bytes in the order the identifier stores them.
// The members are templates so that this header needs no Boost include.
template <>
struct ValueCodec<boost::uuids::uuid> {
    template <class U>
    static void write(Archiver& archiver, const U& id) {
        static_assert(sizeof(id.data) == 16);
        detail::writeUuidBytes(archiver, id.data);
    }
    template <class U>
    static void read(Unarchiver& unarchiver, U& id) {
        static_assert(sizeof(id.data) == 16);
        detail::readUuidBytes(unarchiver, id.data);
    }
};

// Record of version 0 whose body is the path as a wide string. The native text is UTF-8 and
// the wire UTF-16; both ways go through ov::to_utf8 / ov::from_utf8, which keep lone
// surrogates in their three-byte form, so a path read from an archive keeps its exact UTF-16
// units when it is written again (a path is never built from a non-ASCII wide string). Bytes
// of a local path that are not UTF-8 are written as U+FFFD.
template <>
struct ValueCodec<boost::filesystem::path> {
    template <class P>
    static void write(Archiver& archiver, const P& path) {
        detail::writeNativePath(archiver, path.native());
    }
    template <class P>
    static void read(Unarchiver& unarchiver, P& path) {
        path = P(detail::readNativePath(unarchiver));
    }
};

// --- Archiver templates

template <class T>
void Archiver::writeScalar(T value) {
    const T little = detail::toLittleEndian(value);
    writeBytes(&little, sizeof(T));
}

template <class T>
void Archiver::writeScalars(const T* values, std::uint64_t count) {
    if (count == 0) return;
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        writeBytes(values, count * sizeof(T));
    } else {
        for (std::uint64_t i = 0; i < count; ++i) writeScalar(values[i]);
    }
}

template <class T>
Archiver& Archiver::write(const T& value) {
    using V = std::remove_cv_t<T>;
    if constexpr (HasValueCodec<V> && !std::is_polymorphic_v<V>) {
        ValueCodec<V>::write(*this, value);
    } else if constexpr (std::is_same_v<V, bool>) {
        writeFlag(value);
    } else if constexpr (std::is_enum_v<V>) {
        writeScalar(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (detail::is_scalar_number_v<V>) {
        writeScalar(value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        writeString(value);
    } else if constexpr (std::is_same_v<V, std::wstring>) {
        writeWideString(value);
    } else if constexpr (detail::is_tuple_like_v<V>) {
        std::apply([&](const auto&... members) { (write(members), ...); }, value);
    } else if constexpr (detail::is_sequence_v<V>) {
        using E = typename V::value_type;
        write(static_cast<std::uint64_t>(value.size()));
        if constexpr (detail::is_specialization_v<V, std::vector> && detail::is_scalar_number_v<E> &&
                      !HasValueCodec<E>) {
            writeScalars(value.data(), value.size());
        } else {
            for (const auto& element : value) write(element);
        }
    } else if constexpr (detail::is_map_v<V>) {
        write(static_cast<std::uint64_t>(value.size()));
        for (const auto& [key, mapped] : value) {
            write(key);
            write(mapped);
        }
    } else if constexpr (detail::is_specialization_v<V, std::variant>) {
        if (value.valueless_by_exception()) throw std::bad_variant_access();
        write(static_cast<std::uint64_t>(value.index()));
        std::visit([&](const auto& alternative) { write(alternative); }, value);
    } else if constexpr (detail::is_specialization_v<V, std::optional>) {
        writeFlag(!value.has_value());
        if (value) write(*value);
    } else if constexpr (detail::is_owning_pointer_v<V>) {
        using E = std::remove_cv_t<typename V::element_type>;
        writeFlag(value == nullptr);
        if (value) {
            if constexpr (std::is_polymorphic_v<E>) {
                writePolymorphic<E>(*value);
            } else {
                write(*value);
            }
        }
    } else if constexpr (detail::is_not_null_v<V>) {
        write(value.get());
    } else if constexpr (std::is_same_v<V, std::exception_ptr>) {
        writeExceptionPointer(value);
    } else if constexpr (std::is_polymorphic_v<V> && ArchiveAccess::writesRecord<V>) {
        writePolymorphicValue(value);
    } else if constexpr (ArchiveAccess::writesRecord<V>) {
        writeRecord(value);
    } else {
        static_assert(detail::dependent_false<V>,
                      "no archive encoding for this type: give it archive members or a ValueCodec");
    }
    return *this;
}

template <class T>
Archiver& Archiver::writeRecord(const T& object) {
    using V = std::remove_cv_t<T>;
    if constexpr (HasValueCodec<V>) {
        ValueCodec<V>::write(*this, object);
    } else {
        static_assert(ArchiveAccess::hasArchive<V>, "the class has no archive member or archiveVersion");
        constexpr std::int32_t version = ArchiveAccess::version<V>();
        const std::uint64_t start = beginRecord(version);
        ArchiveAccess::archive<V>(object, *this, version);
        endRecord(start);
    }
    return *this;
}

template <class T>
Archiver& Archiver::writeRawBuffer(const T* data, std::uint64_t count) {
    static_assert(detail::is_scalar_number_v<T>, "raw buffers hold numbers");
    assert(data != nullptr || count == 0);
    writeFlag(data != nullptr);
    if (data) {
        write(count);
        writeScalars(data, count);
    }
    return *this;
}

template <class T>
Archiver& Archiver::writePolymorphic(const T& object) {
    using B = std::remove_cv_t<T>;
    const std::type_info& dynamic = typeid(object);
    const ArchivingStrategy::object_view view{typeid(B), dynamic, static_cast<const void*>(std::addressof(object))};
    if (strategy_->write(*this, view, 1)) return *this;
    if constexpr (ArchiveAccess::writesBaseTypePath<B>) {
        if (dynamic == typeid(B)) {
            write(kBaseTypeIndex);
            write(ArchiveAccess::sizeTag<B>());
            writeRecord<B>(object);
            return *this;
        }
    }
    detail::throwCannotSerialize(dynamic);
}

template <class T>
Archiver& Archiver::writePolymorphicValue(const T& object) {
    using B = std::remove_cv_t<T>;
    if (typeid(object) != typeid(B)) detail::throwCannotSerializeAs(typeid(object), typeid(B));
    return writePolymorphic<B>(object);
}

// --- Unarchiver templates

template <class T>
void Unarchiver::readScalar(T& value) {
    T little{};
    readBytes(&little, sizeof(T));
    value = detail::fromLittleEndian(little);
}

template <class T>
void Unarchiver::readScalars(T* values, std::uint64_t count) {
    if (count == 0) return;
    readBytes(values, count * sizeof(T));
    detail::fromLittleEndian(values, static_cast<std::size_t>(count));
}

template <class C>
void Unarchiver::readUnitsInto(C& container, std::uint64_t count) {
    using U = typename C::value_type;
    const std::uint64_t bytes = detail::byteSize(count, sizeof(U));
    if (isLimited()) {
        checkAvailable(bytes);
        container.resize(static_cast<std::size_t>(count));
        readScalars(container.data(), count);
        return;
    }
    container.clear();
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t piece = std::min(count - done, std::max(detail::kPieceBytes / sizeof(U), done));
        container.resize(static_cast<std::size_t>(done + piece));
        readScalars(container.data() + done, piece);
        done += piece;
    }
}

template <class T>
void Unarchiver::readNumberSequence(std::vector<T>& values) {
    std::uint64_t count = 0;
    readScalar(count);
    std::vector<T> fresh;
    if (isLimited()) {
        // Element by element, a count beyond the limit would fail at the first element that
        // does not fit; read the ones that fit and fail the same way.
        const std::uint64_t fitting = static_cast<std::uint64_t>(limit_) / sizeof(T);
        if (count > fitting) {
            readUnitsInto(fresh, fitting);
            checkAvailable(sizeof(T));
        }
    }
    readUnitsInto(fresh, count);
    values = std::move(fresh);
}

template <class T>
T Unarchiver::read() {
    using V = std::remove_cv_t<T>;
    if constexpr (detail::is_not_null_v<V>) {
        typename detail::not_null_traits<V>::pointer pointer{};
        read(pointer);
        if (!pointer) detail::throwNullNotNull();
        return V(std::move(pointer));
    } else if constexpr (detail::is_specialization_v<V, std::pair>) {
        // Braced initialisation evaluates left to right.
        return V{read<typename V::first_type>(), read<typename V::second_type>()};
    } else if constexpr (detail::is_specialization_v<V, std::tuple>) {
        return [&]<class... Ts>(std::type_identity<std::tuple<Ts...>>) {
            return std::tuple<Ts...>{read<Ts>()...};
        }(std::type_identity<V>{});
    } else {
        V value = ArchiveAccess::make<V>();
        read(value);
        return value;
    }
}

template <class T>
Unarchiver& Unarchiver::read(T& value) {
    using V = T;
    static_assert(!std::is_const_v<V>, "cannot read into a const object");
    if constexpr (HasValueCodec<V> && !std::is_polymorphic_v<V>) {
        ValueCodec<V>::read(*this, value);
    } else if constexpr (std::is_same_v<V, bool>) {
        value = readFlag();
    } else if constexpr (std::is_enum_v<V>) {
        std::underlying_type_t<V> raw{};
        readScalar(raw);
        value = static_cast<V>(raw);
    } else if constexpr (detail::is_scalar_number_v<V>) {
        readScalar(value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        readString(value);
    } else if constexpr (std::is_same_v<V, std::wstring>) {
        readWideString(value);
    } else if constexpr (detail::is_tuple_like_v<V>) {
        std::apply([&](auto&... members) { (read(members), ...); }, value);
    } else if constexpr (detail::is_sequence_v<V>) {
        // Never reserved by the count: each element is checked as it is read, and the
        // destination changes only once all were read.
        using E = typename V::value_type;
        if constexpr (detail::is_specialization_v<V, std::vector> && detail::is_scalar_number_v<E> &&
                      !HasValueCodec<E>) {
            readNumberSequence(value);
        } else {
            std::uint64_t count = 0;
            readScalar(count);
            V fresh;
            for (std::uint64_t i = 0; i < count; ++i) fresh.push_back(read<E>());
            value = std::move(fresh);
        }
    } else if constexpr (detail::is_map_v<V>) {
        std::uint64_t count = 0;
        readScalar(count);
        V fresh;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto key = read<typename V::key_type>();
            auto mapped = read<typename V::mapped_type>();
            fresh.emplace(std::move(key), std::move(mapped));  // a repeated key keeps the first entry
        }
        value = std::move(fresh);
    } else if constexpr (detail::is_specialization_v<V, std::variant>) {
        std::uint64_t index = 0;
        readScalar(index);
        if (index >= std::variant_size_v<V>) detail::throwVariantIndex(index, typeid(V));
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((index == I ? (void)value.template emplace<I>(read<std::variant_alternative_t<I, V>>()) : (void)0), ...);
        }(std::make_index_sequence<std::variant_size_v<V>>{});
    } else if constexpr (detail::is_specialization_v<V, std::optional>) {
        if (readFlag()) {
            value.reset();
        } else {
            value = read<typename V::value_type>();
        }
    } else if constexpr (detail::is_owning_pointer_v<V>) {
        using E = std::remove_cv_t<typename V::element_type>;
        if (readFlag()) {
            value.reset();
        } else if constexpr (std::is_polymorphic_v<E>) {
            readPolymorphicPointer(value);
        } else {
            auto object = ArchiveAccess::create<E>();
            read(*object);
            value = std::move(object);
        }
    } else if constexpr (detail::is_not_null_v<V>) {
        value = read<V>();
    } else if constexpr (std::is_same_v<V, std::exception_ptr>) {
        readExceptionPointer(value);
    } else if constexpr (std::is_polymorphic_v<V> && ArchiveAccess::readsRecord<V>) {
        readPolymorphicValue(value);
    } else if constexpr (ArchiveAccess::readsRecord<V>) {
        readRecord(value);
    } else {
        static_assert(detail::dependent_false<V>,
                      "no archive encoding for this type: give it unarchive members or a ValueCodec");
    }
    return *this;
}

template <class T>
Unarchiver& Unarchiver::readRecord(T& object) {
    using V = std::remove_cv_t<T>;
    if constexpr (HasValueCodec<V>) {
        ValueCodec<V>::read(*this, object);
    } else {
        static_assert(ArchiveAccess::hasUnarchive<V>, "the class has no unarchive member or archiveVersion");
        const std::int32_t version = beginRecord(ArchiveAccess::readVersion<V>());
        const std::uint64_t start = bytesRead_;
        ArchiveAccess::unarchive<V>(object, *this, version);
        endRecord(start);
    }
    return *this;
}

template <class T, class Allocate>
bool Unarchiver::readRawBuffer(std::uint64_t expectedCount, Allocate&& allocate) {
    static_assert(detail::is_scalar_number_v<T>, "raw buffers hold numbers");
    if (!readFlag()) return false;
    std::uint64_t count = 0;
    readScalar(count);
    const std::uint64_t bytes = detail::byteSize(count, sizeof(T));
    if (isLimited()) checkAvailable(bytes);
    if (count != expectedCount) detail::throwRawBufferSize(count, typeid(T), expectedCount);
    if (isLimited() || bytes <= detail::kPieceBytes) {
        T* destination = allocate(count);
        readScalars(destination, count);
        return true;
    }
    // Without a limit the count is only a claim: collect the bytes that really arrive, in
    // growing pieces, before the destination is allocated.
    std::vector<std::pair<std::unique_ptr<T[]>, std::uint64_t>> pieces;
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t piece = std::min(count - done, std::max(detail::kPieceBytes / sizeof(T), done));
        pieces.emplace_back(new T[static_cast<std::size_t>(piece)], piece);
        readScalars(pieces.back().first.get(), piece);
        done += piece;
    }
    T* destination = allocate(count);
    for (const auto& [values, n] : pieces) destination = std::copy(values.get(), values.get() + n, destination);
    return true;
}

template <class T>
bool Unarchiver::readRawBuffer(std::vector<T>& values, std::uint64_t expectedCount) {
    static_assert(detail::is_scalar_number_v<T>, "raw buffers hold numbers");
    if (!readFlag()) {
        values.clear();
        return false;
    }
    std::uint64_t count = 0;
    readScalar(count);
    const std::uint64_t bytes = detail::byteSize(count, sizeof(T));
    if (isLimited()) checkAvailable(bytes);
    if (count != expectedCount) detail::throwRawBufferSize(count, typeid(T), expectedCount);
    readUnitsInto(values, count);
    return true;
}

template <class P>
Unarchiver& Unarchiver::readPolymorphicPointer(P& destination) {
    static_assert(detail::is_owning_pointer_v<P>, "reads into a std::shared_ptr or std::unique_ptr");
    using E = typename P::element_type;
    using T = std::remove_cv_t<E>;
    const std::uint64_t index = static_cast<const ArchivingStrategy&>(*strategy_).readTypeIndex(*this);
    if (index == 0) {
        destination.reset();
        return *this;
    }
    if (index == kBaseTypeIndex) {
        std::uint64_t tag = 0;
        readScalar(tag);
        if constexpr (ArchiveAccess::readsBaseTypePath<T>) {
            if (tag == ArchiveAccess::sizeTag<T>()) {
                auto object = ArchiveAccess::create<T>();
                readRecord<T>(*object);
                destination = std::move(object);
                return *this;
            }
        }
        destination.reset();
        detail::throwCannotDeserialize(typeid(T));
    }
    constexpr bool shared = detail::is_specialization_v<P, std::shared_ptr>;
    ArchivingStrategy::wrapped_output output(shared ? ArchivingStrategy::wrapped_output::form::shared
                                                    : ArchivingStrategy::wrapped_output::form::unique);
    ArchivingStrategy::read_request request{index, typeid(T), output};
    if (!strategy_->read(*this, request, 1)) detail::throwCannotDeserialize(typeid(T));
    const std::type_info* held = output.getHeldType();
    if (held == nullptr || *held != typeid(T)) detail::throwRequestingHolding(typeid(T), held);
    if constexpr (shared) {
        destination = std::static_pointer_cast<T>(output.takeShared());
    } else {
        destination.reset(static_cast<T*>(output.takeUnique().release()));
    }
    return *this;
}

template <class T>
Unarchiver& Unarchiver::readPolymorphicValue(T& value) {
    std::unique_ptr<T> object;
    readPolymorphicPointer(object);
    if (!object) throw std::bad_typeid();
    if (typeid(*object) != typeid(T)) detail::throwDeserializeInto(typeid(*object), typeid(T));
    value = std::move(*object);
    return *this;
}

}  // namespace ov::serialization
