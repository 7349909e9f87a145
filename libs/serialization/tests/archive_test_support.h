// Memory archives for the tests of every archive record: bytes go to a vector, reading past the
// end of the input fails like a closed stream, and little-endian pieces build crafted archives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/serialization/archiver.h"

namespace ov::serialization::testing {

using Bytes = std::vector<std::uint8_t>;

class MemoryArchiver : public Archiver {
public:
    explicit MemoryArchiver(std::shared_ptr<const ArchivingStrategy> strategy = nullptr)
        : Archiver(std::move(strategy), [this](const void* data, std::uint64_t size) {
              const auto* p = static_cast<const std::uint8_t*>(data);
              bytes_.insert(bytes_.end(), p, p + size);
          }) {}
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The error of reading past the end of the input.
class end_of_input : public std::runtime_error {
public:
    end_of_input() : std::runtime_error("end of input") {}
};

// `input`: limited to the input's size, as a frame's reader is; `none`: as streams and state
// files are read.
enum class ByteLimit { none, input };

class MemoryUnarchiver : public Unarchiver {
public:
    explicit MemoryUnarchiver(Bytes bytes, std::shared_ptr<const ArchivingStrategy> strategy = nullptr,
                              ByteLimit limit = ByteLimit::none)
        : Unarchiver(std::move(strategy),
                     [this](void* destination, std::uint64_t size) {
                         if (size > bytes_.size() - position_) throw end_of_input();
                         if (size) std::memcpy(destination, bytes_.data() + position_, size);
                         position_ += size;
                     }),
          bytes_(std::move(bytes)) {
        if (limit == ByteLimit::input) setByteLimit(static_cast<std::int64_t>(bytes_.size()));
    }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

// Little-endian bytes of a number, for building expected archives.
template <class T>
Bytes le(T value) {
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A wide string: uint64 count of UTF-16 units, then the units.
inline Bytes wide(const std::u16string& text) {
    Bytes out = le<std::uint64_t>(text.size());
    for (char16_t unit : text) {
        const Bytes u = le<std::uint16_t>(static_cast<std::uint16_t>(unit));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// A record: version, body, uint32 body length.
inline Bytes record(std::int32_t version, const Bytes& body) {
    return cat({le(version), body, le<std::uint32_t>(static_cast<std::uint32_t>(body.size()))});
}

inline Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

inline std::uint64_t u64At(const Bytes& bytes, std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

inline std::int32_t i32At(const Bytes& bytes, std::size_t at) {
    std::int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Runs `read` and returns the exception's text (empty when nothing was thrown).
template <class E, class F>
std::string failure(F&& read) {
    try {
        read();
    } catch (const E& e) {
        return e.what();
    }
    return {};
}

template <class T>
Bytes archived(const T& value, std::shared_ptr<const ArchivingStrategy> strategy = nullptr) {
    MemoryArchiver archiver(std::move(strategy));
    archiver.write(value);
    return archiver.bytes();
}

// Read without a byte limit; bytes left after the value are an error.
template <class T>
T unarchived(const Bytes& bytes, std::shared_ptr<const ArchivingStrategy> strategy = nullptr) {
    MemoryUnarchiver unarchiver(bytes, std::move(strategy));
    T value = unarchiver.read<T>();
    if (unarchiver.remaining() != 0) throw std::logic_error("bytes left after reading");
    return value;
}

// Read as a frame's reader does, limited to the input, which the value must use up.
template <class T>
T readWhole(const Bytes& bytes, std::shared_ptr<const ArchivingStrategy> strategy = nullptr) {
    MemoryUnarchiver unarchiver(bytes, std::move(strategy), ByteLimit::input);
    T value = unarchiver.read<T>();
    EXPECT_EQ(unarchiver.remaining(), 0u) << "bytes left after reading";
    return value;
}

}  // namespace ov::serialization::testing
