// Where the BPR and stb encoders put a file's bytes: a file on disk or the end of a buffer, so
// that each encoder is written once for both.
#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace ov::detail {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t count) = 0;
    // False once a write has failed.
    virtual bool good() = 0;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::filesystem::path& path)
        : m_stream(path, std::ios::binary | std::ios::trunc | std::ios::out) {}
    bool isOpen() const { return m_stream.is_open(); }
    void write(const void* data, std::size_t count) override {
        m_stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    }
    // Flushed first: a full disk shows only when the buffered bytes go out.
    bool good() override {
        m_stream.flush();
        return m_stream.good();
    }

private:
    std::ofstream m_stream;
};

class BufferSink final : public ByteSink {
public:
    explicit BufferSink(std::vector<std::byte>& out) : m_out(out) {}
    void write(const void* data, std::size_t count) override {
        const std::size_t at = m_out.size();
        m_out.resize(at + count);
        if (count > 0) std::memcpy(m_out.data() + at, data, count);
    }
    bool good() override { return true; }

private:
    std::vector<std::byte>& m_out;
};

}  // namespace ov::detail
