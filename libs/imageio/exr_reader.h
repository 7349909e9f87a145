// Reader of OpenEXR scanline files: every channel into one interleaved image (UINT, HALF or
// FLOAT values), colour channels first in a fixed order, and the file's chromaticities.
//
// OpenEXR is initialised once per process with a global thread count of 0, so all decoding
// runs on the calling thread.
#pragma once

#include "libs/imageio/image_io.h"

#include <OpenEXR/ImfForward.h>
#include <OpenEXR/ImfPixelType.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class ImageReaderOpenEXR : public ImageReader {
public:
    ImageReaderOpenEXR();
    ~ImageReaderOpenEXR() override;

    // "Failed to open file" when the file cannot be opened; OpenEXR's exceptions propagate.
    bool readFile(const std::filesystem::path& path) override;
    // Reading or seeking past the end throws "unexpected end of data".
    bool readMemory(const std::byte* data, std::size_t size) override;
    // Channel names and colour data stay.
    std::unique_ptr<ImageBase> releaseImage() override;
    bool isImageLinearized() const override;
    std::optional<std::array<MatrixT<float, 2, 1>, 3>> getPrimaries() const override;
    std::optional<MatrixT<float, 2, 1>> getWhitePoint() const override;

    // With true the type is forced (the later setter decides); with false the forced type is
    // cleared when it is that type.
    virtual void setForceReadingAsHalf(bool force);
    virtual bool isReadingAsHalfForced() const;
    virtual void setForceReadingAsFloat(bool force);
    virtual bool isReadingAsFloatForced() const;

    // The channel names of the last read, in image channel order.
    std::vector<std::string> getChannelNames() const;

protected:
    // Reads an opened file; a derived reader may wrap it.
    virtual std::unique_ptr<ImageBase> readInput(Imf::InputFile& file);

private:
    // `size` is the number of bytes the stream holds.
    bool read(Imf::IStream& stream, std::uint64_t size);

    std::optional<Imf::PixelType> m_forcedPixelType;
    std::vector<std::string> m_channelNames;
    std::optional<std::array<MatrixT<float, 2, 1>, 3>> m_primaries;
    std::optional<MatrixT<float, 2, 1>> m_whitePoint;
    std::unique_ptr<ImageBase> m_image;
};

namespace detail {

// Once per process, safe under concurrent first use.
void initializeOpenEXR();

// Colour channels first: per layer (the "color" layer in front), then the channels outside
// every layer; a colour-like group is ordered R, G, B, Y, L, A, others keeping their order.
std::vector<std::string> orderedExrChannelNames(const Imf::ChannelList& channels);

}  // namespace detail

}  // namespace ov
