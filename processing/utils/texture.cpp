/*
 * Emits the texture template for its seven value types and defines the helpers kept out of the
 * header. Because the body of getOrCreateTexture is here, other sources can link only to the
 * instances listed below it, and a further value type needs its own line there.
 */
#include "processing/utils/texture.h"

#include <stdexcept>

#include <boost/make_shared.hpp>

namespace KORVELT::utils {

template class Texture<float>;
template class Texture<unsigned char>;
template class Texture<unsigned short>;
template class Texture<int>;
template class Texture<bool>;
template class Texture<Imath::half>;
template class Texture<std::uint64_t>;

void checkSameTextureSize(const ov::ImageBase& a, const ov::ImageBase& b) {
    if (a.getDimensions() != b.getDimensions()) throw std::runtime_error("Texture sizes do not match!");
}

template <class T>
Texture<T>* getOrCreateTexture(ImageSlot& slot) {
    if (!slot) slot = boost::make_shared<Texture<T>>();
    // The cast tests the image's real type, so a slot filled as float and asked for as unsigned
    // char yields null.
    return dynamic_cast<Texture<T>*>(slot.get());
}

template Texture<unsigned char>* getOrCreateTexture<unsigned char>(ImageSlot&);
template Texture<unsigned short>* getOrCreateTexture<unsigned short>(ImageSlot&);
template Texture<float>* getOrCreateTexture<float>(ImageSlot&);
template Texture<bool>* getOrCreateTexture<bool>(ImageSlot&);

Texture<Imath::half> convertToHalfImage(const ov::Image<float>& image) {
    Texture<Imath::half> out(image.getDimensions());
    const std::uint64_t count = image.getValueCount();
    // The conversion rounds to half precision, so a value such as 100000 becomes infinity.
    if (image.data() != nullptr)
        for (std::uint64_t i = 0; i < count; ++i) out.data()[i] = Imath::half(image.data()[i]);
    return out;
}

}  // namespace KORVELT::utils
