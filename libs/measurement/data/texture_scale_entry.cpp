/*
 * Stores a version and a name next to a ranged float and derives the option's group text from the
 * version, so version 2 is listed under "Texture Scales v2".
 */
#include "libs/measurement/data/texture_scale_entry.h"

#include <limits>

namespace ov::measurement {

TextureScaleEntry::TextureScaleEntry(const std::wstring& version, const std::wstring& name, float value)
    : ValueRangeOption<float>(0.0f, std::numeric_limits<float>::max(), value), version(version), name(name) {}

TextureScaleEntry::~TextureScaleEntry() = default;

LocalizableString TextureScaleEntry::getName() const { return LocalizableString(name); }

LocalizableString TextureScaleEntry::getGroup() const { return LocalizableString(getGroupNamePrefix() + version); }

ov::not_null<std::shared_ptr<ov::options::Option>> TextureScaleEntry::clone() const {
    // The copy goes through the public constructor, which needs a current value and sets the range
    // afresh.
    return ov::not_null<std::shared_ptr<ov::options::Option>>(
        std::make_shared<TextureScaleEntry>(version, name, getCurrentValue()));
}

std::wstring TextureScaleEntry::getVersion() const { return version; }

const std::wstring& TextureScaleEntry::getGroupNamePrefix() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::wstring prefix = L"Texture Scales v";
    return prefix;
}

}  // namespace ov::measurement
