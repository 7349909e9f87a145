// Helpers of the image file tests: byte blocks built field by field, and a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace ov::test {

// Collects bytes in order; the append methods return the object so that calls can be chained.
struct Bytes {
    std::vector<std::byte> data;

    // Keeps the low 8 bits of each value, so callers split wider numbers themselves.
    Bytes& u8(std::initializer_list<unsigned> values) {
        for (unsigned v : values) data.push_back(static_cast<std::byte>(v));
        return *this;
    }
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::byte>(v >> (8 * i)));
        return *this;
    }
    Bytes& text(const std::string& s) {
        for (char c : s) data.push_back(static_cast<std::byte>(c));
        return *this;
    }
    const std::byte* ptr() const { return data.data(); }
    std::size_t size() const { return data.size(); }
};

// Stops at the end of the data, so a range that reaches too far gives a shorter vector and the
// comparison fails instead of reading out of bounds.
inline std::vector<unsigned> asUnsigned(const std::vector<std::byte>& bytes, std::size_t from, std::size_t count) {
    std::vector<unsigned> out;
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) out.push_back(static_cast<unsigned>(bytes[i]));
    return out;
}

// A fresh folder below the temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        // Two random numbers in the name keep tests that run at the same time apart.
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("ov-imageio-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    // Joins the path without creating anything.
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Replaces an existing file; an empty vector leaves a file of zero bytes.
inline void writeFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::byte> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators deliver whitespace bytes too, which formatted extraction would drop.
    // A file that can't be opened gives an empty result.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) out[i] = static_cast<std::byte>(chars[i]);
    return out;
}

}  // namespace ov::test
