/*
 * Keeps a patch image with its physical size and turns the two into text and back. getNameValue
 * writes a fixed header and the raw image bytes into one block and encodes it; tryAssign undoes
 * these steps and checks each before it touches the object. The header layout is therefore shared
 * by the two and must be changed in both together. New contents are built completely and then
 * swapped in, so a refused or failed assignment leaves the old image and size in place.
 */
#include "libs/measurement/data/targeting_image.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "libs/base/base64.h"
#include "libs/base/string_conversion.h"

namespace ov::measurement::metadata {

namespace {

constexpr const char* context = "ov::measurement::metadata::TargetingImage";
// Four 8-byte dimensions and two 4-byte sizes: 4 * 8 + 2 * 4 = 40. The image bytes start at this
// offset.
constexpr std::size_t headerSize = 40;
const std::wstring dataUrlPrefix = L"data:application/octet-stream;base64,";

// Shifts out the lowest byte first, so the text does not depend on the host's byte order. A width
// of 640 is written as 128, 2 and six zeros.
void putUint64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies the bit pattern instead of converting the number, so getFloat restores exactly the same
// float.
void putFloat(std::vector<unsigned char>& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// Starts at the last byte, which is the most significant one, and shifts it up as the lower ones
// follow.
std::uint64_t getUint64(const unsigned char* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

float getFloat(const unsigned char* in) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | in[i];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One value is one byte here, so the value count serves directly as a size for copying and
// comparing.
std::uint64_t byteCount(const ov::Image<unsigned char>& image) {
    return image.isEmpty() ? 0 : ov::detail::checkedValueCount(image.getDimensions());
}

}  // namespace

TargetingImage::TargetingImage(ov::Image<unsigned char> image_, const ov::SizeT<float>& physicalSize_)
    : image(std::move(image_)), physicalSize(physicalSize_) {}

TargetingImage::~TargetingImage() = default;

void TargetingImage::setImage(ov::Image<unsigned char> image_, const ov::SizeT<float>& physicalSize_) {
    image = std::move(image_);
    physicalSize = physicalSize_;
}

const ov::Image<unsigned char>& TargetingImage::getImage() const { return image; }
const ov::SizeT<float>& TargetingImage::getPhysicalSize() const { return physicalSize; }

void TargetingImage::clear() {
    image = ov::Image<unsigned char>();
    physicalSize = ov::SizeT<float>(0.0f, 0.0f);
}

LocalizableString TargetingImage::getName() const { return LocalizableString(context, "Targeting Image"); }
LocalizableString TargetingImage::getGroup() const { return LocalizableString(context, "Targeting"); }

// The classic locale keeps digit grouping and decimal commas out of the numbers, whatever the
// global locale is. The sizes are rounded to one decimal, so this text is for display and cannot
// restore them.
LocalizableString TargetingImage::getValue() const {
    std::wostringstream pixels;
    pixels.imbue(std::locale::classic());
    pixels << image.getWidth() << L" \u00d7 " << image.getHeight();
    std::wostringstream millimetres;
    millimetres.imbue(std::locale::classic());
    millimetres << std::fixed << std::setprecision(1) << physicalSize.width << L" \u00d7 " << physicalSize.height;
    return LocalizableString(context, "%1% pixel image of %2% millimeter patch") % pixels.str() % millimetres.str();
}

ov::options::OptionNameValue TargetingImage::getNameValue() const {
    const std::uint64_t count = byteCount(image);
    std::vector<unsigned char> block;
    block.reserve(headerSize + count);
    // The order of these six writes is the format: tryAssign reads them back at offsets 0, 8, 16,
    // 24, 32 and 36.
    putUint64(block, image.getWidth());
    putUint64(block, image.getHeight());
    putUint64(block, image.getDepth());
    putUint64(block, image.getChannels());
    putFloat(block, physicalSize.width);
    putFloat(block, physicalSize.height);
    if (count != 0) block.insert(block.end(), image.data(), image.data() + count);
    const std::string encoded = ov::encode_base64(block);
    // Base64 text is plain ASCII, so widening it character by character loses nothing.
    return {getIdentifier(), dataUrlPrefix + std::wstring(encoded.begin(), encoded.end())};
}

bool TargetingImage::tryAssign(const ov::options::OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    const std::wstring& text = nameValue.value;
    if (text.compare(0, dataUrlPrefix.size(), dataUrlPrefix) != 0) return false;
    const auto block = ov::decode_base64_to_uint8(ov::to_plain_ascii_string(text.substr(dataUrlPrefix.size()), '?'));
    // Blocks shorter than the header are refused before any field is read from them; it also keeps
    // the subtraction below from wrapping.
    if (!block || block->size() < headerSize) return false;
    const unsigned char* header = block->data();
    const ov::ImageDimensions dimensions(getUint64(header), getUint64(header + 8), getUint64(header + 16),
                                         getUint64(header + 24));
    // The product of four numbers from outside is checked before it sizes anything.
    std::uint64_t count = 0;
    try {
        count = ov::detail::checkedValueCount(dimensions);
    } catch (const std::bad_array_new_length&) {
        return false;
    }
    // The length must match exactly, so missing and surplus bytes are both refused. An image of
    // 640 by 480 with depth 1 and one channel needs 307200 bytes, a block of 307240.
    if (block->size() - headerSize != count) return false;

    ov::Image<unsigned char> assigned(dimensions);
    if (count != 0) std::memcpy(assigned.data(), header + headerSize, count);
    // Allocation and copying are done by now, so an exception there cannot leave a new image with
    // an old size.
    image.swap(assigned);
    physicalSize = ov::SizeT<float>(getFloat(header + 32), getFloat(header + 36));
    return true;
}

bool TargetingImage::tryAssign(const ov::options::Option& other) {
    const auto* same = dynamic_cast<const TargetingImage*>(&other);
    // An option without an image is refused as a source, so this path cannot empty the object;
    // clear does that.
    if (!same || !isSameOption(other) || !other.hasValidValue()) return false;
    // Copied before the swap, so a failed allocation changes nothing and assigning an object to
    // itself works.
    ov::Image<unsigned char> copied(same->image);
    image.swap(copied);
    physicalSize = same->physicalSize;
    return true;
}

// Only the image counts; a physical size of 0 by 0 does not make the value invalid.
bool TargetingImage::hasValidValue() const { return !image.isEmpty(); }

ov::not_null<std::shared_ptr<ov::options::Option>> TargetingImage::clone() const {
    return ov::not_null<std::shared_ptr<ov::options::Option>>(std::make_shared<TargetingImage>(*this));
}

bool TargetingImage::isSameValue(const ov::options::Option& other) const {
    const auto* same = dynamic_cast<const TargetingImage*>(&other);
    if (!same || !isSameOption(other)) return false;
    // Negated comparisons make a NaN size unequal to everything, itself included.
    if (!(std::abs(physicalSize.width - same->physicalSize.width) < 5e-5f) ||
        !(std::abs(physicalSize.height - same->physicalSize.height) < 5e-5f))
        return false;
    if (!(image.getDimensions() == same->image.getDimensions())) return false;
    const std::uint64_t count = byteCount(image);
    if (count != byteCount(same->image)) return false;
    // Equal dimensions and counts are established above, so one length fits both buffers. With no
    // bytes to compare, the data pointers are not used.
    return count == 0 || std::memcmp(image.data(), same->image.data(), count) == 0;
}

}  // namespace ov::measurement::metadata
