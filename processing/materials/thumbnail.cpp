/*
 * Takes over a shared preview image and starts the thumbnail with type Default.
 */
#include "processing/materials/thumbnail.h"

#include <utility>

namespace Libraries::Materials::Thumbnails {

Thumbnail::Thumbnail(std::shared_ptr<axf::resource::PreviewImage> image_) : image(std::move(image_)) {
    type.assign(EThumbnailTypeBase::Default);
}

}  // namespace Libraries::Materials::Thumbnails
