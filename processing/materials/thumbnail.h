// One preview picture of a material at one size, tagged with its kind and with how it was
// rendered; material descriptors keep them by kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/not_null.h"
#include "processing/constants/constants.h"
#include "processing/utils/enumerations.h"

namespace axf::resource {
struct PreviewImage;
}

namespace Libraries::Materials::Thumbnails {

class Thumbnail {
public:
    explicit Thumbnail(std::shared_ptr<axf::resource::PreviewImage> image);

    ov::SmartEnum<EThumbnailTypeBase> type;
    ov::SmartEnum<axf::EPreviewIlluminationBase> illumination;
    std::shared_ptr<axf::resource::PreviewImage> image;
    ov::SmartEnum<KORVELT::decode::EDecoderTypeBase> technique;
    ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase> creator;
    std::vector<std::int32_t> creatorVersion;
    std::wstring creatorVersionSuffix;
    // Whether the preview had a parameters node at all.
    bool hasParameters = true;
};

using ThumbnailList = std::vector<ov::not_null<std::shared_ptr<Thumbnail>>>;

}  // namespace Libraries::Materials::Thumbnails
