/*
 * Decodes OpenEXR data from a file or a memory block into one interleaved image. Both entry points
 * meet in read(), which compares the sizes claimed by the header with the stream's length,
 * rewinds, and only then opens the Imf::InputFile. readInput() settles channel order,
 * chromaticities and pixel type, and readPixels() has OpenEXR decode straight into the image
 * buffer. The names and colour data describe the file last handled by readInput(), while the image
 * waits in the reader until releaseImage() moves it out.
 */
#include "libs/imageio/exr_reader.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "libs/base/ascii.h"

namespace ov {

namespace detail {

void initializeOpenEXR() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::staticInitialize();
        Imf::setGlobalThreadCount(0);
    });
}

namespace {

// Ranks a channel by the text after its last dot: R, G, B, Y, L, A give 0 to 5, everything else 6.
// "diffuse.G" gives 1, "Z" and the lower-case "r" give 6.
int suffixRank(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? name : name.substr(dot + 1);
    if (suffix.size() != 1) return 6;
    static const char order[] = "RGBYLA";
    const char* p = std::strchr(order, suffix[0]);
    // strchr also matches the terminating null of `order`, so a suffix that is itself a null
    // character has to be ruled out.
    return p && suffix[0] != '\0' ? static_cast<int>(p - order) : 6;
}

// R, G and B together, or Y, or L make a group colour-like.
bool isColourLike(const std::vector<std::string>& group) {
    bool r = false, g = false, b = false, y = false, l = false;
    for (const std::string& name : group) {
        switch (suffixRank(name)) {
            case 0: r = true; break;
            case 1: g = true; break;
            case 2: b = true; break;
            case 3: y = true; break;
            case 4: l = true; break;
            // Alpha (5) and unknown suffixes (6) do not make a group colour-like, so a group of
            // just A and Z keeps its order.
            default: break;
        }
    }
    return (r && g && b) || y || l;
}

// The sort is stable, so channels of equal rank keep their relative order: A, B, G, R, Z becomes
// R, G, B, A, Z.
void sortIfColourLike(std::vector<std::string>& group) {
    if (isColourLike(group))
        std::stable_sort(group.begin(), group.end(),
                         [](const std::string& a, const std::string& b) { return suffixRank(a) < suffixRank(b); });
}

}  // namespace

std::vector<std::string> orderedExrChannelNames(const Imf::ChannelList& channels) {
    std::vector<std::string> result;
    std::set<std::string> layers;
    channels.layers(layers);
    std::set<std::string> taken;
    for (const std::string& layer : layers) {
        Imf::ChannelList::ConstIterator first, last;
        channels.channelsInLayer(layer, first, last);
        std::vector<std::string> group;
        for (auto it = first; it != last; ++it) group.emplace_back(it.name());
        sortIfColourLike(group);
        taken.insert(group.begin(), group.end());
        // The set yields layers in name order and each is appended, except "color", which is put
        // in front of whatever is already there. Layers "color" and "diffuse" plus a bare Z come
        // out as color's channels, diffuse's, then Z.
        if (layer == "color")
            result.insert(result.begin(), group.begin(), group.end());
        else
            result.insert(result.end(), group.begin(), group.end());
    }
    std::vector<std::string> rest;
    for (auto it = channels.begin(); it != channels.end(); ++it)
        if (!taken.count(it.name())) rest.emplace_back(it.name());
    sortIfColourLike(rest);
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

}  // namespace detail

namespace {

// Presents a caller's block to OpenEXR without copying it, so the block must outlive the stream.
// m_position never exceeds m_size, which keeps the unsigned subtraction in read() from wrapping.
class MemoryIStream final : public Imf::IStream {
public:
    MemoryIStream(const std::byte* data, std::size_t size) : Imf::IStream(""), m_data(data), m_size(size) {}

    bool isMemoryMapped() const override { return false; }
    bool read(char c[], int n) override {
        if (n < 0 || static_cast<std::size_t>(n) > m_size - m_position)
            throw std::runtime_error("unexpected end of data");
        if (n > 0) std::memcpy(c, m_data + m_position, static_cast<std::size_t>(n));
        m_position += static_cast<std::size_t>(n);
        // False means that the last byte has just been consumed, not that the read failed;
        // failures throw.
        return m_position < m_size;
    }
    uint64_t tellg() override { return m_position; }
    void seekg(uint64_t position) override {
        // A seek to exactly the end is allowed; the next read of one or more bytes then throws.
        if (position > m_size) throw std::runtime_error("unexpected end of data");
        m_position = static_cast<std::size_t>(position);
    }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// OpenEXR allocates each header attribute's declared size before it reads the value, so a few
// bytes could ask for gigabytes. A header whose attributes claim more than the stream holds is
// refused; anything else the walk cannot follow is left to OpenEXR's own checks.
void checkAttributeSizes(Imf::IStream& stream, std::uint64_t size) {
    // The walk follows the stored layout: name, type name, four-byte little-endian size, value,
    // repeated until an empty name closes the header.
    std::uint64_t position = 0;
    const auto byteAt = [&](std::uint64_t at, unsigned char& out) {
        // Tested here because the stream may throw on a read past the end, whereas a truncated
        // header should only stop the walk.
        if (at >= size) return false;
        char c = 0;
        stream.seekg(at);
        stream.read(&c, 1);
        out = static_cast<unsigned char>(c);
        return true;
    };
    // A null-terminated name of at most 255 characters; false when the walk cannot go on.
    const auto skipName = [&](bool& empty) {
        for (std::uint64_t n = 0; n < 256; ++n) {
            unsigned char c = 0;
            if (!byteAt(position + n, c)) return false;
            if (c == 0) {
                empty = n == 0;
                // `position` moves only once a complete name is found, and then past its null too:
                // "abc" advances it by 4.
                position += n + 1;
                return true;
            }
        }
        return false;
    };
    unsigned char head[8] = {};
    for (int i = 0; i < 8; ++i)
        if (!byteAt(static_cast<std::uint64_t>(i), head[i])) return;
    if (head[0] != 0x76 || head[1] != 0x2f || head[2] != 0x31 || head[3] != 0x01) return;
    // The multi-part flag is bit 0x1000 of the little-endian version field in bytes 4 to 7, hence
    // 0x10 in byte 5. Such a file stores several headers in a row, ended by an empty one.
    const bool multiPart = (head[5] & 0x10) != 0;
    position = 8;
    for (;;) {
        bool emptyHeader = true;
        for (bool first = true;; first = false) {
            bool empty = false;
            if (!skipName(empty)) return;
            if (empty) {
                // An empty name in first place means an empty header, which ends a multi-part
                // list; after at least one attribute it ends only the current header.
                emptyHeader = first;
                break;
            }
            bool emptyType = false;
            if (!skipName(emptyType)) return;
            unsigned char bytes[4] = {};
            for (int i = 0; i < 4; ++i)
                if (!byteAt(position + static_cast<std::uint64_t>(i), bytes[i])) return;
            const std::int32_t declared = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
            position += 4;
            // The four size bytes were read successfully, so `position` is at most `size` and the
            // subtraction cannot wrap. With 100 bytes left, a declared size of 100 passes and 101
            // throws.
            if (declared < 0 || static_cast<std::uint64_t>(declared) > size - position)
                throw std::runtime_error("Corrupt EXR header: an attribute is larger than the file");
            position += static_cast<std::uint64_t>(declared);
        }
        if (!multiPart || emptyHeader) return;
    }
}

// The most pixel bytes one byte of a chunk can decode to under each compression. Deflate gives
// at most 1032 to 1, RLE 128 (a count and a value byte), B44 keeps at least 3 bytes of 32; the
// run-length stages of PIZ and DWA have no tight bound, so theirs is only generous.
std::uint64_t largestDecodingRatio(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION: return 1;
        case Imf::RLE_COMPRESSION: return 128;
        case Imf::ZIPS_COMPRESSION:
        case Imf::ZIP_COMPRESSION: return 1032;
        // 1032 * 4 / 3 = 1376, as each four-byte float is stored in three bytes before deflating.
        case Imf::PXR24_COMPRESSION: return 1376;  // deflate over floats cut to 24 bits
        case Imf::B44_COMPRESSION:
        // 32 / 3 is about 10.7, rounded up so that the bound is never too strict.
        case Imf::B44A_COMPRESSION: return 11;
        // checkDataWindow() guards its multiplication with this same 2^20, so a larger ratio here
        // needs a larger divisor there.
        default: return std::uint64_t(1) << 20;
    }
}

// OpenEXR sizes its chunk table, and we the image, by the header's data window alone, so a few
// bytes could ask for gigabytes. A window whose pixels (at each channel's sampling and type)
// exceed what the stream's bytes can decode to is refused; a header the walk cannot read is left
// to OpenEXR's own checks.
void checkDataWindow(Imf::IStream& stream, std::uint64_t size) {
    if (size < 8) return;
    Imf::Header header;
    try {
        char head[8] = {};
        // Header::readFrom() expects the stream just after the magic number and version, and takes
        // the version as an argument, so these eight bytes are consumed first.
        stream.seekg(0);
        stream.read(head, 8);
        // Little-endian, and any bit pattern: the flags may set the top bit.
        std::uint32_t bits = 0;
        for (int i = 7; i >= 4; --i) bits = bits * 256u + static_cast<unsigned char>(head[i]);
        int version = static_cast<int>(bits);
        header.readFrom(stream, version);
    } catch (const std::exception&) {
        return;
    }
    const Imath::Box2i& window = header.dataWindow();
    // Both window corners are inclusive. The 64-bit arithmetic matters: a window from -2^31 to
    // 2^31 - 1 is 2^32 wide, which overflows an int.
    const std::int64_t width = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
    const std::int64_t height = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0) return;
    // Dividing by the largest ratio first keeps the product from wrapping; a stream too long for
    // that gets the maximum as its limit.
    const std::uint64_t limit = size > std::numeric_limits<std::uint64_t>::max() / (std::uint64_t(1) << 20)
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : size * largestDecodingRatio(header.compression());
    std::uint64_t bytes = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        const Imf::Channel& channel = it.channel();
        const std::uint64_t xs = channel.xSampling > 0 ? static_cast<std::uint64_t>(channel.xSampling) : 1;
        const std::uint64_t ys = channel.ySampling > 0 ? static_cast<std::uint64_t>(channel.ySampling) : 1;
        // Rounded up, since a partial step still holds a sample: 5 columns at sampling 2 give (5 +
        // 2 - 1) / 2 = 3.
        const std::uint64_t columns = (static_cast<std::uint64_t>(width) + xs - 1) / xs;
        const std::uint64_t rows = (static_cast<std::uint64_t>(height) + ys - 1) / ys;
        const std::uint64_t valueBytes = channel.type == Imf::HALF ? 2 : 4;
        // Each step is checked against the limit before the next multiplication can overflow.
        if (columns > limit / rows || columns * rows > limit / valueBytes ||
            columns * rows * valueBytes > limit - bytes)
            throw std::runtime_error("Corrupt EXR header: the data window is larger than the file can hold");
        // The test above keeps `bytes` at or below `limit`, so `limit - bytes` cannot wrap for the
        // next channel. Three HALF channels of 100 x 100 add up to 60000 bytes, which an
        // uncompressed stream shorter than that cannot hold.
        bytes += columns * rows * valueBytes;
    }
}

// T must be the in-memory form of `type`, because OpenEXR writes through raw pointers and strides.
// An empty data window gives null, which read() reports as false.
template <class T>
std::unique_ptr<ImageBase> readPixels(Imf::InputFile& file, const std::vector<std::string>& names,
                                      Imf::PixelType type) {
    const Imath::Box2i& window = file.header().dataWindow();
    const std::int64_t width = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
    const std::int64_t height = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0) return nullptr;
    auto image = std::make_unique<Image<T>>(ImageDimensions(static_cast<std::uint64_t>(width),
                                                            static_cast<std::uint64_t>(height), 1, names.size()));
    // Strides are in bytes: three float channels at width 10 give 12 from pixel to pixel and 120
    // from row to row. Channel i starts i values into the first pixel, so the slices interleave
    // without overlapping.
    const std::size_t xStride = sizeof(T) * names.size();
    const std::size_t yStride = xStride * static_cast<std::size_t>(width);
    Imf::FrameBuffer frameBuffer;
    for (std::size_t i = 0; i < names.size(); ++i)
        // The data window's first pixel lands at image pixel (0, 0).
        frameBuffer.insert(names[i], Imf::Slice::Make(type, image->data() + i, window, xStride, yStride, 1, 1, 0.0));
    file.setFrameBuffer(frameBuffer);
    // Rows are named in data window coordinates, which need not start at 0: window rows 5 to 14
    // fill image rows 0 to 9.
    file.readPixels(window.min.y, window.max.y);
    return image;
}

}  // namespace

ImageReaderOpenEXR::ImageReaderOpenEXR() { detail::initializeOpenEXR(); }
ImageReaderOpenEXR::~ImageReaderOpenEXR() = default;

bool ImageReaderOpenEXR::readFile(const std::filesystem::path& path) {
    if (!detail::isRegularFile(path)) throw std::runtime_error("Failed to open file");
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) throw std::runtime_error("Failed to open file");
    const std::string name = path.string();  // native paths are UTF-8
    Imf::StdIFStream exrStream(stream, name.c_str());
    std::error_code error;
    // Both header checks measure against this size, so a file whose size cannot be determined is
    // refused.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw std::runtime_error("Failed to open file");
    return read(exrStream, size);
}

// A null pointer counts as an empty block whatever `size` says; the header checks then return
// early and opening the Imf::InputFile throws.
bool ImageReaderOpenEXR::readMemory(const std::byte* data, std::size_t size) {
    MemoryIStream stream(data, data ? size : 0);
    return read(stream, data ? size : 0);
}

bool ImageReaderOpenEXR::read(Imf::IStream& stream, std::uint64_t size) {
    // This check has to come first: checkDataWindow() lets OpenEXR parse the header, and that
    // parse already allocates the declared attribute sizes.
    checkAttributeSizes(stream, size);
    checkDataWindow(stream, size);
    // Both checks leave the stream somewhere inside the file, while Imf::InputFile reads from the
    // current position and expects the magic number there.
    stream.seekg(0);
    Imf::InputFile file(stream, Imf::globalThreadCount());
    m_image = readInput(file);
    return m_image != nullptr;
}

std::unique_ptr<ImageBase> ImageReaderOpenEXR::readInput(Imf::InputFile& file) {
    const Imf::Header& header = file.header();
    m_channelNames = detail::orderedExrChannelNames(header.channels());

    // Cleared before the search, so that a file without chromaticities does not inherit those of
    // the previous read.
    m_primaries.reset();
    m_whitePoint.reset();
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (!ov::equals_ignoring_ascii_case(it.name(), "chromaticities")) continue;
        const auto* attribute = dynamic_cast<const Imf::ChromaticitiesAttribute*>(&it.attribute());
        // An attribute of that name but of another type is passed over, and the search goes on.
        if (!attribute) continue;
        const Imf::Chromaticities& c = attribute->value();
        m_primaries = std::array<MatrixT<float, 2, 1>, 3>{MatrixT<float, 2, 1>(c.red.x, c.red.y),
                                                           MatrixT<float, 2, 1>(c.green.x, c.green.y),
                                                           MatrixT<float, 2, 1>(c.blue.x, c.blue.y)};
        m_whitePoint = MatrixT<float, 2, 1>(c.white.x, c.white.y);
        break;
    }

    // A file without channels gives no image.
    if (m_channelNames.empty()) return nullptr;
    Imf::PixelType type = Imf::FLOAT;
    if (m_forcedPixelType) {
        type = *m_forcedPixelType;
    } else {
        const Imf::ChannelList& channels = header.channels();
        // The return for an empty channel list makes begin() valid here. One differing channel
        // turns the result into FLOAT, which then stays: HALF, HALF, UINT is read as FLOAT, with
        // OpenEXR converting the values.
        type = channels.begin().channel().type;
        for (auto it = channels.begin(); it != channels.end(); ++it)
            if (it.channel().type != type) type = Imf::FLOAT;
    }
    switch (type) {
        case Imf::UINT: return readPixels<unsigned int>(file, m_channelNames, type);
        case Imf::HALF: return readPixels<half>(file, m_channelNames, type);
        case Imf::FLOAT: return readPixels<float>(file, m_channelNames, type);
        default: return nullptr;
    }
}

// Leaves the reader without an image, so a second call before another successful read returns
// null.
std::unique_ptr<ImageBase> ImageReaderOpenEXR::releaseImage() { return std::move(m_image); }
bool ImageReaderOpenEXR::isImageLinearized() const { return true; }
std::optional<std::array<MatrixT<float, 2, 1>, 3>> ImageReaderOpenEXR::getPrimaries() const { return m_primaries; }
std::optional<MatrixT<float, 2, 1>> ImageReaderOpenEXR::getWhitePoint() const { return m_whitePoint; }

// Clearing affects only this setter's own type: after setForceReadingAsFloat(true),
// setForceReadingAsHalf(false) leaves FLOAT forced.
void ImageReaderOpenEXR::setForceReadingAsHalf(bool force) {
    if (force)
        m_forcedPixelType = Imf::HALF;
    else if (m_forcedPixelType == Imf::HALF)
        m_forcedPixelType.reset();
}
// An empty optional is unequal to every value, so this is false when nothing is forced.
bool ImageReaderOpenEXR::isReadingAsHalfForced() const { return m_forcedPixelType == Imf::HALF; }
void ImageReaderOpenEXR::setForceReadingAsFloat(bool force) {
    if (force)
        m_forcedPixelType = Imf::FLOAT;
    else if (m_forcedPixelType == Imf::FLOAT)
        m_forcedPixelType.reset();
}
bool ImageReaderOpenEXR::isReadingAsFloatForced() const { return m_forcedPixelType == Imf::FLOAT; }

std::vector<std::string> ImageReaderOpenEXR::getChannelNames() const { return m_channelNames; }

}  // namespace ov
