// Memory-backed archivers for the tests: bytes go to a vector, and reading past the end of the
// input fails like a closed stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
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

class MemoryUnarchiver : public Unarchiver {
public:
    explicit MemoryUnarchiver(Bytes bytes, std::shared_ptr<const ArchivingStrategy> strategy = nullptr)
        : Unarchiver(std::move(strategy),
                     [this](void* destination, std::uint64_t size) {
                         if (size > bytes_.size() - position_) throw end_of_input();
                         if (size) std::memcpy(destination, bytes_.data() + position_, size);
                         position_ += size;
                     }),
          bytes_(std::move(bytes)) {}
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

template <class T>
Bytes archived(const T& value, std::shared_ptr<const ArchivingStrategy> strategy = nullptr) {
    MemoryArchiver archiver(std::move(strategy));
    archiver.write(value);
    return archiver.bytes();
}

template <class T>
T unarchived(const Bytes& bytes, std::shared_ptr<const ArchivingStrategy> strategy = nullptr) {
    MemoryUnarchiver unarchiver(bytes, std::move(strategy));
    T value = unarchiver.read<T>();
    if (unarchiver.remaining() != 0) throw std::logic_error("bytes left after reading");
    return value;
}

}  // namespace ov::serialization::testing
