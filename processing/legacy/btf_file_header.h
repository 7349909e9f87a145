// The prologue of the legacy BTF files (BWF, DFMF, DPVF, legacy SVBRDF): a signature, the common
// header block (version, three fixed text fields, a few numbers, the XML measurement description
// and any bytes up to the block's size, which the legacy car-paint chunk file embeds as its meta
// block), the measured view and light directions, the texture size and a list of raw records.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace KORVELT::legacy {

struct BtfFileHeader {
    std::uint32_t headerSize = 272;
    std::uint32_t version = 3;
    std::array<std::array<char, 80>, 3> infoText{};
    float floatParam = 9.752381f;
    std::array<float, 3> floatTriple{1.0f, 1.0f, 1.0f};
    std::uint32_t extraWord = 0;
    std::string xml;
    std::vector<std::uint8_t> extraBytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<float, 2>> viewDirections;
    std::vector<std::array<float, 2>> lightDirections;
    std::vector<std::array<std::uint8_t, 12>> records;
};

// Reads the block from the stream's position: the fields by version, then the bytes up to
// headerSize into extraBytes (none, and no move back, when the fields reach headerSize or run
// past it). A stream that ends inside the block throws std::runtime_error "Unexpected end of
// file"; an XML text that would reach beyond headerSize is refused.
void readBtfFileHeader(std::istream& in, BtfFileHeader& header);

// The view count, then per view its (theta, phi) and its light list; the first non-empty light
// list is kept, the later ones are read and dropped. Counts beyond the bytes left throw
// "Unexpected end of file".
void readDirectionLists(std::istream& in, BtfFileHeader& header);

// The whole prologue after `signature`. A signature that does not match throws
// std::runtime_error "Signature check failed: not a BTF file" with the stream back where it
// stood; the 12-byte records follow only a signature ending in 'R'.
void readBtfHeader(std::istream& in, const std::string& signature, BtfFileHeader& header);

}  // namespace KORVELT::legacy
