// The interfaces that every image file reader and writer implements, and the format table.
//
// Readers recognise files by their content (the front ends let each reader try); writers
// handle only their own formats and refuse every other request with false before any file is
// touched. The concrete readers and writers throw std::runtime_error for files that cannot be
// opened, are damaged or cannot be written; only the front ends turn every failure into an
// empty result.
#pragma once

#include "libs/color/matrix.h"
#include "libs/image/image.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// Passed in calls, never stored in a file.
enum class ImageFormat : int {
    Auto = 0,  // path writers use the format of the path's extension
    Bmp = 1,
    Png = 2,
    Jpg = 3,
    Exr = 4,
    Hdr = 5,
    Bpr = 6,
    Ico = 7,  // 7 to 12 have an extension but no writer
    Tif = 8,
    Psd = 9,
    Gif = 10,
    Webp = 11,
    Jp2 = 12,
    Unrecognized = 13,
};

// ".png" for Png and so on; empty for Auto, Unrecognized and any other value.
std::string getExtensionForFormat(ImageFormat format);

// The format whose extension the path's file name ends in, letter case ignored; Unrecognized
// for any other extension and for none.
ImageFormat getFormatFromExtension(const std::filesystem::path& path);

// One reader reads one image at a time and holds it until the caller takes it.
class ImageReader {
public:
    virtual ~ImageReader() = default;

    // Whether an image is held afterwards.
    virtual bool readFile(const std::filesystem::path& path) = 0;
    // A complete file image in memory, only read during the call.
    virtual bool readMemory(const std::byte* data, std::size_t size) = 0;
    // Null when none is held; the reader is left without an image.
    virtual std::unique_ptr<ImageBase> releaseImage() = 0;
    // Linear light rather than gamma-encoded values.
    virtual bool isImageLinearized() const = 0;
    // xy of the red, green and blue primaries when the file states them.
    virtual std::optional<std::array<MatrixT<float, 2, 1>, 3>> getPrimaries() const = 0;
    virtual std::optional<MatrixT<float, 2, 1>> getWhitePoint() const = 0;
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;

    // A complete file into memory. Auto is handled by no writer.
    virtual bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) = 0;
    virtual bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) = 0;
};

namespace detail {

// The image checks every writer makes before touching its target: a value array, not all
// four counts zero, depth 1.
bool isWritableImage(const ImageBase& image);

// The path's file exists and is a regular file (a folder opens as a stream on Linux).
bool isRegularFile(const std::filesystem::path& path);

// printf-style %d for the messages of the readers and writers, in the classic locale.
std::string decimal(std::uint64_t value);

}  // namespace detail

}  // namespace ov
