// Writer of BPR version 3 files: 8-bit and 16-bit images as they are, every other value type
// normalised to 16 bits; each row packed at the smallest depth that holds its largest value.
#pragma once

#include "libs/imageio/image_io.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov {

namespace detail {
class ByteSink;
}

class ImageWriterBPR : public ImageWriter {
public:
    ImageWriterBPR();
    ~ImageWriterBPR() override;

    // Appends the file to `out`; only Bpr.
    bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) override;
    // "Failed to open file" when the file cannot be created.
    bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) override;

    // The bits per value of the header (8 for 8-bit images, 16 otherwise when unset). A value
    // above 16, which no reader accepts, makes every write refuse with false.
    virtual void setBitsPerPixel(std::size_t bits);
    virtual void setMetadata(std::vector<std::pair<std::string, std::string>> metadata);
    // An empty list restores the default names; a list that does not name every channel
    // makes every write of that image refuse with false.
    virtual void setChannelNames(std::vector<std::string> names);

protected:
    // L; R, G, B; R, G, B, A; otherwise 0000, 0001, ...
    static std::vector<std::string> getDefaultChannelNames(std::size_t count);

private:
    bool accepts(const ImageBase& image, ImageFormat format) const;
    bool encode(const ImageBase& image, detail::ByteSink& sink) const;

    std::optional<std::size_t> m_bitsPerValue;
    std::vector<std::string> m_channelNames;
    std::vector<std::pair<std::string, std::string>> m_metadata;
};

}  // namespace ov
