/*
 * Puts the non-template half of the binary archive format behind Archiver and Unarchiver: byte
 * transfer, strings, record framing, exception pointers, stream adapters and the codecs of library
 * types. Bytes leave through writeBytes and arrive through readBytes, which keep the running
 * counters that beginRecord and endRecord measure record bodies with. A record is an int32
 * version, the body and a 32-bit body length, so each beginRecord needs its endRecord with the
 * start position taken right after the version. The throw helpers serve the header's templates and
 * give them one wording for each failure.
 */
#include "libs/serialization/archiver.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <istream>
#include <ostream>

#include "libs/base/string_conversion.h"
#include "libs/serialization/polymorphic.h"

namespace ov::serialization {

std::string typeName(const std::type_info& type) { return ov::detail::type_name(type); }

namespace detail {

// Divides before multiplying, so the test itself cannot overflow. With unit 8 the largest accepted
// count is 2^61 - 1, giving 2^64 - 8 bytes; 2^61 throws. A unit of 0 skips the division and yields
// 0.
std::uint64_t byteSize(std::uint64_t count, std::uint64_t unit) {
    if (unit != 0 && count > std::numeric_limits<std::uint64_t>::max() / unit) throwCountTooLarge(count, unit);
    return count * unit;
}

void throwCountTooLarge(std::uint64_t count, std::uint64_t unit) {
    throw std::invalid_argument("Element count " + std::to_string(count) + " of " + std::to_string(unit) +
                                "-byte elements is too large to be read.");
}

// Raised before an alternative is read, so the destination variant still holds its old value.
void throwVariantIndex(std::uint64_t index, const std::type_info& variant) {
    throw std::invalid_argument("Unexpected data type index " + std::to_string(index) + " for '" + typeName(variant) +
                                "'");
}

// Both numbers are element counts, not bytes.
void throwRawBufferSize(std::uint64_t stored, const std::type_info& element, std::uint64_t expected) {
    throw std::invalid_argument("Unexpected data size " + std::to_string(stored) + " for raw buffer of " +
                                typeName(element) + "'. Expected " + std::to_string(expected) + ".");
}

void throwNullNotNull() { throw std::invalid_argument("Stream contained nullptr for not_null pointer type"); }

void throwCannotSerialize(const std::type_info& type) {
    throw unknown_type("'" + typeName(type) + "' cannot be serialized.");
}

void throwCannotDeserialize(const std::type_info& type) {
    throw unknown_type("'" + typeName(type) + "' cannot be deserialized.");
}

void throwCannotSerializeAs(const std::type_info& dynamic, const std::type_info& declared) {
    throw wrong_type("'" + typeName(dynamic) + "' cannot be serialized as a '" + typeName(declared) + "'.");
}

// Raised once the object has been read completely but before it is assigned, so the stream has
// moved on while the destination has not changed.
void throwDeserializeInto(const std::type_info& created, const std::type_info& declared) {
    throw wrong_type("Attempt to deserialize '" + typeName(created) + "' into '" + typeName(declared) + "'.");
}

// A null held means that the strategy left no object in the output; the message then says
// 'nothing'.
void throwRequestingHolding(const std::type_info& requested, const std::type_info* held) {
    throw wrong_type("Type mismatch: requesting type '" + typeName(requested) + "', while holding '" +
                     (held ? typeName(*held) : std::string("nothing")) + "'.");
}

void throwExpectedGot(const std::type_info& requested, const std::type_info& created) {
    throw wrong_type("Type mismatch: expected '" + typeName(requested) + "', got '" + typeName(created) + "'.");
}

namespace {
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
}

// A time 50 ns before the epoch becomes tick -1; a truncating cast would give 0, the tick of the
// epoch itself.
std::int64_t timePointTicks(std::chrono::system_clock::time_point time) {
    // The clock counts finer than 100 ns here; round down so that order is kept.
    return std::chrono::floor<Ticks>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timePointFromTicks(std::int64_t ticks) {
    using Clock = std::chrono::system_clock;
    // Rounding down can put this tick before the clock's earliest time, so scaling it back could
    // overflow. That is why the comparison below includes equality.
    constexpr auto lowest = std::chrono::floor<Ticks>(Clock::time_point::min().time_since_epoch()).count();
    constexpr auto highest = std::chrono::floor<Ticks>(Clock::time_point::max().time_since_epoch()).count();
    // The original clock holds every tick count; ours does not, and overflow would be undefined.
    if (ticks <= lowest) return Clock::time_point::min();
    // Equality belongs here too: the clock's latest time is written as this tick and so reads back
    // as exactly that time, without losing the part below 100 ns.
    if (ticks >= highest) return Clock::time_point::max();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ticks(ticks)));
}

// The path "a/b" takes 22 bytes: 4 for the version, a body of 14 (an 8-byte count of 3 and three
// 2-byte units) and 4 for the length.
void writeNativePath(Archiver& archiver, const std::string& native) {
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.writeWideString(ov::from_utf8(native));
    archiver.endRecord(start);
}

std::string readNativePath(Unarchiver& unarchiver) {
    unarchiver.beginRecord(0);
    // Must follow beginRecord: the four version bytes are not part of the body length that
    // endRecord compares.
    const std::uint64_t start = unarchiver.getBytesRead();
    std::wstring text;
    unarchiver.readWideString(text);
    unarchiver.endRecord(start);
    return ov::to_utf8(text);
}

void writeUuidBytes(Archiver& archiver, const unsigned char* bytes) {
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.writeBytes(bytes, 16);
    archiver.endRecord(start);
}

void readUuidBytes(Unarchiver& unarchiver, unsigned char* bytes) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    // Read into a local array and copied out only after the length check, so a failing read leaves
    // the caller's identifier as it was.
    unsigned char read[16] = {};
    unarchiver.readBytes(read, sizeof read);
    unarchiver.endRecord(start);
    std::copy(std::begin(read), std::end(read), bytes);
}

}  // namespace detail

void ValueCodec<std::chrono::system_clock::time_point>::write(Archiver& archiver,
                                                              const std::chrono::system_clock::time_point& time) {
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.write(detail::timePointTicks(time));
    archiver.endRecord(start);
}

void ValueCodec<std::chrono::system_clock::time_point>::read(Unarchiver& unarchiver,
                                                             std::chrono::system_clock::time_point& time) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    std::int64_t ticks = 0;
    unarchiver.read(ticks);
    unarchiver.endRecord(start);
    // Assigned last, so the caller's time changes only when the whole record was read and its
    // length matched.
    time = detail::timePointFromTicks(ticks);
}

// --- Archiver

Archiver::Archiver(Writer writer) : Archiver(nullptr, std::move(writer)) {}

Archiver::Archiver(std::shared_ptr<const ArchivingStrategy> strategy, Writer writer)
    : strategy_(std::make_shared<CombinedArchiving>(std::move(strategy))), writer_(std::move(writer)) {}

Archiver::~Archiver() = default;

// The counter moves only after the writer returns; a writer that throws leaves it unchanged.
void Archiver::writeBytes(const void* data, std::uint64_t size) {
    writer_(data, size);
    bytesWritten_ += size;
}

Archiver& Archiver::writeString(std::string_view text) {
    write(static_cast<std::uint64_t>(text.size()));
    writeScalars(text.data(), text.size());
    return *this;
}

Archiver& Archiver::writeWideString(std::wstring_view text) {
    // Converted before the count is written, because the count is in UTF-16 units: a character
    // outside the basic plane counts as 2 even where one wchar_t holds it.
    const std::u16string units = ov::to_u16string(text.data(), text.size());
    write(static_cast<std::uint64_t>(units.size()));
    writeScalars(units.data(), units.size());
    return *this;
}

std::uint64_t Archiver::beginRecord(std::int32_t version) {
    write(version);
    return bytesWritten_;
}

// The length trails the body because the writer only takes bytes in sequence and cannot go back to
// fill in a field. When the check below throws, the body has already been handed to the writer.
void Archiver::endRecord(std::uint64_t start) {
    const std::uint64_t body = bytesWritten_ - start;
    // A longer body would be written modulo 2^32 and the archive could never be read back.
    if (body > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Record body of " + std::to_string(body) +
                                " bytes exceeds what its 32-bit byte count can hold.");
    write(static_cast<std::uint32_t>(body));
}

// Null is the flag 1 and nothing more. Otherwise the strategy receives the address of the
// exception_ptr itself, with exception_ptr as both declared and dynamic type, so finding out what
// was thrown is left to the strategy. Unlike writePolymorphic, there is no fallback when no
// strategy accepts it.
void Archiver::writeExceptionPointer(const std::exception_ptr& exception) {
    writeFlag(!exception);
    if (!exception) return;
    const ArchivingStrategy::object_view view{typeid(std::exception_ptr), typeid(std::exception_ptr), &exception};
    if (!strategy_->write(*this, view, 1)) detail::throwCannotSerialize(typeid(std::exception_ptr));
}

// --- Unarchiver

Unarchiver::Unarchiver(Reader reader) : Unarchiver(nullptr, std::move(reader)) {}

Unarchiver::Unarchiver(std::shared_ptr<const ArchivingStrategy> strategy, Reader reader)
    : strategy_(std::make_shared<CombinedArchiving>(std::move(strategy))), reader_(std::move(reader)) {}

Unarchiver::~Unarchiver() = default;

// Compares as unsigned, so a huge size is not mistaken for a negative one. A size equal to the
// remainder passes.
void Unarchiver::checkAvailable(std::uint64_t size) const {
    if (!isLimited()) return;
    const auto remaining = static_cast<std::uint64_t>(limit_);
    if (size > remaining) {
        throw std::underflow_error("Byte stream is limited to " + std::to_string(remaining) +
                                   " bytes; trying to read " + std::to_string(size) + " bytes.");
    }
}

void Unarchiver::readBytes(void* destination, std::uint64_t size) {
    if (isLimited()) {
        checkAvailable(size);
        // The check above keeps this from going below 0, and so from reaching -1, which would mean
        // unlimited: a limit of 10 less a read of 10 gives 0, and the next non-empty read fails.
        // The limit is charged before the reader runs, so it stays reduced if the reader throws.
        limit_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(limit_) - size);
    }
    reader_(destination, size);
    bytesRead_ += size;
}

Unarchiver& Unarchiver::readString(std::string& text) {
    std::uint64_t count = 0;
    readScalar(count);
    // The text is collected here first, so a read that fails halfway leaves the caller's string
    // intact.
    std::string fresh;
    readUnitsInto(fresh, count);
    text = std::move(fresh);
    return *this;
}

Unarchiver& Unarchiver::readWideString(std::wstring& text) {
    std::uint64_t count = 0;
    readScalar(count);
    // Short texts (log lines, names) need no intermediate string.
    constexpr std::uint64_t kShort = 256;
    // This bound is what keeps the read inside the fixed array. Larger counts go through
    // readUnitsInto, which also refuses counts whose byte size overflows. In both branches text is
    // assigned only after its units have arrived.
    if (count <= kShort) {
        char16_t units[kShort] = {};
        checkAvailable(count * sizeof(char16_t));
        readScalars(units, count);
        text = ov::to_wstring(units, static_cast<std::size_t>(count));
        return *this;
    }
    std::u16string units;
    readUnitsInto(units, count);
    text = ov::to_wstring(units);
    return *this;
}

// Only versions above the highest are refused; a lower one is returned, and the caller decides
// what to do with it.
std::int32_t Unarchiver::beginRecord(std::int32_t highestReadableVersion) {
    std::int32_t version = 0;
    readScalar(version);
    if (version > highestReadableVersion) throw wrong_version("Unknown version.");
    return version;
}

void Unarchiver::endRecord(std::uint64_t start) {
    // Taken before the length is read, since that read advances the counter by four. A body from
    // position 4 to 18 must be followed by 14. Calling resetBytesRead() between start and here
    // would spoil the difference.
    const std::uint64_t position = bytesRead_;
    std::uint32_t length = 0;
    readScalar(length);
    // Runs after the body was read, so an object filled in place by readRecord has already changed
    // when this throws.
    if (static_cast<std::uint32_t>(position - start) != length) {
        throw wrong_version("Serialization failed; errornous version handling?");
    }
}

// Null has two forms here: the flag 1, or the flag 0 followed by type index 0. On failure the
// caller's pointer keeps its old value, as it is set only at the end.
void Unarchiver::readExceptionPointer(std::exception_ptr& exception) {
    if (readFlag()) {
        exception = nullptr;
        return;
    }
    const std::uint64_t index = static_cast<const ArchivingStrategy&>(*strategy_).readTypeIndex(*this);
    if (index == 0) {
        exception = nullptr;
        return;
    }
    // No size tag follows the all-ones index here: exceptions have no base-type path.
    if (index == kBaseTypeIndex) detail::throwCannotDeserialize(typeid(std::exception_ptr));
    ArchivingStrategy::wrapped_output output(ArchivingStrategy::wrapped_output::form::exception);
    ArchivingStrategy::read_request request{index, typeid(std::exception_ptr), output};
    if (!strategy_->read(*this, request, 1)) detail::throwCannotDeserialize(typeid(std::exception_ptr));
    // A strategy reporting success is not enough: the output must hold exactly an exception_ptr
    // before it is taken out.
    const std::type_info* held = output.getHeldType();
    if (held == nullptr || *held != typeid(std::exception_ptr)) {
        detail::throwRequestingHolding(typeid(std::exception_ptr), held);
    }
    exception = output.takeException();
}

// --- stream adapters

StreamArchiver::StreamArchiver(std::ostream& stream) : StreamArchiver(nullptr, stream) {}

// The lambda keeps the stream's address, so the stream must outlive the archiver and any archiver
// moved from it.
StreamArchiver::StreamArchiver(std::shared_ptr<const ArchivingStrategy> strategy, std::ostream& stream)
    : Archiver(std::move(strategy), [s = &stream](const void* data, std::uint64_t size) {
          if (!s->good()) throw std::runtime_error("Unable to write to stream.");
          s->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
      }) {}

StreamUnarchiver::StreamUnarchiver(std::istream& stream) : StreamUnarchiver(nullptr, stream) {}

// Reading exactly the last bytes leaves the stream good, since istream::read sets the end flag
// only when it runs short. The lifetime rule of StreamArchiver applies here as well.
StreamUnarchiver::StreamUnarchiver(std::shared_ptr<const ArchivingStrategy> strategy, std::istream& stream)
    : Unarchiver(std::move(strategy), [s = &stream](void* destination, std::uint64_t size) {
          if (!s->good()) throw std::runtime_error("Unable to read from stream.");
          s->read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
      }) {}

}  // namespace ov::serialization
