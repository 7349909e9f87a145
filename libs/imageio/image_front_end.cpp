/*
 * Runs each request through a fixed chain of format handlers and stops at the first one that
 * reports success. The path and memory overloads share the same two templates: reading passes the
 * differing call as a lambda, writing passes the target itself. A successful reader keeps its
 * image until takeImage moves it out, after which readImage lets the reader go.
 */
#include "libs/imageio/image_front_end.h"

#include "libs/imageio/bpr_reader.h"
#include "libs/imageio/bpr_writer.h"
#include "libs/imageio/exr_reader.h"
#include "libs/imageio/exr_writer.h"
#include "libs/imageio/stb_image_io.h"

namespace ov {

namespace {

template <class Read>
std::shared_ptr<ImageReader> firstReader(Read read) {
    // False and a thrown exception both become null here, so one failing reader cannot stop the
    // next from being tried.
    auto attempt = [&](std::shared_ptr<ImageReader> reader) -> std::shared_ptr<ImageReader> {
        try {
            if (read(*reader)) return reader;
        } catch (...) {
        }
        return nullptr;
    };
    if (auto reader = attempt(std::make_shared<ImageReaderStb>())) return reader;
    auto bpr = std::make_shared<ImageReaderBPR>();
    // Has to precede the attempt, which reads at once.
    bpr->setForceReadingAsNormRangeFloat(true);
    if (auto reader = attempt(bpr)) return reader;
    return attempt(std::make_shared<ImageReaderOpenEXR>());
}

std::shared_ptr<ImageBase> takeImage(const std::shared_ptr<ImageReader>& reader) {
    if (!reader) return nullptr;
    // Ownership passes from the released unique_ptr to the shared_ptr, so the image outlives its
    // reader.
    return std::shared_ptr<ImageBase>(reader->releaseImage());
}

template <class Target>
bool firstWriter(const ImageBase& image, Target& target, ImageFormat format) {
    auto attempt = [&](ImageWriter&& writer) {
        try {
            return writer.writeImage(image, target, format);
        } catch (...) {
            return false;
        }
    };
    // Short-circuiting means a later writer runs only after the earlier ones returned false or
    // threw.
    return attempt(ImageWriterStb()) || attempt(ImageWriterBPR()) || attempt(ImageWriterOpenEXR());
}

}  // namespace

std::shared_ptr<ImageReader> getImageReaderFor(const std::filesystem::path& path) {
    return firstReader([&](ImageReader& reader) { return reader.readFile(path); });
}

std::shared_ptr<ImageReader> getImageReaderFor(const std::byte* data, std::size_t size) {
    return firstReader([&](ImageReader& reader) { return reader.readMemory(data, size); });
}

std::shared_ptr<ImageBase> readImage(const std::filesystem::path& path) { return takeImage(getImageReaderFor(path)); }

std::shared_ptr<ImageBase> readImage(const std::byte* data, std::size_t size) {
    return takeImage(getImageReaderFor(data, size));
}

bool writeImage(const ImageBase& image, const std::filesystem::path& path, ImageFormat format) {
    const std::filesystem::path& target = path;
    return firstWriter(image, target, format);
}

bool writeImage(const ImageBase& image, std::vector<std::byte>& out, ImageFormat format) {
    return firstWriter(image, out, format);
}

}  // namespace ov
