// A small 8-bit image of the measured patch and the patch's physical size, as a metadata
// entry. Its text form carries the whole image as a base64 data URL over a fixed little-endian
// block: four uint64 dimensions, two float32 millimetre sizes, then the bytes.
#pragma once

#include "libs/image/image.h"
#include "libs/image/size.h"
#include "libs/options/option.h"

namespace ov::measurement::metadata {

class TargetingImage : public ov::options::Option {
public:
    TargetingImage(ov::Image<unsigned char> image, const ov::SizeT<float>& physicalSize);
    ~TargetingImage() override;

    void setImage(ov::Image<unsigned char> image, const ov::SizeT<float>& physicalSize);
    const ov::Image<unsigned char>& getImage() const;
    const ov::SizeT<float>& getPhysicalSize() const;
    // No image and a size of 0 by 0.
    void clear();

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    // "640 × 480 pixel image of 25.0 × 25.0 millimeter patch"
    LocalizableString getValue() const override;
    // Refusals change nothing.
    bool tryAssign(const ov::options::OptionNameValue& nameValue) override;
    bool tryAssign(const ov::options::Option& other) override;
    ov::options::OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
    // Sizes within 5e-5 mm, equal dimensions and equal bytes.
    bool isSameValue(const ov::options::Option& other) const override;

private:
    ov::Image<unsigned char> image;
    ov::SizeT<float> physicalSize;
};

}  // namespace ov::measurement::metadata
