#include "processing/legacy/btf_file_header.h"

#include <istream>
#include <stdexcept>

#include "processing/legacy/little_endian_stream.h"

namespace KORVELT::legacy {

void readBtfFileHeader(std::istream& in, BtfFileHeader& header) {
    std::uint64_t consumed = 0;
    header.headerSize = detail::readU32(in);
    header.version = detail::readU32(in);
    for (auto& text : header.infoText) detail::readRaw(in, text.data(), text.size());
    header.floatParam = detail::readF32(in);
    for (float& value : header.floatTriple) value = detail::readF32(in);
    consumed = 4 + 4 + 3 * 80 + 4 + 12;
    header.extraWord = 0;
    if (header.version >= 2) {
        header.extraWord = detail::readU32(in);
        consumed += 4;
    }
    header.xml.clear();
    if (header.version >= 3) {
        const std::uint32_t length = detail::readU32(in);
        consumed += 4;
        // The text belongs to the block: a length beyond it is a damaged header.
        const std::uint64_t room = header.headerSize > consumed ? header.headerSize - consumed : 0;
        if (length > room) throw std::runtime_error("Header text exceeds the header size");
        detail::readString(in, length, header.xml);
        consumed += length;
    }
    if (header.headerSize > consumed) {
        std::string rest;
        detail::readString(in, header.headerSize - consumed, rest);
        header.extraBytes.assign(rest.begin(), rest.end());
    }
}

}  // namespace KORVELT::legacy
