/*
 * Encodes an image as version 3 BPR into a file or a byte vector. Both overloads first ask
 * accepts(), which turns unsuitable input away with false, and then run the same encode() on a
 * sink. That writes header, channel names, metadata and rows in the order the reader expects,
 * bringing images that are neither 8-bit nor 16-bit to 16 bits first. Each row is packed at a
 * depth derived from its own maximum. A write that fails raises an exception.
 */
#include "libs/imageio/bpr_writer.h"

#include "libs/imageio/detail/bpr_packing.h"
#include "libs/imageio/detail/byte_sink.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace ov {

static_assert(std::endian::native == std::endian::little, "16-bit rows are written straight from memory");

namespace {

// Each section is checked as it goes out: a full disk is reported at the section that hit it.
void confirmedWrite(detail::ByteSink& sink, const void* data, std::size_t count, const std::string& section) {
    sink.write(data, count);
    if (!sink.good())
        throw std::runtime_error("failed to write " + detail::decimal(count) + " bytes of " + section + " to stream.");
}

// Low byte first, the counterpart of the reader's u32: 3840 goes out as 00 0F 00 00. Anything
// above 32 bits is dropped, which is why accepts() limits sizes beforehand.
void putU32(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <class T>
void encodeRows(const T* values, std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                detail::ByteSink& sink) {
    const std::size_t rowValues = static_cast<std::size_t>(width * channels);
    std::vector<std::uint8_t> packed;
    for (std::uint64_t r = 0; r < height; ++r) {
        const std::string name = "scanline " + detail::decimal(r);
        const T* row = values + r * rowValues;
        // max_element returns the end of an empty row, which must not be dereferenced, so such a
        // row counts as having maximum 0.
        const unsigned maxValue = rowValues == 0 ? 0u : static_cast<unsigned>(*std::max_element(row, row + rowValues));
        // The depth follows the values and not the image type: a row of a 16-bit image that peaks
        // at 1023 is packed at 10 bits.
        const unsigned depth = detail::bpr::depthForMaximum(maxValue);
        std::vector<unsigned char> word;
        putU32(word, depth);
        confirmedWrite(sink, word.data(), word.size(), name + " bpp");
        // For depth 0 the depth word is the whole row.
        if (depth == 0) continue;
        const auto bytes = static_cast<std::size_t>(*detail::bpr::packedByteCount(rowValues, depth));
        // These values already lie in memory as the file wants them, so the row goes out without a
        // packing pass. This is the case that needs a little-endian host.
        if (depth == 16 && sizeof(T) == 2) {
            confirmedWrite(sink, row, bytes, name);
            continue;
        }
        packed.resize(bytes);
        detail::bpr::pack(row, rowValues, depth, packed.data());
        confirmedWrite(sink, packed.data(), bytes, name);
    }
}

}  // namespace

ImageWriterBPR::ImageWriterBPR() = default;
ImageWriterBPR::~ImageWriterBPR() = default;

// Changes only what the header states; values are not rescaled and rows still choose their own
// depth. With 10 set, a reader forced to normalised floats divides by 1023.
void ImageWriterBPR::setBitsPerPixel(std::size_t bits) { m_bitsPerValue = bits; }
void ImageWriterBPR::setMetadata(std::vector<std::pair<std::string, std::string>> metadata) {
    m_metadata = std::move(metadata);
}
void ImageWriterBPR::setChannelNames(std::vector<std::string> names) { m_channelNames = std::move(names); }

// Other counts get numbers padded to four digits, so two channels are named 0000 and 0001.
std::vector<std::string> ImageWriterBPR::getDefaultChannelNames(std::size_t count) {
    switch (count) {
        case 1: return {"L"};
        case 3: return {"R", "G", "B"};
        case 4: return {"R", "G", "B", "A"};
        default: break;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        // Room for the 20 digits of the largest 64-bit number and the terminator.
        char text[24];
        std::snprintf(text, sizeof text, "%04zu", i);
        names.emplace_back(text);
    }
    return names;
}

bool ImageWriterBPR::accepts(const ImageBase& image, ImageFormat format) const {
    if (format != ImageFormat::Bpr || !detail::isWritableImage(image)) return false;
    // What the file cannot state is refused before anything is written: no reader takes more
    // than 16 bits, every channel needs its name, and every size is a 32-bit field.
    if (m_bitsPerValue && *m_bitsPerValue > 16) return false;
    const ImageDimensions& d = image.getDimensions();
    // No names at all is fine, as encode() then uses the defaults.
    if (!m_channelNames.empty() && m_channelNames.size() != d.channels) return false;
    if (d.width > kU32Max || d.height > kU32Max || d.channels > kU32Max) return false;
    for (const std::string& name : m_channelNames)
        if (name.size() > kU32Max) return false;
    if (m_metadata.size() > kU32Max) return false;
    for (const auto& [key, value] : m_metadata)
        if (key.size() > kU32Max || value.size() > kU32Max) return false;
    return true;
}

bool ImageWriterBPR::writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) {
    // Auto can be resolved only here, where there is a path. The overload for memory passes it on
    // to accepts(), which refuses it.
    if (format == ImageFormat::Auto) format = getFormatFromExtension(path);
    // Comes before the file is opened, so a refused image leaves an existing file untouched.
    if (!accepts(image, format)) return false;
    detail::FileSink sink(path);
    if (!sink.isOpen()) throw std::runtime_error("Failed to open file");
    return encode(image, sink);
}

bool ImageWriterBPR::writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) {
    if (!accepts(image, format)) return false;
    // Reserves the unpacked size of the pixels to avoid repeated growth; the shrink after encoding
    // gives back what packing saved.
    out.reserve(out.size() + static_cast<std::size_t>(image.getValueCount() * image.bytesPerValue()));
    detail::BufferSink sink(out);
    const bool written = encode(image, sink);
    out.shrink_to_fit();
    return written;
}

bool ImageWriterBPR::encode(const ImageBase& image, detail::ByteSink& sink) const {
    const ImageDimensions& d = image.getDimensions();
    const auto* bytes = dynamic_cast<const Image<unsigned char>*>(&image);
    const auto* shorts = dynamic_cast<const Image<unsigned short>*>(&image);
    // Declared at this level because shorts may point to it until the last row is written.
    Image<unsigned short> normalised;
    if (!bytes && !shorts) {
        const Image<float> f = image.toFloatImage(ValueCastType::Normalized);
        normalised.resize(f.getDimensions());
        const std::uint64_t n = f.getValueCount();
        for (std::uint64_t i = 0; i < n; ++i) {
            const float x = f.data()[i];
            // NaN goes to 0 with the values below the range.
            const double clamped = x > 0.0f ? (x < 1.0f ? static_cast<double>(x) : 1.0) : 0.0;
            // Adding 0.5 makes the truncating cast round to nearest: 0.5 becomes 32768, and 1.0
            // gives 65535.5, cut to 65535, so the result fits.
            normalised.data()[i] = static_cast<unsigned short>(clamped * 65535.0 + 0.5);
        }
        shorts = &normalised;
    }

    const std::uint64_t bits = m_bitsPerValue ? *m_bitsPerValue : (bytes ? 8 : 16);
    std::vector<unsigned char> header;
    // The first five words are the header the reader takes in one piece. The sixth is the version,
    // which the reader expects because of this marker.
    for (std::uint64_t v : {std::uint64_t{0x34343434}, d.width, d.height, d.channels, bits & 0xFFFFFFFFu, std::uint64_t{3}})
        putU32(header, v);
    confirmedWrite(sink, header.data(), header.size(), "header");

    // Either way there is one name per channel. The reader takes as many lengths as the header has
    // channels, so another number would shift everything after them.
    const std::vector<std::string> names = m_channelNames.empty() ? getDefaultChannelNames(d.channels) : m_channelNames;
    std::vector<unsigned char> lengths;
    for (const std::string& name : names) putU32(lengths, name.size());
    confirmedWrite(sink, lengths.data(), lengths.size(), "channel name lengths");
    for (const std::string& name : names)
        if (!name.empty()) confirmedWrite(sink, name.data(), name.size(), "channel name");

    std::vector<unsigned char> count;
    // Written even when it is 0, since the reader expects the count in this version.
    putU32(count, m_metadata.size());
    confirmedWrite(sink, count.data(), count.size(), "number metadata entries");
    for (const auto& [key, value] : m_metadata) {
        std::vector<unsigned char> sizes;
        putU32(sizes, key.size());
        putU32(sizes, value.size());
        confirmedWrite(sink, sizes.data(), sizes.size(), "string lengths");
        if (!key.empty()) confirmedWrite(sink, key.data(), key.size(), "string \"" + key + "\"");
        if (!value.empty()) confirmedWrite(sink, value.data(), value.size(), "string \"" + value + "\"");
    }

    // Exactly one of the two pointers is set by now, either by the casts or by the conversion
    // above.
    if (bytes)
        encodeRows(bytes->data(), d.width, d.height, d.channels, sink);
    else
        encodeRows(shorts->data(), d.width, d.height, d.channels, sink);
    return true;
}

}  // namespace ov
