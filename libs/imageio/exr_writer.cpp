/*
 * Encodes an image as OpenEXR into a file or a byte vector. Both public overloads call accepts()
 * before they touch the target, then build a header without channels and hand it to writeOutput()
 * with a stream. That picks the stored type: float, half and unsigned int images keep theirs,
 * other images become float, and forced half overrides them all. writeChannels() finally adds the
 * channels to the header and passes the interleaved pixels to OpenEXR.
 */
#include "libs/imageio/exr_writer.h"

#include "libs/imageio/exr_reader.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ov {

namespace {

// Grows the vector with zero bytes whenever a write or a seek goes beyond its end.
class VectorOStream final : public Imf::OStream {
public:
    // Keeps a reference, so the vector must outlive the stream.
    explicit VectorOStream(std::vector<std::byte>& out) : Imf::OStream(""), m_out(out) {}

    void write(const char c[], int n) override {
        if (n <= 0) return;
        // OpenEXR seeks back to fill in the chunk offset table, so a write may land inside
        // existing bytes; it overwrites them and the vector grows only when `end` lies beyond its
        // size.
        const std::size_t end = m_position + static_cast<std::size_t>(n);
        if (end > m_out.size()) m_out.resize(end);
        std::memcpy(m_out.data() + m_position, c, static_cast<std::size_t>(n));
        m_position = end;
    }
    uint64_t tellp() override { return m_position; }
    void seekp(uint64_t position) override {
        if (position > m_out.size()) m_out.resize(static_cast<std::size_t>(position));
        m_position = static_cast<std::size_t>(position);
    }

private:
    std::vector<std::byte>& m_out;
    std::size_t m_position = 0;
};

// The int casts rely on accepts() having limited both sides to INT_MAX. The compression is passed
// on by number, so the writer's enumerators must have the same values as OpenEXR's.
Imf::Header makeHeader(const ImageBase& image, ImageWriterOpenEXR::Compression compression) {
    return Imf::Header(static_cast<int>(image.getWidth()), static_cast<int>(image.getHeight()), 1.0f,
                       Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, static_cast<Imf::Compression>(compression));
}

// `names` holds one distinct name per image channel, in image order: the index selects the value
// within the pixel, and both OpenEXR lists are keyed by name.
template <class T>
bool writeChannels(Imf::OStream& stream, Imf::Header& header, const Image<T>& image,
                   const std::vector<std::string>& names, Imf::PixelType type) {
    const std::size_t channels = static_cast<std::size_t>(image.getChannels());
    const std::size_t xStride = sizeof(T) * channels;
    const std::size_t yStride = xStride * static_cast<std::size_t>(image.getWidth());
    Imf::FrameBuffer frameBuffer;
    for (std::size_t i = 0; i < names.size(); ++i) {
        header.channels().insert(names[i], Imf::Channel(type, 1, 1, false));
        frameBuffer.insert(names[i], Imf::Slice::Make(type, image.data() + i, header.dataWindow(), xStride, yStride,
                                                      1, 1, 0.0));
    }
    // The constructor writes the header to the stream, so every channel has to be inserted before
    // this point.
    Imf::OutputFile file(stream, header, Imf::globalThreadCount());
    file.setFrameBuffer(frameBuffer);
    // Destroying `file` on return completes the offset table, so the stream has all its bytes
    // before writeImage() checks it.
    file.writePixels(static_cast<int>(image.getHeight()));
    return true;
}

// The largest finite half is 65504; float values from 65520 up become infinity.
Image<half> toHalf(const Image<float>& image) {
    Image<half> out(image.getDimensions());
    const std::uint64_t n = image.getValueCount();
    for (std::uint64_t i = 0; i < n; ++i) out.data()[i] = half(image.data()[i]);
    return out;
}

}  // namespace

ImageWriterOpenEXR::ImageWriterOpenEXR() { detail::initializeOpenEXR(); }
ImageWriterOpenEXR::~ImageWriterOpenEXR() = default;

void ImageWriterOpenEXR::setForceWritingAsHalf(bool force) { m_forceHalf = force; }
bool ImageWriterOpenEXR::isWritingAsHalfForced() const { return m_forceHalf; }
void ImageWriterOpenEXR::setCompression(Compression compression) { m_compression = compression; }

// With `colourNames`, 3 gives R, G, B, but 2 has no colour set and gives Chan00, Chan01. Without
// it, 3 gives Chan00 to Chan02.
std::vector<std::string> ImageWriterOpenEXR::getDefaultChannelNames(std::size_t count, bool colourNames) {
    if (colourNames) {
        switch (count) {
            case 1: return {"Y"};
            case 3: return {"R", "G", "B"};
            case 4: return {"R", "G", "B", "A"};
            default: break;
        }
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "Chan%02zu", i);
        names.emplace_back(text);
    }
    return names;
}

// Auto does not pass here. Only the path overload resolves it beforehand, so the buffer overload
// refuses Auto with false.
bool ImageWriterOpenEXR::accepts(const ImageBase& image, ImageFormat format) const {
    if (format != ImageFormat::Exr || !detail::isWritableImage(image)) return false;
    // The header holds the data window as 32-bit integers.
    return image.getWidth() <= static_cast<std::uint64_t>(INT_MAX) &&
           image.getHeight() <= static_cast<std::uint64_t>(INT_MAX);
}

bool ImageWriterOpenEXR::writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) {
    if (format == ImageFormat::Auto) format = getFormatFromExtension(path);
    if (!accepts(image, format)) return false;
    // Opened only after accepts(), because truncation would otherwise empty an existing file for a
    // request that is then refused.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc | std::ios::out);
    if (!stream.is_open()) throw std::runtime_error("Failed to open file");
    Imf::Header header = makeHeader(image, m_compression);
    const std::string name = path.string();  // native paths are UTF-8
    bool written = false;
    {
        Imf::StdOFStream exrStream(stream, name.c_str());
        written = writeOutput(exrStream, header, image);
    }
    // The stream buffers the last bytes: a full disk shows only when they are flushed.
    stream.flush();
    if (!stream.good()) throw std::runtime_error("Failed to write file");
    return written;
}

bool ImageWriterOpenEXR::writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) {
    if (!accepts(image, format)) return false;
    Imf::Header header = makeHeader(image, m_compression);
    // VectorOStream starts at position 0 and never shrinks the vector, so old bytes beyond the new
    // file's end would otherwise remain. A request refused above leaves `out` untouched.
    out.clear();
    VectorOStream stream(out);
    return writeOutput(stream, header, image);
}

bool ImageWriterOpenEXR::writeOutput(Imf::OStream& stream, Imf::Header& header, const ImageBase& image) {
    return writeOutput(stream, header, image, getDefaultChannelNames(static_cast<std::size_t>(image.getChannels()), true));
}

bool ImageWriterOpenEXR::writeOutput(Imf::OStream& stream, Imf::Header& header, const ImageBase& image,
                                     const std::vector<std::string>& names) {
    // writeChannels() uses the name's index as an offset into the pixel, so a surplus name would
    // read into the next pixel and, at the last one, past the buffer.
    if (names.size() != image.getChannels()) return false;
    if (const auto* f = dynamic_cast<const Image<float>*>(&image)) {
        if (m_forceHalf) return writeChannels(stream, header, toHalf(*f), names, Imf::HALF);
        return writeChannels(stream, header, *f, names, Imf::FLOAT);
    }
    if (const auto* h = dynamic_cast<const Image<half>*>(&image)) return writeChannels(stream, header, *h, names, Imf::HALF);
    if (const auto* u = dynamic_cast<const Image<unsigned int>*>(&image)) {
        if (!m_forceHalf) return writeChannels(stream, header, *u, names, Imf::UINT);
        // Scaled to 0..1 because half cannot hold large integers: 4294967295 becomes 1 and
        // 2147483648 about 0.5. The division is done in double, as float cannot represent every
        // 32-bit integer.
        Image<half> scaled(u->getDimensions());
        const std::uint64_t n = u->getValueCount();
        for (std::uint64_t i = 0; i < n; ++i)
            scaled.data()[i] = half(static_cast<float>(static_cast<double>(u->data()[i]) / 4294967295.0));
        return writeChannels(stream, header, scaled, names, Imf::HALF);
    }
    // Value types not matched above go through float even when half is forced, so toHalf() serves
    // both cases.
    const Image<float> f = image.toFloatImage(ValueCastType::Normalized);
    if (m_forceHalf) return writeChannels(stream, header, toHalf(f), names, Imf::HALF);
    return writeChannels(stream, header, f, names, Imf::FLOAT);
}

}  // namespace ov
