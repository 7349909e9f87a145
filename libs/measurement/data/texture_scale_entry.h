// One named scale value of a texture, tagged with a version text, carried among the auxiliary
// data options of a sample. Its group is "Texture Scales v" and the version; group and name
// are never translated.
#pragma once

#include <string>

#include "libs/measurement/data/value_range_option.h"

namespace ov::measurement {

class TextureScaleEntry : public ov::options::ValueRangeOption<float> {
public:
    // The value is stored as given, also outside the range 0 to the largest float.
    TextureScaleEntry(const std::wstring& version, const std::wstring& name, float value);
    ~TextureScaleEntry() override;

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    // Fails with the bad-optional-access error when the entry has no value.
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;

    std::wstring getVersion() const;
    static const std::wstring& getGroupNamePrefix();

private:
    std::wstring version;
    std::wstring name;
};

}  // namespace ov::measurement
