/*
 * Reads the front part of a legacy BTF file strictly in stream order. readBtfHeader checks the
 * signature, then runs readBtfFileHeader and readDirectionLists, and finally takes the texture
 * size and the optional records. Each step starts where the previous one stopped, so the order
 * cannot change. Counts and lengths from the file are checked against the bytes left before memory
 * is sized by them.
 */
#include "processing/legacy/btf_file_header.h"

#include <istream>
#include <stdexcept>

#include "processing/legacy/little_endian_stream.h"
#include "processing/utils/paths.h"

namespace KORVELT::legacy {

void readBtfFileHeader(std::istream& in, BtfFileHeader& header) {
    std::uint64_t consumed = 0;
    header.headerSize = detail::readU32(in);
    header.version = detail::readU32(in);
    for (auto& text : header.infoText) detail::readRaw(in, text.data(), text.size());
    header.floatParam = detail::readF32(in);
    for (float& value : header.floatTriple) value = detail::readF32(in);
    // The fixed fields take 264 bytes. The extra word of version 2 makes it 268 and the text
    // length of version 3 makes it 272, which is the default headerSize: a block with no text.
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
        // With headerSize 300, a version 3 block leaves 28 bytes for the text. At 272 or less the
        // room is 0, without wrapping below zero, and only an empty text passes.
        if (length > room) throw std::runtime_error("Header text exceeds the header size");
        detail::requireBytes(in, length, 1);
        detail::readString(in, length, header.xml);
        consumed += length;
    }
    if (header.headerSize > consumed) {
        detail::requireBytes(in, header.headerSize - consumed, 1);
        std::string rest;
        detail::readString(in, header.headerSize - consumed, rest);
        header.extraBytes.assign(rest.begin(), rest.end());
    }
}

void readDirectionLists(std::istream& in, BtfFileHeader& header) {
    header.viewDirections.clear();
    header.lightDirections.clear();
    const std::uint32_t viewCount = detail::readU32(in);
    // Each view holds at least its direction and its light count.
    detail::requireBytes(in, viewCount, 12);
    header.viewDirections.reserve(viewCount);
    std::vector<std::array<float, 2>> lights;
    for (std::uint32_t v = 0; v < viewCount; ++v) {
        const float theta = detail::readF32(in);
        const float phi = detail::readF32(in);
        header.viewDirections.push_back({theta, phi});
        const std::uint32_t lightCount = detail::readU32(in);
        // Checked before the resize, so a damaged count fails here instead of causing a huge
        // allocation.
        detail::requireBytes(in, lightCount, 8);
        lights.resize(lightCount);
        for (auto& light : lights) {
            light[0] = detail::readF32(in);
            light[1] = detail::readF32(in);
        }
        // A view's lights have to be read even when they are dropped, since the next view starts
        // right after them.
        if (header.lightDirections.empty()) header.lightDirections = lights;
    }
}

void readBtfHeader(std::istream& in, const std::string& signature, BtfFileHeader& header) {
    if (!utils::skipIfMatches(in, signature)) throw std::runtime_error("Signature check failed: not a BTF file");
    readBtfFileHeader(in, header);
    readDirectionLists(in, header);
    header.width = detail::readU32(in);
    header.height = detail::readU32(in);
    header.records.clear();
    if (!signature.empty() && signature.back() == 'R') {
        const std::uint32_t count = detail::readU32(in);
        detail::requireBytes(in, count, 12);
        header.records.resize(count);
        // The records are 12-byte arrays lying back to back, so one raw read fills the list.
        if (count != 0) detail::readRaw(in, header.records.data(), std::size_t{12} * count);
    }
}

}  // namespace KORVELT::legacy
