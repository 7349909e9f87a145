// The common raster formats through stb: the reader decodes whatever stb_image recognises by
// content (JPEG, PNG, BMP, PSD, TGA, GIF, Radiance HDR, PIC, PNM); the writer encodes BMP, PNG
// (compressed with zlib), JPEG and Radiance HDR.
#pragma once

#include "libs/imageio/image_io.h"

namespace ov {

namespace detail {
class ByteSink;
}

class ImageReaderStb : public ImageReader {
public:
    // A byte source behind stb_image's callbacks; rewind is used between probes.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual int read(char* buffer, int size) = 0;
        virtual void rewind() = 0;
        virtual void skip(int count) = 0;
        virtual bool eof() = 0;
    };

    ImageReaderStb();
    ~ImageReaderStb() override;

    // A file that cannot be opened reads as empty data: false.
    bool readFile(const std::filesystem::path& path) override;
    bool readMemory(const std::byte* data, std::size_t size) override;
    std::unique_ptr<ImageBase> releaseImage() override;
    // True after a Radiance HDR file was read.
    bool isImageLinearized() const override;
    std::optional<std::array<MatrixT<float, 2, 1>, 3>> getPrimaries() const override;
    std::optional<MatrixT<float, 2, 1>> getWhitePoint() const override;

private:
    bool read(Reader& source);

    std::unique_ptr<ImageBase> m_image;
    bool m_linearized = false;
};

class ImageWriterStb : public ImageWriter {
public:
    ImageWriterStb();
    ~ImageWriterStb() override;

    // Appends the file to `out`; Bmp, Png, Jpg and Hdr of 1 to 4 channels.
    bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) override;
    bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) override;

private:
    bool encode(const ImageBase& image, detail::ByteSink& sink, ImageFormat format) const;
};

}  // namespace ov
