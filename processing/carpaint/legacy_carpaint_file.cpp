/*
 * Reads a car paint stream into a CarPaintData by walking a flat list of chunks, each a four-byte
 * tag, a 64-bit body size and the body. HEAD supplies the patch size and channel count that META
 * needs and that the patch chunk is checked against, so it has to come before them. Malformed
 * sizes and chunks out of order throw, while a stream that ends early at a chunk header or before
 * a full body stops the loop quietly and keeps what was read so far. The two skip flags decide
 * which flake chunks are decoded and which are only stepped over.
 */
#include "processing/carpaint/legacy_carpaint_file.h"

#include <cstring>
#include <istream>
#include <locale>
#include <stdexcept>
#include <string>

#include "processing/carpaint/detail/legacy_carpaint_common.h"

#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/legacy/btf_file_header.h"
#include "processing/legacy/little_endian_stream.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy {

namespace {

using carpaint::detail::fail;
using carpaint::detail::formatClassic;

// The bytes from the current position to the end, or the largest count for a stream that
// cannot seek (its reads are then bounded by the field checks alone).
std::uint64_t bytesLeft(std::istream& in) {
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) return ~std::uint64_t{0};
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // The position is put back because the caller goes on to read the chunk body from here.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || end < here) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(end - here);
}

// Moves relative to the current position, so it must be called before any of the body has been
// read.
void skip(std::istream& in, std::uint64_t count) {
    in.seekg(static_cast<std::streamoff>(count), std::ios::cur);
}

// The body is a version word equal to 1, then records of name length, name and float until it is
// used up. A five-letter name makes a record of 4 + 5 + 4 = 13 bytes and a body of 17; remaining
// then goes 13, 9, 4, 0.
void readEditChunk(std::istream& in, std::uint64_t bodySize, carpaint::CarPaintData& data) {
    if (bodySize < 4 || detail::readU32(in) != 1) fail("Unsupported version of EDIT chunk");
    std::uint64_t remaining = bodySize - 4;
    while (remaining != 0) {
        // Eight bytes is the smallest record: a length of zero and its value.
        if (remaining < 8) fail("EDIT chunk broken");
        const std::uint32_t length = detail::readU32(in);
        remaining -= 4;
        // In 64 bits: a length near 2^32 must not wrap past the check.
        if (static_cast<std::uint64_t>(length) + 4 > remaining) fail("EDIT chunk broken");
        std::string name;
        detail::readString(in, length, name);
        remaining -= length;
        const float value = detail::readF32(in);
        remaining -= 4;
        // A name that occurs again replaces the earlier value, also across several EDIT chunks.
        data.parameterMap[name] = VariantType(value);
    }
}

}  // namespace

void readCarPaintFile(std::istream& in, carpaint::CarPaintData& data, bool skipPatches, bool withoutFlakes,
                      utils::ProgressListener* progress) {
    carpaint::CarPaintBTF& btf = data.btf;
    // Clearing comes before the magic check, so a rejected stream still leaves these three empty.
    btf.clear();
    data.brdf.clear();
    data.parameterMap.clear();

    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() != 4 || std::memcmp(magic, "CPAC", 4) != 0) fail("No carpaint file");
    // The total counts everything after itself, chunk headers included: a file with only a HEAD
    // chunk has 12 + 36 = 48.
    const std::uint64_t total = detail::readU64(in);
    std::uint64_t leftover = total;
    std::int32_t patchSize = 0, channelCount = 0;

    while (in.good() && in.peek() != std::char_traits<char>::eof() && leftover != 0) {
        char tag[4] = {};
        in.read(tag, 4);
        if (in.gcount() != 4) break;
        std::uint64_t bodySize = 0;
        try {
            bodySize = detail::readU64(in);
        } catch (const std::runtime_error&) {
            break;  // the stream ended inside the chunk header
        }
        // Tag and size take 12 bytes. Testing before subtracting keeps the unsigned leftover from
        // wrapping to a huge value.
        if (leftover < 12) fail(formatClassic("Chunk size %i exceeds leftover size %i", bodySize, leftover));
        leftover -= 12;
        if (bodySize > leftover) fail(formatClassic("Chunk size %i exceeds leftover size %i", bodySize, leftover));
        // A body the stream does not hold ends the file here, before anything is allocated.
        if (bodySize > bytesLeft(in)) break;
        const auto is = [&tag](const char* name) { return std::memcmp(tag, name, 4) == 0; };

        if (is("HEAD")) {
            if (bodySize != 36) fail(formatClassic("Header chunk has wrong size: %i (%i expected)", bodySize, 36));
            char body[36];
            detail::readRaw(in, body, sizeof body);
            std::int32_t size = 0, count = 0;
            // Only bytes 12 to 19 of the body are used, as two little-endian integers built from
            // the highest byte down. Bytes 2C 01 00 00 give 0, 0, 1, then 256 + 44 = 300. The
            // unsigned char cast stops bytes above 7F from being sign-extended over the others.
            for (int k = 3; k >= 0; --k) size = static_cast<std::int32_t>((static_cast<std::uint32_t>(size) << 8) |
                                                                          static_cast<unsigned char>(body[12 + k]));
            for (int k = 3; k >= 0; --k) count = static_cast<std::int32_t>((static_cast<std::uint32_t>(count) << 8) |
                                                                           static_cast<unsigned char>(body[16 + k]));
            // Patch sizes divide the image size and the patch chunk.
            if (size <= 0 || count < 0) fail(formatClassic("Header chunk has invalid patch size %i or channel count %i", size, count));
            patchSize = size;
            channelCount = count;
        } else if (is("META")) {
            if (channelCount == 0) fail("META chunk before HEAD chunk");
            BtfFileHeader header;
            readBtfFileHeader(in, header);
            data.xmlHeader = header.version >= 3 ? header.xml : std::string();
            const std::uint32_t width = detail::readU32(in);
            const std::uint32_t height = detail::readU32(in);
            const std::uint32_t mode = detail::readU32(in);
            // HEAD holds a single side length, so patches from this file are square.
            const std::uint64_t patch[2] = {static_cast<std::uint64_t>(patchSize), static_cast<std::uint64_t>(patchSize)};
            const std::uint64_t image[2] = {width, height};
            btf.initialize(static_cast<std::uint64_t>(channelCount), patch, image, header.floatParam, mode != 4);
        } else if (is("BRDF")) {
            std::string text;
            detail::readString(in, bodySize, text);
            carpaint::CarPaintBRDF::parse(text, data, data.brdf);
        } else if (is("SMPL")) {
            btf.readChunk(1, in, bodySize);
        } else if (is("SYNT")) {
            // Either flag drops the synthesis maps and patches, but the light grid below is
            // dropped by withoutFlakes alone.
            if (!skipPatches && !withoutFlakes)
                btf.readChunk(2, in, bodySize);
            else
                skip(in, bodySize);
        } else if (is("PTCH")) {
            if (!skipPatches && !withoutFlakes) {
                if (patchSize == 0) fail("PTCH chunk before HEAD chunk");
                btf.readChunk(3, in, bodySize);
                data.patchCount = static_cast<std::uint32_t>(btf.patches.size());
            } else {
                if (skipPatches) {
                    // The patch count is still reported when patches are skipped, worked out from
                    // the body size at two bytes per half value. Side 64 with 3 channels gives
                    // 24576 bytes a patch, so a body of 245760 bytes means 10 patches.
                    const std::uint32_t patchBytes = static_cast<std::uint32_t>(patchSize) *
                                                     static_cast<std::uint32_t>(patchSize) *
                                                     static_cast<std::uint32_t>(channelCount) * 2u;
                    if (patchBytes == 0) fail("PTCH chunk before HEAD chunk");
                    data.patchCount = static_cast<std::uint32_t>(bodySize / patchBytes);
                }
                skip(in, bodySize);
            }
        } else if (is("LIPL")) {
            if (!withoutFlakes)
                btf.readChunk(4, in, bodySize);
            else
                skip(in, bodySize);
        } else if (is("EDIT")) {
            readEditChunk(in, bodySize, data);
        } else {
            skip(in, bodySize);
        }
        // Nothing realigns the stream here, so each branch must consume exactly bodySize bytes or
        // the next tag is read from the wrong place.
        leftover -= bodySize;
        if (progress != nullptr) progress->setProgress(static_cast<double>(total - leftover) / static_cast<double>(total));
    }
    // Runs after the loop, also when it stopped early, so that no later chunk can overwrite the
    // neutral three-channel flakes.
    if (withoutFlakes) btf.finishReading(3);
}

}  // namespace KORVELT::legacy
