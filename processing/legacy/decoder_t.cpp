#include "processing/legacy/decoder_t.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <locale>
#include <system_error>

#include "libs/base/string_conversion.h"

namespace KORVELT::legacy::btfdecode {

template <class T>
bool DecoderT<T>::open(const std::wstring& path, unsigned, utils::ProgressListener* listener) {
    try {
        const std::string utf8 = ov::to_utf8(path);
        // An ifstream opens a directory on Linux.
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::path(utf8), error)) return false;
        std::ifstream in(utf8, std::ios::binary);
        if (!in) return false;
        in.imbue(std::locale::classic());
        payload.load(in, utf8, listener, 1.0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

template class DecoderT<bwf>;
template class DecoderT<dfmf>;
template class DecoderT<pvf>;

}  // namespace KORVELT::legacy::btfdecode
