/*
 * Turns BPR data from a file or a memory block into an image; both entry points wrap their input
 * in a Reader and share one parse. The parse goes forward through header, channel names and
 * metadata, then checks that the pixel data is complete before the image is allocated and filled.
 * Up to version 2 the pixels are one block at the header's depth, later each row carries its own
 * depth. A forced type has to be set before the read, because it selects the element type while
 * unpacking. Failures surface as exceptions.
 */
#include "libs/imageio/bpr_reader.h"

#include "libs/imageio/detail/bpr_packing.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace ov {

namespace {

// Each marker repeats a single byte, so it reads the same in either byte order. The third one
// announces that the version follows the header as a number of its own.
constexpr std::uint32_t kMarkerVersion1 = 0x12121212;
constexpr std::uint32_t kMarkerVersion2 = 0x23232323;
constexpr std::uint32_t kMarkerExplicitVersion = 0x34343434;

// Keeps its own position and takes the size once at construction, so remaining() needs no call on
// the stream.
class FileReader final : public ImageReaderBPR::Reader {
public:
    explicit FileReader(const std::filesystem::path& path) : m_stream(path, std::ios::binary) {
        std::error_code ec;
        m_size = std::filesystem::file_size(path, ec);
        // On an error file_size returns the largest possible number. With 0 instead, remaining()
        // is 0 and requireAvailable refuses any section that is not empty.
        if (ec) m_size = 0;
    }
    bool isOpen() const { return m_stream.is_open(); }

    std::size_t read(void* destination, std::size_t count) override {
        if (count == 0) return 0;
        m_stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
        // gcount tells how much arrived even when the read ran into the end of the file, so the
        // position advances by the bytes delivered and not by those requested.
        const auto got = static_cast<std::size_t>(m_stream.gcount());
        m_position += got;
        return got;
    }
    // seek() takes any position, even one past the end; the comparison keeps the unsigned
    // subtraction from wrapping to a huge count.
    std::uint64_t remaining() const override { return m_position < m_size ? m_size - m_position : 0; }
    std::uint64_t position() const override { return m_position; }
    void seek(std::uint64_t position) override {
        // A short read leaves the stream in a failed state, in which seekg would do nothing.
        m_stream.clear();
        m_stream.seekg(static_cast<std::streamoff>(position));
        m_position = position;
    }

private:
    std::ifstream m_stream;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

// Reads from a block it does not own, which must outlive it. Both read() and seek() keep
// m_position at or below m_size, so the subtractions here cannot wrap.
class MemoryReader final : public ImageReaderBPR::Reader {
public:
    MemoryReader(const std::byte* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t read(void* destination, std::size_t count) override {
        const std::size_t n = std::min(count, m_size - m_position);
        // The block may be a null pointer with size 0, and memcpy must not be given a null pointer
        // even for no bytes.
        if (n > 0) std::memcpy(destination, m_data + m_position, n);
        m_position += n;
        return n;
    }
    std::uint64_t remaining() const override { return m_size - m_position; }
    std::uint64_t position() const override { return m_position; }
    void seek(std::uint64_t position) override { m_position = static_cast<std::size_t>(std::min<std::uint64_t>(position, m_size)); }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

[[noreturn]] void throwShortRead(std::uint64_t requested, const std::string& section, std::uint64_t actual) {
    throw std::runtime_error("failed to read " + detail::decimal(requested) + " bytes of " + section +
                             " from stream. Actual: " + detail::decimal(actual) + " bytes");
}

// Refuses a section that cannot be complete before anything is allocated for it; the message
// is the one the read itself would give.
void requireAvailable(ImageReaderBPR::Reader& source, std::uint64_t count, const std::string& section) {
    const std::uint64_t remaining = source.remaining();
    if (count > remaining) throwShortRead(count, section, remaining);
}

// Treats a short delivery as an error. A count of 0 passes without touching the destination, which
// is how the empty length table of a file with no channels gets through.
void readFully(ImageReaderBPR::Reader& source, void* destination, std::size_t count, const std::string& section) {
    const std::size_t got = source.read(destination, count);
    if (got < count) throwShortRead(count, section, got);
}

// Assembles a little-endian number regardless of the host's byte order: 00 0F 00 00 becomes 0x0F00
// = 3840. The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
// not fit after a shift by 24.
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t readU32(ImageReaderBPR::Reader& source, const std::string& section) {
    unsigned char bytes[4];
    readFully(source, bytes, 4, section);
    return u32(bytes);
}

std::string readText(ImageReaderBPR::Reader& source, std::uint32_t length, const std::string& section) {
    std::string text;
    if (length == 0) return text;
    requireAvailable(source, length, section);
    text.resize(length);
    readFully(source, text.data(), length, section);
    return text;
}

std::string unsupportedDepth(const std::string& block, std::uint64_t depth) {
    return block + " has unsupported packed value bit depth " + detail::decimal(depth);
}

// Fields are 32 bits in the file but 64 here, so width times channels cannot overflow. The product
// with the height still can, and read() has it checked.
struct Layout {
    std::uint64_t width, height, channels, bits, version;
};

// Reads one row's depth word and checks that its packed bytes are there; returns the depth
// and the byte count. Errors carry the row's name as the reading of its values would.
std::pair<std::uint32_t, std::size_t> readRowHead(ImageReaderBPR::Reader& source, std::uint64_t rowValues,
                                                  const std::string& name) {
    const std::uint32_t depth = readU32(source, name);
    if (!detail::bpr::isPackingDepth(depth)) throw std::runtime_error(unsupportedDepth(name, depth));
    const auto bytes = detail::bpr::packedByteCount(rowValues, depth);
    // A missing byte count is replaced by the largest number, which makes this call throw. The
    // dereference below is thus reached only with a count present.
    requireAvailable(source, bytes ? *bytes : std::numeric_limits<std::uint64_t>::max(), name);
    return {depth, static_cast<std::size_t>(*bytes)};
}

// Calls f for each row in order and puts the row number in front of whatever it throws, for
// example "Read error in scanline 5: failed to read 4 bytes of scanline 5 from stream. Actual: 0
// bytes". The checking walk and the real read both go through here, so their errors look alike.
// The original exception type is lost: callers see a runtime_error.
template <class F>
void forEachRow(std::uint64_t height, F&& f) {
    for (std::uint64_t r = 0; r < height; ++r) {
        const std::string name = "scanline " + detail::decimal(r);
        try {
            f(r, name);
        } catch (const std::exception& e) {
            throw std::runtime_error("Read error in scanline " + detail::decimal(r) + ": " + e.what());
        }
    }
}

// Walks the rows of a version 3 file without reading their values, so that a file whose data
// ends early is refused before an image of its claimed size is allocated.
void checkRows(ImageReaderBPR::Reader& source, const Layout& layout) {
    const std::uint64_t start = source.position();
    const std::uint64_t rowValues = layout.width * layout.channels;
    forEachRow(layout.height, [&](std::uint64_t, const std::string& name) {
        const std::size_t bytes = readRowHead(source, rowValues, name).second;
        // The row's bytes were just found to be available, so this jump lands on the next depth
        // word or at the end of the data.
        source.seek(source.position() + bytes);
    });
    // Back to the first depth word, where readPixels starts.
    source.seek(start);
}

template <class T, class Convert>
void readPixels(ImageReaderBPR::Reader& source, const Layout& layout, T* image, Convert convert) {
    const std::uint64_t rowValues = layout.width * layout.channels;
    // One buffer serves all rows and is only resized between them.
    std::vector<std::uint8_t> staging;
    if (layout.version <= 2) {
        const std::uint64_t n = rowValues * layout.height;
        // read() has already verified that this count exists and that the source holds as many
        // bytes, which is what allows the dereference below.
        const auto bytes = detail::bpr::packedByteCount(n, static_cast<unsigned>(layout.bits));
        staging.resize(static_cast<std::size_t>(*bytes));
        readFully(source, staging.data(), staging.size(), "image");
        detail::bpr::unpack(staging.data(), static_cast<std::size_t>(n), static_cast<unsigned>(layout.bits), image, convert);
        return;
    }
    forEachRow(layout.height, [&](std::uint64_t r, const std::string& name) {
        const auto [depth, bytes] = readRowHead(source, rowValues, name);
        staging.resize(bytes);
        readFully(source, staging.data(), bytes, name);
        // The conversion runs on each value as it is unpacked, so no intermediate 16-bit image is
        // needed. Row r begins r * rowValues values into the image.
        detail::bpr::unpack(staging.data(), static_cast<std::size_t>(rowValues), depth, image + r * rowValues, convert);
    });
}

template <class T, class Convert>
std::unique_ptr<ImageBase> readImage(ImageReaderBPR::Reader& source, const Layout& layout, Convert convert) {
    // The image belongs to this function until it is complete. If a row throws, it is freed here
    // and m_image stays empty.
    auto image = std::make_unique<Image<T>>(ImageDimensions(layout.width, layout.height, 1, layout.channels));
    readPixels(source, layout, image->data(), convert);
    return image;
}

}  // namespace

ImageReaderBPR::ImageReaderBPR() = default;
ImageReaderBPR::~ImageReaderBPR() = default;

bool ImageReaderBPR::readFile(const std::filesystem::path& path) {
    // Only for a regular file does the size that remaining() relies on mean something, and a
    // directory might otherwise open without an error.
    if (!detail::isRegularFile(path)) throw std::runtime_error("Failed to open file");
    FileReader source(path);
    if (!source.isOpen()) throw std::runtime_error("Failed to open file");
    return read(source);
}

bool ImageReaderBPR::readMemory(const std::byte* data, std::size_t size) {
    // A null pointer counts as no data whatever the size says, so it ends in a short-read error on
    // the header.
    MemoryReader source(data, data ? size : 0);
    return read(source);
}

bool ImageReaderBPR::read(Reader& source) {
    // Results of an earlier read are dropped first, so a failed read cannot leave an old image
    // behind. The forced type is a setting and survives.
    m_image.reset();
    m_bitsPerValue.reset();
    m_channelNames.clear();
    m_metadata.clear();

    // Five little-endian words: marker, width, height, channels and bits per value.
    unsigned char header[20];
    readFully(source, header, sizeof header, "header");
    Layout layout{};
    switch (u32(header)) {
        case kMarkerVersion1: layout.version = 1; break;
        case kMarkerVersion2: layout.version = 2; break;
        case kMarkerExplicitVersion: layout.version = 3; break;
        default: throw std::runtime_error("data is not in any known BPR format version");
    }
    layout.width = u32(header + 4);
    layout.height = u32(header + 8);
    layout.channels = u32(header + 12);
    layout.bits = u32(header + 16);
    m_bitsPerValue = static_cast<std::size_t>(layout.bits);
    // The word read here, not the marker, then decides whether metadata follows and how the pixels
    // are laid out.
    if (u32(header) == kMarkerExplicitVersion) layout.version = readU32(source, "file format version");
    m_formatVersion = static_cast<std::size_t>(layout.version);

    // Computed in 64 bits, where four times the largest channel count still fits, and checked
    // before the table is allocated.
    requireAvailable(source, 4 * layout.channels, "channel name lengths");
    std::vector<unsigned char> lengths(static_cast<std::size_t>(4 * layout.channels));
    readFully(source, lengths.data(), lengths.size(), "channel name lengths");
    // All lengths come first, then all names; the length for channel 2 is at byte 8 of the table.
    for (std::uint64_t c = 0; c < layout.channels; ++c)
        m_channelNames.push_back(readText(source, u32(lengths.data() + 4 * c), "channel name"));

    if (layout.version >= 2) {
        const std::uint32_t count = readU32(source, "number metadata entries");
        // Nothing is reserved from the claimed count. Every entry takes at least 8 bytes of the
        // source, so a count that is too large runs into the end of the data. Entries keep the
        // file's order, and repeated keys are all kept.
        for (std::uint32_t i = 0; i < count; ++i) {
            unsigned char sizes[8];
            readFully(source, sizes, sizeof sizes, "string lengths");
            std::string key = readText(source, u32(sizes), "metadata key");
            std::string value = readText(source, u32(sizes + 4), "metadata value");
            m_metadata.emplace_back(std::move(key), std::move(value));
        }
    }

    // This limit also keeps the shift 1u << bits below well defined. Names and metadata have been
    // read by now and stay available after the throw.
    if (layout.bits > 16)
        throw std::runtime_error("image has unsupported packed value bit depth " + detail::decimal(layout.bits));

    // Sizes that the data cannot hold are refused before the image is allocated.
    const std::uint64_t valueCount =
        detail::checkedValueCount(ImageDimensions(layout.width, layout.height, 1, layout.channels));
    // Here the header's bits are the real depth of the packed block, so they must be a depth the
    // packing knows. In later versions they only describe the values, and the rows' own depths are
    // checked instead.
    if (layout.version <= 2) {
        if (!detail::bpr::isPackingDepth(layout.bits)) throw std::runtime_error(unsupportedDepth("image", layout.bits));
        const auto bytes = detail::bpr::packedByteCount(valueCount, static_cast<unsigned>(layout.bits));
        requireAvailable(source, bytes ? *bytes : std::numeric_limits<std::uint64_t>::max(), "image");
    } else {
        checkRows(source, layout);
    }

    const auto bits = static_cast<unsigned>(layout.bits);
    if (m_forcedReadingType == ForcedReadingType::Byte) {
        // Keeps the top eight bits of the stated depth: 1023 at 10 bits is shifted by 2 and gives
        // 255. Files of 8 bits or fewer are not stretched, so 15 at 4 bits stays 15.
        const unsigned shift = bits > 8 ? bits - 8 : 0;
        m_image = readImage<unsigned char>(source, layout,
                                           [shift](unsigned v) { return static_cast<unsigned char>(v >> shift); });
        m_bitsPerValue = 8;
    } else if (m_forcedReadingType == ForcedReadingType::NormRangeFloat) {
        // A file with no significant bits has only zeros to give (1 / 0 would make them NaN).
        const double scale =
            bits == 0 ? 0.0 : 1.0 / static_cast<double>(static_cast<float>(static_cast<std::uint32_t>((1u << bits) - 1)));
        // Multiplied in double and rounded to float once: at 10 bits 1023 gives 1.0 and 512 about
        // 0.5005.
        m_image = readImage<float>(source, layout,
                                   [scale](unsigned v) { return static_cast<float>(static_cast<double>(v) * scale); });
        m_bitsPerValue.reset();
    } else if (m_forcedReadingType == ForcedReadingType::SixteenBit || bits != 8) {
        // Also the default for any depth other than 8, so even a 4-bit file comes back as 16-bit
        // values. They are not scaled: 1023 stays 1023.
        m_image = readImage<unsigned short>(source, layout,
                                            [](unsigned v) { return static_cast<unsigned short>(v); });
    } else {
        m_image = readImage<unsigned char>(source, layout,
                                           [](unsigned v) { return static_cast<unsigned char>(v); });
    }
    return m_image != nullptr;
}

// Hands over ownership; a second call returns null until another read succeeds.
std::unique_ptr<ImageBase> ImageReaderBPR::releaseImage() { return std::move(m_image); }
bool ImageReaderBPR::isImageLinearized() const { return true; }
std::optional<std::array<MatrixT<float, 2, 1>, 3>> ImageReaderBPR::getPrimaries() const { return std::nullopt; }
std::optional<MatrixT<float, 2, 1>> ImageReaderBPR::getWhitePoint() const { return std::nullopt; }

std::optional<std::size_t> ImageReaderBPR::getBitsPerPixel() const { return m_bitsPerValue; }
const std::vector<std::pair<std::string, std::string>>& ImageReaderBPR::getMetadata() const { return m_metadata; }
const std::vector<std::string>& ImageReaderBPR::getChannelNames() const { return m_channelNames; }

// A single optional holds the choice, so two types can never be forced at once. With Byte forced,
// setForceReadingAs16Bit(false) changes nothing. An image already read is not converted.
void ImageReaderBPR::setForced(ForcedReadingType type, bool force) {
    if (force)
        m_forcedReadingType = type;
    else if (m_forcedReadingType == type)
        m_forcedReadingType.reset();
}

void ImageReaderBPR::setForceReadingAsByte(bool force) { setForced(ForcedReadingType::Byte, force); }
bool ImageReaderBPR::isReadingAsByteForced() const { return m_forcedReadingType == ForcedReadingType::Byte; }
void ImageReaderBPR::setForceReadingAs16Bit(bool force) { setForced(ForcedReadingType::SixteenBit, force); }
bool ImageReaderBPR::isReadingAs16BitForced() const { return m_forcedReadingType == ForcedReadingType::SixteenBit; }
void ImageReaderBPR::setForceReadingAsNormRangeFloat(bool force) { setForced(ForcedReadingType::NormRangeFloat, force); }
bool ImageReaderBPR::isReadingAsNormRangeFloatForced() const {
    return m_forcedReadingType == ForcedReadingType::NormRangeFloat;
}

}  // namespace ov
