/*
 * Maps image formats to file extensions and back, and holds small helpers for the readers and
 * writers. The two mappings are not inverses: several extensions lead to Jpg or Bmp, while Tif
 * yields ".tif", which the reverse lookup does not know. No function changes shared state, so they
 * can be called in any order.
 */
#include "libs/imageio/image_io.h"

#include <system_error>

#include "libs/base/ascii.h"

namespace ov {

std::string getExtensionForFormat(ImageFormat format) {
    switch (format) {
        case ImageFormat::Bmp: return ".bmp";
        case ImageFormat::Png: return ".png";
        case ImageFormat::Jpg: return ".jpg";
        case ImageFormat::Exr: return ".exr";
        case ImageFormat::Hdr: return ".hdr";
        case ImageFormat::Bpr: return ".bpr";
        case ImageFormat::Ico: return ".ico";
        case ImageFormat::Tif: return ".tif";
        case ImageFormat::Psd: return ".psd";
        case ImageFormat::Gif: return ".gif";
        case ImageFormat::Webp: return ".webp";
        case ImageFormat::Jp2: return ".jp2";
        default: return "";
    }
}

ImageFormat getFormatFromExtension(const std::filesystem::path& path) {
    // Only the last suffix counts: "a.exr.PNG" gives ".PNG" and so Png. A name that is just ".png"
    // has no extension by the filesystem library's rules and ends up Unrecognized.
    const std::string extension = path.filename().extension().string();
    struct Row {
        const char* extension;
        ImageFormat format;
    };
    static const Row rows[] = {
        {".png", ImageFormat::Png},  {".jpg", ImageFormat::Jpg}, {".jpeg", ImageFormat::Jpg},
        {".jpe", ImageFormat::Jpg},  {".jif", ImageFormat::Jpg}, {".jfif", ImageFormat::Jpg},
        {".jfi", ImageFormat::Jpg},  {".bmp", ImageFormat::Bmp}, {".dib", ImageFormat::Bmp},
        {".exr", ImageFormat::Exr},  {".hdr", ImageFormat::Hdr}, {".bpr", ImageFormat::Bpr},
    };
    for (const Row& row : rows)
        if (ov::equals_ignoring_ascii_case(extension, row.extension)) return row.format;
    return ImageFormat::Unrecognized;
}

namespace detail {

bool isWritableImage(const ImageBase& image) {
    const ImageDimensions& d = image.getDimensions();
    if (image.isEmpty()) return false;
    if (d.width == 0 && d.height == 0 && d.depth == 0 && d.channels == 0) return false;
    // Refuses depth 0 as well as volumes of several slices.
    return d.depth == 1;
}

bool isRegularFile(const std::filesystem::path& path) {
    // The error_code overload does not throw on a failed status query; a missing or unreachable
    // path simply gives false.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace detail

}  // namespace ov
