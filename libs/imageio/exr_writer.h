// Writer of OpenEXR scanline files, to a path or into memory: one channel per image channel,
// FLOAT, HALF or UINT values by the image's element type, colour channel names by default.
#pragma once

#include "libs/imageio/image_io.h"

#include <OpenEXR/ImfForward.h>

#include <string>
#include <vector>

namespace ov {

class ImageWriterOpenEXR : public ImageWriter {
public:
    // OpenEXR's compression numbers, handed to the header unchanged.
    enum Compression {
        NO_COMPRESSION = 0,
        RLE_COMPRESSION = 1,
        ZIPS_COMPRESSION = 2,
        ZIP_COMPRESSION = 3,
        PIZ_COMPRESSION = 4,
        PXR24_COMPRESSION = 5,
        B44_COMPRESSION = 6,
        B44A_COMPRESSION = 7,
    };

    ImageWriterOpenEXR();
    ~ImageWriterOpenEXR() override;

    // Replaces the content of `out` with the file; only Exr.
    bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) override;
    // "Failed to open file" when the file cannot be created; OpenEXR's exceptions propagate.
    bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) override;

    // Float and unsigned-int images as HALF channels (unsigned ints scaled to 0..1).
    virtual void setForceWritingAsHalf(bool force);
    virtual bool isWritingAsHalfForced() const;

    void setCompression(Compression compression);

protected:
    // Writes the image with one name per channel (false for a list of another length).
    virtual bool writeOutput(Imf::OStream& stream, Imf::Header& header, const ImageBase& image,
                             const std::vector<std::string>& names);
    // The default names, then the four-argument form through the virtual table.
    virtual bool writeOutput(Imf::OStream& stream, Imf::Header& header, const ImageBase& image);

    // Y; R, G, B; R, G, B, A with colour names, otherwise Chan00, Chan01, ...
    static std::vector<std::string> getDefaultChannelNames(std::size_t count, bool colourNames);

private:
    bool accepts(const ImageBase& image, ImageFormat format) const;

    bool m_forceHalf = false;
    Compression m_compression = ZIP_COMPRESSION;
};

}  // namespace ov
