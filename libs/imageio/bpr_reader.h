// Reader of the own BPR raster format (all three versions), from files and from memory.
//
// Values come back as 8-bit or 16-bit images as the file's bits per value suggest, or in the
// type the caller forces (normalised floats for the front end). Channel names, metadata and
// the bits per value of the last file stay available to the caller.
#pragma once

#include "libs/imageio/image_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov {

class ImageReaderBPR : public ImageReader {
public:
    enum class ForcedReadingType { Byte = 0, SixteenBit = 1, NormRangeFloat = 2 };

    // A byte source.
    class Reader {
    public:
        virtual ~Reader() = default;
        // Delivers fewer bytes than asked only at the end of the data.
        virtual std::size_t read(void* destination, std::size_t count) = 0;
        // What can still be delivered; every length and count of the file is checked against
        // it before anything is allocated for it.
        virtual std::uint64_t remaining() const = 0;
        // The rows of a file are walked once before the image is allocated.
        virtual std::uint64_t position() const = 0;
        virtual void seek(std::uint64_t position) = 0;
    };

    ImageReaderBPR();
    ~ImageReaderBPR() override;

    // "Failed to open file" when the path is not a readable regular file; every other error
    // of the read escapes as an exception too.
    bool readFile(const std::filesystem::path& path) override;
    bool readMemory(const std::byte* data, std::size_t size) override;
    std::unique_ptr<ImageBase> releaseImage() override;
    bool isImageLinearized() const override;
    std::optional<std::array<MatrixT<float, 2, 1>, 3>> getPrimaries() const override;
    std::optional<MatrixT<float, 2, 1>> getWhitePoint() const override;

    // The file's bits per value (8 when Byte was forced, none when NormRangeFloat was).
    virtual std::optional<std::size_t> getBitsPerPixel() const;
    virtual const std::vector<std::pair<std::string, std::string>>& getMetadata() const;
    virtual const std::vector<std::string>& getChannelNames() const;
    // With true each setter forces its type, replacing any other; with false it clears the
    // forced type when it is its own.
    virtual void setForceReadingAsByte(bool force);
    virtual bool isReadingAsByteForced() const;
    virtual void setForceReadingAs16Bit(bool force);
    virtual bool isReadingAs16BitForced() const;
    virtual void setForceReadingAsNormRangeFloat(bool force);
    virtual bool isReadingAsNormRangeFloatForced() const;

private:
    bool read(Reader& source);
    void setForced(ForcedReadingType type, bool force);

    std::unique_ptr<ImageBase> m_image;
    std::optional<ForcedReadingType> m_forcedReadingType;
    std::optional<std::size_t> m_bitsPerValue;
    std::size_t m_formatVersion = 0;
    std::vector<std::string> m_channelNames;
    std::vector<std::pair<std::string, std::string>> m_metadata;
};

}  // namespace ov
