// Memory archives for the archive record tests: bytes go to a vector, reading past its end
// fails like a closed stream, and little-endian pieces build crafted archives.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/serialization/archiver.h"

namespace archive_support {

using Bytes = std::vector<std::uint8_t>;

class Writer {
public:
    explicit Writer(std::shared_ptr<const ov::serialization::ArchivingStrategy> strategy = nullptr)
        : archiver(std::move(strategy), [this](const void* data, std::uint64_t size) {
              const auto* p = static_cast<const std::uint8_t*>(data);
              bytes.insert(bytes.end(), p, p + size);
          }) {}
    Bytes bytes;
    ov::serialization::Archiver archiver;
};

class end_of_input : public std::runtime_error {
public:
    end_of_input() : std::runtime_error("end of input") {}
};

// Limited to the input's size unless `limited` is false (as for streams and state files).
class Reader {
public:
    explicit Reader(Bytes input, std::shared_ptr<const ov::serialization::ArchivingStrategy> strategy = nullptr,
                    bool limited = true)
        : bytes(std::move(input)),
          unarchiver(std::move(strategy), [this](void* destination, std::uint64_t size) {
              if (size > bytes.size() - position) throw end_of_input();
              if (size) std::memcpy(destination, bytes.data() + position, size);
              position += size;
          }) {
        if (limited) unarchiver.setByteLimit(static_cast<std::int64_t>(bytes.size()));
    }
    std::size_t remaining() const { return bytes.size() - position; }
    Bytes bytes;
    std::size_t position = 0;
    ov::serialization::Unarchiver unarchiver;
};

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

}  // namespace archive_support
