#include "processing/utils/texture.h"

#include <boost/make_shared.hpp>

namespace KORVELT::utils {

template class Texture<float>;
template class Texture<unsigned char>;
template class Texture<unsigned short>;
template class Texture<int>;
template class Texture<bool>;
template class Texture<Imath::half>;
template class Texture<std::uint64_t>;

template <class T>
Texture<T>* getOrCreateTexture(ImageSlot& slot) {
    if (!slot) slot = boost::make_shared<Texture<T>>();
    return dynamic_cast<Texture<T>*>(slot.get());
}

template Texture<unsigned char>* getOrCreateTexture<unsigned char>(ImageSlot&);
template Texture<unsigned short>* getOrCreateTexture<unsigned short>(ImageSlot&);
template Texture<float>* getOrCreateTexture<float>(ImageSlot&);
template Texture<bool>* getOrCreateTexture<bool>(ImageSlot&);

}  // namespace KORVELT::utils
