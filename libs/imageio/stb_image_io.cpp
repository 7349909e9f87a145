#include "libs/imageio/stb_image_io.h"

#include "libs/imageio/detail/byte_sink.h"
#include "libs/imageio/detail/png_compressor.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

// stb's working buffers are tracked per thread, so that an exception thrown by a byte source
// or the compressor in the middle of decoding or encoding does not leak them.
namespace {

thread_local std::unordered_set<void*>* t_stbAllocations = nullptr;

void* stbMalloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p && t_stbAllocations) t_stbAllocations->insert(p);
    return p;
}

void* stbRealloc(void* old, std::size_t size) {
    void* p = std::realloc(old, size);
    if (p && t_stbAllocations) {
        if (old) t_stbAllocations->erase(old);
        t_stbAllocations->insert(p);
    }
    return p;
}

void stbFree(void* p) {
    if (p && t_stbAllocations) t_stbAllocations->erase(p);
    std::free(p);
}

// Frees what stb still holds when the call leaves by an exception; a call that returns has
// released its own buffers (its result the caller frees with stbFree).
class StbAllocationScope {
public:
    StbAllocationScope() : m_previous(t_stbAllocations) { t_stbAllocations = &m_live; }
    ~StbAllocationScope() {
        t_stbAllocations = m_previous;
        if (std::uncaught_exceptions() > m_exceptions)
            for (void* p : m_live) std::free(p);
        else if (m_previous)
            m_previous->insert(m_live.begin(), m_live.end());
    }
    StbAllocationScope(const StbAllocationScope&) = delete;
    StbAllocationScope& operator=(const StbAllocationScope&) = delete;

private:
    std::unordered_set<void*> m_live;
    std::unordered_set<void*>* m_previous;
    int m_exceptions = std::uncaught_exceptions();
};

}  // namespace

#define STBI_MALLOC(size) stbMalloc(size)
#define STBI_REALLOC(p, size) stbRealloc(p, size)
#define STBI_FREE(p) stbFree(p)
#define STBIW_MALLOC(size) stbMalloc(size)
#define STBIW_REALLOC(p, size) stbRealloc(p, size)
#define STBIW_FREE(p) stbFree(p)
#define STBIW_ZLIB_COMPRESS ov::detail::compressPngData
#define STB_IMAGE_STATIC
#ifdef OV_FUZZ_IMAGE_LIMITS
// Fuzz builds only: a few bytes of JPEG may claim 65535 x 65535 pixels, which stb decodes
// from padding in full; that only trips libFuzzer's time and memory limits.
#define STBI_MAX_DIMENSIONS 2048
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wshorten-64-to-32"
#else
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace ov {

namespace {

class FileReader final : public ImageReaderStb::Reader {
public:
    explicit FileReader(const std::filesystem::path& path) {
        if (detail::isRegularFile(path)) m_stream.open(path, std::ios::binary);
    }
    int read(char* buffer, int size) override {
        if (!m_stream.is_open() || size <= 0) return 0;
        m_stream.read(buffer, size);
        return static_cast<int>(m_stream.gcount());
    }
    void rewind() override {
        m_stream.clear();
        m_stream.seekg(0);
    }
    void skip(int count) override {
        m_stream.seekg(count, std::ios::cur);
        if (!m_stream.good() && !m_stream.eof()) throw std::runtime_error("unexpected end of file");
    }
    bool eof() override { return !m_stream.is_open() || m_stream.eof(); }

private:
    std::ifstream m_stream;
};

class MemoryReader final : public ImageReaderStb::Reader {
public:
    MemoryReader(const std::byte* data, std::size_t size) : m_data(data), m_size(size) {}
    int read(char* buffer, int size) override {
        if (size <= 0) return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(size), m_size - m_position);
        if (n > 0) std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }
    void rewind() override { m_position = 0; }
    void skip(int count) override {
        if (count < 0 || static_cast<std::size_t>(count) > m_size - m_position)
            throw std::runtime_error("unexpected end of data");
        m_position += static_cast<std::size_t>(count);
    }
    bool eof() override { return m_position == m_size; }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

int readCallback(void* user, char* data, int size) { return static_cast<ImageReaderStb::Reader*>(user)->read(data, size); }
void skipCallback(void* user, int n) { static_cast<ImageReaderStb::Reader*>(user)->skip(n); }
int eofCallback(void* user) { return static_cast<ImageReaderStb::Reader*>(user)->eof() ? 1 : 0; }

const stbi_io_callbacks kCallbacks{readCallback, skipCallback, eofCallback};

// Reads a byte source sequentially through a small buffer; -1 at the end.
class ByteScanner {
public:
    explicit ByteScanner(ImageReaderStb::Reader& source) : m_source(source) {}
    int get() {
        if (m_position == m_length) {
            m_length = m_source.read(m_buffer, sizeof m_buffer);
            m_position = 0;
            if (m_length <= 0) {
                m_length = 0;
                return -1;
            }
        }
        return static_cast<unsigned char>(m_buffer[m_position++]);
    }
    bool skip(long count) {
        for (long i = 0; i < count; ++i)
            if (get() < 0) return false;
        return true;
    }

private:
    ImageReaderStb::Reader& m_source;
    char m_buffer[4096];
    int m_position = 0;
    int m_length = 0;
};

// The stb_image release that the system builds with (2.27) writes past its Huffman tables
// when a JPEG table lists more than 256 codes. Such files are corrupt; they are refused here,
// before stb sees them, by walking the markers of the whole file (progressive files define
// tables between their scans too). False only for a file that holds such a table.
bool jpegHuffmanTablesFit(ImageReaderStb::Reader& source) {
    ByteScanner in(source);
    // stb takes fill bytes before the start-of-image marker as well.
    int first = in.get();
    if (first != 0xFF) return true;
    while (first == 0xFF) first = in.get();
    if (first != 0xD8) return true;
    int pending = -1;  // a marker found while skipping entropy-coded data
    for (;;) {
        int marker = pending;
        pending = -1;
        if (marker < 0) {
            int c = in.get();
            while (c >= 0 && c != 0xFF) c = in.get();
            while (c == 0xFF) c = in.get();
            if (c < 0) return true;
            marker = c;
        }
        if (marker == 0xD9) return true;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const int hi = in.get();
        const int lo = in.get();
        if (lo < 0) return true;
        long length = (hi << 8 | lo) - 2;
        if (length < 0) return true;
        if (marker == 0xC4) {
            while (length > 0) {
                // stb reads zeros past the end of the data, so the counts that are there
                // decide.
                bool ended = in.get() < 0;
                long codes = 0;
                for (int i = 0; i < 16; ++i) {
                    const int count = in.get();
                    ended = ended || count < 0;
                    if (count > 0) codes += count;
                }
                if (codes > 256) return false;
                if (ended || !in.skip(codes)) return true;
                length -= 17 + codes;
            }
            continue;
        }
        if (!in.skip(length)) return true;
        if (marker == 0xDA) {
            // Entropy-coded data: 0xFF is followed by a stuffed 0x00, a restart marker, fill
            // bytes or the next marker.
            for (;;) {
                int c = in.get();
                if (c < 0) return true;
                if (c != 0xFF) continue;
                do {
                    c = in.get();
                } while (c == 0xFF);
                if (c < 0) return true;
                if (c == 0x00 || (c >= 0xD0 && c <= 0xD7)) continue;
                pending = c;
                break;
            }
        }
    }
}

// stb grows its buffer of compressed PNG data by each IDAT chunk's claimed length before it
// reads the chunk, so a few bytes can make it reserve gigabytes. A chunk that claims more
// than remains cannot be read anyway (stb then fails the file); it is refused here first.
// An empty IDAT chunk before any data is refused too: stb would copy its no bytes into a
// buffer it has not allocated yet (memcpy to a null pointer). Other chunks are left to stb,
// which skips them through the byte source.
bool pngDataChunksFit(ImageReaderStb::Reader& source) {
    static const int signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteScanner in(source);
    for (int expected : signature)
        if (in.get() != expected) return true;
    bool dataSeen = false;
    for (;;) {
        int head[8];
        for (int& b : head) {
            b = in.get();
            if (b < 0) return true;
        }
        const long length = static_cast<long>((static_cast<unsigned long>(head[0]) << 24) | (head[1] << 16) |
                                              (head[2] << 8) | head[3]);
        const bool idat = head[4] == 'I' && head[5] == 'D' && head[6] == 'A' && head[7] == 'T';
        const bool iend = head[4] == 'I' && head[5] == 'E' && head[6] == 'N' && head[7] == 'D';
        if (iend) return true;
        if (idat && length == 0 && !dataSeen) return false;
        dataSeen = dataSeen || idat;
        if (!in.skip(length)) return !idat;
        if (!in.skip(4)) return true;  // the chunk's CRC
    }
}

template <class T, class Load>
std::unique_ptr<ImageBase> decode(ImageReaderStb::Reader& source, Load load) {
    int width = 0, height = 0, channels = 0;
    T* pixels = load(&kCallbacks, &source, &width, &height, &channels, 0);
    if (!pixels) return nullptr;
    struct Release {
        T* p;
        ~Release() { stbi_image_free(p); }
    } release{pixels};
    auto image = std::make_unique<Image<T>>(ImageDimensions(static_cast<std::uint64_t>(width),
                                                            static_cast<std::uint64_t>(height), 1,
                                                            static_cast<std::uint64_t>(channels)));
    if (!image->isEmpty()) std::memcpy(image->data(), pixels, image->getValueCount() * sizeof(T));
    return image;
}

void writeCallback(void* context, void* data, int size) {
    static_cast<detail::ByteSink*>(context)->write(data, static_cast<std::size_t>(size > 0 ? size : 0));
}

bool isStbFormat(ImageFormat format) {
    return format == ImageFormat::Bmp || format == ImageFormat::Png || format == ImageFormat::Jpg ||
           format == ImageFormat::Hdr;
}

bool accepts(const ImageBase& image, ImageFormat format) {
    if (!isStbFormat(format) || !detail::isWritableImage(image)) return false;
    const ImageDimensions& d = image.getDimensions();
    if (d.channels < 1 || d.channels > 4) return false;
    // stb_image_write sizes its buffers in int without overflow checks: the filtered PNG
    // rows ((width * channels + 1) * height bytes) are the largest, floats for HDR aside.
    const std::uint64_t limit = static_cast<std::uint64_t>(INT_MAX) / 4;
    return d.width <= limit && d.height <= limit && (d.width * d.channels + 1) <= limit / d.height;
}

std::uint8_t toByte(float x) {
    const double clamped = x > 0.0f ? (x < 1.0f ? static_cast<double>(x) : 1.0) : 0.0;
    return static_cast<std::uint8_t>(clamped * 255.0 + 0.5);
}

}  // namespace

ImageReaderStb::ImageReaderStb() = default;
ImageReaderStb::~ImageReaderStb() = default;

bool ImageReaderStb::readFile(const std::filesystem::path& path) {
    FileReader source(path);
    return read(source);
}

bool ImageReaderStb::readMemory(const std::byte* data, std::size_t size) {
    MemoryReader source(data, data ? size : 0);
    return read(source);
}

bool ImageReaderStb::read(Reader& source) {
    StbAllocationScope scope;
    const bool hdr = stbi_is_hdr_from_callbacks(&kCallbacks, &source) != 0;
    source.rewind();
    bool sixteen = false;
    if (!hdr) {
        sixteen = stbi_is_16_bit_from_callbacks(&kCallbacks, &source) != 0;
        source.rewind();
    }
    m_image.reset();
    m_linearized = false;
    if (!hdr) {
        bool usable = jpegHuffmanTablesFit(source);
        source.rewind();
        if (usable) {
            usable = pngDataChunksFit(source);
            source.rewind();
        }
        if (!usable) return false;
    }
    if (hdr) {
        m_image = decode<float>(source, stbi_loadf_from_callbacks);
        m_linearized = m_image != nullptr;
    } else if (sixteen) {
        m_image = decode<stbi_us>(source, stbi_load_16_from_callbacks);
    } else {
        m_image = decode<stbi_uc>(source, stbi_load_from_callbacks);
    }
    return m_image != nullptr;
}

std::unique_ptr<ImageBase> ImageReaderStb::releaseImage() { return std::move(m_image); }
bool ImageReaderStb::isImageLinearized() const { return m_linearized; }
std::optional<std::array<MatrixT<float, 2, 1>, 3>> ImageReaderStb::getPrimaries() const { return std::nullopt; }
std::optional<MatrixT<float, 2, 1>> ImageReaderStb::getWhitePoint() const { return std::nullopt; }

ImageWriterStb::ImageWriterStb() = default;
ImageWriterStb::~ImageWriterStb() = default;

bool ImageWriterStb::writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) {
    if (format == ImageFormat::Auto) format = getFormatFromExtension(path);
    if (!accepts(image, format)) return false;
    detail::FileSink sink(path);
    if (!sink.isOpen()) return false;
    return encode(image, sink, format);
}

bool ImageWriterStb::writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) {
    if (!accepts(image, format)) return false;
    detail::BufferSink sink(out);
    return encode(image, sink, format);
}

bool ImageWriterStb::encode(const ImageBase& image, detail::ByteSink& sink, ImageFormat format) const {
    const int w = static_cast<int>(image.getWidth());
    const int h = static_cast<int>(image.getHeight());
    const int c = static_cast<int>(image.getChannels());
    StbAllocationScope scope;
    int ok = 0;
    if (format == ImageFormat::Hdr) {
        const Image<float> f = image.toFloatImage(ValueCastType::Normalized);
        ok = stbi_write_hdr_to_func(writeCallback, &sink, w, h, c, f.data());
        return ok != 0 && sink.good();
    }

    const std::uint8_t* bytes = nullptr;
    Image<std::uint8_t> converted;
    if (const auto* u8 = dynamic_cast<const Image<unsigned char>*>(&image)) {
        bytes = u8->data();
    } else {
        converted.resize(image.getDimensions());
        const std::uint64_t n = image.getValueCount();
        if (const auto* u16 = dynamic_cast<const Image<unsigned short>*>(&image)) {
            for (std::uint64_t i = 0; i < n; ++i)
                converted.data()[i] = static_cast<std::uint8_t>(u16->data()[i] * (255.0 / 65535.0) + 0.5);
        } else if (const auto* f = dynamic_cast<const Image<float>*>(&image)) {
            for (std::uint64_t i = 0; i < n; ++i) converted.data()[i] = toByte(f->data()[i]);
        } else {
            const Image<float> normalised = image.toFloatImage(ValueCastType::Normalized);
            for (std::uint64_t i = 0; i < n; ++i) converted.data()[i] = toByte(normalised.data()[i]);
        }
        bytes = converted.data();
    }

    switch (format) {
        case ImageFormat::Bmp: ok = stbi_write_bmp_to_func(writeCallback, &sink, w, h, c, bytes); break;
        case ImageFormat::Jpg: ok = stbi_write_jpg_to_func(writeCallback, &sink, w, h, c, bytes, 80); break;
        case ImageFormat::Png: {
            int length = 0;
            unsigned char* png = stbi_write_png_to_mem(bytes, w * c, w, h, c, &length);
            if (png) {
                struct Release {
                    unsigned char* p;
                    ~Release() { STBIW_FREE(p); }
                } release{png};
                sink.write(png, static_cast<std::size_t>(length));
                ok = 1;
            }
            break;
        }
        default: return false;
    }
    return ok != 0 && sink.good();
}

}  // namespace ov
