/*
 * Defines open once for the factorised kinds and instantiates the template for each, matching the
 * extern declarations in the header; a new kind needs both.
 */
#include "processing/legacy/decoder_t.h"

#include "processing/legacy/legacy_file.h"

namespace KORVELT::legacy::btfdecode {

template <class T>
bool DecoderT<T>::open(const std::wstring& path, unsigned, utils::ProgressListener* listener) {
    return readLegacyFile(path, [&](std::istream& in, const std::string& utf8) {
        payload.load(in, utf8, listener, 1.0);
    });
}

template class DecoderT<bwf>;
template class DecoderT<dfmf>;
template class DecoderT<pvf>;

}  // namespace KORVELT::legacy::btfdecode
