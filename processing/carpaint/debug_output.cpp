/*
 * Keeps debug text and OpenEXR images behind one switch and one folder, so that a disabled object
 * returns before it opens a file. `set` stores both and prepares the folder, `deriveSubDirectory`
 * hands them on one level deeper, and the two writers take their target from `filePath`. Names
 * cross between wide text and UTF-8 on the way, with `nativePath` as the entry to the file-system
 * library.
 */
#include "processing/carpaint/debug_output.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "libs/image/image.h"
#include "processing/utils/exr_texture.h"

namespace KORVELT::fitting::carpaint {
namespace {

// Paths are UTF-8 on this platform: never built from wide text directly.
boost::filesystem::path nativePath(const std::wstring& path) { return boost::filesystem::path(ov::to_utf8(path)); }

}  // namespace

void DebugOutput::set(bool enable, const std::wstring& folder) {
    enabled = enable;
    directory = folder;
    if (enabled) {
        const boost::filesystem::path path = nativePath(directory);
        if (!boost::filesystem::exists(path)) boost::filesystem::create_directory(path);
    }
}

void DebugOutput::deriveSubDirectory(DebugOutput& other, const std::string& name) const {
    // Going through `set` creates the subfolder as well, which needs the parent folder to exist
    // already. With the switch off the extended path is still stored, but nothing is created.
    other.set(enabled, ov::from_utf8((nativePath(directory) / name).string()));
}

std::wstring DebugOutput::filePath(const std::string& fileName) const {
    return ov::from_utf8((nativePath(directory) / fileName).string());
}

void DebugOutput::writeText(const std::string& fileName, const std::string& text) const {
    if (!enabled) return;
    std::ofstream file(nativePath(filePath(fileName)).string(), std::ios::out | std::ios::trunc);
    if (file) file << text;
}

bool DebugOutput::writeImage(const std::string& fileName, const ov::Image<float>& image,
                             const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec) const {
    if (!enabled || image.isEmpty()) return false;
    utils::ExrHeaderAttributes header;
    header.allChannelsHalf = true;
    const std::wstring path = filePath(fileName);

    std::shared_ptr<const ov::ColorTransform> transform;
    // `transform` stays null without a spec, with too few channels, or when the spec offers no
    // conversion; all three cases fall through to writing the raw pixels.
    if (colorSpec && image.getChannels() >= colorSpec->getNumChannels())
        transform = colorSpec->getTransformTo(*axf::resource::ColorSpec::sRgbE(), 1, 1);
    if (!transform) return utils::writeTextureOpenEXR(path, image, header, true);

    const std::size_t outChannels = transform->getOutputChannelCount();
    ov::Image<float> converted(ov::ImageDimensions(image.getWidth(), image.getHeight(), image.getDepth(), outChannels));
    const std::size_t pixels = static_cast<std::size_t>(image.getWidth() * image.getHeight() * image.getDepth());
    const std::size_t stride = static_cast<std::size_t>(image.getChannels());
    // The input stride is the image's own channel count: a four-channel image with a three-channel
    // spec advances four floats per pixel.
    if (pixels > 0 && outChannels > 0)
        transform->apply({image.data(), stride, image.data() + pixels * stride}, {converted.data(), outChannels});
    return utils::writeTextureOpenEXR(path, converted, header, true);
}

}  // namespace KORVELT::fitting::carpaint
