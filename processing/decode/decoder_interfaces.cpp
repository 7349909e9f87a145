// The interfaces' destructors: their type information lives in this library.
#include "processing/decode/decoder_interfaces.h"

namespace axf::decoding::v1_9::detail {

CPUDecoderInterface::~CPUDecoderInterface() = default;
TextureDecoderInterface::~TextureDecoderInterface() = default;

}  // namespace axf::decoding::v1_9::detail
