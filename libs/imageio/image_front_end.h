// Reading and writing images without choosing a reader or writer. Reading lets each reader try
// the data in turn (stb, then BPR as normalised floats, then OpenEXR): files are recognised by
// content, never by name. Writing lets each writer try the format (stb, BPR, OpenEXR); each
// refuses what it does not handle. Every failure, exceptions included, is a null or false
// result.
#pragma once

#include "libs/imageio/image_io.h"

#include <memory>

namespace ov {

// The first reader that read the image, still holding it (callers may query it, for example
// the channel names of a BPR reader, before taking the image); null when none could.
std::shared_ptr<ImageReader> getImageReaderFor(const std::filesystem::path& path);
std::shared_ptr<ImageReader> getImageReaderFor(const std::byte* data, std::size_t size);

std::shared_ptr<ImageBase> readImage(const std::filesystem::path& path);
std::shared_ptr<ImageBase> readImage(const std::byte* data, std::size_t size);

bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format);
bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format);

}  // namespace ov
